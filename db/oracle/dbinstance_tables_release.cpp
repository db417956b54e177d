/*
 * db/oracle/dbinstance_tables_release.cpp
 *    The release table `version` and its one row: created with the row, read, replaced and
 *    dropped.
 *
 * INTERFACE ROUTINES
 *    DB_instance_release_table_create, DB_instance_get_release, DB_instance_update_release,
 *    DB_instance_release_table_drop
 *
 * NOTES
 *    The row's values are bound, never written into the statements. The description is the
 *    record's text: at most 95 characters and its terminator, written and read so.
 *
 *    A release table without a row is no release: the read answers -88 (as for no table),
 *    with the failure recorded (native 1403), never the positive 1403 a caller would take for
 *    success.
 */
#include <cstring>
#include <string>

#include "db/common/dbmisc_io.h"
#include "db/interface/dbtable_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

namespace {

// The existence tests pass this name bare to db_test_select, while the SQL statements and the drop
// put ctx->admin_schema in front of it.
constexpr const char* kReleaseTable = "version";

/* The values of a release record as the statements bind them. */
struct ReleaseValues {
    int32_t major, minor, bug, release;
    char desc[sizeof VX_RELEASE::desc];
};

// Copies the caller's const record into storage the binds can point at. The text is cut at 95
// bytes and the array starts zeroed, so desc is terminated even when the record's text fills its
// whole field without a terminator.
ReleaseValues values_of(const VX_RELEASE& r)
{
    ReleaseValues v{r.major, r.minor, r.bug, r.release, {}};
    std::memcpy(v.desc, r.desc, strnlen(r.desc, sizeof v.desc - 1));
    return v;
}

// Binds by name, so the INSERT and the UPDATE can share it although their texts place the values
// differently. The slots hold addresses inside *v, which therefore has to stay alive and in place
// until the statement has run.
int bind_release(DB_SDA* sda, ReleaseValues* v)
{
    struct Slot {
        const char* name;
        void* value;
        int32_t size;
        int32_t type;
    };
    const Slot slots[] = {{":major", &v->major, sizeof v->major, DB_ORA_INTEGER},
                          {":minor", &v->minor, sizeof v->minor, DB_ORA_INTEGER},
                          {":bugfix", &v->bug, sizeof v->bug, DB_ORA_INTEGER},
                          {":description", v->desc, sizeof v->desc, DB_ORA_STRING},
                          {":release", &v->release, sizeof v->release, DB_ORA_INTEGER}};
    int rc = 0;
    // After the first failed bind the remaining slots are passed over, so the code returned is
    // that of the bind that failed.
    for (const Slot& s : slots)
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, s.name, s.value, s.size, s.type, nullptr, nullptr);
    return rc;
}

/* Runs one statement with the record's values bound (and old_release as :old when given). */
int write_release(DB_CONTEXT* ctx, const std::string& sql, const VX_RELEASE& release,
                  const int32_t* old_release)
{
    // The record copy and the old release are locals of this function because their addresses are
    // bound; both outlive the execution and the freeing of the statement below.
    ReleaseValues v = values_of(release);
    int32_t old = old_release != nullptr ? *old_release : 0;
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    // Five values come from the record; the sixth place is for :old, which only the UPDATE has.
    sda.wanted_binds = old_release != nullptr ? 6 : 5;
    int rc = db_sda_prepare_stmt(&sda, sql.c_str());
    if (rc == 0)
        rc = bind_release(&sda, &v);
    if (rc == 0 && old_release != nullptr)
        rc = db_sda_bind_by_name(&sda, ":old", &old, sizeof old, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_DEFAULT);
    // Failures fall through to this point instead of returning early, so the statement is freed on
    // every path.
    db_sda_free(&sda);
    return rc;
}

/* Records that the release table holds no row: -88. */
int no_release_row(DB_CONTEXT* ctx)
{
    db_debug("DB_instance_get_release() Error fetching Release record. (%d)\n", DB_ORA_NO_DATA);
    db_ctx_set_dbms_error(
        ctx, db_layer_dbms_error(DB_ORA_NO_DATA, "the release table of the instance holds no row"));
    // Set after the native error is recorded, so that -88 is what the record holds, whatever code
    // the call above put there.
    ctx->error.zyl_error = VX_UNSUPPORTED_BY_SERVER;
    return VX_UNSUPPORTED_BY_SERVER;
}

