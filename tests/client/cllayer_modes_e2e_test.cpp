/*
 * tests/client/cllayer_modes_e2e_test.cpp
 *    Layer creation and alteration beyond the plain life of a layer, against servers started
 *    by zylport and in process.
 *
 *    spatial tables: a layer made for a table the database holds (entity flag 0x20, sent as a
 *          raw command) is defined and registered in one step, on a registered table too; a
 *          bad owner is refused, a failed registration leaves nothing (in a user transaction
 *          too)
 *    undo: a creation whose tables cannot be made leaves no definition, trigger or registration
 *    external storage: the registration names the table's own integer key as its row-id
 *          column (of a spatial table too); a table without one gets none; a deleted layer
 *          leaves no trigger or index on its table
 *    I/O modes: a layer made in load-only mode has no grid index; normal mode builds it (with
 *          the grid asked for at the same time), load-only mode drops it again
 *    fall-backs: a grid too small for a feature keeps the layer's own index; when that cannot
 *          be built either, the layer goes to load-only mode
 *    binary conversions: this library's one binary storage converts nothing and the layer
 *          keeps its kind, in both directions, for the layer and for its table
 *    view layers: an alteration of the base layer reaches its view layer; a view layer refuses
 *          changes of its own (annotation, grid, I/O mode, minimum id) and truncation;
 *          deleting the base layer deletes it
 *    geometry objects (second library, both kinds): load-only mode drops the GiST index of the
 *          object column and normal mode builds it over the rows loaded meanwhile; the table's
 *          own integer key is the row-id column (also of a table adopted with its existing
 *          column and rows), a key-less table gets OBJECTID numbered over its rows
 *    normalized layers (second library): load-only mode leaves the indexes of the geometry
 *          rows and tiles, and the tiles of what is loaded, to normal mode, which builds both;
 *          load-only mode drops the indexes again
 */
#include "tests/client/cllayer_e2e_fixture.h"

namespace {

using namespace lye2e;

constexpr const char* kSchema = "lym2e";
constexpr const char* kInstance = "lym2e_zyl";

class LayerModesE2e : public LayerE2eBase, public testing::WithParamInterface<std::string> {
protected:
    static void SetUpTestSuite() { open_instance(kSchema, kInstance); }
    static void TearDownTestSuite() { close_instance(); }

    void SetUp() override
    {
        LayerE2eBase::SetUp();
        c_ = connect(GetParam());
        ASSERT_NE(c_, nullptr);
    }
    // A table name of this road.
    std::string name(const std::string& stem) const
    {
        return "lym2e_" + stem + "_" + GetParam();
    }

