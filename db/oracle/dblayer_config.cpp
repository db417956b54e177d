/*
 * db/oracle/dblayer_config.cpp
 *    The DBTUNE row reader, the keyword readers and their scans.
 *
 * INTERFACE ROUTINES
 *    db_layer_storage_config_reset, db_logfile_storage_config_reset,
 *    db_raster_storage_config_reset, db_dbtune_select_rows, db_layer_config_from_rows,
 *    db_logfile_config_from_rows, db_raster_config_from_rows, db_compress_config_from_rows,
 *    db_read_layer_config_keyword, db_read_logfile_config_keyword,
 *    db_read_raster_config_keyword, db_read_compress_config, db_dbtune_scan_integer,
 *    db_dbtune_scan_real_a, db_dbtune_scan_real_b, db_dbtune_scan_word,
 *    db_system_storage_from_layer, db_dbtune_iequal, db_dbtune_istarts, db_dbtune_copy
 *    - see dblayer_config.h
 */
#include "db/oracle/dblayer_config.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"

namespace {

constexpr int32_t kBatch = 100;
constexpr size_t kNameBytes = DB_DBTUNE_KEYWORD_SIZE + 1;
constexpr size_t kValueBytes = DB_DBTUNE_VALUE_SIZE + 1;

bool is_space_or_control(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* The fetch buffers of one batch. */
struct RowBuffers {
    char keyword[kBatch][kNameBytes];
    char name[kBatch][kNameBytes];
    char value[kBatch][kValueBytes];
    int16_t value_ind[kBatch];
    uint16_t lengths[3][kBatch];
};

int record_failure(DB_CONTEXT* ctx, DB_SDA* sda)
{
    db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda));
    return -51;
}

std::string query_text(const DB_CONTEXT* ctx, int32_t mode)
{
    std::string sql = "SELECT keyword, parameter_name, config_string FROM ";
    sql += ctx->admin_schema;
    sql += ".dbtune";
    if (mode == DB_DBTUNE_ALL)
        return sql + " ORDER BY keyword, parameter_name";
    sql += " WHERE upper(keyword) = upper(:k1)";
    if (mode == DB_DBTUNE_TWO)
        sql += " OR upper(keyword) = upper(:k2)";
    return sql;
}

/* Fetches every row of an executed query into rows. 0 or the failure (recorded). */
int fetch_rows(DB_CONTEXT* ctx, DB_SDA* sda, RowBuffers* b, DBTUNE_ROWS* rows)
{
    int32_t seen = 0;
    for (;;) {
        const int rc = db_sda_fetch(sda, kBatch);
        if (rc != 0 && rc != 1403)
            return record_failure(ctx, sda);
        const int32_t got = db_sda_get_row_count(sda) - seen;
        for (int32_t i = 0; i < got; ++i) {
            std::string value = b->value_ind[i] == -1 ? std::string() : std::string(b->value[i]);
            rows->rows.push_back(DbtuneRow{b->keyword[i], b->name[i], std::move(value)});
        }
        seen += got;
        if (rc == 1403 || got < kBatch)
            return 0;
    }
}

/* Whether a row is the requested keyword's: its keyword begins with the requested one. An
 * empty keyword (which reads the defaults keyword) has no rows of its own. */
bool keyword_row(const std::string& row_keyword, const char* keyword)
{
    const size_t n = std::strlen(keyword);
    return n > 0 && strncasecmp(row_keyword.c_str(), keyword, n) == 0;
}

bool data_dictionary_clause(const char* name)
{
    for (const char* n : {"STATES_TABLE", "STATES_INDEX", "STATE_LINEAGES_TABLE", "VERSIONS_TABLE",
                          "VERSIONS_INDEX", "MVTABLES_MODIFIED_TABLE", "MVTABLES_MODIFIED_INDEX"})
        if (strcasecmp(n, name) == 0)
            return true;
    return false;
}

char* dictionary_field(DB_LAYER_STORAGE_CONFIG* c, const char* name)
{
    struct Map {
        const char* name;
        char* field;
    } const maps[] = {{"STATES_TABLE", c->states_table},
                      {"STATES_INDEX", c->states_index},
                      {"STATE_LINEAGES_TABLE", c->state_lineages_table},
                      {"VERSIONS_TABLE", c->versions_table},
                      {"VERSIONS_INDEX", c->versions_index},
                      {"MVTABLES_MODIFIED_TABLE", c->mvtables_modified_table},
                      {"MVTABLES_MODIFIED_INDEX", c->mvtables_modified_index}};
    for (const Map& m : maps)
        if (strcasecmp(m.name, name) == 0)
            return m.field;
    return nullptr;
}

