#pragma once

#include <QUrl>

// What takes a URL out of the app: by default the desktop's browser and mail program. Tests put a
// recording double in its place, as they do with the prompt presenter.
class UrlHandler
{
public:
    virtual ~UrlHandler() = default;
    // Hands url over; false when nothing took it (no browser on the machine).
    virtual bool openUrl(const QUrl &url) = 0;
    // Whether a URL of this kind would be taken.
    virtual bool canOpenUrl(const QUrl &url) const = 0;
};
