/*
 * db/oracle/dbinstance_versioning_lineages.cpp
 *    The state_lineages table: its creation with the root row (0, 0), the lineage_id_idx index,
 *    the states table's delete trigger that removes a deleted state's lineage rows, and the
 *    fill from an older states table that kept each lineage in its row.
 *
 * NOTES
 *    The creation and the fill are one transaction, so a failure anywhere leaves no
 *    state_lineages table and the older states table as it was. The pairs of the fill are
 *    collected as the scan returns them (never sized by an earlier count) and go in as array
 *    inserts of 250 rows.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dblayer_config.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_versioning.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbversions_io.h"
#include "vx_codes.h"

using namespace dbversioning;

namespace {

constexpr int32_t kInsertBatch = 250;

/* The index clause of lineage_id_idx and lineage_pk: the record's own lineages index clause
 * when it has one, else the index clause of the state tables (this library's DBTUNE names no
 * separate one for the lineages). */
const char* lineage_index_clause(const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (storage == nullptr)
        return nullptr;
    return storage->state_lineages_index[0] != '\0' ? storage->state_lineages_index
                                                    : storage->states_index;
}

std::string index_statement(DB_CONTEXT* ctx, const std::string& clause)
{
    return "CREATE INDEX IF NOT EXISTS lineage_id_idx ON " + table(ctx, "state_lineages") +
           " (lineage_id)" + clause;
}

/* The ancestors of an old row's lineage: the byte count, then lineage_length ids, all within
 * the bytes the count announces. false when the row disagrees with itself. */
bool decode_old_lineage(const STATE& s, std::vector<int32_t>* ids)
{
    if (s.lineage == nullptr || s.lineage_length < 0)
        return false;
    int32_t bytes = 0;
    const unsigned char* p = VXS_decode_varLONG(s.lineage, &bytes);
    if (p == nullptr || bytes < 0)
        return false;
    const unsigned char* end = p + bytes;
    for (int32_t i = 0; i < s.lineage_length; ++i) {
        /* a varLONG takes at most 5 bytes: stop before reading past the announced end */
        if (p >= end)
            return false;
        int32_t id = 0;
        const unsigned char* next = VXS_decode_varLONG(p, &id);
        if (next == nullptr || next > end)
            return false;
        ids->push_back(id);
        p = next;
    }
    return true;
}

/* Every (state, ancestor) pair of the old rows and each (state, state). */
int collect_old_pairs(DB_CONTEXT* ctx, std::vector<int32_t>* states, std::vector<int32_t>* lineages)
{
    STATE s{};
    int rc = db_state_scan_old_lineage(ctx, 1, nullptr, &s);
    for (; rc == 0; rc = db_state_scan_old_lineage(ctx, 2, nullptr, &s)) {
        std::vector<int32_t> ids;
        if (!decode_old_lineage(s, &ids)) {
            db_state_scan_old_lineage(ctx, 3, nullptr, &s);
            std::snprintf(ctx->error.err_msg1, sizeof ctx->error.err_msg1,
                          "The stored lineage of state %d does not hold its %d ancestors.",
                          s.state_id, s.lineage_length);
            ctx->error.zyl_error = VX_INVALID_PARAM_VALUE;
            return VX_INVALID_PARAM_VALUE;
        }
        ids.push_back(s.state_id);
        for (int32_t id : ids) {
            states->push_back(s.state_id);
            lineages->push_back(id);
        }
    }
    if (rc != VX_STREAM_FINISHED) {
        db_state_scan_old_lineage(ctx, 3, nullptr, &s);
        return rc;
    }
    return 0;
}

int insert_pairs(DB_CONTEXT* ctx, std::vector<int32_t>& states, std::vector<int32_t>& lineages)
{
    ScopedSda ins(ctx, 2, 0);
    int rc = db_sda_prepare_stmt(ins.get(), ("INSERT INTO " + table(ctx, "state_lineages") +
                                             " (state_id, lineage_id) VALUES (:state_id, "
                                             ":lineage_id)")
                                                .c_str());
    if (rc != 0) {
        db_debug("DB_instance_lineage_table_create parse error.\n");
        return rc;
    }
    const size_t count = states.size();
    for (size_t i = 0; i < count; i += kInsertBatch) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(kInsertBatch, count - i));
        rc = db_sda_bind_array_by_name(ins.get(), ":state_id", &states[i], 4, DB_ORA_INTEGER,
                                       nullptr, nullptr, n, &n, 4, nullptr);
        if (rc == 0)
            rc = db_sda_bind_array_by_name(ins.get(), ":lineage_id", &lineages[i], 4,
                                           DB_ORA_INTEGER, nullptr, nullptr, n, &n, 4, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(ins.get(), static_cast<int32_t>(n), DB_EXEC_DEFAULT);
        if (rc != 0) {
            db_debug("DB_instance_lineage_table_create() Exec error (%d).\n",
                     db_sda_oci_error(ins.get()).native);
            return rc;
        }
    }
    return 0;
}

