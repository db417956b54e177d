/*
 * tests/db/sqlserver/dbquery_layer_pg_test.cpp
 *    The layer query set-up on the layers of dbquery_pg_fixture.h: statements built from the
 *    caller's columns, tables, where and by clauses, read through the fetch; the retry with the
 *    feature table joined; shape-only reads; the grid search and the shape tests of a set-up
 *    query; the result codes of refused set-ups.
 */
#include <gtest/gtest.h>

#include "db/sqlserver/dbquery_layer.h"
#include "tests/db/sqlserver/dbquery_pg_fixture.h"

namespace {

using dbtest::box_shape;
using dbtest::kAreaFeatures;
using dbtest::kNullShapes;
using dbtest::kPointFeatures;
using dbtest::shape_filter;

/* A query description the server would hand over. */
struct Query {
    std::vector<std::string> column_text, table_text;
    std::string where, by;
    std::vector<char*> columns, tables;
    VX_SQL_CONSTRUCT construct{};
    VX_QUERYINFO info{};

    Query(std::vector<std::string> c, std::vector<std::string> t, std::string w = "",
          std::string b = "")
        : column_text(std::move(c)), table_text(std::move(t)), where(std::move(w)),
          by(std::move(b))
    {
        for (std::string& s : column_text)
            columns.push_back(s.data());
        for (std::string& s : table_text)
            tables.push_back(s.data());
        construct.num_tables = static_cast<int32_t>(tables.size());
        construct.tables = tables.data();
        construct.where = where.empty() ? nullptr : where.data();
        std::memcpy(info.tag, "QuE", 4);
        info.num_columns = static_cast<int32_t>(columns.size());
        info.columns = columns.data();
        info.construct = &construct;
        info.query_type = 4;
        info.by_clause = by.empty() ? nullptr : by.data();
    }
};

class LayerQueryPg : public dbtest::QueryPg {
protected:
    int set_up(const Query& q, STATE_FILTER* state = nullptr, const LOGFILE* logfile = nullptr)
    {
        return DB_stream_init_query_layer(stream_, &q.info, state, logfile, nullptr);
    }
    std::string statement() const
    {
        return stream_->cursors[DB_STREAM_QUERY_CURSOR]->statement_text();
    }
};

TEST_F(LayerQueryPg, ColumnsTablesWhereAndByGoAsOneStatement)
{
    Query q({"ID", "SHAPE"}, {"q_area"}, "where id <= 10 OR id = 100001", "ORDER BY id DESC");
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->query_kind, 2);
    EXPECT_NE(statement().find("LEFT JOIN"), std::string::npos) << statement();
    EXPECT_NE(statement().find("where (id <= 10 OR id = 100001) ORDER BY id DESC"),
              std::string::npos)
        << statement();
    auto shape = zyltest::empty_shape();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0].id, 100001);
    EXPECT_EQ(rows[0].shape_ind, 1);
    for (size_t k = 1; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].id, static_cast<int32_t>(11 - k));
        EXPECT_EQ(rows[k].shape_ind, 2);
        EXPECT_EQ(rows[k].fid, rows[k].id); /* the first layer's fids are its ids */
    }
}

