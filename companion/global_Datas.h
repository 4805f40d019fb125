#pragma once

#include <QString>
#include <QtGlobal>

// The statistics store: start count, tip count and total saved traffic in the one-table SQLite
// file "zemirowifi.dat" in Documents, plus the running version text. Every operation runs one
// statement on the file as it is at that moment (the connection is kept open between statements
// while the file stays the same); failures are silent and reads then answer 0.
class global_Datas final
{
public:
    static global_Datas &sharedData();

    // Creates the file (readable by its user only) with the table; an existing file is left alone.
    void createLocalDB();
    bool isRecordExisted();
    void insertInitDatas();

    qint32 readAppOpenCount();
    qint32 readTipsCount();
    quint64 readTotalOcts();

    void updateAppOpenCount(qint32 count);
    void updateTipsCount(qint32 count);
    void updateTotalOcts(quint64 octs);

    QString localversionStr() const;
    void setLocalversionStr(const QString &version);

    // Full path of the database file (Documents/zemirowifi.dat).
    static QString databasePath();

private:
    global_Datas() = default;
    Q_DISABLE_COPY_MOVE(global_Datas)

    QString m_localversionStr;
};
