#include "platform/ui/ProgressHUD.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include "platform/ui/AppWindow.h"

namespace {
constexpr int kMargin = 20;
constexpr int kSpinnerSize = 37;
constexpr int kGap = 8;
constexpr int kFadeMs = 300;
} // namespace

ProgressHUD::ProgressHUD(QWidget *view)
    : QWidget(view)
    , m_spinTimer(new QTimer(this))
    , m_delayTimer(new QTimer(this))
{
    // Touches go through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("progressHUD"));
    if (view) {
        setGeometry(view->rect());
        // No layout manages the HUD, so it watches the view's resizes to keep covering it; see
        // eventFilter().
        view->installEventFilter(this);
    }
    // Twelve steps of 30 degrees at 80 ms make a full turn in 960 ms. The angle stays a multiple
    // of 30, which paintEvent() divides by to find the leading spoke.
    m_spinTimer->setInterval(80);
    connect(m_spinTimer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update(m_area);
    });
    m_delayTimer->setSingleShot(true);
    // The explicit hide keeps a HUD made before its view is shown from appearing together with
    // that view.
    QWidget::hide();
}

ProgressHUD::~ProgressHUD() = default;

ProgressHUD *ProgressHUD::showHUDAddedTo(QWidget *view, bool animated)
{
    if (!view)
        return nullptr;
    auto *hud = new ProgressHUD(view);
    hud->show(animated);
    return hud;
}

bool ProgressHUD::hideHUDForView(QWidget *view, bool animated)
{
    const auto all = allHUDsForView(view);
    if (all.isEmpty())
        return false;
    // Qt keeps child widgets in stacking order and show() raises the HUD, so the last one found is
    // the topmost.
    ProgressHUD *hud = all.last();
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

int ProgressHUD::hideAllHUDsForView(QWidget *view, bool animated)
{
    // The list is a copy: a hide without animation takes the HUD out of the view during the loop.
    const auto all = allHUDsForView(view);
    for (ProgressHUD *hud : all) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    return int(all.size());
}

QList<ProgressHUD *> ProgressHUD::allHUDsForView(QWidget *view)
{
    if (!view)
        return {};
    return view->findChildren<ProgressHUD *>(QString(), Qt::FindDirectChildrenOnly);
}

void ProgressHUD::showSoftTip(const QString &text)
{
    AppWindow *window = AppWindow::keyWindow();
    if (!window)
        return;
    // One HUD at a time on the window. A newer tip replaces an older one (the old "wrong
    // password" must not stand over the page a login that followed has opened); a busy HUD keeps
    // its place, and a tip asked for meanwhile is dropped.
    for (ProgressHUD *shown : allHUDsForView(window)) {
        if (shown->objectName() != QLatin1String("softTip"))
            return;
    }
    for (ProgressHUD *earlier : allHUDsForView(window)) {
        earlier->setRemoveFromSuperViewOnHide(true);
        earlier->hide(false);
    }
    auto *hud = new ProgressHUD(window);
    hud->setObjectName(QStringLiteral("softTip"));
    // The look is set before it shows, so the box is sized once, while nothing is on screen.
    hud->setMode(Text);
    hud->setLabelText(text);
    hud->show(true);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(true, kSoftTipMilliseconds / 1000.0);
}

void ProgressHUD::setMode(Mode mode)
{
    m_mode = mode;
    // A HUD that is not up yet keeps its timer off; show() starts it.
    if (m_mode == Indeterminate && m_showing)
        m_spinTimer->start();
    else
        m_spinTimer->stop();
    updateArea();
}

void ProgressHUD::setLabelText(const QString &text)
{
    m_labelText = text;
    updateArea();
}

QString ProgressHUD::labelText() const
{
    return m_labelText;
}

void ProgressHUD::setDetailsLabelText(const QString &text)
{
    m_detailsText = text;
    updateArea();
}

QString ProgressHUD::detailsLabelText() const
{
    return m_detailsText;
}

void ProgressHUD::show(bool animated)
{
    m_delayTimer->stop();
    m_showing = true;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Qt holds back the resize event of a hidden widget until it is shown, so the box is worked
    // out here first.
    updateArea();
    QWidget::show();
    raise();
    if (m_mode == Indeterminate)
        m_spinTimer->start();
    if (animated) {
        startFade(true);
    } else {
        if (m_fade)
            m_fade->stop();
        m_opacity = 1.0;
        update(m_area);
    }
}

void ProgressHUD::hide(bool animated)
{
    m_delayTimer->stop();
    // Nothing is on screen or fading: finish straight away. This still emits hudWasHidden() and
    // still removes the HUD if that is set. A second hide during a fade-out goes on below and
    // restarts the fade from the current opacity.
    if (!m_showing && !(m_fade && m_fade->state() == QAbstractAnimation::Running))
        return finishHide();
    m_showing = false;
    if (animated && isVisible())
        startFade(false);
    else
        finishHide();
}

void ProgressHUD::hide(bool animated, double afterDelaySeconds)
{
    if (afterDelaySeconds <= 0)
        return hide(animated);
    // Drops the connection of an earlier delayed hide, so the latest call decides both the delay
    // and the animation.
    m_delayTimer->disconnect();
    connect(m_delayTimer, &QTimer::timeout, this, [this, animated] { hide(animated); });
    m_delayTimer->start(int(afterDelaySeconds * 1000));
}

void ProgressHUD::startFade(bool in)
{
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(kFadeMs);
    }
    m_fade->stop();
    // Old connections must go before the animation is reused: a finishHide() left from a fade-out
    // would hide the HUD at the end of the next fade-in.
    m_fade->disconnect(this, nullptr);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        update(m_area);
    });
    // Starting from the current opacity avoids a jump when the direction turns midway: shown again
    // at 0.4, the HUD goes from 0.4 to 1.0.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(in ? 1.0 : 0.0);
    m_fade->setEasingCurve(in ? QEasingCurve::OutQuad : QEasingCurve::InQuad);
    if (!in)
        connect(m_fade, &QVariantAnimation::finished, this, &ProgressHUD::finishHide);
    m_fade->start();
}

