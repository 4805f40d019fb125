/*
 * Drives the application log from outside: messages go in through qInfo and qWarning and come back
 * as entries from AppLog::query or as formatted lines from SystemUtilities::getAppLog. Qt Test
 * runs init() before and cleanup() after each test function and data row, so each begins with a
 * new sandbox and an empty echo list. In between, two message handlers are stacked: the log on top
 * and collect() below it, which fills g_echoed with what the log hands on. Some tests write to,
 * replace or block the log files themselves to pin down what reading and rotation must withstand.
 * Lookups of network interface addresses are checked here as well.
 */
#include <QtTest>

#include "common/Sandbox.h"
#include "platform/core/AppConfig.h"
#include "platform/core/AppLog.h"
#include "platform/core/NetInterfaces.h"
#include "support/SystemUtilities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

// Several tests spell this name out again, among them the pattern in lineFormat() and the
// hand-written log lines, so a change here has to be repeated there.
const QString kSender = QStringLiteral("Kelvara");

QStringList g_echoed;
// Qt calls a message handler on the thread that logs, and concurrentWritersAndReader() logs from
// several threads at once, so appending needs the lock. The tests read the list without it, at
// points where no other thread is logging.
QMutex g_echoMutex;
// Keeps only the text and passes nothing on, which makes g_echoed the end of the handler chain
// while a test runs.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_echoMutex);
    g_echoed.append(message);
}

// Picks the value under the "Message" key of each entry. An entry without that key adds nothing,
// so the size of the result counts messages rather than entries.
QStringList messages(const QList<AppLog::Entry> &entries)
{
    QStringList out;
    for (const AppLog::Entry &entry : entries) {
        for (const auto &pair : entry) {
            if (pair.first == QLatin1String("Message"))
                out.append(pair.second);
        }
    }
    return out;
}

} // namespace

class TestDataAppLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entriesKeepKeysInOrderAndEcho();
    void lineFormat();
    void senderFilterAndNoCondition();
    void verboseAndNothingFound();
    void textsRoundTrip_data();
    void textsRoundTrip();
    void damagedLinesArePassedOver();
    void entryAfterCutShortLineKept();
    void logIsBoundedAndPrivate();
    void concurrentWritersAndReader();
    void interfaceAddresses();
    void configuredWifiInterface();
    void unwritableLogFolder();
    void hostileLogFiles_data();
    void hostileLogFiles();

private:
    std::unique_ptr<Sandbox> m_sandbox;
    // The handler that was active before collect(), held so that cleanup() can put it back.
    QtMessageHandler m_previous = nullptr;
};

void TestDataAppLog::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    g_echoed.clear();
    // The order matters: the log hands messages to the handler it finds in place, so collect() has
    // to be there before AppLog::install runs.
    m_previous = qInstallMessageHandler(collect);
    AppLog::install(kSender);
}

void TestDataAppLog::cleanup()
{
    // Taken down in the reverse order of init(). The sandbox goes last, so the log is already
    // uninstalled when its folder disappears.
    AppLog::uninstall();
    qInstallMessageHandler(m_previous);
    m_sandbox.reset();
}

