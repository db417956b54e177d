/*
 * server/svr_entrypts_catalogue.cpp
 *    The entry points of the spatial-reference commands (168 to 172) and the metadata
 *    commands (173 to 179) and the object-lock commands (196 to 198).
 *
 * INTERFACE ROUTINES
 *    SV_spatialref_alter, SV_spatialref_create, SV_spatialref_delete, SV_spatialref_get_info,
 *    SV_spatialref_get_info_list
 *    SV_table_metadata_alter, SV_table_metadata_add, SV_table_metadata_delete,
 *    SV_table_metadata_delete_where, SV_table_metadata_get_list, SV_metadata_get_by_id,
 *    SV_metadata_get_list
 *    SV_objectlock_lock, SV_objectlock_unlock, SV_objectlock_get_list
 *
 * NOTES
 *    A spatial reference is received into a record whose coordinate reference is made first
 *    and freed after the reply; the records sent are freed with their references. A list
 *    reply carries the list only when its count is above 0, as the client reads it.
 *
 *    Metadata records of 173 and 174 are read whole even when they cannot be held (then
 *    dropped one by one, -12), so the next read is a command code; a count of 0 or less is
 *    -66 and nothing more is read.
 */
#include <cstdlib>
#include <memory>

#include "comm/chanl_io.h"
#include "common/zylmisc.h"
#include "geom/qmgeom.h"
#include "server/svr_entrypts.h"
#include "server/svr_funcs_objlock.h"
#include "server/svr_funcs_sref.h"
#include "server/svr_metadata.h"
#include "vx_codes.h"

namespace {

// A failed write after the code: -10, answered once more on the channel.
int32_t result_failed(SVR_CONNECTION* conn)
{
    S_write_return_code(conn, VX_NETWORK_IO_ERROR);
    return VX_NETWORK_IO_ERROR;
}

// A spatial-reference record that frees its coordinate reference.
struct Sref {
    VX_SPATIALREF rec{};
    Sref() = default;
    Sref(const Sref&) = delete;
    Sref& operator=(const Sref&) = delete;
    ~Sref() { QmCoordRefFree(rec.coordref); }
    // The empty coordinate reference the record is read into or filled in. 0 or its code.
    int32_t make()
    {
        const int32_t g = QmCoordRefCreate(&rec.coordref);
        return g == 0 ? 0 : VXS_map_shape_error_to_zyl(g);
    }
};

int32_t read_sref(SVR_CONNECTION* conn, Sref* s)
{
    const int32_t rc = CH_read_spatialref(conn->channel, &s->rec);
    s->rec.description[sizeof s->rec.description - 1] = '\0';
    s->rec.auth_name[sizeof s->rec.auth_name - 1] = '\0';
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

// Code, then the record when the code is one that carries it.
int32_t send_sref(SVR_CONNECTION* conn, int32_t rc, bool with_record, const VX_SPATIALREF& rec)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (!with_record)
        return rc;
    return CH_write_spatialref(conn->channel, &rec) == 0 ? rc : result_failed(conn);
}

// 168 and 169: the reference made, the record read and its text checked, the worker's code.
template <typename Work>
int32_t received_sref(SVR_CONNECTION* conn, Work work)
{
    Sref s;
    int32_t rc = s.make();
    if (rc != 0)
        return svr_reply(conn, rc);
    if ((rc = read_sref(conn, &s)) != 0)
        return rc;
    if ((rc = svr_check_coordref_text(s.rec.coordref)) != 0)
        return svr_reply(conn, rc);
    return work(s.rec);
}

}  // namespace

int32_t SV_spatialref_alter(SVR_CONNECTION* conn)
{
    return received_sref(conn, [&](VX_SPATIALREF& rec) {
        return svr_reply(conn, S_spatialref_alter(conn, &rec));
    });
}

int32_t SV_spatialref_create(SVR_CONNECTION* conn)
{
    return received_sref(conn, [&](VX_SPATIALREF& rec) {
        const int32_t rc = S_spatialref_create(conn, &rec);
        return send_sref(conn, rc, rc == 0 || rc == VX_SPATIALREF_EXISTS, rec);
    });
}

int32_t SV_spatialref_delete(SVR_CONNECTION* conn)
{
    int32_t srid = 0;
    const int32_t rc = svr_read_long_argument(conn, &srid);
    if (rc != 0)
        return rc;
    return svr_reply(conn, S_spatialref_delete(conn, srid));
}

