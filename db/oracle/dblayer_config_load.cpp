/*
 * db/oracle/dblayer_config_load.cpp
 *    The loader of dbtune files and the import of one into the DBTUNE table.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_layer_clauses, db_dbtune_logfile_clauses, S_insert_dbtuneTab_data,
 *    db_copy_dbtune_FileToTable, DB_instance_load_dbtune_table, DB_instance_import_dbtune
 *    - see dblayer_config_load.h
 */
#include "db/oracle/dblayer_config_load.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dblayer_config_clause.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config_file.h"
#include "db/oracle/dblayer_config_params.h"
#include "db/oracle/dblayer_config_table.h"
#include "db/oracle/dbmisc_io.h"

namespace {

/* A stored clause of an object's older values: its fill factor and its tablespace. */
std::string object_clause(const char* tablespace, int32_t pctfree)
{
    // The two parts are independent, and unset values yield an empty string, which plan_section
    // then treats as no source. With pctfree 20 and tablespace T1 the result is "WITH
    // (fillfactor=80) TABLESPACE T1"; with pctfree -1 it is just "TABLESPACE T1".
    std::string out;
    // A negative value means unset, so no fill factor is written; 0 is a real setting and gives
    // fillfactor=100.
    if (pctfree >= 0) {
        // The older value is the share kept free and a fill factor is the share filled, hence the
        // subtraction. The result never drops below 10, the smallest fill factor PostgreSQL
        // accepts: 95 would give 5 and is raised to 10.
        const int32_t fill = 100 - pctfree < 10 ? 10 : 100 - pctfree;
        out = "WITH (fillfactor=" + std::to_string(fill) + ")";
    }
    if (tablespace != nullptr && tablespace[0] != '\0')
        out += (out.empty() ? "TABLESPACE " : " TABLESPACE ") + std::string(tablespace);
    return out;
}

// Builds the parameter list of a spatial index from the older sdo_ values. Each part is appended
// with a trailing comma, so the parts need not know which of them comes last. The result serves as
// the last-choice source of SDO_INDEX_SHAPE.
std::string sdo_parameters(const DB_LAYER_STORAGE_CONFIG* c)
{
    std::string list;
    if (c->sdo_tablespace[0] != '\0')
        list += " TABLESPACE = " + std::string(c->sdo_tablespace) + ",";
    const std::pair<const char*, int32_t> values[] = {
        {"INITIAL", c->sdo_initial},         {"NEXT", c->sdo_next},
        {"MINEXTENTS", c->sdo_minextents},   {"MAXEXTENTS", c->sdo_maxextents},
        {"PCTINCREASE", c->sdo_pctincrease}, {"BTREE_INITIAL", c->sdo_btree_initial},
        {"BTREE_NEXT", c->sdo_btree_next},   {"BTREE_PCTINCREASE", c->sdo_btree_pctincrease}};
    // Only -1 counts as unset here, so a 0, for example PCTINCREASE = 0, is written out.
    for (const auto& v : values)
        if (v.second != -1)
            list += std::string(v.first) + " = " + std::to_string(v.second) + ",";
    // Without a single value the result must stay empty, not blank, because a blank string would
    // count as a set source in plan_section. The test also protects pop_back, which needs a
    // non-empty string.
    if (list.empty())
        return list;
    // Drops the comma after the last part: with only sdo_initial 10 and sdo_next 20 set, "INITIAL
    // = 10,NEXT = 20," becomes " INITIAL = 10,NEXT = 20 ".
    list.pop_back();
    return " " + list + " ";
}

/* The flag a rule gives keyword among its candidates (-1 none): the candidates follow the
 * keyword prefixes of the rule in order. */
int rule_flag(char rule, const char* keyword, const std::vector<int>& flags)
{
    // One keyword test; its position in steps is also the position of its flag in the candidate
    // list. With whole set the keyword must equal the prefix, otherwise it only has to begin with
    // it.
    struct Step {
        const char* prefix;
        bool whole;
    };
    std::vector<Step> steps;
    switch (rule) {
    case 'a':
        steps = {{"DEFAULTS", false}, {"NETWORK_DEFAULTS", false}};
        break;
    case 'b':
        // The first match wins, so the two longer NETWORK_DEFAULTS:: prefixes must stand before
        // plain NETWORK_DEFAULTS, which would match their keywords too. For B_STORAGE with {1, 58,
        // 68, 37, 78}, a keyword NETWORK_DEFAULTS::DESC stops at the third step and gives 68,
        // while a bare NETWORK_DEFAULTS gives 37.
        steps = {{"DEFAULTS", false},
                 {"NETWORK_DEFAULTS::NETWORK", false},
                 {"NETWORK_DEFAULTS::DESC", false},
                 {"NETWORK_DEFAULTS", false},
                 {"DATA_DICTIONARY", false}};
        break;
    case 'c':
        steps = {{"DEFAULTS", false},
                 {"NETWORK_DEFAULTS::NETWORK", false},
                 {"NETWORK_DEFAULTS::DESC", false},
                 {"NETWORK_DEFAULTS", false}};
        break;
    case 'd':
        steps = {{"LOGFILE_DEFAULTS", false}};
        break;
    case 'e':
        // This rule compares the whole keyword, so a section whose name merely begins with
        // DEFAULTS still inserts its raster rows but sets no flag for them.
        steps = {{"DEFAULTS", true}};
        break;
    // Reached by rule 0, the parameter that has no flag in any section.
    default:
        return -1;
    }
    // Steps and flags are walked in parallel, and the shorter of the two ends the search.
    // Reordering the steps of a rule therefore means reordering the flags of every parameter that
    // uses it.
    for (size_t i = 0; i < steps.size() && i < flags.size(); ++i) {
        const bool match = steps[i].whole ? db_dbtune_iequal(keyword, steps[i].prefix)
                                          : db_dbtune_istarts(keyword, steps[i].prefix);
        if (match)
            return flags[i];
    }
    return -1;
}

// One parameter that is written from the records: the values it may take, in order of preference,
// and the rule and candidates from which rule_flag picks its flag.
struct RecordParam {
    const char* name;
    // Owned copies, so the table stays valid apart from the records and clauses it was built from.
    std::vector<std::string> sources;
    char rule; /* 0: no flag */
    std::vector<int> flags;
};

// The table that ties each stored parameter to its sources. They usually run from the parameter's
// own clause, through an index clause shared by several parameters, to a clause made from the
// older single values. The order of the entries is also the order in which plan_section emits
// their rows.
std::vector<RecordParam> record_params(const DB_LAYER_STORAGE_CONFIG* l,
                                       const DB_LOGFILE_STORAGE_CONFIG* g,
                                       const DB_RASTER_STORAGE_CONFIG* r,
                                       const DBTUNE_LAYER_CLAUSES& lc,
                                       const DBTUNE_LOGFILE_CLAUSES& gc)
{
    return {
        {"F_STORAGE", {l->f_storage, lc.feature_table}, 'a', {5, 49}},
        {"F_INDEX_FID", {l->f_index_fid, l->f_index_1, lc.feature_indexes}, 'a', {6, 50}},
        {"F_INDEX_AREA", {l->f_index_area, l->f_index_1, lc.feature_indexes}, 'a', {7, 51}},
        {"F_INDEX_LEN", {l->f_index_len, l->f_index_1, lc.feature_indexes}, 'a', {8, 52}},
        {"B_STORAGE", {l->b_storage, lc.business_table}, 'b', {1, 58, 68, 37, 78}},
        {"B_INDEX_ROWID",
         {l->b_index_rowid, l->b_index_1, lc.business_indexes},
         'b',
         {2, 59, 69, 38, 80}},
        {"B_INDEX_SHAPE", {l->b_index_shape, l->b_index_1, lc.business_indexes}, 'a', {3, 39}},
        {"B_INDEX_USER",
         {l->b_index_user, l->b_index_1, lc.business_indexes},
         'b',
         {4, 60, 70, 40, 79}},
        {"S_STORAGE", {l->s_storage, lc.spatial_table}, 'a', {9, 53}},
        {"S_INDEX_ALL", {l->s_index_all, l->s_index_1, lc.spatial_index_1}, 'a', {10, 54}},
        {"S_INDEX_SP_FID", {l->s_index_sp_fid, l->s_index_2, lc.spatial_index_2}, 'a', {11, 55}},
        {"SDO_INDEX_SHAPE", {l->sdo_index_shape, l->sdo_index_1, lc.sdo_parameters}, 0, {}},
        {"A_STORAGE", {l->a_storage}, 'c', {12, 61, 71, 41}},
        {"A_INDEX_ROWID", {l->a_index_rowid, l->a_index_1}, 'c', {13, 62, 72, 42}},
        {"A_INDEX_SHAPE", {l->a_index_shape, l->a_index_1}, 'a', {14, 43}},
        {"A_INDEX_STATEID", {l->a_index_stateid, l->a_index_1}, 'c', {15, 63, 73, 44}},
        {"A_INDEX_USER", {l->a_index_user, l->a_index_1}, 'c', {16, 64, 74, 45}},
        {"D_STORAGE", {l->d_storage}, 'c', {17, 65, 75, 46}},
        {"D_INDEX_STATE_ROWID", {l->d_index_state_rowid, l->d_index_1}, 'c', {18, 66, 76, 47}},
        {"D_INDEX_DELETED_AT", {l->d_index_deleted_at, l->d_index_2}, 'c', {19, 67, 77, 48}},
        {"LF_STORAGE", {g->lf_storage, gc.logfile_table}, 'd', {32}},
        {"LF_INDEXES", {g->lf_indexes, g->ld_index_1, gc.data_index_1}, 'd', {33}},
        {"LD_STORAGE", {g->ld_storage, gc.data_table}, 'd', {34}},
        {"LD_INDEX_DATA_ID", {g->ld_index_data_id, g->ld_index_1, gc.data_index_1}, 'd', {35}},
        {"LD_INDEX_ROWID", {g->ld_index_rowid, g->ld_index_2, gc.data_index_2}, 'd', {36}},
        {"RAS_STORAGE", {r->ras_storage}, 'e', {22}},
        {"RAS_INDEX_ID", {r->ras_index_id, r->ras_index_1}, 'e', {23}},
        {"BND_STORAGE", {r->bnd_storage}, 'e', {24}},
        {"BND_INDEX_ID", {r->bnd_index_id, r->bnd_index_1}, 'e', {25}},
        {"BND_INDEX_COMPOSITE", {r->bnd_index_composite, r->bnd_index_2}, 'e', {26}},
        {"AUX_STORAGE", {r->aux_storage}, 'e', {27}},
        {"AUX_INDEX_COMPOSITE", {r->aux_index_composite, r->aux_index_1}, 'e', {28}},
        {"BLK_STORAGE", {r->blk_storage}, 'e', {29}},
        {"BLK_INDEX_COMPOSITE", {r->blk_index_composite, r->blk_index_1}, 'e', {30}},
    };
}

/* The rows of one section, in insertion order, with the flag each sets (-1 none). */
struct PlannedRow {
    std::string name, value;
    // An index into DBTUNE_DEFAULT_FLAGS::flag, set once the row has been inserted.
    int flag;
};

// Decides all rows of a section without touching the database, which lets S_insert_dbtuneTab_data
// check the whole plan before it writes. Pass-through rows come first in file order, then those
// from the records, then the data dictionary's.
std::vector<PlannedRow> plan_section(const char* keyword, const DBTUNE_ROWS& list,
                                     const DB_LAYER_STORAGE_CONFIG* l,
                                     const DB_LOGFILE_STORAGE_CONFIG* g,
                                     const DB_RASTER_STORAGE_CONFIG* r)
{
    std::vector<PlannedRow> plan;
    // The two tests exclude each other, since NETWORK_DEFAULTS does not begin with DEFAULTS.
    const bool network = db_dbtune_istarts(keyword, "NETWORK_DEFAULTS");
    const bool defaults = db_dbtune_istarts(keyword, "DEFAULTS");
    for (const DbtuneRow& e : list.rows) {
        // Names that are not pass-through get no row from the list; the storage parameters take
        // theirs from the records further down.
        if (!db_dbtune_is_passthrough_param(e.name.c_str()))
            continue;
        // A flag needs both the right section and the right name: GEOMETRY_STORAGE sets 20 under
        // DEFAULTS, but under an ordinary keyword it is inserted with -1.
        int flag = -1;
        if (network && db_dbtune_istarts(e.name.c_str(), "UI_NETWORK_TEXT"))
            flag = 56;
        else if (network && db_dbtune_istarts(e.name.c_str(), "COMMENT"))
            flag = 57;
        else if (defaults && db_dbtune_istarts(e.name.c_str(), "GEOMETRY_STORAGE"))
            flag = 20;
        else if (defaults && db_dbtune_istarts(e.name.c_str(), "ATTRIBUTE_BINARY"))
            flag = 21;
        plan.push_back({e.name, e.value, flag});
    }
    DBTUNE_LAYER_CLAUSES lc;
    DBTUNE_LOGFILE_CLAUSES gc;
    db_dbtune_layer_clauses(l, &lc);
    db_dbtune_logfile_clauses(g, &gc);
    for (const RecordParam& p : record_params(l, g, r, lc, gc)) {
        // The first non-empty source wins and ends the search, so a parameter yields at most one
        // row here. If b_index_user is empty and b_index_1 is "TABLESPACE X", B_INDEX_USER gets
        // "TABLESPACE X" and the clause from the older values is not looked at. If all sources are
        // empty, no row is planned.
        for (const std::string& s : p.sources) {
            if (!s.empty()) {
                plan.push_back({p.name, s, rule_flag(p.rule, keyword, p.flags)});
                break;
            }
        }
    }
    if (db_dbtune_iequal(keyword, "DATA_DICTIONARY")) {
        const std::pair<const char*, const char*> dd[] = {
            {"STATE_LINEAGES_TABLE", l->state_lineages_table},
            {"STATES_TABLE", l->states_table},
            {"STATES_INDEX", l->states_index},
            {"VERSIONS_TABLE", l->versions_table},
            {"VERSIONS_INDEX", l->versions_index},
            {"MVTABLES_MODIFIED_TABLE", l->mvtables_modified_table},
            {"MVTABLES_MODIFIED_INDEX", l->mvtables_modified_index}};
        // Flags 81 to 87 follow the order of dd, so an entry moved or inserted in that array
        // shifts the flags of those after it.
        int flag = 81;
        for (const auto& d : dd) {
            if (d.second[0] != '\0')
                plan.push_back({d.first, d.second, flag});
            // Counts up for empty entries as well, which keeps each name on its own number:
            // STATES_INDEX is 83 whether or not STATES_TABLE was given.
            ++flag;
        }
    }
    return plan;
}

/* Unset older values of a section taken from the defaults sections' records. */
void fill_old_values(const char* keyword, DB_LAYER_STORAGE_CONFIG* l, DB_LOGFILE_STORAGE_CONFIG* g,
                     const DB_LAYER_STORAGE_CONFIG& dl, const DB_LOGFILE_STORAGE_CONFIG& dg)
{
    // Copies only into an empty field, so a value the section gave itself is never replaced.
    auto texts = [](char* to, const char* from, size_t size) {
        if (to[0] == '\0' && from[0] != '\0')
            db_dbtune_copy(to, size, from);
    };
    // For numbers -1 is the unset mark; a 0 written in the section is kept and not overridden by
    // the default.
    auto ints = [](int32_t* to, int32_t from) {
        if (*to == -1 && from != -1)
            *to = from;
    };
#define T(rec, drec, f) texts(rec->f, drec.f, sizeof rec->f)
#define I(rec, drec, f) ints(&rec->f, drec.f)
    // A keyword containing LOGFILE_ anywhere uses the logfile record alone; the return below
    // leaves its layer values as they were read.
    if (std::strstr(keyword, "LOGFILE_") != nullptr ||
        std::strstr(keyword, "logfile_") != nullptr) {
        T(g, dg, lf_tblsp), T(g, dg, lf_init), T(g, dg, lf_next), I(g, dg, lf_minx);
        T(g, dg, lf_maxx), I(g, dg, lf_pcti), I(g, dg, lf_itrans), I(g, dg, lf_maxtrs);
        I(g, dg, lf_pctfre), I(g, dg, lf_pctusd), T(g, dg, ld_tblsp), T(g, dg, ld_init);
        T(g, dg, ld_next), I(g, dg, ld_minx), T(g, dg, ld_maxx), I(g, dg, ld_pcti);
        I(g, dg, ld_itrans), I(g, dg, ld_maxtrs), I(g, dg, ld_pctfre), I(g, dg, ld_pctusd);
        T(g, dg, index_tablespace), T(g, dg, ld_ix1_init), T(g, dg, ld_ix1_next);
        T(g, dg, ld_ix2_init), T(g, dg, ld_ix2_next);
        return;
    }
    // Only the older single values are completed, not the clause fields. Since the clauses are
    // built afterwards, the two sources mix: a section with f_tblsp A and no f_pctfre, under a
    // default f_pctfre of 10, gets "WITH (fillfactor=90) TABLESPACE A".
    T(l, dl, dset_tablespace), T(l, dl, temp_tablespace), T(l, dl, index_tablespace);
    T(l, dl, f_clstr), T(l, dl, f_tblsp), T(l, dl, f_init), T(l, dl, f_next), I(l, dl, f_minx);
    T(l, dl, f_maxx), I(l, dl, f_pcti), I(l, dl, f_itrans), I(l, dl, f_maxtrs);
    I(l, dl, f_pctfre), I(l, dl, f_pctusd), T(l, dl, f_ix1_init), T(l, dl, f_ix1_next);
    I(l, dl, f_ix1_pctfre), T(l, dl, a_tblsp), T(l, dl, a_init), T(l, dl, a_next);
    I(l, dl, a_minx), T(l, dl, a_maxx), I(l, dl, a_pcti), I(l, dl, a_itrans);
    I(l, dl, a_maxtrs), I(l, dl, a_pctfre), I(l, dl, a_pctusd), T(l, dl, a_ix1_init);
    T(l, dl, a_ix1_next), T(l, dl, s_tblsp), T(l, dl, s_init), T(l, dl, s_next);
    I(l, dl, s_minx), T(l, dl, s_maxx), I(l, dl, s_pcti), I(l, dl, s_itrans);
    I(l, dl, s_maxtrs), I(l, dl, s_pctfre), I(l, dl, s_pctusd), T(l, dl, s_ix1_init);
    T(l, dl, s_ix1_next), T(l, dl, s_ix2_init), T(l, dl, s_ix2_next), T(l, dl, n_tblsp);
    T(l, dl, n_init), T(l, dl, n_next), I(l, dl, n_minx), I(l, dl, n_maxx), I(l, dl, n_pcti);
    I(l, dl, n_itrans), I(l, dl, n_maxtrs), I(l, dl, n_pctfre), I(l, dl, n_pctusd);
    T(l, dl, n_ix1_init), T(l, dl, n_ix1_next), T(l, dl, sdo_tablespace);
    I(l, dl, sdo_initial), I(l, dl, sdo_next), I(l, dl, sdo_minextents);
    I(l, dl, sdo_maxextents), I(l, dl, sdo_pctincrease), I(l, dl, sdo_btree_initial);
    I(l, dl, sdo_btree_next), I(l, dl, sdo_btree_pctincrease);
#undef T
#undef I
}

/* The loader's records: one section's and the defaults sections'. */
struct LoadRecords {
    // layer is reset for each section, while default_layer is read once before the loop and then
    // only consulted by fill_old_values.
    DB_LAYER_STORAGE_CONFIG layer, default_layer;
    DB_LOGFILE_STORAGE_CONFIG logfile, default_logfile;
    DB_RASTER_STORAGE_CONFIG raster, default_raster;
    // Collected over the whole file, unlike the section records, and evaluated after the last
    // section to see which default groups are still incomplete.
    DBTUNE_DEFAULT_FLAGS flags;
};

// The common exit for a load that fails after work may have begun: it rolls back and hands rc
// through unchanged, so callers can return its result directly.
int load_failed(DB_CONTEXT* ctx, int rc)
{
    VXS_print_debug(stderr, "WARNING: Rollback all DBTUNE table inserts.\n");
    VXS_print_debug(stderr, "         Import data using admin command zyldbtune \n\n");
    db_dbtune_end_work(ctx, false);
    return rc;
}

/* One section: parse, complete, insert. 0, -4 (the file ended after its header) or a code. */
int load_section(DB_CONTEXT* ctx, FILE* f, const std::string& keyword, LoadRecords* r,
                 DB_DBTUNE_ROW* row)
{
    // The records are reused from section to section; without these resets, values of the previous
    // section would pass into this one.
    db_layer_storage_config_reset(&r->layer);
    db_logfile_storage_config_reset(&r->logfile);
    db_raster_storage_config_reset(&r->raster);
    DBTUNE_LINE line;
    // The section parser expects its first raw line already read. At the end of the file this
    // gives -4, and a header with nothing after it inserts no rows.
    int rc = db_dbtune_read_line(f, &line);
    if (rc != 0)
        return rc;
    DBTUNE_ROWS list;
    rc = db_read_dbtuneFile_paramsForAKeyword(f, &r->layer, &r->logfile, &r->raster, 0,
                                              keyword.c_str(), &list, &line);
    if (rc != 0)
        return rc;
    const char* k = keyword.c_str();
    // The defaults sections are the source of the completion and are stored as written. This step
    // must come before the insert, which derives the clauses from the records.
    if (!db_dbtune_istarts(k, "DEFAULTS") && !db_dbtune_istarts(k, "LOGFILE_DEFAULTS"))
        fill_old_values(k, &r->layer, &r->logfile, r->default_layer, r->default_logfile);
    bool has_ui_text = false;
    for (const DbtuneRow& e : list.rows)
        has_ui_text = has_ui_text || db_dbtune_istarts(e.name.c_str(), "UI_TEXT");
    // A section without a UI_TEXT entry gets an empty one, except those beginning with
    // NETWORK_DEFAULTS.
    if (!has_ui_text && !db_dbtune_istarts(k, "NETWORK_DEFAULTS"))
        list.rows.push_back(DbtuneRow{keyword, "UI_TEXT", ""});
    // True when the list now holds a UI_TEXT entry, read or just added. Flags 0 and 31 stand for
    // that entry in the DEFAULTS and LOGFILE_DEFAULTS sections; setting them before the insert
    // does no harm, because a failed insert ends the load.
    if (has_ui_text || !db_dbtune_istarts(k, "NETWORK_DEFAULTS")) {
        if (db_dbtune_istarts(k, "DEFAULTS"))
            r->flags.flag[0] = 1;
        if (db_dbtune_istarts(k, "LOGFILE_DEFAULTS"))
            r->flags.flag[31] = 1;
    }
    return S_insert_dbtuneTab_data(ctx, k, &list, &r->layer, &r->logfile, &r->raster, row,
                                   &r->flags);
}

/* The built-in rows of a table just created without a file, committed. */
int builtins_only(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row)
{
    const char* home = std::getenv("ZYLHOME");
    VXS_print_debug(stderr,
                    "WARNING: File %s is not found in %s directory.\n\t Inserting the default "
                    "values.\n",
                    file != nullptr ? file : "", home != nullptr ? home : "");
    auto flags = std::make_unique<DBTUNE_DEFAULT_FLAGS>();
    std::memset(flags.get(), 0, sizeof *flags);
    // All zero: no group counts as complete, as nothing was read from a file.
    const int32_t complete[DBTUNE_DEFAULT_GROUPS] = {};
    const int rc = S_insert_dbtuneTab_defaults_data(ctx, file, complete, row, flags.get());
    if (rc != 0)
        return load_failed(ctx, rc);
    db_dbtune_end_work(ctx, true);
    // The rows are committed, yet the caller still gets -287 to tell it that the file was not
    // found. This code therefore does not mean that the table is empty.
    return -287;
}

int run_truncate(DB_CONTEXT* ctx)
{
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    std::string text;
    // The statement text is obtained first, then prepared, then executed; each step runs only if
    // the one before returned 0, and the first error is what the caller receives.
    int rc = db_package_call_text(ctx, "dbtune_util", "truncate_dbtune", {}, &text);
    if (rc == 0)
        rc = db_sda_prepare_stmt(&sda, text.c_str());
    if (rc == 0)
        rc = db_package_execute(&sda, "dbtune_util", "truncate_dbtune", 1);
    // Called on failure too, as is the release of the descriptor, so neither depends on how far
    // the steps got.
    db_dbtune_changed();
    db_sda_free(&sda);
    return rc;
}

} // namespace

