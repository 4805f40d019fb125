#pragma once

#include <QObject>

#include "platform/ui/WebViewBackend.h"

// The web engine plugin: makes web view backends on QtWebEngine.
class WebEngineBackendFactory final : public QObject, public WebViewBackendFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KelvaraWebViewBackendFactory_iid)
    Q_INTERFACES(WebViewBackendFactory)

public:
    WebViewBackend *create(WebViewBackendHost *host, QWidget *parent) override;
    void startEngine() override;
};
