/*
 * db/sqlserver/dblayer_config.h
 *    Storage configuration records of one DBTUNE keyword and the keyword readers that fill them
 *    from the DBTUNE table: layer tables, logfile tables, raster tables and system tables.
 *
 * INTERFACE ROUTINES
 *    db_layer_storage_config_clear    - empties a layer record for the file reader
 *    db_logfile_storage_config_clear  - empties a logfile record for the file reader
 *    db_raster_storage_config_clear   - empties a raster record for the file reader
 *    db_layer_config_from_rows        - layer record of a keyword from rows read (no database)
 *    db_logfile_config_from_rows      - logfile record of a keyword from rows read
 *    db_raster_config_from_rows       - raster record of a keyword from rows read
 *    db_system_storage_from_layer     - system-table record from a layer record
 *    db_read_layer_config_keyword     - layer record of a keyword from the DBTUNE table
 *    db_read_logfile_config_keyword   - logfile record of "LOGFILE_<user>" from the table
 *    db_read_raster_config_keyword    - raster record of a keyword from the table
 *    DB_read_system_tab_storage_config - system-table record from the table, else the file
 *
 * NOTES
 *    Clause fields hold up to 2047 bytes and a terminator (empty: no clause). A clause is a
 *    PostgreSQL storage clause in the one stored form "WITH (param = value, ...) TABLESPACE
 *    name" (either part may be missing); the clause builders of dblayer_config_clause write the
 *    form a statement position needs. Cluster switches are 16-bit: 1 clustered, 0 not, -1 not
 *    given; PostgreSQL keeps no clustered index, so the switches are data for the creators.
 *    Text-in-row sizes are 32-bit data with no clause (PostgreSQL moves long values out of line
 *    by itself). The 32-character fields hold the single words of the oldest parameter names,
 *    read only from dbtune files.
 *
 *    Keyword matching: a row belongs to the requested keyword when its keyword equals the
 *    requested keyword as a whole, without regard to case; a prefix (say "DEF" of "DEFAULTS")
 *    does not make a keyword exist. An empty keyword reads DEFAULTS.
 *
 *    The records are plain values owned by the caller; a layer record is about 100 KB, so
 *    callers keep it off small stacks.
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_H
#define DB_SQLSERVER_DBLAYER_CONFIG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/interface/dblayer_config.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "include/zyl_export.h"

#define DB_STORAGE_WORD_SIZE 32   /* an old single word: 31 bytes and a terminator */

/* Storage of the tables of a layer (feature, spatial-index, business, adds and deletes tables)
 * and of the system tables, from one keyword. Field order as the configuration lists it. */
