/*
 * db/sqlserver/dblayer_config.cpp
 *    Storage configuration records and the keyword readers: rows of a keyword and of its
 *    defaults keyword become a record, gaps filled and at most one clustered index per table.
 *
 * INTERFACE ROUTINES
 *    db_layer_storage_config_clear, db_logfile_storage_config_clear,
 *    db_raster_storage_config_clear, db_layer_config_from_rows, db_logfile_config_from_rows,
 *    db_raster_config_from_rows, db_system_storage_from_layer, db_read_layer_config_keyword,
 *    db_read_logfile_config_keyword, db_read_raster_config_keyword,
 *    DB_read_system_tab_storage_config - see dblayer_config.h
 *
 * NOTES
 *    Each reader fills two records: the caller's from the keyword's own rows, and a defaults
 *    record (built-in values, then the defaults keyword's rows); the caller's gaps are then
 *    filled from the defaults record, table by table. "Chosen" below means that the keyword's
 *    own rows set one of a table's cluster switches to 1: then that table's other switches,
 *    when not given, become 0 instead of taking their defaults.
 */
#include "db/sqlserver/dblayer_config.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "common/zylmisc.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_config_file.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/dblayer_config_params.h"

namespace {

// Builds storage records for layers, logfiles and rasters from keyword rows, and translates a
// layer record into the clauses of the system tables. A reader selects the rows, the matching
// from_rows function applies them one at a time through apply_row, and then the gaps are filled.
// Until that step a cluster switch of -1, an empty clause and a text-in-row number of 0 mean "not
// given", so the initial values, the filling and the cluster rules rely on the same markers. A row
// that cannot be applied puts the record back to its initial values.
constexpr const char* kSystemIndexDefault = "WITH (fillfactor = 75)";

/* Parameters each reader takes (every other name is ignored). */
constexpr const char* kLayerClauses[] = {
    "F_STORAGE", "F_INDEX_FID", "F_INDEX_AREA", "F_INDEX_LEN", "S_STORAGE", "S_INDEX_ALL",
    "S_INDEX_SP_FID", "B_STORAGE", "B_INDEX_ROWID", "B_INDEX_SHAPE", "B_INDEX_USER",
    "A_STORAGE", "A_INDEX_SHAPE", "A_INDEX_ROWID", "A_INDEX_STATEID", "A_INDEX_USER",
    "D_STORAGE", "D_INDEX_DELETED_AT", "D_INDEX_ALL"};
// A name that is in neither this list nor the clause list has its rows skipped, even when
// db_dbtune_find_param knows it.
constexpr const char* kLayerNumbers[] = {
    "NUM_DEFAULT_CURSORS", "F_CLUSTER_FID", "F_TEXT_IN_ROW", "B_TEXT_IN_ROW", "B_CLUSTER_ROWID",
    "B_CLUSTER_SHAPE", "B_CLUSTER_USER", "S_CLUSTER_SP_FID", "S_CLUSTER_ALL", "A_CLUSTER_ROWID",
    "A_CLUSTER_SHAPE", "A_CLUSTER_STATEID", "A_CLUSTER_USER", "D_CLUSTER_ALL",
    "D_CLUSTER_DELETED_AT"};
// Taken only from rows whose keyword starts with DATA_DICTIONARY. Index clauses left empty later
// get kSystemIndexDefault; table clauses left empty stay empty.
constexpr const char* kSystemClauses[] = {
    "STATES_TABLE", "STATES_INDEX", "STATE_LINEAGES_TABLE", "STATE_LINEAGES_INDEX",
    "VERSIONS_TABLE", "VERSIONS_INDEX", "MVTABLES_MODIFIED_TABLE", "MVTABLES_MODIFIED_INDEX"};
// Serves both apply_row and fill_clauses, so a clause named here is read from the rows and also
// filled from the defaults record.
constexpr const char* kLogfileClauses[] = {
    "LF_STORAGE", "LD_STORAGE", "LD_INDEX_DATA_ID", "LD_INDEX_ROWID", "LD_INDEX_ALL",
    "LF_INDEX_ID", "LF_INDEX_DATA_ID", "LF_INDEX_NAME"};
constexpr const char* kLogfileNumbers[] = {
    "LD_CLUSTER_DATA_ID", "LD_CLUSTER_ROWID", "LD_CLUSTER_ALL", "LF_CLUSTER_ID",
    "LF_CLUSTER_DATA_ID", "LF_CLUSTER_NAME"};
constexpr const char* kRasterClauses[] = {
    "RAS_STORAGE", "RAS_INDEX_ID", "BND_STORAGE", "BND_INDEX_ID", "BND_INDEX_COMPOSITE",
    "AUX_STORAGE", "AUX_INDEX_COMPOSITE", "BLK_STORAGE", "BLK_INDEX_COMPOSITE"};
// The two BND switches belong to one table and are settled together in raster_fill_gaps.
constexpr const char* kRasterNumbers[] = {
    "RAS_CLUSTER_ID", "BND_CLUSTER_ID", "BND_CLUSTER_COMPOSITE", "AUX_CLUSTER_COMPOSITE",
    "BLK_CLUSTER_COMPOSITE", "BLK_TEXT_IN_ROW"};

// The array length is deduced from the argument, so a list can grow without a separate count to
// keep in step.
template <size_t N>
bool listed(const char* const (&names)[N], const char* name) {
    for (const char* n : names) {
        if (db_dbtune_iequal(n, name))
            return true;
    }
    return false;
}

// Stops at INT16_MAX instead of wrapping: 32700 plus 100 gives 32767. The test subtracts from the
// maximum, which holds for amounts that are not negative.
int16_t add_score(int16_t score, int amount) {
    return static_cast<int16_t>(score > INT16_MAX - amount ? INT16_MAX : score + amount);
}

// A clause value into its field. false when it is longer than the field holds.
bool set_clause(const DbtuneRecords& records, const DbtuneParam& p, const std::string& value) {
    // A parameter without a field in these records counts as success, so only a value that does
    // not fit is reported.
    auto* field = static_cast<char*>(db_dbtune_field(records, p));
    return field == nullptr || db_dbtune_copy_text(field, DB_STORAGE_CLAUSE_SIZE, value.c_str());
}

// A number value into its field; a value without a digit or too large leaves it unchanged.
void set_number(const DbtuneRecords& records, const DbtuneParam& p, const std::string& value) {
    void* field = db_dbtune_field(records, p);
    if (field == nullptr)
        return;
    // Only this parameter passes minus as true; its field uses -1 as the value for "not set".
    bool minus = db_dbtune_iequal(p.name, "NUM_DEFAULT_CURSORS");
    int32_t n = 0;
    // The limit follows the width of the field, so the cast loses nothing: 40000 is refused for a
    // 16-bit field but accepted for a 32-bit one.
    if (p.type == DbtuneFieldType::kInt16) {
        if (db_dbtune_first_number(value.c_str(), minus, INT16_MAX, &n))
            *static_cast<int16_t*>(field) = static_cast<int16_t>(n);
    } else if (db_dbtune_first_number(value.c_str(), minus, INT32_MAX, &n)) {
        *static_cast<int32_t*>(field) = n;
    }
}

// Applies one row: clauses and numbers of the reader's lists. -66 for a clause too long.
template <size_t C, size_t N>
int apply_row(const DbtuneRecords& records, const char* const (&clauses)[C],
              const char* const (&numbers)[N], const DbtuneTableRow& row, bool system_clauses) {
    // An unknown parameter name is no error; the row is passed over.
    const DbtuneParam* p = db_dbtune_find_param(row.name.c_str());
    if (p == nullptr)
        return 0;
    // A row without a value is treated as an empty text. For a clause that leaves the field empty,
    // and the default fills it later.
    const std::string value = row.value.value_or(std::string());
    // Rows are applied in the order given, so a later row for the same clause replaces the earlier
    // one. The system clauses need the caller's flag as well as a listed name.
    if (listed(clauses, p->name) || (system_clauses && listed(kSystemClauses, p->name)))
        return set_clause(records, *p, value) ? 0 : -66;
    if (listed(numbers, p->name))
        set_number(records, *p, value);
    return 0;
}

// An empty clause of out takes the default's.
void fill_clause(char* out, const char* def) {
    // The length includes the terminating zero. There is no size check here, so out must be able
    // to hold whatever def may contain; both are clause fields or the short fixed default.
    if (out[0] == '\0' && def[0] != '\0')
        std::memcpy(out, def, std::strlen(def) + 1);
}

// The records function wraps either record in the same way, so one parameter description finds the
// matching field in both the caller's record and the defaults.
template <typename Record, size_t C>
void fill_clauses(Record* out, Record* def, const char* const (&clauses)[C],
                  DbtuneRecords (*records)(Record*)) {
    for (const char* name : clauses) {
        // The result is used without a null test, so every name in a clause list passed here must
        // be known to db_dbtune_find_param.
        const DbtuneParam* p = db_dbtune_find_param(name);
        fill_clause(static_cast<char*>(db_dbtune_field(records(out), *p)),
                    static_cast<const char*>(db_dbtune_field(records(def), *p)));
    }
}

// Each of these three wrappers sets one pointer and leaves the others null, so a row can reach
// only the kind of record being read.
DbtuneRecords of_layer(DB_LAYER_STORAGE_CONFIG* r) { return DbtuneRecords{r, nullptr, nullptr}; }
DbtuneRecords of_logfile(DB_LOGFILE_STORAGE_CONFIG* r) { return DbtuneRecords{nullptr, r, nullptr}; }
DbtuneRecords of_raster(DB_RASTER_STORAGE_CONFIG* r) { return DbtuneRecords{nullptr, nullptr, r}; }

// A switch that is not given takes the default unless the table's keyword chose another.
int16_t unchosen_or_zero(int16_t value, int16_t def, bool chosen) {
    // A given value is kept, 0 included. With -1 and a default of 1 the result is 1 as long as the
    // keyword chose no switch of the table, and 0 once it did, which prevents a second clustered
    // index.
    if (value != -1)
        return value;
    return chosen ? 0 : def;
}

/* ---- layer ---- */

void layer_initial(DB_LAYER_STORAGE_CONFIG* c) {
    // Zeroing empties the clauses, the score and the text-in-row numbers; for those numbers 0 is
    // already the "not given" marker.
    std::memset(c, 0, sizeof *c);
    c->num_default_cursors = -1;
    // These switches need -1 because 0 is a real answer, namely "not clustered".
    for (int16_t* s : {&c->f_cluster_fid, &c->s_cluster_all, &c->s_cluster_sp_fid,
                       &c->b_cluster_rowid, &c->b_cluster_user, &c->b_cluster_shape,
                       &c->a_cluster_rowid, &c->a_cluster_shape, &c->a_cluster_stateid,
                       &c->a_cluster_user, &c->d_cluster_all, &c->d_cluster_deleted_at})
        *s = -1;
}

void layer_builtin(DB_LAYER_STORAGE_CONFIG* d) {
    std::memset(d, 0, sizeof *d);
    // No built-in number of cursors exists, so the caller's field stays -1 unless a row gives one.
    d->num_default_cursors = -1;
    d->f_cluster_fid = 1;
    d->f_text_in_row = 256;
    // Left open on purpose of the rules: layer_cluster_rules works this switch out from
    // s_cluster_sp_fid when no row gives it. The -1 values for b_cluster_shape, a_cluster_shape
    // and d_cluster_deleted_at work the same way for their tables.
    d->s_cluster_all = -1;
    d->s_cluster_sp_fid = 0;
    d->b_cluster_rowid = 0;
    d->b_cluster_user = 0;
    d->b_cluster_shape = -1;
    d->b_text_in_row = 256;
    d->a_cluster_rowid = 0;
    d->a_cluster_user = 0;
    d->a_cluster_stateid = 0;
    d->a_cluster_shape = -1;
    d->d_cluster_all = 0;
    d->d_cluster_deleted_at = -1;
    for (char* f : {d->states_index, d->state_lineages_index, d->versions_index,
                    d->mvtables_modified_index})
        std::strcpy(f, kSystemIndexDefault);
}

void layer_fill_gaps(DB_LAYER_STORAGE_CONFIG* c, DB_LAYER_STORAGE_CONFIG& d) {
    if (c->num_default_cursors == -1 && d.num_default_cursors != -1)
        c->num_default_cursors = d.num_default_cursors;
    // This table has a single cluster switch, so it is filled directly and needs no part in
    // layer_cluster_rules.
    if (c->f_cluster_fid == -1 && d.f_cluster_fid != -1)
        c->f_cluster_fid = d.f_cluster_fid;
    // Since 0 means "not given", a row that says 0 also ends up with the default, 256 unless a
    // defaults row changed it.
    if (c->f_text_in_row == 0 && d.f_text_in_row != 0)
        c->f_text_in_row = d.f_text_in_row;
    if (c->b_text_in_row == 0 && d.b_text_in_row != 0)
        c->b_text_in_row = d.b_text_in_row;
    fill_clauses(c, &d, kLayerClauses, of_layer);
    // The system index clauses take the constant and not the defaults record, so rows of the
    // defaults keyword have no influence on them.
    for (char* f : {c->states_index, c->state_lineages_index, c->versions_index,
                    c->mvtables_modified_index})
        fill_clause(f, kSystemIndexDefault);
}

// Handles each table in the same order: note whether the keyword itself chose a switch, settle the
// ordinary switches, then derive the last one from them. The note must be taken first, because
// filling the switches can turn a -1 into a 1 that came from the defaults.
void layer_cluster_rules(DB_LAYER_STORAGE_CONFIG* c, const DB_LAYER_STORAGE_CONFIG& d) {
    // Spatial-index table.
    bool chosen = c->s_cluster_sp_fid == 1 || c->s_cluster_all == 1;
    c->s_cluster_sp_fid = unchosen_or_zero(c->s_cluster_sp_fid, d.s_cluster_sp_fid, chosen);
    // With nothing given and only built-in defaults, s_cluster_sp_fid is 0 and this becomes 1. If
    // the keyword sets S_CLUSTER_SP_FID to 1, the table counts as chosen and this becomes 0.
    if (c->s_cluster_all == -1)
        c->s_cluster_all = d.s_cluster_all != -1 && !chosen ? d.s_cluster_all
                                                             : (c->s_cluster_sp_fid == 1 ? 0 : 1);
    // Business table.
    chosen = c->b_cluster_rowid == 1 || c->b_cluster_user == 1 || c->b_cluster_shape == 1;
    c->b_cluster_rowid = unchosen_or_zero(c->b_cluster_rowid, d.b_cluster_rowid, chosen);
    c->b_cluster_user = unchosen_or_zero(c->b_cluster_user, d.b_cluster_user, chosen);
    if (c->b_cluster_shape == -1) {
        // Tests the values after filling, so a default counts too: B_CLUSTER_USER 1 in the
        // defaults rows gives b_cluster_shape 0 although the keyword chose nothing.
        if (c->b_cluster_rowid == 1 || c->b_cluster_user == 1)
            c->b_cluster_shape = 0;
        else
            c->b_cluster_shape = d.b_cluster_shape != -1 ? d.b_cluster_shape : 1;
    }
    // Adds table.
    chosen = c->a_cluster_user == 1 || c->a_cluster_rowid == 1 || c->a_cluster_stateid == 1 ||
             c->a_cluster_shape == 1;
    // If the keyword gives only A_CLUSTER_STATEID 1, the user and rowid switches become 0 here,
    // stateid keeps its 1, and the shape switch below becomes 0 as well.
    c->a_cluster_user = unchosen_or_zero(c->a_cluster_user, d.a_cluster_user, chosen);
    c->a_cluster_rowid = unchosen_or_zero(c->a_cluster_rowid, d.a_cluster_rowid, chosen);
    c->a_cluster_stateid = unchosen_or_zero(c->a_cluster_stateid, d.a_cluster_stateid, chosen);
    if (c->a_cluster_shape == -1) {
        // An explicit default for the shape switch wins only while the keyword chose nothing.
        // Otherwise shape is clustered exactly when the three other switches are all 0.
        if (d.a_cluster_shape != -1 && !chosen)
            c->a_cluster_shape = d.a_cluster_shape;
        else
            c->a_cluster_shape = c->a_cluster_rowid == 0 && c->a_cluster_user == 0 &&
                                 c->a_cluster_stateid == 0 ? 1 : 0;
    }
    // Deletes table.
    chosen = c->d_cluster_all == 1 || c->d_cluster_deleted_at == 1;
    // Has to be settled before d_cluster_deleted_at, which is derived from it: with built-in
    // defaults this is 0 and the other becomes 1, while D_CLUSTER_ALL 1 gives 1 and 0.
    c->d_cluster_all = unchosen_or_zero(c->d_cluster_all, d.d_cluster_all, chosen);
    if (c->d_cluster_deleted_at == -1)
        c->d_cluster_deleted_at = d.d_cluster_deleted_at != -1 && !chosen
                                      ? d.d_cluster_deleted_at : (c->d_cluster_all == 0 ? 1 : 0);
}

/* ---- logfile ---- */

void logfile_initial(DB_LOGFILE_STORAGE_CONFIG* c) {
    // The same markers as for layers: empty clauses and a score of 0, with -1 in the switches that
    // the rules look at.
    std::memset(c, 0, sizeof *c);
    for (int16_t* s : {&c->ld_cluster_data_id, &c->ld_cluster_rowid, &c->ld_cluster_all,
                       &c->lf_cluster_id, &c->lf_cluster_data_id, &c->lf_cluster_name})
        *s = -1;
}

void logfile_builtin(DB_LOGFILE_STORAGE_CONFIG* d) {
    std::memset(d, 0, sizeof *d);
    // The one switch without a built-in answer; all others default to 0. logfile_cluster_rules
    // then makes it 1 when neither of the other two LD switches is set.
    d->ld_cluster_rowid = -1;
}

void logfile_cluster_rules(DB_LOGFILE_STORAGE_CONFIG* c, const DB_LOGFILE_STORAGE_CONFIG& d) {
    bool chosen = c->ld_cluster_all == 1 || c->ld_cluster_data_id == 1 || c->ld_cluster_rowid == 1;
    c->ld_cluster_data_id = unchosen_or_zero(c->ld_cluster_data_id, d.ld_cluster_data_id, chosen);
    c->ld_cluster_all = unchosen_or_zero(c->ld_cluster_all, d.ld_cluster_all, chosen);
    // With no LD switch given, data_id and all become 0 and rowid becomes 1. With LD_CLUSTER_ALL
    // 1, data_id becomes 0, all stays 1 and rowid becomes 0.
    if (c->ld_cluster_rowid == -1) {
        if (d.ld_cluster_rowid != -1 && !chosen)
            c->ld_cluster_rowid = d.ld_cluster_rowid;
        else
            c->ld_cluster_rowid = c->ld_cluster_data_id == 0 && c->ld_cluster_all == 0 ? 1 : 0;
    }
    // The LF table has no derived switch: when no row sets one, all three end up 0.
    chosen = c->lf_cluster_data_id == 1 || c->lf_cluster_id == 1 || c->lf_cluster_name == 1;
    c->lf_cluster_id = unchosen_or_zero(c->lf_cluster_id, d.lf_cluster_id, chosen);
    c->lf_cluster_data_id = unchosen_or_zero(c->lf_cluster_data_id, d.lf_cluster_data_id, chosen);
    c->lf_cluster_name = unchosen_or_zero(c->lf_cluster_name, d.lf_cluster_name, chosen);
}

/* ---- raster ---- */

void raster_initial(DB_RASTER_STORAGE_CONFIG* c) {
    // blk_text_in_row stays 0, which marks it as not given; the switches get -1 for the same
    // purpose.
    std::memset(c, 0, sizeof *c);
    for (int16_t* s : {&c->ras_cluster_id, &c->bnd_cluster_id, &c->bnd_cluster_composite,
                       &c->aux_cluster_composite, &c->blk_cluster_composite})
        *s = -1;
}

void raster_builtin(DB_RASTER_STORAGE_CONFIG* d) {
    // The zeroing also gives both BND switches a default of 0, so that table has a clustered
    // switch only when a row sets one.
    std::memset(d, 0, sizeof *d);
    d->ras_cluster_id = 1;
    d->aux_cluster_composite = 1;
    d->blk_cluster_composite = 1;
}

void raster_fill_gaps(DB_RASTER_STORAGE_CONFIG* c, DB_RASTER_STORAGE_CONFIG& d) {
    fill_clauses(c, &d, kRasterClauses, of_raster);
    // The RAS table has one switch, so the default can be copied without looking at others.
    if (c->ras_cluster_id == -1)
        c->ras_cluster_id = d.ras_cluster_id;
    // Looks at the keyword's own BND_CLUSTER_ID before that field is filled. A given 1 forces
    // composite to 0; otherwise the default is used.
    if (c->bnd_cluster_composite == -1)
        c->bnd_cluster_composite = c->bnd_cluster_id == 1 ? 0 : d.bnd_cluster_composite;
    // Must follow the composite step, since it reads the settled value. With BND_CLUSTER_COMPOSITE
    // 1 in the defaults and nothing in the keyword, composite becomes 1 and this becomes 0.
    if (c->bnd_cluster_id == -1)
        c->bnd_cluster_id = c->bnd_cluster_composite == 1 ? 0 : d.bnd_cluster_id;
    if (c->aux_cluster_composite == -1 && d.aux_cluster_composite != -1)
        c->aux_cluster_composite = d.aux_cluster_composite;
    if (c->blk_cluster_composite == -1 && d.blk_cluster_composite != -1)
        c->blk_cluster_composite = d.blk_cluster_composite;
    // There is no built-in size here, so the field stays 0 unless the keyword or a defaults row
    // gives one.
    if (c->blk_text_in_row == 0 && d.blk_text_in_row != 0)
        c->blk_text_in_row = d.blk_text_in_row;
}

// The keyword rows are compared against: an empty keyword stands for the defaults keyword.
const char* requested(const char* keyword, const char* defaults) {
    // With a null or empty keyword the defaults rows become the keyword's own rows: they go
    // straight into the caller's record, and the defaults record keeps only its built-in values.
    return keyword == nullptr || keyword[0] == '\0' ? defaults : keyword;
}

}  // namespace

