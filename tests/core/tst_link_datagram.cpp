/*
 * Checks the building and reading of link datagrams, the number and section parsing used on their
 * text, and the derivation of the client's random factor. Everything is a direct call with a
 * result to compare, so no socket, event loop or set-up between tests is needed. Tables hold the
 * edge cases, and expected bytes are written out as hex so that a mistake made alike in building
 * and reading can't cancel itself out.
 */
#include "link/DESCrypt.h"
#include "link/LinkDatagram.h"
#include "link/ZemiroClient.h"

#include <QTest>
#include <limits>

class TestLinkDatagram : public QObject
{
    Q_OBJECT

private slots:
    void requestLayout();
    void headerBounds_data();
    void headerBounds();
    void oversizedPayloadIsNotBuilt();
    void readInt32_data();
    void readInt32();
    void readInt64_data();
    void readInt64();
    void valueFromSection_data();
    void valueFromSection();
    void strBuffSize_data();
    void strBuffSize();
    void randomFactor_data();
    void randomFactor();
    void typeNames();
};

void TestLinkDatagram::requestLayout()
{
    // "A=4660" is 6 bytes, padded to one 8-byte block, which makes 12 Base64 characters. That is
    // the 000c in the length field, and it counts the payload without the header.
    const QByteArray d = LinkDatagram::build(0, LinkDatagram::ReqLink, QStringLiteral("A=4660"));
    const QByteArray payload = DESCrypt().des_Encrypt(QStringLiteral("A=4660")).toLatin1();
    QCOMPARE(d.left(12).toHex(),
        QByteArray("5a4d5746"
                   "0101"
                   "0000"
                   "0001"
                   "000c"));
    QCOMPARE(d.mid(12), payload);
    QCOMPARE(d.size(), 12 + 12);

    // An answer to it carries A = 4660 = 0x1234 in the random field.
    const QByteArray ack = LinkDatagram::build(4660, LinkDatagram::AckLink, QStringLiteral("P=70000"));
    QCOMPARE(ack.mid(6, 2).toHex(), QByteArray("1234"));
    const auto h = LinkDatagram::readHeader(ack);
    QVERIFY(h);
    QCOMPARE(h->magic, quint32(0x5A4D5746));
    QCOMPARE(h->version, quint16(257));
    QCOMPARE(h->random, quint16(0x1234));
    QCOMPARE(h->type, quint16(LinkDatagram::AckLink));
    // The length field leaves out the 12 header bytes, so it can be checked against the datagram's
    // size.
    QCOMPARE(int(h->length), ack.size() - 12);
    QCOMPARE(LinkDatagram::payloadText(ack, *h).value_or(QString()), QStringLiteral("P=70000"));
}

void TestLinkDatagram::headerBounds_data()
{
    QTest::addColumn<QByteArray>("datagram");
    // The two results are separate: a header is returned as soon as 12 bytes are there, even if
    // its length is wrong, and the payload is refused later.
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<bool>("hasPayload");
    const QByteArray good = LinkDatagram::build(7, LinkDatagram::AckAuth, QStringLiteral("RES=1"));
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("11 bytes") << good.left(11) << false << false;
    // The header still announces 12 payload bytes, and none follow.
    QTest::newRow("header only, length kept") << good.left(12) << true << false;
    QTest::newRow("one byte missing") << good.chopped(1) << true << false;
    QTest::newRow("complete") << good << true << true;
    // Bytes after the announced length are left alone and don't make the payload unreadable.
    QTest::newRow("trailing bytes") << good + "junk" << true << true;
    LinkDatagram::Header zero;
    zero.magic = static_cast<quint32>(LinkDatagram::kMagic);
    zero.version = LinkDatagram::kVersion;
    QTest::newRow("length 0 with bytes after") << LinkDatagram::encode(zero, good.mid(12)) << true << false;
    // Announces far more than is there. The payload reader has to compare the length with the
    // bytes present before it cuts anything out.
    LinkDatagram::Header max = zero;
    max.length = 0xFFFF;
    QTest::newRow("length 65535, 24 present") << LinkDatagram::encode(max, good.mid(12)) << true << false;
}

