/*
 * tests/client/cllayer_e2e_test.cpp
 *    The layer commands of the client against servers started by zylport and in process.
 *
 *    life: create, describe (by name and id), list, alter (description, envelope, grid sizes),
 *          truncate and delete a layer, through the listener and by direct connect; deleted
 *          business rows take their features with them; on the second library also a layer
 *          whose shapes are large objects (its DBTUNE keyword's storage)
 *    refusals: names that are no identifiers, unknown tables, a second layer on a column, a
 *          registration that fails (the creation is undone)
 *    stamps: a layer another connection makes in the same second shows in the next list
 *    locks: whole-layer and area locks between a zylport connection and one in process, their
 *          list, release
 *    grants: a second user sees and locks a layer only after a grant, not after the revoke
 *          (owner and reader each through zylport and in process)
 *    transactions: a layer made inside a user transaction stands for other connections
 *          before the commit (its statistics and envelope count a feature written meanwhile)
 *    conversions: commands 207 and 208 convert nothing on the first library and change a
 *          layer's binary kind on the second; a delete flag that is neither 0 nor 1 is
 *          refused
 *    geometry objects (second library, both kinds: the keyword's and the record's SQL-kind
 *          bit): the same life of a layer whose shapes are in the business table's own column
 *          of the object type, with its GiST index and metadata entry and no other table;
 *          truncation empties the column, deletion leaves the table and its rows
 *    normalized layers (second library): the four tables of the keyword's dimension rows,
 *          described, listed, altered, loaded (a geometry row and tiles a point), a deleted
 *          business row's rows gone with it, truncated, deleted and made again; a table delete
 *          takes the four tables
 */
#include "tests/client/cllayer_e2e_fixture.h"

namespace {

using namespace lye2e;

constexpr const char* kSchema = "lye2e";
constexpr const char* kInstance = "lye2e_zyl";
constexpr const char* kReader = "lye2e_reader";
constexpr const char* kReaderPassword = "Rd1-lye2e-x";
/* the second library's keyword for shapes in large objects */
constexpr const char* kLobKeyword = "LOBS";

class LayerE2e : public LayerE2eBase {
protected:
    static void SetUpTestSuite()
    {
        open_instance(kSchema, kInstance);
        if (svre2e::this_library() == svre2e::Library::second)
            run_sql("INSERT INTO " + svre2e::admin_table(kSchema, "dbtune") +
                    " (keyword, parameter_name, config_string) VALUES ('" + kLobKeyword +
                    "', 'GEOMETRY_STORAGE', 'ZYLLOB')");
        /* the cluster's role, which the suite's runs on either library share */
        create_second_user(kReader, kReaderPassword);
    }
    static void TearDownTestSuite()
    {
        close_instance();
        drop_second_user(kReader);
    }
};

TEST_F(LayerE2e, ALayerIsCreatedDescribedListedAlteredTruncatedAndDeleted)
{
    /* the second library also keeps shapes in large objects, chosen by the keyword's storage */
    struct Life {
        std::string road, keyword;
        int32_t storage;
    };
    std::vector<Life> lives = {{"socket", "", VX_EFLAG_STORAGE_BINARY},
                               {"direct", "", VX_EFLAG_STORAGE_BINARY}};
    if (svre2e::this_library() == svre2e::Library::second)
        lives.push_back({"direct", kLobKeyword, VX_EFLAG_STORAGE_LOB});
    for (const Life& life : lives) {
        const std::string& road = life.road;
        SCOPED_TRACE(road + " " + life.keyword);
        VX_CONNECTION c = connect(road);
        ASSERT_NE(c, nullptr);
        const std::string table = "lye2e_parcels_" + road + (life.keyword.empty() ? "" : "_lob");
        business_table(table);
        Layer layer(table);
        if (!life.keyword.empty()) {
            ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer.info, life.keyword.c_str()), 0);
        }
        ASSERT_EQ(VX_layer_create(c, layer.info, 0, 0), 0);
        int32_t untouched = -1;
        VX_layerinfo_get_id(layer.info, &untouched);
        EXPECT_EQ(untouched, 0) << "the caller's record is not changed";

