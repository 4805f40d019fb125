#pragma once

#include <QList>
#include <QWidget>

// A plain table of rows stacked from the top, each a cell widget of a fixed height, for lists
// short enough to show whole (no scrolling, no item models). A tap on a selectable row (press
// and release on the same row, without moving further than the platform's drag distance in
// between) reports the row; a drag across a row is not a tap.
class TableView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TableView)

public:
    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    // Adds a row at the bottom; the table takes the cell. Answers the row's index.
    int addRow(QWidget *cell, int height, bool selectable = true);
    int count() const { return int(m_rows.size()); }
    QWidget *cellWidget(int row) const;
    // The row's rectangle in the table's coordinates; empty for no such row.
    QRect visualRect(int row) const;
    // The row at a point of the table; -1 for none.
    int rowAt(const QPoint &point) const;

signals:
    void rowTapped(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row {
        QWidget *cell = nullptr;
        int height = 0;
        bool selectable = true;
    };
    void layoutRows();

    QList<Row> m_rows;
    int m_pressedRow = -1;
    QPoint m_pressPos;
};
