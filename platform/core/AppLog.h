#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The application's own log. install() puts a Qt message handler in place that keeps every message
// written through qDebug/qInfo/qWarning/... in a bounded, rotating log under the sandbox
// (Library/Logs/app.log plus one older app.log.1, 256 KiB each) and still echoes it to stderr.
// Each entry holds, in this order, the keys "Sender", "Level", "Time" and "Message".
//
// Everything logged ends up in crash logs that are uploaded: never log passwords, tokens, session
// identifiers or enciphered credentials, not even in debug messages.
namespace AppLog {

using Entry = QList<QPair<QString, QString>>;

void install(const QString &sender);
// Restores the previous message handler (tests).
void uninstall();
bool isInstalled();
QString sender();
QString logFilePath();

// Entries whose "Sender" equals sender (all entries when no sender is given), oldest first. On a
// read failure part-way, answers what was read and sets *error. Safe from any thread, also from
// inside a message handler call on the same thread.
QList<Entry> query(const std::optional<QString> &sender, QString *error = nullptr);

// Drops all entries (tests).
void clear();

} // namespace AppLog