        // describe
        Info got;
        ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), 0);
        int32_t id = 0;
        VX_layerinfo_get_id(got.info, &id);
        EXPECT_GT(id, 0);
        expect_created(got, life.keyword);
        char text[226] = "", column[32] = "";
        VX_layerinfo_get_spatial_column(got.info, text, column);
        EXPECT_NE(strcasestr(text, (user_schema() + "." + table).c_str()), nullptr) << text;
        double g1 = 0, g2 = 0, g3 = 0;
        VX_layerinfo_get_grid_sizes(got.info, &g1, &g2, &g3);
        EXPECT_EQ(g1, 100);
        int32_t storage = 0;
        EXPECT_EQ(VX_layerinfo_get_storage_type(got.info, &storage), 0);
        EXPECT_EQ(storage, life.storage);
        int32_t access = 0;
        VX_layerinfo_get_access(got.info, &access);
        EXPECT_EQ(access & VX_ALL_PRIVILEGES, VX_ALL_PRIVILEGES);
        struct tm created {};
        VX_layerinfo_get_creation_date(got.info, &created);
        EXPECT_GE(created.tm_year, 120);
        Info by_id;
        ASSERT_EQ(VX_layer_get_info_by_id(c, id, by_id.info), 0);
        VX_layerinfo_get_description(by_id.info, text);
        EXPECT_STREQ(text, "first");
        EXPECT_EQ(VX_layer_get_info_by_id(c, 0, by_id.info), VX_LAYER_NOT_FOUND);
        EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" +
                            user_schema() + "' AND tablename IN ('f" + std::to_string(id) +
                            "', 's" + std::to_string(id) + "')"),
                  2);
        EXPECT_EQ(query_int("SELECT object_flags & 4 FROM " +
                            svre2e::admin_table(kSchema, "table_registry") +
                            " WHERE lower(table_name) = '" + table + "'"),
                  4)
            << "the table is registered with the layer flag";

        // list, twice (the second from the cache), then again after a change
        std::string description;
        EXPECT_TRUE(listed(c, table, &description));
        EXPECT_EQ(description, "first");
        EXPECT_TRUE(listed(c, table));

        // alter: description, envelope, grid sizes
        EXPECT_EQ(VX_layerinfo_set_description(got.info, "second"), 0);
        const VX_ENVELOPE box{0, 0, 10, 10};
        EXPECT_EQ(VX_layerinfo_set_envelope(got.info, &box), 0);
        EXPECT_EQ(VX_layerinfo_set_grid_sizes(got.info, 300, 0, 0), 0); /* the index rebuilt */
        ASSERT_EQ(VX_layer_alter(c, got.info), 0);
        Info altered;
        ASSERT_NO_FATAL_FAILURE(expect_altered(c, table, altered));
        VX_layerinfo_get_grid_sizes(altered.info, &g1, &g2, &g3);
        EXPECT_EQ(g1, 300);
        EXPECT_EQ(VX_layerinfo_has_spatial_index(altered.info), 1);
        EXPECT_TRUE(listed(c, table, &description));
        EXPECT_EQ(description, "second") << "the list stamp moved with the change";
        // the envelope widens; an inside-out one keeps what is stored; the reset mark
        const VX_ENVELOPE wider{-5, -5, 20, 30};
        VX_layerinfo_set_envelope(altered.info, &wider);
        ASSERT_EQ(VX_layer_alter(c, altered.info), 0);
        const VX_ENVELOPE inside_out{5, 5, 1, 1};
        VX_layerinfo_set_envelope(altered.info, &inside_out);
        ASSERT_EQ(VX_layer_alter(c, altered.info), 0);
        ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", altered.info), 0);
        VX_ENVELOPE e{};
        VX_layerinfo_get_envelope(altered.info, &e);
        EXPECT_EQ(e.minx, -5);
        EXPECT_EQ(e.miny, -5);
        EXPECT_EQ(e.maxx, 20);
        EXPECT_EQ(e.maxy, 30);
        const VX_ENVELOPE reset{2147483647, 2147483647, -2147483647, -2147483647};
        VX_layerinfo_set_envelope(altered.info, &reset);
        ASSERT_EQ(VX_layer_alter(c, altered.info), 0);
        ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", altered.info), 0);
        VX_layerinfo_get_envelope(altered.info, &e);
        EXPECT_EQ(e.minx, 2147483647);
        EXPECT_EQ(e.maxx, 0);
        // a grid the coordinate reference cannot hold, and 3D, are refused
        EXPECT_EQ(VX_layerinfo_set_grid_sizes(altered.info, 0.1, 0, 0), VX_INVALID_GRID_SIZE);
        VX_layerinfo_set_3D(altered.info, 1);
        EXPECT_EQ(VX_layer_alter(c, altered.info), VX_INVALID_ENTITY_TYPE_MASK);
        VX_layerinfo_set_3D(altered.info, 0);

        // statistics
        VX_LAYER_STATS stats{};
        ASSERT_EQ(VX_layer_get_statistics(c, table.c_str(), "shape", &stats), 0);
        EXPECT_EQ(stats.TotalFeatures, 0);
        EXPECT_NE(stats.lastModified, 0) << "no modification time: the creation time";
        VX_SI_STATS si{};
        EXPECT_EQ(VX_layer_get_si_statistics(c, table.c_str(), "shape", &si), 0);
        char attr[226] = "";
        EXPECT_EQ(VX_layer_shape_attribute_name(c, table.c_str(), "shape", 12, attr), 0);
        EXPECT_STRCASEEQ(attr, "shape.anno_text");
        EXPECT_EQ(VX_layer_shape_attribute_name(c, table.c_str(), "shape", 14, attr),
                  VX_INVALID_PARAM_VALUE);

        // a deleted business row takes its feature and its index rows with it
        const std::string f = user_schema() + ".f" + std::to_string(id);
        const std::string s = user_schema() + ".s" + std::to_string(id);
        const std::string business = user_schema() + "." + table;
        run_sql(
            "INSERT INTO " + f +
            " (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area,"
            " len) VALUES (8, 1, 1, 1, 1, 1, 1, 0, 0), (9, 1, 1, 2, 2, 2, 2, 0, 0); INSERT INTO " +
            s +
            " (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) VALUES (8, 0, 0, 1, 1, 1, 1), "
            "(9, 0, 0, 2, 2, 2, 2); INSERT INTO " +
            business + " (id, label, shape) VALUES (2, 'b', 8), (3, 'c', 9)");
        run_sql("DELETE FROM " + business + " WHERE id = 2");
        EXPECT_EQ(query_int("SELECT count(*) FROM " + f + " WHERE fid = 8"), 0);
        EXPECT_EQ(query_int("SELECT count(*) FROM " + s + " WHERE sp_fid = 8"), 0);
        EXPECT_EQ(query_int("SELECT count(*) FROM " + f + " WHERE fid = 9"), 1)
            << "another row's feature stays";
        run_sql("DELETE FROM " + business + " WHERE id = 3");
        EXPECT_EQ(query_int("SELECT count(*) FROM " + f), 0);

        // truncate: the feature rows go, the business rows stay with the column nulled
        run_sql("INSERT INTO " + f + " (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area,"
                " len) VALUES (7, 1, 1, 1, 1, 1, 1, 0, 0); INSERT INTO " + user_schema() + "." +
                table + " (id, label, shape) VALUES (1, 'a', 7)");
        ASSERT_EQ(VX_layer_truncate(c, table.c_str(), "shape"), 0);
        EXPECT_EQ(query_int("SELECT count(*) FROM " + f), 0);
        EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table +
                            " WHERE shape IS NULL"),
                  1);

        // delete: tables, definition and registry flag go; the business table stays
        ASSERT_EQ(VX_layer_delete(c, table.c_str(), "shape"), 0);
        EXPECT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), VX_LAYER_NOT_FOUND);
        EXPECT_EQ(query_text("SELECT to_regclass('" + f + "')::text"), "");
        EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table), 1);
        EXPECT_EQ(query_int("SELECT object_flags & 4 FROM " +
                            svre2e::admin_table(kSchema, "table_registry") +
                            " WHERE lower(table_name) = '" + table + "'"),
                  0);
        EXPECT_FALSE(listed(c, table));
        EXPECT_EQ(VX_layer_delete(c, table.c_str(), "shape"), VX_LAYER_NOT_FOUND);
        // a column of the same table can become a layer again
        Layer again(table, "shape2");
        EXPECT_EQ(VX_layer_create(c, again.info, 0, 0), 0);
        EXPECT_EQ(VX_layer_delete(c, table.c_str(), "shape2"), 0);
    }
}

