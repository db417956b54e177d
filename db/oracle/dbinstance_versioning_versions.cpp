/*
 * db/oracle/dbinstance_versioning_versions.cpp
 *    The versions table with the DEFAULT version, and its conversions from the previous
 *    releases' forms: names 32 characters wide (the rows move through versions_80_temp into a
 *    new table), and no version ids. Each conversion is one transaction.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "db/interface/dblayer_config.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_versioning.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbversions_io.h"
#include "vx_codes.h"

using namespace dbversioning;

namespace {

// Declared width of versions.name that marks the older form; the current table declares 64.
constexpr int32_t kOldNameWidth = 32;

/* Every parent version id from the version of the row's parent name and owner. */
std::string parent_update(const std::string& versions)
{
    // Needs every version_id filled beforehand, since it copies them. A row whose parent name or
    // owner is NULL or matches no version gets NULL. The subquery must yield at most one row,
    // which the unique key on (name, owner) ensures.
    return "UPDATE " + versions + " o SET parent_version_id = (SELECT i.version_id FROM " +
           versions + " i WHERE o.parent_name = i.name AND o.parent_owner = i.owner)";
}

/* Versions with 32-character names: the rows go through versions_80_temp into a table of the
 * current form, numbered in the order they are read, without parent ids until the last
 * update. */
int convert_narrow_names(DB_CONTEXT* ctx)
{
    const std::string versions = table(ctx, "versions");
    const std::string temp = table(ctx, "versions_80_temp");
    // The rename frees the name versions for the CREATE below while the old rows stay readable
    // under the temporary name.
    int rc = run(ctx, "ALTER TABLE " + versions + " RENAME TO versions_80_temp");
    /* constraint indexes are named per schema: the new table takes these names */
    if (rc == 0)
        rc = run(ctx, "ALTER TABLE " + temp + " DROP CONSTRAINT IF EXISTS versions_uk");
    // IF EXISTS lets the step pass on an old table that never had this constraint.
    if (rc == 0)
        rc = run(ctx, "ALTER TABLE " + temp + " DROP CONSTRAINT IF EXISTS versions_uk2");
    if (rc != 0)
        return rc;
    DB_SYSTEM_TABLE_STORAGE storage{};
    const int read =
        DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage);
    // A failed read of the storage settings does not stop the conversion: the zeroed record yields
    // empty storage clauses, so the table is created with the database's defaults.
    if (read != 0) {
        std::fprintf(stderr, " DB_read_system_tab_storage_config ERROR: %d\n", read);
        storage = DB_SYSTEM_TABLE_STORAGE{};
    }
    // The create also inserts a DEFAULT version. It is deleted again before the copy, because the
    // old rows bring their own and a second one with the same name and owner would break
    // versions_uk.
    rc = DB_instance_versions_table_create(ctx, &storage);
    if (rc == 0)
        rc = run(ctx, "DELETE FROM " + versions);
    // The SELECT has no column list to match against, so its order must follow the CREATE TABLE
    // exactly; the NULL stands for parent_version_id. Three old rows get ids 1, 2 and 3 by their
    // physical position.
    if (rc == 0)
        rc = run(ctx, "INSERT INTO " + versions +
                          " SELECT name, owner, row_number() OVER (ORDER BY ctid), status, "
                          "state_id, description, parent_name, parent_owner, NULL, "
                          "creation_time FROM " +
                          temp);
    // Only now does each row have its id, so a parent can be found wherever it stood in the old
    // table.
    if (rc == 0)
        rc = run(ctx, parent_update(versions));
    if (rc == 0)
        rc = run(ctx, "DROP TABLE " + temp);
    return rc;
}

