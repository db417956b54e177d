/*
 * db/oracle/dbsrch_io.cpp
 *    The grid spatial search of a layer query: its set-up, the search cursor read level by
 *    level into candidate lists, the exact test of the candidates and their delivery with
 *    their attribute rows.
 *
 * INTERFACE ROUTINES
 *    db_stream_init_search, db_get_spix_fidlist, db_search_test_features, db_search_next_row,
 *    db_fetch_search_attr_row, DB_reset_search_query, db_free_search, db_copy_feature_header,
 *    db_stream_get_row_fid
 */
#include "db/oracle/dbsrch_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "db/common/dbansi.h"
#include "db/common/dbcolumn_read.h"
#include "db/oracle/dbarray.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo_search.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

DB_GRID_SEARCH::DB_GRID_SEARCH() = default;

DB_GRID_SEARCH::~DB_GRID_SEARCH()
{
    if (work != nullptr) {
        VXS_comp_feature_free(work);
        QmShapeFree(work);
    }
}

namespace {

bool point_kind(int32_t kind)
{
    return kind == 6 || kind == 7;
}

/* Kinds whose statement carries the query's columns: one candidate a list, read from the
 * cursor's current row. */
bool row_kind(int32_t kind)
{
    return kind == 4 || kind == 7;
}

int32_t map_test(int32_t rc)
{
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

int32_t array_size(const DB_STREAM* s)
{
    return std::clamp(s->spec.max_array_size, 1, DB_STREAM_MAX_ARRAY_SIZE);
}

/* The filters' search specifications, made once per filter set. 0 or -12. */
int ensure_specs(DB_STREAM* s)
{
    if (s->num_filters <= 0 || s->filter_specs != nullptr)
        return 0;
    QM_SEARCH_SPEC* specs = nullptr;
    const int32_t rc = VXS_generate_feature_specs(s->num_filters, s->filters, &specs);
    if (rc != 0)
        return map_test(rc) == VX_OUT_OF_SVMEM ? VX_OUT_OF_SVMEM : rc;
    s->filter_specs = specs;
    return 0;
}

int32_t* result_slot(DB_GRID_SEARCH* g, const DB_STREAM* s, int32_t i)
{
    return s->num_filters > 0 ? g->results.data() + static_cast<size_t>(i) * s->num_filters
                              : nullptr;
}

/* The candidate's envelope against the filters: 1 passes, 0 fails, or an error. */
int envelope_passes(DB_STREAM* s, DB_GRID_SEARCH* g, int32_t i, int32_t fid, const ENVELOPE& e)
{
    if (s->num_filters <= 0)
        return 1;
    int32_t* slot = result_slot(g, s, i);
    std::memset(slot, 0, sizeof(int32_t) * s->num_filters);
    const SPATIAL_FILTER_SET set = db_stream_filter_set(s);
    FEATURE_ENVELOPE candidate{};
    candidate.fid = static_cast<uint32_t>(fid);
    candidate.envelope = e;
    int32_t passed = 0;
    uint32_t id = 0;
    const int32_t rc = VXS_test_envelopes(1, &candidate, &set, &slot, &passed, &id);
    if (rc != 0)
        return map_test(rc);
    return passed == 1 ? 1 : 0;
}

/* The search failed reading its cursor: the text to the debug log and into the stream's
 * second message, the DBMS error already recorded by the cursor. */
int fetch_failed(DB_STREAM* s, const DB_GRID_SEARCH* g, int rc)
{
    db_debug("db_get_spix_fidlist Fetch Error\nSQL Expression:\n << %s >>\n\n", g->text.c_str());
    std::snprintf(s->error.err_msg2, sizeof s->error.err_msg2, "SQL Expression...\n << %s >>\n\n",
                  g->text.c_str());
    return rc == VX_OUT_OF_SVMEM ? rc : VX_DBMS_ERROR;
}

std::string window_key(const DB_GRID_SEARCH* g)
{
    return g->parts.spix_table + " " + std::to_string(g->level) + " " + std::to_string(g->kind) +
           " " + g->parts.from_tables + " " + g->parts.where;
}

double window_area(const ENVELOPE& w)
{
    return (static_cast<double>(w.maxx) - w.minx + 1) * (static_cast<double>(w.maxy) - w.miny + 1);
}

/* Binds the window of the current level. */
int bind_window(DB_STREAM* s, DB_GRID_SEARCH* g, DbCursor* c)
{
    int rc = 0;
    if (g->object) {
        double w[4] = {};
        if (db_object_search_window(s, w) != 0)
            return VX_INVALID_SHAPE;
        for (int32_t k = 0; rc == 0 && k < 4; ++k)
            rc = c->m_SetDouble(k + 1, DBSTATUS_S_OK, w[k]);
        return rc;
    }
    int32_t p[DB_SEARCH_MAX_PARAMETERS];
    db_search_parameters(*g, g->level, s->search_envelope, p);
    for (int32_t k = 0; rc == 0 && k < db_search_parameter_count(g->form); ++k)
        rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, p[k]);
    return rc;
}

/* Moves the cursor to its next row, across levels: 0 a row, -4 after the last level, or the
 * cursor's failure. */
int next_index_row(DB_STREAM* s, DB_GRID_SEARCH* g)
{
    DbCursor* c = g->cursor.get();
    for (;;) {
        int rc;
        if (!g->executed) {
            rc = bind_window(s, g, c);
            if (rc == 0) {
                c->m_SetWindow(window_key(g), window_area(s->search_envelope));
                rc = c->m_ExecuteArray(array_size(s));
            }
            g->executed = 1;
            g->status = DB_SEARCH_OPEN;
        } else {
            rc = c->m_Fetch();
        }
        if (rc != VX_STREAM_FINISHED)
            return rc;
        c->m_CloseRowset();
        g->status = DB_SEARCH_EXHAUSTED;
        if (++g->level >= g->levels) {
            g->status = DB_SEARCH_FINISHED;
            return VX_STREAM_FINISHED;
        }
        g->executed = 0;
    }
}

/* Whether a kind-5 row (its cell and its feature's envelope) is the feature's first cell in
 * the range of the current level. */
bool first_range_cell(const DB_GRID_SEARCH* g, int32_t gx, int32_t gy, const ENVELOPE& e)
{
    const DB_SPIX_RANGE& r = g->ranges[g->level];
    const int32_t size = g->grid[g->level], off = g->offsets[g->level];
    const int32_t x = std::max(e.minx / size + off, r.x1);
    const int32_t y = std::max(e.miny / size + off, r.y1);
    return gx == x && gy == y;
}

/* The compressed points of the row (column first, fid, numofpts, entity, points[, anno_text])
 * into the candidate. 0; -27 points shorter than their header says. */
int read_points(const DB_STREAM* s, DbCursor* c, int32_t first, DB_SEARCH_CANDIDATE* d)
{
    const bool annotation = s->layer != nullptr && (s->layer->eflags & VX_EFLAG_ANNO) != 0;
    int32_t ind = 0;
    c->m_GetInt(first + 1, &ind, &d->numofpts);
    c->m_GetShort(first + 2, &ind, &d->entity);
    const int32_t length = c->m_GetValueLength(first + 3);
    d->points.clear();
    if (length > 0) {
        d->points.resize(static_cast<size_t>(length));
        int32_t got = 0;
        const int rc = c->m_GetBlob(first + 3, length, &ind, &got, d->points.data());
        if (rc != 0)
            return rc;
        FEATURE_STRUCT probe{};
        probe.data = d->points.data();
        probe.data_capacity = length;
        const bool object = db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_SQL;
        const int64_t packed =
            object ? db_sdo_packed_length(d->points.data(), static_cast<size_t>(length)) : 0;
        const int32_t total = object        ? static_cast<int32_t>(packed)
                              : length >= 8 ? VXS_get_compressed_buffer_size(&probe)
                                            : 0;
        if (got != length || total < 8 || total > length)
            return VX_INVALID_SHAPE; /* a header that does not tell the stored length */
        d->points.resize(static_cast<size_t>(total));
    }
    d->has_anno = 0;
    d->anno_text.clear();
    if (annotation && first + 4 <= c->column_count()) {
        char text[VX_ANNO_TEXT_SIZE] = {};
        int32_t got = 0;
        const int rc = c->m_GetBlob(first + 4, VX_ANNO_TEXT_SIZE - 1, &ind, &got, text);
        if (rc != 0)
            return rc;
        if (ind == DBSTATUS_S_OK && got > 0) {
            d->anno_text.assign(text, static_cast<size_t>(got));
            d->has_anno = 1;
        }
    }
    return 0;
}

/* Reads the cursor's current row into candidate i: 1 listed, 0 skipped, or an error. */
int read_index_row(DB_STREAM* s, DB_GRID_SEARCH* g, int32_t i)
{
    DbCursor* c = g->cursor.get();
    const int32_t u = g->user_columns;
    if (static_cast<size_t>(i) >= g->candidates.size())
        g->candidates.resize(static_cast<size_t>(i) + 1);
    DB_SEARCH_CANDIDATE& d = g->candidates[static_cast<size_t>(i)];
    ENVELOPE e{};
    int32_t fid = 0;
    int32_t ind = 0;
    ++g->index_rows;
    if (point_kind(g->kind)) {
        c->m_GetInt(u + 1, &ind, &fid);
        c->m_GetInt(u + 2, nullptr, &e.maxx);
        c->m_GetInt(u + 3, nullptr, &e.maxy);
        e.minx = e.maxx;
        e.miny = e.maxy;
    } else if (g->kind == 5) {
        int32_t gx = 0, gy = 0;
        c->m_GetInt(1, &ind, &fid);
        c->m_GetInt(2, nullptr, &gx);
        c->m_GetInt(3, nullptr, &gy);
        c->m_GetInt(4, nullptr, &e.minx);
        c->m_GetInt(5, nullptr, &e.miny);
        c->m_GetInt(6, nullptr, &e.maxx);
        c->m_GetInt(7, nullptr, &e.maxy);
        if (!first_range_cell(g, gx, gy, e))
            return 0;
    } else if (g->object) {
        /* the stored envelope in layer units: the index gives no system units */
        double v[4] = {};
        int32_t vind[4] = {};
        for (int32_t k = 0; k < 4; ++k)
            c->m_GetDouble(u + 1 + k, &vind[k], &v[k]);
        c->m_GetInt(u + 5, &ind, &fid);
        if (vind[0] != DBSTATUS_S_OK || vind[1] != DBSTATUS_S_OK || vind[2] != DBSTATUS_S_OK ||
            vind[3] != DBSTATUS_S_OK ||
            QmsEnvelopeToSystem(s->layer->coordref, v[0], v[1], v[2], v[3], &e) != 0)
            return 0; /* a row without a usable envelope touches nothing */
    } else {
        c->m_GetInt(u + 1, nullptr, &e.minx);
        c->m_GetInt(u + 2, nullptr, &e.miny);
        c->m_GetInt(u + 3, nullptr, &e.maxx);
        c->m_GetInt(u + 4, nullptr, &e.maxy);
        c->m_GetInt(u + 5, &ind, &fid);
    }
    if (ind != DBSTATUS_S_OK || fid <= 0)
        return 0; /* an index row whose feature is gone */
    int rc = envelope_passes(s, g, i, fid, e);
    if (rc <= 0)
        return rc;
    d.fid = fid;
    d.envelope = e;
    d.numofpts = point_kind(g->kind) ? 1 : 0;
    d.entity = point_kind(g->kind) ? static_cast<int16_t>(QM_ENTITY_POINT) : 0;
    d.points.clear();
    d.has_anno = 0;
    d.converted = 0;
    if (g->kind == 3 || g->kind == 4) {
        rc = read_points(s, c, u + 5, &d);
        if (rc != 0)
            return rc;
    }
    return 1;
}

void copy_anno_text(const DB_STREAM* s, const DB_SEARCH_CANDIDATE& d, FEATURE_STRUCT* shape)
{
    if (shape->anno == nullptr)
        return;
    const size_t n = std::min(d.anno_text.size(), static_cast<size_t>(VX_ANNO_TEXT_SIZE - 1));
    std::memcpy(shape->anno->text, d.anno_text.data(), n);
    shape->anno->text[n] = '\0';
    db_tocpg_inplace(s->context, shape->anno->text);
}

/* The shape a geometry object's exact test converted, kept in its candidate, into shape. */
int kept_shape(const DB_STREAM* s, const DB_SEARCH_CANDIDATE& d, FEATURE_STRUCT* shape)
{
    const auto eflags = static_cast<int32_t>(s->layer->eflags);
    const int32_t rc =
        VXS_comp_feature_alloc_by_size(shape, eflags, static_cast<int32_t>(d.points.size()));
    if (rc != 0)
        return map_test(rc);
    std::memcpy(shape->data, d.points.data(), d.points.size());
    shape->fid = d.fid;
    shape->numofpts = d.numofpts;
    shape->entity = d.entity;
    shape->envelope = d.envelope;
    shape->calc_flags = d.calc_flags;
    shape->eminz = d.eminz;
    shape->emaxz = d.emaxz;
    shape->min_measure = d.min_measure;
    shape->max_measure = d.max_measure;
    shape->area = d.area;
    shape->len = d.len;
    return 0;
}

/* Whether the converted shape of a geometry object can stand for the object in its candidate:
 * the layer's annotation and CAD data are added at each conversion, so those layers convert
 * again. */
bool keeps_converted(const DB_STREAM* s, const DB_GRID_SEARCH* g)
{
    return g->object && (s->layer->eflags & (VX_EFLAG_ANNO | VX_EFLAG_CAD)) == 0;
}

/* The converted shape into its candidate, in place of the packed object. */
void keep_converted(const FEATURE_STRUCT* shape, DB_SEARCH_CANDIDATE& d)
{
    const int32_t n = VXS_get_compressed_buffer_size(shape);
    if (n <= 0 || n > shape->data_capacity)
        return; /* nothing to keep: the fetch converts the object again */
    d.points.assign(shape->data, shape->data + n);
    d.numofpts = shape->numofpts;
    d.entity = shape->entity;
    d.envelope = shape->envelope;
    d.calc_flags = shape->calc_flags;
    d.eminz = shape->eminz;
    d.emaxz = shape->emaxz;
    d.min_measure = shape->min_measure;
    d.max_measure = shape->max_measure;
    d.area = shape->area;
    d.len = shape->len;
    d.converted = 1;
}

/* The shape of candidate d into shape: its compressed points, or the point of a point kind.
 * 0 or -12. */
int candidate_shape(const DB_STREAM* s, const DB_GRID_SEARCH* g, const DB_SEARCH_CANDIDATE& d,
                    FEATURE_STRUCT* shape)
{
    const auto eflags = static_cast<int32_t>(s->layer->eflags);
    int32_t rc;
    if (point_kind(g->kind)) {
        rc = VXS_comp_feature_alloc(shape, 1, eflags, 1);
        if (rc != 0)
            return map_test(rc);
        shape->fid = d.fid;
        shape->numofpts = 1;
        shape->entity = QM_ENTITY_POINT;
        shape->points[0].x = d.envelope.maxx;
        shape->points[0].y = d.envelope.maxy;
        shape->envelope = d.envelope;
        rc = VXS_feature_compress(shape, eflags);
        return map_test(rc);
    }
    if (g->object && d.converted)
        return kept_shape(s, d, shape);
    if (g->object) {
        /* the packed object converted; the row gives its fid and annotation */
        rc = db_sqltype_value_to_feature(const_cast<DB_STREAM*>(s), d.points.data(),
                                         d.points.size(), d.points.empty(), shape);
        if (rc != 0)
            return rc;
        shape->fid = d.fid;
        copy_anno_text(s, d, shape);
        return 0;
    }
    const auto size = static_cast<int32_t>(d.points.size());
    rc = VXS_comp_feature_alloc_by_size(shape, eflags, size > 0 ? size : 8);
    if (rc != 0)
        return map_test(rc);
    if (size > 0)
        std::memcpy(shape->data, d.points.data(), d.points.size());
    shape->fid = d.fid;
    shape->numofpts = size > 0 ? d.numofpts : 0;
    shape->entity = size > 0 ? d.entity : 0;
    shape->envelope = d.envelope;
    shape->area = 0.0;
    shape->len = 0.0;
    shape->eminz = shape->emaxz = 0;
    shape->min_measure = shape->max_measure = 0;
    QmsShapeSetLengthFlag(shape, 0);
    copy_anno_text(s, d, shape);
    return 0;
}

/* Kind 5: the list in fid order (with its result slots), then the features of its fids read
 * from the feature table; a candidate whose feature is gone is rejected. 0 or the cursor's
 * failure. */
int fetch_candidate_features(DB_STREAM* s, DB_GRID_SEARCH* g)
{
    const auto n = static_cast<size_t>(g->count);
    const auto per = static_cast<size_t>(std::max<int16_t>(s->num_filters, 0));
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [g](size_t a, size_t b) { return g->candidates[a].fid < g->candidates[b].fid; });
    std::vector<DB_SEARCH_CANDIDATE> sorted(n);
    std::vector<int32_t> results(n * per);
    std::string list = "{";
    for (size_t i = 0; i < n; ++i) {
        sorted[i] = std::move(g->candidates[order[i]]);
        std::copy_n(g->results.begin() + static_cast<std::ptrdiff_t>(order[i] * per), per,
                    results.begin() + static_cast<std::ptrdiff_t>(i * per));
        list.append(i > 0 ? "," : "").append(std::to_string(sorted[i].fid));
    }
    list += "}";
    for (size_t i = 0; i < n; ++i) {
        g->candidates[i] = std::move(sorted[i]);
        g->candidates[i].points.clear();
    }
    std::copy(results.begin(), results.end(), g->results.begin());
    const bool annotation = (s->layer->eflags & VX_EFLAG_ANNO) != 0;
    const std::string text = "SELECT fid, numofpts, entity, points" +
                             std::string(annotation ? ", anno_text" : "") + " FROM " +
                             g->parts.feature_table + " WHERE fid = ANY ($1::int4[])";
    const DB_PARAM_TYPE type = {VX_STRING_TYPE, static_cast<int32_t>(list.size()) + 1};
    DbCursor c;
    int rc = c.m_Open(s->context, s, DB_CURSOR_DEFAULT);
    if (rc == 0)
        rc = c.m_PrepareWithParams(s->context, s, text.c_str(), 1, &type);
    if (rc == 0)
        rc = c.m_SetString(1, DBSTATUS_S_OK, list.c_str());
    c.m_ReadsOnly(); /* the candidates' features: a read of the feature table alone */
    std::vector<char> found(n, 0);
    for (rc = rc == 0 ? c.m_ExecuteArray(std::max(g->count, 1)) : rc; rc == 0; rc = c.m_Fetch()) {
        int32_t fid = 0;
        c.m_GetInt(1, nullptr, &fid);
        const auto at = std::lower_bound(
            g->candidates.begin(), g->candidates.begin() + static_cast<std::ptrdiff_t>(n), fid,
            [](const DB_SEARCH_CANDIDATE& d, int32_t v) { return d.fid < v; });
        if (at == g->candidates.begin() + static_cast<std::ptrdiff_t>(n) || at->fid != fid)
            continue;
        const int read = read_points(s, &c, 1, &*at);
        if (read != 0)
            return read;
        found[static_cast<size_t>(at - g->candidates.begin())] = 1;
    }
    c.m_Close();
    if (rc != VX_STREAM_FINISHED)
        return fetch_failed(s, g, rc);
    for (size_t i = 0; i < n; ++i)
        if (!found[i])
            g->candidates[i].fid = -1; /* deleted since its index row was read */
    return 0;
}

