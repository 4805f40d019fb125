#pragma once

#include <QObject>

#include "platform/core/HttpTransport.h"

class QNetworkAccessManager;

// The HTTP plugin: requests through one QNetworkAccessManager on the main thread.
class QtNetworkTransport final : public QObject, public HttpTransport
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KelvaraHttpTransport_iid)
    Q_INTERFACES(HttpTransport)

public:
    QtNetworkTransport();
    ~QtNetworkTransport() override;

    std::unique_ptr<Call> start(const Request &request, Callback callback) override;

private:
    QNetworkAccessManager *m_manager = nullptr;
};
