#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "platform/ui/ViewController.h"

// The application's one window, as large as the device profile's screen, or the whole screen when
// it fills one (ScreenFit). It holds the root screen and the stack of modally presented screens
// above it, each covering the profile's frame; around a frame smaller than the window the top
// screen's background colour goes on. Screens lie beneath everything else put on the window:
// alerts, soft tips, HUDs and the status bar stay above the screens presented later, in the
// order they came. The Back key (and Esc) closes what has a back or close control of its own.
class AppWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppWindow)

public:
    explicit AppWindow(QWidget *parent = nullptr);
    ~AppWindow() override;

    enum class StatusBarStyle { Default, LightContent };

    // The key window (the most recently made window that is still alive), or none.
    static AppWindow *keyWindow();
    // The application's first window (the oldest one still alive), or none.
    static AppWindow *firstWindow();

    // The drawn status bar across the top 20 points.
    void setStatusBarHidden(bool hidden);
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    // The style of the screens that ask for none.
    void setStatusBarStyle(StatusBarStyle style);
    // The style drawn: the latest request still standing, else the one set above.
    StatusBarStyle statusBarStyle() const;
    // A screen whose look needs its own style while it is shown (a camera picture, an open side
    // menu) asks for it and withdraws the request when it goes. Requests stack, so screens shown
    // over each other hand the bar back in any order without restoring a style saved earlier.
    void requestStatusBarStyle(const QObject *owner, StatusBarStyle style);
    void withdrawStatusBarStyle(const QObject *owner);

    // True while a modal presentation or dismissal is animating.
    bool isTransitioning() const;
    // Jumps a running transition to its end (its events and completion run now).
    void finishTransition();
    // Length of the animated transitions (seconds); tests may shorten them.
    static void setTransitionDuration(double coverSeconds, double flipSeconds);

    void setRootViewController(ViewController *root);
    ViewController *rootViewController() const { return m_root; }
    // The screen on top of the modal stack (the root when nothing is presented).
    ViewController *topViewController() const;

    void makeKeyAndVisible();

    // Where the screens lie: the profile's frame, across the top of a portrait window and in the
    // middle of a landscape one (the whole window at the profile's size).
    QRect frameRect() const;
    // The colour around the frame (the bottom edge of the top screen).
    QColor marginColor() const { return m_marginColor; }

    // What the Back key does: cancels the top alert that has a cancel button, else asks the top
    // screen. Answers whether anything closed.
    bool goBack();

    // Used by ViewController; animated transitions run here.
    void present(ViewController *presenter, ViewController *vc, bool animated, std::function<void()> completion);
    void dismiss(ViewController *presenter, bool animated, std::function<void()> completion);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Transition;
    // The status bar drawn in the style in force: the newest request's, else the window's own.
    void showStatusBarStyle();
    // Runs the animated part of a presentation or dismissal; done runs at its end (or at once
    // when not animated).
    void runTransition(ViewController *from, ViewController *to, ViewController::ModalTransitionStyle style,
        bool presenting, bool animated, std::function<void()> done);
    // The screen directly in this window that holds vc (vc itself when it is one).
    ViewController *fullScreenHost(ViewController *vc) const;
    void raiseOverlays();
    void placeScreens();
    // Reads the margin colour again soon (once for any number of calls before it runs).
    void scheduleMarginColor();
    void watchTopScreen();

    QPointer<ViewController> m_root;
    QList<QPointer<ViewController>> m_modalStack;
    QWidget *m_statusBar = nullptr;
    bool m_statusBarHidden = false;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    QList<QPair<const QObject *, StatusBarStyle>> m_statusBarRequests;
    QPointer<QVariantAnimation> m_transition;
    QPointer<QWidget> m_transitionOverlay;
    std::function<void()> m_transitionDone;
    QColor m_marginColor = Qt::white;
    QPointer<ViewController> m_watchedTop;
    bool m_marginColorPending = false;
    bool m_sampling = false;
};
