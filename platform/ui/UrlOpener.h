#pragma once

#include <QList>
#include <QUrl>
#include <functional>

// Hands a URL to the system (browser, mail). An empty or invalid URL is refused.
class UrlOpener final
{
public:
    static bool openURL(const QUrl &url);
    static bool canOpenURL(const QUrl &url);

    // Tests: the handler decides instead of the system (and nothing is launched); the URLs handed
    // over are recorded. An empty handler restores the system's.
    static void setHandlerForTests(std::function<bool(const QUrl &)> handler);
    static QList<QUrl> openedForTests();
    static void clearOpenedForTests();
};
