/*
 * Shows a content screen with a menu to either side: opening a menu shrinks the content and moves
 * it aside over a backdrop. The real content stays covered meanwhile, and a regularly refreshed
 * picture of it is drawn in its place. One number, m_progress, runs from 0 (closed) to 1 (open);
 * animations and drags drive it, applyProgress() turns it into geometry, stacking and visibility,
 * and finishTransition() settles the end state. m_visible is the menu that is wanted and m_moving
 * the one whose layers are on screen, so during closing the first is already None while the second
 * lasts until the end. Drags reach the same three functions from the application's event filter or
 * from the picture.
 */
#include "platform/ui/SideMenuContainer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "platform/ui/AppWindow.h"
#include "platform/ui/Images.h"

namespace {
// Sideways travel at which a press turns into a drag; anything shorter stays a tap.
constexpr double kDragThreshold = 12.0;
}

// The shrunk content: a picture of the content screen drawn scaled and aside, with its shadow. A
// tap on it closes the menu; a drag moves it.
class SideMenuContent final : public QWidget
{
public:
    explicit SideMenuContent(SideMenuContainer *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        setObjectName(QStringLiteral("sideMenuContent"));
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    QPixmap picture;
    QRectF frame; // in the container's coordinates

    // Room around the frame for the shadow, which would otherwise be cut off at the widget's edge.
    // Radius 8 with offset (0, 3) gives 8 + 3 + 2 = 13 on every side.
    int margin() const
    {
        if (!m_owner->m_shadowEnabled)
            return 0;
        return int(std::ceil(m_owner->m_shadowRadius
                   + std::max(std::abs(m_owner->m_shadowOffset.x()), std::abs(m_owner->m_shadowOffset.y()))))
            + 2;
    }
    // The widget gets whole-pixel bounds rounded outwards, while frame keeps its fractions for
    // paintEvent(), so the picture moves smoothly during an animation.
    void place(const QRectF &f)
    {
        frame = f;
        const int m = margin();
        setGeometry(f.toAlignedRect().adjusted(-m, -m, m, m));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // From the container's coordinates to this widget's own.
        const QRectF r = frame.translated(-QPointF(pos()));
        if (m_owner->m_shadowEnabled && m_owner->m_shadowOpacity > 0) {
            // A soft shadow from stacked translucent outlines.
            const double radius = std::max(1.0, m_owner->m_shadowRadius);
            const int steps = 8;
            QColor c = m_owner->m_shadowColor;
            // Largest outline first; the overlaps add up, so the shadow darkens towards the
            // content. With opacity 0.5 each layer has alpha 0.5 / 8 * 1.6 = 0.1, and where all
            // eight overlap they reach about 0.57.
            for (int i = steps; i >= 1; --i) {
                const double grow = radius * i / steps;
                c.setAlphaF(std::clamp(m_owner->m_shadowOpacity / steps * 1.6, 0.0, 1.0));
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                p.drawRoundedRect(r.translated(m_owner->m_shadowOffset).adjusted(-grow, -grow, grow, grow), grow, grow);
            }
        }
        if (!picture.isNull())
            p.drawPixmap(r, picture, QRectF(picture.rect()));
        else
            p.fillRect(r, Qt::white);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Accepted, so the press does not travel on to the container and the moves and release
        // that follow come here.
        e->accept();
        m_owner->dragPress(e->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        e->accept();
        m_owner->dragMove(e->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        // A tap (no drag) on the shrunk content closes the menu.
        if (!m_owner->dragRelease(e->globalPosition()))
            m_owner->hideMenuViewController();
    }

private:
    SideMenuContainer *m_owner;
};

namespace {

// What lies behind the menus: the background image, or a deep blue gradient without one.
class Backdrop final : public QWidget
{
public:
    explicit Backdrop(QWidget *parent)
        : QWidget(parent)
    {
        // Promises Qt that paintEvent() covers the whole rectangle, so a background picture should
        // have no transparent parts.
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }
    QString image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A name that Images does not know falls through to the gradient, just as an empty one
        // does.
        if (!image.isEmpty() && Images::exists(image)) {
            p.drawPixmap(rect(), Images::pixmap(image, size()));
            return;
        }
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0.0, QColor(16, 74, 128));
        g.setColorAt(1.0, QColor(8, 36, 66));
        p.fillRect(rect(), g);
    }
};

} // namespace

// Either menu may be null; its side then cannot be opened. Menus start hidden, and applyProgress()
// shows them when their side opens.
SideMenuContainer::SideMenuContainer(
    ViewController *content, ViewController *leftMenu, ViewController *rightMenu, QWidget *parent)
    : ViewController(parent)
    , m_content(content)
    , m_left(leftMenu)
    , m_right(rightMenu)
{
    setObjectName(QStringLiteral("sideMenuContainer"));
    if (m_content) {
        addChildViewController(m_content);
        m_content->setParent(this);
    }
    m_backdrop = new Backdrop(this);
    for (ViewController *menu : { leftMenu, rightMenu }) {
        if (!menu)
            continue;
        addChildViewController(menu);
        menu->setParent(this);
        menu->hide();
    }
    m_contentLayer = new SideMenuContent(this);
    m_snapshotTimer = new QTimer(this);
    // The picture of the content is renewed four times a second while a menu is open.
    m_snapshotTimer->setInterval(250);
    connect(m_snapshotTimer, &QTimer::timeout, this, &SideMenuContainer::refreshSnapshot);
    // Installed on the application because a filter on the content alone would miss events sent to
    // the widgets inside it.
    qApp->installEventFilter(this);
}

SideMenuContainer::~SideMenuContainer()
{
    // The application object may already be gone when the container is destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_anim) {
        // Disconnected before it stops, so no handler runs on a container that is being destroyed.
        m_anim->disconnect(this);
        m_anim->stop();
    }
}

