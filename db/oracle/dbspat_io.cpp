/*
 * db/oracle/dbspat_io.cpp
 *    The layer query set-up: the query's layer (from its columns, a layer set before, a
 *    logfile or the spatial filters), the checks of rights and I/O mode, the statement built,
 *    prepared and described (once more with the feature table joined when the DBMS does not
 *    know a name), the LOB columns of the select list; the spatial filters, the search
 *    envelope and the raster constraint.
 *
 * NOTES
 *    A query's layer is found among the layers of its tables: a column that names a layer's
 *    spatial column, "t.*" of a layer's table, or a plain "*" or VX_ROW_ID (every layer of the
 *    query) chooses it; two different layers so chosen are ambiguous (-133).
 *
 *    The query's raster column (dbinsert_raster), with the select privilege (-25), is what the
 *    tile queries of the stream read: a query of one table looks for it only when the table's
 *    registration has one.
 */
#include "db/oracle/dbspat_io.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "common/spatial_test.h"
#include "common/zylmisc.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinsert_raster.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblob_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbsql_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kRegLayer = 4;
constexpr int32_t kRegRaster = 0x40;
constexpr int32_t kFeatureIdLog = 4;
constexpr int32_t kRowLockQueryBits = 0xE9;
constexpr int32_t kSelectPrivilege = 2;
constexpr uint16_t kObjectType = 108;
constexpr Oid kFirstUserOid = 16384; /* the types below are the system's own */

void clear_errors(DB_STREAM* s)
{
    DB_stream_clear_xerr(s);
    if (s->context != nullptr)
        db_ctx_clear_error(s->context);
}

/* The upper-case parts of a column entry: owner and table empty when not written. */
struct ColumnParts {
    std::string owner;
    std::string table;
    std::string column;
};

ColumnParts column_parts(DB_STREAM* s, const char* entry)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = entry; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t')
            continue;
        if (*p == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(*p);
        }
    }
    parts.push_back(part);
    for (std::string& p : parts)
        db_upper_name(s->context, p.data(), static_cast<int32_t>(p.size() + 1));
    ColumnParts c;
    c.column = parts.back();
    if (parts.size() >= 2)
        c.table = parts[parts.size() - 2];
    if (parts.size() >= 3)
        c.owner = parts[parts.size() - 3];
    return c;
}

bool column_names_layer(DB_STREAM* s, const char* entry, const LAYER& l)
{
    const ColumnParts c = column_parts(s, entry);
    const bool column = c.column == l.spatial_column || c.column == "*";
    if (c.table.empty())
        return column || c.column == "VX_ROW_ID";
    std::string owner = c.owner;
    if (owner.empty()) {
        owner = s->user_name != nullptr ? s->user_name : "";
        db_upper_name(s->context, owner.data(), static_cast<int32_t>(owner.size() + 1));
    }
    return column && c.table == l.table_name && owner == l.owner;
}

/* The layer of construct table i, null when it has none. */
LAYER* construct_layer(DB_STREAM* s, int32_t i)
{
    LAYER* layer = nullptr;
    return DB_layer_get_info_by_table_name(s->context, s, s->query_info->construct->tables[i],
                                           nullptr, s->user_name, &layer) == 0
               ? layer
               : nullptr;
}

/* The layer whose spatial column the query's columns name, among its tables' layers. */
int find_query_layer(DB_STREAM* s)
{
    const VX_QUERYINFO* q = s->query_info;
    std::set<int32_t> chosen;
    LAYER* found = nullptr;
    for (int32_t i = 0; i < q->construct->num_tables; ++i) {
        LAYER* layer = construct_layer(s, i);
        if (layer == nullptr)
            continue;
        for (int32_t c = 0; c < q->num_columns; ++c)
            if (q->columns[c] != nullptr && column_names_layer(s, q->columns[c], *layer)) {
                chosen.insert(layer->layer_id);
                found = layer;
            }
    }
    if (chosen.size() > 1)
        return VX_MULTIPLE_SPATIAL_COLUMNS;
    s->layer = found;
    return 0;
}

