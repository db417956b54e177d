/*
 * client/clquery.cpp
 *    Client stream queries: layer queries from column names and a construct (command 53), from
 *    query information (214), over a logfile's ids (56), free SQL (49); spatial filters (55);
 *    execution (54, 50, 128 and the write commands); logfile recording (58), states (119), the
 *    output coordinate reference, and the description of the result columns.
 *
 * INTERFACE ROUTINES
 *    VX_stream_query, VX_stream_query_with_info, VX_stream_query_logfile,
 *    VX_stream_prepare_sql, VX_stream_set_spatial_constraints, VX_stream_execute,
 *    VX_stream_set_logfile, VX_stream_set_state, VX_stream_set_output_coordref,
 *    VX_stream_num_result_columns, VX_stream_describe_column
 *
 * NOTES
 *    Arguments and the stream's state are checked before anything is sent. A server failure is
 *    returned as it is and leaves the stream's operation and state unchanged.
 */
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "client/clcref.h"
#include "client/clmisc.h"
#include "client/clutil.h"
#include "client/clfile.h"
#include "client/clstream.h"
#include "common/rowtrans.h"
#include "proj/kvproj.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

enum : int32_t {
    kPrepareSql = 49,
    kExecuteSql = 50,
    kQueryLayer = 53,
    kExecuteQuery = 54,
    kSetSpatialConstraints = 55,
    kQueryLogfile = 56,
    kSetLogFile = 58,
    kExecuteInsert = 60,
    kExecuteUpdateTable = 62,
    kExecuteUpdateRow = 63,
    kStreamSetState = 119,
    kSsaExecute = 128,
    kQueryWithInfo = 214,
};

constexpr int32_t kMaxColumns = 256;
constexpr int32_t kMaxLogfileName = 256;
constexpr int32_t kReleaseWithInfo = 80999;
constexpr int32_t kCbmMethod = SM_CBM;

bool closed_or_inactive(VX_STREAM s)
{
    return s->status == STREAM_CLOSED || s->status == STREAM_INACTIVE;
}

bool is_write_operation(int32_t op)
{
    return op == STREAM_INSERT_ROW || op == STREAM_SET_ROW || op == STREAM_UPDATE_TABLE ||
           op == STREAM_UPDATE_ROW;
}

