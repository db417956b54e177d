/*
 * tests/client/clstate_tree_e2e_test.cpp
 *    The state tree driven by a client program against the instance cln_tree, with a model
 *    kept by the test deciding what every state must show: a 1,000-row versioned table and a
 *    1,000-feature versioned point layer, edited through streams in states the client makes.
 *
 *    random trees:   a tree of up to 30 states (fixed seed) grown with random inserts,
 *                    updates, moves and deletes, and versions on some states; then random
 *                    merges, trims, state deletes, range deletes and compresses, by direct
 *                    connect. After each: the server's states are the model's, every version
 *                    is on the model's state and reads there exactly the rows (values and
 *                    shapes) it read before, a merged state reads the parent's rows with the
 *                    branch's changes applied by the branch-wins rule, a refused operation
 *                    (-175, -179) changes nothing, and the multiversioned tables' invariants
 *                    hold (no shape orphaned). With ZYLEQUIVS set and unset.
 *                    ZYL_TREE_ROUNDS sets the number of operations (16 by default).
 *    equivalences:   random row equivalences and unequivalences through a stream at a state
 *                    with a difference state, with and without the inverse switch, and a
 *                    merge between them: the equivalence table holds exactly the model's
 *                    entries (the version the difference state shows of each listed row,
 *                    towards the stream's state; inverse, the other way; a merge's copies both
 *                    ways), the table is marked modified in the states an equivalence
 *                    recorded (never the base), a closed stream state refuses (-25) with
 *                    nothing written; without ZYLEQUIVS the calls succeed and write no
 *                    equivalence (by direct connect)
 *    on every road (direct, through a zylport natively and in XDR), on small tables:
 *    stream locks:   compress while another connection reads an old state through a stream
 *                    that holds its state lock: -192, the log row says "FAILURE -192",
 *                    nothing changed, the reader's fetches go on; once the stream is freed the
 *                    compress succeeds
 *    a failed trim:  a compress whose trim of a chain fails (a trigger refuses) answers the
 *                    failure, logs "FAILURE <code>", and leaves a tree in which every state
 *                    shows what it showed (at most a dead leaf gone); the next one finishes
 *    commits:        a copy and a restore of rows between states outside a user transaction
 *                    are seen by another connection at once; inside one they go with the
 *                    rollback
 *    local checks:   the client's own refusals of state ids (-181) and of a state paired with
 *                    itself (-185) by merge, delete, range delete and trim write nothing on the
 *                    connection's channel (its traffic log), while the same calls with ids the
 *                    server must judge do
 */
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clmv_e2e_fixture.h"
#include "tests/client/clmv_invariants.h"
#include "vx.h"

namespace {

using cltest::query_int;
using cltest::query_text;

constexpr const char* kSchema = "cln_tree";
constexpr double kUnits = 1000.0; /* system units per coordinate unit of the layer */
constexpr int32_t kBaseRows = 1000; /* rows of each table of the random trees */
constexpr int32_t kRoadRows = 60;   /* and of the tests on every road */

using cltest::connection_message;
using cltest::message;
using cltest::user_schema;

/* A row as a state shows it: its value, its point's x (= y; 0 for the plain table), and the
 * state whose version it is (0: the base), which only the equivalences show. */
struct Val {
    int32_t v = 0;
    int32_t x = 0;
    int32_t at = 0;
    bool operator==(const Val& o) const { return v == o.v && x == o.x; }
};
using Rows = std::map<int32_t, Val>;

/* The first differences of two row sets, "" when they agree. */
std::string differences(const Rows& want, const Rows& got)
{
    std::ostringstream out;
    int shown = 0;
    for (const auto& [id, w] : want) {
        const auto g = got.find(id);
        if (g == got.end())
            out << " missing " << id;
        else if (!(g->second == w))
            out << " " << id << ": " << g->second.v << "@" << g->second.x << " not " << w.v << "@"
                << w.x;
        else
            continue;
        if (++shown == 8)
            return out.str() + " ...";
    }
    for (const auto& [id, g] : got)
        if (want.count(id) == 0) {
            out << " extra " << id << ": " << g.v;
            if (++shown == 8)
                return out.str() + " ...";
        }
    return out.str();
}

/* A model state: its lineage (its ancestors from the base, then itself), the rows it shows in
 * each table and the row ids it holds entries of there (its own edits). */
struct ModelState {
    int32_t id = 0;
    std::vector<int32_t> lineage{0};
    Rows rows[2];
    std::set<int32_t> touched[2];
    bool open = true;
    bool gone = false;
    int32_t parent() const { return lineage.size() < 2 ? -1 : lineage[lineage.size() - 2]; }
    bool descends_from(int32_t ancestor) const
    {
        return std::find(lineage.begin(), lineage.end() - 1, ancestor) != lineage.end() - 1;
    }
};

/* A coordinate reference of the layer's units, freed with its holder. */
struct Coordref {
    Coordref()
    {
        EXPECT_EQ(VX_coordref_create(&cr), 0);
        EXPECT_EQ(VX_coordref_set_xy(cr, 0, 0, kUnits), 0);
    }
    ~Coordref() { VX_coordref_free(cr); }
    Coordref(const Coordref&) = delete;
    Coordref& operator=(const Coordref&) = delete;
    VX_COORDREF cr = nullptr;
};

using Stream = cltest::StateStream;

/* The instance, the two versioned tables and the model's base; a connection of the road. */
class TreeFixture {
  protected:
    static void open_roads() { roads_ = new cltest::TwoRoads(kSchema, std::string(kSchema) + "_zyl"); }
    static void close_roads()
    {
        delete roads_;
        roads_ = nullptr;
    }

    /* The two tables of rows 1 to rows each, versioned, and the model's base. */
    void make_tables(const std::string& prefix, int32_t rows = kBaseRows)
    {
        cltest::mv_clear_tree(kSchema);
        tables_[0] = prefix + "parcels";
        tables_[1] = prefix + "wells";
        for (const std::string& t : tables_)
            drop_table(t);
        const std::string plain = user_schema() + "." + tables_[0];
        svre2e::run_sql("CREATE TABLE " + plain + " (objectid integer NOT NULL, val integer); "
                        "INSERT INTO " + plain + " SELECT g, g FROM generate_series(1, " +
                        std::to_string(rows) + ") g");
        ids_[0] = versioned_registration(tables_[0], false);
        make_layer(rows);
        ids_[1] = versioned_registration(tables_[1], true);
        ModelState base;
        for (int32_t r = 1; r <= rows; ++r) {
            base.rows[0][r] = {r, 0, 0};
            base.rows[1][r] = {r, r, 0};
        }
        base.open = false;
        states_ = {base};
        versions_ = {{std::string(kSchema) + ".DEFAULT", 0}};
    }
    void drop_tables()
    {
        for (const std::string& t : tables_)
            if (!t.empty())
                drop_table(t);
        cltest::mv_clear_tree(kSchema);
    }

