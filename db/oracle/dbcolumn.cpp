/*
 * db/oracle/dbcolumn.cpp
 *    Column types of the second library: describing a statement's select list and a table's
 *    named columns.
 */
#include "db/oracle/dbcolumn.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kRowIdColumn = 1; /* registration flags */
constexpr int32_t kRowIdsBySystem = 2;
constexpr int32_t kLayerTable = 4;
constexpr int32_t kRasterColumn = 0x40;
constexpr uint32_t kExternalStorage = 0x8000000;
constexpr int32_t kFloatScale = -127;
constexpr int32_t kColumnNameLength = 31;

// Leaves the name, nullability and row-id type alone, so mark_stream_columns can retype a column
// that is already described.
void set_def(VX_COLUMN_DEF* def, int32_t type, int32_t size, int32_t digits)
{
    def->zyl_type = type;
    def->size = size;
    def->decimal_digits = static_cast<int16_t>(digits);
}

/* NUMBER in its forms: integer, float and double by precision and scale. */
void map_number(int32_t p, int32_t s, VX_COLUMN_DEF* def, int32_t* width, int32_t* type)
{
    *type = DB_EXT_FLOAT;
    /* a NUMBER without precision is described with scale 0 or as a FLOAT without digits;
       either way it holds any number, so it is a double and never a 4-byte float */
    if (p == 0 && (s == 0 || s == kFloatScale)) {
        // This case must be tested first: p = 0 with s = 0 would otherwise pass the next test and
        // become a small integer.
        set_def(def, VX_DOUBLE_TYPE, 38, 10);
        *width = 8;
    } else if (s == 0 && p < 5) {
        // Four digits reach 9999 at most, which fits in 2 bytes.
        set_def(def, VX_SMALLINT_TYPE, p, 0);
        *width = 2;
        *type = DB_EXT_INTEGER;
    } else if (s == 0 && (p < 11 || p == 38)) {
        // The size is capped at 10, the most digits a 32-bit integer has, so p = 38 is reported as
        // 10. Precisions 11 to 37 with scale 0 go on to the final branch and become doubles.
        set_def(def, VX_INTEGER_TYPE, p < 10 ? p : 10, 0);
        *width = 4;
        *type = DB_EXT_INTEGER;
    } else if (s > 0 && p < 7) {
        // Six digits are what a 4-byte float carries reliably: NUMBER(6,2) is a float, while
        // NUMBER(8,2) falls through to double.
        set_def(def, VX_FLOAT_TYPE, p, s);
        *width = 4;
    } else if (s == kFloatScale) {
        // Here p counts binary digits, and 0.30103 is log10(2). Rounded to the nearest, p = 22
        // gives 7 digits and a float, p = 53 gives 16 and a double.
        const auto digits = static_cast<int32_t>(p * 0.30103 + 0.5);
        set_def(def, p < 23 ? VX_FLOAT_TYPE : VX_DOUBLE_TYPE, digits, 0);
        *width = p < 23 ? 4 : 8;
    } else {
        // Negative scales other than -127 end here too, and are kept as negative decimal digits.
        set_def(def, VX_DOUBLE_TYPE, p, s);
        *width = 8;
    }
}