/* The work shape of the exact tests, set up by the geometry library. 0 or -12. */
int work_shape(const DB_STREAM* s, DB_GRID_SEARCH* g)
{
    if (g->work != nullptr)
        return 0;
    if (QmShapeCreate(s->layer->coordref, &g->work) != 0 || g->work == nullptr) {
        g->work = nullptr;
        return VX_OUT_OF_SVMEM;
    }
    return 0;
}

/* Candidate i's shape against the filters: 1 passes, 0 fails (a shape the test cannot answer
 * for fails too, as in the first library), -12. */
int shape_passes(DB_STREAM* s, DB_GRID_SEARCH* g, int32_t i)
{
    if (s->num_filters <= 0)
        return 1;
    DB_SEARCH_CANDIDATE& d = g->candidates[static_cast<size_t>(i)];
    if (!point_kind(g->kind) && d.points.empty())
        return 0; /* a feature without points touches nothing */
    /* a list of one candidate is tested on the shape it delivers: built once */
    const bool delivered = row_kind(g->kind) && s->feature != nullptr;
    int rc = delivered ? 0 : work_shape(s, g);
    FEATURE_STRUCT* shape = delivered ? s->feature : g->work;
    if (rc == 0)
        rc = candidate_shape(s, g, d, shape);
    if (rc != 0)
        return rc;
    g->prepared = delivered ? i : -1;
    int32_t* slot = result_slot(g, s, i);
    const SPATIAL_FILTER_SET set = db_stream_filter_set(s);
    int32_t passed = 0;
    uint32_t id = 0;
    ENVELOPE e = d.envelope;
    rc = VXS_test_features(1, shape, &e, 1, &set, &slot, &passed, &id);
    if (rc == -999)
        return VX_OUT_OF_SVMEM;
    if (rc != 0 || passed != 1)
        return 0;
    if (!delivered && !d.converted && keeps_converted(s, g))
        keep_converted(shape, d);
    return 1;
}