TEST_F(LayerE2e, BadNamesUnknownTablesAndTwiceAreRefused)
{
    VX_CONNECTION c = connect("socket");
    ASSERT_NE(c, nullptr);
    const std::string table = "lye2e_twice";
    business_table(table);
    {
        Layer bad("lye2e_twice; drop table x");
        EXPECT_EQ(VX_layer_create(c, bad.info, 0, 0), VX_INVALID_IDENTIFIER);
    }
    {
        Layer missing("lye2e_no_such_table");
        EXPECT_NE(VX_layer_create(c, missing.info, 0, 0), 0);
    }
    Layer layer(table);
    ASSERT_EQ(VX_layer_create(c, layer.info, 0, 0), 0);
    EXPECT_NE(VX_layer_create(c, layer.info, 0, 0), 0) << "one layer per column";
    Info got;
    EXPECT_EQ(VX_layer_get_info(c, "lye2e_twice' OR 'a'='a", "shape", got.info),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_layer_delete(c, "x'y", "shape"), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_layer_grant_access(c, table.c_str(), "shape", VX_SELECT_PRIVILEGE, 0,
                                    "public; drop"),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_layer_lock(c, table.c_str(), "shape", 3), VX_INVALID_LOCK_MODE);
    const VX_ENVELOPE inverted{10, 0, 0, 10};
    EXPECT_EQ(VX_layer_lock_area(c, table.c_str(), "shape", VX_WRITE_LOCK, &inverted),
              VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_layer_delete(c, table.c_str(), "shape"), 0);
}

TEST_F(LayerE2e, AFailedRegistrationUndoesTheCreation)
{
    VX_CONNECTION c = connect("socket");
    ASSERT_NE(c, nullptr);
    // The first library's registry keeps table names of at most 32 characters: the
    // registration fails. The second's keeps longer names: a trigger refuses its rows.
    const bool first = svre2e::this_library() == svre2e::Library::first;
    const std::string table =
        first ? "lye2e_a_business_table_name_longer_than_the_registry" : "lye2e_refused";
    const std::string registry = svre2e::admin_table(kSchema, "table_registry");
    if (!first)
        run_sql("CREATE OR REPLACE FUNCTION " + user_schema() +
                ".lye2e_refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION "
                "'refused'; END$$; CREATE TRIGGER lye2e_refuse BEFORE INSERT OR UPDATE ON " +
                registry + " FOR EACH ROW EXECUTE FUNCTION " + user_schema() + ".lye2e_refuse()");
    business_table(table);
    const int before = query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "layers"));
    Layer layer(table);
    EXPECT_NE(VX_layer_create(c, layer.info, 0, 0), 0);
    Info got;
    EXPECT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "layers")), before);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_trigger t JOIN pg_class r ON r.oid = t.tgrelid "
                        "WHERE r.relname = '" + table + "' AND NOT t.tgisinternal"),
              0)
        << "the business table keeps no trigger";
    EXPECT_FALSE(listed(c, table));
    if (!first)
        run_sql("DROP TRIGGER lye2e_refuse ON " + registry);
}

TEST_F(LayerE2e, ALayerMadeInTheSameSecondShowsInTheNextList)
{
    VX_CONNECTION a = connect("socket");
    VX_CONNECTION b = connect("direct");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int round = 0; round < 3; ++round) {
        const std::string table = "lye2e_stamp_" + std::to_string(round);
        business_table(table);
        EXPECT_FALSE(listed(a, table));
        Layer layer(table);
        ASSERT_EQ(VX_layer_create(b, layer.info, 0, 0), 0);
        EXPECT_TRUE(listed(a, table)) << "round " << round;
        EXPECT_EQ(VX_layer_delete(b, table.c_str(), "shape"), 0);
        EXPECT_FALSE(listed(a, table)) << "round " << round;
    }
}