// Turns a failed describe into one of the few codes the callers expect. The sign of rc tells its
// source: negative from the statement layer, positive from the DBMS. It reads the error out of
// sda, so it has to run before the descriptor is freed.
int record_describe_failure(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SDA* sda, int rc, int column)
{
    if (rc == VX_OUT_OF_SVMEM)
        return rc;
    if (rc < 0) { /* the statement layer's own code, its failure recorded in the connection */
        // The failure sits in the connection, so a caller working through a stream needs it copied
        // there.
        if (stream != nullptr)
            db_stream_copy_ctx_error(ctx, stream);
        return rc == VX_TABLE_NOT_FOUND || rc == VX_COLUMN_NOT_FOUND || rc == VX_INVALID_SQL
                   ? rc
                   : VX_DBMS_ERROR;
    }
    // A missing table or column is an ordinary answer and is not traced; other DBMS errors are.
    if (rc != DB_ORA_TABLE_NOT_FOUND && rc != DB_ORA_COLUMN_NOT_FOUND)
        db_debug("db_describe_select describe error (%d), column %d.\n", rc, column);
    db_set_dbms_error(ctx, stream, db_sda_oci_error(sda));
    if (rc == DB_ORA_TABLE_NOT_FOUND)
        return VX_TABLE_NOT_FOUND;
    if (rc == DB_ORA_COLUMN_NOT_FOUND)
        return VX_COLUMN_NOT_FOUND;
    return VX_DBMS_ERROR;
}

/* The arrays grown to n entries, the new one cleared; false without memory. */
bool grow(int32_t n, VX_COLUMN_DEF** defs, int32_t** widths, int32_t** types)
{
    // Each new pointer is stored in the caller's variable before the next realloc. If a later one
    // fails, all three variables still hold blocks that can be freed. n must be at least 1, since
    // entry n - 1 is cleared at the end.
    auto* d = static_cast<VX_COLUMN_DEF*>(std::realloc(*defs, n * sizeof(VX_COLUMN_DEF)));
    if (d == nullptr)
        return false;
    *defs = d;
    auto* w = static_cast<int32_t*>(std::realloc(*widths, n * sizeof(int32_t)));
    if (w == nullptr)
        return false;
    *widths = w;
    auto* t = static_cast<int32_t*>(std::realloc(*types, n * sizeof(int32_t)));
    if (t == nullptr)
        return false;
    *types = t;
    std::memset(&d[n - 1], 0, sizeof d[n - 1]);
    w[n - 1] = 0;
    t[n - 1] = 0;
    return true;
}

/* Frees the three arrays and clears them; code. */
int free_described(int code, VX_COLUMN_DEF** defs, int32_t** widths, int32_t** types)
{
    // Arrays that were never allocated are null, which free accepts. Clearing the pointers
    // afterwards makes a second free by the caller harmless.
    std::free(*defs);
    std::free(*widths);
    std::free(*types);
    *defs = nullptr;
    *widths = nullptr;
    *types = nullptr;
    return code;
}

/* Spatial and raster columns among a table's named columns. An external layer's column holds
 * geometry objects, which a select describes by their text form: the layer's name decides. */
void mark_stream_columns(DB_STREAM* stream, const REGISTRATION* reg, int16_t count, char** columns,
                         VX_COLUMN_DEF* defs, LAYER** layers)
{
    // Decides whether the described type still matters: an ordinary layer's spatial column must
    // have come out as an integer, an external one may have any type.
    const bool external = stream->layer != nullptr && (stream->layer->eflags & kExternalStorage);
    for (int16_t i = 0; i < count; ++i) {
        VX_COLUMN_DEF& d = defs[i];
        // Without a layers array no column is marked as a shape, and it keeps its described type.
        // The names in columns must be in select order, because columns[i] is taken as the name of
        // defs[i].
        if ((reg->object_flags & kLayerTable) != 0 && layers != nullptr &&
            (d.zyl_type == VX_INTEGER_TYPE || external) &&
            db_stream_column_is_shape(stream, columns[i])) {
            set_def(&d, VX_SHAPE_TYPE, 0, 0);
            // The stream's own layer is stored, not a copy, so the entry is valid only as long as
            // that layer and must not be freed through this array.
            layers[i] = stream->layer;
        }
        if ((reg->object_flags & kRasterColumn) != 0 && db_is_raster_column(stream, columns[i]))
            set_def(&d, VX_RASTER_TYPE, 0, 0);
    }
}

