/*
 * Keeps one root screen and a stack of modal screens inside a top-level window, and draws the
 * phone's status bar and the margins around the frame. Presenting and dismissing follow one path:
 * finish a running transition, link or look up the two screens, announce the appearance changes,
 * then let runTransition animate and run a closing step that hides, unlinks and reports. That
 * closing step runs at once when nothing is animated, so both cases end in the same state.
 * Stacking order is restored by raiseOverlays after each change, and the margin colour is sampled
 * from the top screen whenever that screen changes or repaints.
 */
#include "platform/ui/AppWindow.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

#include "platform/core/DeviceInfo.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/TouchTargets.h"
#include "platform/ui/ViewController.h"

namespace {

// Order carries meaning here: the last entry is the key window, the first the one that has gone
// longest without being made or made key. With A then B created, A.makeKeyAndVisible() leaves B,
// A. Entries turn null when a window dies, so readers purge nulls before taking an end.
QList<QPointer<AppWindow>> &windows()
{
    static QList<QPointer<AppWindow>> list;
    return list;
}

// Both lengths are shared by all windows. The cover time also serves the cross dissolve.
double s_coverSeconds = 0.35;
double s_flipSeconds = 0.6;

// The status bar of the phone: signal, time and battery, drawn over the top 20 points.
class StatusBarView final : public QWidget
{
public:
    // Taps pass through to whatever lies beneath the bar. The 30 second repaint keeps the HH:mm
    // clock from lagging by more than about half a minute.
    explicit StatusBarView(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("statusBar"));
        auto *clock = new QTimer(this);
        connect(clock, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        clock->start(30000);
    }
    void setLight(bool light)
    {
        m_light = light;
        update();
    }

protected:
    // The dots, the network text and the battery level are fixed drawing; only the time and the
    // ink colour vary. The battery fill is the 22 point body less 2 on the left and 5 on the
    // right, so 15 points wide.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_light ? QColor(Qt::white) : QColor(20, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Signal dots.
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QRectF(6 + i * 7, 7, 5.5, 5.5));
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRect(44, 0, 60, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("WLAN"));
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QTime::currentTime().toString(QStringLiteral("HH:mm")));
        // Battery.
        const QRectF body(width() - 32, 5.5, 22, 10);
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, 2.5, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(body.adjusted(2, 2, -5, -2), 1, 1);
        p.drawRect(QRectF(body.right() + 1, 8.5, 1.5, 4));
    }

private:
    bool m_light = false;
};

// Shows the flip or the dissolve between two screen pictures while the real screens wait below.
class TransitionOverlay final : public QWidget
{
public:
    // Only the flip paints its whole area opaquely, starting from a black fill, so only then may
    // Qt skip what lies behind the overlay.
    TransitionOverlay(
        QWidget *parent, QPixmap from, QPixmap to, ViewController::ModalTransitionStyle style, bool presenting)
        : QWidget(parent)
        , m_from(std::move(from))
        , m_to(std::move(to))
        , m_style(style)
        , m_presenting(presenting)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, style == ViewController::ModalTransitionStyle::FlipHorizontal);
    }
    void setProgress(double p)
    {
        m_progress = p;
        update();
    }