void TestDataAppLog::entriesKeepKeysInOrderAndEcho()
{
    qInfo("hello");
    qWarning("careful %d", 3);
    const QList<AppLog::Entry> entries = AppLog::query(kSender);
    QCOMPARE(entries.size(), 2);
    for (const AppLog::Entry &entry : entries) {
        // Exactly four pairs, read by position: an entry is an ordered list and not a map, and a
        // key added or moved would fail here.
        QCOMPARE(entry.size(), 4);
        QCOMPARE(entry.at(0), qMakePair(QStringLiteral("Sender"), kSender));
        QCOMPARE(entry.at(1).first, QStringLiteral("Level"));
        QCOMPARE(entry.at(2).first, QStringLiteral("Time"));
        QVERIFY(QDateTime::fromString(entry.at(2).second, Qt::ISODateWithMs).isValid());
        QCOMPARE(entry.at(3).first, QStringLiteral("Message"));
    }
    QCOMPARE(entries.at(0).at(1).second, QStringLiteral("Info"));
    QCOMPARE(entries.at(1).at(1).second, QStringLiteral("Warning"));
    QCOMPARE(messages(entries), (QStringList { QStringLiteral("hello"), QStringLiteral("careful 3") }));
    // Still handed on to the handler that was there before.
    QCOMPARE(g_echoed, (QStringList { QStringLiteral("hello"), QStringLiteral("careful 3") }));
    // The slash is part of the prefix so that a sibling folder whose name merely begins with the
    // library path does not pass.
    QVERIFY(AppLog::logFilePath().startsWith(m_sandbox->library() + QLatin1Char('/')));
}

void TestDataAppLog::lineFormat()
{
    qInfo("first");
    // One second of slack on either side of the call. The stamp in the line has whole seconds, so
    // the milliseconds are also taken off this bound below: with 12:00:04.700 here, a stamp of
    // 12:00:04 is still accepted.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QStringList lines = SystemUtilities::getAppLog(kSender, false);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    // "first", then the query line the call itself wrote.
    QCOMPARE(lines.size(), 2);
    // The pattern also fixes the space at the very end of a line. The message group is greedy but
    // has to leave that last space to the pattern, so the captured text comes without it.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) \\+0000 Sender: Kelvara Level: Info Time: \\S+ Message: (.*) $"));
    QStringList texts;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = form.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // The parsed value starts out as local time. Setting the zone afterwards keeps the clock
        // digits and only changes what they mean, which is right because the line says +0000.
        QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        stamp.setTimeZone(QTimeZone::utc());
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
        texts.append(match.captured(2));
    }
    QCOMPARE(texts, (QStringList { QStringLiteral("first"), QStringLiteral("query log for the app Kelvara") }));
    // Every line carries the moment of the query, not of the message.
    QCOMPARE(lines.at(0).left(25), lines.at(1).left(25));
}

void TestDataAppLog::senderFilterAndNoCondition()
{
    qInfo("mine");
    // Installing again while the log is active changes the sender for the messages that follow;
    // the entry already written keeps its own.
    AppLog::install(QStringLiteral("Other"));
    qInfo("theirs");
    AppLog::install(kSender);
    QCOMPARE(messages(AppLog::query(kSender)), QStringList { QStringLiteral("mine") });
    QCOMPARE(messages(AppLog::query(QStringLiteral("Other"))), QStringList { QStringLiteral("theirs") });
    // The sender is compared with case, so the lower-case spelling finds nothing.
    QCOMPARE(messages(AppLog::query(QStringLiteral("kelvara"))), QStringList());
    // Without a sender: every entry, and no query line is written.
    const QStringList all = SystemUtilities::getAppLog(QString(), false);
    QCOMPARE(all.size(), 2);
    QCOMPARE(messages(AppLog::query(std::nullopt)), (QStringList { QStringLiteral("mine"), QStringLiteral("theirs") }));
}

void TestDataAppLog::verboseAndNothingFound()
{
    // The query line is logged under the installed sender and not under the one asked for. That is
    // why "Nobody" has no entries even after the call, while both lines turn up under kSender.
    QCOMPARE(SystemUtilities::getAppLog(QStringLiteral("Nobody"), false), QStringList());
    QCOMPARE(messages(AppLog::query(kSender)),
        (QStringList { QStringLiteral("query log for the app Nobody"), QStringLiteral("-->no log file found!") }));
    AppLog::clear();

    qInfo("one");
    const QStringList quiet = SystemUtilities::getAppLog(kSender, false);
    QCOMPARE(quiet.size(), 2);
    QCOMPARE(messages(AppLog::query(kSender)),
        (QStringList { QStringLiteral("one"), QStringLiteral("query log for the app Kelvara") }));

    const QStringList loud = SystemUtilities::getAppLog(kSender, true);
    // The verbose call returns "one" and the two query lines. It then logs one "log entry" line
    // for each of these, after the result was taken, which makes 3 + 3 = 6 entries in the check
    // below.
    QCOMPARE(loud.size(), 3);
    const QStringList after = messages(AppLog::query(kSender));
    QCOMPARE(after.size(), 6); // one, query, query, three "log entry" lines
    for (int i = 3; i < 6; ++i)
        QVERIFY2(after.at(i).startsWith(QStringLiteral("log entry Sender: Kelvara Level: Info Time: ")),
            qPrintable(after.at(i)));
}