// Turns the older single values into clauses, the last choice in record_params. The index clauses
// share index_tablespace; only the feature indexes have a free-space value of their own, while the
// business and spatial ones use that of their table.
void db_dbtune_layer_clauses(const DB_LAYER_STORAGE_CONFIG* c, DBTUNE_LAYER_CLAUSES* out)
{
    out->feature_table = object_clause(c->f_tblsp, c->f_pctfre);
    out->feature_indexes = object_clause(c->index_tablespace, c->f_ix1_pctfre);
    out->business_table = object_clause(c->a_tblsp, c->a_pctfre);
    out->business_indexes = object_clause(c->index_tablespace, c->a_pctfre);
    out->spatial_table = object_clause(c->s_tblsp, c->s_pctfre);
    out->spatial_index_1 = object_clause(c->index_tablespace, c->s_pctfre);
    out->spatial_index_2 = object_clause(c->index_tablespace, c->s_pctfre);
    out->sdo_parameters = sdo_parameters(c);
}

// The logfile counterpart: both data indexes combine index_tablespace with the free space of the
// data table, so their clauses are equal.
void db_dbtune_logfile_clauses(const DB_LOGFILE_STORAGE_CONFIG* c, DBTUNE_LOGFILE_CLAUSES* out)
{
    out->logfile_table = object_clause(c->lf_tblsp, c->lf_pctfre);
    out->data_table = object_clause(c->ld_tblsp, c->ld_pctfre);
    out->data_index_1 = object_clause(c->index_tablespace, c->ld_pctfre);
    out->data_index_2 = object_clause(c->index_tablespace, c->ld_pctfre);
}