// Not the same start as layer_initial: the ix1 and ix2 switches also become -1 here, while
// num_default_cursors becomes 0 and not -1. A null pointer is returned as it came.
DB_LAYER_STORAGE_CONFIG* db_layer_storage_config_clear(DB_LAYER_STORAGE_CONFIG* c) {
    if (c == nullptr)
        return c;
    std::memset(c, 0, sizeof *c);
    for (int16_t* s : {&c->f_ix1_cluster, &c->f_cluster_fid, &c->s_ix1_cluster, &c->s_ix2_cluster,
                       &c->s_cluster_all, &c->s_cluster_sp_fid, &c->b_ix1_cluster,
                       &c->b_cluster_rowid, &c->b_cluster_user, &c->b_cluster_shape,
                       &c->a_ix1_cluster, &c->a_ix2_cluster, &c->a_cluster_rowid,
                       &c->a_cluster_shape, &c->a_cluster_stateid, &c->a_cluster_user,
                       &c->d_ix1_cluster, &c->d_ix2_cluster, &c->d_cluster_all,
                       &c->d_cluster_deleted_at})
        *s = -1;
    return c;
}

// Sets the ld_ix1 and ld_ix2 switches to -1 too, which logfile_initial leaves at 0. Null is
// accepted and returned.
DB_LOGFILE_STORAGE_CONFIG* db_logfile_storage_config_clear(DB_LOGFILE_STORAGE_CONFIG* c) {
    if (c == nullptr)
        return c;
    std::memset(c, 0, sizeof *c);
    for (int16_t* s : {&c->ld_ix1_cluster, &c->ld_ix2_cluster, &c->ld_cluster_data_id,
                       &c->ld_cluster_rowid, &c->ld_cluster_all, &c->lf_cluster_id,
                       &c->lf_cluster_data_id, &c->lf_cluster_name})
        *s = -1;
    return c;
}