    VX_CONNECTION c_ = nullptr;
};

std::string registry_text(const std::string& column, const std::string& table,
                          const char* schema = kSchema)
{
    return query_text("SELECT " + column + " FROM " +
                      svre2e::admin_table(schema, "table_registry") +
                      " WHERE lower(table_name) = '" + table + "'");
}

int layer_id(VX_CONNECTION c, const std::string& table, const char* column = "shape")
{
    Info got;
    if (VX_layer_get_info(c, table.c_str(), column, got.info) != 0)
        return 0;
    int32_t id = 0;
    VX_layerinfo_get_id(got.info, &id);
    return id;
}

// Command 3 with the record as given (the client's own call sends no server-only flags).
int32_t raw_create(VX_CONNECTION c, const LAYER& layer)
{
    return raw_call(c, 3, [&](CHANLSYS* ch) {
        EXPECT_EQ(CH_write_layer(ch, &layer), 0);
        CH_write_long(ch, 0);
        CH_write_long(ch, 0);
    });
}

// A feature row written straight into the layer's feature table, with no grid cells.
void feature_row(int id, int fid, double max)
{
    const std::string m = std::to_string(max);
    run_sql("INSERT INTO " + user_schema() + ".f" + std::to_string(id) +
            " (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (" +
            std::to_string(fid) + ", 5, 8, 0, 0, " + m + ", " + m + ", 0, 0)");
}

// The code of a deletion, with the server's extended error when it failed.
int32_t delete_layer(VX_CONNECTION c, const std::string& table, const char* column = "shape")
{
    const int32_t rc = VX_layer_delete(c, table.c_str(), column);
    VX_ERROR e{};
    if (rc != 0 && VX_connection_get_ext_error(c, &e) == 0)
        ADD_FAILURE() << table << ": " << e.ext_error << " " << e.err_msg1 << " / "
                      << e.err_msg2;
    return rc;
}

int index_rows(int id)
{
    return query_int("SELECT count(*) FROM " + user_schema() + ".s" + std::to_string(id));
}

bool has_index_key(int id)
{
    /* the grid table's unique key: s<n>_pk in the first library, s<n>_ix1 in the second */
    const char* key = svre2e::this_library() == svre2e::Library::first ? "_pk" : "_ix1";
    return query_int("SELECT count(*) FROM pg_indexes WHERE schemaname = '" + user_schema() +
                     "' AND indexname = 's" + std::to_string(id) + key + "'") == 1;
}

TEST_P(LayerModesE2e, ASpatialTableLayerIsDefinedAndRegisteredInOneStep)
{
    if (svre2e::this_library() != svre2e::Library::first)
        GTEST_SKIP() << "the second library adopts tables of geometry objects (ObjectModesE2e)";
    const std::string fresh = name("adopted");
    business_table(fresh);
    Layer layer(fresh);
    LAYER rec = *layer.info;
    rec.eflags |= VX_EFLAG_SPATIAL_TABLE;
    std::snprintf(rec.owner, sizeof rec.owner, "%s", user_schema().c_str());
    ASSERT_EQ(raw_create(c_, rec), 0);
    const int id = layer_id(c_, fresh);
    ASSERT_GT(id, 0) << "the layer is defined";
    EXPECT_TRUE(listed(c_, fresh));
    EXPECT_EQ(registry_text("object_flags & 4", fresh), "4");
    EXPECT_EQ(registry_text("description", fresh), "first") << "described by the layer";
    EXPECT_EQ(query_text("SELECT to_regclass('" + user_schema() + ".f" + std::to_string(id) +
                         "') IS NOT NULL"),
              "t");
    ASSERT_EQ(delete_layer(c_, fresh), 0);
    EXPECT_EQ(registry_text("object_flags & 4", fresh), "0");

    // the table's registration, kept from its first layer, takes the new one
    const std::string before = registry_text("registration_id", fresh);
    Layer second(fresh, "shape2");
    LAYER rec2 = *second.info;
    rec2.eflags |= VX_EFLAG_SPATIAL_TABLE;
    ASSERT_EQ(raw_create(c_, rec2), 0) << "an empty owner is the user";
    EXPECT_EQ(registry_text("registration_id", fresh), before);
    EXPECT_EQ(registry_text("object_flags & 4", fresh), "4");
    Layer third(fresh, "shape3");
    LAYER rec4 = *third.info;
    rec4.eflags |= VX_EFLAG_SPATIAL_TABLE;
    EXPECT_EQ(raw_create(c_, rec4), VX_LAYER_EXISTS) << "the table has its layer";
    EXPECT_EQ(layer_id(c_, fresh, "shape3"), 0);
    EXPECT_EQ(delete_layer(c_, fresh, "shape2"), 0);

    std::snprintf(rec.owner, sizeof rec.owner, "%s", "x;drop");
    EXPECT_EQ(raw_create(c_, rec), VX_INVALID_IDENTIFIER);

    // the registry keeps names of at most 32 characters: nothing of the layer stays
    const std::string longer = "lym2e_a_name_longer_than_the_registry_" + GetParam();
    business_table(longer);
    const int layers = query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "layers"));
    Layer failing(longer);
    LAYER rec3 = *failing.info;
    rec3.eflags |= VX_EFLAG_SPATIAL_TABLE;
    EXPECT_NE(raw_create(c_, rec3), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "layers")), layers);
    ASSERT_EQ(VX_connection_start_transaction(c_), 0);
    EXPECT_NE(raw_create(c_, rec3), 0) << "inside a user transaction";
    EXPECT_EQ(VX_connection_commit_transaction(c_), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "layers")), layers);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_trigger t JOIN pg_class r ON r.oid = t.tgrelid "
                        "WHERE r.relname = '" + longer + "' AND NOT t.tgisinternal"),
              0);
    EXPECT_EQ(layer_id(c_, longer), 0);
}

