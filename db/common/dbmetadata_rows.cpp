/*
 * db/common/dbmetadata_rows.cpp
 *    The metadata calls both database libraries make alike: argument checks, the records
 *    handed to the library's insert, the delete and its commit, the kept ids handed back
 *    (see dbmetadata_rows.h).
 */
#include "db/common/dbmetadata_rows.h"

#include <algorithm>
#include <vector>

#include "db/common/dbansi.h"
#include "db/interface/dbmetadata_io.h"
#include "db/interface/dbtrans_io.h"
#include "vx_codes.h"

// Argument checks run before db_memory_guard is entered, and the work, including any vector
// building, runs inside it. Null arrays are accepted when their count is zero or less, so an empty
// list still reaches the library's function.
ZYL_BEGIN_DECLS

int DB_metadata_get_info_by_id(DB_CONTEXT* ctx, int32_t record_id, VX_METADATA* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_memory_guard([&] { return db_metadata_read_by_id(ctx, record_id, out); });
}

int DB_sp_metadata_def_insert(DB_CONTEXT* ctx, VX_METADATA** records, int32_t count)
{
    if (ctx == nullptr || (records == nullptr && count > 0))
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        std::vector<DbMetadataRow> rows;
        for (int32_t i = 0; i < count; ++i) {
            const VX_METADATA& m = *records[i];
            // The row borrows the text pointers of the caller's record; m must stay a reference,
            // as a local copy would leave them dangling after this iteration.
            rows.push_back(DbMetadataRow{m.record_id, m.object_name, m.object_owner,
                                         m.object_type, m.classname, m.property, m.value,
                                         m.description});
        }
        return db_metadata_insert_committed(ctx, rows.data(), count);
    });
}

int DB_sp_metadata_def_delete(DB_CONTEXT* ctx, int32_t count, const int32_t* ids)
{
    if (ctx == nullptr || (ids == nullptr && count > 0))
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        const int rc = db_metadata_delete_ids(ctx, count, ids);
        // The delete itself does not commit; on failure its code is returned and no commit is
        // attempted.
        return rc != 0 ? rc : DB_trans_updt_commit(ctx);
    });
}

int DB_metadata_keep_object_ids(DB_CONTEXT* ctx, int32_t object_type, const char* name,
                                const char* owner, int32_t* ids, int32_t* count)
{
    if (ctx == nullptr || name == nullptr || owner == nullptr || count == nullptr ||
        (ids == nullptr && *count > 0))
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        // A negative count is taken as 0, giving an empty range even for null ids.
        std::vector<int32_t> kept(ids, ids + std::max(*count, 0));
        const int rc =
            db_metadata_keep_ids(ctx, DbMetadataObject{object_type, name, owner}, &kept);
        // On failure the caller's ids and count stay untouched.
        if (rc != 0)
            return rc;
        // Relies on kept not having grown, since the caller's array has room only for the incoming
        // count. With 5 ids in and 3 kept, ids[0..2] are overwritten, ids[3..4] keep old values
        // and *count becomes 3.
        std::copy(kept.begin(), kept.end(), ids);
        *count = static_cast<int32_t>(kept.size());
        return 0;
    });
}

ZYL_END_DECLS
