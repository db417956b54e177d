/*
 * tests/server/svr_rastercolumn_e2e_test.cpp
 *    Raster column commands (129 to 136) on real servers, spoken to in the raw protocol and
 *    checked in the database; the test user's business tables, a second user for rights. On
 *    both database libraries (their trigger and key names apart).
 *
 *    create:  defaults stored (keyword DEFAULTS, the user as owner), ids from the shared
 *             generator, the four tables, the triggers, the registration's flag 0x40; a second
 *             raster column on a table -247, a table or column name that is no identifier
 *             -322, a column with values -193, each leaving nothing behind; the row-id column
 *             -193 and a definition-protected table -289; flag 0x40 set and cleared beside
 *             other flags
 *    read:    by id and by name with the coordinate reference sent; the list
 *    alter:   load mode switches triggers and the block key and back; the minimum id stored;
 *             a view's raster column follows its base (first library: the second makes no
 *             views yet)
 *    delete:  a switch of 7 deletes (tables, definition, flag 0x40 gone, column NULL); 0
 *             empties tables and column
 *    rights:  another user may neither read nor delete a raster column; a grant lets it read
 *             with the granted mask, a revoke takes it back
 *    tables:  the table commands take the raster column along: grant, rename, delete
 *    listener: a raster column made and deleted through zylport
 *    reference: a text naming a file is refused (-143) on create and alter, the file unopened
 */
#include <libpq-fe.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/clutil.h"
#include "db/interface/dbrastercolumn_io.h"
#include "geom/qmgeom.h"
#include "tests/server/svr_write_client.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using namespace svrwrite;

constexpr const char* kSchema = "svrrc";
constexpr const char* kInstance = "svrrc_zyl";
/* The second login, one role per library: both programs run this suite at once on one
   cluster, each setting the role's password of its own. */
const char* const kOther =
    this_library() == Library::first ? "svrrc_other" : "svrrc_other_2";

std::string user_schema()
{
    return zyltest::pg_settings().user;
}

std::string query_value(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0) : "";
}

int count(const std::string& from_where)
{
    return std::stoi(query_value("SELECT count(*) FROM " + from_where));
}

int relations(const std::string& name)
{
    return count("pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" +
                 user_schema() + "' AND c.relname = '" + name + "'");
}

std::string suffix(int32_t id)
{
    return "_" + std::to_string(id);
}

std::string raster_columns()
{
    return admin_table(kSchema, "raster_columns");
}

/* The business table's triggers of raster column id, as each library names them: the one
   run per INSERT statement, the one run per deleted or changed row. */
std::string insert_trigger(int32_t id)
{
    return this_library() == Library::first ? "insert_raster_layer" + suffix(id)
                                            : "raster_layer" + suffix(id) + "_i";
}

std::string row_trigger(int32_t id)
{
    return "raster_layer" + suffix(id);
}

/* The unique key of the block table (none in load-only mode). */
std::string block_key(int32_t id)
{
    return "zyl_blk" + suffix(id) + (this_library() == Library::first ? "_pk" : "_uk");
}

int raster_tables(int32_t id)
{
    int n = 0;
    for (const char* t : {"zyl_ras", "zyl_bnd", "zyl_aux", "zyl_blk"})
        n += relations(t + suffix(id));
    return n;
}

int32_t registration_flags(const std::string& table)
{
    const std::string v = query_value("SELECT object_flags FROM " +
                                      admin_table(kSchema, "table_registry") +
                                      " WHERE table_name = upper('" + table + "')");
    return v.empty() ? -1 : std::stoi(v);
}

std::string trigger_state(const std::string& table, const std::string& trigger)
{
    return query_value("SELECT coalesce((SELECT tgenabled::text FROM pg_trigger WHERE tgrelid = '" +
                       user_schema() + "." + table + "'::regclass AND tgname = '" + trigger +
                       "'), 'none')");
}

/* A raster column record that frees its coordinate reference. */
struct Record {
    VX_RASCOLINFO r{};
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { QmCoordRefFree(r.coordref); }
};

VX_RASCOLINFO new_column(const char* table, const char* column, int32_t mask = 0)
{
    VX_RASCOLINFO r{};
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
    std::snprintf(r.raster_column, sizeof r.raster_column, "%s", column);
    std::snprintf(r.description, sizeof r.description, "pictures");
    r.minimum_id = 1;
    r.rastercolumn_mask = mask;
    return r;
}