TEST_F(LayerQueryPg, AFeatureColumnThroughTheSpatialColumnJoinsTheFeatureTable)
{
    /* shape.numofpts names the feature table by its alias: the plain form does not know it
     * (42P01), the second form joins the feature table */
    Query q({"ID", "SHAPE.numofpts"}, {"zyltest.q_area"}, "zyltest.q_area.id <= 30");
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->query->feature_join, 1);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 2);
    int32_t id = 0, points = 0, fid = 0;
    void* values[2] = {&id, &points};
    int16_t ind[2];
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
    int rows = 0;
    while (DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid) == 0) {
        ++rows;
        EXPECT_EQ(points, id % 3 == 0 ? 1 : 5) << id;
    }
    EXPECT_EQ(rows, 30);

    /* VX_ROW_ID is the layer's spatial column; a column named like a feature-table column is
     * qualified by the single table */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    Query r({"VX_ROW_ID", "ID"}, {"q_area"}, "id = 7");
    ASSERT_EQ(set_up(r), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_NE(statement().find("q_area.SHAPE VX_ROW_ID"), std::string::npos) << statement();
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(defs[0].zyl_type, VX_INTEGER_TYPE); /* the fid as a value, not a shape */
    int32_t row_id = 0;
    void* v2[2] = {&row_id, &id};
    ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, v2), 0);
    ASSERT_EQ(DB_stream_fetch_row(stream_, 0, v2, ind, nullptr, &fid), 0);
    EXPECT_EQ(row_id, 7);
    EXPECT_EQ(id, 7);
}

TEST_F(LayerQueryPg, TheShapeAloneIsReadFromTheFeatureTable)
{
    Query q({"SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(stream_->shape_only, 1);
    EXPECT_EQ(stream_->query->statement_needed, 0);
    auto shape = zyltest::empty_shape();
    int end = 0;
    std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    EXPECT_EQ(rows.size(), static_cast<size_t>(kAreaFeatures)); /* rows without a shape: none */

    /* with filters: only the shapes that pass */
    const auto all = all_shapes(9911);
    auto box = box_shape(ENVELOPE{20000, 20000, 45000, 30000});
    VX_FILTER f = shape_filter(box.get(), SM_AI, "q_area");
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, ENVELOPE{1, 1, 0, 0}, 0), 0);
    const std::set<int32_t> expected = brute_force(stream_, all);
    rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    std::set<int32_t> found;
    for (const Row& r : rows)
        found.insert(r.fid);
    EXPECT_EQ(found, expected);

    /* a shape buffer below 8 bytes a row */
    stream_->spec.shape_point_bytes = 8 * stream_->spec.max_array_size - 1;
    void* values[1] = {shape.get()};
    EXPECT_EQ(DB_stream_execute_query(stream_, -1, 0, values), VX_INVALID_SHAPE_BUFFER_SIZE);
}

TEST_F(LayerQueryPg, AnAnnotationLayerDeliversTheTextWithTheShape)
{
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9913, "Q_ANNO", 100.0, 0.0, 10.0,
                                          VX_EFLAG_POINT | VX_EFLAG_ANNO),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    auto point = zyltest::make_shape(QM_ENTITY_POINT, {{500, 700}});
    ASSERT_EQ(QmsNvelop(point.get()), 0);
    ASSERT_EQ(VXS_feature_compress(point.get(), 0), 0);
    const std::string bytes(reinterpret_cast<const char*>(point->data),
                            VXS_get_compressed_buffer_size(point.get()));
    const char* values[1] = {bytes.data()};
    const int lengths[1] = {static_cast<int>(bytes.size())};
    const int formats[1] = {1};
    dbinit_test::exec(pg_.get(), "ALTER TABLE zyltest.f9913 ADD anno_text VARCHAR(255) NULL");
    zyltest::PgResult r(PQexecParams(
        pg_.get(),
        "INSERT INTO zyltest.f9913 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, "
        "len, points, anno_text) VALUES (5, 1, 1, 50, 70, 50, 70, 0, 0, $1, 'Hafen')",
        1, nullptr, values, lengths, formats, 0));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(pg_.get());
    Query q({"SHAPE"}, {"q_anno"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    auto shape = zyltest::empty_shape();
    zyltest::AnnoPtr anno = zyltest::make_anno();
    std::snprintf(anno->text, sizeof anno->text, "old");
    shape->anno = anno.get();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    shape->anno = nullptr;
    EXPECT_EQ(end, VX_STREAM_FINISHED);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fid, 5);
    EXPECT_STREQ(anno->text, "Hafen");
}

