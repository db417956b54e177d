/*
 * server/svr_funcs_table.cpp
 *    Table workers: creation, deletion and emptying (with the table's layer and the view
 *    layers resting on it), description, listing, permissions, attribute indexes, columns,
 *    DBMS and column statistics.
 *
 * INTERFACE ROUTINES
 *    see svr_funcs_table.h (renames, views, locks and grants are in svr_funcs_table_ops.cpp)
 *
 * NOTES
 *    A deleted or emptied table takes its layer and its raster column along: after the table,
 *    the layer's and the raster column's workers delete or empty them (delete when the table
 *    was gone already).
 */

#include "db/interface/dbattr_io.h"
#include "db/interface/dbget_layer.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbtable_describe.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbview_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_sql.h"
#include "server/svr_buf.h"
#include "server/svr_fetch.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_funcs_table.h"
#include "server/svr_funcs_table_util.h"
#include "server/svr_portmgr.h"
#include "server/svr_rastercolumn.h"
#include "server/svr_registry.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"
#include "vx_constants.h"

namespace {

// Workers here look a table name up in the connection's registry and then take one of two routes:
// the plain database call for an unregistered table, or the registered call made under the table
// lock. Deletion is the longest path: S_table_delete reads the layer, registration and raster
// column while the table still exists, drops or empties the table, and lets the resulting code
// decide whether the layer and raster column follow. Dropping a table layer also drops the view
// layers found by walking the dependency tree below it. The connection ties the steps together
// through its database context, registry, shared state and error record.
constexpr uint32_t kEflagSqlType = VX_EFLAG_STORAGE_EXTERNAL;
// Lock mode that S_table_delete_layer passes to SM_lock_add, with a zeroed envelope, before it
// touches a layer.
constexpr int32_t kLayerWriteLock = 1;

bool is_view_layer(const LAYER& layer)
{
    return (layer.eflags & VX_EFLAG_VIEW) != 0;
}

// The keyword of an unregistered table's index: the given one cut to 31 characters, or
// "DEFAULTS" when none or empty.
void index_keyword(const char* keyword, char (&out)[32])
{
    // The zero fill supplies the terminator: strncpy writes at most 31 characters here and adds no
    // null when the keyword is that long or longer. The array reference in the signature keeps
    // sizeof equal to 32 instead of a pointer's size.
    std::memset(out, 0, sizeof out);
    std::strncpy(out, keyword != nullptr && keyword[0] != '\0' ? keyword : "DEFAULTS",
                 sizeof out - 1);
}

} // namespace

// The table is created in the database first and registered only when that succeeded, so a failed
// creation leaves no registration behind. The result of the registration is the worker's result.
int32_t S_table_create(SVR_CONNECTION* conn, const char* table, int16_t num_columns,
                       const VX_COLUMN_DEF* column_defs, const char* keyword)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = DB_table_create(conn->ctx, table, num_columns, column_defs, keyword, 0);
    // The database layer's out-of-memory code is translated to the server's own, and returns
    // before any extended error is copied.
    if (rc == VXS_OUT_OF_MEMORY)
        return VX_OUT_OF_SVMEM;
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    return S_registration_add_table(conn->registry, table, keyword);
}

// Works for registered and unregistered tables alike: a missing registration is an accepted
// outcome and is passed on as a null pointer, while any other registry failure ends the call.
int32_t S_table_describe(SVR_CONNECTION* conn, const char* table, int16_t* count,
                         VX_COLUMN_DEF** defs)
{
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    // The argument still reads the registry's code, because rc is assigned only after the call
    // returns. Splitting this statement must keep that earlier value for the choice between &reg
    // and null.
    rc = DB_table_describe(conn->ctx, table, rc == 0 ? &reg : nullptr, count, defs);
    return rc == 0 ? 0 : svr_copy_db_error(conn, rc);
}

