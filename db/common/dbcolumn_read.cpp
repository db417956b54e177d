/*
 * db/common/dbcolumn_read.cpp
 *    The column types both database libraries read from a cursor row alike (see
 *    dbcolumn_read.h).
 */
#include "db/common/dbcolumn_read.h"

#include "db/common/dbansi.h"
#include "db/common/dbraster_query.h"
#include "vx_codes.h"
#include "vx_constants.h"

bool db_read_plain_column(DbCursor* c, int32_t column, const VX_COLUMN_DEF& def, void* value,
                          int32_t* ind)
{
    switch (def.zyl_type) {
    case VX_SMALLINT_TYPE:
        c->m_GetShort(column, ind, static_cast<int16_t*>(value));
        return true;
    case VX_INTEGER_TYPE:
        c->m_GetInt(column, ind, static_cast<int32_t*>(value));
        return true;
    case VX_RASTER_TYPE: {
        auto* raster = static_cast<VX_RASTERATTR*>(value);
        int32_t id = 0;
        c->m_GetInt(column, ind, &id);
        raster->first_word = id;
        raster->raster_id = id;
        return true;
    }
    case VX_FLOAT_TYPE:
        c->m_GetFloat(column, ind, static_cast<float*>(value));
        return true;
    case VX_DOUBLE_TYPE:
        c->m_GetDouble(column, ind, static_cast<double*>(value));
        return true;
    case VX_STRING_TYPE: {
        auto* text = static_cast<char*>(value);
        c->m_GetString(column, ind, text);
        if (*ind == DBSTATUS_S_OK && def.size >= 0)
            text[def.size] = '\0';
        return true;
    }
    default:
        return false;
    }
}

int db_read_block_column(DbCursor* c, int32_t column, std::vector<unsigned char>* buffer,
                         unsigned char** data, int32_t* length)
{
    const int32_t stored = c->m_GetValueLength(column);
    if (stored < 4)
        return VX_OPERATION_FAILED;
    if (buffer->size() < static_cast<size_t>(stored))
        buffer->resize(static_cast<size_t>(stored));
    int32_t ind = 0, got = 0;
    const int rc = c->m_GetBlob(column, stored, &ind, &got, buffer->data());
    if (rc != 0)
        return rc;
    if (ind != DBSTATUS_S_OK || got != stored)
        return VX_OPERATION_FAILED;
    const unsigned char* payload = nullptr;
    if (db_raster_block_payload(buffer->data(), static_cast<size_t>(stored), &payload, length) != 0)
        return VX_OPERATION_FAILED;
    *data = buffer->data() + (payload - buffer->data());
    return 0;
}

int db_lend_block_column(const DbCursor* c, int32_t column, const unsigned char** data,
                         int32_t* length)
{
    int32_t stored = 0;
    const unsigned char* block = c->m_LendBlob(column, &stored);
    if (block == nullptr || stored < 4 ||
        db_raster_block_payload(block, static_cast<size_t>(stored), data, length) != 0)
        return VX_OPERATION_FAILED;
    return 0;
}
