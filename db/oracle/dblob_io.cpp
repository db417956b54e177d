/*
 * db/oracle/dblob_io.cpp
 *    LOB column buffers and binary storage conversion of the second library (see dblob_io.h).
 */
#include "db/oracle/dblob_io.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kMultiversioned = 8;
constexpr int32_t kToLob = 1;

/* The storage kinds of a direction: from which, to which. */
void kinds_of(int32_t direction, int32_t* source, int32_t* target)
{
    *source = direction == kToLob ? DB_STORAGE_LONG_RAW : DB_STORAGE_LOB;
    *target = direction == kToLob ? DB_STORAGE_LOB : DB_STORAGE_LONG_RAW;
}

/* The columns of a table and, for a multiversioned registration, of its adds table. */
int convert_table_columns(DB_CONTEXT* ctx, const char* owner, const char* table,
                          const REGISTRATION& reg, int32_t* converted)
{
    int rc = db_convert_binary_columns(ctx, owner, table, converted);
    if (rc != 0 || (reg.object_flags & kMultiversioned) == 0)
        return rc;
    char adds[DB_STREAM_TABLE_SIZE] = {};
    db_adds_table_name(reg.registration_id, nullptr, adds);
    return db_convert_binary_columns(ctx, owner, adds, converted);
}

} // namespace

void db_lob_buffer_init(DB_CONTEXT* ctx, DB_LOB_BUFFER* buffer)
{
    *buffer = DB_LOB_BUFFER{};
    db_sda_init(ctx, &buffer->locator_sda);
    db_sda_init(ctx, &buffer->row_id_sda);
}

int db_lob_buffer_alloc_locators(DB_CONTEXT* ctx, DB_LOB_BUFFER* buffer, int32_t rows)
{
    if (ctx == nullptr || buffer == nullptr)
        return VX_INVALID_POINTER;
    if (rows < 1)
        return VX_INVALID_PARAM_VALUE;
    buffer->prepared = 0;
    db_lob_buffer_free(buffer, buffer->rows);
    buffer->row_ids = new (std::nothrow) char[static_cast<size_t>(rows)][19]();
    if (buffer->row_ids == nullptr)
        return VX_OUT_OF_SVMEM;
    const int rc = db_lob_locators_alloc(ctx, &buffer->locators, rows);
    db_sda_free(&buffer->locator_sda);
    db_sda_init(ctx, &buffer->locator_sda);
    buffer->rows = rows;
    return rc;
}

int db_lob_buffer_free(DB_LOB_BUFFER* buffer, int32_t n)
{
    if (buffer == nullptr)
        return 0;
    delete[] buffer->row_ids;
    buffer->row_ids = nullptr;
    const int rc = buffer->locators != nullptr
                       ? db_lob_locators_free(buffer->locators, std::min(n, buffer->rows))
                       : 0;
    buffer->locators = nullptr;
    buffer->rows = 0;
    delete[] buffer->fids;
    buffer->fids = nullptr;
    delete[] buffer->fid_indicators;
    buffer->fid_indicators = nullptr;
    delete[] buffer->locator_indicators;
    buffer->locator_indicators = nullptr;
    return rc;
}

void db_lob_columns_reset(DB_LOB_COLUMNS* set)
{
    if (set != nullptr)
        *set = DB_LOB_COLUMNS{};
}

int db_convert_binary_columns(DB_CONTEXT* ctx, const char* owner, const char* table,
                              int32_t* converted)
{
    DB_COLUMN_DESC* columns = nullptr;
    int32_t count = 0;
    const int rc = db_describe_table_columns(ctx, owner, table, &columns, &count);
    if (rc != 0)
        return rc;
    const std::unique_ptr<DB_COLUMN_DESC[]> owned(columns);
    for (int32_t i = 0; i < count; ++i)
        if (columns[i].data_type == DB_ORA_BLOB || columns[i].data_type == DB_ORA_LONG_RAW)
            *converted = 1; /* the one binary type holds both forms: no value moves */
    return 0;
}

ZYL_BEGIN_DECLS

int DB_convert_binary_layer(DB_CONTEXT* ctx, const LAYER* layer, int32_t direction,
                            int32_t* new_kind, REGISTRATION registration,
                            int32_t* attributes_converted, int32_t* features_converted)
{
    if (ctx == nullptr || layer == nullptr || new_kind == nullptr ||
        attributes_converted == nullptr || features_converted == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    int32_t source = 0, target = 0;
    kinds_of(direction, &source, &target);
    *new_kind = target;
    const int rc = db_guard([&]() {
        return convert_table_columns(ctx, layer->owner, layer->table_name, registration,
                                     attributes_converted);
    });
    if (rc != 0)
        return rc;
    /* the points are bytea in both kinds: the layer's kind is all that changes */
    if ((layer->eflags & static_cast<uint32_t>(source)) != 0)
        *features_converted = 1;
    return *attributes_converted != 0 || *features_converted != 0 ? 0 : VX_NO_BINARY_COLUMNS;
}

int DB_convert_binary_table(DB_CONTEXT* ctx, const char*, int32_t, REGISTRATION registration)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    int32_t converted = 0;
    return db_guard([&]() {
        return convert_table_columns(ctx, registration.owner, registration.table_name, registration,
                                     &converted);
    });
}

ZYL_END_DECLS
