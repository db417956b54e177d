/*
 * server/svr_entrypts_locator.cpp
 *    The entry points of the locator commands (183 to 188) and of the table-locator commands
 *    (96 to 98).
 *
 * INTERFACE ROUTINES
 *    SV_locator_alter, SV_locator_create, SV_locator_delete, SV_locator_get_info,
 *    SV_locator_get_info_by_id, SV_locator_get_info_list, SV_table_add_locator,
 *    SV_table_delete_locator, SV_table_get_locator
 *
 * NOTES
 *    A locator received owns its property arrays (the channel's reader allocates them), freed
 *    after the reply, as are those of the locators sent. A locator whose read ran out of
 *    memory is answered -12.
 */
#include <cstdlib>
#include <memory>

#include "comm/chanl_io.h"
#include "db/interface/dblocator_io.h"
#include "server/svr_entrypts.h"
#include "server/svr_locator.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kTableNameSize = 226;
constexpr int32_t kLocatorNameSize = 65;

// Lets unique_ptr hold memory that must go back through free; its default deleter would use
// delete, which does not match.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A locator record that frees its property arrays.
struct Locator {
    VX_LOCATORINFO rec{};
    Locator() = default;
    // A copy would share the property arrays and both destructors would free them, so the holder
    // is passed by pointer and its record by reference.
    Locator(const Locator&) = delete;
    Locator& operator=(const Locator&) = delete;
    ~Locator() { DB_locator_free_properties(&rec); }
};

int32_t read_locator(SVR_CONNECTION* conn, Locator* l)
{
    const int32_t rc = CH_read_locator(conn->channel, &l->rec);
    VX_LOCATORINFO& r = l->rec;
    // Done before the result is looked at, so the four texts are C strings on each way out. A text
    // that fills its field loses its last byte.
    r.name[sizeof r.name - 1] = '\0';
    r.owner[sizeof r.owner - 1] = '\0';
    r.category[sizeof r.category - 1] = '\0';
    r.description[sizeof r.description - 1] = '\0';
    if (rc == 0)
        return 0;
    // This failure gets an ordinary reply with the memory code; other failures go through
    // S_argument_failed. The callers return a nonzero result at once and send nothing more.
    if (rc == -999)
        return svr_reply(conn, VX_OUT_OF_SVMEM);
    return S_argument_failed(conn, rc);
}

// l must stay a reference. Callers run the worker inside the argument list, and C++ does not fix
// the order in which arguments are evaluated; a record taken by value could be copied before the
// worker filled it.
int32_t send_locator(SVR_CONNECTION* conn, int32_t rc, const VX_LOCATORINFO& l)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc != 0)
        return rc;
    if (CH_write_locator(conn->channel, &l) == 0)
        return 0;
    // The peer has already been sent a code of 0, so the failure to write the record is reported
    // by a second code.
    S_write_return_code(conn, VX_NETWORK_IO_ERROR);
    return VX_NETWORK_IO_ERROR;
}

}  // namespace

int32_t SV_locator_alter(SVR_CONNECTION* conn)
{
    Locator l;
    const int32_t rc = read_locator(conn, &l);
    return rc != 0 ? rc : svr_reply(conn, S_locator_alter(conn, &l.rec));
}

int32_t SV_locator_create(SVR_CONNECTION* conn)
{
    Locator l;
    const int32_t rc = read_locator(conn, &l);
    return rc != 0 ? rc : svr_reply(conn, S_locator_create(conn, &l.rec));
}

int32_t SV_locator_delete(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    const int32_t rc = svr_read_long_argument(conn, &id);
    return rc != 0 ? rc : svr_reply(conn, S_locator_delete(conn, id));
}

int32_t SV_locator_get_info(SVR_CONNECTION* conn)
{
    char name[kLocatorNameSize] = "";
    const int32_t rc = svr_read_string_argument(conn, name, sizeof name);
    if (rc != 0)
        return rc;
    Locator l;
    return send_locator(conn, S_locator_get_info_by_name(conn, name, &l.rec), l.rec);
}

int32_t SV_locator_get_info_by_id(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    const int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    Locator l;
    return send_locator(conn, S_locator_get_info_by_id(conn, id, &l.rec), l.rec);
}

int32_t SV_locator_get_info_list(SVR_CONNECTION* conn)
{
    char* text = nullptr;
    const int32_t read = CH_read_dynamic_string(conn->channel, &text);
    // Takes ownership before the result is tested, so a string left by a failed read is freed as
    // well.
    std::unique_ptr<char, FreeDeleter> where(text);
    if (read != 0)
        return S_argument_failed(conn, read);
    VX_LOCATORINFO* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_locator_get_info_list(conn, where.get(), &list, &count);
    where.reset();
    // The lambda reads list and count by reference while the reply is sent, so the list may be
    // freed only after this call returns.
    const int32_t sent = svr_reply_list(conn, rc, count, [&](CHANLSYS* ch) {
        return CH_write_locator_list(ch, list, count);
    });
    DB_locator_free_info_list(list, count);
    return sent;
}

int32_t SV_table_add_locator(SVR_CONNECTION* conn)
{
    char table[kTableNameSize] = "";
    int32_t rc = svr_read_string_argument(conn, table, sizeof table);
    if (rc != 0)
        return rc;
    Locator l;
    // The table name precedes the record on the channel, so the two reads cannot be swapped.
    if ((rc = read_locator(conn, &l)) != 0)
        return rc;
    return svr_reply(conn, S_table_add_locator(conn, table, &l.rec));
}

int32_t SV_table_delete_locator(SVR_CONNECTION* conn)
{
    char table[kTableNameSize] = "";
    int32_t id = 0;
    int32_t rc = svr_read_string_argument(conn, table, sizeof table);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &id)) != 0)
        return rc;
    return svr_reply(conn, S_table_delete_locator(conn, table, id));
}

int32_t SV_table_get_locator(SVR_CONNECTION* conn)
{
    char table[kTableNameSize] = "";
    const int32_t rc = svr_read_string_argument(conn, table, sizeof table);
    if (rc != 0)
        return rc;
    int32_t* ids = nullptr;
    int32_t count = 0;
    const int32_t got = S_table_get_locator_list(conn, table, &ids, &count);
    // Owns the array while the lambda reads it through ids; it is freed once the reply call has
    // returned, and a null left by the worker needs no special case.
    std::unique_ptr<int32_t, FreeDeleter> held(ids);
    return svr_reply_list(conn, got, count,
                        [&](CHANLSYS* ch) { return CH_write_fid_array(ch, ids, count); });
}