// Covers the ix1 and ix2 switches as well, unlike raster_initial. Null is accepted and returned.
DB_RASTER_STORAGE_CONFIG* db_raster_storage_config_clear(DB_RASTER_STORAGE_CONFIG* c) {
    if (c == nullptr)
        return c;
    std::memset(c, 0, sizeof *c);
    for (int16_t* s : {&c->ras_ix1_cluster, &c->ras_cluster_id, &c->bnd_ix1_cluster,
                       &c->bnd_ix2_cluster, &c->bnd_cluster_id, &c->bnd_cluster_composite,
                       &c->aux_ix1_cluster, &c->aux_cluster_composite, &c->blk_ix1_cluster,
                       &c->blk_cluster_composite})
        *s = -1;
    return c;
}

int db_layer_config_from_rows(const std::vector<DbtuneTableRow>& rows, const char* keyword,
                              DB_LAYER_STORAGE_CONFIG* out) {
    if (out == nullptr)
        return -65;
    // Done before the test for no rows, so an empty result returns 0 with the markers still in
    // place: no defaults are filled in and the score is 0.
    layer_initial(out);
    if (rows.empty())
        return 0;
    try {
        auto def = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
        layer_builtin(def.get());
        const char* wanted = requested(keyword, "DEFAULTS");
        for (const DbtuneTableRow& row : rows) {
            // The keyword is tested before the defaults name, so when both are the same each
            // matching row counts as the keyword's own.
            bool own = db_dbtune_iequal(row.keyword.c_str(), wanted);
            if (!own && !db_dbtune_iequal(row.keyword.c_str(), "DEFAULTS"))
                continue;
            // Three own rows and five defaults rows give 305. The score is raised before the row
            // is applied, so a row with an ignored parameter name counts too.
            out->score = add_score(out->score, own ? 100 : 1);
            // Decided per row from its keyword, and it opens the list of system clauses for that
            // row only.
            bool system = db_dbtune_istarts(row.keyword.c_str(), "DATA_DICTIONARY");
            int rc = apply_row(of_layer(own ? out : def.get()), kLayerClauses, kLayerNumbers, row,
                               system);
            // Drops what earlier rows already set, including the score, so the caller never
            // receives a half-filled record with an error.
            if (rc != 0) {
                layer_initial(out);
                return rc;
            }
        }
        layer_fill_gaps(out, *def);
        // Needs the defaults record after all rows were applied, because a defaults row may come
        // after the keyword's own rows.
        layer_cluster_rules(out, *def);
        return 0;
    } catch (const std::bad_alloc&) {
        layer_initial(out);
        return -12;
    }
}

