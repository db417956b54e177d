/*
 * tests/db/oracle/dblayer_io_verify_pg_test.cpp
 *    Layer verification of the second library on an instance in admin schema zyl_verify, with
 *    business tables in the schema of the test login.
 *
 *    table:    a table of cases: the column missing, integer, NOT NULL, of another type, named
 *              badly, of a view layer; another owner; keywords that do not exist or choose a
 *              kind; hostile names (-322) that change nothing
 *    verify:   a table of grid sizes and flags: LONG RAW by default, the no-index flag, -1012
 *              with the sizes reset, bad sizes and kinds; the geometry-object kind's R-tree rule
 *    srids:    the layer path's first srid is 1 and an equal reference keeps its srid
 *    lock:     the spatial references table locked without waiting: -49 while another
 *              connection holds it
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_verify.h"
#include "geom/qmgeom.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The instance lives in this schema, apart from the login's own schema that holds the business
// tables, so dropping it after the suite leaves those tables alone.
const char* const kAdmin = "zyl_verify";
constexpr uint32_t kLongRaw = VX_EFLAG_STORAGE_BINARY;
constexpr uint32_t kLob = VX_EFLAG_STORAGE_LOB;
constexpr uint32_t kNoPoints = VX_EFLAG_STORAGE_WKB;
constexpr uint32_t kExternal = VX_EFLAG_STORAGE_EXTERNAL;
constexpr uint32_t kNormalized = VX_EFLAG_STORAGE_NORMALIZED;
constexpr uint32_t kSql = VX_EFLAG_STORAGE_SQL;

/* A layer record with a coordinate reference of xy units 1000, freed with it. */
struct Layer {
    // Zeroed first, so fields the constructor does not set, such as the owner and the second and
    // third grid sizes, start empty or 0.
    LAYER l{};
    // Makes a record with a one-level grid of size 1. The strings are cut to the field's size and
    // stay terminated.
    Layer(const std::string& table, const std::string& column, uint32_t eflags = 0,
          const std::string& keyword = "")
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(QmCoordRefCreate(&l.coordref), 0);
        // The grid cases depend on this scale: a grid of 1 is 1000 system units and passes the
        // bound of 256, while 0.1 is 100 units and is refused.
        l.coordref->xyunits = 1000;
        l.coordref->zunits = 1;
        l.coordref->munits = 1;
        std::snprintf(l.table_name, sizeof l.table_name, "%s", table.c_str());
        std::snprintf(l.spatial_column, sizeof l.spatial_column, "%s", column.c_str());
        std::snprintf(l.layer_config, sizeof l.layer_config, "%s", keyword.c_str());
        l.eflags = eflags;
        l.gsize1 = 1;
    }
    // The destructor frees coordref, so a copy sharing the pointer would free it twice.
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer() { QmCoordRefFree(l.coordref); }
};

