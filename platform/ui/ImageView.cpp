/*
 * Paints one named picture, chosen anew on each paint by displayedImageName(): the current
 * animation frame while the timer runs, otherwise the still image. The timer drives
 * advanceFrame(), which moves the frame index, counts finished rounds and asks for a repaint.
 * Stopping rewinds to the first frame and brings the still image back.
 */
#include "platform/ui/ImageView.h"

#include <QPainter>
#include <QTimer>

#include "platform/ui/Images.h"

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

ImageView::ImageView(const QString &imageName, QWidget *parent)
    : ImageView(parent)
{
    setImageName(imageName);
}

ImageView::~ImageView() = default;

void ImageView::setImageName(const QString &name)
{
    if (m_imageName == name)
        return;
    m_imageName = name;
    updateGeometry();
    update();
}

void ImageView::setCapInsets(const QMargins &capInsets)
{
    m_caps = capInsets;
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    m_mode = mode;
    update();
}

void ImageView::setOpaqueBackground(const QColor &color)
{
    // Only a fully opaque colour is kept. WA_OpaquePaintEvent promises Qt that every pixel gets
    // painted, and a translucent fill would let stale content show through.
    m_background = color.isValid() && color.alpha() == 255 ? color : QColor();
    setAttribute(Qt::WA_OpaquePaintEvent, m_background.isValid());
    update();
}

void ImageView::setAnimationImages(const QStringList &names)
{
    m_frames = names;
    m_frame = 0;
    if (m_frames.isEmpty())
        stopAnimating();
    update();
}

void ImageView::setAnimationDuration(double seconds)
{
    // A running timer keeps its old interval, so it is restarted to take up the new duration; this
    // also resets the round count.
    m_duration = seconds;
    if (isAnimating())
        startAnimating();
}

void ImageView::setAnimationRepeatCount(int count)
{
    m_repeatCount = std::max(0, count);
}

void ImageView::startAnimating()
{
    if (m_frames.isEmpty())
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &ImageView::advanceFrame);
    }
    // Three images over 1 s give 333 ms each, and without a duration each gets 33 ms. The floor of
    // 1 ms matters because a zero interval would fire on every pass of the event loop.
    const double perFrame = m_duration > 0 ? m_duration / m_frames.size() : 1.0 / 30.0;
    m_timer->start(std::max(1, int(perFrame * 1000.0 + 0.5)));
    m_cycles = 0;
    update();
}

void ImageView::stopAnimating()
{
    if (m_timer)
        m_timer->stop();
    m_frame = 0;
    update();
}

bool ImageView::isAnimating() const
{
    return m_timer && m_timer->isActive();
}

QString ImageView::displayedImageName() const
{
    if (isAnimating() && !m_frames.isEmpty())
        return m_frames.at(m_frame % m_frames.size());
    return m_imageName;
}

QSize ImageView::sizeHint() const
{
    // Without a still image the first frame sets the size, so the hint does not change as the
    // animation plays.
    const QSize s = Images::naturalSize(m_imageName.isEmpty() && !m_frames.isEmpty() ? m_frames.first() : m_imageName);
    return s.isEmpty() ? QSize(0, 0) : s;
}

void ImageView::advanceFrame()
{
    if (m_frames.isEmpty()) {
        stopAnimating();
        return;
    }
    ++m_frame;
    if (m_frame >= m_frames.size()) {
        m_frame = 0;
        ++m_cycles;
        // With three images and a repeat count of 2, the sixth tick after a start from the first
        // frame ends the animation.
        if (m_repeatCount > 0 && m_cycles >= m_repeatCount) {
            stopAnimating();
            return;
        }
    }
    update();
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An opaque view covers what lies beneath it, so a frame or state switch repaints only this.
    if (m_background.isValid())
        p.fillRect(rect(), m_background);
    const QString name = displayedImageName();
    if (name.isEmpty() || size().isEmpty())
        return;
    // The pictures come from the image cache, made once per name, size and the painter's ratio.
    if (!m_caps.isNull()) {
        // Cap insets take precedence over the content mode: the picture fills the whole view.
        Images::drawStretchable(p, rect(), name, m_caps);
        return;
    }
    const QSize natural = Images::naturalSize(name);
    if (natural.isEmpty())
        return;
    QRect target = rect();
    if (m_mode == ContentMode::Center) {
        target = QRect(QPoint((width() - natural.width()) / 2, (height() - natural.height()) / 2), natural);
    } else if (m_mode != ContentMode::ScaleToFill) {
        // A 100x50 picture in a 60x60 view is fitted as 60x30 at (0, 15), or fills it as 120x60 at
        // (-30, 0) with its sides cut off by the view.
        const QSize s = natural.scaled(
            size(), m_mode == ContentMode::ScaleAspectFit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        target = QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    }
    Images::draw(p, target, name);
}
