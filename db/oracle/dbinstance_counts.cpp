/*
 * db/oracle/dbinstance_counts.cpp
 *    Counts, bit sets and highest ids of the system tables.
 *
 * INTERFACE ROUTINES
 *    DB_instance_get_layer_count, DB_instance_get_rascol_count, DB_instance_get_state_count,
 *    DB_instance_get_metadata_count, DB_instance_get_metadata_count_by_table,
 *    DB_instance_get_max_metadata_id, DB_instance_get_max_version_id,
 *    DB_instance_get_max_state_id, DB_instance_get_max_locator_id,
 *    DB_instance_get_layer_number_bitmap, DB_instance_get_rascol_number_bitmap
 *
 * NOTES
 *    See dbinstance_counts.h. Every read is one descriptor of its own, freed on every path.
 */
#include "db/oracle/dbinstance_counts.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

// Both the length of the numbers array in number_bitmap and the row count asked of its execute and
// fetch calls. The two must stay equal, since a larger request would write past the array.
constexpr int32_t kBatch = 100;
// In bytes, without the terminating null; the buffer that holds a name is one longer.
constexpr size_t kObjectNameMax = 225;
// Spliced between single quotes into the layer count's SQL, so the text must hold no quote of its
// own.
constexpr const char* kDeltaDimension = "_Quellix Delta Table_";

/* The reads of one descriptor: how an empty or missing table answers. */
enum class Read { kCount, kMaximum };

// The schema goes in unquoted. This relies on choose_admin_schema, which at the open takes a
// single identifier without a full stop and folds it to lower case, or falls back to zyl; "layers"
// then becomes zyl.layers.
std::string admin_table(const DB_CONTEXT* ctx, const char* table)
{
    return std::string(ctx->admin_schema) + "." + table;
}

/* The first column of the one row of text into *out (0 without a row or for a NULL). bind,
 * when given, is the text value of the statement's one placeholder :name. */
int read_int(DB_CONTEXT* ctx, const std::string& text, Read kind, int32_t* out,
             const char* bind = nullptr)
{
    ScopedSda q(ctx, bind != nullptr ? 1 : 0, 1);
    int32_t value = 0;
    int16_t indicator = 0;
    int rc = db_sda_prepare_stmt(&q.sda, text.c_str());
    if (rc != 0)
        return rc;
    // The value travels as a bind, so quotes in a name cannot change the statement. The length
    // counts the terminating null.
    if (bind != nullptr)
        rc = db_sda_bind_by_name(&q.sda, ":name", const_cast<char*>(bind),
                                 static_cast<int32_t>(std::strlen(bind) + 1), DB_ORA_STRING,
                                 nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 1, &value, sizeof value, DB_ORA_INTEGER, &indicator,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_DEFAULT);
    // *out is not written here or on a failure, so the callers set it to 0 beforehand.
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0) {
        // The kind matters only here: a missing table gets its own code for a maximum, while for a
        // count it is a failure like the rest.
        const bool missing = db_sda_oci_error(&q.sda).native == DB_ORA_TABLE_NOT_FOUND;
        return kind == Read::kMaximum && missing ? VX_TABLE_NOT_FOUND : VX_DBMS_ERROR;
    }
    *out = indicator == -1 ? 0 : value;
    return 0;
}

// The arguments are checked before the context is touched, so a null pointer leaves both the error
// record and the out value as they were.
int count_of(DB_CONTEXT* ctx, const char* table, int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *count = 0;
    return db_guard([&] {
        return read_int(ctx, "SELECT count(*) FROM " + admin_table(ctx, table), Read::kCount,
                        count);
    });
}