    void drop_table(const std::string& table)
    {
        VX_REGINFO r = nullptr;
        if (VX_reginfo_create(&r) == 0 && VX_registration_get_info(c_.c, table.c_str(), r) == 0) {
            VX_reginfo_set_multiversion(r, 0);
            VX_registration_alter(c_.c, r);
            VX_layer_delete(c_.c, table.c_str(), "shape");
            VX_registration_delete(c_.c, table.c_str());
        }
        VX_reginfo_free(r);
        svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + table + " CASCADE");
    }

    /* The table registered (or, registered already, altered) with system row ids in objectid
     * and multiversioned: its registration id. */
    int32_t versioned_registration(const std::string& table, bool registered)
    {
        VX_REGINFO r = nullptr;
        EXPECT_EQ(VX_reginfo_create(&r), 0);
        if (registered) {
            EXPECT_EQ(VX_registration_get_info(c_.c, table.c_str(), r), 0);
        } else {
            EXPECT_EQ(VX_reginfo_set_table_name(r, table.c_str()), 0);
        }
        EXPECT_EQ(VX_reginfo_set_rowid_column(r, "objectid",
                                              VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
                  0);
        EXPECT_EQ(VX_reginfo_set_multiversion(r, 1), 0);
        EXPECT_EQ(registered ? VX_registration_alter(c_.c, r) : VX_registration_create(c_.c, r), 0);
        EXPECT_EQ(VX_registration_get_info(c_.c, table.c_str(), r), 0);
        const int32_t id = r->registration_id;
        VX_reginfo_free(r);
        return id;
    }

    /* The point layer of rows features, row i of value i at (i, i). */
    void make_layer(int32_t rows)
    {
        const std::string& table = tables_[1];
        VX_COLUMN_DEF cols[2] = {};
        std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "%s", "objectid");
        cols[0].zyl_type = VX_INTEGER_TYPE;
        std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "%s", "val");
        cols[1].zyl_type = VX_INTEGER_TYPE;
        cols[1].nulls_allowed = 1;
        ASSERT_EQ(VX_table_create(c_.c, table.c_str(), 2, cols, nullptr), 0);
        Coordref cr;
        VX_LAYERINFO layer = nullptr;
        ASSERT_EQ(VX_layerinfo_create(cr.cr, &layer), 0);
        EXPECT_EQ(VX_layerinfo_set_spatial_column(layer, table.c_str(), "shape"), 0);
        EXPECT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT), 0);
        EXPECT_EQ(VX_layerinfo_set_grid_sizes(layer, 100, 0, 0), 0);
        EXPECT_EQ(VX_layer_create(c_.c, layer, 0, 0), 0);
        VX_layerinfo_free(layer);
        Stream s(c_.c, -1);
        const char* given[] = {"val", "shape", "objectid"};
        ASSERT_EQ(VX_stream_insert_table(s.s, table.c_str(), 3, given), 0) << message(s.s);
        VX_SHAPE shape = nullptr;
        ASSERT_EQ(VX_shape_create(cr.cr, &shape), 0);
        for (int32_t i = 1; i <= rows; ++i) {
            const VX_POINT p{double(i), double(i)};
            ASSERT_EQ(VX_shape_generate_point(1, &p, nullptr, nullptr, shape), 0);
            ASSERT_EQ(VX_stream_set_integer(s.s, 1, &i), 0);
            ASSERT_EQ(VX_stream_set_shape(s.s, 2, shape), 0);
            ASSERT_EQ(VX_stream_set_integer(s.s, 3, &i), 0);
            ASSERT_EQ(VX_stream_execute(s.s), 0) << message(s.s);
        }
        VX_shape_free(shape);
    }

    /* ---- the model ---- */

    ModelState& state(int32_t id)
    {
        for (ModelState& s : states_)
            if (!s.gone && s.id == id)
                return s;
        ADD_FAILURE() << "no live state " << id << " in the model";
        return states_[0];
    }
    std::vector<int32_t> live() const
    {
        std::vector<int32_t> out;
        for (const ModelState& s : states_)
            if (!s.gone)
                out.push_back(s.id);
        std::sort(out.begin(), out.end());
        return out;
    }
    bool has_children(int32_t id) const
    {
        for (const ModelState& s : states_)
            if (!s.gone && s.parent() == id)
                return true;
        return false;
    }
    bool has_version(int32_t id) const
    {
        for (const auto& [name, at] : versions_)
            if (at == id)
                return true;
        return false;
    }
    int32_t pick(int32_t n) { return static_cast<int32_t>(rng_() % static_cast<uint32_t>(n)); }
    template <class T>
    T pick_of(const std::vector<T>& from)
    {
        return from[static_cast<size_t>(pick(static_cast<int32_t>(from.size())))];
    }

    /* ---- the client's calls ---- */

    /* A new state below parent (closed first), with the model's copy of the parent's rows. */
    int32_t new_state(int32_t parent)
    {
        close_state(parent);
        VX_STATEINFO in = nullptr, out = nullptr;
        EXPECT_EQ(VX_stateinfo_create(&in), 0);
        EXPECT_EQ(VX_stateinfo_create(&out), 0);
        EXPECT_EQ(VX_state_create(c_.c, in, parent, out), 0) << connection_message(c_.c);
        const int32_t id = out->state_id;
        VX_stateinfo_free(in);
        VX_stateinfo_free(out);
        ModelState child = state(parent);
        child.id = id;
        child.lineage.push_back(id);
        child.touched[0].clear();
        child.touched[1].clear();
        child.open = true;
        states_.push_back(child);
        return id;
    }
    void close_state(int32_t id)
    {
        ModelState& s = state(id);
        if (id != 0 && s.open) {
            EXPECT_EQ(VX_state_close(c_.c, id), 0) << connection_message(c_.c);
            s.open = false;
        }
    }

    void version(const std::string& name, int32_t at)
    {
        cltest::mv_public_version(c_.c, name, at);
        versions_[name] = at;
    }
    int32_t version_state(const std::string& name)
    {
        VX_VERSIONINFO v = nullptr;
        EXPECT_EQ(VX_versioninfo_create(&v), 0);
        int32_t at = -1;
        EXPECT_EQ(VX_version_get_info(c_.c, name.c_str(), v), 0) << name;
        EXPECT_EQ(VX_versioninfo_get_state_id(v, &at), 0);
        VX_versioninfo_free(v);
        return at;
    }

    /* count random edits of the open state id, each through a stream, into the model. */
    void random_edits(int32_t id, int count)
    {
        Coordref cr;
        VX_SHAPE shape = nullptr;
        ASSERT_EQ(VX_shape_create(cr.cr, &shape), 0);
        for (int e = 0; e < count && !testing::Test::HasFatalFailure(); ++e) {
            Stream s(c_.c, id);
            edit(s.s, state(id), pick(2), shape);
        }
        VX_shape_free(shape);
    }

    void edit(VX_STREAM s, ModelState& at, int k, VX_SHAPE shape)
    {
        const char* table = tables_[k].c_str();
        Rows& rows = at.rows[k];
        const int kind = rows.empty() ? 0 : pick(20);
        const int32_t v = 100000 + pick(900000);
        const int32_t x = k == 1 ? 1 + pick(3000) : 0;
        const VX_POINT p{double(x), double(x)};
        if (kind < 4) { /* an insert */
            const char* columns[] = {"val", "shape"};
            int32_t rc = VX_stream_insert_table(s, table, k == 1 ? 2 : 1, columns);
            if (rc == 0)
                rc = VX_stream_set_integer(s, 1, &v);
            if (rc == 0 && k == 1 && (rc = VX_shape_generate_point(1, &p, nullptr, nullptr, shape)) == 0)
                rc = VX_stream_set_shape(s, 2, shape);
            if (rc == 0)
                rc = VX_stream_execute(s);
            int32_t row = 0;
            if (rc == 0)
                rc = VX_stream_last_inserted_row_id(s, &row);
            ASSERT_EQ(rc, 0) << "insert: " << message(s);
            ASSERT_EQ(rows.count(row), 0u) << "a new row id " << row;
            rows[row] = {v, x, at.id};
            at.touched[k].insert(row);
            return;
        }
        auto it = rows.begin();
        std::advance(it, pick(static_cast<int32_t>(rows.size())));
        const int32_t row = it->first;
        at.touched[k].insert(row);
        if (kind < 8) { /* a delete */
            ASSERT_EQ(VX_stream_delete_row(s, table, row), 0) << "delete: " << message(s);
            rows.erase(it);
            return;
        }
        const bool move = k == 1 && kind >= 16;
        const char* columns[] = {"val", "shape"};
        int32_t rc = VX_stream_set_row(s, table, row, move ? 2 : 1, columns);
        if (rc == 0)
            rc = VX_stream_set_integer(s, 1, &v);
        if (rc == 0 && move && (rc = VX_shape_generate_point(1, &p, nullptr, nullptr, shape)) == 0)
            rc = VX_stream_set_shape(s, 2, shape);
        if (rc == 0)
            rc = VX_stream_execute(s);
        ASSERT_EQ(rc, 0) << (move ? "move: " : "update: ") << message(s);
        it->second = {v, move ? x : it->second.x, at.id};
    }

    /* The rows table k shows at state, read through a stream. */
    Rows read(VX_CONNECTION c, int32_t at, int k)
    {
        Rows out;
        Stream s(c, at);
        const char* columns[] = {"objectid", "val", "shape"};
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::snprintf(construct->tables[0], 160, "%s", tables_[k].c_str());
        int32_t rc = VX_stream_query(s.s, k == 1 ? 3 : 2, columns, construct);
        VX_sql_construct_free(construct);
        EXPECT_EQ(rc, 0) << message(s.s);
        if (rc != 0 || (rc = VX_stream_execute(s.s)) != 0) {
            ADD_FAILURE() << "read at " << at << ": " << rc << " " << message(s.s);
            return out;
        }
        Coordref cr;
        VX_SHAPE shape = nullptr;
        EXPECT_EQ(VX_shape_create(cr.cr, &shape), 0);
        while ((rc = VX_stream_fetch(s.s)) == 0) {
            int32_t id = 0, v = 0;
            EXPECT_EQ(VX_stream_get_integer(s.s, 1, &id), 0);
            EXPECT_EQ(VX_stream_get_integer(s.s, 2, &v), 0);
            Val value{v, 0, 0};
            if (k == 1) {
                VX_ENVELOPE e{};
                EXPECT_EQ(VX_stream_get_shape(s.s, 3, shape), 0);
                EXPECT_EQ(VX_shape_get_extent(shape, 0, &e), 0);
                value.x = static_cast<int32_t>(e.minx + 0.5);
                EXPECT_EQ(e.minx, e.miny) << "row " << id;
            }
            EXPECT_EQ(out.count(id), 0u) << "row " << id << " twice at state " << at;
            out[id] = value;
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << message(s.s);
        VX_shape_free(shape);
        return out;
    }

    /* The states of the instance, in id order. */
    std::vector<int32_t> server_states()
    {
        const std::string ids = query_text("SELECT string_agg(state_id::text, ',' ORDER BY "
                                           "state_id) FROM " + std::string(kSchema) + "." + cltest::admin_prefix() + "states");
        std::vector<int32_t> out;
        std::istringstream list(ids);
        for (std::string one; std::getline(list, one, ',');)
            out.push_back(std::stoi(one));
        return out;
    }

    /* Each of the states reads, in both tables, what the model holds there; then the
     * invariants hold. */
    template <class States>
    void expect_model_rows(const States& states)
    {
        for (int32_t at : states)
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(differences(state(at).rows[k], read(c_.c, at, k)), "")
                    << "state " << at << ", table " << tables_[k];
        EXPECT_EQ(cltest::mv_invariant_breaks(kSchema), "");
    }

    static std::string last_compress_status()
    {
        return query_text("SELECT compress_status FROM " + std::string(kSchema) +
                          "." + cltest::admin_prefix() + "compress_log ORDER BY " +
                          cltest::mv_compress_log_id() + " DESC LIMIT 1");
    }

    /* Everything a refused operation must leave as it was. */
    std::string snapshot()
    {
        const std::string s = kSchema;
        std::string sql = "SELECT (SELECT string_agg(x::text, ';' ORDER BY x::text) FROM " + s +
                          "." + cltest::admin_prefix() + "states x) || '|' || (SELECT string_agg(x::text, ';' ORDER BY "
                          "x::text) FROM " + s + "." + cltest::admin_prefix() + "state_lineages x) || '|' || "
                          "coalesce((SELECT string_agg(x::text, ';' ORDER BY x::text) FROM " + s +
                          "." + cltest::admin_prefix() + "mvtables_modified x), '') || '|' || (SELECT string_agg("
                          "x.name || x.state_id, ';' ORDER BY x.name) FROM " + s +
                          "." + cltest::admin_prefix() + "versions x)";
        for (int k = 0; k < 2; ++k)
            for (const char* kind : {"a", "d"})
                sql += " || '|' || (SELECT count(*) || ':' || coalesce(md5(string_agg(x::text, "
                       "';' ORDER BY x::text)), '') FROM " + user_schema() + "." + kind +
                       std::to_string(ids_[k]) + " x)";
        return query_text(sql);
    }

    std::string tables_[2];
    int32_t ids_[2] = {};
    std::vector<ModelState> states_;
    std::map<std::string, int32_t> versions_; /* name -> state */
    std::mt19937 rng_{20261219};
    std::string history_; /* the operations so far, for the failure messages */
    std::vector<int32_t> branch_; /* the changes branch of the last merge */
    int32_t changes_ = -1;        /* and its changes state */
    int32_t changes_of_last_merge() const { return changes_; }
    cltest::Connection c_;
    static inline cltest::TwoRoads* roads_ = nullptr;
};

