/*
 * db/oracle/dbspat_io_rows.cpp
 *    The rows of a layer query: the fid-list attribute query, the shape of the current row
 *    read from the feature table, and its test against the spatial filters.
 */
#include "db/oracle/dbspat_io_rows.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/comp_ftr.h"
#include "common/spatial_test.h"
#include "db/oracle/dbarray.h"
#include "db/oracle/dbarray_features.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo_search.h"
#include "db/oracle/dbsql_io.h"
#include "db/oracle/dbsrch_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

int map_test(int32_t rc)
{
    return rc == -999 ? VX_OUT_OF_SVMEM : rc;
}

int32_t array_size(const DB_STREAM* s)
{
    const int32_t n = s->spec.max_array_size > 0 ? s->spec.max_array_size : 1;
    return n < DB_STREAM_MAX_ARRAY_SIZE ? n : DB_STREAM_MAX_ARRAY_SIZE;
}

bool binary_kind(const DB_STREAM* s)
{
    return s->storage_kind == DB_STORAGE_LONG_RAW || s->storage_kind == DB_STORAGE_LOB ||
           s->storage_kind == DB_STORAGE_SQL;
}

/* Candidate (fid, envelope) against the filters: 1 passes, 0 fails, or a failure. */
int envelope_passes(DB_STREAM* s, int32_t fid, const ENVELOPE& e)
{
    const SPATIAL_FILTER_SET set = db_stream_filter_set(s);
    FEATURE_ENVELOPE candidate{};
    candidate.fid = static_cast<uint32_t>(fid);
    candidate.envelope = e;
    std::memset(s->filter_results[0], 0, sizeof(int32_t) * s->num_filters);
    int32_t passed = 0;
    uint32_t id = 0;
    const int32_t rc = VXS_test_envelopes(1, &candidate, &set, s->filter_results, &passed, &id);
    if (rc != 0)
        return map_test(rc);
    return passed == 1 ? 1 : 0;
}

/* The exact test of the decoded shape: 1, 0, or a failure. */
int shape_passes(DB_STREAM* s, FEATURE_STRUCT* shape)
{
    const SPATIAL_FILTER_SET set = db_stream_filter_set(s);
    int32_t passed = 0;
    uint32_t id = 0;
    const int32_t rc =
        VXS_test_features(1, shape, &shape->envelope, 0, &set, s->filter_results, &passed, &id);
    if (rc != 0)
        return map_test(rc);
    return passed == 1 ? 1 : 0;
}

/* The fid column of the fid-list query: the layer's table's spatial column, or the feature
 * table's fid when the FROM list holds it (aliased by the spatial column). */
std::string fid_column(const DB_STREAM* s)
{
    if (s->feature_in_from)
        return std::string(s->spatial_column) + ".fid";
    return db_stream_layer_column(s);
}

/* The attribute array reads the list now bound, from its start. */
void restart_attribute_fetch(DB_STREAM* s)
{
    s->array_executed = 0;
    s->rows_fetched = s->rows_total = s->rows_left = s->fetch_status = 0;
}

/* The next fetched feature of a list walked beside the attribute rows: the row whose fid is
 * the attribute row's, skipping features no row asked for; *row -1 when the attribute row has
 * no feature. 0 or -4 when the features of the list are used up. */
int next_matching_row(DB_STREAM* s, int32_t wanted, int32_t* row)
{
    for (;;) {
        int32_t r = 0;
        if (db_current_feature_row(s, &r) != 0)
            return VX_STREAM_FINISHED;
        const int32_t fid = db_fetched_feature_fid(s, r);
        if (fid == wanted) {
            *row = r;
            return 0;
        }
        if (fid > wanted) {
            *row = -1;
            return 0;
        }
        --s->feature_fetch.feature_rows_left;
    }
}

/* Kind 5 beside attribute rows: the feature of the current row's fid. */
int next_feature_of_row(DB_STREAM* s, int16_t* indicator)
{
    const int32_t wanted = db_stream_get_current_fid(s);
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    for (;;) {
        int32_t row = -1;
        int rc = next_matching_row(s, wanted, &row);
        if (rc == VX_STREAM_FINISHED && f->feature_fetch_status != DB_ORA_NO_DATA) {
            rc = db_array_fetch_features(s);
            if (rc == 0)
                continue;
            if (rc != DB_ORA_NO_DATA)
                return rc;
            f->feature_fetch_status = DB_ORA_NO_DATA;
        }
        if (rc == VX_STREAM_FINISHED || row < 0) {
            db_stream_empty_shape(s, indicator);
            return 0;
        }
        rc = db_copy_current_feature(s, row);
        if (rc != 0)
            return rc;
        *indicator = s->feature->numofpts > 0 ? 2 : 1;
        return 0;
    }
}

} // namespace

