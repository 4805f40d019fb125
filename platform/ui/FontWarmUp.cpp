/*
 * Runs fontconfig's FcInit() on a single shared thread: start() launches it unless one is still
 * joinable, and wait() joins it if there is one.
 */
#include "platform/ui/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace FontWarmUp {
namespace {

std::thread &reader()
{
    static std::thread thread;
    return thread;
}

} // namespace

void start()
{
    std::thread &thread = reader();
    if (!thread.joinable())
        thread = std::thread([] { FcInit(); });
}

void wait()
{
    std::thread &thread = reader();
    if (thread.joinable())
        thread.join();
}

} // namespace FontWarmUp
