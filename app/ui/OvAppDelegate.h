#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class AppWindow;
class NavigationController;
class RootViewController;

// The application delegate: the launch sequence, the update check on every activation and the
// foreground check. On the desktop the window coming back from minimised or hidden counts as
// returning to the foreground and becoming active (a plain focus change does not, so the update
// prompt does not come back on every click).
class OvAppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OvAppDelegate)

public:
    explicit OvAppDelegate(QObject *parent = nullptr);
    ~OvAppDelegate() override;

    // Builds the window and the start screen, counts the start; the first activation follows
    // from the event loop.
    bool applicationDidFinishLaunchingWithOptions(const QVariantMap &launchOptions = {});
    void applicationDidBecomeActive();
    void applicationWillEnterForeground();
    void applicationWillResignActive() { }
    void applicationDidEnterBackground() { }
    void applicationWillTerminate() { }

    AppWindow *window() const { return m_window.get(); }
    void setWindow(std::unique_ptr<AppWindow> window);
    RootViewController *viewController() const;
    void setViewController(RootViewController *viewController);
    NavigationController *navCtr() const;
    void setNavCtr(NavigationController *navCtr);

    // The update prompt's button: only a web address is handed to the system.
    static bool openUpdateAddress(const std::optional<QString> &address);
    // What the update answer asks for: the prompt is due for "1" and "2".
    static bool needsUpdatePrompt(const std::optional<QVariantMap> &answer);

signals:
    // After the update answer was judged (tests): whether a prompt is now shown.
    void updateCheckFinished(bool prompted);
    // After the foreground check decided (tests): whether the session still looks usable.
    void foregroundCheckFinished(bool sessionUsable);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int kFirstActivationFallbackMs = 1000;
    void firstActivation();
    void windowVisibilityChanged(int visibility);
    void returnToRoot();
    void enterBackground();
    void returnFromBackground();

    // The window owns the navigation stack, which owns the start screen: it is declared last so
    // that it goes first, while the pointers into it are still there to be cleared.
    QPointer<RootViewController> m_viewController; // owned by the navigation stack
    QPointer<NavigationController> m_navCtr; // owned by the window
    std::unique_ptr<AppWindow> m_window;
    bool m_inBackground = false;
    bool m_firstActivationDone = false;
};