int check_names(DB_CONTEXT* ctx, const char* table, int16_t count, char** columns)
{
    int rc = DB_check_identifier(ctx, table);
    // A null or empty name is refused here, before DB_check_identifier would be given it. The loop
    // stops at the first bad name.
    for (int16_t i = 0; rc == 0 && i < count; ++i)
        rc = columns[i] == nullptr || columns[i][0] == '\0' ? VX_INVALID_IDENTIFIER
                                                            : DB_check_identifier(ctx, columns[i]);
    return rc;
}

/* Whether each result column of description r (of count) takes NULL: a column that comes
 * straight from a table takes the catalogue's NOT NULL, the others take NULL. One catalogue
 * read for every table of the statement; false when it failed. */
bool read_nullability(DB_CONTEXT* ctx, const PGresult* r, int16_t count,
                      std::vector<uint8_t>* nulls_allowed)
{
    const int columns = std::min<int>(count, PQnfields(r));
    // Every column starts as taking NULL. Expressions have no catalogue row to change that, so
    // they keep it.
    nulls_allowed->assign(static_cast<size_t>(std::max(columns, 0)), 1);
    std::vector<Oid> tables;
    std::string list;
    for (int k = 0; k < columns; ++k) {
        const Oid t = PQftable(r, k);
        // InvalidOid marks a column that is not a plain table column. A table already listed is
        // skipped, so a join of two tables gives a list such as {16400,16412} however many columns
        // it selects.
        if (t == InvalidOid || std::find(tables.begin(), tables.end(), t) != tables.end())
            continue;
        tables.push_back(t);
        list.append(list.empty() ? "{" : ",").append(std::to_string(t));
    }
    // Only computed columns, so the catalogue has nothing to tell and no query is sent.
    if (tables.empty())
        return true;
    list += "}";
    PgResult rows;
    if (db_catalogue_query(ctx,
                           "SELECT attrelid, attnum, attnotnull FROM pg_catalog.pg_attribute "
                           "WHERE attrelid = ANY ($1::oid[]) AND attnum > 0 AND NOT attisdropped",
                           {list}, &rows) != 0)
        return false;
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
        // An Oid is unsigned and may exceed the range of int, hence strtoul here and atoi only for
        // the column number.
        const Oid table = static_cast<Oid>(std::strtoul(PQgetvalue(rows.get(), i, 0), nullptr, 10));
        const int number = std::atoi(PQgetvalue(rows.get(), i, 1));
        const bool not_null = std::strcmp(PQgetvalue(rows.get(), i, 2), "t") == 0;
        // Goes through all result columns without stopping at a match, because a select list may
        // name the same table column twice.
        for (int k = 0; k < columns; ++k)
            if (PQftable(r, k) == table && PQftablecol(r, k) == number)
                (*nulls_allowed)[static_cast<size_t>(k)] = not_null ? 0 : 1;
    }
    return true;
}

/* A query's description tells no NOT NULL: the columns that come straight from a table take
 * it from the catalogue, as the second DBMS's describe gives it. Read once per kept
 * description of the connection (a definition forgets both). */
void mark_nullability(DB_CONTEXT* ctx, DB_SDA* sda, int16_t count, VX_COLUMN_DEF* defs)
{
    // Holding the shared pointer keeps the description alive during the catalogue query below.
    const std::shared_ptr<const PGresult> r = db_sda_shared_description(sda);
    if (ctx == nullptr || r == nullptr)
        return;
    std::vector<uint8_t> read;
    const std::vector<uint8_t>* known = db_ctx_known_nullability(ctx, r.get());
    // The first call for a description pays for the catalogue read and stores the answer; later
    // calls for the same one find it.
    if (known == nullptr) {
        if (!read_nullability(ctx, r.get(), count, &read)) {
            // Clearing the error matters because the describe still answers 0, and a recorded
            // failure would contradict it.
            db_ctx_clear_error(ctx); /* a failed look-up leaves the columns taking NULL */
            return;
        }
        db_ctx_keep_nullability(ctx, r, read);
        known = &read;
    }
    // Bounded by both lengths, as the vector holds no more entries than the description has
    // fields.
    for (int16_t k = 0; k < count && static_cast<size_t>(k) < known->size(); ++k)
        defs[k].nulls_allowed = (*known)[static_cast<size_t>(k)];
}

