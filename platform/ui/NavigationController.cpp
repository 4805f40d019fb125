/*
 * Keeps a stack of child screens under a title bar and slides between them. A push or pop first
 * completes any running slide, then changes the stack, announces the appearance changes, and hands
 * slide() a callback that hides the old screen and ends those changes. The callback runs at once
 * when nothing is animated, otherwise when the animation finishes. Stack entries and callbacks
 * hold QPointers, since a screen may be deleted while they still refer to it.
 */
#include "platform/ui/NavigationController.h"

#include <QResizeEvent>
#include <QVariantAnimation>

#include "platform/ui/NavigationBar.h"

namespace {
// Shared by all controllers and read when a slide starts, so a change leaves a running slide
// alone.
double s_slideSeconds = 0.3;
}

NavigationController::NavigationController(ViewController *root, QWidget *parent)
    : ViewController(parent)
    , m_bar(new NavigationBar(this))
{
    if (root)
        pushViewController(root, false);
}

NavigationController::~NavigationController()
{
    // The animation is a child object and outlives this class's members, so its handlers are cut
    // off first; the pending callback then does not run.
    if (m_transition) {
        m_transition->disconnect(this);
        m_transition->stop();
    }
}

void NavigationController::setTransitionDuration(double seconds)
{
    s_slideSeconds = seconds;
}

bool NavigationController::isNavigationBarHidden() const
{
    return m_bar->isHidden();
}

void NavigationController::setNavigationBarHidden(bool hidden)
{
    m_bar->setHidden(hidden);
    layoutTop();
}

void NavigationController::finishTransition()
{
    if (!m_transition)
        return;
    // Reaching the end time stops the animation and emits finished() synchronously, so the slide's
    // callback has run before this returns. That handler clears m_transition, and stop() is left
    // for the case where it did not.
    QVariantAnimation *anim = m_transition;
    anim->setCurrentTime(anim->duration());
    if (m_transition == anim)
        anim->stop();
}

void NavigationController::slide(
    ViewController *from, ViewController *to, bool push, bool animated, std::function<void()> done)
{
    if (!animated || !from || !to || !isVisible()) {
        if (from)
            from->move(0, 0);
        if (to)
            to->move(0, 0);
        done();
        return;
    }
    // The new screen comes in from the right over the old one, which moves a third of the way
    // left (and the reverse on a pop).
    const int w = width();
    const QPointer<ViewController> f = from, t = to;
    // For a width of 320 and p = 0.5, a push has the new screen at 160 and the old one at -48; a
    // pop has the leaving screen at 160 and the returning one at -48.
    auto place = [f, t, w, push](double p) {
        if (push) {
            if (t)
                t->move(int(w * (1.0 - p)), 0);
            if (f)
                f->move(int(-w * 0.3 * p), 0);
        } else {
            if (f)
                f->move(int(w * p), 0);
            if (t)
                t->move(int(-w * 0.3 * (1.0 - p)), 0);
        }
    };
    if (push)
        to->raise();
    else
        from->raise();
    m_bar->raise();
    place(0.0);
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(int(s_slideSeconds * 1000));
    anim->setEasingCurve(QEasingCurve::OutCubic);
    m_transition = anim;
    connect(anim, &QVariantAnimation::valueChanged, this, [place](const QVariant &v) { place(v.toDouble()); });
    // m_transition is cleared before done() so that a push or pop made from the callback finds no
    // slide to finish. Both screens return to the origin, because a covered screen ends its slide
    // off to the left.
    connect(anim, &QVariantAnimation::finished, this, [this, anim, f, t, done = std::move(done)] {
        if (m_transition == anim)
            m_transition = nullptr;
        if (f)
            f->move(0, 0);
        if (t)
            t->move(0, 0);
        anim->deleteLater();
        done();
    });
    anim->start();
}

void NavigationController::pushViewController(ViewController *vc, bool animated)
{
    if (!vc || m_stack.contains(vc))
        return;
    finishTransition();
    ViewController *previous = topViewController();
    addChildViewController(vc);
    vc->setParent(this);
    m_stack.append(vc);
    vc->loadViewIfNeeded();
    m_bar->setTitle(vc->title());
    // A screen popped earlier and pushed again still has its old connection; without this it would
    // have two.
    disconnect(vc, &ViewController::titleChanged, this, nullptr);
    connect(vc, &ViewController::titleChanged, this, [this, vc](const QString &t) {
        if (topViewController() == vc)
            m_bar->setTitle(t);
    });
    // Read once, so the begin and end calls stay paired even if visibility changes during the
    // slide.
    const bool shown = isVisible();
    if (shown && previous)
        previous->beginAppearanceTransition(false, animated);
    if (shown)
        vc->beginAppearanceTransition(true, animated);
    layoutTop();
    if (previous)
        previous->setGeometry(rect());
    vc->show();
    m_bar->raise();
    const QPointer<ViewController> prev = previous, next = vc;
    slide(previous, vc, true, animated, [prev, next, shown] {
        if (prev)
            prev->hide();
        if (shown && prev)
            prev->endAppearanceTransition();
        if (shown && next)
            next->endAppearanceTransition();
    });
}

ViewController *NavigationController::popViewControllerAnimated(bool animated)
{
    finishTransition();
    if (m_stack.size() <= 1)
        return nullptr;
    ViewController *top = topViewController();
    m_stack.removeLast();
    ViewController *next = topViewController();
    const bool shown = isVisible();
    if (shown) {
        top->beginAppearanceTransition(false, animated);
        next->beginAppearanceTransition(true, animated);
    }
    next->setGeometry(rect());
    next->show();
    m_bar->setTitle(next->title());
    m_bar->raise();
    const QPointer<ViewController> gone = top, back = next;
    slide(top, next, false, animated, [gone, back, shown] {
        if (gone)
            gone->hide();
        if (shown && gone)
            gone->endAppearanceTransition();
        if (shown && back)
            back->endAppearanceTransition();
        // Detached last, after its appearance has ended. Without a slide this has already happened
        // when the screen is returned to the caller.
        if (gone)
            gone->removeFromParentViewController();
    });
    return top;
}

void NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.size() <= 1)
        return;
    finishTransition();
    // Screens between the top and the root leave without events; the top one slides away.
    while (m_stack.size() > 2) {
        // With A, B, C, D on the stack this takes C, then B, leaving A and D for the final pop.
        ViewController *middle = m_stack.takeAt(m_stack.size() - 2);
        if (middle) {
            middle->hide();
            middle->removeFromParentViewController();
        }
    }
    popViewControllerAnimated(animated);
}

ViewController *NavigationController::topViewController() const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        if (m_stack.at(i))
            return m_stack.at(i);
    }
    return nullptr;
}

QList<ViewController *> NavigationController::viewControllers() const
{
    QList<ViewController *> list;
    for (const auto &vc : m_stack) {
        if (vc)
            list.append(vc);
    }
    return list;
}

QList<ViewController *> NavigationController::appearanceChildren() const
{
    if (ViewController *top = topViewController())
        return { top };
    return {};
}

void NavigationController::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    // The slide works with the width it started with, so it is completed before the new size is
    // applied.
    finishTransition();
    layoutTop();
}

void NavigationController::layoutTop()
{
    m_bar->setGeometry(0, 0, width(), NavigationBar::kHeight);
    // Screens lay themselves out under a translucent bar as on system 7+: they take the whole area.
    if (ViewController *top = topViewController())
        top->setGeometry(rect());
    m_bar->raise();
}
