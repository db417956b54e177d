/*
 * db/sqlserver/dbs_upgrade.cpp
 *    Upgrade of an older instance: missing id generators of the registered tables and primary
 *    keys in place of the old unique indexes, told to the upgrade log (db/common/dbs_upgrade.h).
 *
 * INTERFACE ROUTINES
 *    db_upgrade_convert, db_upgrade_feature_key, db_upgrade_spatial_index_key,
 *    db_upgrade_versioned_keys, db_upgrade_raster_keys
 *
 * NOTES
 *    A registration is handled in steps (row ids, layer, versioning, raster column); each step
 *    goes on, skips the rest of the registration (a missing table, an unreadable layer), or
 *    stops the upgrade with its error.
 *
 *    An instance upgrade needs a superuser or the instance's administrator (the owner of the
 *    admin schema). The rights to create tables, procedures, views and functions are one
 *    right here, CREATE on the schema, granted once per schema.
 *
 *    A key counts as made when PostgreSQL answers that the table has a primary key already
 *    (native 1779). When the old key was dropped and the new one cannot be made, the old
 *    unique index is made again, so no table is left without a key.
 *
 *    Names reach SQL text only as checked identifiers: the parts of the stored registration
 *    are checked before any statement is built.
 */
#include "db/sqlserver/dbs_upgrade.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtable_io.h"
#include "geom/qmgeom.h"

namespace {

/* Registration flags. */
constexpr int32_t kRowIdsBySystem = 0x2;
// The flag bits are tested one by one, so one registration can take several steps: object_flags
// 0x4C holds 0x40, 0x8 and 0x4 and passes through the layer, versioning and raster steps in that
// order.
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kRasterColumn = 0x40;
// This bit starts no step of its own; it only ends the layer step before the keys are made.
constexpr int32_t kView = 0x80;

/* Natives that mean the key is there already: a primary key exists, the constraint was not
 * made. */
constexpr int32_t kHasPrimaryKey = 1779;
constexpr int32_t kConstraintNotCreated = 1750;

/* A step's answer besides 0 (go on) and an error (stop): the rest of the registration is
 * passed over. */
constexpr int kSkipRegistration = 1;

constexpr int kTableNotFound = -37;
constexpr int kIndexNotFound = -64;
constexpr int kAlreadyExists = -62;
constexpr int kBadKeyword = -87;
// The registry scan's normal end, which scan() turns into 0.
constexpr int kStreamFinished = -4;

/* ---- statements ---- */

bool key_is_there(DB_CONTEXT* ctx)
{
    // This looks at the last error kept in the context, not at a return code. Callers therefore
    // clear the error before the statement they ask about; a 1779 left from an earlier statement
    // would make a real failure pass as success.
    const int32_t native = DB_instance_get_xerr(ctx).ext_error;
    return native == kHasPrimaryKey || native == kConstraintNotCreated;
}

// Inside the class Upgrade the member run() hides this function, so methods there call
// db_execute_immediate directly.
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate_str(ctx, sql.c_str(), 1, 1);
}