// SQL's max() over an empty table still yields one row, holding NULL. read_int sees the indicator
// -1 and gives 0, so the caller can tell an empty table (0 with success) from a missing one (an
// error code).
int maximum_of(DB_CONTEXT* ctx, const char* column, const char* table, int32_t* max)
{
    if (ctx == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *max = 0;
    return db_guard([&] {
        return read_int(ctx,
                        std::string("SELECT max(") + column + ") FROM " + admin_table(ctx, table),
                        Read::kMaximum, max);
    });
}

/* The geometry columns of the geometry metadata view that are neither layers nor delta tables
 * of versioned layers; 0 while the view does not exist. */
int unregistered_geometry_columns(DB_CONTEXT* ctx, int32_t* count)
{
    // NOT EXISTS drops the columns already counted as layers, matched on owner, table and column.
    // The second condition needs both the leading A and the marker among the dimensions: an
    // ordinary table called AREAS still counts, and so does a marked table whose name starts with
    // another letter.
    const std::string text =
        "SELECT count(*) FROM " + admin_table(ctx, "all_sdo_geom_metadata") +
        " m WHERE NOT EXISTS (SELECT 1 FROM " + admin_table(ctx, "layers") +
        " l WHERE l.owner = m.owner AND l.table_name = m.table_name AND l.spatial_column = "
        "m.column_name) AND NOT (m.table_name LIKE 'A%' AND EXISTS (SELECT 1 FROM "
        "unnest(m.diminfo) d WHERE d.sdo_dimname = '" +
        std::string(kDeltaDimension) + "'))";
    ScopedSda q(ctx, 0, 1);
    int32_t value = 0;
    int rc = db_sda_prepare_stmt(&q.sda, text.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 1, &value, sizeof value, DB_ORA_INTEGER, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_DEFAULT);
    if (rc == 0) {
        *count = value;
        return 0;
    }
    // *count keeps the caller's 0 in this branch. The error record has to be cleared, or a
    // successful layer count would leave a table-not-found error behind.
    if (rc == DB_ORA_NO_DATA || db_sda_oci_error(&q.sda).native == DB_ORA_TABLE_NOT_FOUND) {
        DB_instance_clear_xerr(ctx); /* no geometry-object layers: nothing to add */
        return 0;
    }
    return VX_DBMS_ERROR;
}

/* The leading blanks and a leading "where " (any case) with the blanks after it skipped; null
 * when nothing is left. */
const char* skip_where(const char* text)
{
    if (text == nullptr)
        return nullptr;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (blank(*text))
        ++text;
    // The blank after the word is required, so a condition starting with a column such as
    // whereabouts stays whole. text[5] is read only once five characters have matched, hence never
    // beyond the terminator. "  WHERE  a = 1" comes out as "a = 1".
    if (strncasecmp(text, "where", 5) == 0 && blank(text[5])) {
        text += 5;
        while (blank(*text))
            ++text;
    }
    return *text != '\0' ? text : nullptr;
}

/* The numbers of column in table as bits of a new set of maximum bits. */
int number_bitmap(DB_CONTEXT* ctx, const char* column, const char* table, int32_t maximum,
                  int out_of_range, VXS_Bitmap** bitmap)
{
    if (ctx == nullptr || bitmap == nullptr)
        return VX_INVALID_POINTER;
    // Clearing first also lets the error test after the fetch loop tell whether this call recorded
    // anything.
    DB_instance_clear_xerr(ctx);
    *bitmap = maximum > 0 ? VXS_Bitmap_Create(maximum, 0) : nullptr;
    if (*bitmap == nullptr)
        return VX_OUT_OF_SVMEM;
    const int rc = db_guard([&]() -> int {
        const std::string text =
            std::string("SELECT ") + column + " FROM " + admin_table(ctx, table);
        ScopedSda q(ctx, 0, 1);
        int32_t numbers[kBatch] = {};
        int code = db_sda_prepare_stmt(&q.sda, text.c_str());
        if (code != 0)
            return code;
        code = db_sda_define_by_pos(&q.sda, 1, numbers, sizeof numbers[0], DB_ORA_INTEGER, nullptr,
                                    nullptr, nullptr);
        if (code == 0)
            code = db_sda_execute_stmt(&q.sda, kBatch, DB_EXEC_DEFAULT);
        int32_t counted = 0;
        // A failed define or execute skips the loop and reaches the error handling below it. The
        // end-of-data code still enters, because the last batch can arrive together with it.
        while (code == 0 || code == DB_ORA_NO_DATA) {
            // The descriptor's row count is cumulative, so the rows of this batch are the
            // difference. With 250 rows the counts 100, 200 and 250 give batches of 100, 100 and
            // 50; an empty table gives 0 and the loop ends at once.
            const int32_t rows = db_sda_get_row_count(&q.sda) - counted;
            for (int32_t i = 0; i < rows; ++i) {
                // Tested before the bit is set, to keep the index inside the set. With a maximum
                // of 8, number 1 sets bit 0 and 8 sets bit 7, while 0 or 9 ends the read.
                if (numbers[i] <= 0 || numbers[i] > maximum)
                    return out_of_range;
                VXS_Bitmap_Set(*bitmap, numbers[i] - 1, 1);
            }
            counted += rows;
            if (code == DB_ORA_NO_DATA)
                return 0;
            code = db_sda_fetch(&q.sda, kBatch);
        }
        if (DB_instance_get_xerr(ctx).zyl_error == 0) /* a failed fetch records nothing */
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(&q.sda));
        return VX_DBMS_ERROR;
    });
    // Covers every failure after the set was created, including a number out of range halfway
    // through. Resetting the pointer keeps the caller from freeing the set a second time.
    if (rc != 0) {
        VXS_Bitmap_Destroy(*bitmap);
        *bitmap = nullptr;
    }
    return rc;
}

} // namespace

