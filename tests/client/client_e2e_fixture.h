/*
 * tests/client/client_e2e_fixture.h
 *    The roads of the client's end-to-end tests: a private instance, the zylports on it, and
 *    connections of the test login (or another) in process ("direct") or through a zylport by
 *    each way a listener connects (TwoRoads), on the database library the test program links
 *    (svre2e::library()). A parameterised suite names the road in its parameter, and lists the
 *    libraries it runs on where it lists its roads (roads_on).
 */
#ifndef TESTS_CLIENT_CLIENT_E2E_FIXTURE_H
#define TESTS_CLIENT_CLIENT_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/clnt.h"
#include "tests/client/client_fixture.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx.h"

namespace cltest {

/* The first value of a query of the test cluster ("" for none or NULL). */
inline std::string query_text(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1 ||
        PQgetisnull(r.get(), 0, 0))
        return "";
    return PQgetvalue(r.get(), 0, 0);
}

inline int query_int(const std::string& sql)
{
    return std::atoi(query_text(sql).c_str());
}

/* A table of an integer column "num" and a text column of 40 characters named column, both
   nullable; VX_table_create's code. */
inline int32_t create_num_text_table(VX_CONNECTION c, const std::string& table,
                                     const std::string& column)
{
    VX_COLUMN_DEF cols[2] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "%s", "num");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "%s", column.c_str());
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = 40;
    for (VX_COLUMN_DEF& col : cols) {
        col.nulls_allowed = 1;
        col.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    }
    return VX_table_create(c, table.c_str(), 2, cols, nullptr);
}

/* A layer on table.column made by the client: the shape types given, grid size grid, `units`
   system units a coordinate unit from origin (0, 0), the DBTUNE keyword given (none: the
   defaults) and the storage bit asked for (0: the keyword's or the library's); VX_layer_create's
   code. */
inline int32_t create_layer(VX_CONNECTION c, const std::string& table, const char* column,
                            int32_t shape_types, double grid, double units,
                            const char* keyword = "", int32_t storage_bit = 0)
{
    VX_COORDREF cr = nullptr;
    VX_LAYERINFO layer = nullptr;
    int32_t rc = VX_coordref_create(&cr);
    if (rc == 0)
        rc = VX_coordref_set_xy(cr, 0, 0, units);
    if (rc == 0)
        rc = VX_layerinfo_create(cr, &layer);
    VX_coordref_free(cr);
    if (rc == 0)
        rc = VX_layerinfo_set_spatial_column(layer, table.c_str(), column);
    if (rc == 0)
        rc = VX_layerinfo_set_shape_types(layer, shape_types);
    if (rc == 0)
        rc = VX_layerinfo_set_grid_sizes(layer, grid, 0, 0);
    if (rc == 0 && keyword[0] != '\0')
        rc = VX_layerinfo_set_creation_keyword(layer, keyword);
    if (rc == 0 && storage_bit != 0)
        rc = VX_layerinfo_set_storage_type(layer, storage_bit);
    if (rc == 0)
        rc = VX_layer_create(c, layer, 0, 0);
    VX_layerinfo_free(layer);
    return rc;
}

/* The raster column of record (command 130) made as the client library would send it: the
   server's code. */
