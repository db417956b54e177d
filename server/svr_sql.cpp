/*
 * server/svr_sql.cpp
 *    Query set-up of server streams and the entry points of commands 49, 53, 55, 56, 58, 214.
 *
 * INTERFACE ROUTINES
 *    S_stream_query, S_stream_query_logfile, S_stream_init_query, S_stream_prepare_sql,
 *    S_stream_set_spatial_constraints, S_stream_resolve_id_filters, S_stream_set_logfile,
 *    S_stream_set_version_filter, S_stream_clear_version_filter, S_stream_write_column_defs,
 *    svr_stream_copy_db_error, svr_stream_make_row, SV_prepare_sql, SV_query_layer,
 *    SV_set_spatial_constraints, SV_query_logfile, SV_set_log_file, SV_query_with_info
 */
#include "server/svr_sql.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "comm/sock_io.h"
#include "common/analyze_filters.h"
#include "common/comp_ftr.h"
#include "common/anno.h"
#include "common/rowtrans.h"
#include "common/zylmisc.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbtable_describe.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_args.h"
#include "server/svr_entrypts.h"
#include "server/svr_fetch_raster.h"
#include "server/svr_registry.h"
#include "server/svr_stream_state.h"
#include "server/svr_versions.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

// The first three masks are tested against a layer's eflags, kMultiversioned against a
// registration's object_flags and kLogfileOfFeatures against a log file's flags, so the values do
// not share one bit space.
constexpr uint32_t kAnnotationLayer = 0x200000;
constexpr uint32_t kNoSpatialIndex = 0x40000000;
constexpr uint32_t kGridInSystemUnits = 0x8000000;
constexpr int32_t kMultiversioned = 8;
constexpr int32_t kLogfileOfFeatures = 4;

// INT32_MAX in the first two fields and 0 in the last two. A spatial set-up starts from it and
// keeps it when the filters are not analysed, or when search order 3 tolerates filters that cannot
// be analysed.
const ENVELOPE kEmptyEnvelope{INT32_MAX, INT32_MAX, 0, 0};

// Decides whether the registration found for a query may stand for the whole query. A null
// construct, or a count of 1 without a table array, gives false.
bool single_table(const VX_SQL_CONSTRUCT* c)
{
    return c != nullptr && c->num_tables == 1 && c->tables != nullptr;
}

void set_stream_error(SVR_STREAM* s, int32_t code, int32_t native)
{
    s->error.zyl_error = code;
    s->error.ext_error = native;
}

// A deferred write transaction before a set-up; its failure lands in the stream's error.
int32_t start_setup_transaction(SVR_STREAM* s)
{
    const int32_t rc = DB_trans_defwr_start(s->conn->ctx);
    if (rc != 0)
        svr_stream_copy_db_error(s);
    return rc;
}

// Copies the described columns into the stream's own column set.
int32_t take_columns(SVR_STREAM* s, int16_t count, const VX_COLUMN_DEF* defs, LAYER** layers)
{
    // The old columns go first. The layer array is then adopted before any return, so it belongs
    // to the stream even when count is 0 or the allocation fails, and a caller must not free it
    // after this call.
    svr_stream_free_columns(s);
    s->column_layers = layers;
    if (count <= 0)
        return 0;
    auto* copy = static_cast<VX_COLUMN_DEF*>(std::malloc(sizeof(VX_COLUMN_DEF) * count));
    if (copy == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(copy, defs, sizeof(VX_COLUMN_DEF) * count);
    s->row.columns = copy;
    s->row.num_columns = count;
    return 0;
}

// Each shape column's record made a live shape in its layer's reference (the fetch tests
// shapes through it), with a zeroed annotation record on an annotation layer.
int32_t prepare_shape_columns(SVR_STREAM* s)
{
    // Needs the row values that svr_stream_make_row allocates, and the definitions and layers that
    // take_columns stores, so it runs after both.
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE)
            continue;
        // The layer array can be null, and so can one column's entry. The shape is then
        // initialised with a null coordinate reference and gets no annotation record.
        const LAYER* layer = s->column_layers != nullptr ? s->column_layers[i] : nullptr;
        auto* shape = static_cast<FEATURE_STRUCT*>(s->row.values[i]);
        const int32_t grc = QmsShapeInit(layer != nullptr ? layer->coordref : nullptr, shape);
        if (grc != 0)
            return VXS_map_shape_error_to_zyl(grc);
        // An annotation record that is already there is kept; replacing it would lose the pointer
        // to it.
        if (layer == nullptr || (layer->eflags & kAnnotationLayer) == 0 || shape->anno != nullptr)
            continue;
        shape->anno = static_cast<ANNO_STRUCT*>(std::calloc(1, sizeof(ANNO_STRUCT)));
        if (shape->anno == nullptr)
            return VX_OUT_OF_SVMEM;
    }
    return 0;
}

// Sends all column definitions first, then the extras in column order: layer flags and coordinate
// reference for a shape, one id for a raster when raster_ids is set. Columns integer, shape,
// raster give definitions, flags, reference, id; without raster_ids the id is left out. The
// receiver has to read in just this order.
int32_t write_columns(CHANLSYS* ch, const SVR_STREAM* s, bool raster_ids)
{
    if (CH_write_column_def(ch, s->row.num_columns, s->row.columns) != 0)
        return VX_NETWORK_IO_ERROR;
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        const int32_t type = s->row.columns[i].zyl_type;
        if (type == VX_SHAPE_TYPE) {
            // A shape column without a layer still sends flags 0 and a zeroed reference. Leaving
            // them out would shift all that follows in the answer.
            const LAYER* layer = s->column_layers != nullptr ? s->column_layers[i] : nullptr;
            COORDREF none{};
            const COORDREF* ref =
                layer != nullptr && layer->coordref != nullptr ? layer->coordref : &none;
            if (CH_write_long(ch, layer != nullptr ? static_cast<int32_t>(layer->eflags) : 0) != 0 ||
                CH_write_coordref(ch, ref) != 0)
                return VX_NETWORK_IO_ERROR;
        } else if (type == VX_RASTER_TYPE && raster_ids) {
            int32_t id = 0;
            DB_stream_get_rastercolumn_id(s->db_stream, &id);
            if (CH_write_long(ch, id) != 0)
                return VX_NETWORK_IO_ERROR;
        }
    }
    return 0;
}

