#pragma once

#include <QColor>
#include <QWidget>

// The connected panel's background: plain grey, split into three equal columns by two vertical
// lines at a third and two thirds of its width.
class ConnectedPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectedPanel)

public:
    explicit ConnectedPanel(QWidget *parent = nullptr);
    ~ConnectedPanel() override;

    // The lines' width in points.
    double separatorWidth() const { return m_separatorWidth; }
    void setSeparatorWidth(double points);
    QColor separatorColor() const { return m_separatorColor; }
    QColor backgroundColor() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_separatorWidth = 1.0;
    QColor m_separatorColor;
    QColor m_background;
};