namespace {

// Removes names[i] from the list when it is one of the hidden registrations not yet matched.
bool hidden_name(SVR_CONNECTION* conn, const char* name, REGISTRATION* hidden, int32_t count,
                 bool* matched)
{
    // The name is split into database, owner and table so that it can be compared part by part
    // with the registrations. A name that cannot be parsed counts as not hidden and therefore
    // stays in the list.
    char database[32] = "", owner[32] = "", table[160] = "";
    if (DB_table_parse_name(conn->ctx, name, database, owner, table) != 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // A registration hides one name at most. Once matched it is passed over, which also
        // shortens the scan for the names that follow.
        if (matched[i])
            continue;
        const REGISTRATION& r = hidden[i];
        // The comparison is case-sensitive and needs all three parts to be equal, so a hidden
        // table does not hide one of the same name under another owner.
        if (std::strcmp(r.database_name, database) == 0 && std::strcmp(r.owner, owner) == 0 &&
            std::strcmp(r.table_name, table) == 0) {
            matched[i] = true;
            return true;
        }
    }
    return false;
}

} // namespace

// Fetches the hidden registrations first, then the tables the current user can reach with the
// given permissions, and filters the second list by the first. The caller receives an array of
// separately allocated names.
int32_t S_table_list(SVR_CONNECTION* conn, int32_t permissions, int32_t* count, char*** names)
{
    REGISTRATION* hidden = nullptr;
    int32_t hidden_count = 0;
    int32_t rc = S_registration_get_info_list(conn->registry, kSvrRegHidden, 1, 0, &hidden,
                                              &hidden_count);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    char user[SVR_NAME_SIZE] = "";
    DB_instance_get_current_user(conn->ctx, user);
    rc = DB_table_list(conn->ctx, permissions, user, count, names);
    if (rc != 0) {
        S_registration_list_free(hidden_count, hidden);
        return svr_copy_db_error(conn, rc);
    }
    // At least one byte is requested, because calloc of zero bytes may return null and would then
    // be mistaken for a lack of memory.
    bool* matched = static_cast<bool*>(std::calloc(hidden_count > 0 ? hidden_count : 1, 1));
    if (matched == nullptr) {
        S_registration_list_free(hidden_count, hidden);
        return VX_OUT_OF_SVMEM;
    }
    // The list is compacted in place: kept never runs ahead of i, so no unread entry is
    // overwritten. With names A, H, B and H hidden, H is freed, B moves to slot 1 and the count
    // becomes 2.
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; ++i) {
        if (hidden_count > 0 && hidden_name(conn, (*names)[i], hidden, hidden_count, matched))
            std::free((*names)[i]);
        else
            (*names)[kept++] = (*names)[i];
    }
    *count = kept;
    // With no name left the array itself is released too, so a caller that sees a count of 0 has
    // nothing to free.
    if (kept == 0) {
        std::free(*names);
        *names = nullptr;
    }
    std::free(matched);
    S_registration_list_free(hidden_count, hidden);
    return 0;
}

// Asks for the permissions of the session's current database user, not of a user named by the
// caller.
int32_t S_table_get_permissions(SVR_CONNECTION* conn, const char* table, int32_t* mask)
{
    char user[SVR_NAME_SIZE] = "";
    DB_instance_get_current_user(conn->ctx, user);
    const int32_t rc = DB_table_get_permissions(conn->ctx, user, table, mask);
    return rc == 0 ? 0 : svr_copy_db_error(conn, rc);
}

// An unregistered table is indexed directly with a keyword that is never empty. A registered one
// is indexed under the table lock and receives the caller's keyword unchanged, null included.
// Views are refused before the lock is taken.
int32_t S_table_create_index(SVR_CONNECTION* conn, const char* table, const char* columns,
                             int32_t unique, int32_t ascending, const char* index,
                             const char* keyword)
{
    if (conn->read_only)
        return conn->read_only_code;
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED) {
        char kw[32];
        index_keyword(keyword, kw);
        rc = DB_table_create_index(conn->ctx, table, columns, unique, ascending, index, kw, 0);
        return rc == 0 ? 0 : svr_copy_db_error(conn, rc);
    }
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    if ((reg.object_flags & kSvrRegView) != 0)
        return VX_NOT_ON_VIEW;
    // The callback copies the extended error itself, while the lock is still held, so the code
    // that comes out needs no further treatment here.
    return svr_with_table_lock(conn, reg, [&]() {
        return svr_copy_db_error(conn, DB_registered_table_create_index(
                                           conn->ctx, &reg, columns, unique, ascending, index,
                                           keyword));
    });
}