/* The text fields the table reader copies verbatim, with their sizes. */
struct TextField {
    const char* name;
    size_t offset;
    size_t size;
};
#define LTEXT(n, f)                                                                                \
    {                                                                                              \
        n, offsetof(DB_LAYER_STORAGE_CONFIG, f), sizeof(DB_LAYER_STORAGE_CONFIG::f)                \
    }
constexpr TextField kLayerTexts[] = {
    LTEXT("F_STORAGE", f_storage),
    LTEXT("F_INDEX_FID", f_index_fid),
    LTEXT("F_INDEX_AREA", f_index_area),
    LTEXT("F_INDEX_LEN", f_index_len),
    LTEXT("S_STORAGE", s_storage),
    LTEXT("S_INDEX_ALL", s_index_all),
    LTEXT("S_INDEX_SP_FID", s_index_sp_fid),
    LTEXT("B_STORAGE", b_storage),
    LTEXT("B_INDEX_ROWID", b_index_rowid),
    LTEXT("B_INDEX_SHAPE", b_index_shape),
    LTEXT("B_INDEX_USER", b_index_user),
    LTEXT("A_STORAGE", a_storage),
    LTEXT("A_INDEX_ROWID", a_index_rowid),
    LTEXT("A_INDEX_SHAPE", a_index_shape),
    LTEXT("A_INDEX_STATEID", a_index_stateid),
    LTEXT("A_INDEX_USER", a_index_user),
    LTEXT("D_STORAGE", d_storage),
    LTEXT("D_INDEX_STATE_ROWID", d_index_state_rowid),
    LTEXT("D_INDEX_DELETED_AT", d_index_deleted_at),
    LTEXT("GEOMETRY_STORAGE", geometry_storage),
    LTEXT("SDO_DIMNAME_1", sdo_dimname_1),
    LTEXT("SDO_DIMNAME_2", sdo_dimname_2),
    LTEXT("SDO_DIMNAME_3", sdo_dimname_3),
    LTEXT("SDO_DIMNAME_4", sdo_dimname_4),
    LTEXT("SDO_INDEX_SHAPE", sdo_index_shape),
    LTEXT("ATTRIBUTE_BINARY", attribute_binary),
};
#undef LTEXT

char* text_at(DB_LAYER_STORAGE_CONFIG* c, const TextField& f)
{
    return reinterpret_cast<char*>(c) + f.offset;
}

/* A real of the table reader: its own field, an optional DIM_ field and given-flag. */
struct RealField {
    const char* name;
    double DB_LAYER_STORAGE_CONFIG::*own;
    double DB_LAYER_STORAGE_CONFIG::*dim; /* null when none */
    int given;                            /* -1 when none */
    bool scan_b;
};
constexpr RealField kReals[] = {
    {"SDO_LB_1", &DB_LAYER_STORAGE_CONFIG::sdo_lb_1, &DB_LAYER_STORAGE_CONFIG::dim_x_lower, 0,
     false},
    {"SDO_UB_1", &DB_LAYER_STORAGE_CONFIG::sdo_ub_1, &DB_LAYER_STORAGE_CONFIG::dim_x_upper, 1,
     false},
    {"SDO_LB_2", &DB_LAYER_STORAGE_CONFIG::sdo_lb_2, &DB_LAYER_STORAGE_CONFIG::dim_y_lower, 2,
     false},
    {"SDO_UB_2", &DB_LAYER_STORAGE_CONFIG::sdo_ub_2, &DB_LAYER_STORAGE_CONFIG::dim_y_upper, 3,
     false},
    {"SDO_TOLERANCE_1", &DB_LAYER_STORAGE_CONFIG::sdo_tolerance_1,
     &DB_LAYER_STORAGE_CONFIG::dim_tolerance, 4, false},
    {"SDO_TOLERANCE_2", &DB_LAYER_STORAGE_CONFIG::sdo_tolerance_2,
     &DB_LAYER_STORAGE_CONFIG::dim_tolerance, 4, false},
    {"SDO_LB_3", &DB_LAYER_STORAGE_CONFIG::sdo_lb_3, nullptr, -1, false},
    {"SDO_UB_3", &DB_LAYER_STORAGE_CONFIG::sdo_ub_3, nullptr, -1, false},
    {"SDO_TOLERANCE_3", &DB_LAYER_STORAGE_CONFIG::sdo_tolerance_3, nullptr, -1, false},
    {"SDO_LB_4", &DB_LAYER_STORAGE_CONFIG::sdo_lb_4, nullptr, -1, false},
    {"SDO_UB_4", &DB_LAYER_STORAGE_CONFIG::sdo_ub_4, nullptr, -1, false},
    {"SDO_TOLERANCE_4", &DB_LAYER_STORAGE_CONFIG::sdo_tolerance_4, nullptr, -1, false},
    {"DIM_X_LOWER", &DB_LAYER_STORAGE_CONFIG::dim_x_lower, nullptr, 0, false},
    {"DIM_X_UPPER", &DB_LAYER_STORAGE_CONFIG::dim_x_upper, nullptr, 1, false},
    {"DIM_Y_LOWER", &DB_LAYER_STORAGE_CONFIG::dim_y_lower, nullptr, 2, false},
    {"DIM_Y_UPPER", &DB_LAYER_STORAGE_CONFIG::dim_y_upper, nullptr, 3, false},
    {"DIM_TOLERANCE", &DB_LAYER_STORAGE_CONFIG::dim_tolerance, nullptr, 4, true},
};

