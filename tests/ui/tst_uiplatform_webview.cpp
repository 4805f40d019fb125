// The web view's navigation policy, its events, and a real page load through the engine plugin.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "platform/ui/UrlOpener.h"
#include "platform/ui/WebView.h"

namespace {

// Refuses link taps to http(s) and hands them to the system, as the banner does.
class Recorder : public WebViewDelegate
{
public:
    QStringList events;
    QList<QPair<QUrl, NavigationType>> asked;
    bool shouldStartLoadWithRequest(WebView *, const QUrl &url, NavigationType type) override
    {
        asked.append({url, type});
        if (type == NavigationType::LinkClicked && url.scheme().startsWith(QLatin1String("http"))) {
            UrlOpener::openURL(url);
            return false;
        }
        return true;
    }
    void didStartLoad(WebView *) override { events << "start"; }
    void didFinishLoad(WebView *) override { events << "finish"; }
    void didFailLoadWithError(WebView *, const QString &error) override { events << "fail:" + error; }
};

// A one-page HTTP server on 127.0.0.1.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = "<html><head><title>banner</title></head><body>"
                                            "<a id='out' href='http://127.0.0.1:9/elsewhere'>out</a></body></html>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                             "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

Q_DECLARE_METATYPE(NavigationType)

class TestWebView : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { UrlOpener::setHandlerForTests({}); }

    void policyHook_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<NavigationType>("type");
        QTest::addColumn<bool>("loadsInPlace");
        QTest::newRow("tapped http link goes out") << QUrl("http://example.com/a") << NavigationType::LinkClicked << false;
        QTest::newRow("tapped https link goes out") << QUrl("https://example.com/a") << NavigationType::LinkClicked << false;
        QTest::newRow("the page itself") << QUrl("http://example.com/") << NavigationType::Other << true;
        QTest::newRow("a form") << QUrl("http://example.com/f") << NavigationType::FormSubmitted << true;
        QTest::newRow("tapped other scheme") << QUrl("tel:10086") << NavigationType::LinkClicked << true;
    }
    void policyHook()
    {
        QFETCH(QUrl, url);
        QFETCH(NavigationType, type);
        QFETCH(bool, loadsInPlace);
        UrlOpener::setHandlerForTests([](const QUrl &) { return true; });
        WebView view;
        QVERIFY(view.simulateNavigationRequest(url, type)); // no delegate: everything loads
        Recorder recorder;
        view.setDelegate(&recorder);
        QCOMPARE(view.simulateNavigationRequest(url, type), loadsInPlace);
        QCOMPARE(recorder.asked.size(), 1);
        QCOMPARE(recorder.asked.first().second, type);
        QCOMPARE(UrlOpener::openedForTests(), loadsInPlace ? QList<QUrl>{} : QList<QUrl>{url});
    }

    void urlOpenerRefusesEmpty()
    {
        UrlOpener::setHandlerForTests([](const QUrl &) { return true; });
        QVERIFY(!UrlOpener::openURL(QUrl()));
        QVERIFY(!UrlOpener::openURL(QUrl("no scheme")));
        QVERIFY(!UrlOpener::canOpenURL(QUrl()));
        QVERIFY(UrlOpener::openURL(QUrl("mailto:a@example.com")));
        QCOMPARE(UrlOpener::openedForTests(), QList<QUrl>{QUrl("mailto:a@example.com")});
    }

    void invalidAddressFails()
    {
        WebView view;
        Recorder recorder;
        view.setDelegate(&recorder);
        view.loadRequest(QUrl());
        QTRY_COMPARE(recorder.events.size(), 1);
        QVERIFY(recorder.events.first().startsWith("fail:"));
    }

    void realPageThroughPlugin()
    {
        if (!WebView::isEngineAvailable())
            QSKIP(qPrintable("web engine plugin not available: " + WebView::engineError()));
        PageServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        UrlOpener::setHandlerForTests([](const QUrl &) { return true; });
        WebView view;
        QVERIFY(!view.hasEngine()); // not before the first load
        view.resize(320, 84);
        view.show();
        view.setScalesPageToFit(true);
        view.setScrollIndicatorsHidden(true);
        view.setBounces(false);
        Recorder recorder;
        view.setDelegate(&recorder);
        const QUrl page(QStringLiteral("http://127.0.0.1:%1/banner").arg(server.serverPort()));
        view.loadRequest(page, 30);
        QVERIFY(view.hasEngine());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("finish"), 30000);
        QCOMPARE(recorder.events.first(), QStringLiteral("start"));
        QCOMPARE(recorder.asked.first().first, page);
        QCOMPARE(recorder.asked.first().second, NavigationType::Other);

        // A tap on the page's link reaches the policy as a link tap and goes to the system.
        QString clicked;
        view.runJavaScript("document.getElementById('out').click(); 'done'", [&clicked](const QString &r) { clicked = r; });
        QTRY_COMPARE_WITH_TIMEOUT(clicked, QStringLiteral("done"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!UrlOpener::openedForTests().isEmpty(), 10000);
        QCOMPARE(UrlOpener::openedForTests().first(), QUrl("http://127.0.0.1:9/elsewhere"));
        QCOMPARE(recorder.asked.last().second, NavigationType::LinkClicked);
        QCOMPARE(view.url(), page);
    }
};

QTEST_MAIN(TestWebView)
#include "tst_uiplatform_webview.moc"