// The instance is made once for the suite, while the business tables and both connections are new
// for each test. The library works through ctx_; look_ is a separate session that prepares tables
// and sees only what ctx_ has committed.
class OraVerify : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        oratest::create_instance(kAdmin);
        oratest::PgConn c = oratest::direct();
        const std::string dbtune = std::string(kAdmin) + ".dbtune";
        // Each row gives a keyword one storage kind. The cases name these keywords in
        // layer_config, so a keyword renamed here must be renamed there too.
        for (const char* row : {"('LOBS', 'GEOMETRY_STORAGE', 'ZYLLOB')",
                                "('BINARY', 'GEOMETRY_STORAGE', 'ZYLBINARY')",
                                "('NOPOINTS', 'GEOMETRY_STORAGE', 'WKB')",
                                "('OBJECTS', 'GEOMETRY_STORAGE', 'SDO_GEOMETRY')",
                                "('NORMAL', 'GEOMETRY_STORAGE', 'NORMALIZED')"})
            oratest::exec(c.get(), "INSERT INTO " + dbtune +
                                       " (keyword, parameter_name, config_string) VALUES " + row);
    }
    static void TearDownTestSuite()
    {
        oratest::PgConn c = oratest::direct();
        oratest::drop_schema(c.get(), kAdmin);
    }
    void SetUp() override
    {
        // Lower case, because the catalogue queries compare it as a string with the names
        // PostgreSQL stores.
        schema_ = sql("SELECT lower(current_user)");
        // Tables left by a run that broke off are dropped first. Each table serves its own cases:
        // roads has a nullable integer, a text column and no geom, fixed has a NOT NULL column,
        // and named has a column with the table's own name.
        sql("CREATE SCHEMA IF NOT EXISTS " + schema_ + "; DROP TABLE IF EXISTS " + schema_ +
            ".roads, " + schema_ + ".fixed, " + schema_ + ".named; CREATE TABLE " + schema_ +
            ".roads (name varchar(20), shape integer, label varchar(10)); CREATE TABLE " + schema_ +
            ".fixed (shape integer NOT NULL); CREATE TABLE " + schema_ + ".named (named integer)");
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The context goes before the tables: a lock its transaction still held on them would make
        // the DROP on the other connection wait.
        ctx_.reset();
        sql("DROP TABLE IF EXISTS " + schema_ + ".roads, " + schema_ + ".fixed, " + schema_ +
            ".named");
    }
    std::string sql(const std::string& text) { return oratest::exec(look_.get(), text); }
    // Two lists joined into one string: the relations of the schema with their kinds, then the
    // columns of roads. With just this test's tables it starts "fixed:r,named:r,roads:r". Dropped
    // columns are not filtered out, so a column added and dropped again would show as well.
    // Columns of the other tables are not listed.
    std::string catalogue()
    {
        return sql("SELECT string_agg(relname || ':' || relkind::text, ',' ORDER BY relname) FROM "
                   "pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE nspname = '" +
                   schema_ + "'") +
               sql("SELECT string_agg(attname, ',' ORDER BY attname) FROM pg_attribute WHERE "
                   "attrelid = '" +
                   schema_ + ".roads'::regclass AND attnum > 0");
    }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
    std::string schema_;
};

// Runs the table check alone, without the grid rules. Keywords and given kinds settle the storage
// bits here, but a layer with neither keeps none: the LONG RAW default belongs to DB_layer_verify.
TEST_F(OraVerify, TheTableAndColumnAreCheckedAndTheRecordCompleted)
{
    // Taken from the session, so that the owner-qualified case names the login's own schema
    // whichever login runs the tests.
    const std::string me = sql("SELECT upper(current_user)");
    const struct Case {
        const char* what;
        std::string table;
        const char* column;
        uint32_t eflags;
        const char* keyword;
        int result;
        uint32_t kind_after; /* the storage bits afterwards, when result is 0 */
    } cases[] = {
        {"a column the layer will add", "roads", "geom", 0, "", 0, 0},
        {"a nullable integer column", "roads", "SHAPE", kLongRaw, "", 0, kLongRaw},
        {"an owner-qualified name", me + ".roads", "shape", 0, "", 0, 0},
        {"a NOT NULL column", "fixed", "shape", 0, "", VX_NOT_NULL_COLUMN, 0},
        {"a text column", "roads", "name", 0, "", VX_WRONG_COLUMN_TYPE, 0},
        {"the column named like its table", "named", "named", 0, "", VX_INVALID_SPATIAL_COLUMN, 0},
        {"a column beginning with #", "roads", "#shape", 0, "", VX_INVALID_SPATIAL_COLUMN, 0},
        {"a column with a hyphen", "roads", "sha-pe", 0, "", VX_INVALID_SPATIAL_COLUMN, 0},
        {"a view layer's column must exist", "roads", "geom", VX_EFLAG_VIEW, "",
         VX_COLUMN_NOT_FOUND, 0},
        {"another owner's table", "someone.roads", "shape", 0, "", VX_NOT_TABLE_OWNER, 0},
        {"a keyword DBTUNE does not hold", "roads", "shape", 0, "NO_SUCH_KEYWORD",
         VX_INVALID_LAYER_KEYWORD, 0},
        {"ZYLLOB", "roads", "shape", 0, "LOBS", 0, kLob},
        {"ZYLBINARY", "roads", "shape", 0, "BINARY", 0, kLongRaw},
        {"WKB", "roads", "shape", 0, "NOPOINTS", 0, kNoPoints},
        {"a kind given wins over the keyword's", "roads", "shape", kLongRaw, "LOBS", 0, kLongRaw},
        {"SDO_GEOMETRY: the external kind", "roads", "geom", 0, "OBJECTS", 0, kExternal},
        {"an external layer over an integer column", "roads", "shape", kExternal, "",
         VX_WRONG_COLUMN_TYPE, 0},
        {"NORMALIZED: its tables not made yet", "roads", "shape", 0, "NORMAL", 0, kNormalized},
        {"the SQL kind asked for a table is the external kind", "roads", "geom", kSql, "", 0,
         kExternal},
        {"the SQL kind takes no second kind from the keyword", "roads", "geom", kSql, "BINARY", 0,
         kExternal},
        {"a hostile table name", "roads; DROP TABLE roads", "shape", 0, "", VX_INVALID_IDENTIFIER,
         0},
        {"a hostile column name", "roads", "shape\"; DROP TABLE roads", 0, "",
         VX_INVALID_IDENTIFIER, 0},
        {"a hostile owner", "\"x\"\" ; DROP SCHEMA y\".roads", "shape", 0, "",
         VX_INVALID_IDENTIFIER, 0},
    };
    const std::string before = catalogue();
    for (const auto& c : cases) {
        // A new record for each case, since the call writes the kind and the table name back into
        // it.
        Layer layer(c.table, c.column, c.eflags, c.keyword);
        EXPECT_EQ(DB_layer_verify_table(ctx_.get(), &layer.l), c.result) << c.what;
        // After a refusal only the code is checked; what the record then holds is left open.
        if (c.result != 0)
            continue;
        // The mask drops flags that are no storage kind, so the comparison is of these five bits
        // alone. For "LOBS" with no kind given, exactly kLob must remain.
        EXPECT_EQ(layer.l.eflags & (kLongRaw | kLob | kNoPoints | kExternal | kNormalized),
                  c.kind_after)
            << c.what;
        // The owner prefix must be gone from the name, so the login's "X.roads" becomes "roads";
        // upper or lower case is left open.
        EXPECT_STRCASEEQ(layer.l.table_name, "roads") << c.what;
    }
    // One comparison covers the whole loop, since a table dropped or a column added and committed
    // by any case would still show here.
    EXPECT_EQ(catalogue(), before);
    ASSERT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
}

