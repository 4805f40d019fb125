#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

// A pop-up tip: a rounded bubble with a message and optional buttons, whose arrow points at a
// target view. A tapped button closes the tip.
class PopTipView : public QWidget
{
    Q_OBJECT

public:
    PopTipView(const QString &message, QWidget *parent = nullptr);
    ~PopTipView() override;

    QString message() const { return m_message; }
    void setBackgroundColor(const QColor &color);
    void setTextColor(const QColor &color);
    // Colour of a button title while pressed.
    void setHighlightedTextColor(const QColor &color);
    void setTextFont(const QFont &font);
    void setButtonTitleFont(const QFont &font);
    void setMaxWidth(int width);
    // Returns the new button's index.
    int addButton(const QString &title);
    QStringList buttonTitles() const { return m_buttons; }

    // Shows the tip inside container, below target, its arrow pointing at the target's centre
    // shifted by offset (container coordinates).
    void presentPointingAtView(QWidget *target, QWidget *container, bool animated, QPointF offset = QPointF());
    void dismissAnimated(bool animated);
    bool isPresented() const { return m_presented; }
    // Where the arrow points, in the container's coordinates.
    QPointF arrowTip() const { return m_arrowTip; }

    QColor backgroundColor() const { return m_background; }
    QColor textColor() const { return m_textColor; }
    QColor highlightedTextColor() const { return m_highlight; }
    QFont textFont() const { return m_textFont; }
    QFont buttonTitleFont() const { return m_buttonFont; }

signals:
    void buttonClicked(int index);
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void relayout();
    QRectF bubbleRect() const;
    QRectF textRect() const;
    QRectF buttonRect(int index) const;
    int buttonAt(const QPoint &pos) const;

    QString m_message;
    QStringList m_buttons;
    QColor m_background = QColor(0, 0, 0);
    QColor m_textColor = QColor(255, 255, 255);
    QColor m_highlight = QColor(29, 93, 151);
    QFont m_textFont;
    QFont m_buttonFont;
    int m_maxWidth = 260;
    QPointer<QWidget> m_target;
    QPointF m_offset;
    QPointF m_arrowTip;
    double m_arrowX = 0; // in own coordinates
    bool m_presented = false;
    int m_pressed = -1;
    QVariantAnimation *m_anim = nullptr;
    double m_progress = 1.0;
};