int32_t send_record(CHANLSYS* ch, int32_t code, const VX_RASCOLINFO& r)
{
    if (CH_write_command(ch, code) != 0 || CH_write_rastercolumn(ch, &r) != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

int32_t create(CHANLSYS* ch, const VX_RASCOLINFO& r)
{
    return send_record(ch, 130, r);
}

int32_t alter(CHANLSYS* ch, const VX_RASCOLINFO& r)
{
    return send_record(ch, 129, r);
}

int32_t by_name(CHANLSYS* ch, const char* table, const char* column, VX_RASCOLINFO* out)
{
    if (CH_write_command(ch, 133) != 0 || CH_write_string(ch, table) != 0 ||
        CH_write_string(ch, column) != 0 || CH_flush(ch) != 0)
        return -10;
    const int32_t rc = read_long(ch);
    if (rc == 0) {
        EXPECT_EQ(CH_read_rastercolumn(ch, out), 0);
    }
    return rc;
}

int32_t by_id(CHANLSYS* ch, int32_t id, VX_RASCOLINFO* out)
{
    if (send_command(ch, 132, {id}) != 0)
        return -10;
    const int32_t rc = read_long(ch);
    if (rc == 0) {
        EXPECT_EQ(CH_read_rastercolumn(ch, out), 0);
    }
    return rc;
}

int32_t remove(CHANLSYS* ch, const char* table, const char* column, int32_t flag)
{
    if (CH_write_command(ch, 131) != 0 || CH_write_string(ch, table) != 0 ||
        CH_write_string(ch, column) != 0 || CH_write_long(ch, flag) != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

int32_t grant(CHANLSYS* ch, const char* table, const char* column, int32_t mask,
              const char* user)
{
    if (CH_write_command(ch, 135) != 0 || CH_write_string(ch, table) != 0 ||
        CH_write_string(ch, column) != 0 || CH_write_long(ch, mask) != 0 ||
        CH_write_long(ch, 0) != 0 || CH_write_string(ch, user) != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

int32_t revoke(CHANLSYS* ch, const char* table, const char* column, int32_t mask,
               const char* user)
{
    if (CH_write_command(ch, 136) != 0 || CH_write_string(ch, table) != 0 ||
        CH_write_string(ch, column) != 0 || CH_write_long(ch, mask) != 0 ||
        CH_write_string(ch, user) != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

/* A raster column made on rc_img.image: its id, 0 when it was not made. */
int32_t made_on_rc_img(CHANLSYS* ch)
{
    if (create(ch, new_column("rc_img", "image")) != 0)
        return 0;
    Record stored;
    return by_name(ch, "rc_img", "image", &stored.r) == 0 ? stored.r.rastercolumn_id : 0;
}

/* A direct-connect server of a login of its own, handshake done; command 23 at the end. */
struct UserServer : ReadyServer {
    UserServer(const std::string& user, const std::string& password)
        : ReadyServer(kSchema, svrclient::Login{user, password, zyltest::pg_settings().database})
    {
    }
};

class RasterColumnE2e : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        create_instance(kSchema, kInstance);
        /* the registration's id generators take their storage from the DEFAULTS keyword */
        run_sql("INSERT INTO " + admin_table(kSchema, "dbtune") +
                " (keyword, parameter_name, config_string) VALUES ('DEFAULTS', 'B_STORAGE', "
                "'WITH (fillfactor = 90)')");
        other_password_ = new std::string(dbinit_test_password());
        create_second_user(kOther, *other_password_);
    }
    static void TearDownTestSuite()
    {
        drop_tables();
        drop_second_user(kOther);
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
        delete other_password_;
        other_password_ = nullptr;
    }

    static std::string dbinit_test_password()
    {
        return "Rc" + std::to_string(getpid()) + "pw" + std::to_string(time(nullptr) % 100000);
    }

    static void drop_tables()
    {
        const std::string s = user_schema();
        run_sql("DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.relname, c.relkind FROM pg_class "
                "c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" + s +
                "' AND (c.relname ~ '^zyl_(ras|bnd|aux|blk)_[0-9]+$' OR c.relname ~ '^rc_') AND "
                "c.relkind IN ('r', 'v') ORDER BY c.relkind DESC LOOP EXECUTE format(CASE "
                "r.relkind WHEN 'v' THEN 'DROP VIEW IF EXISTS " + s + ".%I CASCADE' ELSE 'DROP "
                "TABLE IF EXISTS " + s + ".%I CASCADE' END, r.relname); END LOOP; END $$");
        /* the second library's raster and band id sequences outlive the tables */
        if (this_library() == Library::second)
            run_sql("DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.relname FROM pg_class c JOIN "
                    "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" + s +
                    "' AND c.relkind = 'S' AND c.relname ~ '^zyl_[rb]id_[0-9]+$' LOOP EXECUTE "
                    "format('DROP SEQUENCE " + s + ".%I', r.relname); END LOOP; END $$");
    }

    void SetUp() override
    {
        drop_tables();
        run_sql("DELETE FROM " + raster_columns() + "; DELETE FROM " +
                admin_table(kSchema, "table_registry"));
        const std::string s = user_schema() + ".";
        run_sql("CREATE TABLE " + s + "rc_img (id integer, name varchar(16), image integer);"
                "CREATE TABLE " + s + "rc_two (id integer, image integer);"
                "CREATE TABLE " + s + "rc_vals (id integer, image integer);"
                "INSERT INTO " + s + "rc_vals VALUES (1, 7)");
    }

    static SVR_START_PARAMS values()
    {
        return direct_values(zyltest::pg_settings().password, kSchema);
    }

    static std::string* other_password_;
};

std::string* RasterColumnE2e::other_password_ = nullptr;

TEST_F(RasterColumnE2e, CreateStoresDefaultsMakesTablesAndRegisters)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    VX_RASCOLINFO sent = new_column("rc_img", "image");
    COORDREF* cr = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&cr), 0);
    ASSERT_EQ(QmCoordRefSetXY(cr, -500, -600, 100), 0);
    sent.coordref = cr;
    ASSERT_EQ(create(ch, sent), 0);
    QmCoordRefFree(cr);

    Record got;
    ASSERT_EQ(by_name(ch, "rc_img", "image", &got.r), 0);
    const int32_t id = got.r.rastercolumn_id;
    ASSERT_GT(id, 0);
    EXPECT_STREQ(got.r.config_keyword, "DEFAULTS");
    EXPECT_STRCASEEQ(got.r.owner, user_schema().c_str());
    EXPECT_STREQ(got.r.table_name, "RC_IMG");
    EXPECT_STREQ(got.r.raster_column, "IMAGE");
    EXPECT_STREQ(got.r.description, "pictures");
    EXPECT_EQ(got.r.privileges, 30);
    ASSERT_NE(got.r.coordref, nullptr);
    EXPECT_EQ(got.r.coordref->falsex, -500);
    EXPECT_EQ(got.r.coordref->xyunits, 100);

    Record again;
    ASSERT_EQ(by_id(ch, id, &again.r), 0);
    EXPECT_STREQ(again.r.table_name, "RC_IMG");
    EXPECT_EQ(by_id(ch, id + 1000, &again.r), VX_RASTER_COLUMN_NOT_FOUND);

    EXPECT_EQ(raster_tables(id), 4);
    EXPECT_EQ(relations(block_key(id)), 1);
    EXPECT_EQ(trigger_state("rc_img", insert_trigger(id)), "O");
    EXPECT_EQ(trigger_state("rc_img", row_trigger(id)), "O");
    EXPECT_EQ(registration_flags("rc_img") & 0x40, 0x40);

    /* the next raster column takes the generator's next id */
    ASSERT_EQ(create(ch, new_column("rc_two", "image")), 0);
    Record two;
    ASSERT_EQ(by_name(ch, "rc_two", "", &two.r), 0);
    EXPECT_GT(two.r.rastercolumn_id, id);
}

TEST_F(RasterColumnE2e, RefusedCreationsLeaveNothingBehind)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    ASSERT_EQ(create(ch, new_column("rc_img", "image")), 0);
    const int before = count(raster_columns());
    const int tables = count("pg_class WHERE relname ~ '^zyl_ras_'");

    struct Case {
        VX_RASCOLINFO r;
        int32_t expected;
    } cases[] = {
        {new_column("rc_img", "id"), VX_MULTIPLE_RASTER_COLUMNS}, /* a second one */
        {new_column("rc_vals", "image"), VX_RASTER_COLUMN_HAS_VALUES},
        {new_column("rc_img", "bad name"), VX_INVALID_IDENTIFIER},
        {new_column("rc_img;drop", "image"), VX_INVALID_IDENTIFIER},
        {new_column("rc_img", "image = 1; --"), VX_INVALID_IDENTIFIER},
        {new_column("rc_none", "image"), VX_TABLE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.r.table_name) + "." + c.r.raster_column);
        EXPECT_EQ(create(ch, c.r), c.expected);
        EXPECT_EQ(count(raster_columns()), before);
        EXPECT_EQ(count("pg_class WHERE relname ~ '^zyl_ras_'"), tables);
    }
    EXPECT_EQ(count("information_schema.columns WHERE table_name = 'rc_vals' AND column_name = "
                    "'image' AND table_schema = '" + user_schema() + "'"),
              1);
}

TEST_F(RasterColumnE2e, AReferenceWhoseTextNamesAFileIsRefusedUnopened)
{
    WatchedFile named;
    ASSERT_GE(named.watch, 0);
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    ASSERT_EQ(create(ch, new_column("rc_img", "image")), 0);
    Record stored;
    ASSERT_EQ(by_name(ch, "rc_img", "image", &stored.r), 0);
    const int before = count(raster_columns());
    for (const std::string& text : named.texts()) {
        SCOPED_TRACE(text);
        COORDREF* cr = nullptr;
        ASSERT_EQ(QmCoordRefCreate(&cr), 0);
        ASSERT_EQ(VXS_prepare_coordsys_for_transmission(cr), 0);
        std::snprintf(cr->description, QM_DESCRIPTION_MAX, "%s", text.c_str());
        VX_RASCOLINFO fresh = new_column("rc_two", "image");
        fresh.coordref = cr;
        EXPECT_EQ(create(ch, fresh), VX_INVALID_COORDSYS_DESC);
        VX_RASCOLINFO changed = stored.r;
        changed.coordref = cr;
        EXPECT_EQ(alter(ch, changed), VX_INVALID_COORDSYS_DESC);
        QmCoordRefFree(cr);
    }
    EXPECT_FALSE(named.opened()) << "the named file was opened";
    EXPECT_EQ(count(raster_columns()), before);
    Record again;
    EXPECT_EQ(by_name(ch, "rc_img", "image", &again.r), 0) << "in step, and it reads";
}

// Command 77: a registration of table with the given flags.
int32_t register_table(CHANLSYS* ch, const char* table, int32_t flags, const char* rowid_column)
{
    REGISTRATION reg{};
    std::memcpy(reg.tag, "ReG", 4);
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", rowid_column);
    reg.object_flags = flags;
    reg.minimum_id = 1;
    if (CH_write_command(ch, 77) != 0 || CH_write_registration(ch, &reg) != 0 ||
        CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

TEST_F(RasterColumnE2e, TheRegistrationDecidesWhatMayBecomeARasterColumn)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    /* the table's row ids are kept by its users in the (empty, nullable) column image */
    ASSERT_EQ(register_table(ch, "rc_two", 0x1, "image"), 0);
    EXPECT_EQ(create(ch, new_column("rc_two", "IMAGE")), VX_RASTER_COLUMN_HAS_VALUES);
    EXPECT_EQ(count(raster_columns()), 0);
    /* a table whose definition only its application may change */
    ASSERT_EQ(register_table(ch, "rc_img", 0x200, ""), 0);
    EXPECT_EQ(create(ch, new_column("rc_img", "image")), VX_WRONG_APPLICATION);
    EXPECT_EQ(count(raster_columns()), 0);
    EXPECT_EQ(count("pg_class WHERE relname ~ '^zyl_ras_'"), 0);
    /* a plain registered table takes one and keeps its other flags */
    ASSERT_EQ(register_table(ch, "rc_vals", 0, ""), 0);
    run_sql("UPDATE " + user_schema() + ".rc_vals SET image = NULL");
    ASSERT_EQ(create(ch, new_column("rc_vals", "image")), 0);
    EXPECT_EQ(registration_flags("rc_vals"), 0x40);
    EXPECT_EQ(remove(ch, "rc_vals", "image", 1), 0);
    EXPECT_EQ(registration_flags("rc_vals"), 0);
}

TEST_F(RasterColumnE2e, AlterSwitchesLoadModeAndStoresTheMinimumId)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t id = made_on_rc_img(ch);
    ASSERT_GT(id, 0);
    const std::string blk_key = block_key(id);

    VX_RASCOLINFO changed = new_column("rc_img", "image", DB_RASCOL_LOAD_ONLY);
    changed.minimum_id = 100;
    ASSERT_EQ(alter(ch, changed), 0);
    EXPECT_EQ(trigger_state("rc_img", row_trigger(id)), "D");
    EXPECT_EQ(trigger_state("rc_img", insert_trigger(id)), "D");
    EXPECT_EQ(relations(blk_key), 0);
    Record seen;
    ASSERT_EQ(by_id(ch, id, &seen.r), 0);
    EXPECT_EQ(seen.r.minimum_id, 100);
    EXPECT_EQ(seen.r.rastercolumn_mask, DB_RASCOL_LOAD_ONLY);

    changed.rastercolumn_mask = 0;
    ASSERT_EQ(alter(ch, changed), 0);
    EXPECT_EQ(trigger_state("rc_img", row_trigger(id)), "O");
    EXPECT_EQ(relations(blk_key), 1);
}

TEST_F(RasterColumnE2e, AViewsRasterColumnFollowsItsBase)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    const int32_t id = made_on_rc_img(ch);
    ASSERT_GT(id, 0);
    VX_RASCOLINFO changed = new_column("rc_img", "image");

    /* a view over the table shows the raster column: it gets one over the same tables */
    const std::string s = user_schema() + ".";
    Record view;
    run_sql("INSERT INTO " + s + "zyl_ras" + suffix(id) + " (raster_id) VALUES (5)");
    {
        ASSERT_EQ(CH_write_command(ch, 92), 0);
        ASSERT_EQ(CH_write_string(ch, "rc_view"), 0);
        const int16_t n = 2;
        ASSERT_EQ(CH_write_short(ch, n), 0);
        ASSERT_EQ(CH_write_short(ch, n), 0);
        for (const char* c : {"id", "pic"})
            ASSERT_EQ(CH_write_dynamic_string(ch, c), 0);
        for (const char* c : {"id", "image"})
            ASSERT_EQ(CH_write_dynamic_string(ch, c), 0);
        VX_SQL_CONSTRUCT construct{};
        char table[] = "rc_img";
        char* tables[] = {table};
        construct.num_tables = 1;
        construct.tables = tables;
        construct.where = nullptr;
        ASSERT_EQ(CH_write_construct(ch, &construct), 0);
        ASSERT_EQ(CH_flush(ch), 0);
        const int32_t rc = read_long(ch);
        if (rc == 0) {
            ASSERT_EQ(by_name(ch, "rc_view", "", &view.r), 0);
            EXPECT_EQ(view.r.base_rastercolumn_id, id);
            EXPECT_EQ(view.r.rastercolumn_mask & DB_RASCOL_VIEW, DB_RASCOL_VIEW);
            EXPECT_EQ(count(s + "zyl_ras" + suffix(view.r.rastercolumn_id)), 1);
            /* the base's minimum id and mask pass to the view's raster column */
            changed.minimum_id = 300;
            ASSERT_EQ(alter(ch, changed), 0);
            Record followed;
            ASSERT_EQ(by_id(ch, view.r.rastercolumn_id, &followed.r), 0);
            EXPECT_EQ(followed.r.minimum_id, 300);
            /* a view's raster column keeps its minimum id and cannot be emptied */
            VX_RASCOLINFO on_view = new_column("rc_view", "pic");
            on_view.minimum_id = 5;
            on_view.rastercolumn_mask = followed.r.rastercolumn_mask;
            EXPECT_EQ(alter(ch, on_view), VX_NOT_ON_VIEW);
            EXPECT_EQ(remove(ch, "rc_view", "pic", 0), VX_NOT_ON_VIEW);
            EXPECT_EQ(remove(ch, "rc_view", "pic", 1), 0);
            EXPECT_EQ(relations("zyl_ras" + suffix(view.r.rastercolumn_id)), 0);
            EXPECT_EQ(relations("zyl_ras" + suffix(id)), 1); /* the base keeps its tables */
        } else {
            ADD_FAILURE() << "view creation answered " << rc;
        }
    }
}

