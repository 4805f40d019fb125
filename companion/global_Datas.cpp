#include "companion/global_Datas.h"

#include <QFile>
#include <QMutex>

#include "platform/core/SystemLibrary.h"
#include "support/FileUtile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SQLite is loaded on the first statement, not with the program: the start counts itself on a side
// thread while the first screen is made, and the library's loading and relocation go with it. The
// entry points are resolved once and typed from the library's own header.
struct LibSqlite {
    decltype(&sqlite3_open_v2) open = nullptr;
    decltype(&sqlite3_close) close = nullptr;
    decltype(&sqlite3_exec) exec = nullptr;
    decltype(&sqlite3_prepare_v2) prepare = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_column_count) columnCount = nullptr;
    decltype(&sqlite3_column_name) columnName = nullptr;
    decltype(&sqlite3_column_int) columnInt = nullptr;
    decltype(&sqlite3_column_int64) columnInt64 = nullptr;
    decltype(&sqlite3_column_text) columnText = nullptr;
    bool loaded = false;
};

const LibSqlite &sqlite()
{
    static LibSqlite lib;
    static std::once_flag once;
    std::call_once(once, [] {
        using SystemLibrary::resolve;
        void *handle = SystemLibrary::open(KELVARA_SQLITE_SONAME);
        if (!handle)
            return;
        LibSqlite l;
        const bool all = resolve(handle, l.open, "sqlite3_open_v2") && resolve(handle, l.close, "sqlite3_close")
            && resolve(handle, l.exec, "sqlite3_exec") && resolve(handle, l.prepare, "sqlite3_prepare_v2")
            && resolve(handle, l.step, "sqlite3_step") && resolve(handle, l.finalize, "sqlite3_finalize")
            && resolve(handle, l.columnCount, "sqlite3_column_count")
            && resolve(handle, l.columnName, "sqlite3_column_name")
            && resolve(handle, l.columnInt, "sqlite3_column_int")
            && resolve(handle, l.columnInt64, "sqlite3_column_int64")
            && resolve(handle, l.columnText, "sqlite3_column_text");
        if (!all) {
            qWarning("statistics store: %s lacks an entry point this program needs", KELVARA_SQLITE_SONAME);
            return;
        }
        l.loaded = true;
        lib = l;
    });
    return lib;
}

