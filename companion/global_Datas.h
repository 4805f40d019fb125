#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

// The statistics store: start count, tip count and total saved traffic in the one-table SQLite
// file "zemirowifi.dat" in Documents, plus the running version text. One connection is held; a
// file that is not the plain table of this store (other columns, a view, triggers, indexes), a
// link or a file of another user is refused: reads fail and nothing is written. Each operation
// runs in one transaction, waits a while for another process's lock, and is bounded in time.
// The reads answer 0 on failure; their ok argument tells a failed read from a stored 0.
class global_Datas final
{
public:
    static global_Datas &sharedData();
    ~global_Datas();

    // Creates the file (readable by its user only) with the table; an existing file is left
    // alone, unless it is empty (a first start cut short), when it is given the table.
    void createLocalDB();
    bool isRecordExisted(bool *ok = nullptr);
    // Inserts the initial row (1, 0, 0) into an empty table; a table that has a row keeps it.
    void insertInitDatas();

    qint32 readAppOpenCount(bool *ok = nullptr);
    qint32 readTipsCount(bool *ok = nullptr);
    quint64 readTotalOcts(bool *ok = nullptr);

    // False when nothing was written.
    bool updateAppOpenCount(qint32 count);
    bool updateTipsCount(qint32 count);
    bool updateTotalOcts(quint64 octs);

    // Adds octs to the total the file holds at this moment, read and written in one transaction
    // (so a total that could not be read earlier is never overwritten). Answers the new total, or
    // no value when nothing was written.
    std::optional<quint64> addTotalOcts(quint64 octs);

    QString localversionStr() const;
    void setLocalversionStr(const QString &version);

    // Full path of the database file (Documents/zemirowifi.dat).
    static QString databasePath();

private:
    global_Datas();
    Q_DISABLE_COPY_MOVE(global_Datas)

    // An integer column of the latest row; 0 when it cannot be read.
    qint32 readCount(const char *column, bool *ok);

    class Connection;
    QMutex m_mutex; // guards m_connection: the start is counted on a side thread
    std::unique_ptr<Connection> m_connection;
    QString m_localversionStr;
};