/* ---- random trees ---- */

class RandomTreeE2e : public TreeFixture, public testing::TestWithParam<bool> {
  protected:
    static void SetUpTestSuite() { open_roads(); }
    static void TearDownTestSuite() { close_roads(); }
    void SetUp() override
    {
        if (GetParam())
            setenv("ZYLEQUIVS", "1", 1);
        else
            unsetenv("ZYLEQUIVS");
        ASSERT_EQ(roads_->open("direct", &c_.c), 0);
        make_tables(GetParam() ? "tre_e_" : "tre_n_");
    }
    void TearDown() override
    {
        drop_tables(); /* the equivalence tables go while ZYLEQUIVS is set */
        unsetenv("ZYLEQUIVS");
    }

    /* What the versions and the states of interest must read after the next operation. */
    struct Expected {
        std::string what;
        std::map<std::string, std::pair<int32_t, const Rows*>> versions;
    };

    /* Each version is on the model's state and reads what the model holds there; so do the
     * states listed; the server's states are the model's; the invariants hold. */
    void check(const std::string& after, const std::vector<int32_t>& also = {})
    {
        history_ += after + "; ";
        SCOPED_TRACE("after " + after + ", the operations so far: " + history_);
        EXPECT_EQ(server_states(), live());
        std::set<int32_t> read_states(also.begin(), also.end());
        for (const auto& [name, at] : versions_) {
            EXPECT_EQ(version_state(name), at) << "version " << name;
            read_states.insert(at);
        }
        expect_model_rows(read_states);
    }

