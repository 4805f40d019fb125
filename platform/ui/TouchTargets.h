#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QAbstractButton;
class QMouseEvent;
class QWidget;

// Fingers are broader than the screens' smaller buttons (a 30-point back button is 6 mm on a
// phone): a tap by finger that lands on no control but within a square of kMinimumMillimetres
// around a smaller button's centre goes to that button, as if it were that large. Mouse clicks
// stay where they land.
class TouchTargets final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TouchTargets)

public:
    static constexpr double kMinimumMillimetres = 7.0;

    // Watches the taps on the window's widgets for as long as the window lives.
    static TouchTargets *install(QWidget *window);

    // The side of the smallest target in the window's points, at the scale in use.
    double minimumSide() const;
    // Fixes the side instead of reading it from the screen (0: from the screen again); for screens
    // whose millimetres are not a phone's, as in tests.
    void setMinimumSide(double points) { m_fixedSide = points; }
    // The button a finger's press at pos (window coordinates) is meant for, or none.
    QAbstractButton *buttonFor(const QPoint &pos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TouchTargets(QWidget *window);
    void resend(QMouseEvent *event);

    QWidget *m_window;
    QPointer<QAbstractButton> m_target; // the button a redirected press went to
    QPointF m_pressPos; // global
    double m_fixedSide = 0.0;
    bool m_resending = false;
    bool m_dragged = false;
};
