/*
 * server/svr_state_trim.cpp
 *    State delete, range delete, trim and compress of the state tree, each table's rows moved
 *    by the database layer's removal and foldings inside one held transaction.
 *
 * INTERFACE ROUTINES
 *    see svr_state_trim.h
 *
 * NOTES
 *    Trim lists: the removed list holds the low state and every state that descends from it
 *    but not from the high state (the states between them and their side branches); the
 *    re-lineage list holds the high state and its descendants. The compress table holds one
 *    entry per state in id order: id (-1 once gone), candidate (no version on it), trim flag,
 *    parent entry, child count.
 *
 *    A compress reads the registered tables changed in each state once (CompressMarks) and
 *    keeps them as its steps delete and fold states: the tree lock keeps every other state
 *    lock, and so every other writer of states, out until it ends. Its steps take each table's
 *    registration from the shared state's cache, which the registry stamp keeps current, so a
 *    step sends its set statements, the state rows and the commit, and reads nothing it knows.
 *    Compress mode keeps those writes on the main session until the step commits, and the
 *    step's hold writes the states stamp's row inside the transaction: a step is one round
 *    trip, which fails or commits whole; the server's copy of the stamp and the removal of its
 *    locks on deleted states still follow the commit.
 */
#include "server/svr_state_trim.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbmvtable_fold.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/shared.h"
#include "server/svr_args.h"
#include "server/svr_entrypts.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "server/svr_versions.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kExclusiveAutolock = 5;
constexpr int32_t kTreeExclusiveLock = 1;
constexpr int32_t kTreeLockState = -1;
constexpr int32_t kHighestRegistration = 8;
constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kUpdate = 0x4, kInsert = 0x8, kDelete = 0x10;

std::string current_user(SVR_CONNECTION* conn)
{
    return svr_state_user(conn);
}

bool is_admin(SVR_CONNECTION* conn)
{
    return svr_state_user_is_admin(conn);
}

bool owns(SVR_CONNECTION* conn, const STATE& s)
{
    return strcasecmp(current_user(conn).c_str(), s.owner) == 0;
}

int32_t db_failed(SVR_CONNECTION* conn, int32_t rc)
{
    return svr_copy_db_error(conn, rc);
}

/* The DBMS error line after a warning, when the connection's error has a native code. */
void print_dbms_error(SVR_CONNECTION* conn)
{
    if (conn->error.ext_error != 0)
        std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", conn->error.ext_error,
                     conn->error.err_msg1, conn->error.err_msg2);
}

using OwnedState = SvrOwnedState;

int32_t read_state(SVR_CONNECTION* conn, int32_t id, OwnedState* out)
{
    std::free(out->s.lineage);
    out->s = STATE{};
    return db_failed(conn, DB_state_get_by_id(conn->ctx, id, &out->s));
}

std::vector<int32_t> lineage_of(const STATE& s)
{
    return svr_state_lineage_ids(&s);
}

/* The exclusive autolocks of one operation, given back when it ends. */
class Autolocks {
public:
    explicit Autolocks(SVR_CONNECTION* conn) : conn_(conn) {}
    ~Autolocks()
    {
        for (int32_t id : held_)
            SM_state_lock_delete(conn_->shared, id, 1);
    }
    Autolocks(const Autolocks&) = delete;
    Autolocks& operator=(const Autolocks&) = delete;
    /* 0 or the lock's failure; map_conflict: -49 becomes -191. */
    int32_t take(int32_t state_id, bool map_conflict = true)
    {
        const int32_t rc = SM_state_lock_add(conn_->shared, state_id, kExclusiveAutolock);
        if (rc == 0)
            held_.push_back(state_id);
        return rc == VX_LOCK_CONFLICT && map_conflict ? VX_STATE_IN_USE : rc;
    }

private:
    SVR_CONNECTION* conn_;
    std::vector<int32_t> held_;
};

/* A state-list or lineage text of the database layer, freed with its call. */
struct ListText {
    SVR_CONNECTION* conn;
    char* text = nullptr;
    ~ListText() { S_state_list_string_free(conn, text); }
};

struct BitmapFree {
    void operator()(VXS_Bitmap* b) const { VXS_Bitmap_Destroy(b); }
};
using Bitmap = std::unique_ptr<VXS_Bitmap, BitmapFree>;

Bitmap registration_bitmap(SVR_CONNECTION* conn)
{
    const int32_t highest = SM_shared_info(conn->shared, kHighestRegistration);
    return Bitmap(VXS_Bitmap_Create(highest > 0 ? highest : 1, 0));
}

/* Registrations with the user's privileges, copied out of the shared state's list or the
 * registration cache. */
using Tables = std::vector<REGISTRATION>;

