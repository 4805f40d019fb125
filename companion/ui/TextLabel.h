#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

// A plain-text label that keeps its drawn text as a picture: a repaint (the panel shown again, a
// sibling's change beneath it) copies the picture instead of laying the text out again. The
// picture is made again when the text, size, font, colours or alignment change. Anything but
// plain text is drawn by QLabel itself.
class TextLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextLabel)

public:
    explicit TextLabel(const QString &text, QWidget *parent = nullptr);
    ~TextLabel() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool drawsPlainText() const;

    QPixmap m_picture;
    // What the picture shows; font, colour, enabled or style changes drop it.
    QString m_pictureText;
    QSize m_pictureSize;
    int m_pictureFlags = 0;
};
