#pragma once

#include <QVariantAnimation>

#include "platform/ui/ViewController.h"

class NavigationBar;

// A stack of screens under a navigation bar; only the top screen is shown.
class NavigationController : public ViewController
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavigationController)

public:
    explicit NavigationController(ViewController *root, QWidget *parent = nullptr);
    ~NavigationController() override;

    NavigationBar *navigationBar() const { return m_bar; }
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden);

    void pushViewController(ViewController *vc, bool animated);
    ViewController *popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);

    ViewController *topViewController() const;
    QList<ViewController *> viewControllers() const;

    // True while a push or pop slides.
    bool isTransitioning() const { return m_transition != nullptr; }
    // Jumps a running slide to its end.
    void finishTransition();
    static void setTransitionDuration(double seconds);

protected:
    QList<ViewController *> appearanceChildren() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutTop();
    void slide(ViewController *from, ViewController *to, bool push, bool animated, std::function<void()> done);
    NavigationBar *m_bar = nullptr;
    QList<QPointer<ViewController>> m_stack;
    QPointer<QVariantAnimation> m_transition;
};
