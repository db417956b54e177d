/*
 * server/svr_state_merge.cpp
 *    The state merge worker: the merged state, the changes branch and the tables it changed,
 *    and their copies, as one transaction.
 *
 * INTERFACE ROUTINES
 *    see svr_state_merge.h
 *
 * NOTES
 *    Merged lineage: the parent's lineage and the parent (the parent's lineage rows). Changes
 *    branch: the changes state's lineage and the state itself, from the first position where
 *    it parts from the merged lineage; the id before it is the common ancestor. A changes state
 *    on the merged lineage has no branch: the merged state then holds the parent's rows only.
 */
#include "server/svr_state_merge.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/bitmap.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmvtable_copy.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/shared.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "server/svr_versions.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kSharedAutolock = 4;
constexpr int32_t kInsertPrivilege = 0x8;
constexpr int32_t kDeletePrivilege = 0x10;
constexpr int32_t kHighestRegistrationId = 8; /* SM_shared_info item */

struct FreeBitmap {
    void operator()(VXS_Bitmap* b) const { VXS_Bitmap_Destroy(b); }
};

struct FreeText {
    void operator()(char* t) const { std::free(t); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

// A state read from the database, its lineage freed with it.
struct ReadState {
    STATE s{};
    ReadState() = default;
    ReadState(const ReadState&) = delete;
    ReadState& operator=(const ReadState&) = delete;
    ~ReadState() { std::free(s.lineage); }
};

// A registration list of the registry, given back at the end.
struct RegistrationList {
    REGISTRATION* list = nullptr;
    int32_t count = 0;
    RegistrationList() = default;
    RegistrationList(const RegistrationList&) = delete;
    RegistrationList& operator=(const RegistrationList&) = delete;
    ~RegistrationList() { S_registration_list_free(count, list); }
};

int32_t read_state(SVR_CONNECTION* conn, int32_t state_id, ReadState* out)
{
    return svr_copy_db_error(conn, DB_state_get_by_id(conn->ctx, state_id, &out->s));
}

// The ids of the changes branch: the changes state's lineage and itself from where they part
// from the merged lineage (the parent's lineage and the parent).
std::vector<int32_t> changes_branch(const STATE& parent, const STATE& changes)
{
    std::vector<int32_t> merged = svr_state_lineage_ids(&parent);
    merged.push_back(parent.state_id);
    std::vector<int32_t> branch = svr_state_lineage_ids(&changes);
    branch.push_back(changes.state_id);
    size_t cut = 0;
    while (cut < merged.size() && cut < branch.size() && merged[cut] == branch[cut])
        ++cut;
    return std::vector<int32_t>(branch.begin() + static_cast<std::ptrdiff_t>(cut), branch.end());
}

// The registrations modified in the branch's states, each with the user's privileges.
int32_t branch_tables(SVR_CONNECTION* conn, const std::vector<int32_t>& branch,
                      std::vector<REGISTRATION>* out)
{
    const int32_t highest =
        conn->shared != nullptr ? SM_shared_info(conn->shared, kHighestRegistrationId) : 0;
    std::unique_ptr<VXS_Bitmap, FreeBitmap> bitmap(VXS_Bitmap_Create(highest > 0 ? highest : 1, 0));
    if (bitmap == nullptr)
        return VX_OUT_OF_SVMEM;
    for (int32_t id : branch) {
        STATE s{};
        s.state_id = id;
        const int32_t rc = DB_state_get_modified_mvtables(conn->ctx, &s, bitmap.get());
        if (rc != 0) {
            std::fprintf(stderr,
                         "Unable to fetch modification information for state %d, error = %d.\n",
                         id, rc);
            return svr_copy_db_error(conn, rc);
        }
    }
    RegistrationList listed;
    int32_t rc = S_registration_get_list_by_bitmap(conn->registry, bitmap.get(), 0, &listed.list,
                                                   &listed.count);
    for (int32_t i = 0; rc == 0 && i < listed.count; ++i) {
        REGISTRATION reg{};
        rc = S_registration_get_info_by_id(conn->registry, listed.list[i].registration_id, &reg);
        if (rc == 0)
            out->push_back(reg);
    }
    return rc;
}

// Insert and delete on every table, or -25 for the first that lacks one.
int32_t check_rights(SVR_CONNECTION* conn, const std::vector<REGISTRATION>& tables)
{
    for (const REGISTRATION& reg : tables) {
        const int32_t needed = kInsertPrivilege | kDeletePrivilege;
        if ((reg.privileges & needed) == needed)
            continue;
        char user[64] = "";
        DB_instance_get_current_user(conn->ctx, user);
        std::fprintf(stderr, "%s lacks sufficent rights to merge on table %s.%s.\n", user,
                     reg.owner, reg.table_name);
        return svr_set_error(conn, VX_NO_PERMISSIONS);
    }
    return 0;
}

// Every table's copy of the branch and its mark in the merged state.
int32_t copy_tables(SVR_CONNECTION* conn, const std::vector<REGISTRATION>& tables,
                    const STATE& merged, const char* branch, const char* lineage,
                    int32_t changes_state_id)
{
    for (const REGISTRATION& reg : tables) {
        int32_t rc = DB_registered_table_copy_changes(conn->ctx, &reg, merged.state_id, branch,
                                                      lineage);
        if (rc != 0) {
            std::fprintf(stderr, "Unable to merge state %d into table %s, error = %d\n",
                         changes_state_id, reg.table_name, rc);
            return svr_copy_db_error(conn, rc);
        }
        if ((rc = DB_registered_table_mark_modified(conn->ctx, &reg, &merged)) != 0) {
            std::fprintf(stderr, "Unable to mark table %s as modified in state %d, error = %d\n",
                         reg.table_name, merged.state_id, rc);
            return svr_copy_db_error(conn, rc);
        }
    }
    DB_registered_table_mark_modified(conn->ctx, nullptr, nullptr);
    return 0;
}

// The branch and the merged lineage as sub-selects of lineage rows, and every table copied.
int32_t copy_branch(SVR_CONNECTION* conn, const std::vector<REGISTRATION>& tables,
                    const STATE& parent, const STATE& changes, const STATE& merged)
{
    char* text = nullptr;
    int32_t rc = S_state_sublineage_string(conn, &changes, &parent, 0, nullptr, &text, 0);
    const OwnedText branch(text);
    text = nullptr;
    if (rc == 0)
        rc = S_state_lineage_string(conn, &parent, 0, &text, 0);
    const OwnedText lineage(text);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    if (branch == nullptr)
        return 0;
    return copy_tables(conn, tables, merged, branch.get(), lineage.get(), changes.state_id);
}

// The merged state inserted, the branch copied into it, the merged state read back: inside
// the caller's held transaction.
int32_t merge_in_transaction(SVR_CONNECTION* conn, const STATE& parent, const STATE& changes,
                             STATE* merged)
{
    std::vector<int32_t> branch = changes_branch(parent, changes);
    std::vector<REGISTRATION> tables;
    int32_t rc = branch.empty() ? 0 : branch_tables(conn, branch, &tables);
    if (rc == 0)
        rc = check_rights(conn, tables);
    if (rc != 0)
        return rc;
    STATE child = parent;
    child.lineage = nullptr;
    child.closing_time = 0;
    if ((rc = S_state_build_child(conn, &parent, &child)) != 0)
        return rc;
    std::free(child.lineage);
    child.lineage = nullptr;
    if (!tables.empty() && (rc = copy_branch(conn, tables, parent, changes, child)) != 0)
        return rc;
    return svr_copy_db_error(conn, DB_state_get_by_id(conn->ctx, child.state_id, merged));
}

}  // namespace

int32_t S_state_merge(SVR_CONNECTION* conn, int32_t parent_state_id, int32_t changes_state_id,
                      STATE* merged)
{
    int32_t rc = svr_outside_transaction(conn);
    if (rc != 0)
        return rc;
    const StateAutolock parent_lock(conn, parent_state_id, kSharedAutolock);
    if ((rc = parent_lock.result()) != 0)
        return rc;
    const StateAutolock changes_lock(conn, changes_state_id, kSharedAutolock);
    if ((rc = changes_lock.result()) != 0)
        return rc;
    ReadState parent, changes;
    if ((rc = read_state(conn, parent_state_id, &parent)) != 0)
        return rc;
    if (parent.s.closing_time == 0)
        return VX_PARENT_STATE_NOT_CLOSED;
    if ((rc = read_state(conn, changes_state_id, &changes)) != 0)
        return rc;
    if (!S_state_check_access(conn, &parent.s, 1) || !S_state_check_access(conn, &changes.s, 1))
        return VX_NO_PERMISSIONS;
    SvrDefHold hold(conn);
    if ((rc = svr_copy_db_error(conn, DB_trans_begin_repeatable_read(conn->ctx))) != 0)
        return rc;
    STATE stored{};
    rc = merge_in_transaction(conn, parent.s, changes.s, &stored);
    if (rc == 0)
        rc = hold.commit();
    else
        hold.rollback();
    if (rc != 0) {
        std::free(stored.lineage);
        return rc;
    }
    std::free(merged->lineage);
    *merged = stored;
    return 0;
}