// ---- version filter ---------------------------------------------------------------------------

void free_filter_entries(STATE_FILTER* f)
{
    // Entries of tables that were skipped are zeroed, so their null column array is passed over.
    // num_columns counts finished names, which lets a partly filled entry be freed here too.
    for (int32_t i = 0; f->entries != nullptr && i < f->num_entries; ++i) {
        STATE_FILTER_ENTRY& e = f->entries[i];
        for (int16_t c = 0; e.columns != nullptr && c < e.num_columns; ++c)
            std::free(e.columns[c]);
        std::free(e.columns);
    }
    std::free(f->entries);
    f->entries = nullptr;
    f->num_entries = 0;
}

// The columns a versioned read selects: every column of the table, in order.
int32_t fill_entry_columns(SVR_CONNECTION* conn, const char* table, STATE_FILTER_ENTRY* e)
{
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t rc = DB_table_describe(conn->ctx, table, nullptr, &count, &defs);
    if (rc != 0)
        return rc;
    // At least one slot is requested, so a table described with 0 columns still gets a non-null
    // array; a null array is read as lack of memory at the end.
    e->columns = static_cast<char**>(std::calloc(static_cast<size_t>(count > 0 ? count : 1),
                                                 sizeof(char*)));
    for (int16_t k = 0; e->columns != nullptr && k < count; ++k) {
        e->columns[k] = strdup(defs[k].column_name);
        if (e->columns[k] == nullptr)
            break;
        // The count follows each successful copy. If the third of five names fails, it stays at 2:
        // the final test sees 2 against 5 and reports lack of memory, and the owner of the entry
        // later frees just those two names.
        e->num_columns = static_cast<int16_t>(k + 1);
    }
    std::free(defs);
    return e->columns != nullptr && e->num_columns == count ? 0 : VX_OUT_OF_SVMEM;
}

// ---- spatial filters ----------------------------------------------------------------------------

// Only the shape and the id kind exist: the filter's union is read by its type, so any other
// type is refused before anything of the filter is used.
int32_t check_filter_types(int16_t count, const VX_FILTER* filters)
{
    for (int16_t i = 0; i < count; ++i) {
        if (filters[i].filter_type != VX_SHAPE_FILTER && filters[i].filter_type != VX_ID_FILTER)
            return VX_INVALID_FILTER_TYPE;
    }
    return 0;
}

// The filters' shapes verified and their envelopes computed; each filter naming a table is
// checked against its layer. *grid: the last such layer's first grid size in system units.
int32_t check_filters(SVR_STREAM* s, int16_t count, VX_FILTER* filters, int32_t* grid)
{
    *grid = 0;
    SVR_CONNECTION* conn = s->conn;
    // First pass: shapes marked unverified are checked and the mark is cleared, so a later pass
    // over the same shape does not verify it again. A bad shape anywhere in the array is refused
    // before a layer is looked up.
    for (int16_t i = 0; i < count; ++i) {
        VX_FILTER& f = filters[i];
        if (f.filter_type != VX_SHAPE_FILTER || f.filter.shape == nullptr)
            continue;
        FEATURE_STRUCT* shape = f.filter.shape;
        if ((shape->entity & QM_ENTITY_UNVERIFIED) != 0) {
            const int32_t rc = QmsShapeVerify(shape);
            if (rc != 0)
                return VXS_map_shape_error_to_zyl(rc);
            shape->entity = static_cast<int16_t>(shape->entity & ~QM_ENTITY_UNVERIFIED);
        }
    }
    // Second pass. A shape filter gets its derived fields even if it names no table; a filter that
    // names a table goes through the layer checks even if its shape is null.
    for (int16_t i = 0; i < count; ++i) {
        VX_FILTER& f = filters[i];
        if (f.filter_type == VX_SHAPE_FILTER && f.filter.shape != nullptr) {
            /* a received shape lacks its area and length as well as its envelope */
            const int32_t rc = VXS_calc_notransmit_fields(f.filter.shape);
            if (rc != 0)
                return VXS_map_shape_error_to_zyl(rc);
        }
        if (f.table[0] == '\0')
            continue;
        LAYER* layer = nullptr;
        int32_t rc = DB_layer_get_info_by_table_name(conn->ctx, s->db_stream, f.table, f.column,
                                                     conn->user_name, &layer);
        if (rc != 0)
            return rc;
        int32_t kind = 0;
        double sizes[3] = {};
        rc = VXS_layerinfo_get_spatial_index(layer, &kind, &sizes[0], &sizes[1], &sizes[2], 0);
        if (rc != 0)
            return rc;
        // A filter needs a layer with a spatial index: either the layer's flag or index kind -1
        // says there is none.
        if ((layer->eflags & kNoSpatialIndex) != 0 || kind == -1)
            return VX_SPATIAL_INDEX_NOT_FOUND;
        *grid = 0;
        // Only index kind 1 yields a grid size. Without the system-units flag the size is
        // converted with the layer's xyunits; with it, the size is cut to an integer, 100.0 giving
        // 100. As the value is reset for each filter that names a table, a kind 1 layer followed
        // by one of another kind leaves 0.
        if (kind == 1 && (layer->eflags & kGridInSystemUnits) == 0 && layer->coordref != nullptr &&
            (rc = QmsValueToSystem(0.0, layer->coordref->xyunits, sizes[0], grid)) != 0)
            return VXS_map_shape_error_to_zyl(rc);
        if (kind == 1 && (layer->eflags & kGridInSystemUnits) != 0)
            *grid = static_cast<int32_t>(sizes[0]);
        // References are compared by content, and just when both sides have one; a shape or layer
        // without a reference passes this test.
        const COORDREF* mine = f.filter_type == VX_SHAPE_FILTER && f.filter.shape != nullptr
                                   ? f.filter.shape->coordref
                                   : nullptr;
        if (f.filter_type == VX_SHAPE_FILTER && layer->coordref != nullptr && mine != nullptr &&
            !QmCoordRefIsEqual(layer->coordref, mine))
            return VX_INCOMPATIBLE_COORDREFS;
    }
    return 0;
}