int DB_instance_get_layer_count(DB_CONTEXT* ctx, int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *count = 0;
    return db_guard([&] {
        int32_t layers = 0, others = 0;
        // The layers table is read first, so its absence fails the call here and is not taken for
        // a missing geometry view in the next step. With 5 layers and one other geometry column
        // the result is 6.
        int rc = read_int(ctx, "SELECT count(*) FROM " + admin_table(ctx, "layers"), Read::kCount,
                          &layers);
        if (rc == 0)
            rc = unregistered_geometry_columns(ctx, &others);
        *count = layers + others;
        return rc;
    });
}

int DB_instance_get_rascol_count(DB_CONTEXT* ctx, int32_t* count)
{
    return count_of(ctx, "raster_columns", count);
}

/* A failed read is the result: never 0 with "no states" for a table that could not be read. */
int DB_instance_get_state_count(DB_CONTEXT* ctx, int32_t* count)
{
    return count_of(ctx, "states", count);
}

// Runs its own statement instead of using read_int, which would turn the invalid-SQL code into the
// general failure.
int DB_instance_get_metadata_count(DB_CONTEXT* ctx, const char* where, int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *count = 0;
    return db_guard([&]() -> int {
        std::string text = "SELECT count(*) FROM " + admin_table(ctx, "metadata");
        if (const char* condition = skip_where(where); condition != nullptr)
            text += std::string(" WHERE ") + condition;
        ScopedSda q(ctx, 0, 1);
        int rc = db_sda_prepare_stmt(&q.sda, text.c_str());
        // The fetch writes straight into the caller's variable, which is why it is zeroed again on
        // failure.
        if (rc == 0)
            rc = db_sda_define_by_pos(&q.sda, 1, count, sizeof *count, DB_ORA_INTEGER, nullptr,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_DEFAULT);
        if (rc == 0 || rc == DB_ORA_NO_DATA)
            return 0;
        *count = 0;
        /* the caller's text is no single condition: its syntax (several commands among it) */
        return rc == VX_INVALID_SQL ? VX_INVALID_SQL : VX_DBMS_ERROR;
    });
}

int DB_instance_get_metadata_count_by_table(DB_CONTEXT* ctx, const char* object, int32_t* count)
{
    if (ctx == nullptr || object == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *count = 0;
    // A name of 225 bytes passes and one of 226 is refused before any statement runs, so the copy
    // below cannot be cut short and match another object.
    if (std::strlen(object) > kObjectNameMax)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&] {
        char name[kObjectNameMax + 1];
        std::snprintf(name, sizeof name, "%s", object);
        // Folding works on the local copy, as the caller's text is const.
        db_upper_name(ctx, name, sizeof name);
        return read_int(ctx,
                        "SELECT count(*) FROM " + admin_table(ctx, "metadata") +
                            " WHERE object_name = :name",
                        Read::kCount, count, name);
    });
}

int DB_instance_get_max_metadata_id(DB_CONTEXT* ctx, int32_t* max)
{
    return maximum_of(ctx, "record_id", "metadata", max);
}

int DB_instance_get_max_version_id(DB_CONTEXT* ctx, int32_t* max)
{
    return maximum_of(ctx, "version_id", "versions", max);
}

int DB_instance_get_max_state_id(DB_CONTEXT* ctx, int32_t* max)
{
    return maximum_of(ctx, "state_id", "states", max);
}

int DB_instance_get_max_locator_id(DB_CONTEXT* ctx, int32_t* max)
{
    return maximum_of(ctx, "locator_id", "locators", max);
}

int DB_instance_get_layer_number_bitmap(DB_CONTEXT* ctx, int32_t maximum, VXS_Bitmap** bitmap)
{
    return number_bitmap(ctx, "layer_id", "layers", maximum, VX_INVALID_LAYER_NUMBER, bitmap);
}

int DB_instance_get_rascol_number_bitmap(DB_CONTEXT* ctx, int32_t maximum, VXS_Bitmap** bitmap)
{
    // Differs from the layer set only in table, column and the code for a number out of range,
    // which tells the caller which kind of number did not fit.
    return number_bitmap(ctx, "rastercolumn_id", "raster_columns", maximum,
                         VX_RASTER_COLUMN_OUT_OF_RANGE, bitmap);
}