// The locks of two connections, a zylport one and one in process, on a layer a makes.
void check_locks(VX_CONNECTION a, VX_CONNECTION b, const std::string& table)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const char* t = table.c_str();
    business_table(table);
    Layer layer(table);
    ASSERT_EQ(VX_layer_create(a, layer.info, 0, 0), 0);

    ASSERT_EQ(VX_layer_lock(a, t, "shape", VX_WRITE_LOCK), 0);
    EXPECT_EQ(VX_layer_lock(b, t, "shape", VX_WRITE_LOCK), VX_LOCK_CONFLICT);
    EXPECT_EQ(VX_layer_lock(b, t, "shape", VX_READ_LOCK), VX_LOCK_CONFLICT);
    const VX_ENVELOPE area{1, 1, 2, 2};
    EXPECT_EQ(VX_layer_lock_area(b, t, "shape", VX_WRITE_LOCK, &area), VX_LOCK_CONFLICT);
    EXPECT_EQ(VX_layer_delete(b, t, "shape"), VX_LOCK_CONFLICT) << "the layer lock holds";
    int32_t n = 0;
    VX_LAYER_LOCKS* locks = nullptr;
    ASSERT_EQ(VX_layer_get_locks(b, t, "shape", &n, &locks), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(locks[0].lock_type, VX_WRITE_LOCK);
    EXPECT_EQ(strcasecmp(locks[0].username, user_schema().c_str()), 0) << locks[0].username;
    EXPECT_EQ(locks[0].bounds.minx, 9.9e99) << "a whole-layer lock has no area";
    EXPECT_EQ(locks[0].bounds.maxx, -9.9e99);
    VX_layer_free_locks(locks);
    ASSERT_EQ(VX_layer_free_lock(a, t, "shape"), 0);

    // areas: disjoint ones stand side by side, overlapping ones conflict
    const VX_ENVELOPE left{0, 0, 10, 10}, right{20, 20, 30, 30}, middle{5, 5, 25, 25};
    ASSERT_EQ(VX_layer_lock_area(a, t, "shape", VX_WRITE_LOCK, &left), 0);
    EXPECT_EQ(VX_layer_lock_area(b, t, "shape", VX_WRITE_LOCK, &right), 0);
    ASSERT_EQ(VX_layer_get_locks(a, t, "shape", &n, &locks), 0);
    ASSERT_EQ(n, 2);
    bool saw_left = false;
    for (int32_t i = 0; i < n; ++i)
        saw_left = saw_left || (locks[i].bounds.minx == 0 && locks[i].bounds.maxx == 10);
    EXPECT_TRUE(saw_left) << "an area lock reports its area in coordinate units";
    VX_layer_free_locks(locks);
    EXPECT_EQ(VX_layer_modify_lock(b, t, "shape", VX_WRITE_LOCK, &middle), VX_LOCK_CONFLICT);
    EXPECT_EQ(VX_layer_modify_lock(a, t, "shape", VX_READ_LOCK, nullptr), VX_LOCK_CONFLICT)
        << "a null area asks for the whole layer";
    EXPECT_EQ(VX_connection_free_all_locks(b), 0);
    EXPECT_EQ(VX_layer_modify_lock(a, t, "shape", VX_WRITE_LOCK, nullptr), 0);
    EXPECT_EQ(VX_layer_lock(b, t, "shape", VX_READ_LOCK), VX_LOCK_CONFLICT);
    EXPECT_EQ(VX_connection_free_all_locks(a), 0);
    EXPECT_EQ(VX_layer_lock(b, t, "shape", VX_READ_LOCK), 0);
    EXPECT_EQ(VX_layer_free_lock(b, t, "shape"), 0);
    EXPECT_EQ(VX_layer_delete(a, t, "shape"), 0);
}

TEST_F(LayerE2e, LocksOfTwoConnectionsMeetInTheSharedState)
{
    check_locks(connect("socket"), connect("direct"), "lye2e_locked");
    check_locks(connect("direct"), connect("socket"), "lye2e_locked_2");
}

// What a second user may do with the owner's layer before, during and after a grant.
void check_grants(VX_CONNECTION owner, VX_CONNECTION reader, const std::string& table)
{
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(reader, nullptr);
    business_table(table);
    Layer layer(table);
    ASSERT_EQ(VX_layer_create(owner, layer.info, 0, 0), 0);
    const std::string qualified = user_schema() + "." + table;
    const char* q = qualified.c_str();
    Info got;
    EXPECT_NE(VX_layer_get_info(reader, q, "shape", got.info), 0) << "nothing granted yet";
    EXPECT_FALSE(listed(reader, table));

    ASSERT_EQ(VX_layer_grant_access(owner, table.c_str(), "shape", VX_SELECT_PRIVILEGE, 0,
                                    kReader),
              0);
    ASSERT_EQ(VX_layer_get_info(reader, q, "shape", got.info), 0);
    int32_t access = 0;
    VX_layerinfo_get_access(got.info, &access);
    EXPECT_EQ(access & VX_SELECT_PRIVILEGE, VX_SELECT_PRIVILEGE);
    EXPECT_EQ(access & VX_UPDATE_PRIVILEGE, 0);
    EXPECT_TRUE(listed(reader, table));
    EXPECT_EQ(VX_layer_lock(reader, q, "shape", VX_WRITE_LOCK), VX_NO_PERMISSIONS);
    EXPECT_EQ(VX_layer_lock(reader, q, "shape", VX_READ_LOCK), 0);
    EXPECT_EQ(VX_layer_free_lock(reader, q, "shape"), 0);
    EXPECT_EQ(VX_layer_delete(reader, q, "shape"), VX_NO_PERMISSIONS)
        << "another user's layer";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + qualified), 0);

    ASSERT_EQ(VX_layer_revoke_access(owner, table.c_str(), "shape", VX_SELECT_PRIVILEGE,
                                     kReader),
              0);
    // the reader's server reads the layers' stamp at most once a second
    EXPECT_TRUE(wait_until([&] { return VX_layer_get_info(reader, q, "shape", got.info) != 0; },
                           5s))
        << "revoked";
    EXPECT_FALSE(listed(reader, table));
    EXPECT_EQ(VX_layer_delete(owner, table.c_str(), "shape"), 0);
}

TEST_F(LayerE2e, GrantsLetASecondUserSeeAndLockTheLayer)
{
    check_grants(connect("socket"), connect("direct", kReader, kReaderPassword),
                 "lye2e_granted");
    check_grants(connect("direct"), connect("socket", kReader, kReaderPassword),
                 "lye2e_granted_2");
}