int32_t check_construct(const VX_SQL_CONSTRUCT* construct)
{
    if (construct->num_tables <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (construct->tables == nullptr)
        return VX_INVALID_POINTER;
    return stream_check_names(construct->num_tables, const_cast<const char**>(construct->tables));
}

int32_t check_query_arguments(int32_t num_attributes, const char** columns,
                              const VX_SQL_CONSTRUCT* construct)
{
    const int16_t n = static_cast<int16_t>(num_attributes);
    if (n < 1 || n > kMaxColumns)
        return VX_INVALID_PARAM_VALUE;
    if (columns == nullptr || columns[0] == nullptr || construct == nullptr)
        return VX_INVALID_POINTER;
    int32_t rc = check_construct(construct);
    return rc != 0 ? rc : stream_check_names(n, columns);
}

// The reply of 53, 214 and 56 after code 0.
int32_t read_query_description(VX_STREAM s, int32_t operation, int32_t with_raster)
{
    int32_t rc = stream_read_columns(s);
    if (rc == 0) {
        SB_reset(s->row_buffer);
        rc = stream_map_code(SB_set_type(s->row_buffer, SB_READ));
    }
    if (rc == 0)
        rc = stream_read_shape_column_refs(s, with_raster);
    if (rc == 0)
        rc = stream_allocate_bindings(s);
    if (rc != 0) {
        stream_free_query_data(s);
        return rc;
    }
    s->operation = operation;
    s->status = STREAM_INITIALIZE;
    return 0;
}

int32_t send_layer_query(VX_STREAM s, int32_t command, const char* logfile, int16_t n,
                         const char** columns, const VX_SQL_CONSTRUCT* construct)
{
    CHANLSYS* ch = s->connection->channel;
    int32_t rc = VXS_srvr_command(ch, command);
    if (rc == 0 && CH_write_long(ch, s->id) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0 && logfile != nullptr && CH_write_dynamic_string(ch, logfile) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = stream_write_name_list(ch, n, columns);
    if (rc == 0 && CH_write_construct(ch, construct) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    if (rc != 0)
        return rc;
    return logfile != nullptr ? read_query_description(s, STREAM_LOG_QUERY, 0)
                              : read_query_description(s, STREAM_LAYER_QUERY, 1);
}

// Step 2 of the filter checks; fills `prepared` with the shape filters whose reference got a
// transmission text.
int32_t check_filters(VX_STREAM s, int16_t n, VX_FILTER* filters, bool* prepared)
{
    const char* table = nullptr;
    const char* column = nullptr;
    for (int16_t i = 0; i < n; ++i) {
        VX_FILTER& f = filters[i];
        const bool has_table = f.table[0] != '\0', has_column = f.column[0] != '\0';
        if (has_table != has_column)
            return VX_INVALID_PARAM_VALUE;
        if (i == 0) {
            table = f.table;
            column = f.column;
        } else if (has_table &&
                   (strcasecmp(table, f.table) != 0 || strcasecmp(column, f.column) != 0)) {
            return VX_MULTIPLE_SPATIAL_COLUMNS;
        }
        if (f.method == kCbmMethod) {
            if (s->connection->older_protocol)
                return VX_UNSUPPORTED_BY_SERVER;
            if (f.pattern == nullptr)
                return VX_INVALID_POINTER;
            f.compiled_pattern = nullptr;
        } else if (f.method < SM_ENVP || (f.method > SM_PIP && f.method != SM_IDENTICAL)) {
            return VX_INVALID_SEARCH_METHOD;
        }
        if (f.filter_type == VX_SHAPE_FILTER) {
            if (f.filter.shape == nullptr)
                return VX_INVALID_POINTER;
            if (!QmsShapeIsActive(f.filter.shape))
                return VX_INVALID_SHAPE_OBJECT;
            const int32_t rc = VXS_prepare_coordsys_for_transmission(f.filter.shape->coordref);
            if (rc != 0)
                return rc;
            prepared[i] = true;
        } else if (f.filter_type == VX_ID_FILTER) {
            if (f.filter.id <= 0)
                return VX_ROW_NOT_FOUND;
            if (f.id_table[0] == '\0')
                return VX_INVALID_LAYER_NUMBER;
        } else {
            return VX_INVALID_FILTER_TYPE;
        }
    }
    return 0;
}

void free_compiled_patterns(int16_t n, VX_FILTER* filters)
{
    for (int16_t i = 0; i < n; ++i) {
        std::free(filters[i].compiled_pattern);
        filters[i].compiled_pattern = nullptr;
    }
}

void drop_transmission_texts(int16_t n, VX_FILTER* filters, const bool* prepared)
{
    for (int16_t i = 0; i < n; ++i) {
        if (!prepared[i])
            continue;
        COORDREF* ref = filters[i].filter.shape->coordref;
        std::free(ref->description);
        ref->description = nullptr;
    }
}

int32_t send_filters(VX_STREAM s, int16_t search_order, int32_t calc_masks, int16_t n,
                     VX_FILTER* filters)
{
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kSetSpatialConstraints) != 0 || CH_write_long(ch, s->id) != 0 ||
        CH_write_short(ch, search_order) != 0 || CH_write_long(ch, calc_masks) != 0)
        return VX_NETWORK_IO_ERROR;
    for (int16_t i = 0; i < n; ++i) {
        if (filters[i].method != kCbmMethod)
            continue;
        char* compiled = nullptr;
        if (QmCompareCompile(filters[i].pattern, &compiled) != 0) {
            std::free(compiled);
            free_compiled_patterns(n, filters);
            return VX_SCL_SYNTAX_ERROR;
        }
        filters[i].compiled_pattern = compiled;
    }
    const int32_t rc = CH_write_filter_array(ch, n, filters);
    free_compiled_patterns(n, filters);
    return rc == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

int32_t run_query(VX_STREAM s)
{
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kExecuteQuery) != 0 || CH_write_long(ch, s->id) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t rc = stream_allocate_values(s);
    const int32_t reply = clnt_read_code(ch);
    if (rc == 0)
        rc = reply;
    if (rc != 0)
        VXS_free_row_pointers(&s->row);
    return rc;
}

int32_t run_prepared_sql(VX_STREAM s)
{
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kExecuteSql) != 0 || CH_write_long(ch, s->id) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t rc = s->row.num_columns > 0 ? stream_allocate_values(s) : 0;
    const int32_t reply = clnt_read_code(ch);
    if (rc == 0)
        rc = reply;
    if (rc != 0)
        VXS_free_row_pointers(&s->row);
    return rc;
}

