/*
 * tests/client/cllog_e2e_test.cpp
 *    The client's logfile calls against a real instance: by direct connect and through
 *    zylport on native and XDR channels, on a layer of 12,000 features and a registered table
 *    with a row-id column.
 *
 *    records: create (persistent and temporary, layer and table), read by name, owner,
 *           table and descriptor, alter, set type, make name
 *    opening: modes 0 to 3 (-252 for 3 on an existing logfile, mode 2 reports the table)
 *    ids: 10,000 added one by one and in lists with repeats, each held once; lists deleted;
 *           count, sort, read back in batches; the edge cases in one table
 *    combining: the four operations against sets computed here; a result replacing an
 *           input; -252, -253, -66
 *    queries: a layer query logging the fids of the rows it fetches (and only those), then a
 *           query restricted to that logfile returning those rows; a logging query of the
 *           layer in load-only mode refused (-77), its logfile empty, while an update of it
 *           naming its logfile runs
 *    envelope: of the listed features under a construct, against the shapes and ST_Extent;
 *           an empty result; no lock of it outlives the command
 *    grants: a second user reads after 192 and changes nothing; 193 leaves no direct grant
 *    missing: (every road) a delete of a name no logfile has answers -43 and changes nothing;
 *           a copy or a combination onto an existing name still replaces it
 *    durability: a client killed right after a close; a failing delete after written batches;
 *           temporary logfiles go with their connection, and only with theirs; a descriptor
 *           read in batches outlives the commits of the commands between them
 */
#include "tests/client/cllog_e2e_fixture.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace {

using namespace loge2e;

std::set<int32_t> as_set(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }

std::vector<int32_t> sorted(std::set<int32_t> s) { return {s.begin(), s.end()}; }

// n distinct random ids of 1 .. top from seed.
std::set<int32_t> random_ids(uint32_t seed, size_t n, int32_t top)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> pick(1, top);
    std::set<int32_t> out;
    while (out.size() < n)
        out.insert(pick(rng));
    return out;
}

// A logfile holding exactly ids (made anew).
void make_logfile(VX_CONNECTION c, const std::string& name, const std::set<int32_t>& ids)
{
    VX_log_delete(c, name.c_str());
    const int32_t fd = open_log(c, name, VX_LOG_CREATE);
    ASSERT_GT(fd, 0);
    const std::vector<int32_t> v(ids.begin(), ids.end());
    for (size_t at = 0; at < v.size(); at += 1000) {
        const auto n = static_cast<int32_t>(std::min<size_t>(1000, v.size() - at));
        ASSERT_EQ(VX_log_add_id_list(c, fd, n, v.data() + at), 0);
    }
    ASSERT_EQ(VX_log_close(c, fd), 0);
}

using LogE2e = LogRoads;

TEST_P(LogE2e, RecordsCreatedReadListedAlteredAndNamed)
{
    const std::string lay = name("rec_layer"), tab = name("rec_table");
    VX_log_delete(c_, lay.c_str());
    VX_log_delete(c_, tab.c_str());
    ASSERT_EQ(create_logfile(c_, lay, true), 0);
    ASSERT_EQ(create_logfile(c_, tab, false, 1), 0);
    EXPECT_EQ(create_logfile(c_, lay, true), VX_LOGFILE_EXISTS);

    Info got;
    ASSERT_EQ(VX_log_get_by_name(c_, lay.c_str(), got.p), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(got.p), 1);
    int32_t type = 0;
    char table[VX_LOGFILE_NAME_SIZE] = "", column[32] = "";
    ASSERT_EQ(VX_loginfo_get_target_object(got.p, &type, table, column), 0);
    EXPECT_EQ(type, 2);
    EXPECT_NE(std::string(table).find("LG_POINTS"), std::string::npos) << table;
    EXPECT_STRCASEEQ(column, "SHAPE");
    ASSERT_EQ(VX_log_get_by_name(c_, tab.c_str(), got.p), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(got.p), 0);
    ASSERT_EQ(VX_loginfo_get_target_object(got.p, &type, table, column), 0);
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(column, "");

    // The table logfile becomes persistent by its record, then temporary again by its type.
    VX_loginfo_set_persistence(got.p, 1);
    ASSERT_EQ(VX_log_alter(c_, got.p), 0);
    ASSERT_EQ(VX_log_get_by_name(c_, tab.c_str(), got.p), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(got.p), 1);
    EXPECT_EQ(VX_log_set_type(c_, tab.c_str(), 2), 0);
    ASSERT_EQ(VX_log_get_by_name(c_, tab.c_str(), got.p), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(got.p), 0);

    VX_LOGINFO* list = nullptr;
    int32_t n = 0;
    ASSERT_EQ(VX_log_get_by_owner(c_, nullptr, &list, &n), 0);
    int mine = 0;
    for (int32_t i = 0; i < n; ++i) {
        char nm[VX_LOGFILE_NAME_SIZE];
        VX_loginfo_get_name(list[i], nm);
        mine += strcasestr(nm, lay.c_str()) != nullptr || strcasestr(nm, tab.c_str()) != nullptr;
    }
    EXPECT_EQ(mine, 2);
    VX_loginfo_free_list(list, n);
    ASSERT_EQ(VX_log_get_by_table(c_, "", kRowTable, &list, &n), 0);
    EXPECT_GE(n, 1);
    VX_loginfo_free_list(list, n);
    Conn second(roads_->open(GetParam(), true));
    n = -1;
    ASSERT_EQ(VX_log_get_by_owner(second, nullptr, &list, &n), 0) << "a user without logfiles";
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(VX_log_get_by_owner(c_, "NOBODY_HERE", &list, &n), VX_TABLE_NOT_FOUND)
        << "an owner without logfile tables";

    char a[VX_LOGFILE_NAME_SIZE] = "", b[VX_LOGFILE_NAME_SIZE] = "";
    ASSERT_EQ(VX_log_make_name(c_, a), 0);
    ASSERT_EQ(VX_log_make_name(c_, b), 0);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(VX_log_delete(c_, lay.c_str()), 0);
    EXPECT_EQ(VX_log_delete(c_, tab.c_str()), 0);
    EXPECT_EQ(VX_log_get_by_name(c_, lay.c_str(), got.p), VX_LOGFILE_NOT_FOUND);
}