/* Versions without ids: each row gets its row number, parents their ids. */
int add_version_ids(DB_CONTEXT* ctx)
{
    const std::string versions = table(ctx, "versions");
    // The order matters: the columns start nullable because existing rows have no value for them,
    // the ids are filled next, the parents copy those ids, and only then can NOT NULL and the
    // unique key hold. The ctid join is sound because the numbering and the update see the same
    // snapshot within one statement.
    const std::string steps[] = {
        "ALTER TABLE " + versions +
            " ADD COLUMN version_id integer NULL, ADD COLUMN "
            "parent_version_id integer NULL",
        "UPDATE " + versions +
            " v SET version_id = n.rn FROM (SELECT ctid AS row_ref, "
            "row_number() OVER (ORDER BY ctid) AS rn FROM " +
            versions + ") n WHERE v.ctid = n.row_ref",
        parent_update(versions),
        "ALTER TABLE " + versions + " ALTER COLUMN version_id SET NOT NULL",
        "ALTER TABLE " + versions + " ADD CONSTRAINT versions_uk2 UNIQUE (version_id)"};
    // Stops at the first failure; the caller's in_one_transaction decides whether to roll back
    // here or leave that to an outer transaction.
    for (const std::string& s : steps)
        if (const int rc = run(ctx, s); rc != 0)
            return rc;
    return 0;
}

} // namespace

// Serves both a new instance and convert_narrow_names, which relies on the name versions being
// free by then. Table, DEFAULT row and grant follow each other, each skipped once a step has
// failed.
int DB_instance_versions_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string role;
        int rc = prepare_for_table(ctx, &role);
        // One clause serves both unique constraints; a null storage record gives an empty one.
        const std::string index =
            storage_clause(storage, storage ? storage->versions_index : nullptr, true);
        if (rc == 0)
            rc =
                run(ctx,
                    "CREATE TABLE " + table(ctx, "versions") +
                        " (name varchar(64) NOT NULL, owner varchar(32) NOT NULL, "
                        "version_id integer NOT NULL, status integer NOT NULL, "
                        "state_id integer NOT NULL, description varchar(65), "
                        "parent_name varchar(64), parent_owner varchar(32), "
                        "parent_version_id integer, creation_time timestamp(0) NOT NULL, "
                        "CONSTRAINT versions_uk UNIQUE (name, owner)" +
                        index + ", CONSTRAINT versions_uk2 UNIQUE (version_id)" + index + ")" +
                        storage_clause(storage, storage ? storage->versions_table : nullptr, false),
                    0);
        if (rc == 0) {
            // Zero initialisation supplies what is not set below, including state_id 0 and the
            // empty parent fields.
            VERSION v{};
            std::memcpy(v.tag, "VeR", 4);
            std::snprintf(v.name, sizeof v.name, "DEFAULT");
            std::snprintf(v.owner, sizeof v.owner, "%s", admin_owner(ctx).c_str());
            v.version_id = 1;
            v.status = 1;
            std::snprintf(v.description, sizeof v.description, "Instance default version.");
            char stored[64] = {0};
            rc = DB_versions_def_insert(ctx, &v, 0, stored);
        }
        if (rc == 0)
            rc = run(ctx, "GRANT SELECT ON " + table(ctx, "versions") + " TO " + role);
        return rc;
    });
}

// Also upgrades older forms as it checks. The narrow-name test comes first because that conversion
// builds a table that already has version_id: a 32-wide table is rebuilt and then passes the
// second test, while a 64-wide one without ids only gains the id columns.
int DB_instance_versions_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = require_relation(ctx, "versions", 'r');
        ColumnInfo name, id;
        if (rc == 0)
            rc = column_info(ctx, "versions", "name", &name);
        if (rc == 0 && name.width == kOldNameWidth)
            rc = in_one_transaction(ctx, [&] { return convert_narrow_names(ctx); });
        // Probed after the possible rebuild, so it describes the table as it now stands.
        if (rc == 0)
            rc = column_info(ctx, "versions", "version_id", &id);
        if (rc == 0 && !id.present)
            rc = in_one_transaction(ctx, [&] { return add_version_ids(ctx); });
        return rc;
    });
}