protected:
    // For a dissolve the old picture stays fully drawn and the new one is laid over it: at
    // progress 0.25 the result is a quarter new and three quarters old.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_style == ViewController::ModalTransitionStyle::CrossDissolve) {
            p.drawPixmap(rect(), m_from);
            p.setOpacity(m_progress);
            p.drawPixmap(rect(), m_to);
            return;
        }
        p.fillRect(rect(), Qt::black);
        // A turn about the vertical axis: the old screen for the first half, the new one (seen
        // from its back, so turned a further half) for the second. Presenting turns from the
        // right, dismissing from the left.
        const double angle = m_progress * 180.0;
        // Progress 0.25 gives 45 degrees and shows the old screen at 45; progress 0.75 gives 135
        // and shows the new one at -45, turning towards 0. The pictures swap at 90 degrees, where
        // the face is edge-on and the change can't be seen.
        const bool firstHalf = angle < 90.0;
        const double shown = firstHalf ? angle : angle - 180.0;
        const double sign = m_presenting ? 1.0 : -1.0;
        // Perspective turn about the vertical centre line, seen from 1.6 screen sizes away.
        const double a = qDegreesToRadians(sign * shown);
        const double d = 1.6 * std::max(width(), height());
        // The third column makes the divisor w = 1 + x * sin(a) / d, so points on one side shrink
        // and on the other grow. For a 320 by 480 frame d is 768; at 45 degrees the right edge (x
        // = 160) gets w of about 1.15 and is drawn at about 87% of its height.
        const QTransform turn(std::cos(a), 0, std::sin(a) / d, 0, 1, 0, 0, 0, 1);
        // Qt applies the leftmost transform first: move the centre to the origin, turn, move back.
        // Without the two shifts the picture would turn about its left edge.
        const QTransform t = QTransform::fromTranslate(-width() / 2.0, -height() / 2.0) * turn
            * QTransform::fromTranslate(width() / 2.0, height() / 2.0);
        p.setTransform(t);
        p.drawPixmap(rect(), firstHalf ? m_from : m_to);
        // Shade the turning face a little so the turn reads as depth.
        const double shade = std::sin(qDegreesToRadians(std::abs(shown))) * 0.45;
        // The turn is still set on the painter, so the shade covers just the turned face and not
        // the black around it. It peaks at alpha 114 when edge-on and is gone when the face is
        // flat.
        p.fillRect(rect(), QColor(0, 0, 0, int(shade * 255)));
    }

private:
    QPixmap m_from;
    QPixmap m_to;
    ViewController::ModalTransitionStyle m_style;
    bool m_presenting;
    double m_progress = 0.0;
};

// Renders a widget into a picture at the screen's pixel density; at ratio 2 a 320 by 480 screen
// gives 640 by 960 pixels. A null widget gives a null pixmap.
QPixmap snapshot(QWidget *w)
{
    if (!w)
        return {};
    const bool hidden = w->isHidden();
    // A hidden screen is shown without reaching the display, so that it gets laid out before
    // rendering. The attribute must be set before show() and cleared only after hide(), or the
    // screen would flash up.
    if (hidden) {
        w->setAttribute(Qt::WA_DontShowOnScreen, true);
        w->show();
    }
    // Screens without a background of their own show white, as on the phone.
    QPixmap pm(w->size() * w->devicePixelRatioF());
    pm.setDevicePixelRatio(w->devicePixelRatioF());
    pm.fill(Qt::white);
    w->render(&pm);
    if (hidden) {
        w->hide();
        w->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    return pm;
}

} // namespace

// The size comes first because frameRect(), which places the status bar, depends on it. Joining
// the list at the end makes a new window the key window at once.
AppWindow::AppWindow(QWidget *parent)
    : QWidget(parent)
{
    // A window that fills the screen takes the size the window system gives it; a size of its own
    // (or a smallest one) beyond that would be refused by a Wayland compositor.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (ScreenFit::fillsScreen() && screen)
        resize(screen->size());
    else
        setFixedSize(DeviceInfo::mainScreenBounds());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_statusBar = new StatusBarView(this);
    m_statusBar->setGeometry(frameRect().x(), frameRect().y(), frameRect().width(), 20);
    TouchTargets::install(this);
    windows().append(this);
}

// Child widgets are deleted by the QWidget destructor, when the fields of this class are already
// gone. A destroyed signal still connected to this window would then touch a dead request list,
// hence the disconnects below.
AppWindow::~AppWindow()
{
    // A transition cut short by the window going runs none of its screens' code.
    if (m_transition) {
        // Disconnecting before stopping keeps the finished handler, and with it the stored
        // completion, from running in a half-destroyed window.
        m_transition->disconnect(this);
        m_transition->stop();
    }
    windows().removeAll(this);
    windows().removeAll(nullptr);
    // The screens still asking go with the window, after its own fields.
    for (const auto &request : std::as_const(m_statusBarRequests))
        disconnect(request.first, &QObject::destroyed, this, nullptr);
}

AppWindow *AppWindow::firstWindow()
{
    auto &list = windows();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.first().data();
}

AppWindow *AppWindow::keyWindow()
{
    auto &list = windows();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.last().data();
}