// Finds the nearest container, w itself included: first up the widget tree, then, for a view
// controller, up its chain of parent controllers. Null when neither leads to one.
SideMenuContainer *SideMenuContainer::containing(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *c = qobject_cast<const SideMenuContainer *>(p))
            return const_cast<SideMenuContainer *>(c);
    }
    // A menu or content screen that is not (yet) placed in its container's widget tree.
    if (auto *vc = qobject_cast<const ViewController *>(w)) {
        for (ViewController *p = vc->parentViewController(); p; p = p->parentViewController()) {
            if (auto *c = qobject_cast<SideMenuContainer *>(p))
                return c;
        }
    }
    return nullptr;
}

void SideMenuContainer::setBackgroundImage(const QString &name)
{
    m_backgroundImage = name;
    // The cast holds because the constructor puts nothing but a Backdrop into m_backdrop.
    static_cast<Backdrop *>(m_backdrop)->image = name;
    m_backdrop->update();
}

void SideMenuContainer::setMenuPreferredStatusBarLight(bool light)
{
    // Only stored here; updateStatusBar() reads it the next time the progress is applied.
    m_statusBarLight = light;
}

void SideMenuContainer::setContentViewShadowColor(const QColor &color)
{
    m_shadowColor = color;
    m_contentLayer->update();
}

void SideMenuContainer::setContentViewShadowOffset(const QPointF &offset)
{
    m_shadowOffset = offset;
    // Offset, radius and the enabled flag change margin(), so the layer has to be placed anew; for
    // colour and opacity a repaint is enough.
    applyProgress(m_progress, m_moving);
}

void SideMenuContainer::setContentViewShadowOpacity(double opacity)
{
    m_shadowOpacity = std::clamp(opacity, 0.0, 1.0);
    m_contentLayer->update();
}

void SideMenuContainer::setContentViewShadowRadius(double radius)
{
    m_shadowRadius = std::max(0.0, radius);
    applyProgress(m_progress, m_moving);
}

void SideMenuContainer::setContentViewShadowEnabled(bool enabled)
{
    m_shadowEnabled = enabled;
    applyProgress(m_progress, m_moving);
}

void SideMenuContainer::setContentViewScaleValue(double scale)
{
    // The lower bound keeps a strip of content large enough to draw and tap.
    m_scale = std::clamp(scale, 0.1, 1.0);
    applyProgress(m_progress, m_moving);
}