int db_logfile_config_from_rows(const std::vector<DbtuneTableRow>& rows, const char* keyword,
                                DB_LOGFILE_STORAGE_CONFIG* out) {
    if (out == nullptr)
        return -65;
    // As with layers, no rows at all means success with the markers left unfilled.
    logfile_initial(out);
    if (rows.empty())
        return 0;
    try {
        auto def = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
        logfile_builtin(def.get());
        const char* wanted = requested(keyword, "LOGFILE_DEFAULTS");
        for (const DbtuneTableRow& row : rows) {
            bool own = db_dbtune_iequal(row.keyword.c_str(), wanted);
            if (!own && !db_dbtune_iequal(row.keyword.c_str(), "LOGFILE_DEFAULTS"))
                continue;
            // The same weighting as for layers, 100 for an own row and 1 for a defaults row.
            out->score = add_score(out->score, own ? 100 : 1);
            int rc = apply_row(of_logfile(own ? out : def.get()), kLogfileClauses,
                               kLogfileNumbers, row, false);
            if (rc != 0) {
                logfile_initial(out);
                return rc;
            }
        }
        // Only clauses are filled here; the logfile record's switches get their defaults inside
        // logfile_cluster_rules.
        fill_clauses(out, def.get(), kLogfileClauses, of_logfile);
        logfile_cluster_rules(out, *def);
        return 0;
    } catch (const std::bad_alloc&) {
        logfile_initial(out);
        return -12;
    }
}