TEST_P(LogE2e, OpeningModes)
{
    const std::string lf = name("modes");
    VX_log_delete(c_, lf.c_str());
    EXPECT_EQ(open_log(c_, lf, VX_LOG_READ), VX_LOGFILE_NOT_FOUND);
    EXPECT_EQ(open_log(c_, lf, VX_LOG_APPEND), VX_LOGFILE_NOT_FOUND);
    const int32_t w = open_log(c_, lf, VX_LOG_WRITE, 1); // created, persistent
    ASSERT_GT(w, 0);
    ASSERT_EQ(VX_log_add_id(c_, w, 5), 0);
    ASSERT_EQ(VX_log_close(c_, w), 0);
    EXPECT_EQ(open_log(c_, lf, VX_LOG_CREATE), VX_LOGFILE_EXISTS);

    char table[VX_LOGFILE_NAME_SIZE] = "overwritten";
    int32_t fd = 0;
    ASSERT_EQ(VX_log_open(c_, lf.c_str(), table, VX_LOG_APPEND, 0, &fd), 0);
    EXPECT_NE(strcasestr(table, "LG_POINTS"), nullptr) << table;
    Info open_info;
    ASSERT_EQ(VX_log_get_open_log_info(c_, fd, open_info.p), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(open_info.p), 1) << "type 1 made it persistent";
    ASSERT_EQ(VX_log_add_id(c_, fd, 6), 0);
    EXPECT_EQ(VX_log_count(c_, fd), 2);
    ASSERT_EQ(VX_log_close(c_, fd), 0);
    EXPECT_EQ(VX_log_close(c_, fd), VX_LOGFILE_NOT_OPEN);

    // Mode 1 on an existing logfile starts it empty; mode 0 reads.
    const int32_t again = open_log(c_, lf, VX_LOG_WRITE);
    ASSERT_GT(again, 0);
    ASSERT_EQ(VX_log_add_id(c_, again, 9), 0);
    ASSERT_EQ(VX_log_close(c_, again), 0);
    EXPECT_EQ(read_all(c_, lf), std::vector<int32_t>({9}));
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

TEST_P(LogE2e, TenThousandIdsEachHeldOnce)
{
    const std::string lf = name("ten_thousand");
    VX_log_delete(c_, lf.c_str());
    const int32_t fd = open_log(c_, lf, VX_LOG_CREATE);
    ASSERT_GT(fd, 0);
    std::vector<int32_t> order(10000);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int32_t i = 0; i < 1500; ++i)
        ASSERT_EQ(VX_log_add_id(c_, fd, order[static_cast<size_t>(i)]), 0);
    // Lists of 1000 new ids, each with repeats of its own and of ids already present.
    for (size_t at = 1500; at < order.size(); at += 1000) {
        std::vector<int32_t> list(order.begin() + static_cast<long>(at),
                                  order.begin() + static_cast<long>(std::min(at + 1000, order.size())));
        const size_t fresh = list.size();
        for (size_t k = 0; k < 50; ++k) {
            list.push_back(list[k * 7 % fresh]);
            list.push_back(order[k * 13 % at]);
        }
        ASSERT_EQ(VX_log_add_id_list(c_, fd, static_cast<int32_t>(list.size()), list.data()), 0);
    }
    EXPECT_EQ(VX_log_count(c_, fd), 10000);
    std::set<int32_t> expected(order.begin(), order.end());
    // Deletions: two lists, one naming ids absent from the logfile as well.
    std::vector<int32_t> gone = {order[0], order[1], order[2], 20001, 20002};
    for (size_t k = 100; k < 400; ++k)
        gone.push_back(order[k]);
    ASSERT_EQ(VX_log_delete_id_list(c_, fd, static_cast<int32_t>(gone.size()), gone.data()), 0);
    for (int32_t g : gone)
        expected.erase(g);
    ASSERT_EQ(VX_log_close(c_, fd), 0);

    Info info;
    ASSERT_EQ(VX_log_get_by_name(c_, lf.c_str(), info.p), 0);
    EXPECT_EQ(VX_log_count_ids(c_, info.p), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(VX_log_sort(c_, lf.c_str()), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(read_all(c_, lf), sorted(expected)) << "each id once, in order";

    // 5,000 in one call arrive whole; the rest ends the logfile.
    int32_t rfd = 0;
    ASSERT_EQ(VX_log_open_log(c_, info.p, 0, &rfd), 0);
    std::vector<int32_t> ids(10000);
    int32_t n = 0;
    EXPECT_EQ(VX_log_get_id_list(c_, rfd, 5000, &n, ids.data()), 0);
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(VX_log_get_id_list(c_, rfd, 10000, &n, ids.data()), VX_STREAM_FINISHED);
    EXPECT_EQ(n, static_cast<int32_t>(expected.size()) - 5000);
    EXPECT_EQ(VX_log_get_id_list(c_, rfd, 10, &n, ids.data()), VX_STREAM_FINISHED);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(VX_log_close(c_, rfd), 0);
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

TEST_P(LogE2e, EdgeCases)
{
    const std::string three = name("three"), empty = name("empty"), other = name("other");
    const std::string result = name("edge_result");
    VX_log_delete(c_, result.c_str());
    make_logfile(c_, three, {4, 5, 6});
    make_logfile(c_, empty, {});
    make_logfile(c_, other, {7});
    Info info;
    ASSERT_EQ(VX_log_get_by_name(c_, three.c_str(), info.p), 0);
    auto read = [&](int32_t max, int32_t* n) {
        int32_t fd = 0, ids[10] = {};
        EXPECT_EQ(VX_log_open_log(c_, info.p, 0, &fd), 0);
        const int32_t rc = VX_log_get_id_list(c_, fd, max, n, ids);
        VX_log_close(c_, fd);
        return rc;
    };
    int32_t n10 = -1, n3 = -1, fd_read = 0;
    ASSERT_EQ(VX_log_open_log(c_, info.p, 0, &fd_read), 0);
    const int32_t id = 8;
    struct Case {
        const char* what;
        int32_t rc, expected;
    } cases[] = {
        {"3 ids, maximum 10", read(10, &n10), VX_STREAM_FINISHED},
        {"3 ids, maximum 3", read(3, &n3), 0},
        {"copy onto itself", VX_log_copy(c_, three.c_str(), three.c_str()), 0},
        {"sort of an open logfile", VX_log_sort(c_, three.c_str()), VX_LOGFILE_IS_OPEN},
        {"sort", VX_log_sort(c_, other.c_str()), 1},
        {"empty intersection", VX_log_combine(c_, other.c_str(), empty.c_str(), result.c_str(), 1), 0},
        {"onto an existing logfile", VX_log_combine(c_, other.c_str(), empty.c_str(), result.c_str(), 2), VX_LOGFILE_EXISTS},
        {"type 3", VX_log_set_type(c_, three.c_str(), 3), VX_INVALID_PARAM_VALUE},
        {"add through a reading descriptor", VX_log_add_id_list(c_, fd_read, 1, &id), VX_NO_LOGFILE_ACCESS},
        {"descriptor never opened", VX_log_add_id(c_, 99999, 1), VX_LOGFILE_NOT_OPEN},
        {"count of no descriptor", VX_log_count(c_, 99999), VX_LOGFILE_NOT_OPEN},
        {"missing logfile", VX_log_get_by_name(c_, name("none").c_str(), info.p), VX_LOGFILE_NOT_FOUND},
        {"delete of an open logfile", VX_log_delete(c_, three.c_str()), VX_LOGFILE_IS_OPEN},
        {"list of an empty id list", VX_log_add_id_list(c_, fd_read, 0, &id), 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.rc, k.expected) << k.what;
    EXPECT_EQ(n10, 3);
    EXPECT_EQ(n3, 3);
    EXPECT_EQ(VX_log_close(c_, fd_read), 0);
    EXPECT_EQ(read_all(c_, three), std::vector<int32_t>({4, 5, 6})) << "the type 3 left it";
    EXPECT_TRUE(read_all(c_, result).empty());
    for (const std::string& lf : {three, empty, other, result})
        EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

TEST_P(LogE2e, CombiningEqualsTheSetsComputedHere)
{
    const std::string a = name("set_a"), b = name("set_b"), r = name("set_r");
    const std::set<int32_t> sa = random_ids(11, 10000, 30000), sb = random_ids(12, 10000, 30000);
    make_logfile(c_, a, sa);
    make_logfile(c_, b, sb);
    std::set<int32_t> expect[5];
    std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(expect[1], expect[1].end()));
    std::set_union(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(expect[2], expect[2].end()));
    std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::inserter(expect[3], expect[3].end()));
    std::set_symmetric_difference(sa.begin(), sa.end(), sb.begin(), sb.end(),
                                  std::inserter(expect[4], expect[4].end()));
    for (int32_t op = 1; op <= 4; ++op) {
        SCOPED_TRACE(op);
        VX_log_delete(c_, r.c_str());
        EXPECT_EQ(VX_log_combine(c_, a.c_str(), b.c_str(), r.c_str(), op),
                  static_cast<int32_t>(expect[op].size()));
        EXPECT_EQ(as_set(read_all(c_, r)), expect[op]);
    }
    EXPECT_EQ(VX_log_combine(c_, a.c_str(), b.c_str(), r.c_str(), 1), VX_LOGFILE_EXISTS);
    const int32_t fd = open_log(c_, b, VX_LOG_READ);
    EXPECT_EQ(VX_log_combine(c_, a.c_str(), b.c_str(), a.c_str(), 1), VX_LOGFILE_IS_OPEN);
    VX_log_close(c_, fd);
    // The result replaces an input.
    EXPECT_EQ(VX_log_combine(c_, a.c_str(), b.c_str(), a.c_str(), 3),
              static_cast<int32_t>(expect[3].size()));
    EXPECT_EQ(as_set(read_all(c_, a)), expect[3]);
    // A table logfile does not combine with a layer logfile.
    const std::string t = name("set_t");
    VX_log_delete(c_, t.c_str());
    ASSERT_EQ(create_logfile(c_, t, true, 1), 0);
    VX_log_delete(c_, r.c_str());
    EXPECT_EQ(VX_log_combine(c_, a.c_str(), t.c_str(), r.c_str(), 2), VX_INVALID_PARAM_VALUE);
    for (const std::string& lf : {a, b, r, t})
        VX_log_delete(c_, lf.c_str());
}

// The business ids a query of lg_points' ids and shapes returns (the logfile restricting it when
// named, the fids of its rows logged to log_fd when above 0).
// The ids a query of the layer fetches; a log_fd names its logfile before the query's set-up
// (or after it, with log_after_setup).
std::set<int32_t> queried_ids(VX_CONNECTION c, const char* where, const std::string& logfile = "",
                              int32_t log_fd = 0, int16_t column_count = 2,
                              bool log_after_setup = false)
{
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    char table[] = "lg_points";
    char* tables[] = {table};
    std::string clause = where;
    VX_SQL_CONSTRUCT construct{1, tables, clause.data()};
    const char* columns[] = {"ID", "SHAPE"};
    std::set<int32_t> ids;
    if (log_fd > 0 && !log_after_setup) { /* the query's set-up takes it along */
        EXPECT_EQ(VX_stream_set_logfile(s, log_fd, 0), 0) << s->error.err_msg1;
    }
    const int32_t rc = logfile.empty()
                           ? VX_stream_query(s, column_count, columns, &construct)
                           : VX_stream_query_logfile(s, logfile.c_str(), 1, columns, &construct);
    EXPECT_EQ(rc, 0) << s->error.err_msg1;
    if (log_fd > 0 && log_after_setup) { /* the execution takes it along */
        EXPECT_EQ(VX_stream_set_logfile(s, log_fd, 0), 0) << s->error.err_msg1;
    }
    EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
    int32_t fetched = 0;
    while ((fetched = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        ids.insert(id);
    }
    EXPECT_EQ(fetched, VX_STREAM_FINISHED) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_free(s), 0);
    return ids;
}

TEST_P(LogE2e, AQueryLogsItsRowsAndAnotherReadsThemBack)
{
    const std::string lf = name("fetched");
    VX_log_delete(c_, lf.c_str());
    const int32_t fd = open_log(c_, lf, VX_LOG_CREATE);
    ASSERT_GT(fd, 0);
    const std::set<int32_t> first = queried_ids(c_, "id % 7 = 3 AND id < 3000", "", fd);
    ASSERT_EQ(VX_log_close(c_, fd), 0);
    std::set<int32_t> expected_fids, expected_ids;
    for (const auto& [fid, f] : by_fid())
        if (f.id % 7 == 3 && f.id < 3000) {
            expected_fids.insert(fid);
            expected_ids.insert(f.id);
        }
    EXPECT_EQ(first, expected_ids);
    EXPECT_EQ(as_set(read_all(c_, lf)), expected_fids) << "the fids of the fetched rows";
    /* restricted to the logfile, a wider where clause gives back those rows and no others */
    EXPECT_EQ(queried_ids(c_, "id < 2000", lf), [&] {
        std::set<int32_t> below;
        for (int32_t id : expected_ids)
            if (id < 2000)
                below.insert(id);
        return below;
    }());
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

// A layer logfile holds fids: a query that does not select the shape still logs its rows' fids,
// whether the logfile is named before the query's set-up or between it and the execution.
TEST_P(LogE2e, AQueryWithoutTheShapeLogsItsRowsFids)
{
    for (const bool after_setup : {false, true}) {
        SCOPED_TRACE(after_setup ? "logfile named after the set-up" : "logfile named before");
        const std::string lf = name(after_setup ? "fetched_ids_late" : "fetched_ids");
        VX_log_delete(c_, lf.c_str());
        const int32_t fd = open_log(c_, lf, VX_LOG_CREATE);
        ASSERT_GT(fd, 0);
        const std::set<int32_t> got =
            queried_ids(c_, "id % 11 = 5 AND id < 3000", "", fd, 1, after_setup);
        ASSERT_EQ(VX_log_close(c_, fd), 0);
        std::set<int32_t> expected_fids, expected_ids;
        for (const auto& [fid, f] : by_fid())
            if (f.id % 11 == 5 && f.id < 3000) {
                expected_fids.insert(fid);
                expected_ids.insert(f.id);
            }
        EXPECT_EQ(got, expected_ids);
        EXPECT_EQ(as_set(read_all(c_, lf)), expected_fids);
        EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
    }
}

// Switches the logged layer's I/O mode (1 load-only, 0 normal); its code.
int32_t set_load_mode(VX_CONNECTION c, int32_t load_only)
{
    VX_LAYERINFO info = nullptr;
    int32_t rc = VX_layerinfo_create(nullptr, &info);
    if (rc == 0)
        rc = VX_layer_get_info(c, kLayerTable, "shape", info);
    if (rc == 0)
        rc = VX_layerinfo_set_load_mode(info, load_only);
    if (rc == 0)
        rc = VX_layer_alter(c, info);
    VX_layerinfo_free(info);
    return rc;
}

// A layer in load-only mode logs no query's rows: a query of it with an automatic log of its
// fids, which selects no shape, is refused with -77 (when the log is named or when the query
// is set up) and the logfile stays empty.
TEST_P(LogE2e, AQueryLoggingALoadOnlyLayerIsRefusedAndLogsNothing)
{
    const std::string lf = name("load_only");
    VX_log_delete(c_, lf.c_str());
    const int32_t fd = open_log(c_, lf, VX_LOG_CREATE);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(set_load_mode(c_, 1), 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    char table[] = "lg_points";
    char* tables[] = {table};
    std::string clause = "id < 3000";
    VX_SQL_CONSTRUCT construct{1, tables, clause.data()};
    const char* columns[] = {"ID"};
    int32_t rc = VX_stream_set_logfile(s, fd, 0);
    if (rc == 0)
        rc = VX_stream_query(s, 1, columns, &construct);
    if (rc == 0)
        rc = VX_stream_execute(s);
    EXPECT_EQ(rc, VX_LOAD_ONLY_LAYER) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_free(s), 0);
    EXPECT_EQ(VX_log_close(c_, fd), 0);
    EXPECT_EQ(set_load_mode(c_, 0), 0); /* the other cases query the layer in normal mode */
    EXPECT_TRUE(read_all(c_, lf).empty());
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

// Load-only mode keeps queries from logging, not writes: an update of the layer's attributes
// that names its logfile runs and changes its rows. An update under a where clause logs rows
// only into a logfile of a table's rows, so this feature-id logfile stays empty.
TEST_P(LogE2e, AnUpdateLoggingALoadOnlyLayerRuns)
{
    const std::string lf = name("load_only_update");
    VX_log_delete(c_, lf.c_str());
    const int32_t fd = open_log(c_, lf, VX_LOG_CREATE);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(set_load_mode(c_, 1), 0);
    const char* where = "id % 97 = 1 AND id < 3000";
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_, &s), 0);
    const char* name_column[] = {"NAME"};
    int32_t rc = VX_stream_update_table(s, kLayerTable, 1, name_column, where);
    if (rc == 0)
        rc = VX_stream_set_logfile(s, fd, 0);
    if (rc == 0)
        rc = VX_stream_set_string(s, 1, "updated");
    if (rc == 0)
        rc = VX_stream_execute(s);
    EXPECT_EQ(rc, 0) << s->error.err_msg1;
    EXPECT_EQ(VX_stream_free(s), 0);
    EXPECT_EQ(VX_log_close(c_, fd), 0);
    EXPECT_EQ(set_load_mode(c_, 0), 0); /* the other cases query the layer in normal mode */
    const int expected = static_cast<int>(std::count_if(
        features().begin(), features().end(),
        [](const Feature& f) { return f.id % 97 == 1 && f.id < 3000; }));
    ASSERT_GT(expected, 0);
    EXPECT_EQ(rows_of("SELECT 1 FROM zyltest.lg_points WHERE name = 'updated'"), expected);
    EXPECT_TRUE(read_all(c_, lf).empty());
    run_sql(std::string("UPDATE zyltest.lg_points SET name = 'point ' || id WHERE ") + where);
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

// The envelope in coordinate units of the features of fids whose business id passes keep.
VX_ENVELOPE envelope_of(const std::set<int32_t>& fids, bool (*keep)(int32_t))
{
    VX_ENVELOPE e{1e300, 1e300, -1e300, -1e300};
    for (int32_t fid : fids) {
        const Feature& f = by_fid().at(fid);
        if (!keep(f.id))
            continue;
        e.minx = std::min(e.minx, f.x / kUnits);
        e.miny = std::min(e.miny, f.y / kUnits);
        e.maxx = std::max(e.maxx, (f.x + f.side) / kUnits);
        e.maxy = std::max(e.maxy, (f.y + f.side) / kUnits);
    }
    return e;
}

TEST_P(LogE2e, EnvelopeOfTheListedFeatures)
{
    const std::string lf = name("extent");
    std::set<int32_t> fids;
    for (const auto& [fid, f] : by_fid())
        if (f.id % 5 == 1)
            fids.insert(fid);
    make_logfile(c_, lf, fids);
    char table[] = "lg_points";
    char* tables[] = {table};
    char where[] = "lg_points.id < 6000";
    VX_SQL_CONSTRUCT construct{1, tables, where};
    VX_ENVELOPE e{};
    double minz = -1, maxz = -1;
    ASSERT_EQ(VX_log_calculate_extent(c_, lf.c_str(), &e, &minz, &maxz, &construct), 0)
        << c_.c->error.err_msg1;
    const VX_ENVELOPE want = envelope_of(fids, [](int32_t id) { return id < 6000; });
    EXPECT_NEAR(e.minx, want.minx, 1e-6);
    EXPECT_NEAR(e.miny, want.miny, 1e-6);
    EXPECT_NEAR(e.maxx, want.maxx, 1e-6);
    EXPECT_NEAR(e.maxy, want.maxy, 1e-6);
    const std::string gis = cltest::query_text(
        "SELECT concat_ws(' ', ST_XMin(x), ST_YMin(x), ST_XMax(x), ST_YMax(x)) FROM (SELECT "
        "ST_Extent(g) x FROM zyltest.lg_points_gis WHERE id % 5 = 1 AND id < 6000) t");
    double g[4] = {};
    ASSERT_EQ(std::sscanf(gis.c_str(), "%lf %lf %lf %lf", &g[0], &g[1], &g[2], &g[3]), 4) << gis;
    EXPECT_NEAR(e.minx, g[0], 1e-6);
    EXPECT_NEAR(e.miny, g[1], 1e-6);
    EXPECT_NEAR(e.maxx, g[2], 1e-6);
    EXPECT_NEAR(e.maxy, g[3], 1e-6);
    EXPECT_DOUBLE_EQ(minz, maxz) << "a layer without Z has an empty Z range";

    // Nothing listed passes: the code alone, and the next call reads its own reply.
    char none[] = "lg_points.id < 0";
    VX_SQL_CONSTRUCT nothing{1, tables, none};
    EXPECT_EQ(VX_log_calculate_extent(c_, lf.c_str(), &e, nullptr, nullptr, &nothing),
              VX_STREAM_FINISHED);
    EXPECT_EQ(VX_log_sort(c_, lf.c_str()), static_cast<int32_t>(fids.size()));

    // The client idles after the command: another session's truncate does not wait on it.
    ASSERT_EQ(VX_log_calculate_extent(c_, lf.c_str(), &e, nullptr, nullptr, nullptr), 0);
    zyltest::PgConn other(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(other.get(), ("BEGIN; SET LOCAL lock_timeout = '5s'; TRUNCATE " +
                                             layer_tables() + "; ROLLBACK")
                                                .c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(other.get());
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

TEST_P(LogE2e, GrantsLetASecondUserReadButNotChange)
{
    const std::string lf = name("shared");
    make_logfile(c_, lf, {1, 2, 3});
    const std::string full = "ZYLTEST." + lf;
    /* what an earlier road's grant left: the way into the schema stays after a revoke */
    run_sql(std::string("REVOKE USAGE ON SCHEMA zyltest FROM ") + kSecondUser);
    Conn second(roads_->open(GetParam(), true));
    ASSERT_NE(second.c, nullptr);
    std::string owner = "ZYLTEST";
    VX_LOGINFO* list = nullptr;
    int32_t n = 0;
    Info info;
    EXPECT_NE(VX_log_get_by_name(second, full.c_str(), info.p), 0) << "before the grant";

    ASSERT_EQ(VX_log_grant_access(c_, owner.c_str(), kSecondUser), 0) << c_.c->error.err_msg1;
    ASSERT_EQ(VX_log_get_by_owner(second, owner.c_str(), &list, &n), 0);
    EXPECT_GE(n, 1);
    VX_loginfo_free_list(list, n);
    EXPECT_EQ(read_all(second, full), std::vector<int32_t>({1, 2, 3}));
    auto refusals = [&] {
        EXPECT_EQ(open_log(second, full, VX_LOG_APPEND), VX_NO_LOGFILE_ACCESS);
        EXPECT_EQ(VX_log_delete(second, full.c_str()), VX_NO_LOGFILE_ACCESS);
        ASSERT_EQ(VX_log_get_by_name(second, full.c_str(), info.p), 0);
        EXPECT_EQ(VX_log_alter(second, info.p), VX_NO_LOGFILE_ACCESS);
        EXPECT_EQ(VX_log_grant_access(second, owner.c_str(), kSecondUser), VX_NO_LOGFILE_ACCESS);
    };
    refusals();

    ASSERT_EQ(VX_log_revoke_access(c_, owner.c_str(), kSecondUser), 0);
    EXPECT_EQ(rows_of(std::string("SELECT 1 FROM information_schema.role_table_grants WHERE "
                                  "grantee = '") + kSecondUser + "' AND table_schema = 'zyltest' "
                                  "AND table_name IN ('zyl_logfiles', 'zyl_logfile_data')"),
              0);
    refusals();
    EXPECT_EQ(VX_log_grant_access(c_, "bad;name", kSecondUser), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_log_grant_access(c_, owner.c_str(), "x' OR '1"), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

// In a child process: runs work on a connection of the road, reports its code on a pipe and
// waits to be killed; the parent kills it once the code arrived. The code, or -1.
int32_t run_and_kill(Roads* roads, const std::string& road,
                     const std::function<int32_t(VX_CONNECTION)>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        VX_CONNECTION c = roads->open(road);
        int32_t rc = c != nullptr ? work(c) : -2;
        if (write(fds[1], &rc, sizeof rc) != sizeof rc)
            _exit(3);
        for (;;)
            pause();
    }
    close(fds[1]);
    int32_t rc = -1;
    if (read(fds[0], &rc, sizeof rc) != sizeof rc)
        rc = -1;
    close(fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return rc;
}

// The ids of name as a new connection of the road counts them (the code on a failure); the
// logfile is deleted then.
int32_t count_anew(Roads* roads, const std::string& road, const std::string& name)
{
    Conn fresh(roads->open(road));
    Info info;
    int32_t rc = VX_log_get_by_name(fresh, name.c_str(), info.p);
    if (rc == 0)
        rc = VX_log_count_ids(fresh, info.p);
    VX_log_delete(fresh, name.c_str());
    return rc;
}

TEST_P(LogE2e, AClientKilledRightAfterTheCloseKeepsItsIds)
{
    const std::string lf = name("killed");
    VX_log_delete(c_, lf.c_str());
    const int32_t rc = run_and_kill(roads_, GetParam(), [&](VX_CONNECTION c) {
        const int32_t fd = open_log(c, lf, VX_LOG_CREATE, 1);
        if (fd <= 0)
            return fd;
        std::vector<int32_t> ids(10000);
        std::iota(ids.begin(), ids.end(), 1);
        for (size_t at = 0; at < ids.size(); at += 2500)
            if (int32_t r = VX_log_add_id_list(c, fd, 2500, ids.data() + at))
                return r;
        return VX_log_close(c, fd);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count_anew(roads_, GetParam(), lf), 10000);
}

TEST_P(LogE2e, AFailingDeleteLosesNoWrittenBatch)
{
    const std::string lf = name("batches");
    VX_log_delete(c_, lf.c_str());
    const int32_t fd = open_log(c_, lf, VX_LOG_CREATE, 1);
    ASSERT_GT(fd, 0);
    std::vector<int32_t> ids(250);
    std::iota(ids.begin(), ids.end(), 1);
    ASSERT_EQ(VX_log_add_id_list(c_, fd, 250, ids.data()), 0);
    // A deletion the server refuses after its reads (a negative count) and one on another
    // connection's descriptor space.
    CHANLSYS* ch = nullptr;
    ASSERT_EQ(VXS_connection_get_chanlsys(c_, &ch), 0);
    ASSERT_EQ(VXS_srvr_command(ch, 159), 0);
    ASSERT_EQ(CH_write_long(ch, fd), 0);
    ASSERT_EQ(CH_write_long(ch, -1), 0);
    ASSERT_EQ(CH_flush(ch), 0);
    int32_t code = 0;
    ASSERT_EQ(CH_read_long(ch, &code), 0);
    EXPECT_EQ(code, VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_log_delete_id_list(c_, fd + 1000, 3, ids.data()), VX_LOGFILE_NOT_OPEN);
    ASSERT_EQ(VX_log_close(c_, fd), 0);
    EXPECT_EQ(count_anew(roads_, GetParam(), lf), 250);
}

TEST_P(LogE2e, TemporaryLogfilesGoWithTheirConnectionOnly)
{
    constexpr int kHolders = 8;
    std::vector<std::unique_ptr<Conn>> holders;
    for (int k = 0; k < kHolders - 1; ++k) {
        holders.push_back(std::make_unique<Conn>(roads_->open(GetParam())));
        ASSERT_NE(holders.back()->c, nullptr);
        const std::string lf = name("temp_" + std::to_string(k));
        VX_log_delete(*holders.back(), lf.c_str());
        ASSERT_EQ(create_logfile(*holders.back(), lf, false), 0);
    }
    const std::string killed = name("temp_killed");
    VX_log_delete(c_, killed.c_str());
    EXPECT_EQ(run_and_kill(roads_, GetParam(),
                           [&](VX_CONNECTION c) { return create_logfile(c, killed, false); }),
              0);
    // A connection that starts now clears what dead connections left; the living keep theirs.
    Conn late(roads_->open(GetParam()));
    Info info;
    for (int k = 0; k < kHolders - 1; ++k)
        EXPECT_EQ(VX_log_get_by_name(*holders[static_cast<size_t>(k)],
                                     name("temp_" + std::to_string(k)).c_str(), info.p),
                  0)
            << k;
    // A connection that ends takes its temporary logfiles along.
    const std::string first = name("temp_0");
    holders.front().reset();
    EXPECT_TRUE(svrclient::wait_until([&] {
        return VX_log_get_by_name(late, first.c_str(), info.p) == VX_LOGFILE_NOT_FOUND;
    }, std::chrono::seconds(20)));
    EXPECT_EQ(VX_log_get_by_name(late, name("temp_1").c_str(), info.p), 0);
}

TEST_P(LogE2e, AReadingDescriptorOutlivesTheCommitsOfOtherCommands)
{
    const std::string a = name("read_long"), b = name("written_meanwhile");
    std::set<int32_t> ids;
    for (int32_t i = 1; i <= 3000; ++i)
        ids.insert(i * 3);
    make_logfile(c_, a, ids);
    VX_log_delete(c_, b.c_str());
    const int32_t rfd = open_log(c_, a, VX_LOG_READ);
    const int32_t wfd = open_log(c_, b, VX_LOG_CREATE);
    ASSERT_GT(rfd, 0);
    ASSERT_GT(wfd, 0);
    std::vector<int32_t> got, batch(700);
    int32_t rc = 0;
    for (int32_t k = 0; rc == 0; ++k) {
        int32_t n = 0;
        rc = VX_log_get_id_list(c_, rfd, 700, &n, batch.data());
        got.insert(got.end(), batch.begin(), batch.begin() + n);
        std::vector<int32_t> more(500);
        std::iota(more.begin(), more.end(), k * 500 + 1);
        ASSERT_EQ(VX_log_add_id_list(c_, wfd, 500, more.data()), 0) << "a commit between reads";
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << c_.c->error.err_msg1;
    EXPECT_EQ(got, sorted(ids));
    EXPECT_EQ(VX_log_close(c_, rfd), 0);
    EXPECT_EQ(VX_log_close(c_, wfd), 0);
    for (const std::string& lf : {a, b})
        VX_log_delete(c_, lf.c_str());
}

class LogDeleteRoads : public LogRoads {};

TEST_P(LogDeleteRoads, AMissingNameAnswers43AndReplacingStillWorks)
{
    const std::string kept = "ld_kept_" + GetParam(), target = "ld_target_" + GetParam();
    const std::string gone = "ld_gone_" + GetParam();
    make_logfile(c_, kept, {1, 2, 3});
    make_logfile(c_, target, {9});
    VX_log_delete(c_, gone.c_str());
    const int before = rows_of("SELECT 1 FROM zyltest.zyl_logfiles");
    EXPECT_EQ(VX_log_delete(c_, gone.c_str()), VX_LOGFILE_NOT_FOUND);
    EXPECT_EQ(rows_of("SELECT 1 FROM zyltest.zyl_logfiles"), before);
    EXPECT_EQ(as_set(read_all(c_, kept)), std::set<int32_t>({1, 2, 3}));
    /* onto an existing target, which goes first; then onto a missing one */
    EXPECT_EQ(VX_log_copy(c_, kept.c_str(), target.c_str()), 0);
    EXPECT_EQ(as_set(read_all(c_, target)), std::set<int32_t>({1, 2, 3}));
    ASSERT_EQ(VX_log_delete(c_, target.c_str()), 0);
    EXPECT_EQ(VX_log_delete(c_, target.c_str()), VX_LOGFILE_NOT_FOUND);
    EXPECT_EQ(VX_log_copy(c_, kept.c_str(), target.c_str()), 0);
    /* a combination whose result replaces an input deletes its work logfile */
    make_logfile(c_, target, {2});
    EXPECT_EQ(VX_log_combine(c_, kept.c_str(), target.c_str(), kept.c_str(), 3), 2);
    EXPECT_EQ(as_set(read_all(c_, kept)), std::set<int32_t>({1, 3}));
    EXPECT_EQ(rows_of("SELECT 1 FROM zyltest.zyl_logfiles"), before) << "no work logfile left";
    for (const std::string& lf : {kept, target})
        EXPECT_EQ(VX_log_delete(c_, lf.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, LogDeleteRoads,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         road_name);
INSTANTIATE_TEST_SUITE_P(Roads, LogE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"direct", "native", "xdr"})),
                         road_name);

}  // namespace
