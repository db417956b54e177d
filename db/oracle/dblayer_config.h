/*
 * db/oracle/dblayer_config.h
 *    Storage configuration records of one DBTUNE keyword and the keyword readers that fill them
 *    from the DBTUNE table: layer tables, logfile tables, raster tables, compress and the system
 *    tables.
 *
 * INTERFACE ROUTINES
 *    db_layer_storage_config_reset, db_logfile_storage_config_reset,
 *    db_raster_storage_config_reset - a record in its unset state
 *    db_dbtune_select_rows           - DBTUNE rows of a keyword, of two, or all of them
 *    db_layer_config_from_rows, db_logfile_config_from_rows, db_raster_config_from_rows,
 *    db_compress_config_from_rows    - the readers' work on rows already read
 *    db_read_layer_config_keyword, db_read_logfile_config_keyword,
 *    db_read_raster_config_keyword, db_read_compress_config - the same on the table
 *    db_dbtune_scan_integer, db_dbtune_scan_real_a, db_dbtune_scan_real_b, db_dbtune_scan_word
 *                                    - the value scans of the readers and the file reader
 *    DB_read_system_tab_storage_config - system-table record from the table, else the file
 *
 * NOTES
 *    Clause fields hold PostgreSQL storage clauses in the stored form of the shared grammar
 *    (db/common/dblayer_config_clause.h): "WITH (fillfactor=90) TABLESPACE t", either part may
 *    be missing. The readers copy them verbatim; the creators build them into their DDL with
 *    db_storage_clause_build, which refuses anything else before a statement is sent.
 *
 *    Keyword matching: a row is the keyword's when its keyword begins with the requested one
 *    over the length of the effective keyword, without regard to case (so "DEF" takes the
 *    DEFAULTS rows as its own); every other row read is a defaults row. A keyword row adds 100
 *    to the score, a defaults row 1.
 *
 *    Scans: the integer scan keeps a minus sign right before the first digit, and the B scan
 *    one right before the number. No integer parameter and no tolerance may be negative, so
 *    such a value is dropped like any other value out of range: a "-5" never becomes 5. The records
 * are plain values owned by the caller; a layer record is about 90 KB, so callers keep it off small
 * stacks.
 */
#ifndef DB_ORACLE_DBLAYER_CONFIG_H
#define DB_ORACLE_DBLAYER_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbinstance_tables.h"
#include "db/interface/dblayer_config.h"

#define DB_TEXT16 16
#define DB_TEXT32 32
#define DB_TEXT36 36
#define DB_TEXT64 64

enum : int32_t { DB_DBTUNE_ONE = 0, DB_DBTUNE_TWO = 1, DB_DBTUNE_ALL = 2 }; /* select modes */

/* One DBTUNE row as read (a NULL value reads as empty). */
struct DbtuneRow {
    std::string keyword;
    std::string name;
    std::string value;
};

/* The rows of a query, or of one section of a dbtune file in file order. */
struct DBTUNE_ROWS {
    std::vector<DbtuneRow> rows;
};

