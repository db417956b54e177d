/*
 * bench/bench_instance.h
 *    What the benchmarks against real servers share: the login of the PostgreSQL server in the
 *    environment (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE), the home directory of the
 *    build, and an instance in an admin schema of its own made as the setup program makes it.
 */
#pragma once

#include <cstdlib>
#include <string>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/shared.h"
#include "tests/server/svr_raw_client.h"

namespace zylbench {

inline const char* env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

inline bool have_server()
{
    return std::getenv("PGHOST") != nullptr && std::getenv("PGUSER") != nullptr;
}

inline svrclient::Login login()
{
    return svrclient::Login{env("PGUSER"), env("PGPASSWORD"), env("PGDATABASE")};
}

inline std::string home()
{
    return std::getenv("ZYLHOME") != nullptr ? env("ZYLHOME") : ZYL_BENCH_HOME_DIR;
}

// The instance's tables, procedures, storage configuration and shared state in `schema`.
inline bool make_instance(const char* schema, const char* instance)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    DB_CONTEXT* ctx = nullptr;
    const svrclient::Login l = login();
    bool ok = DB_instance_open(l.database.c_str(), l.user.c_str(), l.password.c_str(), &cb, &ctx) == 0;
    ok = ok && DB_instance_system_tables_create(ctx, nullptr) == 0 &&
         DB_instance_stored_procedures_create(ctx) == 0;
    if (ok && DB_instance_dbtune_table_exists(ctx) != 0)
        ok = DB_instance_dbtune_table_create(ctx, nullptr, nullptr) == 0;
    SM_SERVER* master = nullptr;
    ok = ok && SM_master_create(ctx, instance, "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master) == 0;
    SM_master_destroy(master);
    DB_instance_close(ctx);
    return ok;
}

// The shipped storage keywords (etc/dbtune.zyl of the home) in the instance of `schema`, as
// the setup program loads them.
inline bool import_keywords(const char* schema)
{
    setenv("ZYLHOME", home().c_str(), 0);
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    DB_CONTEXT* ctx = nullptr;
    const svrclient::Login l = login();
    DB_DBTUNE_ROW row{};
    const bool ok =
        DB_instance_open(l.database.c_str(), l.user.c_str(), l.password.c_str(), &cb, &ctx) == 0 &&
        DB_instance_import_dbtune(ctx, "dbtune.zyl", &row) == 0;
    DB_instance_close(ctx);
    return ok;
}

}  // namespace zylbench