/* Whether the layer's table is among the query's tables. */
bool layer_in_tables(DB_STREAM* s, const LAYER* l)
{
    const VX_SQL_CONSTRUCT* c = s->query_info != nullptr ? s->query_info->construct : nullptr;
    if (c == nullptr || c->num_tables <= 0)
        return true;
    for (int32_t i = 0; i < c->num_tables; ++i)
        if (db_table_name_matches(s->context, c->tables[i], l->owner, l->table_name))
            return true;
    return false;
}

/* Steps 5 of the set-up: the logfile's table among the query's, its layer; its names kept. */
int take_logfile(DB_STREAM* s, const LOGFILE* logfile, LAYER* layer)
{
    s->query_logfile_given = 0;
    if (logfile == nullptr)
        return 0;
    char owner[DB_STREAM_NAME_PART] = "";
    char table[DB_STREAM_TABLE_SIZE] = "";
    char log_owner[DB_STREAM_NAME_PART] = "";
    char log_table[DB_STREAM_TABLE_SIZE] = "";
    if (db_table_parse_name_with_default(s->context, logfile->table_name, s->user_name, nullptr,
                                         owner, table) != 0 ||
        db_table_parse_name_with_default(s->context, logfile->logfile_name, s->user_name, nullptr,
                                         log_owner, log_table) != 0)
        return VX_INVALID_IDENTIFIER;
    bool among = false;
    const VX_SQL_CONSTRUCT* c = s->query_info->construct;
    for (int32_t i = 0; i < c->num_tables && !among; ++i)
        among = db_table_name_matches(s->context, c->tables[i], owner, table) != 0;
    if (!among)
        return VX_LAYER_MISMATCH;
    if (s->layer == nullptr)
        s->layer = layer;
    if ((logfile->flags & kFeatureIdLog) != 0) {
        if (s->layer == nullptr)
            return VX_LAYER_SPEC_REQUIRED; /* feature ids of no layer */
        if (logfile->layer_id != s->layer->layer_id)
            return VX_MULTIPLE_SPATIAL_COLUMNS;
    }
    s->query_logfile_given = 1;
    s->query_logfile_data_id = logfile->logfile_data_id;
    std::snprintf(s->query_logfile_owner, sizeof s->query_logfile_owner, "%s", log_owner);
    return 0;
}

/* Step 6: a query that locks, unlocks or filters rows by their locks. */
int check_row_locks(DB_STREAM* s)
{
    if ((s->row_lock.flags & kRowLockQueryBits) == 0)
        return 0;
    if (!s->row_lock.possible)
        return s->row_lock.registration.registration_id != 0 ? VX_ROWLOCKING_NOT_ENABLED
                                                             : VX_TABLE_NOT_REGISTERED;
    return DB_row_lock_init(s, &s->row_lock.registration, 1, 0, DB_STREAM_MAX_ARRAY_SIZE, 0);
}

/* Whether a type of the database is a composite (an object type of the second DBMS). */
int is_composite_type(DB_CONTEXT* ctx, Oid type, bool* composite)
{
    *composite = false;
    ScopedSda q(ctx, 1, 1);
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(type));
    int32_t count = 0;
    int16_t indicator = 0;
    int rc = db_sda_prepare_stmt(q.get(), "SELECT count(*)::int4 FROM pg_catalog.pg_type WHERE "
                                          "oid = :t::oid AND typtype = 'c'");
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":t", text, sizeof text, DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &count, sizeof count, DB_ORA_INTEGER, &indicator,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    *composite = rc == 0 && count > 0;
    return rc == 0 || rc == DB_ORA_NO_DATA ? 0 : rc;
}

/* The described select list of query_sda: its column descriptions (a composite column as an
 * object, type 108), or the mapped failure (recorded in the connection). */