// Builds "SELECT a, b FROM t" with the names unquoted, so they must have passed check_names. The
// statement is prepared and described but not executed here, so it needs no WHERE.
std::string column_select(const char* table, int16_t count, char** columns)
{
    std::string sql = "SELECT ";
    for (int16_t i = 0; i < count; ++i) {
        if (i > 0)
            sql += ", ";
        sql += columns[i];
    }
    sql += " FROM ";
    sql += table;
    return sql;
}

} // namespace

int db_map_dbms_to_zyl_type(const char* name, int32_t dbms_type, int32_t data_size,
                            int32_t precision, int32_t scale, int32_t nullable, VX_COLUMN_DEF* def,
                            int32_t* width, int32_t* type)
{
    // A null name is handed on as an empty text.
    db_name_copy_part(def->column_name, kColumnNameLength + 1, name != nullptr ? name : "");
    def->nulls_allowed = nullable ? 1 : 0;
    switch (dbms_type) {
    case DB_ORA_VARCHAR2:
    case DB_ORA_CHAR:
        // The width has one byte more than the size for the terminator: VARCHAR2(20) gives size 20
        // and width 21.
        set_def(def, VX_STRING_TYPE, data_size, 0);
        *width = data_size + 1;
        *type = DB_EXT_STRING;
        return 0;
    case DB_ORA_NUMBER:
        map_number(precision, scale, def, width, type);
        return 0;
    case 11:  /* ROWID */
    case 104: /* UROWID */
        // Size and width are both 19 here, unlike the strings above, whose width adds one.
        set_def(def, VX_STRING_TYPE, 19, 0);
        *width = 19;
        *type = DB_EXT_STRING;
        return 0;
    case DB_ORA_DATE:
        set_def(def, VX_DATE_TYPE, 0, 0);
        *width = DB_DATE_BYTES;
        *type = DB_EXT_DATE;
        return 0;
    case DB_ORA_LONG_RAW:
    case DB_ORA_CLOB:
    case DB_ORA_BLOB:
        // All three become the same interface type, but the external type keeps dbms_type, so the
        // fetch can still tell a CLOB from a BLOB.
        set_def(def, VX_BLOB_TYPE, DB_BLOB_SIZE, 0);
        *width = DB_LONG_RAW_WIDTH;
        *type = dbms_type;
        return 0;
    case DB_ORA_OBJECT:
        set_def(def, VX_SHAPE_TYPE, data_size, 0);
        *width = data_size;
        *type = DB_EXT_OBJECT;
        return 0;
    default:
        // Only the name and nullability have been set at this point; the type, *width and *type
        // keep what the caller put there.
        db_debug("db_map_dbms_to_zyl_type::Error in converting Oracle type = %d\n", dbms_type);
        return VX_ATTR_CONVERSION_ERROR;
    }
}

