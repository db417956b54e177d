/*
 * tests/client/clmv_e2e_fixture.h
 *    What the multiversioned suites set up through the client: a table registered (or
 *    altered) multiversioned with system row ids in objectid, and its versioning switched
 *    off again; states and versions of the test's tree; the (objectid, val) rows a
 *    stream reads at a state.
 */
#ifndef TESTS_CLIENT_CLMV_E2E_FIXTURE_H
#define TESTS_CLIENT_CLMV_E2E_FIXTURE_H

#include <cstring>
#include <map>
#include <string>

#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace cltest {

using MvRows = std::map<int32_t, int32_t>;

/* The first message of the stream's last error. */
inline std::string message(VX_STREAM s)
{
    VX_ERROR e{};
    VX_stream_get_ext_error(s, &e);
    return e.err_msg1;
}

/* The first and second messages of the connection's last error. */
inline std::string connection_message(VX_CONNECTION c)
{
    VX_ERROR e{};
    VX_connection_get_ext_error(c, &e);
    return std::string(e.err_msg1) + " / " + e.err_msg2;
}

/* The schema of the test login, where the suites' tables live. */
inline std::string user_schema()
{
    return zyltest::pg_settings().user;
}

/* The table registered (or, registered already, altered) with system row ids in objectid and
 * multiversioned (unless multiversion is false): its registration id (0 when that failed). */
inline int32_t mv_register(VX_CONNECTION c, const std::string& table, bool registered,
                           bool multiversion = true)
{
    VX_REGINFO r = nullptr;
    EXPECT_EQ(VX_reginfo_create(&r), 0);
    if (registered) {
        EXPECT_EQ(VX_registration_get_info(c, table.c_str(), r), 0);
    } else {
        EXPECT_EQ(VX_reginfo_set_table_name(r, table.c_str()), 0);
    }
    EXPECT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    EXPECT_EQ(VX_reginfo_set_multiversion(r, multiversion ? 1 : 0), 0);
    const int32_t rc = registered ? VX_registration_alter(c, r) : VX_registration_create(c, r);
    EXPECT_EQ(rc, 0) << "versioning " << table;
    int32_t id = 0;
    if (rc == 0 && VX_registration_get_info(c, table.c_str(), r) == 0)
        id = r->registration_id;
    VX_reginfo_free(r);
    return id;
}

/* Versioning (and row locks) switched off on the table's registration: the alter's code, or
 * 0 when the table is not registered. */
inline int32_t mv_versioning_off(VX_CONNECTION c, const std::string& table)
{
    VX_REGINFO r = nullptr;
    int32_t rc = 0;
    if (VX_reginfo_create(&r) == 0 && VX_registration_get_info(c, table.c_str(), r) == 0) {
        VX_reginfo_set_multiversion(r, 0);
        VX_reginfo_set_rowlocks(r, 0);
        rc = VX_registration_alter(c, r);
    }
    VX_reginfo_free(r);
    return rc;
}
/* A stream at state (none for -1) with difference state (none for -1), freed at the end of its
 * scope. A difference state is kept with a difference type (1). */
struct StateStream {
    StateStream(VX_CONNECTION c, int32_t state, int32_t difference = -1)
    {
        EXPECT_EQ(VX_stream_create(c, &s), 0);
        if (state >= 0) {
            EXPECT_EQ(VX_stream_set_state(s, state, difference, difference >= 0 ? 1 : 0), 0)
                << message(s);
        }
    }
    ~StateStream() { VX_stream_free(s); }
    StateStream(const StateStream&) = delete;
    StateStream& operator=(const StateStream&) = delete;
    VX_STREAM s = nullptr;
};

/* Every state of the instance's admin schema but the base, and every version but DEFAULT, go;
 * so do the marks and the state locks. */
inline void mv_clear_tree(const std::string& schema)
{
    const auto t = [&](const char* table) { return svre2e::admin_table(schema, table); };
    svre2e::run_sql("DELETE FROM " + t("versions") + " WHERE name <> 'DEFAULT';"
                    "UPDATE " + t("versions") + " SET state_id = 0;"
                    "DELETE FROM " + t("mvtables_modified") + ";"
                    "DELETE FROM " + t("state_lineages") + " WHERE state_id <> 0;"
                    "DELETE FROM " + t("states") + " WHERE state_id <> 0;"
                    "DELETE FROM " + t("state_locks"));
}

/* The key column of the compress log, in the order its rows are written: each library names
 * it its own way. */
inline std::string mv_compress_log_id()
{
    return svre2e::this_library() == svre2e::Library::first ? "compress_id" : "log_id";
}

/* The statement that has a plain SQL session read and edit the multiversioned views in the
 * version name ("owner.name"), as the library of the instance in admin takes it: the first
 * library's procedure, the second's session setting (its views read the setting's version
 * again at every use). */