    void grow()
    {
        const int32_t parent = pick_of(live());
        const int32_t id = new_state(parent);
        random_edits(id, 4 + pick(12));
        history_ += "state " + std::to_string(id) + " below " + std::to_string(parent) + "; ";
    }

    /* The merge of a random branch into a new child of a random state, by the rule: the rows
     * the branch changed show as the changes state shows them (or go), the rest as the parent
     * shows them. */
    void merge()
    {
        std::vector<int32_t> parents, ids = live();
        for (int32_t id : ids)
            if (id != 0)
                parents.push_back(id);
        if (parents.size() < 2)
            return;
        const int32_t parent = pick_of(parents);
        int32_t changes = parent;
        while (changes == parent)
            changes = pick_of(parents);
        merge(parent, changes);
    }
    /* The merge of changes into a new child of parent: the merged state's id. */
    int32_t merge(int32_t parent, int32_t changes)
    {
        close_state(parent);
        const ModelState p = state(parent), ch = state(changes);
        size_t part = 0;
        while (part < p.lineage.size() && part < ch.lineage.size() &&
               p.lineage[part] == ch.lineage[part])
            ++part;
        ModelState merged = p;
        merged.open = true;
        for (int k = 0; k < 2; ++k) {
            merged.touched[k].clear();
            for (size_t i = part; i < ch.lineage.size(); ++i)
                for (int32_t row : state(ch.lineage[i]).touched[k]) {
                    const auto seen = ch.rows[k].find(row);
                    if (seen != ch.rows[k].end())
                        merged.rows[k][row] = seen->second;
                    else
                        merged.rows[k].erase(row);
                    if (seen != ch.rows[k].end() || p.rows[k].count(row) != 0)
                        merged.touched[k].insert(row);
                }
        }
        VX_STATEINFO m = nullptr;
        EXPECT_EQ(VX_stateinfo_create(&m), 0);
        const int32_t rc = VX_state_merge(c_.c, parent, changes, m);
        merged.id = m->state_id;
        VX_stateinfo_free(m);
        EXPECT_EQ(rc, 0) << "merge of " << changes << " into " << parent << ": "
                         << connection_message(c_.c);
        if (rc != 0)
            return -1;
        branch_.assign(ch.lineage.begin() + static_cast<long>(part), ch.lineage.end());
        changes_ = changes;
        for (int k = 0; k < 2; ++k)
            for (auto& [row, value] : merged.rows[k])
                if (merged.touched[k].count(row) != 0 && ch.rows[k].count(row) != 0)
                    value.at = merged.id;
        merged.lineage.push_back(merged.id);
        states_.push_back(merged);
        check("merge of " + std::to_string(changes) + " into " + std::to_string(parent),
              {merged.id});
        return merged.id;
    }

    /* The edits of the states of segment (a chain, top first) folded into its last state,
     * whose rows stay: it keeps an entry for each row the segment touched that it shows or
     * that the state above the segment (reference, -1 for none) shows. */
    void fold(const std::vector<int32_t>& segment, int32_t reference)
    {
        ModelState& kept = state(segment.back());
        for (int k = 0; k < 2 && (segment.size() > 1 || reference < 0); ++k) {
            std::set<int32_t> touched;
            for (int32_t id : segment)
                for (int32_t row : state(id).touched[k])
                    if (kept.rows[k].count(row) != 0 ||
                        (reference >= 0 && state(reference).rows[k].count(row) != 0))
                        touched.insert(row);
            kept.touched[k] = reference >= 0 ? touched : std::set<int32_t>{};
        }
        const int32_t into = reference >= 0 ? kept.id : 0;
        for (ModelState& s : states_)
            if (!s.gone)
                for (Rows& rows : s.rows)
                    for (auto& [row, value] : rows)
                        if (std::find(segment.begin(), segment.end(), value.at) != segment.end())
                            value.at = into;
    }

    /* The states a trim of low into high removes: low, and what descends from it but not
     * from high. */
    std::vector<int32_t> trimmed(int32_t low, int32_t high) const
    {
        std::vector<int32_t> removed = {low};
        for (const ModelState& s : states_)
            if (!s.gone && s.id != high && s.id != low && s.descends_from(low) &&
                !s.descends_from(high))
                removed.push_back(s.id);
        return removed;
    }
    bool any_version(const std::vector<int32_t>& ids) const
    {
        return std::any_of(ids.begin(), ids.end(), [&](int32_t id) { return has_version(id); });
    }
    /* Of the candidates, mostly one the model allows, now and then one it refuses. */
    template <class T>
    bool choose(const std::vector<T>& allowed, const std::vector<T>& refused, T* out)
    {
        if (allowed.empty() && refused.empty())
            return false;
        *out = (refused.empty() || (!allowed.empty() && pick(5) != 0)) ? pick_of(allowed)
                                                                        : pick_of(refused);
        return true;
    }