// The table name is optional: when it is null or blank, the table is found through the index name.
// The registration lookup then uses the resolved name, so both forms of the request end in the
// same route.
int32_t S_table_delete_index(SVR_CONNECTION* conn, const char* table, const char* index)
{
    if (conn->read_only)
        return conn->read_only_code;
    char name[DB_INDEX_TABLE_NAME_SIZE + 64] = "";
    // A null table becomes an empty string, and the zero-initialised buffer keeps the copy
    // terminated even when the name is cut.
    std::strncpy(name, table != nullptr ? table : "", sizeof name - 1);
    // Spaces are removed before the test for an empty name, so a name made only of blanks also
    // leads to the lookup by index.
    VXS_RemoveSpaces(name);
    if (name[0] == '\0') {
        const int32_t rc = DB_table_get_name_from_index_name(conn->ctx, index, name);
        if (rc != 0)
            return svr_copy_db_error(conn, rc);
    }
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, name, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED) {
        rc = DB_table_drop_index(conn->ctx, name, index);
        return rc == 0 ? 0 : svr_copy_db_error(conn, rc);
    }
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    return svr_with_table_lock(conn, reg, [&]() {
        return svr_copy_db_error(conn, DB_registered_table_drop_index(conn->ctx, &reg, index));
    });
}

namespace {

// The common shape of the column and index changes: unregistered through plain(), registered
// (not a view) through registered() under the table lock.
template <class Plain, class Registered>
int32_t change_table(SVR_CONNECTION* conn, const char* table, Plain&& plain,
                     Registered&& registered)
{
    // The read-only test comes before the registry lookup, so a read-only connection gets its own
    // code even for a table that does not exist.
    if (conn->read_only)
        return conn->read_only_code;
    REGISTRATION reg{};
    int32_t rc = S_registration_get_info(conn->registry, table, &reg);
    if (rc == VX_TABLE_NOT_REGISTERED) {
        rc = plain();
        return rc == 0 ? 0 : svr_copy_db_error(conn, rc);
    }
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    if ((reg.object_flags & kSvrRegView) != 0)
        return VX_NOT_ON_VIEW;
    // The registration is handed to the callback by reference and lives on this stack frame, so a
    // callback must not keep the pointer beyond its call.
    return svr_with_table_lock(conn, reg,
                               [&]() { return svr_copy_db_error(conn, registered(reg)); });
}

} // namespace

// Both lambdas do the same change; change_table runs exactly one of them, chosen by whether the
// table is registered, or neither when an earlier check fails.
int32_t S_table_add_column(SVR_CONNECTION* conn, const char* table, const VX_COLUMN_DEF* column)
{
    return change_table(
        conn, table, [&]() { return DB_table_add_column(conn->ctx, table, column); },
        [&](const REGISTRATION& reg) {
            return DB_registered_table_add_column(conn->ctx, &reg, column);
        });
}

int32_t S_table_drop_column(SVR_CONNECTION* conn, const char* table, const char* column)
{
    return change_table(
        conn, table, [&]() { return DB_table_drop_column(conn->ctx, table, column); },
        [&](const REGISTRATION& reg) {
            return DB_registered_table_drop_column(conn->ctx, &reg, column);
        });
}

// The default keyword is built only on the unregistered route; the registered call gets the
// caller's own keyword, just as S_table_create_index does.
int32_t S_table_create_indexes(SVR_CONNECTION* conn, const char* table, int16_t count,
                               const VX_INDEX_DEF* defs, const char* keyword)
{
    return change_table(
        conn, table,
        [&]() {
            char kw[32];
            index_keyword(keyword, kw);
            return DB_table_create_indexes(conn->ctx, table, count, defs, kw, 0);
        },
        [&](const REGISTRATION& reg) {
            return DB_registered_table_create_indexes(conn->ctx, &reg, count, defs, keyword);
        });
}

// The code is returned in every case, but the extended error is copied only for a DBMS error;
// other codes travel alone.
int32_t S_table_describe_indexes(SVR_CONNECTION* conn, const char* table, int16_t* count,
                                 VX_INDEX_DEF** defs)
{
    const int32_t rc = DB_table_describe_indexes(conn->ctx, table, count, defs);
    if (rc == VX_DBMS_ERROR)
        svr_copy_db_error(conn, rc);
    return rc;
}

int32_t S_table_update_dbms_stats(SVR_CONNECTION* conn, const char* table, const char* index,
                                  const char* options, int32_t mask)
{
    if (conn->read_only)
        return conn->read_only_code;
    return DB_table_update_dbms_stats(conn->ctx, table, index, options, mask);
}