// The last part of a qualified name.
std::string last_part(const std::string& name)
{
    // "db.owner.t_7" gives "t_7"; a name without a dot is returned whole.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Adds the primary key; when that fails for another reason than an existing key, the old
// unique index is made again (its result ignored) and the error of the key returned.
int add_key_or_restore(DB_CONTEXT* ctx, const std::string& table, const std::string& key,
                       const char* columns, const std::string& old_index, bool use_clause,
                       const char* stored_clause)
{
    // Two clauses are needed because the statements differ: the constraint form goes with ADD
    // PRIMARY KEY, the index form with the CREATE UNIQUE INDEX that puts the old index back.
    std::string key_clause, index_clause;
    int rc =
        db_storage_clause_suffix(use_clause, stored_clause, DB_CLAUSE_CONSTRAINT, &key_clause);
    if (rc == 0)
        rc = db_storage_clause_suffix(use_clause, stored_clause, DB_CLAUSE_INDEX, &index_clause);
    if (rc != 0)
        return rc;
    // From here on key_is_there must see the error of this ALTER and no other.
    db_ctx_clear_error(ctx);
    rc = run(ctx, "ALTER TABLE " + table + " ADD CONSTRAINT " + key + " PRIMARY KEY " +
                      columns + key_clause);
    // A refused ALTER that means "key exists" is a success for the caller, so its error is wiped
    // along with the 0 that is returned.
    if (rc == 0 || key_is_there(ctx)) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    // The CREATE INDEX below can overwrite the context's error. The copy is put back afterwards,
    // so that the caller reads why the key failed and not how the restoring went.
    const VX_ERROR saved = DB_instance_get_xerr(ctx);
    run(ctx, "CREATE UNIQUE INDEX " + old_index + " ON " + table + " " + columns + index_clause);
    ctx->error = saved;
    return rc;
}

// Adds the primary key; another failure than an existing key gets the key's name appended.
int add_key(DB_CONTEXT* ctx, const std::string& table, const std::string& key,
            const char* columns, const char* stored_clause)
{
    // Unlike add_key_or_restore, this makes no index when the key fails; it returns the failing
    // code, and the context's error text names the key.
    std::string clause;
    int rc = db_storage_clause_suffix(true, stored_clause, DB_CLAUSE_CONSTRAINT, &clause);
    if (rc != 0)
        return rc;
    db_ctx_clear_error(ctx);
    rc = run(ctx, "ALTER TABLE " + table + " ADD CONSTRAINT " + key + " PRIMARY KEY " + columns +
                      clause);
    if (rc == 0 || key_is_there(ctx)) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    db_ctx_append_error_text(ctx, key.c_str());
    return rc;
}

// 1 when table's primary key is the constraint key, 0 when not (or the table is unreadable).
bool has_primary_key_named(DB_CONTEXT* ctx, const std::string& table, const std::string& key)
{
    // PostgreSQL folds unquoted names to lower case when a constraint is created, and conname is
    // compared exactly, so the key's name must be folded in the same way before it is looked up.
    std::string lowered;
    if (db_lower_identifier(key.c_str(), &lowered) != 0)
        return false;
    int32_t found = 0;
    // The regclass cast raises an error when the table does not exist. That arrives as a non-zero
    // code and is answered with false, which is why the error is cleared whatever the outcome.
    const std::string sql = "SELECT count(*)::int FROM pg_catalog.pg_constraint WHERE conrelid = '" +
                            table + "'::regclass AND contype = 'p' AND conname = '" + lowered +
                            "'";
    const int rc = db_select_int(ctx, sql.c_str(), &found);
    db_ctx_clear_error(ctx);
    return rc == 0 && found > 0;
}

// Replaces a layer's old unique index by a primary key. For layer 12 the feature table loses
// f12_uk1 and gains f12_pk on (fid); the spatial index table loses s12_ix1 and gains s12_pk on its
// seven columns. If the key is refused, add_key_or_restore makes the index again under its old
// name.
int layer_key(DB_CONTEXT* ctx, const DB_LAYER_STORAGE_CONFIG* config, const LAYER* layer,
              bool feature)
{
    if (ctx == nullptr || config == nullptr || layer == nullptr)
        return -65;
    char table[DB_NAME_TEXT_SIZE];
    if (feature)
        db_feature_table_name(ctx, nullptr, layer->layer_id, table);
    else
        db_spatial_index_table_name(ctx, nullptr, layer->layer_id, table);
    const std::string id = std::to_string(layer->layer_id);
    const std::string old_index = (feature ? "f" : "s") + id + (feature ? "_uk1" : "_ix1");
    // The result is ignored on purpose of the flow: a layer whose old index is already gone still
    // has to reach the key step below.
    DB_table_drop_index(ctx, table, old_index.c_str());
    const std::string key = (feature ? "f" : "s") + id + "_pk";
    const char* columns = feature ? "(fid)" : "(gx,gy,eminx,eminy,emaxx,emaxy,sp_fid)";
    // The stored clause is asked for only with a score above 0; the config text passed along is
    // the one of the table being keyed.
    return add_key_or_restore(ctx, table, key, columns, old_index, config->score > 0,
                              feature ? config->f_index_fid : config->s_index_all);
}

/* ---- the upgrade of the registrations ---- */

const char* const kKeywordHint =
    "ZYL_dbtune table may not have correct keyword '%s'.\nIf the keyword is not in the "
    "ZYL_dbtune table, make sure ZYLHOME\\etc contains correct dbtune.zyl. \nEither reload the "
    "ZYL_dbtune table using zyldbtune or drop ZYL_dbtune. Run zylsetup again.";

// One upgrade run. It borrows the context, which must outlive it, and keeps what the steps share:
// whether the whole instance is upgraded, the current user, and whether the registry scan is still
// open. run() is the only entry; it fills user_ before the scan, because the ownership test and
// the layer and raster look-ups read it.
class Upgrade {
public:
    Upgrade(DB_CONTEXT* ctx, int32_t instance) : ctx_(ctx), instance_(instance != 0) {}

    // Each stage runs only when the one before it returned 0, but an error still flows down to the
    // end of the scan and the closing of the log instead of returning early.
    int run()
    {
        DB_instance_get_current_user(ctx_, user_);
        db_upgrade_log_open(instance_ ? 1 : 0);
        int rc = instance_ ? instance_checks() : 0;
        if (rc == 0)
            rc = db_upgrade_layer_cache(ctx_);
        if (rc == 0)
            rc = scan();
        // Still set only when a registration stopped the scan midway; a scan that ran to its end
        // has cleared the flag itself.
        if (scan_open_)
            end_scan();
        db_upgrade_log_close();
        return rc;
    }

private:
    // Two things stop an instance upgrade here: a user without the administrator's standing (-25)
    // and a failed change of database. A grant that fails, or a server kind that cannot be read,
    // is only logged.
    int instance_checks()
    {
        if (!is_administrator()) {
            db_upgrade_log("User is not sa or dbo, and attempting to upgrade entire instance.\n");
            return -25;
        }
        db_upgrade_log("Successfully tested for required special privileges.\n");
        // Starts empty, so if no name is written use_database finds an empty one and stays in the
        // current database.
        char database[DB_NAME_TEXT_SIZE] = "";
        DB_instance_get_admin_database(ctx_, database);
        int rc = use_database(database);
        if (rc != 0)
            return rc;
        char admin[DB_NAME_TEXT_SIZE] = "";
        DB_instance_get_admin_user(ctx_, admin);
        // The admin name serves as both schema and login. One grant stands for all the rights, so
        // one failure writes the three log lines below, and a fourth for functions when the server
        // kind is 2 or more.
        const bool granted = grant_create(admin, admin) == 0;
        if (!granted) {
            for (const char* right : {"create table", "create procedure", "create view"})
                db_upgrade_log("Failed to grant '%s' permission to user %s in database zyl.\n",
                               right, admin);
        }
        int32_t kind = 0;
        if (db_get_server_version_kind(ctx_, &kind) != 0) {
            // Not knowing the kind is no reason to stop, so the error is dropped before the
            // upgrade goes on.
            db_ctx_clear_error(ctx_);
            db_upgrade_log("Unable to determine SQL Server release, not granting 'create "
                           "function' to user %s\n",
                           admin);
        } else if (kind >= 2 && !granted) {
            db_upgrade_log("Failed to grant 'create function' permission to user %s in database "
                           "zyl.\n",
                           admin);
        }
        return 0;
    }

    // A superuser, or the owner of the admin schema.
    bool is_administrator()
    {
        // An empty admin_schema stands for "zyl". The name is lowered because nspname is compared
        // exactly, and a name that cannot be lowered answers false.
        std::string admin;
        if (db_lower_identifier(ctx_->admin_schema[0] != '\0' ? ctx_->admin_schema : "zyl",
                                &admin) != 0)
            return false;
        int32_t yes = 0;
        // current_user is the role in effect, so after a SET ROLE that role is judged and not the
        // login. The boolean is cast to int to be read by db_select_int as 1 or 0.
        const std::string sql =
            "SELECT (r.rolsuper OR EXISTS (SELECT 1 FROM pg_catalog.pg_namespace n WHERE "
            "n.nspname = '" + admin + "' AND n.nspowner = r.oid))::int FROM pg_catalog.pg_roles r "
            "WHERE r.rolname = current_user";
        // A failed query counts as "not the administrator": the upgrade is then refused rather
        // than started on a guess.
        const int rc = db_select_int(ctx_, sql.c_str(), &yes);
        db_ctx_clear_error(ctx_);
        return rc == 0 && yes == 1;
    }

    // CREATE on the schema: the one right that covers tables, procedures, views and functions.
    // A grant that cannot apply or changes nothing is not tried (0, as after a grant): no login
    // of that name (the admin's own rows name the admin schema, not a login), no such schema,
    // or the right is there already.
    int grant_create(const char* schema, const char* user)
    {
        // The lowered forms serve twice: as exact matches for rolname and nspname in the look-up,
        // and as the names spliced into the GRANT.
        std::string s, u;
        if (db_lower_identifier(schema, &s) != 0 || db_lower_identifier(user, &u) != 0)
            return -66;
        PgResult needed;
        // $1 is the user and $2 the schema. The answer is 1 only when both exist and the right is
        // missing.
        const int looked = db_query_params(
            ctx_,
            /* CASE, so that the right is asked of a role and schema known to be there */
            "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1) "
            "OR NOT EXISTS (SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $2) THEN 0 "
            "WHEN pg_catalog.has_schema_privilege($1, $2, 'CREATE') THEN 0 ELSE 1 END",
            &needed, {u.c_str(), s.c_str()});
        // Only a clear "0" ends the work here. When the look-up itself fails the GRANT is tried
        // all the same, and its result decides.
        if (looked == 0 && PQntuples(needed.get()) == 1 &&
            std::strcmp(PQgetvalue(needed.get(), 0, 0), "0") == 0)
            return 0;
        const std::string sql = "GRANT CREATE ON SCHEMA " + s + " TO " + u;
        const int rc = db_execute_immediate(ctx_, sql.c_str(), 1, 1);
        // Callers act on the returned code alone and go on after a failure, so no error may stay
        // behind in the context.
        db_ctx_clear_error(ctx_);
        return rc;
    }

    // Steps call this right before they work in a registration's database, since an earlier
    // registration may have left the session in another one. An empty name means "stay", and a
    // name equal to the current one costs no switch.
    int use_database(const char* database)
    {
        if (database == nullptr || database[0] == '\0' ||
            db_name_compare(ctx_, database, ctx_->current_database) == 0)
            return 0;
        return DB_database_use(ctx_, database);
    }

    // Walks the registry with one cursor kept in the context: the call with 1 fetches the first
    // row, calls with 0 the following ones. The first registration that returns a real error ends
    // the walk with that error.
    int scan()
    {
        REGISTRATION r{};
        int rc = DB_registration_scan(ctx_, 1, &r);
        scan_open_ = rc == 0;
        while (rc == 0) {
            rc = registration(r);
            // A skip concerns one registration only. Left as 1 it would end the scan and come out
            // of the upgrade as its result.
            if (rc == kSkipRegistration)
                rc = 0;
            if (rc != 0)
                return rc;
            // The record is emptied before each fetch, so nothing of the previous registration can
            // show through in a field the fetch leaves alone.
            r = REGISTRATION{};
            rc = DB_registration_scan(ctx_, 0, &r);
        }
        // Reached only when a fetch returned non-zero, at the end or by an error; run() then does
        // not reset the cursor.
        scan_open_ = false;
        return rc == kStreamFinished ? 0 : rc;
    }

    // Gives up a scan that was left in the middle. The cursor and its open mark belong to the
    // context and outlive this object, so both are put back here.
    void end_scan()
    {
        if (ctx_->registry_scan != nullptr)
            ctx_->registry_scan->m_Reset();
        ctx_->registry_scan_open = 0;
        scan_open_ = false;
    }

    // Takes one registration through its steps in a fixed order. Each step asks for rc == 0, so an
    // error and kSkipRegistration, being non-zero, both pass over all later steps; scan() tells
    // the two apart.
    int registration(const REGISTRATION& r)
    {
        const int32_t flags = r.object_flags;
        db_upgrade_log_scan_found(r);
        // Without an instance upgrade only the user's own tables are handled. Another owner's
        // table is logged and answered 0, so the scan goes on.
        if (!instance_ && db_name_compare(ctx_, r.owner, user_) != 0) {
            db_upgrade_log("Not upgrading %s.%s.%s (%d), not owner and not performing global "
                           "upgrade.\n",
                           r.database_name, r.owner, r.table_name, r.registration_id);
            return 0;
        }
        int rc = check_names(r);
        if (rc == 0 && instance_)
            rc = owner_rights(r);
        char procedure[DB_NAME_TEXT_SIZE];
        // This one name goes to the existence checks of the row id, feature id, raster and band
        // generators alike; the kind passed with it tells them apart.
        db_get_ids_procedure_name(r.database_name, r.owner, r.registration_id, procedure);
        if (rc == 0 && (flags & kRowIdsBySystem))
            rc = row_ids(r, procedure);
        if (rc == 0 && (flags & kLayer))
            rc = layer(r, procedure);
        if (rc == 0 && (flags & kMultiversioned)) {
            // db_upgrade_versioned_keys does not change the database itself, so the switch has to
            // come first.
            rc = use_database(r.database_name);
            if (rc == 0)
                rc = db_upgrade_versioned_keys(ctx_, &r);
        }
        if (rc == 0 && (flags & kRasterColumn))
            rc = raster_column(r, procedure);
        return rc;
    }

    // The stored names reach SQL text: each must be a regular identifier.
    int check_names(const REGISTRATION& r)
    {
        // The limit is the field size less one, for the terminating zero. An empty database name
        // is let through further down, as use_database takes it to mean the current database.
        int rc = db_check_name(ctx_, r.owner, sizeof r.owner - 1);
        if (rc == 0)
            rc = db_check_name(ctx_, r.table_name, 63);
        if (rc == 0 && r.database_name[0] != '\0')
            rc = db_check_name(ctx_, r.database_name, sizeof r.database_name - 1);
        return rc;
    }

    // Runs in instance upgrades only. A failed switch of database is returned, but a refused grant
    // is logged and answered 0: the tables can still be upgraded without it.
    int owner_rights(const REGISTRATION& r)
    {
        const int rc = use_database(r.database_name);
        if (rc != 0)
            return rc;
        // The owner's name is both the schema and the login that gets the right in it.
        if (grant_create(r.owner, r.owner) != 0) {
            db_upgrade_log("Failed to grant 'create table' permission to user %s in database "
                           "%s,\n",
                           r.owner, r.database_name);
            db_upgrade_log("Failed to grant 'create procedure' permission to user %s in "
                           "database %s,\n",
                           r.owner, r.database_name);
        }
        return 0;
    }

    // Creates a generator from start (an existing one counts as made).
    int create_generator(int32_t kind, const REGISTRATION& r, int32_t start)
    {
        const int rc = db_generator_create(ctx_, kind, &r, start);
        return rc == kAlreadyExists ? 0 : rc;
    }

    /* The largest id of object id by read, widened. */
    int max_of(int (*read)(DB_CONTEXT*, int32_t, int32_t*), int32_t id, int64_t* max)
    {
        // Stays 0 when the reader writes nothing, so *max is defined even beside an error code.
        int32_t found = 0;
        const int rc = read(ctx_, id, &found);
        *max = found;
        return rc;
    }

    // Makes the row id generator when it is missing. The log texts and the calls are prepared here
    // and db_upgrade_id_step does the work with them; fid_generator and raster_generator are built
    // on the same pattern.
    int row_ids(const REGISTRATION& r, const char* procedure)
    {
        const char *d = r.database_name, *o = r.owner, *t = r.table_name;
        const int32_t n = r.registration_id;
        if (db_generator_exists(ctx_, DB_GEN_ROW_IDS, procedure)) {
            db_upgrade_log("Row id generator %s for table %s.%s.%s (%d) already exists.\n",
                           procedure, d, o, t, n);
            return 0;
        }
        // Whatever the existence check left in the context must not be taken for an error of the
        // steps that follow.
        db_ctx_clear_error(ctx_);
        DbUpgradeIdLines lines;
        // A multiversioned table has rows in two places, so the text names both: for registration
        // 12, the table itself or A12.
        lines.missing =
            (r.object_flags & kMultiversioned)
                ? db_upgrade_text("Either %s.%s.%s or %s.%s.A%d not found.\n", d, o, t, d, o, n)
                : db_upgrade_text("Table %s.%s.%s not found.\n", d, o, t);
        lines.max_failed = db_upgrade_text(
            "in determining max row id (%s) for table %s.%s.%s (%d)\n", r.rowid_column, d, o, t,
            n);
        // These texts are built before the start id or the error code is known, and so they end
        // where that number belongs.
        lines.created = db_upgrade_text("Row id generator successfully created for table "
                                        "%s.%s.%s (%d) with a starting id of ",
                                        d, o, t, n);
        lines.not_created = db_upgrade_text(
            "Unable to create row id generator for table %s.%s.%s (%d), error = ", d, o, t, n);
        // The lambdas hold references to this method's locals and arguments. They are valid only
        // because db_upgrade_id_step is called before the method returns; they must not be kept
        // longer.
        DbUpgradeIdCalls calls;
        calls.max = [&](int64_t* max) {
            // Read as unsigned and then widened, so a row id of 3000000000 keeps its value, where
            // a signed 32-bit variable would hold -1294967296.
            uint32_t found = 0;
            const int rc = DB_registered_table_get_max_rowid(ctx_, &r, &found);
            *max = found;
            return rc;
        };
        // Only the row id step sets this call; the other generator steps leave it as constructed.
        calls.ready = [&] { return use_database(d); };
        calls.create = [&](int32_t start) { return create_generator(DB_GEN_ROW_IDS, r, start); };
        return db_upgrade_id_step(ctx_, r, r.minimum_id, lines, calls);
    }

    // Handles a registration's layer: the generator of its feature ids first, then the storage
    // config, then the two keys. The order matters for views, which get the generator but return
    // before the keys.
    int layer(const REGISTRATION& r, const char* procedure)
    {
        char name[DB_NAME_TEXT_SIZE];
        DB_table_make_name(r.database_name, r.owner, r.table_name, name);
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info_by_table_name(ctx_, nullptr, name, nullptr, user_, &layer);
        // A null layer with code 0 is treated like a failed look-up. Either way the layer is
        // logged and skipped, so one unreadable layer does not stop the upgrade of the others.
        if (rc != 0 || layer == nullptr) {
            db_upgrade_log("Unable to fetch layer description for table %s (%d), error = %d\n",
                           name, r.registration_id, rc);
            db_ctx_clear_error(ctx_);
            return kSkipRegistration;
        }
        rc = fid_generator(r, *layer, name, procedure);
        if (rc != 0)
            return rc;
        // With an empty layer_config nothing is read into this object, and the key functions
        // receive it as make_unique value-initialised it.
        auto config = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
        if (layer->layer_config[0] != '\0') {
            rc = db_read_layer_config_keyword(ctx_, config.get(), layer->layer_config);
            if (rc != 0)
                return rc;
        }
        // Neither of the key functions below changes the database, so it is set here, after the
        // generator and config steps.
        if ((rc = use_database(r.database_name)) != 0)
            return rc;
        if (r.object_flags & kView)
            return 0;  // a view has no tables of its own to key
        rc = db_upgrade_feature_key(ctx_, config.get(), layer);
        return rc != 0 ? rc : db_upgrade_spatial_index_key(ctx_, config.get(), layer);
    }

    // Two ids are in play: existence and creation go by the registration, through procedure and r,
    // while the largest fid is read by layer_id. The minimum passed on is the layer's, not the
    // registration's.
    int fid_generator(const REGISTRATION& r, const LAYER& l, const char* name,
                      const char* procedure)
    {
        const char* column = l.spatial_column;
        const int32_t id = l.layer_id;
        if (db_generator_exists(ctx_, DB_GEN_FEATURE_IDS, procedure)) {
            db_upgrade_log("Fid generator %s for layer %s,%s (%d) already exists.\n", procedure,
                           name, column, id);
            return 0;
        }
        db_ctx_clear_error(ctx_);
        DbUpgradeIdLines lines;
        lines.missing =
            db_upgrade_text("Table %s.%s.F%d not found.\n", l.database_name, l.owner, id);
        lines.max_failed =
            db_upgrade_text("in determining max FID for layer %s,%s (%d)\n", name, column, id);
        lines.created = db_upgrade_text("Fid generator successfully created for layer %s,%s (%d) "
                                        "with a starting id of ",
                                        name, column, id);
        lines.not_created = db_upgrade_text(
            "Unable to create fid generator for layer %s,%s (%d), error = ", name, column, id);
        DbUpgradeIdCalls calls;
        calls.max = [&](int64_t* max) { return max_of(DB_layer_get_max_fid, id, max); };
        calls.create = [&](int32_t start) {
            return create_generator(DB_GEN_FEATURE_IDS, r, start);
        };
        return db_upgrade_id_step(ctx_, r, l.minimum_id, lines, calls);
    }

    int raster_column(const REGISTRATION& r, const char* procedure)
    {
        char name[DB_NAME_TEXT_SIZE];
        DB_table_make_name(r.database_name, r.owner, r.table_name, name);
        VX_RASCOLINFO info{};
        int rc = DB_rastercolumn_get_info_by_name(ctx_, nullptr, name, nullptr, user_, &info);
        // Ownership is taken before rc is looked at, so the coordinate reference is freed on each
        // way out, the failed look-up included. Clearing the field afterwards leaves a single
        // owner.
        std::unique_ptr<COORDREF, void (*)(COORDREF*)> coordref(info.coordref, QmCoordRefFree);
        info.coordref = nullptr;
        if (rc != 0) {
            db_upgrade_log("Unable to fetch raster column description for table  %s (%d), "
                           "error = %d\n",
                           name, r.registration_id, rc);
            // As with an unreadable layer, the failure is logged and wiped, and the scan moves on
            // to the next registration.
            db_ctx_clear_error(ctx_);
            return kSkipRegistration;
        }
        rc = raster_ids(r, info, name, procedure);
        if (rc != 0)
            return rc;
        auto config = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
        if (info.config_keyword[0] != '\0') {
            rc = db_read_raster_config_keyword(ctx_, config.get(), info.config_keyword);
            if (rc != 0)
                return rc;
        }
        // Needed before db_upgrade_raster_keys, which works in whatever database is current.
        if ((rc = use_database(r.database_name)) != 0)
            return rc;
        return db_upgrade_raster_keys(ctx_, config.get(), info.rastercolumn_id);
    }

    /* The words of the raster-id and band-id steps' lines. */
    struct RasterKind {
        int32_t kind;
        const char* generator; /* of the line of one that exists */
        const char* table;     /* "ZYL_ras" or "ZYL_bnd" */
        const char* max_what;
        const char* created;     /* the success line's first words */
        const char* not_created; /* the failure line's words after "Unable to create " */
        int (*max)(DB_CONTEXT*, int32_t, int32_t*);
        // When true, the raster column's minimum_id is passed to the id step; when false, 0 is
        // passed. Raster ids use the first, band ids the second.
        bool raise_to_minimum;
    };

    int raster_ids(const REGISTRATION& r, const VX_RASCOLINFO& c, const char* name,
                   const char* procedure)
    {
        // The entries are filled by position, so a new member of RasterKind must be added here in
        // the same place. Raster ids come before band ids, and a failure of the first leaves the
        // second untried.
        static const RasterKind kinds[] = {
            {DB_GEN_RASTER_IDS, "Raster id generator", "ZYL_ras", "raster id",
             "Raster id generator", "raster id generatorfor", DB_raster_get_max_id, true},
            {DB_GEN_RASTERBAND_IDS, "Raster band generator", "ZYL_bnd", "raster band id",
             "Raster band sequence", "raster band sequence for", DB_rasterband_get_max_id,
             false},
        };
        for (const RasterKind& k : kinds)
            if (const int rc = raster_generator(r, c, name, procedure, k); rc != 0)
                return rc;
        return 0;
    }

    int raster_generator(const REGISTRATION& r, const VX_RASCOLINFO& c, const char* name,
                         const char* procedure, const RasterKind& k)
    {
        // The column's id picks the table whose largest id is read; the generator itself is found
        // and created through the registration.
        const int32_t id = c.rastercolumn_id;
        if (db_generator_exists(ctx_, k.kind, procedure)) {
            db_upgrade_log("%s %s for raster column %s,%s (%d) already exists.\n", k.generator,
                           procedure, name, c.raster_column, id);
            return 0;
        }
        db_ctx_clear_error(ctx_);
        DbUpgradeIdLines lines;
        lines.missing = db_upgrade_text("Table %s.%s.%s_%d not found.\n", r.database_name,
                                        r.owner, k.table, id);
        lines.max_failed = db_upgrade_text("in determining max %s for raster column %s,%s (%d)\n",
                                           k.max_what, name, c.raster_column, id);
        lines.created = db_upgrade_text("%s successfully created for raster column %s,%s (%d) "
                                        "with a starting id of ",
                                        k.created, name, c.raster_column, id);
        lines.not_created =
            db_upgrade_text("Unable to create %s raster column %s,%s (%d), error = ",
                            k.not_created, name, c.raster_column, id);
        DbUpgradeIdCalls calls;
        calls.max = [&](int64_t* max) { return max_of(k.max, id, max); };
        calls.create = [&](int32_t start) { return create_generator(k.kind, r, start); };
        return db_upgrade_id_step(ctx_, r, k.raise_to_minimum ? c.minimum_id : 0, lines, calls);
    }

    DB_CONTEXT* ctx_;
    bool instance_;
    // True from the first row fetched until the scan ends or is given up.
    bool scan_open_ = false;
    char user_[DB_NAME_TEXT_SIZE] = "";
};

}  // namespace