/* The fids of the list for the fid-list attribute query: the candidates', rejected ones -1. */
int publish_fids(DB_STREAM* s, const DB_GRID_SEARCH* g)
{
    DB_FEATURE_FETCH& f = s->feature_fetch;
    if (f.fids == nullptr) {
        f.fids = static_cast<int32_t*>(std::calloc(DB_STREAM_MAX_ARRAY_SIZE, sizeof(int32_t)));
        if (f.fids == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    const int32_t n = std::min(g->count, DB_STREAM_MAX_ARRAY_SIZE);
    for (int32_t i = 0; i < n; ++i)
        f.fids[i] = g->candidates[static_cast<size_t>(i)].fid;
    f.search_fid_count = n;
    return 0;
}

/* The index of the candidate of fid, from the next index to the end and then once from the
 * start; -1 when the list lacks it. */
int32_t find_candidate(DB_GRID_SEARCH* g, int32_t fid)
{
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = pass == 0 ? g->next : 0; i < (pass == 0 ? g->count : g->next); ++i)
            if (g->candidates[static_cast<size_t>(i)].fid == fid)
                return i;
    }
    return -1;
}

void tm_of(const DBTIMESTAMP& ts, struct tm* out)
{
    const int year = ts.year;
    uint8_t date[DB_ORACLE_DATE_SIZE] = {
        static_cast<uint8_t>(year / 100 + 100), static_cast<uint8_t>(year % 100 + 100),
        static_cast<uint8_t>(ts.month),         static_cast<uint8_t>(ts.day),
        static_cast<uint8_t>(ts.hour + 1),      static_cast<uint8_t>(ts.minute + 1),
        static_cast<uint8_t>(ts.second + 1)};
    db_oracle_date_to_tm(date, out);
}