// A connection limit of 0 or less means no limit, and a request of 0 counts as unlimited. With a
// limit of 100, requests of 0 and 500 both become 100 while 50 stays 50; without a limit each
// request passes unchanged.
int32_t svr_distinct_cap(const SVR_CONNECTION* conn, int32_t max_distinct)
{
    if (conn->max_distinct > 0 && (max_distinct == 0 || max_distinct > conn->max_distinct))
        return conn->max_distinct;
    return max_distinct;
}

// Gathers the statistics inside a transaction of its own and caps the number of distinct values by
// the connection's limit first.
int32_t S_table_calculate_stats(SVR_CONNECTION* conn, const char* column, int32_t flags,
                                const VX_SQL_CONSTRUCT* construct, int32_t max_distinct,
                                int32_t* width, VX_STATS* stats)
{
    int32_t rc = DB_trans_def_start(conn->ctx);
    if (rc != 0)
        return svr_copy_db_error(conn, rc);
    const int32_t max = svr_distinct_cap(conn, max_distinct);
    rc = DB_table_calculate_stats(conn->ctx, column, flags, construct, max, width, stats);
    // Too many distinct values is a result rather than a failure: the transaction is still
    // committed and the code is returned along with the statistics.
    if (rc != 0 && rc != VX_TOO_MANY_DISTINCTS)
        return svr_copy_db_error(conn, rc);
    const int32_t commit = DB_trans_def_commit(conn->ctx);
    return commit != 0 ? svr_copy_db_error(conn, commit) : rc;
}

/* ---- deletion and truncation ------------------------------------------------------------ */

namespace {

// Appends n ids, growing the array to twice the needed size when it is too small. With 3 ids held,
// room for 4 and 2 more to add, the new capacity is (3 + 2) * 2 = 10.
int32_t layer_ids_append(int32_t** list, int32_t* count, int32_t* capacity, const int32_t* ids,
                         int32_t n)
{
    if (*count + n > *capacity) {
        const int32_t wanted = (*count + n) * 2;
        auto* grown = static_cast<int32_t*>(std::realloc(*list, sizeof(int32_t) * wanted));
        // A failed realloc leaves the old block in place and *list still pointing to it, so the
        // caller remains its owner and must free it.
        if (grown == nullptr)
            return VX_OUT_OF_SVMEM;
        *list = grown;
        *capacity = wanted;
    }
    std::memcpy(*list + *count, ids, sizeof(int32_t) * n);
    *count += n;
    return 0;
}

} // namespace

// Collects the view layers below a layer at every depth, breadth first, using the result array
// itself as the work queue. If layer 5 has views 7 and 8, and 7 has view 9, the result is 7, 8, 9;
// the starting layer is not included. The caller frees *ids, which is null with a count of 0 when
// there are none or on failure.
int32_t S_layer_collect_view_layers(SVR_CONNECTION* conn, int32_t layer_id, int32_t* count,
                                    int32_t** ids)
{
    *count = 0;
    *ids = nullptr;
    int32_t capacity = 0;
    int32_t base = layer_id;
    for (int32_t next = 0;; ++next) {
        int32_t n = 0;
        int32_t* found = nullptr;
        int32_t rc = DB_view_layer_get_ids(conn->ctx, base, &n, &found);
        // Nothing is appended for an empty answer, so the array stays null until a first view
        // layer is found.
        if (rc == 0 && n > 0)
            rc = layer_ids_append(ids, count, &capacity, found, n);
        std::free(found);
        if (rc != 0) {
            std::free(*ids);
            *ids = nullptr;
            *count = 0;
            return rc;
        }
        // The queue is used up when next reaches the count. The test follows the append, so ids
        // just added by the last query are still visited.
        if (next >= *count)
            return 0;
        base = (*ids)[next];
    }
}

