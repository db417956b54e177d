/*
 * db/oracle/dbversions_io_old.cpp
 *    The scan of an older states table that kept each state's lineage in its row
 *    (lineage_length, and the encoded lineage as bytea), for the fill of state_lineages.
 *
 * NOTES
 *    A fetch reads at most 256 bytes of each lineage; a longer one is read again by its state
 *    id (the key, since no row address lasts) into the scan's growable buffer. Both stored
 *    forms of the previous release (LONG RAW, BLOB) are bytea here: one form.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/oracle/dbversions_io.h"
#include "db/oracle/dbversions_io_int.h"
#include "vx_codes.h"

using namespace dbversions;

namespace {

constexpr int32_t kSlot = 256;
/* room past a lineage's end, so that a malformed last varLONG is never read beyond the buffer */
constexpr size_t kDecodeSlack = 8;

/* As read_failure, and -12 passed on as it is: a lineage read again grows this scan's
 * buffer. */
int failure(DB_SDA* sda, int rc)
{
    return rc == VX_OUT_OF_SVMEM ? rc : read_failure(sda, rc);
}

void close_old(DB_VERSIONS_SCANS* s)
{
    close_scan(&s->old);
    db_sda_free(&s->old_reread);
    s->old_reread = DB_SDA{};
    s->old_reread_ready = false;
    s->old_lineage.clear();
    s->old_lineage.shrink_to_fit();
}

int start(DB_CONTEXT* ctx, DB_VERSIONS_SCANS* s, const char* condition)
{
    if (s->old.open)
        close_old(s);
    if (s->old_rows == nullptr &&
        (s->old_rows = static_cast<StateRows*>(std::calloc(1, sizeof(StateRows)))) == nullptr)
        return VX_OUT_OF_SVMEM;
    StateRows& r = *s->old_rows;
    DB_SDA* q = &s->old.sda;
    db_sda_init(ctx, q);
    q->wanted_defines = 6;
    std::string sql = "SELECT state_id, owner, creation_time, closing_time, lineage_length, "
                      "lineage FROM " +
                      table(ctx, "states");
    if (condition != nullptr && condition[0] != '\0')
        sql += std::string(" WHERE ") + condition;
    int rc = db_sda_prepare_stmt(q, sql.c_str());
    if (rc == 0)
        rc = define_state_columns(q, &r);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(q, 5, r.length, 4, DB_ORA_INTEGER, r.length_null, nullptr,
                                        4, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(q, 6, r.old_lineage, kSlot, DB_ORA_LONG_RAW, r.old_null,
                                        r.old_length, kSlot, r.old_code);
    if (rc == 0)
        rc = db_sda_execute_stmt(q, kBatch, DB_EXEC_PLAIN);
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        rc = failure(q, rc);
        close_old(s);
        return rc;
    }
    scan_opened(&s->old, rc);
    return 0;
}

/* The whole lineage of a state whose slot was cut. */
int reread(DB_CONTEXT* ctx, DB_VERSIONS_SCANS* s, int32_t state_id)
{
    DB_SDA* q = &s->old_reread;
    if (!s->old_reread_ready) {
        db_sda_init(ctx, q);
        q->wanted_binds = 1;
        q->wanted_defines = 1;
        int rc = db_sda_prepare_stmt(
            q, ("SELECT lineage FROM " + table(ctx, "states") + " WHERE state_id = :id").c_str());
        if (rc == 0)
            rc = db_sda_bind_by_name(q, ":id", &s->old_reread_id, 4, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(q, 1, nullptr, 0, DB_ORA_LONG_RAW, nullptr, nullptr, nullptr);
        if (rc != 0)
            return failure(q, rc);
        s->old_reread_ready = true;
    }
    s->old_reread_id = state_id;
    s->old_lineage.clear();
    int rc = db_sda_execute_stmt(q, 1, DB_EXEC_PLAIN);
    while (rc == DB_SDA_NEED_DATA) {
        uint8_t piece[4096];
        uint32_t n = sizeof piece;
        int16_t ind = 0;
        uint8_t kind = 0;
        uint16_t code = 0;
        rc = db_sda_set_piece(q, piece, &n, &ind, &kind, &code);
        s->old_lineage.insert(s->old_lineage.end(), piece, piece + n);
    }
    if (rc != 0)
        return failure(q, rc == DB_ORA_NO_DATA ? VX_DBMS_ERROR : rc);
    s->old_lineage.resize(s->old_lineage.size() + kDecodeSlack, 0);
    return 0;
}

int next(DB_CONTEXT* ctx, DB_VERSIONS_SCANS* s, STATE* out)
{
    Scan& scan = s->old;
    if (!scan.open)
        return VX_OUT_OF_CONTEXT;
    if (const int rc = scan_advance(&scan, failure); rc != 0) {
        close_old(s);
        return rc;
    }
    StateRows& r = *s->old_rows;
    const int32_t i = scan.pos++;
    state_of_row(r, i, out);
    out->lineage_length = r.length_null[i] == -1 ? 0 : r.length[i];
    if (r.old_null[i] == -1) {
        static uint8_t empty[kDecodeSlack] = {0};
        out->lineage = empty;
        return 0;
    }
    if (r.old_code[i] != DB_ORA_TRUNCATED) {
        /* the slot's bytes past its length are cleared, so a decode stays inside it */
        if (r.old_length[i] < kSlot)
            std::memset(r.old_lineage[i] + r.old_length[i], 0, kSlot - r.old_length[i]);
        s->old_lineage.assign(r.old_lineage[i], r.old_lineage[i] + r.old_length[i]);
        s->old_lineage.resize(s->old_lineage.size() + kDecodeSlack, 0);
        out->lineage = s->old_lineage.data();
        return 0;
    }
    if (const int rc = reread(ctx, s, r.id[i]); rc != 0) {
        close_old(s);
        return rc;
    }
    out->lineage = s->old_lineage.data();
    return 0;
}

} // namespace

int db_state_scan_old_lineage(DB_CONTEXT* ctx, int32_t mode, const char* condition, STATE* out)
{
    return scan_entry(
        ctx, mode, out != nullptr,
        [](DB_VERSIONS_SCANS* s) {
            if (s->old.open)
                close_old(s);
        },
        [&](DB_VERSIONS_SCANS* s) { return start(ctx, s, condition); },
        [&](DB_VERSIONS_SCANS* s) { return next(ctx, s, out); });
}
