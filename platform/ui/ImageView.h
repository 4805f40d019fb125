#pragma once

#include <QColor>
#include <QMargins>
#include <QStringList>
#include <QWidget>

class QTimer;

// A view that shows a named image, optionally stretchable with cap insets, or plays a list of
// named images as a frame animation.
class ImageView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)

public:
    enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

    explicit ImageView(QWidget *parent = nullptr);
    explicit ImageView(const QString &imageName, QWidget *parent = nullptr);
    ~ImageView() override;

    void setImageName(const QString &name);
    QString imageName() const { return m_imageName; }
    // Cap insets make the image stretchable: caps fixed, the middle stretched.
    void setCapInsets(const QMargins &capInsets);
    QMargins capInsets() const { return m_caps; }
    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return m_mode; }
    // The view stands on a plain background of this colour and is drawn opaque, so nothing beneath
    // it is painted again when it changes. An invalid colour (the default) draws the pictures over
    // whatever lies beneath.
    void setOpaqueBackground(const QColor &color);
    QColor opaqueBackground() const { return m_background; }

    // Frame animation: the images are shown one after another, the whole list once per duration
    // (default: 1/30 s per image), repeated until stopped (or repeatCount times, 0 = forever).
    void setAnimationImages(const QStringList &names);
    QStringList animationImages() const { return m_frames; }
    void setAnimationDuration(double seconds);
    double animationDuration() const { return m_duration; }
    void setAnimationRepeatCount(int count);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The name drawn now: the current frame while animating, else imageName().
    QString displayedImageName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void advanceFrame();

    QString m_imageName;
    QMargins m_caps;
    ContentMode m_mode = ContentMode::ScaleToFill;
    QStringList m_frames;
    double m_duration = 0.0;
    int m_repeatCount = 0;
    int m_frame = 0;
    int m_cycles = 0;
    QTimer *m_timer = nullptr;
    QColor m_background;
};