    void trim()
    {
        std::vector<std::pair<int32_t, int32_t>> allowed, refused;
        for (const ModelState& s : states_)
            for (size_t i = 0; !s.gone && i + 1 < s.lineage.size(); ++i)
                if (s.lineage.size() >= 3)
                    (any_version(trimmed(s.lineage[i], s.id)) ? refused : allowed)
                        .push_back({s.lineage[i], s.id});
        std::pair<int32_t, int32_t> chosen;
        if (!choose(allowed, refused, &chosen))
            return;
        const auto [low, high] = chosen;
        const std::vector<int32_t> lineage = state(high).lineage;
        const size_t at = static_cast<size_t>(
            std::find(lineage.begin(), lineage.end(), low) - lineage.begin());
        const std::vector<int32_t> removed = trimmed(low, high);
        const bool refuses = any_version(removed);
        const std::string what = "trim " + std::to_string(low) + " -> " + std::to_string(high);
        const std::string before = snapshot();
        const int32_t rc = VX_state_trim_tree(c_.c, low, high);
        if (refuses) {
            EXPECT_EQ(rc, VX_STATE_USED_BY_VERSION) << what;
            EXPECT_EQ(snapshot(), before) << what << ": refused, nothing changed";
            history_ += what + " refused; ";
            return;
        }
        ASSERT_EQ(rc, 0) << what << ": " << connection_message(c_.c);
        const std::vector<int32_t> segment(lineage.begin() + static_cast<long>(at), lineage.end());
        fold(segment, at == 0 ? -1 : lineage[at - 1]);
        for (int32_t id : removed)
            state(id).gone = true;
        for (ModelState& s : states_) {
            if (s.gone || (s.id != high && !s.descends_from(high)))
                continue;
            std::vector<int32_t> l;
            for (int32_t id : s.lineage)
                if (std::find(segment.begin(), segment.end() - 1, id) == segment.end() - 1)
                    l.push_back(at == 0 && id == high ? 0 : id);
            s.lineage = l;
        }
        if (at == 0) { /* the high state became the base; its versions are on state 0 now */
            ModelState& base = state(high);
            base.id = 0;
            base.open = false;
            for (auto& [name, on] : versions_)
                if (on == high)
                    on = 0;
        }
        check(what);
    }

    void delete_state()
    {
        std::vector<int32_t> allowed, refused;
        for (int32_t id : live())
            if (id != 0)
                (has_version(id) || has_children(id) ? refused : allowed).push_back(id);
        int32_t id = 0;
        if (!choose(allowed, refused, &id))
            return;
        const std::string what = "delete of " + std::to_string(id);
        const std::string before = snapshot();
        const int32_t rc = VX_state_delete(c_.c, id);
        if (has_version(id) || has_children(id)) {
            EXPECT_EQ(rc, has_version(id) ? VX_STATE_USED_BY_VERSION : VX_STATE_HAS_CHILDREN)
                << what;
            EXPECT_EQ(snapshot(), before) << what << ": refused, nothing changed";
            history_ += what + " refused; ";
            return;
        }
        ASSERT_EQ(rc, 0) << what << ": " << connection_message(c_.c);
        state(id).gone = true;
        check(what);
    }

    /* Whether a range (a chain from an ancestor other than the base down to a leaf: two
     * states at least, a state alone has no range) holds a version, or a state with a child
     * off the chain. */
    bool range_versions(const std::vector<int32_t>& range) const { return any_version(range); }
    bool range_children(const std::vector<int32_t>& range) const
    {
        for (size_t i = 0; i < range.size(); ++i)
            for (const ModelState& s : states_)
                if (!s.gone && s.parent() == range[i] &&
                    (i + 1 == range.size() || s.id != range[i + 1]))
                    return true;
        return false;
    }

    void delete_range()
    {
        std::vector<std::vector<int32_t>> allowed, refused;
        for (const ModelState& s : states_)
            for (size_t i = 1;
                 !s.gone && s.id != 0 && !has_children(s.id) && i + 1 < s.lineage.size(); ++i) {
                const std::vector<int32_t> range(s.lineage.begin() + static_cast<long>(i),
                                                 s.lineage.end());
                (range_versions(range) || range_children(range) ? refused : allowed)
                    .push_back(range);
            }
        std::vector<int32_t> range;
        if (!choose(allowed, refused, &range))
            return;
        const int32_t high = range.back();
        const bool versions = range_versions(range), children = range_children(range);
        const std::string what =
            "range delete " + std::to_string(range.front()) + " - " + std::to_string(high);
        const std::string before = snapshot();
        const int32_t rc = VX_state_delete_range(c_.c, range.front(), high);
        if (versions || children) {
            EXPECT_TRUE((versions && rc == VX_STATE_USED_BY_VERSION) ||
                        (children && rc == VX_STATE_HAS_CHILDREN))
                << what << ": " << rc;
            EXPECT_EQ(snapshot(), before) << what << ": refused, nothing changed";
            history_ += what + " refused; ";
            return;
        }
        ASSERT_EQ(rc, 0) << what << ": " << connection_message(c_.c);
        for (int32_t id : range)
            state(id).gone = true;
        check(what);
    }

    /* The compress decides which states stay: the versions' states among them, and each
     * other one the base or a state of two or more children. The states folded into one that
     * stays are those its new lineage passes over. */
    void compress()
    {
        ASSERT_EQ(VX_state_compress_tree(c_.c), 0) << connection_message(c_.c);
        EXPECT_EQ(last_compress_status(), "SUCCESS");
        const std::vector<int32_t> stay = server_states();
        const auto stays = [&](int32_t id) {
            return std::find(stay.begin(), stay.end(), id) != stay.end();
        };
        for (const auto& [name, at] : versions_)
            EXPECT_TRUE(stays(at)) << "the state " << at << " of version " << name;
        std::map<int32_t, std::vector<int32_t>> lineages;
        for (int32_t id : stay) {
            const ModelState* s = nullptr;
            for (const ModelState& m : states_)
                if (!m.gone && m.id == id)
                    s = &m;
            ASSERT_NE(s, nullptr) << "a state the model lacks: " << id;
            std::vector<int32_t> l;
            for (int32_t a : s->lineage)
                if (stays(a))
                    l.push_back(a);
            lineages[id] = l;
        }
        for (int32_t id : stay) {
            if (id == 0)
                continue;
            const std::vector<int32_t>& now = lineages[id];
            const std::vector<int32_t>& was = state(id).lineage;
            const int32_t parent = now[now.size() - 2];
            const auto from = std::find(was.begin(), was.end(), parent) + 1;
            fold(std::vector<int32_t>(from, was.end()), parent);
            int children = 0;
            for (int32_t other : stay)
                children += other != id && lineages[other].size() >= 2 &&
                            lineages[other][lineages[other].size() - 2] == id;
            EXPECT_TRUE(has_version(id) || children >= 2)
                << "state " << id << " stays with " << children << " children and no version";
        }
        for (ModelState& s : states_)
            if (!s.gone && !stays(s.id))
                s.gone = true;
        for (ModelState& s : states_)
            if (!s.gone)
                s.lineage = lineages[s.id];
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (const auto& [id, l] : lineages)
            for (int32_t a : l)
                pairs.push_back({id, a});
        std::sort(pairs.begin(), pairs.end());
        std::string expected;
        for (const auto& [id, a] : pairs)
            expected += (expected.empty() ? "" : ",") + std::to_string(id) + ":" + std::to_string(a);
        EXPECT_EQ(query_text("SELECT string_agg(state_id || ':' || lineage_id, ',' ORDER BY "
                             "state_id, lineage_id) FROM " + std::string(kSchema) +
                             "." + cltest::admin_prefix() + "state_lineages"),
                  expected)
            << "the lineages of the states that stay";
        check("compress");
    }
};

