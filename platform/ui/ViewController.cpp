/*
 * Keeps a tree of screen controllers and sends appearance events and Back requests down it, parent
 * before children for appearance. The tree is separate from Qt's widget parents: adding a child
 * here does not reparent its widget. Presenting and dismissing only work out which screen is
 * meant, then leave the work to an AppWindow. A transition is a begin call followed by an end
 * call.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"

ViewController::ViewController(QWidget *parent)
    : QWidget(parent)
{ }

ViewController::~ViewController()
{
    if (m_parentVc)
        m_parentVc->m_children.removeAll(this);
    // ~QWidget deletes child widgets later, when m_children is already gone; clearing their link
    // now keeps their destructors from reaching into it.
    for (ViewController *child : std::as_const(m_children))
        child->m_parentVc = nullptr;
}

void ViewController::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    // Set first, so that a call made from within viewDidLoad() returns at once instead of building
    // the view twice.
    m_viewLoaded = true;
    viewDidLoad();
}

void ViewController::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged(title);
}

void ViewController::presentViewController(ViewController *vc, bool animated, std::function<void()> completion)
{
    if (!vc || m_presented)
        return;
    AppWindow *window = qobject_cast<AppWindow *>(this->window());
    if (!window)
        window = AppWindow::keyWindow();
    if (!window)
        return;
    window->present(this, vc, animated, std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // If A presents B and B presents C, a call on B dismisses C, and a call on C does the same
    // through its presenter B.
    ViewController *presenter = m_presented ? this : m_presenting.data();
    if (!presenter) {
        // A child of a presented container asks: the container is the presented one.
        for (ViewController *p = parentViewController(); p; p = p->parentViewController()) {
            if (p->m_presenting) {
                presenter = p->m_presenting;
                break;
            }
        }
    }
    if (!presenter)
        return;
    AppWindow *window = qobject_cast<AppWindow *>(presenter->window());
    if (!window)
        window = AppWindow::keyWindow();
    if (window)
        window->dismiss(presenter, animated, std::move(completion));
}

NavigationController *ViewController::navigationController() const
{
    for (ViewController *p = parentViewController(); p; p = p->parentViewController()) {
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    }
    return nullptr;
}

ViewController *ViewController::parentViewController() const
{
    return m_parentVc;
}

void ViewController::addChildViewController(ViewController *child)
{
    if (!child || child->m_parentVc == this)
        return;
    // Leaving the old parent first keeps a child in one list at most.
    child->removeFromParentViewController();
    child->m_parentVc = this;
    m_children.append(child);
}

void ViewController::removeFromParentViewController()
{
    if (m_parentVc) {
        m_parentVc->m_children.removeAll(this);
        m_parentVc = nullptr;
    }
}

QList<ViewController *> ViewController::appearanceChildren() const
{
    QList<ViewController *> shown;
    for (ViewController *child : m_children) {
        // isHidden() looks at the child's own state, so a child whose parent is not on screen yet
        // still counts.
        if (!child->isHidden())
            shown.append(child);
    }
    return shown;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    loadViewIfNeeded();
    // Kept for endAppearanceTransition(), which takes no arguments.
    m_appearing = appearing;
    m_animatedTransition = animated;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    for (ViewController *child : appearanceChildren())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (m_appearing)
        viewDidAppear(m_animatedTransition);
    else
        viewDidDisappear(m_animatedTransition);
    for (ViewController *child : appearanceChildren())
        child->endAppearanceTransition();
}

bool ViewController::backRequested()
{
    const QList<ViewController *> shown = appearanceChildren();
    // The child added last is asked first, and the first to answer true ends the search.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        if ((*it)->isVisible() && (*it)->backRequested())
            return true;
    }
    return false;
}
