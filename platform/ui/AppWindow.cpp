#include "platform/ui/AppWindow.h"

#include <QResizeEvent>

#include "platform/core/DeviceInfo.h"
#include "platform/ui/ViewController.h"

namespace {
QList<QPointer<AppWindow>> &windows()
{
    static QList<QPointer<AppWindow>> list;
    return list;
}
} // namespace

AppWindow::AppWindow(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(DeviceInfo::mainScreenBounds());
    windows().append(this);
}

AppWindow::~AppWindow()
{
    windows().removeAll(this);
}

AppWindow *AppWindow::firstWindow()
{
    auto &list = windows();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.first().data();
}

void AppWindow::setStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }
void AppWindow::setStatusBarStyle(StatusBarStyle style) { m_statusBarStyle = style; }
bool AppWindow::isTransitioning() const { return false; }
void AppWindow::finishTransition() {}
void AppWindow::setTransitionDuration(double, double) {}
void AppWindow::childEvent(QChildEvent *event) { QWidget::childEvent(event); }
void AppWindow::runTransition(ViewController *, ViewController *, ViewController::ModalTransitionStyle, bool,
                              std::function<void()> done)
{
    if (done)
        done();
}
void AppWindow::raiseStatusBar() {}

AppWindow *AppWindow::keyWindow()
{
    auto &list = windows();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.last().data();
}

void AppWindow::setRootViewController(ViewController *root)
{
    if (m_root == root)
        return;
    m_root = root;
    if (!root)
        return;
    root->setParent(this);
    root->setGeometry(rect());
    root->loadViewIfNeeded();
    if (isVisible()) {
        root->beginAppearanceTransition(true, false);
        root->show();
        root->endAppearanceTransition();
    }
}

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
    const bool wasVisible = isVisible();
    show();
    if (!wasVisible && m_root) {
        m_root->beginAppearanceTransition(true, false);
        m_root->show();
        m_root->endAppearanceTransition();
    }
}

void AppWindow::present(ViewController *presenter, ViewController *vc, bool animated, std::function<void()> completion)
{
    presenter->m_presented = vc;
    vc->m_presenting = presenter;
    vc->setParent(this);
    vc->setGeometry(rect());
    vc->loadViewIfNeeded();
    presenter->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    vc->show();
    vc->raise();
    m_modalStack.append(vc);
    presenter->hide();
    presenter->endAppearanceTransition();
    vc->endAppearanceTransition();
    if (completion)
        completion();
}

void AppWindow::dismiss(ViewController *presenter, bool animated, std::function<void()> completion)
{
    ViewController *vc = presenter->m_presented;
    if (!vc)
        return;
    // Screens presented above vc go with it.
    if (vc->m_presented)
        dismiss(vc, false, {});
    vc->beginAppearanceTransition(false, animated);
    presenter->beginAppearanceTransition(true, animated);
    presenter->show();
    vc->hide();
    m_modalStack.removeAll(vc);
    presenter->m_presented = nullptr;
    vc->m_presenting = nullptr;
    vc->endAppearanceTransition();
    presenter->endAppearanceTransition();
    if (completion)
        completion();
}

void AppWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_root)
        m_root->setGeometry(rect());
    for (const auto &vc : std::as_const(m_modalStack)) {
        if (vc)
            vc->setGeometry(rect());
    }
}