TEST_P(RandomTreeE2e, EveryVersionSeesWhatItSawAndMergesFollowTheRule)
{
    const char* more = std::getenv("ZYL_TREE_ROUNDS");
    const int rounds = more != nullptr ? std::atoi(more) : 16;
    for (int i = 0; i < 14 && !HasFatalFailure(); ++i)
        grow();
    for (int i = 0; i < 5 && !HasFatalFailure(); ++i) {
        std::vector<int32_t> ids = live();
        version("TREE_V" + std::to_string(i), pick_of(ids));
    }
    check("the tree's writes");
    for (int round = 0; round < rounds && !HasFatalFailure(); ++round) {
        if (live().size() < 28 && pick(3) == 0)
            grow();
        switch (pick(6)) {
        case 0:
        case 1:
            merge();
            break;
        case 2:
            trim();
            break;
        case 3:
            delete_state();
            break;
        case 4:
            delete_range();
            break;
        default:
            compress();
            break;
        }
    }
    if (!HasFatalFailure()) {
        merge();
        compress();
    }
    std::vector<int32_t> all = live();
    check("the end: every state", all);
}

/* ---- equivalences ---- */

/* Equivalence rows as the table holds them: (state, row, equivalent state). */
using Entry = std::tuple<int32_t, int32_t, int32_t>;
using Entries = std::multiset<Entry>;

std::string entries_text(const Entries& entries)
{
    std::string out;
    for (const auto& [state, row, equivalent] : entries)
        out += (out.empty() ? "" : ",") + std::to_string(state) + "/" + std::to_string(row) + "/" +
               std::to_string(equivalent);
    return out;
}

class EquivalenceE2e : public RandomTreeE2e {
  protected:
    std::string equivalence_table(int k) const
    {
        return user_schema() + ".e" + std::to_string(ids_[k]);
    }
    std::string stored(int k) const
    {
        return query_text("SELECT coalesce(string_agg(zyl_state_id || '/' || zyl_row_id || '/' "
                          "|| equivalence_state_id, ',' ORDER BY zyl_state_id, zyl_row_id, "
                          "equivalence_state_id), '') FROM " + equivalence_table(k));
    }
    std::string marks() const
    {
        return query_text("SELECT coalesce(string_agg(state_id || '/' || registration_id, ',' "
                          "ORDER BY state_id, registration_id), '') FROM " +
                          std::string(kSchema) + "." + cltest::admin_prefix() + "mvtables_modified");
    }
    std::string marks_with(std::string before, const std::vector<std::pair<int32_t, int32_t>>& more)
    {
        std::set<std::pair<int32_t, int32_t>> all;
        std::istringstream list(before);
        for (std::string one; std::getline(list, one, ',');)
            all.insert({std::stoi(one), std::stoi(one.substr(one.find('/') + 1))});
        all.insert(more.begin(), more.end());
        std::string out;
        for (const auto& [state, reg] : all)
            out += (out.empty() ? "" : ",") + std::to_string(state) + "/" + std::to_string(reg);
        return out;
    }

    /* The entries that state's versions of ids give towards other: added, or (remove) taken. */
    void apply(Entries* entries, int k, int32_t state_id, const std::vector<int32_t>& ids,
               int32_t other, bool remove)
    {
        const Rows& rows = state(state_id).rows[k];
        for (int32_t row : ids) {
            const auto seen = rows.find(row);
            if (seen == rows.end())
                continue;
            const Entry e{seen->second.at, row, other};
            if (remove)
                entries->erase(e);
            else
                entries->insert(e);
        }
    }

    Entries entries_[2];
};

TEST_P(EquivalenceE2e, EquivalencesHoldTheModelsEntries)
{
    for (int i = 0; i < 6; ++i)
        grow();
    std::vector<int32_t> states = live();
    const bool kept = GetParam();
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(query_int("SELECT count(*) FROM pg_tables WHERE schemaname = '" + user_schema() +
                            "' AND tablename = 'e" + std::to_string(ids_[k]) + "'"),
                  kept ? 1 : 0);
    struct Call {
        int32_t at, other;
        int k;
        std::vector<int32_t> ids;
    };
    std::vector<Call> made; /* the equivalences recorded so far */
    size_t removed = 0;     /* entries the unequivalences took away */
    for (int call = 0; call < 24 && !HasFatalFailure(); ++call) {
        if (call == 12) { /* a merge records its copies both ways */
            const int32_t merged = merge(states[1], states.back());
            ASSERT_GT(merged, 0);
            for (int k = 0; k < 2 && kept; ++k)
                for (const auto& [row, value] : state(changes_of_last_merge()).rows[k])
                    if (std::find(branch_.begin(), branch_.end(), value.at) != branch_.end()) {
                        entries_[k].insert({merged, row, value.at});
                        entries_[k].insert({value.at, row, merged});
                    }
            states = live();
        }
        /* the rows are recorded at the stream's state, which must be open for writing;
         * now and then a closed one, which refuses (-25) */
        std::vector<int32_t> open, closed;
        for (int32_t id : states)
            if (id != 0)
                (state(id).open ? open : closed).push_back(id);
        int32_t at = 0;
        ASSERT_TRUE(choose(open, closed, &at));
        bool writable = state(at).open;
        int32_t other = at;
        while (other == at)
            other = pick_of(states);
        int k = pick(2);
        std::vector<int32_t> ids = {999999};
        const bool remove = writable && !made.empty() && pick(3) == 0;
        if (remove) { /* some rows of an earlier call, and others */
            const Call& earlier = pick_of(made);
            std::tie(at, other, k) = std::tie(earlier.at, earlier.other, earlier.k);
            writable = state(at).open; /* the merge closed its parent */
            for (int32_t row : earlier.ids)
                if (pick(2) == 0)
                    ids.push_back(row);
        }
        for (int n = 0; n < 8; ++n) {
            const Rows& rows = state(pick(2) == 0 ? at : other).rows[k];
            auto it = rows.begin();
            std::advance(it, pick(static_cast<int32_t>(rows.size())));
            if (std::find(ids.begin(), ids.end(), it->first) == ids.end())
                ids.push_back(it->first);
        }
        const bool inverse = pick(2) == 0;
        if (writable && !remove)
            made.push_back({at, other, k, ids});
        const std::string what = std::string(remove ? "unequivalence" : "equivalence") + " at " +
                                 std::to_string(at) + " towards " + std::to_string(other) +
                                 (inverse ? ", inverse" : "") + " in " + tables_[k];
        const std::string marked = marks();
        {
            Stream s(c_.c, at, other);
            const int32_t rc =
                (remove ? VX_stream_unequivalence_rows : VX_stream_equivalence_rows)(
                    s.s, tables_[k].c_str(), ids.data(), static_cast<int32_t>(ids.size()),
                    inverse ? 1 : 0);
            ASSERT_EQ(rc, writable ? 0 : VX_NO_PERMISSIONS) << what << ": " << message(s.s);
        }
        if (!writable) {
            EXPECT_EQ(marks(), marked) << what;
            for (int t = 0; t < 2 && kept; ++t)
                EXPECT_EQ(stored(t), entries_text(entries_[t])) << what << ", table " << tables_[t];
            continue;
        }
        std::vector<std::pair<int32_t, int32_t>> now_marked;
        if (!remove)
            now_marked.push_back({at, ids_[k]});
        if (!remove && inverse && other != 0) /* the base state is never marked */
            now_marked.push_back({other, ids_[k]});
        EXPECT_EQ(marks(), marks_with(marked, now_marked)) << what;
        if (!kept)
            continue;
        /* the difference state's versions towards the stream's state; inverse, the other way */
        const size_t held = entries_[k].size();
        apply(&entries_[k], k, other, ids, at, remove);
        if (inverse)
            apply(&entries_[k], k, at, ids, other, remove);
        removed += remove ? held - entries_[k].size() : 0;
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(stored(t), entries_text(entries_[t])) << what << ", table " << tables_[t];
    }
    EXPECT_TRUE(!kept || removed > 0) << "the unequivalences took entries away";
}

