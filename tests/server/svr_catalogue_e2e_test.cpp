/*
 * tests/server/svr_catalogue_e2e_test.cpp
 *    The spatial-reference, metadata and object-lock commands through direct-connect servers,
 *    spoken to in the raw protocol: what a client of this library never sends.
 *
 *    spatial references: an empty table's list is 0 and a count of 0, and the next reply is
 *                        read in step; a read-only connection reads spatial references and
 *                        locators but does not create, alter or delete them; a reference
 *                        whose text names a file is refused (-143) on create and alter, the
 *                        file unopened
 *    metadata: 174 with five records whose room cannot be had is -12 after all five are read;
 *              a count of 0 is -66 and nothing more is read; read-only connections -> code
 *    object locks: modes 2 and 3 and the system's version locks (application 999, type 1)
 *                  are -66; application 999 with type 2 is taken
 *    locators: a failure before the last step of delete and of table-add leaves the locator,
 *              its properties, the link rows and the registration's bit as they were
 *
 *    Both database libraries run these from this source (ZYL_E2E_LIBRARY), each on its own
 *    tables' names; the locator cases are skipped on a library whose locator calls answer
 *    -1008 (not built).
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/clutil.h"
#include "geom/qmgeom.h"
#include "server/svr_comm.h"
#include "server/svr_locator.h"
#include "server/svr_metadata.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx_codes.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "svrcat";
constexpr const char* kInstance = "svrcat_zyl";

// A direct-connect server of the test login, handshake done; command 23 at the end.
struct Server : ReadyServer {
    explicit Server(bool read_only = false) : ReadyServer(kSchema, login(), read_only) {}
};

class CatalogueE2e : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        setenv("ZYLHOME", home_dir().c_str(), 1);
        create_instance(kSchema, kInstance);
    }
    static void TearDownTestSuite()
    {
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
};

// Command 169 (create) or 168 (alter, of srid) with a reference of falsex and, when given, the
// coordinate-system text: the answer.
int32_t create_sref(CHANLSYS* ch, double falsex, const std::string& text = "", int32_t code = 169,
                    int32_t srid = 0)
{
    VX_SPATIALREF r{};
    EXPECT_EQ(QmCoordRefCreate(&r.coordref), 0);
    r.srid = srid;
    r.coordref->falsex = falsex;
    r.coordref->xyunits = 1000;
    if (!text.empty()) {
        EXPECT_EQ(VXS_prepare_coordsys_for_transmission(r.coordref), 0);
        std::snprintf(r.coordref->description, QM_DESCRIPTION_MAX, "%s", text.c_str());
    }
    int32_t rc = -10;
    if (CH_write_command(ch, code) == 0 && CH_write_spatialref(ch, &r) == 0 && CH_flush(ch) == 0) {
        rc = read_long(ch);
        if (code == 169 && (rc == 0 || rc == VX_SPATIALREF_EXISTS)) {
            EXPECT_EQ(CH_read_spatialref(ch, &r), 0);
        }
    }
    QmCoordRefFree(r.coordref);
    return rc;
}

int32_t send_metadata(CHANLSYS* ch, int32_t code, const char* table, int32_t count, int32_t sent)
{
    if (CH_write_command(ch, code) != 0 || CH_write_string(ch, table) != 0 ||
        CH_write_long(ch, count) != 0)
        return -10;
    for (int32_t i = 0; i < sent; ++i) {
        VX_METADATA m{};
        std::memcpy(m.tag, "MtD", 4);
        std::snprintf(m.property, sizeof m.property, "p%d", i);
        if (CH_write_metadata(ch, &m) != 0)
            return -10;
    }
    return CH_flush(ch) == 0 ? read_long(ch) : -10;
}

TEST_F(CatalogueE2e, AnEmptySpatialReferenceListIsCountZeroInStep)
{
    run_sql("DELETE FROM " + admin_table(kSchema, "spatial_references"));
    Server s;
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(call(s.ch(), 172), 0);
    EXPECT_EQ(read_long(s.ch()), 0);
    /* nothing else followed: the next reply is the next command's */
    EXPECT_EQ(call(s.ch(), 170, {77}), VX_SPATIALREF_NOT_FOUND);
}

