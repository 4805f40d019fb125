// The web view's navigation policy, its events, and a real page load through the engine plugin.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "common/PortalPeer.h"
#include "common/RecordingPresenter.h"
#include "common/RecordingUrlHandler.h"
#include "platform/core/PromptPresenter.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/WebView.h"

namespace {

// Refuses link taps to http(s) and hands them to the system, as the banner does.
class Recorder : public WebViewDelegate
{
public:
    QStringList events;
    // Holds what the view asked, refused requests included, because the entry is made before the
    // decision.
    QList<QPair<QUrl, NavigationType>> asked;
    bool shouldStartLoadWithRequest(WebView *, const QUrl &url, NavigationType type) override
    {
        asked.append({ url, type });
        // The prefix covers both http and https. Other schemes, and requests that are no link
        // taps, get true and load in the view.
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
    // The default page's link is found by its id "out" in realPageThroughPlugin. Recorder refuses
    // the tap on it, so its address is compared but not loaded.
    explicit PageServer(QByteArray page = "<html><head><title>banner</title></head><body>"
                                          "<a id='out' href='http://127.0.0.1:9/elsewhere'>out</a></body></html>")
    {
        connect(this, &QTcpServer::newConnection, this, [this, page] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s, page] {
                    // Answers once the blank line that ends the request headers has come in. The
                    // path is not looked at: whatever is asked for, the same page goes back.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray &body = page;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                             "Content-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Closes after the pending bytes have been written, as the "Connection: close"
                    // header announces; the socket then deletes itself.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

// An address on loopback where nothing listens: connections to it are refused.
QUrl refusedUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Listening without a port number lets the system pick a free one. It has to be read before
    // close(), after which serverPort() gives 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/?version=1.0.0").arg(port));
}

// The text of the document the engine shows now.
QString pageText(WebView &view)
{
    QString text;
    bool done = false;
    // The answer comes through a callback, so the function spins the event loop until it is there
    // or 10 s have passed. The result is title and body text with a bar between them: the default
    // page of PageServer gives "banner|out".
    view.runJavaScript(
        QStringLiteral("document.title + '|' + (document.body ? document.body.innerText : '')"), [&](const QString &r) {
            text = r;
            done = true;
        });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer from the page>");
    return text;
}

} // namespace

// Needed to carry the type through the test table's column and QFETCH.
Q_DECLARE_METATYPE(NavigationType)

class TestWebView : public QObject
{
    Q_OBJECT

private slots:
    void policyHook_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<NavigationType>("type");
        QTest::addColumn<bool>("loadsInPlace");
        QTest::newRow("tapped http link goes out")
            << QUrl("http://example.com/a") << NavigationType::LinkClicked << false;
        QTest::newRow("tapped https link goes out")
            << QUrl("https://example.com/a") << NavigationType::LinkClicked << false;
        QTest::newRow("the page itself") << QUrl("http://example.com/") << NavigationType::Other << true;
        QTest::newRow("a form") << QUrl("http://example.com/f") << NavigationType::FormSubmitted << true;
        // A link tap, but not to http(s), so the delegate lets the view go on with it and nothing
        // is handed to the system.
        QTest::newRow("tapped other scheme") << QUrl("tel:10086") << NavigationType::LinkClicked << true;
    }
    void policyHook()
    {
        QFETCH(QUrl, url);
        QFETCH(NavigationType, type);
        QFETCH(bool, loadsInPlace);
        RecordingUrlHandler urls;
        WebView view;
        // Asked before the recorder is attached, so the single entry expected below belongs to the
        // second request.
        QVERIFY(view.simulateNavigationRequest(url, type)); // no delegate: everything loads
        Recorder recorder;
        view.setDelegate(&recorder);
        QCOMPARE(view.simulateNavigationRequest(url, type), loadsInPlace);
        QCOMPARE(recorder.asked.size(), 1);
        QCOMPARE(recorder.asked.first().second, type);
        // An address is either loaded in place or handed to the system, not both.
        QCOMPARE(urls.opened, loadsInPlace ? QList<QUrl> {} : QList<QUrl> { url });
    }

    void urlOpener_data();
    void urlOpener();

    void invalidAddressFails()
    {
        WebView view;
        Recorder recorder;
        view.setDelegate(&recorder);
        view.loadRequest(QUrl());
        // Exactly one event and that a failure, so an invalid address must not report a start
        // first.
        QTRY_COMPARE(recorder.events.size(), 1);
        QVERIFY(recorder.events.first().startsWith("fail:"));
    }

    void failedLoadShowsNoEnginePage_data();
    void failedLoadShowsNoEnginePage();
    void timeOutBoundsTheRequest_data();
    void timeOutBoundsTheRequest();

    void realPageThroughPlugin()
    {
        if (!WebView::isEngineAvailable())
            QSKIP(qPrintable("web engine plugin not available: " + WebView::engineError()));
        PageServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        RecordingUrlHandler urls;
        WebView view;
        // The engine is made by the first loadRequest and not by the constructor, so a view that
        // loads nothing goes without one.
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
        // The page's own load comes first in both records: a start event, and a request of type
        // Other for exactly the address given.
        QCOMPARE(recorder.events.first(), QStringLiteral("start"));
        QCOMPARE(recorder.asked.first().first, page);
        QCOMPARE(recorder.asked.first().second, NavigationType::Other);

        // A tap on the page's link reaches the policy as a link tap and goes to the system.
        QString clicked;
        view.runJavaScript(
            "document.getElementById('out').click(); 'done'", [&clicked](const QString &r) { clicked = r; });
        // The script's value shows that it ran to its end. The navigation it sets off arrives on
        // its own, so the opened address is waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(clicked, QStringLiteral("done"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!urls.opened.isEmpty(), 10000);
        QCOMPARE(urls.opened.first(), QUrl("http://127.0.0.1:9/elsewhere"));
        QCOMPARE(recorder.asked.last().second, NavigationType::LinkClicked);
        // The refused tap must leave the view on the page it was showing.
        QCOMPARE(view.url(), page);
    }

    // The page is drawn into the window the view sits in, as the rest of the window is.
    void pageShowsInItsWindow()
    {
        if (!WebView::isEngineAvailable())
            QSKIP(qPrintable("web engine plugin not available: " + WebView::engineError()));
        PageServer server("<html><body style='margin:0;background:rgb(20,160,90)'></body></html>");
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QWidget window;
        window.resize(320, 200);
        window.setStyleSheet(QStringLiteral("background: white"));
        WebView view(&window);
        view.setGeometry(0, 116, 320, 84);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Recorder recorder;
        view.setDelegate(&recorder);
        view.loadRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())), 30);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("finish"), 30000);
        const QColor page(20, 160, 90);
        // The end of the load does not mean that the page has been painted, so the middle of the
        // view is polled first; the other points are then read from one shot.
        QTRY_COMPARE_WITH_TIMEOUT(window.grab().toImage().pixelColor(160, 158), page, 10000);
        const QImage shot = window.grab().toImage();
        // The view covers y 116 to 199 over the full width of 320. These two points lie two pixels
        // in from opposite corners, so the page has to fill the whole view; the point at y = 100
        // is above it and must keep the window's white.
        QCOMPARE(shot.pixelColor(2, 118), page);
        QCOMPARE(shot.pixelColor(317, 197), page);
        QCOMPARE(shot.pixelColor(160, 100), QColor(Qt::white));
    }
};