int32_t run_ssa_with_filter(VX_STREAM s)
{
    int32_t rc = stream_allocate_values(s);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = s->connection->channel;
    if (VXS_srvr_command(ch, kSsaExecute) != 0 || CH_write_long(ch, s->id) != 0)
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(ch);
}

bool initialize_or_execute(VX_STREAM s)
{
    return s->status == STREAM_INITIALIZE || s->status == STREAM_EXECUTE;
}

int32_t execute_operation(VX_STREAM s)
{
    if (s->export_file != nullptr && s->operation != STREAM_INSERT_ROW &&
        s->operation != STREAM_EXPORT_QUERY)
        return VX_INVALID_STREAM_OPERATION;
    int32_t rc = 0;
    switch (s->operation) {
    case STREAM_INSERT_ROW:
        if (!initialize_or_execute(s))
            return VX_OUT_OF_SEQUENCE;
        rc = stream_send_rows(s, kExecuteInsert);
        break;
    case STREAM_NONE:
        return VX_OUT_OF_SEQUENCE;
    case STREAM_EXPORT_QUERY:
    case STREAM_LAYER_QUERY:
    case STREAM_LOG_QUERY:
        if (s->status != STREAM_INITIALIZE)
            return VX_OUT_OF_SEQUENCE;
        if (s->operation == STREAM_EXPORT_QUERY) {
            if ((rc = VXS_stream_execute_init_file_query(s)) == 0)
                s->status = STREAM_EXECUTE;
            return rc;
        }
        if ((rc = run_query(s)) == 0)
            s->status = s->logfile_only ? STREAM_FINISHED : STREAM_EXECUTE;
        return rc;
    case STREAM_PREPARE_SQL:
        if (s->status != STREAM_INITIALIZE)
            return VX_OUT_OF_SEQUENCE;
        rc = run_prepared_sql(s);
        break;
    case STREAM_SET_ROW:
    case STREAM_UPDATE_TABLE:
        if (s->status != STREAM_INITIALIZE)
            return VX_OUT_OF_SEQUENCE;
        rc = stream_send_rows(s, kExecuteUpdateTable);
        break;
    case STREAM_SSA:
        if (!initialize_or_execute(s))
            return VX_OUT_OF_SEQUENCE;
        rc = s->ssa_filter ? run_ssa_with_filter(s) : stream_send_rows(s, kSsaExecute);
        break;
    case STREAM_UPDATE_ROW:
        if (!initialize_or_execute(s))
            return VX_OUT_OF_SEQUENCE;
        rc = stream_send_rows(s, kExecuteUpdateRow);
        break;
    default:
        return VX_STREAM_NOT_FOUND;
    }
    if (rc == 0)
        s->status = STREAM_EXECUTE;
    return rc;
}

// The state rule of the column description calls: -113, -112 or 0.
int32_t check_described(VX_STREAM s)
{
    if (closed_or_inactive(s))
        return VX_OUT_OF_SEQUENCE;
    if (s->operation == STREAM_NONE || s->row.num_columns == 0)
        return VX_NOT_A_SELECT;
    return 0;
}

} // namespace

int32_t zyl_impl_stream_query(VX_STREAM s, int32_t num_attributes, const char** columns,
                        const VX_SQL_CONSTRUCT* construct)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_query_arguments(num_attributes, columns, construct)) != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    return VXS_stream_return(s, send_layer_query(s, kQueryLayer, nullptr,
                                                 static_cast<int16_t>(num_attributes), columns,
                                                 construct));
}

