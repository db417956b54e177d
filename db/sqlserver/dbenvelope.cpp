/*
 * db/sqlserver/dbenvelope.cpp
 *    Envelopes of layers and rows, and the regions of the rows a stream changes
 *    (see dbenvelope.h).
 */
#include "db/sqlserver/dbenvelope.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dbenvelope.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbregtable_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/sql_gen.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// Layers with this eflags bit are refused by DB_layer_calculate_envelope and
// DB_envelope_get_by_fids before any SQL is built.
constexpr uint32_t kNormalized = 0x800000;
// The grid level is coded in the index table's gx: below 2^24 is the first level, from 2^24 up to
// 2^25 the second, and from 2^25 on the third. A gx of 16777221 is therefore a second-level cell.
constexpr int32_t kLevel2 = 16777216, kLevel3 = 33554432;
// Bounds the IN list of one statement in DB_envelope_get_id_list: 400 ids run as batches of 150,
// 150 and 100.
constexpr int32_t kIdsPerQuery = 150;
// Bits of LOGFILE::flags. The feature bit wins when both are set: the logfile's ids are then
// matched with fid, otherwise with the row id column of the registered table.
constexpr int32_t kLogfileOfFeatures = 4, kLogfileOfRows = 2;

std::string upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may have.
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Gate for names that are about to be concatenated into SQL text, since a name cannot be bound as
// a parameter. Callers answer VX_INVALID_IDENTIFIER when it gives false.
bool checked(DB_CONTEXT* ctx, const std::string& name)
{
    return DB_check_identifier(ctx, name.c_str()) == 0;
}

/* Whether the stream's update writes a shape column. */
bool writes_shape(const DB_STREAM* s)
{
    // A stream without write_columns runs the loop zero times and counts as writing no shape.
    for (int16_t i = 0; s->write_columns != nullptr && i < s->write_column_count; ++i)
        if (s->write_columns[i].zyl_type == VX_SHAPE_TYPE)
            return true;
    return false;
}

/* Reads the six values of an envelope statement's one row into out, z minimum and maximum;
 * NULLs leave their start values. */
void read_envelope_row(DbCursor* c, VX_ENVELOPE* out, double* zmin, double* zmax)
{
    // The slots follow the column order of the SELECT list in db_layer_envelope_sql: four planar
    // values, then z minimum and z maximum. Changing one order requires changing the other. A null
    // zmin or zmax is a slot that is read and dropped.
    double* slots[6] = {&out->minx, &out->miny, &out->maxx, &out->maxy, zmin, zmax};
    for (int32_t k = 0; k < 6; ++k) {
        // Both start as "no value", so a column that is not reported as DBSTATUS_S_OK cannot
        // overwrite the caller's start value. MIN and MAX over no rows still give one row, filled
        // with NULLs, and this is how an empty result stays recognizable.
        int32_t ind = DBSTATUS_S_ISNULL;
        double v = 0;
        c->m_GetDouble(k + 1, &ind, &v);
        if (ind == DBSTATUS_S_OK && slots[k] != nullptr)
            *slots[k] = v;
    }
}

/* Runs an envelope statement on its own cursor; with_row binds the row id to its one "?". */
int envelope_exec(DB_CONTEXT* ctx, DB_STREAM* stream, const std::string& sql, bool with_row,
                  int32_t row_id, VX_ENVELOPE* out, double* zmin, double* zmax)
{
    DbCursor* c = nullptr;
    int rc = db_open_cursor(ctx, stream, &c);
    if (rc == 0)
        rc = c->m_ParseDefault(ctx, stream, sql.c_str());
    if (rc == 0 && with_row)
        rc = c->m_SetInt(1, DBSTATUS_S_OK, row_id);
    if (rc == 0)
        rc = c->m_ExecuteOne();
    if (rc == 0)
        read_envelope_row(c, out, zmin, zmax);
    else if (rc == VX_STREAM_FINISHED)
        rc = 0; /* aggregates always give a row; nothing to read is no envelope */
    // Reached on every path: the steps above are chained on rc rather than returning early, so the
    // cursor is closed after a failure too.
    db_close_cursor(&c);
    return rc;
}

/* One level of the grid method: the cells' envelope in system units, out left as it is
 * (empty) when the level has no cell. */