int db_raster_config_from_rows(const std::vector<DbtuneTableRow>& rows, const char* keyword,
                               DB_RASTER_STORAGE_CONFIG* out) {
    if (out == nullptr)
        return -65;
    raster_initial(out);
    // Worked out before the test for no rows, because the answer to an empty result depends on
    // which keyword was asked for.
    const char* wanted = requested(keyword, "DEFAULTS");
    // Finding nothing is acceptable for the defaults keyword but gives -313 for a named one. The
    // layer and logfile versions return 0 in both cases.
    if (rows.empty())
        return db_dbtune_iequal(wanted, "DEFAULTS") ? 0 : -313;
    try {
        auto def = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
        raster_builtin(def.get());
        bool found = false;
        for (const DbtuneTableRow& row : rows) {
            bool own = db_dbtune_iequal(row.keyword.c_str(), wanted);
            // A row counts as a default when its keyword begins with DEFAULTS; the whole name need
            // not be equal, as it must for layers.
            if (!own && !db_dbtune_istarts(row.keyword.c_str(), "DEFAULTS"))
                continue;
            // Set by any own row, even one whose parameter is ignored, so it tells whether the
            // keyword exists and not whether it changed something.
            found = found || own;
            int rc = apply_row(of_raster(own ? out : def.get()), kRasterClauses, kRasterNumbers,
                               row, false);
            if (rc != 0) {
                raster_initial(out);
                return rc;
            }
        }
        // Only own rows write to out, so on this return the record still has its initial values.
        if (!found)
            return -313;
        raster_fill_gaps(out, *def);
        return 0;
    } catch (const std::bad_alloc&) {
        raster_initial(out);
        return -12;
    }
}