void SideMenuContainer::setContentViewInPortraitOffsetCenterX(double offset)
{
    m_offsetCenterX = offset;
    applyProgress(m_progress, m_moving);
}

ViewController *SideMenuContainer::menuFor(Side side) const
{
    return side == Side::Left ? m_left.data() : side == Side::Right ? m_right.data() : nullptr;
}

void SideMenuContainer::presentLeftMenuViewController()
{
    showMenu(Side::Left, true);
}

void SideMenuContainer::presentRightMenuViewController()
{
    showMenu(Side::Right, true);
}

// Starts closing from wherever the menu stands, also halfway through opening. Does nothing once it
// is fully closed.
void SideMenuContainer::hideMenuViewController()
{
    if (m_visible == Side::None && !m_anim && m_progress == 0.0)
        return;
    ViewController *menu = menuFor(m_moving);
    if (m_visible != Side::None) {
        emit willHideMenuViewController(menu);
        // The matching endAppearanceTransition() comes from finishTransition(), when the animation
        // has run out.
        if (menu && isVisible())
            menu->beginAppearanceTransition(false, true);
    }
    // Cleared before the animation, so the menu counts as gone at once for backRequested() and
    // appearanceChildren(); m_moving still names it until the content is back in place.
    m_visible = Side::None;
    animateTo(m_moving, 0.0);
}

void SideMenuContainer::showMenu(Side side, bool animated)
{
    ViewController *menu = menuFor(side);
    if (!menu)
        return;
    loadViewIfNeeded();
    // Already open, or nothing left to move. A menu of this side that is still opening goes on,
    // and its animation is restarted from the current progress.
    if (m_visible == side && (!m_anim || m_progress >= 1.0))
        return;
    if (m_visible != Side::None && m_visible != side) {
        // The other menu goes first, at once.
        ViewController *other = menuFor(m_visible);
        if (other && isVisible()) {
            other->beginAppearanceTransition(false, false);
            other->hide();
            other->endAppearanceTransition();
        }
        m_visible = Side::None;
        // The new menu opens from the closed position, not from where the other one stood.
        m_progress = 0.0;
    }
    if (m_anim)
        m_anim->stop();
    // Skipped when this menu is already on its way in, so it is not announced twice.
    if (m_visible != side) {
        m_visible = side;
        menu->loadViewIfNeeded();
        emit willShowMenuViewController(menu);
        if (isVisible())
            menu->beginAppearanceTransition(true, animated);
    }
    m_moving = side;
    // Taken before the layer appears, so its first frame shows the content as it is now.
    refreshSnapshot();
    if (animated) {
        animateTo(side, 1.0);
    } else {
        applyProgress(1.0, side);
        finishTransition(side, 1.0);
    }
}

bool SideMenuContainer::isAnimating() const
{
    return m_anim && m_anim->state() == QAbstractAnimation::Running;
}

// 1 when closed and m_scale when open: with m_scale 0.7, halfway gives 1 - 0.3 * 0.5 = 0.85.
double SideMenuContainer::currentContentScale() const
{
    return 1.0 - (1.0 - m_scale) * m_progress;
}

QRectF SideMenuContainer::contentFrame() const
{
    return frameFor(m_progress, m_moving);
}

// The content's frame at a given progress: size and centre move linearly, and the height stays
// centred. For a width of 320, scale 0.7, offset 30 and the left menu, the open centre lies at 350
// and the width is 224, so the left edge is at 238 and 82 remain in view. The right menu mirrors
// this.
QRectF SideMenuContainer::frameFor(double progress, Side side) const
{
    const double w = width(), h = height();
    const double s = 1.0 - (1.0 - m_scale) * progress;
    double targetX = w / 2.0;
    if (side == Side::Left)
        targetX = w + m_offsetCenterX;
    else if (side == Side::Right)
        targetX = -m_offsetCenterX;
    const double cx = w / 2.0 + (targetX - w / 2.0) * progress;
    const double cy = h / 2.0;
    return QRectF(cx - w * s / 2.0, cy - h * s / 2.0, w * s, h * s);
}