int32_t zyl_impl_stream_query_logfile(VX_STREAM s, const char* logfile, int32_t num_attributes,
                                const char** columns, const VX_SQL_CONSTRUCT* construct)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (logfile == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if (logfile[0] == '\0' || std::strlen(logfile) > kMaxLogfileName)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if ((rc = check_query_arguments(num_attributes, columns, construct)) != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    return VXS_stream_return(s, send_layer_query(s, kQueryLogfile, logfile,
                                                 static_cast<int16_t>(num_attributes), columns,
                                                 construct));
}

int32_t zyl_impl_stream_query_with_info(VX_STREAM s, const VX_QUERYINFO* info)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = VXS_query_info_ok(info)) != 0)
        return VXS_stream_return(s, rc);
    if (!VXS_query_info_is_prepared(info))
        return VXS_stream_return(s, VX_QUERYINFO_NOT_PREPARED);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    const bool logfile = info->logfile != nullptr && info->logfile[0] != '\0';
    if (s->connection->release.release <= kReleaseWithInfo) {
        // An older server: the plain query calls (they take the lock again).
        const auto** columns = const_cast<const char**>(info->columns);
        rc = logfile ? VX_stream_query_logfile(s, info->logfile, info->num_columns, columns,
                                               info->construct)
                     : VX_stream_query(s, info->num_columns, columns, info->construct);
        VXS_concurrency_unlock(s->connection);
        return rc;
    }
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kQueryWithInfo);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_query_info(ch, info) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    if (rc == 0)
        rc = read_query_description(s, logfile ? STREAM_LOG_QUERY : STREAM_LAYER_QUERY, 1);
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_prepare_sql(VX_STREAM s, const char* sql_stmt)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (sql_stmt == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if (sql_stmt[0] == '\0')
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kPrepareSql);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_dynamic_string(ch, sql_stmt) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    if (rc == 0)
        rc = stream_read_columns(s);
    if (rc == 0) {
        SB_reset(s->row_buffer);
        rc = stream_map_code(SB_set_type(s->row_buffer, SB_READ));
    }
    if (rc == 0 && s->row.num_columns > 0)
        rc = stream_allocate_bindings(s);
    if (rc != 0) {
        stream_free_query_data(s);
        return VXS_stream_return(s, rc);
    }
    s->operation = STREAM_PREPARE_SQL;
    s->status = STREAM_INITIALIZE;
    return VXS_stream_return(s, 0);
}

int32_t zyl_impl_stream_set_spatial_constraints(VX_STREAM s, int32_t search_order, int32_t calc_masks,
                                          int32_t num_filters, VX_FILTER* filters)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    const int16_t n = static_cast<int16_t>(num_filters);
    const int16_t order = static_cast<int16_t>(search_order);
    if (n < 0 || (calc_masks != 0 && calc_masks != 1))
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if (filters == nullptr && n > 0)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if (order < 1 || order > 3)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    bool* prepared = static_cast<bool*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, 1));
    if (prepared == nullptr)
        return VXS_stream_return(s, VX_OUT_OF_CLMEM);
    rc = check_filters(s, n, filters, prepared);
    if (rc == 0) {
        if (s->status == STREAM_EXECUTE || s->status == STREAM_FETCH)
            rc = VX_STREAM_IN_PROGRESS;
        else if (s->status == STREAM_FINISHED)
            rc = VX_OUT_OF_SEQUENCE;
        else if (s->status == STREAM_INITIALIZE && s->operation != STREAM_LAYER_QUERY &&
                 s->operation != STREAM_LOG_QUERY)
            rc = VX_INVALID_STREAM_OPERATION;
    }
    if (rc == 0)
        rc = send_filters(s, order, calc_masks, n, filters);
    drop_transmission_texts(n, filters, prepared);
    std::free(prepared);
    if (rc != 0)
        return VXS_stream_return(s, rc);
    rc = clnt_read_code(s->connection->channel);
    std::free(s->row.masks);
    s->row.masks = nullptr;
    s->row.num_masks = 0;
    if (rc == 0 && n > 0 && calc_masks == 1) {
        s->row.masks = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
        if (s->row.masks == nullptr)
            return VXS_stream_return(s, VX_OUT_OF_CLMEM);
        s->row.num_masks = n;
    }
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_execute(VX_STREAM s)
{
    const int32_t rc = stream_call_begin(s);
    return rc != 0 ? rc : VXS_stream_return(s, execute_operation(s));
}

