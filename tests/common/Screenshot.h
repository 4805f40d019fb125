#pragma once

#include <QCoreApplication>
#include <QWidget>

// Writes a picture of the widget to the folder named by KELVARA_SCREENSHOT_DIR, when it is set.
// Header-only: only screen tests (which link Widgets) include it.
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("KELVARA_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QCoreApplication::processEvents();
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