TEST_F(RasterColumnE2e, DeleteAndEmpty)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    ASSERT_EQ(create(ch, new_column("rc_img", "image")), 0);
    Record stored;
    ASSERT_EQ(by_name(ch, "rc_img", "image", &stored.r), 0);
    const int32_t id = stored.r.rastercolumn_id;
    const std::string s = user_schema() + ".";
    run_sql("INSERT INTO " + s + "zyl_ras" + suffix(id) + " (raster_id) VALUES (1), (2);"
            "INSERT INTO " + s + "rc_img (id, image) VALUES (1, 1), (2, 2)");

    ASSERT_EQ(remove(ch, "rc_img", "image", 0), 0);
    EXPECT_EQ(count(s + "zyl_ras" + suffix(id)), 0);
    EXPECT_EQ(count(s + "rc_img WHERE image IS NOT NULL"), 0);
    EXPECT_EQ(count(s + "rc_img"), 2);
    EXPECT_EQ(trigger_state("rc_img", row_trigger(id)), "O");

    ASSERT_EQ(remove(ch, "rc_img", "image", 7), 0); /* any switch but 0 deletes */
    EXPECT_EQ(raster_tables(id), 0);
    EXPECT_EQ(trigger_state("rc_img", row_trigger(id)), "none");
    EXPECT_EQ(count(raster_columns()), 0);
    EXPECT_EQ(registration_flags("rc_img") & 0x40, 0);
    EXPECT_EQ(by_id(ch, id, &stored.r), VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(remove(ch, "rc_img", "image", 1), VX_RASTER_COLUMN_NOT_FOUND);
    /* the table takes a raster column again */
    EXPECT_EQ(create(ch, new_column("rc_img", "image")), 0);
}