int describe_statement(DB_STREAM* s, std::vector<DB_COLUMN_DESC>* out)
{
    int rc = db_sda_describe_columns(&s->query_sda, out);
    if (rc == DB_NOT_A_QUERY)
        return VX_INVALID_SQL;
    if (rc != 0)
        return rc;
    const PGresult* description = nullptr;
    if ((rc = db_sda_describe_result(&s->query_sda, &description)) != 0)
        return rc;
    for (size_t k = 0; k < out->size(); ++k) {
        const Oid type = PQftype(description, static_cast<int>(k));
        bool composite = false;
        if (type >= kFirstUserOid && (rc = is_composite_type(s->context, type, &composite)) != 0)
            return rc;
        if (composite)
            (*out)[k].data_type = kObjectType;
    }
    return 0;
}

/* Prepares text on query_sda (the logfile's data id bound) and describes it. */
int prepare_and_describe(DB_STREAM* s, const char* text, std::vector<DB_COLUMN_DESC>* columns)
{
    db_sda_free(&s->query_sda);
    db_sda_init(s->context, &s->query_sda);
    s->query_sda.wanted_binds = s->query_logfile_given ? 1 : 0;
    std::string statement = text;
    int rc = db_stream_versioned_text(s, &statement);
    if (rc == 0)
        rc = db_stream_prepare_stmt(s, &s->query_sda, statement.c_str());
    if (rc == 0 && s->query_logfile_given)
        rc = db_sda_bind_by_name(&s->query_sda, ":lf_data_id", &s->query_logfile_data_id,
                                 sizeof(int32_t), DB_EXT_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = describe_statement(s, columns);
    switch (rc) {
    case 0:
    case VX_COLUMN_NOT_FOUND:
    case VX_TABLE_NOT_FOUND:
    case VX_INVALID_SQL:
    case VX_NO_PERMISSIONS:
    case VX_OUT_OF_SVMEM:
        return rc;
    default:
        return VX_DBMS_ERROR;
    }
}

/* Step 15: the failure's texts freed and the connection's error copied into the stream. */
int fail_setup(DB_STREAM* s, int rc)
{
    db_stream_free_query_sql(s);
    db_sda_free(&s->query_sda);
    db_stream_copy_ctx_error(s->context, s);
    if (s->error.zyl_error == 0)
        s->error.zyl_error = rc;
    return rc;
}

/* Refuses object-typed columns of a query without a layer. */
int check_object_columns(DB_STREAM* s, const std::vector<DB_COLUMN_DESC>& columns)
{
    for (const DB_COLUMN_DESC& d : columns)
        if (d.data_type == kObjectType) {
            s->error.zyl_error = VX_ADT_NOT_SUPPORTED;
            return VX_ADT_NOT_SUPPORTED;
        }
    return 0;
}

/* The LOB column set of the described select list: types 113 and 112 per column, one
 * buffer per column; left empty without a LOB column. */
int setup_lob_columns(DB_STREAM* s, const std::vector<DB_COLUMN_DESC>& columns)
{
    db_lob_columns_free(&s->lob_columns);
    int32_t count = 0;
    for (const DB_COLUMN_DESC& d : columns)
        if (d.data_type == DB_EXT_BLOB || d.data_type == DB_EXT_CLOB)
            ++count;
    if (count == 0)
        return 0;
    const auto n = static_cast<int32_t>(columns.size());
    DB_LOB_COLUMNS& set = s->lob_columns;
    set.types = new (std::nothrow) int32_t[static_cast<size_t>(n)]();
    set.buffers = new (std::nothrow) DB_LOB_BUFFER[static_cast<size_t>(n)]();
    set.lengths = new (std::nothrow) int64_t[static_cast<size_t>(n)]();
    if (set.types == nullptr || set.buffers == nullptr || set.lengths == nullptr) {
        delete[] set.types;
        delete[] set.buffers;
        delete[] set.lengths;
        set = DB_LOB_COLUMNS{};
        return VX_OUT_OF_SVMEM;
    }
    set.columns = n;
    set.count = count;
    set.described = 1;
    for (int32_t k = 0; k < n; ++k) {
        db_lob_buffer_init(s->context, &set.buffers[k]);
        const uint16_t t = columns[static_cast<size_t>(k)].data_type;
        set.types[k] = t == DB_EXT_BLOB || t == DB_EXT_CLOB ? t : 0;
    }
    s->lob_lengths_wanted = 1;
    return 0;
}

/* Step 4: the statement again with the feature table joined; failed is the first
 * describe's code, which stands when no table of the query has a layer (a missing table
 * stays -37). */
int retry_with_feature_join(DB_STREAM* s, int failed, std::vector<DB_COLUMN_DESC>* columns)
{
    db_stream_copy_ctx_error(s->context, s); /* the layer look-ups clear the connection's */
    const VX_ERROR first = s->error;
    int rc = s->layer == nullptr ? db_find_layer_in_tables(s) : 0;
    if (rc != 0) {
        fail_setup(s, failed);
        s->error = first;
        if (s->error.zyl_error == 0)
            s->error.zyl_error = failed;
        return failed;
    }
    if ((rc = db_stream_check_query_layer(s)) != 0)
        return rc;
    char* sql = nullptr;
    if ((rc = db_add_feature_join(s, &sql)) != 0)
        return fail_setup(s, rc);
    rc = prepare_and_describe(s, sql, columns);
    std::free(sql);
    if (rc != 0) {
        db_stream_set_dbms_error(s, db_sda_oci_error(&s->query_sda));
        return fail_setup(s, rc);
    }
    s->feature_join_added = 1;
    return 0;
}

void free_filter_state(DB_STREAM* s)
{
    if (s->filter_specs != nullptr)
        VXS_free_feature_specs(s->num_filters, s->filters,
                               static_cast<QM_SEARCH_SPEC*>(s->filter_specs));
    s->filter_specs = nullptr;
    std::free(s->filter_results);
    s->filter_results = nullptr;
    std::free(s->filter_masks);
    s->filter_masks = nullptr;
}

int setup_guarded(DB_STREAM* s, STATE_FILTER* state, const LOGFILE* logfile)
{
    char* sql = nullptr;
    int32_t shape = 0;
    int rc = db_build_query_sql(s, state, logfile, &sql, &shape);
    if (rc != 0) {
        std::free(sql);
        return rc;
    }
    std::vector<DB_COLUMN_DESC> columns;
    rc = prepare_and_describe(s, sql, &columns);
    std::free(sql);
    if (rc == VX_COLUMN_NOT_FOUND || rc == VX_TABLE_NOT_FOUND) {
        /* a column of the feature table named through the spatial column */
        if ((rc = retry_with_feature_join(s, rc, &columns)) != 0)
            return rc;
    } else if (rc != 0) {
        return fail_setup(s, rc);
    }
    if (s->layer == nullptr && (rc = check_object_columns(s, columns)) != 0)
        return rc;
    auto described = static_cast<int16_t>(columns.size());
    described = static_cast<int16_t>(described - db_hidden_select_columns(s));
    columns.resize(static_cast<size_t>(described));
    if ((rc = db_setup_long_raw_columns(s, described, columns.data())) != 0 ||
        (rc = setup_lob_columns(s, columns)) != 0)
        return rc;
    s->num_columns = described;
    const VX_SQL_CONSTRUCT* c = s->query_info->construct;
    s->shape_selected = shape; /* the query kind was chosen with the select list */
    s->num_tables = c->num_tables;
    s->tables = c->tables;
    s->query_where = c->where;
    return 0;
}

} // namespace

