/*
 * server/svr_metadata.cpp
 *    The metadata workers (see svr_metadata.h).
 *
 * INTERFACE ROUTINES
 *    S_table_metadata_add, S_table_metadata_alter, S_table_metadata_delete,
 *    S_table_metadata_delete_where, S_table_metadata_get_info_list,
 *    S_metadata_get_info_by_id, S_metadata_get_info_list,
 *    svr_metadata_fail_next_allocation, svr_metadata_allocation_allowed
 *
 * NOTES
 *    Every instance user may read every metadata record, so a scan never answers -25 here;
 *    a record so answered would be passed over.
 */
#include "server/svr_metadata.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmetadata_io.h"
#include "db/interface/shared.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

// The SM_shared_info item that S_table_metadata_add asks for once per record; its answer becomes
// the new record's id.
constexpr int32_t kMetadataIdItem = 16;
// Written into each record that is added, and required of a stored record before an alter may
// touch it.
constexpr int32_t kTableObject = 1;

// One flag for the whole process, atomic because direct-connect servers run as threads of one
// process.
std::atomic<bool> fail_next_allocation{false};

// The common start of a change: read-only rule, the table's registration, owner or admin.
int32_t change_start(SVR_CONNECTION* conn, const char* table, REGISTRATION* reg)
{
    // Tested before the registry or the database is touched; the code the parent supplied goes
    // back as it is, without svr_set_error.
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = S_registration_get_info(conn->registry, table, reg);
    if (rc != 0)
        return svr_set_error(conn, rc);
    // Owner names compare without regard to case. The admin lookup runs only for a user who is not
    // the owner, and any answer but 1, an error code included, counts as no admin.
    if (strcasecmp(reg->owner, conn->user_name) != 0 &&
        DB_instance_user_is_zyl_admin(conn->ctx, conn->user_name) != 1)
        return svr_set_error(conn, VX_NO_PERMISSIONS);
    return svr_update_start(conn);
}

// The end of a change: committed on success, rolled back on failure.
int32_t change_end(SVR_CONNECTION* conn, int32_t rc)
{
    // The caller gets the code that caused the rollback, so a failed change keeps its first error.
    if (rc != 0) {
        svr_update_rollback(conn);
        return rc;
    }
    // The commit's own result is the answer: a change whose statements all succeeded still fails
    // when the commit does.
    return svr_update_commit(conn);
}

// A stored record is the table's own: type 1 with the registration's name and owner.
bool table_record(const VX_METADATA& m, const REGISTRATION& reg)
{
    return m.object_type == kTableObject && strcasecmp(m.object_name, reg.table_name) == 0 &&
           strcasecmp(m.object_owner, reg.owner) == 0;
}

// A table's link to a locator: kept by the locator workers, never changed as metadata.
bool link_row(const VX_METADATA& m)
{
    return strcasecmp(m.classname, "ZYL internal") == 0 && strcasecmp(m.property, "Locator ID") == 0;
}

// N is deduced from the array, so a plain pointer as target does not compile. Longer text is cut
// and always terminated: "abcdefghij" into an 8-byte field leaves "abcdefg".
template <size_t N>
void copy_text(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

// The records of a scan begun by first, as one malloc'd array.
template <typename First>
int32_t collect(SVR_CONNECTION* conn, First first, VX_METADATA** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    // Gathered in a vector first because the number of records is known only when the scan ends.
    std::vector<VX_METADATA> kept;
    // One buffer serves the whole scan; push_back copies it before the next fetch overwrites it.
    VX_METADATA m{};
    int32_t rc = first(&m);
    for (; rc == 0 || rc == VX_NO_PERMISSIONS; rc = DB_metadata_next(conn->ctx, &m))
        if (rc == 0)
            kept.push_back(m);
    // VX_STREAM_FINISHED is the one good end. Two records answer 0, 0, VX_STREAM_FINISHED; with
    // any other last code the records gathered so far are dropped and the caller keeps a null list
    // and count 0.
    if (rc != VX_STREAM_FINISHED)
        return svr_copy_db_error(conn, rc); /* the scan released itself */
    // An empty result is a success with a null list, so callers must go by the count.
    if (kept.empty())
        return 0;
    // Allocated with malloc, so whoever takes the list over must release it with free, not delete.
    auto* out = static_cast<VX_METADATA*>(std::malloc(kept.size() * sizeof(VX_METADATA)));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(out, kept.data(), kept.size() * sizeof(VX_METADATA));
    *list = out;
    *count = static_cast<int32_t>(kept.size());
    return 0;
}

}  // namespace

void svr_metadata_fail_next_allocation(void) { fail_next_allocation = true; }

// Reads and clears the flag in one step, so a request refuses exactly one allocation even when
// several threads ask; two requests made before a check still refuse only one.
bool svr_metadata_allocation_allowed(void) { return !fail_next_allocation.exchange(false); }