TEST_F(LayerE2e, ALayerMadeInAUserTransactionStandsBeforeTheCommit)
{
    VX_CONNECTION a = connect("socket");
    VX_CONNECTION b = connect("socket");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::string table = "lye2e_in_transaction";
    business_table(table);
    ASSERT_EQ(VX_connection_start_transaction(a), 0);
    Layer layer(table);
    ASSERT_EQ(VX_layer_create(a, layer.info, 0, 0), 0);
    Info got;
    /* the first library's layer stands at once, as its DBMS's DDL commits; the second's
     * commits with the user's transaction */
    const bool at_once = svre2e::this_library() == svre2e::Library::first;
    if (!at_once) {
        EXPECT_EQ(VX_layer_get_info(b, table.c_str(), "shape", got.info), VX_LAYER_NOT_FOUND);
        EXPECT_EQ(VX_layer_delete(a, table.c_str(), "shape"), VX_TRANS_IN_PROGRESS);
        ASSERT_EQ(VX_connection_commit_transaction(a), 0);
    }
    ASSERT_EQ(VX_layer_get_info(b, table.c_str(), "shape", got.info), 0)
        << "the layer stands for other connections";
    int32_t id = 0;
    VX_layerinfo_get_id(got.info, &id);
    run_sql("INSERT INTO " + user_schema() + ".f" + std::to_string(id) +
            " (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
            "VALUES (1, 1, 1, 1, 1, 1, 1, 0, 0)");
    if (at_once) {
        EXPECT_EQ(VX_layer_delete(a, table.c_str(), "shape"), VX_TRANS_IN_PROGRESS);
        EXPECT_EQ(VX_connection_commit_transaction(a), 0);
    }
    VX_LAYER_STATS stats{};
    ASSERT_EQ(VX_layer_get_statistics(a, table.c_str(), "shape", &stats), 0);
    EXPECT_EQ(stats.TotalFeatures, 1);
    VX_ENVELOPE e{};
    double minz = -1, maxz = -1;
    ASSERT_EQ(VX_layer_calculate_extent(a, table.c_str(), "shape", 0, &e, &minz, &maxz, nullptr),
              0);
    EXPECT_EQ(e.minx, 1);
    EXPECT_EQ(e.maxy, 1);
    EXPECT_EQ(VX_layer_delete(a, table.c_str(), "shape"), 0);
}

/* The first library keeps one binary storage and converts nothing; the second converts a
 * LONG RAW layer to large objects (its kind only: the shapes stay where they are). */
TEST_F(LayerE2e, ConversionsFollowTheLibrarysStorageAndABadDeleteFlagIsRefused)
{
    const bool first_library = svre2e::this_library() == svre2e::Library::first;
    VX_CONNECTION c = connect("socket");
    ASSERT_NE(c, nullptr);
    const std::string table = "lye2e_converted";
    business_table(table);
    Layer layer(table);
    ASSERT_EQ(VX_layer_create(c, layer.info, 0, 0), 0);
    const auto names = [&](CHANLSYS* ch) {
        CH_write_string(ch, table.c_str());
        CH_write_string(ch, "shape");
    };
    EXPECT_EQ(raw_call(c, 207, [&](CHANLSYS* ch) { names(ch); CH_write_long(ch, 1); }), 0);
    Info got;
    ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), 0);
    int32_t storage = 0;
    EXPECT_EQ(VX_layerinfo_get_storage_type(got.info, &storage), 0);
    EXPECT_EQ(storage, first_library ? VX_EFLAG_STORAGE_BINARY : VX_EFLAG_STORAGE_LOB);
    EXPECT_EQ(raw_call(c, 208, [&](CHANLSYS* ch) {
                  CH_write_string(ch, table.c_str());
                  CH_write_long(ch, 2);
              }),
              0);
    EXPECT_EQ(raw_call(c, 208, [&](CHANLSYS* ch) {
                  CH_write_string(ch, "lye2e_not_registered");
                  CH_write_long(ch, 1);
              }),
              VX_TABLE_NOT_REGISTERED);
    EXPECT_EQ(raw_call(c, 4, [&](CHANLSYS* ch) { names(ch); CH_write_long(ch, 2); }),
              VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), 0) << "still there";
    EXPECT_EQ(VX_layer_delete(c, table.c_str(), "shape"), 0);
}

}  // namespace

namespace {

using namespace lye2e;

/* A road and a geometry-object kind of the second library. */
struct ObjectLife {
    std::string road;
    Storage storage;
    friend void PrintTo(const ObjectLife& l, std::ostream* os)
    {
        *os << l.road << " " << storage_name(l.storage);
    }
};

class ObjectLayerE2e : public LayerE2eBase, public testing::WithParamInterface<ObjectLife> {
  protected:
    static void SetUpTestSuite() { open_instance(kObjectSchema, kObjectInstance); }
    static void TearDownTestSuite() { close_instance(); }
    static constexpr const char* kObjectSchema = "lyo2e";
    static constexpr const char* kObjectInstance = "lyo2e_zyl";

    /* The layer record made in the kind given (its keyword, into *kept_keyword when asked, or its
     * storage bit), by the client. */
    static void create_object_layer(VX_CONNECTION c, Storage storage, const Layer& layer,
                                    const char** kept_keyword = nullptr)
    {
        const char* keyword = add_storage_keyword(kObjectSchema, storage);
        if (kept_keyword != nullptr)
            *kept_keyword = keyword;
        if (keyword[0] != '\0') {
            ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer.info, keyword), 0);
        }
        if (asked_storage_bit(storage) != 0) {
            ASSERT_EQ(VX_layerinfo_set_storage_type(layer.info, asked_storage_bit(storage)), 0);
        }
        ASSERT_EQ(VX_layer_create(c, layer.info, 0, 0), 0);
    }
};

