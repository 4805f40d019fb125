#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Reads an XML property list (the <plist> format): dict, array, string, integer, real, true,
// false, data and date. A document that is not a well-formed property list answers no value.
namespace PlistReader {

std::optional<QVariant> read(const QByteArray &document, QString *errorString = nullptr);
// The file's top-level dictionary; no value when the file is missing or holds something else.
std::optional<QVariantMap> readDictionaryFile(const QString &path, QString *errorString = nullptr);

} // namespace PlistReader
