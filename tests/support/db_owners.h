/*
 * tests/support/db_owners.h
 *    Owners of what a database library hands a test through the interface: a context, a
 *    stream (released, then freed as its caller must), and a list of names made with malloc.
 *    Only the interface is used, so they serve the tests of every database library.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbstream.h"

namespace zyltest {

struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;

struct FreeStream {
    void operator()(DB_STREAM* s) const noexcept
    {
        DB_stream_free(s);
        std::free(s);
    }
};
using Stream = std::unique_ptr<DB_STREAM, FreeStream>;

/* Frees a list of count names and the list, as a caller of the name-list calls must. */
inline void free_name_list(int32_t count, char** list)
{
    for (int32_t i = 0; i < count; ++i)
        std::free(list[i]);
    std::free(list);
}

} // namespace zyltest