/* The registrations of the bitmap (filter 1: those the user may see, 0: all of them). */
int32_t registrations_of(SVR_CONNECTION* conn, VXS_Bitmap* bitmap, int32_t filter, Tables* out)
{
    REGISTRATION* list = nullptr;
    int32_t count = 0;
    const int32_t rc =
        S_registration_get_list_by_bitmap(conn->registry, bitmap, filter, &list, &count);
    if (rc == 0 && count > 0)
        out->assign(list, list + count);
    S_registration_list_free(count, list);
    return rc;
}

int32_t lacks_rights(SVR_CONNECTION* conn, const REGISTRATION& r)
{
    char name[400];
    DB_table_make_name(r.database_name, r.owner, r.table_name, name);
    std::fprintf(stderr, "%s lacks sufficent rights to trim on table %s.\n",
                 current_user(conn).c_str(), name);
    return VX_NO_PERMISSIONS;
}

/* The tables of the bitmap, each granting the user the rights of mask (also the tables the
 * user may not see): -25 with the message otherwise. */
int32_t tables_with_rights(SVR_CONNECTION* conn, VXS_Bitmap* bitmap, int32_t mask,
                           bool multiversioned_only, Tables* out)
{
    int32_t rc = registrations_of(conn, bitmap, 1, out);
    if (rc != 0)
        return rc;
    auto counted = [&](const REGISTRATION& r) {
        return !multiversioned_only || (r.object_flags & kMultiversioned) != 0;
    };
    if (!is_admin(conn)) { /* the administrator's list keeps every table */
        Tables all;
        if ((rc = registrations_of(conn, bitmap, 0, &all)) != 0)
            return rc;
        if (all.size() > out->size())
            for (const REGISTRATION& a : all) {
                bool seen = false;
                for (const REGISTRATION& r : *out)
                    seen = seen || r.registration_id == a.registration_id;
                if (!seen && counted(a))
                    return lacks_rights(conn, a);
            }
    }
    for (const REGISTRATION& r : *out)
        if (counted(r) && (r.privileges & mask) != mask)
            return lacks_rights(conn, r);
    return 0;
}

std::string table_name(const REGISTRATION& r)
{
    char name[400];
    DB_table_make_name(r.database_name, r.owner, r.table_name, name);
    return name;
}

/* ---- what a compress knows ---- */

/* The registered tables changed in each state, read once by a compress. */
struct CompressMarks {
    std::map<int32_t, std::set<int32_t>> by_state;
};

int32_t read_compress_marks(SVR_CONNECTION* conn, CompressMarks* marks)
{
    int32_t* pairs = nullptr;
    int32_t count = 0;
    const int32_t rc = DB_state_get_all_modified_mvtables(conn->ctx, &pairs, &count);
    marks->by_state.clear();
    for (int32_t i = 0; rc == 0 && i < count; ++i)
        marks->by_state[pairs[2 * i]].insert(pairs[2 * i + 1]);
    std::free(pairs);
    return db_failed(conn, rc);
}

/* The registration ids changed in any of the states. */
std::set<int32_t> marked_in(const CompressMarks& marks, const std::vector<int32_t>& states)
{
    std::set<int32_t> ids;
    for (int32_t state : states)
        if (auto at = marks.by_state.find(state); at != marks.by_state.end())
            ids.insert(at->second.begin(), at->second.end());
    return ids;
}

/* The registrations of ids from the cache, each granting the rights of mask: -25 with the
 * message otherwise. A registration gone since the marks were written is passed over, as the
 * shared state's list by bitmap passes it over. */
int32_t known_tables_with_rights(SVR_CONNECTION* conn, const std::set<int32_t>& ids,
                                 int32_t mask, Tables* out)
{
    for (int32_t id : ids) {
        REGISTRATION r{};
        const int32_t rc = S_registration_get_info_by_id(conn->registry, id, &r);
        if (rc == VX_TABLE_NOT_REGISTERED)
            continue;
        if (rc != 0)
            return rc;
        if ((r.privileges & mask) != mask)
            return lacks_rights(conn, r);
        out->push_back(r);
    }
    return 0;
}

/* ---- delete ---- */

int32_t check_deletable(SVR_CONNECTION* conn, const STATE& s)
{
    if (!S_state_check_access(conn, &s, 0))
        return VX_NO_PERMISSIONS;
    /* children of a closed state are refused before a version that points at it */
    int32_t flag = 0;
    int32_t rc = 0;
    if (s.closing_time != 0) {
        rc = db_failed(conn, DB_state_has_children(conn->ctx, s.state_id, &flag));
        if (rc != 0 || flag != 0)
            return rc != 0 ? rc : VX_STATE_HAS_CHILDREN;
    }
    rc = db_failed(conn, DB_state_has_versions(conn->ctx, s.state_id, &flag));
    if (rc != 0 || flag != 0)
        return rc != 0 ? rc : VX_STATE_USED_BY_VERSION;
    return 0;
}

