/*
 * db/oracle/dblayer_config_migrate.cpp
 *    The migration of a DBTUNE table's older index parameters and missing built-in rows.
 *
 * INTERFACE ROUTINES
 *    DB_dbtune_table_migrate, db_migrate_dbtune_tab_indexes,
 *    db_migrate_dbtune_keyword_indexes, db_migrate_dbtune_defaults
 *    - see dblayer_config_migrate.h
 */
#include "db/oracle/dblayer_config_migrate.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config_table.h"

namespace {

// One step of the rename table: an old parameter and the current names that take over its value.
// An empty list, as for A_INDEX_2, means the old row is deleted and its value is carried nowhere.
struct OldName {
    const char* old_name;
    std::vector<const char*> current;
};

const std::vector<OldName>& old_names()
{
    static const std::vector<OldName> names = {
        {"F_INDEX_1", {"F_INDEX_FID", "F_INDEX_AREA", "F_INDEX_LEN"}},
        {"S_INDEX_1", {"S_INDEX_ALL"}},
        {"S_INDEX_2", {"S_INDEX_SP_FID"}},
        {"B_INDEX_1", {"B_INDEX_ROWID", "B_INDEX_SHAPE", "B_INDEX_USER"}},
        {"A_INDEX_1", {"A_INDEX_ROWID", "A_INDEX_SHAPE", "A_INDEX_STATEID", "A_INDEX_USER"}},
        {"A_INDEX_2", {}},
        {"D_INDEX_1", {"D_INDEX_STATE_ROWID"}},
        {"D_INDEX_2", {"D_INDEX_DELETED_AT"}},
        {"SDO_INDEX_1", {"SDO_INDEX_SHAPE"}},
        {"LD_INDEX_1", {"LF_INDEXES", "LD_INDEX_DATA_ID"}},
        {"LD_INDEX_2", {"LD_INDEX_ROWID"}},
        {"RAS_INDEX_1", {"RAS_INDEX_ID"}},
        {"BND_INDEX_1", {"BND_INDEX_ID"}},
        {"BND_INDEX_2", {"BND_INDEX_COMPOSITE"}},
        {"AUX_INDEX_1", {"AUX_INDEX_COMPOSITE"}},
        {"BLK_INDEX_1", {"BLK_INDEX_COMPOSITE"}},
    };
    return names;
}

// Deletes one row of the keyword in the caller's transaction. Each step runs only while rc is 0,
// so the first failure's code is what comes back, and the statement area is released on either
// path. The key and param buffers are bound by address, so they have to live until the execute is
// done.
int delete_row(DB_CONTEXT* ctx, const char* keyword, const char* name)
{
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    sda.wanted_binds = 2;
    std::string text;
    char key[DB_DBTUNE_KEYWORD_SIZE + 1] = {};
    char param[DB_DBTUNE_KEYWORD_SIZE + 1] = {};
    // Copying one byte less than the zero-filled buffer keeps the text terminated; a longer
    // keyword or name is cut to fit.
    std::strncpy(key, keyword, sizeof key - 1);
    std::strncpy(param, name, sizeof param - 1);
    int rc =
        db_package_call_text(ctx, "dbtune_util", "delete_dbtune", {"key", "param_name"}, &text);
    if (rc == 0)
        rc = db_sda_prepare_stmt(&sda, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(&sda, ":key", key, sizeof key, DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(&sda, ":param_name", param, sizeof param, DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_package_execute(&sda, "dbtune_util", "delete_dbtune", 1);
    db_sda_free(&sda);
    return rc;
}

/* Ends a migration step's work on the table: committed when rc is 0, else rolled back. rc. */
int end_migration(DB_CONTEXT* ctx, int rc)
{
    db_dbtune_end_work(ctx, rc == 0);
    return rc;
}

/* The group of a row's keyword (0-5 as the built-ins number them), -1 none. */
int group_of_keyword(const char* keyword)
{
    // The first hit wins, so the two longer NETWORK_DEFAULTS:: keywords must stand before the
    // plain one. With NETWORK_DEFAULTS first, NETWORK_DEFAULTS::DESC would be taken for group 2
    // instead of 4.
    const std::pair<const char*, int> order[] = {{"DEFAULTS", 0},
                                                 {"LOGFILE_DEFAULTS", 1},
                                                 {"NETWORK_DEFAULTS::NETWORK", 3},
                                                 {"NETWORK_DEFAULTS::DESC", 4},
                                                 {"NETWORK_DEFAULTS", 2},
                                                 {"DATA_DICTIONARY", 5}};
    for (const auto& o : order)
        if (db_dbtune_istarts(keyword, o.first))
            return o.second;
    return -1;
}

} // namespace

// Works from a snapshot: the map is filled once and not updated by the deletes and inserts below.
// For each old parameter with a value, the old row goes first, then its value is written under
// every current name the snapshot lacks. With F_INDEX_1 and F_INDEX_AREA present, F_INDEX_FID and
// F_INDEX_LEN are inserted and F_INDEX_AREA keeps its own value. A failure returns at once and
// leaves the rollback to the caller.
int db_migrate_dbtune_keyword_indexes(DB_CONTEXT* ctx, const std::vector<DbtuneRow>& rows,
                                      DB_SDA* insert, const char* keyword, DB_DBTUNE_ROW* row)
{
    std::map<std::string, std::string> values; /* upper-cased name -> value */
    // Where a name occurs twice under different case, the value of the later row is the one kept.
    for (const DbtuneRow& r : rows)
        values[db_ascii_upper(r.name)] = r.value;
    auto has = [&values](const char* name) { return values.count(name) != 0; };
    for (const OldName& o : old_names()) {
        auto it = values.find(o.old_name);
        if (it == values.end() || it->second.empty())
            continue;
        int rc = delete_row(ctx, keyword, o.old_name);
        if (rc != 0)
            return rc;
        std::vector<const char*> current = o.current;
        // D_INDEX_1 supplies D_INDEX_DELETED_AT only when there is no D_INDEX_2, which has its own
        // entry for that name. Without this test both entries would insert the same row.
        if (std::strcmp(o.old_name, "D_INDEX_1") == 0 && !has("D_INDEX_2"))
            current.push_back("D_INDEX_DELETED_AT");
        for (const char* c : current) {
            if (has(c))
                continue;
            rc = db_dbtune_insert_row(ctx, insert, keyword, c, it->second.c_str(), row);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

int db_migrate_dbtune_tab_indexes(DB_CONTEXT* ctx, DB_DBTUNE_ROW* row)
{
    try {
        DBTUNE_ROWS all;
        int rc = db_dbtune_select_rows(ctx, nullptr, nullptr, &all, DB_DBTUNE_ALL);
        if (rc == -37)
            return 0; /* no table: nothing to convert */
        if (rc != 0)
            return rc;
        std::map<std::string, std::vector<DbtuneRow>> by_keyword;
        std::map<std::string, std::string> spelling; /* the keyword as first stored */
        for (DbtuneRow& r : all.rows) {
            const std::string k = db_ascii_upper(r.keyword);
            // The keyword must be copied here, before the next line moves the row away. emplace
            // keeps the first spelling met.
            spelling.emplace(k, r.keyword);
            by_keyword[k].push_back(std::move(r));
        }
        DB_SDA sda{};
        rc = db_dbtune_prepare_insert(ctx, &sda);
        if (rc != 0) {
            VXS_print_debug(stderr, "S_insert_dbtuneTab_data OCI oparse error.\n");
            db_sda_free(&sda);
            return rc;
        }
        for (const auto& k : by_keyword) {
            rc = db_migrate_dbtune_keyword_indexes(ctx, k.second, &sda, spelling[k.first].c_str(),
                                                   row);
            if (rc != 0)
                break;
        }
        db_sda_free(&sda);
        return end_migration(ctx, rc);
    } catch (const std::bad_alloc&) {
        return end_migration(ctx, -12);
    }
}

// Marks a flag for each built-in the table already holds, then has the rows of the incomplete
// groups inserted. Flags are only ever set here, so the caller must pass them zeroed; a leftover 1
// would make a missing row look present.
int db_migrate_dbtune_defaults(DB_CONTEXT* ctx, DB_DBTUNE_ROW* row, DBTUNE_DEFAULT_FLAGS* flags)
{
    try {
        DBTUNE_ROWS all;
        int rc = db_dbtune_select_rows(ctx, nullptr, nullptr, &all, DB_DBTUNE_ALL);
        if (rc != 0)
            return rc;
        size_t count = 0;
        const DbtuneBuiltin* builtins = db_dbtune_builtins(&count);
        // Flag ranges of the groups: group g owns first[g] up to, but not including, first[g + 1].
        // Group 2 thus has flags 37 to 57. The range test below keeps a name that occurs in
        // several groups from marking another group's flag.
        static const int first[DBTUNE_DEFAULT_GROUPS + 1] = {0, 31, 37, 58, 68, 78, 88};
        for (const DbtuneRow& r : all.rows) {
            const int g = group_of_keyword(r.keyword.c_str());
            if (g < 0)
                continue;
            for (size_t i = 0; i < count; ++i) {
                const DbtuneBuiltin& b = builtins[i];
                if (b.flag >= first[g] && b.flag < first[g + 1] &&
                    db_dbtune_istarts(r.name.c_str(), b.name)) {
                    flags->flag[b.flag] = 1;
                    break;
                }
            }
        }
        int32_t complete[DBTUNE_DEFAULT_GROUPS];
        bool all_complete = true;
        for (int g = 0; g < DBTUNE_DEFAULT_GROUPS; ++g) {
            complete[g] = db_dbtune_group_complete(flags, g);
            all_complete = all_complete && complete[g] != 0;
        }
        if (!all_complete)
            rc = S_insert_dbtuneTab_defaults_data(ctx, "DBTUNE", complete, row, flags);
        return end_migration(ctx, rc);
    } catch (const std::bad_alloc&) {
        return end_migration(ctx, -12);
    }
}

// The order matters: step 2 reads the table again, so the current names written by step 1 count as
// present and keep the user's values instead of getting built-in ones. Step 1 is already committed
// when step 2 starts, so a failure in step 2 does not undo it. With no table, step 1 gives 0 and
// the code comes from the select of step 2.
int DB_dbtune_table_migrate(DB_CONTEXT* ctx, DB_DBTUNE_ROW* row)
{
    if (ctx == nullptr)
        return -65;
    if (row != nullptr)
        std::memset(row, 0, sizeof *row);
    auto flags = std::make_unique<DBTUNE_DEFAULT_FLAGS>();
    std::memset(flags.get(), 0, sizeof *flags);
    const int rc = db_migrate_dbtune_tab_indexes(ctx, row);
    return rc != 0 ? rc : db_migrate_dbtune_defaults(ctx, row, flags.get());
}
