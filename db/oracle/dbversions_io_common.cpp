/*
 * db/oracle/dbversions_io_common.cpp
 *    The scan records, times, lineage encoding and package calls that the state and version
 *    modules share (dbversions_io_int.h), and the obsolete entry points.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/comp_ftr.h"
#include "db/oracle/dbversions_io.h"
#include "db/oracle/dbversions_io_int.h"
#include "vx_codes.h"

// Takes state and version rows from executed statements to their callers, and sends changes the
// other way. On the read side, scan_opened records the first batch, scan_advance makes each next
// row ready, and state_of_row turns its columns into a STATE whose lineage is encoded separately
// by lineage_from_text. On the write side, prepare_call comes first, then the caller's binds, then
// execute_call, which also ends the transaction unless commits are held. The scan records hang off
// the context, and their deleter frees the statements before the row buffers those were defined
// on.
void DbVersionsScansFree::operator()(DB_VERSIONS_SCANS* s) const
{
    if (s == nullptr)
        return;
    db_sda_free(&s->state.sda);
    db_sda_free(&s->old.sda);
    db_sda_free(&s->old_reread);
    db_sda_free(&s->version.sda);
    for (dbversions::StateLookUp& l : s->look_ups)
        db_sda_free(&l.sda);
    std::free(s->state_rows);
    std::free(s->old_rows);
    std::free(s->version_rows);
    std::free(s->state_lineage);
    // The vector old_lineage goes with the record here; the raw buffers above have no destructor
    // and need their own free.
    delete s;
}

namespace dbversions {

DB_VERSIONS_SCANS* scans(DB_CONTEXT* ctx)
{
    // When the allocation fails the pointer stays empty, so the next call tries again.
    if (!ctx->versions_scans)
        ctx->versions_scans.reset(new (std::nothrow) DB_VERSIONS_SCANS);
    return ctx->versions_scans.get();
}

void close_scan(Scan* scan)
{
    db_sda_free(&scan->sda);
    // The context's deleter passes this descriptor to db_sda_free again, so it is left blank. The
    // row buffers are untouched and remain the caller's to free.
    scan->sda = DB_SDA{};
    scan->open = false;
    scan->end_of_data = false;
    scan->rows = scan->pos = scan->fetched = 0;
}

int read_failure(DB_SDA* sda, int rc)
{
    if (rc == VX_TABLE_NOT_FOUND)
        return rc;
    db_ctx_set_dbms_error(sda->context, db_sda_oci_error(sda));
    return VX_DBMS_ERROR;
}

void scan_opened(Scan* scan, int rc)
{
    // No data can still come with rows: an execution that finds 30 gives end_of_data and rows =
    // 30, and those 30 are handed out before the scan finishes.
    scan->end_of_data = rc == DB_ORA_NO_DATA;
    scan->rows = scan->fetched = db_sda_get_row_count(&scan->sda);
    scan->pos = 0;
    scan->open = true;
}

// pos is never moved past the row made ready; the caller must step it after reading, or it gets
// the same row again.
int scan_advance(Scan* scan, int (*fail)(DB_SDA*, int))
{
    // A loop, because a fetch may bring no rows along with the end of data; the second pass then
    // reports the end.
    while (scan->pos >= scan->rows) {
        if (scan->end_of_data)
            return VX_STREAM_FINISHED;
        const int rc = db_sda_fetch(&scan->sda, kBatch);
        if (rc != 0 && rc != DB_ORA_NO_DATA)
            return fail(&scan->sda, rc);
        scan->end_of_data = rc == DB_ORA_NO_DATA;
        const int32_t total = db_sda_get_row_count(&scan->sda);
        // With 250 rows in all, the running totals 100, 200 and 250 give batches of 100, 100 and
        // 50.
        scan->rows = total - scan->fetched;
        scan->fetched = total;
        scan->pos = 0;
    }
    return 0;
}

// The select list must begin with these columns in this order; a scan's further columns start at
// position 5. Only closing_time has an indicator, so it is the one column whose NULL can be told.
int define_state_columns(DB_SDA* q, StateRows* r)
{
    int rc =
        db_sda_define_array_by_pos(q, 1, r->id, 4, DB_ORA_INTEGER, nullptr, nullptr, 4, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(q, 2, r->owner, kOwnerBytes + 1, DB_ORA_STRING, nullptr,
                                        nullptr, kOwnerBytes + 1, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(q, 3, r->created, DB_ORACLE_DATE_SIZE, DB_ORA_DATE, nullptr,
                                        nullptr, DB_ORACLE_DATE_SIZE, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(q, 4, r->closed, DB_ORACLE_DATE_SIZE, DB_ORA_DATE,
                                        r->closed_null, nullptr, DB_ORACLE_DATE_SIZE, nullptr);
    return rc;
}

void state_of_row(const StateRows& r, int32_t i, STATE* out)
{
    *out = STATE{};
    std::memcpy(out->tag, "StA", 4);
    out->state_id = r.id[i];
    copy_text(out->owner, sizeof out->owner, r.owner[i]);
    out->creation_time = date_seconds(r.created[i]);
    // Indicator -1 is NULL, which is how a closing_time of 0 is stored, so the value survives the
    // round trip.
    out->closing_time = r.closed_null[i] == -1 ? 0 : date_seconds(r.closed[i]);
}

void now_utc(uint8_t date[DB_ORACLE_DATE_SIZE])
{
    const time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    db_tm_to_oracle_date(&t, date);
}

uint32_t date_seconds(const uint8_t date[DB_ORACLE_DATE_SIZE])
{
    struct tm t {};
    db_oracle_date_to_tm(date, &t);
    t.tm_isdst = 0;
    const time_t s = timegm(&t);
    // A time before 1970 is negative and would wrap to a huge unsigned value, so it becomes 0.
    return s < 0 ? 0 : static_cast<uint32_t>(s);
}

std::string table(const DB_CONTEXT* ctx, const char* name)
{
    return std::string(ctx->admin_schema) + "." + name;
}

// Pass the column qualified by the outer query's table: a bare state_id would resolve to
// l.state_id inside the subquery and match every lineage row. A state without rows gives an empty
// text, which lineage_from_text answers with -172.
std::string lineage_text_sql(const DB_CONTEXT* ctx, const char* state_column)
{
    return "array_to_string(ARRAY(SELECT l.lineage_id FROM " + table(ctx, "state_lineages") +
           " l WHERE l.state_id = " + state_column + " ORDER BY l.lineage_id), ',')";
}

// "1,5,9" gives the byte count of the encoded ids, then 1 and 5, with *length = 2: ancestors, not
// bytes. "1" alone still allocates a buffer, holding just the count, with *length = 0. The outputs
// are set only on success.
int lineage_from_text(const char* text, uint8_t** lineage, int32_t* length)
{
    std::vector<int32_t> ids;
    const char* p = text;
    while (*p != '\0') {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        // Rejects an empty id ("1,,5"), a foreign separator, and a value outside 32 bits, which a
        // 64-bit long would otherwise let through. errno is cleared before each call because
        // strtol does not reset it.
        if (end == p || errno != 0 || v < INT32_MIN || v > INT32_MAX ||
            (*end != ',' && *end != '\0'))
            return VX_DBMS_ERROR;
        ids.push_back(static_cast<int32_t>(v));
        p = *end == ',' ? end + 1 : end;
    }
    if (ids.empty())
        return VX_STATE_NOT_FOUND;
    const int32_t n = static_cast<int32_t>(ids.size()) - 1; /* the state's own row is last */
    const int32_t bytes = VXS_size_varLONG_array(ids.data(), n);
    // The byte count is itself of variable length, so it is encoded aside first to learn how much
    // to allocate.
    unsigned char head[8];
    const int32_t head_size = static_cast<int32_t>(VXS_encode_varLONG(bytes, head) - head);
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(head_size + bytes)));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(out, head, static_cast<size_t>(head_size));
    unsigned char* w = out + head_size;
    for (int32_t i = 0; i < n; ++i)
        w = VXS_encode_varLONG(ids[static_cast<size_t>(i)], w);
    *lineage = out;
    *length = n;
    return 0;
}

