#include "platform/ui/UrlOpener.h"

#include <QDesktopServices>

namespace {
std::function<bool(const QUrl &)> &testHandler()
{
    static std::function<bool(const QUrl &)> handler;
    return handler;
}
QList<QUrl> &opened()
{
    static QList<QUrl> list;
    return list;
}
bool acceptable(const QUrl &url)
{
    return !url.isEmpty() && url.isValid() && !url.scheme().isEmpty();
}
} // namespace

bool UrlOpener::openURL(const QUrl &url)
{
    if (!acceptable(url))
        return false;
    if (testHandler()) {
        const bool ok = testHandler()(url);
        if (ok)
            opened().append(url);
        return ok;
    }
    return QDesktopServices::openUrl(url);
}

bool UrlOpener::canOpenURL(const QUrl &url)
{
    if (!acceptable(url))
        return false;
    if (testHandler())
        return testHandler()(url);
    // The desktop opens files and the schemes of its browser and mail program.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")
           || scheme == QLatin1String("file") || scheme == QLatin1String("tel") || scheme == QLatin1String("sms");
}

void UrlOpener::setHandlerForTests(std::function<bool(const QUrl &)> handler)
{
    testHandler() = std::move(handler);
    opened().clear();
}

QList<QUrl> UrlOpener::openedForTests()
{
    return opened();
}

void UrlOpener::clearOpenedForTests()
{
    opened().clear();
}
