#pragma once

#include <QList>
#include <QUrl>
#include <functional>

#include "platform/ui/UrlHandler.h"
#include "platform/ui/UrlOpener.h"

// Takes the place of the handler before it while it lives: records the URLs handed over and
// launches nothing. Whether a URL is taken is the decision given (every URL by default).
class RecordingUrlHandler final : public UrlHandler
{
public:
    explicit RecordingUrlHandler(std::function<bool(const QUrl &)> decide = {})
        : m_decide(std::move(decide))
        , m_previous(UrlOpener::handler())
    {
        UrlOpener::setHandler(this);
    }
    ~RecordingUrlHandler() override
    {
        if (UrlOpener::handler() == this)
            UrlOpener::setHandler(m_previous);
    }
    RecordingUrlHandler(const RecordingUrlHandler &) = delete;
    RecordingUrlHandler &operator=(const RecordingUrlHandler &) = delete;

    bool openUrl(const QUrl &url) override
    {
        const bool taken = canOpenUrl(url);
        if (taken)
            opened.append(url);
        return taken;
    }
    bool canOpenUrl(const QUrl &url) const override { return !m_decide || m_decide(url); }

    QList<QUrl> opened;

private:
    std::function<bool(const QUrl &)> m_decide;
    UrlHandler *m_previous;
};