int db_system_storage_from_layer(const DB_LAYER_STORAGE_CONFIG* layer, DB_SYSTEM_TABLE_STORAGE* out) {
    if (layer == nullptr || out == nullptr)
        return -65;
    std::memset(out, 0, sizeof *out);
    // One own row alone gives 100, so a lower score means the keyword had no rows. The result is
    // then 0 with an all-zero record, and callers can tell this from out->score.
    if (layer->score < 100)
        return 0;
    struct Copy {
        const char* param;
        const char* from;
        char* to;
    };
    // Ties each parameter name, which the translation needs, to its source and target field. The
    // pointers refer into layer and out, so the table is valid only as long as both are.
    const Copy copies[] = {
        {"B_STORAGE", layer->b_storage, out->b_storage},
        {"B_INDEX_USER", layer->b_index_user, out->b_index_user},
        {"B_INDEX_ROWID", layer->b_index_rowid, out->b_index_rowid},
        {"STATES_TABLE", layer->states_table, out->states_table},
        {"STATES_INDEX", layer->states_index, out->states_index},
        {"STATE_LINEAGES_TABLE", layer->state_lineages_table, out->state_lineages_table},
        {"STATE_LINEAGES_INDEX", layer->state_lineages_index, out->state_lineages_index},
        {"VERSIONS_TABLE", layer->versions_table, out->versions_table},
        {"VERSIONS_INDEX", layer->versions_index, out->versions_index},
        {"MVTABLES_MODIFIED_TABLE", layer->mvtables_modified_table, out->mvtables_modified_table},
        {"MVTABLES_MODIFIED_INDEX", layer->mvtables_modified_index, out->mvtables_modified_index},
    };
    try {
        for (const Copy& c : copies) {
            std::string clause;
            std::vector<std::string> warnings;
            // Warnings do not stop the copy; they are printed, and only the return code decides
            // whether the clause is used.
            int rc = db_dbtune_translate_value(c.param, c.from, &clause, &warnings);
            for (const std::string& w : warnings)
                VXS_print_debug(stderr, "WARNING: %s: %s.\n", c.param, w.c_str());
            // A translation error is reported before the length is looked at; a clause that
            // translates but does not fit gives -66. Either one clears the clauses copied so far.
            if (rc != 0 || !db_dbtune_copy_text(c.to, DB_STORAGE_CLAUSE_SIZE, clause.c_str())) {
                std::memset(out, 0, sizeof *out);
                return rc != 0 ? rc : -66;
            }
        }
    } catch (const std::bad_alloc&) {
        std::memset(out, 0, sizeof *out);
        return -12;
    }
    // Set last, so a record with a non-zero score has had all its clauses copied.
    out->score = layer->score;
    return 0;
}

