/*
 * db/sqlserver/dblayer_config_params.cpp
 *    The DBTUNE parameter names, their kinds and record fields; name and number rules.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_params, db_dbtune_find_param, db_dbtune_is_quoted_param,
 *    db_dbtune_is_plain_param, db_dbtuneFile_isParamName, db_dbtune_field, db_dbtune_iequal,
 *    db_dbtune_istarts, db_dbtune_first_number, db_dbtune_copy_text - see dblayer_config_params.h
 */
#include "db/sqlserver/dblayer_config_params.h"

#include <cstring>

namespace {

using K = DbtuneParamKind;
using R = DbtuneRecordKind;
using T = DbtuneFieldType;

#define LAYER(field) R::kLayer, offsetof(DB_LAYER_STORAGE_CONFIG, field)
#define LOGF(field) R::kLogfile, offsetof(DB_LOGFILE_STORAGE_CONFIG, field)
#define RAST(field) R::kRaster, offsetof(DB_RASTER_STORAGE_CONFIG, field)

#define CLAUSE(name, where) {name, K::kString, T::kClause, where, name}
#define INT16(name, where) {name, K::kInteger, T::kInt16, where, name}
#define INT32(name, where) {name, K::kInteger, T::kInt32, where, name}
#define WORD(name, where) {name, K::kOldWord, T::kWord, where, name}

constexpr DbtuneParam kParams[] = {
    /* string-valued (62) */
    CLAUSE("F_STORAGE", LAYER(f_storage)),
    CLAUSE("F_INDEX_1", LAYER(f_index_1)),
    CLAUSE("F_INDEX_FID", LAYER(f_index_fid)),
    CLAUSE("F_INDEX_AREA", LAYER(f_index_area)),
    CLAUSE("F_INDEX_LEN", LAYER(f_index_len)),
    CLAUSE("S_STORAGE", LAYER(s_storage)),
    CLAUSE("S_INDEX_1", LAYER(s_index_1)),
    CLAUSE("S_INDEX_2", LAYER(s_index_2)),
    CLAUSE("S_INDEX_SP_FID", LAYER(s_index_sp_fid)),
    CLAUSE("S_INDEX_ALL", LAYER(s_index_all)),
    CLAUSE("B_STORAGE", LAYER(b_storage)),
    CLAUSE("B_INDEX_1", LAYER(b_index_1)),
    CLAUSE("B_INDEX_ROWID", LAYER(b_index_rowid)),
    CLAUSE("B_INDEX_USER", LAYER(b_index_user)),
    CLAUSE("B_INDEX_SHAPE", LAYER(b_index_shape)),
    CLAUSE("A_STORAGE", LAYER(a_storage)),
    CLAUSE("A_INDEX_1", LAYER(a_index_1)),
    CLAUSE("A_INDEX_2", LAYER(a_index_2)),
    CLAUSE("A_INDEX_USER", LAYER(a_index_user)),
    CLAUSE("A_INDEX_ROWID", LAYER(a_index_rowid)),
    CLAUSE("A_INDEX_SHAPE", LAYER(a_index_shape)),
    CLAUSE("A_INDEX_STATEID", LAYER(a_index_stateid)),
    CLAUSE("D_STORAGE", LAYER(d_storage)),
    CLAUSE("D_INDEX_1", LAYER(d_index_1)),
    CLAUSE("D_INDEX_2", LAYER(d_index_2)),
    CLAUSE("D_INDEX_DELETED_AT", LAYER(d_index_deleted_at)),
    CLAUSE("D_INDEX_ALL", LAYER(d_index_all)),
    CLAUSE("LF_STORAGE", LOGF(lf_storage)),
    CLAUSE("LD_STORAGE", LOGF(ld_storage)),
    CLAUSE("LD_INDEX_1", LOGF(ld_index_1)),
    CLAUSE("LD_INDEX_2", LOGF(ld_index_2)),
    CLAUSE("LD_INDEX_DATA_ID", LOGF(ld_index_data_id)),
    CLAUSE("LD_INDEX_ROWID", LOGF(ld_index_rowid)),
    CLAUSE("LD_INDEX_ALL", LOGF(ld_index_all)),
    CLAUSE("LF_INDEX_DATA_ID", LOGF(lf_index_data_id)),
    CLAUSE("LF_INDEX_ID", LOGF(lf_index_id)),
    CLAUSE("LF_INDEX_NAME", LOGF(lf_index_name)),
    CLAUSE("RAS_STORAGE", RAST(ras_storage)),
    CLAUSE("RAS_INDEX_1", RAST(ras_index_1)),
    CLAUSE("RAS_INDEX_ID", RAST(ras_index_id)),
    CLAUSE("BND_STORAGE", RAST(bnd_storage)),
    CLAUSE("BND_INDEX_1", RAST(bnd_index_1)),
    CLAUSE("BND_INDEX_2", RAST(bnd_index_2)),
    CLAUSE("BND_INDEX_ID", RAST(bnd_index_id)),
    CLAUSE("BND_INDEX_COMPOSITE", RAST(bnd_index_composite)),
    CLAUSE("AUX_STORAGE", RAST(aux_storage)),
    CLAUSE("AUX_INDEX_1", RAST(aux_index_1)),
    CLAUSE("AUX_INDEX_COMPOSITE", RAST(aux_index_composite)),
    CLAUSE("BLK_STORAGE", RAST(blk_storage)),
    CLAUSE("BLK_INDEX_1", RAST(blk_index_1)),
    CLAUSE("BLK_INDEX_COMPOSITE", RAST(blk_index_composite)),
    CLAUSE("STATE_LINEAGES_TABLE", LAYER(state_lineages_table)),
    CLAUSE("STATE_LINEAGES_INDEX", LAYER(state_lineages_index)),
    CLAUSE("STATES_TABLE", LAYER(states_table)),
    CLAUSE("STATES_INDEX", LAYER(states_index)),
    CLAUSE("VERSIONS_TABLE", LAYER(versions_table)),
    CLAUSE("VERSIONS_INDEX", LAYER(versions_index)),
    CLAUSE("MVTABLES_MODIFIED_TABLE", LAYER(mvtables_modified_table)),
    CLAUSE("MVTABLES_MODIFIED_INDEX", LAYER(mvtables_modified_index)),
    {"COMMENT", K::kString, T::kNone, R::kNone, 0, "COMMENT"},
    {"UI_TEXT", K::kString, T::kNone, R::kNone, 0, "UI_TEXT"},
    {"UI_NETWORK_TEXT", K::kString, T::kNone, R::kNone, 0, "UI_NETWORK_TEXT"},
    /* integer-valued (42) */
    INT32("NUM_DEFAULT_CURSORS", LAYER(num_default_cursors)),
    INT32("F_TEXT_IN_ROW", LAYER(f_text_in_row)),
    INT16("F_IX1_CLUSTER", LAYER(f_ix1_cluster)),
    INT16("F_CLUSTER_FID", LAYER(f_cluster_fid)),
    INT16("S_IX1_CLUSTER", LAYER(s_ix1_cluster)),
    INT16("S_IX2_CLUSTER", LAYER(s_ix2_cluster)),
    INT16("S_CLUSTER_SP_FID", LAYER(s_cluster_sp_fid)),
    INT16("S_CLUSTER_ALL", LAYER(s_cluster_all)),
    INT32("B_TEXT_IN_ROW", LAYER(b_text_in_row)),
    INT16("B_IX1_CLUSTER", LAYER(b_ix1_cluster)),
    INT16("B_CLUSTER_ROWID", LAYER(b_cluster_rowid)),
    INT16("B_CLUSTER_SHAPE", LAYER(b_cluster_shape)),
    INT16("B_CLUSTER_USER", LAYER(b_cluster_user)),
    INT16("A_IX1_CLUSTER", LAYER(a_ix1_cluster)),
    INT16("A_IX2_CLUSTER", LAYER(a_ix2_cluster)),
    INT16("A_CLUSTER_ROWID", LAYER(a_cluster_rowid)),
    INT16("A_CLUSTER_SHAPE", LAYER(a_cluster_shape)),
    INT16("A_CLUSTER_USER", LAYER(a_cluster_user)),
    INT16("A_CLUSTER_STATEID", LAYER(a_cluster_stateid)),
    INT16("D_IX1_CLUSTER", LAYER(d_ix1_cluster)),
    INT16("D_IX2_CLUSTER", LAYER(d_ix2_cluster)),
    INT16("D_CLUSTER_ALL", LAYER(d_cluster_all)),
    INT16("D_CLUSTER_DELETED_AT", LAYER(d_cluster_deleted_at)),
    INT16("LD_IX1_CLUSTER", LOGF(ld_ix1_cluster)),
    INT16("LD_IX2_CLUSTER", LOGF(ld_ix2_cluster)),
    INT16("LD_CLUSTER_DATA_ID", LOGF(ld_cluster_data_id)),
    INT16("LD_CLUSTER_ROWID", LOGF(ld_cluster_rowid)),
    INT16("LD_CLUSTER_ALL", LOGF(ld_cluster_all)),
    INT16("LF_CLUSTER_ID", LOGF(lf_cluster_id)),
    INT16("LF_CLUSTER_DATA_ID", LOGF(lf_cluster_data_id)),
    INT16("LF_CLUSTER_NAME", LOGF(lf_cluster_name)),
    INT16("RAS_IX1_CLUSTER", RAST(ras_ix1_cluster)),
    INT16("RAS_CLUSTER_ID", RAST(ras_cluster_id)),
    INT16("BND_IX1_CLUSTER", RAST(bnd_ix1_cluster)),
    INT16("BND_IX2_CLUSTER", RAST(bnd_ix2_cluster)),
    INT16("BND_CLUSTER_ID", RAST(bnd_cluster_id)),
    INT16("BND_CLUSTER_COMPOSITE", RAST(bnd_cluster_composite)),
    INT16("AUX_IX1_CLUSTER", RAST(aux_ix1_cluster)),
    INT16("AUX_CLUSTER_COMPOSITE", RAST(aux_cluster_composite)),
    INT16("BLK_IX1_CLUSTER", RAST(blk_ix1_cluster)),
    INT32("BLK_TEXT_IN_ROW", RAST(blk_text_in_row)),
    INT16("BLK_CLUSTER_COMPOSITE", RAST(blk_cluster_composite)),
    /* old single-word (19); A_IX_CLUSTER is the business-table cluster switch */
    WORD("A_STORE", LAYER(a_store)),
    WORD("A_IX_STORE", LAYER(a_ix_store)),
    {"A_IX_CLUSTER", K::kOldWord, T::kInt16, LAYER(b_ix1_cluster), "B_IX1_CLUSTER"},
    WORD("A_IX_FILL", LAYER(a_ix_fill)),
    WORD("F_STORE", LAYER(f_store)),
    WORD("F_IX1_STORE", LAYER(f_ix1_store)),
    WORD("F_IX1_FILL", LAYER(f_ix1_fill)),
    WORD("P_STORE", LAYER(p_store)),
    WORD("S_STORE", LAYER(s_store)),
    WORD("S_IX1_STORE", LAYER(s_ix1_store)),
    WORD("S_IX1_FILL", LAYER(s_ix1_fill)),
    WORD("S_IX2_STORE", LAYER(s_ix2_store)),
    WORD("S_IX2_FILL", LAYER(s_ix2_fill)),
    WORD("LF_STORE", LOGF(lf_store)),
    WORD("LD_STORE", LOGF(ld_store)),
    WORD("LD_IX1_STORE", LOGF(ld_ix1_store)),
    WORD("LD_IX1_FILL", LOGF(ld_ix1_fill)),
    WORD("LD_IX2_STORE", LOGF(ld_ix2_store)),
    WORD("LD_IX2_FILL", LOGF(ld_ix2_fill)),
};

#undef LAYER
#undef LOGF
#undef RAST
#undef CLAUSE
#undef INT16
#undef INT32
#undef WORD

constexpr size_t kParamCount = sizeof kParams / sizeof kParams[0];
static_assert(kParamCount == 123, "62 string, 42 integer and 19 old names");

// Current names that no earlier name precedes: the file load writes them as read.
constexpr const char* kPlainParams[] = {
    "NUM_DEFAULT_CURSORS", "F_TEXT_IN_ROW", "F_INDEX_LEN", "F_INDEX_AREA", "B_TEXT_IN_ROW",
    "B_CLUSTER_USER", "B_CLUSTER_ROWID", "B_INDEX_USER", "B_INDEX_ROWID", "A_INDEX_USER",
    "A_INDEX_ROWID", "A_INDEX_STATEID", "A_CLUSTER_USER", "A_CLUSTER_ROWID",
    "A_CLUSTER_STATEID", "LD_INDEX_ALL", "LD_CLUSTER_ALL", "A_STORAGE", "D_STORAGE",
    "RAS_STORAGE", "BND_STORAGE", "AUX_STORAGE", "BLK_STORAGE", "BLK_TEXT_IN_ROW", "COMMENT",
    "UI_TEXT", "UI_NETWORK_TEXT", "STATE_LINEAGES_TABLE", "STATE_LINEAGES_INDEX",
    "STATES_TABLE", "STATES_INDEX", "VERSIONS_TABLE", "VERSIONS_INDEX",
    "MVTABLES_MODIFIED_TABLE", "MVTABLES_MODIFIED_INDEX"};
static_assert(sizeof kPlainParams / sizeof kPlainParams[0] == 35, "35 plain parameters");

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

const DbtuneParam* db_dbtune_params(size_t* count) {
    if (count != nullptr)
        *count = kParamCount;
    return kParams;
}

const DbtuneParam* db_dbtune_find_param(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const DbtuneParam& p : kParams) {
        if (db_dbtune_iequal(p.name, name))
            return &p;
    }
    return nullptr;
}

