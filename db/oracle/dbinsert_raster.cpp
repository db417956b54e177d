/*
 * db/oracle/dbinsert_raster.cpp
 *    The raster column of a write or a query: the statement's registered tables, the caller's
 *    names matched, the privilege checked.
 *
 * INTERFACE ROUTINES
 *    See dbinsert_raster.h.
 */
#include "db/oracle/dbinsert_raster.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "db/interface/dbrastercolumn_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbrascol_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kRegRaster = 0x40;
constexpr int32_t kTileCommitBytes = 1048576;

bool same(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

void clear_raster_column(DB_STREAM* s)
{
    DB_STREAM_RASTER& r = s->raster;
    r.raster_column_owner[0] = r.raster_column_table[0] = r.raster_column[0] = '\0';
    r.raster_column_id = 0;
    r.block_table[0] = '\0'; /* named again for the next raster column */
    r.tile_bytes_written = 0;
    r.tile_commit_bytes = kTileCommitBytes;
}

void keep_raster_column(DB_STREAM* s, const VX_RASCOLINFO& c)
{
    DB_STREAM_RASTER& r = s->raster;
    std::snprintf(r.raster_column_owner, sizeof r.raster_column_owner, "%s", c.owner);
    std::snprintf(r.raster_column_table, sizeof r.raster_column_table, "%s", c.table_name);
    std::snprintf(r.raster_column, sizeof r.raster_column, "%s", c.raster_column);
    r.raster_column_id = c.rastercolumn_id;
}

/* Whether name (its table part, when it has one, parsed with the stream's user as the default
 * owner) names the raster column of c. */
bool names_raster_column(DB_STREAM* s, const VX_RASCOLINFO& c, const std::string& name)
{
    const size_t dot = name.rfind('.');
    const std::string column = dot == std::string::npos ? name : name.substr(dot + 1);
    if (column != "*" && !same(column.c_str(), c.raster_column))
        return false;
    if (dot == std::string::npos)
        return true;
    const std::string table = name.substr(0, dot);
    char owner[DB_NAME_TEXT_SIZE] = "", bare[DB_NAME_TEXT_SIZE] = "";
    if (db_table_parse_name_with_default(s->context, table.c_str(), s->user_name, nullptr, owner,
                                         bare) != 0)
        return false;
    const bool owned = table.find('.') != std::string::npos;
    return same(bare, c.table_name) && (!owned || same(owner, c.owner));
}

} // namespace

int db_table_raster_column(DB_STREAM* s, const char* table, VX_RASCOLINFO* c, bool* found)
{
    *found = false;
    REGISTRATION reg{};
    if (db_ctx_lookup_registration(s->context, table, &reg) != 0 ||
        (reg.object_flags & kRegRaster) == 0)
        return 0; /* not registered, or without a raster column: none to look for */
    const int rc = DB_rastercolumn_get_info_by_name(s->context, s, table, nullptr, s->user_name, c);
    QmCoordRefFree(c->coordref); /* names, id and privileges are what the stream keeps */
    c->coordref = nullptr;
    if (rc == VX_RASTER_COLUMN_NOT_FOUND) {
        DB_stream_clear_xerr(s);
        return 0;
    }
    *found = rc == 0;
    return rc;
}

int db_raster_column_in_list(DB_STREAM* s, const VX_RASCOLINFO* column, int32_t column_count,
                             char** columns, const char* /* table */, int32_t* position)
{
    for (int32_t k = 0; k < column_count; ++k)
        if (columns[k] != nullptr && names_raster_column(s, *column, columns[k])) {
            *position = k;
            return 1;
        }
    return 0;
}

int db_stream_find_raster_column(DB_STREAM* s, int32_t column_count, char** columns,
                                 int32_t table_count, char** tables, int32_t privilege,
                                 int32_t* position)
{
    clear_raster_column(s);
    if (position != nullptr)
        *position = -1;
    bool kept = false;
    for (int32_t i = 0; i < table_count; ++i) {
        VX_RASCOLINFO c{};
        bool found = false;
        int rc = db_table_raster_column(s, tables[i], &c, &found);
        if (rc != 0)
            return rc;
        int32_t at = -1;
        if (!found || db_raster_column_in_list(s, &c, column_count, columns, tables[i], &at) == 0)
            continue;
        int32_t again = -1;
        if (kept || db_raster_column_in_list(s, &c, column_count - at - 1, columns + at + 1,
                                             tables[i], &again) != 0)
            return VX_MULTIPLE_RASTER_COLUMNS; /* two raster columns, or one named twice */
        if ((rc = db_rastercolumn_get_privileges(s->context, s->user_name, &c)) != 0)
            return rc;
        if ((c.privileges & privilege) == 0)
            return VX_NO_PERMISSIONS;
        keep_raster_column(s, c);
        if (position != nullptr)
            *position = at;
        kept = true;
    }
    return 0;
}