void TestWebView::urlOpener_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("systemTakesIt");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("tips");
    const QStringList none;
    const QStringList notOpened { UrlOpener::notOpenedTip() };
    // Without a scheme nothing is opened and no tip is shown, though the handler would take the
    // address. The tip is kept for an address that is well formed but that the system declines.
    QTest::newRow("empty") << QUrl() << true << false << none;
    QTest::newRow("no scheme") << QUrl(QStringLiteral("no scheme")) << true << false << none;
    QTest::newRow("mail") << QUrl(QStringLiteral("mailto:a@example.com")) << true << true << none;
    QTest::newRow("web page") << QUrl(QStringLiteral("http://example.com/a")) << true << true << none;
    QTest::newRow("no browser: a tip says so")
        << QUrl(QStringLiteral("http://example.com/a")) << false << false << notOpened;
}

void TestWebView::urlOpener()
{
    QFETCH(QUrl, url);
    QFETCH(bool, systemTakesIt);
    QFETCH(bool, opened);
    QFETCH(QStringList, tips);
    // The callback stands for the system's answer: false plays a machine with no program for the
    // address.
    RecordingUrlHandler urls([systemTakesIt](const QUrl &) { return systemTakesIt; });
    RecordingPresenter presenter;
    PromptPresenter::setCurrent(&presenter);
    QCOMPARE(UrlOpener::openURL(url), opened);
    // The presenter is a local, so it is taken out again before it goes out of scope.
    PromptPresenter::setCurrent(nullptr);
    QCOMPARE(urls.opened, opened ? QList<QUrl> { url } : QList<QUrl> {});
    QCOMPARE(presenter.tips, tips);
    // The system's consent is not enough: the "empty" row has a willing handler and still expects
    // false, for want of a scheme.
    QCOMPARE(UrlOpener::canOpenURL(url), systemTakesIt && !url.scheme().isEmpty());
}

void TestWebView::failedLoadShowsNoEnginePage_data()
{
    QTest::addColumn<bool>("pageBefore");
    QTest::newRow("nothing shown before: the placeholder") << false;
    QTest::newRow("a page shown before: it stays") << true;
}

