#pragma once

// Shared helpers for the tests live beside this header in tests/common/.

#include <QByteArray>

class QProcess;

namespace testsupport {

// Ties a process the test starts to the test: when the test process dies, however it dies
// (a crash, a time-out's SIGKILL), the child is killed too instead of running on. Call before
// start(). The signal follows the thread that starts the child, so start it from a thread that
// lives as long as the child should (the main thread in every test).
void tieToTest(QProcess &process);

// An INI value as QSettings writes a list of lists nested depth levels deep ("@Variant(...)" with
// the QDataStream bytes escaped): decoding it recurses once per level.
QByteArray nestedVariantValue(int depth);

} // namespace testsupport