TEST_F(RasterColumnE2e, OtherUsersNeedGrants)
{
    Server owner(values());
    ASSERT_TRUE(owner.ok());
    ASSERT_EQ(create(owner.ch(), new_column("rc_img", "image")), 0);
    Record stored;
    ASSERT_EQ(by_name(owner.ch(), "rc_img", "image", &stored.r), 0);
    const int32_t id = stored.r.rastercolumn_id;
    const std::string qualified = user_schema() + ".rc_img";

    UserServer other(kOther, *other_password_);
    ASSERT_TRUE(other.ok());
    Record seen;
    EXPECT_EQ(by_id(other.ch(), id, &seen.r), VX_NO_PERMISSIONS);
    EXPECT_EQ(remove(other.ch(), qualified.c_str(), "image", 1), VX_NO_PERMISSIONS);
    EXPECT_EQ(raster_tables(id), 4);

    ASSERT_EQ(grant(owner.ch(), "rc_img", "image", VX_SELECT_PRIVILEGE | VX_UPDATE_PRIVILEGE, kOther),
              0);
    ASSERT_EQ(by_id(other.ch(), id, &seen.r), 0);
    EXPECT_EQ(seen.r.privileges, VX_SELECT_PRIVILEGE | VX_UPDATE_PRIVILEGE);
    EXPECT_EQ(count("information_schema.role_table_grants WHERE grantee = '" +
                    std::string(kOther) + "' AND table_name = 'zyl_blk" + suffix(id) +
                    "' AND privilege_type IN ('INSERT', 'DELETE')"),
              2);
    /* the grantee is neither owner nor administrator */
    EXPECT_EQ(remove(other.ch(), qualified.c_str(), "image", 0), VX_NO_PERMISSIONS);

    ASSERT_EQ(revoke(owner.ch(), "rc_img", "image", VX_SELECT_PRIVILEGE | VX_UPDATE_PRIVILEGE, kOther),
              0);
    EXPECT_EQ(by_id(other.ch(), id, &seen.r), VX_NO_PERMISSIONS);
    EXPECT_EQ(grant(owner.ch(), "rc_img", "nothing", VX_SELECT_PRIVILEGE, kOther),
              VX_RASTER_COLUMN_NOT_FOUND);
}

