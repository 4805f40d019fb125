#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>

// The screens give fonts as the system font (or its bold variant) at a point size, and colours as
// red, green, blue fractions from 0 to 1. One point of the phone toolkit is one logical pixel here.
namespace Style {

inline QFont systemFont(double points, bool bold = false)
{
    QFont font;
    font.setPixelSize(int(points));
    font.setBold(bold);
    return font;
}

inline QFont boldSystemFont(double points)
{
    return systemFont(points, true);
}

inline QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

inline QColor grey(double v)
{
    return rgb(v, v, v);
}

// Whether a change event can alter how a widget draws itself: widgets that keep their drawing as
// a picture drop it on these.
inline bool changesDrawing(QEvent::Type type)
{
    switch (type) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ActivationChange:
        return true;
    default:
        return false;
    }
}

} // namespace Style