int db_stream_check_query_layer(const DB_STREAM* s)
{
    if (s->layer == nullptr)
        return 0;
    if ((s->layer->privileges & kSelectPrivilege) == 0)
        return VX_NO_PERMISSIONS;
    if ((s->layer->eflags & VX_EFLAG_LOAD_ONLY) != 0)
        return VX_LOAD_ONLY_LAYER;
    return 0;
}

bool db_name_is_spatial_column(const DB_STREAM* s, const char* name)
{
    if (s->spatial_column[0] == '\0' || name == nullptr)
        return false;
    std::string n(name);
    const size_t first = n.find_first_not_of(" \t");
    const size_t last = n.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    n = n.substr(first, last - first + 1);
    return strcasecmp(n.c_str(), s->spatial_column) == 0;
}

bool db_is_feature_table_of(const DB_STREAM* s, const char* table)
{
    if (s->layer == nullptr)
        return false;
    const std::string f = std::string("F").append(std::to_string(s->layer->layer_id));
    return f == table;
}

void db_stream_copy_layer_names(DB_STREAM* s)
{
    const LAYER* l = s->layer;
    std::snprintf(s->table_name, sizeof s->table_name, "%s", l != nullptr ? l->table_name : "");
    std::snprintf(s->table_owner, sizeof s->table_owner, "%s", l != nullptr ? l->owner : "");
    std::snprintf(s->spatial_column, sizeof s->spatial_column, "%s",
                  l != nullptr ? l->spatial_column : "");
    s->feature_table[0] = '\0';
    if (l != nullptr)
        db_feature_table_name(s->context, s, l->layer_id, s->feature_table);
}