TEST_F(RasterColumnE2e, ListLeavesOutWhatTheUserMayNotRead)
{
    Server owner(values());
    ASSERT_TRUE(owner.ok());
    ASSERT_EQ(create(owner.ch(), new_column("rc_img", "image")), 0);
    ASSERT_EQ(create(owner.ch(), new_column("rc_two", "image")), 0);
    auto list = [](CHANLSYS* ch, std::vector<std::string>* tables) {
        EXPECT_EQ(send_command(ch, 134), 0);
        const int32_t rc = read_long(ch);
        if (rc != 0)
            return rc;
        const int32_t n = read_long(ch);
        if (n > 0) {
            std::vector<VX_RASCOLINFO> records(static_cast<size_t>(n));
            int32_t got = 0;
            EXPECT_EQ(CH_read_rastercolumn_list(ch, records.data(), n, &got), 0);
            for (int32_t i = 0; i < got; ++i) {
                tables->push_back(records[static_cast<size_t>(i)].table_name);
                QmCoordRefFree(records[static_cast<size_t>(i)].coordref);
            }
        }
        return 0;
    };
    std::vector<std::string> mine;
    ASSERT_EQ(list(owner.ch(), &mine), 0);
    EXPECT_EQ(mine, (std::vector<std::string>{"RC_IMG", "RC_TWO"}));

    ASSERT_EQ(grant(owner.ch(), "rc_two", "image", VX_SELECT_PRIVILEGE, kOther), 0);
    UserServer other(kOther, *other_password_);
    ASSERT_TRUE(other.ok());
    std::vector<std::string> theirs;
    ASSERT_EQ(list(other.ch(), &theirs), 0);
    EXPECT_EQ(theirs, (std::vector<std::string>{"RC_TWO"}));
}

