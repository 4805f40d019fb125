/*
 * Checks the link encryption in layers: triple DES in CBC mode, strict Base64, and then DESCrypt,
 * which combines the two on text. Known answers pin each layer to outside references, while the
 * later tests cover sizes, round trips and input that can't be read. Each test function runs once
 * for every row its _data function adds. The key and vector come from the AppConfig singleton,
 * which all tests share, so it is reset before every row and once more at the end.
 */
#include "link/DESCrypt.h"
#include "platform/core/AppConfig.h"
#include "platform/core/Crypto.h"

#include <QTest>

class TestLinkCipher : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row but after the _data function, so anything encrypted
    // while rows are being built uses the configuration the previous test left.
    void init() { AppConfig::instance().reset(); }
    void cleanupTestCase() { AppConfig::instance().reset(); }

    void tdeaKnownAnswers_data();
    void tdeaKnownAnswers();
    void base64Vectors_data();
    void base64Vectors();
    void base64RejectsNonCanonical_data();
    void base64RejectsNonCanonical();
    void payloadKnownAnswers_data();
    void payloadKnownAnswers();
    void wireSizes_data();
    void wireSizes();
    void roundTrip_data();
    void roundTrip();
    void unreadableInput_data();
    void unreadableInput();
};

// Single-block vectors run through CBC with a zero vector, where CBC equals ECB.
void TestLinkCipher::tdeaKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Three different 8-byte keys, so that mixing up their order in encrypt-decrypt-encrypt
    // changes the result.
    const QByteArray k3 = QByteArray::fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    // SP 800-67 worked example, block by block.
    QTest::newRow("sp800-67 block 1") << k3 << QByteArray("The qufc") << QByteArray::fromHex("A826FD8CE53B855F");
    QTest::newRow("sp800-67 block 2") << k3 << QByteArray("k brown ") << QByteArray::fromHex("CCE21C8112256FE6");
    QTest::newRow("sp800-67 block 3") << k3 << QByteArray("fox jump") << QByteArray::fromHex("68D5C05DD9B6B900");
    // SP 800-20 variable plaintext and variable key known answers (K1 = K2 = K3).
    const QByteArray odd = QByteArray::fromHex("010101010101010101010101010101010101010101010101");
    // With three equal keys the decrypt step undoes the first encryption, which leaves single DES.
    // Each 01 byte is seven zero key bits plus the odd parity bit.
    QTest::newRow("sp800-20 vp 1") << odd << QByteArray::fromHex("8000000000000000")
                                   << QByteArray::fromHex("95F8A5E5DD31D900");
    QTest::newRow("sp800-20 vp 2") << odd << QByteArray::fromHex("4000000000000000")
                                   << QByteArray::fromHex("DD7F121CA5015619");
    QTest::newRow("sp800-20 vp 3") << odd << QByteArray::fromHex("2000000000000000")
                                   << QByteArray::fromHex("2E8653104F3834EA");
    const QByteArray vk = QByteArray::fromHex("8001010101010101").repeated(3);
    QTest::newRow("sp800-20 vk 1") << vk << QByteArray(8, '\0') << QByteArray::fromHex("95A8D72813DAA94D");
}

void TestLinkCipher::tdeaKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    const QByteArray iv(8, '\0');
    const QByteArray out = Crypto::tripleDesCbcEncrypt(key, iv, plain);
    QCOMPARE(out.size(), 16); // the block plus a full padding block
    // Only the first block is in the published vectors; the second is the encrypted padding.
    QCOMPARE(out.left(8).toHex(), cipher.toHex());
    // A failed decryption yields "?", which no row uses as plain text, so it shows up as an
    // ordinary mismatch.
    QCOMPARE(Crypto::tripleDesCbcDecrypt(key, iv, out).value_or(QByteArray("?")), plain);
}

void TestLinkCipher::base64Vectors_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("encoded");
    // RFC 4648 section 10.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
    // The bits 11111011 11111111 split into 62, 63 and 60, giving "+", "/" and "8": both
    // characters in which the standard and URL alphabets differ.
    QTest::newRow("high bits") << QByteArray::fromHex("fbff") << QByteArray("+/8=");
}