void TestLinkDatagram::headerBounds()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, hasHeader);
    QFETCH(bool, hasPayload);
    const auto h = LinkDatagram::readHeader(datagram);
    QCOMPARE(h.has_value(), hasHeader);
    if (h)
        QCOMPARE(LinkDatagram::payloadText(datagram, *h).has_value(), hasPayload);
}

void TestLinkDatagram::oversizedPayloadIsNotBuilt()
{
    // 49144 plain bytes give 49152 cipher bytes and 65536 Base64 characters: one too many for
    // the length field, which would wrap to 0.
    QVERIFY(LinkDatagram::build(1, LinkDatagram::ReqLogin, QString(49144, u'x')).isEmpty());
    // The longest plain text that fits: 49143 bytes are padded to 49144, which makes 65528 Base64
    // characters, 7 below the field's limit of 65535.
    const QByteArray fits = LinkDatagram::build(1, LinkDatagram::ReqLogin, QString(49143, u'x'));
    QCOMPARE(fits.size(), 12 + 65528);
    QCOMPARE(LinkDatagram::readHeader(fits)->length, quint16(65528));
}

void TestLinkDatagram::readInt32_data()
{
    // The parser skips leading white space, takes one sign, and reads digits up to the first other
    // character. It has no error result: text without a number gives 0, and a number out of range
    // gives the nearest limit.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::newRow("plain") << QStringLiteral("4660") << 4660;
    QTest::newRow("trailing text") << QStringLiteral("3&X=1") << 3;
    QTest::newRow("leading space") << QStringLiteral(" \t\n42") << 42;
    QTest::newRow("plus") << QStringLiteral("+7") << 7;
    QTest::newRow("minus") << QStringLiteral("-7x") << -7;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("no digits") << QStringLiteral("abc") << 0;
    QTest::newRow("sign only") << QStringLiteral("-") << 0;
    QTest::newRow("space after sign") << QStringLiteral("- 5") << 0;
    QTest::newRow("max") << QStringLiteral("2147483647") << std::numeric_limits<qint32>::max();
    QTest::newRow("min") << QStringLiteral("-2147483648") << std::numeric_limits<qint32>::min();
    QTest::newRow("max + 1") << QStringLiteral("2147483648") << std::numeric_limits<qint32>::max();
    QTest::newRow("min - 1") << QStringLiteral("-2147483649") << std::numeric_limits<qint32>::min();
    QTest::newRow("huge") << QStringLiteral("99999999999999999999999") << std::numeric_limits<qint32>::max();
    QTest::newRow("huge negative") << QStringLiteral("-99999999999999999999999") << std::numeric_limits<qint32>::min();
    // Twenty-one digits, yet a small value, so overflow has to be judged by the value and not by
    // the number of digits.
    QTest::newRow("leading zeros") << QStringLiteral("000000000000000000070000") << 70000;
    // These are digits in Unicode but not in ASCII, and QChar::isDigit() would accept them. The
    // parser mustn't.
    QTest::newRow("full-width digits") << QStringLiteral("１２") << 0;
}

void TestLinkDatagram::readInt32()
{
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QCOMPARE(LinkDatagram::readInt32(text), value);
}

void TestLinkDatagram::readInt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("beyond 32 bits") << QStringLiteral("1099511627776") << (qint64(1) << 40);
    QTest::newRow("max") << QStringLiteral("9223372036854775807") << std::numeric_limits<qint64>::max();
    // The smallest value has a magnitude one larger than the biggest, so reading the digits as a
    // positive number and negating at the end would overflow.
    QTest::newRow("min") << QStringLiteral("-9223372036854775808") << std::numeric_limits<qint64>::min();
    QTest::newRow("max + 1") << QStringLiteral("9223372036854775808") << std::numeric_limits<qint64>::max();
    QTest::newRow("min - 1") << QStringLiteral("-9223372036854775809") << std::numeric_limits<qint64>::min();
    // Long enough to overflow many times over, so the reader has to stay at the limit once it gets
    // there.
    QTest::newRow("huge") << QString(400, u'9') << std::numeric_limits<qint64>::max();
    QTest::newRow("empty") << QString() << qint64(0);
}