int S_insert_dbtuneTab_data(DB_CONTEXT* ctx, const char* keyword, DBTUNE_ROWS* list,
                            const DB_LAYER_STORAGE_CONFIG* layer,
                            const DB_LOGFILE_STORAGE_CONFIG* logfile,
                            const DB_RASTER_STORAGE_CONFIG* raster, DB_DBTUNE_ROW* row,
                            DBTUNE_DEFAULT_FLAGS* flags)
{
    // row is not among the required pointers; it is passed on to the row insert as it came.
    if (ctx == nullptr || keyword == nullptr || list == nullptr || layer == nullptr ||
        logfile == nullptr || raster == nullptr || flags == nullptr)
        return -65;
    try {
        const std::vector<PlannedRow> plan = plan_section(keyword, *list, layer, logfile, raster);
        /* every clause is checked before the first row is written */
        for (const PlannedRow& p : plan) {
            const DbClauseKind kind = db_dbtune_param_clause_kind(p.name.c_str());
            // Parameters of kind kNone hold free text and skip the grammar. One bad clause refuses
            // the whole section with -66 before a statement is even prepared.
            if (kind != DbClauseKind::kNone &&
                db_storage_clause_check(p.value.c_str(), kind) != 0) {
                VXS_print_debug(stderr, "S_insert_dbtuneTab_data(): %s %s is no storage clause.\n",
                                keyword, p.name.c_str());
                return -66;
            }
        }
        DB_SDA sda{};
        // One prepared statement serves all rows of the section and is released on each return
        // below, also when the preparation itself failed.
        int rc = db_dbtune_prepare_insert(ctx, &sda);
        if (rc != 0) {
            VXS_print_debug(stderr, "S_insert_dbtuneTab_data OCI oparse error.\n");
            db_sda_free(&sda);
            return rc;
        }
        for (const PlannedRow& p : plan) {
            rc = db_dbtune_insert_row(ctx, &sda, keyword, p.name.c_str(), p.value.c_str(), row);
            if (rc != 0) {
                VXS_print_debug(stderr,
                                "S_insert_dbtuneTab_data(): Error insert data to DBTUNE table.\n");
                db_sda_free(&sda);
                return rc;
            }
            // Set only after the row went in, so a flag stands for a stored row.
            if (p.flag >= 0)
                flags->flag[p.flag] = 1;
        }
        db_sda_free(&sda);
        // The list is emptied only on success; after an error the caller still has its entries.
        list->rows.clear();
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_copy_dbtune_FileToTable(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row,
                               int32_t table_existed)
{
    if (ctx == nullptr)
        return -65;
    try {
        auto r = std::make_unique<LoadRecords>();
        std::memset(&r->flags, 0, sizeof r->flags);
        // A first pass over the file for the defaults alone, so that a section may rely on
        // defaults that stand further down in the file.
        int rc = S_read_default_configKeywordParam(ctx, file, &r->default_layer,
                                                   &r->default_logfile, &r->default_raster);
        // -287 covers both an unset ZYLHOME and an absent file. Only the first ends the load here;
        // an absent file goes on to the open below, where table_existed decides what happens.
        if (rc == -287 && std::getenv("ZYLHOME") == nullptr) {
            VXS_print_debug(stderr, "db_copy_dbtune_FileToTable() EV_zyl_dir Read Error.\n");
            return -287;
        }
        if (rc != 0 && rc != -287)
            return rc;
        int open_rc = 0;
        DbtuneFilePtr f(db_dbtune_open_file(file, "r", &open_rc));
        if (!f) {
            if (open_rc == -66)
                return -66;
            // A table that was just created is given the built-in rows; one that existed before is
            // left untouched and the error is reported.
            if (table_existed == 0)
                return builtins_only(ctx, file, row);
            VXS_print_debug(stderr, "db_copy_dbtune_FileToTable() Error Opening DBTUNE file.\n");
            VXS_print_debug(stderr, "OPEN DBTUNE\n");
            return -287;
        }
        DBTUNE_LINE line;
        std::string keyword;
        // All sections are inserted in one transaction, so an error in a late section also undoes
        // the earlier ones.
        while ((rc = db_dbtune_read_line(f.get(), &line)) == 0) {
            // Below 0 is a refused line, 0 a line that opens no section and is skipped, above 0 a
            // keyword line whose keyword is now set.
            rc = db_dbtune_keyword_line(line.text, &keyword);
            if (rc < 0)
                return load_failed(ctx, rc);
            if (rc == 0)
                continue;
            rc = load_section(ctx, f.get(), keyword, r.get(), row);
            // The file ended right after a keyword line; this counts as a normal end, and the
            // sections before it are kept.
            if (rc == -4)
                break;
            if (rc != 0)
                return load_failed(ctx, rc);
        }
        if (rc != 0 && rc != -4)
            return load_failed(ctx, rc);
        // The file is no longer needed and is closed before the remaining database work.
        f.reset();
        int32_t complete[DBTUNE_DEFAULT_GROUPS];
        bool all = true;
        for (int g = 0; g < DBTUNE_DEFAULT_GROUPS; ++g) {
            complete[g] = db_dbtune_group_complete(&r->flags, g);
            all = all && complete[g] != 0;
        }
        // Built-in defaults are added only if some group lacks rows; complete tells the callee
        // which ones the file already covered.
        if (!all &&
            (rc = S_insert_dbtuneTab_defaults_data(ctx, file, complete, row, &r->flags)) != 0)
            return load_failed(ctx, rc);
        // The single commit of a successful load, after both the file's rows and the added
        // defaults are in.
        db_dbtune_end_work(ctx, true);
        return 0;
    } catch (const std::bad_alloc&) {
        return load_failed(ctx, -12);
    }
}

int DB_instance_load_dbtune_table(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row,
                                  int32_t table_existed)
{
    return db_copy_dbtune_FileToTable(ctx, file, row, table_existed);
}

int DB_instance_import_dbtune(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row)
{
    if (ctx == nullptr)
        return -65;
    if (row != nullptr)
        std::memset(row, 0, sizeof *row);
    /* the file first: a name with a path, or no file, changes nothing */
    std::string path;
    int rc = db_dbtune_file_path(file, &path);
    if (rc != 0)
        return rc;
    // Only tests that the file opens; the temporary handle closes it again at the end of this
    // statement, and the loader opens it anew.
    const bool readable = DbtuneFilePtr(std::fopen(path.c_str(), "r")) != nullptr;
    int32_t existed = 1;
    rc = DB_instance_dbtune_table_exists(ctx);
    // -37 means the table is absent, which is no error here: it is created below, and existed 0
    // lets the loader fall back on built-in rows.
    if (rc == -37) {
        existed = 0;
    } else if (rc != 0) {
        return rc;
    } else if (!readable) {
        // This test stands before the truncation so that a missing file does not cost an existing
        // table its rows.
        VXS_print_debug(stderr, "db_copy_dbtune_FileToTable() Error Opening DBTUNE file.\n");
        return -287;
    } else if ((rc = run_truncate(ctx)) != 0) {
        VXS_print_debug(stderr, "Error: Could not truncate DBTUNE Table: %d\n",
                        ctx->error.ext_error != 0 ? ctx->error.ext_error : rc);
        return rc;
    }
    if (existed == 0) {
        DB_SYSTEM_TABLE_STORAGE storage;
        rc = DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage);
        // A failed read of the storage settings does not stop the import; the table is then
        // created from an all-zero record, so that no half-filled settings are used.
        if (rc != 0) {
            VXS_print_debug(stderr, " DB_read_system_tab_storage_config ERROR: %d\n", rc);
            std::memset(&storage, 0, sizeof storage);
        }
        if ((rc = DB_instance_dbtune_table_create(ctx, file, &storage)) != 0)
            return rc;
    }
    // existed carries the state from before this call, not the present one: by now the table
    // exists in either case.
    return DB_instance_load_dbtune_table(ctx, file, row, existed);
}