int32_t SV_spatialref_get_info(SVR_CONNECTION* conn)
{
    int32_t srid = 0;
    int32_t rc = svr_read_long_argument(conn, &srid);
    if (rc != 0)
        return rc;
    Sref s;
    rc = s.make();
    if (rc == 0)
        rc = S_spatialref_get_info(conn, srid, &s.rec);
    return send_sref(conn, rc, rc == 0, s.rec);
}

int32_t SV_spatialref_get_info_list(SVR_CONNECTION* conn)
{
    VX_SPATIALREF* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_spatialref_get_info_list(conn, &list, &count);
    const int32_t sent = svr_reply_list(conn, rc, count, [&](CHANLSYS* ch) {
        return CH_write_spatialref_list(ch, list, count);
    });
    S_spatialref_free_info_list(list, count);
    return sent;
}

/* ---- metadata ---- */

namespace {

constexpr int32_t kTableNameSize = 226;

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A table name of a metadata command.
int32_t read_table(SVR_CONNECTION* conn, char (&table)[kTableNameSize])
{
    return svr_read_string_argument(conn, table, kTableNameSize);
}

// Reads count records and drops them (the room for them could not be had).
int32_t drop_records(SVR_CONNECTION* conn, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        VX_METADATA dropped{};
        if (CH_read_metadata(conn->channel, &dropped) != 0)
            return S_argument_failed(conn, VX_NETWORK_IO_ERROR);
    }
    return 0;
}

void terminate_texts(VX_METADATA& m)
{
    m.object_name[sizeof m.object_name - 1] = '\0';
    m.object_owner[sizeof m.object_owner - 1] = '\0';
    m.classname[sizeof m.classname - 1] = '\0';
    m.property[sizeof m.property - 1] = '\0';
    m.value[sizeof m.value - 1] = '\0';
    m.description[sizeof m.description - 1] = '\0';
}

// 173 and 174: the table, the count, the records, then the worker on them.
template <typename Work>
int32_t records_command(SVR_CONNECTION* conn, Work work)
{
    char table[kTableNameSize] = "";
    int32_t count = 0;
    int32_t rc = read_table(conn, table);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &count)) != 0)
        return rc;
    if (count <= 0)
        return svr_reply(conn, VX_INVALID_PARAM_VALUE);
    std::unique_ptr<VX_METADATA, FreeDeleter> records;
    if (svr_metadata_allocation_allowed())
        records.reset(static_cast<VX_METADATA*>(
            std::calloc(static_cast<size_t>(count), sizeof(VX_METADATA))));
    if (records == nullptr) {
        rc = drop_records(conn, count);
        return rc != 0 ? rc : svr_reply(conn, VX_OUT_OF_SVMEM);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (CH_read_metadata(conn->channel, &records.get()[i]) != 0)
            return S_argument_failed(conn, VX_NETWORK_IO_ERROR);
        terminate_texts(records.get()[i]);
    }
    return svr_reply(conn, work(table, count, records.get()));
}

// Code, then the count and, above 0, the list; the list is freed.
int32_t send_metadata_list(SVR_CONNECTION* conn, int32_t rc, VX_METADATA* list,
                           int32_t count)
{
    std::unique_ptr<VX_METADATA, FreeDeleter> held(list);
    return svr_reply_list(conn, rc, count,
                     [&](CHANLSYS* ch) { return CH_write_metadata_list(ch, list, count); });
}

// A where clause argument (may be empty); null after a failed read.
int32_t read_where(SVR_CONNECTION* conn, std::unique_ptr<char, FreeDeleter>* where)
{
    char* text = nullptr;
    const int32_t rc = CH_read_dynamic_string(conn->channel, &text);
    where->reset(text);
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

}  // namespace

int32_t SV_table_metadata_alter(SVR_CONNECTION* conn)
{
    return records_command(conn, [&](const char* table, int32_t count, VX_METADATA* r) {
        return S_table_metadata_alter(conn, table, count, r);
    });
}

int32_t SV_table_metadata_add(SVR_CONNECTION* conn)
{
    return records_command(conn, [&](const char* table, int32_t count, VX_METADATA* r) {
        return S_table_metadata_add(conn, table, count, r);
    });
}

