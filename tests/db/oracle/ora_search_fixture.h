/*
 * tests/db/oracle/ora_search_fixture.h
 *    The brute force the search tests of the second library compare with: a box filter of a
 *    method (its shape kept alive with it), whether one shape passes it as a stream asking for
 *    no masks tests it, the methods a search is run with, the parts of a search stream the
 *    query set-up fills in and takes back, the shapes a layer query hands out, and the ids a
 *    logging search left in its logfile.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbsrch_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace oratest {

/* A filter of a shape and method, the shape kept alive with it. */
struct Filter {
    zyltest::ShapePtr shape;
    VX_FILTER f{};
};

inline Filter box_filter(const ENVELOPE& b, int32_t method, int32_t truth = 1)
{
    Filter out;
    out.shape = zyltest::make_shape(
        QM_ENTITY_AREA,
        {{b.minx, b.miny}, {b.maxx, b.miny}, {b.maxx, b.maxy}, {b.minx, b.maxy}, {b.minx, b.miny}});
    EXPECT_EQ(QmsNvelop(out.shape.get()), 0);
    out.f.filter_type = VX_SHAPE_FILTER;
    out.f.filter.shape = out.shape.get();
    out.f.method = method;
    out.f.truth = truth;
    return out;
}

/* Whether a decoded shape passes the filter: its envelope, then its shape, each alone. */
inline bool brute_passes(FEATURE_STRUCT* shape, VX_FILTER* filter)
{
    QM_SEARCH_SPEC* specs = nullptr;
    EXPECT_EQ(VXS_generate_feature_specs(1, filter, &specs), 0);
    /* the relation alone, as a stream asking for no masks tests it (an envelope method then
     * needs no geometry) */
    const SPATIAL_FILTER_SET set{1, filter, 0, specs};
    int32_t mask = 0;
    int32_t* masks = &mask;
    FEATURE_ENVELOPE candidate{};
    candidate.fid = static_cast<uint32_t>(shape->fid);
    candidate.envelope = shape->envelope;
    int32_t passed = 0;
    uint32_t id = 0;
    bool pass = VXS_test_envelopes(1, &candidate, &set, &masks, &passed, &id) == 0 && passed == 1;
    if (pass) {
        ENVELOPE e = shape->envelope;
        pass = VXS_test_features(1, shape, &e, 0, &set, &masks, &passed, &id) == 0 && passed == 1;
    }
    VXS_free_feature_specs(1, filter, specs);
    return pass;
}

/* Every filter method a search is compared with the brute force by. */
inline constexpr int32_t kSearchMethods[] = {SM_ENVP,     SM_ENVP_BY_GRID, SM_CP,       SM_LCROSS,
                                             SM_COMMON,   SM_CP_OR_LCROSS, SM_ET_OR_AI, SM_AI,
                                             SM_AI_NO_ET, SM_PC,           SM_SC,       SM_PC_NO_ET,
                                             SM_SC_NO_ET, SM_PIP,          SM_IDENTICAL};

/* What the query set-up leaves in a stream for a search of kind on layer: window w, the filter
 * (or none) and the feature the rows are delivered into. */
inline void set_search(DB_STREAM* raw, LAYER* layer, int32_t kind, const ENVELOPE& w,
                       VX_FILTER* filter, FEATURE_STRUCT* feature)
{
    raw->layer = layer;
    raw->query_kind = kind;
    raw->envelope_filter = 1;
    raw->search_envelope = w;
    raw->num_filters = filter != nullptr ? 1 : 0;
    raw->filters = filter;
    raw->feature = feature;
}

/* The attribute part of a search that selects id of a table (from, "from <table> ") under a
 * condition (none when empty). */
inline void select_ids(DB_STREAM* raw, const std::string& from, const std::string& where)
{
    raw->attribute_query = 1;
    raw->select_list = strdup("select id ");
    raw->base_from_list = strdup(from.c_str());
    raw->where_text = strdup(where.empty() ? "" : (" where (" + where + ")").c_str());
    raw->num_columns = 1;
    raw->column_defs = static_cast<VX_COLUMN_DEF*>(std::calloc(1, sizeof(VX_COLUMN_DEF)));
    raw->column_defs[0] = VX_COLUMN_DEF{"id", VX_INTEGER_TYPE, 4, 0, 1, 0};
}

/* What a search hands over with each row: the business id and its indicator of the attribute
 * row (kinds with attributes), and the filter's mask (-7 where none was written). */
struct SearchRow {
    int32_t id;
    int16_t ind;
    int32_t mask;
};

/* The search on s as a server reads it: each list tested, each accepted candidate delivered
 * into s->feature (with its attribute row when attributes) and handed to row, until
 * stop_after rows are in at the end of a list. The code that ended it. */
