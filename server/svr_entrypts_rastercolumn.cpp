/*
 * server/svr_entrypts_rastercolumn.cpp
 *    The entry points of the raster column commands: 129 alter, 130 create, 131 delete or
 *    empty, 132 and 133 one raster column by id or name, 134 the list, 135 and 136 grants.
 *
 * INTERFACE ROUTINES
 *    see svr_entrypts_rastercolumn.h
 *
 * NOTES
 *    Every argument of a command is read before any is refused, so the next read is a command
 *    code. Table, column and grantee names are checked (DB_check_identifier, -322) before a
 *    worker runs; an empty column name of a delete or a read stands for the table's only
 *    raster column. A received record's coordinate reference is freed after the reply, and so
 *    are the records sent.
 */
#include "server/svr_entrypts_rastercolumn.h"

#include <cstring>

#include "common/codepage.h"
#include "db/interface/dbgetid.h"
#include "geom/qmgeom.h"
#include "server/svr_entrypts.h"
#include "server/svr_rastercolumn.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kUserSize = 32;

// A failed write after the code: -10, answered once more on the channel.
int32_t result_failed(SVR_CONNECTION* conn)
{
    S_write_return_code(conn, VX_NETWORK_IO_ERROR);
    return VX_NETWORK_IO_ERROR;
}

// A raster column record that frees its coordinate reference.
struct Record {
    VX_RASCOLINFO rec{};
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { QmCoordRefFree(rec.coordref); }
};

int32_t read_record(SVR_CONNECTION* conn, Record* r)
{
    const int32_t rc = CH_read_rastercolumn(conn->channel, &r->rec);
    VX_RASCOLINFO& c = r->rec;
    /* every text ends inside its field */
    c.description[sizeof c.description - 1] = '\0';
    c.database_name[sizeof c.database_name - 1] = '\0';
    c.owner[sizeof c.owner - 1] = '\0';
    c.table_name[sizeof c.table_name - 1] = '\0';
    c.raster_column[sizeof c.raster_column - 1] = '\0';
    c.config_keyword[sizeof c.config_keyword - 1] = '\0';
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

// Code, then the record of a read.
int32_t send_record(SVR_CONNECTION* conn, int32_t rc, const VX_RASCOLINFO& rec)
{
    if (S_write_return_code(conn, rc) != 0 || rc != 0)
        return rc != 0 ? rc : VX_NETWORK_IO_ERROR;
    return CH_write_rastercolumn(conn->channel, &rec) == 0 ? 0 : result_failed(conn);
}

}  // namespace

int32_t SV_rastercolumn_alter(SVR_CONNECTION* conn)
{
    Record r;
    int32_t rc = read_record(conn, &r);
    if (rc != 0)
        return rc;
    if ((rc = svr_check_coordref_text(r.rec.coordref)) != 0)
        return svr_reply(conn, rc);
    if (conn->codepage.convert)
        CODEPAGE_tonative(r.rec.config_keyword, sizeof r.rec.config_keyword, &conn->codepage);
    return svr_reply(conn, S_rastercolumn_alter(conn, &r.rec));
}

int32_t SV_rastercolumn_create(SVR_CONNECTION* conn)
{
    Record r;
    int32_t rc = read_record(conn, &r);
    if (rc != 0)
        return rc;
    if ((rc = svr_check_name(conn, r.rec.raster_column, false)) != 0 ||
        (rc = svr_check_name(conn, r.rec.table_name, false)) != 0 ||
        (rc = svr_check_coordref_text(r.rec.coordref)) != 0)
        return svr_reply(conn, rc);
    return svr_reply(conn, S_rastercolumn_create(conn, &r.rec));
}

int32_t SV_rastercolumn_delete(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0, flag = 0;
    int32_t rc = svr_read_checked_names(conn, &n, &checked, true);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &flag)) != 0)
        return rc;
    if (checked != 0)
        return svr_reply(conn, checked);
    return svr_reply(conn, S_rastercolumn_delete(conn, n.table, n.column, flag != 0 ? 1 : 0));
}

int32_t SV_rastercolumn_get_by_id(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    const int32_t rc = svr_read_long_argument(conn, &id);
    if (rc != 0)
        return rc;
    Record r;
    return send_record(conn, S_rastercolumn_get_info_by_id(conn, id, &r.rec), r.rec);
}

int32_t SV_rastercolumn_get_by_name(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0;
    const int32_t rc = svr_read_checked_names(conn, &n, &checked, true);
    if (rc != 0)
        return rc;
    Record r;
    const int32_t found =
        checked != 0 ? checked : S_rastercolumn_get_info(conn, n.table, n.column, &r.rec);
    return send_record(conn, found, r.rec);
}

int32_t SV_rastercolumn_get_list(SVR_CONNECTION* conn)
{
    VX_RASCOLINFO* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_rastercolumn_get_info_list(conn, &list, &count);
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0) {
        sent = CH_write_long(conn->channel, count);
        if (sent == 0 && count > 0)
            sent = CH_write_rastercolumn_list(conn->channel, list, count);
        if (sent != 0)
            result_failed(conn);
    }
    S_rastercolumn_free_list(list, count);
    return rc != 0 ? rc : sent == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

int32_t SV_rastercolumn_grant_access(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    char user[kUserSize] = "";
    int32_t checked = 0, privileges = 0, grant_option = 0;
    int32_t rc = svr_read_checked_names(conn, &n, &checked, true);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &privileges)) != 0 ||
        (rc = svr_read_long_argument(conn, &grant_option)) != 0 ||
        (rc = svr_read_string_argument(conn, user, sizeof user)) != 0)
        return rc;
    if (checked == 0)
        checked = svr_check_name(conn, user, false);
    if (checked != 0)
        return svr_reply(conn, checked);
    return svr_reply(conn, S_rastercolumn_grant_access(conn, n.table, n.column, privileges,
                                                   grant_option, user));
}

int32_t SV_rastercolumn_revoke_access(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    char user[kUserSize] = "";
    int32_t checked = 0, privileges = 0;
    int32_t rc = svr_read_checked_names(conn, &n, &checked, true);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &privileges)) != 0 ||
        (rc = svr_read_string_argument(conn, user, sizeof user)) != 0)
        return rc;
    if (checked == 0)
        checked = svr_check_name(conn, user, false);
    if (checked != 0)
        return svr_reply(conn, checked);
    return svr_reply(conn, S_rastercolumn_revoke_access(conn, n.table, n.column, privileges, user));
}
