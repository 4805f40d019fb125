/*
 * Checks FileUtile against real folders inside a Sandbox: how names become paths, when the app
 * folders are made, and how items are created, stored, renamed and removed. init sets up a new
 * sandbox and a message handler that gathers the log in g_messages, so a test can compare the
 * return value, the state on disk and what was logged. createDir, createFile and renameItemAtDir
 * log a message when the file system stops them, but refuse null arguments silently; storeItem
 * reports failure by its return value alone.
 */
#include <QtTest>

#include "common/Sandbox.h"
#include "platform/core/AppLog.h"
#include "support/FileUtile.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison proves
// something only against content that is not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file and makes no parent folders. The file is closed on return, so the bytes
// can be read straight away.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Messages written during one test (the app log's handler is not needed for this).
QStringList g_messages;
// Keeps the messages without passing them on. There is no lock, as the tests here start no
// threads.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

} // namespace

class TestDataFileUtile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void basePaths_data();
    void basePaths();
    void foldersAreMadeOnFirstUse();
    void rootFollowedAtOnce();
    void existence();
    void createDir();
    void createFile();
    void storeItem();
    void rename_data();
    void rename();
    void renameOntoExistingNameFails();
    void removeItem();
    void removeAtDocumentFile();

private:
    std::unique_ptr<Sandbox> m_sandbox;
    QtMessageHandler m_previous = nullptr;
};

void TestDataFileUtile::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    g_messages.clear();
    // Installed once the sandbox stands, so messages from setting it up are not counted against
    // the test.
    m_previous = qInstallMessageHandler(collect);
}

void TestDataFileUtile::cleanup()
{
    qInstallMessageHandler(m_previous);
    m_sandbox.reset();
}

void TestDataFileUtile::basePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("crash log") << "crashLog.txt"
                               << "/crashLog.txt";
    // A null name and an empty one both mean the folder itself, without a slash at the end.
    QTest::newRow("absent name") << QString() << "";
    QTest::newRow("empty name") << ""
                                << "";
    // A leading slash does not make the name an absolute path; it is still placed below the app's
    // folder.
    QTest::newRow("leading slash") << "/a.txt"
                                   << "/a.txt";
    // Slashes at the end are dropped and doubled ones become one, so equal places give equal
    // texts.
    QTest::newRow("trailing slash") << "sub/"
                                    << "/sub";
    QTest::newRow("nested") << "a//b"
                            << "/a/b";
}

void TestDataFileUtile::basePaths()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QCOMPARE(FileUtile::filePathAtAppDocuments(name), m_sandbox->documents() + suffix);
    QCOMPARE(FileUtile::filePathAtAppLibrary(name), m_sandbox->library() + suffix);
    QCOMPARE(FileUtile::filePathAtAppCache(name), m_sandbox->caches() + suffix);
    QCOMPARE(FileUtile::filePathAtAppTemporary(name), m_sandbox->temporary() + suffix);
}

void TestDataFileUtile::foldersAreMadeOnFirstUse()
{
    // The sandbox only names its folders; making them is left to FileUtile.
    QVERIFY(!QFileInfo::exists(m_sandbox->documents()));
    // Called for its side effect: asking for one path makes all four folders.
    FileUtile::filePathAtAppTemporary();
    for (const QString &dir :
        { m_sandbox->documents(), m_sandbox->library(), m_sandbox->caches(), m_sandbox->temporary() })
        QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
}