typedef struct DB_LAYER_STORAGE_CONFIG {
    int16_t score;                 /* 100 per keyword row, 1 per DEFAULTS row; <100: no keyword */
    int32_t num_default_cursors;   /* pooled default cursors; negative: no limit */
    char b_storage[DB_STORAGE_CLAUSE_SIZE];
    char b_index_1[DB_STORAGE_CLAUSE_SIZE]; /* earlier name of B_INDEX_SHAPE */
    int16_t b_ix1_cluster;                  /* earlier name of B_CLUSTER_SHAPE */
    char b_index_rowid[DB_STORAGE_CLAUSE_SIZE];
    char b_index_user[DB_STORAGE_CLAUSE_SIZE];
    char b_index_shape[DB_STORAGE_CLAUSE_SIZE];
    int16_t b_cluster_rowid;
    int16_t b_cluster_user;
    int16_t b_cluster_shape;
    int32_t b_text_in_row;
    int16_t f_ix1_cluster;                  /* earlier name of F_CLUSTER_FID */
    char f_storage[DB_STORAGE_CLAUSE_SIZE];
    char f_index_1[DB_STORAGE_CLAUSE_SIZE]; /* earlier name of F_INDEX_FID */
    char f_index_fid[DB_STORAGE_CLAUSE_SIZE];
    char f_index_area[DB_STORAGE_CLAUSE_SIZE];
    char f_index_len[DB_STORAGE_CLAUSE_SIZE];
    int16_t f_cluster_fid;
    int32_t f_text_in_row;
    int16_t s_ix1_cluster;                  /* earlier name of S_CLUSTER_ALL */
    int16_t s_ix2_cluster;                  /* earlier name of S_CLUSTER_SP_FID */
    char s_storage[DB_STORAGE_CLAUSE_SIZE];
    char s_index_1[DB_STORAGE_CLAUSE_SIZE]; /* earlier name of S_INDEX_ALL */
    char s_index_2[DB_STORAGE_CLAUSE_SIZE]; /* earlier name of S_INDEX_SP_FID */
    char s_index_all[DB_STORAGE_CLAUSE_SIZE];
    char s_index_sp_fid[DB_STORAGE_CLAUSE_SIZE];
    int16_t s_cluster_all;
    int16_t s_cluster_sp_fid;
    char a_storage[DB_STORAGE_CLAUSE_SIZE];
    int16_t a_ix1_cluster;                  /* earlier names */
    int16_t a_ix2_cluster;
    char a_index_1[DB_STORAGE_CLAUSE_SIZE];
    char a_index_2[DB_STORAGE_CLAUSE_SIZE];
    char a_index_rowid[DB_STORAGE_CLAUSE_SIZE];
    char a_index_shape[DB_STORAGE_CLAUSE_SIZE];
    char a_index_stateid[DB_STORAGE_CLAUSE_SIZE];
    char a_index_user[DB_STORAGE_CLAUSE_SIZE];
    int16_t a_cluster_rowid;
    int16_t a_cluster_shape;
    int16_t a_cluster_stateid;
    int16_t a_cluster_user;
    char d_storage[DB_STORAGE_CLAUSE_SIZE];
    char d_index_1[DB_STORAGE_CLAUSE_SIZE]; /* earlier name of D_INDEX_ALL */
    char d_index_2[DB_STORAGE_CLAUSE_SIZE]; /* earlier name of D_INDEX_DELETED_AT */
    int16_t d_ix1_cluster;                  /* earlier name of D_CLUSTER_ALL */
    int16_t d_ix2_cluster;                  /* earlier name of D_CLUSTER_DELETED_AT */
    char d_index_deleted_at[DB_STORAGE_CLAUSE_SIZE];
    char d_index_all[DB_STORAGE_CLAUSE_SIZE];
    int16_t d_cluster_all;
    int16_t d_cluster_deleted_at;
    char states_table[DB_STORAGE_CLAUSE_SIZE];            /* system tables (DATA_DICTIONARY) */
    char states_index[DB_STORAGE_CLAUSE_SIZE];
    char state_lineages_table[DB_STORAGE_CLAUSE_SIZE];
    char state_lineages_index[DB_STORAGE_CLAUSE_SIZE];
    char versions_table[DB_STORAGE_CLAUSE_SIZE];
    char versions_index[DB_STORAGE_CLAUSE_SIZE];
    char mvtables_modified_table[DB_STORAGE_CLAUSE_SIZE];
    char mvtables_modified_index[DB_STORAGE_CLAUSE_SIZE];
    char a_store[DB_STORAGE_WORD_SIZE];                   /* oldest single words (files only) */
    char a_ix_store[DB_STORAGE_WORD_SIZE];
    char a_ix_fill[DB_STORAGE_WORD_SIZE];
    char f_store[DB_STORAGE_WORD_SIZE];
    char f_ix1_store[DB_STORAGE_WORD_SIZE];
    char f_ix1_fill[DB_STORAGE_WORD_SIZE];
    char p_store[DB_STORAGE_WORD_SIZE];
    char s_store[DB_STORAGE_WORD_SIZE];
    char s_ix1_store[DB_STORAGE_WORD_SIZE];
    char s_ix1_fill[DB_STORAGE_WORD_SIZE];
    char s_ix2_store[DB_STORAGE_WORD_SIZE];
    char s_ix2_fill[DB_STORAGE_WORD_SIZE];
} DB_LAYER_STORAGE_CONFIG;

/* Storage of the two logfile tables of a user (list LF_, data LD_). */
typedef struct DB_LOGFILE_STORAGE_CONFIG {
    int16_t score;              /* 100 per keyword row, 1 per LOGFILE_DEFAULTS row */
    char lf_store[DB_STORAGE_WORD_SIZE];      /* oldest single words (files only) */
    char ld_store[DB_STORAGE_WORD_SIZE];
    char ld_ix1_store[DB_STORAGE_WORD_SIZE];
    char ld_ix1_fill[DB_STORAGE_WORD_SIZE];
    char ld_ix2_store[DB_STORAGE_WORD_SIZE];
    char ld_ix2_fill[DB_STORAGE_WORD_SIZE];
    int16_t ld_ix1_cluster;                   /* earlier names (files only) */
    int16_t ld_ix2_cluster;
    char ld_storage[DB_STORAGE_CLAUSE_SIZE];
    char ld_index_1[DB_STORAGE_CLAUSE_SIZE];  /* earlier names (files only) */
    char ld_index_2[DB_STORAGE_CLAUSE_SIZE];
    char ld_index_data_id[DB_STORAGE_CLAUSE_SIZE];
    char ld_index_rowid[DB_STORAGE_CLAUSE_SIZE];
    char ld_index_all[DB_STORAGE_CLAUSE_SIZE];
    int16_t ld_cluster_data_id;
    int16_t ld_cluster_rowid;
    int16_t ld_cluster_all;
    char lf_storage[DB_STORAGE_CLAUSE_SIZE];
    char lf_index_id[DB_STORAGE_CLAUSE_SIZE];
    char lf_index_data_id[DB_STORAGE_CLAUSE_SIZE];
    char lf_index_name[DB_STORAGE_CLAUSE_SIZE];
    int16_t lf_cluster_id;
    int16_t lf_cluster_data_id;
    int16_t lf_cluster_name;
} DB_LOGFILE_STORAGE_CONFIG;

