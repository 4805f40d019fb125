/*
 * Passes URLs to the desktop, or to a handler set in its place, once a shared check has refused
 * empty, invalid and scheme-less ones. Opening with a tip builds on opening without one. The
 * handler pointer is process-wide and read anew on each call.
 */
#include "platform/ui/UrlOpener.h"

#include <QDesktopServices>

#include "platform/core/PromptPresenter.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UrlHandler.h"

namespace {

class DesktopUrlHandler final : public UrlHandler
{
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
    // Judged by scheme alone: true does not promise that a program for it is installed, so
    // openUrl() can still fail.
    bool canOpenUrl(const QUrl &url) const override
    {
        // The desktop opens files and the schemes of its browser and mail program.
        const QString scheme = url.scheme().toLower();
        return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")
            || scheme == QLatin1String("file") || scheme == QLatin1String("tel") || scheme == QLatin1String("sms");
    }
};

UrlHandler *s_handler = nullptr;

UrlHandler &currentHandler()
{
    static DesktopUrlHandler desktop;
    return s_handler ? *s_handler : desktop;
}

bool acceptable(const QUrl &url)
{
    // QUrl takes a relative address such as "index.html" as valid, so the scheme needs its own
    // test.
    return !url.isEmpty() && url.isValid() && !url.scheme().isEmpty();
}

} // namespace

bool UrlOpener::openURL(const QUrl &url)
{
    // A refused URL gets no tip; that is for URLs the handler turned down.
    if (!acceptable(url))
        return false;
    if (openURLWithoutTip(url))
        return true;
    // Without this the tap would do nothing at all: the desktop only writes to the log.
    if (PromptPresenter *presenter = PromptPresenter::current())
        presenter->showSoftTip(notOpenedTip());
    else
        ProgressHUD::showSoftTip(notOpenedTip());
    return false;
}

bool UrlOpener::openURLWithoutTip(const QUrl &url)
{
    return acceptable(url) && currentHandler().openUrl(url);
}

bool UrlOpener::canOpenURL(const QUrl &url)
{
    return acceptable(url) && currentHandler().canOpenUrl(url);
}

QString UrlOpener::notOpenedTip()
{
    return QStringLiteral("无法打开网页，请确认已安装浏览器");
}

UrlHandler *UrlOpener::handler()
{
    return s_handler;
}

void UrlOpener::setHandler(UrlHandler *handler)
{
    s_handler = handler;
}
