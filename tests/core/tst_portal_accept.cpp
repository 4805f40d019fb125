// The client's four answer-type switches: the Accept header they set and what their decoders do to
// an XML answer. They change the one shared client for good, so they live in their own process.

#include "common/FixedReachability.h"
#include "common/PortalPeer.h"

#include "platform/core/AppConfig.h"
#include "portal/OvBasicAction.h"
#include "portal/OvClient.h"

#include <QTest>

class TestPortalAccept : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void switchesInSequence();
};

void TestPortalAccept::switchesInSequence()
{
    AppConfig::instance().set("portal/host", "127.0.0.1");
    FixedReachability reachability(Reachability::Status::ReachableViaWiFi);
    PortalPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    OvClient &client = OvClient::shareClient();

    struct Step {
        void (OvClient::*apply)();
        const char *accept;
        bool parsed;
    };
    // The peer answers text/xml. Only the XML decoder takes that, and once added it stays.
    const Step steps[] = {
        { nullptr, "", true },
        { &OvClient::setAcceptTextContent, "application/text", true },
        { &OvClient::SetAcceptJsonDictionary, "application/json", true },
        { &OvClient::setAcceptDataFile, "*/*", true },
        { &OvClient::setAcceptXML, "application/xml", false },
        { &OvClient::setAcceptTextContent, "application/text", false },
    };
    int index = 0;
    for (const Step &step : steps) {
        if (step.apply)
            (client.*step.apply)();
        int successes = 0;
        int errors = 0;
        OvError error;
        auto action = OvBasicAction::create();
        action->setBasicPath("checkmodel.do");
        action->postRequestResult([&](const OvResult &r) {
            if (!r.error) {
                ++successes;
                return;
            }
            ++errors;
            error = *r.error;
        });
        QTRY_COMPARE(successes + errors, 1);
        QVERIFY(peer.waitForRequests(++index));
        QCOMPARE(PortalPeer::headers(peer.requests().last()).value("accept"), QString::fromLatin1(step.accept));
        QCOMPARE(successes, step.parsed ? 1 : 0);
        if (!step.parsed)
            QCOMPARE(error, (OvError { QStringLiteral("解析XML错误"), 0, OvError::Kind::Unusable }));
    }
}

QTEST_GUILESS_MAIN(TestPortalAccept)
#include "tst_portal_accept.moc"