void ProgressHUD::finishHide()
{
    if (m_fade)
        m_fade->stop();
    m_spinTimer->stop();
    m_delayTimer->stop();
    m_showing = false;
    m_opacity = 0.0;
    QWidget::hide();
    // Emitted before the removal below, so a slot still finds the HUD in its view.
    emit hudWasHidden();
    if (m_removeOnHide) {
        // Out of the view at once, so the view counts no HUD any more.
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(nullptr);
        // Deletion waits for the event loop, since the fade's own finished signal may still be on
        // the call stack.
        deleteLater();
    }
}

QFont ProgressHUD::labelFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(16);
    return f;
}

QFont ProgressHUD::detailsFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(12);
    return f;
}

QRectF ProgressHUD::boxRect() const
{
    const int maxText = std::max(60, int(width() * 0.8) - 2 * kMargin);
    QSizeF content;
    if (m_mode == Indeterminate)
        content = QSizeF(kSpinnerSize, kSpinnerSize);
    auto addText = [&](const QString &text, const QFont &f) {
        if (text.isEmpty())
            return;
        const QRect r
            = QFontMetrics(f).boundingRect(QRect(0, 0, maxText, 10000), Qt::AlignCenter | Qt::TextWordWrap, text);
        const double extra = content.isEmpty() ? 0 : kGap;
        content = QSizeF(std::max(content.width(), double(r.width())), content.height() + extra + r.height());
    };
    addText(m_labelText, labelFont());
    addText(m_detailsText, detailsFont());
    QSizeF box = content + QSizeF(2 * kMargin, 2 * kMargin);
    if (m_mode == Indeterminate)
        box = box.expandedTo(QSizeF(box.height(), 0)); // at least square around the spinner
    box = box.expandedTo(QSizeF(60, 40));
    return QRectF(QPointF((width() - box.width()) / 2.0, (height() - box.height()) / 2.0), box);
}

