// The portal answer to dictionary rules and the property-list reader behind the result-code table.

#include "platform/core/AppConfig.h"
#include "portal/OvBasicAction.h"
#include "portal/PlistReader.h"

#include <QTest>

using Dict = QVariantMap;

// The answer slots reach OvBasicAction through parse() or its callbacks, while the plist slots
// call PlistReader directly. The two readers differ on empty elements: an answer drops them, a
// property list keeps them as empty strings.
class TestPortalXml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answerToDictionary_data();
    void answerToDictionary();
    void notWellFormed_data();
    void notWellFormed();
    void startDocumentClearsEarlierResult();
    void resultCodeTableReads();
    void plist_data();
    void plist();
};

// Counts instead of flags, so that a callback fired twice, or both callbacks fired for one body,
// shows up as a failure.
struct Outcome {
    int successes = 0;
    int errors = 0;
    Dict result;
    OvError error;
};

static Outcome parse(const QByteArray &body)
{
    Outcome out;
    auto action = OvBasicAction::create();
    action->setResultInfo([&out](const OvResult &r) {
        if (r.error) {
            ++out.errors;
            out.error = *r.error;
        } else {
            ++out.successes;
            out.result = r.answer.value_or(Dict {});
        }
    });
    action->parseAnswer(body);
    return out;
}

// Qt Test calls this once before the other slots and runs none of them if it fails, so no action
// is created before the host is set.
void TestPortalXml::initTestCase()
{
    // The shared client watches the portal host; keep that on loopback.
    QVERIFY(AppConfig::instance().set("portal/host", "127.0.0.1"));
}

void TestPortalXml::answerToDictionary_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Dict>("expected");

    // The root's own text is only line breaks and indentation, which is why it gets no entry; "
    // abc \n" loses its blanks at both ends.
    QTest::newRow("root gets no entry, blanks trimmed")
        << QByteArray("<?xml version=\"1.0\"?>\n<r>\n  <ResponseCode>200</ResponseCode>\n  <Uuid>  abc \n</Uuid>\n</r>")
        << Dict { { "ResponseCode", "200" }, { "Uuid", "abc" } };
    QTest::newRow("same name twice: last wins") << QByteArray("<r><b>x</b><b>y</b></r>") << Dict { { "b", "y" } };
    // Blank text never overwrites, so the second <b> leaves "x" in place, whereas the "y" in the
    // row above replaces it.
    QTest::newRow("blank repeat keeps earlier") << QByteArray("<r><b>x</b><b>  </b></r>") << Dict { { "b", "x" } };
    // A closing tag does not bring the parent's name back. After </b> the current name is still b,
    // so "z" replaces "y" there and a keeps "x".
    QTest::newRow("mixed content filed under the child")
        << QByteArray("<r><a>x<b>y</b>z</a></r>") << Dict { { "a", "x" }, { "b", "z" } };
    QTest::newRow("empty element is absent")
        << QByteArray("<r><Uuid></Uuid><Code>1</Code></r>") << Dict { { "Code", "1" } };
    QTest::newRow("blank-only element is absent") << QByteArray("<r><Uuid> \n\t </Uuid></r>") << Dict {};
    QTest::newRow("self-closing element is absent") << QByteArray("<r><Uuid/></r>") << Dict {};
    QTest::newRow("nesting ignored") << QByteArray("<r><s><t><u>deep</u></t></s></r>") << Dict { { "u", "deep" } };
    QTest::newRow("prefixed name as written")
        << QByteArray("<r xmlns:p=\"urn:x\"><p:Uuid>abc</p:Uuid></r>") << Dict { { "p:Uuid", "abc" } };
    QTest::newRow("attributes ignored") << QByteArray("<r id=\"1\"><a k=\"v\">t</a></r>") << Dict { { "a", "t" } };
    // The text around both references must arrive as one piece. Split up, the last piece would win
    // and only "A" would be left.
    QTest::newRow("entities resolved in one piece")
        << QByteArray("<r><a>x &amp; y&#65;</a></r>") << Dict { { "a", "x & yA" } };
    // Each CDATA border starts a new piece under the same name. In a the pieces are x, y, z and z
    // stays; in b the last piece is a blank, which is skipped, so q stays.
    QTest::newRow("CDATA splits pieces, last non-blank wins")
        << QByteArray("<r><a>x<![CDATA[y]]>z</a><b>p<![CDATA[q]]> </b></r>") << Dict { { "a", "z" }, { "b", "q" } };
    QTest::newRow("Chinese text") << QByteArray("<r><Msg>登录成功</Msg></r>") << Dict { { "Msg", "登录成功" } };
    QTest::newRow("comments and processing instructions skipped")
        << QByteArray("<r><!-- c --><?pi x?><a>t</a></r>") << Dict { { "a", "t" } };
    // The root is not special: with text of its own it is filed like any other element.
    QTest::newRow("root text counts") << QByteArray("<r>top</r>") << Dict { { "r", "top" } };
    QTest::newRow("empty root") << QByteArray("<r/>") << Dict {};
}

// Exactly one success and no error is expected for every row, including those whose dictionary is
// empty: an answer without usable entries is still a good answer.
void TestPortalXml::answerToDictionary()
{
    QFETCH(QByteArray, body);
    QFETCH(Dict, expected);
    const Outcome out = parse(body);
    QCOMPARE(out.errors, 0);
    QCOMPARE(out.successes, 1);
    QCOMPARE(out.result, expected);
}