void TestDataAppLog::textsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    // The log holds one entry per line, so a raw line break in a message has to be stored in
    // another form or it would split the entry in two.
    QTest::newRow("line breaks and tabs") << "a\nb\tc\r\n";
    QTest::newRow("json-looking") << "[\"Sender\",\"x\"]\\\"";
    QTest::newRow("chinese") << QStringLiteral("\u8fde\u63a5\u5931\u8d25");
    QTest::newRow("empty") << "";
}

void TestDataAppLog::textsRoundTrip()
{
    QFETCH(QString, text);
    // Without noquote() QDebug would add quotes and escape the line breaks itself, and the raw
    // characters would never reach the log. For the empty row the expected list has one empty
    // text, not zero texts.
    qInfo().noquote() << text;
    QCOMPARE(messages(AppLog::query(kSender)), QStringList { text });
}

void TestDataAppLog::damagedLinesArePassedOver()
{
    qInfo("before");
    {
        QFile file(AppLog::logFilePath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("[[\"Sender\",\"Kelvara\"],[\"Level\",\"In"); // cut short by a crash
        // The leading line break ends the cut-off entry. The other two lines are valid JSON of the
        // wrong shape: an object instead of a list, and a pair with a key but no value. The break
        // at the end lets "after" begin on a line of its own.
        file.write("\n{\"not\":\"an entry\"}\n[[\"Sender\"]]\n");
    }
    qInfo("after");
    QCOMPARE(messages(AppLog::query(kSender)), (QStringList { QStringLiteral("before"), QStringLiteral("after") }));
}

void TestDataAppLog::entryAfterCutShortLineKept()
{
    // The process died in the middle of a line: the next run's first entry must not join it.
    qInfo("before");
    {
        QFile file(AppLog::logFilePath());
        QVERIFY(file.open(QIODevice::Append));
        // No line break follows here, unlike in damagedLinesArePassedOver(), so the writer itself
        // has to notice the open line and end it before adding "after".
        file.write("[[\"Sender\",\"Kelvara\"],[\"Level\",\"In");
    }
    qInfo("after");
    QCOMPARE(messages(AppLog::query(kSender)), (QStringList { QStringLiteral("before"), QStringLiteral("after") }));
}

void TestDataAppLog::logIsBoundedAndPrivate()
{
    const QString filler(1000, QLatin1Char('x'));
    // 1200 messages of over 1000 characters come to more than 1.2 million bytes, against a bound
    // of 524288 for both files together. Old entries therefore must have been dropped by the end.
    for (int i = 0; i < 1200; ++i)
        qInfo("%d %s", i, qPrintable(filler));
    const QString path = AppLog::logFilePath();
    const qint64 total = QFileInfo(path).size() + QFileInfo(path + QStringLiteral(".1")).size();
    QVERIFY2(total <= 512 * 1024, qPrintable(QString::number(total)));
    QVERIFY(QFileInfo(path).size() <= 256 * 1024);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    const QStringList kept = messages(AppLog::query(kSender));
    QVERIFY(!kept.isEmpty());
    QVERIFY(kept.last().startsWith(QStringLiteral("1199 ")));
    // The number is compared with its space, so that "0 " means message 0 alone.
    QVERIFY(!kept.first().startsWith(QStringLiteral("0 ")));
    // Oldest first, without gaps.
    for (int i = 1; i < kept.size(); ++i)
        QCOMPARE(kept.at(i).section(QLatin1Char(' '), 0, 0).toInt(),
            kept.at(i - 1).section(QLatin1Char(' '), 0, 0).toInt() + 1);
}

void TestDataAppLog::concurrentWritersAndReader()
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // thread runs.
        writers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                qInfo("thread %d message %d", t, i);
        });
    }
    std::thread reader([] {
        for (int i = 0; i < 20; ++i)
            SystemUtilities::getAppLog(QStringLiteral("Kelvara"), false);
    });
    for (std::thread &writer : writers)
        writer.join();
    reader.join();
    const QStringList all = messages(AppLog::query(kSender));
    // The reader's calls log query lines of their own among the messages. The pattern leaves those
    // out, so the count is exactly 4 * 200 = 800.
    QCOMPARE(all.filter(QRegularExpression(QStringLiteral("^thread \\d message \\d+$"))).size(), kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) {
        const QStringList own = all.filter(QRegularExpression(QStringLiteral("^thread %1 ").arg(t)));
        QCOMPARE(own.size(), kEach);
        // Threads may interleave freely, but the last entry of each one has to be its last
        // message, 199.
        QCOMPARE(own.last(), QStringLiteral("thread %1 message %2").arg(t).arg(kEach - 1));
    }
}

