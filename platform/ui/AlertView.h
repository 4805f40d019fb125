#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

// The application's alert: a rounded card with a title, a message and one or two buttons over a
// dimmed key window. Button 0 is the cancel button, 1 the other one. The alert deletes itself
// after a button tap has been reported.
class AlertView : public QWidget
{
    Q_OBJECT

public:
    enum class ColorStyle { Light, Dark };

    AlertView(const QString &title, const QString &message, const QString &cancelButtonTitle,
        const QString &otherButtonTitle = QString(), QWidget *parent = nullptr);
    ~AlertView() override;

    // Called with the tapped button's index; index 0 means the alert was cancelled.
    void setCompletion(std::function<void(int buttonIndex)> completion);
    // Off by default: a tap beside the card does nothing.
    void setDismissOnTapOutside(bool dismiss) { m_dismissOnTapOutside = dismiss; }
    bool dismissOnTapOutside() const { return m_dismissOnTapOutside; }
    void setColorStyle(ColorStyle style);
    ColorStyle colorStyle() const { return m_style; }

    QString title() const;
    QString message() const;
    int numberOfButtons() const;
    QString buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return 0; }

    // Shows the alert over the key window (or over its parent when it was given one).
    void show();
    // Closes the alert as if the button had been tapped (reports the index).
    void dismissWithClickedButtonIndex(int index, bool animated);
    // Closes without reporting.
    void dismiss(bool animated);

    // Alerts currently on screen, oldest first.
    static QList<AlertView *> visibleAlerts();

signals:
    void clickedButtonAtIndex(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutCard();
    void applyStyle();
    void close(int index, bool report, bool animated);
    QRect cardRect() const;
    void setProgress(double p);

    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_other = nullptr;
    std::function<void(int)> m_completion;
    QVariantAnimation *m_fade = nullptr;
    double m_progress = 0.0;
    int m_cardHeight = 0;
    ColorStyle m_style = ColorStyle::Light;
    bool m_dismissOnTapOutside = false;
    bool m_closing = false;
};
