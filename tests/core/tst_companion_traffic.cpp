// The companion screen's traffic accounting and its texts, without any screen.

#include <QTest>

#include <limits>

#include "common/TrafficTexts.h"
#include "companion/TrafficCounter.h"

using Answers = QList<QPair<qint64, qint64>>;
// The alias keeps the comma of QPair's template arguments out of this one-argument macro. The
// metatype lets a list of answers travel through QVariant, as a test data column needs.
Q_DECLARE_METATYPE(Answers)

class TestCompanionTraffic : public QObject
{
    Q_OBJECT

private slots:
    void formatTime_data();
    void formatTime();
    void formatOcts_data();
    void formatOcts();
    void answers_data();
    void answers();
    void newConnectionKeepsTheTotal();
    void storedTotalAndUnsavedOcts();
};

void TestCompanionTraffic::formatTime_data()
{
    // The shared rows have to fill columns named "seconds" (qint32) and "text" (QString), because
    // QFETCH looks them up by name and type at run time.
    testsupport::addFormatTimeRows();
}

void TestCompanionTraffic::formatTime()
{
    QFETCH(qint32, seconds);
    QFETCH(QString, text);
    QCOMPARE(TrafficCounter::FormatTimeStr(seconds), text);
}

void TestCompanionTraffic::formatOcts_data()
{
    testsupport::addFormatOctsRows();
}

void TestCompanionTraffic::formatOcts()
{
    QFETCH(quint64, octs);
    QFETCH(QString, text);
    QCOMPARE(TrafficCounter::FormatOctsStr(octs), text);
}

void TestCompanionTraffic::answers_data()
{
    constexpr qint64 maxSigned = std::numeric_limits<qint64>::max();
    constexpr quint64 maxCount = std::numeric_limits<quint64>::max();
    QTest::addColumn<quint64>("stored");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<qint32>("linkTimes");
    QTest::addColumn<quint64>("up");
    QTest::addColumn<quint64>("down");
    QTest::addColumn<quint64>("total");

    QTest::newRow("no answer") << quint64(77) << Answers {} << 0 << quint64(0) << quint64(0) << quint64(77);
    // Up is 100 + 10 = 110 and down is 50 + 0, so the total is 1000 + 160 = 1160.
    QTest::newRow("two answers") << quint64(1000) << Answers { { 100, 50 }, { 10, 0 } } << 2 << quint64(110)
                                 << quint64(50) << quint64(1160);
    QTest::newRow("empty answers still count seconds")
        << quint64(0) << Answers { { 0, 0 }, { 0, 0 }, { 0, 0 } } << 3 << quint64(0) << quint64(0) << quint64(0);
    // Each direction is clamped on its own: the -5 adds nothing while the 40 beside it still
    // counts. Converted to unsigned instead, -1 would become the largest count.
    QTest::newRow("negative counts as nothing")
        << quint64(0) << Answers { { -5, 40 }, { std::numeric_limits<qint64>::min(), -1 } } << 2 << quint64(0)
        << quint64(40) << quint64(40);
    QTest::newRow("beyond 32 bits") << (quint64(1) << 32) << Answers { { qint64(1) << 32, qint64(3) << 31 } } << 1
                                    << (quint64(1) << 32) << (quint64(3) << 31)
                                    << (quint64(1) << 32) * 2 + (quint64(3) << 31);
    // Two maxSigned make 2^64 - 2, one short of maxCount. The third answer pushes up past the
    // limit, while its 1 brings down exactly to it.
    QTest::newRow("counters stop at their largest value")
        << quint64(0) << Answers { { maxSigned, maxSigned }, { maxSigned, maxSigned }, { maxSigned, 1 } } << 3
        << maxCount << maxCount << maxCount;
    // The 12 new octets overshoot the 10 left in the total, yet up and down stay exact.
    QTest::newRow("total stops at its largest value")
        << maxCount - 10 << Answers { { 6, 6 } } << 1 << quint64(6) << quint64(6) << maxCount;
}

void TestCompanionTraffic::answers()
{
    QFETCH(quint64, stored);
    QFETCH(Answers, answers);
    QFETCH(qint32, linkTimes);
    QFETCH(quint64, up);
    QFETCH(quint64, down);
    QFETCH(quint64, total);
    TrafficCounter c;
    c.setStoredTotal(stored);
    c.startConnection();
    for (const auto &[u, d] : answers)
        c.addAnswer(u, d);
    QCOMPARE(c.linkTimes(), linkTimes);
    QCOMPARE(c.upOcts(), up);
    QCOMPARE(c.downOcts(), down);
    // A plain sum would wrap in the row where both directions stand at maxCount.
    QCOMPARE(c.connectionOcts(), TrafficCounter::saturatingAdd(up, down));
    QCOMPARE(c.totalOcts(), total);
}

void TestCompanionTraffic::newConnectionKeepsTheTotal()
{
    TrafficCounter c;
    c.setStoredTotal(500);
    c.startConnection();
    c.addAnswer(100, 50);
    // Restarting clears the connection's figures, but its 150 octets stay in the total and stay
    // unsaved.
    c.startConnection();
    QCOMPARE(c.linkTimes(), 0);
    QCOMPARE(c.connectionOcts(), quint64(0));
    QCOMPARE(c.totalOcts(), quint64(650));
    c.addAnswer(1, 2);
    QCOMPARE(c.totalOcts(), quint64(653));
    // Unsaved octets span both connections: 150 + 3.
    QCOMPARE(c.unsavedOcts(), quint64(153));
}

// What was counted while the stored total could not be read is kept when it is read later, and a
// stored total takes it in.
void TestCompanionTraffic::storedTotalAndUnsavedOcts()
{
    TrafficCounter c;
    c.startConnection();
    c.addAnswer(300, 200);
    QCOMPARE(c.totalOcts(), quint64(500));
    // Loading a stored total adds the 500 already counted to it instead of replacing them.
    c.setStoredTotal(10000);
    QCOMPARE(c.totalOcts(), quint64(10500));
    // The argument is the whole total written, not the increase. With nothing left unsaved, the
    // next stored total is taken as it is, without adding the 500 again.
    c.markStored(10500);
    QCOMPARE(c.unsavedOcts(), quint64(0));
    c.setStoredTotal(20000); // written meanwhile by another connection of the store
    QCOMPARE(c.totalOcts(), quint64(20000));
    c.addAnswer(1, 0);
    QCOMPARE(c.unsavedOcts(), quint64(1));
    QCOMPARE(c.totalOcts(), quint64(20001));
}

QTEST_GUILESS_MAIN(TestCompanionTraffic)
#include "tst_companion_traffic.moc"
