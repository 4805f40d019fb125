/*
 * Feeds frames from the default video input to a CameraHost. The capture session joins camera and
 * sink, and onVideoFrame converts what the sink announces into images. A running flag, set by
 * start and cleared by stop, decides whether frames get through.
 */
#include "platform/camera/MultimediaCamera.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

// The handlers use the host unchecked, so it must be non-null and outlive this object.
MultimediaCamera::MultimediaCamera(CameraHost *host)
    : m_host(host)
    , m_camera(new QCamera(QMediaDevices::defaultVideoInput(), this))
    , m_session(new QMediaCaptureSession(this))
    , m_sink(new QVideoSink(this))
{
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    // Queued when the sink reports from a streaming thread: the host hears on the main thread.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &MultimediaCamera::onVideoFrame);
    connect(m_camera, &QCamera::errorOccurred, this,
        [this](QCamera::Error, const QString &text) { m_host->cameraDidFail(text); });
}

MultimediaCamera::~MultimediaCamera()
{
    m_running = false;
    m_camera->stop();
}

void MultimediaCamera::start()
{
    m_running = true;
    m_camera->start();
}

void MultimediaCamera::stop()
{
    // Cleared first, so a frame still queued or arriving during the stop is dropped.
    m_running = false;
    m_camera->stop();
}

void MultimediaCamera::setTorchMode(int mode)
{
    // Out-of-range modes move to the nearest end: 7 becomes 2, auto.
    const auto torch = static_cast<QCamera::TorchMode>(std::clamp(mode, 0, 2));
    if (m_camera->isTorchModeSupported(torch))
        m_camera->setTorchMode(torch);
}

void MultimediaCamera::onVideoFrame(const QVideoFrame &frame)
{
    if (!m_running || !frame.isValid())
        return;
    const QImage image = frame.toImage();
    if (!image.isNull())
        m_host->cameraDidCaptureFrame(image);
}