// Drops the views and definitions of the layers that depend on layer_id, in the order they were
// collected. The first real failure stops the loop and leaves the remaining layers alone; a
// non-zero clear_flag also removes each dropped layer from its registration.
int32_t S_layer_drop_view_layers(SVR_CONNECTION* conn, int32_t layer_id, int32_t clear_flag)
{
    int32_t count = 0;
    int32_t* ids = nullptr;
    int32_t rc = S_layer_collect_view_layers(conn, layer_id, &count, &ids);
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
        LAYER* cached = nullptr;
        rc = DB_layer_get_info(conn->ctx, nullptr, ids[i], &cached);
        // A layer this user may not access is reported on the server's error stream and passed
        // over, and rc is reset so that the loop condition lets the next one through.
        if (rc == VX_NO_PERMISSIONS) {
            std::fprintf(stderr,
                         "Check that table permisions (SELECT/UPDATE/INSERT/DELETE) have been "
                         "granted to %s.\n",
                         conn->user_name);
            rc = 0;
            continue;
        }
        if (rc != 0)
            break;
        // The record is copied by value because the later steps delete this very layer, and its
        // id, owner and name are needed until the end of the pass.
        LAYER layer = *cached;
        char table[DB_INDEX_TABLE_NAME_SIZE + 64] = "";
        DB_table_make_name(nullptr, layer.owner, layer.table_name, table);
        rc = DB_layer_drop_views(conn->ctx, layer.layer_id, table, layer.eflags);
        if (rc != 0) {
            rc = svr_copy_db_error(conn, rc);
            break;
        }
        rc = svr_with_instance_lock(conn, [&]() { return S_layers_def_delete(conn, layer.layer_id); });
        if (rc != 0)
            break;
        // The id is handed back only after the definition is gone; a failed deletion leaves the
        // loop before this point and keeps the id taken.
        S_layer_id_return(conn, layer.layer_id);
        if (clear_flag)
            rc = S_registration_drop_layer(conn->registry, &layer);
    }
    std::free(ids);
    return rc;
}

// With drop set, removes the layer's tables or views, its definition and the view layers resting
// on it; without it, empties the layer and restarts its feature ids. Only the owner, compared
// without regard to case, or an administrator gets past the first check.
int32_t S_table_delete_layer(SVR_CONNECTION* conn, LAYER* layer, int32_t drop)
{
    char user[SVR_NAME_SIZE] = "";
    DB_instance_get_current_user(conn->ctx, user);
    if (strcasecmp(layer->owner, user) != 0 && !DB_instance_user_is_zyl_admin(conn->ctx, user))
        return VX_NO_PERMISSIONS;
    // The in-use check must pass before the write lock is attempted. A failure of either one rolls
    // the update transaction back and returns without reaching the unlock at the end, since no
    // lock was obtained.
    int32_t rc = S_stream_check_layer_in_use(conn, layer->layer_id);
    if (rc == 0)
        rc = SM_lock_add(conn->shared, layer->layer_id, kLayerWriteLock, ENVELOPE{});
    if (rc != 0) {
        conn->error.zyl_error = rc;
        DB_trans_updt_rollback(conn->ctx);
        return rc;
    }
    const bool view = is_view_layer(*layer);
    char table[DB_INDEX_TABLE_NAME_SIZE + 64] = "";
    DB_table_make_name(nullptr, layer->owner, layer->table_name, table);
    if (drop) {
        rc = view ? DB_layer_drop_views(conn->ctx, layer->layer_id, table, layer->eflags)
                  : DB_layer_drop_tables(conn->ctx, layer->layer_id);
        // Missing permissions and objects already gone are only warned about, and rc is cleared so
        // that the layer's definition is still removed. This matters after S_table_delete, which
        // may already have dropped the table.
        if (rc == VX_NO_PERMISSIONS) {
            // One argument list serves both texts, so the two alternatives must keep the same
            // order of placeholders: user then layer here, layer then user in the warning below.
            std::fprintf(stderr, view ? "Warning::User %s did not have permissions drop some views for layer %d.\n"
                                      : "Warning::User %s did not have permissions drop some tables for layer %d.\n",
                         user, static_cast<int>(layer->layer_id));
            rc = 0;
        } else if ((view && (rc == VX_VIEW_NOT_FOUND || rc == VX_LAYER_NOT_FOUND)) ||
                   (!view && (rc == VX_TABLE_NOT_FOUND || rc == VX_LAYER_NOT_FOUND))) {
            std::fprintf(stderr, view ? "Warning::Some views for layer %d do not exist, or are not visible to user %s.\n"
                                      : "Warning::Some tables for layer %d do not exist, or are not visible to user %s.\n",
                         static_cast<int>(layer->layer_id), user);
            rc = 0;
        }
        // Applies to table layers carrying this flag; view layers are left out even when the flag
        // is set.
        if (rc == 0 && !view && (layer->eflags & kEflagSqlType) != 0)
            rc = DB_layer_delete_sqltype_metadata(conn->ctx, layer);
        if (rc != 0) {
            rc = svr_copy_db_error(conn, rc);
        } else {
            SM_layer_clear_fids(conn->shared, layer->layer_id);
            rc = svr_with_instance_lock(conn, [&]() { return S_layers_def_delete(conn, layer->layer_id); });
            // The rollback does not clear the code, so the caller still learns that the definition
            // was not found.
            if (rc == VX_LAYER_NOT_FOUND) {
                DB_trans_updt_rollback(conn->ctx);
            } else if (rc == 0) {
                S_layer_id_return(conn, layer->layer_id);
                // Dependent view layers are dropped only for a table layer and only once its own
                // definition is gone. The clear flag of 0 leaves their registrations untouched.
                if (!view)
                    rc = S_layer_drop_view_layers(conn, layer->layer_id, 0);
            }
        }
    } else if (view) {
        // A view layer cannot be emptied. The code is set instead of returned so that control
        // still reaches the unlock at the end.
        rc = VX_NOT_ON_VIEW;
    } else {
        REGISTRATION reg{};
        char name[DB_INDEX_TABLE_NAME_SIZE + 64] = "";
        DB_table_make_name(layer->database_name, layer->owner, layer->table_name, name);
        rc = S_registration_get_info(conn->registry, name, &reg);
        // An unregistered table is emptied too: the record is reset to zeros, which is what the
        // truncation then receives.
        if (rc == VX_TABLE_NOT_REGISTERED) {
            reg = REGISTRATION{};
            rc = 0;
        }
        if (rc != 0) {
            conn->error.zyl_error = rc;
            DB_trans_updt_rollback(conn->ctx);
        } else if ((rc = DB_layer_truncate(conn->ctx, layer->layer_id, &reg)) != 0) {
            rc = svr_copy_db_error(conn, rc);
            DB_trans_updt_rollback(conn->ctx);
        } else {
            rc = svr_layer_restart_fids(conn, layer);
        }
    }
    // Every path that took the write lock passes through here, so a new branch above must not
    // return early.
    SM_lock_delete(conn->shared, layer->layer_id);
    return rc;
}