/* Column k (0-based) of the search cursor's current row into the caller's value. */
int read_attribute(DB_STREAM* s, DbCursor* c, int16_t k, void* value, int16_t* indicator)
{
    const VX_COLUMN_DEF& def = s->column_defs[k];
    const int32_t column = k + 1;
    int32_t ind = DBSTATUS_S_OK;
    if (!db_read_plain_column(c, column, def, value, &ind)) {
        switch (def.zyl_type) {
        case VX_BLOB_TYPE: {
            auto* blob = static_cast<VX_BLOB_INFO*>(value);
            const int32_t whole = c->m_GetValueLength(column);
            const int32_t first = std::min(whole < 0 ? 0 : whole, DB_FIRST_SEGMENT);
            int32_t length = 0;
            const int rc = c->m_GetBlob(column, first, &ind, &length, blob->blob_buffer);
            if (rc != 0)
                return rc;
            blob->blob_length = ind == DBSTATUS_S_OK ? length : 0;
            s->value_sizes != nullptr ? (void)(s->value_sizes[k] = whole < 0 ? 0 : whole) : (void)0;
            break;
        }
        case VX_DATE_TYPE: {
            DBTIMESTAMP ts{};
            c->m_GetDate(column, &ind, &ts);
            if (ind == DBSTATUS_S_OK)
                tm_of(ts, static_cast<struct tm*>(value));
            break;
        }
        case VX_SHAPE_TYPE:
            break; /* the shape comes with the candidate (db_search_next_row) */
        default:
            db_debug("db_fetch_attr_row() Error in converting type = %d\n", def.zyl_type);
            return VX_ATTR_CONVERSION_ERROR;
        }
    }
    *indicator = def.zyl_type == VX_SHAPE_TYPE || ind == DBSTATUS_S_OK ? 2 : 1;
    return 0;
}

