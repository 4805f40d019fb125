/*
 * Finds a plugin's library in the search directories, loads it and remembers the outcome by plugin
 * name. instance() looks in the table first; on a miss it tries the directories in order, and the
 * first library that yields a root object wins. One mutex guards the table and is held through the
 * loading, so two threads cannot load the same plugin twice.
 */
#include "platform/core/PluginLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPluginLoader>

namespace {

struct Loaded {
    QPluginLoader *loader = nullptr; // kept, never unloaded: objects made by the plugin live until the end
    QObject *instance = nullptr;
    QString error;
};

QMutex g_mutex;

QHash<QString, Loaded> &loaded()
{
    // Never destroyed: the plugins stay loaded until the process has ended.
    static auto *plugins = new QHash<QString, Loaded>;
    return *plugins;
}

} // namespace

namespace PluginLoader {

QStringList searchDirectories()
{
    QStringList dirs;
    const QString env = qEnvironmentVariable("KELVARA_PLUGIN_DIR");
    if (!env.isEmpty())
        dirs << env;
    // applicationDirPath() needs the application object; without one only the environment's folder
    // is searched.
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        dirs << app + QStringLiteral("/../lib/kelvara/plugins") << app + QStringLiteral("/../plugins")
             << app + QStringLiteral("/plugins");
    }
    return dirs;
}

QObject *instance(const QString &name, QString *error)
{
    // The mutex is not recursive: a plugin's root object must not call instance() while it is
    // being constructed.
    QMutexLocker lock(&g_mutex);
    auto it = loaded().find(name);
    if (it == loaded().end()) {
        Loaded result;
        QStringList errors;
        for (const QString &dir : searchDirectories()) {
            const QString path = QDir(dir).absoluteFilePath(QStringLiteral("lib%1.so").arg(name));
            if (!QFile::exists(path))
                continue;
            auto *loader = new QPluginLoader(path);
            if (QObject *root = loader->instance()) {
                result.loader = loader;
                result.instance = root;
                break;
            }
            // A library that exists but does not load does not end the search; its error is
            // reported only if no later directory succeeds.
            errors << loader->errorString();
            delete loader;
        }
        if (!result.instance) {
            result.error = errors.isEmpty() ? QStringLiteral("The plugin %1 was not found in %2.")
                                                  .arg(name, searchDirectories().join(QStringLiteral(", ")))
                                            : errors.join(QLatin1Char('\n'));
        }
        // Before the application object exists the program's folder is not known yet: try again later.
        if (!result.instance && !QCoreApplication::instance()) {
            if (error)
                *error = result.error;
            return nullptr;
        }
        // Failures are stored too: once the application object exists, a plugin that was not found
        // is not looked for again.
        it = loaded().insert(name, result);
    }
    if (error)
        *error = it->error;
    return it->instance;
}

} // namespace PluginLoader