std::string db_stream_layer_column(const DB_STREAM* s)
{
    std::string out;
    if (s->table_owner[0] != '\0')
        out = std::string(s->table_owner) + ".";
    if (s->table_name[0] != '\0')
        out += std::string(s->table_name) + ".";
    return out + s->spatial_column;
}

void db_stream_empty_shape(DB_STREAM* s, int16_t* indicator)
{
    FEATURE_STRUCT* shape = s->feature;
    if (shape != nullptr) {
        shape->fid = 0;
        shape->numofpts = 0;
        shape->entity = 0;
        if (shape->data != nullptr && shape->data_capacity >= VX_COMPRESSED_HEADER_SIZE)
            std::memset(shape->data, 0, VX_COMPRESSED_HEADER_SIZE);
    }
    *indicator = 1;
}

int db_alloc_filter_results(DB_STREAM* s)
{
    if (s->num_filters <= 0 || s->filters == nullptr)
        return 0;
    if (s->filter_results == nullptr) {
        /* one block: the row pointers, then each row's results */
        const int32_t rows = array_size(s);
        const size_t bytes = sizeof(int32_t*) * rows + sizeof(int32_t) * rows * s->num_filters;
        auto* block = static_cast<char*>(std::calloc(1, bytes));
        if (block == nullptr)
            return VX_OUT_OF_SVMEM;
        auto** results = reinterpret_cast<int32_t**>(block);
        auto* values = reinterpret_cast<int32_t*>(block + sizeof(int32_t*) * rows);
        for (int32_t r = 0; r < rows; ++r)
            results[r] = values + static_cast<size_t>(r) * s->num_filters;
        s->filter_results = results;
    }
    if (s->filter_masks == nullptr) {
        s->filter_masks = static_cast<int32_t*>(
            std::calloc(static_cast<size_t>(s->num_filters), sizeof(int32_t)));
        if (s->filter_masks == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    if (s->filter_specs == nullptr) {
        QM_SEARCH_SPEC* specs = nullptr;
        const int32_t rc = VXS_generate_feature_specs(s->num_filters, s->filters, &specs);
        if (rc != 0)
            return rc;
        s->filter_specs = specs;
    }
    return 0;
}

int db_attribute_query_text(DB_STREAM* s, const std::string& more_columns,
                            const std::string& more_from, const std::string& fid_condition,
                            std::string* out)
{
    if (s->select_list == nullptr || s->from_list == nullptr)
        return VX_QUERYINFO_NOT_INIT;
    std::string columns = s->select_list;
    if (columns.compare(0, 7, "select ") == 0 || columns.compare(0, 7, "SELECT ") == 0)
        columns.erase(0, 7);
    std::string text = "SELECT " + columns;
    if (s->shape_column < 0) {
        text += ", " + db_stream_layer_column(s) + " ";
        s->fetch_shape_fid = 1;
    }
    text += more_columns + " " + s->from_list + more_from +
            (s->where_text != nullptr ? s->where_text : "");
    const bool has_where = s->where_text != nullptr && s->where_text[0] != '\0';
    text += (has_where ? " and " : " where ") + fid_column(s) + fid_condition;
    *out = std::move(text);
    return 0;
}

int db_fid_list_query_sql(DB_STREAM* s)
{
    if (s->attribute_query == 0 && s->shape_column >= 0)
        return 0;
    std::string text;
    int rc = db_attribute_query_text(s, "", "", " = ANY(:fids::int4[])", &text);
    if (rc == 0)
        rc = db_stream_prepare_query(s, text, s->query_sda.wanted_defines, 1);
    if (rc != 0)
        return rc;
    s->shape_selected = 1;
    std::free(s->fid_list_sql);
    s->fid_list_sql = strdup(text.c_str());
    return s->fid_list_sql != nullptr ? 0 : VX_OUT_OF_SVMEM;
}

int db_execute_fid_list_query(DB_STREAM* s, int32_t first, int32_t* fids)
{
    DB_FEATURE_ARRAYS* a = db_feature_arrays(s);
    if (a == nullptr || fids != s->feature_fetch.fids)
        return VX_INVALID_POINTER;
    const int32_t slots = array_size(s);
    const int32_t count = s->feature_fetch.search_fid_count;
    for (int32_t k = count < 0 ? 0 : count; k < slots; ++k)
        fids[k] = 0; /* no feature has fid 0 */
    s->feature_fetch.feature_fid_slots = slots;
    std::string text = "{";
    for (int32_t k = 0, listed = 0; k < slots; ++k)
        if (fids[k] > 0)
            text.append(listed++ > 0 ? "," : "").append(std::to_string(fids[k]));
    text += "}";
    std::snprintf(a->fid_list_text, static_cast<size_t>(a->fid_list_capacity), "%s", text.c_str());
    if (!first) {
        restart_attribute_fetch(s);
        s->array_executed = -1; /* a list's rows come whole with its execution */
        return 0;
    }
    int rc = db_fid_list_query_sql(s);
    if (rc != 0)
        return rc;
    rc = db_sda_bind_by_name(&s->query_sda, ":fids", a->fid_list_text, a->fid_list_capacity,
                             DB_ORA_STRING, nullptr, nullptr);
    if (rc != 0) {
        db_stream_set_dbms_error(s, db_sda_oci_error(&s->query_sda));
        s->error.zyl_error = VX_DBMS_ERROR;
        db_sda_free(&s->query_sda);
        return VX_DBMS_ERROR;
    }
    /* the statement is a new one: its columns are defined on it, even when the arrays of the
     * stream's last query are still there (a stream read to its end and set up again) */
    rc = db_execute_sql(s);
    if (rc == 0 && s->array_executed == 0)
        s->array_executed = -1; /* a list's rows come whole with its execution */
    return rc;
}

namespace {

/* The stream's feature against the filters; decode: its points stand only in its compressed
 * buffer. */
int test_feature(DB_STREAM* s, int32_t row, bool decode, int32_t* hits)
{
    if (hits != nullptr && s->num_filters > 0)
        std::memset(hits, 0, sizeof(int32_t) * s->num_filters);
    if (s->num_filters <= 0)
        return 0;
    int rc = db_alloc_filter_results(s);
    if (rc != 0)
        return rc;
    FEATURE_STRUCT* shape = s->feature;
    ENVELOPE stored{};
    int pass = 1;
    if (row >= 0 && db_stream_row_envelope(s, row, &stored) == 1)
        pass = envelope_passes(s, shape->fid, stored); /* before the points are decoded */
    if (pass == 1) {
        rc = decode ? VXS_feature_uncompress(1, shape) : 0;
        if (rc != 0)
            return map_test(rc);
        if ((rc = QmsNvelop(shape)) != 0)
            return rc;
        pass = envelope_passes(s, shape->fid, shape->envelope);
        if (pass == 1)
            pass = shape_passes(s, shape);
    }
    if (pass < 0)
        return pass;
    if (pass == 0) {
        if (s->query_kind == 2) {
            shape->fid = -1; /* the row stays, its shape marked as failing */
            return 0;
        }
        return DB_SHAPE_FAILS;
    }
    if (hits != nullptr)
        std::memcpy(hits, s->filter_results[0], sizeof(int32_t) * s->num_filters);
    return 0;
}

} // namespace

int db_test_current_feature(DB_STREAM* s, int32_t row, int32_t* hits)
{
    return test_feature(s, row, true, hits);
}

int db_get_next_feature(DB_STREAM* s, int16_t* indicator)
{
    DB_FEATURE_FETCH* f = &s->feature_fetch;
    if (s->query_kind == 5 && !s->feature_scan)
        return next_feature_of_row(s, indicator);
    if (s->query_kind == 5 && f->feature_rows_left <= 0) {
        if (f->feature_fetch_status == DB_ORA_NO_DATA) {
            f->feature_fetch_status = 0;
            return VX_STREAM_FINISHED;
        }
        const int rc = db_array_fetch_features(s);
        if (rc != 0) {
            *indicator = 1;
            return rc == DB_ORA_NO_DATA ? VX_STREAM_FINISHED : rc;
        }
    }
    const int rc = db_copy_current_feature(s, -1);
    if (rc != 0)
        return rc;
    *indicator = s->feature->numofpts > 0 ? 2 : 1;
    return 0;
}

int db_next_feature_by_kind(DB_STREAM* s, int16_t* indicator)
{
    if (binary_kind(s))
        return db_get_next_feature(s, indicator);
    if (s->storage_kind == DB_STORAGE_NORMALIZED)
        return db_sdo_row_feature(s, indicator);
    db_debug("Invalid layer storage type.");
    return VX_INVALID_STORAGE_TYPE;
}

namespace {

/* The row's annotation columns of an external layer (hidden or in a star) into the row's
 * shape: the blocks after the object's points, the text into its annotation record. */
int merge_row_annotation(DB_STREAM* s, int32_t r)
{
    const int32_t cad = s->anno_cad_column, text = s->anno_text_column;
    if (cad >= 0 && cad < s->num_buffers && s->long_raw_buffers != nullptr &&
        s->long_raw_buffers[cad] != nullptr && s->indicators[cad][r] != -1) {
        const DB_LONG_VALUE& blocks = s->long_raw_buffers[cad][r];
        const int rc = db_sqltype_merge_anno(s, s->feature, blocks.data,
                                             blocks.data != nullptr
                                                 ? static_cast<size_t>(blocks.length)
                                                 : 0);
        if (rc != 0)
            return rc;
    }
    if (text < 0 || text >= s->num_buffers || s->feature->anno == nullptr ||
        s->column_dbms_types[text] != DB_EXT_STRING)
        return 0;
    char* out = s->feature->anno->text;
    out[0] = '\0';
    if (s->indicators[text][r] == -1)
        return 0;
    const int32_t width = s->column_widths[text];
    const char* slot = static_cast<const char*>(s->value_buffers[text]) +
                       static_cast<size_t>(r) * static_cast<size_t>(width);
    const size_t n = strnlen(slot, std::min<size_t>(static_cast<size_t>(width), VX_ANNO_TEXT_SIZE - 1));
    std::memcpy(out, slot, n);
    out[n] = '\0';
    return 0;
}

/* The external kind's shape: the current row's own packed object. */
int external_row_feature(DB_STREAM* s, int16_t* indicator)
{
    *indicator = 1;
    const int16_t k = s->shape_column;
    if (k < 0 || k >= s->num_buffers || s->long_raw_buffers == nullptr ||
        s->long_raw_buffers[k] == nullptr || s->feature == nullptr)
        return VX_INVALID_POINTER;
    const int32_t r = s->current_row;
    const DB_LONG_VALUE& v = s->long_raw_buffers[k][r];
    const bool null_value = s->indicators[k][r] == -1 || v.data == nullptr;
    int rc = db_sqltype_value_to_feature(s, v.data, static_cast<size_t>(v.length), null_value,
                                         s->feature);
    if (rc == 0 && !null_value)
        rc = merge_row_annotation(s, r);
    if (rc != 0)
        return rc;
    s->feature->fid = db_stream_get_current_fid(s);
    *indicator = s->feature->numofpts > 0 ? 2 : 1;
    return 0;
}

} // namespace

int db_fetch_row_feature(DB_STREAM* s, int16_t* indicator, int32_t* hits)
{
    if (s->storage_kind == DB_STORAGE_EXTERNAL) {
        const int rc = external_row_feature(s, indicator);
        if (rc != 0 || s->num_filters <= 0)
            return rc;
        /* the conversion left the points beside the compressed buffer: no decoding */
        return *indicator == 1 ? DB_SHAPE_FAILS : test_feature(s, -1, false, hits);
    }
    if (s->storage_kind == DB_STORAGE_NORMALIZED) {
        /* the shape assembled from its geometry rows: no stored envelope to test first */
        const int rc = db_sdo_row_feature(s, indicator);
        if (rc != 0 || s->num_filters <= 0)
            return rc;
        return *indicator == 1 ? DB_SHAPE_FAILS : test_feature(s, -1, false, hits);
    }
    int rc = 0;
    if (s->feature_scan && s->feature_fetch.features_first)
        rc = db_fetch_all_features(s);
    else if (!s->feature_scan && binary_kind(s) &&
             (s->rows_left + 1 == s->rows_fetched || s->refetch_features))
        rc = db_fetch_features_by_fids(s);
    if (rc != 0)
        return rc;
    DB_FEATURE_ARRAYS* a = db_feature_arrays(s);
    if (a != nullptr)
        a->copied_row = -1;
    if ((rc = db_next_feature_by_kind(s, indicator)) != 0)
        return rc;
    if (s->num_filters <= 0)
        return 0;
    if (*indicator == 1)
        return DB_SHAPE_FAILS;
    /* the copied row's stored envelope is tested before its points are decoded */
    return db_test_current_feature(s, a != nullptr ? a->copied_row : -1, hits);
}

int db_fetch_row_shape(DB_STREAM* s, void** values, int16_t* indicators, int32_t* hits)
{
    if (!binary_kind(s) && s->storage_kind != DB_STORAGE_NORMALIZED) {
        db_debug("Invalid layer storage type.");
        return VX_INVALID_STORAGE_TYPE;
    }
    int16_t indicator = 1;
    int rc;
    do
        rc = db_fetch_row_feature(s, &indicator, hits);
    while (rc == DB_SHAPE_FAILS);
    if (rc != 0)
        return rc;
    if (values != nullptr && values[0] != nullptr && values[0] != s->feature)
        std::memcpy(values[0], &s->feature->fid, sizeof(int32_t));
    if (indicators != nullptr)
        indicators[0] = indicator;
    return 0;
}

/* ---- the rows of a search ---- */

namespace {

bool reads_fid_list(const DB_STREAM* s)
{
    return s->query_kind == 3 || s->query_kind == 5 || s->query_kind == 6;
}

/* The accepted features of a list with their attribute rows: the first row, then the shape
 * of its feature. -4 when the list gives no row. */
int first_row_of_list(DB_STREAM* s, void** values, int16_t* indicators, int32_t* hits)
{
    int rc = 0;
    if (s->attribute_query == 1) {
        if (reads_fid_list(s)) {
            DB_FEATURE_ARRAYS* a = db_feature_arrays(s);
            const int32_t first = a != nullptr && a->search_lists == 0 ? 1 : 0;
            rc = db_execute_fid_list_query(s, first, s->feature_fetch.fids);
            if (a != nullptr)
                ++a->search_lists;
            s->feature_fetch.features_first = 0;
            if (rc == 0)
                rc = db_fetch_attr_row(s, values, indicators);
        } else {
            rc = db_fetch_search_attr_row(s, values, indicators);
            if (rc == -1)
                rc = VX_STREAM_FINISHED;
        }
    } else if (DB_FEATURE_ARRAYS* a = db_feature_arrays(s)) {
        ++a->search_lists; /* the next rows come from this list's other candidates first */
    }
    if (rc != 0)
        return rc;
    rc = db_search_next_row(s, hits);
    if (rc == 0 && s->attribute_query != 1 && s->shape_column >= 0 && indicators != nullptr)
        indicators[s->shape_column] = 2;
    return rc;
}

/* The end (or failure) of a search: its statements go. */
void end_search(DB_STREAM* s)
{
    if (s->attribute_query == 1)
        db_sda_free(&s->query_sda);
    db_sda_free(&s->feature_sda);
    db_free_search(s);
}

} // namespace

int db_stream_prepare_search(DB_STREAM* s)
{
    if (s->attribute_query != 1)
        s->attribute_query = s->shape_column != 0 || s->num_columns > 1 ? 1 : 0;
    if (DB_FEATURE_ARRAYS* a = db_feature_arrays(s))
        a->search_lists = 0;
    const int rc = db_stream_init_search(s);
    if (rc == 0 && s->shape_column < 0)
        s->feature = s->search_feature;
    return rc;
}

int db_fetch_next_search_row(DB_STREAM* s, void** values, int16_t* indicators, int32_t* hits)
{
    if (s->storage_kind == DB_STORAGE_NORMALIZED)
        return db_sdo_fetch_row(s, values, indicators, hits);
    if (s->grid_search == nullptr)
        return VX_STREAM_FINISHED;
    const DB_FEATURE_ARRAYS* a = db_feature_arrays(s);
    int rc = VX_STREAM_FINISHED;
    if (a != nullptr && a->search_lists > 0) {
        /* the next row of the current list: another row of the same feature, or the next */
        rc = VX_STREAM_FINISHED;
        if (s->attribute_query == 1) {
            rc = db_fetch_search_attr_row(s, values, indicators);
            if (rc != VX_STREAM_FINISHED && rc != -1)
                return rc;
        }
        if (rc == VX_STREAM_FINISHED &&
            (s->query_kind == 4 || s->query_kind == 7 || s->shape_selected)) {
            rc = db_search_next_row(s, hits);
            if (rc == 0 && s->attribute_query != 1 && s->shape_column >= 0 && indicators != nullptr)
                indicators[s->shape_column] = 2;
            if (rc != VX_STREAM_FINISHED)
                return rc;
        }
        rc = VX_STREAM_FINISHED;
    }
    while (rc == VX_STREAM_FINISHED) {
        rc = db_get_spix_fidlist(s);
        if (rc != 0) {
            end_search(s);
            return rc;
        }
        if (s->grid_search->count == 0)
            continue;
        rc = db_search_test_features(s, indicators);
        if (rc != VX_STREAM_FINISHED)
            return rc;
        if (s->search_hits == 0)
            continue;
        rc = first_row_of_list(s, values, indicators, hits);
    }
    return rc;
}