void AppWindow::setStatusBarHidden(bool hidden)
{
    m_statusBarHidden = hidden;
    m_statusBar->setHidden(hidden);
}

void AppWindow::setStatusBarStyle(StatusBarStyle style)
{
    m_statusBarStyle = style;
    showStatusBarStyle();
}

void AppWindow::showStatusBarStyle()
{
    // The cast holds because the constructor assigns a StatusBarView and nothing else sets
    // m_statusBar.
    static_cast<StatusBarView *>(m_statusBar)->setLight(statusBarStyle() == StatusBarStyle::LightContent);
}

AppWindow::StatusBarStyle AppWindow::statusBarStyle() const
{
    return m_statusBarRequests.isEmpty() ? m_statusBarStyle : m_statusBarRequests.last().second;
}

void AppWindow::requestStatusBarStyle(const QObject *owner, StatusBarStyle style)
{
    // Dropping an earlier request first leaves one entry and one destroyed connection per owner.
    // It also moves a repeated request to the top: with A, B standing, a new one from A gives B,
    // A.
    withdrawStatusBarStyle(owner);
    m_statusBarRequests.append({ owner, style });
    // A screen that goes without withdrawing (deleted while shown) leaves no request behind.
    connect(owner, &QObject::destroyed, this, [this, owner] { withdrawStatusBarStyle(owner); });
    showStatusBarStyle();
}

// Also runs from the owner's destroyed signal, so the owner is used only as a connection source
// and compared by address. If A and B ask in turn and A withdraws first, B's style stays; when B
// goes too, the window's own style returns.
void AppWindow::withdrawStatusBarStyle(const QObject *owner)
{
    disconnect(owner, &QObject::destroyed, this, nullptr);
    m_statusBarRequests.removeIf([owner](const auto &request) { return request.first == owner; });
    showStatusBarStyle();
}

void AppWindow::setTransitionDuration(double coverSeconds, double flipSeconds)
{
    s_coverSeconds = coverSeconds;
    s_flipSeconds = flipSeconds;
}

void AppWindow::setRootViewController(ViewController *root)
{
    if (m_root == root)
        return;
    // A pending transition is completed against the old root before the pointer changes.
    finishTransition();
    m_root = root;
    if (!root)
        return;
    // setParent() hides the widget, so it needs an explicit show() below. The frame is set before
    // the view loads, so loading code finds the final size. In a window not yet visible,
    // makeKeyAndVisible() does the showing and the appearance calls.
    root->setParent(this);
    root->setGeometry(frameRect());
    root->loadViewIfNeeded();
    if (isVisible()) {
        root->beginAppearanceTransition(true, false);
        root->show();
        root->endAppearanceTransition();
    }
    raiseOverlays();
}

// Entries for screens deleted while presented are null and skipped: a stack of A, null answers A.
// A screen being dismissed still counts as top until its transition ends.
ViewController *AppWindow::topViewController() const
{
    for (qsizetype i = m_modalStack.size() - 1; i >= 0; --i) {
        if (m_modalStack.at(i))
            return m_modalStack.at(i);
    }
    return m_root;
}

void AppWindow::makeKeyAndVisible()
{
    windows().removeAll(this);
    windows().append(this);
    // Read before showing, so that calling this again on a visible window only makes it key and
    // doesn't announce the root's appearance a second time.
    const bool wasVisible = isVisible();
    if (ScreenFit::fillsScreen())
        showFullScreen();
    else
        show();
    if (!wasVisible && m_root) {
        m_root->beginAppearanceTransition(true, false);
        m_root->show();
        m_root->endAppearanceTransition();
    }
    raiseOverlays();
}

// Climbs the parents until one sits directly in this window, so a screen nested in a container
// yields the container, which is what must be hidden or animated as a whole. If the climb ends
// elsewhere or at something that is no ViewController, vc itself is returned.
ViewController *AppWindow::fullScreenHost(ViewController *vc) const
{
    QWidget *w = vc;
    while (w && w->parentWidget() && w->parentWidget() != this)
        w = w->parentWidget();
    auto *host = qobject_cast<ViewController *>(w);
    return host && host->parentWidget() == this ? host : vc;
}

