#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSettings>
#include <QString>

// The INI dialect of our settings files, as QSettings' own IniFormat writes it for plain texts,
// registered with QSettings under our own read and write functions. QSettings' reader decodes
// "@Variant(...)" and the other typed values through QDataStream, which recurses for nested lists
// and reserves whatever a count asks for: a crafted file ends the process before any check of ours
// can run. Nothing of ours stores a typed value, so this reader never decodes one: such a value is
// read as a TypedValue holding its text, which every reader of ours refuses.
namespace SettingsFormat {

struct TypedValue {
    QString text; // as written, "@Variant(...)", "@ByteArray(...)", ...
};

// Our format for QSettings(path, SettingsFormat::format()).
QSettings::Format format();

// A key as QSettings takes it: no "/" at either end, none doubled.
QString normalizedKey(const QString &key);

// True when the value is a TypedValue (a value no reader of ours takes).
bool isTyped(const QVariant &value);
// The value for a message: its first characters, never the whole of a crafted text.
QString shortText(const QVariant &value);

// False on a line that is neither a section, a key=value pair nor a comment; what could be read is
// in map all the same, as with QSettings.
bool read(QIODevice &device, QSettings::SettingsMap &map);
bool read(const QByteArray &data, QSettings::SettingsMap &map);
// False for a value that is not a text, a number, a truth value or a list of texts.
bool write(QIODevice &device, const QSettings::SettingsMap &map);
bool write(const QSettings::SettingsMap &map, QByteArray *out);

} // namespace SettingsFormat