// Reads into a local record and copies it to *out only at the end, so a failed or empty read
// leaves the caller's record as it was.
int read_release(DB_CONTEXT* ctx, VX_RELEASE* out)
{
    const std::string sql = std::string("SELECT major, minor, bugfix, description, release FROM ") +
                            ctx->admin_schema + "." + kReleaseTable + " LIMIT 1";
    VX_RELEASE r{};
    // One byte longer than the size given to the define below. That last byte stays zero, so the
    // text is terminated even if the fetch fills everything it was offered.
    char desc[sizeof r.desc + 1] = {};
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    sda.wanted_defines = 5;
    int rc = db_sda_prepare_stmt(&sda, sql.c_str());
    // The order has to follow the select list: k = 0, 1, 2 defines columns 1, 2, 3, which are
    // major, minor and bugfix. Description and release follow as columns 4 and 5.
    int32_t* ints[] = {&r.major, &r.minor, &r.bug};
    for (int k = 0; rc == 0 && k < 3; ++k)
        rc = db_sda_define_by_pos(&sda, k + 1, ints[k], sizeof(int32_t), DB_ORA_INTEGER, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&sda, 4, desc, sizeof r.desc, DB_ORA_STRING, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&sda, 5, &r.release, sizeof r.release, DB_ORA_INTEGER, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_nrows(&sda, 1);
    db_sda_free(&sda);
    // Tested before the general failure check, because the plain return below would hand the
    // positive 1403 to the caller.
    if (rc == DB_ORA_NO_DATA)
        return no_release_row(ctx);
    if (rc != 0)
        return rc;
    // At most 95 bytes are copied into the zeroed record, which leaves its terminator in place.
    std::memcpy(r.desc, desc, strnlen(desc, sizeof r.desc - 1));
    *out = r;
    return 0;
}

/* 0 when the release table exists; -88 when not; or the look-up's failure. */
int release_table_there(DB_CONTEXT* ctx)
{
    // A missing table is turned into -88, the same answer read_release gives for an empty one. A
    // caller that must tell the two apart has to test the table itself, as release_check does
    // before it creates one.
    const int rc = db_test_select(ctx, kReleaseTable, nullptr);
    return rc == VX_TABLE_NOT_FOUND ? VX_UNSUPPORTED_BY_SERVER : rc;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_instance_release_table_create(DB_CONTEXT* ctx, const VX_RELEASE* release,
                                     const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr || release == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Only the answer "table not found" lets the creation go on. An existing table is reported
        // and left untouched, and any other failure of the look-up is returned before anything is
        // made.
        int rc = db_test_select(ctx, kReleaseTable, nullptr);
        if (rc == 0)
            return VX_VERSION_TABLE_EXISTS;
        if (rc != VX_TABLE_NOT_FOUND)
            return rc;
        if ((rc = db_catalogue_table_create(ctx, DB_CAT_RELEASE, storage)) != 0) {
            db_debug("DB_instance_create_release_table() OCI execute Error(%d).\n", rc);
            return rc;
        }
        const std::string insert = std::string("INSERT INTO ") + ctx->admin_schema + "." +
                                   kReleaseTable +
                                   " (major, minor, bugfix, description, release) VALUES "
                                   "(:major, :minor, :bugfix, :description, :release)";
        // The table exists by now but is empty, a state that DB_instance_get_release refuses, so a
        // failure here has to reach the caller, who rolls back.
        if ((rc = write_release(ctx, insert, *release, nullptr)) != 0)
            return rc;
        /* an installation's hold keeps the row in its one transaction */
        return db_commits_held(ctx) ? 0 : DB_trans_updt_commit(ctx);
    });
}

int DB_instance_get_release(DB_CONTEXT* ctx, VX_RELEASE* release)
{
    if (ctx == nullptr || release == nullptr)
        return VX_INVALID_POINTER;
    // Cleared first, so that an error found in the context afterwards comes from this call and not
    // from an earlier one.
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        const int rc = release_table_there(ctx);
        return rc != 0 ? rc : read_release(ctx, release);
    });
}

// Replaces the row only while it still carries old_release. With old_release 81000 and a row
// already at 81100 the WHERE clause matches nothing and the row keeps its values. Unlike the
// creation, this function makes no commit call of its own.
int DB_instance_update_release(DB_CONTEXT* ctx, int32_t old_release, const VX_RELEASE* release)
{
    if (ctx == nullptr || release == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = release_table_there(ctx);
        if (rc == VX_UNSUPPORTED_BY_SERVER)
            db_debug("db_update_release() OCI Parse Error (%d)\nRELEASE table does not exist.\n",
                     DB_ORA_TABLE_NOT_FOUND);
        if (rc != 0)
            return rc;
        const std::string update = std::string("UPDATE ") + ctx->admin_schema + "." +
                                   kReleaseTable +
                                   " SET major = :major, minor = :minor, bugfix = :bugfix, "
                                   "description = :description, release = :release WHERE "
                                   "release = :old";
        return write_release(ctx, update, *release, &old_release);
    });
}

int DB_instance_release_table_drop(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // Qualified with the admin schema, since a bare name would be looked up along the search
        // path.
        const std::string table = std::string(ctx->admin_schema) + "." + kReleaseTable;
        return DB_table_drop(ctx, table.c_str());
    });
}

ZYL_END_DECLS