// Runs the full check, which settles the kind, the index flag and the grid sizes together. A
// refusal for a bad size or index kind leaves the first size as given, whereas
// VX_SPATIAL_INDEX_NOT_CREATED comes with a record already changed to have no index.
TEST_F(OraVerify, VerifyChoosesLongRawAndTheIndexFlag)
{
    const struct Case {
        const char* what;
        uint32_t eflags;
        double g1, g2, g3;
        int result;
        // Compared whole, unlike the masked bits of the table test. Load-only starts with one flag
        // and must end with three: its own, LONG RAW and no index, though its grid size stays 1.
        uint32_t eflags_after;
        double g1_after;
    } cases[] = {
        {"no kind: LONG RAW with a grid", 0, 1, 0, 0, 0, kLongRaw, 1},
        {"LOB keeps its kind", kLob, 1, 3, 0, 0, kLob, 1},
        {"no index", kLongRaw, -1, 0, 0, 0, kLongRaw | VX_EFLAG_NO_SPATIAL_INDEX, -1},
        {"load-only", VX_EFLAG_LOAD_ONLY, 1, 0, 0, 0,
         VX_EFLAG_LOAD_ONLY | kLongRaw | VX_EFLAG_NO_SPATIAL_INDEX, 1},
        {"an R-tree cannot be built: no index", kLongRaw, -2, 0, 0, VX_SPATIAL_INDEX_NOT_CREATED,
         kLongRaw | VX_EFLAG_NO_SPATIAL_INDEX, -1},
        {"DBTUNE index kind: no index", kNoPoints, 0, 0, 0, VX_SPATIAL_INDEX_NOT_CREATED,
         kNoPoints | VX_EFLAG_NO_SPATIAL_INDEX, -1},
        {"a grid below 256 system units", kLongRaw, 0.1, 0, 0, VX_INVALID_GRID_SIZE, kLongRaw, 0.1},
        {"a second level below 3 times the first", kLongRaw, 1, 2, 0, VX_INVALID_GRID_SIZE,
         kLongRaw, 1},
        {"an unknown index kind", kLongRaw, -7, 0, 0, VX_INVALID_INDEX_TYPE, kLongRaw, -7},
        {"an external layer asking for a grid gets an R-tree", kExternal, 1, 0, 0, 0, kExternal,
         -2},
        {"an external R-tree", kExternal, -2, 0, 0, 0, kExternal, -2},
    };
    for (const auto& c : cases) {
        Layer layer("roads", "shape", c.eflags);
        // These replace the constructor's grid of 1. The second level must reach 3 times the
        // first: 1 and 3 pass, 1 and 2 do not.
        layer.l.gsize1 = c.g1;
        layer.l.gsize2 = c.g2;
        layer.l.gsize3 = c.g3;
        EXPECT_EQ(DB_layer_verify(ctx_.get(), &layer.l), c.result) << c.what;
        EXPECT_EQ(layer.l.eflags, c.eflags_after) << c.what;
        EXPECT_EQ(layer.l.gsize1, c.g1_after) << c.what;
        if (c.result == VX_SPATIAL_INDEX_NOT_CREATED) {
            EXPECT_EQ(layer.l.gsize2, 0) << c.what;
            EXPECT_EQ(layer.l.gsize3, 0) << c.what;
        }
    }
    // The parameter check needs no context. It accepts the constructor's grid of 1 on an external
    // layer, the same input that the full check turns into -2, and refuses the unknown kind -9.
    Layer external("roads", "shape", kExternal);
    EXPECT_EQ(DB_layer_verify_spatial_index_parameters(&external.l), 0);
    external.l.gsize1 = -9;
    EXPECT_EQ(DB_layer_verify_spatial_index_parameters(&external.l), VX_INVALID_INDEX_TYPE);
    EXPECT_EQ(DB_layer_verify_spatial_index_parameters(nullptr), VX_INVALID_POINTER);
}

