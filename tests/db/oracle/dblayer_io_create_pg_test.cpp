/*
 * tests/db/oracle/dblayer_io_create_pg_test.cpp
 *    A layer's tables made by the second library against the private cluster, looked at in
 *    pg_catalog from outside.
 *
 *    kinds:     stored layers' kinds by the shared table of cases; LONG RAW and LOB layers get F<n>
 * and S<n> with their indexes and the keyword's clauses, and the drop leaves the schema as it was;
 * annotation adds anno_text; load-only layers get no indexes; the kinds without tables here give
 * -196 owner:     tables made for a layer of another owner live in that owner's schema grants: the
 * business table's grants repeated on both tables, UPDATE widened failures:  an unknown keyword
 * (-87), a failing S<n> (no F<n> left), a failing index (its table dropped), hostile stored names
 * (-322): each leaves nothing behind
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/interface/dblayer_io.h"
#include "db/oracle/dblayer_io.h"
#include "support/pgtest_env.h"
#include "tests/db/common/layer_storage_kind_cases.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using oratest::upper;

const char* const kAdmin = "h74crt";
const char* const kGrantee = "h74crt_reader";

class LayerCreatePg : public oratest::LayerTablesTest {
  protected:
    LayerCreatePg() : LayerTablesTest(kAdmin) {}

    int create(int32_t id, const char* keyword = "DEFAULTS", int32_t features = 0,
               int32_t points = 0)
    {
        LAYER* layer = cached(id);
        if (layer == nullptr)
            return -1;
        return DB_layer_create_tables(ctx(), id, layer->table_name, layer->eflags, features, points,
                                      keyword);
    }
};

/* The catalogue lines of layer n's two tables and five indexes with the DEFAULTS clauses of the
 * home's dbtune file (tables filled to 90, indexes to 75). */
std::vector<std::string> made(int n, bool annotation = false)
{
    const std::string f = std::string("f").append(std::to_string(n));
    const std::string s = std::string("s").append(std::to_string(n));
    return {
        "r " + f +
            " (fid integer not null, numofpts integer not null, entity smallint not null, "
            "eminx double precision not null, eminy double precision not null, emaxx double "
            "precision not null, emaxy double precision not null, eminz double precision, emaxz "
            "double precision, min_measure double precision, max_measure double precision, area "
            "double precision not null, len double precision not null, points bytea" +
            (annotation ? ", anno_text character varying(256)" : "") + ") fillfactor=90",
        "r roads (id integer, shape integer)",
        "r " + s +
            " (sp_fid integer not null, gx integer not null, gy integer not null, eminx integer "
            "not null, eminy integer not null, emaxx integer not null, emaxy integer not null) "
            "fillfactor=90",
        "CREATE INDEX " + f + "_area_ix2 ON " + f + " USING btree (area) WITH (fillfactor='75')",
        "CREATE INDEX " + f + "_len_ix3 ON " + f + " USING btree (len) WITH (fillfactor='75')",
        "CREATE UNIQUE INDEX " + f + "_uk1 ON " + f + " USING btree (fid) WITH (fillfactor='75')",
        "CREATE UNIQUE INDEX " + s + "_ix1 ON " + s +
            " USING btree (gx, gy, emaxx, emaxy, eminx, eminy, sp_fid) WITH (fillfactor='75')",
        "CREATE INDEX " + s + "_ix2 ON " + s + " USING btree (sp_fid) WITH (fillfactor='75')",
    };
}

const std::vector<std::string> kOnlyBusiness = {"r roads (id integer, shape integer)"};

TEST_F(LayerCreatePg, StorageKindsOfStoredLayersFollowTheSharedTableOfCases)
{
    business_table("roads");
    int32_t id = 100;
    for (const kindcases::KindCase& k : kindcases::kKindCases) {
        ++id;
        layer_row(id, "roads", k.eflags, "DEFAULTS", "", "SHAPE" + std::to_string(id));
        int32_t kind = 0;
        EXPECT_EQ(db_layer_get_storage_type(ctx(), nullptr, id, &kind), 0) << k.what;
        EXPECT_EQ(kind, k.second) << k.what;
    }
    int32_t kind = 0;
    EXPECT_EQ(db_layer_get_storage_type(ctx(), nullptr, 999, &kind), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(db_layer_get_storage_type(ctx(), nullptr, 101, nullptr), VX_INVALID_POINTER);
}

TEST_F(LayerCreatePg, BinaryKindsMakeBothTablesAndTheDropLeavesTheSchemaAsItWas)
{
    struct Case {
        const char* what;
        uint32_t eflags;
        bool annotation;
    } cases[] = {
        {"LONG RAW", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA, false},
        {"LOB", VX_EFLAG_STORAGE_LOB | VX_EFLAG_AREA | VX_EFLAG_MULTI_PART, false},
        {"LONG RAW annotation", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_ANNO, true},
        {"LOB annotation", VX_EFLAG_STORAGE_LOB | VX_EFLAG_ANNO, true},
    };
    business_table("roads");
    int32_t id = 10;
    for (const Case& c : cases) {
        ++id;
        layer_row(id, "roads", c.eflags, "DEFAULTS", "", "SHAPE" + std::to_string(id));
        ASSERT_EQ(catalogue(), kOnlyBusiness) << c.what;
        ASSERT_EQ(create(id), 0) << c.what << ": " << ctx()->error.err_msg1;
        EXPECT_EQ(catalogue(), made(id, c.annotation)) << c.what;
        /* committed: another session sees them */
        EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".f" + std::to_string(id)), "0");
        ASSERT_EQ(DB_layer_drop_tables(ctx(), id), 0) << c.what << ": " << ctx()->error.err_msg1;
        EXPECT_EQ(catalogue(), kOnlyBusiness) << c.what;
    }
}

