#pragma once

#include <QObject>

#include "platform/camera/CameraBackend.h"

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

// The default camera through a capture session into a video sink; each frame goes to the host as
// an image, on the main thread.
class MultimediaCamera final : public QObject, public CameraSource
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MultimediaCamera)

public:
    explicit MultimediaCamera(CameraHost *host);
    ~MultimediaCamera() override;

    void start() override;
    void stop() override;
    void setTorchMode(int mode) override;

private:
    void onVideoFrame(const QVideoFrame &frame);

    CameraHost *m_host;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
    bool m_running = false;
};
