#pragma once

#include <QImage>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QCamera;
class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QThread;
class QVideoFrame;
class QVideoSink;
class CameraReaderView;
class CameraDecodeWorker;

// Receiver of what the reader decodes; operations not overridden are not heard.
class CameraReaderViewDelegate
{
public:
    virtual ~CameraReaderViewDelegate() = default;
    virtual void readerViewDidReadSymbols(CameraReaderView *readerView, const QStringList &texts, const QImage &image)
    {
        Q_UNUSED(readerView);
        Q_UNUSED(texts);
        Q_UNUSED(image);
    }
};

// A live camera picture that decodes bar codes and QR codes in it. Frames come from the first
// camera through a capture session into a video sink; the view draws them itself (filling the
// view, cropped at the sides) and hands one frame at a time to a decoder thread, dropping frames
// while it is busy, so the picture stays smooth. Results come back on the main thread.
//
// The scan crop is normalised in the camera's own orientation, as phone camera readers use it: the
// sensor image lies rotated by 90 degrees against a portrait screen, so crop x runs down the
// screen and crop y runs from the screen's right edge to its left. To decode, the crop is turned
// back into view coordinates (x = 1 - y - height, y = x, width = height, height = width) and
// mapped through the same fill transform that draws the frame, so exactly the part of the picture
// under the crop on screen is decoded.
//
// Without a camera the view says so and offers to read a code from a picture file.
class CameraReaderView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CameraReaderView)

public:
    explicit CameraReaderView(QWidget *parent = nullptr);
    ~CameraReaderView() override;

    void setReaderDelegate(CameraReaderViewDelegate *delegate) { m_delegate = delegate; }
    CameraReaderViewDelegate *readerDelegate() const { return m_delegate; }

    // Camera capture and decoding on and off.
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // Outline around found codes (off in the scan screen).
    void setTracksSymbols(bool tracks);
    bool tracksSymbols() const { return m_tracksSymbols; }
    // 0 off, 1 on, 2 auto.
    void setTorchMode(int mode);
    int torchMode() const { return m_torchMode; }

    void setScanCrop(const QRectF &crop);
    QRectF scanCrop() const { return m_scanCrop; }

    bool hasCamera() const { return m_camera != nullptr; }

    // Runs a picture through the same path as a camera frame (tests, pictures read from files).
    // Ignored while the reader is stopped, as a camera frame would be.
    void injectFrame(const QImage &frame);
    // Reads a code from a picture file now, whatever the running state; false when the file is not
    // a picture.
    bool readPictureFile(const QString &path);

    // The pixel rectangle of a frame that the crop covers on a view of the given size.
    static QRect frameRectForCrop(const QRectF &crop, const QSize &frameSize, const QSize &viewSize);
    // Decodes a grey (Y800) copy of the rectangle of the image; the texts of all symbols found, in
    // the decoder's order.
    static QStringList decodeImage(const QImage &image, const QRect &rect, QList<QPolygonF> *outlines = nullptr);

signals:
    void readerViewDidReadSymbols(const QStringList &texts);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setupCamera();
    void onVideoFrame(const QVideoFrame &frame);
    void submit(const QImage &frame, bool force);
    void onDecoded(quint64 generation, const QStringList &texts, const QList<QPolygonF> &outlines, const QImage &image,
                   const QRect &rect);
    void choosePicture();
    void layoutNoCamera();
    void hideNoCamera();
    QRectF displayRect(const QSize &frameSize) const;

    CameraReaderViewDelegate *m_delegate = nullptr;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
    QThread *m_thread = nullptr;
    CameraDecodeWorker *m_worker = nullptr;
    QLabel *m_noCamera = nullptr;
    QPushButton *m_pictureButton = nullptr;
    QImage m_lastFrame;
    QList<QPolygonF> m_outlines; // in frame pixels
    QRectF m_scanCrop = QRectF(0, 0, 1, 1);
    bool m_running = false;
    bool m_busy = false;
    bool m_tracksSymbols = true;
    int m_torchMode = 0;
    // Results of a decode started before the latest stop or start are thrown away.
    quint64 m_generation = 0;
};
