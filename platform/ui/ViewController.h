#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class NavigationController;

// A screen controller in the manner of the phone toolkit: a widget whose content is built once in
// viewDidLoad(), that hears appear and disappear events, and that can present another screen
// modally over the whole window and be dismissed again.
class ViewController : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewController)

public:
    enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve };

    explicit ViewController(QWidget *parent = nullptr);
    ~ViewController() override;

    // Builds the view (viewDidLoad) the first time it is needed.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_transitionStyle = style; }

    // Presents vc over the whole window; the completion runs once it is on screen.
    void presentViewController(ViewController *vc, bool animated, std::function<void()> completion = {});
    // Called on a presenting or a presented screen: dismisses the screen presented by this one
    // (or, when none, this screen itself).
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});

    ViewController *presentingViewController() const { return m_presenting; }
    ViewController *presentedViewController() const { return m_presented; }

    // The navigation controller this screen is in, if any.
    NavigationController *navigationController() const;

    // Parent-child relation of container screens (navigation, side menu).
    ViewController *parentViewController() const;
    void addChildViewController(ViewController *child);
    void removeFromParentViewController();
    QList<ViewController *> childViewControllers() const { return m_children; }

    // Appearance events, sent down to the children that are shown.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // The Back key (or Esc) on this screen: a screen with a back or close control of its own
    // answers true once it acted as that control. By default the question goes to the children
    // that are shown.
    virtual bool backRequested();

signals:
    void titleChanged(const QString &title);

protected:
    // The children that share this screen's appearance; containers narrow it (a navigation
    // controller passes events only to its top screen).
    virtual QList<ViewController *> appearanceChildren() const;

private:
    friend class AppWindow;
    bool m_viewLoaded = false;
    bool m_appearing = false;
    bool m_animatedTransition = false;
    QString m_title;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    QPointer<ViewController> m_presenting;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_parentVc;
    QList<ViewController *> m_children;
};