void TestDataAppLog::interfaceAddresses()
{
    QCOMPARE(SystemUtilities::ipAddressForInterface(QStringLiteral("lo")),
        std::optional<QString>(QStringLiteral("127.0.0.1")));
    // Interface names are matched with case, and an unknown or missing name gives no value rather
    // than an empty text.
    QCOMPARE(SystemUtilities::ipAddressForInterface(QStringLiteral("LO")), std::nullopt);
    QCOMPARE(SystemUtilities::ipAddressForInterface(QStringLiteral("no-such-if0")), std::nullopt);
    QCOMPARE(SystemUtilities::ipAddressForInterface(QString()), std::nullopt);
    QCOMPARE(SystemUtilities::getIPAddressForWifi(), SystemUtilities::ipAddressForWifi());
}

void TestDataAppLog::configuredWifiInterface()
{
    // Naming the loopback interface as the Wi-Fi one gives a known address, so the test does not
    // depend on the machine having Wi-Fi.
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo")));
    QCOMPARE(NetInterfaces::wifiInterfaceName(), QStringLiteral("lo"));
    QCOMPARE(SystemUtilities::getIPAddressForWifi(), std::optional<QString>(QStringLiteral("127.0.0.1")));
    QVERIFY(NetInterfaces::isWifiReachable());
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("no-such-if0")));
    QCOMPARE(SystemUtilities::getIPAddressForWifi(), std::nullopt);
    QVERIFY(!NetInterfaces::isWifiReachable());
    AppConfig::instance().reset();
}

// A Library that is a plain file: messages still reach stderr, nothing is kept, nothing breaks.
void TestDataAppLog::unwritableLogFolder()
{
    // A plain file in place of the folder makes every attempt to create something below it fail,
    // even for root, whom permission bits would not stop.
    QVERIFY(QDir(m_sandbox->library()).removeRecursively());
    QFile blocker(m_sandbox->library());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qInfo("lost");
    QCOMPARE(g_echoed, QStringList { QStringLiteral("lost") });
    QString error;
    QCOMPARE(AppLog::query(kSender, &error).size(), 0);
    QCOMPARE(SystemUtilities::getAppLog(kSender, false), QStringList());
}