typedef struct DB_LAYER_STORAGE_CONFIG {
    int16_t score;
    char dset_tablespace[DB_TEXT32]; /* old-style single values (files only) */
    char temp_tablespace[DB_TEXT32];
    char index_tablespace[DB_TEXT32];
    char f_clstr[DB_TEXT32];
    char f_tblsp[DB_TEXT32];
    char f_init[DB_TEXT16], f_next[DB_TEXT16];
    int32_t f_minx;
    char f_maxx[DB_TEXT16];
    int32_t f_pcti, f_itrans, f_maxtrs, f_pctfre, f_pctusd;
    char f_ix1_init[DB_TEXT16], f_ix1_next[DB_TEXT16];
    int32_t f_ix1_pctfre;
    char f_storage[DB_STORAGE_CLAUSE_SIZE];
    char f_index_fid[DB_STORAGE_CLAUSE_SIZE];
    char f_index_area[DB_STORAGE_CLAUSE_SIZE];
    char f_index_len[DB_STORAGE_CLAUSE_SIZE];
    char f_index_1[DB_STORAGE_CLAUSE_SIZE];
    char a_tblsp[DB_TEXT32];
    char a_init[DB_TEXT16], a_next[DB_TEXT16];
    int32_t a_minx;
    char a_maxx[DB_TEXT16];
    int32_t a_pcti, a_itrans, a_maxtrs, a_pctfre, a_pctusd;
    char a_ix1_init[DB_TEXT16], a_ix1_next[DB_TEXT16];
    char b_storage[DB_STORAGE_CLAUSE_SIZE];
    char b_index_rowid[DB_STORAGE_CLAUSE_SIZE];
    char b_index_shape[DB_STORAGE_CLAUSE_SIZE];
    char b_index_user[DB_STORAGE_CLAUSE_SIZE];
    char b_index_1[DB_STORAGE_CLAUSE_SIZE];
    char s_tblsp[DB_TEXT32];
    char s_init[DB_TEXT16], s_next[DB_TEXT16];
    int32_t s_minx;
    char s_maxx[DB_TEXT16];
    int32_t s_pcti, s_itrans, s_maxtrs, s_pctfre, s_pctusd;
    char s_ix1_init[DB_TEXT16], s_ix1_next[DB_TEXT16], s_ix2_init[DB_TEXT16], s_ix2_next[DB_TEXT16];
    char s_storage[DB_STORAGE_CLAUSE_SIZE];
    char s_index_all[DB_STORAGE_CLAUSE_SIZE];
    char s_index_sp_fid[DB_STORAGE_CLAUSE_SIZE];
    char s_index_1[DB_STORAGE_CLAUSE_SIZE], s_index_2[DB_STORAGE_CLAUSE_SIZE];
    char a_storage[DB_STORAGE_CLAUSE_SIZE];
    char a_index_rowid[DB_STORAGE_CLAUSE_SIZE], a_index_shape[DB_STORAGE_CLAUSE_SIZE],
        a_index_stateid[DB_STORAGE_CLAUSE_SIZE], a_index_user[DB_STORAGE_CLAUSE_SIZE];
    char a_index_1[DB_STORAGE_CLAUSE_SIZE], a_index_2[DB_STORAGE_CLAUSE_SIZE];
    char d_storage[DB_STORAGE_CLAUSE_SIZE];
    char d_index_state_rowid[DB_STORAGE_CLAUSE_SIZE], d_index_deleted_at[DB_STORAGE_CLAUSE_SIZE];
    char d_index_1[DB_STORAGE_CLAUSE_SIZE], d_index_2[DB_STORAGE_CLAUSE_SIZE];
    char states_table[DB_STORAGE_CLAUSE_SIZE]; /* DATA_DICTIONARY only */
    char states_index[DB_STORAGE_CLAUSE_SIZE];
    char state_lineages_table[DB_STORAGE_CLAUSE_SIZE];
    char versions_table[DB_STORAGE_CLAUSE_SIZE];
    char versions_index[DB_STORAGE_CLAUSE_SIZE];
    char mvtables_modified_table[DB_STORAGE_CLAUSE_SIZE];
    char mvtables_modified_index[DB_STORAGE_CLAUSE_SIZE];
    char n_tblsp[DB_TEXT32];
    char n_init[DB_TEXT16], n_next[DB_TEXT16];
    int32_t n_minx, n_maxx;
    int32_t n_pcti, n_itrans, n_maxtrs, n_pctfre, n_pctusd;
    char n_ix1_init[DB_TEXT16], n_ix1_next[DB_TEXT16];
    char geometry_storage[DB_TEXT32];
    char attribute_binary[DB_TEXT36];
    int32_t ordcnt, tessellation, verify_geometry;
    double dim_x_lower, dim_x_upper, dim_y_lower, dim_y_upper, dim_tolerance;
    int32_t given[5];         /* 0 once X lower, X upper, Y lower, Y upper, tolerance given */
    int32_t dimension_status; /* 0 when all five were given, else -164 */
    char sdo_dimname_1[DB_TEXT64];
    double sdo_lb_1, sdo_ub_1, sdo_tolerance_1;
    char sdo_dimname_2[DB_TEXT64];
    double sdo_lb_2, sdo_ub_2, sdo_tolerance_2;
    char sdo_dimname_3[DB_TEXT64];
    double sdo_lb_3, sdo_ub_3, sdo_tolerance_3;
    char sdo_dimname_4[DB_TEXT64];
    double sdo_lb_4, sdo_ub_4, sdo_tolerance_4;
    int32_t sdo_ordcnt;
    int32_t sdo_srid; /* 0: none */
    int32_t sdo_verify;
    char sdo_index[DB_TEXT32];
    int32_t sdo_level;
    int32_t sdo_zylgrid_level1, sdo_zylgrid_level2, sdo_zylgrid_level3;
    int32_t sdo_numtiles, sdo_maxlevel, sdo_commit_interval;
    char sdo_layer_gtype[DB_TEXT32];
    char sdo_tablespace[DB_TEXT32];
    int32_t sdo_initial, sdo_next, sdo_minextents, sdo_maxextents, sdo_pctincrease;
    int32_t sdo_btree_initial, sdo_btree_next, sdo_btree_pctincrease;
    char sdo_index_shape[DB_STORAGE_CLAUSE_SIZE]; /* the spatial index's parameter list */
    char sdo_index_1[DB_STORAGE_CLAUSE_SIZE];
} DB_LAYER_STORAGE_CONFIG;

