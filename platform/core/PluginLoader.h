#pragma once

#include <QString>
#include <QStringList>

class QObject;

// Parts whose libraries are large or talk to system services (camera, system keychain) are
// plugins next to the program, loaded on first use, so start-up does not pay for them.
namespace PluginLoader {

// Where plugins are looked for, in order: $KELVARA_PLUGIN_DIR, ../lib/kelvara/plugins (installed),
// ../plugins and plugins next to the program (build tree).
QStringList searchDirectories();

// The root object of plugin <name> (file lib<name>.so), loaded once for the whole process; nullptr
// when it is missing or does not load, with the reasons in *error. Safe from any thread.
QObject *instance(const QString &name, QString *error = nullptr);

} // namespace PluginLoader