TEST_F(LayerQueryPg, StoredPointsShorterThanTheirHeaderSaysAreRefused)
{
    ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9914, "Q_BAD", 100.0, 0.0, 10.0,
                                          VX_EFLAG_POINT),
              0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    /* the leading varLONG claims 2^26 bytes; 12 are stored */
    dbinit_test::exec(pg_.get(),
                      "INSERT INTO zyltest.f9914 (fid, numofpts, entity, eminx, eminy, emaxx, "
                      "emaxy, area, len, points) VALUES (1, 1, 1, 0, 0, 0, 0, 0, 0, "
                      "'\\x80808020000000000102'::bytea || '\\x0304'::bytea)");
    Query q({"SHAPE"}, {"q_bad"});
    ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
    auto shape = zyltest::empty_shape();
    int end = 0;
    const std::vector<Row> rows = fetch_all(stream_, shape.get(), &end);
    EXPECT_EQ(end, VX_INVALID_SHAPE);
    EXPECT_TRUE(rows.empty());
    EXPECT_LT(shape->data_capacity, 1 << 20); /* nothing of the claimed size was allocated */
}

TEST_F(LayerQueryPg, SearchesAndShapeTestsOfASetUpQueryEqualTheExactTest)
{
    const auto all = all_shapes(9912);
    const ENVELOPE b{10000, 10000, 60000, 40000};
    auto box = box_shape(b);
    struct Case {
        const char* where;
        ENVELOPE envelope;
        int32_t kind; /* of the search, 0 none */
    };
    const Case cases[] = {
        {"", b, 7},
        {"zyltest.q_pts.id % 2 = 0", b, 7},
        /* the point form does not join the feature table: it is built again without it */
        {"SHAPE.numofpts = 1 AND zyltest.q_pts.id % 2 = 0", b, 4},
        {"zyltest.q_pts.id % 2 = 0", ENVELOPE{1, 1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        Query q({"ID"}, {"zyltest.q_pts"}, c.where);
        ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1 << " " << c.where;
        VX_FILTER f = shape_filter(box.get(), SM_AI, "q_pts");
        ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, c.envelope, 0), 0);
        std::set<int32_t> expected;
        for (int32_t fid : brute_force(stream_, all))
            if (c.where[0] == '\0' || (fid - kAreaFeatures) % 2 == 0)
                expected.insert(fid);
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
        ASSERT_EQ(count, 1);
        int32_t id = 0, fid = 0;
        void* values[1] = {&id};
        int16_t ind[1];
        ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0)
            << DB_stream_get_xerr(stream_).err_msg1 << "\n" << stream_->query->search_text;
        std::set<int32_t> found;
        int rc;
        while ((rc = DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid)) == 0) {
            EXPECT_EQ(id, fid - kAreaFeatures);
            found.insert(fid);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(found, expected) << c.where;
        if (c.kind != 0) {
            EXPECT_EQ(stream_->query->search.kind, c.kind) << c.where;
        }
    }
    EXPECT_EQ(kPointFeatures, static_cast<int>(all.size()));
}

TEST_F(LayerQueryPg, RowsWithoutAVisibleShapeAreTestedExactly)
{
    /* the stream's own shape record serves every row: a diamond crosses squares' edges */
    const auto all = all_shapes(9911);
    auto diamond = zyltest::make_shape(
        QM_ENTITY_AREA, {{40000, 20000}, {60000, 40000}, {40000, 60000}, {20000, 40000},
                         {40000, 20000}});
    ASSERT_EQ(QmsNvelop(diamond.get()), 0);
    for (const ENVELOPE& envelope : {ENVELOPE{20000, 20000, 60000, 60000}, ENVELOPE{1, 1, 0, 0}}) {
        for (int32_t method : {SM_CP, SM_AI, SM_SC}) {
            ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
            Query q({"ID"}, {"q_area"});
            ASSERT_EQ(set_up(q), 0) << DB_stream_get_xerr(stream_).err_msg1;
            VX_FILTER f = shape_filter(diamond.get(), method, "q_area");
            ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 1, &f, envelope, 0), 0);
            const std::set<int32_t> expected = brute_force(stream_, all);
            ASSERT_FALSE(expected.empty());
            int16_t count = 0;
            VX_COLUMN_DEF* defs = nullptr;
            ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr), 0);
            int32_t id = 0, fid = 0;
            void* values[1] = {&id};
            int16_t ind[1];
            ASSERT_EQ(DB_stream_execute_query(stream_, -1, 0, values), 0);
            std::set<int32_t> found;
            while (DB_stream_fetch_row(stream_, 0, values, ind, nullptr, &fid) == 0)
                found.insert(fid);
            EXPECT_EQ(found, expected) << "method " << method << " search " << envelope.minx;
        }
    }
}