int32_t send_locator(CHANLSYS* ch, int32_t code, const char* table, const char* name,
                     int32_t id)
{
    VX_LOCATORINFO l{};
    std::memcpy(l.tag, "LoC", 4);
    l.locator_id = id;
    std::snprintf(l.name, sizeof l.name, "%s", name);
    std::strcpy(l.category, "address");
    char p0[33] = "zone", v0[256] = "north";
    char* names[] = {p0};
    char* values[] = {v0};
    l.num_properties = 1;
    l.properties = names;
    l.values = values;
    if (CH_write_command(ch, code) != 0 || (table != nullptr && CH_write_string(ch, table) != 0) ||
        CH_write_locator(ch, &l) != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

// Locators of the second library come with a module of their own; until it is built its
// calls answer -1008, and the cases that need them have nothing to show there.
bool locators_pending(int32_t rc)
{
    return this_library() == Library::second && rc == VX_DBMS_NOT_SUPPORTED;
}

int count_of(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    return PQntuples(r.get()) > 0 ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
}

// Command 186: the answer, and the locator's id when it is 0.
int32_t locator_by_name(CHANLSYS* ch, const char* name, int32_t* id)
{
    if (CH_write_command(ch, 186) != 0 || CH_write_string(ch, name) != 0 || CH_flush(ch) != 0)
        return -10;
    const int32_t rc = read_long(ch);
    if (rc != 0)
        return rc;
    VX_LOCATORINFO l{};
    const int32_t read = CH_read_locator(ch, &l);
    *id = l.locator_id;
    std::free(l.properties);
    std::free(l.values);
    return read == 0 ? 0 : -10;
}

TEST_F(CatalogueE2e, AReadOnlyConnectionReadsButChangesNothing)
{
    Server writer;
    ASSERT_TRUE(writer.ok());
    ASSERT_EQ(create_sref(writer.ch(), 4242), 0);
    Server s(true);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(create_sref(s.ch(), 4343), VX_INSTANCE_READ_ONLY);
    EXPECT_EQ(call(s.ch(), 170, {1}), VX_INSTANCE_READ_ONLY);
    EXPECT_EQ(send_metadata(s.ch(), 174, "any_table", 1, 1), VX_INSTANCE_READ_ONLY);
    ASSERT_EQ(call(s.ch(), 172), 0);
    const int32_t count = read_long(s.ch());
    EXPECT_GE(count, 1);
    std::vector<VX_SPATIALREF> list(static_cast<size_t>(count));
    int32_t listed = 0;
    ASSERT_EQ(CH_read_spatialref_list(s.ch(), list.data(), count, &listed), 0);
    EXPECT_EQ(listed, count);
    for (VX_SPATIALREF& r : list)
        QmCoordRefFree(r.coordref);

    const std::string locators = admin_table(kSchema, "locators");
    run_sql("DELETE FROM " + locators + " WHERE name = 'ro_kept'");
    const int32_t made = send_locator(writer.ch(), 184, nullptr, "ro_kept", 0);
    if (locators_pending(made))
        GTEST_SKIP() << "this library's locators answer " << made;
    ASSERT_EQ(made, 0);
    int32_t id = 0;
    EXPECT_EQ(locator_by_name(s.ch(), "ro_kept", &id), 0);
    EXPECT_GT(id, 0);
    EXPECT_EQ(send_locator(s.ch(), 184, nullptr, "ro_new", 0), VX_INSTANCE_READ_ONLY);
    EXPECT_EQ(send_locator(s.ch(), 183, nullptr, "ro_kept", id), VX_INSTANCE_READ_ONLY);
    EXPECT_EQ(call(s.ch(), 185, {id}), VX_INSTANCE_READ_ONLY);
    EXPECT_EQ(count_of("SELECT count(*) FROM " + locators +
                       " WHERE name IN ('ro_kept', 'ro_new')"),
              1);
    EXPECT_EQ(call(writer.ch(), 185, {id}), 0);
}

TEST_F(CatalogueE2e, AReferenceWhoseTextNamesAFileIsRefusedUnopened)
{
    WatchedFile named;
    ASSERT_GE(named.watch, 0);
    Server s;
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(create_sref(s.ch(), 5151), 0);
    const int32_t srid = count_of("SELECT srid FROM " + admin_table(kSchema, "spatial_references") +
                                  " WHERE falsex = 5151");
    for (const std::string& text : named.texts()) {
        SCOPED_TRACE(text);
        EXPECT_EQ(create_sref(s.ch(), 5252, text), VX_INVALID_COORDSYS_DESC);
        EXPECT_EQ(create_sref(s.ch(), 5151, text, 168, srid), VX_INVALID_COORDSYS_DESC);
    }
    EXPECT_FALSE(named.opened()) << "the named file was opened";
    EXPECT_EQ(count_of("SELECT count(*) FROM " + admin_table(kSchema, "spatial_references") +
                       " WHERE falsex = 5252 OR srtext LIKE '%g.gsb%'"),
              0);
    /* in step: the next command is answered as it should */
    EXPECT_EQ(call(s.ch(), 170, {77777}), VX_SPATIALREF_NOT_FOUND);
}

TEST_F(CatalogueE2e, MetadataRecordsWithoutRoomAreReadPast)
{
    Server s;
    ASSERT_TRUE(s.ok());
    svr_metadata_fail_next_allocation();
    EXPECT_EQ(send_metadata(s.ch(), 174, "any_table", 5, 5), VX_OUT_OF_SVMEM);
    EXPECT_EQ(send_metadata(s.ch(), 173, "any_table", 0, 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(call(s.ch(), 170, {77}), VX_SPATIALREF_NOT_FOUND);
}

int32_t lock_object(CHANLSYS* ch, int32_t application, int32_t type, int16_t mode)
{
    VX_OBJECTLOCKINFO l{};
    std::memcpy(l.tag, "ObL", 4);
    l.application = application;
    l.object_type = type;
    l.object_id = 5;
    if (CH_write_command(ch, 196) != 0 || CH_write_object_lock(ch, &l) != 0 ||
        CH_write_short(ch, mode) != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

TEST_F(CatalogueE2e, OnlyTheClientsLockModesAndObjectsAreTaken)
{
    Server s;
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(lock_object(s.ch(), 77, 1, 2), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(lock_object(s.ch(), 77, 1, 3), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(lock_object(s.ch(), 999, 1, 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(lock_object(s.ch(), 999, 1, 1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(lock_object(s.ch(), 999, 2, 1), 0);
    EXPECT_EQ(lock_object(s.ch(), 77, 1, 1), 0);
}

TEST_F(CatalogueE2e, ALocatorChangeThatFailsPartWayChangesNothing)
{
    const std::string registry = admin_table(kSchema, "table_registry");
    const std::string database =
        library().has_databases ? "'" + zyltest::pg_settings().database + "', " : "";
    run_sql("DROP TABLE IF EXISTS zyltest.svrcat_t; CREATE TABLE zyltest.svrcat_t (id integer)");
    run_sql("DELETE FROM " + registry + " WHERE registration_id = 9901; INSERT INTO " + registry +
            " (registration_id, " + (database.empty() ? "" : "database_name, ") +
            "table_name, owner, object_flags, registration_date) VALUES (9901, " + database +
            "'SVRCAT_T', 'ZYLTEST', 0, 0)");
    const std::string flags =
        "SELECT object_flags FROM " + registry + " WHERE registration_id = 9901";
    Server s;
    ASSERT_TRUE(s.ok());
    const std::string meta = admin_table(kSchema, "metadata");
    const std::string locators = admin_table(kSchema, "locators");
    const int32_t made = send_locator(s.ch(), 184, nullptr, "kept", 0);
    if (locators_pending(made))
        GTEST_SKIP() << "this library's locators answer " << made;
    ASSERT_EQ(made, 0);
    const int before = count_of("SELECT count(*) FROM " + meta);
    svr_locator_fail_before_last_step();
    EXPECT_NE(send_locator(s.ch(), 96, "zyltest.svrcat_t", "fresh", 0), 0);
    EXPECT_EQ(count_of("SELECT count(*) FROM " + locators + " WHERE name = 'fresh'"), 0);
    EXPECT_EQ(count_of("SELECT count(*) FROM " + meta), before);
    EXPECT_EQ(count_of(flags), 0);
    const int32_t id = count_of("SELECT locator_id FROM " + locators + " WHERE name = 'kept'");
    ASSERT_EQ(send_locator(s.ch(), 96, "zyltest.svrcat_t", "kept", id), 0);
    EXPECT_EQ(count_of(flags), 0x100);
    const int linked = count_of("SELECT count(*) FROM " + meta);
    svr_locator_fail_before_last_step();
    EXPECT_NE(call(s.ch(), 185, {id}), 0);
    EXPECT_EQ(count_of("SELECT count(*) FROM " + locators + " WHERE name = 'kept'"), 1);
    EXPECT_EQ(count_of("SELECT count(*) FROM " + meta), linked);
    EXPECT_EQ(count_of(flags), 0x100);
    EXPECT_EQ(call(s.ch(), 185, {id}), 0);
    EXPECT_EQ(count_of("SELECT count(*) FROM " + meta), linked - 2);
    EXPECT_EQ(count_of(flags), 0);
    run_sql("DROP TABLE IF EXISTS zyltest.svrcat_t");
}

}  // namespace
