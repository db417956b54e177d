/*
 * tests/client/clmvedit_e2e_test.cpp
 *    Two editors of a versioned table and a versioned layer with a raster column, on both
 *    roads, against the instance cln_mvedit (its admin schema, and so the modified-tables
 *    table's, is not "zyl"). The tables belong to a login of the suite's own; the client
 *    makes and loads them: a table of 100 rows, registered multiversioned after its load, and
 *    a layer's table registered multiversioned first (a table with a raster column cannot
 *    become versioned), then given its point layer's raster column, then loaded by the client
 *    in an open child P0 of state 0: 10,000 points by buffered inserts and four rows with
 *    rasters of one 4 x 4 tile. P0 is then closed; its versions are the layer's base rows and
 *    its business table stays empty. Editors A and B, on their own connections, work in
 *    versions on two children of P0.
 *
 *    edits:      A and B write through streams: buffered inserts; updates by where clause, by
 *                row id (buffered, with new shapes), ordered and by SetRow; deletes by id list,
 *                by where clause and DeleteRow, one of them of a row A inserted; each version
 *                reads exactly its own model, P0 and the plain table's business rows read as
 *                loaded, P0's versions are unchanged and the layer's business table empty
 *    filters:    a box over base points, one over A's moved points, and an id filter whose
 *                row's shape each state reads at itself, find what that state shows; the
 *                layer extent and statistics of a stream in a state count that state's
 *                features
 *    rasters:    a raster set NULL in A goes only when no other row version holds it: P0's
 *                row's stays, a raster A gave the row goes, and one that B's version also holds
 *                (copied into B as a merge copies versions) stays
 *    auto-log:   a versioned update by where clause and one by row id with the stream's
 *                logfile set log the ids of the rows they wrote, as the plain updates do
 *    lists:      the difference list (81) of A against B names both tables (not P0's load,
 *                which both share); VX_table_get_mvedit_states names both editors' states, and
 *                P0 for the layer's table
 *    row locks:  a query in A's state that locks what it fetches locks exactly the rows A's
 *                version shows
 *    the view:   of the layer, by plain SQL in A's version: a shape written through it refused
 *                with its reason; an attribute-only update of a row of P0 copies it with P0's
 *                version's feature, and of A's own version keeps its feature; a NULL shape
 *                deletes the feature of A's own that nothing else holds
 *    invariants: checked after the test
 */
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clmv_e2e_fixture.h"
#include "tests/client/clmv_invariants.h"
#include "vx.h"

namespace {

using cltest::message;
using cltest::MvRows;
using cltest::query_int;
using cltest::query_text;

constexpr const char* kAdmin = "cln_mvedit";
constexpr int32_t kPoints = 10000;
constexpr int32_t kRasterRows = 4; /* rows kPoints + 1 ... with a raster each */
constexpr double kUnits = 1000.0;

struct MvEditSuite {
    static constexpr const char* kSchema = kAdmin;
};

/* A point (x, y) in the layer's reference. */
struct Point {
    double x, y;
};

/* Base row num's point: a 100 x 100 grid. */
Point base_point(int32_t num)
{
    return {static_cast<double>((num - 1) % 100), static_cast<double>((num - 1) / 100)};
}

/* 8-bit pixels of one tile, handed out in one call. */
struct Tile {
    int32_t seed;
    std::vector<unsigned char> pixels;
    bool given = false;
};

int32_t tile_lines(void* user, void** data, int32_t* length, void** mask, int32_t* mask_length)
{
    auto* tile = static_cast<Tile*>(user);
    *mask = nullptr;
    *mask_length = 0;
    tile->pixels.assign(16, static_cast<unsigned char>(tile->seed));
    *data = tile->pixels.data();
    *length = tile->given ? 0 : 16;
    tile->given = true;
    return 0;
}

VX_RASTERATTR raster_of(Tile* tile)
{
    VX_RASTERATTR r{};
    r.first_word = 1;
    r.block_width = r.block_height = 4;
    r.image_width = r.image_height = 4;
    r.band_count = 1;
    r.pixel_type = 8 << 3;
    r.interpolation = 1;
    r.extent = VX_ENVELOPE{0.0, 0.0, 3.0, 3.0};
    r.data_callback = tile_lines;
    r.user_data = tile;
    return r;
}

using cltest::raster_column_create;

/* A stream freed at the end of its scope, in a state when one is given (>= 0). */
using Stream = cltest::StateStream;

class MvEditE2e : public cltest::RoadSuite<MvEditSuite> {
protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        road_ = GetParam();
        owner_ = "mve_" + road_;
        svre2e::create_second_user(owner_, kPassword);
        ASSERT_EQ(roads_->open(road_, &a_.c, owner_, kPassword), 0);
        ASSERT_EQ(roads_->open(road_, &b_.c, owner_, kPassword), 0);
        ASSERT_EQ(VX_coordref_create(&ref_), 0);
        ASSERT_EQ(VX_coordref_set_xy(ref_, 0, 0, kUnits), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(cltest::mv_invariant_breaks(kAdmin), "");
        for (const char* v : {"ED_A", "ED_B"})
            VX_version_delete(a_.c, (owner_ + "." + v).c_str());
        for (const std::string& t : {rows_, layer_table_}) {
            cltest::mv_versioning_off(a_.c, t);
            VX_table_delete(a_.c, t.c_str());
        }
        VX_coordref_free(ref_);
        VX_connection_free(a_.c);
        VX_connection_free(b_.c);
        a_.c = b_.c = nullptr;
        svre2e::drop_second_user(owner_);
    }