void SideMenuContainer::animateTo(Side side, double target)
{
    if (m_anim)
        m_anim->stop();
    auto *anim = new QVariantAnimation(this);
    m_anim = anim;
    anim->setStartValue(m_progress);
    anim->setEndValue(target);
    // Time is proportional to the distance left, but at least a quarter of the full duration, so
    // short moves do not jump. With 0.4 s, going from 0.5 to 1 takes 200 ms and from 0.9 to 1
    // takes 100 ms.
    anim->setDuration(std::max(1, int(m_duration * 1000 * std::max(0.25, std::abs(target - m_progress)))));
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this,
        [this, side](const QVariant &v) { applyProgress(v.toDouble(), side); });
    // Runs only when the animation reaches its end; one stopped midway for a new animation does
    // not emit finished, so it cannot settle the transition.
    connect(anim, &QVariantAnimation::finished, this, [this, anim, side, target] {
        anim->deleteLater();
        // Cleared before finishTransition(), so a slot reacting to its signals finds no animation
        // in progress and can open or close a menu right away.
        if (m_anim == anim)
            m_anim = nullptr;
        applyProgress(target, side);
        finishTransition(side, target);
    });
    // Puts the layers in place before the first tick.
    applyProgress(m_progress, side);
    anim->start();
}

void SideMenuContainer::finishTransition(Side side, double target)
{
    ViewController *menu = menuFor(side);
    if (target >= 1.0) {
        if (menu && isVisible())
            menu->endAppearanceTransition();
        emit didShowMenuViewController(menu);
    } else {
        // Reset before applyProgress(), because updateStatusBar() reads m_moving. None also lets
        // eventFilter() watch for new drags on the content.
        m_moving = Side::None;
        m_progress = 0.0;
        applyProgress(0.0, Side::None);
        if (menu) {
            menu->hide();
            if (isVisible())
                menu->endAppearanceTransition();
        }
        emit didHideMenuViewController(menu);
    }
}

// The single place where progress becomes visible state. It may be called repeatedly with the same
// values, and setters and resizing use that to refresh the layout.
void SideMenuContainer::applyProgress(double progress, Side side)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    // Progress 0 can still count as open: at the first frame of an opening menu, or while a finger
    // has dragged the content all the way back.
    const bool open = side != Side::None && (m_progress > 0.0 || m_dragging || m_visible != Side::None);
    ViewController *menu = menuFor(side);
    for (ViewController *m : { m_left.data(), m_right.data() }) {
        if (m && m != menu && !m->isHidden())
            m->hide();
    }
    if (!open) {
        m_snapshotTimer->stop();
        m_contentLayer->hide();
        m_backdrop->hide();
        // Shows the real content again in case it is hidden, as the layer that stood for it is
        // gone.
        if (m_content && m_content->isHidden())
            m_content->show();
        updateStatusBar();
        return;
    }
    m_backdrop->setGeometry(rect());
    m_backdrop->show();
    // The order of the raise() calls is the stacking: backdrop over the live content, then the
    // menu, then the content's picture on top.
    m_backdrop->raise();
    if (menu) {
        // The menu slides in a little from its side as the content moves away.
        const int shift = int(width() * 0.2 * (1.0 - m_progress));
        // With a width of 320 the menu starts 64 outside its place, is 32 away at half progress
        // and sits exactly when open.
        menu->setGeometry(rect().translated(side == Side::Left ? -shift : shift, 0));
        menu->show();
        menu->raise();
    }
    m_contentLayer->place(frameFor(m_progress, side));
    m_contentLayer->show();
    m_contentLayer->raise();
    // Starting a running timer would restart its interval; with animation frames coming faster
    // than 250 ms the picture would then not be renewed until they stop.
    if (!m_snapshotTimer->isActive())
        m_snapshotTimer->start();
    updateStatusBar();
}

