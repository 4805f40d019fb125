#pragma once

#include <QColor>
#include <QHash>
#include <QMargins>
#include <QPixmap>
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
    // The view stands on a plain background of this colour: its pictures are composed onto it once
    // and the view is drawn opaque, so nothing beneath it is painted again when it changes. An
    // invalid colour (the default) draws the pictures over whatever lies beneath.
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

    // Starts making the view's picture on a worker thread (Images::prepare), for a screen about
    // to be shown; only for views that draw the cached picture as it is.
    void preparePicture();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void advanceFrame();
    QPixmap picture(const QString &name, double ratio);
    // Plain pictures are the image cache's own, shared, not composed per view.
    bool drawsCachedPicture() const;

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
    // The pictures drawn at the current size and ratio, by name (the frames of an animation too).
    QHash<QString, QPixmap> m_pictures;
    QSize m_picturesSize;
    double m_picturesRatio = 0;
};
