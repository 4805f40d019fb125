#pragma once

#include <QImage>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QThread;
class CameraReaderView;
class CameraDecodeWorker;
class CameraPlugin;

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
//
// Camera and decoder come from the camera plugin (Qt Multimedia and zbar), loaded when a reader is
// first started or has something to decode; building the view loads nothing. Without the plugin
// the view says that codes cannot be read and decodes nothing.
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

    // Looks for the camera (loading the plugin) if the reader has not been started yet.
    bool hasCamera() const;

    // Runs a picture through the same path as a camera frame (tests, pictures read from files).
    // Ignored while the reader is stopped, as a camera frame would be.
    void injectFrame(const QImage &frame);
    // Reads a code from a picture file now, whatever the running state; false when the file is not
    // a picture or there is no decoder (the camera plugin is missing).
    bool readPictureFile(const QString &path);

    // The pixel rectangle of a frame that the crop covers on a view of the given size.
    static QRect frameRectForCrop(const QRectF &crop, const QSize &frameSize, const QSize &viewSize);
    // Decodes a grey (Y800) copy of the rectangle of the image; the texts of all symbols found, in
    // the decoder's order. Nothing without the camera plugin.
    static QStringList decodeImage(const QImage &image, const QRect &rect, QList<QPolygonF> *outlines = nullptr);
    // The decoder of the camera plugin, loaded on first call; nullptr (and why, in *error) when the
    // plugin is missing.
    static CameraPlugin *cameraPlugin(QString *error = nullptr);
    // The environment variable naming a picture that the picture dialog offers first (the local
    // trial sets it to the companion peer's QR code); without it the dialog opens the pictures
    // folder.
    static QString offeredPictureEnv();

signals:
    void readerViewDidReadSymbols(const QStringList &texts);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Camera;

    void setupCamera();
    void showNote(const QString &text, bool offerPicture);
    void onCameraFrame(const QImage &frame);
    void submit(const QImage &frame, bool force);
    void onDecoded(quint64 generation, const QStringList &texts, const QList<QPolygonF> &outlines, const QImage &image,
        const QRect &rect);
    void choosePicture();
    void layoutNoCamera();
    void hideNoCamera();
    QRectF displayRect(const QSize &frameSize) const;

    CameraReaderViewDelegate *m_delegate = nullptr;
    std::unique_ptr<Camera> m_camera;
    CameraPlugin *m_plugin = nullptr;
    bool m_cameraLookedFor = false;
    QThread *m_thread = nullptr;
    CameraDecodeWorker *m_worker = nullptr;
    QLabel *m_noCamera = nullptr;
    QPushButton *m_pictureButton = nullptr;
    QPointer<QWidget> m_pictureDialog;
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