/* Prepares the statement of g on a fresh search cursor. */
int prepare_cursor(DB_STREAM* s, DB_GRID_SEARCH* g)
{
    static const DB_PARAM_TYPE kInt = {VX_INTEGER_TYPE, 0};
    static const DB_PARAM_TYPE kTypes[DB_SEARCH_MAX_PARAMETERS] = {kInt, kInt, kInt, kInt, kInt,
                                                                   kInt, kInt, kInt, kInt, kInt};
    static const DB_PARAM_TYPE kDouble = {VX_DOUBLE_TYPE, 0};
    static const DB_PARAM_TYPE kWindow[4] = {kDouble, kDouble, kDouble, kDouble};
    g->cursor.reset(new (std::nothrow) DbCursor());
    if (g->cursor == nullptr)
        return VX_OUT_OF_SVMEM;
    DbCursor* c = g->cursor.get();
    /* kind 1: the search keeps fetching while other streams of the connection commit */
    int rc = c->m_Open(s->context, s, DB_CURSOR_DEFAULT);
    if (rc == 0)
        rc = g->object ? c->m_PrepareWithParams(s->context, s, g->text.c_str(), 4, kWindow)
                       : c->m_PrepareWithParams(s->context, s, g->text.c_str(),
                                                db_search_parameter_count(g->form), kTypes);
    if (rc != 0)
        return rc;
    c->m_ReadAhead(); /* read to its end or closed; nothing is written through it */
    c->m_ReadsOnly(); /* a search that fits its first batch opens no block to commit */
    const int32_t index_columns = point_kind(g->kind) ? 3
                                  : g->kind == 5      ? 7
                                                      : 8 + (g->parts.annotation ? 1 : 0);
    g->user_columns = row_kind(g->kind) ? std::max(0, c->column_count() - index_columns) : 0;
    return 0;
}

} // namespace