// Only the code decides; the context is accepted but not looked at.
bool db_upgrade_table_missing(DB_CONTEXT*, int rc)
{
    return rc == kTableNotFound;
}

// Hands rc back unchanged. For -87 it first logs a hint with the registration's keyword, so it can
// wrap a return value without altering the result.
int db_upgrade_create_failure(int rc, const REGISTRATION& r)
{
    if (rc == kBadKeyword)
        db_upgrade_log(kKeywordHint, r.config_keyword);
    return rc;
}

/* ---- keys ---- */

int db_upgrade_feature_key(DB_CONTEXT* ctx, const DB_LAYER_STORAGE_CONFIG* config,
                           const LAYER* layer)
{
    return db_guard([&]() -> int { return layer_key(ctx, config, layer, true); });
}

int db_upgrade_spatial_index_key(DB_CONTEXT* ctx, const DB_LAYER_STORAGE_CONFIG* config,
                                 const LAYER* layer)
{
    return db_guard([&]() -> int { return layer_key(ctx, config, layer, false); });
}

// Puts primary keys on the adds and deletes tables of a versioned registration. For registration
// 12 the adds table gets a12_rowid_ix1 on the row id column and the state, and the deletes table
// loses d12_idx1 and gains d12_pk. The adds table comes first, and its failure leaves the deletes
// table untouched.
int db_upgrade_versioned_keys(DB_CONTEXT* ctx, const REGISTRATION* registration)
{
    if (ctx == nullptr || registration == nullptr)
        return -65;
    return db_guard([&]() -> int {
        const REGISTRATION& r = *registration;
        // This column name is spliced into the key's column list and is not among the names
        // check_names covers, so it is checked here. An empty one is refused too, as it would give
        // the list "(, ZYL_STATE_ID)".
        if (DB_check_identifier(ctx, r.rowid_column) != 0 || r.rowid_column[0] == '\0')
            return -66;
        char adds[DB_NAME_TEXT_SIZE], deletes[DB_NAME_TEXT_SIZE];
        db_adds_table_name(nullptr, r.registration_id, r.database_name, r.owner, adds);
        db_deletes_table_name(nullptr, r.registration_id, r.database_name, r.owner, deletes);
        auto config = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
        if (r.config_keyword[0] != '\0') {
            const int rc = db_read_layer_config_keyword(ctx, config.get(), r.config_keyword);
            if (rc != 0)
                return rc;
            // The score is tested only when a keyword is stored, and before anything is dropped,
            // so a keyword that does not match well enough leaves both tables as they were.
            if (config->score < 100)
                return kBadKeyword;
        }
        const std::string n = std::to_string(r.registration_id);
        const std::string adds_key = "a" + n + "_rowid_ix1";
        const std::string adds_columns = std::string("(") + r.rowid_column + ", ZYL_STATE_ID)";
        // A key made by an earlier run stays: dropping it first would leave the table without
        // one until it is made again.
        if (!has_primary_key_named(ctx, adds, adds_key)) {
            // The results of these three drops are ignored. A table can have one primary key only,
            // so a12_pk has to go; the new key's name is then freed both as an index and as a
            // constraint, because PostgreSQL does not drop an index that belongs to a constraint
            // by DROP INDEX.
            run(ctx, std::string(" ALTER TABLE ") + adds + " DROP CONSTRAINT IF EXISTS a" + n +
                         "_pk");
            DB_table_drop_index(ctx, adds, adds_key.c_str());
            run(ctx, std::string(" ALTER TABLE ") + adds + " DROP CONSTRAINT IF EXISTS " +
                         adds_key);
            // Errors of the drops are expected and are wiped, so that key_is_there judges the ADD
            // CONSTRAINT alone.
            db_ctx_clear_error(ctx);
            std::string clause;
            int rc = db_storage_clause_suffix(true, config->a_index_rowid, DB_CLAUSE_CONSTRAINT, &clause);
            if (rc != 0)
                return rc;
            rc = run(ctx, std::string(" ALTER TABLE ") + adds + " ADD CONSTRAINT " + adds_key +
                              " PRIMARY KEY " + adds_columns + clause);
            if (rc != 0) {
                if (!key_is_there(ctx)) {
                    db_ctx_append_error_text(ctx, adds_key.c_str());
                    return rc;
                }
                // Another primary key holds the table: the row ids get a unique index.
                rc = db_storage_clause_suffix(true, config->a_index_rowid, DB_CLAUSE_INDEX, &clause);
                // The index takes the name meant for the key. A later run finds no primary key of
                // that name, drops this index in the branch above and tries the key again.
                if (rc == 0)
                    rc = run(ctx, "CREATE UNIQUE INDEX " + adds_key + " on " + adds + " " +
                                      adds_columns + clause);
                if (rc != 0) {
                    db_ctx_append_error_text(ctx, adds_key.c_str());
                    return rc;
                }
            }
        }
        DB_table_drop_index(ctx, deletes, ("d" + n + "_idx1").c_str());
        // Here a primary key of any name counts as done, while the adds table asks for its key by
        // name.
        return add_key(ctx, deletes, "d" + n + "_pk",
                       "(ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT)", config->d_index_all);
    });
}