TEST_F(LayerCreatePg, LoadOnlyLayersGetNoIndexesAndKindsWithoutTablesGive196)
{
    business_table("roads");
    layer_row(5, "roads", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_LOAD_ONLY);
    ASSERT_EQ(create(5), 0) << ctx()->error.err_msg1;
    const std::vector<std::string> all = made(5);
    EXPECT_EQ(catalogue(), std::vector<std::string>(all.begin(), all.begin() + 3));

    const struct {
        const char* what;
        uint32_t eflags;
    } refused[] = {
        {"no points column", VX_EFLAG_STORAGE_WKB},
        {"no kind", VX_EFLAG_AREA},
    };
    int32_t id = 20;
    const std::vector<std::string> before = catalogue();
    for (const auto& r : refused) {
        ++id;
        layer_row(id, "roads", r.eflags, "DEFAULTS", "", "SHAPE" + std::to_string(id));
        EXPECT_EQ(create(id), VX_INVALID_STORAGE_TYPE) << r.what;
        EXPECT_EQ(catalogue(), before) << r.what;
    }
    /* a layer adopted from existing tables has nothing to make */
    EXPECT_EQ(DB_layer_create_tables(ctx(), 21, "ROADS", VX_EFLAG_SPATIAL_TABLE, 0, 0, ""), 0);
    EXPECT_EQ(catalogue(), before);
}

TEST_F(LayerCreatePg, KeywordClausesFollowEveryStatementWhateverTheExpectedCount)
{
    business_table("roads");
    q("INSERT INTO " + std::string(kAdmin) +
      ".dbtune (keyword, parameter_name, config_string) VALUES "
      "('ROOMY', 'F_STORAGE', 'WITH (fillfactor = 60)'), "
      "('ROOMY', 'F_INDEX_FID', 'WITH (fillfactor = 55)'), "
      "('ROOMY', 'S_STORAGE', 'WITH (fillfactor = 70)'), "
      "('ROOMY', 'S_INDEX_ALL', 'WITH (fillfactor = 65)')");
    layer_row(7, "roads", VX_EFLAG_STORAGE_BINARY, "ROOMY");
    /* a million features of 50 points: the top size tier, which writes no clause of its own */
    ASSERT_EQ(create(7, "ROOMY", 1000000, 50), 0) << ctx()->error.err_msg1;
    const std::vector<std::string> c = catalogue();
    auto has = [&](const std::string& line) {
        for (const std::string& l : c)
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("points bytea) fillfactor=60"));
    EXPECT_TRUE(has("emaxy integer not null) fillfactor=70"));
    EXPECT_TRUE(has("f7_uk1 ON f7 USING btree (fid) WITH (fillfactor='55')"));
    EXPECT_TRUE(has("sp_fid) WITH (fillfactor='65')"));
    /* what the keyword leaves out comes from DEFAULTS */
    EXPECT_TRUE(has("f7_area_ix2 ON f7 USING btree (area) WITH (fillfactor='75')"));
}

