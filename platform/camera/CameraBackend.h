#pragma once

#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtPlugin>

// The camera and the bar code decoder, behind a plugin so that the app does not link Qt Multimedia
// and zbar (and the audio and video libraries they bring) until a reader is first started.

// What a camera tells the reader it serves, on the main thread.
class CameraHost
{
public:
    virtual ~CameraHost() = default;
    virtual void cameraDidCaptureFrame(const QImage &frame) = 0;
    virtual void cameraDidFail(const QString &message) = 0;
};

// The machine's default camera, capturing into frames while started.
class CameraSource
{
public:
    virtual ~CameraSource() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // 0 off, 1 on, 2 auto; kept as it is where the camera has no such mode.
    virtual void setTorchMode(int mode) = 0;
};

class CameraPlugin
{
public:
    virtual ~CameraPlugin() = default;
    virtual bool hasCamera() = 0;
    // nullptr without a camera. Owned by the caller; reports to host until deleted; main thread.
    virtual CameraSource *createCamera(CameraHost *host) = 0;
    // Decodes a grey copy of the rectangle of the image now; the texts of all symbols found, in the
    // decoder's order, with their outlines in image pixels. Any thread: each has its own scanner.
    virtual QStringList decode(const QImage &image, const QRect &rect, QList<QPolygonF> *outlines) = 0;
};

#define KelvaraCameraPlugin_iid "com.kelvara.CameraPlugin/1.0"
Q_DECLARE_INTERFACE(CameraPlugin, KelvaraCameraPlugin_iid)
