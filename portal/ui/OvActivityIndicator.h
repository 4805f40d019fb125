/*
 * The timer doubles as the animation state: isAnimating asks whether it runs, so no separate flag
 * can fall out of step with it.
 */
#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning activity indicator (twelve fading spokes) for the login box.
class OvActivityIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OvActivityIndicator)
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit OvActivityIndicator(QWidget *parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer.isActive(); }

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // A layout takes this as the preferred size, in logical pixels.
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
    QColor m_color = QColor(120, 120, 120);
};
