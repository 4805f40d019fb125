#include "companion/global_Datas.h"

#include <QDeadlineTimer>
#include <QFile>

#include "companion/TrafficCounter.h"
#include "platform/core/PrivateFile.h"
#include "support/FileUtile.h"

#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another process (a backup, the sqlite3 shell) may hold the file's lock for a moment.
constexpr int kBusyTimeoutMs = 1000;
// A transaction on a one-row table takes microseconds; the bound (busy waits included) keeps a
// crafted file from holding up the start, which waits for the start count.
constexpr qint64 kOperationBudgetMs = 3000;
constexpr int kProgressSteps = 1000;
// The row holds three integers: no value needs more.
constexpr int kMaxValueBytes = 64 * 1024;

const char kCreateStatement[] = "CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer)";

// The CREATE text as SQLite keeps it, in one spelling: case, blanks and identifier quotes aside.
QByteArray normalisedSchema(const char *sql)
{
    QByteArray out;
    bool blank = false;
    for (const char *c = sql; c && *c; ++c) {
        const char ch = *c;
        if (ch == '"' || ch == '`' || ch == '[' || ch == ']')
            continue;
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') {
            blank = true;
            continue;
        }
        const bool punctuation = ch == '(' || ch == ')' || ch == ',';
        if (blank && !out.isEmpty() && !punctuation && !out.endsWith('(') && !out.endsWith(','))
            out.append(' ');
        blank = false;
        out.append(ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch);
    }
    return out;
}

// SQL names match in any case: the column is found however the file spells it (a value left
// unread would read as 0 and be written back over the stored one).
int columnIndex(sqlite3_stmt *statement, const char *name)
{
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char *column = sqlite3_column_name(statement, i);
        if (column && sqlite3_stricmp(column, name) == 0)
            return i;
    }
    return -1;
}

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    int step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Only the table this store makes, and SQLite's own tables (statistics, sequences), are allowed:
// a view, a trigger or an index would run SQL of the file's making on every statement.
bool isPlainStore(sqlite3 *db, QString *reason)
{
    Statement schema(db, "SELECT type, name, sql FROM sqlite_master");
    bool table = false;
    int rc;
    while ((rc = schema.step()) == SQLITE_ROW) {
        const auto text = [&](int i) { return reinterpret_cast<const char *>(sqlite3_column_text(schema.get(), i)); };
        const char *type = text(0);
        const char *name = text(1);
        if (!type || !name) {
            *reason = QStringLiteral("an unnamed schema entry");
            return false;
        }
        if (std::strcmp(type, "table") == 0 && std::strncmp(name, "sqlite_", 7) == 0)
            continue;
        if (std::strcmp(type, "table") != 0 || std::strcmp(name, "zemiro") != 0) {
            *reason = QStringLiteral("holds the %1 %2").arg(QString::fromUtf8(type), QString::fromUtf8(name));
            return false;
        }
        if (normalisedSchema(text(2)) != normalisedSchema(kCreateStatement)) {
            *reason = QStringLiteral("its table zemiro is not the store's own");
            return false;
        }
        table = true;
    }
    if (rc != SQLITE_DONE) {
        *reason = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    if (!table) {
        *reason = QStringLiteral("has no table zemiro");
        return false;
    }
    // A damaged file (two rows under one row number, a broken free list) can still take writes
    // and read back something else; it is left as it is for the user to keep or remove.
    Statement check(db, "PRAGMA quick_check(1)");
    const char *verdict
        = check.step() == SQLITE_ROW ? reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0)) : nullptr;
    if (!verdict || std::strcmp(verdict, "ok") != 0) {
        *reason = QStringLiteral("is damaged");
        return false;
    }
    return true;
}

// Steps through "SELECT * FROM zemiro" and keeps the named column of the last row (0 without rows).
template <typename T, typename Read> bool readLastRow(sqlite3 *db, const char *column, T *value, Read read)
{
    Statement select(db, "SELECT * FROM zemiro");
    if (!select)
        return false;
    *value = T(0);
    const int index = columnIndex(select.get(), column);
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        if (index >= 0)
            *value = read(select.get(), index);
    }
    return rc == SQLITE_DONE;
}

bool readTotal(sqlite3 *db, quint64 *total)
{
    return readLastRow(
        db, "totalOcts", total, [](sqlite3_stmt *s, int i) { return quint64(sqlite3_column_int64(s, i)); });
}

// Runs an UPDATE with one bound value; true when it changed a row.
bool updateColumn(sqlite3 *db, const char *sql, sqlite3_int64 value)
{
    Statement update(db, sql);
    if (!update || sqlite3_bind_int64(update.get(), 1, value) != SQLITE_OK)
        return false;
    return update.step() == SQLITE_DONE && sqlite3_changes(db) > 0;
}

} // namespace

