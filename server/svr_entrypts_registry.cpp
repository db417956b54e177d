/*
 * server/svr_entrypts_registry.cpp
 *    Entry points of the registration and row-id commands.
 *
 * INTERFACE ROUTINES
 *    SV_registration_alter, SV_registration_create, SV_registration_delete,
 *    SV_registration_get_by_id, SV_registration_get_by_name,
 *    SV_registration_get_difference_list, SV_registration_get_list,
 *    SV_rowids_get_range, SV_rowids_return_range, SV_rowids_get_range_by_name,
 *    SV_rowids_return_range_by_name, SV_registration_get_dependent_tables
 *
 * NOTES
 *    Row-id blocks of command 83: per stream, buffered writers double from the small size
 *    (ZYLSMALLIDBLOCK, else 16) up to the large size (ZYLLARGEIDBLOCK, else the stream
 *    specification's max_size / min_size * min_objects, else MINBUFOBJECTS); unbuffered
 *    writers get 1 id first, then the small size.
 */
#include "server/svr_entrypts_write.h"

#include <algorithm>
#include <cstdlib>

#include "common/codepage.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbname.h"
#include "server/svr_args.h"
#include "server/svr_buf.h"
#include "server/svr_entrypts.h"
#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kTableName = 260;
constexpr int32_t kHiddenTable = 0x800;
constexpr int32_t kDefaultSmallBlock = 16;

// A registration record argument, its configuration keyword in the database's code page.
int32_t read_registration(SVR_CONNECTION* conn, REGISTRATION* reg)
{
    SvrArgReader a{conn};
    a.read_registration(reg);
    const int32_t rc = a.finish();
    if (rc == 0 && conn->codepage.convert)
        CODEPAGE_tonative(reg->config_keyword, sizeof reg->config_keyword, &conn->codepage);
    return rc;
}

int32_t check_row_id_column(SVR_CONNECTION* conn, const REGISTRATION& reg)
{
    return reg.rowid_column[0] != '\0' ? DB_check_identifier(conn->ctx, reg.rowid_column) : 0;
}

int32_t reply_registration(SVR_CONNECTION* conn, int32_t rc, const REGISTRATION& reg)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc == 0 && CH_write_registration(conn->channel, &reg) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// A list reply: the code, then the count and, when there are any, the records; the list is
// freed here.
int32_t reply_list(SVR_CONNECTION* conn, int32_t rc, REGISTRATION* list, int32_t count)
{
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0) {
        sent = CH_write_long(conn->channel, count);
        if (sent == 0 && count > 0)
            sent = CH_write_registration_list(conn->channel, list, count);
    }
    S_registration_list_free(count, list);
    return sent == 0 ? rc : VX_NETWORK_IO_ERROR;
}

int32_t env_block(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : 0;
}

// The size of the stream's next row-id block.
int32_t next_block(SVR_CONNECTION* conn, SVR_STREAM* s)
{
    if (s->write_mode != 0 && s->rowid_block_large == 0) {
        int32_t large = env_block("ZYLLARGEIDBLOCK");
        if (large <= 0 && conn->spec.min_size > 0)
            large = conn->spec.max_size / conn->spec.min_size * conn->spec.min_objects;
        if (large <= 0)
            large = conn->spec.min_objects;
        s->rowid_block_large = large;
    }
    if (s->rowid_block_small == 0) {
        const int32_t small = env_block("ZYLSMALLIDBLOCK");
        s->rowid_block_small = small > 0 ? small : kDefaultSmallBlock;
    }
    if (s->write_mode != 0) {
        if (s->rowid_block_current == 0)
            s->rowid_block_current = s->rowid_block_small;
        else if (s->rowid_block_current < s->rowid_block_large)
            s->rowid_block_current =
                std::min(s->rowid_block_current * 2, s->rowid_block_large);
        return s->rowid_block_current;
    }
    const int32_t size = s->rowid_block_current == 0 ? 1 : s->rowid_block_small;
    s->rowid_block_current = size;
    return size;
}

SVR_STREAM* insert_stream_of(SVR_CONNECTION* conn, int32_t registration_id)
{
    for (SVR_STREAM* s = conn->streams; s != nullptr; s = s->next) {
        if (s->registration.registration_id == registration_id && s->operation_mode == 1)
            return s;
    }
    return nullptr;
}

int32_t reply_range(SVR_CONNECTION* conn, int32_t rc, uint32_t first, int32_t count,
                    bool unsigned_first)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc != 0)
        return rc;
    const int32_t sent = unsigned_first ? CH_write_ulong(conn->channel, first)
                                        : CH_write_long(conn->channel, static_cast<int32_t>(first));
    return sent == 0 && CH_write_long(conn->channel, count) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

}  // namespace

