#pragma once

#include <QString>

// What a text read from a code is taken for: a text containing "Token" is a login token, a web
// address (http or https) a URL to open, anything else a text to show.
namespace ScannedText {

enum class Kind { Token, Url, Text };

Kind kindOf(const QString &text);

} // namespace ScannedText