int grid_level(DB_CONTEXT* ctx, const std::string& sql, int32_t grid, int32_t mask,
               int64_t out[4])
{
    DbCursor* c = nullptr;
    int rc = db_open_cursor(ctx, nullptr, &c);
    if (rc == 0)
        rc = c->m_ParseDefault(ctx, nullptr, sql.c_str());
    if (rc == 0)
        rc = c->m_ExecuteOne();
    if (rc == 0) {
        int32_t cells[4] = {0, 0, 0, 0}, ind = DBSTATUS_S_ISNULL;
        // Testing the first column is enough to detect a level without cells, because aggregates
        // over no rows are NULL together. The other three are then not read and out keeps its
        // empty values.
        c->m_GetInt(1, &ind, &cells[0]);
        if (ind == DBSTATUS_S_OK) {
            for (int32_t k = 1; k < 4; ++k)
                c->m_GetInt(k + 1, nullptr, &cells[k]);
            db_grid_cells_envelope(grid, mask, cells, out);
        }
    } else if (rc == VX_STREAM_FINISHED) {
        rc = 0;
    }
    db_close_cursor(&c);
    return rc;
}

// Gets the extent of the whole layer from its grid index with three small aggregates instead of a
// read of the feature table. The result is made of whole cells, so it can be wider than the shapes
// themselves. No construct, state or row id takes part.
int envelope_from_grid(DB_CONTEXT* ctx, const LAYER* layer, VX_ENVELOPE* out, double* zmin,
                       double* zmax)
{
    // The cells give system units while out is in coordinate units, so a layer without a coordref
    // is refused before any statement runs.
    if (layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    char spix[DB_NAME_TEXT_SIZE];
    db_spatial_index_table_name(ctx, nullptr, layer->layer_id, spix);
    if (!checked(ctx, spix))
        return VX_INVALID_IDENTIFIER;
    const std::string head = std::string("SELECT MIN(gx),MIN(gy),MAX(gx),MAX(gy) FROM ") + spix;
    // One condition per level, indexed by the level number from 0. The ranges do not overlap and
    // together cover all gx values, so a cell is counted in exactly one level.
    const std::string where[3] = {" WHERE gx < " + std::to_string(kLevel2),
                                  " WHERE gx >= " + std::to_string(kLevel2) + " and gx < " +
                                      std::to_string(kLevel3),
                                  " WHERE gx >= " + std::to_string(kLevel3) + " "};
    // Minimum values at the top of the range and maximum values at 0: a level that finds no cell
    // hands this back unchanged and can be told from a real range.
    const int64_t empty[4] = {INT32_MAX, INT32_MAX, 0, 0};
    // db_grid_levels_envelope calls back with a level and its grid size; the level picks both the
    // WHERE text and the mask, so the two tables must keep the same order.
    return db_grid_levels_envelope(
        layer, empty,
        [&](int32_t level, int32_t grid, int64_t e[4]) {
            return grid_level(ctx, head + where[level], grid, kDbGridLevelMasks[level], e);
        },
        out, zmin, zmax);
}

/* Owner part of a logfile name, or the connection's user. */
std::string logfile_owner(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    const char* dot = std::strchr(logfile->logfile_name, '.');
    if (dot != nullptr)
        return std::string(logfile->logfile_name, static_cast<size_t>(dot - logfile->logfile_name));
    char user[DB_NAME_BUFFER] = {};
    DB_instance_get_current_user(ctx, user);
    return user;
}

/* The new shape of a row, or null when it is NULL or there is no shape column. */
const FEATURE_STRUCT* new_shape(const DB_STREAM* s, const int16_t* ind, void** values)
{
    // Stays -1 when the stream writes no shape column, which makes the test below answer null
    // before ind or values is indexed.
    int16_t sc = -1;
    for (int16_t i = 0; s->write_columns != nullptr && i < s->write_column_count; ++i)
        if (s->write_columns[i].zyl_type == VX_SHAPE_TYPE)
            sc = i; /* the last one */
    // An indicator of 1 marks the value as NULL; values[sc] is not looked at in that case.
    if (sc < 0 || ind[sc] == 1)
        return nullptr;
    return static_cast<const FEATURE_STRUCT*>(values[sc]);
}

// Builds the checked database.owner.table name of a registered table, falling back to the
// context's current database when the registration names none. On failure *name is left untouched.
int business_of(DB_STREAM* s, const REGISTRATION* reg, std::string* name)
{
    char buffer[DB_STREAM_NAME_BUFFER];
    db_three_part_name(reg->database_name[0] != '\0' ? reg->database_name
                                                     : s->context->current_database,
                       reg->owner, reg->table_name, buffer);
    if (!checked(s->context, buffer))
        return VX_INVALID_IDENTIFIER;
    *name = buffer;
    return 0;
}

// Hands rc through so callers can write it in their return statement. The envelope reads behind
// these calls run on the context without a stream, so their error has to be copied for a caller
// that looks at the stream.
int copy_error(DB_STREAM* s, int rc)
{
    if (rc != 0)
        db_stream_copy_ctx_error(s->context, s);
    return rc;
}

}  // namespace