TEST_P(LayerModesE2e, AFailedTableCreationLeavesNoDefinition)
{
    const std::string t = name("unknown_keyword");
    business_table(t);
    const int layers = query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "layers"));
    Layer layer(t);
    ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer.info, "LYM2E_NO_SUCH_KEYWORD"), 0);
    EXPECT_EQ(VX_layer_create(c_, layer.info, 0, 0), VX_INVALID_LAYER_KEYWORD);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + svre2e::admin_table(kSchema, "layers")), layers);
    EXPECT_EQ(registry_text("object_flags & 4", t), "") << "the table stays unregistered";
    ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer.info, "DEFAULTS"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_trigger t JOIN pg_class r ON r.oid = t.tgrelid "
                        "WHERE r.relname = '" + t + "' AND NOT t.tgisinternal"),
              0);
    ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0) << "the column is free again";
    EXPECT_EQ(delete_layer(c_, t), 0);
}

TEST_P(LayerModesE2e, AnExternalLayerNamesTheTablesOwnRowIdColumn)
{
    if (svre2e::this_library() != svre2e::Library::first)
        GTEST_SKIP() << "the second library adopts tables of geometry objects (ObjectModesE2e)";
    const std::string keyed = name("keyed");
    const std::string adopted = name("keyed_adopted");
    const std::string plain = name("plain");
    for (const std::string& t : {keyed, adopted})
        run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + t + "; CREATE TABLE " +
                user_schema() + "." + t + " (label varchar(20), parcel_no integer PRIMARY KEY)");
    business_table(plain);
    for (const std::string& t : {keyed, adopted, plain}) {
        Layer layer(t);
        ASSERT_EQ(VX_layerinfo_set_storage_type(layer.info, VX_EFLAG_STORAGE_EXTERNAL), 0);
        if (t == adopted) {
            LAYER rec = *layer.info;
            rec.eflags |= VX_EFLAG_SPATIAL_TABLE;
            ASSERT_EQ(raw_create(c_, rec), 0);
        } else {
            ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0) << t;
        }
    }
    for (const std::string& t : {keyed, adopted}) {
        EXPECT_EQ(registry_text("object_flags & 3", t), "1") << t << ": a row-id column of its own";
        EXPECT_EQ(registry_text("lower(rowid_column)", t), "parcel_no");
    }
    EXPECT_EQ(registry_text("object_flags & 3", plain), "0");
    Info got;
    ASSERT_EQ(VX_layer_get_info(c_, keyed.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_storage_external(got.info), 1);

    // the business tables keep no trigger or index of their layers, and work on
    for (const std::string& t : {keyed, adopted, plain}) {
        ASSERT_EQ(delete_layer(c_, t), 0) << t;
        EXPECT_EQ(query_int("SELECT (SELECT count(*) FROM pg_trigger t JOIN pg_class r ON "
                            "r.oid = t.tgrelid WHERE r.relname = '" + t + "' AND NOT "
                            "t.tgisinternal) + (SELECT count(*) FROM pg_indexes WHERE "
                            "tablename = '" + t + "' AND indexname ~ '^a[0-9]+_ix1$')"),
                  0)
            << t;
    }
    const std::string k = user_schema() + "." + keyed;
    run_sql("INSERT INTO " + k + " (label, parcel_no) VALUES ('a', 1); DELETE FROM " + k);
}