int32_t SV_registration_alter(SVR_CONNECTION* conn)
{
    REGISTRATION reg{};
    int32_t rc = read_registration(conn, &reg);
    if (rc != 0)
        return rc;
    if (conn->read_only)
        return svr_reply(conn, conn->read_only_code);
    if ((rc = check_row_id_column(conn, reg)) != 0)
        return svr_reply(conn, rc);
    return svr_reply(conn, S_registration_alter(conn->registry, &reg));
}

int32_t SV_registration_create(SVR_CONNECTION* conn)
{
    REGISTRATION reg{};
    int32_t rc = read_registration(conn, &reg);
    if (rc != 0)
        return rc;
    if (conn->read_only)
        return svr_reply(conn, conn->read_only_code);
    char database[32], owner[32], table[160];
    if ((rc = check_row_id_column(conn, reg)) != 0 ||
        (rc = DB_table_parse_name(conn->ctx, reg.table_name, database, owner, table)) != 0)
        return svr_reply(conn, rc);
    return svr_reply(conn, S_registration_create(conn->registry, &reg));
}

int32_t SV_registration_delete(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char table[kTableName] = "";
    a.read_string(table, kTableName);
    const int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    if (conn->read_only)
        return svr_reply(conn, conn->read_only_code);
    return svr_reply(conn, S_registration_delete(conn->registry, table));
}

int32_t SV_registration_get_by_id(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    const int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    return reply_registration(conn, S_registration_get_info_by_id(conn->registry, id, &reg), reg);
}

int32_t SV_registration_get_by_name(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char table[kTableName] = "";
    a.read_string(table, kTableName);
    const int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    return reply_registration(conn, S_registration_get_info(conn->registry, table, &reg), reg);
}

int32_t SV_registration_get_difference_list(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t first = 0, second = 0;
    a.read_long(&first);
    a.read_long(&second);
    const int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    REGISTRATION* list = nullptr;
    int32_t count = 0;
    const int32_t found =
        S_registration_get_difference_list(conn->registry, first, second, &list, &count);
    return reply_list(conn, found, list, count);
}

int32_t SV_registration_get_list(SVR_CONNECTION* conn)
{
    REGISTRATION* list = nullptr;
    int32_t count = 0;
    const int32_t found =
        S_registration_get_info_list(conn->registry, kHiddenTable, 0, 1, &list, &count);
    return reply_list(conn, found, list, count);
}

int32_t SV_rowids_get_range(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = insert_stream_of(conn, id);
    if (s == nullptr)
        return svr_reply(conn, VX_STREAM_NOT_FOUND);
    uint32_t first = 0;
    int32_t count = 0;
    rc = S_rowids_get_range(conn->registry, id, next_block(conn, s), &first, &count);
    if (rc == VX_DBMS_ERROR)
        s->error = DB_instance_get_xerr(conn->ctx);
    return reply_range(conn, rc, first, count, true);
}

int32_t SV_rowids_return_range(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0, count = 0;
    uint32_t first = 0;
    a.read_long(&id);
    a.read_long(&count);
    a.read_ulong(&first);
    const int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    return svr_reply(conn, S_rowids_return_range(conn->registry, id, count, first));
}

int32_t SV_rowids_get_range_by_name(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char table[kTableName] = "";
    int32_t wanted = 0;
    a.read_string(table, kTableName);
    a.read_long(&wanted);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    uint32_t first = 0;
    int32_t count = 0;
    rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc == 0)
        rc = S_rowids_get_range(conn->registry, reg.registration_id, wanted, &first, &count);
    return reply_range(conn, rc, first, count, false);
}

int32_t SV_rowids_return_range_by_name(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char table[kTableName] = "";
    int32_t first = 0, count = 0;
    a.read_string(table, kTableName);
    a.read_long(&first);
    a.read_long(&count);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    REGISTRATION reg{};
    rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc == 0)
        rc = S_rowids_return_range(conn->registry, reg.registration_id, count,
                                   static_cast<uint32_t>(first));
    return svr_reply(conn, rc);
}

int32_t SV_registration_get_dependent_tables(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    char table[kTableName] = "";
    a.read_string(table, kTableName);
    int32_t rc = a.finish();
    if (rc != 0)
        return rc;
    char** names = nullptr;
    int32_t count = 0;
    rc = S_registration_get_dependent_tables(conn->registry, table, &names, &count);
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0)
        sent = CH_write_long(conn->channel, count);
    for (int32_t i = 0; rc == 0 && sent == 0 && i < count; ++i)
        sent = CH_write_dynamic_string(conn->channel, names[i]);
    S_dependent_tables_free(names, count);
    return sent == 0 ? rc : VX_NETWORK_IO_ERROR;
}
