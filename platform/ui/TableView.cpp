/*
 * Stacks cells at full table width and turns a press and release into a row tap. Adding a row or
 * resizing the table lays the cells out again; visualRect() and rowAt() add up the same heights,
 * so drawing and hit testing agree. A press stores a candidate row, a long enough move drops it,
 * and the release reports it.
 */
#include "platform/ui/TableView.h"

#include <QApplication>
#include <QMouseEvent>

TableView::TableView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

TableView::~TableView() = default;

int TableView::addRow(QWidget *cell, int height, bool selectable)
{
    // Reparenting hides a widget in Qt, hence the show() once the cell has its place.
    if (cell)
        cell->setParent(this);
    // A null cell still takes up its height; a negative height counts as 0.
    m_rows.append({ cell, qMax(0, height), selectable });
    layoutRows();
    if (cell)
        cell->show();
    return int(m_rows.size()) - 1;
}

QWidget *TableView::cellWidget(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).cell : nullptr;
}

QRect TableView::visualRect(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    int top = 0;
    for (int i = 0; i < row; ++i)
        top += m_rows.at(i).height;
    return QRect(0, top, width(), m_rows.at(row).height);
}

int TableView::rowAt(const QPoint &point) const
{
    if (point.x() < 0 || point.x() >= width() || point.y() < 0)
        return -1;
    int top = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        top += m_rows.at(i).height;
        // The bottom edge belongs to the next row: with heights 44 and 60, y 43 gives row 0, y 44
        // row 1 and y 104 none. A row of height 0 is never hit.
        if (point.y() < top)
            return i;
    }
    return -1;
}

void TableView::mousePressEvent(QMouseEvent *event)
{
    const int row = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    // An unselectable row is stored as -1, so the release finds nothing to report.
    m_pressedRow = row >= 0 && m_rows.at(row).selectable ? row : -1;
    m_pressPos = event->position().toPoint();
    event->accept();
}

void TableView::mouseMoveEvent(QMouseEvent *event)
{
    // Once the finger has travelled as far as a drag, the touch is no tap, even if it comes back.
    if (m_pressedRow >= 0
        && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        m_pressedRow = -1;
    event->accept();
}

void TableView::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressedRow;
    m_pressedRow = -1;
    event->accept();
    // A release far from the press is a drag too, even without move events in between.
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && pressed >= 0 && rowAt(at) == pressed
        && (at - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        emit rowTapped(pressed);
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRows();
}

void TableView::layoutRows()
{
    int top = 0;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.cell)
            row.cell->setGeometry(0, top, width(), row.height);
        top += row.height;
    }
}