void TestPortalXml::notWellFormed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \n ");
    QTest::newRow("cut off") << QByteArray("<r><ResponseCode>200</Resp");
    QTest::newRow("unclosed root") << QByteArray("<r><a>1</a>");
    QTest::newRow("mismatched tags") << QByteArray("<r><a>1</b></r>");
    // The first root is complete and well formed by itself, so success must not be reported until
    // the rest of the body has been read.
    QTest::newRow("two roots") << QByteArray("<r/><s/>");
    QTest::newRow("undefined entity") << QByteArray("<r><a>&nope;</a></r>");
    // The <br> is never closed, so </body> does not match the open element. A web page sent in
    // place of an answer therefore ends as an error.
    QTest::newRow("HTML page") << QByteArray("<html><body><br></body></html>");
    QTest::newRow("JSON") << QByteArray("{\"ResponseCode\":200}");
}

void TestPortalXml::notWellFormed()
{
    QFETCH(QByteArray, body);
    const Outcome out = parse(body);
    QCOMPARE(out.successes, 0);
    QCOMPARE(out.errors, 1);
    // Only a non-zero code and a named domain are required; the exact code for each kind of damage
    // is left open.
    QVERIFY(out.error.code != 0);
    QVERIFY(!out.error.domain.isEmpty());
}

void TestPortalXml::startDocumentClearsEarlierResult()
{
    // A reused parse starts from an empty dictionary, not from the last answer's.
    auto action = OvBasicAction::create();
    QList<Dict> results;
    action->setResultInfo([&results](const OvResult &r) { results.append(r.answer.value_or(Dict {})); });
    action->parseAnswer("<r><a>1</a></r>");
    action->parseAnswer("<?xml version=\"1.0\"?><r><b>2</b></r>");
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(1), (Dict { { "b", "2" } }));
}

void TestPortalXml::resultCodeTableReads()
{
    QString error;
    // The ":/" path names a Qt resource, so the table has to be compiled into this test's binary
    // and does not depend on the working directory.
    const auto table = PlistReader::readDictionaryFile(QStringLiteral(":/ResponseCode.plist"), &error);
    QVERIFY2(table, qPrintable(error));
    QCOMPARE(table->value("400").toString(), QStringLiteral("登录失败，请稍后重试"));
    QCOMPARE(table->value("401").toString(), QStringLiteral("账号或密码错误"));
    // 200 and 150 have no text in the table, so looking either up yields an invalid QVariant, not
    // a message.
    QVERIFY(!table->contains("200"));
    QVERIFY(!table->contains("150"));
    // Iterating a QVariantMap visits the values, not the keys. Each must be a real string, since
    // toString() above would also accept a number.
    for (const QVariant &v : *table)
        QCOMPARE(v.typeId(), QMetaType::QString);
}

void TestPortalXml::plist_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QVariant>("expected");

    // Shared opening of the rows that need a valid header. It leaves <plist> open, so a row must
    // add the closing tag itself, and "cut off" leaves it out on purpose.
    const QByteArray head = "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">";
    QTest::newRow("dict of strings") << head
            + "<dict><key>1</key><string>a</string><key>2</key><string></string></dict></plist>"
                                     << true << QVariant(QVariantMap { { "1", "a" }, { "2", "" } });
    // The stored types count as well: an integer is a qlonglong and data is decoded bytes. AAE=
    // decodes to 00 01, and the explicit length 2 is needed because the literal starts with a zero
    // byte, where a plain C string would end.
    QTest::newRow("scalars") << head
            + "<array><integer>-5</integer><real>1.5</real><true/><false/><data>AAE=</data></array></plist>"
                             << true
                             << QVariant(QVariantList { qlonglong(-5), 1.5, true, false, QByteArray("\x00\x01", 2) });
    // An empty array is kept as an empty list instead of being dropped from its dictionary.
    QTest::newRow("nested") << head + "<dict><key>a</key><dict><key>b</key><array/></dict></dict></plist>" << true
                            << QVariant(QVariantMap { { "a", QVariantMap { { "b", QVariantList {} } } } });
    QTest::newRow("value without key") << head + "<dict><string>a</string></dict></plist>" << false << QVariant();
    QTest::newRow("key without value") << head + "<dict><key>a</key></dict></plist>" << false << QVariant();
    QTest::newRow("bad integer") << head + "<integer>x</integer></plist>" << false << QVariant();
    QTest::newRow("bad data") << head + "<data>!!</data></plist>" << false << QVariant();
    // The value itself is fine, but without a surrounding <plist> element it must be refused.
    QTest::newRow("not a plist") << QByteArray("<dict/>") << false << QVariant();
    QTest::newRow("cut off") << head + "<dict><key>a</key><string>b" << false << QVariant();
    // All 200 arrays are closed correctly, so the depth is the only reason to refuse this
    // document. The reader's limit has to lie below 200 levels.
    QTest::newRow("too deep") << head + QByteArray("<array>").repeated(200) + QByteArray("</array>").repeated(200)
            + "</plist>" << false
                              << QVariant();
}

void TestPortalXml::plist()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    QFETCH(QVariant, expected);
    const auto v = PlistReader::read(document);
    // Comparing has_value() first ends the slot on a mismatch, so the optional is dereferenced
    // only when it holds a value.
    QCOMPARE(v.has_value(), valid);
    if (valid)
        QCOMPARE(*v, expected);
}

QTEST_GUILESS_MAIN(TestPortalXml)
#include "tst_portal_xml.moc"