// A refused load shows neither the engine's error page nor a blank view.
void TestWebView::failedLoadShowsNoEnginePage()
{
    QFETCH(bool, pageBefore);
    if (!WebView::isEngineAvailable())
        QSKIP(qPrintable("web engine plugin not available: " + WebView::engineError()));
    PortalPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    WebView view;
    view.resize(320, 200);
    view.show();
    Recorder recorder;
    view.setDelegate(&recorder);
    if (pageBefore) {
        view.loadRequest(peer.url(QStringLiteral("?version=1.0.0")), 30);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("finish"), 30000);
    }
    // Made after the optional first load, so that the refused load counts as 1 and the later good
    // one as 2 in both rows.
    QSignalSpy finished(&view, &WebView::loadFinished);
    view.loadRequest(refusedUrl(), 30);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(recorder.events.last().startsWith("fail:"));

    auto *placeholder = view.findChild<QWidget *>(QStringLiteral("webViewPlaceholder"));
    // The placeholder may not exist at all when a page was shown before, so a missing one counts
    // the same as a hidden one.
    QCOMPARE(placeholder && placeholder->isVisible(), !pageBefore);
    // Give the engine time to put up a page of its own, had it one.
    QTest::qWait(500);
    const QString text = pageText(view);
    // Both are marks of a browser engine's own error page, such as the code
    // ERR_CONNECTION_REFUSED.
    QVERIFY2(!text.contains(QLatin1String("ERR_")) && !text.contains(QLatin1String("reached")), qPrintable(text));
    if (pageBefore)
        QVERIFY2(text.contains(QStringLiteral("欢迎使用 WLAN")), qPrintable(text));

    // A later load that works shows its page instead of the placeholder.
    view.loadRequest(peer.url(QStringLiteral("?version=2.0.0")), 30);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QVERIFY(finished.last().first().toBool());
    QVERIFY(!placeholder || !placeholder->isVisible());
    // The first address carries 1.0.0, so finding 2.0.0 in the text tells the new page from one
    // left standing.
    QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains(QLatin1String("2.0.0")), 10000);
}

void TestWebView::timeOutBoundsTheRequest_data()
{
    QTest::addColumn<QString>("slowPath");
    QTest::addColumn<bool>("loads");
    // The same delay and the same time-out in both rows; what differs is whether the picture or
    // the page itself is held back.
    QTest::newRow("slow picture: the page draws whole") << QStringLiteral("logo.svg") << true;
    QTest::newRow("slow page: the load fails") << QStringLiteral("/") << false;
}

// The time-out bounds the page's own request, not the pictures it asks for afterwards.
void TestWebView::timeOutBoundsTheRequest()
{
    // The slow answer comes long after the page's 1 s time-out, so that a failed load is told
    // from a late one with room to spare on a loaded machine or under the sanitizers. The peer waits
    // on a coarse timer, which may fire up to 5 % early: the lower bound leaves 10 %.
    constexpr int kSlowMs = 6000;
    QFETCH(QString, slowPath);
    QFETCH(bool, loads);
    if (!WebView::isEngineAvailable())
        QSKIP(qPrintable("web engine plugin not available: " + WebView::engineError()));
    PortalPeer peer;
    // Gives the peer a path and a delay in milliseconds, for example "logo.svg:6000".
    QVERIFY2(peer.start({ QStringLiteral("--slow"), slowPath + QString(u':') + QString::number(kSlowMs) }),
        qPrintable(peer.errorString()));
    WebView view;
    view.resize(320, 200);
    view.show();
    Recorder recorder;
    view.setDelegate(&recorder);
    QSignalSpy finished(&view, &WebView::loadFinished);
    QElapsedTimer clock;
    // Started before the request, so the measured time takes in the whole load.
    clock.start();
    view.loadRequest(peer.url(QStringLiteral("?version=1.0.0")), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(finished.first().first().toBool(), loads);
    if (loads) {
        // At least 5400 ms: the load finished after the slow picture, far beyond the 1 s time-out,
        // which therefore did not cut it off.
        QVERIFY2(clock.elapsed() >= kSlowMs - kSlowMs / 10, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(recorder.events.last(), QStringLiteral("finish"));
        QString width;
        // naturalWidth is 0 for a picture that did not load, so 48 shows that it really arrived
        // and was decoded.
        view.runJavaScript(QStringLiteral("String(document.getElementById('logo').naturalWidth)"),
            [&](const QString &r) { width = r; });
        QTRY_COMPARE_WITH_TIMEOUT(width, QStringLiteral("48"), 10000);
    } else {
        // Under 5000 ms, which is before the slow answer is due, so the failure comes from the
        // time-out and not from the answer.
        QVERIFY(clock.elapsed() < kSlowMs - 1000);
        QCOMPARE(recorder.events.last(), QStringLiteral("fail:The page did not load in time."));
    }
}

QTEST_MAIN(TestWebView)
#include "tst_uiplatform_webview.moc"