/* ---- readers on the DBTUNE table ---- */

namespace {

// The rows of keyword (as the table stores it: upper case, at most 32 characters) and of the
// defaults keyword; an empty keyword selects the defaults keyword alone.
int select_rows(DB_CONTEXT* ctx, const char* keyword, const char* defaults,
                std::vector<DbtuneTableRow>* rows) {
    // Shortening happens after the conversion to upper case, so the limit applies to the text that
    // is looked up.
    std::string stored = db_dbtune_upper_keyword(keyword);
    if (stored.size() > DB_DBTUNE_KEYWORD_SIZE)
        stored.resize(DB_DBTUNE_KEYWORD_SIZE);
    // stored must outlive the call, since c_str() points into it. An empty keyword is passed as
    // null.
    return db_dbtune_select_keyword(ctx, stored.empty() ? nullptr : stored.c_str(), defaults, rows);
}

}  // namespace

// A null context or record is refused before anything is written. A null or empty keyword is
// accepted and reads the defaults rows as the keyword's own.
int db_read_layer_config_keyword(DB_CONTEXT* ctx, DB_LAYER_STORAGE_CONFIG* config,
                                 const char* keyword) {
    if (ctx == nullptr || config == nullptr)
        return -65;
    try {
        std::vector<DbtuneTableRow> rows;
        int rc = select_rows(ctx, keyword, "DEFAULTS", &rows);
        // A failed select never reaches db_layer_config_from_rows, so the record has to be given
        // its initial values here.
        if (rc != 0) {
            layer_initial(config);
            return rc;
        }
        return db_layer_config_from_rows(rows, keyword, config);
    } catch (const std::bad_alloc&) {
        layer_initial(config);
        return -12;
    }
}