bool AppWindow::isTransitioning() const
{
    return m_transition != nullptr;
}

void AppWindow::finishTransition()
{
    if (!m_transition)
        return;
    QVariantAnimation *anim = m_transition;
    // Jumping to the end runs the finished handler, which clears m_transition.
    anim->setCurrentTime(anim->duration());
    // The completion may already have started another transition, in which case m_transition
    // points to that one and must be left running.
    if (m_transition == anim)
        anim->stop();
}

// Callers must have finished any earlier transition, since m_transition and m_transitionDone hold
// just one. When not animated, done runs before this returns.
void AppWindow::runTransition(ViewController *from, ViewController *to, ViewController::ModalTransitionStyle style,
    bool presenting, bool animated, std::function<void()> done)
{
    if (!animated) {
        if (done)
            done();
        return;
    }
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    m_transition = anim;
    m_transitionDone = std::move(done);

    // The modal screen is the one that moves in both directions: it comes in as the target and
    // leaves as the source.
    ViewController *modal = presenting ? to : from;
    if (style == ViewController::ModalTransitionStyle::CoverVertical) {
        anim->setDuration(int(s_coverSeconds * 1000));
        anim->setEasingCurve(presenting ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
        const QPointer<ViewController> moving = modal;
        // The travel is the window's height, not the frame's, so the screen also clears the margin
        // below. With a height of 480 and eased progress 0.25, a screen coming in sits 360 down
        // and one leaving 120 down.
        const int h = height();
        const QPoint home = frameRect().topLeft();
        auto place = [moving, h, home, presenting](double p) {
            if (moving)
                moving->move(home + QPoint(0, int(h * (presenting ? 1.0 - p : p))));
        };
        // Puts the screen at its starting point before the first animation tick.
        place(0.0);
        connect(anim, &QVariantAnimation::valueChanged, this, [place](const QVariant &v) { place(v.toDouble()); });
    } else {
        // Both pictures are taken before the overlay exists, so it can't appear in them. The real
        // screens already lie in their final places underneath.
        auto *overlay = new TransitionOverlay(this, snapshot(from), snapshot(to), style, presenting);
        overlay->setGeometry(frameRect());
        overlay->show();
        overlay->raise();
        m_transitionOverlay = overlay;
        anim->setDuration(int(
            (style == ViewController::ModalTransitionStyle::FlipHorizontal ? s_flipSeconds : s_coverSeconds) * 1000));
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        connect(anim, &QVariantAnimation::valueChanged, overlay,
            [overlay](const QVariant &v) { overlay->setProgress(v.toDouble()); });
    }
    raiseOverlays();
    connect(anim, &QVariantAnimation::finished, this, [this, anim] {
        if (m_transition != anim)
            return;
        // State is cleared and done moved out before it is called, because done may present or
        // dismiss again and refill these same fields. The animation is the sender of this signal,
        // so it is deleted later, not here.
        m_transition = nullptr;
        if (m_transitionOverlay)
            m_transitionOverlay->deleteLater();
        m_transitionOverlay = nullptr;
        auto finished = std::move(m_transitionDone);
        m_transitionDone = {};
        anim->deleteLater();
        if (finished)
            finished();
    });
    anim->start();
}

// Makes vc a child of this window and links it to its presenter both ways. A refused call returns
// without running completion.
void AppWindow::present(ViewController *presenter, ViewController *vc, bool animated, std::function<void()> completion)
{
    // Must come before the checks: a dismissal still animating clears m_presented and m_presenting
    // only at its end, and presenting right after it would otherwise be refused.
    finishTransition();
    // A screen is presented once at a time, and never over itself.
    if (!presenter || !vc || vc == presenter || presenter->m_presented || vc->m_presenting)
        return;
    ViewController *host = fullScreenHost(presenter);
    presenter->m_presented = vc;
    vc->m_presenting = presenter;
    vc->setParent(this);
    vc->setGeometry(frameRect());
    vc->loadViewIfNeeded();
    host->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    // From here on vc is the top screen, even while it is still sliding in.
    m_modalStack.append(vc);
    // A screen that slides up starts below the window: shown in place first, it would only make
    // the screen beneath repaint for nothing on the next frame.
    if (animated && vc->modalTransitionStyle() == ViewController::ModalTransitionStyle::CoverVertical)
        vc->move(frameRect().x(), frameRect().y() + height());
    vc->show();
    vc->raise();
    // Either screen may be deleted while the animation runs, so the closing step holds guarded
    // pointers and handles each one separately.
    const QPointer<ViewController> hostPtr = host;
    const QPointer<ViewController> vcPtr = vc;
    runTransition(host, vc, vc->modalTransitionStyle(), true, animated,
        [this, hostPtr, vcPtr, completion = std::move(completion)] {
            if (vcPtr)
                vcPtr->move(frameRect().topLeft());
            if (hostPtr) {
                // The host is hidden only now because it shows beneath a sliding screen until the
                // end. Its disappearance is completed before the new screen's appearance, and the
                // caller's completion comes last, when the stacking is settled.
                hostPtr->hide();
                hostPtr->endAppearanceTransition();
            }
            if (vcPtr)
                vcPtr->endAppearanceTransition();
            raiseOverlays();
            watchTopScreen();
            if (completion)
                completion();
        });
}

// Closes whatever the presenter has presented; with nothing presented it returns without running
// completion. If the root presented A and A presented B, dismissing from the root first closes B
// without animation, which briefly makes A the shown screen, then closes A as asked.
void AppWindow::dismiss(ViewController *presenter, bool animated, std::function<void()> completion)
{
    finishTransition();
    ViewController *vc = presenter ? presenter->m_presented.data() : nullptr;
    if (!vc)
        return;
    // Screens presented above vc go with it.
    if (vc->m_presented)
        dismiss(vc, false, {});
    ViewController *host = fullScreenHost(presenter);
    vc->beginAppearanceTransition(false, animated);
    host->beginAppearanceTransition(true, animated);
    // The host was hidden while covered, so it is put back at the current frame and shown before
    // the animation reveals it. Raising vc keeps it above the host while it slides away.
    host->setGeometry(frameRect());
    host->show();
    vc->raise();
    const QPointer<ViewController> hostPtr = host;
    const QPointer<ViewController> presenterPtr = presenter;
    const QPointer<ViewController> vcPtr = vc;
    runTransition(vc, host, vc->modalTransitionStyle(), false, animated,
        [this, hostPtr, presenterPtr, vcPtr, completion = std::move(completion)] {
            if (vcPtr) {
                // Nothing here deletes vc: it remains a hidden child of the window, back at its
                // home position. Clearing both links lets it, or another screen, be presented
                // again.
                vcPtr->hide();
                vcPtr->move(frameRect().topLeft());
                m_modalStack.removeAll(vcPtr.data());
                vcPtr->m_presenting = nullptr;
            }
            // Catches a vc that was deleted during the animation and so couldn't be removed by
            // pointer above.
            m_modalStack.removeAll(nullptr);
            if (presenterPtr)
                presenterPtr->m_presented = nullptr;
            if (vcPtr)
                vcPtr->endAppearanceTransition();
            if (hostPtr)
                hostPtr->endAppearanceTransition();
            watchTopScreen();
            if (completion)
                completion();
        });
}

void AppWindow::raiseOverlays()
{
    if (m_transitionOverlay)
        m_transitionOverlay->raise();
    // Whatever is not a screen goes above the screens: a soft tip asked for just before a page is
    // presented must not end up beneath that page. Raising in stacking order keeps their order.
    const QObjectList stacked = children();
    // raise() reorders the parent's child list, so the loop walks a copy taken beforehand. The
    // status bar is raised last and ends up above alerts too.
    for (QObject *o : stacked) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w != m_statusBar && w != m_transitionOverlay && !qobject_cast<ViewController *>(w))
            w->raise();
    }
    m_statusBar->raise();
}