std::string object_table_name(const ObjectLife& life)
{
    return std::string("lyo2e_parcels_") +
           (life.storage == Storage::objects ? "objects_" : "sql_") + life.road;
}

/* A point object of the instance's type at (x, y). */
std::string point_object(const std::string& schema, int x, int y)
{
    return "ROW(2001, NULL, ROW(" + std::to_string(x) + ", " + std::to_string(y) +
           ", NULL)::" + schema + ".sdo_point_type, NULL, NULL)::" + schema + ".sdo_geometry";
}

TEST_P(ObjectLayerE2e, ALayerOfGeometryObjectsIsCreatedDescribedListedAlteredTruncatedAndDeleted)
{
    const ObjectLife& life = GetParam();
    const std::string schema = kObjectSchema;
    VX_CONNECTION c = connect(life.road);
    ASSERT_NE(c, nullptr);
    const std::string table = object_table_name(life);
    const std::string business = user_schema() + "." + table;
    business_table(table);
    Layer layer(table);
    const char* keyword = "";
    ASSERT_NO_FATAL_FAILURE(create_object_layer(c, life.storage, layer, &keyword));

    // describe: the kind the library keeps, and the record as asked for
    Info got;
    ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), 0);
    int32_t id = 0;
    VX_layerinfo_get_id(got.info, &id);
    EXPECT_GT(id, 0);
    int32_t storage = 0;
    EXPECT_EQ(VX_layerinfo_get_storage_type(got.info, &storage), 0);
    EXPECT_EQ(storage, storage_bit(life.storage));
    EXPECT_EQ(VX_layerinfo_is_storage_external(got.info), 1);
    expect_created(got, keyword);
    char text[226] = "";
    Info by_id;
    ASSERT_EQ(VX_layer_get_info_by_id(c, id, by_id.info), 0);
    VX_layerinfo_get_description(by_id.info, text);
    EXPECT_STREQ(text, "first");

    // one table: the shape in the business table's own column of the object type, its GiST
    // index and metadata entry; no feature or grid table
    const std::string where =
        "schemaname = '" + user_schema() + "' AND tablename = '" + table + "'";
    EXPECT_EQ(query_text("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                         "attrelid = '" +
                         business + "'::regclass AND attname = 'shape'"),
              schema + ".sdo_geometry");
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_indexes WHERE " + where +
                        " AND indexdef ~* 'USING gist .*sdo_box\\(shape\\)'"),
              1);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_schema() +
                        "' AND tablename IN ('f" + std::to_string(id) + "', 's" +
                        std::to_string(id) + "')"),
              0);
    const std::string metadata = admin_table(schema, "sdo_geom_metadata_table") +
                                 " WHERE table_name = upper('" + table + "')";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + metadata + " AND column_name = 'SHAPE'"), 1);
    EXPECT_EQ(query_int("SELECT object_flags & 4 FROM " + admin_table(schema, "table_registry") +
                        " WHERE lower(table_name) = '" + table + "'"),
              4);

    // list, twice, then after an alteration of the description and envelope
    std::string description;
    EXPECT_TRUE(listed(c, table, &description));
    EXPECT_EQ(description, "first");
    EXPECT_TRUE(listed(c, table));
    EXPECT_EQ(VX_layerinfo_set_description(got.info, "second"), 0);
    const VX_ENVELOPE box{0, 0, 10, 10};
    EXPECT_EQ(VX_layerinfo_set_envelope(got.info, &box), 0);
    ASSERT_EQ(VX_layer_alter(c, got.info), 0);
    Info altered;
    ASSERT_NO_FATAL_FAILURE(expect_altered(c, table, altered));
    EXPECT_TRUE(listed(c, table, &description));
    EXPECT_EQ(description, "second");
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_indexes WHERE " + where +
                        " AND indexdef ~* 'USING gist .*sdo_box\\(shape\\)'"),
              1)
        << "the index stays through the alteration";

    // rows written by plain SQL (with the row ids the table got) are in the layer's extent;
    // truncation empties the column and the extent
    run_sql("INSERT INTO " + business + " (id, label, shape, objectid) VALUES (1, 'a', " +
            point_object(schema, 1, 2) + ", 1), (2, 'b', " + point_object(schema, 3, 40) + ", 2)");
    VX_ENVELOPE extent{};
    ASSERT_EQ(
        VX_layer_calculate_extent(c, table.c_str(), "shape", 0, &extent, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(extent.minx, 1);
    EXPECT_EQ(extent.miny, 2);
    EXPECT_EQ(extent.maxx, 3);
    EXPECT_EQ(extent.maxy, 40);
    ASSERT_EQ(VX_layer_truncate(c, table.c_str(), "shape"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + business + " WHERE shape IS NULL"), 2)
        << "the business rows stay with the column emptied";
    EXPECT_EQ(
        VX_layer_calculate_extent(c, table.c_str(), "shape", 0, &extent, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(extent.maxx, 0) << "no shape left";

    // delete: definition, registry flag, metadata entry and index go; the table stays
    ASSERT_EQ(VX_layer_delete(c, table.c_str(), "shape"), 0);
    EXPECT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), VX_LAYER_NOT_FOUND);
    EXPECT_FALSE(listed(c, table));
    EXPECT_EQ(query_int("SELECT count(*) FROM " + business), 2);
    EXPECT_EQ(query_int("SELECT object_flags & 4 FROM " + admin_table(schema, "table_registry") +
                        " WHERE lower(table_name) = '" + table + "'"),
              0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + metadata), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_indexes WHERE " + where +
                        " AND indexdef ~* 'USING gist'"),
              0);
    EXPECT_EQ(VX_layer_delete(c, table.c_str(), "shape"), VX_LAYER_NOT_FOUND);
    drop_business_tables(c, {table});
}

