/*
 * bench/bench_libs.h
 *    Both database libraries in one benchmark program: each loaded once from the build home's
 *    lib folder with dlopen (RTLD_LOCAL), its calls taken through dlsym, a context of it opened
 *    on an admin schema of the caller's choice, and the first library's instance made anew.
 *
 * NOTES
 *    The two libraries export the same names, so neither can be linked in: every call goes
 *    through the copy it was taken from. A library is loaded at its first use; the same file
 *    opened again by dlopen is the same copy, so every benchmark shares one.
 */
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_db.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"

namespace zylbench {

/* The calls of one database library, taken from its own copy; all null when it cannot be
 * loaded. */
struct DbLibrary {
    void* handle = nullptr;
    decltype(&DB_instance_open) open = nullptr;
    decltype(&DB_instance_close) close = nullptr;
    decltype(&DB_instance_get_xerr) xerr = nullptr;
    decltype(&DB_instance_system_tables_create) system_tables = nullptr;
    decltype(&DB_instance_stored_procedures_exists) procedures_exist = nullptr;
    decltype(&DB_instance_stored_procedures_create) procedures = nullptr;
    decltype(&DB_instance_states_table_create) states_table = nullptr;
    decltype(&DB_instance_versions_table_create) versions_table = nullptr;
    decltype(&DB_instance_lineages_table_create) lineages_table = nullptr;
    decltype(&DB_sp_states_def_insert) insert_state = nullptr;
    decltype(&DB_state_scan) scan = nullptr;
    decltype(&DB_state_get_by_id) get = nullptr;
    decltype(&DB_trans_def_commit) commit = nullptr;
    decltype(&DB_stream_init) stream_init = nullptr;
    decltype(&DB_stream_free) stream_free = nullptr;
    decltype(&DB_stream_close) stream_close = nullptr;
    decltype(&DB_stream_prepare_sql) prepare = nullptr;
    decltype(&DB_stream_describe_sql) describe = nullptr;
    decltype(&DB_stream_execute_query) execute = nullptr;
    decltype(&DB_stream_fetch_row) fetch = nullptr;
};

template <class F> bool take_call(void* handle, const char* name, F* out)
{
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

/* The library file of the build home's lib folder; a library missing a call is no use. */
inline DbLibrary load_db_library(const char* file)
{
    DbLibrary l;
    /* the libraries read their home (the second one its package sources) from ZYLHOME: the
     * build home unless the caller set another */
    setenv("ZYLHOME", ZYL_BENCH_HOME_DIR, 0);
    const std::string path = std::string(ZYL_BENCH_HOME_DIR) + "/lib/" + file;
    l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), dlerror());
        return DbLibrary{};
    }
    void* h = l.handle;
    const bool all =
        take_call(h, "DB_instance_open", &l.open) && take_call(h, "DB_instance_close", &l.close) &&
        take_call(h, "DB_instance_get_xerr", &l.xerr) &&
        take_call(h, "DB_instance_system_tables_create", &l.system_tables) &&
        take_call(h, "DB_instance_stored_procedures_exists", &l.procedures_exist) &&
        take_call(h, "DB_instance_stored_procedures_create", &l.procedures) &&
        take_call(h, "DB_instance_states_table_create", &l.states_table) &&
        take_call(h, "DB_instance_versions_table_create", &l.versions_table) &&
        take_call(h, "DB_instance_lineages_table_create", &l.lineages_table) &&
        take_call(h, "DB_sp_states_def_insert", &l.insert_state) &&
        take_call(h, "DB_state_scan", &l.scan) && take_call(h, "DB_state_get_by_id", &l.get) &&
        take_call(h, "DB_trans_def_commit", &l.commit) &&
        take_call(h, "DB_stream_init", &l.stream_init) &&
        take_call(h, "DB_stream_free", &l.stream_free) &&
        take_call(h, "DB_stream_close", &l.stream_close) &&
        take_call(h, "DB_stream_prepare_sql", &l.prepare) &&
        take_call(h, "DB_stream_describe_sql", &l.describe) &&
        take_call(h, "DB_stream_execute_query", &l.execute) &&
        take_call(h, "DB_stream_fetch_row", &l.fetch);
    return all ? l : DbLibrary{};
}

/* The first library (libzylsqlsrvr81.so). */
inline const DbLibrary& first_library()
{
    static const DbLibrary l = load_db_library("libzylsqlsrvr81.so");
    return l;
}

/* The second library (libzylora8isrvr81.so). */
inline const DbLibrary& second_library()
{
    static const DbLibrary l = load_db_library("libzylora8isrvr81.so");
    return l;
}

/* A context of l on the admin schema, as a server opens one from the environment; null (and
 * the reason printed) when l is not loaded or cannot open the database. */
inline DB_CONTEXT* open_on(const DbLibrary& l, const char* schema)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    DB_CONTEXT* ctx = nullptr;
    if (l.open == nullptr || l.open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                                    std::getenv("PGPASSWORD"), &cb, &ctx) != 0) {
        std::fprintf(stderr, "%s: no context: %s\n", schema,
                     ctx != nullptr && l.xerr != nullptr ? l.xerr(ctx).err_msg1 : "");
        if (ctx != nullptr)
            l.close(ctx);
        return nullptr;
    }
    return ctx;
}

/* A context of the first library on an instance made anew in schema, as its setup makes one
 * (the system tables, then the procedures); null when a step fails. */
inline DB_CONTEXT* first_instance(const char* schema)
{
    const DbLibrary& l = first_library();
    PGconn* c = plain_connection();
    if (l.handle == nullptr || c == nullptr ||
        !exec(c, std::string("DROP SCHEMA IF EXISTS ") + schema + " CASCADE"))
        return nullptr;
    DB_CONTEXT* x = open_on(l, schema);
    if (x == nullptr || l.system_tables(x, nullptr) != 0 || l.procedures(x) != 0) {
        std::fprintf(stderr, "first library's instance: %s\n",
                     x != nullptr ? l.xerr(x).err_msg1 : "");
        return nullptr;
    }
    return x;
}

} // namespace zylbench
