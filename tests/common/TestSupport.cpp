#include "common/TestSupport.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

void tieToTest(QProcess &process)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have died before the line above took effect.
        if (::getppid() != test)
            ::_exit(127);
    });
}

QByteArray nestedVariantValue(int depth)
{
    // QSettings streams in the Qt 4.0 format: each level is the type QVariantList (quint32 9) and
    // one element (quint32 1); the innermost list is empty.
    QByteArray value = "@Variant(";
    for (int i = 0; i < depth; ++i)
        value += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    value += "\\0\\0\\0\\t\\0\\0\\0\\0)";
    return value;
}

} // namespace testsupport
