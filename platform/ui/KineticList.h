#pragma once

#include <QObject>
#include <QPoint>

class QAbstractItemView;
class QWidget;

// A list that behaves as a phone's: kinetic scrolling by touch (QScroller), and a press, by
// finger or mouse, that travels as far as a drag is no tap: it reports no click and leaves no
// row highlighted, wherever it is released.
class KineticList final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KineticList)

public:
    // The helper lives as long as the view's viewport.
    static KineticList *install(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KineticList(QAbstractItemView *view);

    QAbstractItemView *m_view;
    // Compared, never used, while the view is taken apart.
    QWidget *m_viewport;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragged = false;
};
