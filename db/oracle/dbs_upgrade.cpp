/*
 * db/oracle/dbs_upgrade.cpp
 *    Upgrade of an older instance of the second library, told to the upgrade log.
 *
 * INTERFACE ROUTINES
 *    See dbs_upgrade.h.
 *
 * NOTES
 *    A registration is handled in steps (its multiversioned view, row ids, layer, raster
 *    column); each step goes on, skips the rest of the registration (a missing table, an
 *    unreadable layer or raster column), or stops the upgrade with its code.
 */
#include "db/oracle/dbs_upgrade.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbname.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbregistry_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_registry.h"
#include "db/oracle/dbs_sequence.h"
#include "db/oracle/dbtable_query.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* Registration flags. */
constexpr int32_t kRowIdsBySystem = 0x2;
constexpr int32_t kLayer = 0x4;
// Used only to choose the wording of the missing-table line in row_ids. Whether the view steps run
// is decided by imv_view_name, not by this flag.
constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kRasterColumn = 0x40;

// Must equal the number of names in kPrivilegeList. The check compares it with the count of
// distinct privileges held, so a name added to or removed from the list has to change this number
// too.
constexpr int32_t kPrivilegesNeeded = 10;
constexpr const char* kPrivilegeList =
    "('SELECT ANY TABLE','CREATE ANY SEQUENCE','SELECT ANY SEQUENCE','DROP ANY SEQUENCE',"
    "'CREATE ANY VIEW','DROP ANY VIEW','CREATE ANY TRIGGER','CREATE ANY PROCEDURE',"
    "'EXECUTE ANY PROCEDURE','DROP ANY PROCEDURE')";

/* A step's answer besides 0 (go on) and a code (stop): the rest of the registration is
 * passed over. */
constexpr int kSkipRegistration = 1;

/* One integer read on the shared session, in a transaction of its own: what it reads is as it
 * is now, and the asking session there is the one that holds this connection's liveness
 * lock. 0, or the code (recorded). */
