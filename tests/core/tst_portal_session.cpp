// The portal session's rules that the login screen, the online page and the command line share:
// which credentials are sent at all, and how far apart the re-login tries are.

#include <QTest>

#include "portal/PortalSession.h"

// Qt Test runs each test slot once per row of the table its _data partner fills, so a new case is
// just one more row. Both rules are called through the class name, so no session object or login
// is needed.
class TestPortalSession : public QObject
{
    Q_OBJECT

private slots:
    void credentialsAcceptable_data();
    void credentialsAcceptable();
    void reloginDelay_data();
    void reloginDelay();
};

void TestPortalSession::credentialsAcceptable_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("eleven digits, 133") << QStringLiteral("13300000000") << QStringLiteral("secret") << true;
    // The three digits alone are enough: an account of only "177" must pass, so neither the length
    // nor the remaining digits may decide.
    for (const char *prefix : { "177", "133", "153", "189", "180", "181" })
        QTest::addRow("prefix %s alone", prefix) << QString::fromLatin1(prefix) << QStringLiteral("x") << true;
    QTest::newRow("other prefix 130") << QStringLiteral("13000000000") << QStringLiteral("secret") << false;
    // The leading space moves the prefix to index 1, so the account must not be trimmed before the
    // check.
    QTest::newRow("prefix not at the start") << QStringLiteral(" 13300000000") << QStringLiteral("secret") << false;
    QTest::newRow("empty account") << QString() << QStringLiteral("secret") << false;
    QTest::newRow("empty password") << QStringLiteral("13300000000") << QString() << false;
    // Spaces, tabs, U+3000 and U+00A0 all count as blank, but the line feed further down does not.
    // QString::trimmed() would strip the line feed too and fail that row.
    QTest::newRow("three spaces") << QStringLiteral("13300000000") << QStringLiteral("   ") << false;
    QTest::newRow("tab and space") << QStringLiteral("13300000000") << QStringLiteral("\t ") << false;
    QTest::newRow("ideographic space") << QStringLiteral("13300000000") << QStringLiteral("\u3000") << false;
    QTest::newRow("no-break space") << QStringLiteral("13300000000") << QStringLiteral("\u00a0") << false;
    QTest::newRow("a line break is not blank") << QStringLiteral("13300000000") << QStringLiteral("\n") << true;
    QTest::newRow("spaces around") << QStringLiteral("13300000000") << QStringLiteral(" pw ") << true;
}

void TestPortalSession::credentialsAcceptable()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, acceptable);
    QCOMPARE(PortalSession::credentialsAcceptable(account, password), acceptable);
}

void TestPortalSession::reloginDelay_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("delayMs");
    // Attempts count from zero and each one doubles the delay: attempt 5 gives 1000 * 32 = 32000
    // ms.
    QTest::newRow("first") << 0 << 1000;
    QTest::newRow("second") << 1 << 2000;
    QTest::newRow("third") << 2 << 4000;
    QTest::newRow("sixth") << 5 << 32000;
    // Doubling would give 1000 * 64 = 64000 here, the first value above the 60000 ms ceiling.
    QTest::newRow("seventh, capped") << 6 << 60000;
    QTest::newRow("tenth") << 9 << 60000;
    // 1000 * 2^40 does not fit in an int, so the ceiling has to hold without first computing the
    // doubled value in that type.
    QTest::newRow("far beyond") << 40 << 60000;
}

void TestPortalSession::reloginDelay()
{
    QFETCH(int, attempt);
    QFETCH(int, delayMs);
    QCOMPARE(PortalSession::reloginDelayMs(attempt), delayMs);
}

QTEST_GUILESS_MAIN(TestPortalSession)
#include "tst_portal_session.moc"