namespace {

// Steps 5 and 6 of a deletion: the owner check of a registered table, then the drop or the
// emptying.
int32_t delete_or_truncate(SVR_CONNECTION* conn, const char* table, const REGISTRATION* reg,
                           int32_t drop)
{
    // Ownership is checked here only for a registered table; for an unregistered one the decision
    // is left to the database call. A name that parses without an owner skips the comparison.
    if (reg != nullptr) {
        char database[32] = "", owner[32] = "", name[160] = "", user[SVR_NAME_SIZE] = "";
        DB_table_parse_name(conn->ctx, table, database, owner, name);
        DB_instance_get_current_user(conn->ctx, user);
        if (owner[0] != '\0' && strcasecmp(owner, user) != 0 &&
            !DB_instance_user_is_zyl_admin(conn->ctx, user))
            return VX_NO_PERMISSIONS;
    }
    if (!drop) {
        // A registered view is refused before any database call, because emptying applies to
        // tables only.
        if (reg != nullptr && (reg->object_flags & kSvrRegView) != 0)
            return VX_NOT_ON_VIEW;
        int32_t rc = DB_table_truncate(conn->ctx, table);
        // The registry follows only after the rows are gone, so a failed truncation leaves the
        // registration as it was.
        if (rc == 0)
            rc = S_registration_truncate_table(conn->registry, table);
        return rc;
    }
    int32_t rc = DB_table_drop(conn->ctx, table);
    if (rc != 0) {
        // PostgreSQL refuses DROP TABLE of a view as a wrong object kind, not as a missing
        // table: any failure tries the name as a view, whose drop then decides.
        const int32_t view = DB_view_drop(conn->ctx, table);
        // A dropped view turns the failure into success. If the table was not found, a view error
        // other than not found takes over, such as missing permissions; if neither exists, the
        // code stays VX_TABLE_NOT_FOUND, which S_table_delete relies on.
        if (view == 0 || (rc == VX_TABLE_NOT_FOUND && view != VX_VIEW_NOT_FOUND))
            rc = view;
    }
    // A registration whose table has already vanished is removed as well. In that case rc keeps
    // the not-found code, and the result of the removal counts only after a successful drop.
    if (rc == 0 || (rc == VX_TABLE_NOT_FOUND && reg != nullptr)) {
        const int32_t removed = S_registration_remove_table(conn->registry, table);
        if (rc == 0)
            rc = removed;
    }
    return rc;
}


// Tells whether dependent objects should still be handled: yes after success and when the table or
// view was missing, no after any other failure.
bool table_gone_or_done(int32_t rc)
{
    return rc == 0 || rc == VX_TABLE_NOT_FOUND || rc == VX_VIEW_NOT_FOUND;
}

} // namespace

