#pragma once

#include <QUrl>
#include <QWidget>
#include <memory>

#include "platform/ui/WebViewBackend.h"

class QLabel;
class QTimer;
class WebView;

// What a web view tells its delegate; every operation is optional.
class WebViewDelegate
{
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView *webView, const QUrl &url, NavigationType navigationType)
    {
        Q_UNUSED(webView);
        Q_UNUSED(url);
        Q_UNUSED(navigationType);
        return true;
    }
    virtual void didStartLoad(WebView *webView) { Q_UNUSED(webView); }
    virtual void didFinishLoad(WebView *webView) { Q_UNUSED(webView); }
    virtual void didFailLoadWithError(WebView *webView, const QString &error)
    {
        Q_UNUSED(webView);
        Q_UNUSED(error);
    }
};

// A web page view. The web engine is loaded from a plugin when the first web view needs it, so the
// app's start does not pay for it; without the plugin the view shows a quiet placeholder and
// reports every load as failed. A failed load keeps the page shown before, or shows the
// placeholder when there was none; the engine's own error pages are never shown.
class WebView : public QWidget, private WebViewBackendHost
{
    Q_OBJECT

public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    void setDelegate(WebViewDelegate *delegate) { m_delegate = delegate; }
    WebViewDelegate *delegate() const { return m_delegate; }

    // Starts loading url; a positive time-out fails the load when the page's document has not come
    // by then (what the document asks for afterwards is not bounded by it).
    void loadRequest(const QUrl &url, double timeoutSeconds = 0);
    void reload();
    void stopLoading();
    QUrl url() const;
    bool isLoading() const { return m_loading; }

    void setScalesPageToFit(bool fit);
    void setScrollIndicatorsHidden(bool hidden);
    void setBounces(bool bounces);
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    bool scrollIndicatorsHidden() const { return m_indicatorsHidden; }
    bool bounces() const { return m_bounces; }

    // Whether the web engine plugin could be loaded (loads it on first call).
    static bool isEngineAvailable();
    // Loads the engine and starts it ahead of the first web view, in two steps run from the event
    // loop a moment apart (the plugin's libraries, then the engine's context), so that the first
    // page a tap shows does not wait for them and input between the steps is handled at once.
    // Each step still holds the main thread while it runs. Once per process; nothing without the
    // plugin.
    static void warmUpEngine();
    static constexpr int kWarmUpStepGapMs = 100;
    static QString engineError();
    // Whether this view runs on the engine; it is made on the first load, not before, so screens
    // that only hold a web view do not load the engine.
    bool hasEngine() const { return m_backend != nullptr; }
    // Makes the engine's view now, before any load (or the placeholder, when the engine is known to
    // be missing), but only once an earlier web view has tried the engine: a screen that builds a
    // page ahead does not load the engine for it. Whether this view now runs on the engine.
    bool prepareEngine();

    // Asks the navigation policy as the engine would for a main-frame request; returns the
    // decision (tests and screens check policies without the engine).
    bool simulateNavigationRequest(const QUrl &url, NavigationType type);
    void runJavaScript(const QString &script, std::function<void(const QString &)> result);

signals:
    void loadStarted();
    void loadFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool backendShouldNavigate(const QUrl &url, NavigationType type) override;
    void backendLoadStarted() override;
    void backendLoadFinished(bool ok, const QString &error) override;
    void fail(const QString &error);
    // Makes the backend on first use; false (and the placeholder shown) without the engine.
    bool ensureBackend();
    // The placeholder instead of the engine's view, or the engine's view again.
    void showPlaceholder(bool shown);

    WebViewDelegate *m_delegate = nullptr;
    std::unique_ptr<WebViewBackend> m_backend;
    QLabel *m_placeholder = nullptr;
    QTimer *m_timeout = nullptr;
    QUrl m_url;
    bool m_loading = false;
    bool m_scalesPageToFit = false;
    bool m_indicatorsHidden = false;
    bool m_bounces = true;
    bool m_backendTried = false;
    bool m_pageShown = false; // a load has succeeded: a later failure keeps its page
};
