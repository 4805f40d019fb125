#pragma once

// Shared by the companion screen tests: the screen as the start screen builds it (inside its
// navigation stack inside the side-menu container), a temporary sandbox with a statistics file,
// QR code pictures and alert helpers.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>
#include <qrencode.h>

#include "app/ui/MenuLeftView.h"
#include "app/ui/MenuRightView.h"
#include "common/Sandbox.h"
#include "common/StatisticsFile.h"
#include "companion/global_Datas.h"
#include "companion/ui/RootView.h"
#include "link/ZemiroClient.h"
#include "platform/core/AppConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/CameraReaderView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/UrlOpener.h"

namespace companiontest {

// A QR code of the text, black modules on white with a four-module quiet zone.
inline QImage qrImage(const QString &text, int moduleSize = 4)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int quiet = 4;
    const int n = code->width + 2 * quiet;
    QImage img(n * moduleSize, n * moduleSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * moduleSize, (y + quiet) * moduleSize, moduleSize, moduleSize, Qt::black);
        }
    }
    p.end();
    QRcode_free(code);
    return img;
}

// A camera frame of the given size with the code drawn, fitted, into rect (frame pixels); the
// rest is a grey scene.
inline QImage frameWithCode(const QString &text, const QSize &frameSize, const QRect &rect)
{
    QImage frame(frameSize, QImage::Format_RGB32);
    frame.fill(QColor(120, 124, 128));
    const QImage code = qrImage(text);
    QPainter p(&frame);
    const int side = std::min(rect.width(), rect.height());
    p.drawImage(QRect(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), code);
    return frame;
}

// A 640 x 480 camera frame whose code lies under the reader's scan crop as shown on screen.
inline QImage frameForReader(const CameraReaderView *reader, const QString &text)
{
    const QSize size(640, 480);
    return frameWithCode(text, size, CameraReaderView::frameRectForCrop(reader->scanCrop(), size, reader->size()));
}

inline AlertView *lastAlert()
{
    const QList<AlertView *> alerts = AlertView::visibleAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
}

inline void dismissAllAlerts()
{
    for (AlertView *a : AlertView::visibleAlerts())
        a->dismiss(false);
}

inline void saveScreenshot(QWidget *window, const QString &name)
{
    const QByteArray dir = qgetenv("KELVARA_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The companion screen in its navigation stack in the side-menu container, on a fresh sandbox
// whose statistics file holds the given total and tip count.
struct CompanionScreen {
    explicit CompanionScreen(const QString &profile = QStringLiteral("phone"),
        const QString &systemVersion = QStringLiteral("7.0"), quint64 storedTotal = 0, qint32 tipsCount = 0,
        const QString &deviceName = QStringLiteral("Test Phone"))
    {
        AppConfig &config = AppConfig::instance();
        config.set(QStringLiteral("device/profile"), profile);
        config.set(QStringLiteral("device/systemVersion"), systemVersion);
        config.set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo"));
        config.set(QStringLiteral("device/name"), deviceName);
        config.set(QStringLiteral("companion/host"), QStringLiteral("127.0.0.1"));
        testsupport::makeStatisticsFile(storedTotal, tipsCount);

        AppWindow::setTransitionDuration(0, 0);
        window = std::make_unique<AppWindow>();
        root = new RootView;
        nav = new NavigationController(root);
        left = new MenuLeftView;
        right = new MenuRightView;
        left->setDelegate(root);
        container = new SideMenuContainer(nav, left, right);
        container->setAnimationDuration(0);
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        root->loadViewIfNeeded();
        root->zmClient()->setTimeoutInterval(0.3);
    }
    ~CompanionScreen()
    {
        dismissAllAlerts();
        window.reset();
        AppConfig::instance().reset();
    }
    void usePort(quint16 port) const { AppConfig::instance().set(QStringLiteral("companion/port"), int(port)); }

    Sandbox sandbox;
    std::unique_ptr<AppWindow> window;
    RootView *root = nullptr;
    NavigationController *nav = nullptr;
    SideMenuContainer *container = nullptr;
    MenuLeftView *left = nullptr;
    MenuRightView *right = nullptr;
};

} // namespace companiontest
