#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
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
    QColor barTintColor() const { return m_barTint; }
    QColor titleColor() const;
    // Shadow under the title text (older systems draw one); an invalid colour draws none.
    void setTitleShadowColor(const QColor &color);
    void setTitleShadowOffset(const QPointF &offset);
    QColor titleShadowColor() const { return m_titleShadow; }
    QPointF titleShadowOffset() const { return m_titleShadowOffset; }
    // The black bar style (dark bar, white title).
    void setBlackStyle(bool black);
    bool isBlackStyle() const { return m_black; }
    // The hairline shadow under the bar.
    void setShadowHidden(bool hidden);

    // Left image button; an empty image name removes it.
    void setLeftButtonImage(const QString &imageName);
    QPushButton *leftButton() const { return m_left; }
    QString leftButtonImage() const;
    // Right image button, as the left one.
    void setRightButtonImage(const QString &imageName);
    QPushButton *rightButton() const { return m_right; }

signals:
    void leftButtonClicked();
    void rightButtonClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    QColor m_tint;
    QColor m_barTint = QColor(247, 247, 247);
    QColor m_titleShadow;
    QPointF m_titleShadowOffset;
    bool m_black = false;
    bool m_shadowHidden = false;
};