inline std::string mv_set_version_sql(const std::string& admin, const std::string& name)
{
    if (svre2e::this_library() == svre2e::Library::first)
        return "SELECT " + admin + ".set_current_version('" + name + "')";
    return "SELECT set_config('zyl.context', '" + name + "', false)";
}

/* A new child of parent, closed when asked: its id. */
inline int32_t mv_new_state(VX_CONNECTION c, int32_t parent, bool closed)
{
    VX_STATEINFO in = nullptr, out = nullptr;
    EXPECT_EQ(VX_stateinfo_create(&in), 0);
    EXPECT_EQ(VX_stateinfo_create(&out), 0);
    EXPECT_EQ(VX_state_create(c, in, parent, out), 0);
    int32_t id = -1;
    VX_stateinfo_get_id(out, &id);
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
    if (closed) {
        EXPECT_EQ(VX_state_close(c, id), 0);
    }
    return id;
}

/* A public version name at state (the name free before). */
inline void mv_public_version(VX_CONNECTION c, const std::string& name, int32_t state)
{
    VX_VERSIONINFO v = nullptr, r = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    ASSERT_EQ(VX_versioninfo_create(&r), 0);
    ASSERT_EQ(VX_versioninfo_set_name(v, name.c_str()), 0);
    ASSERT_EQ(VX_versioninfo_set_state_id(v, state), 0);
    ASSERT_EQ(VX_versioninfo_set_access(v, VX_VERSION_ACCESS_PUBLIC), 0);
    EXPECT_EQ(VX_version_create(c, v, 0, r), 0) << connection_message(c);
    VX_versioninfo_free(v);
    VX_versioninfo_free(r);
}

/* A public version of the given name (made anew) on state: the state the version is on,
 * as read back (-1 when that failed). */
inline int32_t mv_new_version(VX_CONNECTION c, const std::string& name, int32_t state,
                              const std::string& qualified_name)
{
    VX_version_delete(c, qualified_name.c_str());
    mv_public_version(c, name, state);
    VX_VERSIONINFO v = nullptr;
    EXPECT_EQ(VX_versioninfo_create(&v), 0);
    int32_t id = -1;
    if (VX_version_get_info(c, qualified_name.c_str(), v) == 0) {
        EXPECT_EQ(VX_versioninfo_get_state_id(v, &id), 0);
    }
    VX_versioninfo_free(v);
    return id;
}

/* id -> val of the rows an executed-to-be stream returns (columns 1 and 2). */
inline MvRows mv_fetch_rows(VX_STREAM s)
{
    MvRows out;
    EXPECT_EQ(VX_stream_execute(s), 0) << message(s);
    int32_t f = 0;
    while ((f = VX_stream_fetch(s)) == 0) {
        int32_t id = 0, val = 0;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        EXPECT_EQ(VX_stream_get_integer(s, 2, &val), 0);
        out[id] = val;
    }
    EXPECT_EQ(f, VX_STREAM_FINISHED) << message(s);
    return out;
}

/* The query of columns objectid and val of table under where (null: all) on stream s: the
 * query's code. */
inline int32_t mv_query_rows(VX_STREAM s, const std::string& table, const char* where = nullptr)
{
    const char* columns[] = {"objectid", "val"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    const int32_t made = VX_sql_construct_alloc(1, &construct);
    EXPECT_EQ(made, 0);
    if (made != 0)
        return made;
    std::strcpy(construct->tables[0], table.c_str());
    std::string w = where != nullptr ? where : "";
    construct->where = where != nullptr ? w.data() : nullptr;
    const int32_t rc = VX_stream_query(s, 2, columns, construct);
    VX_sql_construct_free(construct);
    return rc;
}

/* id -> val (columns objectid and val) of the rows a stream of c reads from table at state
 * (none for a negative state), under where (null: all). */
inline MvRows mv_read(VX_CONNECTION c, const std::string& table, int32_t state,
                      const char* where = nullptr)
{
    MvRows out;
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    if (state >= 0) {
        EXPECT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
    }
    const int32_t rc = mv_query_rows(s, table, where);
    EXPECT_EQ(rc, 0) << message(s);
    if (rc == 0)
        out = mv_fetch_rows(s);
    VX_stream_free(s);
    return out;
}

/* Rows 1..n with val = objectid, as the suites' tables start. */
inline MvRows mv_base_rows(int32_t n = 20)
{
    MvRows rows;
    for (int32_t i = 1; i <= n; ++i)
        rows[i] = i;
    return rows;
}

} // namespace cltest

#endif /* TESTS_CLIENT_CLMV_E2E_FIXTURE_H */
