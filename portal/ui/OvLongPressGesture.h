#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QWidget;

// A press-and-hold recognizer on one widget. Its state follows the phone toolkit's gesture
// states: it becomes Began (1) once the press has been held long enough, Changed while the held
// finger moves, Ended on release. A press released early or moved too far recognizes nothing.
class OvLongPressGesture final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OvLongPressGesture)

public:
    enum State { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

    explicit OvLongPressGesture(QWidget *target);

    State state() const { return m_state; }
    int minimumPressDurationMs() const { return m_timer.interval(); }
    void setMinimumPressDurationMs(int ms) { m_timer.setInterval(ms); }
    QWidget *view() const { return m_target; }

signals:
    // Emitted on every recognized state change (Began, Changed, Ended, Cancelled).
    void stateChanged(int state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setState(State state);

    QPointer<QWidget> m_target;
    QTimer m_timer;
    QPoint m_pressPos;
    State m_state = Possible;
};