INSTANTIATE_TEST_SUITE_P(Kept, EquivalenceE2e, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "ZylequivsSet" : "ZylequivsUnset";
                         });

INSTANTIATE_TEST_SUITE_P(Equivalences, RandomTreeE2e, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "ZylequivsSet" : "ZylequivsUnset";
                         });

/* ---- other connections, and the channel ---- */

class TreeRoadE2e : public TreeFixture, public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() { open_roads(); }
    static void TearDownTestSuite() { close_roads(); }
    void SetUp() override
    {
        unsetenv("ZYLEQUIVS");
        ASSERT_EQ(roads_->open(GetParam(), &c_.c), 0);
    }
    void TearDown() override { drop_tables(); }
};

TEST_P(TreeRoadE2e, CompressBesideAStreamReadingAnOldStateAnswers192)
{
    make_tables("trl_" + GetParam().substr(0, 1) + "_", kRoadRows);
    const int32_t kept = new_state(0);
    random_edits(kept, 6);
    version("TREE_KEPT", kept);
    const int32_t old = new_state(kept);
    random_edits(old, 6);
    const int32_t leaf = new_state(old); /* reaches no version: a compress removes it and old */
    random_edits(leaf, 6);
    const Rows at_leaf = state(leaf).rows[0];

    cltest::Connection reader;
    ASSERT_EQ(roads_->open(GetParam(), &reader.c), 0);
    Stream s(reader.c, leaf);
    const char* columns[] = {"objectid", "val"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::snprintf(construct->tables[0], 160, "%s", tables_[0].c_str());
    ASSERT_EQ(VX_stream_query(s.s, 2, columns, construct), 0) << message(s.s);
    VX_sql_construct_free(construct);
    ASSERT_EQ(VX_stream_execute(s.s), 0) << message(s.s);
    Rows seen;
    const auto fetch = [&] {
        int32_t id = 0, v = 0;
        EXPECT_EQ(VX_stream_get_integer(s.s, 1, &id), 0);
        EXPECT_EQ(VX_stream_get_integer(s.s, 2, &v), 0);
        seen[id] = {v, 0, 0};
    };
    ASSERT_EQ(VX_stream_fetch(s.s), 0) << message(s.s);
    fetch();

    const std::string before = snapshot();
    EXPECT_EQ(VX_state_compress_tree(c_.c), VX_STATE_LOCKS_PRESENT);
    EXPECT_EQ(last_compress_status(), "FAILURE -192");
    EXPECT_EQ(snapshot(), before) << "nothing changed";

    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s.s)) == 0)
        fetch();
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << message(s.s);
    EXPECT_EQ(differences(at_leaf, seen), "") << "the reader's rows, all of them";
    VX_stream_free(s.s);
    s.s = nullptr;

    ASSERT_EQ(VX_state_compress_tree(c_.c), 0) << "the stream freed, its lock is gone";
    EXPECT_EQ(server_states(), (std::vector<int32_t>{0, kept}));
    EXPECT_EQ(differences(state(kept).rows[0], read(c_.c, kept, 0)), "");
    EXPECT_EQ(cltest::mv_invariant_breaks(kSchema), "");
}

/* Each trim of a compress commits on its own: one that fails (a trigger refuses to move the
 * rows of a state of the chain) fails the compress, and what is left is a tree in which every
 * state still there shows what it showed. */
TEST_P(TreeRoadE2e, ACompressWhoseTrimFailsLeavesEveryStateAsItWas)
{
    make_tables("trf_" + GetParam().substr(0, 1) + "_", kRoadRows);
    const int32_t kept = new_state(0);
    random_edits(kept, 6);
    version("TREE_KEPT", kept);
    const int32_t dead = new_state(kept); /* reaches no version */
    random_edits(dead, 4);
    const int32_t c1 = new_state(kept);
    random_edits(c1, 10);
    ASSERT_FALSE(state(c1).touched[0].empty() && state(c1).touched[1].empty());
    const int32_t c2 = new_state(c1);
    random_edits(c2, 6);
    const int32_t c3 = new_state(c2);
    random_edits(c3, 6);
    version("TREE_TIP", c3);
    const std::string refuse = user_schema() + ".trf_refuse_" + GetParam().substr(0, 1);
    std::string sql = "CREATE FUNCTION " + refuse + "() RETURNS trigger LANGUAGE plpgsql AS "
                      "$$BEGIN RAISE EXCEPTION 'refused by the test'; END$$;";
    for (int k = 0; k < 2; ++k)
        for (const char* kind : {"a", "d"})
            sql += std::string("CREATE TRIGGER trf_refuse BEFORE DELETE OR UPDATE ON ") +
                   user_schema() + "." + kind + std::to_string(ids_[k]) + " FOR EACH ROW WHEN (OLD." +
                   (kind[0] == 'a' ? "zyl_state_id" : "deleted_at") + " = " + std::to_string(c1) +
                   ") EXECUTE FUNCTION " + refuse + "();";
    svre2e::run_sql(sql);

    const int32_t rc = VX_state_compress_tree(c_.c);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(last_compress_status(), "FAILURE " + std::to_string(rc));
    const std::vector<int32_t> left = server_states();
    EXPECT_TRUE(left == (std::vector<int32_t>{0, kept, dead, c1, c2, c3}) ||
                left == (std::vector<int32_t>{0, kept, c1, c2, c3}))
        << "at most the dead leaf went before the trim failed";
    expect_model_rows(left);

    svre2e::run_sql("DROP FUNCTION " + refuse + "() CASCADE");
    ASSERT_EQ(VX_state_compress_tree(c_.c), 0) << connection_message(c_.c);
    EXPECT_EQ(server_states(), (std::vector<int32_t>{0, kept, c3}));
    expect_model_rows(std::vector<int32_t>{kept, c3});
}

/* The rows between states commit when no user transaction is open, so another connection
 * sees them at once and a lost client loses nothing acknowledged; inside a user transaction
 * they go with its rollback. */
