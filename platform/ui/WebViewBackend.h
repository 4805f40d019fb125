#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtPlugin>
#include <functional>

class QWidget;

// How a load came about, as the page's navigation policy sees it.
enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// What the web engine tells the view it serves.
class WebViewBackendHost
{
public:
    virtual ~WebViewBackendHost() = default;
    // Main-frame navigations only; false stops the load.
    virtual bool backendShouldNavigate(const QUrl &url, NavigationType type) = 0;
    virtual void backendLoadStarted() = 0;
    virtual void backendLoadFinished(bool ok, const QString &error) = 0;
};

// One web page in a widget, behind the plugin boundary so the app does not link the web engine.
class WebViewBackend
{
public:
    virtual ~WebViewBackend() = default;
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    // Whether the page's own document has arrived for the load that runs now (its pictures, styles
    // and scripts may still be on their way).
    virtual bool documentArrived() const = 0;
    virtual void setScalesPageToFit(bool fit) = 0;
    virtual void setScrollIndicatorsHidden(bool hidden) = 0;
    virtual void setBounces(bool bounces) = 0;
    // Runs script in the page and passes its result as text (tests, diagnostics).
    virtual void runJavaScript(const QString &script, std::function<void(const QString &)> result) = 0;
};

class WebViewBackendFactory
{
public:
    virtual ~WebViewBackendFactory() = default;
    // The backend is owned by the caller; its widget is a child of parent.
    virtual WebViewBackend *create(WebViewBackendHost *host, QWidget *parent) = 0;
    // Starts the engine itself (its process-wide context) without a page, so that the first
    // create() does not pay for it.
    virtual void startEngine() = 0;
};

#define KelvaraWebViewBackendFactory_iid "com.kelvara.WebViewBackendFactory/1.2"
Q_DECLARE_INTERFACE(WebViewBackendFactory, KelvaraWebViewBackendFactory_iid)