int32_t SV_table_metadata_delete(SVR_CONNECTION* conn)
{
    char table[kTableNameSize] = "";
    int32_t count = 0;
    int32_t rc = read_table(conn, table);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &count)) != 0)
        return rc;
    if (count <= 0)
        return svr_reply(conn, VX_INVALID_PARAM_VALUE);
    std::unique_ptr<int32_t, FreeDeleter> ids(
        static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t))));
    if (ids == nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t dropped = 0;
            if (CH_read_fid_array(conn->channel, &dropped, 1) != 0)
                return S_argument_failed(conn, VX_NETWORK_IO_ERROR);
        }
        return svr_reply(conn, VX_OUT_OF_SVMEM);
    }
    if (CH_read_fid_array(conn->channel, ids.get(), count) != 0)
        return S_argument_failed(conn, VX_NETWORK_IO_ERROR);
    return svr_reply(conn, S_table_metadata_delete(conn, table, count, ids.get()));
}

int32_t SV_table_metadata_delete_where(SVR_CONNECTION* conn)
{
    char table[kTableNameSize] = "";
    std::unique_ptr<char, FreeDeleter> where;
    int32_t rc = read_table(conn, table);
    if (rc != 0 || (rc = read_where(conn, &where)) != 0)
        return rc;
    return svr_reply(conn, S_table_metadata_delete_where(conn, table, where.get()));
}

int32_t SV_table_metadata_get_list(SVR_CONNECTION* conn)
{
    char table[kTableNameSize] = "";
    const int32_t rc = read_table(conn, table);
    if (rc != 0)
        return rc;
    VX_METADATA* list = nullptr;
    int32_t count = 0;
    const int32_t got = S_table_metadata_get_info_list(conn, table, &list, &count);
    return send_metadata_list(conn, got, list, count);
}

int32_t SV_metadata_get_by_id(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    VX_METADATA m{};
    rc = S_metadata_get_info_by_id(conn, id, &m);
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc != 0)
        return rc;
    return CH_write_metadata(conn->channel, &m) == 0 ? 0 : result_failed(conn);
}

int32_t SV_metadata_get_list(SVR_CONNECTION* conn)
{
    std::unique_ptr<char, FreeDeleter> where;
    const int32_t rc = read_where(conn, &where);
    if (rc != 0)
        return rc;
    VX_METADATA* list = nullptr;
    int32_t count = 0;
    const int32_t got = S_metadata_get_info_list(conn, where.get(), &list, &count);
    return send_metadata_list(conn, got, list, count);
}

/* ---- object locks ---- */

namespace {

int32_t read_object_lock(SVR_CONNECTION* conn, VX_OBJECTLOCKINFO* lock)
{
    const int32_t rc = CH_read_object_lock(conn->channel, lock);
    lock->owner[sizeof lock->owner - 1] = '\0';
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

}  // namespace

int32_t SV_objectlock_lock(SVR_CONNECTION* conn)
{
    VX_OBJECTLOCKINFO lock{};
    int16_t mode = 0;
    int32_t rc = read_object_lock(conn, &lock);
    if (rc != 0)
        return rc;
    if (CH_read_short(conn->channel, &mode) != 0)
        return S_argument_failed(conn, VX_NETWORK_IO_ERROR);
    return svr_reply(conn, S_objectlock_lock(conn, &lock, mode));
}

int32_t SV_objectlock_unlock(SVR_CONNECTION* conn)
{
    VX_OBJECTLOCKINFO lock{};
    const int32_t rc = read_object_lock(conn, &lock);
    if (rc != 0)
        return rc;
    return svr_reply(conn, S_objectlock_free_lock(conn, &lock, 0));
}

int32_t SV_objectlock_get_list(SVR_CONNECTION* conn)
{
    VX_OBJECTLOCKINFO example{};
    const int32_t rc = read_object_lock(conn, &example);
    if (rc != 0)
        return rc;
    VX_OBJECTLOCKINFO* list = nullptr;
    int32_t count = 0;
    const int32_t got = S_objectlock_get_list(conn, &example, &list, &count);
    const int32_t sent = svr_reply_list(conn, got, count, [&](CHANLSYS* ch) {
        return CH_write_object_lock_list(ch, list, count);
    });
    S_objectlock_list_free(count, list);
    return sent;
}