TEST_P(LayerModesE2e, LoadOnlyModeDropsTheGridIndexAndNormalModeBuildsIt)
{
    const std::string t = name("loading");
    business_table(t);
    Layer layer(t);
    ASSERT_EQ(VX_layerinfo_set_load_mode(layer.info, 1), 0);
    ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0);
    Info got;
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 1);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(got.info), 0);
    int32_t id = 0;
    VX_layerinfo_get_id(got.info, &id);
    EXPECT_FALSE(has_index_key(id));
    feature_row(id, 1, 150);

    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 0), 0);
    ASSERT_EQ(VX_layerinfo_set_grid_sizes(got.info, 50, 0, 0), 0);
    ASSERT_EQ(VX_layer_alter(c_, got.info), 0);
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 0);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(got.info), 1);
    double g1 = 0, g2 = 0, g3 = 0;
    VX_layerinfo_get_grid_sizes(got.info, &g1, &g2, &g3);
    EXPECT_EQ(g1, 50) << "the grid asked for with the mode";
    EXPECT_TRUE(has_index_key(id));
    EXPECT_EQ(index_rows(id), 16) << "the feature's 4 x 4 cells of grid 50";

    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 1), 0);
    ASSERT_EQ(VX_layer_alter(c_, got.info), 0);
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 1);
    EXPECT_FALSE(has_index_key(id));
    EXPECT_EQ(delete_layer(c_, t), 0);
}

/* The first library keeps one binary storage and converts nothing; the second keeps LONG RAW
 * and LOB apart, and a conversion changes the layer's kind (the shapes stay where they are); a
 * layer with nothing of the source kind is refused there. */
TEST_P(LayerModesE2e, BinaryConversionsChangeTheLayersKindWhereTheLibraryHasTwo)
{
    const std::string t = name("convert");
    business_table(t);
    Layer layer(t);
    ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0);
    const int id = layer_id(c_, t);
    const std::string kind = "SELECT eflags & " + std::to_string(VX_EFLAG_STORAGE_BINARY |
                                                                  VX_EFLAG_STORAGE_LOB) +
                             " FROM " + svre2e::admin_table(kSchema, "layers") +
                             " WHERE layer_id = " + std::to_string(id);
    const bool first = svre2e::this_library() == svre2e::Library::first;
    const int before = query_int(kind);
    EXPECT_EQ(before, VX_EFLAG_STORAGE_BINARY);
    for (int32_t direction : {1, 2}) {
        EXPECT_EQ(VXS_convert_binary_layer(c_, t.c_str(), "shape", direction), 0) << direction;
        const int after = first || direction == 2 ? before : VX_EFLAG_STORAGE_LOB;
        EXPECT_EQ(query_int(kind), after) << direction;
        Info got;
        ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
        int32_t storage = 0;
        EXPECT_EQ(VX_layerinfo_get_storage_type(got.info, &storage), 0);
        EXPECT_EQ(storage, after) << "the layer record follows at once";
        EXPECT_EQ(VXS_convert_binary_table(c_, t.c_str(), direction), 0) << direction;
    }
    if (!first) { /* a layer already of the target kind has nothing to convert */
        EXPECT_EQ(VXS_convert_binary_layer(c_, t.c_str(), "shape", 2), VX_NO_BINARY_COLUMNS);
        EXPECT_EQ(query_int(kind), before);
    }
    EXPECT_EQ(delete_layer(c_, t), 0);
}

TEST_P(LayerModesE2e, AGridTooSmallFallsBackToTheLayersOwnIndexOrToLoadOnlyMode)
{
    const std::string t = name("fallback");
    business_table(t);
    Layer layer(t);
    ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0);
    Info got;
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
    int32_t id = 0;
    VX_layerinfo_get_id(got.info, &id);
    feature_row(id, 1, 2000); // 21 x 21 cells of grid 100, 201 x 201 of grid 10

    ASSERT_EQ(VX_layerinfo_set_grid_sizes(got.info, 10, 0, 0), 0);
    EXPECT_EQ(VX_layer_alter(c_, got.info), VX_GRID_TOO_SMALL);
    Info kept;
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", kept.info), 0);
    double g1 = 0, g2 = 0, g3 = 0;
    VX_layerinfo_get_grid_sizes(kept.info, &g1, &g2, &g3);
    EXPECT_EQ(g1, 100) << "the layer's own grid";
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(kept.info), 0);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(kept.info), 1);
    EXPECT_EQ(index_rows(id), 441) << "rebuilt with the layer's own grid";

    feature_row(id, 2, 5000); // 51 x 51 cells of grid 100: neither grid takes it
    EXPECT_EQ(VX_layer_alter(c_, got.info), VX_GRID_TOO_SMALL);
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", kept.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(kept.info), 1) << "load-only, with no index";
    EXPECT_EQ(VX_layerinfo_has_spatial_index(kept.info), 0);
    EXPECT_EQ(index_rows(id), 0);
    EXPECT_EQ(delete_layer(c_, t), 0);
}

