#pragma once

#include <QString>

namespace Addition {

// 32 lower-case hex digits: MD5 of the UTF-8 bytes up to (not including) a first zero byte.
QString MD5(const QString &s);

} // namespace Addition