void SideMenuContainer::updateStatusBar()
{
    AppWindow *window = qobject_cast<AppWindow *>(this->window());
    if (!window)
        return;
    const bool menuShown = m_progress > 0.0 && m_moving != Side::None;
    // Runs on every step of an animation or drag; m_statusBarWindow records that the request was
    // made, so it is made once and withdrawn from the same window.
    if (menuShown && m_statusBarLight && !m_statusBarWindow) {
        m_statusBarWindow = window;
        window->requestStatusBarStyle(this, AppWindow::StatusBarStyle::LightContent);
    } else if (!menuShown && m_statusBarWindow) {
        m_statusBarWindow->withdrawStatusBarStyle(this);
        m_statusBarWindow = nullptr;
    }
}

void SideMenuContainer::refreshSnapshot()
{
    if (!m_content)
        return;
    // The content stays live below the backdrop; its picture follows it.
    m_content->setGeometry(rect());
    // Sized in physical pixels so the picture stays sharp: 320 x 568 at ratio 2 gives 640 x 1136.
    QPixmap pm(size() * devicePixelRatioF());
    pm.setDevicePixelRatio(devicePixelRatioF());
    pm.fill(Qt::white); // a content screen without a background of its own is white
    m_content->render(&pm);
    m_contentLayer->picture = pm;
    m_contentLayer->update();
}

void SideMenuContainer::layoutChildren()
{
    if (m_content)
        m_content->setGeometry(rect());
    m_backdrop->setGeometry(rect());
    applyProgress(m_progress, m_moving);
}

void SideMenuContainer::viewDidLoad()
{
    if (m_content)
        m_content->loadViewIfNeeded();
    layoutChildren();
}

// Goes by m_visible, so a menu that is closing is no longer listed; its transition is ended by
// finishTransition().
QList<ViewController *> SideMenuContainer::appearanceChildren() const
{
    QList<ViewController *> list;
    if (m_content)
        list.append(m_content);
    if (ViewController *menu = menuFor(m_visible))
        list.append(menu);
    return list;
}

void SideMenuContainer::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    layoutChildren();
}

// Draws nothing itself: the backdrop, the menus and the content cover the area.
void SideMenuContainer::paintEvent(QPaintEvent *) { }

// Notes where a possible drag begins. It returns false in any case, as a press alone is not yet a
// drag, and it refuses to track while an animation moves the content.
bool SideMenuContainer::dragPress(const QPointF &globalPos)
{
    if (!m_panEnabled)
        return false;
    if (m_anim)
        return false;
    m_tracking = true;
    m_dragging = false;
    m_pressPos = globalPos;
    m_pressProgress = m_progress;
    m_pressSide = m_moving;
    return false;
}

// Returns true once the gesture is a drag, which tells the caller to keep the event from the
// content.
bool SideMenuContainer::dragMove(const QPointF &globalPos)
{
    if (!m_tracking)
        return false;
    const QPointF d = globalPos - m_pressPos;
    if (!m_dragging) {
        // The movement must be mainly sideways: (14, 5) starts a drag, while (14, 20) does not,
        // which leaves vertical scrolling to the content.
        if (std::abs(d.x()) < kDragThreshold || std::abs(d.x()) < std::abs(d.y()))
            return false;
        Side side = m_pressSide;
        // From the closed state, dragging right uncovers the left menu and dragging left the right
        // one.
        if (side == Side::None)
            side = d.x() > 0 ? Side::Left : Side::Right;
        if (!menuFor(side)) {
            // No menu on that side: the rest of the gesture belongs to the content.
            m_tracking = false;
            return false;
        }
        m_dragging = true;
        m_pressSide = side;
        if (m_pressTarget && m_pressTarget != m_contentLayer) {
            // The widget under the finger lets go without a click.
            QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-10000, -10000), QPointF(-10000, -10000),
                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QWidget *target = m_pressTarget;
            m_pressTarget = nullptr;
            // The event sent below passes through eventFilter() too; the flag lets it reach its
            // target instead of being taken for the end of this drag.
            m_cancelling = true;
            QCoreApplication::sendEvent(target, &cancel);
            m_cancelling = false;
        }
        // Only for a drag that opens a closed menu; one that starts on the shrunk content finds
        // its menu already visible.
        if (m_visible != side) {
            m_visible = side;
            if (ViewController *menu = menuFor(side)) {
                menu->loadViewIfNeeded();
                emit willShowMenuViewController(menu);
                if (isVisible())
                    menu->beginAppearanceTransition(true, true);
            }
        }
        // From here on eventFilter() takes its second branch, which handles drags under way.
        m_moving = side;
        refreshSnapshot();
    }
    // The distance to fully open: where the content's near edge ends up.
    const double span = std::max(1.0, std::abs(frameFor(1.0, m_pressSide).center().x() - width() / 2.0));
    // The content's centre follows the finger. With width 320 and offset 30 it travels 190, so a
    // drag of 95 changes the progress by 0.5. applyProgress() cuts off what goes past either end.
    const double delta = (m_pressSide == Side::Left ? d.x() : -d.x()) / span;
    applyProgress(m_pressProgress + delta, m_pressSide);
    return true;
}

