#pragma once

#include <QString>

// The app's own folders: Documents, Library, Library/Caches and tmp below the sandbox root, which is
// KELVARA_SANDBOX when set (a leading "~" is the home folder), else the app data folder "Kelvara".
// The root is read afresh on every call, so nothing is kept that could go stale; Documents, Caches
// and tmp are made when asked for. Callable from any thread.
namespace SandboxPaths {

QString root();
// Each appends the relative path as one path component (no leading, trailing or doubled "/"); an
// empty one gives the folder itself.
QString documents(const QString &relative = QString());
QString library(const QString &relative = QString());
QString caches(const QString &relative = QString());
QString temporary(const QString &relative = QString());

} // namespace SandboxPaths