// On false, ids may already hold the ancestors decoded before the fault.
bool lineage_ids(const STATE& state, std::vector<int32_t>* ids)
{
    ids->clear();
    // No buffer is acceptable only for a length of 0; a negative length is always refused.
    if (state.lineage == nullptr || state.lineage_length < 0)
        return state.lineage_length == 0;
    int32_t bytes = 0;
    const unsigned char* p = VXS_decode_varLONG(state.lineage, &bytes);
    if (p == nullptr || bytes < 0)
        return false;
    const unsigned char* end = p + bytes;
    for (int32_t i = 0; i < state.lineage_length; ++i) {
        int32_t id = 0;
        // Checked on both sides: an id must start before the end of the counted bytes and must not
        // run past it.
        const unsigned char* next = p < end ? VXS_decode_varLONG(p, &id) : nullptr;
        if (next == nullptr || next > end)
            return false;
        ids->push_back(id);
        p = next;
    }
    return true;
}

// sda->context must be set beforehand, since the call's text is built from it. Each placeholder
// counts as one wanted bind.
int prepare_call(DB_SDA* sda, const char* procedure, const std::vector<std::string>& placeholders,
                 int32_t defines)
{
    std::string text;
    int rc = db_package_call_text(sda->context, "version_util", procedure, placeholders, &text);
    sda->wanted_binds = static_cast<int32_t>(placeholders.size());
    sda->wanted_defines = defines;
    return rc != 0 ? rc : db_sda_prepare_stmt(sda, text.c_str());
}