int db_describe_select(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SDA* sda, int16_t* count,
                       VX_COLUMN_DEF** defs, int32_t** widths, int32_t** types)
{
    *count = 0;
    *defs = nullptr;
    *widths = nullptr;
    *types = nullptr;
    std::vector<DB_COLUMN_DESC> columns;
    const int rc = db_sda_describe_columns(sda, &columns);
    // Answered before any allocation, so the three arrays are still null.
    if (rc == DB_NOT_A_QUERY)
        return VX_NOT_A_SELECT;
    // The whole select list is described in one call, so no single column can be blamed and 1 is
    // passed for the trace.
    if (rc != 0)
        return record_describe_failure(ctx, stream, sda, rc, 1);
    const auto total = static_cast<int32_t>(columns.size());
    sda->wanted_defines = total;
    if (!grow(total, defs, widths, types)) {
        db_sda_free(sda);
        return VX_OUT_OF_SVMEM;
    }
    // grow clears only the last entry, so the whole arrays are zeroed here. If a column then fails
    // to convert, the entries after it read as zeros rather than stray memory.
    std::memset(*defs, 0, sizeof(VX_COLUMN_DEF) * static_cast<size_t>(total));
    std::memset(*widths, 0, sizeof(int32_t) * static_cast<size_t>(total));
    std::memset(*types, 0, sizeof(int32_t) * static_cast<size_t>(total));
    for (int32_t i = 1; i <= total; ++i) {
        const DB_COLUMN_DESC& desc = columns[static_cast<size_t>(i - 1)];
        if (db_map_dbms_to_zyl_type(desc.name, desc.data_type, desc.data_size, desc.precision,
                                    desc.scale, desc.nullable, &(*defs)[i - 1], &(*widths)[i - 1],
                                    &(*types)[i - 1]) != 0) {
            db_debug("db_describe_select::Error converting column %d\n", i);
            if (i == total)
                *count = static_cast<int16_t>(i);
            return VX_ATTR_CONVERSION_ERROR;
        }
    }
    *count = static_cast<int16_t>(total);
    // Runs last because it overwrites the nullability set by the conversion. Without a ctx the
    // descriptor's own connection serves.
    mark_nullability(ctx != nullptr ? ctx : sda->context, sda, *count, *defs);
    return 0;
}

int db_describe_select(DB_CONTEXT* ctx, DB_STREAM* stream, const PGresult* description,
                       int16_t* count, VX_COLUMN_DEF** defs, int32_t** widths, int32_t** dbms_types)
{
    (void)stream; /* nothing of the description's reading fails on the server */
    *count = 0;
    *defs = nullptr;
    *widths = nullptr;
    *dbms_types = nullptr;
    // A null description is treated like one without columns.
    const int columns = description != nullptr ? PQnfields(description) : 0;
    if (columns == 0)
        return VX_NOT_A_SELECT;
    if (!grow(columns, defs, widths, dbms_types))
        return free_described(VX_OUT_OF_SVMEM, defs, widths, dbms_types);
    // Only the definitions need zeroing: the conversion writes a width and a type for each column,
    // and when it fails all three arrays are freed.
    std::memset(*defs, 0, sizeof(VX_COLUMN_DEF) * static_cast<size_t>(columns));
    for (int32_t i = 1; i <= columns; ++i) {
        DB_COLUMN_DESC desc{};
        const int rc = db_describe_result_column(ctx, description, &desc, i);
        if (rc != 0)
            return free_described(rc, defs, widths, dbms_types);
        if (db_map_dbms_to_zyl_type(desc.name, desc.data_type, desc.data_size, desc.precision,
                                    desc.scale, desc.nullable, &(*defs)[i - 1], &(*widths)[i - 1],
                                    &(*dbms_types)[i - 1]) != 0) {
            db_debug("db_describe_select::Error converting column %d\n", i);
            // Unlike the descriptor's overload, this one leaves nothing for the caller to free
            // after a failure.
            return free_described(VX_ATTR_CONVERSION_ERROR, defs, widths, dbms_types);
        }
    }
    *count = static_cast<int16_t>(columns);
    return 0;
}

void db_mark_row_id_columns(const REGISTRATION* reg, int16_t count, VX_COLUMN_DEF* defs,
                            int32_t* first_row_id)
{
    *first_row_id = -1;
    // A null registration is allowed; all columns then get type 3.
    const bool has_row_id = reg != nullptr && (reg->object_flags & kRowIdColumn) != 0;
    for (int16_t i = 0; i < count; ++i) {
        defs[i].row_id_type = 3;
        // Once a position is found the test fails for the rest, so a row-id column selected twice
        // is marked only the first time. For "name, objectid" with row-id column OBJECTID,
        // *first_row_id becomes 1; flags 3 give type 1 and flags 1 give type 2.
        if (has_row_id && *first_row_id < 0 &&
            strcasecmp(defs[i].column_name, reg->rowid_column) == 0) {
            defs[i].row_id_type = (reg->object_flags & kRowIdsBySystem) != 0 ? 1 : 2;
            *first_row_id = i;
        }
    }
}