/* An integer of the table reader: where it goes, and whether only positive values count. */
struct IntField {
    const char* name;
    int32_t DB_LAYER_STORAGE_CONFIG::*first;
    int32_t DB_LAYER_STORAGE_CONFIG::*second; /* null when none */
    bool positive;
};
constexpr IntField kInts[] = {
    {"SDO_ORDCNT", &DB_LAYER_STORAGE_CONFIG::sdo_ordcnt, &DB_LAYER_STORAGE_CONFIG::ordcnt, true},
    {"ORDCNT", &DB_LAYER_STORAGE_CONFIG::ordcnt, nullptr, true},
    {"TESSELLATION", &DB_LAYER_STORAGE_CONFIG::tessellation, nullptr, true},
    {"SDO_SRID", &DB_LAYER_STORAGE_CONFIG::sdo_srid, nullptr, true},
    {"SDO_NUMTILES", &DB_LAYER_STORAGE_CONFIG::sdo_numtiles, &DB_LAYER_STORAGE_CONFIG::tessellation,
     false},
    {"SDO_LEVEL", &DB_LAYER_STORAGE_CONFIG::sdo_level, nullptr, false},
    {"SDO_ZYLGRID_LEVEL1", &DB_LAYER_STORAGE_CONFIG::sdo_zylgrid_level1, nullptr, false},
    {"SDO_ZYLGRID_LEVEL2", &DB_LAYER_STORAGE_CONFIG::sdo_zylgrid_level2, nullptr, false},
    {"SDO_ZYLGRID_LEVEL3", &DB_LAYER_STORAGE_CONFIG::sdo_zylgrid_level3, nullptr, false},
    {"SDO_MAXLEVEL", &DB_LAYER_STORAGE_CONFIG::sdo_maxlevel, nullptr, false},
    {"SDO_COMMIT_INTERVAL", &DB_LAYER_STORAGE_CONFIG::sdo_commit_interval, nullptr, false},
};

bool read_text(DB_LAYER_STORAGE_CONFIG* c, const DbtuneRow& r)
{
    for (const TextField& f : kLayerTexts) {
        if (strcasecmp(f.name, r.name.c_str()) != 0)
            continue;
        if (std::strcmp(f.name, "ATTRIBUTE_BINARY") == 0)
            db_dbtune_copy(text_at(c, f), f.size,
                           db_dbtune_iequal(r.value.c_str(), "BLOB") ? r.value : "LONG RAW");
        else
            db_dbtune_copy(text_at(c, f), f.size, r.value);
        return true;
    }
    return false;
}

bool read_number(DB_LAYER_STORAGE_CONFIG* c, const DbtuneRow& r)
{
    for (const RealField& f : kReals) {
        if (strcasecmp(f.name, r.name.c_str()) != 0)
            continue;
        double v = 0;
        const bool read = f.scan_b ? db_dbtune_scan_real_b(r.value.c_str(), &v) && v >= 0
                                   : db_dbtune_scan_real_a(r.value.c_str(), &v);
        if (read) {
            c->*f.own = v;
            if (f.dim != nullptr)
                c->*f.dim = v;
            if (f.given >= 0)
                c->given[f.given] = 0;
        }
        return true;
    }
    for (const IntField& f : kInts) {
        if (strcasecmp(f.name, r.name.c_str()) != 0)
            continue;
        int32_t v = 0;
        if (db_dbtune_scan_integer(r.value.c_str(), &v) && v >= (f.positive ? 1 : 0)) {
            c->*f.first = v;
            if (f.second != nullptr)
                c->*f.second = v;
        }
        return true;
    }
    return false;
}

