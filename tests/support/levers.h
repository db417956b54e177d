/*
 * tests/support/levers.h
 *    The switch of the speed-up levers (VXS_set_levers_off) for every copy of the shared
 *    services in this process, for tests and benchmarks that measure or compare a road with a
 *    speed-up off.
 *
 * NOTES
 *    Each deliverable links its own copy of the shared services: the program's (the static
 *    libraries it links), the client library's and the database library's, which an
 *    in-process server (direct connect) asks for its levers. The libraries are loaded from the
 *    home's lib directory here if they are not yet (and stay loaded), so that a server started
 *    later in the process finds its levers as set, never the environment of its first use.
 */
#pragma once

#include <dlfcn.h>

#include <string>

#include "common/zylmisc.h"

namespace zyltest {

/* Sets the levers that are off (a comma-separated list, "" for none) in every copy; home is
   the home directory whose libraries the process uses. */
inline void set_levers_off(const std::string& home, const char* list)
{
    VXS_set_levers_off(list);
    for (const char* library : {"libzyl81.so", "libzylsqlsrvr81.so", "libzylora8isrvr81.so"}) {
        void* loaded = dlopen((home + "/lib/" + library).c_str(), RTLD_NOW | RTLD_LOCAL);
        using Set = void (*)(const char*);
        if (loaded == nullptr)
            continue; /* not built: no copy of it can run here */
        if (const auto set = reinterpret_cast<Set>(dlsym(loaded, "VXS_set_levers_off")))
            set(list);
        /* the handle stays: unloaded, the library would read the environment again */
    }
}

}  // namespace zyltest