TEST_P(TreeRoadE2e, RowOperationsCommitOutsideAUserTransactionOnly)
{
    make_tables("trr_" + GetParam().substr(0, 1) + "_", kRoadRows);
    const int32_t p = new_state(0);
    random_edits(p, 6);
    const int32_t d = new_state(p);
    for (int i = 0; i < 12; ++i)
        random_edits(d, 1);
    const int32_t c = new_state(p);
    random_edits(c, 8);
    std::vector<int32_t> ids = {999999};
    for (int32_t row : state(d).touched[0])
        ids.push_back(row);
    for (int32_t row : state(c).touched[0])
        ids.push_back(row);
    ids.push_back(1);
    cltest::Connection reader;
    ASSERT_EQ(roads_->open(GetParam(), &reader.c), 0);
    const auto rows_call = [&](int32_t (*op)(VX_STREAM, const char*, const int32_t*, int32_t),
                               int32_t difference) {
        Stream s(c_.c, c, difference);
        const int32_t rc = op(s.s, tables_[0].c_str(), ids.data(), static_cast<int32_t>(ids.size()));
        EXPECT_EQ(rc, 0) << message(s.s);
    };

    /* the copy: the listed rows that D shows become C's, the rest stay */
    Rows copied = state(c).rows[0];
    for (int32_t row : ids)
        if (state(d).rows[0].count(row) != 0)
            copied[row] = state(d).rows[0].at(row);
    rows_call(VX_stream_copy_state_rows, d);
    EXPECT_EQ(differences(copied, read(reader.c, c, 0)), "") << "seen by another connection";

    /* the restore: C's own versions of the listed rows go, they show as P shows them */
    Rows restored = copied;
    for (int32_t row : ids) {
        const auto at_parent = state(p).rows[0].find(row);
        if (at_parent != state(p).rows[0].end())
            restored[row] = at_parent->second;
        else
            restored.erase(row);
    }
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0);
    rows_call(VX_stream_restore_rows, -1);
    EXPECT_EQ(differences(restored, read(c_.c, c, 0)), "") << "inside the transaction";
    EXPECT_EQ(differences(copied, read(reader.c, c, 0)), "") << "not yet committed";
    ASSERT_EQ(VX_connection_rollback_transaction(c_.c), 0);
    EXPECT_EQ(differences(copied, read(reader.c, c, 0)), "") << "rolled back";
    rows_call(VX_stream_restore_rows, -1);
    EXPECT_EQ(differences(restored, read(reader.c, c, 0)), "") << "outside a transaction";
    EXPECT_EQ(cltest::mv_invariant_breaks(kSchema), "");
}

/* The text of the traffic logs in dir, file by file in name order. */
std::string traffic(const std::string& dir)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) {
        std::FILE* in = std::fopen(f.c_str(), "rb");
        if (in == nullptr)
            continue;
        char buffer[4096];
        for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            all.append(buffer, n);
        std::fclose(in);
    }
    return all;
}

TEST_P(TreeRoadE2e, TheLocalChecksWriteNothingOnTheChannel)
{
    char dir[] = "/tmp/cltree_log_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    cltest::Connection logged;
    setenv("ZYLINTERCEPTLOC", (std::string(dir) + "/net").c_str(), 1);
    setenv("ZYLINTERCEPT", "CWF", 1);
    const int32_t opened = roads_->open(GetParam(), &logged.c);
    unsetenv("ZYLINTERCEPTLOC");
    unsetenv("ZYLINTERCEPT");
    ASSERT_EQ(opened, 0);
    const auto flushed = [&] {
        CHANLSYS* ch = nullptr;
        if (VXS_connection_get_chanlsys(logged.c, &ch) == 0 && ch != nullptr &&
            ch->log_file != nullptr)
            std::fflush(ch->log_file);
        return traffic(dir);
    };
    ASSERT_FALSE(flushed().empty()) << "the connection's log is open";

    states_.assign(1, ModelState{}); /* the states alone: no table is needed */
    states_[0].open = false;
    const int32_t s1 = new_state(0), s2 = new_state(s1);
    VX_STATEINFO merged = nullptr;
    ASSERT_EQ(VX_stateinfo_create(&merged), 0);
    struct Local {
        const char* call;
        std::function<int32_t()> run;
        int32_t code;
    };
    const std::vector<Local> local = {
        {"merge of a state with itself", [&] { return VX_state_merge(logged.c, s1, s1, merged); },
         VX_SAME_STATE},
        {"merge into a negative parent", [&] { return VX_state_merge(logged.c, -1, s2, merged); },
         VX_INVALID_STATE_ID},
        {"merge of a negative state", [&] { return VX_state_merge(logged.c, s1, -7, merged); },
         VX_INVALID_STATE_ID},
        {"delete of the base", [&] { return VX_state_delete(logged.c, 0); }, VX_INVALID_STATE_ID},
        {"delete of a negative id", [&] { return VX_state_delete(logged.c, -3); },
         VX_INVALID_STATE_ID},
        {"range from the base", [&] { return VX_state_delete_range(logged.c, 0, s2); },
         VX_INVALID_STATE_ID},
        {"range upside down", [&] { return VX_state_delete_range(logged.c, s2, s1); },
         VX_INVALID_STATE_ID},
        {"trim from a negative id", [&] { return VX_state_trim_tree(logged.c, -1, s2); },
         VX_INVALID_STATE_ID},
        {"trim into the base", [&] { return VX_state_trim_tree(logged.c, s1, 0); },
         VX_INVALID_STATE_ID},
        {"trim of a state into itself", [&] { return VX_state_trim_tree(logged.c, s2, s2); },
         VX_SAME_STATE},
    };
    for (const Local& l : local) {
        const std::string sent = flushed();
        EXPECT_EQ(l.run(), l.code) << l.call;
        EXPECT_EQ(flushed(), sent) << l.call << ": nothing written";
    }
    EXPECT_EQ(server_states(), (std::vector<int32_t>{0, s1, s2}));

    /* the same calls with ids only the server can judge go out */
    struct Sent {
        const char* command;
        std::function<int32_t()> run;
        int32_t code;
    };
    const std::vector<Sent> sent = {
        {"StateMerge", [&] { return VX_state_merge(logged.c, s1, 987654, merged); },
         VX_STATE_NOT_FOUND},
        {"StateDelete", [&] { return VX_state_delete(logged.c, 987654); }, VX_STATE_NOT_FOUND},
        {"StateDeleteLayer", [&] { return VX_state_delete_range(logged.c, s2, 987654); },
         VX_STATE_NOT_FOUND},
        {"StateTrimTree", [&] { return VX_state_trim_tree(logged.c, s1, 987654); },
         VX_STATE_NOT_FOUND},
    };
    for (const Sent& c : sent) {
        const std::string was = flushed();
        EXPECT_EQ(c.run(), c.code) << c.command;
        const std::string now = flushed();
        ASSERT_GT(now.size(), was.size()) << c.command;
        EXPECT_NE(now.substr(was.size()).find(std::string("Command:      ") + c.command),
                  std::string::npos)
            << now.substr(was.size());
    }
    VX_stateinfo_free(merged);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Roads, TreeRoadE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "port", "xdr"})),
                         cltest::road_name);

} // namespace
