#include "platform/ui/WebView.h"
#include "platform/core/PluginLoader.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <unistd.h>

namespace {

// The web engine, loaded later from its plugin, draws through a GL context shared with the
// application's; that sharing must be asked for before the application object is made, so it is
// set as soon as this library part is loaded, in every program that makes web views (the app, its
// tests and benchmarks alike; it costs nothing until a web view exists).
const bool s_shareContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

struct Engine {
    bool tried = false;
    WebViewBackendFactory *factory = nullptr;
    QString error;
};

Engine &engine()
{
    static Engine e;
    return e;
}

void prepareEngineEnvironment()
{
    // The engine's sandbox refuses to run as root; only then is it switched off. Applies to Qt
    // WebEngine 6.4 (Chromium 102, Debian 12): Chromium stops at start when run as root without
    // --no-sandbox. Retire it when the app no longer runs as root anywhere (the tests and CI do
    // today) or when the engine offers a sandbox that works for root.
    if (::geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox")) {
        flags = (flags + " --no-sandbox").trimmed();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

WebViewBackendFactory *loadEngine()
{
    Engine &e = engine();
    if (e.tried)
        return e.factory;
    e.tried = true;
    prepareEngineEnvironment();
    QObject *plugin = PluginLoader::instance(QStringLiteral("kelvara_webengine"), &e.error);
    e.factory = qobject_cast<WebViewBackendFactory *>(plugin);
    if (e.factory)
        e.error.clear();
    else if (plugin)
        e.error = QStringLiteral("The web engine plugin does not make web views.");
    return e.factory;
}

} // namespace

WebView::WebView(QWidget *parent)
    : QWidget(parent)
    , m_timeout(new QTimer(this))
{
    setObjectName(QStringLiteral("webView"));
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (!m_loading)
            return;
        // The time-out is the request's: a page whose document has come draws on while its
        // pictures and styles arrive, and the engine bounds those itself.
        if (m_backend && m_backend->documentArrived())
            return;
        if (m_backend)
            m_backend->stop();
        fail(QStringLiteral("The page did not load in time."));
    });
}

bool WebView::ensureBackend()
{
    if (m_backend)
        return true;
    if (m_backendTried)
        return false;
    m_backendTried = true;
    if (WebViewBackendFactory *factory = loadEngine())
        m_backend.reset(factory->create(this, this));
    if (m_backend) {
        m_backend->setScalesPageToFit(m_scalesPageToFit);
        m_backend->setScrollIndicatorsHidden(m_indicatorsHidden);
        m_backend->setBounces(m_bounces);
        m_backend->widget()->setGeometry(rect());
        m_backend->widget()->show();
        // Made late: whatever was put over the view before (a HUD) stays over the page.
        m_backend->widget()->lower();
        return true;
    }
    showPlaceholder(true);
    return false;
}

void WebView::showPlaceholder(bool shown)
{
    if (!m_placeholder) {
        if (!shown)
            return;
        m_placeholder = new QLabel(QStringLiteral("页面暂时无法显示"), this);
        m_placeholder->setObjectName(QStringLiteral("webViewPlaceholder"));
        m_placeholder->setAlignment(Qt::AlignCenter);
        QPalette p = m_placeholder->palette();
        p.setColor(QPalette::WindowText, QColor(150, 150, 155));
        m_placeholder->setPalette(p);
        QFont f = font();
        f.setPixelSize(13);
        m_placeholder->setFont(f);
        m_placeholder->setGeometry(rect());
        // Below whatever lies over the view (a HUD).
        m_placeholder->lower();
    }
    m_placeholder->setVisible(shown);
    if (m_backend)
        m_backend->widget()->setVisible(!shown);
    update();
}

bool WebView::prepareEngine()
{
    if (m_backend)
        return true;
    if (!engine().tried)
        return false;
    return ensureBackend();
}

WebView::~WebView()
{
    // The backend's page reports into this object; it goes first.
    m_delegate = nullptr;
    m_backend.reset();
}

bool WebView::isEngineAvailable()
{
    return loadEngine() != nullptr;
}