TEST_P(LayerModesE2e, AViewLayerFollowsItsBaseLayer)
{
    const std::string t = name("base");
    const std::string v = name("base_v");
    VX_table_delete(c_, v.c_str());
    business_table(t);
    Layer layer(t);
    ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0);
    char vc1[] = "base_id", vc2[] = "base_shape", tc1[] = "id", tc2[] = "shape";
    char* view_cols[] = {vc1, vc2};
    char* table_cols[] = {tc1, tc2};
    char table_name[160] = "";
    std::snprintf(table_name, sizeof table_name, "%s", t.c_str());
    char* tables[] = {table_name};
    VX_SQL_CONSTRUCT sqlc{1, tables, nullptr};
    ASSERT_EQ(VX_table_create_view(c_, v.c_str(), 2, 2, view_cols, table_cols, &sqlc), 0);
    ASSERT_GT(layer_id(c_, v, "base_shape"), 0);

    Info base;
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", base.info), 0);
    const VX_ENVELOPE box{1, 2, 30, 40};
    ASSERT_EQ(VX_layerinfo_set_envelope(base.info, &box), 0);
    ASSERT_EQ(VX_layerinfo_set_grid_sizes(base.info, 250, 0, 0), 0);
    ASSERT_EQ(VX_layer_alter(c_, base.info), 0);
    Info view;
    ASSERT_EQ(VX_layer_get_info(c_, v.c_str(), "base_shape", view.info), 0);
    double g1 = 0, g2 = 0, g3 = 0;
    VX_layerinfo_get_grid_sizes(view.info, &g1, &g2, &g3);
    EXPECT_EQ(g1, 250) << "the view layer takes the base layer's grid";
    VX_ENVELOPE e{};
    VX_layerinfo_get_envelope(view.info, &e);
    EXPECT_EQ(e.maxx, 30);
    EXPECT_EQ(e.maxy, 40);

    const std::function<int32_t(VX_LAYERINFO)> own_changes[] = {
        [](VX_LAYERINFO l) { return VX_layerinfo_set_anno(l, 1); },
        [](VX_LAYERINFO l) { return VX_layerinfo_set_grid_sizes(l, 400, 0, 0); },
        [](VX_LAYERINFO l) { return VX_layerinfo_set_load_mode(l, 1); },
        [](VX_LAYERINFO l) { return VX_layerinfo_set_minimum_id(l, 50); },
    };
    for (const auto& change : own_changes) {
        Info asked;
        ASSERT_EQ(VX_layer_get_info(c_, v.c_str(), "base_shape", asked.info), 0);
        ASSERT_EQ(change(asked.info), 0);
        EXPECT_EQ(VX_layer_alter(c_, asked.info), VX_NOT_ON_VIEW);
    }
    ASSERT_EQ(VX_layer_get_info(c_, v.c_str(), "base_shape", view.info), 0);
    VX_layerinfo_get_grid_sizes(view.info, &g1, &g2, &g3);
    EXPECT_EQ(g1, 250) << "the view layer is as it was";
    EXPECT_EQ(VX_layer_truncate(c_, v.c_str(), "base_shape"), VX_NOT_ON_VIEW);

    ASSERT_EQ(delete_layer(c_, t), 0);
    EXPECT_EQ(layer_id(c_, v, "base_shape"), 0) << "the view layer goes with its base";
    EXPECT_EQ(VX_table_delete(c_, v.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, LayerModesE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"socket", "direct"})),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace

namespace {

using namespace lye2e;

/* A road and a geometry-object kind of the second library. */
struct ObjectMode {
    std::string road;
    Storage storage;
    friend void PrintTo(const ObjectMode& m, std::ostream* os)
    {
        *os << m.road << " " << storage_name(m.storage);
    }
};

class ObjectModesE2e : public LayerE2eBase, public testing::WithParamInterface<ObjectMode> {
  protected:
    static void SetUpTestSuite() { open_instance(kObjectSchema, kObjectInstance); }
    static void TearDownTestSuite() { close_instance(); }
    static constexpr const char* kObjectSchema = "lymo2e";
    static constexpr const char* kObjectInstance = "lymo2e_zyl";