/* The rows of the state leave every table it modified; the first failure fails the delete. */
int32_t remove_state_rows(SVR_CONNECTION* conn, const STATE& s)
{
    Bitmap bitmap = registration_bitmap(conn);
    if (bitmap == nullptr)
        return VX_OUT_OF_SVMEM;
    int32_t rc = db_failed(conn, DB_state_get_modified_mvtables(conn->ctx, &s, bitmap.get()));
    Tables tables;
    if (rc == 0)
        rc = tables_with_rights(conn, bitmap.get(), kUpdate | kInsert | kDelete, false, &tables);
    for (size_t i = 0; rc == 0 && i < tables.size(); ++i) {
        const REGISTRATION& r = tables[i];
        rc = db_failed(conn, DB_registered_table_remove_state(conn->ctx, &r, s.state_id));
        if (rc != 0) {
            std::fprintf(stderr, "Warning: Unable to remove state %d from table %s, error = %d\n",
                         s.state_id, table_name(r).c_str(), rc);
            print_dbms_error(conn);
        }
    }
    return rc;
}

int32_t delete_state(SVR_CONNECTION* conn, const STATE& s)
{
    SvrDefHold hold(conn);
    int32_t rc = remove_state_rows(conn, s);
    if (rc == 0 && db_failed(conn, DB_state_unflag_modified_mvtables(conn->ctx, &s)) != 0) {
        std::fprintf(stderr, "Warning: Unable to remove modified flags for state %d, continuing.\n",
                     s.state_id);
        print_dbms_error(conn);
    }
    if (rc == 0)
        rc = S_states_def_delete(conn, &s.state_id, 1);
    return rc == 0 ? hold.commit() : rc;
}

/* ---- range delete ---- */

/* The low state, the states between and the high state, in lineage order: -190 when low is
 * not on the high state's lineage. */
int32_t range_of(const STATE& high, int32_t low, std::vector<int32_t>* range)
{
    bool found = false;
    for (int32_t id : lineage_of(high)) {
        if (id == low)
            found = true;
        if (found)
            range->push_back(id);
    }
    if (!found)
        return VX_DIFFERENT_STATE_BRANCHES;
    range->push_back(high.state_id);
    return 0;
}

int32_t remove_range_rows(SVR_CONNECTION* conn, const Tables& tables, const char* list)
{
    for (const REGISTRATION& r : tables) {
        if ((r.object_flags & kMultiversioned) == 0)
            continue;
        const int32_t rc =
            db_failed(conn, DB_registered_table_remove_state_list(conn->ctx, &r, list));
        if (rc != 0) {
            std::fprintf(stderr, "Warning: Unable to remove states (%s) from table %s, error = %d\n",
                         list, table_name(r).c_str(), rc);
            print_dbms_error(conn);
            return rc;
        }
    }
    return 0;
}

/* ---- trim ---- */

struct TrimPlan {
    std::vector<int32_t> removed;   /* the low state first */
    std::vector<int32_t> relineage; /* the high state first */
    bool all_own = true;            /* every removed state is the user's */
};

struct ScannedState {
    int32_t id;
    std::string owner;
    std::vector<int32_t> lineage;
};

/* Every state the condition selects, read with the batched scan. */
int32_t scan_states(SVR_CONNECTION* conn, const char* condition, std::vector<ScannedState>* out)
{
    STATE s{};
    int32_t rc = DB_state_scan(conn->ctx, 1, condition, &s);
    while (rc == 0) {
        out->push_back({s.state_id, s.owner, lineage_of(s)});
        rc = DB_state_scan(conn->ctx, 2, condition, &s);
    }
    DB_state_scan(conn->ctx, 3, condition, &s);
    return rc == VX_STREAM_FINISHED ? 0 : db_failed(conn, rc);
}

/* 1 removable (descends from low, not from high), 2 below high, 0 neither. */
int32_t trim_relation(const ScannedState& s, int32_t low, int32_t high)
{
    int32_t relation = 0;
    for (int32_t id : s.lineage) {
        if (id == low)
            relation = 1;
        if (id == high)
            return 2;
    }
    return relation;
}