// The connection stays open between operations: opening the file and reading its schema cost far
// more than a one-row statement.
class global_Datas::Connection
{
public:
    enum class Kind { Read, Write, Create };

    ~Connection() { close(); }

    // Runs body(db) in one transaction; false (and rolled back) when the file is missing or
    // refused, a lock is not had in time, the budget runs out or body answers false.
    template <typename Body> bool run(Kind kind, Body body)
    {
        sqlite3 *db = database(kind == Kind::Create);
        if (!db)
            return false;
        m_deadline = QDeadlineTimer(kOperationBudgetMs);
        if (!exec(db, kind == Kind::Read ? "BEGIN" : "BEGIN IMMEDIATE"))
            return false;
        bool ok = (kind == Kind::Create || checkSchema(db)) && body(db);
        ok = ok && exec(db, "COMMIT");
        if (!ok)
            exec(db, "ROLLBACK");
        m_deadline = QDeadlineTimer(QDeadlineTimer::Forever);
        return ok;
    }

    void close()
    {
        sqlite3_close(m_db);
        m_db = nullptr;
        m_schemaVersion = -1;
    }

private:
    // The open database for the file at the path now. The path is looked at before every
    // operation: a file removed or replaced under the app (a reset, a restored backup) must not
    // take writes meant for the file that is there now.
    sqlite3 *database(bool creating)
    {
        const QString path = global_Datas::databasePath();
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0) {
            close();
            return nullptr;
        }
        if (m_db && encoded == m_path && st.st_dev == m_dev && st.st_ino == m_ino)
            return m_db;
        close();

        const PrivateFile::Inspection file = PrivateFile::inspect(path, PrivateFile::WiderMode::Tighten);
        if (file.state != PrivateFile::State::Usable) {
            refuse(path, file.reason);
            return nullptr;
        }
        if (!creating && file.info.st_size == 0)
            return nullptr; // an empty file holds no table yet
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(encoded.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        // The file's schema is not trusted: no trigger or view of its making runs, no function
        // with side effects, no value larger than the row needs, and no statement runs long.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_progress_handler(db, kProgressSteps, &Connection::progress, this);
        // What was inspected is what SQLite opened.
        if (::lstat(encoded.constData(), &st) != 0 || st.st_dev != file.info.st_dev || st.st_ino != file.info.st_ino) {
            sqlite3_close(db);
            return nullptr;
        }
        m_db = db;
        m_path = encoded;
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        return m_db;
    }

    // Checked again whenever the schema changed, inside the operation's transaction (so it holds
    // for the statements that follow).
    bool checkSchema(sqlite3 *db)
    {
        Statement version(db, "PRAGMA schema_version");
        if (version.step() != SQLITE_ROW)
            return false;
        const qint64 current = sqlite3_column_int64(version.get(), 0);
        if (current == m_schemaVersion)
            return true;
        QString reason;
        if (!isPlainStore(db, &reason)) {
            refuse(QFile::decodeName(m_path), reason);
            return false;
        }
        m_schemaVersion = current;
        return true;
    }

    void refuse(const QString &path, const QString &reason)
    {
        const QString message = path + QLatin1Char(' ') + reason;
        if (message == m_lastRefusal)
            return;
        m_lastRefusal = message;
        qWarning("statistics store: %s is not used: %s", qPrintable(path), qPrintable(reason));
    }

    static int progress(void *self) { return static_cast<Connection *>(self)->m_deadline.hasExpired() ? 1 : 0; }

    sqlite3 *m_db = nullptr;
    QByteArray m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    qint64 m_schemaVersion = -1;
    QDeadlineTimer m_deadline { QDeadlineTimer::Forever };
    QString m_lastRefusal;
};

global_Datas::global_Datas()
    : m_connection(std::make_unique<Connection>())
{ }

global_Datas::~global_Datas() = default;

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
    QMutexLocker lock(&m_mutex);
    const QString path = databasePath();
    bool fresh = false;
    const PrivateFile::Inspection file = PrivateFile::inspect(path, PrivateFile::WiderMode::Tighten);
    switch (file.state) {
    case PrivateFile::State::Refused:
        // Reported by the first operation that would use it.
        return;
    case PrivateFile::State::Usable:
        // An empty file holds no database yet (a start that stopped right after making it);
        // giving it the table loses nothing. Anything else is left alone, whatever it holds.
        if (file.info.st_size != 0)
            return;
        break;
    case PrivateFile::State::Missing: {
        const int fd = PrivateFile::open(path, O_WRONLY | O_CREAT | O_EXCL, PrivateFile::WiderMode::Refuse);
        if (fd < 0)
            return;
        ::close(fd);
        fresh = true;
        break;
    }
    }
    const bool created
        = m_connection->run(Connection::Kind::Create, [](sqlite3 *db) { return exec(db, kCreateStatement); });
    // A file without the table would never be repaired later: drop it so the next start tries again.
    if (!created && fresh) {
        m_connection->close();
        ::unlink(QFile::encodeName(path).constData());
    }
}