int shared_int(DB_CONTEXT* ctx, const std::string& sql, int32_t* out)
{
    DB_SDA q{};
    int16_t indicator = 0;
    *out = 0;
    // Each step below runs only while rc is 0, so a failure at any point falls through to the one
    // place that reads the error and frees q.
    int rc = db_sda_init_shared(ctx, &q);
    q.wanted_defines = 1;
    if (rc == 0)
        rc = db_sda_prepare_stmt(&q, sql.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(&q, 1, out, sizeof *out, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q, 1, DB_EXEC_EXACT);
    // The error is copied out of q before q is freed, because it is looked at only after the
    // cleanup.
    const DB_ORACLE_ERROR failure = db_sda_oci_error(&q);
    db_sda_free(&q);
    if (rc == 0) {
        // An indicator of -1 marks an SQL NULL, which reads as 0.
        if (indicator == -1)
            *out = 0;
        return 0;
    }
    // Without a native error nothing is written, so whatever the connection has recorded already
    // stays. The caller gets VX_DBMS_ERROR whichever step failed. A query without a row would end
    // here as well; both callers select count(*), which gives exactly one row.
    if (failure.native != 0)
        db_ctx_set_dbms_error(ctx, failure);
    return VX_DBMS_ERROR;
}

/* The live server connections besides the caller's own (its liveness lock is its shared
 * session's, which asks). */
int live_connections(DB_CONTEXT* ctx, int32_t* count)
{
    const std::string admin = ctx->admin_schema;
    // A row of process_information alone does not make a server live: it counts only when another
    // session holds the lock belonging to its zyl_id.
    return shared_int(ctx,
                      "SELECT count(*)::int FROM " + admin + ".process_information p WHERE " +
                          db_server_lock_held_elsewhere_sql(admin, "p.zyl_id"),
                      count);
}


// One run of the upgrade. The checks come first, then each registration passes through its steps.
// The steps answer 0 to go on, kSkipRegistration to leave the current registration, or a code that
// ends the run. The steps share the context and the current user's name, which run() fills before
// any of them reads it.
class Upgrade {
  public:
    // Any non-zero instance means the upgrade covers the tables of all owners; 0 limits it to the
    // current user's.
    Upgrade(DB_CONTEXT* ctx, int32_t instance) : ctx_(ctx), instance_(instance != 0) {}

    int run()
    {
        // Needed before the registrations: the owner comparison and the layer and raster column
        // lookups all use this name.
        DB_instance_get_current_user(ctx_, user_);
        db_upgrade_log_open(instance_ ? 1 : 0);
        int rc = 0;
        {
            HoldCommits hold(ctx_); /* the instance lock lasts until the end */
            // The privileges are tested only for an instance-wide run. A run for one user passes
            // over the registrations of other owners.
            rc = instance_ ? privileges() : 0;
            if (rc == 0)
                rc = idle_instance();
            if (rc == 0)
                rc = db_upgrade_layer_cache(ctx_);
            if (rc == 0)
                rc = registrations();
        }
        // Stands after the inner block, so hold has been destroyed by now. It is also reached when
        // a step failed. The commit's own code is returned only if every step gave 0, so the first
        // failure is the one the caller sees.
        const int ended = db_commit(ctx_);
        db_upgrade_log_close();
        return rc != 0 ? rc : ended;
    }

  private:
    int privileges()
    {
        const int rc = DBS_special_privileges_check(ctx_);
        if (rc != 0) {
            db_upgrade_log("Check for special privileges failed with error %d.\n", rc);
            return rc;
        }
        db_upgrade_log("Successfully tested for required special privileges.\n");
        return 0;
    }

    // A locked instance and live servers both come back as VX_LOCK_CONFLICT; only the log line
    // tells them apart. The lock is taken before the connections are counted and is held through
    // the rest of the run.
    int idle_instance()
    {
        int rc = DB_instance_lock(ctx_);
        if (rc == VX_LOCK_CONFLICT) {
            db_upgrade_log("Instance is locked by another session, try again later.\n");
            return rc;
        }
        if (rc != 0 && rc != -1) /* -1: an instance without its release table */
            return rc;
        int32_t live = 0;
        if ((rc = live_connections(ctx_, &live)) != 0) {
            db_upgrade_log("Error %d in counting the live server connections.\n", rc);
            return rc;
        }
        if (live > 0) {
            db_upgrade_log("%d server connections are alive, shut them down and try again.\n",
                           live);
            return VX_LOCK_CONFLICT;
        }
        return 0;
    }

    int registrations()
    {
        // The whole list is read before the first registration is handled, so the steps work on
        // this copy and not on an open query.
        std::vector<REGISTRATION> all;
        int rc = db_registration_read_all(ctx_, &all);
        for (size_t i = 0; rc == 0 && i < all.size(); ++i) {
            // A skip ends only this registration, so it is turned back into 0 here. Any other
            // non-zero code ends the loop through its condition and becomes the result of the
            // upgrade.
            rc = registration(all[i]);
            if (rc == kSkipRegistration)
                rc = 0;
        }
        return rc;
    }

    // The order matters: the view is dropped before the row id sequence is replaced and made again
    // only after that step gave 0. Each later step tests rc == 0, so a code and kSkipRegistration
    // alike pass over everything below them.
    int registration(const REGISTRATION& r)
    {
        const int32_t flags = r.object_flags;
        db_upgrade_log_scan_found(r);
        // Owner names are compared without regard to case. A foreign table is logged and answered
        // with 0, as it is no error.
        if (!instance_ && strcasecmp(r.owner, user_) != 0) {
            db_upgrade_log("Not upgrading %s.%s (%d), not owner and not performing global "
                           "upgrade.\n",
                           r.owner, r.table_name, r.registration_id);
            return 0;
        }
        const bool view = r.imv_view_name[0] != '\0';
        if (view)
            drop_view(r);
        int rc = (flags & kRowIdsBySystem) ? row_ids(r) : 0;
        if (rc == 0 && view)
            rc = recreate_view(r);
        if (rc == 0 && (flags & kLayer))
            rc = layer(r);
        if (rc == 0 && (flags & kRasterColumn))
            rc = raster_column(r);
        return rc;
    }

    void drop_view(const REGISTRATION& r)
    {
        db_upgrade_log("Table %s.%s (%d) has multiversioned view %s.%s\n", r.owner, r.table_name,
                       r.registration_id, r.owner, r.imv_view_name);
        // A failure is only logged and the registration goes on, unlike in recreate_view, where
        // the code stops the upgrade.
        const int rc = DB_registered_table_delete_imv_view(ctx_, &r);
        if (rc == 0)
            db_upgrade_log("Successfully deleted MV-view %s.%s\n", r.owner, r.imv_view_name);
        else
            db_upgrade_log("Error %d in deleting MV-view %s.%s\n", rc, r.owner, r.imv_view_name);
    }

    int recreate_view(const REGISTRATION& r)
    {
        const int rc = DB_registered_table_create_imv_view(ctx_, &r);
        if (rc != 0) {
            db_upgrade_log("Error %d when recreating MV-view %s.%s for table %s.%s (%d)\n", rc,
                           r.owner, r.imv_view_name, r.owner, r.table_name, r.registration_id);
            return rc;
        }
        db_upgrade_log("Successfully recreated MV-view %s.%s for table %s.%s (%d)\n", r.owner,
                       r.imv_view_name, r.owner, r.table_name, r.registration_id);
        return 0;
    }

    /* 1 when the sequence exists, 0 when missing, else the code. */
    int sequence_exists(const std::string& name)
    {
        const int rc = db_sequence_exists(ctx_, name.c_str());
        if (rc == DB_SEQUENCE_MISSING) {
            // A missing sequence is an expected answer here, so the error recorded for it is
            // cleared and does not outlive the test. Other failures keep theirs.
            db_ctx_clear_error(ctx_);
            return 0;
        }
        // Callers tell the answers apart by sign: 1 exists, 0 missing, below 0 a failure.
        return rc == 0 ? 1 : rc;
    }

    /* Creates a sequence from start as the servers make theirs (-401: one of the name). */
    int create_sequence(const std::string& name, int32_t start, int32_t increment)
    {
        // No CYCLE. An increment of 1 asks for no cache (1), any other for the default (-1): a
        // layer's sequence with increment 10 is made with the default cache, a raster id sequence
        // with increment 1 without one.
        return db_sequence_create(ctx_, name.c_str(), static_cast<uint32_t>(start), increment,
                                  DB_SEQUENCE_MAX, 0, increment == 1 ? 1 : -1);
    }

    /* exists of a sequence's test (1, 0, or a code) with its line: the found line, or
     * "Error <code> " and the failure's words. */
    static int told_exists(int exists, const std::string& found, const std::string& failed)
    {
        // 0 writes no line, because the caller then goes on to create the sequence and that step
        // has lines of its own.
        if (exists == 1)
            db_upgrade_log("%s", found.c_str());
        else if (exists < 0)
            db_upgrade_log("Error %d %s", exists, failed.c_str());
        return exists;
    }

    /* The largest id of object id by read, widened. */
    int max_of(int (*read)(DB_CONTEXT*, int32_t, int32_t*), int32_t id, int64_t* max)
    {
        // The reader fills an int32 while DbUpgradeIdCalls::max wants an int64. That width also
        // holds the uint32 row ids of row_ids, up to 4294967295, without a change of sign.
        int32_t found = 0;
        const int rc = read(ctx_, id, &found);
        *max = found;
        return rc;
    }

    // Unlike the layer and raster steps, which keep a sequence they find, this one drops it and
    // makes it anew, so the start is worked out again from the row ids in the table.
    int row_ids(const REGISTRATION& r)
    {
        const char *o = r.owner, *t = r.table_name;
        const int32_t n = r.registration_id;
        std::string name;
        int rc = db_rowid_sequence_name(ctx_, &r, &name);
        // A failure to build the name takes the place of the test's answer, so both kinds of
        // failure share the log line and the return below.
        const int exists = rc == 0 ? sequence_exists(name) : rc;
        if (exists < 0) {
            db_upgrade_log("Error %d while testing the existence of sequence %s for table %s.%s "
                           "(%d)\n",
                           exists, name.c_str(), o, t, n);
            return exists;
        }
        if (exists == 1) {
            db_upgrade_log("Deleting existing sequence %s for table %s.%s (%d).\n", name.c_str(), o,
                           t, n);
            if ((rc = db_sequence_drop(ctx_, name.c_str())) != 0) {
                db_upgrade_log("Unable to delete existing sequence %s for table %s.%s (%d).\n  "
                               "Error is %d\n",
                               name.c_str(), o, t, n, rc);
                return rc;
            }
            db_rowid_fragments_drain(ctx_, n); /* ranges of the old sequence: never handed out */
        }
        // The created and not_created texts break off before their number, since the starting id
        // and the error code are known only once the step runs.
        DbUpgradeIdLines lines;
        // For a multiversioned table the row ids may also lie in its A table, so the line names
        // both: registration 12 of owner gis gives gis.A12.
        lines.missing = (r.object_flags & kMultiversioned)
                            ? db_upgrade_text("Either %s.%s or %s.A%d not found.\n", o, t, o, n)
                            : db_upgrade_text("Table %s.%snot found.\n", o, t);
        lines.max_failed = db_upgrade_text("in determining max row id (%s) for table %s.%s (%d)\n",
                                           r.rowid_column, o, t, n);
        lines.created = db_upgrade_text("Sequence %s successfully created for table %s.%s (%d) "
                                        "with a starting id of ",
                                        name.c_str(), o, t, n);
        lines.not_created = db_upgrade_text(
            "Unable to create sequence %s for table %s.%s (%d), error = ", name.c_str(), o, t, n);
        // The lambdas capture locals of this method by reference, so they may be called only until
        // it returns. The id step receives them in the return statement, while those locals still
        // exist.
        DbUpgradeIdCalls calls;
        calls.max = [&](int64_t* max) {
            uint32_t found = 0;
            const int code = DB_registered_table_get_max_rowid(ctx_, &r, &found);
            *max = found;
            return code;
        };
        calls.create = [&](int32_t start) {
            // The increment is the one wanted for this registration and not a fixed number;
            // through create_sequence it decides the cache as well.
            return create_sequence(name, start, db_rowid_increment_wanted(&r));
        };
        return db_upgrade_id_step(ctx_, r, r.minimum_id, lines, calls);
    }

    int layer(const REGISTRATION& r)
    {
        char name[DB_NAME_TEXT_SIZE];
        DB_table_make_name(nullptr, r.owner, r.table_name, name);
        LAYER* l = nullptr;
        int rc = DB_layer_get_info_by_table_name(ctx_, nullptr, name, nullptr, user_, &l);
        // A lookup that gives 0 but no layer is handled like a failed one; the line then shows
        // error = 0.
        if (rc != 0 || l == nullptr) {
            db_upgrade_log("Unable to fetch layer description for table %s (%d), error = %d\n",
                           name, r.registration_id, rc);
            // The failure is settled by passing over the registration, so its error must not stay
            // in the connection. The skip also leaves out the raster column step.
            db_ctx_clear_error(ctx_);
            return kSkipRegistration;
        }
        const char* column = l->spatial_column;
        const int32_t id = l->layer_id;
        // External and normalized layers need no feature id sequence. They answer 0 and not a
        // skip, so the raster column of the same table is still handled.
        if (l->eflags & VX_EFLAG_STORAGE_EXTERNAL) {
            db_upgrade_log("Layer %s,%s (%d) is a spatial type layer, no sequence is required.\n",
                           name, column, id);
            return 0;
        }
        if (l->eflags & VX_EFLAG_STORAGE_NORMALIZED) {
            db_upgrade_log("Layer %s,%s (%d) is a normalized layer, no sequence is required.\n",
                           name, column, id);
            return 0;
        }
        std::string sequence;
        rc = db_layer_fid_sequence_name(ctx_, l, &sequence);
        // A name that cannot be built is reported through the same error line as a failed
        // existence test.
        const int exists = told_exists(
            rc == 0 ? sequence_exists(sequence) : rc,
            db_upgrade_text("Sequence %s for layer %s,%s (%d) already exists.\n",
                            sequence.c_str(), name, column, id),
            db_upgrade_text("while testing the existence of sequence  %s for layer %s,%s (%d)\n",
                            sequence.c_str(), name, column, id));
        // The 1 for an existing sequence must not be returned as it is: it has the value of
        // kSkipRegistration and would leave out the raster column step.
        if (exists != 0)
            return exists == 1 ? 0 : exists;
        DbUpgradeIdLines lines;
        // The feature table is named after the layer id: layer 7 of owner gis gives gis.F7.
        lines.missing = db_upgrade_text("Table %s.F%d not found.\n", l->owner, id);
        lines.max_failed =
            db_upgrade_text("in determining max FID for layer %s,%s (%d)\n", name, column, id);
        lines.created = db_upgrade_text("Sequence %s successfully created for layer %s,%s (%d) "
                                        "with a starting id of ",
                                        sequence.c_str(), name, column, id);
        lines.not_created =
            db_upgrade_text("Unable to create sequence %s for layer %s,%s (%d), error = ",
                            sequence.c_str(), name, column, id);
        DbUpgradeIdCalls calls;
        calls.max = [&](int64_t* max) { return max_of(DB_layer_get_max_fid, id, max); };
        // Each value stands for a block of DB_FID_BLOCK ids, so the sequence steps by 10: a start
        // of 101 covers 101 to 110 and the next value is 111.
        calls.create = [&](int32_t start) {
            return create_sequence(sequence, start, DB_FID_BLOCK);
        };
        return db_upgrade_id_step(ctx_, r, l->minimum_id, lines, calls);
    }

    /* The words of the raster-id and band-id steps' lines. */
    struct RasterKind {
        int32_t kind;
        const char* what;      /* "Sequence" or "Raster band sequence" */
        const char* test_what; /* "sequence" or "raster band sequence" */
        const char* table;     /* "ZYL_RAS" or "ZYL_BND" */
        const char* max_what;  /* "raster id" or "raster band id" */
        const char* created;   /* the success line's first words */
        // True for raster ids, whose step receives the column's minimum_id; band ids pass 0
        // instead.
        bool raise_to_minimum;
    };

    int raster_column(const REGISTRATION& r)
    {
        char name[DB_NAME_TEXT_SIZE];
        DB_table_make_name(nullptr, r.owner, r.table_name, name);
        VX_RASCOLINFO info{};
        int rc = DB_rastercolumn_get_info_by_name(ctx_, nullptr, name, nullptr, user_, &info);
        // Done before rc is tested, so no return below has to release it. The pointer is then
        // cleared because info is still passed on to raster_sequence.
        QmCoordRefFree(info.coordref); /* the ids and names are used */
        info.coordref = nullptr;
        if (rc != 0) {
            db_upgrade_log("Unable to fetch raster column description for table  %s (%d), "
                           "error = %d\n",
                           name, r.registration_id, rc);
            // As in layer(), an unreadable description costs only this registration, and its error
            // is cleared.
            db_ctx_clear_error(ctx_);
            return kSkipRegistration;
        }
        static const RasterKind kinds[] = {
            {DB_RASTER_IDS, "Sequence", "sequence", "ZYL_RAS", "raster id", "Sequence", true},
            {DB_RASTERBAND_IDS, "Raster band sequence", "raster band sequence", "ZYL_BND",
             "raster band id", "Raster abnd sequence", false},
        };
        // Raster ids come first; a code from them returns before the band ids are tried and stops
        // the upgrade.
        for (const RasterKind& k : kinds)
            if ((rc = raster_sequence(r, info, name, k)) != 0)
                return rc;
        return 0;
    }

    int raster_sequence(const REGISTRATION& reg, const VX_RASCOLINFO& c, const char* name,
                        const RasterKind& k)
    {
        const int32_t id = c.rastercolumn_id;
        const char* column = c.raster_column;
        std::string sequence;
        const int rc = db_raster_sequence_name(ctx_, &c, k.kind, &sequence);
        const int exists = told_exists(
            rc == 0 ? sequence_exists(sequence) : rc,
            db_upgrade_text("%s %s for raster column %s,%s (%d) already exists.\n", k.what,
                            sequence.c_str(), name, column, id),
            db_upgrade_text("while testing the existence of %s %s for raster column %s,%s "
                            "(%d)\n",
                            k.test_what, sequence.c_str(), name, column, id));
        // An existing sequence answers 0, so the loop in raster_column goes on to the next kind. A
        // 1 would end it there and be taken for a skip.
        if (exists != 0)
            return exists == 1 ? 0 : exists;
        DbUpgradeIdLines lines;
        // The table name joins the kind's table and the column id: id 5 of owner gis gives
        // gis.ZYL_RAS_5 or gis.ZYL_BND_5.
        lines.missing = db_upgrade_text("Table %s.%s_%d not found.\n", c.owner, k.table, id);
        lines.max_failed = db_upgrade_text("in determining max %s for raster column %s,%s (%d)\n",
                                           k.max_what, name, column, id);
        lines.created = db_upgrade_text("%s %s successfully created for raster column %s,%s (%d) "
                                        "with a starting id of ",
                                        k.created, sequence.c_str(), name, column, id);
        lines.not_created =
            db_upgrade_text("Unable to create %s %s for raster column %s,%s (%d), error = ",
                            k.test_what, sequence.c_str(), name, column, id);
        DbUpgradeIdCalls calls;
        // Both readers have the same signature, so max_of serves either and only the function
        // passed differs.
        calls.max = [&](int64_t* max) {
            return max_of(k.kind == DB_RASTER_IDS ? DB_raster_get_max_id
                                                  : DB_rasterband_get_max_id,
                          id, max);
        };
        // Each value is a single id here, not the first of a block, hence the increment of 1 and,
        // through create_sequence, no cache.
        calls.create = [&](int32_t start) { return create_sequence(sequence, start, 1); };
        return db_upgrade_id_step(ctx_, reg, k.raise_to_minimum ? c.minimum_id : 0, lines,
                                  calls);
    }

    // Borrowed from the caller of DBS_convert, never freed here.
    DB_CONTEXT* ctx_;
    bool instance_;
    char user_[DB_NAME_TEXT_SIZE] = "";
};

} // namespace