void TestLinkDatagram::readInt64()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(LinkDatagram::readInt64(text), value);
}

void TestLinkDatagram::valueFromSection_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("value");
    // The cut is made at the first "=", so a value may contain more of them. A section without one
    // comes back whole, not empty.
    QTest::newRow("pair") << QStringLiteral("P=123") << QStringLiteral("123");
    QTest::newRow("second equals kept") << QStringLiteral("DEV_NAME=a=b") << QStringLiteral("a=b");
    QTest::newRow("no equals") << QStringLiteral("garbage") << QStringLiteral("garbage");
    QTest::newRow("equals last") << QStringLiteral("SS_OCTETS_UP=") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLinkDatagram::valueFromSection()
{
    QFETCH(QString, section);
    QFETCH(QString, value);
    QCOMPARE(LinkDatagram::getValueFromSection(section), value);
}

void TestLinkDatagram::strBuffSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint16>("size");
    QTest::newRow("ascii") << QStringLiteral("abc") << quint16(3);
    // The size counts UTF-8 bytes, not characters: two Chinese characters take 3 bytes each, and
    // the emoji takes 4 although it is two QChars.
    QTest::newRow("chinese") << QStringLiteral("张三") << quint16(6);
    QTest::newRow("emoji") << QStringLiteral("\U0001F4F1") << quint16(4);
    QTest::newRow("65535") << QString(65535, u'x') << quint16(65535);
    // The result has 16 bits, so 65536 bytes come out as 0. Callers can't tell such a text from an
    // empty one.
    QTest::newRow("65536 wraps") << QString(65536, u'x') << quint16(0);
}

void TestLinkDatagram::strBuffSize()
{
    QFETCH(QString, text);
    QFETCH(quint16, size);
    QCOMPARE(LinkDatagram::getStrBuffSize(text), size);
}

void TestLinkDatagram::randomFactor_data()
{
    QTest::addColumn<quint32>("draw");
    QTest::addColumn<quint16>("factor");
    // The factor is r = draw % 65535 + 1 with its two bytes swapped. Draw 0 gives r = 1 = 0x0001,
    // swapped 0x0100 = 256. As r runs from 1 to 65535, neither it nor the swapped value can be 0,
    // which the client treats as no factor.
    QTest::newRow("r = 1") << quint32(0) << quint16(256);
    QTest::newRow("r = 0x1234") << quint32(0x1233) << quint16(0x3412);
    QTest::newRow("r = 0xffff") << quint32(65534) << quint16(0xFFFF);
    QTest::newRow("wraps to r = 1") << quint32(65535) << quint16(256);
    QTest::newRow("r = 0x0100") << quint32(0xFF) << quint16(0x0001);
    QTest::newRow("max draw") << quint32(0xFFFFFFFF) << quint16(256); // 2^32 - 1 = 65537 * 65535
}

void TestLinkDatagram::randomFactor()
{
    QFETCH(quint32, draw);
    QFETCH(quint16, factor);
    QCOMPARE(ZemiroClient::randomFactorFrom(draw), factor);
    // The real random source can't be predicted, so just the rule that matters is sampled: no
    // factor is 0.
    for (int i = 0; i < 1000; ++i)
        QVERIFY(ZemiroClient::getRandomFactor() != 0);
}

void TestLinkDatagram::typeNames()
{
    // Each type in the range has to survive the way to its name and back.
    for (quint16 t = LinkDatagram::ReqLink; t <= LinkDatagram::ReqOcts; ++t)
        QCOMPARE(LinkDatagram::typeFromName(LinkDatagram::typeName(t)), t);
    // A number as text is accepted too. An unknown name gives 0, and so does 70000, which is
    // refused for not fitting 16 bits instead of being cut to 4464.
    QCOMPARE(LinkDatagram::typeFromName(QStringLiteral("7")), quint16(7));
    QCOMPARE(LinkDatagram::typeFromName(QStringLiteral("reqNothing")), quint16(0));
    QCOMPARE(LinkDatagram::typeFromName(QStringLiteral("70000")), quint16(0));
}

QTEST_GUILESS_MAIN(TestLinkDatagram)
#include "tst_link_datagram.moc"