int db_object_search_window(const DB_STREAM* s, double out[4])
{
    if (s->layer == nullptr || s->layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    const ENVELOPE& w = s->search_envelope;
    const auto widen = [](int32_t v, int32_t by) {
        const int64_t x = static_cast<int64_t>(v) + by;
        return static_cast<int32_t>(std::clamp<int64_t>(x, -2147483647, 2147483647));
    };
    const ENVELOPE wide{widen(w.minx, -1), widen(w.miny, -1), widen(w.maxx, 1), widen(w.maxy, 1)};
    return QmsEnvelopeToPlane(s->layer->coordref, &wide, &out[0], &out[1], &out[2], &out[3]);
}

SPATIAL_FILTER_SET db_stream_filter_set(const DB_STREAM* s)
{
    return SPATIAL_FILTER_SET{s->num_filters, s->filters, s->search_order,
                              static_cast<QM_SEARCH_SPEC*>(s->filter_specs)};
}

int db_stream_init_search(DB_STREAM* s)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    DB_stream_clear_xerr(s);
    db_ctx_clear_error(s->context);
    if (s->layer == nullptr)
        return VX_LAYER_SPEC_REQUIRED;
    const int32_t storage = db_layer_storage_kind(s->layer->eflags);
    if (storage == DB_STORAGE_NORMALIZED) {
        /* the tiles of its query windows, then its own fetch (dbsdo_search) */
        db_free_search(s);
        int rc = ensure_specs(s);
        if (rc == 0)
            rc = db_sdo_init_spatial_query(s);
        if (rc == 0)
            rc = db_sdo_init_fetch(s);
        s->search_hits = 0;
        return rc;
    }
    if (storage != DB_STORAGE_LONG_RAW && storage != DB_STORAGE_LOB && storage != DB_STORAGE_SQL) {
        db_debug("Invalid layer storage type.");
        return VX_INVALID_STORAGE_TYPE;
    }
    if (s->query_kind < 3 || s->query_kind > 7) {
        db_debug("S_bind_spatial_query_columns(): Invalid query type.");
        return VX_INVALID_QUERY_TYPE;
    }
    db_free_search(s);
    auto* g = new (std::nothrow) DB_GRID_SEARCH();
    if (g == nullptr)
        return VX_OUT_OF_SVMEM;
    s->grid_search = g;
    g->layer_id = s->layer->layer_id;
    g->kind = s->query_kind;
    int rc = 0;
    if (storage == DB_STORAGE_SQL) {
        g->object = 1; /* one window on the GiST index: a single level */
        g->levels = 1;
        if (s->layer->coordref == nullptr)
            return VX_INVALID_POINTER;
        if ((rc = db_sqltype_init_fetch(s)) != 0)
            return rc;
    } else {
        if ((rc = db_spix_grid_sizes(s->layer, g->grid)) != 0)
            return rc;
        g->levels = db_spix_search_cells(g->grid, &s->search_envelope, g->offsets, g->ranges);
        if (g->levels <= 0)
            return VX_INVALID_GRID_SIZE;
    }
    rc = ensure_specs(s);
    if (rc == 0)
        rc = db_search_build_statement(s);
    if (rc == 0)
        rc = prepare_cursor(s, g);
    if ((rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) && point_kind(g->kind)) {
        /* the caller's condition names the feature table: the feature columns' form */
        g->kind -= 3;
        rc = db_search_build_statement(s);
        if (rc == 0)
            rc = prepare_cursor(s, g);
    }
    if (rc != 0) {
        db_free_search(s);
        return rc;
    }
    g->results.assign(static_cast<size_t>(array_size(s)) *
                          static_cast<size_t>(std::max<int16_t>(s->num_filters, 0)),
                      0);
    g->ready = 1;
    s->search_hits = 0;
    return 0;
}

