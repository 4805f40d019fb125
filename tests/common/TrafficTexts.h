/*
 * Fills QtTest tables with inputs and the exact texts a formatter has to give for them. A test's
 * _data function calls one of the two functions, which adds the columns first and then the rows.
 * Many values sit on borders where a field carries over, a unit changes or rounding decides.
 */
#pragma once

// The connect time and byte count texts the companion screen and the command line show, as
// QtTest rows: columns seconds/octs and text.

#include <QString>
#include <QTest>

#include <limits>

namespace testsupport {

inline void addFormatTimeRows()
{
    QTest::addColumn<qint32>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00:00:00";
    QTest::newRow("59") << 59 << "00:00:59";
    QTest::newRow("one minute") << 60 << "00:01:00";
    QTest::newRow("just under an hour") << 3599 << "00:59:59";
    QTest::newRow("3661") << 3661 << "01:01:01";
    QTest::newRow("100 hours") << 360000 << "100:00:00";
    // 2147483647 seconds are 596523 hours and 847 seconds, which is 14 minutes and 7 seconds; the
    // hours may take more than two digits.
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << "596523:14:07";
}

inline void addFormatOctsRows()
{
    QTest::addColumn<quint64>("octs");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0 B";
    QTest::newRow("1023") << quint64(1023) << "1023 B";
    QTest::newRow("1024") << quint64(1024) << "1.00 KB";
    QTest::newRow("1536") << quint64(1536) << "1.50 KB";
    QTest::newRow("rounded down to two decimals") << quint64(1029) << "1.00 KB";
    QTest::newRow("rounded up to two decimals") << quint64(1035) << "1.01 KB";
    // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which prints as 1024.00 KB
    // and not as 1.00 MB.
    QTest::newRow("just under 1 MB") << quint64((1 << 20) - 1) << "1024.00 KB";
    QTest::newRow("1 MB") << (quint64(1) << 20) << "1.00 MB";
    QTest::newRow("just under 1 GB") << (quint64(1) << 30) - 1 << "1024.00 MB";
    QTest::newRow("3 x 2^29") << quint64(3) * (quint64(1) << 29) << "1.50 GB";
    QTest::newRow("beyond 32 bits") << (quint64(5) << 32) << "20.00 GB";
    // GB is the last unit: 2^64 / 2^30 is 2^34, or 17179869184.
    QTest::newRow("largest") << std::numeric_limits<quint64>::max() << "17179869184.00 GB";
}

} // namespace testsupport