int db_dbtune_is_quoted_param(const char* name) {
    const DbtuneParam* p = db_dbtune_find_param(name);
    return p != nullptr && p->kind == DbtuneParamKind::kString ? 1 : 0;
}

int db_dbtune_is_plain_param(const char* name) {
    if (name == nullptr)
        return 0;
    for (const char* plain : kPlainParams) {
        if (db_dbtune_iequal(plain, name))
            return 1;
    }
    return 0;
}

int db_dbtuneFile_isParamName(const char* word) {
    return db_dbtune_find_param(word) != nullptr || db_dbtune_iequal(word, "END") ? 1 : 0;
}

void* db_dbtune_field(const DbtuneRecords& records, const DbtuneParam& param) {
    char* base = nullptr;
    switch (param.record) {
    case DbtuneRecordKind::kLayer:
        base = reinterpret_cast<char*>(records.layer);
        break;
    case DbtuneRecordKind::kLogfile:
        base = reinterpret_cast<char*>(records.logfile);
        break;
    case DbtuneRecordKind::kRaster:
        base = reinterpret_cast<char*>(records.raster);
        break;
    case DbtuneRecordKind::kNone:
        break;
    }
    return base == nullptr ? nullptr : base + param.offset;
}

bool db_dbtune_iequal(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (upper(*a) != upper(*b))
            return false;
    }
    return *a == *b;
}

bool db_dbtune_istarts(const char* text, const char* prefix) {
    if (text == nullptr || prefix == nullptr)
        return false;
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text == '\0' || upper(*text) != upper(*prefix))
            return false;
    }
    return true;
}

bool db_dbtune_first_number(const char* text, bool allow_minus, int32_t max, int32_t* out) {
    if (text == nullptr || out == nullptr)
        return false;
    const char* p = text;
    while (*p != '\0' && (*p < '0' || *p > '9'))
        ++p;
    if (*p == '\0')
        return false;
    bool negative = allow_minus && p > text && p[-1] == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > max)
            return false;  // would overflow the field: not taken
    }
    *out = static_cast<int32_t>(negative ? -value : value);
    return true;
}

bool db_dbtune_copy_text(char* field, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n >= size)
        return false;
    std::memcpy(field, text, n + 1);
    return true;
}

std::string db_dbtune_upper_keyword(const char* keyword) {
    std::string out = keyword != nullptr ? keyword : "";
    for (char& c : out)
        c = upper(c);
    return out;
}
