#pragma once

#include <QtGlobal>

#include <dlfcn.h>

// System libraries that the program loads on their first use instead of with the program
// (loading and relocating them is start-up time): opened once by the caller, never closed, their
// entry points typed from the library's own header.
namespace SystemLibrary {

// The library's handle, or null (with a warning) when it cannot be loaded.
inline void *open(const char *soname)
{
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        qWarning("cannot load %s: %s", soname, ::dlerror());
    return handle;
}

// Looks one entry point up into entry (a pointer of the function's own type); false when missing.
template <typename F> bool resolve(void *handle, F &entry, const char *name)
{
    entry = reinterpret_cast<F>(::dlsym(handle, name));
    return entry != nullptr;
}

} // namespace SystemLibrary