void TestLinkCipher::base64Vectors()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, encoded);
    QCOMPARE(Base64::encode(plain), encoded);
    // For the empty row this also requires a present but empty value, since a missing one would
    // become "?".
    QCOMPARE(Base64::decode(encoded).value_or(QByteArray("?")), plain);
}

void TestLinkCipher::base64RejectsNonCanonical_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no padding") << QByteArray("Zg");
    QTest::newRow("short padding") << QByteArray("Zg=");
    QTest::newRow("three pad") << QByteArray("Z===");
    // "g" is 100000 and "h" is 100001. The last four bits lie beyond the single byte, so a lax
    // decoder would read both texts as "f".
    QTest::newRow("unused bits set") << QByteArray("Zh==");
    QTest::newRow("padding inside") << QByteArray("Zg==Zm8=");
    QTest::newRow("url alphabet") << QByteArray("-_8=");
    QTest::newRow("line break") << QByteArray("Zm9v\nYmFy");
    // Four characters long, so a length check alone would let it through.
    QTest::newRow("space") << QByteArray("Zm9 ");
}

void TestLinkCipher::base64RejectsNonCanonical()
{
    QFETCH(QByteArray, text);
    QVERIFY(!Base64::decode(text).has_value());
}

void TestLinkCipher::payloadKnownAnswers_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("cipher");
    // Reference values from the openssl command line (des-ede3-cbc) with the key and vector below.
    QTest::newRow("link request") << QStringLiteral("A=4660") << QStringLiteral("DSosUvdle1c=");
    // Empty text still encrypts to one whole block of padding, hence 12 characters.
    QTest::newRow("empty") << QString() << QStringLiteral("O6JlZVzDLSE=");
    // Each Chinese character takes three bytes in UTF-8, so the text is 89 bytes, padded to 96 and
    // encoded as 128 characters without "=". Another text encoding would not match the reference.
    QTest::newRow("login with a Chinese name")
        << QStringLiteral("IP=192.168.137.23&ID=0123456789ABCDEF0123456789ABCDEF&DEV_NAME=张三的iPhone&DEV_TYPE=2")
        << QStringLiteral(
               "aVuRUTnOWM1kQ520AdRZzCXM8tabJllBqE+kZkRurSjHGzccLIojW6M/2yQfC1G/JXlzT0p2JMbr58XwT+IirymLTyPGGuoIVF"
               "YNgDIsRHP5oGu/fg1k9ErcMniv7ysO");
}

void TestLinkCipher::payloadKnownAnswers()
{
    QFETCH(QString, plain);
    QFETCH(QString, cipher);
    // Set again for every row, because init() has just reset the configuration. The 24 characters
    // supply three 8-byte DES keys, and the vector fills one 8-byte block.
    QVERIFY(AppConfig::instance().set(QStringLiteral("companion/key"), QStringLiteral("0123456789ABCDEFGHIJKLMN")));
    QVERIFY(AppConfig::instance().set(QStringLiteral("companion/iv"), QStringLiteral("12345678")));
    QCOMPARE(DESCrypt().des_Encrypt(plain), cipher);
    QCOMPARE(DESCrypt().des_Decrypt(cipher).value_or(QStringLiteral("?")), plain);
}

void TestLinkCipher::wireSizes_data()
{
    QTest::addColumn<int>("plainBytes");
    QTest::addColumn<int>("base64Chars");
    QTest::addColumn<QString>("ending");
    // Padding adds 1 to 8 bytes, and Base64 then turns each started group of three into four
    // characters. So 7 bytes become 8 and then 12 characters, while 8 bytes become 16 and then 24.
    // For 100 bytes it is 104, 35 groups and 140 characters.
    QTest::newRow("0") << 0 << 12 << QStringLiteral("=");
    QTest::newRow("6") << 6 << 12 << QStringLiteral("=");
    QTest::newRow("7") << 7 << 12 << QStringLiteral("=");
    QTest::newRow("8") << 8 << 24 << QStringLiteral("==");
    QTest::newRow("15") << 15 << 24 << QStringLiteral("==");
    QTest::newRow("16") << 16 << 32 << QString();
    QTest::newRow("100") << 100 << 140 << QStringLiteral("=");
}