/* Storage of the four tables of a raster column (raster, band, auxiliary, block). */
typedef struct DB_RASTER_STORAGE_CONFIG {
    char ras_storage[DB_STORAGE_CLAUSE_SIZE];
    char ras_index_1[DB_STORAGE_CLAUSE_SIZE];  /* earlier name of RAS_INDEX_ID */
    int16_t ras_ix1_cluster;                   /* earlier name of RAS_CLUSTER_ID */
    char ras_index_id[DB_STORAGE_CLAUSE_SIZE];
    int16_t ras_cluster_id;
    char bnd_storage[DB_STORAGE_CLAUSE_SIZE];
    char bnd_index_1[DB_STORAGE_CLAUSE_SIZE];  /* earlier names */
    char bnd_index_2[DB_STORAGE_CLAUSE_SIZE];
    int16_t bnd_ix1_cluster;
    int16_t bnd_ix2_cluster;
    char bnd_index_id[DB_STORAGE_CLAUSE_SIZE];
    char bnd_index_composite[DB_STORAGE_CLAUSE_SIZE];
    int16_t bnd_cluster_id;
    int16_t bnd_cluster_composite;
    char aux_storage[DB_STORAGE_CLAUSE_SIZE];
    char aux_index_1[DB_STORAGE_CLAUSE_SIZE];  /* earlier name */
    int16_t aux_ix1_cluster;
    char aux_index_composite[DB_STORAGE_CLAUSE_SIZE];
    int16_t aux_cluster_composite;
    char blk_storage[DB_STORAGE_CLAUSE_SIZE];
    char blk_index_1[DB_STORAGE_CLAUSE_SIZE];  /* earlier name */
    int16_t blk_ix1_cluster;
    char blk_index_composite[DB_STORAGE_CLAUSE_SIZE];
    int16_t blk_cluster_composite;
    int32_t blk_text_in_row;                   /* 0: not set */
} DB_RASTER_STORAGE_CONFIG;

/* One row of the DBTUNE table as read: the value is absent for a NULL config_string. */
struct DbtuneTableRow {
    std::string keyword;
    std::string name;
    std::optional<std::string> value;
};

DB_LAYER_STORAGE_CONFIG* db_layer_storage_config_clear(DB_LAYER_STORAGE_CONFIG* config);
DB_LOGFILE_STORAGE_CONFIG* db_logfile_storage_config_clear(DB_LOGFILE_STORAGE_CONFIG* config);
DB_RASTER_STORAGE_CONFIG* db_raster_storage_config_clear(DB_RASTER_STORAGE_CONFIG* config);

/* The readers' work on rows already selected (the requested keyword's and the defaults
 * keyword's, in any order). keyword: as the caller gave it (compared without case).
 * Layer and logfile: 0, or -66 for a value longer than a clause field. Raster: 0, -313 when
 * the keyword has no row of its own (0 for DEFAULTS without rows), -66 as above. */
int db_layer_config_from_rows(const std::vector<DbtuneTableRow>& rows, const char* keyword,
                              DB_LAYER_STORAGE_CONFIG* out);
int db_logfile_config_from_rows(const std::vector<DbtuneTableRow>& rows, const char* keyword,
                                DB_LOGFILE_STORAGE_CONFIG* out);
int db_raster_config_from_rows(const std::vector<DbtuneTableRow>& rows, const char* keyword,
                               DB_RASTER_STORAGE_CONFIG* out);

/* Copies score and the eleven system-table clauses of a layer record with a score of at least
 * 100, each brought to the stored PostgreSQL form; below 100 out is left clear. 0, or -66 when a
 * clause is not a storage clause (out is then clear). */
int db_system_storage_from_layer(const DB_LAYER_STORAGE_CONFIG* layer, DB_SYSTEM_TABLE_STORAGE* out);

/* ---- readers on the database ---- */

/* Reads keyword (and DEFAULTS) from the DBTUNE table. 0 (the caller tests the score), -65 null
 * pointer, -12 out of memory, -66 a value too long for its field, or the query's error. */
int db_read_layer_config_keyword(DB_CONTEXT* ctx, DB_LAYER_STORAGE_CONFIG* config,
                                 const char* keyword);
/* keyword: "LOGFILE_<user>"; gaps from LOGFILE_DEFAULTS. Codes as above. */
int db_read_logfile_config_keyword(DB_CONTEXT* ctx, DB_LOGFILE_STORAGE_CONFIG* config,
                                   const char* keyword);
/* Gaps from DEFAULTS. 0, -65, -313 (keyword without rows of its own), -12, -66, query error. */
int db_read_raster_config_keyword(DB_CONTEXT* ctx, DB_RASTER_STORAGE_CONFIG* config,
                                  const char* keyword);

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_H */