int execute_call(DB_SDA* sda, const char* procedure)
{
    /* The package's writers end their transaction, as the first library's callers commit
     * theirs: other servers see the states and versions at once. */
    int rc = db_package_execute(sda, "version_util", procedure, 1);
    // After a failed call nothing is committed or rolled back here. Held commits also yield 0, so
    // the rollback segment is set in that case too.
    if (rc == 0)
        rc = commit_unless_held(sda->context);
    if (rc == 0)
        db_set_rollback_segment(sda->context);
    return rc;
}

int bind_text(DB_SDA* sda, const char* name, const char* text, int32_t size, int16_t* indicator)
{
    *indicator = text[0] == '\0' ? -1 : 0;
    return db_sda_bind_by_name(sda, name, const_cast<char*>(text), size, DB_ORA_STRING, indicator,
                               nullptr);
}

int commit_unless_held(DB_CONTEXT* ctx)
{
    // A result of 0 therefore does not prove that the work is committed.
    if (db_commits_held(ctx))
        return 0;
    if (db_oci_commit(ctx) != 0) {
        db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
        return VX_DBMS_ERROR;
    }
    return 0;
}

int obsolete(const char* name)
{
    std::fprintf(stderr, "Obsolete function %s() called!", name);
    return VX_OPERATION_FAILED;
}

} // namespace dbversions

// Neither this nor the six entry points below touch a connection. Each passes its own name as a
// literal, so renaming one means changing its text too.
int DB_states_def_delete(void)
{
    return dbversions::obsolete("DB_states_def_delete");
}
int DB_states_def_update(void)
{
    return dbversions::obsolete("DB_states_def_update");
}
int DB_states_def_trim_lineage(void)
{
    return dbversions::obsolete("DB_states_def_trim_lineage");
}
int DB_versions_def_change_state(void)
{
    return dbversions::obsolete("DB_versions_def_change_state");
}
int DB_versions_def_delete(void)
{
    return dbversions::obsolete("DB_versions_def_delete");
}
int DB_versions_def_rename(void)
{
    return dbversions::obsolete("DB_versions_def_rename");
}
int DB_versions_def_update(void)
{
    return dbversions::obsolete("DB_versions_def_update");
}