int32_t plan_trim(SVR_CONNECTION* conn, int32_t low, int32_t high, bool checking, bool admin,
                  Autolocks* locks, VXS_Bitmap* bitmap, TrimPlan* plan)
{
    plan->removed.push_back(low);
    plan->relineage.push_back(high);
    std::vector<ScannedState> states;
    const std::string condition = "state_id > " + std::to_string(low);
    int32_t rc = scan_states(conn, condition.c_str(), &states);
    for (size_t i = 0; rc == 0 && i < states.size(); ++i) {
        const ScannedState& s = states[i];
        const int32_t relation = s.id == high ? 0 : trim_relation(s, low, high);
        if (relation == 0)
            continue;
        const bool own = strcasecmp(current_user(conn).c_str(), s.owner.c_str()) == 0;
        if (relation == 1) {
            int32_t versions = 0;
            if (checking && !admin && !own)
                return VX_NO_PERMISSIONS;
            if (checking &&
                (rc = db_failed(conn, DB_state_has_versions(conn->ctx, s.id, &versions))) != 0)
                return rc;
            if (versions != 0)
                return VX_STATE_USED_BY_VERSION;
            plan->removed.push_back(s.id);
            plan->all_own = plan->all_own && own;
            if (admin) {
                OwnedState full;
                if ((rc = read_state(conn, s.id, &full)) == 0)
                    rc = db_failed(conn,
                                   DB_state_get_modified_mvtables(conn->ctx, &full.s, bitmap));
            }
        } else {
            plan->relineage.push_back(s.id);
        }
        if (rc == 0 && checking)
            rc = locks->take(s.id);
    }
    return rc;
}

/* Every id of the high state's lineage above the low id must be a removed state. */
int32_t check_trim_lineage(const STATE& high, int32_t low, const TrimPlan& plan)
{
    int32_t rc = 0;
    for (int32_t id : lineage_of(high)) {
        if (id <= low)
            continue;
        bool listed = false;
        for (int32_t r : plan.removed)
            listed = listed || r == id;
        if (!listed) {
            std::fprintf(stderr,
                         "Trim Error: State %d referenced in state %d's lineage  is not found in "
                         "the STATES table.\n",
                         id, high.state_id);
            rc = VX_STATE_NOT_FOUND;
        }
    }
    return rc;
}

/* marked (may be null): the tables already marked as modified in the high state. */
int32_t fold_tables(SVR_CONNECTION* conn, const Tables& tables, const STATE& high, int32_t low,
                    const char* lineage, const char* removed, const std::set<int32_t>* marked)
{
    int32_t rc = 0;
    for (size_t i = 0; rc == 0 && i < tables.size(); ++i) {
        const REGISTRATION& r = tables[i];
        if (marked == nullptr || marked->count(r.registration_id) == 0)
            rc = db_failed(conn, DB_registered_table_mark_modified(conn->ctx, &r, &high));
        if (rc != 0) {
            std::fprintf(stderr,
                         "Warning: Unable to mark table %s as modified in state %d, error = %d\n",
                         table_name(r).c_str(), high.state_id, rc);
            print_dbms_error(conn);
            break;
        }
        rc = low != 0 ? DB_registered_table_trim_states(conn->ctx, &r, high.state_id, low,
                                                        lineage, removed)
                      : DB_registered_table_make_state_base(conn->ctx, &r, high.state_id, 0,
                                                            lineage, removed);
        if (db_failed(conn, rc) != 0) {
            std::fprintf(stderr, "Warning: Unable to trim state %d->%d for table %s, error = %d\n",
                         low, high.state_id, table_name(r).c_str(), rc);
            print_dbms_error(conn);
        }
    }
    DB_registered_table_mark_modified(conn->ctx, nullptr, nullptr);
    return rc;
}

/* The state changes of a trim after its rows moved: re-lineage, the removed states gone with
 * their flags, the versions of a new base state on state 0. */
int32_t restate_tree(SVR_CONNECTION* conn, int32_t low, int32_t high, const TrimPlan& plan,
                     const char* removed, bool admin, std::vector<VERSION>* moved)
{
    int32_t rc = 0;
    if (low == 0) {
        const int32_t base = 0;
        rc = S_states_def_delete(conn, &base, 1);
    }
    for (size_t i = 0; rc == 0 && i < plan.relineage.size(); ++i)
        rc = S_states_def_trim_lineage(conn, plan.relineage[i], low, high);
    const bool per_state = admin && !plan.all_own;
    for (size_t i = 0; rc == 0 && per_state && i < plan.removed.size(); ++i) {
        OwnedState s;
        if (plan.removed[i] == 0 || read_state(conn, plan.removed[i], &s) != 0)
            continue;
        const int32_t unflag = DB_state_unflag_modified_mvtables(conn->ctx, &s.s);
        if (unflag != 0)
            std::fprintf(stderr, "Unable to remove modified flags for state %d,error = %d.\n",
                         plan.removed[i], unflag);
    }
    std::vector<int32_t> gone;
    for (int32_t id : plan.removed)
        if (id != 0)
            gone.push_back(id);
    if (rc == 0 && !gone.empty())
        rc = S_states_def_delete(conn, gone.data(), static_cast<int32_t>(gone.size()));
    if (rc == 0 && !per_state) {
        const int32_t unflag = DB_state_list_unflag_modified_mvtables(conn->ctx, nullptr, removed);
        if (unflag != 0)
            std::fprintf(stderr, "Unable to delete modified flags for deleted states, error = %d.\n",
                         unflag);
    }
    if (rc != 0 || low != 0)
        return rc;
    const std::string at_high = "state_id = " + std::to_string(high);
    VERSION v{};
    int32_t scanned = DB_version_scan(conn->ctx, 1, at_high.c_str(), &v);
    while (scanned == 0) {
        moved->push_back(v);
        scanned = DB_version_scan(conn->ctx, 2, at_high.c_str(), &v);
    }
    DB_version_scan(conn->ctx, 3, at_high.c_str(), &v);
    if (scanned != VX_STREAM_FINISHED)
        return db_failed(conn, scanned);
    for (size_t i = 0; rc == 0 && i < moved->size(); ++i)
        rc = S_versions_def_change_state(conn, &(*moved)[i], 0);
    return rc;
}

