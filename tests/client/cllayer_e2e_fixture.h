/*
 * tests/client/cllayer_e2e_fixture.h
 *    What the client's layer e2e tests share: an instance of their own served by zylport and by
 *    direct connect, business tables of the test user, layer records to create and to read
 *    into, points loaded by a client's stream, the layer list, plain SQL reads and raw
 *    commands.
 */
#pragma once

#include "tests/server/svr_e2e_fixture.h"
#include "tests/server/svr_storage_e2e.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/client/client_fixture.h"
#include "vx.h"

namespace lye2e {

using namespace svre2e;

inline std::string user_schema()
{
    return zyltest::pg_settings().user;
}

using cltest::query_int;
using cltest::query_text;

// Statements whose failure does not matter (the clean-up of an earlier run).
inline void run_sql_quietly(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    PQclear(PQexec(c.get(), sql.c_str()));
}

// A business table of the test user, made anew.
inline void business_table(const std::string& name)
{
    const std::string t = user_schema() + "." + name;
    run_sql("DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t +
            " (id integer, label varchar(20))");
}

// Business tables of the test user unregistered through c and dropped with what they hold.
// The row-id sequence and index of a registration are named by its id in the user's schema,
// which every instance of the database shares: left behind, they would be taken by the next
// instance's registration of that id.
inline void drop_business_tables(VX_CONNECTION c, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const int32_t rc = VX_registration_delete(c, name.c_str());
        EXPECT_TRUE(rc == 0 || rc == VX_TABLE_NOT_REGISTERED) << name << ": " << rc;
        run_sql_quietly("DROP TABLE IF EXISTS " + user_schema() + "." + name + " CASCADE");
    }
}

// A layer record: table and column, area and point shapes, grid 100, units 1000.
struct Layer {
    VX_LAYERINFO info = nullptr;
    Layer(const std::string& table, const char* column = "shape", double grid = 100)
    {
        VX_COORDREF cr = nullptr;
        EXPECT_EQ(VX_coordref_create(&cr), 0);
        EXPECT_EQ(VX_coordref_set_xy(cr, 0, 0, 1000), 0);
        EXPECT_EQ(VX_layerinfo_create(cr, &info), 0);
        VX_coordref_free(cr);
        EXPECT_EQ(VX_layerinfo_set_spatial_column(info, table.c_str(), column), 0);
        EXPECT_EQ(VX_layerinfo_set_shape_types(info, VX_EFLAG_AREA | VX_EFLAG_POINT), 0);
        EXPECT_EQ(VX_layerinfo_set_grid_sizes(info, grid, 0, 0), 0);
        EXPECT_EQ(VX_layerinfo_set_description(info, "first"), 0);
    }
    ~Layer() { VX_layerinfo_free(info); }
};

// An empty record to read into.
struct Info {
    VX_LAYERINFO info = nullptr;
    Info() { EXPECT_EQ(VX_layerinfo_create(nullptr, &info), 0); }
    ~Info() { VX_layerinfo_free(info); }
};

// A private instance in an admin schema of its own, and the connections a test opened (closed
// after it).
class LayerE2eBase : public testing::Test {
protected:
    static void open_instance(const char* schema, const char* instance)
    {
        schema_ = schema;
        home_ = home_dir();
        create_instance(schema, instance);
        setenv("ZYLHOME", home_.c_str(), 1);
        cltest::import_dbtune(schema);
        port_ = new Zylport(instance, schema);
    }
    static void close_instance()
    {
        delete port_;
        port_ = nullptr;
        run_sql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }
    void SetUp() override { setenv("ZYLHOME", home_.c_str(), 1); }
    void TearDown() override
    {
        for (VX_CONNECTION c : opened_)
            VX_connection_free(c);
        opened_.clear();
    }

    // Through the listener ("socket") or in process ("direct"), as the test user or another.
    VX_CONNECTION connect(const std::string& road, const std::string& user = "",
                          const std::string& password = "")
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const bool direct = road == "direct";
        const std::string instance =
            direct ? svre2e::direct_instance(schema_) : "port:" + std::to_string(port_->port());
        VX_CONNECTION c = nullptr;
        VX_ERROR e{};
        const int32_t rc = VX_connection_create(
            direct ? nullptr : "127.0.0.1", instance.c_str(), s.database.c_str(),
            user.empty() ? s.user.c_str() : user.c_str(),
            password.empty() ? s.password.c_str() : password.c_str(), &e, &c);
        EXPECT_EQ(rc, 0) << e.err_msg1;
        if (c != nullptr)
            opened_.push_back(c);
        return c;
    }

    static inline Zylport* port_ = nullptr;
    static inline std::string home_;
    static inline std::string schema_;
    std::vector<VX_CONNECTION> opened_;
};

