#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>
#include <sys/resource.h>

#include "app/CrashHook.h"
#include "common/Sandbox.h"
#include "common/TestSupport.h"
#include "platform/core/AppLog.h"
#include "support/FileUtile.h"

namespace {
// A file that cannot be opened reads as empty, so a log that was never written fails at the
// caller's first text check.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Kept out of line so that the throw happens in a stack frame of its own and is not merged into
// the calling slot.
[[noreturn]] __attribute__((noinline)) void throwOutOfRange()
{
    throw std::out_of_range("index 7 past the end");
}

// Not derived from std::exception, so there is no what() to ask; the entry can only give the
// type's name and an empty reason.
struct NotAStdException {
    int code = 3;
};
} // namespace

class TestAppCrashLog : public QObject
{
    Q_OBJECT

private slots:
    void listRendering_data();
    void listRendering();
    void entryFrame();
    void recordsCaughtException();
    void recordsNonStandardException();
    void nothingWithoutException();
    void unwritableDocumentsDropsEntry();
    void twoCrashesAppendInOrder();
};

void TestAppCrashLog::listRendering_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QStringList() << QStringLiteral("(\n)");
    // Each item sits on its own line, indented by four spaces. A word such as abc.def stays bare,
    // while the rows below show blanks forcing quotes.
    QTest::newRow("bare word") << QStringList { QStringLiteral("abc.def") } << QStringLiteral("(\n    abc.def\n)");
    QTest::newRow("blanks are quoted, comma between") << QStringList { QStringLiteral("a b"), QStringLiteral("c d") }
                                                      << QStringLiteral("(\n    \"a b\",\n    \"c d\"\n)");
    // The quote, backslash, line feed and tab each become a two-character escape, so one item
    // always takes up one line of the list.
    QTest::newRow("escapes") << QStringList { QStringLiteral("say \"hi\"\\\n\tend") }
                             << QStringLiteral("(\n    \"say \\\"hi\\\"\\\\\\n\\tend\"\n)");
    // Quoted although it has no blank, since a bare empty item would leave nothing to see on its
    // line.
    QTest::newRow("empty element") << QStringList { QString() } << QStringLiteral("(\n    \"\"\n)");
    QTest::newRow("non-ASCII kept") << QStringList { QStringLiteral("连接 ok") }
                                    << QStringLiteral("(\n    \"连接 ok\"\n)");
}

void TestAppCrashLog::listRendering()
{
    QFETCH(QStringList, items);
    QFETCH(QString, expected);
    QCOMPARE(CrashHook::listRendering(items), expected);
}

void TestAppCrashLog::entryFrame()
{
    const QString part = CrashHook::exceptionPart(
        QStringLiteral("std::logic_error"), QStringLiteral("bad"), { QStringLiteral("0 Kelvara main + 1") });
    QCOMPARE(part,
        QStringLiteral("异常名称：std::logic_error\n异常原因：bad\n异常堆栈信息：(\n    \"0 Kelvara main + 1\"\n)"));
    // An empty log list still prints its brackets. The closing blank and three line feeds mark the
    // end of an entry, and twoCrashesAppendInOrder() splits the file on exactly that sequence.
    const QString entry = CrashHook::entry({}, part);
    QCOMPARE(entry, QStringLiteral("SystemLog:(\n) \n CrashLog:") + part + QStringLiteral(" \n\n\n"));
}