bool global_Datas::isRecordExisted(bool *ok)
{
    QMutexLocker lock(&m_mutex);
    bool existed = false;
    const bool read = m_connection->run(Connection::Kind::Read, [&existed](sqlite3 *db) {
        Statement count(db, "SELECT COUNT(*) as c FROM zemiro");
        if (!count)
            return false;
        const int index = columnIndex(count.get(), "c");
        int rc;
        while ((rc = count.step()) == SQLITE_ROW) {
            const unsigned char *text = index >= 0 ? sqlite3_column_text(count.get(), index) : nullptr;
            existed = text && QByteArray(reinterpret_cast<const char *>(text)).toLongLong() != 0;
        }
        return rc == SQLITE_DONE;
    });
    if (ok)
        *ok = read;
    return read && existed;
}

void global_Datas::insertInitDatas()
{
    QMutexLocker lock(&m_mutex);
    m_connection->run(Connection::Kind::Write, [](sqlite3 *db) {
        Statement insert(db,
            "INSERT INTO zemiro (appOpenCount, tipsCount, totalOcts) SELECT ?1, ?2, ?3 "
            "WHERE NOT EXISTS (SELECT 1 FROM zemiro)");
        if (!insert)
            return false;
        sqlite3_bind_int(insert.get(), 1, 1);
        sqlite3_bind_int(insert.get(), 2, 0);
        sqlite3_bind_int64(insert.get(), 3, 0);
        return insert.step() == SQLITE_DONE;
    });
}

qint32 global_Datas::readCount(const char *column, bool *ok)
{
    QMutexLocker lock(&m_mutex);
    qint32 value = 0;
    const bool read = m_connection->run(Connection::Kind::Read, [column, &value](sqlite3 *db) {
        return readLastRow(db, column, &value, [](sqlite3_stmt *s, int i) { return qint32(sqlite3_column_int(s, i)); });
    });
    if (ok)
        *ok = read;
    return read ? value : 0;
}

qint32 global_Datas::readAppOpenCount(bool *ok)
{
    return readCount("appOpenCount", ok);
}

qint32 global_Datas::readTipsCount(bool *ok)
{
    return readCount("tipsCount", ok);
}

quint64 global_Datas::readTotalOcts(bool *ok)
{
    QMutexLocker lock(&m_mutex);
    quint64 value = 0;
    const bool read
        = m_connection->run(Connection::Kind::Read, [&value](sqlite3 *db) { return readTotal(db, &value); });
    if (ok)
        *ok = read;
    return read ? value : 0;
}

bool global_Datas::updateAppOpenCount(qint32 count)
{
    QMutexLocker lock(&m_mutex);
    return m_connection->run(Connection::Kind::Write,
        [count](sqlite3 *db) { return updateColumn(db, "UPDATE zemiro SET appOpenCount=?1", count); });
}

bool global_Datas::updateTipsCount(qint32 count)
{
    QMutexLocker lock(&m_mutex);
    return m_connection->run(Connection::Kind::Write,
        [count](sqlite3 *db) { return updateColumn(db, "UPDATE zemiro SET tipsCount=?1", count); });
}

// Stored as the signed 64-bit integer of the same bits: totals past 2^63 read back unchanged.
bool global_Datas::updateTotalOcts(quint64 octs)
{
    QMutexLocker lock(&m_mutex);
    return m_connection->run(Connection::Kind::Write,
        [octs](sqlite3 *db) { return updateColumn(db, "UPDATE zemiro SET totalOcts=?1", sqlite3_int64(octs)); });
}

std::optional<quint64> global_Datas::addTotalOcts(quint64 octs)
{
    QMutexLocker lock(&m_mutex);
    quint64 total = 0;
    const bool written = m_connection->run(Connection::Kind::Write, [octs, &total](sqlite3 *db) {
        if (!readTotal(db, &total))
            return false;
        total = TrafficCounter::saturatingAdd(total, octs);
        return updateColumn(db, "UPDATE zemiro SET totalOcts=?1", sqlite3_int64(total));
    });
    return written ? std::optional<quint64>(total) : std::nullopt;
}

QString global_Datas::localversionStr() const
{
    return m_localversionStr;
}

void global_Datas::setLocalversionStr(const QString &version)
{
    m_localversionStr = version;
}