int db_find_layer_in_tables(DB_STREAM* s)
{
    const int32_t n = s->query_info != nullptr ? s->query_info->construct->num_tables : 0;
    for (int32_t i = 0; i < n; ++i)
        if (LAYER* layer = construct_layer(s, i); layer != nullptr) {
            s->layer = layer;
            db_stream_copy_layer_names(s);
            return 0;
        }
    return VX_COLUMN_NOT_FOUND;
}

int db_stream_set_filter_layer(DB_STREAM* s, int16_t count, const VX_FILTER* filters)
{
    for (int16_t i = 0; i < count; ++i) {
        const VX_FILTER& f = filters[i];
        if (f.table[0] == '\0')
            continue;
        LAYER* layer = nullptr;
        const int rc =
            DB_layer_get_info_by_table_name(s->context, s, f.table, f.column, s->user_name, &layer);
        if (rc != 0)
            return rc;
        if (s->layer != nullptr) {
            if (layer->layer_id != s->layer->layer_id)
                return VX_LAYER_MISMATCH;
            continue;
        }
        if (!layer_in_tables(s, layer))
            return VX_LAYER_MISMATCH;
        if ((layer->eflags & VX_EFLAG_LOAD_ONLY) != 0)
            return VX_LOAD_ONLY_LAYER;
        s->layer = layer;
        db_stream_copy_layer_names(s);
    }
    return count > 0 && s->layer == nullptr ? VX_LAYER_SPEC_REQUIRED : 0;
}

int db_stream_setup_query(DB_STREAM* s, STATE_FILTER* state, const LOGFILE* logfile)
{
    return db_guard([&] { return setup_guarded(s, state, logfile); });
}

