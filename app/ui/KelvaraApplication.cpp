/*
 * Passes each event on to Qt and catches whatever a handler throws, logging it inside the catch
 * block, where the exception is still current, before aborting.
 */
#include "app/ui/KelvaraApplication.h"

#include <cstdlib>

#include "app/CrashHook.h"

KelvaraApplication::KelvaraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

KelvaraApplication::~KelvaraApplication() = default;

bool KelvaraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        CrashHook::recordCurrentException();
        std::abort();
    }
}
