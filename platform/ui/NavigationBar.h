#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;
class QPushButton;

// The bar across the top of a navigation stack: a title and an optional left image button.
class NavigationBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavigationBar)

public:
    static constexpr int kHeight = 64; // status bar (20) plus bar (44), as on system 7+

    explicit NavigationBar(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setTitleFont(const QFont &font);
    void setTitleColor(const QColor &color);
    void setTintColor(const QColor &color);
    QColor tintColor() const { return m_tint; }
    void setBarTintColor(const QColor &color);

    // Left image button; an empty image name removes it.
    void setLeftButtonImage(const QString &imageName);
    QPushButton *leftButton() const { return m_left; }

signals:
    void leftButtonClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QPushButton *m_left = nullptr;
    QColor m_tint;
    QColor m_barTint = QColor(247, 247, 247);
};