TEST_F(LayerCreatePg, TablesMadeByAnAdministratorLiveInTheOwnersSchema)
{
    /* a login of "ANY TABLE" rights with a schema of its own, where unqualified names would go */
    const std::string dba = "h74crt_dba";
    const std::string password = zyltest::random_password();
    zyltest::ensure_login_role(dba, password);
    q("GRANT pg_read_all_data, pg_write_all_data, " + zyltest::instance_role() + " TO " + dba +
      "; GRANT USAGE, CREATE ON SCHEMA " + user_ + " TO " + dba + "; GRANT CREATE ON DATABASE " +
      zyltest::pg_settings().database + " TO " + dba);
    oratest::PgConn own = oratest::connect_as(dba, password);
    oratest::exec(own.get(), "DROP SCHEMA IF EXISTS " + dba + " CASCADE; CREATE SCHEMA " + dba);
    business_table("roads");
    layer_row(8, "roads", VX_EFLAG_STORAGE_LOB);
    {
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        cb.layers = 10;
        oratest::Opened o = oratest::open_as(dba, password, cb);
        ASSERT_EQ(o.code, 0);
        ASSERT_EQ(DB_layer_create_tables(o.ctx.get(), 8, "ZYLTEST.ROADS", VX_EFLAG_STORAGE_LOB, 0,
                                         0, "DEFAULTS"),
                  0)
            << o.ctx->error.err_msg1;
        EXPECT_EQ(catalogue(), made(8));
        /* the owner may use the tables the administrator made for it */
        for (const char* t : {"f8", "s8"})
            EXPECT_EQ(q("SELECT string_agg(p, ',' ORDER BY p) FROM unnest(ARRAY['SELECT', "
                        "'INSERT', 'UPDATE', 'DELETE']) p WHERE has_table_privilege('" +
                        user_ + "', '" + user_ + "." + t + "', p)"),
                      "DELETE,INSERT,SELECT,UPDATE")
                << t;
        EXPECT_EQ(
            q("SELECT count(*) FROM pg_class WHERE relnamespace = '" + dba + "'::regnamespace"),
            "0");
        EXPECT_EQ(DB_layer_drop_tables(o.ctx.get(), 8), 0) << o.ctx->error.err_msg1;
    }
    EXPECT_EQ(catalogue(), kOnlyBusiness);
    oratest::exec(own.get(), "DROP SCHEMA " + dba + " CASCADE");
    q("REVOKE ALL ON SCHEMA " + user_ + " FROM " + dba + "; REVOKE CREATE ON DATABASE " +
      zyltest::pg_settings().database + " FROM " + dba);
}

TEST_F(LayerCreatePg, TheBusinessTablesGrantsAreRepeatedOnBothTablesWidened)
{
    zyltest::ensure_login_role(kGrantee, zyltest::random_password());
    business_table("roads");
    q("GRANT SELECT, UPDATE ON " + user_ + ".roads TO " + kGrantee);
    layer_row(9, "roads", VX_EFLAG_STORAGE_BINARY);
    ASSERT_EQ(create(9), 0) << ctx()->error.err_msg1;
    for (const char* t : {"f9", "s9"})
        EXPECT_EQ(q("SELECT string_agg(privilege_type, ',' ORDER BY privilege_type) FROM "
                    "information_schema.role_table_grants WHERE table_schema = '" +
                    user_ + "' AND table_name = '" + t + "' AND grantee = '" + kGrantee + "'"),
                  "DELETE,INSERT,SELECT,UPDATE")
            << t;
}

TEST_F(LayerCreatePg, FailuresLeaveNothingBehind)
{
    business_table("roads");
    layer_row(12, "roads", VX_EFLAG_STORAGE_BINARY);
    std::vector<std::string> before = catalogue();

    EXPECT_EQ(create(12, "NO_SUCH_KEYWORD"), VX_INVALID_LAYER_KEYWORD);
    EXPECT_EQ(catalogue(), before);

    /* S12 taken by a table of the user's: the feature table made first is dropped again, the
     * user's table is left alone and the spatial-index failure is what the caller sees */
    q("CREATE TABLE " + user_ + ".s12 (x integer)");
    before = catalogue();
    EXPECT_NE(create(12), 0);
    EXPECT_EQ(ctx()->error.ext_error, 955) << ctx()->error.err_msg1;
    EXPECT_NE(std::string(ctx()->error.err_msg2).find("Error executing: CREATE TABLE"),
              std::string::npos);
    EXPECT_EQ(catalogue(), before);
    q("DROP TABLE " + user_ + ".s12");

    /* an index name taken in the schema: the table whose index failed is dropped */
    q("CREATE TABLE " + user_ + ".other (x integer); CREATE INDEX f12_area_ix2 ON " + user_ +
      ".other (x)");
    before = catalogue();
    EXPECT_NE(create(12), 0);
    EXPECT_EQ(ctx()->error.ext_error, 955) << ctx()->error.err_msg1;
    EXPECT_EQ(catalogue(), before);
    q("DROP TABLE " + user_ + ".other");

    /* stored names that are no identifiers never reach a statement */
    const struct {
        const char* owner;
        const char* table;
        const char* column;
    } hostile[] = {
        {"X; DROP TABLE ROADS", "ROADS", "SHAPE"},
        {"", "ROADS) ; DROP TABLE ROADS; --", "SHAPE"},
        {"", "ROADS", "SHAPE\"; --"},
    };
    int32_t id = 30;
    before = catalogue();
    for (const auto& h : hostile) {
        ++id;
        layer_row(id, h.table, VX_EFLAG_STORAGE_BINARY, "DEFAULTS", h.owner, h.column);
        EXPECT_EQ(
            DB_layer_create_tables(ctx(), id, "ROADS", VX_EFLAG_STORAGE_BINARY, 0, 0, "DEFAULTS"),
            VX_INVALID_IDENTIFIER)
            << h.owner << h.table << h.column;
        EXPECT_EQ(catalogue(), before);
    }
}

}  // namespace