int DB_stream_init_query_layer(DB_STREAM* s, const VX_QUERYINFO* queryinfo, STATE_FILTER* state,
                               const LOGFILE* logfile, LAYER* layer)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    if (const int kept = db_stream_take_close_error(s))
        return kept;
    clear_errors(s);
    s->envelope_filter = 0;
    s->object_window[0] = '\0';
    s->object_window_prepared = 0; /* the set-up's statement names no window */
    s->shape_selected = 0;
    s->feature_join_added = 0;
    s->query_logfile_given = 0;
    s->state_filter = state;
    int rc = db_stream_copy_queryinfo(s, queryinfo);
    if (rc != 0)
        return rc;
    if ((rc = db_check_query_names(s)) != 0)
        return rc;
    return db_guard([&]() -> int {
        bool find_layer = true, find_raster = true;
        if (s->num_tables == 1) {
            REGISTRATION reg{};
            if (db_ctx_lookup_registration(s->context, s->tables[0], &reg) == 0) {
                find_layer = (reg.object_flags & kRegLayer) != 0;
                find_raster = (reg.object_flags & kRegRaster) != 0;
            }
        }
        LAYER* previous = s->layer;
        s->layer = nullptr;
        if (find_layer && (rc = find_query_layer(s)) != 0)
            return rc;
        if (previous != nullptr) {
            if (s->layer == nullptr) {
                if (!layer_in_tables(s, previous))
                    return VX_LAYER_MISMATCH;
                s->layer = previous;
            } else if (s->layer->layer_id != previous->layer_id) {
                return VX_LAYER_MISMATCH;
            }
        }
        if ((rc = take_logfile(s, logfile, layer)) != 0 || (rc = check_row_locks(s)) != 0)
            return rc;
        if (s->num_filters > 0 &&
            (rc = db_stream_set_filter_layer(s, s->num_filters, s->filters)) != 0)
            return rc;
        if ((rc = db_stream_check_query_layer(s)) != 0)
            return rc;
        db_stream_copy_layer_names(s);
        /* no table to look at still clears the raster column of the query before */
        rc = db_stream_find_raster_column(s, s->query_info->num_columns, s->query_info->columns,
                                          find_raster ? s->num_tables : 0, s->tables,
                                          kSelectPrivilege, nullptr);
        if (rc != 0)
            return rc;
        s->long_raw_piecewise = 1;
        return setup_guarded(s, state, logfile);
    });
}

int DB_stream_set_spatial_constraints(DB_STREAM* s, int16_t count, VX_FILTER* filters,
                                      ENVELOPE envelope, int32_t search_order)
{
    if (s == nullptr || (count > 0 && filters == nullptr))
        return VX_INVALID_POINTER;
    clear_errors(s);
    LAYER* before = s->layer;
    const int rc = db_guard([&] { return db_stream_set_filter_layer(s, count, filters); });
    if (rc != 0) {
        if (s->layer != before) { /* a refused set of filters changes nothing */
            s->layer = before;
            db_stream_copy_layer_names(s);
        }
        return rc;
    }
    free_filter_state(s);
    s->num_filters = count > 0 ? count : 0;
    s->filters = count > 0 ? filters : nullptr;
    s->search_order = search_order;
    if (envelope.maxx < envelope.minx || envelope.maxy < envelope.miny) {
        s->envelope_filter = 0;
        s->search_envelope = ENVELOPE{2147483647, 2147483647, 0, 0};
    } else {
        s->envelope_filter = 1;
        s->search_envelope = envelope;
    }
    if (s->layer != nullptr && (s->layer->eflags & VX_EFLAG_STORAGE_EXTERNAL) != 0)
        s->envelope_filter = 0; /* the rows carry their objects: the query's own statement takes
                                 * the window at its execution, each row's shape is tested */
    if (s->query_info != nullptr)
        db_stream_select_query_kind(s);
    return 0;
}

int DB_stream_set_raster_constraint(DB_STREAM* s, VX_RASCONSTRAINT* constraint,
                                    int32_t column_offset, int32_t row_offset)
{
    if (s == nullptr)
        return VX_INVALID_POINTER;
    if (s->raster.raster_constraint != nullptr && s->raster.raster_constraint != constraint)
        VXS_rasconstraint_free(s->raster.raster_constraint);
    s->raster.raster_constraint = constraint;
    s->raster.tile_column_offset = column_offset;
    s->raster.tile_row_offset = row_offset;
    return 0;
}

void db_stream_free_query_sql(DB_STREAM* s)
{
    if (s->feature_select_list != s->select_list)
        std::free(s->feature_select_list);
    s->feature_select_list = nullptr;
    for (char** p : {&s->select_list, &s->from_list, &s->base_from_list, &s->plain_from_list,
                     &s->where_text, &s->feature_where_text}) {
        std::free(*p);
        *p = nullptr;
    }
    s->versioned_parts = 0;
}