void read_word(DB_LAYER_STORAGE_CONFIG* c, const DbtuneRow& r)
{
    std::string w;
    const char* n = r.name.c_str();
    if (db_dbtune_iequal(n, "SDO_VERIFY") && db_dbtune_scan_word(r.value.c_str(), &w)) {
        const int v = db_dbtune_istarts(w.c_str(), "FALSE")  ? 0
                      : db_dbtune_istarts(w.c_str(), "TRUE") ? 1
                                                             : -1;
        if (v >= 0)
            c->sdo_verify = c->verify_geometry = v;
    } else if (db_dbtune_iequal(n, "VERIFY_GEOMETRY") && db_dbtune_scan_word(r.value.c_str(), &w)) {
        const int v = db_dbtune_istarts(w.c_str(), "TRUE")    ? 1
                      : db_dbtune_istarts(w.c_str(), "FALSE") ? 0
                                                              : -1;
        if (v >= 0)
            c->verify_geometry = v;
    } else if (db_dbtune_iequal(n, "SDO_INDEX")) {
        for (const char* k : {"FIXED", "HYBRID", "RTREE", "ZYLGRID"})
            if (db_dbtune_iequal(r.value.c_str(), k))
                db_dbtune_copy(c->sdo_index, sizeof c->sdo_index, k);
    } else if (db_dbtune_iequal(n, "SDO_LAYER_GTYPE") && db_dbtune_scan_word(r.value.c_str(), &w) &&
               db_dbtune_iequal(w.c_str(), "POINT")) {
        db_dbtune_copy(c->sdo_layer_gtype, sizeof c->sdo_layer_gtype, "POINT");
    }
}

void read_layer_row(DB_LAYER_STORAGE_CONFIG* c, const DbtuneRow& r)
{
    if (!read_text(c, r) && !read_number(c, r))
        read_word(c, r);
}

void fill_layer_gaps(DB_LAYER_STORAGE_CONFIG* c, const DB_LAYER_STORAGE_CONFIG& d)
{
    for (const TextField& f : kLayerTexts) {
        char* field = text_at(c, f);
        const char* from = reinterpret_cast<const char*>(&d) + f.offset;
        if (field[0] == '\0' && from[0] != '\0')
            db_dbtune_copy(field, f.size, from);
    }
    for (auto m : {&DB_LAYER_STORAGE_CONFIG::ordcnt, &DB_LAYER_STORAGE_CONFIG::tessellation,
                   &DB_LAYER_STORAGE_CONFIG::verify_geometry, &DB_LAYER_STORAGE_CONFIG::sdo_ordcnt,
                   &DB_LAYER_STORAGE_CONFIG::sdo_verify, &DB_LAYER_STORAGE_CONFIG::sdo_numtiles,
                   &DB_LAYER_STORAGE_CONFIG::sdo_maxlevel})
        if (c->*m == -1 && d.*m != -1)
            c->*m = d.*m;
    if (c->sdo_srid == 0 && d.sdo_srid != 0)
        c->sdo_srid = d.sdo_srid;
    for (const RealField& f : kReals)
        if (c->*f.own == -1.0 && d.*f.own != -1.0)
            c->*f.own = d.*f.own;
    bool all = true;
    for (int i = 0; i < 5; ++i)
        all = all && c->given[i] == 0;
    c->dimension_status = all ? 0 : -164;
    /* built-in fallbacks: the keyword's, else DEFAULTS', else these */
    struct Fallback {
        int32_t DB_LAYER_STORAGE_CONFIG::*f;
        int32_t builtin;
    } const fallbacks[] = {{&DB_LAYER_STORAGE_CONFIG::sdo_level, 6},
                           {&DB_LAYER_STORAGE_CONFIG::sdo_zylgrid_level1, 0},
                           {&DB_LAYER_STORAGE_CONFIG::sdo_zylgrid_level2, 0},
                           {&DB_LAYER_STORAGE_CONFIG::sdo_zylgrid_level3, 0},
                           {&DB_LAYER_STORAGE_CONFIG::sdo_commit_interval, 1000}};
    for (const Fallback& f : fallbacks)
        if (c->*f.f == -1)
            c->*f.f = d.*f.f != -1 ? d.*f.f : f.builtin;
    if (c->sdo_index[0] == '\0')
        db_dbtune_copy(c->sdo_index, sizeof c->sdo_index,
                       d.sdo_index[0] != '\0' ? d.sdo_index : "FIXED");
    if (c->sdo_layer_gtype[0] == '\0')
        db_dbtune_copy(c->sdo_layer_gtype, sizeof c->sdo_layer_gtype,
                       d.sdo_layer_gtype[0] != '\0' ? d.sdo_layer_gtype : "POINT");
}

