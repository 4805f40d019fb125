#include "platform/webengine/WebEngineBackend.h"

#include <QDateTime>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

NavigationType toNavigationType(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return NavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return NavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return NavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return NavigationType::Reload;
    default:
        return NavigationType::Other;
    }
}

class Page final : public QWebEnginePage
{
public:
    Page(WebViewBackendHost *host, QObject *parent)
        : QWebEnginePage(parent)
        , m_host(host)
    { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Frames inside the page load as the page wants; the policy is about the page itself.
        if (!isMainFrame)
            return true;
        return m_host->backendShouldNavigate(url, toNavigationType(type));
    }
    QWebEnginePage *createWindow(WebWindowType) override
    {
        // Links that open a new window are followed in place, through the policy above.
        return this;
    }

private:
    WebViewBackendHost *m_host;
};

class Backend final : public WebViewBackend
{
public:
    Backend(WebViewBackendHost *host, QWidget *parent)
        : m_view(new QWebEngineView(parent))
        , m_page(new Page(host, m_view))
    {
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        // A failed load shows nothing of the engine's own (its English error page): the view keeps
        // what it showed, and the web view decides what to show instead.
        m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_view, [host](const QWebEngineLoadingInfo &info) {
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                host->backendLoadStarted();
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                host->backendLoadFinished(true, QString());
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                host->backendLoadFinished(false, QStringLiteral("The load was stopped."));
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                host->backendLoadFinished(false,
                    info.errorString().isEmpty() ? QStringLiteral("The page could not be loaded.")
                                                 : info.errorString());
                break;
            }
        });
    }
    ~Backend() override { delete m_view; }

    QWidget *widget() override { return m_view; }
    void load(const QUrl &url) override
    {
        m_loadStartedAt = QDateTime::currentDateTimeUtc();
        m_view->load(url);
    }
    void reload() override
    {
        m_loadStartedAt = QDateTime::currentDateTimeUtc();
        m_view->reload();
    }
    void stop() override { m_view->stop(); }
    QUrl url() const override { return m_view->url(); }
    bool documentArrived() const override
    {
        // The engine stamps a history entry when a document commits, which is when the answer to
        // the page's request has come in; what the document asks for afterwards comes later.
        const QWebEngineHistoryItem item = m_page->history()->currentItem();
        return m_loadStartedAt.isValid() && item.isValid() && item.lastVisited() >= m_loadStartedAt;
    }
    void setScalesPageToFit(bool) override
    {
        // The desktop engine lays every page out at the view's own width, which is what fitting
        // the page gives on the phone.
    }
    void setScrollIndicatorsHidden(bool hidden) override
    {
        m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !hidden);
    }
    void setBounces(bool) override
    {
        // The desktop engine does not overscroll; nothing to switch.
    }
    void runJavaScript(const QString &script, std::function<void(const QString &)> result) override
    {
        m_page->runJavaScript(script, [result](const QVariant &v) {
            if (result)
                result(v.toString());
        });
    }

private:
    QWebEngineView *m_view;
    Page *m_page;
    QDateTime m_loadStartedAt;
};

} // namespace

namespace {

// The engine's widget is a Qt Quick scene. Drawn through the GPU, it makes every repaint of the
// window it sits in (a one-second clock, a traffic figure) a composition of the whole window in
// GL, which costs milliseconds of CPU each time without a GPU and is never undone while the window
// lives. Drawn in software, the page is a picture painted like any other widget and only what
// changed is drawn again. It has to be chosen before the engine starts and before the first Qt
// Quick window exists, which is here: the app has no other.
// Measured with Qt WebEngine 6.4.2 (Debian 12) on machines without a GPU (Mesa's software GL, see
// bench/README.md, CPU per hour). Retire it when the engine's widget no longer composes the whole
// window through Qt Quick, or when the devices it runs on draw GL in hardware: remove this call
// and check that the CPU-per-hour figure stays where it is.
void chooseSoftwareScene()
{
    static const bool chosen = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(chosen);
}

} // namespace

WebViewBackend *WebEngineBackendFactory::create(WebViewBackendHost *host, QWidget *parent)
{
    chooseSoftwareScene();
    return new Backend(host, parent);
}

void WebEngineBackendFactory::startEngine()
{
    chooseSoftwareScene();
    // The default profile brings up the engine's context (Chromium's browser side), the bulk of
    // a first page's cost on the main thread.
    QWebEngineProfile::defaultProfile();
}