TEST_F(LayerQueryPg, RefusedSetUpsAnswerTheirCodes)
{
    STATE_FILTER_ENTRY entry{};
    std::snprintf(entry.table_name, sizeof entry.table_name, "ZYLTEST.Q_AREA");
    entry.registration_id = 11;
    STATE_FILTER versioned{};
    versioned.kind = 2;
    versioned.entries = &entry;
    versioned.num_entries = 1;
    STATE_FILTER plain{};
    struct Case {
        Query query;
        STATE_FILTER* state;
        int expected;
    };
    Case cases[] = {
        {Query({"ID"}, {"q_area; DROP TABLE zyltest.q_pts"}), nullptr, VX_INVALID_IDENTIFIER},
        {Query({"ID"}, {"q_area x"}), nullptr, VX_INVALID_IDENTIFIER},
        {Query({"id, (SELECT 1)"}, {"q_area"}), nullptr, VX_INVALID_IDENTIFIER},
        {Query({"ZYLTEST.Q_PTS.VX_ROW_ID"}, {"q_area"}), nullptr, VX_ROW_ID_LAYER_MISMATCH},
        {Query({"ID"}, {"q_area"}, "1 = 1; DROP TABLE zyltest.q_pts"), nullptr, VX_INVALID_SQL},
        {Query({"ID"}, {"q_area"}), &versioned, VX_DBMS_NOT_SUPPORTED},
        {Query({"ID", "SHAPE"}, {"q_area"}), &plain, 0},
    };
    for (Case& c : cases) {
        ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
        EXPECT_EQ(set_up(c.query, c.state), c.expected)
            << c.query.column_text[0] << " / " << c.query.table_text[0] << " / "
            << c.query.where;
    }
    EXPECT_EQ(dbinit_test::int_value(pg_.get(), "SELECT count(*) FROM zyltest.q_pts"),
              kPointFeatures);

    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    EXPECT_EQ(DB_stream_init_query_layer(stream_, nullptr, nullptr, nullptr, nullptr),
              VX_QUERYINFO_NOT_INIT);

    /* a layer other than the stream's previous one */
    Query area({"ID", "SHAPE"}, {"q_area"});
    ASSERT_EQ(set_up(area), 0);
    Query points({"ID", "SHAPE"}, {"q_pts"});
    EXPECT_EQ(set_up(points), VX_LAYER_MISMATCH);

    /* no right to read the layer; a layer in load-only mode */
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    LAYER* layer = nullptr;
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), stream_, 9911, &layer), 0);
    const int32_t privileges = layer->privileges;
    layer->privileges = 0;
    EXPECT_EQ(set_up(area), VX_NO_PERMISSIONS);
    layer->privileges = privileges;
    ASSERT_EQ(DB_stream_close(stream_, 1, 1), 0);
    layer->eflags |= VX_EFLAG_LOAD_ONLY;
    EXPECT_EQ(set_up(area), VX_LOAD_ONLY_LAYER);
    layer->eflags &= ~VX_EFLAG_LOAD_ONLY;
}

}  // namespace