typedef struct DB_LOGFILE_STORAGE_CONFIG {
    int16_t score;
    char lf_tblsp[DB_TEXT32];
    char lf_init[DB_TEXT16], lf_next[DB_TEXT16];
    int32_t lf_minx;
    char lf_maxx[DB_TEXT16];
    int32_t lf_pcti, lf_itrans, lf_maxtrs, lf_pctfre, lf_pctusd;
    char lf_storage[DB_STORAGE_CLAUSE_SIZE];
    char lf_indexes[DB_STORAGE_CLAUSE_SIZE];
    char ld_tblsp[DB_TEXT32];
    char ld_init[DB_TEXT16], ld_next[DB_TEXT16];
    int32_t ld_minx;
    char ld_maxx[DB_TEXT16];
    int32_t ld_pcti, ld_itrans, ld_maxtrs, ld_pctfre, ld_pctusd;
    char index_tablespace[DB_TEXT32];
    char ld_ix1_init[DB_TEXT16], ld_ix1_next[DB_TEXT16], ld_ix2_init[DB_TEXT16],
        ld_ix2_next[DB_TEXT16];
    char ld_storage[DB_STORAGE_CLAUSE_SIZE];
    char ld_index_data_id[DB_STORAGE_CLAUSE_SIZE];
    char ld_index_rowid[DB_STORAGE_CLAUSE_SIZE];
    char ld_index_1[DB_STORAGE_CLAUSE_SIZE], ld_index_2[DB_STORAGE_CLAUSE_SIZE];
} DB_LOGFILE_STORAGE_CONFIG;

typedef struct DB_RASTER_STORAGE_CONFIG {
    char ras_storage[DB_STORAGE_CLAUSE_SIZE];
    char ras_index_id[DB_STORAGE_CLAUSE_SIZE];
    char ras_index_1[DB_STORAGE_CLAUSE_SIZE];
    char bnd_storage[DB_STORAGE_CLAUSE_SIZE];
    char bnd_index_id[DB_STORAGE_CLAUSE_SIZE];
    char bnd_index_composite[DB_STORAGE_CLAUSE_SIZE];
    char bnd_index_1[DB_STORAGE_CLAUSE_SIZE];
    char bnd_index_2[DB_STORAGE_CLAUSE_SIZE];
    char aux_storage[DB_STORAGE_CLAUSE_SIZE];
    char aux_index_composite[DB_STORAGE_CLAUSE_SIZE];
    char aux_index_1[DB_STORAGE_CLAUSE_SIZE];
    char blk_storage[DB_STORAGE_CLAUSE_SIZE];
    char blk_index_composite[DB_STORAGE_CLAUSE_SIZE];
    char blk_index_1[DB_STORAGE_CLAUSE_SIZE];
} DB_RASTER_STORAGE_CONFIG;

