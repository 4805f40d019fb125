#include "platform/ui/AlertView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

#include "platform/ui/AppWindow.h"

namespace {

constexpr int kCardWidth = 270;
constexpr int kButtonHeight = 44;
constexpr int kPadding = 16;

// Alerts in the order they were first shown. The entries are QPointers, so one whose alert is gone
// reads null instead of dangling.
QList<QPointer<AlertView>> &shownAlerts()
{
    static QList<QPointer<AlertView>> list;
    return list;
}

} // namespace

AlertView::AlertView(const QString &title, const QString &message, const QString &cancelButtonTitle,
    const QString &otherButtonTitle, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_message(new QLabel(message, this))
    , m_cancel(new QPushButton(cancelButtonTitle.isEmpty() ? QStringLiteral("确定") : cancelButtonTitle, this))
{
    setObjectName(QStringLiteral("alertView"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_title->setObjectName(QStringLiteral("alertTitle"));
    m_message->setObjectName(QStringLiteral("alertMessage"));
    m_cancel->setObjectName(QStringLiteral("alertCancelButton"));
    for (QLabel *l : { m_title, m_message }) {
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setTextFormat(Qt::PlainText);
    }
    QFont tf = font();
    tf.setBold(true);
    tf.setPixelSize(17);
    m_title->setFont(tf);
    QFont mf = font();
    mf.setPixelSize(13);
    m_message->setFont(mf);
    m_title->setHidden(title.isEmpty());
    m_message->setHidden(message.isEmpty());
    QList<QPushButton *> buttons { m_cancel };
    if (!otherButtonTitle.isEmpty()) {
        m_other = new QPushButton(otherButtonTitle, this);
        m_other->setObjectName(QStringLiteral("alertOtherButton"));
        buttons.append(m_other);
    }
    for (QPushButton *b : buttons) {
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(0, true, true); });
    if (m_other)
        connect(m_other, &QPushButton::clicked, this, [this] { close(1, true, true); });
    applyStyle();
    QWidget::hide();
}

// Also covers an alert deleted along with its host, which never went through close(); its
// completion does not run.
AlertView::~AlertView()
{
    shownAlerts().removeAll(this);
    shownAlerts().removeAll(nullptr);
}

// The completion runs at most once, after clickedButtonAtIndex and with the same index. dismiss()
// drops it without a call.
void AlertView::setCompletion(std::function<void(int)> completion)
{
    m_completion = std::move(completion);
}

void AlertView::setColorStyle(ColorStyle style)
{
    m_style = style;
    applyStyle();
    update();
}

void AlertView::applyStyle()
{
    const bool dark = m_style == ColorStyle::Dark;
    const QColor text = dark ? QColor(245, 245, 245) : QColor(25, 25, 25);
    const QColor sub = dark ? QColor(210, 210, 214) : QColor(70, 70, 74);
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, text);
    m_title->setPalette(p);
    p.setColor(QPalette::WindowText, sub);
    m_message->setPalette(p);
    const QString accent = QStringLiteral("#147DD1");
    const QString pressed = dark ? QStringLiteral("rgba(255,255,255,30)") : QStringLiteral("rgba(0,0,0,22)");
    const QString base
        = QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-size: 16px; %2 }"
                         "QPushButton:pressed { background: %3; }");
    m_cancel->setStyleSheet(base.arg(dark ? QStringLiteral("#8CC8FF") : accent,
        m_other ? QString() : QStringLiteral("font-weight: bold;"), pressed));
    if (m_other)
        m_other->setStyleSheet(
            base.arg(dark ? QStringLiteral("#8CC8FF") : accent, QStringLiteral("font-weight: bold;"), pressed));
}

QString AlertView::title() const
{
    return m_title->text();
}

QString AlertView::message() const
{
    return m_message->text();
}

int AlertView::numberOfButtons() const
{
    return m_other ? 2 : 1;
}

// Uses the numbering that clicks report: 0 for cancel, 1 for the other button. An index without a
// button gives a null string.
QString AlertView::buttonTitleAtIndex(int index) const
{
    if (index == 0)
        return m_cancel->text();
    if (index == 1 && m_other)
        return m_other->text();
    return {};
}

void AlertView::show()
{
    if (m_closing)
        return;
    QWidget *host = parentWidget();
    if (!host) {
        host = AppWindow::keyWindow();
        if (!host) {
            // Without a window the alert stands alone, as large as a phone screen.
            resize(320, 480);
        } else {
            setParent(host);
        }
    }
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    layoutCard();
    if (!shownAlerts().contains(this))
        shownAlerts().append(this);
    QWidget::show();
    raise();
    setProgress(0.0);
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(200);
        connect(
            m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });
    }
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->start();
}

// Sets the opacity from 0 to 1 and remembers it, so that close() can fade out from wherever the
// fade-in has got to. At 1 the effect is removed, which also deletes it, and the widget paints
// directly again; a later fade-out makes a new one.
void AlertView::setProgress(double p)
{
    m_progress = p;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (p >= 1.0) {
        if (effect)
            setGraphicsEffect(nullptr);
    } else {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(p);
    }
    update();
}

// Has the same result as a click on that button: the signal and the completion both receive the
// index, which is passed on unchecked.
void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    close(index, true, animated);
}

// Closes silently; the -1 reaches nobody because reporting is off.
void AlertView::dismiss(bool animated)
{
    close(-1, false, animated);
}

// Leaves out alerts that are fading out and those whose host is itself hidden.
QList<AlertView *> AlertView::visibleAlerts()
{
    QList<AlertView *> list;
    for (const auto &a : std::as_const(shownAlerts())) {
        if (a && !a->m_closing && a->isVisible())
            list.append(a);
    }
    return list;
}

