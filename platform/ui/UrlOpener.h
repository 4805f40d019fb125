#pragma once

#include <QString>
#include <QUrl>

class UrlHandler;

// Hands a URL to the system (browser, mail). An empty or invalid URL is refused. A URL that the
// system does not take (no browser on the machine) is answered with a soft tip.
class UrlOpener final
{
public:
    static bool openURL(const QUrl &url);
    // For a caller that shows the URL itself when the system does not take it: no tip then.
    static bool openURLWithoutTip(const QUrl &url);
    static bool canOpenURL(const QUrl &url);

    // The soft tip shown when a URL could not be opened.
    static QString notOpenedTip();

    // The handler put in place of the desktop's (nullptr: the desktop's); non-owning.
    static UrlHandler *handler();
    static void setHandler(UrlHandler *handler);
};
