#include "platform/ui/WebView.h"

#include <QLabel>
#include <QTimer>

WebView::WebView(QWidget *parent)
    : QWidget(parent)
{
}
WebView::~WebView() = default;
void WebView::loadRequest(const QUrl &url, double)
{
    m_url = url;
    fail(tr("The web engine is not available."));
}
void WebView::reload() { loadRequest(m_url); }
void WebView::stopLoading() { m_loading = false; }
QUrl WebView::url() const { return m_url; }
void WebView::setScalesPageToFit(bool fit) { m_scalesPageToFit = fit; }
void WebView::setScrollIndicatorsHidden(bool hidden) { m_indicatorsHidden = hidden; }
void WebView::setBounces(bool bounces) { m_bounces = bounces; }
bool WebView::isEngineAvailable() { return false; }
QString WebView::engineError() { return {}; }
bool WebView::simulateNavigationRequest(const QUrl &url, NavigationType type) { return backendShouldNavigate(url, type); }
void WebView::runJavaScript(const QString &, std::function<void(const QString &)> result)
{
    if (result)
        result(QString());
}
void WebView::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }
void WebView::paintEvent(QPaintEvent *) {}
bool WebView::backendShouldNavigate(const QUrl &url, NavigationType type)
{
    return m_delegate ? m_delegate->shouldStartLoadWithRequest(this, url, type) : true;
}
void WebView::backendLoadStarted() {}
void WebView::backendLoadFinished(bool, const QString &) {}
void WebView::fail(const QString &error)
{
    m_loading = false;
    if (m_delegate)
        m_delegate->didFailLoadWithError(this, error);
    emit loadFinished(false);
}
