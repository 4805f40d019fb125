// Interposes the C++ runtime's throw entry so the crash hook sees the stack of the raising
// thread as it was at the throw: by the time a catch-all (the event loop guard) or the terminate
// handler runs, the frames between the throw and the handler are gone. The executable exports
// nothing of its own but this: the linker puts a definition that the linked shared libraries
// refer to into the dynamic symbol table, so throws from Qt and the standard library come through
// here too.
// Written against GCC 12's libstdc++ (Debian 12) and its __cxa_throw signature; another C++
// runtime needs a look. A sanitizer build interposes the same entry (CrashHook drops its frame).
// Retire it when the C++ runtime itself gives a handler the stack of the throw (libstdc++ 12 does
// not), or when the crash log stops carrying the stack of an uncaught exception.
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <typeinfo>

#include "app/CrashHook.h"

namespace {
using ThrowFn = void (*)(void *, std::type_info *, void (*)(void *));

ThrowFn realThrow()
{
    static const ThrowFn fn = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return fn;
}
} // namespace

// Same declaration as the runtime's own (cxxabi.h), so this definition takes its place.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void *thrownObject, std::type_info *type, void (*destructor)(void *))
{
    CrashHook::noteThrow(thrownObject);
    if (ThrowFn fn = realThrow())
        fn(thrownObject, type, destructor);
    std::abort();
}
} // namespace __cxxabiv1

extern "C" {
int kelvara_throw_trace_linked = 1;
}