// Works through the four tables of a raster column and stops at the first error. Tables already
// done keep their new keys, and a repeated call passes over them, since an existing primary key
// counts as made.
int db_upgrade_raster_keys(DB_CONTEXT* ctx, const DB_RASTER_STORAGE_CONFIG* config,
                           int32_t rastercolumn_id)
{
    if (ctx == nullptr || config == nullptr)
        return -65;
    return db_guard([&]() -> int {
        using Builder = void (*)(DB_CONTEXT*, DB_STREAM*, int32_t, char*);
        struct Step {
            // Writes the table's name for the given raster column into a buffer of
            // DB_NAME_TEXT_SIZE characters.
            Builder name;
            const char* old_key;    /* suffix of the old unique constraint; null: an index */
            const char* columns;
            const char* clause;
        };
        const Step steps[] = {
            {db_raster_table_name, "_uk", "(raster_id)", config->ras_index_id},
            {db_rasterband_table_name, "_uk1", "(rasterband_id)", config->bnd_index_id},
            {db_raster_aux_table_name, "_uk", "(rasterband_id, type)",
             config->aux_index_composite},
            {db_raster_block_table_name, nullptr,
             "(rasterband_id, rrd_factor, row_nbr, col_nbr)", config->blk_index_composite},
        };
        for (const Step& s : steps) {
            char table[DB_NAME_TEXT_SIZE];
            s.name(ctx, nullptr, rastercolumn_id, table);
            // Constraint names carry no schema, so they are built from the last part: a table
            // "o.t_7" with suffix "_uk" has the old constraint t_7_uk and gets the key t_7_pk.
            const std::string x = last_part(table);
            int rc = 0;
            if (s.old_key != nullptr) {
                const std::string old_key = x + s.old_key;
                rc = run(ctx, std::string("ALTER TABLE ") + table + " DROP CONSTRAINT IF EXISTS " +
                                  old_key);
                // IF EXISTS already covers a missing constraint. A missing table is let through as
                // well and shows up in add_key, whose ALTER fails on it and returns the error.
                if (rc != 0 && rc != kIndexNotFound && rc != kTableNotFound) {
                    db_ctx_append_error_text(ctx, old_key.c_str());
                    return rc;
                }
                db_ctx_clear_error(ctx);
                rc = add_key(ctx, table, x + "_pk", s.columns, s.clause);
            } else {
                // The old index bears the very name the key is to get, and PostgreSQL cannot build
                // the key's index under a name in use, so it must go first. If the key fails, the
                // index is made again under the same name.
                DB_table_drop_index(ctx, table, (x + "_pk").c_str());
                rc = add_key_or_restore(ctx, table, x + "_pk", s.columns, x + "_pk", true,
                                        s.clause);
            }
            if (rc != 0)
                return rc;
        }
        return 0;
    });
}

// Any non-zero instance asks for the whole instance, 0 for the current user's own tables. The
// result is 0 or the error that stopped the run; registrations that were skipped show only in the
// log.
int db_upgrade_convert(DB_CONTEXT* ctx, int32_t instance)
{
    if (ctx == nullptr)
        return -65;
    return db_guard([&]() -> int { return Upgrade(ctx, instance).run(); });
}
