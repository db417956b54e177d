/*
 * tests/fuzz/cl_table_replies_fuzz.cpp
 *    The client's readers of the server's replies to the table commands on an open
 *    connection: the column definitions (VX_table_describe), the table list (VX_table_list),
 *    the index definitions (VX_table_describe_indexes), the schema locks (VX_table_get_locks),
 *    a permission mask and the qualification rules (VX_table_make_qualified_name, command 180).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    6), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out nothing; everything handed out is freed.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void describe(VX_CONNECTION c)
{
    int16_t n = -1;
    VX_COLUMN_DEF* defs = nullptr;
    if (VX_table_describe(c, "t", &n, &defs) != 0) {
        zylfuzz::check(defs == nullptr, "a failed description hands out nothing");
        return;
    }
    for (int16_t i = 0; i < n; ++i)
        zylfuzz::check(::strnlen(defs[i].column_name, sizeof defs[i].column_name) <=
                           sizeof defs[i].column_name,
                       "a column name within its field");
    VX_table_free_descriptions(defs);
}

void list(VX_CONNECTION c)
{
    int32_t n = -1;
    char** names = nullptr;
    if (VX_table_list(c, VX_SELECT_PRIVILEGE, &n, &names) != 0) {
        zylfuzz::check(names == nullptr, "a failed list hands out nothing");
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        zylfuzz::check(names[i] != nullptr, "every listed name is there");
    VX_table_free_list(n, names);
}

void indexes(VX_CONNECTION c)
{
    int16_t n = -1;
    VX_INDEX_DEF* defs = nullptr;
    if (VX_table_describe_indexes(c, "t", &n, &defs) != 0) {
        zylfuzz::check(defs == nullptr, "a failed description hands out nothing");
        return;
    }
    VX_table_free_index_descriptions(n, defs);
}

void locks(VX_CONNECTION c)
{
    int32_t n = -1;
    VX_TABLE_LOCK* list = nullptr;
    if (VX_table_get_locks(c, "t", &n, &list) != 0) {
        zylfuzz::check(list == nullptr, "a failed lock list hands out nothing");
        return;
    }
    zylfuzz::check((n == 0) == (list == nullptr), "no locks, no array");
    for (int32_t i = 0; i < n; ++i)
        zylfuzz::check(::strnlen(list[i].username, sizeof list[i].username) <
                           sizeof list[i].username,
                       "a user name ends inside its field");
    VX_table_free_locks(list, n);
}

void permissions(VX_CONNECTION c)
{
    int32_t mask = 0;
    VX_table_get_permissions(c, "t", &mask);
}

void qualified(VX_CONNECTION c)
{
    char name[258];
    if (VX_table_make_qualified_name(c, "d", "o", "t", "c", name) == 0)
        zylfuzz::check(::strnlen(name, sizeof name) < sizeof name, "a name ends in its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::run_calls(data, size, 6, [](VX_CONNECTION c, uint8_t call) {
        switch (call % 6) {
        case 0: describe(c); break;
        case 1: list(c); break;
        case 2: indexes(c); break;
        case 3: locks(c); break;
        case 4: permissions(c); break;
        default: qualified(c); break;
        }
    });
    return 0;
}