QRect AlertView::cardRect() const
{
    return QRect((width() - kCardWidth) / 2, (height() - m_cardHeight) / 2, kCardWidth, m_cardHeight);
}

// Adds up the card's height from the top, then places the children in the centred card. With a 20
// px title and a 32 px message, y goes 20, 46, 78, 96, and the button row makes the card 140 high.
void AlertView::layoutCard()
{
    const int inner = kCardWidth - 2 * kPadding;
    int y = kPadding + 4;
    int titleH = 0, messageH = 0;
    if (!m_title->isHidden()) {
        titleH = m_title->heightForWidth(inner);
        y += titleH + 6;
    }
    if (!m_message->isHidden()) {
        messageH = m_message->heightForWidth(inner);
        y += messageH;
    }
    y += kPadding + 2;
    // A long message never pushes the buttons off the screen.
    const int maxMessage = std::max(40, height() - 120 - y + messageH);
    // y still holds the full message height, which is why the limit adds it back. In a 480 px host
    // with a 20 px title the limit is 296: a 500 px message takes y from 564 to 360 and the card
    // ends up 404 high. The floor of 40 applies in very low hosts.
    if (messageH > maxMessage) {
        y -= messageH - maxMessage;
        messageH = maxMessage;
    }
    m_cardHeight = y + kButtonHeight;
    const QRect card = cardRect();
    int ty = card.top() + kPadding + 4;
    if (!m_title->isHidden()) {
        m_title->setGeometry(card.left() + kPadding, ty, inner, titleH);
        ty += titleH + 6;
    }
    if (!m_message->isHidden())
        m_message->setGeometry(card.left() + kPadding, ty, inner, messageH);
    // QRect::bottom() is the last row inside the card, hence the + 1: a card at 100 with height
    // 140 has bottom 239, and the buttons start at 196.
    const int by = card.bottom() + 1 - kButtonHeight;
    if (m_other) {
        // Two buttons side by side: cancel on the left, as the system does.
        m_cancel->setGeometry(card.left(), by, kCardWidth / 2, kButtonHeight);
        // Takes what the first half leaves, so the two buttons fill the card even if its width
        // becomes odd.
        m_other->setGeometry(card.left() + kCardWidth / 2, by, kCardWidth - kCardWidth / 2, kButtonHeight);
    } else {
        m_cancel->setGeometry(card.left(), by, kCardWidth, kButtonHeight);
    }
}

void AlertView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 102));
    const QRectF card = cardRect();
    const bool dark = m_style == ColorStyle::Dark;
    // A soft shadow from six faint layers, largest first and shifted 3 px down; they overlap more
    // towards the card, so it darkens there.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 8));
        p.drawRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), 13 + i, 13 + i);
    }
    p.setBrush(dark ? QColor(38, 40, 46, 246) : QColor(255, 255, 255, 250));
    p.drawRoundedRect(card, 13, 13);
    // Hairlines above and between the buttons.
    const QColor line = dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 38);
    p.setPen(QPen(line, 1));
    // QRectF::bottom() is the true lower edge, unlike QRect's, so no + 1 here. The half pixel
    // centres the line on the first button row: 196.5 for a card at 100 with height 140.
    const double by = card.bottom() - kButtonHeight + 0.5;
    p.drawLine(QPointF(card.left(), by), QPointF(card.right(), by));
    if (m_other)
        p.drawLine(QPointF(card.center().x(), by), QPointF(card.center().x(), card.bottom()));
}

void AlertView::mousePressEvent(QMouseEvent *event)
{
    // The alert is modal: a touch beside the card never reaches the screen below, and closes
    // the alert only when it was asked for.
    event->accept();
    // Counts as cancel: index 0 is reported.
    if (m_dismissOnTapOutside && !cardRect().contains(event->position().toPoint()))
        close(0, true, true);
}

bool AlertView::eventFilter(QObject *watched, QEvent *event)
{
    // Comparing with the current parent ignores any other watched object. The event is passed on,
    // so the host still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutCard();
    }
    return QWidget::eventFilter(watched, event);
}

void AlertView::close(int index, bool report, bool animated)
{
    if (m_closing)
        return;
    // Set before anything is reported, so a handler that calls a dismiss method or close() again
    // returns at once.
    m_closing = true;
    shownAlerts().removeAll(this);
    m_cancel->setEnabled(false);
    if (m_other)
        m_other->setEnabled(false);
    if (report) {
        emit clickedButtonAtIndex(index);
        // The completion may show the next alert; this one is already out of the list.
        auto completion = std::move(m_completion);
        m_completion = {};
        if (completion)
            completion(index);
    }
    // Deletion is deferred because this may be running inside the clicked signal of one of the
    // alert's own buttons. Visibility is read after the callbacks, which may have hidden the host;
    // a fade would then be pointless.
    if (!animated || !isVisible()) {
        QWidget::hide();
        deleteLater();
        return;
    }
    // Two running animations would both set the opacity and fight over it.
    if (m_fade)
        m_fade->stop();
    auto *out = new QVariantAnimation(this);
    out->setDuration(150);
    // Closing at 0.6 of the fade-in goes from 0.6 down to 0, without a jump to full strength.
    out->setStartValue(m_progress);
    out->setEndValue(0.0);
    connect(out, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });
    connect(out, &QVariantAnimation::finished, this, [this] {
        QWidget::hide();
        deleteLater();
    });
    out->start();
}
