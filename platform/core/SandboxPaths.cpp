/*
 * Turns a folder kind and a relative path into a path below the sandbox root. The public folder
 * functions differ only in the Folder they pass to inFolder(), which reads the root, makes the
 * standard folders and joins the rest on. A subfolder named in the relative path is not made.
 */
#include "platform/core/SandboxPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace {

enum class Folder { Documents, Library, Caches, Temporary };

QString folderPath(const QString &root, Folder folder)
{
    switch (folder) {
    case Folder::Documents:
        return root + QStringLiteral("/Documents");
    case Folder::Library:
        return root + QStringLiteral("/Library");
    case Folder::Caches:
        return root + QStringLiteral("/Library/Caches");
    case Folder::Temporary:
        return root + QStringLiteral("/tmp");
    }
    return root;
}

QString appendComponent(const QString &base, const QString &relative)
{
    // For example, "//logs///a.txt/" becomes "logs/a.txt"; ".." parts are not resolved.
    QString component = relative;
    while (component.startsWith(QLatin1Char('/')))
        component.remove(0, 1);
    while (component.endsWith(QLatin1Char('/')))
        component.chop(1);
    // One pass turns "///" into "//", hence the loop.
    while (component.contains(QStringLiteral("//")))
        component.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (component.isEmpty())
        return base;
    return base + QLatin1Char('/') + component;
}

QString inFolder(Folder folder, const QString &relative)
{
    // Read once, so that the folders made and the path returned share one root.
    const QString base = SandboxPaths::root();
    // Library itself is made with Caches.
    for (const Folder made : { Folder::Documents, Folder::Caches, Folder::Temporary })
        QDir().mkpath(folderPath(base, made));
    return appendComponent(folderPath(base, folder), relative);
}

} // namespace

namespace SandboxPaths {

QString root()
{
    QString root = qEnvironmentVariable("KELVARA_SANDBOX");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kelvara");
    if (root.startsWith(QLatin1Char('~')))
        root = QDir::homePath() + root.mid(1);
    // Removes a trailing slash, so that "/data/box/" leads to "/data/box/tmp" and not
    // "/data/box//tmp".
    return QDir::cleanPath(root);
}

QString documents(const QString &relative)
{
    return inFolder(Folder::Documents, relative);
}

QString library(const QString &relative)
{
    return inFolder(Folder::Library, relative);
}

QString caches(const QString &relative)
{
    return inFolder(Folder::Caches, relative);
}

QString temporary(const QString &relative)
{
    return inFolder(Folder::Temporary, relative);
}

} // namespace SandboxPaths