    void SetUp() override
    {
        LayerE2eBase::SetUp();
        c_ = connect(GetParam().road);
        ASSERT_NE(c_, nullptr);
    }
    std::string name(const std::string& stem) const
    {
        return "lymo2e_" + stem + (GetParam().storage == Storage::objects ? "_obj_" : "_sql_") +
               GetParam().road;
    }
    /* A layer record of table asking for the suite's kind. */
    void ask_kind(const Layer& layer)
    {
        const char* keyword = add_storage_keyword(kObjectSchema, GetParam().storage);
        if (keyword[0] != '\0') {
            ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer.info, keyword), 0);
        }
        if (asked_storage_bit(GetParam().storage) != 0) {
            ASSERT_EQ(
                VX_layerinfo_set_storage_type(layer.info, asked_storage_bit(GetParam().storage)),
                0);
        }
    }

    VX_CONNECTION c_ = nullptr;
};

/* The GiST indexes of the business table's object column (pg_indexes). */
int gist_indexes(const std::string& table)
{
    return query_int("SELECT count(*) FROM pg_indexes WHERE schemaname = '" + user_schema() +
                     "' AND tablename = '" + table +
                     "' AND indexdef ~* 'USING gist .*sdo_box\\(shape\\)'");
}

TEST_P(ObjectModesE2e, LoadOnlyModeDropsTheGistIndexAndNormalModeBuildsItAgain)
{
    const std::string t = name("loading");
    business_table(t);
    Layer layer(t);
    ASSERT_NO_FATAL_FAILURE(ask_kind(layer));
    ASSERT_EQ(VX_layerinfo_set_load_mode(layer.info, 1), 0);
    ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0);
    Info got;
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_storage_external(got.info), 1);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 1);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(got.info), 0);
    EXPECT_EQ(gist_indexes(t), 0) << "a layer made for loading has no index";
    /* rows loaded meanwhile, by plain SQL with the row ids the table got */
    const std::string point = "ROW(2001, NULL, ROW(5, 6, NULL)::" + std::string(kObjectSchema) +
                              ".sdo_point_type, NULL, NULL)::" + kObjectSchema + ".sdo_geometry";
    run_sql("INSERT INTO " + user_schema() + "." + t +
            " (id, label, shape, objectid) VALUES (1, 'a', " + point + ", 1)");

    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 0), 0);
    ASSERT_EQ(VX_layer_alter(c_, got.info), 0);
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 0);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(got.info), 1);
    EXPECT_EQ(gist_indexes(t), 1) << "normal mode builds the index over the rows loaded";
    const std::string box = "'(4,4),(7,7)'::box";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + t + " WHERE " +
                        kObjectSchema + ".sdo_box(shape) && " + box),
              1);

    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 1), 0);
    ASSERT_EQ(VX_layer_alter(c_, got.info), 0);
    ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 1);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(got.info), 0);
    EXPECT_EQ(gist_indexes(t), 0) << "load-only mode drops it again";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + t), 1) << "the rows stay";

    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 0), 0);
    ASSERT_EQ(VX_layer_alter(c_, got.info), 0);
    EXPECT_EQ(gist_indexes(t), 1) << "and builds it once more";
    EXPECT_EQ(delete_layer(c_, t), 0);
    EXPECT_EQ(gist_indexes(t), 0) << "the index goes with the layer";
    drop_business_tables(c_, {t});
}