void TestLinkCipher::wireSizes()
{
    QFETCH(int, plainBytes);
    QFETCH(int, base64Chars);
    QFETCH(QString, ending);
    // "x" is one byte in UTF-8, so the character count equals the byte count.
    const QString out = DESCrypt().des_Encrypt(QString(plainBytes, u'x'));
    QCOMPARE(out.size(), base64Chars);
    QCOMPARE(Base64::decode(out.toLatin1())->size(), 8 * (plainBytes / 8 + 1));
    if (ending.isEmpty())
        QVERIFY(!out.endsWith(u'='));
    else
        QVERIFY(out.endsWith(ending) && !out.endsWith(u'=' + ending));
}

void TestLinkCipher::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("SS_OCTETS_UP=10&SS_OCTETS_DOWN=20");
    QTest::newRow("chinese") << QStringLiteral("DEV_NAME=王小明的 iPad");
    // A surrogate pair in QString but one four-byte sequence in UTF-8, so the halves must be
    // converted together.
    QTest::newRow("emoji") << QStringLiteral("DEV_NAME=\U0001F4F1 phone");
    QTest::newRow("block edge") << QStringLiteral("12345678");
    // 5000 characters of two bytes each make 10000 bytes, exactly 1250 blocks, so a whole padding
    // block follows.
    QTest::newRow("long") << QString(5000, u'é');
}

void TestLinkCipher::roundTrip()
{
    QFETCH(QString, plain);
    const QString once = DESCrypt().des_Encrypt(plain);
    QCOMPARE(DESCrypt().des_Encrypt(plain), once); // fixed key and vector: deterministic
    const std::optional<QString> back = DESCrypt().des_Decrypt(once);
    QVERIFY(back.has_value());
    QCOMPARE(*back, plain);
}

void TestLinkCipher::unreadableInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("hasText"); // empty text vs no text at all
    const QString good = DESCrypt().des_Encrypt(QStringLiteral("RES=1"));
    // Five bytes of text give 12 characters ending in one "=", which the cut removes.
    QTest::newRow("11 chars, no padding") << good.left(11) << true;
    QTest::newRow("not base64") << QStringLiteral("!!!!!!!!!!!!") << true;
    // Valid Base64, but it decodes to 7 bytes, less than one cipher block.
    QTest::newRow("not whole blocks") << QString::fromLatin1(Base64::encode("1234567")) << true;
    QTest::newRow("empty input") << QString() << true;
    // One block of "RES=1zzz": its last byte is no valid padding length.
    const QByteArray twoBlocks = Base64::decode(DESCrypt::encryptBytes("RES=1zzz")).value();
    // In CBC a block decrypts without the ones after it, so the text comes back intact and only
    // the padding check can fail: "z" is 122, far above the largest padding length of 8.
    QTest::newRow("bad padding") << QString::fromLatin1(Base64::encode(twoBlocks.left(8))) << true;
    // These rows use encryptBytes to encrypt raw bytes that aren't valid UTF-8. Here C3 opens a
    // two-byte sequence, but 28 can't continue it.
    QTest::newRow("invalid utf-8") << QString::fromLatin1(DESCrypt::encryptBytes("P=5\xC3\x28")) << false;
    QTest::newRow("lone surrogate utf-8") << QString::fromLatin1(DESCrypt::encryptBytes("P=\xED\xA0\x80")) << false;
    // C0 AF spells "/" in two bytes where UTF-8 allows only the one-byte form.
    QTest::newRow("overlong utf-8") << QString::fromLatin1(DESCrypt::encryptBytes("P=\xC0\xAF")) << false;
}

// Two kinds of failure stay distinct: input that can't be decrypted gives an empty string, while
// input that decrypts to invalid UTF-8 gives no value.
void TestLinkCipher::unreadableInput()
{
    QFETCH(QString, input);
    QFETCH(bool, hasText);
    const std::optional<QString> out = DESCrypt().des_Decrypt(input);
    QCOMPARE(out.has_value(), hasText);
    if (out)
        QVERIFY(out->isEmpty());
}

QTEST_GUILESS_MAIN(TestLinkCipher)
#include "tst_link_cipher.moc"
