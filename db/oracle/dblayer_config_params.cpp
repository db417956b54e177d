/*
 * db/oracle/dblayer_config_params.cpp
 *    The parameter table of the dbtune file and the name lists read from it.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_find_param, db_dbtune_is_parameter_name, db_dbtune_param_is_quoted,
 *    db_dbtune_is_passthrough_param, db_dbtune_param_clause_kind - see dblayer_config_params.h
 */
#include "db/oracle/dblayer_config_params.h"

#include <strings.h>

#include <climits>
#include <cstring>

namespace {

// Entry for a clause text held in a character array of a storage record. The initializers are
// positional, so a member added to or moved in DbtuneFileParam means changing each of these macros
// and the entries written out by hand in the table. The offset and the array size are taken from
// the same field, which keeps them in step when the structure changes. rec and type are separate
// arguments because they do not always pair up: the DATA_DICTIONARY style entries, such as
// STATES_TABLE, use DbtuneRecord::kDictionary with a field of DB_LAYER_STORAGE_CONFIG.
#define TEXT(n, rec, type, f)                                                                      \
    {                                                                                              \
        n, DbtuneKind::kText, rec, offsetof(type, f), sizeof(type::f), 0, 0, 0, 0, -1, false, 0    \
    }
// Entry for a text parameter that is known by name but has no field in a storage record. The
// record is kNone, so the offset of 0 names no field and must not be used, and the size is the
// general clause limit. Being kText, these names are still reported as quoted; having no record,
// they get no clause kind. The names entered this way also stand in kPassthrough.
#define LISTED(n)                                                                                  \
    {                                                                                              \
        n, DbtuneKind::kText, DbtuneRecord::kNone, 0, DB_STORAGE_CLAUSE_SIZE, 0, 0, 0, 0, -1,      \
            false, 0                                                                               \
    }
// Entry for an older single-word value such as F_TBLSP or F_INIT. It is laid out like a text
// entry, but the different kind changes the answers below: such a name is not quoted and has no
// clause kind, since its value is not itself a clause. INDEX_TABLESPACE has this kind too but is
// written out by hand, because it belongs to two records and so needs a second offset, the one in
// DB_LOGFILE_STORAGE_CONFIG, which this macro always leaves 0.
#define OLDWORD(n, rec, type, f)                                                                   \
    {                                                                                              \
        n, DbtuneKind::kOldWord, rec, offsetof(type, f), sizeof(type::f), 0, 0, 0, 0, -1, false, 0 \
    }
// Entry for a maximum-extents value. It records the width of its field as the text kinds do, where
// INT leaves the size 0, so the two are not interchangeable. F_MAXX, A_MAXX, S_MAXX, LF_MAXX and
// LD_MAXX are of this kind, while N_MAXX is a plain INT with a lower bound of 1.
#define EXTENT(n, rec, type, f)                                                                    \
    {                                                                                              \
        n, DbtuneKind::kExtent, rec, offsetof(type, f), sizeof(type::f), 0, 0, 0, 0, -1, false, 0  \
    }
// Entry for a whole number with its bounds lo and hi, for example 0 to 99 for the percentages and
// 1 to 255 for the transaction slots. second is the offset of another field tied to the same
// parameter, as ordcnt is to SDO_ORDCNT and tessellation to SDO_NUMTILES, or 0 for none. A prefix
// above 0 makes the lookup compare only that many characters. It must equal the length of the name
// as written here, 8 for F_PCTFRE and 12 for F_IX1_PCTFRE: a smaller one would let unrelated names
// match.
#define INT(n, rec, type, f, second, lo, hi, prefix)                                               \
    {                                                                                              \
        n, DbtuneKind::kInt, rec, offsetof(type, f), 0, second, 0, lo, hi, -1, false, prefix       \
    }
// Entry for a single word of the layer record; the record is fixed, so a word of another record
// cannot be entered with it. upper is true for GEOMETRY_STORAGE and ATTRIBUTE_BINARY and false for
// the dimension names and SDO_TABLESPACE. It fills the same member that REAL fills with scan_b, so
// that member has to be read together with the kind.
#define WORD(n, f, upper)                                                                          \
    {                                                                                              \
        n, DbtuneKind::kWord, DbtuneRecord::kLayer, offsetof(DB_LAYER_STORAGE_CONFIG, f),          \
            sizeof(DB_LAYER_STORAGE_CONFIG::f), 0, 0, 0, 0, -1, upper, 0                           \
    }
// Entry for a floating-point value of the layer record. given numbers the value among the five
// shared bounds: 0 and 1 for the lower and upper x, 2 and 3 for y, 4 for the tolerance, and -1 for
// the third and fourth dimensions, which have no shared field. Two spellings of one bound carry
// the same number: SDO_LB_1 and DIM_X_LOWER are both 0, and SDO_LB_1 also names dim_x_lower as its
// second field. SDO_TOLERANCE_1, SDO_TOLERANCE_2 and DIM_TOLERANCE all share 4.
#define REAL(n, f, second, given, scan_b)                                                          \
    {                                                                                              \
        n, DbtuneKind::kReal, DbtuneRecord::kLayer, offsetof(DB_LAYER_STORAGE_CONFIG, f), 0,       \
            second, 0, 0, 0, given, scan_b, 0                                                      \
    }

// clang-format off
constexpr DbtuneFileParam kParams[] = {
    TEXT("F_STORAGE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_storage),
    TEXT("F_INDEX_FID", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_index_fid),
    TEXT("F_INDEX_AREA", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_index_area),
    TEXT("F_INDEX_LEN", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_index_len),
    TEXT("F_INDEX_1", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_index_1),
    TEXT("B_STORAGE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, b_storage),
    TEXT("B_INDEX_ROWID", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, b_index_rowid),
    TEXT("B_INDEX_SHAPE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, b_index_shape),
    TEXT("B_INDEX_USER", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, b_index_user),
    TEXT("B_INDEX_1", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, b_index_1),
    TEXT("S_STORAGE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_storage),
    TEXT("S_INDEX_ALL", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_index_all),
    TEXT("S_INDEX_SP_FID", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_index_sp_fid),
    TEXT("S_INDEX_1", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_index_1),
    TEXT("S_INDEX_2", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_index_2),
    TEXT("A_STORAGE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_storage),
    TEXT("A_INDEX_ROWID", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_index_rowid),
    TEXT("A_INDEX_SHAPE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_index_shape),
    TEXT("A_INDEX_STATEID", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_index_stateid),
    TEXT("A_INDEX_USER", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_index_user),
    TEXT("A_INDEX_1", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_index_1),
    TEXT("A_INDEX_2", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_index_2),
    TEXT("D_STORAGE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, d_storage),
    TEXT("D_INDEX_STATE_ROWID", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, d_index_state_rowid),
    TEXT("D_INDEX_DELETED_AT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, d_index_deleted_at),
    TEXT("D_INDEX_1", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, d_index_1),
    TEXT("D_INDEX_2", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, d_index_2),
    TEXT("SDO_INDEX_SHAPE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_index_shape),
    TEXT("SDO_INDEX_1", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_index_1),
    TEXT("LF_STORAGE", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_storage),
    TEXT("LF_INDEXES", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_indexes),
    TEXT("LD_STORAGE", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_storage),
    TEXT("LD_INDEX_DATA_ID", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_index_data_id),
    TEXT("LD_INDEX_ROWID", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_index_rowid),
    TEXT("LD_INDEX_1", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_index_1),
    TEXT("LD_INDEX_2", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_index_2),
    TEXT("RAS_STORAGE", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, ras_storage),
    TEXT("RAS_INDEX_ID", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, ras_index_id),
    TEXT("RAS_INDEX_1", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, ras_index_1),
    TEXT("BND_STORAGE", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, bnd_storage),
    TEXT("BND_INDEX_ID", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, bnd_index_id),
    TEXT("BND_INDEX_COMPOSITE", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, bnd_index_composite),
    TEXT("BND_INDEX_1", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, bnd_index_1),
    TEXT("BND_INDEX_2", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, bnd_index_2),
    TEXT("AUX_STORAGE", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, aux_storage),
    TEXT("AUX_INDEX_COMPOSITE", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, aux_index_composite),
    TEXT("AUX_INDEX_1", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, aux_index_1),
    TEXT("BLK_STORAGE", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, blk_storage),
    TEXT("BLK_INDEX_COMPOSITE", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, blk_index_composite),
    TEXT("BLK_INDEX_1", DbtuneRecord::kRaster, DB_RASTER_STORAGE_CONFIG, blk_index_1),
    TEXT("STATES_TABLE", DbtuneRecord::kDictionary, DB_LAYER_STORAGE_CONFIG, states_table),
    TEXT("STATES_INDEX", DbtuneRecord::kDictionary, DB_LAYER_STORAGE_CONFIG, states_index),
    TEXT("STATE_LINEAGES_TABLE", DbtuneRecord::kDictionary, DB_LAYER_STORAGE_CONFIG, state_lineages_table),
    TEXT("VERSIONS_TABLE", DbtuneRecord::kDictionary, DB_LAYER_STORAGE_CONFIG, versions_table),
    TEXT("VERSIONS_INDEX", DbtuneRecord::kDictionary, DB_LAYER_STORAGE_CONFIG, versions_index),
    TEXT("MVTABLES_MODIFIED_TABLE", DbtuneRecord::kDictionary, DB_LAYER_STORAGE_CONFIG, mvtables_modified_table),
    TEXT("MVTABLES_MODIFIED_INDEX", DbtuneRecord::kDictionary, DB_LAYER_STORAGE_CONFIG, mvtables_modified_index),
    LISTED("COMMENT"),
    LISTED("UI_TEXT"),
    LISTED("UI_NETWORK_TEXT"),
    LISTED("COMPRESS_ROLLBACK_SEGMENT"),
    OLDWORD("DSET_TABLESPACE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, dset_tablespace),
    OLDWORD("TEMP_TABLESPACE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, temp_tablespace),
    OLDWORD("F_CLSTR", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_clstr),
    OLDWORD("F_TBLSP", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_tblsp),
    OLDWORD("F_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_init),
    OLDWORD("F_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_next),
    OLDWORD("F_IX1_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_ix1_init),
    OLDWORD("F_IX1_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_ix1_next),
    OLDWORD("A_TBLSP", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_tblsp),
    OLDWORD("A_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_init),
    OLDWORD("A_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_next),
    OLDWORD("A_IX1_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_ix1_init),
    OLDWORD("A_IX1_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_ix1_next),
    OLDWORD("S_TBLSP", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_tblsp),
    OLDWORD("S_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_init),
    OLDWORD("S_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_next),
    OLDWORD("S_IX1_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_ix1_init),
    OLDWORD("S_IX1_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_ix1_next),
    OLDWORD("S_IX2_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_ix2_init),
    OLDWORD("S_IX2_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_ix2_next),
    OLDWORD("N_TBLSP", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_tblsp),
    OLDWORD("N_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_init),
    OLDWORD("N_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_next),
    OLDWORD("N_IX1_INIT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_ix1_init),
    OLDWORD("N_IX1_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_ix1_next),
    {"INDEX_TABLESPACE", DbtuneKind::kOldWord, DbtuneRecord::kLayerOrLog, offsetof(DB_LAYER_STORAGE_CONFIG, index_tablespace), DB_TEXT32, 0, offsetof(DB_LOGFILE_STORAGE_CONFIG, index_tablespace), 0, 0, -1, false, 0},
    OLDWORD("LF_TBLSP", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_tblsp),
    OLDWORD("LF_INIT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_init),
    OLDWORD("LF_NEXT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_next),
    OLDWORD("LD_TBLSP", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_tblsp),
    OLDWORD("LD_INIT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_init),
    OLDWORD("LD_NEXT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_next),
    OLDWORD("LD_IX1_INIT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_ix1_init),
    OLDWORD("LD_IX1_NEXT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_ix1_next),
    OLDWORD("LD_IX2_INIT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_ix2_init),
    OLDWORD("LD_IX2_NEXT", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_ix2_next),
    EXTENT("F_MAXX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_maxx),
    EXTENT("A_MAXX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_maxx),
    EXTENT("S_MAXX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_maxx),
    EXTENT("LF_MAXX", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_maxx),
    EXTENT("LD_MAXX", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_maxx),
    INT("F_MINX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_minx, 0, 1, INT32_MAX, 0),
    INT("A_MINX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_minx, 0, 1, INT32_MAX, 0),
    INT("S_MINX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_minx, 0, 1, INT32_MAX, 0),
    INT("N_MINX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_minx, 0, 1, INT32_MAX, 0),
    INT("N_MAXX", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_maxx, 0, 1, INT32_MAX, 0),
    INT("LF_MINX", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_minx, 0, 1, INT32_MAX, 0),
    INT("LD_MINX", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_minx, 0, 1, INT32_MAX, 0),
    INT("F_PCTI", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_pcti, 0, 0, INT32_MAX, 0),
    INT("A_PCTI", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_pcti, 0, 0, INT32_MAX, 0),
    INT("S_PCTI", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_pcti, 0, 0, INT32_MAX, 0),
    INT("N_PCTI", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_pcti, 0, 0, INT32_MAX, 0),
    INT("LF_PCTI", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_pcti, 0, 0, INT32_MAX, 0),
    INT("LD_PCTI", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_pcti, 0, 0, INT32_MAX, 0),
    INT("F_ITRANS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_itrans, 0, 1, 255, 0),
    INT("F_MAXTRS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_maxtrs, 0, 1, 255, 0),
    INT("A_ITRANS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_itrans, 0, 1, 255, 0),
    INT("A_MAXTRS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_maxtrs, 0, 1, 255, 0),
    INT("S_ITRANS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_itrans, 0, 1, 255, 0),
    INT("S_MAXTRS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_maxtrs, 0, 1, 255, 0),
    INT("N_ITRANS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_itrans, 0, 1, 255, 0),
    INT("N_MAXTRS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_maxtrs, 0, 1, 255, 0),
    INT("LF_ITRANS", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_itrans, 0, 1, 255, 0),
    INT("LF_MAXTRS", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_maxtrs, 0, 1, 255, 0),
    INT("LD_ITRANS", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_itrans, 0, 1, 255, 0),
    INT("LD_MAXTRS", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_maxtrs, 0, 1, 255, 0),
    INT("F_PCTFRE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_pctfre, 0, 0, 99, 8),
    INT("F_PCTUSD", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_pctusd, 0, 0, 99, 0),
    INT("F_IX1_PCTFRE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, f_ix1_pctfre, 0, 0, 99, 12),
    INT("A_PCTFRE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_pctfre, 0, 0, 99, 8),
    INT("A_PCTUSD", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, a_pctusd, 0, 0, 99, 0),
    INT("S_PCTFRE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_pctfre, 0, 0, 99, 8),
    INT("S_PCTUSD", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, s_pctusd, 0, 0, 99, 0),
    INT("N_PCTFRE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_pctfre, 0, 0, 99, 8),
    INT("N_PCTUSD", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, n_pctusd, 0, 0, 99, 0),
    INT("LF_PCTFRE", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_pctfre, 0, 0, 99, 9),
    INT("LF_PCTUSD", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, lf_pctusd, 0, 0, 99, 0),
    INT("LD_PCTFRE", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_pctfre, 0, 0, 99, 9),
    INT("LD_PCTUSD", DbtuneRecord::kLogfile, DB_LOGFILE_STORAGE_CONFIG, ld_pctusd, 0, 0, 99, 0),
    WORD("GEOMETRY_STORAGE", geometry_storage, true),
    WORD("ATTRIBUTE_BINARY", attribute_binary, true),
    WORD("SDO_DIMNAME_1", sdo_dimname_1, false),
    WORD("SDO_DIMNAME_2", sdo_dimname_2, false),
    WORD("SDO_DIMNAME_3", sdo_dimname_3, false),
    WORD("SDO_DIMNAME_4", sdo_dimname_4, false),
    WORD("SDO_TABLESPACE", sdo_tablespace, false),
    REAL("SDO_LB_1", sdo_lb_1, offsetof(DB_LAYER_STORAGE_CONFIG, dim_x_lower), 0, false),
    REAL("SDO_UB_1", sdo_ub_1, offsetof(DB_LAYER_STORAGE_CONFIG, dim_x_upper), 1, false),
    REAL("SDO_TOLERANCE_1", sdo_tolerance_1, offsetof(DB_LAYER_STORAGE_CONFIG, dim_tolerance), 4, false),
    REAL("SDO_LB_2", sdo_lb_2, offsetof(DB_LAYER_STORAGE_CONFIG, dim_y_lower), 2, false),
    REAL("SDO_UB_2", sdo_ub_2, offsetof(DB_LAYER_STORAGE_CONFIG, dim_y_upper), 3, false),
    REAL("SDO_TOLERANCE_2", sdo_tolerance_2, offsetof(DB_LAYER_STORAGE_CONFIG, dim_tolerance), 4, false),
    REAL("SDO_LB_3", sdo_lb_3, 0, -1, false),
    REAL("SDO_UB_3", sdo_ub_3, 0, -1, false),
    REAL("SDO_TOLERANCE_3", sdo_tolerance_3, 0, -1, false),
    REAL("SDO_LB_4", sdo_lb_4, 0, -1, false),
    REAL("SDO_UB_4", sdo_ub_4, 0, -1, false),
    REAL("SDO_TOLERANCE_4", sdo_tolerance_4, 0, -1, false),
    REAL("DIM_X_LOWER", dim_x_lower, 0, 0, false),
    REAL("DIM_X_UPPER", dim_x_upper, 0, 1, false),
    REAL("DIM_Y_LOWER", dim_y_lower, 0, 2, false),
    REAL("DIM_Y_UPPER", dim_y_upper, 0, 3, false),
    REAL("DIM_TOLERANCE", dim_tolerance, 0, 4, true),
    INT("SDO_ORDCNT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_ordcnt, offsetof(DB_LAYER_STORAGE_CONFIG, ordcnt), 1, INT32_MAX, 0),
    INT("ORDCNT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, ordcnt, 0, 1, INT32_MAX, 0),
    INT("TESSELLATION", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, tessellation, 0, 1, INT32_MAX, 0),
    INT("SDO_SRID", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_srid, 0, 1, INT32_MAX, 0),
    INT("SDO_NUMTILES", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_numtiles, offsetof(DB_LAYER_STORAGE_CONFIG, tessellation), 0, INT32_MAX, 0),
    INT("SDO_LEVEL", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_level, 0, 0, INT32_MAX, 0),
    INT("SDO_ZYLGRID_LEVEL1", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_zylgrid_level1, 0, 0, INT32_MAX, 0),
    INT("SDO_ZYLGRID_LEVEL2", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_zylgrid_level2, 0, 0, INT32_MAX, 0),
    INT("SDO_ZYLGRID_LEVEL3", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_zylgrid_level3, 0, 0, INT32_MAX, 0),
    INT("SDO_MAXLEVEL", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_maxlevel, 0, 0, INT32_MAX, 0),
    INT("SDO_COMMIT_INTERVAL", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_commit_interval, 0, 0, INT32_MAX, 0),
    INT("SDO_INITIAL", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_initial, 0, 0, INT32_MAX, 0),
    INT("SDO_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_next, 0, 0, INT32_MAX, 0),
    INT("SDO_MINEXTENTS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_minextents, 0, 0, INT32_MAX, 0),
    INT("SDO_MAXEXTENTS", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_maxextents, 0, 0, INT32_MAX, 0),
    INT("SDO_BTREE_INITIAL", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_btree_initial, 0, 0, INT32_MAX, 0),
    INT("SDO_BTREE_NEXT", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_btree_next, 0, 0, INT32_MAX, 0),
    INT("SDO_PCTINCREASE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_pctincrease, 0, 0, 99, 0),
    INT("SDO_BTREE_PCTINCREASE", DbtuneRecord::kLayer, DB_LAYER_STORAGE_CONFIG, sdo_btree_pctincrease, 0, 0, 99, 0),
    {"SDO_VERIFY", DbtuneKind::kBool, DbtuneRecord::kLayer, offsetof(DB_LAYER_STORAGE_CONFIG, sdo_verify), 0, offsetof(DB_LAYER_STORAGE_CONFIG, verify_geometry), 0, 0, 0, -1, true, 0},
    {"VERIFY_GEOMETRY", DbtuneKind::kBool, DbtuneRecord::kLayer, offsetof(DB_LAYER_STORAGE_CONFIG, verify_geometry), 0, 0, 0, 0, 0, -1, false, 0},
    {"SDO_INDEX", DbtuneKind::kIndexKind, DbtuneRecord::kLayer, offsetof(DB_LAYER_STORAGE_CONFIG, sdo_index), DB_TEXT32, 0, 0, 0, 0, -1, true, 0},
    {"SDO_LAYER_GTYPE", DbtuneKind::kGtype, DbtuneRecord::kLayer, offsetof(DB_LAYER_STORAGE_CONFIG, sdo_layer_gtype), DB_TEXT32, 0, 0, 0, 0, -1, true, 0},
};
// clang-format on

#undef TEXT
#undef LISTED
#undef OLDWORD
#undef EXTENT
#undef INT
#undef WORD
#undef REAL

// Quoted parameters whose kind is not kText; the text ones are found through their kind and need
// no entry here. A new word, yes/no or index-kind parameter that is to be quoted has to be added
// by hand. SDO_TABLESPACE is a word entry that is not listed, so it is reported as unquoted.
constexpr const char* kQuotedWords[] = {
    "GEOMETRY_STORAGE", "ATTRIBUTE_BINARY", "SDO_DIMNAME_1", "SDO_DIMNAME_2",   "SDO_DIMNAME_3",
    "SDO_DIMNAME_4",    "SDO_VERIFY",       "SDO_INDEX",     "SDO_LAYER_GTYPE", "VERIFY_GEOMETRY"};

// Names are compared whole, so SDO_INDEX here does not bring in SDO_INDEX_SHAPE or SDO_INDEX_1.
// The extent and tablespace settings of the spatial index, such as SDO_TABLESPACE, SDO_INITIAL and
// SDO_PCTINCREASE, are not in the list, nor are the clause parameters such as F_STORAGE. The list
// is separate from kParams: a parameter added there is not passed through until it is named here
// as well.
constexpr const char* kPassthrough[] = {"GEOMETRY_STORAGE",
                                        "ATTRIBUTE_BINARY",
                                        "SDO_DIMNAME_1",
                                        "SDO_LB_1",
                                        "SDO_UB_1",
                                        "SDO_TOLERANCE_1",
                                        "SDO_DIMNAME_2",
                                        "SDO_LB_2",
                                        "SDO_UB_2",
                                        "SDO_TOLERANCE_2",
                                        "SDO_DIMNAME_3",
                                        "SDO_LB_3",
                                        "SDO_UB_3",
                                        "SDO_TOLERANCE_3",
                                        "SDO_DIMNAME_4",
                                        "SDO_LB_4",
                                        "SDO_UB_4",
                                        "SDO_TOLERANCE_4",
                                        "SDO_ORDCNT",
                                        "SDO_SRID",
                                        "SDO_VERIFY",
                                        "SDO_INDEX",
                                        "SDO_LEVEL",
                                        "SDO_ZYLGRID_LEVEL1",
                                        "SDO_ZYLGRID_LEVEL2",
                                        "SDO_ZYLGRID_LEVEL3",
                                        "SDO_NUMTILES",
                                        "SDO_MAXLEVEL",
                                        "SDO_COMMIT_INTERVAL",
                                        "SDO_LAYER_GTYPE",
                                        "ORDCNT",
                                        "TESSELLATION",
                                        "VERIFY_GEOMETRY",
                                        "DIM_X_LOWER",
                                        "DIM_X_UPPER",
                                        "DIM_Y_LOWER",
                                        "DIM_Y_UPPER",
                                        "DIM_TOLERANCE",
                                        "COMMENT",
                                        "UI_TEXT",
                                        "UI_NETWORK_TEXT",
                                        "COMPRESS_ROLLBACK_SEGMENT"};

// Looks for a whole name without regard to case. name must not be null, as strcasecmp reads it;
// both callers test that first. n is the number of elements, which the callers work out with
// sizeof on the arrays themselves, as that would not work on the pointer received here.
bool in(const char* name, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (strcasecmp(list[i], name) == 0)
            return true;
    return false;
}

} // namespace

// Finds the table entry for a name in any case, or null when the name is null, empty or unknown.
// The entry lies in a constant table, so the pointer stays valid for the whole run and is not the
// caller's to free. The entry's name may differ from the name asked for, in case or, for a prefix
// entry, in its ending, so code that goes on to examine the name should use the entry's.
const DbtuneFileParam* db_dbtune_find_param(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The first match ends the search. A new parameter whose name begins with the letters of a
    // prefix entry would therefore have to stand before that entry to be found.
    for (const DbtuneFileParam& p : kParams) {
        // A prefix entry accepts its name with any ending: F_PCTFRE has prefix 8, so both f_pctfre
        // and F_PCTFREE match, while F_PCTF, with 6 characters, does not. Entries with prefix 0
        // need the whole name, so F_STORAGE2 is not taken for F_STORAGE.
        const bool match =
            p.prefix > 0 ? strncasecmp(p.name, name, p.prefix) == 0 && std::strlen(name) >= p.prefix
                         : strcasecmp(p.name, name) == 0;
        if (match)
            return &p;
    }
    return nullptr;
}

// Tells whether a word is reserved in the file, in any case. END counts although it has no entry
// in the table, so a result of 1 does not promise that db_dbtune_find_param returns an entry. The
// null test comes first because strcasecmp must not be given a null pointer.
int db_dbtune_is_parameter_name(const char* word)
{
    return word != nullptr &&
                   (strcasecmp(word, "END") == 0 || db_dbtune_find_param(word) != nullptr)
               ? 1
               : 0;
}

// Combines two sources: the kind in the table, then the list of quoted words. F_STORAGE and
// COMMENT give 1 through their kind and SDO_VERIFY through the list; F_TBLSP, F_PCTFRE and unknown
// names give 0.
int db_dbtune_param_is_quoted(const char* name)
{
    if (name == nullptr)
        return 0;
    // This compares whole names and ignores prefix, which loses nothing, as the kText entries all
    // have prefix 0. A new text parameter is covered here without further change.
    for (const DbtuneFileParam& p : kParams)
        if (p.kind == DbtuneKind::kText && strcasecmp(p.name, name) == 0)
            return 1;
    return in(name, kQuotedWords, sizeof kQuotedWords / sizeof *kQuotedWords) ? 1 : 0;
}

// Depends on kPassthrough alone and does not consult the table, so the answer takes no account of
// a parameter's kind or record. Null and unknown names give 0.
int db_dbtune_is_passthrough_param(const char* name)
{
    return name != nullptr && in(name, kPassthrough, sizeof kPassthrough / sizeof *kPassthrough)
               ? 1
               : 0;
}

// Tells which grammar a parameter's value belongs to: that of a table clause, that of an index
// clause, or neither. Only text parameters with a storage record have one, so F_TBLSP (an older
// word), F_PCTFRE (a number), UI_TEXT (no record) and unknown names all give kNone.
DbClauseKind db_dbtune_param_clause_kind(const char* name)
{
    const DbtuneFileParam* p = db_dbtune_find_param(name);
    // The null test must stay first, as the others read the entry. The last test takes out
    // SDO_INDEX_SHAPE and SDO_INDEX_1: both are text with a layer field, but they hold the spatial
    // index's parameter list, which is not a clause. Without it, their names would make them index
    // clauses below.
    if (p == nullptr || p->kind != DbtuneKind::kText || p->record == DbtuneRecord::kNone ||
        strncasecmp(p->name, "SDO_INDEX", 9) == 0)
        return DbClauseKind::kNone;
    // The kind is read from the name, so a new index parameter must contain _INDEX or its value
    // will be treated as a table clause. F_INDEX_FID, LF_INDEXES and STATES_INDEX give kIndex;
    // F_STORAGE and STATES_TABLE give kTable. strstr minds case, which works because it searches
    // the table's upper-case spelling and not the caller's: f_index_fid is found as F_INDEX_FID
    // first.
    return std::strstr(p->name, "_INDEX") != nullptr ? DbClauseKind::kIndex : DbClauseKind::kTable;
}
