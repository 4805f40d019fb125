#pragma once

#include <QIcon>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QBrush;
class QPainter;

// Named images of the application: ":/images/<name>.svg", rendered at the device pixel ratio and
// cached, so screens refer to artwork by name as the phone toolkit does.
namespace Images {

// The resource path of a named image (":/images/<name>.svg"); a name that already ends in ".svg"
// or starts with ":" is taken as it stands.
QString path(const QString &name);
bool exists(const QString &name);
// The image's own size in points (its SVG view box); empty when it does not exist.
QSize naturalSize(const QString &name);

// The image rendered to the given size in points (natural size when empty), at the screen's
// pixel ratio; a null pixmap when the image does not exist.
QPixmap pixmap(const QString &name, QSize size = QSize());
// The same at the given pixel ratio (each name, size and ratio rendered once, then cached).
QPixmap pixmap(const QString &name, QSize size, double ratio);
// Draws the image into target, rendered at the painter's ratio (a plain copy, no resampling).
void draw(QPainter &painter, const QRect &target, const QString &name);
QIcon icon(const QString &name);

// Draws the image into target with fixed caps: the corners keep their size, the edges stretch in
// one direction and the middle in both (stretched, never tiled). The stretched picture is made
// once per name, caps, size and ratio; drawing it again is a copy.
void drawStretchable(QPainter &painter, const QRect &target, const QString &name, const QMargins &capInsets);
// Fills target by repeating the image at its natural size (or tileSize), starting at target's
// top-left corner.
void drawPattern(QPainter &painter, const QRect &target, const QString &name, QSize tileSize = QSize());
// A brush that repeats the image (for widget backgrounds set through the palette).
QBrush patternBrush(const QString &name, QSize tileSize = QSize());

void clearCache();

} // namespace Images