int32_t db_stream_column_is_shape(DB_STREAM* stream, const char* column)
{
    // An empty spatial_column means the stream has none, so no name can match.
    if (stream == nullptr || column == nullptr || stream->spatial_column[0] == '\0')
        return 0;
    return db_column_name_matches(stream->context, column, stream->user_name, nullptr,
                                  stream->table_owner, stream->table_name, stream->spatial_column);
}

int32_t db_is_raster_column(DB_STREAM* stream, const char* column)
{
    if (stream == nullptr || column == nullptr || stream->raster.raster_column[0] == '\0')
        return 0;
    // The raster column is compared with the owner and table kept in the stream's raster record,
    // not with the stream's own table.
    return db_column_name_matches(stream->context, column, stream->user_name, nullptr,
                                  stream->raster.raster_column_owner,
                                  stream->raster.raster_column_table, stream->raster.raster_column);
}

int DB_table_get_column_defs(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                             const REGISTRATION* reg, int16_t count, char** columns,
                             VX_COLUMN_DEF** defs, LAYER*** layers)
{
    // ctx, table and defs are required, while stream, reg and layers may each be null: without a
    // stream the connection prepares the statement, and without a registration no column is
    // marked.
    if (ctx == nullptr || table == nullptr || defs == nullptr || (count > 0 && columns == nullptr))
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_TABLE_NOT_FOUND; /* a statement without columns */
    return db_guard([&]() -> int {
        // Must come before column_select, which puts these names into the SQL text as they are.
        int rc = check_names(ctx, table, count, columns);
        if (rc != 0)
            return rc;
        DB_SDA sda{};
        db_sda_init(ctx, &sda);
        const std::string sql = column_select(table, count, columns);
        rc = stream != nullptr ? db_stream_prepare_stmt(stream, &sda, sql.c_str())
                               : db_sda_prepare_stmt(&sda, sql.c_str());
        int16_t described = 0;
        int32_t* widths = nullptr;
        int32_t* types = nullptr;
        VX_COLUMN_DEF* out = nullptr;
        // From here on each step runs only while rc is 0, and every path reaches the frees at the
        // end.
        if (rc == 0)
            rc = db_describe_select(ctx, stream, &sda, &described, &out, &widths, &types);
        // The fetch widths and external types are of no use to this caller, which hands out only
        // definitions.
        std::free(widths);
        std::free(types);
        LAYER** layer_out = nullptr;
        if (rc == 0 && layers != nullptr) {
            // calloc leaves null for the columns that are not spatial. Asking for at least one
            // entry means a null result can only be a lack of memory.
            layer_out =
                static_cast<LAYER**>(std::calloc(described > 0 ? described : 1, sizeof(LAYER*)));
            if (layer_out == nullptr)
                rc = VX_OUT_OF_SVMEM;
        }
        // The outputs are written only after everything succeeded, so on failure *defs and *layers
        // keep their earlier values.
        if (rc == 0) {
            int32_t row_id = -1;
            db_mark_row_id_columns(reg, described, out, &row_id);
            if (stream != nullptr && reg != nullptr)
                mark_stream_columns(stream, reg, described, columns, out, layer_out);
            *defs = out;
            if (layers != nullptr)
                *layers = layer_out;
            // The array now belongs to the caller, and clearing the local pointer turns the free
            // below into a no-op. After a failed describe that free releases the definitions left
            // behind.
            out = nullptr;
        }
        std::free(out);
        db_sda_free(&sda);
        return rc;
    });
}