TEST_F(OraVerify, TheLayerPathFindsOrAddsASrid)
{
    // The instance is shared by the suite, so the table is emptied to make the numbers below start
    // from 1.
    sql(std::string("DELETE FROM ") + kAdmin + ".spatial_references");
    Layer a("roads", "shape"), b("roads", "shape");
    // One differing field is enough to make b another reference, which must get its own srid.
    b.l.coordref->falsex = 7;
    int32_t srid = 0;
    ASSERT_EQ(db_find_srid(ctx_.get(), a.l.coordref, &srid), 0) << ctx_->error.err_msg2;
    EXPECT_EQ(srid, 1);
    ASSERT_EQ(db_find_srid(ctx_.get(), b.l.coordref, &srid), 0);
    EXPECT_EQ(srid, 2);
    // Asking for a again after b was added must find the first row. An implementation that always
    // added would answer 3 here and leave three rows.
    ASSERT_EQ(db_find_srid(ctx_.get(), a.l.coordref, &srid), 0);
    EXPECT_EQ(srid, 1);
    /* committed: another connection sees both rows */
    EXPECT_EQ(sql(std::string("SELECT count(*) FROM ") + kAdmin + ".spatial_references"), "2");
    EXPECT_EQ(db_find_srid(ctx_.get(), nullptr, &srid), VX_INVALID_POINTER);
}

// Takes the lock on one session and asks for it on another. A call that waited would hang the
// test, as the holder is released only further down the same thread.
TEST_F(OraVerify, TheTableLockNeverWaits)
{
    const std::string table = std::string(kAdmin) + ".spatial_references";
    EXPECT_EQ(db_lock_spatial_references(ctx_.get(), nullptr), VX_INVALID_POINTER);
    // The name is checked as an identifier, so a valid table name with a statement after it is
    // refused.
    EXPECT_EQ(db_lock_spatial_references(ctx_.get(), (table + "; DROP TABLE x").c_str()),
              VX_INVALID_IDENTIFIER);
    ASSERT_EQ(db_lock_spatial_references(ctx_.get(), table.c_str()), 0);
    // A second session is needed, because PostgreSQL locks of one session do not conflict with
    // each other.
    oratest::Context other = oratest::open_instance(kAdmin);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(db_lock_spatial_references(other.get(), table.c_str()), VX_LOCK_CONFLICT);
    // The lock lasts until its transaction ends, so this rollback is what lets the next call
    // succeed. That call also shows that the refused session can ask again without a rollback of
    // its own.
    ASSERT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    EXPECT_EQ(db_lock_spatial_references(other.get(), table.c_str()), 0);
    ASSERT_EQ(DB_trans_updt_rollback(other.get()), 0);
}

} // namespace
