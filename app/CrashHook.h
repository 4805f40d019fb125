#pragma once

#include <QString>
#include <QStringList>
#include <exception>

// Turns a C++ exception that nobody caught into one entry of "crashLog.txt" in Documents, then
// lets the process end as it would have. The entry carries the exception's type and text, the
// call stack of the thread that raised it (captured at the throw when the executable links the
// throw tracer, else at the hook) and the application's own log lines.
namespace CrashHook {

// Installs the terminate handler. Replaces any earlier one and never calls it.
void install();

// Writes the entry for the exception being handled (call from inside a catch block or a
// terminate handler). Returns false when there is no current exception or the file cannot be
// opened; nothing is thrown.
bool recordCurrentException();

// Called by the throw tracer on every throw: remembers the raising thread's stack.
void noteThrow(const void *thrownObject) noexcept;
// Whether this process records stacks at the throw (the tracer is linked in).
bool tracesThrows() noexcept;

// The pieces of an entry, exposed for tests.
QString listRendering(const QStringList &items);
QString quotedElement(const QString &text);
QString exceptionPart(const QString &name, const QString &reason, const QStringList &stack);
QString entry(const QStringList &systemLog, const QString &exceptionPart);
// The calling thread's stack, innermost first, one line per frame; skip drops inner frames.
QStringList currentStack(int skip = 0);

} // namespace CrashHook