int16_t add_score(int16_t score, int by)
{
    return static_cast<int16_t>(score > INT16_MAX - by ? INT16_MAX : score + by);
}

/* Reads rows of keyword and defaults_keyword (mode two). */
int select_pair(DB_CONTEXT* ctx, const char* keyword, const char* defaults_keyword,
                DBTUNE_ROWS* rows)
{
    return db_dbtune_select_rows(ctx, keyword[0] != '\0' ? keyword : defaults_keyword,
                                 defaults_keyword, rows, DB_DBTUNE_TWO);
}

} // namespace

bool db_dbtune_iequal(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

bool db_dbtune_istarts(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

void db_dbtune_copy(char* field, size_t size, const std::string& text)
{
    const size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

DB_LAYER_STORAGE_CONFIG* db_layer_storage_config_reset(DB_LAYER_STORAGE_CONFIG* c)
{
    std::memset(c, 0, sizeof *c);
    for (int32_t* p : {&c->f_minx,
                       &c->f_pcti,
                       &c->f_itrans,
                       &c->f_maxtrs,
                       &c->f_pctfre,
                       &c->f_pctusd,
                       &c->f_ix1_pctfre,
                       &c->a_minx,
                       &c->a_pcti,
                       &c->a_itrans,
                       &c->a_maxtrs,
                       &c->a_pctfre,
                       &c->a_pctusd,
                       &c->s_minx,
                       &c->s_pcti,
                       &c->s_itrans,
                       &c->s_maxtrs,
                       &c->s_pctfre,
                       &c->s_pctusd,
                       &c->n_minx,
                       &c->n_maxx,
                       &c->n_pcti,
                       &c->n_itrans,
                       &c->n_maxtrs,
                       &c->n_pctfre,
                       &c->n_pctusd,
                       &c->ordcnt,
                       &c->tessellation,
                       &c->verify_geometry,
                       &c->sdo_ordcnt,
                       &c->sdo_verify,
                       &c->sdo_level,
                       &c->sdo_zylgrid_level1,
                       &c->sdo_zylgrid_level2,
                       &c->sdo_zylgrid_level3,
                       &c->sdo_numtiles,
                       &c->sdo_maxlevel,
                       &c->sdo_commit_interval,
                       &c->sdo_initial,
                       &c->sdo_next,
                       &c->sdo_minextents,
                       &c->sdo_maxextents,
                       &c->sdo_pctincrease,
                       &c->sdo_btree_initial,
                       &c->sdo_btree_next,
                       &c->sdo_btree_pctincrease})
        *p = -1;
    for (int i = 0; i < 5; ++i)
        c->given[i] = -1;
    c->dimension_status = -164;
    for (double* p : {&c->dim_x_lower, &c->dim_x_upper, &c->dim_y_lower, &c->dim_y_upper,
                      &c->dim_tolerance, &c->sdo_lb_1, &c->sdo_ub_1, &c->sdo_tolerance_1,
                      &c->sdo_lb_2, &c->sdo_ub_2, &c->sdo_tolerance_2, &c->sdo_lb_3, &c->sdo_ub_3,
                      &c->sdo_tolerance_3, &c->sdo_lb_4, &c->sdo_ub_4, &c->sdo_tolerance_4})
        *p = -1.0;
    return c;
}

DB_LOGFILE_STORAGE_CONFIG* db_logfile_storage_config_reset(DB_LOGFILE_STORAGE_CONFIG* c)
{
    std::memset(c, 0, sizeof *c);
    for (int32_t* p :
         {&c->lf_minx, &c->lf_pcti, &c->lf_itrans, &c->lf_maxtrs, &c->lf_pctfre, &c->lf_pctusd,
          &c->ld_minx, &c->ld_pcti, &c->ld_itrans, &c->ld_maxtrs, &c->ld_pctfre, &c->ld_pctusd})
        *p = -1;
    return c;
}

DB_RASTER_STORAGE_CONFIG* db_raster_storage_config_reset(DB_RASTER_STORAGE_CONFIG* c)
{
    std::memset(c, 0, sizeof *c);
    return c;
}

bool db_dbtune_scan_integer(const char* text, int32_t* out)
{
    const char* p = text;
    while (*p != '\0' && *p != '\n' && !is_digit(*p))
        ++p;
    if (!is_digit(*p))
        return false;
    const bool negative = p > text && p[-1] == '-';
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(p, &end, 10);
    if (errno == ERANGE || v > INT_MAX + (negative ? 1LL : 0LL))
        return false;
    *out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

bool db_dbtune_scan_real_a(const char* text, double* out)
{
    const char* p = text;
    while (*p != '\0' && *p != '\n' && !is_digit(*p) && *p != '.' && *p != '-')
        ++p;
    if (*p == '\0' || *p == '\n')
        return false;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
        return false;
    *out = v;
    return true;
}

bool db_dbtune_scan_real_b(const char* text, double* out)
{
    const char* p = text;
    while (*p != '\0' && *p != '\n' && !is_digit(*p) && *p != '.')
        ++p;
    if (*p == '\0' || *p == '\n')
        return false;
    const bool negative = p > text && p[-1] == '-';
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
        return false;
    *out = negative ? -v : v;
    return true;
}

bool db_dbtune_scan_word(const char* text, std::string* out)
{
    const char* p = text;
    while (*p != '\0' && *p != '\n' && is_space_or_control(*p))
        ++p;
    if (*p == '\0' || *p == '\n')
        return false;
    const char* e = p;
    while (*e != '\0' && !is_space_or_control(*e))
        ++e;
    out->assign(p, e);
    return true;
}

int db_dbtune_select_rows(DB_CONTEXT* ctx, const char* keyword, const char* second,
                          DBTUNE_ROWS* rows, int32_t mode)
{
    if (ctx == nullptr || rows == nullptr || (mode != DB_DBTUNE_ALL && keyword == nullptr) ||
        (mode == DB_DBTUNE_TWO && second == nullptr))
        return -65;
    rows->rows.clear();
    try {
        auto b = std::make_unique<RowBuffers>();
        char k1[kNameBytes] = {};
        char k2[kNameBytes] = {};
        if (mode != DB_DBTUNE_ALL) {
            db_dbtune_copy(k1, sizeof k1, keyword);
            db_upper_name(ctx, k1, static_cast<int32_t>(sizeof k1));
        }
        if (mode == DB_DBTUNE_TWO)
            db_dbtune_copy(k2, sizeof k2, second);
        DB_SDA sda{};
        db_sda_init(ctx, &sda);
        sda.wanted_binds = 2;
        sda.wanted_defines = 3;
        struct Free {
            DB_SDA* s;
            ~Free() { db_sda_free(s); }
        } free_sda{&sda};
        int rc = db_sda_prepare_stmt(&sda, query_text(ctx, mode).c_str());
        if (rc == 0 && mode != DB_DBTUNE_ALL)
            rc = db_sda_bind_by_name(&sda, ":k1", k1, sizeof k1, DB_ORA_STRING, nullptr, nullptr);
        if (rc == 0 && mode == DB_DBTUNE_TWO)
            rc = db_sda_bind_by_name(&sda, ":k2", k2, sizeof k2, DB_ORA_STRING, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_define_array_by_pos(&sda, 1, b->keyword, kNameBytes, DB_ORA_STRING, nullptr,
                                            b->lengths[0], kNameBytes, nullptr);
        if (rc == 0)
            rc = db_sda_define_array_by_pos(&sda, 2, b->name, kNameBytes, DB_ORA_STRING, nullptr,
                                            b->lengths[1], kNameBytes, nullptr);
        if (rc == 0)
            rc = db_sda_define_array_by_pos(&sda, 3, b->value, kValueBytes, DB_ORA_STRING,
                                            b->value_ind, b->lengths[2], kValueBytes, nullptr);
        if (rc != 0) {
            if (ctx->error.zyl_error == 0)
                record_failure(ctx, &sda);
            return -51;
        }
        /* a keyword's rows are few: taken whole in one round trip, without a cursor */
        rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_EXACT);
        if (rc == 0)
            rc = fetch_rows(ctx, &sda, b.get(), rows);
        else if (rc == 1403)
            rc = 0;
        if (rc != 0)
            rows->rows.clear();
        return rc;
    } catch (const std::bad_alloc&) {
        rows->rows.clear();
        return -12;
    }
}

void db_layer_config_from_rows(const std::vector<DbtuneRow>& rows, const char* keyword,
                               DB_LAYER_STORAGE_CONFIG* out)
{
    db_layer_storage_config_reset(out);
    if (rows.empty())
        return;
    auto d = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    db_layer_storage_config_reset(d.get());
    d->sdo_zylgrid_level1 = d->sdo_zylgrid_level2 = d->sdo_zylgrid_level3 = 0;
    for (const DbtuneRow& r : rows) {
        const bool own = keyword_row(r.keyword, keyword);
        out->score = add_score(out->score, own ? 100 : 1);
        if (data_dictionary_clause(r.name.c_str())) {
            if (db_dbtune_istarts(r.keyword.c_str(), "DATA_DICTIONARY"))
                db_dbtune_copy(dictionary_field(out, r.name.c_str()), DB_STORAGE_CLAUSE_SIZE,
                               r.value);
            continue;
        }
        read_layer_row(own ? out : d.get(), r);
        if (!own) {
            /* the defaults' given-flags count for the keyword too */
            for (int i = 0; i < 5; ++i)
                if (d->given[i] == 0)
                    out->given[i] = 0;
        }
    }
    fill_layer_gaps(out, *d);
}

void db_logfile_config_from_rows(const std::vector<DbtuneRow>& rows, const char* keyword,
                                 DB_LOGFILE_STORAGE_CONFIG* out)
{
    db_logfile_storage_config_reset(out);
    DB_LOGFILE_STORAGE_CONFIG d;
    db_logfile_storage_config_reset(&d);
    using L = DB_LOGFILE_STORAGE_CONFIG;
    static const std::pair<const char*, size_t> maps[] = {
        {"LF_STORAGE", offsetof(L, lf_storage)},
        {"LF_INDEXES", offsetof(L, lf_indexes)},
        {"LD_STORAGE", offsetof(L, ld_storage)},
        {"LD_INDEX_DATA_ID", offsetof(L, ld_index_data_id)},
        {"LD_INDEX_ROWID", offsetof(L, ld_index_rowid)}};
    for (const DbtuneRow& r : rows) {
        const bool own = keyword_row(r.keyword, keyword);
        out->score = add_score(out->score, own ? 100 : 1);
        for (const auto& m : maps)
            if (db_dbtune_iequal(m.first, r.name.c_str()))
                db_dbtune_copy(reinterpret_cast<char*>(own ? out : &d) + m.second,
                               DB_STORAGE_CLAUSE_SIZE, r.value);
    }
    for (const auto& m : maps) {
        char* field = reinterpret_cast<char*>(out) + m.second;
        const char* from = reinterpret_cast<const char*>(&d) + m.second;
        if (field[0] == '\0' && from[0] != '\0')
            db_dbtune_copy(field, DB_STORAGE_CLAUSE_SIZE, from);
    }
}

int db_raster_config_from_rows(const std::vector<DbtuneRow>& rows, const char* keyword,
                               DB_RASTER_STORAGE_CONFIG* out)
{
    db_raster_storage_config_reset(out);
    const char* effective = keyword[0] != '\0' ? keyword : "DEFAULTS";
    if (rows.empty())
        return db_dbtune_iequal(effective, "DEFAULTS") ? 0 : -313;
    DB_RASTER_STORAGE_CONFIG d;
    db_raster_storage_config_reset(&d);
    using R = DB_RASTER_STORAGE_CONFIG;
    static const std::pair<const char*, size_t> maps[] = {
        {"RAS_STORAGE", offsetof(R, ras_storage)},
        {"RAS_INDEX_ID", offsetof(R, ras_index_id)},
        {"BND_STORAGE", offsetof(R, bnd_storage)},
        {"BND_INDEX_ID", offsetof(R, bnd_index_id)},
        {"BND_INDEX_COMPOSITE", offsetof(R, bnd_index_composite)},
        {"AUX_STORAGE", offsetof(R, aux_storage)},
        {"AUX_INDEX_COMPOSITE", offsetof(R, aux_index_composite)},
        {"BLK_STORAGE", offsetof(R, blk_storage)},
        {"BLK_INDEX_COMPOSITE", offsetof(R, blk_index_composite)}};
    bool found = false;
    for (const DbtuneRow& r : rows) {
        R* into = nullptr;
        if (db_dbtune_istarts(r.keyword.c_str(), effective)) {
            into = out;
            found = true;
        } else if (db_dbtune_istarts(r.keyword.c_str(), "DEFAULTS")) {
            into = &d;
        } else {
            continue;
        }
        for (const auto& m : maps)
            if (db_dbtune_iequal(m.first, r.name.c_str()))
                db_dbtune_copy(reinterpret_cast<char*>(into) + m.second, DB_STORAGE_CLAUSE_SIZE,
                               r.value);
    }
    if (!found)
        return -313;
    for (const auto& m : maps) {
        char* field = reinterpret_cast<char*>(out) + m.second;
        const char* from = reinterpret_cast<const char*>(&d) + m.second;
        if (field[0] == '\0' && from[0] != '\0')
            db_dbtune_copy(field, DB_STORAGE_CLAUSE_SIZE, from);
    }
    return 0;
}

void db_compress_config_from_rows(const std::vector<DbtuneRow>& rows, DB_COMPRESS_CONFIG* out)
{
    std::memset(out, 0, sizeof *out);
    for (const DbtuneRow& r : rows) {
        if (db_dbtune_iequal(r.name.c_str(), "COMPRESS_ROLLBACK_SEGMENT")) {
            db_dbtune_copy(out->segment, sizeof out->segment, r.value);
            out->found = 1;
        }
    }
}

int db_read_layer_config_keyword(DB_CONTEXT* ctx, DB_LAYER_STORAGE_CONFIG* config,
                                 const char* keyword)
{
    if (ctx == nullptr || config == nullptr || keyword == nullptr)
        return -65;
    db_layer_storage_config_reset(config);
    try {
        DBTUNE_ROWS rows;
        const int rc = select_pair(ctx, keyword, "DEFAULTS", &rows);
        if (rc == 0)
            db_layer_config_from_rows(rows.rows, keyword, config);
        return rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_read_logfile_config_keyword(DB_CONTEXT* ctx, DB_LOGFILE_STORAGE_CONFIG* config,
                                   const char* keyword)
{
    if (ctx == nullptr || config == nullptr || keyword == nullptr)
        return -65;
    db_logfile_storage_config_reset(config);
    try {
        DBTUNE_ROWS rows;
        const int rc = select_pair(ctx, keyword, "LOGFILE_DEFAULTS", &rows);
        if (rc == 0)
            db_logfile_config_from_rows(rows.rows, keyword, config);
        return rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_read_raster_config_keyword(DB_CONTEXT* ctx, DB_RASTER_STORAGE_CONFIG* config,
                                  const char* keyword)
{
    if (ctx == nullptr || config == nullptr || keyword == nullptr)
        return -65;
    db_raster_storage_config_reset(config);
    try {
        DBTUNE_ROWS rows;
        const int rc = select_pair(ctx, keyword, "DEFAULTS", &rows);
        return rc != 0 ? rc : db_raster_config_from_rows(rows.rows, keyword, config);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_read_compress_config(DB_CONTEXT* ctx, DB_COMPRESS_CONFIG* config)
{
    if (ctx == nullptr || config == nullptr)
        return -65;
    std::memset(config, 0, sizeof *config);
    try {
        DBTUNE_ROWS rows;
        const int rc = db_dbtune_select_rows(ctx, "DEFAULTS", "DEFAULTS", &rows, DB_DBTUNE_TWO);
        if (rc == 0)
            db_compress_config_from_rows(rows.rows, config);
        return rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

void db_system_storage_from_layer(const DB_LAYER_STORAGE_CONFIG* layer,
                                  DB_SYSTEM_TABLE_STORAGE* out)
{
    std::memset(out, 0, sizeof *out);
    if (layer->score < 100)
        return;
    out->score = layer->score;
    const std::pair<char*, const char*> copies[] = {
        {out->b_storage, layer->b_storage},
        {out->b_index_user, layer->b_index_user},
        {out->b_index_rowid, layer->b_index_rowid},
        {out->states_table, layer->states_table},
        {out->states_index, layer->states_index},
        {out->state_lineages_table, layer->state_lineages_table},
        {out->versions_table, layer->versions_table},
        {out->versions_index, layer->versions_index},
        {out->mvtables_modified_table, layer->mvtables_modified_table},
        {out->mvtables_modified_index, layer->mvtables_modified_index}};
    for (const auto& c : copies)
        db_dbtune_copy(c.first, DB_STORAGE_CLAUSE_SIZE, c.second);
}