/* The tables a trim folds, granting what it needs: from the compress's marks when it has them
 * (may be null), else read into bitmap. */
int32_t tables_of_trim(SVR_CONNECTION* conn, const TrimPlan& plan, int32_t low, int32_t high,
                       const char* removed, bool read_removed, const CompressMarks* marks,
                       VXS_Bitmap* bitmap, Tables* tables)
{
    constexpr int32_t kRights = kUpdate | kInsert | kDelete;
    if (marks != nullptr) {
        std::set<int32_t> ids = marked_in(*marks, plan.removed);
        if (low == 0)
            for (int32_t id : marked_in(*marks, {high}))
                ids.insert(id);
        return known_tables_with_rights(conn, ids, kRights, tables);
    }
    int32_t rc = 0;
    if (read_removed)
        rc = db_failed(conn,
                       DB_state_list_get_modified_mvtables(conn->ctx, nullptr, removed, bitmap));
    return rc != 0 ? rc : tables_with_rights(conn, bitmap, kRights, false, tables);
}

/* The compress's marks after a committed trim: the high state changed every folded table, the
 * removed states are gone. A fold into the base renumbers states: the marks are read again. */
int32_t remark_after_trim(SVR_CONNECTION* conn, const TrimPlan& plan, int32_t low, int32_t high,
                          const Tables& tables, CompressMarks* marks)
{
    if (low == 0)
        return read_compress_marks(conn, marks);
    for (const REGISTRATION& r : tables)
        marks->by_state[high].insert(r.registration_id);
    for (int32_t id : plan.removed)
        marks->by_state.erase(id);
    return 0;
}

/* The lineage a trim folds, low to high: from the high state's record, or, given a chain of the
 * compress's tree (may be null), the chain and the high state. */
int32_t trim_lineage_text(SVR_CONNECTION* conn, const STATE& high, int32_t low,
                          const std::vector<int32_t>* chain, char** text)
{
    if (chain == nullptr)
        return S_state_partial_lineage_string(conn, &high, low, text);
    std::vector<int32_t> line = *chain;
    line.push_back(high.state_id);
    return S_state_list_string(conn, line.data(), static_cast<int32_t>(line.size()), text);
}

/* chain (may be null): the states between low and high when the caller knows them to be a
 * chain of single children (the compress), so the tree need not be scanned for them; marks
 * (may be null, given with a chain): the compress's marks, kept up to date. */
int32_t trim(SVR_CONNECTION* conn, int32_t low, int32_t high, bool checking,
             const std::vector<int32_t>* chain = nullptr, CompressMarks* marks = nullptr)
{
    const bool admin = is_admin(conn);
    if (low == 0 && !admin)
        return VX_NO_PERMISSIONS;
    Autolocks locks(conn);
    OwnedState lo, hi;
    int32_t rc = checking ? locks.take(low, false) : 0;
    if (rc == 0 && marks == nullptr) /* a compress's chain is in the tree it holds */
        rc = read_state(conn, low, &lo);
    if (rc == 0 && checking)
        rc = locks.take(high, false);
    if (rc == 0 && marks == nullptr)
        rc = read_state(conn, high, &hi);
    hi.s.state_id = high;
    if (rc != 0)
        return rc;
    if (checking) {
        if (!admin && (!owns(conn, lo.s) || !owns(conn, hi.s)))
            return VX_NO_PERMISSIONS;
        int32_t versions = 0;
        if ((rc = db_failed(conn, DB_state_has_versions(conn->ctx, low, &versions))) != 0)
            return rc;
        if (versions != 0)
            return VX_STATE_USED_BY_VERSION;
    }
    ListText lineage{conn}, removed{conn};
    if ((rc = trim_lineage_text(conn, hi.s, low, marks != nullptr ? chain : nullptr,
                                &lineage.text)) != 0)
        return rc;
    Bitmap bitmap;
    if (marks == nullptr && (bitmap = registration_bitmap(conn)) == nullptr)
        return VX_OUT_OF_SVMEM;
    if (marks == nullptr && admin && low != 0 && chain == nullptr) /* a chain names low too */
        rc = db_failed(conn, DB_state_get_modified_mvtables(conn->ctx, &lo.s, bitmap.get()));
    if (rc == 0 && marks == nullptr && low == 0)
        rc = db_failed(conn, DB_state_get_modified_mvtables(conn->ctx, &hi.s, bitmap.get()));
    TrimPlan plan;
    if (chain != nullptr) {
        plan.removed = *chain;
        plan.relineage = {high};
    } else if (rc == 0) {
        rc = plan_trim(conn, low, high, checking, admin, &locks, bitmap.get(), &plan);
    }
    if (rc == 0)
        rc = S_state_list_string(conn, plan.removed.data(),
                                 static_cast<int32_t>(plan.removed.size()), &removed.text);
    if (rc == 0)
        rc = check_trim_lineage(hi.s, low, plan);
    Tables tables;
    if (rc == 0)
        rc = tables_of_trim(conn, plan, low, high, removed.text, !admin || chain != nullptr,
                            marks, bitmap.get(), &tables);
    if (rc != 0)
        return rc;
    std::vector<VERSION> moved;
    {
        SvrDefHold hold(conn);
        if (chain != nullptr) /* a compress's step */
            hold.stamp_with_commit();
        const std::set<int32_t>* marked = nullptr;
        if (marks != nullptr && low != 0)
            if (auto at = marks->by_state.find(high); at != marks->by_state.end())
                marked = &at->second;
        rc = fold_tables(conn, tables, hi.s, low, lineage.text, removed.text, marked);
        if (rc == 0)
            rc = restate_tree(conn, low, high, plan, removed.text, admin, &moved);
        if (rc == 0)
            rc = hold.commit();
    }
    if (rc == 0 && marks != nullptr)
        rc = remark_after_trim(conn, plan, low, high, tables, marks);
    for (size_t i = 0; rc == 0 && i < moved.size(); ++i) {
        moved[i].state_id = 0;
        rc = S_version_default_state_update(conn, &moved[i]);
    }
    return rc;
}