// More than a test: when it answers true it has also cleared the recorded error. For any other rc
// the error stays for the caller to report.
bool db_upgrade_table_missing(DB_CONTEXT* ctx, int rc)
{
    if (rc != VX_TABLE_NOT_FOUND)
        return false;
    db_ctx_clear_error(ctx);
    return true;
}

int db_upgrade_create_failure(int rc, const REGISTRATION&)
{
    // The existence test and the CREATE are separate statements on an autocommit session, so
    // another session can make the sequence in between. That gives -401 and counts as success; -51
    // and other codes pass unchanged.
    return rc == DB_SEQUENCE_EXISTS ? 0 : rc; /* a sequence of the name counts as made */
}

int DBS_special_privileges_check(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const std::string list = kPrivilegeList;
        // UNION drops duplicates, so a privilege held both directly and through a role counts
        // once. With UNION ALL, nine privileges of which one is held both ways would also give 10
        // and pass.
        const std::string sql = "SELECT count(*)::int FROM (SELECT privilege FROM " +
                                db_dictionary_name(ctx, "user_sys_privs") + " WHERE privilege IN " +
                                list + " UNION SELECT privilege FROM " +
                                db_dictionary_name(ctx, "role_sys_privs") + " WHERE privilege IN " +
                                list + ") p";
        int32_t held = 0;
        const int rc = shared_int(ctx, sql, &held);
        if (rc != 0)
            return rc;
        // The count cannot exceed the ten names of the list, so anything but equality means at
        // least one privilege is missing.
        return held == kPrivilegesNeeded ? 0 : VX_NO_PERMISSIONS;
    });
}

int DBS_convert(DB_CONTEXT* ctx, int32_t instance)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // The Upgrade object lives for this one call, so nothing is carried over from one run to the
    // next.
    return db_guard([&]() -> int { return Upgrade(ctx, instance).run(); });
}