    std::string qualified(const std::string& table) const { return owner_ + "." + table; }
    std::string adds(int32_t id) const { return owner_ + ".a" + std::to_string(id); }
    std::string rasters() const { return owner_ + ".zyl_ras_" + std::to_string(raster_column_); }

    /* The table of rows 1..100 (val = objectid), registered multiversioned. */
    void make_rows_table()
    {
        const std::string t = qualified(rows_);
        svre2e::run_sql("CREATE TABLE " + t + " (objectid integer NOT NULL, val integer); "
                        "ALTER TABLE " + t + " OWNER TO " + owner_ + "; INSERT INTO " + t +
                        " SELECT g, g FROM generate_series(1, 100) g");
        rows_id_ = cltest::mv_register(a_.c, rows_, false);
        ASSERT_GT(rows_id_, 0);
    }

    /* The layer's table (num, val, image, shape) made by the client: the point layer;
     * registered multiversioned with the system's row ids in objectid; the raster column on
     * image (made on the versioned table); 10,000 points by buffered inserts and four rows
     * with rasters written in the open state P0, which is closed after. */
    void make_layer_table()
    {
        VX_COLUMN_DEF cols[3] = {};
        const char* names[3] = {"num", "val", "image"};
        for (int k = 0; k < 3; ++k) {
            std::strcpy(cols[k].column_name, names[k]);
            cols[k].zyl_type = VX_INTEGER_TYPE;
            cols[k].nulls_allowed = 1;
            cols[k].row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        }
        ASSERT_EQ(VX_table_create(a_.c, layer_table_.c_str(), 3, cols, nullptr), 0);
        VX_LAYERINFO layer = nullptr;
        ASSERT_EQ(VX_layerinfo_create(ref_, &layer), 0);
        ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, layer_table_.c_str(), "shape"), 0);
        ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT | VX_EFLAG_NIL), 0);
        ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 10, 0, 0), 0);
        ASSERT_EQ(VX_layer_create(a_.c, layer, 0, 0), 0);
        VX_layerinfo_free(layer);
        layer_id_ = cltest::mv_register(a_.c, layer_table_, true);
        ASSERT_GT(layer_id_, 0);
        VX_RASCOLINFO column{};
        std::strcpy(column.table_name, layer_table_.c_str());
        std::strcpy(column.raster_column, "image");
        column.minimum_id = 1;
        ASSERT_EQ(raster_column_create(a_.c, column), 0) << a_.c->error.err_msg1;
        raster_column_ = query_int("SELECT rastercolumn_id FROM " +
                                   svre2e::admin_table(kAdmin, "raster_columns") +
                                   " WHERE lower(table_name) = '" + layer_table_ + "'");
        ASSERT_GT(raster_column_, 0);
        p0_ = cltest::mv_new_state(a_.c, 0, false);
        ASSERT_GT(p0_, 0);
        load_points();
        for (int32_t k = 1; k <= kRasterRows; ++k)
            insert_raster_row(kPoints + k);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(VX_state_close(a_.c, p0_), 0);
        const std::string pairs =
            query_text("SELECT string_agg(num || ' ' || objectid, ' ') FROM " + adds(layer_id_) +
                       " WHERE zyl_state_id = " + std::to_string(p0_));
        std::istringstream in(pairs);
        int32_t num = 0, row = 0;
        while (in >> num >> row) {
            row_of_num_[num] = row;
            base_[row] = num;
        }
        ASSERT_EQ(base_.size(), static_cast<size_t>(kPoints + kRasterRows));
    }
    void load_points()
    {
        Stream w(a_.c, p0_);
        const char* columns[] = {"num", "val", "shape"};
        ASSERT_EQ(VX_stream_insert_table(w.s, layer_table_.c_str(), 3, columns), 0)
            << message(w.s);
        ASSERT_EQ(VX_stream_set_write_mode(w.s, 1), 0);
        cltest::Shape p(ref_);
        for (int32_t num = 1; num <= kPoints; ++num) {
            const Point at = base_point(num);
            ASSERT_EQ(cltest::points(p.p, {{at.x, at.y}}), 0);
            ASSERT_EQ(VX_stream_set_integer(w.s, 1, &num), 0);
            ASSERT_EQ(VX_stream_set_integer(w.s, 2, &num), 0);
            ASSERT_EQ(VX_stream_set_shape(w.s, 3, p.p), 0);
            ASSERT_EQ(VX_stream_execute(w.s), 0) << message(w.s);
        }
        ASSERT_EQ(VX_stream_flush_buffered_writes(w.s), 0) << message(w.s);
    }
    void insert_raster_row(int32_t num)
    {
        Stream w(a_.c, p0_);
        const char* columns[] = {"num", "val", "image"};
        ASSERT_EQ(VX_stream_insert_table(w.s, layer_table_.c_str(), 3, columns), 0)
            << message(w.s);
        Tile tile{num};
        VX_RASTERATTR raster = raster_of(&tile);
        int32_t n = num;
        int16_t present = 2;
        ASSERT_EQ(VX_stream_bind_input_column(w.s, 1, &n, &present), 0);
        ASSERT_EQ(VX_stream_bind_input_column(w.s, 2, &n, &present), 0);
        ASSERT_EQ(VX_stream_bind_input_column(w.s, 3, &raster, &present), 0);
        ASSERT_EQ(VX_stream_execute(w.s), 0) << message(w.s);
    }

    /* objectid of base row num (as loaded into P0). */
    int32_t row_of(int32_t num) const { return row_of_num_.at(num); }
    /* The value (a raster or feature id) column of the version of row objectid in state
     * holds (0 for NULL). */
    int32_t version_value(const char* column, int32_t row, int32_t state) const
    {
        return query_int(std::string("SELECT coalesce(") + column + ", 0) FROM " +
                         adds(layer_id_) + " WHERE objectid = " + std::to_string(row) +
                         " AND zyl_state_id = " + std::to_string(state));
    }
    int32_t raster_of_version(int32_t row, int32_t state) const
    {
        return version_value("image", row, state);
    }
    bool raster_exists(int32_t raster) const
    {
        return query_int("SELECT count(*) FROM " + rasters() + " WHERE raster_id = " +
                         std::to_string(raster)) == 1;
    }

    /* The editor's version on a new child of parent: the state it edits in. */
    int32_t editor_state(const char* version, int32_t parent)
    {
        const int32_t state = cltest::mv_new_state(a_.c, parent, false);
        return cltest::mv_new_version(a_.c, version, state, owner_ + "." + version);
    }

    /* Buffered inserts of count new points (num first .., val = num) at (x0 + k, y). */
    void insert_points(VX_CONNECTION c, int32_t state, int32_t first, int32_t count, double x0,
                       double y)
    {
        Stream w(c, state);
        const char* columns[] = {"num", "val", "shape"};
        ASSERT_EQ(VX_stream_insert_table(w.s, layer_table_.c_str(), 3, columns), 0)
            << message(w.s);
        ASSERT_EQ(VX_stream_set_write_mode(w.s, 1), 0);
        cltest::Shape p(ref_);
        for (int32_t k = 0; k < count; ++k) {
            int32_t num = first + k;
            ASSERT_EQ(cltest::points(p.p, {{x0 + k, y}}), 0);
            ASSERT_EQ(VX_stream_set_integer(w.s, 1, &num), 0);
            ASSERT_EQ(VX_stream_set_integer(w.s, 2, &num), 0);
            ASSERT_EQ(VX_stream_set_shape(w.s, 3, p.p), 0);
            ASSERT_EQ(VX_stream_execute(w.s), 0) << message(w.s);
        }
        ASSERT_EQ(VX_stream_flush_buffered_writes(w.s), 0) << message(w.s);
    }
    /* objectids of the rows the state's own inserts (num >= first) made. */
    std::vector<int32_t> inserted(int32_t state, int32_t first) const
    {
        std::vector<int32_t> out;
        const std::string ids = query_text(
            "SELECT string_agg(objectid::text, ',' ORDER BY num) FROM " + adds(layer_id_) +
            " WHERE zyl_state_id = " + std::to_string(state) + " AND num >= " +
            std::to_string(first));
        for (size_t at = 0; at < ids.size();) {
            const size_t comma = ids.find(',', at);
            out.push_back(std::stoi(ids.substr(at, comma - at)));
            at = comma == std::string::npos ? ids.size() : comma + 1;
        }
        return out;
    }
    /* val of the layer's rows set by where clause in state. */
    void update_where(VX_CONNECTION c, int32_t state, const std::string& table, const char* where,
                      int32_t val, int32_t logfile = 0)
    {
        Stream u(c, state);
        if (logfile > 0) { /* named before the set-up, as the plain updates take it */
            ASSERT_EQ(VX_stream_set_logfile(u.s, logfile, 0), 0) << message(u.s);
        }
        const char* columns[] = {"val"};
        ASSERT_EQ(VX_stream_update_table(u.s, table.c_str(), 1, columns, where), 0)
            << message(u.s);
        ASSERT_EQ(VX_stream_set_integer(u.s, 1, &val), 0);
        ASSERT_EQ(VX_stream_execute(u.s), 0) << message(u.s);
    }
    /* The raster of the rows where selects set NULL (raster null) or to a new raster. */
    void set_raster(VX_CONNECTION c, int32_t state, const char* where, Tile* tile)
    {
        Stream u(c, state);
        const char* columns[] = {"image"};
        ASSERT_EQ(VX_stream_update_table(u.s, layer_table_.c_str(), 1, columns, where), 0)
            << message(u.s);
        VX_RASTERATTR raster = tile != nullptr ? raster_of(tile) : VX_RASTERATTR{};
        int16_t indicator = tile != nullptr ? 2 : 1;
        ASSERT_EQ(VX_stream_bind_input_column(u.s, 1, &raster, &indicator), 0);
        ASSERT_EQ(VX_stream_execute(u.s), 0) << message(u.s);
    }

    /* objectid -> val of the layer's rows at state (-1: no state), under where; with a box
     * (low < high) or the shape of row id_filter at the state as spatial filter. */
    MvRows read_layer(int32_t state, const char* where = nullptr, Point low = {0, 0},
                      Point high = {0, 0}, int32_t id_filter = 0)
    {
        Stream q(a_.c, state);
        const int32_t rc = cltest::mv_query_rows(q.s, layer_table_, where);
        EXPECT_EQ(rc, 0) << message(q.s);
        if (rc != 0)
            return {};
        VX_FILTER filter{};
        std::strncpy(filter.table, layer_table_.c_str(), sizeof filter.table - 1);
        std::strncpy(filter.column, "shape", sizeof filter.column - 1);
        filter.method = SM_ENVP;
        filter.truth = 1;
        cltest::Shape box(ref_);
        if (low.x < high.x || low.y < high.y) {
            EXPECT_EQ(cltest::polygon(box.p, cltest::box(low.x, low.y, high.x, high.y)), 0);
            filter.filter_type = VX_SHAPE_FILTER;
            filter.filter.shape = box.p;
            EXPECT_EQ(VX_stream_set_spatial_constraints(q.s, 2, 0, 1, &filter), 0)
                << message(q.s);
        } else if (id_filter != 0) {
            std::strncpy(filter.id_table, layer_table_.c_str(), sizeof filter.id_table - 1);
            filter.filter_type = VX_ID_FILTER;
            filter.filter.id = id_filter;
            EXPECT_EQ(VX_stream_set_spatial_constraints(q.s, 2, 0, 1, &filter), 0)
                << message(q.s);
        }
        return cltest::mv_fetch_rows(q.s);
    }
    /* The rows of the model whose objectid is listed. */
    static MvRows only(const MvRows& model, const std::set<int32_t>& ids)
    {
        MvRows out;
        for (int32_t id : ids)
            if (model.count(id) != 0)
                out[id] = model.at(id);
        return out;
    }

    static constexpr const char* kPassword = "Mve!pass1";
    std::string road_, owner_;
    const std::string rows_ = "mve_rows", layer_table_ = "mve_parcels";
    cltest::Connection a_, b_;
    VX_COORDREF ref_ = nullptr;
    int32_t rows_id_ = 0, layer_id_ = 0, raster_column_ = 0;
    int32_t p0_ = -1; /* the closed state the layer's rows were loaded in */
    MvRows base_;     /* objectid -> val of P0's versions as loaded */
    std::map<int32_t, int32_t> row_of_num_;
};