/* ---- compress ---- */

struct CompressEntry {
    int32_t id;
    bool candidate = true;
    bool trim = true;
    size_t parent = 0;
    int32_t children = 0;
};

int32_t build_compress_table(SVR_CONNECTION* conn, std::vector<CompressEntry>* table)
{
    std::vector<ScannedState> states;
    int32_t rc = scan_states(conn, "1 = 1 ORDER BY state_id", &states);
    if (rc != 0)
        return rc;
    for (const ScannedState& s : states) {
        CompressEntry e;
        e.id = s.id;
        bool found = false;
        for (auto id = s.lineage.rbegin(); id != s.lineage.rend() && !found; ++id) {
            for (size_t j = table->size(); j-- > 0 && !found;)
                if ((*table)[j].id == *id) {
                    e.parent = j;
                    found = true;
                }
            if (!found) {
                std::fprintf(stderr,
                             "Compress Warning: State %d references state %d in it's lineage, "
                             "but state %d is not in the states table.\n",
                             s.id, *id, *id);
                e.candidate = false;
                e.trim = false;
            }
        }
        if (found)
            ++(*table)[e.parent].children;
        table->push_back(e);
    }
    VERSION v{};
    rc = DB_version_scan(conn->ctx, 1, nullptr, &v);
    while (rc == 0) {
        for (CompressEntry& e : *table)
            if (e.id == v.state_id)
                e.candidate = false;
        rc = DB_version_scan(conn->ctx, 2, nullptr, &v);
    }
    DB_version_scan(conn->ctx, 3, nullptr, &v);
    return rc == VX_STREAM_FINISHED ? 0 : db_failed(conn, rc);
}

bool any_candidate(const std::vector<CompressEntry>& table)
{
    for (const CompressEntry& e : table)
        if (e.candidate && e.id != -1)
            return true;
    return false;
}

/* A delete step of a compress: the state is in the tree the compress read, which the tree
 * lock keeps as it is, so it is not read again. */
int32_t compress_delete(SVR_CONNECTION* conn, int32_t state_id, CompressMarks* marks)
{
    if (marks == nullptr)
        return S_state_delete(conn, state_id, 0);
    if (conn->read_only)
        return conn->read_only_code;
    SvrDefHold hold(conn);
    hold.stamp_with_commit();
    Tables tables;
    int32_t rc = known_tables_with_rights(conn, marked_in(*marks, {state_id}),
                                          kUpdate | kInsert | kDelete, &tables);
    const auto count = static_cast<int32_t>(tables.size());
    if (rc == 0 &&
        (rc = db_failed(conn, DB_registered_tables_remove_states(conn->ctx, tables.data(), count,
                                                                 &state_id, 1))) != 0) {
        std::fprintf(stderr, "Warning: Unable to remove state %d, error = %d\n", state_id, rc);
        print_dbms_error(conn);
    }
    if (rc != 0)
        return rc;
    S_states_def_deleted(conn, &state_id, 1);
    if ((rc = hold.commit()) == 0)
        marks->by_state.erase(state_id);
    return rc;
}