// Builds SELECT MIN/MAX over the feature table, which is aliased with the name of the spatial
// column. For column SHAPE and a construct on ann.roads with "id = 7" the FROM part holds the
// feature table as SHAPE and ann.roads, and the conditions are (id = 7) and SHAPE.fid =
// ann.roads.SHAPE. Without a construct, state or logfile the feature table is aggregated alone,
// with no WHERE.
int db_layer_envelope_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                          const STATE_FILTER* filter, const LOGFILE* logfile, std::string* out,
                          bool* where_started)
{
    char feature[DB_NAME_TEXT_SIZE];
    db_feature_table_name(ctx, nullptr, layer->layer_id, feature);
    std::string f = feature;
    // The feature table may be named without an owner; it then gets the layer's owner, so the text
    // does not depend on who is connected.
    if (f.find('.') == std::string::npos)
        f = std::string(layer->owner) + "." + f;
    // This one name has two roles in the text: alias of the feature table (a.fid, a.eminx) and
    // column of the layer's table that holds the feature id (table.a).
    const std::string a = layer->spatial_column;
    const std::string layer_table = std::string(layer->owner) + "." + layer->table_name;
    if (!checked(ctx, f) || !checked(ctx, a) || !checked(ctx, layer_table))
        return VX_INVALID_IDENTIFIER;
    std::string from;
    // The data table enters FROM just when a construct is there too, while the logfile condition
    // further down is written for any logfile. Callers with a logfile must therefore pass a
    // construct, if need be an empty one, as DB_envelope_get_by_logfile does.
    if (construct != nullptr && logfile != nullptr) {
        char data[DB_NAME_TEXT_SIZE];
        db_logfile_data_table_name(logfile_owner(ctx, logfile).c_str(), data);
        if (!checked(ctx, data))
            return VX_INVALID_IDENTIFIER;
        from += std::string(data) + " LF_, ";
    }
    // feature_written records that the construct listed the feature alias itself; others records
    // that it listed a table that is neither the alias nor the layer's table.
    bool feature_written = false, others = false;
    std::string named; /* the layer's table as the construct writes it */
    for (int32_t i = 0; construct != nullptr && i < construct->num_tables; ++i) {
        const char* t = construct->tables[i];
        char db[DB_NAME_BUFFER] = {}, owner[DB_NAME_BUFFER] = {}, table[DB_STREAM_NAME_BUFFER] = {};
        // Names are parsed with the connected user as default owner, so "roads" and "ann.roads"
        // can both match the layer's table. The layer's database takes part in the comparison only
        // if both sides name one.
        if (db_table_parse_name_with_default(ctx, t, ctx->database_user, db, owner, table) == 0 &&
            db_table_name_equal(owner, table, db[0] != '\0' ? db : nullptr, layer->owner,
                                layer->table_name,
                                layer->database_name[0] != '\0' && db[0] != '\0'
                                    ? layer->database_name
                                    : nullptr)) {
            // The client's spelling is kept because its where clause may qualify columns with it.
            // The table is not added to FROM yet: that is done once, below, through the versioned
            // read.
            named = t;
            continue;
        }
        if (!checked(ctx, t))
            return VX_INVALID_IDENTIFIER;
        // A construct may name the feature table by its alias. In whatever case t is written, it
        // matches a spatial column name stored in upper case, and the real table with its alias is
        // put in its place.
        if (upper(t) == a) {
            from += f + " " + a + ", ";
            feature_written = true;
            continue;
        }
        from += std::string(t) + ", ";
        others = true;
    }
    // The matching branch in the loop skips the identifier check, so the spelling it kept is
    // checked here before it is used in FROM and in the joins.
    if (!named.empty() && !checked(ctx, named))
        return VX_INVALID_IDENTIFIER;
    if (!feature_written)
        from += f + " " + a + ", ";
    const char* skipped = construct != nullptr ? db_sql_skip_where(construct->where) : nullptr;
    // No construct, or nothing returned for its clause, becomes an empty string, so where[0] can
    // be read without a null test.
    const char* where = skipped != nullptr ? skipped : "";
    const bool has_where = where[0] != '\0';
    // A logfile of rows gets its own join below, from logfile to layer table to feature, which
    // makes the plain join between layer table and feature table unnecessary.
    const bool rows_logfile = logfile != nullptr && (logfile->flags & kLogfileOfFeatures) == 0 &&
                              (logfile->flags & kLogfileOfRows) != 0;
    /* at a state only the features of the rows the state shows count */
    const bool with_layer =
        others || has_where || !named.empty() || rows_logfile || db_filter_reads_state(filter);
    // The layer's table joins in when something refers to it or narrows its rows. A logfile of
    // features alone does not need it, since its ids are compared directly with fid.
    if (with_layer)
        from += db_versioned_from_item(ctx, filter, (named.empty() ? layer_table : named).c_str()) +
                ", ";
    // Removes the trailing ", ". The feature table is in the list by now, so the text is long
    // enough for the subtraction.
    from.resize(from.size() - 2);
    std::string sql = "SELECT MIN(" + a + ".eminx), MIN(" + a + ".eminy), MAX(" + a +
                      ".emaxx), MAX(" + a + ".emaxy), MIN(" + a + ".eminz), MAX(" + a +
                      ".emaxz) FROM " + from;
    *where_started = has_where || others || with_layer || logfile != nullptr;
    if (*where_started)
        sql += " where ";
    // The parentheses keep an OR in the client's condition together. Without them "x = 1 or y = 2"
    // followed by the join would tie the join to the second half alone.
    if (has_where)
        sql += std::string(" (") + where + ")";
    if (logfile != nullptr) {
        if (has_where)
            sql += " and ";
        const std::string data_id = std::to_string(logfile->logfile_data_id);
        const REGISTRATION& r = logfile->registration;
        const std::string rowid = r.rowid_column;
        if ((logfile->flags & kLogfileOfFeatures) != 0) {
            sql += " ( LF_.logfile_data_id = " + data_id + " and LF_.zyl_row_id = " + a + ".fid )";
        } else {
            // A logfile of rows holds row ids, so the path runs from the logfile to the row id
            // column of t, and from t's spatial column to fid. The client's spelling is preferred,
            // so the condition names the same item as FROM.
            const std::string t = !named.empty() ? named : std::string(r.owner) + "." + r.table_name;
            if (!checked(ctx, t) || !checked(ctx, rowid))
                return VX_INVALID_IDENTIFIER;
            sql += " ( LF_.logfile_data_id = " + data_id + " and LF_.zyl_row_id = " + t + "." +
                   rowid + " and " + t + "." + a + " = " + a + ".fid)";
        }
    }
    if (with_layer && !rows_logfile) {
        // The connecting "and" depends on a condition having been written before, which is so for
        // a where clause and for a logfile.
        if (logfile != nullptr || has_where)
            sql += " and ";
        // Ties each feature to the row that holds its id; without it FROM would be a cross product
        // and features of rows outside the condition would widen the envelope.
        sql += " " + a + ".fid = " + (named.empty() ? layer_table : named) + "." + a;
    }
    // The versioned text is completed in place, and *out is assigned after that succeeds, so a
    // failing call does not leave a partial statement with the caller.
    const int rc = db_versioned_statement(ctx, filter, &sql);
    if (rc != 0)
        return rc;
    *out = std::move(sql);
    return 0;
}

