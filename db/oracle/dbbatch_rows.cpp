/*
 * db/oracle/dbbatch_rows.cpp
 *    Catalogue queries read in batches (see dbbatch_rows.h).
 */
#include "db/oracle/dbbatch_rows.h"

#include <cstring>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

// Bytes one row takes in a column's array. The allocation and the define both use it, so they
// agree on the stride: size 0 gives 4 bytes, 400 for a batch of 100 rows, and size 32 gives 3200.
int32_t width(const DbBatchColumn& c)
{
    return c.size == 0 ? static_cast<int32_t>(sizeof(int32_t)) : c.size;
}

/* The failure of the descriptor as a result code, recorded in the connection when the
 * statement layer left it unrecorded. */
int failure(DB_CONTEXT* ctx, DB_SDA* sda, int rc)
{
    // An error already recorded stays; only an empty record is filled from the descriptor.
    if (ctx->error.zyl_error == 0)
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda));
    // A negative rc is already a result code and passes unchanged; a positive one is the DBMS's
    // own number and needs the map.
    const int code = rc < 0 ? rc : db_map_oracle_error(rc);
    if (code != VX_DBMS_ERROR)
        ctx->error.zyl_error = code;
    return code;
}

}  // namespace

int32_t DbBatchRow::integer(int32_t column) const
{
    int32_t v = 0;
    // The array is raw bytes, so the value is copied out rather than read through a cast pointer.
    // Row 3 starts at byte 12.
    std::memcpy(&v, (*buffers_)[column].data() + static_cast<size_t>(row_) * sizeof v, sizeof v);
    // A NULL reads as 0, so a caller that must tell the two apart asks is_null.
    return is_null(column) ? 0 : v;
}

const char* DbBatchRow::text(int32_t column) const
{
    if (is_null(column))
        return "";
    // Meant for text columns, whose size is the stride. The pointer leads into the batch's array,
    // which the next fetch fills again and which ends with db_batch_rows, so a text needed later
    // must be copied.
    return (*buffers_)[column].data() + static_cast<size_t>(row_) * (*columns_)[column].size;
}

bool DbBatchRow::is_null(int32_t column) const
{
    return (*indicators_)[column][row_] == -1;
}

std::string db_int_array_text(const int32_t* ids, int32_t count)
{
    // A count of 0 gives "{}" without reading ids.
    std::string list = "{";
    for (int32_t k = 0; k < count; ++k)
        list.append(k == 0 ? "" : ",").append(std::to_string(ids[k]));
    return list + "}";
}

std::string db_text_array_text(char* const* texts, int32_t count)
{
    std::string list = "{";
    for (int32_t k = 0; k < count; ++k) {
        list += k == 0 ? "\"" : ",\"";
        // Quoting every element keeps commas, braces, empty texts and the word NULL as plain text.
        // The texts a"b and c become {"a\"b","c"}.
        for (const char* c = texts[k]; *c != '\0'; ++c) {
            if (*c == '"' || *c == '\\')
                list += '\\';
            list += *c;
        }
        list += '"';
    }
    return list + "}";
}

int db_batch_bind(DB_SDA* sda, const std::vector<DbBatchBind>& binds,
                  std::vector<int32_t>* integers)
{
    // Sized before the loop because the binds take the addresses of its elements; growing it later
    // could move them.
    integers->resize(binds.size());
    int rc = 0;
    for (size_t i = 0; rc == 0 && i < binds.size(); ++i) {
        (*integers)[i] = binds[i].integer;
        const char* text = binds[i].text;
        rc = text != nullptr
                 ? db_sda_bind_by_name(sda, binds[i].name, const_cast<char*>(text),
                                       static_cast<int32_t>(std::strlen(text) + 1), DB_ORA_STRING,
                                       nullptr, nullptr)
                 : db_sda_bind_by_name(sda, binds[i].name, &(*integers)[i], 4, DB_ORA_INTEGER,
                                       nullptr, nullptr);
    }
    return rc;
}

int db_batch_rows(DB_CONTEXT* ctx, const std::string& sql, const std::vector<DbBatchBind>& binds,
                  const std::vector<DbBatchColumn>& columns,
                  const std::function<int(const DbBatchRow&)>& each)
{
    db_ctx_clear_error(ctx);
    const auto n = static_cast<int32_t>(columns.size());
    ScopedSda q(ctx, static_cast<int32_t>(binds.size()), n);
    int rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    if (rc != 0)
        return rc;
    std::vector<int32_t> integers;
    if (rc == 0)
        rc = db_batch_bind(q.get(), binds, &integers);
    // These arrays live until the function returns, because every fetch writes into the addresses
    // given to the defines.
    std::vector<std::vector<char>> buffers(columns.size());
    std::vector<std::vector<int16_t>> indicators(columns.size(),
                                                 std::vector<int16_t>(kDbBatchRows));
    for (int32_t k = 0; rc == 0 && k < n; ++k) {
        buffers[k].assign(static_cast<size_t>(width(columns[k])) * kDbBatchRows, '\0');
        rc = db_sda_define_by_pos(q.get(), k + 1, buffers[k].data(), width(columns[k]),
                                  columns[k].size == 0 ? DB_ORA_INTEGER : DB_ORA_STRING,
                                  indicators[k].data(), nullptr, nullptr);
    }
    if (rc != 0)
        return failure(ctx, q.get(), VX_DBMS_ERROR);
    DbBatchRow row;
    row.columns_ = &columns;
    row.buffers_ = &buffers;
    row.indicators_ = &indicators;
    int code = db_sda_execute_stmt(q.get(), kDbBatchRows, DB_EXEC_DEFAULT);
    int32_t counted = 0;
    // DB_ORA_NO_DATA can arrive together with a last, partly filled batch, so its rows are handed
    // out before the loop ends.
    while (code == 0 || code == DB_ORA_NO_DATA) {
        // The descriptor's row count is a running total, so the rows already handed out are
        // subtracted. With 250 rows the totals 100, 200 and 250 give batches of 100, 100 and 50.
        const int32_t rows = db_sda_get_row_count(q.get()) - counted;
        for (row.row_ = 0; row.row_ < rows; ++row.row_)
            if ((rc = each(row)) != 0)
                return rc;
        counted += rows;
        if (code == DB_ORA_NO_DATA)
            return 0;
        code = db_sda_fetch(q.get(), kDbBatchRows);
    }
    return failure(ctx, q.get(), code);
}
