/*
 * bench/bench_instance.h
 *    What the benchmarks against real servers share: the login of the PostgreSQL server in the
 *    environment (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE), the home directory of the
 *    build, an instance in an admin schema of its own made as the setup program makes it, and
 *    its server on two roads: a zylport with a TCP session, and the server library in process.
 */
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/shared.h"
#include "tests/server/svr_raw_client.h"
#include "tests/support/levers.h"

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

// The speed-ups that are off (a comma-separated list, "" for none) in every copy of the shared
// services of this process, the in-process server's included: the switch between the sides of
// a lever's benchmark (ZYLLEVERSOFF is read once, at the first use).
inline void set_levers_off(const char* list)
{
    zyltest::set_levers_off(home(), list);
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

// The instance's server through its zylport (a TCP session of the login) and in process (the
// server library of the home on a thread, started with the login's values).
class BenchServers {
  public:
    BenchServers(const char* instance, const char* schema)
        : port_(home(), instance, schema, login())
    {
        failure_ = start(schema);
    }
    // Null when both roads answer, else what could not be started.
    const char* failure() const { return failure_; }
    svrclient::Zylport& port() { return port_; }
    CHANLSYS* tcp() const { return tcp_.channel; }
    svrclient::DirectServer& direct() { return *direct_; }

  private:
    const char* start(const char* schema)
    {
        if (!port_.started() ||
            svrclient::connect_via_listener(port_.port(), &tcp_, login(), false) != 0 ||
            tcp_.status != 0)
            return "zylport cannot be reached";
        using Entry = int32_t (*)(SVR_MAIN_ARGS*);
        void* library = dlopen((home() + "/lib/libzylworksql81.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = library != nullptr
                               ? reinterpret_cast<Entry>(dlsym(library, "S_zylwork_main"))
                               : nullptr;
        if (entry == nullptr)
            return "the server library cannot be loaded";
        direct_ = std::make_unique<svrclient::DirectServer>(entry, login());
        const SVR_START_PARAMS values = svrclient::direct_values(login().password, schema, home());
        SVR_REPORT report{};
        VX_RELEASE release{};
        int32_t blob = 0, pool = 0;
        if (svr_write_start_values(direct_->write_end(), &values, 1) != 0 ||
            svr_read_report(direct_->read_end(), &report) != 0 || report.status != 0 ||
            direct_->handshake(&release, &blob, &pool) != 0)
            return "the in-process server does not start";
        return nullptr;
    }

    svrclient::Zylport port_;
    svrclient::Session tcp_;
    std::unique_ptr<svrclient::DirectServer> direct_;
    const char* failure_ = nullptr;
};

}  // namespace zylbench
