#pragma once

#include <QByteArray>
#include <QString>

// Paths and file operations in the app's sandbox (the folders of platform/core/SandboxPaths.h).
// Failures answer false and leave one line in the log. A null QString is an absent argument.
class FileUtile final
{
public:
    static QString filePathAtAppDocuments(const QString &name = QString());
    static QString filePathAtAppLibrary(const QString &name = QString());
    static QString filePathAtAppCache(const QString &name = QString());
    static QString filePathAtAppTemporary(const QString &name = QString());
    static QString sandboxRoot();

    static bool exsitAtDocumentsFile(const QString &name);
    static bool renameItemAtDir(const QString &dir, const QString &fromName, const QString &toName);
    static bool storeItem(const QByteArray &data, const QString &name, const QString &dir);
    static bool storeItem(const QString &text, const QString &name, const QString &dir); // UTF-8
    static bool createDir(const QString &path);
    static bool createFile(const QString &path);
    static bool removeItem(const QString &name, const QString &dir);
    static bool removeAtDocumentFile(const QString &name);

    FileUtile() = delete;
};