int db_get_spix_fidlist(DB_STREAM* s)
{
    DB_GRID_SEARCH* g = s != nullptr ? s->grid_search : nullptr;
    if (g == nullptr || g->status == DB_SEARCH_FINISHED)
        return VX_STREAM_FINISHED;
    DB_stream_clear_xerr(s);
    g->count = 0;
    g->next = 0;
    g->passed = 0;
    g->current_fid = 0;
    g->attributes_given = 0;
    g->prepared = -1;
    const int32_t capacity = row_kind(g->kind) ? 1 : array_size(s);
    while (g->count < capacity) {
        const int rc = next_index_row(s, g);
        if (rc == VX_STREAM_FINISHED)
            return g->count > 0 ? 0 : VX_STREAM_FINISHED;
        if (rc != 0)
            return fetch_failed(s, g, rc);
        const int listed = read_index_row(s, g, g->count);
        if (listed < 0)
            return listed;
        g->count += listed;
    }
    return 0;
}

int db_search_test_features(DB_STREAM* s, int16_t* /*indicators*/)
{
    DB_GRID_SEARCH* g = s->grid_search;
    s->search_hits = 0;
    if (g == nullptr)
        return VX_STREAM_FINISHED;
    g->passed = 0;
    if (g->kind == 5 && g->count > 0) {
        const int rc = fetch_candidate_features(s, g);
        if (rc != 0)
            return rc;
    }
    for (int32_t i = 0; i < g->count; ++i) {
        DB_SEARCH_CANDIDATE& d = g->candidates[static_cast<size_t>(i)];
        if (d.fid == -1)
            continue;
        const int rc = shape_passes(s, g, i);
        if (rc < 0)
            return rc;
        if (rc == 1)
            ++g->passed;
        else
            d.fid = -1;
    }
    s->search_hits = g->passed;
    if (!row_kind(g->kind)) {
        const int rc = publish_fids(s, g);
        if (rc != 0)
            return rc;
    }
    return VX_STREAM_FINISHED;
}