// Resets the record after the frees, so a second call on it finds null pointers.
void free_construct(VX_SQL_CONSTRUCT* c)
{
    std::free(c->tables);
    std::free(c->where);
    *c = VX_SQL_CONSTRUCT{};
}

// The stream of the id; -107 is answered.
SVR_STREAM* stream_or_reply(SVR_CONNECTION* conn, int32_t id)
{
    // A null result means that the reply has already gone out. The caller may still return a code,
    // but must not write a second one to the channel.
    SVR_STREAM* s = nullptr;
    if (S_stream_find(id, conn, &s) != 0)
        svr_reply(conn, VX_STREAM_NOT_FOUND);
    return s;
}

// The code and, on success, the column answer.
int32_t reply_with_columns(SVR_CONNECTION* conn, SVR_STREAM* s, int32_t rc, bool raster_ids)
{
    // The code goes first and columns follow only code 0, which is how the receiver knows whether
    // to read them. A failed write replaces rc with the network error.
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (rc == 0 && write_columns(conn->channel, s, raster_ids) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// Commands 53 and 56: the query-information record of the server's own queries.
VX_QUERYINFO own_query(int16_t n, char** names, VX_SQL_CONSTRUCT* construct, char* logfile)
{
    // Borrows all its pointers and copies nothing: names, construct and log file name must outlive
    // the record, and whoever made them frees them. The fields not set here stay zero.
    VX_QUERYINFO q{};
    q.num_columns = n;
    q.columns = names;
    q.construct = construct;
    q.query_type = VX_QUERYTYPE_JSFA;
    q.logfile = logfile;
    return q;
}

// Commands 53 and 56: [logfile name,] column names and construct; the column answer (56 sends
// no raster column ids and leaves the stream set up whatever the result).
int32_t layer_query_command(SVR_CONNECTION* conn, bool with_logfile)
{
    SvrArgReader args{conn};
    int32_t id = 0;
    char* logfile = nullptr;
    int16_t n = 0;
    char** names = nullptr;
    VX_SQL_CONSTRUCT construct{};
    // The reads follow the order of the request. The count n has to arrive before the names, since
    // read_names is told how many to take.
    args.read_long(&id);
    if (with_logfile)
        args.read_dynamic(&logfile);
    args.read_short(&n);
    args.read_names(n, &names);
    args.read_construct(&construct);
    int32_t rc = args.finish();
    // The stream is looked up after the whole request has been read, so an unknown id does not
    // leave unread arguments on the channel for the next command.
    SVR_STREAM* s = rc == 0 ? stream_or_reply(conn, id) : nullptr;
    if (s != nullptr) {
        S_stream_clear_error(s);
        VX_QUERYINFO q = own_query(n, names, &construct, logfile);
        rc = with_logfile ? S_stream_query_logfile(s, &q) : S_stream_query(s, &q);
        rc = reply_with_columns(conn, s, rc, !with_logfile);
        // S_stream_query sets this mark itself, but S_stream_query_logfile can return before any
        // set-up and does not set it, so it is set here for both.
        s->query_set = 1;
    } else if (rc == 0) {
        // Return value only; stream_or_reply has already sent this code to the client.
        rc = VX_STREAM_NOT_FOUND;
    }
    // Reached on every path, also after a failed read. The pointers start out null, so arguments
    // that never arrived free nothing.
    std::free(logfile);
    svr_free_names(n, names);
    free_construct(&construct);
    return rc;
}

}  // namespace

// Copies the whole error record. Without a database stream the error already in s stays as it was.
void svr_stream_copy_db_error(SVR_STREAM* s)
{
    if (s->db_stream != nullptr)
        s->error = *DB_stream_get_error(s->db_stream);
}

int32_t svr_stream_make_row(SVR_STREAM* s, int16_t count, const VX_COLUMN_DEF* columns)
{
    (void)columns;
    // Works on the columns that take_columns has put into s->row, so that call comes first. The
    // buffer is reset and switched to writing even when there are no columns and no row is
    // allocated.
    SB_reset(s->row_buffer);
    SB_set_type(s->row_buffer, SB_WRITE);
    if (count <= 0)
        return 0;
    const int32_t rc = VXS_allocate_row_pointers(&s->row, SVR_BLOB_SEGMENT);
    return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
}

// ---- version filter -----------------------------------------------------------------------------

void S_stream_clear_version_filter(SVR_STREAM* s)
{
    // Also used to undo a half-built filter, so it has to cope with any mix of null and filled
    // texts. Zeroing the record sets kind back to 0 and drops the log file pointer, which is
    // borrowed and not freed. The state locks are given up last.
    STATE_FILTER& f = s->version_filter;
    std::free(f.lineage);
    std::free(f.second_lineage);
    std::free(f.first_own_part);
    std::free(f.second_own_part);
    free_filter_entries(&f);
    f = STATE_FILTER{};
    S_stream_unlock_states(s);
}

namespace {

// The difference state's lineage and the own parts of both lineages. A kind whose rows lie in
// a part that one lineage lacks reads nothing: kinds 6 to 9 without the first own part, 4, 5,
// 7 and 8 without the second (kind 10, its texts freed).
int32_t set_difference_texts(SVR_STREAM* s, STATE_FILTER* f)
{
    /* a slot that followed DEFAULT onto the base state was left unset: compare with state 0 */
    STATE base{};
    // other points either into the stream or at the local base. The local lineage is therefore
    // freed once the texts are made, whatever the result; when base was not loaded that pointer is
    // null.
    int32_t rc = s->difference_set ? 0 : S_state_get_info(s->conn, 0, &base);
    const STATE* other = s->difference_set ? &s->difference : &base;
    const int32_t id = s->registration.registration_id;
    f->second_state_id = other->state_id;
    if (rc == 0)
        rc = S_state_lineage_text(s->conn, other, &f->second_lineage,
                                  &f->second_lineage_is_subselect);
    // The two calls differ in the order of the states: first the part that the stream's state has
    // for itself, then the part of the state it is compared with. A null text without an error
    // means that such a part does not exist.
    if (rc == 0)
        rc = S_state_sublineage_string(s->conn, &s->state, other, id, nullptr,
                                       &f->first_own_part, 0);
    if (rc == 0)
        rc = S_state_sublineage_string(s->conn, other, &s->state, id, nullptr,
                                       &f->second_own_part, 0);
    std::free(base.lineage);
    if (rc != 0)
        return rc;
    // Kind 7 needs both parts, so a missing second part turns it into 10. Kind 4 needs just the
    // second and stays 4 when the first is missing.
    const bool needs_first = f->kind >= 6, needs_second = f->kind != 6 && f->kind != 9;
    if ((needs_first && f->first_own_part == nullptr) ||
        (needs_second && f->second_own_part == nullptr)) {
        f->kind = 10;
        // The pointers are cleared along with the frees, because S_stream_clear_version_filter
        // frees the same four again later.
        for (char** text : {&f->lineage, &f->second_lineage, &f->first_own_part,
                            &f->second_own_part}) {
            std::free(*text);
            *text = nullptr;
        }
    }
    return 0;
}

}  // namespace

// Builds the filter that tells the database layer which row versions a query sees. Kind 0: no
// multiversioned table; 1: one, but the stream has no state; 2: the view of the state; above that,
// a comparison with a second state. Each failure path clears the filter, so a caller that gets an
// error finds neither texts nor state locks left over.
int32_t S_stream_set_version_filter(SVR_STREAM* s, const VX_SQL_CONSTRUCT* construct, char**,
                                    int32_t, int32_t write_flag)
{
    S_stream_clear_version_filter(s);
    STATE_FILTER& f = s->version_filter;
    bool multiversioned = false;
    const int32_t tables = construct != nullptr ? construct->num_tables : 0;
    for (int32_t i = 0; i < tables; ++i) {
        REGISTRATION reg{};
        const int32_t rc = S_registration_get_info(s->conn->registry, construct->tables[i], &reg);
        // An unregistered table is no error. Its slot in the entry array stays zeroed, which keeps
        // the index of an entry equal to the index of its table in the construct.
        if (rc == VX_TABLE_NOT_REGISTERED)
            continue;
        if (rc != 0) {
            S_stream_clear_version_filter(s);
            return rc;
        }
        // With several tables the last registered one remains here, so the value describes the
        // query only when the query has a single table.
        s->registration = reg;
        if ((reg.object_flags & kMultiversioned) == 0)
            continue;
        S_stream_resolve_default(s);
        // Done once, at the first multiversioned table: the states are locked, then refreshed, so
        // that the data read belongs to states already held. The array has room for all tables of
        // the construct, and later tables just fill their slots.
        if (!multiversioned && s->state_set) {
            int32_t lrc = S_stream_lock_states(s);
            if (lrc == 0)
                lrc = S_stream_refresh_states(s);
            if (lrc != 0) {
                S_stream_clear_version_filter(s);
                return lrc;
            }
            f.entries = static_cast<STATE_FILTER_ENTRY*>(
                std::calloc(static_cast<size_t>(tables), sizeof(STATE_FILTER_ENTRY)));
            if (f.entries == nullptr) {
                S_stream_clear_version_filter(s);
                return VX_OUT_OF_SVMEM;
            }
            f.num_entries = tables;
        }
        multiversioned = true;
        // Without a state no array exists and the table is merely noted as multiversioned, which
        // leads to kind 1 below.
        if (f.entries != nullptr) {
            STATE_FILTER_ENTRY& e = f.entries[i];
            std::snprintf(e.table_name, sizeof e.table_name, "%s", construct->tables[i]);
            e.registration_id = reg.registration_id;
            std::snprintf(e.rowid_column, sizeof e.rowid_column, "%s", reg.rowid_column);
            // The alias comes from the registration id, so id 42 gives V__42 and tables with
            // different ids get different aliases.
            std::snprintf(e.alias, sizeof e.alias, "V__%d", static_cast<int>(reg.registration_id));
            const int32_t crc = fill_entry_columns(s->conn, construct->tables[i], &e);
            if (crc != 0) {
                S_stream_clear_version_filter(s);
                return crc;
            }
        }
    }
    if (!multiversioned) {
        f.kind = 0;
        return 0;
    }
    if (!s->state_set) {
        f.kind = 1;
        return 0;
    }
    /* a state's view: its lineage text (the difference kinds follow the difference type) */
    const int32_t difference = write_flag ? 0 : s->difference_type;
    int32_t rc = S_state_lineage_text(s->conn, &s->state, &f.lineage, &f.lineage_is_subselect);
    if (rc != 0) {
        S_stream_clear_version_filter(s);
        return rc;
    }
    f.state_id = s->state.state_id;
    // Difference type 0 gives kind 2, type 1 gives 4 and type 3 gives 6; kind 3 does not arise
    // here. A set write_flag has forced the type to 0, so a write works on the plain view of the
    // state.
    f.kind = difference == 0 ? 2 : 3 + difference;
    if (difference != 0 && (rc = set_difference_texts(s, &f)) != 0) {
        S_stream_clear_version_filter(s);
        return rc;
    }
    return 0;
}

// ---- set-up -----------------------------------------------------------------------------------

int32_t S_stream_init_query(SVR_STREAM* s, VX_QUERYINFO* query, LOGFILE* logfile, LAYER* layer)
{
    S_stream_end_tile_query(s); // the set-up may close the rows its tiles lie in
    s->empty_result = 0;
    // The steps build on one another: transaction, version filter, registration for row locking,
    // query set-up, description of the columns, and last the row that receives them. The filter
    // has to be complete before the database stream is set up, because that call takes it as an
    // argument.
    int32_t rc = start_setup_transaction(s);
    if (rc != 0)
        return rc;
    const VX_SQL_CONSTRUCT* construct = query->construct;
    /* The version filter looks up every table of the query and keeps a registered one's
       record: for a single table that is the query's registration, found once. */
    s->registration.registration_id = 0;
    // A plain return is enough here, since the filter clears itself when it fails. Failures after
    // this point go through fail, which frees the texts and releases the state locks.
    rc = S_stream_set_version_filter(s, construct, query->columns, query->num_columns, 0);
    if (rc != 0)
        return rc;
    auto fail = [s](int32_t code) {
        S_stream_clear_version_filter(s);
        return code;
    };
    // The look-up leaves the last registered table in s->registration. For a join that would tie
    // row locking and the column description to one table of several, so the id is put back to 0,
    // which means no registration below.
    if (!single_table(construct))
        s->registration.registration_id = 0;
    if (s->registration.registration_id != 0 &&
        (rc = DB_row_lock_set_reginfo(s->db_stream, &s->registration)) != 0)
        return fail(rc);
    // Set after the filter is built, because building it starts by zeroing the record. The pointer
    // is borrowed: with a log file query it points at s->query_logfile, which lives as long as the
    // stream.
    s->version_filter.logfile = logfile;
    rc = DB_stream_init_query_layer(s->db_stream, query, &s->version_filter, logfile, layer);
    if (rc != 0) {
        // The error is copied before the stream is closed, so that it is the failure of the set-up
        // and not the outcome of the close that is reported.
        svr_stream_copy_db_error(s);
        DB_stream_close(s->db_stream, 0, 0);
        return fail(rc);
    }
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    LAYER** layers = nullptr;
    const REGISTRATION* reg =
        single_table(construct) && s->registration.registration_id != 0 ? &s->registration
                                                                         : nullptr;
    rc = DB_stream_describe_sql(s->db_stream, reg, &count, &defs, &layers);
    if (rc != 0) {
        // The array has not been handed to take_columns yet, so it is freed here. From the next
        // step on the stream owns it.
        std::free(layers);
        svr_stream_copy_db_error(s);
        return fail(rc);
    }
    // The order matters: the definitions go into s->row, the row pointers are allocated from them,
    // and the shapes among the row values are then initialised.
    if ((rc = take_columns(s, count, defs, layers)) != 0 ||
        (rc = svr_stream_make_row(s, count, defs)) != 0 || (rc = prepare_shape_columns(s)) != 0)
        return fail(rc);
    // The mode is held twice, in the server stream and in the database stream, and the two are set
    // together.
    s->operation_mode = 3;
    DB_stream_set_operation_mode(s->db_stream, 3);
    return 0;
}

int32_t S_stream_query(SVR_STREAM* s, VX_QUERYINFO* query)
{
    const int32_t rc = S_stream_init_query(s, query, nullptr, nullptr);
    // Set whatever the result, so a failed set-up also counts as a query set on the stream.
    // S_stream_prepare_sql differs: it sets the mark on success alone.
    s->query_set = 1;
    return rc;
}

int32_t S_stream_query_logfile(SVR_STREAM* s, VX_QUERYINFO* query)
{
    SVR_CONNECTION* conn = s->conn;
    LOGFILE& lf = s->query_logfile;
    lf = LOGFILE{};
    int32_t rc = DB_log_get_by_name(conn->ctx, query->logfile, &lf);
    if (rc != 0) {
        // The code comes from a log file call and not from the database stream, so errno is stored
        // as the native error instead of copying the database stream's record.
        set_stream_error(s, rc, errno);
        return rc;
    }
    LAYER* layer = nullptr;
    // A log file of features names its layer by id and must find it. Any other log file is tried
    // by table name, and there a failed look-up is no error: the query goes on without a layer.
    if ((lf.flags & kLogfileOfFeatures) != 0) {
        if ((rc = DB_layer_get_info(conn->ctx, s->db_stream, lf.layer_id, &layer)) != 0)
            return rc;
    } else if (DB_layer_get_info_by_table_name(conn->ctx, s->db_stream, lf.table_name, nullptr,
                                               conn->user_name, &layer) == 0 &&
               layer != nullptr) {
        // The layer found by name is written back into the log file record, because
        // S_stream_init_query receives that record as well as the layer.
        std::snprintf(lf.spatial_column, sizeof lf.spatial_column, "%s", layer->spatial_column);
        lf.layer_id = layer->layer_id;
    } else {
        layer = nullptr;
    }
    if ((rc = DB_log_open(conn->ctx, &lf, 0, &s->query_log)) != 0) {
        // -1 marks that no log file is open. S_stream_set_spatial_constraints tests for a negative
        // value, so a stale descriptor here would make it skip the analysis of its filters.
        s->query_log = -1;
        set_stream_error(s, rc, errno);
        return rc;
    }
    // The log file stays open only if the set-up succeeds; otherwise it is closed and the
    // descriptor marked unused again.
    if ((rc = S_stream_init_query(s, query, &lf, layer)) != 0) {
        DB_log_close(conn->ctx, s->query_log);
        s->query_log = -1;
    }
    return rc;
}

int32_t S_stream_prepare_sql(SVR_STREAM* s, const char* sql)
{
    int32_t rc = start_setup_transaction(s);
    if (rc != 0)
        return rc;
    if ((rc = DB_stream_prepare_sql(s->db_stream, sql)) != 0) {
        svr_stream_copy_db_error(s);
        return rc;
    }
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    rc = DB_stream_describe_sql(s->db_stream, nullptr, &count, &defs, nullptr);
    // A statement that returns no rows is no failure. It continues with 0 columns, which empties
    // the column set and allocates no row.
    if (rc == VX_NOT_A_SELECT) {
        count = 0;
    } else if (rc != 0) {
        svr_stream_copy_db_error(s);
        return rc;
    }
    // Plain SQL comes without layers, so a shape column would have no coordinate reference to be
    // initialised with. The test runs before take_columns, so a refusal leaves the stream's
    // present columns in place.
    for (int16_t i = 0; i < count; ++i) {
        if (defs[i].zyl_type == VX_SHAPE_TYPE)
            return VX_DBMS_OBJECT_TYPE_NOT_FETCHABLE;
    }
    if ((rc = take_columns(s, count, defs, nullptr)) != 0 ||
        (rc = svr_stream_make_row(s, count, defs)) != 0)
        return rc;
    s->query_set = 1;
    return 0;
}

int32_t S_stream_set_spatial_constraints(SVR_STREAM* s, int16_t search_order, int16_t count,
                                         VX_FILTER* filters)
{
    // On success the stream takes over the filter array; on any failure it remains the caller's to
    // free. Id filters are turned into shape filters in place before the checks, so check_filters
    // and the analysis meet shapes only.
    int32_t rc = check_filter_types(count, filters);
    if (rc == 0)
        rc = S_stream_resolve_id_filters(s, count, filters);
    int32_t grid = 0;
    if (rc != 0 || (rc = check_filters(s, count, filters, &grid)) != 0)
        return rc;
    ENVELOPE envelope = kEmptyEnvelope;
    int32_t empty = 0;
    // Search order 1 and a stream with an open query log skip the analysis, and the envelope stays
    // empty. Otherwise the filters may prove that no row can match, which is kept in empty_result.
    if (search_order != 1 && s->query_log < 0) {
        rc = VXS_analyze_filters(count, filters, grid, &empty, &envelope);
        // Search order 3 accepts filters that give no usable search area. Envelope and flag are
        // put back, as the analysis may have changed them before it failed.
        if (rc == VX_INVALID_SEARCH_FILTERS && search_order == 3) {
            envelope = kEmptyEnvelope;
            empty = 0;
        } else if (rc != 0) {
            return rc;
        }
    }
    rc = DB_stream_set_spatial_constraints(s->db_stream, count, filters, envelope,
                                           s->mask_switch);
    if (rc != 0) {
        /* the database stream must not keep the array freed below */
        DB_stream_set_spatial_constraints(s->db_stream, 0, nullptr, kEmptyEnvelope, 0);
        // The old filters go as well: the database stream has just been emptied, and keeping them
        // here would make the two disagree.
        S_stream_free_filters(s);
        s->search_envelope = kEmptyEnvelope;
        s->empty_result = 0;
        return rc;
    }
    // The old array is released only now that the database stream has been given the new one, so
    // it does not refer to freed filters in between.
    S_stream_free_filters(s);
    s->filters = filters;
    s->num_filters = count;
    s->search_envelope = envelope;
    s->empty_result = empty;
    return 0;
}

namespace {

// A database stream of the connection for the look-ups of the id filters.
struct TempStream {
    // Stays null until the first id filter needs it. The destructor frees the contents and then
    // the stream structure itself, on every way out of the look-up.
    DB_STREAM* db = nullptr;
    ~TempStream()
    {
        if (db != nullptr) {
            DB_stream_free(db);
            std::free(db);
        }
    }
};

// A one-table read at the stream's state: the filter of one entry, freed with the object.
struct StateRead {
    SVR_STREAM* s;
    const char* table;
    const REGISTRATION& reg;
    // The filter points at the entry inside the same object, so a copy would refer to the entry of
    // the original and free its names twice; copying is therefore disabled. If make is not called,
    // the filter stays zeroed, that is kind 0.
    STATE_FILTER filter{};
    STATE_FILTER_ENTRY entry{};
    StateRead(SVR_STREAM* stream, const char* t, const REGISTRATION& r)
        : s(stream), table(t), reg(r)
    {
    }
    ~StateRead()
    {
        // Frees just what make creates. The entry is a member, so filter.entries itself must not
        // be freed.
        std::free(filter.lineage);
        for (int16_t c = 0; entry.columns != nullptr && c < entry.num_columns; ++c)
            std::free(entry.columns[c]);
        std::free(entry.columns);
    }
    StateRead(const StateRead&) = delete;
    StateRead& operator=(const StateRead&) = delete;

    int32_t make()
    {
        std::snprintf(entry.table_name, sizeof entry.table_name, "%s", table);
        entry.registration_id = reg.registration_id;
        std::snprintf(entry.rowid_column, sizeof entry.rowid_column, "%s", reg.rowid_column);
        std::snprintf(entry.alias, sizeof entry.alias, "V__%d",
                      static_cast<int>(reg.registration_id));
        int32_t rc = fill_entry_columns(s->conn, table, &entry);
        if (rc == 0)
            rc = S_state_lineage_string(s->conn, &s->state, reg.registration_id, &filter.lineage,
                                        0);
        filter.kind = 2;
        filter.state_id = s->state.state_id;
        filter.entries = &entry;
        filter.num_entries = 1;
        return rc;
    }
};

// The shape of row row_id of the layer's table, read as a one-row layer query on tmp.
int32_t read_row_shape(SVR_STREAM* s, DB_STREAM* tmp, const LAYER* layer,
                       const REGISTRATION& reg, int32_t row_id, FEATURE_STRUCT** out)
{
    SVR_CONNECTION* conn = s->conn;
    char table[SVR_NAME_SIZE * 8];
    std::snprintf(table, sizeof table, "%s.%s", layer->owner, layer->table_name);
    StateRead state(s, table, reg);
    // A multiversioned table gets its filter only when the stream has a state; any other table is
    // read through the zeroed filter.
    if ((reg.object_flags & kMultiversioned) != 0) {
        int32_t rc = S_stream_lock_states(s);
        if (rc == 0)
            rc = S_stream_refresh_states(s);
        if (rc == 0 && s->state_set)
            rc = state.make(); /* the row as the stream's state shows it */
        if (rc != 0)
            return rc;
    }
    STATE_FILTER& filter = state.filter;
    char rowid_column[64] = "";
    int32_t rc = DB_registered_table_get_row_query_column(conn->ctx, &reg, rowid_column);
    if (rc != 0)
        return rc;
    char where[SVR_NAME_SIZE * 12];
    // Names the column in full: owner GIS, table ROADS, column FID and row 17 give GIS.ROADS.FID =
    // 17, followed by a newline.
    std::snprintf(where, sizeof where, "%s.%s.%s = %d\n", layer->owner, layer->table_name,
                  rowid_column, static_cast<int>(row_id));
    char* tables[1] = {table};
    VX_SQL_CONSTRUCT construct{1, tables, where};
    char column[sizeof layer->spatial_column];
    std::snprintf(column, sizeof column, "%s", layer->spatial_column);
    char* columns[1] = {column};
    VX_QUERYINFO q = own_query(1, columns, &construct, nullptr);
    FEATURE_STRUCT* shape = nullptr;
    // Created in the layer's own reference, because the fetch writes the row's shape straight into
    // it through values.
    if ((rc = QmShapeCreate(layer->coordref, &shape)) != 0)
        return VXS_map_shape_error_to_zyl(rc);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    void* values[1] = {shape};
    int16_t indicator = 0;
    int32_t fetched = 0;
    rc = DB_stream_init_query_layer(tmp, &q, &filter, nullptr, nullptr);
    if (rc == 0)
        rc = DB_stream_describe_sql(tmp, nullptr, &count, &defs, nullptr);
    if (rc == 0)
        rc = DB_stream_execute_query(tmp, -1, 0, values);
    if (rc == 0)
        rc = DB_stream_fetch_row(tmp, 0, values, &indicator, nullptr, &fetched);
    // A fetched row is added to the connection's row count, and the record is then passed on to
    // the shared memory copy.
    if (rc == 0 && conn->pinfo != nullptr) {
        ++conn->pinfo->rcount;
        SM_pinfo_update(conn->shared, conn->pinfo);
    }
    // The end of the rows and a null shape, indicator 1, are treated alike: neither gives a shape
    // to search with.
    if (rc == VX_STREAM_FINISHED || (rc == 0 && indicator == 1))
        rc = VX_ROW_NOT_FOUND;
    // The shape is uncompressed first, as the derived fields are computed from its coordinates.
    if (rc == 0 && (rc = VXS_feature_uncompress(0, shape)) == 0)
        rc = VXS_calc_notransmit_fields(shape);
    if (rc != 0) {
        // The read ran on tmp, so the error has to come from there and not from the stream's own
        // database stream. The shape is freed here; *out is set on success only, and the caller
        // then owns it.
        s->error = *DB_stream_get_error(tmp);
        QmShapeFree(shape);
        return rc;
    }
    *out = shape;
    return 0;
}

}  // namespace

int32_t S_stream_resolve_id_filters(SVR_STREAM* s, int16_t count, VX_FILTER* filters)
{
    SVR_CONNECTION* conn = s->conn;
    // One temporary stream serves all id filters of the call, and arrays without such a filter do
    // not open it.
    TempStream tmp;
    for (int16_t i = 0; i < count; ++i) {
        VX_FILTER& f = filters[i];
        if (f.filter_type != VX_ID_FILTER)
            continue;
        int32_t rc = 0;
        if (tmp.db == nullptr) {
            char name[32];
            std::snprintf(name, sizeof name, "%d_%d", static_cast<int>(conn->pinfo_id),
                          static_cast<int>(conn->next_stream_id));
            rc = DB_stream_init(&tmp.db, conn->ctx, conn->user_name, name, conn->spec);
        }
        // The row's table may differ from the table being searched; without an id_table the
        // searched table supplies the row as well.
        const char* table = f.id_table[0] != '\0' ? f.id_table : f.table;
        LAYER* layer = nullptr;
        REGISTRATION reg{};
        if (rc == 0)
            rc = DB_layer_get_info_by_table_name(conn->ctx, tmp.db, table, nullptr,
                                                 conn->user_name, &layer);
        if (rc == 0)
            rc = S_registration_get_info(conn->registry, table, &reg);
        if (rc == 0 && (reg.privileges & 2) == 0)
            rc = VX_NO_PERMISSIONS;
        FEATURE_STRUCT* shape = nullptr;
        if (rc == 0)
            rc = read_row_shape(s, tmp.db, layer, reg, f.filter.id, &shape);
        if (rc != 0) {
            // Releases the states that read_row_shape may have locked. Filters converted before
            // the failure remain shape filters and own their shapes, so the caller can free the
            // array as usual.
            S_stream_unlock_states(s);
            return rc;
        }
        // Id and shape share a union, so type and value change together; a shape left under the id
        // type would be read as a number.
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = shape;
    }
    return 0;
}

int32_t S_stream_set_logfile(SVR_STREAM* s, int32_t descriptor, int32_t log_only)
{
    // The database stream decides first. If it refuses the descriptor, the stream's earlier log
    // settings remain.
    const int32_t rc = DB_stream_set_auto_log(s->db_stream, descriptor);
    if (rc != 0) {
        svr_stream_copy_db_error(s);
        return rc;
    }
    s->auto_log = descriptor;
    s->log_only = log_only;
    return 0;
}

int32_t S_stream_write_column_defs(CHANLSYS* channel, SVR_STREAM* s)
{
    return write_columns(channel, s, true);
}

// For callers outside this unit that choose whether raster ids are sent;
// S_stream_write_column_defs sends them in any case.
int32_t svr_write_column_answer(CHANLSYS* channel, const SVR_STREAM* s, int32_t raster_ids)
{
    return write_columns(channel, s, raster_ids != 0);
}

// ---- entry points -------------------------------------------------------------------------------

int32_t SV_prepare_sql(SVR_CONNECTION* conn)
{
    SvrArgReader args{conn};
    int32_t id = 0;
    char* sql = nullptr;
    args.read_long(&id);
    args.read_dynamic(&sql);
    int32_t rc = args.finish();
    if (rc != 0) {
        std::free(sql);
        return rc;
    }
    SVR_STREAM* s = stream_or_reply(conn, id);
    if (s == nullptr) {
        std::free(sql);
        return VX_STREAM_NOT_FOUND;
    }
    S_stream_clear_error(s);
    // A missing statement text is handed on as an empty one, so the callee gets a valid string.
    rc = S_stream_prepare_sql(s, sql != nullptr ? sql : "");
    std::free(sql);
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    // The bare definitions suffice, because prepared statements with shape columns are refused. A
    // statement that is no select sends 0 columns.
    if (rc == 0 && CH_write_column_def(conn->channel, s->row.num_columns, s->row.columns) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

int32_t SV_query_layer(SVR_CONNECTION* conn)
{
    return layer_query_command(conn, false);
}

int32_t SV_set_spatial_constraints(SVR_CONNECTION* conn)
{
    SvrArgReader args{conn};
    int32_t id = 0, mask_switch = 0;
    int16_t order = 0, count = 0;
    VX_FILTER* filters = nullptr;
    args.read_long(&id);
    args.read_short(&order);
    args.read_long(&mask_switch);
    SVR_STREAM* s = nullptr;
    // The switch is stored while the request is still being read, since
    // S_stream_set_spatial_constraints takes it from the stream. It therefore stays changed even
    // if the filters are refused later.
    if (args.ok() && S_stream_find(id, conn, &s) == 0)
        s->mask_switch = mask_switch;
    // The filters are read even when the stream was not found, so that the request is consumed in
    // full before the error is answered.
    if (!args.broken())
        args.note(CH_read_filter_array(conn->channel, &count, &filters));
    int32_t rc = args.finish();
    if (rc != 0)
        return rc;
    if (s == nullptr) {
        svr_free_filter_array(count, filters);
        return svr_reply(conn, VX_STREAM_NOT_FOUND);
    }
    S_stream_clear_error(s);
    rc = S_stream_set_spatial_constraints(s, order, count, filters);
    // Success has passed the array to the stream; freeing it then would leave the stream with
    // dangling filters.
    if (rc != 0)
        svr_free_filter_array(count, filters);
    return svr_reply(conn, rc);
}

int32_t SV_query_logfile(SVR_CONNECTION* conn)
{
    return layer_query_command(conn, true);
}

int32_t SV_set_log_file(SVR_CONNECTION* conn)
{
    SvrArgReader args{conn};
    int32_t id = 0, descriptor = 0, log_only = 0;
    args.read_long(&id);
    args.read_long(&descriptor);
    args.read_long(&log_only);
    const int32_t rc = args.finish();
    if (rc != 0)
        return rc;
    SVR_STREAM* s = stream_or_reply(conn, id);
    if (s == nullptr)
        return VX_STREAM_NOT_FOUND;
    S_stream_clear_error(s);
    return svr_reply(conn, S_stream_set_logfile(s, descriptor, log_only));
}

int32_t SV_query_with_info(SVR_CONNECTION* conn)
{
    SvrArgReader args{conn};
    int32_t id = 0;
    VX_QUERYINFO q{};
    args.read_long(&id);
    if (!args.broken())
        args.note(CH_read_query_info(conn->channel, &q));
    int32_t rc = args.finish();
    SVR_STREAM* s = rc == 0 ? stream_or_reply(conn, id) : nullptr;
    if (s != nullptr) {
        S_stream_clear_error(s);
        // A non-empty log file name selects the log file path; a null or empty one runs a plain
        // layer query.
        rc = q.logfile != nullptr && q.logfile[0] != '\0' ? S_stream_query_logfile(s, &q)
                                                          : S_stream_query(s, &q);
        s->query_set = 1;
        rc = reply_with_columns(conn, s, rc, true);
    } else if (rc == 0) {
        rc = VX_STREAM_NOT_FOUND;
    }
    // Frees the received record on all paths, so the set-up functions must not free any part of
    // it. It starts zeroed, for the case that nothing was read.
    SO_free_query_info(&q);
    return rc;
}
