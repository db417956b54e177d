/*
 * db/sqlserver/dbversions_io_old.cpp
 *    The scan of an older states table, which kept each state's lineage in its own row
 *    (columns lineage_length and lineage), for the conversion of those lineages into rows of
 *    the state_lineages table.
 *
 * INTERFACE ROUTINES
 *    db_state_scan_old_lineage, db_old_lineage_size - see dbversions_io.h
 *
 * NOTES
 *    The scan runs on the connection's state-scan record (its main cursor and old-lineage
 *    buffer); a state scan and this scan are not open at the same time on one connection.
 *
 *    A stored lineage is a database value, so it is not trusted: its announced byte count is
 *    compared with the value's real length before the buffer grows (the buffer never grows
 *    beyond the longest value read), and the value read whole must decode to lineage_length
 *    ids within its bytes (db_decode_old_lineage). A value that fails either gives -1.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "db/sqlserver/dbversions_io_int.h"
#include "vx_codes.h"

using namespace dbversions;

namespace {

constexpr int32_t kHeadBytes = 8; /* the first read of a stored lineage */
constexpr size_t kMaxVarLong = 5;

void close_old_scan(DB_STATE_SCAN* scan)
{
    scan->main.m_Reset();
    scan->open = false;
    scan->free_old_lineage();
}

std::string old_scan_statement(DB_CONTEXT* ctx, const char* condition)
{
    char table[DB_NAME_TEXT_SIZE];
    db_states_table_name(ctx, table);
    std::string sql = "SELECT state_id,owner,creation_time,closing_time,lineage_length,lineage "
                      "FROM " +
                      std::string(table);
    if (condition != nullptr && condition[0] != '\0')
        sql += std::string(" WHERE ") + db_tonative_copy(ctx, condition, 1);
    return sql;
}

/* Reads the current row's stored lineage (column 6) into the scan's buffer. */
int read_old_lineage(DB_STATE_SCAN* scan, STATE* out)
{
    DbCursor& c = scan->main;
    uint8_t head[kHeadBytes];
    int32_t ind = DBSTATUS_S_OK, got = 0;
    int rc = c.m_GetBlob(6, kHeadBytes, &ind, &got, head);
    if (rc != 0)
        return rc;
    if (ind == DBSTATUS_S_ISNULL)
        return 0; /* a state without stored lineage */
    if (ind != DBSTATUS_S_OK || got <= 0) {
        db_debug("DB_state_scan Error reading lineage header.\n");
        return VX_OPERATION_FAILED;
    }
    const int32_t value_length = c.m_GetValueLength(6);
    size_t size = 0;
    if (value_length < got ||
        db_old_lineage_size(head, static_cast<size_t>(got), static_cast<size_t>(value_length),
                            &size) != 0) {
        db_debug("DB_state_scan Error reading lineage (%d bytes read).\n", got);
        return VX_OPERATION_FAILED;
    }
    if (scan->old_lineage_capacity < size) {
        auto* grown = static_cast<uint8_t*>(std::realloc(scan->old_lineage, size));
        if (grown == nullptr) {
            close_old_scan(scan);
            return VX_OUT_OF_SVMEM;
        }
        scan->old_lineage = grown;
        scan->old_lineage_capacity = size;
    }
    const size_t first = std::min(size, static_cast<size_t>(got));
    std::memcpy(scan->old_lineage, head, first);
    const auto rest = static_cast<int32_t>(size - first);
    int32_t more = 0;
    if (rest > 0) {
        rc = c.m_GetBlob(6, rest, &ind, &more, scan->old_lineage + first);
        if (rc != 0)
            return rc;
    }
    std::vector<int32_t> ids;
    if (more < rest ||
        db_decode_old_lineage(scan->old_lineage, size, out->lineage_length, &ids) != 0) {
        db_debug("DB_state_scan Error reading lineage (%d bytes read).\n", got);
        return VX_OPERATION_FAILED;
    }
    out->lineage = scan->old_lineage;
    return 0;
}

}  // namespace

int db_old_lineage_size(const uint8_t* head, size_t head_length, size_t value_length,
                        size_t* size)
{
    if (head == nullptr || size == nullptr || head_length == 0)
        return VX_OPERATION_FAILED;
    /* The decoder reads up to five bytes: give it a padded copy of what the head holds. */
    uint8_t padded[kMaxVarLong] = {};
    const size_t n = std::min(head_length, kMaxVarLong);
    std::memcpy(padded, head, n);
    int32_t bytes = 0;
    const unsigned char* after = VXS_decode_varLONG(padded, &bytes);
    if (after == nullptr || bytes < 0 || static_cast<size_t>(after - padded) > n)
        return VX_OPERATION_FAILED;
    const size_t whole = static_cast<size_t>(after - padded) + static_cast<size_t>(bytes);
    if (whole > value_length)
        return VX_OPERATION_FAILED;
    *size = whole;
    return 0;
}

int db_state_scan_old_lineage(DB_CONTEXT* ctx, int32_t mode, const char* condition, STATE* out)
{
    int rc = 0;
    DB_STATE_SCAN* scan = scan_record(ctx, mode, out, &rc);
    if (scan == nullptr)
        return rc;
    if (mode == 3) {
        if (scan->open)
            close_old_scan(scan);
        return 0;
    }
    return db_guard([&]() -> int {
        if (mode == 1) {
            if (scan->open) {
                scan->main.m_Reset();
                scan->open = false;
            }
            const int rc = scan->main.m_ParseExecuteArray(
                ctx, nullptr, old_scan_statement(ctx, condition).c_str(), DB_CURSOR_DEFAULT,
                kScanBatch);
            if (rc != 0) {
                scan->free_old_lineage();
                scan->main.m_Reset();
                return rc;
            }
            scan->open = true;
        } else {
            if (!scan->open)
                return VX_OUT_OF_CONTEXT;
            const int rc = scan->main.m_Fetch();
            if (rc != 0) {
                scan->free_old_lineage();
                scan->main.m_Reset();
                return rc;
            }
        }
        std::memset(out, 0, sizeof *out);
        read_state_columns(&scan->main, out);
        out->lineage_length = read_int(&scan->main, 5);
        return read_old_lineage(scan, out);
    });
}