// A table delete drops the business table of a geometry-object layer with its layer, its
// registration and its metadata entry; the name can then be made again.
TEST_P(ObjectLayerE2e, ATableDeleteDropsTheTableOfALayerOfGeometryObjects)
{
    const ObjectLife& life = GetParam();
    const std::string schema = kObjectSchema;
    VX_CONNECTION c = connect(life.road);
    ASSERT_NE(c, nullptr);
    const std::string table = object_table_name(life) + "_gone";
    business_table(table);
    Layer layer(table);
    ASSERT_NO_FATAL_FAILURE(create_object_layer(c, life.storage, layer));
    ASSERT_EQ(VX_table_delete(c, table.c_str()), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_schema() +
                        "' AND tablename = '" + table + "'"),
              0);
    Info got;
    EXPECT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + admin_table(schema, "table_registry") +
                        " WHERE lower(table_name) = '" + table + "'"),
              0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + admin_table(schema, "sdo_geom_metadata_table") +
                        " WHERE lower(table_name) = '" + table + "'"),
              0);
    EXPECT_EQ(create_id_table(c, table), 0) << "the name is free again";
    drop_business_tables(c, {table});
}

// The same after a load of many rows through a buffered insert stream (the registration held
// row ids for it), on a table without a key and on one whose primary key is its ID: the layer,
// its registration and its table go, and the name is free again.
TEST_P(ObjectLayerE2e, ATableDeleteAfterALoadDropsTheLayersTable)
{
    const ObjectLife& life = GetParam();
    VX_CONNECTION c = connect(life.road);
    ASSERT_NE(c, nullptr);
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "a primary key" : "no key");
        const std::string table = object_table_name(life) + (keyed ? "_keyed" : "_loaded");
        business_table(table);
        if (keyed)
            run_sql("ALTER TABLE " + user_schema() + "." + table + " ADD PRIMARY KEY (id)");
        Layer layer(table);
        ASSERT_NO_FATAL_FAILURE(create_object_layer(c, life.storage, layer));
        ASSERT_NO_FATAL_FAILURE(load_points(c, table, 3000));
        EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table), 3000);
        EXPECT_EQ(VX_table_delete(c, table.c_str()), 0);
        EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" +
                            user_schema() + "' AND tablename = '" + table + "'"),
                  0);
        EXPECT_EQ(create_id_table(c, table), 0) << "the name is free again";
        drop_business_tables(c, {table});
    }
}

std::vector<ObjectLife> object_lives()
{
    std::vector<ObjectLife> out;
    for (Storage storage : {Storage::objects, Storage::sql_objects})
        for (const std::string& road :
             cltest::roads_on(cltest::kSecondLibrary, {"socket", "direct"}))
            out.push_back({road, storage});
    return out;
}

std::string object_life_name(const testing::TestParamInfo<ObjectLife>& info)
{
    return std::string(info.param.storage == Storage::objects ? "Objects_" : "SqlObjects_") +
           info.param.road;
}

INSTANTIATE_TEST_SUITE_P(GeometryObjects, ObjectLayerE2e, testing::ValuesIn(object_lives()),
                         object_life_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ObjectLayerE2e);

/* The second library's normalized layers, on a road: the four tables a keyword's dimension
 * rows make, their life with the layer's. */
class NormalizedLayerE2e : public LayerE2eBase, public testing::WithParamInterface<std::string> {
  protected:
    static void SetUpTestSuite() { open_instance(kNormalizedSchema, kNormalizedInstance); }
    static void TearDownTestSuite() { close_instance(); }
    static constexpr const char* kNormalizedSchema = "lyn2e";
    static constexpr const char* kNormalizedInstance = "lyn2e_zyl";

    std::string table_name(const std::string& stem) const
    {
        return "lyn2e_" + stem + "_" + GetParam();
    }
    /* The layer of table made by the client with the normalized keyword. */
    static void create_normalized_layer(VX_CONNECTION c, const Layer& layer)
    {
        const char* keyword = add_storage_keyword(kNormalizedSchema, Storage::normalized);
        ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer.info, keyword), 0);
        ASSERT_EQ(VX_layer_create(c, layer.info, 0, 0), 0);
    }
};

/* How many of the four tables of a normalized layer on table the user's schema holds. */
int normalized_tables(const std::string& table)
{
    return query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_schema() +
                     "' AND tablename IN ('" + table + "_sdolayer', '" + table + "_sdodim', '" +
                     table + "_sdogeom', '" + table + "_sdoindex')");
}