// Whether a list holds a layer of table (compared ignoring case); its description then.
inline bool listed(VX_CONNECTION c, const std::string& table, std::string* description = nullptr)
{
    VX_LAYERINFO* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(VX_layer_get_info_list(c, &list, &count), 0);
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        char t[226] = "", col[32] = "";
        EXPECT_EQ(VX_layerinfo_get_spatial_column(list[i], t, col), 0);
        const char* bare = std::strrchr(t, '.');
        if (strcasecmp(bare != nullptr ? bare + 1 : t, table.c_str()) == 0) {
            found = true;
            if (description != nullptr) {
                char d[64] = "";
                VX_layerinfo_get_description(list[i], d);
                *description = d;
            }
        }
    }
    VX_layer_free_info_list(count, list);
    return found;
}

// Checks what every layer of these suites is created with: the description "first", keyword
// (an empty one becomes DEFAULTS), the column shape, areas and points, 1,000 units.
inline void expect_created(const Info& got, const std::string& keyword)
{
    char text[226] = "", column[32] = "";
    VX_layerinfo_get_description(got.info, text);
    EXPECT_STREQ(text, "first");
    VX_layerinfo_get_creation_keyword(got.info, text);
    EXPECT_STREQ(text, keyword.empty() ? "DEFAULTS" : keyword.c_str())
        << "an empty keyword becomes DEFAULTS";
    VX_layerinfo_get_spatial_column(got.info, text, column);
    EXPECT_EQ(strcasecmp(column, "shape"), 0) << column;
    int32_t types = 0;
    VX_layerinfo_get_shape_types(got.info, &types);
    EXPECT_EQ(types, VX_EFLAG_AREA | VX_EFLAG_POINT);
    VX_COORDREF cr = nullptr;
    VX_coordref_create(&cr);
    EXPECT_EQ(VX_layerinfo_get_coordref(got.info, cr), 0);
    double fx = 0, fy = 0, units = 0;
    VX_coordref_get_xy(cr, &fx, &fy, &units);
    EXPECT_EQ(units, 1000);
    VX_coordref_free(cr);
}

// Reads the layer of table back into altered after an alter that set the description "second"
// and the envelope (0, 0)-(10, 10), and checks both were kept.
inline void expect_altered(VX_CONNECTION c, const std::string& table, Info& altered)
{
    ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", altered.info), 0);
    char text[226] = "";
    VX_layerinfo_get_description(altered.info, text);
    EXPECT_STREQ(text, "second");
    VX_ENVELOPE e{};
    VX_layerinfo_get_envelope(altered.info, &e);
    EXPECT_EQ(e.minx, 0);
    EXPECT_EQ(e.maxx, 10);
    EXPECT_EQ(e.maxy, 10);
}

// n point rows of ids 1 to n written into table's ID and SHAPE by a buffered insert, committed.
inline void load_points(VX_CONNECTION c, const std::string& table, int32_t n)
{
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"ID", "SHAPE"};
    ASSERT_EQ(VX_stream_insert_table(s, table.c_str(), 2, columns), 0);
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    VX_COORDREF cr = nullptr;
    ASSERT_EQ(VX_coordref_create(&cr), 0);
    ASSERT_EQ(VX_coordref_set_xy(cr, 0, 0, 1000), 0); /* the layer's */
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_shape_create(cr, &shape), 0);
    VX_coordref_free(cr);
    for (int32_t id = 1; id <= n; ++id) {
        const VX_POINT at{static_cast<double>(id % 100), static_cast<double>(id / 100)};
        ASSERT_EQ(VX_shape_generate_point(1, &at, nullptr, nullptr, shape), 0);
        ASSERT_EQ(VX_stream_set_integer(s, 1, &id), 0);
        ASSERT_EQ(VX_stream_set_shape(s, 2, shape), 0);
        ASSERT_EQ(VX_stream_execute(s), 0);
    }
    ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0);
    VX_shape_free(shape);
    EXPECT_EQ(VX_stream_free(s), 0);
    ASSERT_EQ(VX_connection_commit_transaction(c), 0);
}

// A table of one nullable integer column ID made by the client: its code.
inline int32_t create_id_table(VX_CONNECTION c, const std::string& table)
{
    VX_COLUMN_DEF id{};
    std::snprintf(id.column_name, sizeof id.column_name, "ID");
    id.zyl_type = VX_INTEGER_TYPE;
    id.nulls_allowed = 1;
    return VX_table_create(c, table.c_str(), 1, &id, nullptr);
}

// A command with arguments written by args, and its plain reply code.
inline int32_t raw_call(VX_CONNECTION c, int32_t code,
                        const std::function<void(CHANLSYS*)>& args)
{
    CHANLSYS* ch = nullptr;
    EXPECT_EQ(VXS_connection_get_chanlsys(c, &ch), 0);
    EXPECT_EQ(VXS_srvr_command(ch, code), 0);
    args(ch);
    int32_t rc = -12345;
    EXPECT_EQ(CH_flush(ch), 0);
    EXPECT_EQ(CH_read_long(ch, &rc), 0);
    return rc;
}

}  // namespace lye2e
