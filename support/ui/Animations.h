#pragma once

#include <QString>
#include <functional>

class QWidget;

// View animations that can wait for their end, and four decorations. With wait true the call
// returns only after the animation has finished, running the event loop meanwhile so the screen
// stays live (timers, network); a repeating timer whose own tick started the animation is not
// re-entered while it waits. A caller that need not block passes a completion instead, run when
// the move has reached its end (not when its view goes first). Main thread only.
class Animations final
{
public:
    static void zoomIn(QWidget *view, double duration, bool wait);
    static void buttonPressAnimate(QWidget *view, double duration, bool wait);
    static void fadeIn(QWidget *view, double duration, bool wait);
    static void fadeOut(QWidget *view, double duration, bool wait);
    static void moveLeft(
        QWidget *view, double duration, bool wait, double length, std::function<void()> completion = {});
    static void moveRight(
        QWidget *view, double duration, bool wait, double length, std::function<void()> completion = {});
    static void moveUp(QWidget *view, double duration, bool wait, double length, std::function<void()> completion = {});
    static void moveDown(
        QWidget *view, double duration, bool wait, double length, std::function<void()> completion = {});
    // Angle in whole degrees, clockwise.
    static void rotate(QWidget *view, double duration, bool wait, int angle);

    static void frameAndShadow(QWidget *view);
    static void roundedCorners(QWidget *view);
    static void background(QWidget *view, const QString &imageFileName);
    // "NoShadow", "Trapezoidal", "Elliptical", "Curl"; any other name: the plain shadow.
    static void shadowOnView(QWidget *view, const QString &shadowType);

private:
    Animations() = delete;
};