/* Leaves that no version reaches go, their parents with them as they become leaves. */
int32_t delete_pass(SVR_CONNECTION* conn, std::vector<CompressEntry>* table,
                    CompressMarks* marks)
{
    for (size_t i = table->size(); i-- > 1;) {
        CompressEntry& e = (*table)[i];
        if (!e.candidate || e.id == -1 || e.children != 0)
            continue;
        const int32_t rc = compress_delete(conn, e.id, marks);
        if (rc != 0)
            return rc;
        e.id = -1;
        --(*table)[e.parent].children;
    }
    return 0;
}

/* Chains of single-child states no version points at fold into the state below them. */
int32_t trim_pass(SVR_CONNECTION* conn, std::vector<CompressEntry>* table, CompressMarks* marks)
{
    for (size_t i = table->size(); i-- > 1;) {
        CompressEntry& e = (*table)[i];
        if (!e.trim || e.id == -1)
            continue;
        int32_t top = e.id;
        size_t p = e.parent;
        size_t top_entry = i;
        while ((*table)[p].id != -1 && (*table)[p].candidate && (*table)[p].children == 1 &&
               top != 0) {
            top = (*table)[p].id;
            top_entry = p;
            if (p == 0)
                break;
            p = (*table)[p].parent;
        }
        if (top == e.id)
            continue;
        std::vector<int32_t> chain;
        for (size_t q = e.parent;; q = (*table)[q].parent) {
            chain.insert(chain.begin(), (*table)[q].id);
            if (q == top_entry || q == 0)
                break;
        }
        int32_t rc = trim(conn, top, e.id, false, &chain, marks);
        if (rc == VX_STATE_NOT_FOUND) {
            std::fprintf(stderr,
                         "Compress Warning: trim of %d to %d encountered missing states, and was "
                         "skipped.\n",
                         top, e.id);
            rc = 0;
        } else if (rc == VX_INVALID_COLUMN_TYPE && top == 0) {
            rc = 0;
        }
        if (rc != 0)
            return rc;
        for (size_t q = e.parent;; q = (*table)[q].parent) {
            (*table)[q].id = -1;
            if (q == top_entry || q == 0)
                break;
        }
        if (top == 0)
            e.id = 0;
    }
    return 0;
}

int32_t compress(SVR_CONNECTION* conn)
{
    int32_t count = 0;
    int32_t rc = db_failed(conn, DB_instance_get_state_count(conn->ctx, &count));
    if (rc != 0 || count < 2)
        return rc;
    std::vector<CompressEntry> table;
    if ((rc = build_compress_table(conn, &table)) != 0 || !any_candidate(table))
        return rc;
    CompressMarks read;
    CompressMarks* marks = VXS_lever_off("compress_marks") ? nullptr : &read;
    if (marks != nullptr && (rc = read_compress_marks(conn, marks)) != 0)
        return rc;
    DB_trans_set_compress_mode(conn->ctx, 1);
    rc = delete_pass(conn, &table, marks);
    if (rc == 0 && any_candidate(table))
        rc = trim_pass(conn, &table, marks);
    DB_trans_set_compress_mode(conn->ctx, 0);
    const int32_t stats = DB_instance_update_system_table_stats(conn->ctx, "STATE_LINEAGES");
    if (rc == 0 && stats != 0)
        std::fprintf(stderr,
                     "Warning: Unable to update statistics for STATE_LINEAGES table.\nError code "
                     "= %d",
                     stats);
    return rc;
}

void finish_log(SVR_CONNECTION* conn, int32_t rc)
{
    char status[24];
    if (rc == 0)
        std::snprintf(status, sizeof status, "SUCCESS");
    else
        std::snprintf(status, sizeof status, "FAILURE %d", rc);
    const int32_t logged = DB_instance_compress_log_finish(conn->ctx, status);
    if (logged != 0)
        std::fprintf(stderr, "Unable to log finish of compress, error = %d, status = %s\n", logged,
                     status);
}

/* The command's two state ids. */
template <class Work>
int32_t two_ids_command(SVR_CONNECTION* conn, Work work)
{
    SvrArgReader a{conn};
    int32_t low = 0, high = 0;
    a.read_long(&low);
    a.read_long(&high);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, work(low, high));
}

}  // namespace

int32_t S_state_delete(SVR_CONNECTION* conn, int32_t state_id, int32_t checking)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = checking ? svr_outside_transaction(conn) : 0;
    Autolocks locks(conn);
    if (rc == 0 && checking)
        rc = locks.take(state_id);
    OwnedState s;
    if (rc == 0)
        rc = read_state(conn, state_id, &s);
    if (rc == 0 && checking)
        rc = check_deletable(conn, s.s);
    return rc == 0 ? delete_state(conn, s.s) : rc;
}