/* The table, its grant, its index and the delete trigger of the states table. */
int create_lineages(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    std::string role;
    int rc = prepare_for_table(ctx, &role);
    const char* index = lineage_index_clause(storage);
    if (rc == 0)
        rc = run(
            ctx,
            "CREATE TABLE " + table(ctx, "state_lineages") +
                " (state_id integer NOT NULL, lineage_id integer NOT NULL, CONSTRAINT "
                "lineage_pk PRIMARY KEY (state_id, lineage_id)" +
                storage_clause(storage, index, true) + ")" +
                storage_clause(storage, storage ? storage->state_lineages_table : nullptr, false),
            0);
    if (rc == 0)
        rc = run(ctx, "GRANT SELECT ON " + table(ctx, "state_lineages") + " TO " + role);
    if (rc == 0)
        rc = run(ctx, index_statement(ctx, storage_clause(storage, index, false)), 0);
    if (rc == 0)
        rc = lineage_trigger_create(ctx);
    return rc;
}

int fill_and_finish(DB_CONTEXT* ctx)
{
    ColumnInfo old;
    int rc = column_info(ctx, "states", "lineage_length", &old);
    if (rc != 0)
        return rc;
    if (!old.present)
        return DB_instance_lineages_table_exists(ctx);
    rc = fill_lineages_from_old_states(ctx);
    if (rc == 0)
        rc = DB_instance_states_table_exists(ctx);
    if (rc == 0 && run(ctx, "ANALYZE " + table(ctx, "state_lineages")) != 0)
        std::fprintf(stderr, "Error %d when analyzing STATE_LINEAGES -- table not analyzed.\n",
                     ctx->error.ext_error);
    return rc;
}

} // namespace

namespace dbversioning {

int lineage_trigger_create(DB_CONTEXT* ctx)
{
    const std::string lineages = table(ctx, "state_lineages");
    const std::string function = table(ctx, "lineage_delete");
    /* Two deletes, each by its index (the key, lineage_id_idx): one of both joined by OR
     * reads every lineage row of the tree for each state deleted. */
    const std::string steps[] = {
        "CREATE OR REPLACE FUNCTION " + function +
            "() RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$ "
            "BEGIN DELETE FROM " +
            lineages + " l USING deleted d WHERE l.state_id = d.state_id; DELETE FROM " + lineages +
            " l USING deleted d WHERE l.lineage_id = d.state_id; RETURN NULL; END $$",
        "REVOKE EXECUTE ON FUNCTION " + function + "() FROM PUBLIC",
        "DROP TRIGGER IF EXISTS lineage_delete ON " + table(ctx, "states"),
        "CREATE TRIGGER lineage_delete AFTER DELETE ON " + table(ctx, "states") +
            " REFERENCING OLD TABLE AS deleted FOR EACH STATEMENT EXECUTE FUNCTION " + function +
            "()"};
    for (const std::string& s : steps)
        if (const int rc = run(ctx, s); rc != 0)
            return rc;
    return 0;
}

int fill_lineages_from_old_states(DB_CONTEXT* ctx)
{
    std::vector<int32_t> states, lineages;
    int rc = collect_old_pairs(ctx, &states, &lineages);
    if (rc == 0 && states.empty())
        std::fprintf(stderr, "No states found in %s.STATES table.\n", admin_owner(ctx).c_str());
    if (rc == 0 && !states.empty())
        rc = insert_pairs(ctx, states, lineages);
    return rc;
}

} // namespace dbversioning

int DB_instance_lineages_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return in_one_transaction(ctx, [&] {
            const int rc = create_lineages(ctx, storage);
            return rc != 0 ? rc : fill_and_finish(ctx);
        });
    });
}

int DB_instance_lineages_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = require_relation(ctx, "state_lineages", 'r');
        if (rc != 0)
            return rc;
        int64_t n = 0;
        rc = query_int(ctx,
                       "SELECT count(*) FROM " + table(ctx, "state_lineages") +
                           " WHERE state_id = 0 AND lineage_id = 0",
                       {}, &n);
        if (rc != 0 || n > 0)
            return rc;
        return db_execute_immediate(ctx,
                                    ("INSERT INTO " + table(ctx, "state_lineages") +
                                     " SELECT state_id, state_id FROM " + table(ctx, "states") +
                                     " WHERE state_id = 0")
                                        .c_str(),
                                    1, db_commit_mode(ctx));
    });
}

int DB_instance_lineages_index_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = relation_exists(ctx, "lineage_id_idx", 'i');
        if (rc != 0)
            return rc < 0 ? rc : 0;
        DB_SYSTEM_TABLE_STORAGE storage{};
        if (DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage) != 0)
            storage = DB_SYSTEM_TABLE_STORAGE{};
        const std::string sql =
            index_statement(ctx, storage_clause(&storage, lineage_index_clause(&storage), false));
        rc = db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
        if (rc != 0) {
            std::fprintf(stderr, "Warning: Unable to create index lineage_id_idx on %s.\n",
                         table(ctx, "state_lineages").c_str());
            std::fprintf(stderr, "SQL:%s\n", sql.c_str());
        }
        return rc;
    });
}

int DB_instance_lineage_trigger_update(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        return in_one_transaction(ctx, [&] { return lineage_trigger_create(ctx); });
    });
}