TEST_P(MvEditE2e, TwoEditorsEditAVersionedTableAndLayerWithARasterColumn)
{
    make_rows_table();
    make_layer_table();
    if (HasFatalFailure())
        return;
    const std::string business_rows = "SELECT count(*) FROM " + qualified(layer_table_);
    ASSERT_EQ(query_int(business_rows), 0) << "the load went into P0";
    const std::string p0_digest =
        "SELECT md5(string_agg(objectid || ':' || num || ':' || val || ':' || coalesce(shape, 0) "
        "|| ':' || coalesce(image, 0), ',' ORDER BY objectid)) FROM " + adds(layer_id_) +
        " WHERE zyl_state_id = " + std::to_string(p0_);
    const std::string loaded = query_text(p0_digest);
    const int32_t sa = editor_state("ED_A", p0_), sb = editor_state("ED_B", p0_);
    ASSERT_GT(sa, 0);
    ASSERT_GT(sb, 0);
    MvRows in_a = base_, in_b = base_;
    const auto num = [&](int32_t n) { return row_of(n); };

    // A: buffered inserts, then updates by where clause (logged), by row id with new shapes
    // (buffered, logged), ordered and by SetRow
    insert_points(a_.c, sa, 20001, 30, 200, 200);
    const std::vector<int32_t> a_new = inserted(sa, 20001);
    ASSERT_EQ(a_new.size(), 30u);
    for (size_t k = 0; k < a_new.size(); ++k)
        in_a[a_new[k]] = 20001 + static_cast<int32_t>(k);
    const std::string log_name = "mve_log_" + road_;
    VX_log_delete(a_.c, log_name.c_str());
    int32_t log = 0;
    {
        VX_LOGINFO info = nullptr;
        ASSERT_EQ(VX_loginfo_create(&info), 0);
        ASSERT_EQ(VX_loginfo_set_name(info, log_name.c_str()), 0);
        ASSERT_EQ(VX_loginfo_set_target_object(info, 1, layer_table_.c_str(), nullptr), 0);
        ASSERT_EQ(VX_loginfo_set_persistence(info, 1), 0);
        ASSERT_EQ(VX_log_create(a_.c, info), 0);
        VX_loginfo_free(info);
        char table[VX_LOGFILE_NAME_SIZE] = "";
        ASSERT_EQ(VX_log_open(a_.c, log_name.c_str(), table, VX_LOG_APPEND, 1, &log), 0);
    }
    update_where(a_.c, sa, layer_table_, "num BETWEEN 1 AND 50", -1, log);
    std::set<int32_t> logged_rows;
    for (int32_t n = 1; n <= 50; ++n) {
        in_a[num(n)] = -1;
        logged_rows.insert(num(n));
    }
    {
        Stream u(a_.c, sa);
        const char* columns[] = {"val", "shape"};
        int32_t row_id = 0;
        ASSERT_EQ(VX_stream_set_logfile(u.s, log, 0), 0) << message(u.s);
        ASSERT_EQ(VX_stream_update_row(u.s, layer_table_.c_str(), &row_id, 2, columns), 0)
            << message(u.s);
        ASSERT_EQ(VX_stream_set_write_mode(u.s, 1), 0);
        cltest::Shape p(ref_);
        for (int32_t n = 51; n <= 60; ++n) {
            if (n == 56) { /* the stream set up again keeps its logfile */
                ASSERT_EQ(VX_stream_flush_buffered_writes(u.s), 0) << message(u.s);
                ASSERT_EQ(VX_stream_close(u.s, 0), 0);
                ASSERT_EQ(VX_stream_update_row(u.s, layer_table_.c_str(), &row_id, 2, columns),
                          0)
                    << message(u.s);
            }
            row_id = num(n);
            const int32_t val = -2;
            ASSERT_EQ(cltest::points(p.p, {{300.0 + n, 300}}), 0);
            ASSERT_EQ(VX_stream_set_integer(u.s, 1, &val), 0);
            ASSERT_EQ(VX_stream_set_shape(u.s, 2, p.p), 0);
            ASSERT_EQ(VX_stream_execute(u.s), 0) << message(u.s);
            in_a[row_id] = -2;
            logged_rows.insert(row_id);
        }
        ASSERT_EQ(VX_stream_flush_buffered_writes(u.s), 0) << message(u.s);
    }
    ASSERT_EQ(VX_log_close(a_.c, log), 0);
    {
        Stream u(a_.c, sa);
        const char* columns[] = {"val"};
        int32_t row_id = 0;
        const int32_t ids[] = {num(65), num(61), num(63)};
        ASSERT_EQ(VX_stream_update_ordered(u.s, layer_table_.c_str(), &row_id, ids, 3, 1,
                                           columns),
                  0)
            << message(u.s);
        for (int32_t id : std::set<int32_t>(ids, ids + 3)) { /* the rows in row-id order */
            row_id = id;
            const int32_t val = -3;
            ASSERT_EQ(VX_stream_set_integer(u.s, 1, &val), 0);
            ASSERT_EQ(VX_stream_execute(u.s), 0) << message(u.s);
            in_a[row_id] = -3;
        }
        ASSERT_EQ(VX_stream_close(u.s, 0), 0);
        ASSERT_EQ(VX_stream_set_row(u.s, layer_table_.c_str(), num(66), 1, columns), 0)
            << message(u.s);
        const int32_t val = -4;
        ASSERT_EQ(VX_stream_set_integer(u.s, 1, &val), 0);
        ASSERT_EQ(VX_stream_execute(u.s), 0) << message(u.s);
        in_a[num(66)] = -4;
    }
    // A: deletes by id list (a row it inserted among them), by where clause, DeleteRow
    {
        Stream d(a_.c, sa);
        std::vector<int32_t> ids;
        for (int32_t n = 101; n <= 110; ++n)
            ids.push_back(num(n));
        ids.push_back(a_new[0]);
        ASSERT_EQ(VX_stream_delete_by_id_list(d.s, layer_table_.c_str(), ids.data(),
                                              static_cast<int32_t>(ids.size())),
                  0)
            << message(d.s);
        for (int32_t id : ids)
            in_a.erase(id);
        ASSERT_EQ(VX_stream_delete_from_table(d.s, layer_table_.c_str(),
                                              "num BETWEEN 111 AND 120"),
                  0)
            << message(d.s);
        for (int32_t n = 111; n <= 120; ++n)
            in_a.erase(num(n));
        ASSERT_EQ(VX_stream_delete_row(d.s, layer_table_.c_str(), num(121)), 0) << message(d.s);
        in_a.erase(num(121));
    }
    EXPECT_EQ(query_int("SELECT count(*) FROM " + adds(layer_id_) + " WHERE objectid = " +
                        std::to_string(a_new[0])),
              0)
        << "a deleted row of A's own leaves the adds table";

    // B: buffered inserts, an update by where clause over rows A changed too, deletes
    insert_points(b_.c, sb, 30001, 20, 400, 400);
    const std::vector<int32_t> b_new = inserted(sb, 30001);
    ASSERT_EQ(b_new.size(), 20u);
    for (size_t k = 0; k < b_new.size(); ++k)
        in_b[b_new[k]] = 30001 + static_cast<int32_t>(k);
    update_where(b_.c, sb, layer_table_, "num BETWEEN 40 AND 70", -10);
    for (int32_t n = 40; n <= 70; ++n)
        in_b[num(n)] = -10;
    {
        Stream d(b_.c, sb);
        const int32_t ids[] = {num(105), num(130)};
        ASSERT_EQ(VX_stream_delete_by_id_list(d.s, layer_table_.c_str(), ids, 2), 0)
            << message(d.s);
        ASSERT_EQ(VX_stream_delete_row(d.s, layer_table_.c_str(), num(55)), 0) << message(d.s);
        for (int32_t n : {105, 130, 55})
            in_b.erase(num(n));
    }

    // the plain table: A updates and deletes, B deletes
    update_where(a_.c, sa, rows_, "objectid <= 10", -1);
    {
        Stream d(a_.c, sa);
        ASSERT_EQ(VX_stream_delete_from_table(d.s, rows_.c_str(), "objectid BETWEEN 15 AND 17"),
                  0)
            << message(d.s);
        Stream e(b_.c, sb);
        ASSERT_EQ(VX_stream_delete_from_table(e.s, rows_.c_str(), "objectid BETWEEN 5 AND 8"), 0)
            << message(e.s);
    }
    MvRows rows_a = cltest::mv_base_rows(100), rows_b = cltest::mv_base_rows(100);
    for (int32_t id = 1; id <= 10; ++id)
        rows_a[id] = -1;
    for (int32_t id = 15; id <= 17; ++id)
        rows_a.erase(id);
    for (int32_t id = 5; id <= 8; ++id)
        rows_b.erase(id);

    // rasters: P0's row's raster stays when A sets it NULL; one A gave a row goes when A
    // sets it NULL; one that B's version also holds stays
    const int32_t r1 = num(kPoints + 1), r2 = num(kPoints + 2), r3 = num(kPoints + 3);
    const int32_t base_raster = raster_of_version(r1, p0_);
    ASSERT_GT(base_raster, 0);
    set_raster(a_.c, sa, ("objectid = " + std::to_string(r1)).c_str(), nullptr);
    Tile given{91}, shared{92};
    set_raster(a_.c, sa, ("objectid = " + std::to_string(r2)).c_str(), &given);
    set_raster(a_.c, sa, ("objectid = " + std::to_string(r3)).c_str(), &shared);
    const int32_t given_raster = raster_of_version(r2, sa);
    const int32_t shared_raster = raster_of_version(r3, sa);
    ASSERT_GT(given_raster, 0);
    ASSERT_GT(shared_raster, 0);
    EXPECT_NE(given_raster, raster_of_version(r2, p0_)) << "a new raster, P0's kept";
    // B's version of row r3 holding A's raster, as a merge of A's branch into B's would copy it
    svre2e::run_sql("INSERT INTO " + adds(layer_id_) + " (objectid, num, val, image, shape, "
                    "zyl_state_id) SELECT objectid, num, val, " + std::to_string(shared_raster) +
                    ", shape, " + std::to_string(sb) + " FROM " + adds(layer_id_) +
                    " WHERE objectid = " + std::to_string(r3) + " AND zyl_state_id = " +
                    std::to_string(p0_) + "; INSERT INTO " + owner_ + ".d" +
                    std::to_string(layer_id_) + " VALUES (" + std::to_string(p0_) + ", " +
                    std::to_string(r3) + ", " + std::to_string(sb) + ")");
    set_raster(a_.c, sa, ("objectid IN (" + std::to_string(r2) + ", " + std::to_string(r3) + ")")
                             .c_str(),
               nullptr);
    EXPECT_TRUE(raster_exists(base_raster)) << "P0's row holds it";
    EXPECT_FALSE(raster_exists(given_raster)) << "no other version held it";
    EXPECT_TRUE(raster_exists(shared_raster)) << "B's version holds it";
    EXPECT_EQ(raster_of_version(r1, p0_), base_raster);
    EXPECT_EQ(raster_of_version(r1, sa), 0);
    EXPECT_EQ(raster_of_version(r3, sb), shared_raster);

    // each version reads its own model; P0 and the plain table's business rows as loaded, the
    // layer's business table empty
    EXPECT_EQ(cltest::mv_read(a_.c, layer_table_, sa), in_a);
    EXPECT_EQ(cltest::mv_read(b_.c, layer_table_, sb), in_b);
    EXPECT_EQ(cltest::mv_read(a_.c, layer_table_, p0_), base_);
    EXPECT_EQ(cltest::mv_read(a_.c, rows_, sa), rows_a);
    EXPECT_EQ(cltest::mv_read(b_.c, rows_, sb), rows_b);
    EXPECT_EQ(cltest::mv_read(a_.c, rows_, p0_), cltest::mv_base_rows(100));
    EXPECT_EQ(query_text(p0_digest), loaded) << "P0's versions are unchanged";
    EXPECT_EQ(query_int(business_rows), 0) << "the business table is unchanged";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + qualified(rows_) + " WHERE val = objectid"), 100);

    // spatial filters: base points 51..70 (y 0), A's moved points, and an id filter
    std::set<int32_t> base_box, moved_box;
    for (int32_t n = 51; n <= 70; ++n)
        base_box.insert(num(n));
    for (int32_t n = 51; n <= 60; ++n)
        moved_box.insert(num(n));
    MvRows a_in_base_box = only(in_a, base_box);
    for (int32_t id : moved_box)
        a_in_base_box.erase(id);
    EXPECT_EQ(read_layer(sa, nullptr, {50, 0}, {69, 0.5}), a_in_base_box);
    EXPECT_EQ(read_layer(sb, nullptr, {50, 0}, {69, 0.5}), only(in_b, base_box));
    EXPECT_EQ(read_layer(sa, nullptr, {350, 299}, {361, 301}), only(in_a, moved_box));
    EXPECT_TRUE(read_layer(sb, nullptr, {350, 299}, {361, 301}).empty());
    EXPECT_EQ(read_layer(sa, nullptr, {}, {}, num(52)), (MvRows{{num(52), -2}}))
        << "the id filter's shape as A's state shows it";
    EXPECT_EQ(read_layer(sb, nullptr, {}, {}, num(52)), (MvRows{{num(52), -10}}));
    EXPECT_EQ(read_layer(sa, "val = -3"), only(in_a, {num(61), num(63), num(65)}));

    // the layer extent and statistics of a stream in a state: that state's features
    {
        VX_QUERYINFO* query = nullptr;
        ASSERT_EQ(VX_queryinfo_create(&query), 0);
        const char* tables[] = {layer_table_.c_str()};
        ASSERT_EQ(VX_queryinfo_set_tables(query, 1, tables, nullptr), 0);
        ASSERT_EQ(VX_queryinfo_set_where_clause(query, "num BETWEEN 51 AND 60"), 0);
        const struct {
            int32_t state;
            VX_ENVELOPE extent;
            int32_t features;
        } at[] = {{sa, {351, 300, 360, 300}, 10}, {sb, {50, 0, 59, 0}, 9}, {p0_, {50, 0, 59, 0}, 10}};
        for (const auto& k : at) {
            SCOPED_TRACE(k.state);
            Stream q(a_.c, k.state);
            VX_ENVELOPE e{};
            ASSERT_EQ(VX_stream_calculate_layer_extent(q.s, query, &e, nullptr, nullptr), 0)
                << message(q.s);
            EXPECT_DOUBLE_EQ(e.minx, k.extent.minx);
            EXPECT_DOUBLE_EQ(e.miny, k.extent.miny);
            EXPECT_DOUBLE_EQ(e.maxx, k.extent.maxx);
            EXPECT_DOUBLE_EQ(e.maxy, k.extent.maxy);
            VX_LAYER_STATS st{};
            ASSERT_EQ(VX_stream_calculate_layer_statistics(q.s, query, &st), 0) << message(q.s);
            EXPECT_EQ(st.TotalFeatures, k.features);
        }
        VX_queryinfo_free(query);
    }

    // the auto-log: the rows of the logged updates, as written
    {
        VX_LOGINFO info = nullptr;
        ASSERT_EQ(VX_loginfo_create(&info), 0);
        ASSERT_EQ(VX_log_get_by_name(a_.c, log_name.c_str(), info), 0);
        int32_t fd = 0;
        ASSERT_EQ(VX_log_open_log(a_.c, info, VX_LOG_READ, &fd), 0);
        VX_loginfo_free(info);
        std::set<int32_t> read_back;
        int32_t rc = 0;
        do {
            int32_t ids[500], n = 0;
            rc = VX_log_get_id_list(a_.c, fd, 500, &n, ids);
            read_back.insert(ids, ids + n);
        } while (rc == 0);
        EXPECT_EQ(rc, VX_STREAM_FINISHED);
        VX_log_close(a_.c, fd);
        EXPECT_EQ(read_back, logged_rows);
        VX_log_delete(a_.c, log_name.c_str());
    }

    // the difference list names both tables; the edit states both editors' states, and P0 for
    // the layer's table, whose rows were loaded there
    VX_REGINFO* changed = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_registration_get_difference_list(a_.c, sa, sb, &changed, &count), 0);
    std::set<int32_t> listed;
    for (int32_t k = 0; k < count; ++k)
        listed.insert(changed[k]->registration_id);
    VX_registration_free_info_list(count, changed);
    EXPECT_EQ(listed, (std::set<int32_t>{rows_id_, layer_id_}));
    const struct {
        std::string table;
        std::set<int32_t> states;
    } edited_in[] = {{rows_, {sa, sb}}, {layer_table_, {p0_, sa, sb}}};
    for (const auto& [t, expected] : edited_in) {
        STATE** states = nullptr;
        ASSERT_EQ(VX_table_get_mvedit_states(a_.c, t.c_str(), &states, &count), 0) << t;
        std::set<int32_t> edited;
        for (int32_t k = 0; k < count; ++k)
            edited.insert(states[k]->state_id);
        VX_state_free_info_list(count, states);
        EXPECT_EQ(edited, expected) << t;
    }

    // row locks by a selection in A's state: exactly the rows A's version shows
    VX_REGINFO r = nullptr;
    ASSERT_EQ(VX_reginfo_create(&r), 0);
    ASSERT_EQ(VX_registration_get_info(a_.c, rows_.c_str(), r), 0);
    ASSERT_EQ(VX_reginfo_set_rowlocks(r, 1), 0);
    ASSERT_EQ(VX_registration_alter(a_.c, r), 0);
    VX_reginfo_free(r);
    {
        Stream q(a_.c, sa);
        ASSERT_EQ(VX_stream_set_rowlocking(q.s, VX_ROWLOCK_LOCK_FETCHED), 0) << message(q.s);
        ASSERT_EQ(cltest::mv_query_rows(q.s, rows_, "objectid BETWEEN 1 AND 20"), 0)
            << message(q.s);
        MvRows fetched = cltest::mv_fetch_rows(q.s);
        MvRows expected;
        for (const auto& [id, val] : rows_a)
            if (id <= 20)
                expected[id] = val;
        EXPECT_EQ(fetched, expected);
    }
    std::string locked_expected;
    for (const auto& [id, val] : rows_a)
        if (id <= 20)
            locked_expected += (locked_expected.empty() ? "" : ",") + std::to_string(id);
    EXPECT_EQ(query_text("SELECT string_agg(row_id::text, ',' ORDER BY row_id) FROM " + owner_ +
                         ".l" + std::to_string(rows_id_)),
              locked_expected);

    // the layer's view by plain SQL in A's version
    const std::string view = layer_table_ + "_v";
    ASSERT_EQ(VX_table_create_mv_view(a_.c, layer_table_.c_str(), view.c_str()), 0);
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    ASSERT_EQ(PQstatus(pg.get()), CONNECTION_OK);
    const auto sql = [&](const std::string& text) {
        zyltest::PgResult r(PQexec(pg.get(), text.c_str()));
        const ExecStatusType st = PQresultStatus(r.get());
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK
                   ? std::string()
                   : std::string(PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY));
    };
    const std::string v = qualified(view), layer = query_text(
        "SELECT layer_id FROM " + svre2e::admin_table(kAdmin, "layers") +
        " WHERE lower(table_name) = '" + layer_table_ + "'");
    const std::string features = "SELECT count(*) FROM " + owner_ + ".f" + layer;
    const int all_features = query_int(features);
    const auto fid_in_a = [&](int32_t row) { return version_value("shape", row, sa); };
    ASSERT_EQ(sql(cltest::mv_set_version_sql(kAdmin, owner_ + ".ED_A")),
              "");
    const int32_t p0_feature70 = version_value("shape", num(70), p0_);
    ASSERT_GT(p0_feature70, 0);
    EXPECT_EQ(sql("INSERT INTO " + v + " (num, val, shape) VALUES (1, 1, " +
                  std::to_string(p0_feature70) + ")"),
              "Attempted insert of non-NULL value into spatial column");
    EXPECT_EQ(sql("UPDATE " + v + " SET val = 700 WHERE num = 70"), "");
    EXPECT_EQ(fid_in_a(num(70)), p0_feature70) << "the copy shares P0's version's feature";
    const int32_t own = fid_in_a(num(52));
    ASSERT_GT(own, 0);
    EXPECT_EQ(sql("UPDATE " + v + " SET val = 520 WHERE num = 52"), "");
    EXPECT_EQ(fid_in_a(num(52)), own);
    EXPECT_EQ(query_int(features), all_features) << "an attribute-only update keeps the feature";
    EXPECT_EQ(sql("UPDATE " + v + " SET shape = " + std::to_string(own) + " WHERE num = 53"),
              "Attempted insert of non-NULL value into spatial column");
    const int32_t own53 = fid_in_a(num(53));
    EXPECT_EQ(sql("UPDATE " + v + " SET shape = NULL WHERE num = 53"), "");
    EXPECT_EQ(fid_in_a(num(53)), 0);
    EXPECT_EQ(query_int(features), all_features - 1);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + owner_ + ".f" + layer + " WHERE fid = " +
                        std::to_string(own53)),
              0)
        << "A's own feature that nothing else held";
    in_a[num(70)] = 700;
    in_a[num(52)] = 520;
    EXPECT_EQ(cltest::mv_read(a_.c, layer_table_, sa), in_a);
    EXPECT_EQ(cltest::mv_read(b_.c, layer_table_, sb), in_b);
    EXPECT_EQ(query_text(p0_digest), loaded) << "P0's versions are unchanged";
    EXPECT_EQ(query_int(business_rows), 0) << "the business table is unchanged";
    EXPECT_EQ(VX_table_delete_mv_view(a_.c, layer_table_.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, MvEditE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port"})),
                         cltest::road_name);

}  // namespace