// Works like the layer reader, but with LOGFILE_DEFAULTS as the keyword that fills the gaps.
int db_read_logfile_config_keyword(DB_CONTEXT* ctx, DB_LOGFILE_STORAGE_CONFIG* config,
                                   const char* keyword) {
    if (ctx == nullptr || config == nullptr)
        return -65;
    try {
        std::vector<DbtuneTableRow> rows;
        int rc = select_rows(ctx, keyword, "LOGFILE_DEFAULTS", &rows);
        if (rc != 0) {
            logfile_initial(config);
            return rc;
        }
        return db_logfile_config_from_rows(rows, keyword, config);
    } catch (const std::bad_alloc&) {
        logfile_initial(config);
        return -12;
    }
}

// Here a null keyword is an error, unlike in the layer and logfile readers; an empty one still
// stands for the defaults.
int db_read_raster_config_keyword(DB_CONTEXT* ctx, DB_RASTER_STORAGE_CONFIG* config,
                                  const char* keyword) {
    if (ctx == nullptr || config == nullptr || keyword == nullptr)
        return -65;
    try {
        std::vector<DbtuneTableRow> rows;
        int rc = select_rows(ctx, keyword, "DEFAULTS", &rows);
        if (rc != 0) {
            raster_initial(config);
            return rc;
        }
        return db_raster_config_from_rows(rows, keyword, config);
    } catch (const std::bad_alloc&) {
        raster_initial(config);
        return -12;
    }
}

int DB_read_system_tab_storage_config(DB_CONTEXT* ctx, const char* keyword, const char* file,
                                      DB_SYSTEM_TABLE_STORAGE* out) {
    if (out == nullptr)
        return -65;
    // Cleared before the other arguments are checked, so every failure after this point leaves a
    // zeroed record.
    std::memset(out, 0, sizeof *out);
    if (ctx == nullptr || keyword == nullptr)
        return -65;
    try {
        auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
        int rc = 0;
        // A result of 0 means the table is there and is used; any other result, an error included,
        // leads to the file.
        if (DB_instance_dbtune_table_exists(ctx) == 0) {
            rc = db_read_layer_config_keyword(ctx, layer.get(), keyword);
        } else {
            // The file reader fills all three kinds of record. These two are only needed for the
            // call and are released when the block ends.
            auto logfile = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
            auto raster = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
            rc = db_read_system_tab_storage_file(ctx, keyword, file, layer.get(), logfile.get(),
                                                 raster.get());
        }
        // Runs only after a successful read. A keyword without rows still gives 0 here, with out
        // all zero, so a caller has to look at the score to see whether anything was found.
        if (rc == 0)
            rc = db_system_storage_from_layer(layer.get(), out);
        if (rc != 0)
            VXS_print_debug(stderr, "DB_read_system_tab_storage_config() Storage                  "
                            "           Parameter read ERROR: %d\n", rc);
        return rc;
    } catch (const std::bad_alloc&) {
        std::memset(out, 0, sizeof *out);
        return -12;
    }
}