void TestDataAppLog::hostileLogFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // With rotate set, the log is first filled almost to its limit, so that the planted object is
    // met while renaming and not only while opening.
    QTest::addColumn<bool>("rotate");
    QTest::newRow("link at app.log") << "app.log"
                                     << "symlink" << false;
    QTest::newRow("FIFO at app.log") << "app.log"
                                     << "fifo" << false;
    QTest::newRow("second name at app.log") << "app.log"
                                            << "hardlink" << false;
    QTest::newRow("another user's app.log") << "app.log"
                                            << "foreign" << false;
    QTest::newRow("link at app.log.1") << "app.log.1"
                                       << "symlink" << false;
    QTest::newRow("FIFO at app.log.1") << "app.log.1"
                                       << "fifo" << false;
    QTest::newRow("link at app.log.1, then rotation") << "app.log.1"
                                                      << "symlink" << true;
    QTest::newRow("folder at app.log.1, then rotation") << "app.log.1"
                                                        << "folder" << true;
}

void TestDataAppLog::hostileLogFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, rotate);
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    // A readable file outside the sandbox with a log-like line: it must neither grow nor go into
    // the crash log that is uploaded.
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(QStringLiteral("outside.log"));
    const QByteArray planted
        = "[[\"Sender\",\"Kelvara\"],[\"Level\",\"Info\"],[\"Time\",\"t\"],[\"Message\",\"planted\"]]\n";
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(planted);
    }
    // Sets the mode explicitly so that it does not depend on the umask; the check for 0644 further
    // down would notice a log that tightened the mode of the file behind a link.
    QCOMPARE(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
    const QString logPath = AppLog::logFilePath();
    if (rotate) {
        // Nearly full, so that the next line rotates it.
        const QString filler(1000, QLatin1Char('x'));
        // Stops with at most 256 * 1024 - 255 * 1024 = 1024 bytes left below the limit.
        while (QFileInfo(logPath).size() < 255 * 1024)
            qInfo("%s", qPrintable(filler));
    }
    const QString path = QFileInfo(logPath).absolutePath() + u'/' + name;
    const QByteArray at = QFile::encodeName(path);
    // Without rotation this test has logged nothing so far, so the folder may not exist yet. The
    // unlink after it may find nothing to remove, and its result is not checked.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::unlink(at.constData());
    if (kind == QLatin1String("symlink"))
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(), at.constData()), 0);
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(outside).constData(), at.constData()), 0);
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(at.constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QCOMPARE(::mkdir(at.constData(), 0700), 0);
    else
        QVERIFY(QFile::copy(outside, path) && ::chown(at.constData(), 65534, 65534) == 0);

    // Neither blocks (a FIFO is opened without waiting for a reader), and the line is still echoed.
    qInfo("after the swap");
    // The short message may still fit into the remaining 1024 bytes. These 2000 characters cannot,
    // so a rotation has happened by now either way.
    if (rotate)
        qInfo("%s", qPrintable(QString(2000, QLatin1Char('y'))));
    QVERIFY(g_echoed.contains(QStringLiteral("after the swap")));
    QString error;
    const QStringList read = messages(AppLog::query(kSender, &error));
    QVERIFY(!read.contains(QStringLiteral("planted")));
    QFile file(outside);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), planted);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(outside).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0644));
    if (rotate && kind == QLatin1String("folder")) {
        // The older name cannot be taken: the log starts over instead of growing past its bound.
        QVERIFY(QFileInfo(logPath).size() <= 256 * 1024);
        QVERIFY(messages(AppLog::query(kSender)).last().startsWith(u'y'));
    } else if (rotate) {
        // The current file took the older name; the link is gone, not written through.
        QCOMPARE(::lstat(at.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QVERIFY(read.contains(QStringLiteral("after the swap")));
    } else {
        // A refused file is reported by name in the error text, so the caller can tell it from an
        // empty log.
        QVERIFY2(error.contains(name), qPrintable(error));
        if (name == QLatin1String("app.log.1"))
            QVERIFY(read.contains(QStringLiteral("after the swap"))); // the current file is still read
    }
}

QTEST_GUILESS_MAIN(TestDataAppLog)
#include "tst_data_app_log.moc"