TEST_P(ObjectModesE2e, ATablesOwnKeyIsTheRowIdColumnAndATableWithoutOneGetsObjectid)
{
    const std::string keyed = name("keyed"), adopted = name("adopted"), plain = name("plain");
    const std::string type = std::string(kObjectSchema) + ".sdo_geometry";
    run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + keyed + "; CREATE TABLE " +
            user_schema() + "." + keyed + " (label varchar(20), parcel_no integer PRIMARY KEY)");
    /* a table the database holds with its own column of the type and a row in it */
    run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + adopted + "; CREATE TABLE " +
            user_schema() + "." + adopted +
            " (label varchar(20), parcel_no integer PRIMARY KEY, shape " + type +
            "); INSERT INTO " + user_schema() + "." + adopted +
            " VALUES ('a', 7, ROW(2001, NULL, ROW(1, 1, NULL)::" + kObjectSchema +
            ".sdo_point_type, NULL, NULL)::" + type + ")");
    business_table(plain);
    run_sql("INSERT INTO " + user_schema() + "." + plain + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    for (const std::string& t : {keyed, adopted, plain}) {
        SCOPED_TRACE(t);
        Layer layer(t);
        ASSERT_NO_FATAL_FAILURE(ask_kind(layer));
        if (t == adopted) {
            LAYER rec = *layer.info;
            rec.eflags |= VX_EFLAG_SPATIAL_TABLE;
            std::snprintf(rec.owner, sizeof rec.owner, "%s", user_schema().c_str());
            ASSERT_EQ(raw_create(c_, rec), 0);
        } else {
            ASSERT_EQ(VX_layer_create(c_, layer.info, 0, 0), 0);
        }
        Info got;
        ASSERT_EQ(VX_layer_get_info(c_, t.c_str(), "shape", got.info), 0);
        EXPECT_EQ(VX_layerinfo_is_storage_external(got.info), 1);
        EXPECT_EQ(query_text("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                             "attrelid = '" +
                             user_schema() + "." + t + "'::regclass AND attname = 'shape'"),
                  type);
    }
    for (const std::string& t : {keyed, adopted}) {
        EXPECT_EQ(registry_text("object_flags & 3", t, kObjectSchema), "1")
            << t << ": a row-id column of its own";
        EXPECT_EQ(registry_text("lower(rowid_column)", t, kObjectSchema), "parcel_no") << t;
        EXPECT_EQ(query_int("SELECT count(*) FROM pg_attribute WHERE attrelid = '" + user_schema() +
                            "." + t + "'::regclass AND attname = 'objectid'"),
                  0)
            << t;
    }
    EXPECT_EQ(
        query_text("SELECT label || (shape).sdo_point.x FROM " + user_schema() + "." + adopted),
        "a1")
        << "the adopted table's row keeps its shape";
    /* the key-less table: OBJECTID added, numbered over the rows it held, then NOT NULL */
    EXPECT_EQ(registry_text("lower(rowid_column)", plain, kObjectSchema), "objectid");
    EXPECT_EQ(registry_text("object_flags & 1", plain, kObjectSchema), "1");
    EXPECT_EQ(query_text("SELECT string_agg(objectid::text, ',' ORDER BY objectid) FROM " +
                         user_schema() + "." + plain),
              "1,2,3");
    EXPECT_EQ(query_text("SELECT attnotnull::text FROM pg_attribute WHERE attrelid = '" +
                         user_schema() + "." + plain + "'::regclass AND attname = 'objectid'"),
              "true");
    for (const std::string& t : {keyed, adopted, plain}) {
        ASSERT_EQ(delete_layer(c_, t), 0) << t;
        EXPECT_EQ(gist_indexes(t), 0) << t;
        EXPECT_EQ(query_int("SELECT count(*) FROM pg_trigger t JOIN pg_class r ON r.oid = "
                            "t.tgrelid WHERE r.relname = '" +
                            t + "' AND NOT t.tgisinternal"),
                  0)
            << t;
    }
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + adopted), 1)
        << "the adopted table keeps its rows";
    drop_business_tables(c_, {keyed, adopted, plain});
}

std::vector<ObjectMode> object_modes()
{
    std::vector<ObjectMode> out;
    for (Storage storage : {Storage::objects, Storage::sql_objects})
        for (const std::string& road :
             cltest::roads_on(cltest::kSecondLibrary, {"socket", "direct"}))
            out.push_back({road, storage});
    return out;
}

/* The second library's normalized layers, on a road. */
class NormalizedModesE2e : public LayerE2eBase, public testing::WithParamInterface<std::string> {
  protected:
    static void SetUpTestSuite() { open_instance(kNormalizedSchema, kNormalizedInstance); }
    static void TearDownTestSuite() { close_instance(); }
    static constexpr const char* kNormalizedSchema = "lymn2e";
    static constexpr const char* kNormalizedInstance = "lymn2e_zyl";
};

