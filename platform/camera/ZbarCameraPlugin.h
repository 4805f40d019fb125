#pragma once

#include <QObject>

#include "platform/camera/CameraBackend.h"

// The camera plugin: cameras through Qt Multimedia, bar codes and QR codes through zbar.
class ZbarCameraPlugin final : public QObject, public CameraPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KelvaraCameraPlugin_iid)
    Q_INTERFACES(CameraPlugin)

public:
    bool hasCamera() override;
    CameraSource *createCamera(CameraHost *host) override;
    QStringList decode(const QImage &image, const QRect &rect, QList<QPolygonF> *outlines) override;
};