// Opens an existing database for reading and writing (never creates one); null when that fails.
sqlite3 *openDatabase(const QByteArray &path)
{
    const LibSqlite &lib = sqlite();
    if (!lib.loaded)
        return nullptr;
    sqlite3 *db = nullptr;
    if (lib.open(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        lib.close(db);
        return nullptr;
    }
    return db;
}

void closeDatabase(sqlite3 *db)
{
    if (db)
        sqlite().close(db);
}

const char *const kCreateStatement = "CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer)";
const char *const kCountStatement = "SELECT COUNT(*) as c FROM zemiro";
const char *const kSelectStatement = "SELECT * FROM zemiro";

// One open database for one statement; closed when it goes out of scope.
class Connection
{
public:
    // Never creates a file: only createLocalDB does that.
    explicit Connection(const QByteArray &path)
        : m_db(openDatabase(path))
    { }
    ~Connection() { closeDatabase(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    explicit operator bool() const { return m_db != nullptr; }
    sqlite3 *db() const { return m_db; }

    bool exec(const char *sql) { return m_db && sqlite().exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3 *m_db = nullptr;
};

QByteArray databaseFile()
{
    return QFile::encodeName(global_Datas::databasePath());
}

// The database of the last statement stays open for the next one: opening the file and reading
// its schema cost far more than a one-row statement. SQLite still sees every change other
// connections make; a file replaced, removed or given other owner or permissions is opened
// afresh, exactly as a new connection would find it.
class KeptConnection
{
public:
    ~KeptConnection() { drop(); }

    // The open database for the file at path, or null when it is missing or cannot be opened
    // (nothing is created). Called with mutex() held.
    sqlite3 *database(const QByteArray &path)
    {
        struct stat st;
        if (::stat(path.constData(), &st) != 0) {
            drop();
            return nullptr;
        }
        if (m_db && path == m_path && st.st_dev == m_stat.st_dev && st.st_ino == m_stat.st_ino
            && st.st_mode == m_stat.st_mode && st.st_uid == m_stat.st_uid && st.st_gid == m_stat.st_gid)
            return m_db;
        drop();
        m_db = openDatabase(path);
        if (!m_db)
            return nullptr;
        m_path = path;
        m_stat = st;
        return m_db;
    }

    void drop()
    {
        closeDatabase(m_db);
        m_db = nullptr;
        m_path.clear();
    }

    QMutex &mutex() { return m_mutex; }

private:
    QMutex m_mutex;
    QByteArray m_path;
    struct stat m_stat = {};
    sqlite3 *m_db = nullptr;
};

KeptConnection &keptConnection()
{
    static KeptConnection kept;
    return kept;
}

int columnIndex(sqlite3_stmt *statement, const char *name)
{
    const int count = sqlite().columnCount(statement);
    for (int i = 0; i < count; ++i) {
        const char *column = sqlite().columnName(statement, i);
        if (column && std::strcmp(column, name) == 0)
            return i;
    }
    return -1;
}

// Runs "SELECT * FROM zemiro" and answers the named column of the last row (0 without rows).
template <typename T, typename Read> T readLastRow(const char *column, Read read)
{
    const QByteArray path = databaseFile();
    KeptConnection &kept = keptConnection();
    QMutexLocker lock(&kept.mutex());
    sqlite3 *db = kept.database(path);
    if (!db)
        return T(0);
    sqlite3_stmt *statement = nullptr;
    if (sqlite().prepare(db, kSelectStatement, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite().finalize(statement);
        return T(0);
    }
    T value = T(0);
    while (sqlite().step(statement) == SQLITE_ROW) {
        const int index = columnIndex(statement, column);
        if (index >= 0)
            value = read(statement, index);
    }
    sqlite().finalize(statement);
    return value;
}

void runUpdate(const char *sql)
{
    const QByteArray path = databaseFile();
    KeptConnection &kept = keptConnection();
    QMutexLocker lock(&kept.mutex());
    if (sqlite3 *db = kept.database(path))
        sqlite().exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

global_Datas &global_Datas::sharedData()
{
    // Function-local statics are made once, under the compiler's lock.
    static global_Datas instance;
    return instance;
}

QString global_Datas::databasePath()
{
    return FileUtile::filePathAtAppDocuments(QStringLiteral("zemirowifi.dat"));
}

void global_Datas::createLocalDB()
{
    const QByteArray path = databaseFile();
    {
        // The file may be about to be made or given its table: the next statement opens it anew.
        KeptConnection &kept = keptConnection();
        QMutexLocker lock(&kept.mutex());
        kept.drop();
    }
    struct stat st;
    bool fresh = false;
    if (::stat(path.constData(), &st) == 0) {
        // An empty file holds no database yet (a start that stopped right after making it); giving
        // it the table loses nothing. Anything else is left alone, whatever it holds.
        if (!S_ISREG(st.st_mode) || st.st_size != 0)
            return;
    } else {
        // Made here, readable by its user only; SQLite's journal takes the same mode.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::close(fd);
        fresh = true;
    }
    bool created = false;
    {
        Connection connection(path);
        created = connection.exec(kCreateStatement);
    }
    // A file without the table would never be repaired later: drop it so the next start tries again.
    if (!created && fresh)
        ::unlink(path.constData());
}

bool global_Datas::isRecordExisted()
{
    const QByteArray path = databaseFile();
    KeptConnection &kept = keptConnection();
    QMutexLocker lock(&kept.mutex());
    sqlite3 *db = kept.database(path);
    if (!db)
        return false;
    sqlite3_stmt *statement = nullptr;
    if (sqlite().prepare(db, kCountStatement, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite().finalize(statement);
        return false;
    }
    bool existed = false;
    while (sqlite().step(statement) == SQLITE_ROW) {
        const int index = columnIndex(statement, "c");
        const unsigned char *text = index >= 0 ? sqlite().columnText(statement, index) : nullptr;
        existed = text && QByteArray(reinterpret_cast<const char *>(text)).toLongLong() != 0;
    }
    sqlite().finalize(statement);
    return existed;
}

void global_Datas::insertInitDatas()
{
    char sql[128];
    std::snprintf(
        sql, sizeof sql, "INSERT INTO zemiro (appOpenCount, tipsCount, totalOcts) VALUES (%i,%i,%i)", 1, 0, 0);
    runUpdate(sql);
}

qint32 global_Datas::readAppOpenCount()
{
    return readLastRow<qint32>("appOpenCount", [](sqlite3_stmt *s, int i) { return qint32(sqlite().columnInt(s, i)); });
}

qint32 global_Datas::readTipsCount()
{
    return readLastRow<qint32>("tipsCount", [](sqlite3_stmt *s, int i) { return qint32(sqlite().columnInt(s, i)); });
}

quint64 global_Datas::readTotalOcts()
{
    return readLastRow<quint64>(
        "totalOcts", [](sqlite3_stmt *s, int i) { return quint64(sqlite().columnInt64(s, i)); });
}

void global_Datas::updateAppOpenCount(qint32 count)
{
    char sql[96];
    std::snprintf(sql, sizeof sql, "UPDATE zemiro SET appOpenCount=%i", int(count));
    runUpdate(sql);
}

void global_Datas::updateTipsCount(qint32 count)
{
    char sql[96];
    std::snprintf(sql, sizeof sql, "UPDATE zemiro SET tipsCount=%i", int(count));
    runUpdate(sql);
}

void global_Datas::updateTotalOcts(quint64 octs)
{
    char sql[96];
    std::snprintf(sql, sizeof sql, "UPDATE zemiro SET totalOcts=%llu", static_cast<unsigned long long>(octs));
    runUpdate(sql);
}

QString global_Datas::localversionStr() const
{
    return m_localversionStr;
}

void global_Datas::setLocalversionStr(const QString &version)
{
    m_localversionStr = version;
}