/* The indexes of a normalized layer's geometry rows and tiles (pg_indexes). */
int normalized_indexes(const std::string& table)
{
    return query_int("SELECT count(*) FROM pg_indexes WHERE schemaname = '" + user_schema() +
                     "' AND tablename IN ('" + table + "_sdogeom', '" + table + "_sdoindex')");
}

/* The features of a normalized layer with geometry rows, and those with tiles ("rows tiles"). */
std::string features_and_tiled(const std::string& table)
{
    const std::string t = user_schema() + "." + table;
    return query_text("SELECT (SELECT count(DISTINCT sdo_gid) FROM " + t +
                      "_sdogeom) || ' ' || (SELECT count(DISTINCT sdo_gid) FROM " + t +
                      "_sdoindex)");
}

// A normalized layer made in load-only mode has neither the indexes of its geometry rows and
// tiles nor tiles of what is loaded meanwhile; normal mode builds both (the tiles of every
// feature loaded), load-only mode drops the indexes again and keeps the rows.
TEST_P(NormalizedModesE2e, LoadOnlyModeLeavesTheTilesAndIndexesToNormalMode)
{
    VX_CONNECTION c = connect(GetParam());
    ASSERT_NE(c, nullptr);
    const std::string t = "lymn2e_loading_" + GetParam();
    business_table(t);
    Layer layer(t);
    ASSERT_EQ(VX_layerinfo_set_creation_keyword(
                  layer.info, add_storage_keyword(kNormalizedSchema, Storage::normalized)),
              0);
    ASSERT_EQ(VX_layerinfo_set_load_mode(layer.info, 1), 0);
    ASSERT_EQ(VX_layer_create(c, layer.info, 0, 0), 0);
    Info got;
    ASSERT_EQ(VX_layer_get_info(c, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 1);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(got.info), 0);
    EXPECT_EQ(normalized_indexes(t), 0) << "a layer made for loading has no index";
    ASSERT_NO_FATAL_FAILURE(load_points(c, t, 500));
    EXPECT_EQ(features_and_tiled(t), "500 0") << "no tiles while loading";

    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 0), 0);
    ASSERT_EQ(VX_layer_alter(c, got.info), 0);
    ASSERT_EQ(VX_layer_get_info(c, t.c_str(), "shape", got.info), 0);
    EXPECT_EQ(VX_layerinfo_is_in_load_mode(got.info), 0);
    EXPECT_EQ(VX_layerinfo_has_spatial_index(got.info), 1);
    EXPECT_EQ(normalized_indexes(t), 3) << "normal mode builds the indexes";
    EXPECT_EQ(features_and_tiled(t), "500 500") << "and the tiles of every feature loaded";

    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 1), 0);
    ASSERT_EQ(VX_layer_alter(c, got.info), 0);
    EXPECT_EQ(normalized_indexes(t), 0) << "load-only mode drops them again";
    EXPECT_EQ(features_and_tiled(t), "500 500") << "the rows stay";
    ASSERT_EQ(VX_layerinfo_set_load_mode(got.info, 0), 0);
    ASSERT_EQ(VX_layer_alter(c, got.info), 0);
    EXPECT_EQ(normalized_indexes(t), 3);
    EXPECT_EQ(features_and_tiled(t), "500 500") << "a rebuild makes each feature's tiles once";
    EXPECT_EQ(delete_layer(c, t), 0);
    EXPECT_EQ(normalized_indexes(t), 0) << "the indexes go with the layer's tables";
    drop_business_tables(c, {t});
}

INSTANTIATE_TEST_SUITE_P(NormalizedLayers, NormalizedModesE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kSecondLibrary,
                                                            {"socket", "direct"})),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NormalizedModesE2e);

INSTANTIATE_TEST_SUITE_P(GeometryObjects, ObjectModesE2e, testing::ValuesIn(object_modes()),
                         [](const testing::TestParamInfo<ObjectMode>& i) {
                             return std::string(i.param.storage == Storage::objects
                                                    ? "Objects_"
                                                    : "SqlObjects_") +
                                    i.param.road;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ObjectModesE2e);

} // namespace