void WebView::warmUpEngine()
{
    static bool asked = false;
    if (asked)
        return;
    asked = true;
    QTimer::singleShot(kWarmUpStepGapMs, qApp, [] {
        if (WebViewBackendFactory *factory = loadEngine())
            QTimer::singleShot(kWarmUpStepGapMs, qApp, [factory] { factory->startEngine(); });
    });
}

QString WebView::engineError()
{
    loadEngine();
    return engine().error;
}

void WebView::loadRequest(const QUrl &url, double timeoutSeconds)
{
    m_url = url;
    m_timeout->stop();
    if (!url.isValid() || url.isEmpty()) {
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("The address is not valid.")); });
        return;
    }
    if (!ensureBackend()) {
        // Reported later, like a real load, so callers see the same order of events.
        QTimer::singleShot(0, this, [this] { fail(engineError()); });
        return;
    }
    if (timeoutSeconds > 0)
        m_timeout->start(int(timeoutSeconds * 1000));
    m_backend->load(url);
}

void WebView::reload()
{
    if (m_backend && !m_backend->url().isEmpty())
        m_backend->reload();
    else if (!m_url.isEmpty())
        loadRequest(m_url);
}

void WebView::stopLoading()
{
    m_timeout->stop();
    if (m_backend)
        m_backend->stop();
}

QUrl WebView::url() const
{
    if (m_backend && !m_backend->url().isEmpty())
        return m_backend->url();
    return m_url;
}

void WebView::setScalesPageToFit(bool fit)
{
    m_scalesPageToFit = fit;
    if (m_backend)
        m_backend->setScalesPageToFit(fit);
}

void WebView::setScrollIndicatorsHidden(bool hidden)
{
    m_indicatorsHidden = hidden;
    if (m_backend)
        m_backend->setScrollIndicatorsHidden(hidden);
}

void WebView::setBounces(bool bounces)
{
    m_bounces = bounces;
    if (m_backend)
        m_backend->setBounces(bounces);
}

bool WebView::simulateNavigationRequest(const QUrl &url, NavigationType type)
{
    return backendShouldNavigate(url, type);
}

void WebView::runJavaScript(const QString &script, std::function<void(const QString &)> result)
{
    if (m_backend) {
        m_backend->runJavaScript(script, std::move(result));
        return;
    }
    if (result)
        result(QString());
}

void WebView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_backend)
        m_backend->widget()->setGeometry(rect());
    if (m_placeholder)
        m_placeholder->setGeometry(rect());
}

void WebView::paintEvent(QPaintEvent *)
{
    const bool placeholderShown = m_placeholder && m_placeholder->isVisibleTo(this);
    if (m_backend && !placeholderShown)
        return;
    QPainter p(this);
    if (!placeholderShown) {
        // No page yet: blank, as an empty web view is.
        p.fillRect(rect(), Qt::white);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(244, 244, 246));
    // A small globe above the placeholder text.
    const QPointF c(width() / 2.0, height() / 2.0 - 26);
    if (height() > 90) {
        p.setPen(QPen(QColor(190, 190, 196), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 12, 12);
        p.drawEllipse(c, 5, 12);
        p.drawLine(c - QPointF(12, 0), c + QPointF(12, 0));
    }
}

bool WebView::backendShouldNavigate(const QUrl &url, NavigationType type)
{
    if (!m_delegate)
        return true;
    return m_delegate->shouldStartLoadWithRequest(this, url, type);
}

void WebView::backendLoadStarted()
{
    m_loading = true;
    emit loadStarted();
    if (m_delegate)
        m_delegate->didStartLoad(this);
}

void WebView::backendLoadFinished(bool ok, const QString &error)
{
    // A load already ended (timed out) reports nothing more.
    if (!m_loading)
        return;
    if (!ok)
        return fail(error);
    m_timeout->stop();
    m_loading = false;
    m_pageShown = true;
    showPlaceholder(false);
    emit loadFinished(true);
    if (m_delegate)
        m_delegate->didFinishLoad(this);
}

void WebView::fail(const QString &error)
{
    m_timeout->stop();
    m_loading = false;
    // A page shown before stays; with none, the quiet placeholder rather than a blank view.
    if (!m_pageShown)
        showPlaceholder(true);
    emit loadFinished(false);
    if (m_delegate)
        m_delegate->didFailLoadWithError(this, error);
}