// The raise is deferred because a child can be announced from within its base constructor, when a
// cast to ViewController would still fail and a screen would be taken for an overlay. The
// m_statusBar test skips the bar's own creation.
void AppWindow::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // A screen or a widget added later must not cover the status bar and the open alerts.
    if (event->added() && m_statusBar && event->child() != m_statusBar && event->child()->isWidgetType())
        QTimer::singleShot(0, this, [self = QPointer<AppWindow>(this)] {
            if (self)
                self->raiseOverlays();
        });
}

void AppWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeScreens();
}

// A 320 by 480 frame lies at (40, 0) in a 400 by 800 window and at (240, 60) in an 800 by 600 one.
// A window smaller than the frame gets offset 0, and a square one counts as portrait.
QRect AppWindow::frameRect() const
{
    const QSize frame = DeviceInfo::mainScreenBounds();
    const bool landscape = width() > height();
    const int x = std::max(0, (width() - frame.width()) / 2);
    const int y = landscape ? std::max(0, (height() - frame.height()) / 2) : 0;
    return QRect(QPoint(x, y), frame);
}

void AppWindow::placeScreens()
{
    const QRect frame = frameRect();
    if (m_root)
        m_root->setGeometry(frame);
    for (const auto &vc : std::as_const(m_modalStack)) {
        if (vc)
            vc->setGeometry(frame);
    }
    if (m_statusBar)
        m_statusBar->setGeometry(frame.x(), frame.y(), frame.width(), 20);
    if (m_transitionOverlay)
        m_transitionOverlay->setGeometry(frame);
    watchTopScreen();
}

