#include "platform/ui/AppNotifications.h"

AppNotifications *AppNotifications::instance()
{
    // Never destroyed: observers may disconnect from it during static destruction.
    static AppNotifications *hub = new AppNotifications;
    return hub;
}