TEST_P(NormalizedLayerE2e, ANormalizedLayerIsCreatedDescribedLoadedAlteredTruncatedAndDeleted)
{
    VX_CONNECTION c = connect(GetParam());
    ASSERT_NE(c, nullptr);
    const std::string table = table_name("parcels");
    const std::string business = user_schema() + "." + table;
    const std::string t = business + "_sdo";
    business_table(table);
    Layer layer(table);
    ASSERT_NO_FATAL_FAILURE(create_normalized_layer(c, layer));

    // describe: the kind, the record as asked for; the four tables with the keyword's layer
    // and dimension rows, no feature or grid table
    Info got;
    ASSERT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), 0);
    int32_t id = 0;
    VX_layerinfo_get_id(got.info, &id);
    EXPECT_GT(id, 0);
    int32_t storage = 0;
    EXPECT_EQ(VX_layerinfo_get_storage_type(got.info, &storage), 0);
    EXPECT_EQ(storage, VX_EFLAG_STORAGE_NORMALIZED);
    expect_created(got, kNormalizedKeyword);
    EXPECT_EQ(normalized_tables(table), 4);
    EXPECT_EQ(query_text("SELECT sdo_ordcnt || ' ' || sdo_level FROM " + t + "layer"), "8 8");
    EXPECT_EQ(query_text("SELECT string_agg(sdo_dimnum || ' ' || sdo_dimname || ' ' || sdo_lb || "
                         "' ' || sdo_ub, ', ' ORDER BY sdo_dimnum) FROM " +
                         t + "dim"),
              "1 X -100 1100, 2 Y -100 1100");
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_schema() +
                        "' AND tablename IN ('f" + std::to_string(id) + "', 's" +
                        std::to_string(id) + "')"),
              0);
    EXPECT_EQ(query_int("SELECT object_flags & 4 FROM " +
                        admin_table(kNormalizedSchema, "table_registry") +
                        " WHERE lower(table_name) = '" + table + "'"),
              4);

    // list, then after an alteration of the description and envelope
    std::string description;
    EXPECT_TRUE(listed(c, table, &description));
    EXPECT_EQ(description, "first");
    EXPECT_EQ(VX_layerinfo_set_description(got.info, "second"), 0);
    const VX_ENVELOPE box{0, 0, 10, 10};
    EXPECT_EQ(VX_layerinfo_set_envelope(got.info, &box), 0);
    ASSERT_EQ(VX_layer_alter(c, got.info), 0);
    Info altered;
    ASSERT_NO_FATAL_FAILURE(expect_altered(c, table, altered));
    EXPECT_EQ(normalized_tables(table), 4) << "the tables stay through the alteration";

    // points loaded by a client: one geometry row and its tiles each, in the layer's extent
    ASSERT_NO_FATAL_FAILURE(load_points(c, table, 300));
    EXPECT_EQ(query_int("SELECT count(DISTINCT sdo_gid) FROM " + t + "geom"), 300);
    EXPECT_EQ(query_int("SELECT count(DISTINCT sdo_gid) FROM " + t + "index"), 300);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + business + " b WHERE NOT EXISTS (SELECT 1 FROM " +
                        t + "geom g WHERE g.sdo_gid = b.shape)"),
              0);
    VX_ENVELOPE extent{};
    ASSERT_EQ(
        VX_layer_calculate_extent(c, table.c_str(), "shape", 0, &extent, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(extent.minx, 0);
    EXPECT_EQ(extent.miny, 0);
    EXPECT_EQ(extent.maxx, 99);
    EXPECT_EQ(extent.maxy, 3);
    VX_LAYER_STATS stats{};
    EXPECT_EQ(VX_layer_get_statistics(c, table.c_str(), "shape", &stats), VX_UNSUPPORTED_OPERATION)
        << "the library computes no statistics of a normalized layer";

    // a deleted business row takes its geometry rows and tiles with it
    const int32_t gone = query_int("SELECT shape FROM " + business + " WHERE id = 7");
    run_sql("DELETE FROM " + business + " WHERE id = 7");
    EXPECT_EQ(query_int("SELECT count(*) FROM " + t + "geom WHERE sdo_gid = " +
                        std::to_string(gone)),
              0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + t + "index WHERE sdo_gid = " +
                        std::to_string(gone)),
              0);
    EXPECT_EQ(query_int("SELECT count(DISTINCT sdo_gid) FROM " + t + "geom"), 299);

    // truncate: geometry rows and tiles go, the business rows stay with the column nulled
    ASSERT_EQ(VX_layer_truncate(c, table.c_str(), "shape"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + t + "geom"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + t + "index"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + business + " WHERE shape IS NULL"), 299);

    // delete: the four tables, definition and registry flag go; the business table stays
    ASSERT_EQ(VX_layer_delete(c, table.c_str(), "shape"), 0);
    EXPECT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), VX_LAYER_NOT_FOUND);
    EXPECT_FALSE(listed(c, table));
    EXPECT_EQ(normalized_tables(table), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + business), 299);
    EXPECT_EQ(query_int("SELECT object_flags & 4 FROM " +
                        admin_table(kNormalizedSchema, "table_registry") +
                        " WHERE lower(table_name) = '" + table + "'"),
              0);
    EXPECT_EQ(VX_layer_delete(c, table.c_str(), "shape"), VX_LAYER_NOT_FOUND);
    // the column can become a normalized layer again
    Layer again(table);
    ASSERT_NO_FATAL_FAILURE(create_normalized_layer(c, again));
    EXPECT_EQ(normalized_tables(table), 4);
    EXPECT_EQ(VX_layer_delete(c, table.c_str(), "shape"), 0);
    drop_business_tables(c, {table});
}

// A table delete after a load drops the business table with the layer's four tables and its
// registration; the name can then be made again.
TEST_P(NormalizedLayerE2e, ATableDeleteAfterALoadDropsTheTableWithItsFourTables)
{
    VX_CONNECTION c = connect(GetParam());
    ASSERT_NE(c, nullptr);
    const std::string table = table_name("gone");
    business_table(table);
    Layer layer(table);
    ASSERT_NO_FATAL_FAILURE(create_normalized_layer(c, layer));
    ASSERT_NO_FATAL_FAILURE(load_points(c, table, 3000));
    EXPECT_EQ(query_int("SELECT count(DISTINCT sdo_gid) FROM " + user_schema() + "." + table +
                        "_sdogeom"),
              3000);
    ASSERT_EQ(VX_table_delete(c, table.c_str()), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_schema() +
                        "' AND tablename = '" + table + "'"),
              0);
    EXPECT_EQ(normalized_tables(table), 0);
    Info got;
    EXPECT_EQ(VX_layer_get_info(c, table.c_str(), "shape", got.info), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + admin_table(kNormalizedSchema, "table_registry") +
                        " WHERE lower(table_name) = '" + table + "'"),
              0);
    EXPECT_EQ(create_id_table(c, table), 0) << "the name is free again";
    drop_business_tables(c, {table});
}

INSTANTIATE_TEST_SUITE_P(NormalizedLayers, NormalizedLayerE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kSecondLibrary,
                                                            {"socket", "direct"})),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NormalizedLayerE2e);

} // namespace