TEST_F(RasterColumnE2e, TableCommandsTakeTheRasterColumnAlong)
{
    Server server(values());
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    ASSERT_EQ(create(ch, new_column("rc_img", "image")), 0);
    Record stored;
    ASSERT_EQ(by_name(ch, "rc_img", "image", &stored.r), 0);
    const int32_t id = stored.r.rastercolumn_id;
    const std::string s = user_schema() + ".";

    /* command 85: the grant reaches the raster tables */
    ASSERT_EQ(CH_write_command(ch, 85), 0);
    ASSERT_EQ(CH_write_string(ch, "rc_img"), 0);
    ASSERT_EQ(CH_write_long(ch, VX_SELECT_PRIVILEGE), 0);
    ASSERT_EQ(CH_write_short(ch, 0), 0);
    ASSERT_EQ(CH_write_string(ch, kOther), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    ASSERT_EQ(read_long(ch), 0);
    EXPECT_EQ(count("information_schema.role_table_grants WHERE grantee = '" +
                    std::string(kOther) + "' AND table_name = 'zyl_ras" + suffix(id) + "'"),
              1);

    /* command 87: the definition and the triggers follow the new name */
    ASSERT_EQ(CH_write_command(ch, 87), 0);
    ASSERT_EQ(CH_write_string(ch, "rc_img"), 0);
    ASSERT_EQ(CH_write_string(ch, "rc_moved"), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    ASSERT_EQ(read_long(ch), 0);
    Record moved;
    ASSERT_EQ(by_id(ch, id, &moved.r), 0);
    EXPECT_STREQ(moved.r.table_name, "RC_MOVED");
    run_sql("INSERT INTO " + s + "zyl_ras" + suffix(id) + " (raster_id) VALUES (1)");
    run_sql("INSERT INTO " + s + "rc_moved (id, image) VALUES (1, 1)");
    run_sql("DELETE FROM " + s + "rc_moved");
    EXPECT_EQ(query_value("SELECT raster_flags FROM " + s + "zyl_ras" + suffix(id)), "1");

    /* command 25: the table goes, and the raster column with it */
    ASSERT_EQ(CH_write_command(ch, 25), 0);
    ASSERT_EQ(CH_write_string(ch, "rc_moved"), 0);
    ASSERT_EQ(CH_write_long(ch, 1), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    ASSERT_EQ(read_long(ch), 0);
    EXPECT_EQ(relations("rc_moved"), 0);
    EXPECT_EQ(raster_tables(id), 0);
    EXPECT_EQ(count(raster_columns()), 0);
}

TEST_F(RasterColumnE2e, ThroughTheListener)
{
    Zylport port(kInstance, kSchema);
    ASSERT_TRUE(port.started());
    PortSession session(port);
    ASSERT_NE(session.ch(), nullptr);
    ASSERT_EQ(create(session.ch(), new_column("rc_two", "image")), 0);
    Record stored;
    ASSERT_EQ(by_name(session.ch(), "rc_two", "image", &stored.r), 0);
    EXPECT_EQ(raster_tables(stored.r.rastercolumn_id), 4);
    EXPECT_EQ(remove(session.ch(), "rc_two", "image", 1), 0);
    EXPECT_EQ(raster_tables(stored.r.rastercolumn_id), 0);
    EXPECT_EQ(send_command(session.ch(), 23), 0);
}

}  // namespace