typedef struct DB_COMPRESS_CONFIG {
    char segment[DB_TEXT32];
    int32_t found; /* 1 when DEFAULTS has COMPRESS_ROLLBACK_SEGMENT */
} DB_COMPRESS_CONFIG;

DB_LAYER_STORAGE_CONFIG* db_layer_storage_config_reset(DB_LAYER_STORAGE_CONFIG* config);
DB_LOGFILE_STORAGE_CONFIG* db_logfile_storage_config_reset(DB_LOGFILE_STORAGE_CONFIG* config);
DB_RASTER_STORAGE_CONFIG* db_raster_storage_config_reset(DB_RASTER_STORAGE_CONFIG* config);

/* Rows into *rows (replaced): mode DB_DBTUNE_ONE the keyword's, DB_DBTUNE_TWO the keyword's
 * or the second's, DB_DBTUNE_ALL every row ordered by keyword. Keywords are compared with the
 * upper-cased column; both are bound, never spliced. 0; -65; -12; or the query's code with
 * the error recorded (rows then empty). */
int db_dbtune_select_rows(DB_CONTEXT* ctx, const char* keyword, const char* second,
                          DBTUNE_ROWS* rows, int32_t mode);

/* The readers' work on rows already read (the keyword's and the defaults keyword's). */
void db_layer_config_from_rows(const std::vector<DbtuneRow>& rows, const char* keyword,
                               DB_LAYER_STORAGE_CONFIG* out);
void db_logfile_config_from_rows(const std::vector<DbtuneRow>& rows, const char* keyword,
                                 DB_LOGFILE_STORAGE_CONFIG* out);
/* 0; -313 when the keyword has no row of its own (0 for DEFAULTS). */
int db_raster_config_from_rows(const std::vector<DbtuneRow>& rows, const char* keyword,
                               DB_RASTER_STORAGE_CONFIG* out);
void db_compress_config_from_rows(const std::vector<DbtuneRow>& rows, DB_COMPRESS_CONFIG* out);

/* On the table. Layer, logfile, compress: 0 (the caller tests the score; no row at all leaves
 * the record unset), -65, or the row reader's code. Raster: also -313. */
int db_read_layer_config_keyword(DB_CONTEXT* ctx, DB_LAYER_STORAGE_CONFIG* config,
                                 const char* keyword);
int db_read_logfile_config_keyword(DB_CONTEXT* ctx, DB_LOGFILE_STORAGE_CONFIG* config,
                                   const char* keyword);
int db_read_raster_config_keyword(DB_CONTEXT* ctx, DB_RASTER_STORAGE_CONFIG* config,
                                  const char* keyword);
int db_read_compress_config(DB_CONTEXT* ctx, DB_COMPRESS_CONFIG* config);

/* Value scans: true with the value, false when the value ends (or a newline comes) before a
 * number or word starts. Integer: from the first digit, a '-' right before it kept; false
 * for a number outside int32. A: from the first digit, '.' or '-'. B: from the first digit or
 * '.', a '-' right before it kept. Word: after blanks and control characters, up to the next
 * one. */
bool db_dbtune_scan_integer(const char* text, int32_t* out);
bool db_dbtune_scan_real_a(const char* text, double* out);
bool db_dbtune_scan_real_b(const char* text, double* out);
bool db_dbtune_scan_word(const char* text, std::string* out);

/* The system-table clauses of a layer record with a score of 100 or more (else out clear). */
void db_system_storage_from_layer(const DB_LAYER_STORAGE_CONFIG* layer,
                                  DB_SYSTEM_TABLE_STORAGE* out);

/* ASCII comparisons without regard to case: whole, and text beginning with prefix. */
bool db_dbtune_iequal(const char* a, const char* b);
bool db_dbtune_istarts(const char* text, const char* prefix);
/* Copies text into a field of size bytes, cut to the field. */
void db_dbtune_copy(char* field, size_t size, const std::string& text);

#endif /* DB_ORACLE_DBLAYER_CONFIG_H */