int db_search_next_row(DB_STREAM* s, int32_t* results)
{
    DB_GRID_SEARCH* g = s->grid_search;
    if (g == nullptr)
        return VX_STREAM_FINISHED;
    int32_t i = -1;
    if (s->attribute_query > 0 && (g->kind == 3 || g->kind == 5 || g->kind == 6)) {
        const int32_t fid = db_stream_get_current_fid(s);
        if (fid <= 0)
            return VX_STREAM_FINISHED;
        i = find_candidate(g, fid);
        if (i < 0)
            return VX_STREAM_FINISHED;
    } else {
        for (i = g->next; i < g->count && g->candidates[static_cast<size_t>(i)].fid == -1; ++i) {
        }
        if (i >= g->count) {
            g->next = g->count;
            return VX_STREAM_FINISHED;
        }
    }
    g->next = i + 1;
    const DB_SEARCH_CANDIDATE& d = g->candidates[static_cast<size_t>(i)];
    if (s->feature != nullptr && g->prepared != i) {
        const int rc = candidate_shape(s, g, d, s->feature);
        if (rc != 0)
            return rc;
    }
    g->prepared = -1;
    int32_t* slot = result_slot(g, s, i);
    if (slot != nullptr) {
        if (results != nullptr)
            std::memcpy(results, slot, sizeof(int32_t) * s->num_filters);
        std::memset(slot, 0, sizeof(int32_t) * s->num_filters);
    }
    g->current_fid = d.fid;
    return 0;
}

int db_fetch_search_attr_row(DB_STREAM* s, void** values, int16_t* indicators)
{
    DB_GRID_SEARCH* g = s->grid_search;
    if (g == nullptr)
        return -1;
    if (row_kind(g->kind)) {
        /* the candidate's attributes stand in the cursor's current row, handed out once */
        if (g->count == 0 || g->passed == 0 || g->attributes_given) {
            g->count = 0;
            return -1;
        }
        for (int16_t k = 0; k < s->num_columns; ++k) {
            int16_t ind = 1;
            void* value = values != nullptr ? values[k] : nullptr;
            if (value != nullptr || s->column_defs[k].zyl_type == VX_SHAPE_TYPE) {
                const int rc = read_attribute(s, g->cursor.get(), k, value, &ind);
                if (rc != 0)
                    return rc;
            }
            if (indicators != nullptr)
                indicators[k] = ind;
        }
        g->attributes_given = 1;
        return 0;
    }
    const int rc = db_fetch_attr_row(s, values, indicators);
    if (rc == VX_STREAM_FINISHED) {
        g->count = 0;
        return -1;
    }
    if (rc != 0)
        return rc;
    const int32_t fid = db_stream_get_current_fid(s);
    if (fid == 0) {
        g->count = 0;
        return -1;
    }
    if (fid != g->current_fid)
        return VX_STREAM_FINISHED; /* the row of another candidate */
    if (s->shape_column >= 0 && indicators != nullptr)
        indicators[s->shape_column] = 3; /* the same shape as the previous row */
    return 0;
}

bool db_search_row_id(const DB_STREAM* s, int32_t column, int32_t* id)
{
    DB_GRID_SEARCH* g = s->grid_search;
    if (g == nullptr || !row_kind(g->kind) || g->cursor == nullptr)
        return false;
    int32_t ind = DBSTATUS_S_OK;
    g->cursor->m_GetInt(column + 1, &ind, id);
    if (ind != DBSTATUS_S_OK)
        *id = -1;
    return true;
}

void DB_reset_search_query(DB_STREAM* s)
{
    if (s != nullptr)
        s->envelope_filter = 0;
}

void db_free_search(DB_STREAM* s)
{
    delete s->grid_search;
    s->grid_search = nullptr;
}

int db_copy_feature_header(const int32_t* fids, const int32_t* numofpts, const int16_t* entities,
                           const char* anno_texts, const int16_t* anno_indicators,
                           FEATURE_STRUCT* shape, int32_t row)
{
    std::memcpy(&shape->fid, fids + row, sizeof shape->fid);
    std::memcpy(&shape->numofpts, numofpts + row, sizeof shape->numofpts);
    std::memcpy(&shape->entity, entities + row, sizeof shape->entity);
    if (anno_texts != nullptr && shape->anno != nullptr) {
        char* text = shape->anno->text;
        const bool null = anno_indicators != nullptr && anno_indicators[row] == -1;
        const char* from = anno_texts + static_cast<size_t>(row) * DB_ANNO_TEXT_WIDTH;
        const size_t n = null ? 0 : strnlen(from, DB_ANNO_TEXT_WIDTH - 1);
        std::memcpy(text, from, n);
        text[n] = '\0';
    }
    shape->eminz = shape->emaxz = 0;
    shape->min_measure = shape->max_measure = 0;
    return QmsShapeSetLengthFlag(shape, 0);
}

void db_stream_get_row_fid(DB_STREAM* s, int32_t row, int32_t* fid)
{
    *fid = 0;
    const int16_t k = s->shape_column;
    if (k < 0 || k >= s->num_columns || s->value_buffers == nullptr ||
        s->value_buffers[k] == nullptr || s->column_widths == nullptr)
        return;
    const char* slot = static_cast<const char*>(s->value_buffers[k]) +
                       static_cast<size_t>(row) * static_cast<size_t>(s->column_widths[k]);
    std::memcpy(fid, slot, sizeof *fid); /* the buffer need not be aligned */
}