bool SideMenuContainer::dragRelease(const QPointF &globalPos)
{
    if (!m_tracking)
        return false;
    // Takes in the last position, and may itself begin the drag when no move came before. It needs
    // m_tracking, which is therefore cleared afterwards.
    dragMove(globalPos);
    m_tracking = false;
    m_pressTarget = nullptr;
    if (!m_dragging)
        return false;
    m_dragging = false;
    const Side side = m_pressSide;
    // Measured from where the drag began: starting closed, 0.3 opens and 0.2 falls back; starting
    // open, -0.2 stays open and -0.3 closes.
    const double moved = m_progress - m_pressProgress;
    // Open when the drag went a quarter of the way towards the menu, else fall back.
    const bool open = m_pressProgress < 0.5 ? moved > 0.25 : moved > -0.25;
    if (open) {
        m_visible = side;
        animateTo(side, 1.0);
    } else {
        ViewController *menu = menuFor(side);
        emit willHideMenuViewController(menu);
        if (menu && isVisible())
            menu->beginAppearanceTransition(false, true);
        // Cleared before the animation, as in hideMenuViewController().
        m_visible = Side::None;
        animateTo(side, 0.0);
    }
    return true;
}

bool SideMenuContainer::eventFilter(QObject *watched, QEvent *event)
{
    // Drags that start on the content (menu hidden) are seen here, before the content's widgets.
    const QEvent::Type t = event->type();
    // The release made up by dragMove() goes straight to its widget.
    if (m_cancelling)
        return false;
    if (m_panEnabled && m_content
        && (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)
        && watched->isWidgetType() && m_moving == Side::None) {
        auto *w = static_cast<QWidget *>(watched);
        auto *me = static_cast<QMouseEvent *>(event);
        if (w == m_content || m_content->isAncestorOf(w)) {
            if (t == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
                // The press is noted but still delivered, so taps on the content work as usual.
                dragPress(me->globalPosition());
                // Qt offers an ignored press to the parents in turn, and each passes here, so this
                // ends up as the last content widget it was offered to.
                m_pressTarget = w;
            } else if (t == QEvent::MouseMove && m_tracking) {
                if (dragMove(me->globalPosition()))
                    return true;
            } else if (t == QEvent::MouseButtonRelease && m_tracking) {
                // False for a plain tap, whose release then reaches the content.
                if (dragRelease(me->globalPosition()))
                    return true;
            }
        }
    } else if (m_dragging && (t == QEvent::MouseMove || t == QEvent::MouseButtonRelease) && watched->isWidgetType()
        && watched != m_contentLayer) {
        // The drag continues with the finger over whatever widget took the press.
        auto *w = static_cast<QWidget *>(watched);
        auto *me = static_cast<QMouseEvent *>(event);
        if (w == m_content || (m_content && m_content->isAncestorOf(w))) {
            if (t == QEvent::MouseMove)
                dragMove(me->globalPosition());
            else
                dragRelease(me->globalPosition());
            // Swallowed, so the widget that was sent the early release gets no further moves or a
            // second release.
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

// An open menu uses up the back request. One that is already closing does not, and the request
// goes on to the base class.
bool SideMenuContainer::backRequested()
{
    if (m_visible != Side::None) {
        hideMenuViewController();
        return true;
    }
    return ViewController::backRequested();
}