ZYL_BEGIN_DECLS

int DB_layer_calculate_envelope(DB_CONTEXT* ctx, const LAYER* layer,
                                const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                                int32_t use_grid, VX_ENVELOPE* out, double* zmin, double* zmax)
{
    // zmin and zmax are not tested, as they may be null when the caller wants no z range.
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    // Answered before the start values are set, so out is untouched for a normalized layer.
    if ((layer->eflags & kNormalized) != 0)
        return VX_DBMS_NOT_SUPPORTED;
    db_envelope_start(out, zmin, zmax);
    return db_guard([&]() -> int {
        // The grid index is read without regard to states, so a filter with a kind other than 0
        // goes to the aggregate even when the grid was asked for. On the grid path the construct
        // is not looked at.
        if (use_grid && (filter == nullptr || filter->kind == 0))
            return envelope_from_grid(ctx, layer, out, zmin, zmax);
        std::string sql;
        bool started = false;
        const int rc = db_layer_envelope_sql(ctx, layer, construct, filter, nullptr, &sql,
                                             &started);
        return rc != 0 ? rc : envelope_exec(ctx, nullptr, sql, false, 0, out, zmin, zmax);
    });
}

// Same aggregate as DB_layer_calculate_envelope, but without a state and with row_id bound to the
// "?" in the construct's where clause. With use_grid the answer is the layer's grid extent and
// row_id is not used.
int DB_layer_calculate_row_envelope(DB_STREAM* stream, const LAYER* layer,
                                    const VX_SQL_CONSTRUCT* construct, int32_t use_grid,
                                    VX_ENVELOPE* out, double* zmin, double* zmax, int32_t row_id)
{
    if (stream == nullptr || stream->context == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(stream);
    db_envelope_start(out, zmin, zmax);
    DB_CONTEXT* ctx = stream->context;
    return db_guard([&]() -> int {
        if (use_grid)
            return envelope_from_grid(ctx, layer, out, zmin, zmax);
        std::string sql;
        bool started = false;
        int rc = db_layer_envelope_sql(ctx, layer, construct, nullptr, nullptr, &sql, &started);
        if (rc == 0)
            rc = envelope_exec(ctx, nullptr, sql, true, row_id, out, zmin, zmax);
        // Trace output only; the code goes back to the caller unchanged.
        if (rc != 0)
            db_debug("S_exec_get_row_envelope() OLEDB Define Error(%x).\n", rc);
        return rc;
    });
}

// The ids are written into one IN list on the feature table's fid. Unlike its neighbours this
// function does not set start values: the caller must run db_envelope_start on out first,
// otherwise ids without features leave whatever was there.
int DB_envelope_get_by_fids(DB_CONTEXT* ctx, const LAYER* layer, int32_t count,
                            const int32_t* fids, const VX_SQL_CONSTRUCT* construct,
                            VX_ENVELOPE* out, double* zmin, double* zmax)
{
    if (ctx == nullptr || layer == nullptr || fids == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // At least one id is needed, because the closing parenthesis of the IN list is written
    // together with the last id.
    if (count < 1)
        return VX_INVALID_PARAM_VALUE;
    db_ctx_clear_error(ctx);
    if ((layer->eflags & kNormalized) != 0)
        return VX_INVALID_STORAGE_TYPE;
    return db_guard([&]() -> int {
        std::string sql;
        bool started = false;
        const int rc = db_layer_envelope_sql(ctx, layer, construct, nullptr, nullptr, &sql,
                                             &started);
        if (rc != 0)
            return rc;
        // Continues a WHERE part the builder began or opens one. For ids 3, 8 and 9 on column
        // SHAPE the addition is "SHAPE.fid in (3,8,9)".
        sql += std::string(started ? " and " : " where ") + " " + layer->spatial_column +
               ".fid in (";
        for (int32_t i = 0; i < count; ++i)
            sql += std::to_string(fids[i]) + (i + 1 < count ? "," : ")");
        return envelope_exec(ctx, nullptr, sql, false, 0, out, zmin, zmax);
    });
}

int DB_envelope_get_by_logfile(DB_CONTEXT* ctx, const LAYER* layer, const LOGFILE* logfile,
                               const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                               VX_ENVELOPE* out, double* zmin, double* zmax)
{
    if (ctx == nullptr || layer == nullptr || logfile == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    db_envelope_start(out, zmin, zmax);
    /* the logfile's data table must be in FROM for its condition: without a construct the
     * layer's table alone stands for one */
    const VX_SQL_CONSTRUCT none{0, nullptr, nullptr};
    return db_guard([&]() -> int {
        std::string sql;
        bool started = false;
        const int rc = db_layer_envelope_sql(ctx, layer, construct != nullptr ? construct : &none,
                                             filter, logfile, &sql, &started);
        return rc != 0 ? rc : envelope_exec(ctx, nullptr, sql, false, 0, out, zmin, zmax);
    });
}

// Region an update is about to touch: the extent of the rows its where clause selects, read before
// the change, combined with the new shape. *layer_id is set only when a region was written, so the
// caller can tell "nothing to lock" from a region although both return 0.
int DB_envelope_get_update(DB_STREAM* s, const int16_t* ind, void** values, ENVELOPE* out,
                           int32_t* layer_id)
{
    if (s == nullptr || ind == nullptr || values == nullptr || out == nullptr ||
        layer_id == nullptr)
        return VX_INVALID_POINTER;
    if (s->current_layer == nullptr || !writes_shape(s))
        return 0;
    const LAYER* layer = s->current_layer;
    char business[DB_NAME_TEXT_SIZE];
    db_layer_business_table_name(layer, business);
    char* tables[1] = {business};
    // Reuses the stream's own update condition, so the envelope covers the rows that the update
    // will select.
    const VX_SQL_CONSTRUCT construct{1, tables, s->update_where};
    VX_ENVELOPE old;
    int rc = DB_layer_calculate_envelope(s->context, layer, &construct, nullptr, 0, &old, nullptr,
                                         nullptr);
    if (rc != 0)
        return copy_error(s, rc);
    bool written = false;
    // A null new shape, for a column set to NULL, is passed on as such; the old extent is still
    // given to db_update_region.
    rc = db_update_region(s->current_layer, old, new_shape(s, ind, values), out, &written);
    if (rc == 0 && written)
        *layer_id = layer->layer_id;
    return rc;
}

// Reads the present extent of one row, in coordinate units. The result can serve as old_envelope
// for DB_envelope_readjust, which adds the row's new shape.
int DB_envelope_get_rows_update(DB_STREAM* s, const int16_t* /*indicators*/, VX_ENVELOPE* out,
                                int32_t /*flag*/, const int32_t* row_id,
                                const char* addressing_column, int32_t* layer_id)
{
    if (s == nullptr || out == nullptr || row_id == nullptr || addressing_column == nullptr ||
        layer_id == nullptr)
        return VX_INVALID_POINTER;
    /* an update that writes no shape moves no feature: it has no area to lock */
    if (s->current_layer == nullptr || !writes_shape(s))
        return 0;
    const LAYER* layer = s->current_layer;
    char business[DB_NAME_TEXT_SIZE];
    db_layer_business_table_name(layer, business);
    // Both names are pasted into the condition text below, so they are checked here in addition to
    // the checks inside the statement builder.
    if (!checked(s->context, business) || !checked(s->context, addressing_column))
        return VX_INVALID_IDENTIFIER;
    std::string where = std::string(business) + "." + addressing_column + " = ?";
    char* tables[1] = {business};
    // The construct only points at business and where, so both must stay alive and unchanged until
    // the call below returns.
    const VX_SQL_CONSTRUCT construct{1, tables, where.data()};
    *layer_id = layer->layer_id;
    return DB_layer_calculate_row_envelope(s, layer, &construct, 0, out, nullptr, nullptr,
                                           *row_id);
}

// Runs no SQL: it combines an envelope read earlier with the shape now bound. old_envelope is in
// coordinate units, out in system units. Without a current layer it returns 0 and leaves out
// alone.
int DB_envelope_readjust(DB_STREAM* s, const int16_t* ind, void** values,
                         const VX_ENVELOPE* old_envelope, ENVELOPE* out)
{
    if (s == nullptr || ind == nullptr || values == nullptr || old_envelope == nullptr ||
        out == nullptr)
        return VX_INVALID_POINTER;
    if (s->current_layer == nullptr)
        return 0;
    return db_update_region(s->current_layer, *old_envelope, new_shape(s, ind, values), out,
                            nullptr);
}

// Finds the layer from the registration instead of the stream's current layer, then reads the
// extent of the single row to be deleted. *layer_id is set only after the conversion to system
// units succeeded.
int DB_envelope_get_delete(DB_STREAM* s, const REGISTRATION* reg, int32_t row_id, ENVELOPE* out,
                           int32_t* layer_id)
{
    if (s == nullptr || s->context == nullptr || reg == nullptr || out == nullptr ||
        layer_id == nullptr)
        return VX_INVALID_POINTER;
    std::string business;
    int rc = business_of(s, reg, &business);
    LAYER* layer = nullptr;
    if (rc == 0)
        rc = DB_layer_get_info_by_table_name(s->context, s, business.c_str(), nullptr,
                                             s->user_name, &layer);
    char addressing[40] = {};
    if (rc == 0)
        rc = DB_registered_table_get_row_query_column(s->context, reg, addressing);
    if (rc != 0)
        return rc;
    if (!checked(s->context, addressing))
        return VX_INVALID_IDENTIFIER;
    // The id is an integer and goes in as text, so row 17 gives a condition ending in " = 17" and
    // nothing has to be bound.
    std::string where = business + "." + addressing + " = " + std::to_string(row_id);
    char* tables[1] = {business.data()};
    const VX_SQL_CONSTRUCT construct{1, tables, where.data()};
    VX_ENVELOPE e;
    rc = DB_layer_calculate_envelope(s->context, layer, &construct, nullptr, 0, &e, nullptr,
                                     nullptr);
    if (rc != 0)
        return copy_error(s, rc);
    // The aggregate succeeds even if no row matches, so a missing row shows up here as an unfilled
    // envelope. A row whose shape is NULL joins to no feature and takes the same way out.
    if (db_envelope_empty(e)) {
        db_stream_copy_ctx_error(s->context, s);
        return VX_ROW_NOT_FOUND;
    }
    rc = db_envelope_to_system(layer, e, out);
    if (rc == 0)
        *layer_id = layer->layer_id;
    return rc;
}

int DB_envelope_get_id_list(DB_STREAM* s, const REGISTRATION* reg, const LAYER* layer,
                            const int32_t* ids, int32_t count, ENVELOPE* out)
{
    if (s == nullptr || s->context == nullptr || reg == nullptr || layer == nullptr ||
        (count > 0 && ids == nullptr) || out == nullptr)
        return VX_INVALID_POINTER;
    char addressing[40] = {};
    int rc = DB_registered_table_get_row_query_column(s->context, reg, addressing);
    if (rc != 0)
        return rc;
    // From here on out is a valid empty region, so a count of zero or ids that match nothing
    // return 0 with a region that covers no area.
    db_system_envelope_clear(out);
    if (count <= 0)
        return 0;
    // When rows are addressed by the spatial column the ids are already feature ids, and the
    // business table can be left out of the query.
    if (db_name_compare(s->context, addressing, layer->spatial_column) == 0) {
        VX_ENVELOPE e;
        // Required here because DB_envelope_get_by_fids leaves the start values to its caller.
        db_envelope_start(&e, nullptr, nullptr);
        rc = DB_envelope_get_by_fids(s->context, layer, count, ids, nullptr, &e, nullptr,
                                     nullptr);
        if (rc != 0 || db_envelope_empty(e))
            return rc;
        return db_envelope_to_system(layer, e, out);
    }
    std::string business;
    rc = business_of(s, reg, &business);
    if (rc != 0)
        return rc;
    if (!checked(s->context, addressing))
        return VX_INVALID_IDENTIFIER;
    for (int32_t first = 0; first < count; first += kIdsPerQuery) {
        const int32_t end = std::min(count, first + kIdsPerQuery);
        std::string where = std::string(addressing) + " IN (";
        for (int32_t i = first; i < end; ++i)
            where += std::to_string(ids[i]) + (i + 1 < end ? "," : ")");
        // The construct points into business and this pass's where text; both outlive the call,
        // and the text is rebuilt for the next batch.
        char* tables[1] = {business.data()};
        const VX_SQL_CONSTRUCT construct{1, tables, where.data()};
        VX_ENVELOPE e;
        rc = DB_layer_calculate_envelope(s->context, layer, &construct, nullptr, 0, &e, nullptr,
                                         nullptr);
        if (rc != 0)
            return copy_error(s, rc);
        // A batch without features still holds start values such as minx 2147483647, which are no
        // coordinates, so it is skipped before conversion and merging.
        if (db_envelope_empty(e))
            continue;
        ENVELOPE batch;
        rc = db_envelope_to_system(layer, e, &batch);
        if (rc != 0)
            return rc;
        db_system_envelope_merge(out, batch);
    }
    return rc;
}

ZYL_END_DECLS