inline int32_t raster_column_create(VX_CONNECTION c, const VX_RASCOLINFO& record)
{
    CHANLSYS* ch = c->channel;
    if (VXS_srvr_command(ch, 130) != 0 || CH_write_rastercolumn(ch, &record) != 0 ||
        CH_flush(ch) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

/* The table (ID integer not null, NAME text of name_size, IMAGE integer) made by
   VX_table_create, which registers it; its row ids are then the user's, in ID. 0 or the first
   failing call's code (its message in the connection's error). */
inline int32_t create_image_table(VX_CONNECTION c, const char* table, int32_t name_size)
{
    VX_COLUMN_DEF cols[3] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "%s", "ID");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "%s", "NAME");
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = name_size;
    cols[1].nulls_allowed = 1;
    std::snprintf(cols[2].column_name, sizeof cols[2].column_name, "%s", "IMAGE");
    cols[2].zyl_type = VX_INTEGER_TYPE;
    cols[2].nulls_allowed = 1;
    int32_t rc = VX_table_create(c, table, 3, cols, nullptr);
    if (rc != 0)
        return rc;
    VX_REGINFO r = nullptr;
    if ((rc = VX_reginfo_create(&r)) != 0)
        return rc;
    rc = VX_registration_get_info(c, table, r);
    if (rc == 0)
        rc = VX_reginfo_set_rowid_column(r, "ID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER);
    if (rc == 0)
        rc = VX_registration_alter(c, r);
    VX_reginfo_free(r);
    return rc;
}

/* The raster column IMAGE of the table made by command 130 (row ids from 1); its id as the
   instance in schema records it, or the command's code. */
inline int32_t create_image_column(VX_CONNECTION c, const std::string& schema, const char* table,
                                   const char* description)
{
    VX_RASCOLINFO column{};
    std::snprintf(column.table_name, sizeof column.table_name, "%s", table);
    std::snprintf(column.raster_column, sizeof column.raster_column, "%s", "IMAGE");
    std::snprintf(column.description, sizeof column.description, "%s", description);
    column.minimum_id = 1;
    const int32_t rc = raster_column_create(c, column);
    if (rc != 0)
        return rc;
    return query_int("SELECT rastercolumn_id FROM " + svre2e::admin_table(schema, "raster_columns") +
                     " WHERE upper(table_name) = upper('" + table +
                     "') AND upper(raster_column) = 'IMAGE'");
}

/* What a suite's instance holds besides its system tables. */
struct RoadsSetup {
    bool dbtune = true;            /* the shipped storage keywords */
    std::function<void()> prepare; /* the suite's own objects, made before the zylport starts */
    std::function<void()> clean;   /* after the zylport stopped and the schema went */
};

/* An instance in `schema` (with what setup adds) and the roads to it, named by a suite's
   parameter: "direct" (in process); "port" or "native" (the instance's zylport, reached at
   127.0.0.1: the listener's socket handed over); "shm" (the same zylport named by this host's
   name, which offers shared memory); "xdr", "mode2" and "mode3" (a zylport of their own each,
   under the instance name with the road's suffix: XDR channels, or the server's own port by
   listener modes 2 and 3), started when a test first takes the road. */
class TwoRoads {
  public:
    TwoRoads(const std::string& schema, const std::string& instance, RoadsSetup setup = {})
        : home_(svre2e::home_dir()), schema_(schema), instance_(instance),
          clean_(std::move(setup.clean))
    {
        setenv("ZYLHOME", home_.c_str(), 1);
        svre2e::create_instance(schema, instance);
        if (setup.dbtune)
            import_dbtune(schema.c_str());
        if (setup.prepare)
            setup.prepare();
        port_ = std::make_unique<svre2e::Zylport>(instance, schema);
    }
    ~TwoRoads()
    {
        port_.reset();
        others_.clear();
        svre2e::run_sql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        if (clean_)
            clean_();
    }
    TwoRoads(const TwoRoads&) = delete;
    TwoRoads& operator=(const TwoRoads&) = delete;

    svre2e::Zylport& port() const { return *port_; }
    /* The zylport of a listener road. */
    svre2e::Zylport& zylport(const std::string& road) const
    {
        static const std::map<std::string, std::vector<std::string>> kOptions = {
            {"xdr", {"-x"}}, {"mode2", {"-m", "2"}}, {"mode3", {"-m", "3"}}};
        const auto options = kOptions.find(road);
        if (options == kOptions.end())
            return *port_;
        std::unique_ptr<svre2e::Zylport>& other = others_[road];
        if (other == nullptr)
            other = std::make_unique<svre2e::Zylport>(instance_ + "_" + road, schema_,
                                                      options->second);
        return *other;
    }
    /* Stops the zylport (and the servers of its connections) and starts it again in the
       environment as it is now, which its servers inherit. */
    void restart_port()
    {
        port_.reset();
        port_ = std::make_unique<svre2e::Zylport>(instance_, schema_);
    }
    /* The build's home, whatever a test set ZYLHOME to. */
    const std::string& home() const { return home_; }

    /* Opens a connection on the road; 0 or the code, with its message in the test's failure. */
    int32_t open(const std::string& road, VX_CONNECTION* c,
                 const std::string& user = zyltest::pg_settings().user,
                 const std::string& password = zyltest::pg_settings().password) const
    {
        setenv("ZYLHOME", home_.c_str(), 1);
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const bool direct = road == "direct";
        const std::string host = road == "shm" ? this_host() : "127.0.0.1";
        const std::string instance = direct ? svre2e::direct_instance(schema_)
                                            : "port:" + std::to_string(zylport(road).port());
        VX_ERROR e{};
        const int32_t rc = VX_connection_create(direct ? nullptr : host.c_str(), instance.c_str(),
                                                s.database.c_str(), user.c_str(),
                                                password.c_str(), &e, c);
        EXPECT_EQ(rc, 0) << road << ": " << e.err_msg1;
        if (rc == 0) {
            EXPECT_EQ(channel_kind(*c) == CH_SHARED_MEMORY, road == "shm") << road;
        }
        return rc;
    }
    /* The connection on the road (null when it failed). */
    VX_CONNECTION open(const std::string& road,
                       const std::string& user = zyltest::pg_settings().user,
                       const std::string& password = zyltest::pg_settings().password) const
    {
        VX_CONNECTION c = nullptr;
        open(road, &c, user, password);
        return c;
    }

  private:
    static int32_t channel_kind(VX_CONNECTION c)
    {
        CHANLSYS* ch = nullptr;
        return VXS_connection_get_chanlsys(c, &ch) == 0 && ch != nullptr ? ch->kind : -1;
    }
    static std::string this_host()
    {
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        return host;
    }

    std::string home_;
    std::string schema_;
    std::string instance_;
    std::function<void()> clean_;
    std::unique_ptr<svre2e::Zylport> port_;
    mutable std::map<std::string, std::unique_ptr<svre2e::Zylport>> others_;
};

/* The roads every public call's suite runs on: in process, and through a zylport by each way
   a listener connects (the socket handed over, native and XDR; shared memory; the server's own
   port by modes 2 and 3). */
inline const std::vector<std::string>& all_roads()
{
    static const std::vector<std::string> roads = {"direct", "native", "xdr",
                                                   "shm",    "mode2",  "mode3"};
    return roads;
}

/* The prefix of the admin schema's tables of the suite's library ("zyl_" or none). */
inline std::string admin_prefix()
{
    return svre2e::library().table_prefix;
}

/* The database libraries a suite runs on. */
enum Libraries : unsigned { kFirstLibrary = 1u, kSecondLibrary = 2u, kBothLibraries = 3u };

/* The native listener road, as a suite names it. */
inline bool native_road(const std::string& road)
{
    return road == "port" || road == "native" || road == "socket";
}

/* The roads a suite runs on in this program: on the first library, the roads it names; on the
   second, direct and the native listener road among them (the other roads' channels are the
   client's and the server's code, which the first library's runs cover), or all of them for
   the connection suite (every_road); none on a library the suite does not list (such a suite
   in a file of the second library's program then allows itself to stay uninstantiated). */
inline std::vector<std::string> roads_on(unsigned libraries, const std::vector<std::string>& roads,
                                         bool every_road = false)
{
    const svre2e::Library l = svre2e::this_library();
    if ((libraries & static_cast<unsigned>(l)) == 0)
        return {};
    if (l == svre2e::Library::first || every_road)
        return roads;
    std::vector<std::string> two;
    for (const std::string& road : roads)
        if (road == "direct" || native_road(road))
            two.push_back(road);
    return two;
}

inline std::string road_name(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

/* A connection freed with its holder. */
/* The release a connection reports, checked as this build's: 8.1.1 over PostgreSQL. */
inline VX_RELEASE checked_release(VX_CONNECTION c)
{
    VX_RELEASE r{};
    EXPECT_EQ(VX_connection_get_release(c, &r), 0);
    EXPECT_EQ(r.release, 81100);
    EXPECT_EQ(r.major, 8);
    EXPECT_NE(std::strstr(r.desc, "PostgreSQL"), nullptr) << r.desc;
    return r;
}

/* An object lock's record with its application, object type and id set, freed at the end of
 * its scope. */
struct ObjectLockInfo {
    VX_OBJECTLOCKINFO* p = nullptr;
    ObjectLockInfo(int32_t application, int32_t type, int32_t id)
    {
        EXPECT_EQ(VX_objectlockinfo_create(&p), 0);
        VX_objectlockinfo_set_application_id(p, application);
        VX_objectlockinfo_set_object_type(p, type);
        VX_objectlockinfo_set_object_id(p, id);
    }
    ~ObjectLockInfo() { VX_objectlockinfo_free(p); }
    ObjectLockInfo(const ObjectLockInfo&) = delete;
    ObjectLockInfo& operator=(const ObjectLockInfo&) = delete;
};

struct Conn {
    VX_CONNECTION c = nullptr;
    explicit Conn(VX_CONNECTION opened = nullptr) : c(opened) {}
    ~Conn()
    {
        if (c != nullptr)
            VX_connection_free(c);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    operator VX_CONNECTION() const { return c; }
};

/* A connection freed at the end of its scope. */
struct Connection {
    Connection() = default;
    ~Connection()
    {
        if (c != nullptr)
            VX_connection_free(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    VX_CONNECTION c = nullptr;
};

/* A suite over the roads of its parameter sharing one Roads (a TwoRoads made with the suite's
   own objects, whose open(road) gives a connection or null) for all its tests, and a
   connection on the test's road. */
template <class Roads>
class SharedRoadsSuite : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() { roads_ = new Roads(); }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override
    {
        c_.c = roads_->open(GetParam());
        ASSERT_NE(c_.c, nullptr);
    }

    Conn c_;
    static inline Roads* roads_ = nullptr;
};

/* A suite run on both roads (its parameter), with an instance of its own named by
   Suite::kSchema and a connection per test. */
template <class Suite>
class RoadSuite : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new TwoRoads(Suite::kSchema, std::string(Suite::kSchema) + "_zyl");
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(roads_->open(GetParam(), &c_.c), 0); }

    Connection c_;
    static inline TwoRoads* roads_ = nullptr;
};

/* An account of this machine made for the tests with root rights (root, else sudo) and
   removed with its holder; made() false when it could not be had. Each test file names its
   own accounts; the name given is suffixed with this process's id, since accounts belong to
   the machine and two test programs (two builds, or both libraries' suites) may run the same
   file at once: one's removal would pull the account from under the other. */
class TestAccount {
  public:
    explicit TestAccount(const std::string& prefix)
        : name_(prefix + "_" + std::to_string(getpid()))
    {
        if (getpwnam(name_.c_str()) == nullptr)
            root_command("useradd --system --no-create-home --shell /usr/sbin/nologin " + name_);
        if (const passwd* pw = getpwnam(name_.c_str())) {
            account_ = svrclient::Account{pw->pw_uid, pw->pw_gid};
            made_ = true;
        }
    }
    ~TestAccount()
    {
        if (made_)
            root_command("userdel " + name_);
    }
    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;
    bool made() const { return made_; }
    const svrclient::Account& account() const { return account_; }
    const std::string& name() const { return name_; }

  private:
    static void root_command(const std::string& command)
    {
        const std::string sudo = geteuid() == 0 ? "" : "sudo -n ";
        (void)!std::system((sudo + command + " >/dev/null 2>&1").c_str());
    }
    std::string name_;
    svrclient::Account account_{};
    bool made_ = false;
};

/* A home of its own in /tmp (named by prefix): the build home's programs, libraries and texts
   (linked), a copy of its etc files and a run folder tmp (mode 0755) of its own, owned by
   tmp_owner when given (a listener of that account writes there); removed with its holder. */
class OwnHome {
  public:
    explicit OwnHome(const std::string& prefix, const svrclient::Account* tmp_owner = nullptr)
    {
        namespace fs = std::filesystem;
        std::string pattern = "/tmp/" + prefix + "_home_XXXXXX";
        dir_ = mkdtemp(pattern.data());
        const std::string build = svre2e::home_dir();
        for (const char* d : {"bin", "lib", "locale"})
            fs::create_directory_symlink(fs::canonical(build + "/" + d), dir_ + "/" + d);
        fs::create_directory(dir_ + "/etc");
        for (const char* f : {"zylport.defs", "dbinit.zyl", "services.zyl"})
            fs::copy_file(build + "/etc/" + f, dir_ + "/etc/" + f);
        fs::create_directory(dir_ + "/tmp");
        chmod(dir_.c_str(), 0755);
        chmod((dir_ + "/tmp").c_str(), 0755);
        if (tmp_owner != nullptr) {
            EXPECT_EQ(chown((dir_ + "/tmp").c_str(), tmp_owner->uid, tmp_owner->gid), 0);
        }
    }
    ~OwnHome() { std::filesystem::remove_all(dir_); }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

} // namespace cltest

#endif /* TESTS_CLIENT_CLIENT_E2E_FIXTURE_H */