int32_t S_table_metadata_add(SVR_CONNECTION* conn, const char* table, int32_t count,
                             VX_METADATA* records)
{
    REGISTRATION reg{};
    int32_t rc = change_start(conn, table, &reg);
    if (rc != 0)
        return rc;
    // Pointers into the caller's array, which must stay in place until the insert has run.
    std::vector<VX_METADATA*> refs;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = SM_shared_info(conn->shared, kMetadataIdItem);
        // Gives up the whole batch: change_end rolls back, though records already handled keep the
        // ids written into them.
        if (id <= 0)
            return change_end(conn, VX_OPERATION_FAILED);
        VX_METADATA& m = records[i];
        m.record_id = id;
        // Name and owner come from the registration, overwriting whatever the client sent, so a
        // record can't be added for another table.
        copy_text(m.object_name, reg.table_name);
        copy_text(m.object_owner, reg.owner);
        m.object_type = kTableObject;
        m.date = static_cast<int32_t>(std::time(nullptr));
        refs.push_back(&m);
    }
    rc = DB_sp_metadata_def_insert(conn->ctx, refs.data(), count);
    // Here the missing table is the one that holds the metadata, as the user's table was already
    // found in the registry; the code is changed to say so.
    if (rc == VX_TABLE_NOT_FOUND)
        rc = VX_METADATA_TABLE_NOT_FOUND;
    return change_end(conn, rc);
}

int32_t S_table_metadata_alter(SVR_CONNECTION* conn, const char* table, int32_t count,
                               const VX_METADATA* records)
{
    REGISTRATION reg{};
    int32_t rc = change_start(conn, table, &reg);
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
        const VX_METADATA& sent = records[i];
        // A record naming another table is passed over without an error: of three records with the
        // second misnamed, the first and third are altered and the call still succeeds.
        if (strcasecmp(sent.object_name, reg.table_name) != 0)
            continue;
        VX_METADATA stored{};
        if ((rc = DB_metadata_get_info_by_id(conn->ctx, sent.record_id, &stored)) != 0) {
            rc = svr_copy_db_error(conn, rc);
            break;
        }
        // the id may name any record: only the table's own are changed
        if (!table_record(stored, reg) || link_row(stored))
            continue;
        // Only these four texts and the date change; id, object name, owner and type stay as
        // stored, whatever was sent.
        copy_text(stored.classname, sent.classname);
        copy_text(stored.property, sent.property);
        copy_text(stored.value, sent.value);
        copy_text(stored.description, sent.description);
        stored.date = static_cast<int32_t>(std::time(nullptr));
        // A refusal for lack of permission is kept, every other failure becomes VX_DBMS_ERROR.
        // Either ends the loop and undoes the updates made before it.
        if ((rc = DB_sp_metadata_def_update(conn->ctx, &stored)) != 0)
            rc = rc == VX_NO_PERMISSIONS ? VX_NO_PERMISSIONS : VX_DBMS_ERROR;
    }
    return change_end(conn, rc);
}

int32_t S_table_metadata_delete(SVR_CONNECTION* conn, const char* table, int32_t count,
                                const int32_t* ids)
{
    REGISTRATION reg{};
    int32_t rc = change_start(conn, table, &reg);
    if (rc != 0)
        return rc;
    // A copy, since the filter below works on the list in place and ids belongs to the caller.
    std::vector<int32_t> own(ids, ids + std::max(count, 0));
    int32_t n = count;
    rc = DB_metadata_keep_object_ids(conn->ctx, kTableObject, reg.table_name, reg.owner,
                                     own.data(), &n);
    // n now counts the ids kept for this table. With none left nothing is deleted, and the call
    // still commits and succeeds.
    if (rc == 0 && n > 0)
        rc = DB_sp_metadata_def_delete(conn->ctx, n, own.data());
    return change_end(conn, rc);
}

int32_t S_table_metadata_delete_where(SVR_CONNECTION* conn, const char* table, const char* where)
{
    REGISTRATION reg{};
    const int32_t rc = change_start(conn, table, &reg);
    if (rc != 0)
        return rc;
    // The registration goes along with the condition, and change_end turns the delete's result
    // into a commit or a rollback.
    return change_end(conn, DB_sp_metadata_def_delete_by_where(conn->ctx, &reg, where));
}

int32_t S_table_metadata_get_info_list(SVR_CONNECTION* conn, const char* table,
                                       VX_METADATA** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    REGISTRATION reg{};
    // Reading skips change_start: no owner or admin test, no read-only rule and no transaction of
    // its own.
    const int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc != 0)
        return svr_set_error(conn, rc);
    return collect(
        conn,
        [&](VX_METADATA* m) {
            // The scan is chosen by table name and owner, with no condition. reg is captured by
            // reference and outlives collect, which calls this once.
            return DB_metadata_first(conn->ctx, m, nullptr, reg.table_name, reg.owner);
        },
        list, count);
}

int32_t S_metadata_get_info_by_id(SVR_CONNECTION* conn, int32_t record_id, VX_METADATA* out)
{
    return svr_copy_db_error(conn, DB_metadata_get_info_by_id(conn->ctx, record_id, out));
}

int32_t S_metadata_get_info_list(SVR_CONNECTION* conn, const char* where,
                                 VX_METADATA** list, int32_t* count)
{
    return collect(
        conn,
        [&](VX_METADATA* m) {
            // The reverse of the table's list: a condition and no name or owner. A null condition
            // is passed on as an empty one.
            return DB_metadata_first(conn->ctx, m, where != nullptr ? where : "", nullptr,
                                     nullptr);
        },
        list, count);
}