QRect ProgressHUD::paintedArea() const
{
    // The box with its shadow (three steps out, two down) and a pixel of antialiasing.
    return boxRect().toAlignedRect().adjusted(-4, -4, 4, 6) & rect();
}

void ProgressHUD::updateArea()
{
    // The HUD spans its view but draws only the box: fading and spinning repaint the box's
    // pixels, not the whole view beneath. The mask says the same to the toolkit, so showing and
    // hiding the HUD repaint the box's area too, not the whole view with every widget on it. It
    // changes nothing for touches: the HUD lets them all through, inside the box or not.
    const QRect area = paintedArea();
    if (area != m_area) {
        const QRect old = m_area;
        m_area = area;
        // An empty region would clear the mask; a HUD too small for its box draws nothing anyway.
        setMask(area.isEmpty() ? QRegion(0, 0, 1, 1) : QRegion(area));
        update(QRegion(area) | old);
        return;
    }
    // New text can leave the box the same size, so the area is repainted even when it did not
    // move.
    update(area);
}

void ProgressHUD::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateArea();
}

QRectF ProgressHUD::textRect(const QRectF &box, bool details) const
{
    double y = box.top() + kMargin;
    if (m_mode == Indeterminate)
        y += kSpinnerSize + kGap;
    const QRectF inner(box.left() + kMargin, y, box.width() - 2 * kMargin, box.bottom() - kMargin - y);
    if (!details)
        return inner;
    const QRect label
        = QFontMetrics(labelFont()).boundingRect(inner.toRect(), Qt::AlignHCenter | Qt::TextWordWrap, m_labelText);
    const double top = m_labelText.isEmpty() ? inner.top() : label.bottom() + kGap;
    return QRectF(inner.left(), top, inner.width(), inner.bottom() - top);
}

void ProgressHUD::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0.0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    const QRectF box = boxRect();
    // Soft shadow, then the dark rounded box.
    for (int i = 3; i >= 1; --i) {
        // Three overlapping layers, each shifted down by 2, add up to a shadow that is darkest
        // next to the box.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 12));
        p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 10 + i, 10 + i);
    }
    p.setBrush(QColor(20, 20, 22, 212));
    p.drawRoundedRect(box, 10, 10);

    if (m_mode == Indeterminate) {
        // Twelve spokes, the leading one brightest.
        const QPointF c(box.center().x(), box.top() + kMargin + kSpinnerSize / 2.0);
        p.save();
        p.translate(c);
        for (int i = 0; i < 12; ++i) {
            // At angle 90 the step is 3: spoke 3 gets age 0 and alpha 255, spoke 4 age 1 and alpha
            // 238, spoke 2 age 11 and alpha 68. Adding 12 keeps the value from going negative.
            const int age = (12 + i - m_angle / 30) % 12;
            p.save();
            p.rotate(i * 30.0);
            QColor spoke(255, 255, 255, 255 - age * 17);
            p.setPen(QPen(spoke, 3.2, Qt::SolidLine, Qt::RoundCap));
            // Runs from 16.5 to about 8 above the centre; the 2 taken off leaves room for the
            // round cap, 1.6 wide, within the spinner's square.
            p.drawLine(QPointF(0, -kSpinnerSize / 2.0 + 2), QPointF(0, -kSpinnerSize / 4.6));
            p.restore();
        }
        p.restore();
    }
    p.setPen(Qt::white);
    if (!m_labelText.isEmpty()) {
        p.setFont(labelFont());
        p.drawText(textRect(box, false), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_labelText);
    }
    if (!m_detailsText.isEmpty()) {
        p.setFont(detailsFont());
        p.setPen(QColor(255, 255, 255, 220));
        p.drawText(textRect(box, true), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_detailsText);
    }
}

bool ProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