// Writes the name of the table's raster column into a 32-byte buffer. Missing permissions are not
// treated as a failure; the name is then whatever the lookup filled in, or empty if it filled in
// nothing.
int32_t svr_table_raster_column(SVR_CONNECTION* conn, const char* table, char (&column)[32])
{
    VX_RASCOLINFO raster{};
    const int32_t rc = DB_rastercolumn_get_info_by_name(conn->ctx, nullptr, table, nullptr,
                                                        conn->user_name, &raster);
    // The coordinate reference is released before the code is examined, so the error return cannot
    // leak it; only the column name is needed.
    QmCoordRefFree(raster.coordref);
    if (rc != 0 && rc != VX_NO_PERMISSIONS)
        return svr_copy_db_error(conn, rc);
    std::snprintf(column, sizeof column, "%s", raster.raster_column);
    return 0;
}

// Gathers all it needs about the layer and the raster column before touching the table, since
// neither could be relied on to be found by table name afterwards. The table goes first, then the
// layer, then the raster column, each step depending on the code of the one before.
int32_t S_table_delete(SVR_CONNECTION* conn, const char* table, int32_t drop)
{
    if (conn->read_only)
        return conn->read_only_code;
    char user[SVR_NAME_SIZE] = "";
    DB_instance_get_current_user(conn->ctx, user);
    LAYER* cached = nullptr;
    int32_t rc = DB_layer_get_info_by_table_name(conn->ctx, nullptr, table, nullptr, user, &cached);
    if (rc != 0 && rc != VX_LAYER_NOT_FOUND && rc != VX_NO_PERMISSIONS)
        return svr_copy_db_error(conn, rc);
    // The pointer, not the code, decides whether there is a layer, because missing permissions are
    // let through above. The record is copied so that it outlives the changes made by the drop.
    const bool has_layer = cached != nullptr;
    LAYER layer{};
    if (has_layer)
        layer = *cached;
    REGISTRATION reg{};
    rc = S_registration_get_info(conn->registry, table, &reg);
    const bool registered = rc == 0;
    char raster_column[32] = "";
    // The raster column is looked up only for a registration flagged for it. In other cases the
    // name stays empty, and that later skips the raster step.
    if (registered && (reg.object_flags & kSvrRegRaster) != 0 &&
        (rc = svr_table_raster_column(conn, table, raster_column)) != 0)
        return rc;
    // Being unregistered or not found is no reason to stop, as the drop itself settles it; other
    // registry failures end the call before anything is changed.
    if (!registered && rc != VX_TABLE_NOT_REGISTERED && rc != VX_TABLE_NOT_FOUND &&
        rc != VX_VIEW_NOT_FOUND)
        return svr_copy_db_error(conn, rc);
    if (registered) {
        rc = svr_with_table_lock(conn, reg, [&]() {
            return delete_or_truncate(conn, table, &reg, drop);
        });
    } else {
        rc = delete_or_truncate(conn, table, nullptr, drop);
    }
    // When the table turns out to be missing, its leftovers are deleted even if the request was
    // only to empty it: drop 0 with VX_TABLE_NOT_FOUND gives flag 1, while drop 0 with success
    // keeps flag 0.
    const int32_t flag = rc == VX_TABLE_NOT_FOUND ? 1 : drop;
    // The layer's code replaces the table's, so a missing table whose layer was deleted ends as
    // success. It also controls the raster step: a layer failure such as VX_NO_PERMISSIONS leaves
    // the raster column in place.
    if (has_layer && table_gone_or_done(rc))
        rc = S_table_delete_layer(conn, &layer, flag);
    if (raster_column[0] != '\0' && table_gone_or_done(rc))
        rc = S_rastercolumn_delete(conn, table, raster_column, flag != 0 ? 1 : 0);
    return svr_copy_db_error(conn, rc);
}