// Moves the event filter to the current top screen, so only its repaints trigger a new reading.
// The colour is scheduled even if the top is unchanged, since the frame may have moved.
void AppWindow::watchTopScreen()
{
    ViewController *top = topViewController();
    if (m_watchedTop != top) {
        if (m_watchedTop)
            m_watchedTop->removeEventFilter(this);
        m_watchedTop = top;
        if (top)
            top->installEventFilter(this);
    }
    scheduleMarginColor();
}

void AppWindow::scheduleMarginColor()
{
    // At the profile's own size there is no margin to colour.
    if (m_marginColorPending || frameRect() == rect())
        return;
    m_marginColorPending = true;
    QTimer::singleShot(0, this, [this] {
        m_marginColorPending = false;
        // Looked up when the timer fires, since the top screen may have changed since the request.
        ViewController *top = topViewController();
        if (!top || !top->isVisible())
            return;
        // The screen's own pixel just inside its bottom-left corner, as it draws it (a colour, a
        // pattern or a picture): one pixel's worth of painting.
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(Qt::white);
        // Rendering paints the screen again, which must not ask for another reading.
        m_sampling = true;
        // For a screen 480 high this reads the pixel at (1, 479). The region's corner is drawn at
        // the target's origin, so the one-pixel image receives it.
        top->render(&pixel, QPoint(), QRegion(1, top->height() - 1, 1, 1),
            QWidget::DrawWindowBackground | QWidget::DrawChildren);
        m_sampling = false;
        const QColor colour = pixel.pixelColor(0, 0);
        // Only a real change repaints, and then just the area outside the frame.
        if (colour != m_marginColor) {
            m_marginColor = colour;
            update(QRegion(rect()) - frameRect());
        }
    });
}

// Watches without consuming: the event goes on to the screen as usual.
bool AppWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedTop && event->type() == QEvent::Paint && !m_sampling)
        scheduleMarginColor();
    return QWidget::eventFilter(watched, event);
}

void AppWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    const QRegion margins = QRegion(rect()) - frameRect();
    if (margins.isEmpty())
        return;
    QPainter p(this);
    p.setClipRegion(margins);
    p.fillRect(rect(), m_marginColor);
}

// The key counts as handled even when goBack() closed nothing, so it isn't passed on to a parent
// or the system.
void AppWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
        goBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Ignored while a transition runs. The newest alert decides first: with two buttons it is
// cancelled, with one it blocks Back and the screen below isn't asked.
bool AppWindow::goBack()
{
    if (isTransitioning())
        return false;
    // An alert stays the top thing: it answers Back itself, or nothing does.
    const QList<AlertView *> alerts = AlertView::visibleAlerts();
    if (!alerts.isEmpty()) {
        AlertView *alert = alerts.last();
        if (alert->numberOfButtons() < 2)
            return false;
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), true);
        return true;
    }
    ViewController *top = topViewController();
    return top && top->backRequested();
}