// Nothing is kept between calls: a new root is used by the next call, the earlier one again once
// it is back, and a folder removed under the app is made again.
void TestDataFileUtile::rootFollowedAtOnce()
{
    const QString outer = FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt"));
    QCOMPARE(outer, m_sandbox->documents() + QStringLiteral("/crashLog.txt"));
    {
        // The inner sandbox takes over the root for as long as it lives, and the end of the block
        // gives the root back to the outer one.
        Sandbox inner;
        QVERIFY(inner.isValid());
        QCOMPARE(FileUtile::sandboxRoot(), inner.root());
        QCOMPARE(FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt")),
            inner.documents() + QStringLiteral("/crashLog.txt"));
        QCOMPARE(FileUtile::filePathAtAppCache(), inner.caches());
        // This folder was not asked for; it came into being with the others.
        QVERIFY(QFileInfo(inner.temporary()).isDir());
    }
    QCOMPARE(FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt")), outer);
    QVERIFY(QDir(m_sandbox->documents()).removeRecursively());
    // The answer is false, yet looking up the path has made the Documents folder again, as the
    // next line checks.
    QVERIFY(!FileUtile::exsitAtDocumentsFile(QStringLiteral("crashLog.txt")));
    QVERIFY(QFileInfo(m_sandbox->documents()).isDir());
}

void TestDataFileUtile::existence()
{
    QVERIFY(!FileUtile::exsitAtDocumentsFile(QStringLiteral("crashLog.txt")));
    QVERIFY(writeFile(FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt")), "x"));
    QVERIFY(FileUtile::exsitAtDocumentsFile(QStringLiteral("crashLog.txt")));
    // Existence covers folders as well as files.
    QVERIFY(QDir().mkpath(FileUtile::filePathAtAppDocuments(QStringLiteral("folder"))));
    QVERIFY(FileUtile::exsitAtDocumentsFile(QStringLiteral("folder")));
    QVERIFY(FileUtile::exsitAtDocumentsFile(QString())); // Documents itself
}

void TestDataFileUtile::createDir()
{
    // A null path is refused before anything is tried, and without a message.
    QVERIFY(!FileUtile::createDir(QString()));
    const QString deep = m_sandbox->filePath(QStringLiteral("a/b/c"));
    QVERIFY(FileUtile::createDir(deep));
    QVERIFY(QFileInfo(deep).isDir());
    QVERIFY(writeFile(deep + QStringLiteral("/keep"), "keep"));
    // Making a folder that exists succeeds and must leave its contents alone.
    QVERIFY(FileUtile::createDir(deep));
    QCOMPARE(fileBytes(deep + QStringLiteral("/keep")), QByteArray("keep"));
    // A plain file already there counts as done.
    QVERIFY(FileUtile::createDir(deep + QStringLiteral("/keep")));
    // Neither the refused null path nor the repeated calls may have logged anything.
    QVERIFY(g_messages.isEmpty());

    // "keep" is a plain file, so nothing can be made below it, whatever rights the user running
    // the test has.
    const QString blocked = deep + QStringLiteral("/keep/below");
    QVERIFY(!FileUtile::createDir(blocked));
    QCOMPARE(g_messages.size(), 1);
    // Only the start is compared, since the error text that follows comes from the system.
    QVERIFY2(g_messages.first().startsWith(QStringLiteral("could not create directory:%1 error message:").arg(blocked)),
        qPrintable(g_messages.first()));
}

void TestDataFileUtile::createFile()
{
    QVERIFY(!FileUtile::createFile(QString()));
    const QString path = m_sandbox->filePath(QStringLiteral("new.txt"));
    QVERIFY(FileUtile::createFile(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    QVERIFY(writeFile(path, "contents"));
    // A second call on an existing file reports success and must not cut it to nothing.
    QVERIFY(FileUtile::createFile(path));
    QCOMPARE(fileBytes(path), QByteArray("contents"));

    // Unlike createDir, createFile does not make missing parent folders.
    const QString missingParent = m_sandbox->filePath(QStringLiteral("no/such/dir/f"));
    QVERIFY(!FileUtile::createFile(missingParent));
    // The text is compared letter for letter, spelling included, so changing the message means
    // changing this line.
    QCOMPARE(g_messages, QStringList { QStringLiteral("counld not create file:%1").arg(missingParent) });
}

void TestDataFileUtile::storeItem()
{
    const QString dir = FileUtile::filePathAtAppDocuments();
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    QVERIFY(FileUtile::storeItem(QByteArray("\x00\x01", 2), QStringLiteral("b.bin"), dir));
    QCOMPARE(fileBytes(dir + QStringLiteral("/b.bin")), QByteArray("\x00\x01", 2));
    QVERIFY(FileUtile::storeItem(QStringLiteral("\u4e2d\u6587"), QStringLiteral("t.txt"), dir));
    // Text is stored as UTF-8 without a byte order mark: two characters become six bytes.
    QCOMPARE(fileBytes(dir + QStringLiteral("/t.txt")), QByteArray("\xe4\xb8\xad\xe6\x96\x87"));
    // Replaces an existing file whole.
    QVERIFY(FileUtile::storeItem(QByteArray("short"), QStringLiteral("t.txt"), dir));
    // The five new bytes are fewer than the six old ones, so a leftover would show if the file
    // were overwritten without being cut.
    QCOMPARE(fileBytes(dir + QStringLiteral("/t.txt")), QByteArray("short"));
    // The target folder must exist; storeItem does not make it.
    QVERIFY(
        !FileUtile::storeItem(QByteArray("x"), QStringLiteral("f"), m_sandbox->filePath(QStringLiteral("missing"))));
    QVERIFY(!FileUtile::storeItem(QByteArray("x"), QString(), dir));
    // Neither of the two failures above was logged, so a caller has just the return value to go
    // by.
    QVERIFY(g_messages.isEmpty());
}

void TestDataFileUtile::rename_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // The folder is not known yet when the rows are built, because init runs later; "." merely
    // stands for a folder that is given.
    QTest::newRow("absent dir") << QString() << "a"
                                << "b";
    QTest::newRow("absent from") << "." << QString() << "b";
    QTest::newRow("absent to") << "."
                               << "a" << QString();
}

void TestDataFileUtile::rename()
{
    QFETCH(QString, dir);
    QFETCH(QString, from);
    QFETCH(QString, to);
    const QString base = FileUtile::filePathAtAppDocuments();
    QVERIFY(writeFile(base + QStringLiteral("/a"), "a"));
    // Null is what marks the folder as absent; any other value is replaced with the real Documents
    // path.
    const QString realDir = dir.isNull() ? QString() : base;
    QVERIFY(!FileUtile::renameItemAtDir(realDir, from, to));
    QVERIFY(g_messages.isEmpty());
    // A refused call must leave the source where it was.
    QVERIFY(QFileInfo::exists(base + QStringLiteral("/a")));

    // The same file then moves with valid arguments, so the refusals above were due to the null
    // argument.
    QVERIFY(FileUtile::renameItemAtDir(base, QStringLiteral("a"), QStringLiteral("b")));
    QCOMPARE(fileBytes(base + QStringLiteral("/b")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/a")));
}

void TestDataFileUtile::renameOntoExistingNameFails()
{
    const QString base = FileUtile::filePathAtAppDocuments();
    QVERIFY(writeFile(base + QStringLiteral("/a"), "a"));
    QVERIFY(writeFile(base + QStringLiteral("/b"), "b"));
    // An existing target is not overwritten: the call fails with one message and both files keep
    // their contents.
    QVERIFY(!FileUtile::renameItemAtDir(base, QStringLiteral("a"), QStringLiteral("b")));
    QCOMPARE(g_messages.size(), 1);
    QVERIFY(g_messages.first().startsWith(QStringLiteral("move file error:")));
    QCOMPARE(fileBytes(base + QStringLiteral("/a")), QByteArray("a"));
    QCOMPARE(fileBytes(base + QStringLiteral("/b")), QByteArray("b"));
    // A folder moves too.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/dir/inner")));
    QVERIFY(FileUtile::renameItemAtDir(base, QStringLiteral("dir"), QStringLiteral("moved")));
    // The inner folder shows that a folder takes its contents along.
    QVERIFY(QFileInfo(base + QStringLiteral("/moved/inner")).isDir());
}

void TestDataFileUtile::removeItem()
{
    const QString base = FileUtile::filePathAtAppDocuments();
    QVERIFY(!FileUtile::removeItem(QStringLiteral("x"), QString()));
    // Removing something that is not there counts as success, since the wanted state is reached.
    QVERIFY(FileUtile::removeItem(QStringLiteral("missing"), base));
    QVERIFY(writeFile(base + QStringLiteral("/f"), "f"));
    QVERIFY(FileUtile::removeItem(QStringLiteral("f"), base));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/f")));
    // The folder is not empty, so removing it has to go down through its contents.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/d/e")));
    QVERIFY(writeFile(base + QStringLiteral("/d/e/g"), "g"));
    QVERIFY(FileUtile::removeItem(QStringLiteral("d"), base));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/d")));
    // A link to a folder goes, the folder it points to stays.
    QVERIFY(QDir().mkpath(m_sandbox->filePath(QStringLiteral("target"))));
    QVERIFY(writeFile(m_sandbox->filePath(QStringLiteral("target/t")), "t"));
    // The link is a symbolic one. If the removal followed it, "target/t" would be lost along with
    // the link.
    QVERIFY(QFile::link(m_sandbox->filePath(QStringLiteral("target")), base + QStringLiteral("/link")));
    QVERIFY(FileUtile::removeItem(QStringLiteral("link"), base));
    QVERIFY(QFileInfo::exists(m_sandbox->filePath(QStringLiteral("target/t"))));
    // An empty name would be the folder itself: refused.
    QVERIFY(!FileUtile::removeItem(QString(), base));
    QVERIFY(!FileUtile::removeItem(QStringLiteral(""), base));
    // With an empty name the path would be Documents itself, and the whole folder would be
    // removed.
    QVERIFY(QFileInfo(base).isDir());
    QVERIFY(g_messages.isEmpty());
}

void TestDataFileUtile::removeAtDocumentFile()
{
    // Here a missing file gives false, whereas removeItem gives true for a missing item.
    QVERIFY(!FileUtile::removeAtDocumentFile(QStringLiteral("crashLog.txt")));
    QVERIFY(writeFile(FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt")), "log"));
    QVERIFY(FileUtile::removeAtDocumentFile(QStringLiteral("crashLog.txt")));
    QVERIFY(!FileUtile::exsitAtDocumentsFile(QStringLiteral("crashLog.txt")));
    QVERIFY(!FileUtile::removeAtDocumentFile(QString()));
    // The path comes from the sandbox and not from FileUtile, because a FileUtile call would make
    // the folder again and hide its loss.
    QVERIFY(QFileInfo(m_sandbox->documents()).isDir());
    QVERIFY(g_messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestDataFileUtile)
#include "tst_data_file_utile.moc"