int32_t zyl_impl_stream_set_logfile(VX_STREAM s, int32_t fdes, int32_t logfile_only)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (fdes < 0)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if (s->status == STREAM_EXECUTE || s->status == STREAM_FETCH || s->status == STREAM_FINISHED)
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    if (s->status == STREAM_INITIALIZE) {
        if (is_write_operation(s->operation) && logfile_only)
            return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
        if (s->operation == STREAM_PREPARE_SQL)
            return VXS_stream_return(s, VX_INVALID_STREAM_OPERATION);
    }
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kSetLogFile);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_long(ch, fdes) != 0 ||
                    CH_write_long(ch, logfile_only) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    if (rc == 0)
        s->logfile_only = logfile_only ? 1 : 0;
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_set_state(VX_STREAM s, int32_t source_id, int32_t differences,
                            int32_t difference_type)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (source_id < 0 && source_id != -2)
        return VXS_stream_return(s, VX_INVALID_STATE_ID);
    if (difference_type < 0 || difference_type > 6)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if (difference_type != 0) {
        if (differences < 0)
            return VXS_stream_return(s, VX_INVALID_STATE_ID);
        if (differences == source_id)
            return VXS_stream_return(s, VX_SAME_STATE);
    }
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    CHANLSYS* ch = s->connection->channel;
    rc = VXS_srvr_command(ch, kStreamSetState);
    if (rc == 0 && (CH_write_long(ch, s->id) != 0 || CH_write_long(ch, source_id) != 0 ||
                    CH_write_long(ch, difference_type == 0 ? -1 : differences) != 0 ||
                    CH_write_long(ch, difference_type) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_set_output_coordref(VX_STREAM s, VX_COORDREF coordref, struct kv_object* geogtran)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (!QmsCoordRefIsActive(coordref))
        return VXS_stream_return(s, VX_INVALID_COORDREF_OBJECT);
    if (geogtran != nullptr && !kv_geogtran_p(geogtran))
        return VXS_stream_return(s, VX_INVALID_GEOGTRAN_OBJECT);
    if (s->status == STREAM_EXECUTE || s->status == STREAM_FETCH || s->status == STREAM_FINISHED)
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    if (s->status == STREAM_INITIALIZE &&
        (is_write_operation(s->operation) || s->operation == STREAM_PREPARE_SQL))
        return VXS_stream_return(s, VX_INVALID_STREAM_OPERATION);
    VX_COORDREF copy = nullptr;
    if ((rc = VX_coordref_create(&copy)) != 0)
        return VXS_stream_return(s, rc);
    if ((rc = VX_coordref_duplicate(coordref, copy)) != 0) {
        VX_coordref_free(copy);
        return VXS_stream_return(s, rc);
    }
    struct kv_object* transform = nullptr;
    if (geogtran != nullptr && (transform = kv_geogtran_clone(geogtran)) == nullptr) {
        VX_coordref_free(copy);
        return VXS_stream_return(s, VX_OUT_OF_CLMEM);
    }
    QmCoordRefFree(s->out_coordref);
    kv_geogtran_del(s->out_geogtran);
    s->out_coordref = copy;
    s->out_geogtran = transform;
    return VXS_stream_return(s, 0);
}

int32_t zyl_impl_stream_num_result_columns(VX_STREAM s, int16_t* num_columns)
{
    const int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (num_columns == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    *num_columns = 0;
    const int32_t described = check_described(s);
    if (described == 0)
        *num_columns = s->row.num_columns;
    return VXS_stream_return(s, described);
}

int32_t zyl_impl_stream_describe_column(VX_STREAM s, int16_t column, VX_COLUMN_DEF* column_def)
{
    const int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (column_def == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    const int32_t described = check_described(s);
    if (described != 0)
        return VXS_stream_return(s, described);
    if (column < 1 || column > s->row.num_columns)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    const VX_COLUMN_DEF& d = s->row.columns[column - 1];
    std::memcpy(column_def->column_name, d.column_name, sizeof d.column_name);
    column_def->zyl_type = d.zyl_type;
    column_def->size = d.size;
    column_def->decimal_digits = d.decimal_digits;
    column_def->nulls_allowed = d.nulls_allowed;
    column_def->row_id_type = d.row_id_type;
    return VXS_stream_return(s, 0);
}