void TestAppCrashLog::recordsCaughtException()
{
    Sandbox sandbox;
    // The log has to be installed before the marker is written, otherwise the marker would not
    // reach the entry's SystemLog part.
    AppLog::install(QStringLiteral("Kelvara"));
    qInfo("crash hook test marker");
    try {
        throwOutOfRange();
    } catch (...) {
        QVERIFY(CrashHook::recordCurrentException());
    }
    AppLog::uninstall();

    const QString text = QString::fromUtf8(readAll(FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt"))));
    // The opening quote shows that the first log line was rendered as an item containing blanks or
    // escapes, not as a bare word.
    QVERIFY(text.startsWith(QStringLiteral("SystemLog:(\n    \"")));
    QVERIFY(text.contains(QStringLiteral("crash hook test marker")));
    QVERIFY(text.contains(
        QStringLiteral(" \n CrashLog:异常名称：std::out_of_range\n异常原因：index 7 past the end\n异常堆栈信息：(\n")));
    QVERIFY(text.endsWith(QStringLiteral("\n) \n\n\n")));
    // Stack lines name their module; at least the Qt test library's frames are named.
    QVERIFY(text.contains(QStringLiteral("libQt6Test")));
    // One recorded exception makes one entry; a second header would mean it was written twice.
    QCOMPARE(text.count(QStringLiteral("SystemLog:")), 1);
}

void TestAppCrashLog::recordsNonStandardException()
{
    Sandbox sandbox;
    try {
        throw NotAStdException {};
    } catch (...) {
        QVERIFY(CrashHook::recordCurrentException());
    }
    const QString text = QString::fromUtf8(readAll(FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt"))));
    // The name must be the readable C++ form with its namespace, not the mangled one that
    // type_info::name() gives with GCC or Clang. The line feed right after the reason label pins
    // the empty reason.
    QVERIFY2(text.contains(QStringLiteral("异常名称：(anonymous namespace)::NotAStdException\n异常原因：\n")),
        qPrintable(text.left(400)));
}

void TestAppCrashLog::nothingWithoutException()
{
    Sandbox sandbox;
    // Outside a catch block there is no current exception, so the call reports false and must not
    // even create an empty file.
    QVERIFY(!CrashHook::recordCurrentException());
    QVERIFY(!QFile::exists(FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt"))));
}

void TestAppCrashLog::unwritableDocumentsDropsEntry()
{
    Sandbox sandbox;
    QFile blocker(sandbox.documents()); // a plain file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        throwOutOfRange();
    } catch (...) {
        // A failed write is reported by the return value. It must not throw, since this runs while
        // another exception is being handled.
        QVERIFY(!CrashHook::recordCurrentException());
    }
    QCOMPARE(QFileInfo(sandbox.documents()).size(), 0);
}

// An uncaught exception ends its whole process, so each crash takes place in a child running the
// real app, and this slot only reads what the child left behind.
void TestAppCrashLog::twoCrashesAppendInOrder()
{
    const QString app = QStringLiteral(KELVARA_BINARY_DIR "/app/Kelvara");
    QVERIFY2(QFile::exists(app), "build the Kelvara executable first");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Keep the child's update check on loopback (nothing listens there).
    const QString settings = dir.filePath(QStringLiteral("settings.ini"));
    QFile ini(settings);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[update]\nhost=127.0.0.1\nport=9\n[portal]\nhost=127.0.0.1\nport=9\n");
    // Closing flushes the settings to disk before a child reads them; the seeded log below is
    // closed for the same reason.
    ini.close();

    // An entry from an earlier run stays in front: the file only grows.
    const QByteArray earlier = "SystemLog:(\n) \n CrashLog:earlier \n\n\n";
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sandbox/Documents"))));
    QFile seed(dir.filePath(QStringLiteral("sandbox/Documents/crashLog.txt")));
    QVERIFY(seed.open(QIODevice::WriteOnly));
    seed.write(earlier);
    seed.close();

    // The order matters: the first entry is later matched with "an event handler" and the second
    // with "a worker thread".
    const QStringList modes = { QStringLiteral("event"), QStringLiteral("thread") };
    for (const QString &mode : modes) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both children get the same sandbox folder, so the second one finds the first one's entry
        // and has to append to it.
        env.insert(QStringLiteral("KELVARA_SANDBOX"), dir.filePath(QStringLiteral("sandbox")));
        env.insert(QStringLiteral("KELVARA_SETTINGS"), settings);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
        // The limit survives exec and so applies to the app.
        child.setChildProcessModifier([] {
            const rlimit none { 0, 0 };
            setrlimit(RLIMIT_CORE, &none); // an expected abort, no core file
        });
        testsupport::tieToTest(child);
        child.start(app, { QStringLiteral("--crash-test"), mode });
        QVERIFY(child.waitForFinished(60000));
        // The child must still die from a signal: recording the entry may not turn the crash into
        // a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    const QByteArray bytes = readAll(dir.filePath(QStringLiteral("sandbox/Documents/crashLog.txt")));
    QVERIFY(bytes.startsWith(earlier));
    const QString text = QString::fromUtf8(bytes.mid(earlier.size()));
    // The text ends with a separator, which would leave an empty third part; skipping empty parts
    // gives exactly one part per entry.
    const QStringList entries = text.split(QStringLiteral(" \n\n\n"), Qt::SkipEmptyParts);
    QCOMPARE(entries.size(), 2);
    QVERIFY(text.endsWith(QStringLiteral(" \n\n\n")));
    const QStringList origins = { QStringLiteral("an event handler"), QStringLiteral("a worker thread") };
    for (int i = 0; i < 2; ++i) {
        const QString &e = entries.at(i);
        QVERIFY2(e.startsWith(QStringLiteral("SystemLog:(\n")), qPrintable(e.left(200)));
        QVERIFY(e.contains(
            QStringLiteral("异常名称：std::runtime_error\n异常原因：crash test from ") + origins.at(i) + u'\n'));
        // The stack was taken at the throw: the raising function is its first named frame.
        const qsizetype stackAt = e.indexOf(QStringLiteral("异常堆栈信息：(\n"));
        // Above zero, not merely found: the SystemLog part comes first, so the stack heading can
        // never be at index 0.
        QVERIFY(stackAt > 0);
        // Dropping the heading line makes the first element the innermost frame. The closing
        // bracket remains as the last element, so a size above 3 means at least three frames.
        const QStringList frames = e.mid(stackAt).split(u'\n').mid(1);
        QVERIFY(frames.size() > 3);
        QVERIFY2(frames.first().contains(QStringLiteral("kelvaraRaiseCrashTest")), qPrintable(frames.first()));
    }
    // Either name will do as a sign that the stack reaches back through Qt's own code to the event
    // that triggered the throw.
    QVERIFY(entries.at(0).contains(QStringLiteral("QSingleShotTimer"))
        || entries.at(0).contains(QStringLiteral("QObject")));
}

QTEST_MAIN(TestAppCrashLog)
#include "tst_app_crashlog.moc"
