#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class ViewController;

// The application's one window, as large as the device profile's screen. It holds the root
// screen and the stack of modally presented screens above it, each covering the whole window.
class AppWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppWindow)

public:
    explicit AppWindow(QWidget *parent = nullptr);
    ~AppWindow() override;

    // The key window (the most recently made window that is still alive), or none.
    static AppWindow *keyWindow();

    void setRootViewController(ViewController *root);
    ViewController *rootViewController() const { return m_root; }
    // The screen on top of the modal stack (the root when nothing is presented).
    ViewController *topViewController() const;

    void makeKeyAndVisible();

    // Used by ViewController; animated transitions run here.
    void present(ViewController *presenter, ViewController *vc, bool animated, std::function<void()> completion);
    void dismiss(ViewController *presenter, bool animated, std::function<void()> completion);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<ViewController> m_root;
    QList<QPointer<ViewController>> m_modalStack;
};
