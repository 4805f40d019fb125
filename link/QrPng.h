#pragma once

#include <QString>

// Writes a text as a QR code PNG (libqrencode), the code a companion shows for a token login.
namespace QrPng {

bool write(const QString &path, const QString &text, QString *error);

} // namespace QrPng
