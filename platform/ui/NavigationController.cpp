#include "platform/ui/NavigationController.h"

#include <QResizeEvent>

#include "platform/ui/NavigationBar.h"

NavigationController::NavigationController(ViewController *root, QWidget *parent)
    : ViewController(parent)
    , m_bar(new NavigationBar(this))
{
    if (root)
        pushViewController(root, false);
}

NavigationController::~NavigationController() = default;

bool NavigationController::isNavigationBarHidden() const
{
    return m_bar->isHidden();
}

void NavigationController::setNavigationBarHidden(bool hidden)
{
    m_bar->setHidden(hidden);
    layoutTop();
}

void NavigationController::pushViewController(ViewController *vc, bool animated)
{
    if (!vc)
        return;
    ViewController *previous = topViewController();
    addChildViewController(vc);
    vc->setParent(this);
    m_stack.append(vc);
    vc->loadViewIfNeeded();
    m_bar->setTitle(vc->title());
    connect(vc, &ViewController::titleChanged, this, [this, vc](const QString &t) {
        if (topViewController() == vc)
            m_bar->setTitle(t);
    });
    const bool shown = isVisible();
    if (shown && previous)
        previous->beginAppearanceTransition(false, animated);
    if (shown)
        vc->beginAppearanceTransition(true, animated);
    if (previous)
        previous->hide();
    layoutTop();
    vc->show();
    m_bar->raise();
    if (shown && previous)
        previous->endAppearanceTransition();
    if (shown)
        vc->endAppearanceTransition();
}

ViewController *NavigationController::popViewControllerAnimated(bool animated)
{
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
    top->hide();
    next->show();
    m_bar->setTitle(next->title());
    layoutTop();
    if (shown) {
        top->endAppearanceTransition();
        next->endAppearanceTransition();
    }
    top->removeFromParentViewController();
    return top;
}

void NavigationController::popToRootViewControllerAnimated(bool animated)
{
    while (m_stack.size() > 1)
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
        return {top};
    return {};
}

void NavigationController::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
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