int32_t S_state_delete_range(SVR_CONNECTION* conn, int32_t low_state_id, int32_t high_state_id)
{
    int32_t rc = svr_outside_transaction(conn);
    if (rc != 0)
        return rc;
    const bool admin = is_admin(conn);
    Autolocks locks(conn);
    OwnedState low, high;
    if ((rc = locks.take(low_state_id, false)) == 0 &&
        (rc = read_state(conn, low_state_id, &low)) == 0 &&
        (rc = locks.take(high_state_id, false)) == 0)
        rc = read_state(conn, high_state_id, &high);
    if (rc != 0)
        return rc;
    if (!admin && (!owns(conn, low.s) || !owns(conn, high.s)))
        return VX_NO_PERMISSIONS;
    std::vector<int32_t> range;
    if ((rc = range_of(high.s, low_state_id, &range)) != 0)
        return rc;
    for (size_t i = 1; rc == 0 && i + 1 < range.size(); ++i)
        rc = locks.take(range[i]);
    if (rc == 0)
        rc = db_failed(conn, DB_state_range_delete_ok(conn->ctx, low_state_id, high_state_id));
    /* the check walks the states below the low one: a version on the low state itself would
     * be left pointing at a state that is gone */
    int32_t versions = 0;
    if (rc == 0)
        rc = db_failed(conn, DB_state_has_versions(conn->ctx, low_state_id, &versions));
    if (rc == 0 && versions != 0)
        rc = VX_STATE_USED_BY_VERSION;
    ListText list{conn};
    if (rc == 0)
        rc = S_state_list_string(conn, range.data(), static_cast<int32_t>(range.size()),
                                 &list.text);
    Bitmap bitmap = registration_bitmap(conn);
    if (rc == 0 && bitmap == nullptr)
        rc = VX_OUT_OF_SVMEM;
    if (rc == 0)
        rc = db_failed(conn, DB_state_list_get_modified_mvtables(conn->ctx, nullptr, list.text,
                                                                 bitmap.get()));
    Tables tables;
    if (rc == 0)
        rc = tables_with_rights(conn, bitmap.get(), kInsert | kDelete, true, &tables);
    if (rc != 0)
        return rc;
    SvrDefHold hold(conn);
    rc = remove_range_rows(conn, tables, list.text);
    if (rc == 0)
        rc = S_states_def_delete(conn, range.data(), static_cast<int32_t>(range.size()));
    if (rc == 0) {
        const int32_t unflag = DB_state_list_unflag_modified_mvtables(conn->ctx, nullptr,
                                                                      list.text);
        if (unflag != 0)
            std::fprintf(stderr, "Unable to delete modified flags for deleted states, error = %d.\n",
                         unflag);
    }
    return rc == 0 ? hold.commit() : rc;
}

int32_t S_state_trim_tree(SVR_CONNECTION* conn, int32_t low_state_id, int32_t high_state_id,
                          int32_t checking)
{
    if (conn->read_only)
        return conn->read_only_code;
    const int32_t rc = checking ? svr_outside_transaction(conn) : 0;
    return rc == 0 ? trim(conn, low_state_id, high_state_id, checking != 0) : rc;
}

int32_t S_state_compress_tree(SVR_CONNECTION* conn)
{
    int32_t rc = svr_outside_transaction(conn);
    if (rc != 0)
        return rc;
    if (!is_admin(conn))
        return VX_NO_PERMISSIONS;
    if ((rc = db_failed(conn, DB_instance_compress_log_start(conn->ctx, conn->direct_connect))) !=
        0)
        return rc;
    rc = SM_state_lock_add(conn->shared, kTreeLockState, kTreeExclusiveLock);
    if (rc != 0) {
        rc = rc == VX_LOCK_CONFLICT ? VX_STATE_LOCKS_PRESENT : rc;
        finish_log(conn, rc);
        return rc;
    }
    rc = compress(conn);
    SM_state_lock_delete(conn->shared, kTreeLockState, 0);
    finish_log(conn, rc);
    return rc;
}

int32_t SV_state_compress_tree(SVR_CONNECTION* conn)
{
    return svr_reply(conn, S_state_compress_tree(conn));
}

int32_t SV_state_delete(SVR_CONNECTION* conn)
{
    SvrArgReader a{conn};
    int32_t id = 0;
    a.read_long(&id);
    if (const int32_t rc = a.finish(); rc != 0)
        return rc;
    return svr_reply(conn, S_state_delete(conn, id, 1));
}

int32_t SV_state_delete_range(SVR_CONNECTION* conn)
{
    return two_ids_command(conn, [&](int32_t low, int32_t high) {
        return S_state_delete_range(conn, low, high);
    });
}

int32_t SV_state_trim_tree(SVR_CONNECTION* conn)
{
    return two_ids_command(conn, [&](int32_t low, int32_t high) {
        return S_state_trim_tree(conn, low, high, 1);
    });
}