inline int run_search(DB_STREAM* s, bool attributes,
                      const std::function<void(const SearchRow&)>& row,
                      size_t stop_after = SIZE_MAX)
{
    size_t delivered = 0;
    int rc = db_stream_init_search(s);
    EXPECT_EQ(rc, 0) << DB_stream_get_error(s)->err_msg1;
    while (rc == 0 && delivered < stop_after) {
        rc = db_get_spix_fidlist(s);
        if (rc != 0)
            break;
        rc = db_search_test_features(s, nullptr);
        if (rc != VX_STREAM_FINISHED)
            break;
        rc = 0;
        for (;;) {
            SearchRow r{0, 0, -7};
            if (attributes) {
                /* the id into its column, a shape column's indicator alone */
                const auto n = static_cast<size_t>(std::max<int16_t>(s->num_columns, 1));
                std::vector<void*> values(n, nullptr);
                std::vector<int16_t> ind(n, 0);
                size_t id = 0;
                while (id + 1 < n && s->column_defs[id].zyl_type == VX_SHAPE_TYPE)
                    ++id;
                values[id] = &r.id;
                const int got = db_fetch_search_attr_row(s, values.data(), ind.data());
                if (got == -1)
                    break;
                EXPECT_EQ(got, 0);
                r.ind = ind[id];
            }
            const int next = db_search_next_row(s, &r.mask);
            if (next == VX_STREAM_FINISHED)
                break;
            EXPECT_EQ(next, 0);
            if (next != 0)
                break;
            row(r);
            ++delivered;
        }
    }
    return rc;
}

/* What a search stream borrowed goes back before its close. */
inline void reset_search(DB_STREAM* s)
{
    db_free_search(s);
    if (s->filter_specs != nullptr)
        VXS_free_feature_specs(s->num_filters, s->filters,
                               static_cast<QM_SEARCH_SPEC*>(s->filter_specs));
    s->filter_specs = nullptr;
    s->num_filters = 0;
    s->filters = nullptr;
    s->feature = nullptr;
}

/* A search test's end: its streams reset and closed, then the connection's work committed
 * (ctx may be null when the set-up failed). */
inline void end_searches(std::vector<zyltest::Stream>* streams, DB_CONTEXT* ctx)
{
    for (auto& s : *streams)
        reset_search(s.get());
    streams->clear();
    if (ctx != nullptr)
        db_commit(ctx);
}

/* The fids of the shapes a layer query hands out, as the server runs one on the stream the
 * query set-up prepared (column SHAPE among names, ID an integer): described, constrained by
 * filter and its window (none: null), executed and fetched to its end. A shape handed out
 * twice fails the test. */
inline std::set<int32_t> query_fids(DB_STREAM* s, const std::vector<std::string>& names,
                                    VX_FILTER* filter, const ENVELOPE& window)
{
    std::set<int32_t> found;
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr; /* the stream's */
    EXPECT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr), 0) << s->error.err_msg1;
    EXPECT_EQ(n, static_cast<int16_t>(names.size()));
    if (filter != nullptr) {
        EXPECT_EQ(DB_stream_set_spatial_constraints(s, 1, filter, window, 0), 0)
            << s->error.err_msg1;
    }
    int32_t id = 0;
    zyltest::ShapePtr shape = zyltest::empty_shape();
    std::vector<void*> values;
    for (const std::string& column : names)
        values.push_back(column == "ID" ? static_cast<void*>(&id) : shape.get());
    int rc = DB_stream_execute_query(s, 0, 0, values.data());
    EXPECT_EQ(rc, 0) << s->error.err_msg1;
    std::vector<int16_t> ind(names.size());
    int32_t mask = 0, row = 0;
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values.data(), ind.data(), &mask, &row)) == 0)
        EXPECT_TRUE(found.insert(shape->fid).second) << "twice: " << shape->fid;
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    return found;
}

/* The ids logfile name of schema holds once its descriptor fd is closed and ctx's work
 * committed, read from another connection (look). */
inline std::set<int32_t> closed_logfile_ids(DB_CONTEXT* ctx, PGconn* look,
                                            const std::string& schema, int32_t fd, const char* name)
{
    std::set<int32_t> ids;
    EXPECT_EQ(DB_log_close(ctx, fd), 0);
    EXPECT_EQ(db_commit(ctx), 0);
    LOGFILE got{};
    if (DB_log_get_by_name(ctx, name, &got) != 0) {
        ADD_FAILURE() << "no logfile " << name;
        return ids;
    }
    for (const std::string& v : rows(look, "SELECT zyl_row_id FROM " + schema +
                                               ".zyl_logfile_data WHERE "
                                               "logfile_data_id = " +
                                               std::to_string(got.logfile_data_id)))
        ids.insert(std::atoi(v.c_str()));
    return ids;
}

} // namespace oratest
