#pragma once

// Runs one test function of the running test program again, in a child process started from a
// link to the program in a folder where none of the app's plugins can be found, so that the
// behaviour without a plugin is tested on the real loading path.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include "common/TestSupport.h"

namespace testsupport {

// Set in the child: the test function checks the behaviour without plugins instead.
inline bool isRunWithoutPlugins()
{
    return qEnvironmentVariableIsSet("KELVARA_TEST_WITHOUT_PLUGINS");
}

// The child's exit code (0: the function passed); -1 when it could not be started. Its output
// goes to *output.
inline int runWithoutPlugins(const QString &function, QString *output)
{
    // In the build tree, so that a hard link works; one level deeper than the programs, so that
    // <build>/plugins is not next to it.
    QTemporaryDir dir(QStringLiteral(KELVARA_BINARY_DIR "/without-plugins-XXXXXX"));
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("bin")))
        return -1;
    const QString program = QCoreApplication::applicationFilePath();
    const QString copy = dir.filePath(QStringLiteral("bin/") + QFileInfo(program).fileName());
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(copy).constData()) != 0
        && !QFile::copy(program, copy))
        return -1;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KELVARA_PLUGIN_DIR"));
    env.insert(QStringLiteral("KELVARA_TEST_WITHOUT_PLUGINS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    testsupport::tieToTest(child);
    child.start(copy, { function });
    if (!child.waitForStarted(30000))
        return -1;
    child.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace testsupport
