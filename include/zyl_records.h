/*
 * include/zyl_records.h
 *    The shared records that travel between client, server and database layer: catalogue records
 *    (layers, registrations, states, versions, logfiles, spatial references, metadata, locators,
 *    object locks), raster records, statistics, lock lists, column, index and input descriptions,
 *    spatial filters, SQL constructs and query information, release and extended error.
 *
 * NOTES
 *    These are the records in memory of this (64-bit) build. They are never sent as they lie: the
 *    channel (comm/) writes and reads each one field by field in the 32-bit little-endian image
 *    that peers expect, and in XDR. Field names and order follow the records' definitions;
 *    character fields hold NUL-terminated text within their width (at most width - 1 characters).
 *
 *    Ownership: a record with pointer fields owns what they point at unless noted at the field
 *    (lineage buffers, locator property blocks, description arrays); the record's own free function
 *    or the caller that received it frees them.
 *
 *    The shape and coordinate-reference objects belong to the geometry library; records hold them
 *    by handle (VX_SHAPE, VX_COORDREF).
 */
#ifndef ZYL_RECORDS_H
#define ZYL_RECORDS_H

#include <stdint.h>
#include <time.h>

#include "vx_constants.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The geometry library's records: ENVELOPE, VX_ENVELOPE, POINT, the shape record FEATURE_STRUCT
 * and the coordinate reference COORDREF. Records hold shapes and references by handle. */
#include "geom/qmgeom.h"

typedef FEATURE_STRUCT* VX_SHAPE;
typedef COORDREF* VX_COORDREF;

/* Point with Z in system units. */
typedef struct POINT3D {
    int32_t x;
    int32_t y;
    int32_t z;
} POINT3D;

/* Release of a server, a database library or the client. */
typedef struct VX_RELEASE {
    int32_t major;
    int32_t minor;
    int32_t bug;
    char desc[96];
    int32_t release; /* 81100 for 8.1.1 */
} VX_RELEASE;

/* The buffer specification of a client stream; ten values, the older protocol generation
 * sends the first eight. */
typedef struct VX_STREAM_SPEC {
    int32_t min_size;
    int32_t max_size;
    int32_t min_objects;
    int32_t max_array_size;     /* rows per array fetch; at most 250 in a database stream */
    int32_t attribute_bytes;
    int32_t shape_point_bytes;
    int32_t blob_byte;
    int32_t max_bytes_per_blob;
    int32_t pool_size;          /* the connection's stream pool size */
    int32_t raster_buffer_size;
} VX_STREAM_SPEC;

/* Extended error kept per connection and per stream. */
typedef struct VX_ERROR {
    int32_t zyl_error;   /* result code */
    int32_t ext_error;   /* native DBMS code */
    char err_msg1[512];
    char err_msg2[4096];
} VX_ERROR;

/* The entry of a DBTUNE file at which an import failed (each text at most 31 characters). */
#define VX_DBTUNE_TEXT_SIZE 32
typedef struct VX_DBTUNE_ENTRY {
    char keyword[VX_DBTUNE_TEXT_SIZE];
    char parameter_name[VX_DBTUNE_TEXT_SIZE];
    char config_string[VX_DBTUNE_TEXT_SIZE];
} VX_DBTUNE_ENTRY;

/* ---------------------------------------------------------------------------------------------
 * Catalogue records
 * ------------------------------------------------------------------------------------------- */

/* A layer: the spatial column of a table with its description ("LaY" while live). */
typedef struct LAYER {
    char tag[4];
    int32_t layer_id;
    VX_ENVELOPE envelope;
    char description[64];
    double gsize1;              /* grid sizes, or the spatial-index kind and its values */
    double gsize2;
    double gsize3;
    uint32_t eflags;
    char database_name[32];
    char owner[32];
    char table_name[160];
    char spatial_column[32];
    int32_t cdate;              /* seconds since 1970 */
    int32_t privileges;
    char layer_config[32];
    int32_t optimal_array_size;
    int32_t stats_date;         /* seconds since 1970 */
    int32_t minimum_id;
    VX_COORDREF coordref;       /* owned by the record */
    int32_t layer_mask;
    int32_t base_layer_id;
} LAYER;

/* A registered table ("ReG" while live). */
typedef struct REGISTRATION {
    char tag[4];
    int32_t registration_id;
    char database_name[32];
    char owner[32];
    char table_name[160];
    char rowid_column[32];
    char description[64];
    int32_t object_flags;
    int32_t registration_date;  /* seconds since 1970 */
    int32_t privileges;
    char config_keyword[32];
    int32_t minimum_id;
    char imv_view_name[160];
} REGISTRATION;

/* A state of the state tree ("StA" while valid). */
typedef struct STATE {
    char tag[4];
    int32_t state_id;
    char owner[32];
    uint32_t creation_time;     /* seconds since 1970 */
    uint32_t closing_time;      /* 0 while open */
    int32_t lineage_length;     /* number of ancestor ids in lineage */
    uint8_t* lineage;           /* varLONG byte count, then the ancestor ids; owned, may be null */
} STATE;

/* A named version ("VeR" while valid). */
typedef struct VERSION {
    char tag[4];
    char name[64];
    char owner[32];
    int32_t version_id;
    uint32_t status;            /* access bits: 1 public, 2 protected */
    int32_t state_id;
    char description[64];
    char parent_name[64];
    char parent_owner[32];
    int32_t parent_version_id;
    uint32_t creation_time;     /* seconds since 1970 */
} VERSION;

/* A logfile and the registration of its table ("LoG" while valid). */
typedef struct LOGFILE {
    char tag[4];
    char logfile_name[226];
    char table_name[226];
    char spatial_column[32];
    int32_t registration_id;
    int32_t logfile_id;
    int32_t logfile_data_id;
    int32_t flags;
    uint32_t session_tag;
    int32_t layer_id;
    REGISTRATION registration;
} LOGFILE;

/* One table of a versioned read: the table, its registration (0: not multiversioned), row-id
 * column, alias ("V__<registration id>") and the columns the versioned read selects. */
typedef struct STATE_FILTER_ENTRY {
    char table_name[228];
    int32_t registration_id;
    char rowid_column[32];
    char alias[32];
    int16_t num_columns;
    char** columns;
} STATE_FILTER_ENTRY;

/* The versioned-read description of a query: kind 0 no multiversioned table; 1 read without a
 * state; 2 one state's view; 4 to 9 state differences; 10 a difference without states. */
typedef struct STATE_FILTER {
    int32_t kind;
    int32_t state_id;
    char* lineage;              /* state ids, comma-separated, or a sub-select */
    STATE_FILTER_ENTRY* entries; /* one per construct table */
    int32_t num_entries;
    LOGFILE* logfile;
    /* the difference kinds 4 to 9: the state compared with, its lineage, and the part of each
       lineage after the states both share (null when a lineage has none); owned by the
       filter's producer, as the first lineage is */
    int32_t second_state_id;
    char* second_lineage;
    char* first_own_part;
    char* second_own_part;
    /* 1 when lineage (second_lineage) is a sub-select of the lineages table, 0 a list of ids:
       as the lineage text's builder said */
    int32_t lineage_is_subselect;
    int32_t second_lineage_is_subselect;
} STATE_FILTER;

/* A spatial reference ("SrF" while valid). */
typedef struct VX_SPATIALREF {
    char tag[4];
    int32_t srid;
    char description[64];
    char auth_name[256];
    int32_t auth_srid;
    VX_COORDREF coordref;       /* owned by the record */
} VX_SPATIALREF;

/* A metadata record of a table ("MtD" while alive); the public handle VX_METADATAINFO
 * (vx_metadata.h) points to one. */
typedef struct VX_METADATA {
    char tag[4];
    int32_t record_id;
    char object_name[160];
    char object_owner[32];
    int32_t object_type;
    char classname[32];
    char property[32];
    char value[255];
    char description[64];
    int32_t date;               /* seconds since 1970 */
} VX_METADATA;

/* A locator with its properties ("LoC" while valid). */
typedef struct VX_LOCATORINFO {
    char tag[4];
    int32_t locator_id;
    char name[32];
    char owner[32];
    char category[32];
    int32_t type;
    char description[64];
    int32_t num_properties;
    char** properties;          /* one block: num_properties pointers, then 33-byte slots; owned */
    char** values;              /* one block: num_properties pointers, then 256-byte slots; owned */
} VX_LOCATORINFO;

/* An object lock ("ObL" while valid). */
typedef struct VX_OBJECTLOCKINFO {
    char tag[4];
    int32_t pid;
    char owner[32];
    int32_t object_id;
    int32_t object_type;
    int32_t application;
    int16_t lock_type;
} VX_OBJECTLOCKINFO;

/* Lock lists. */
typedef struct VX_LAYER_LOCKS {
    char username[36];
    int32_t lock_type;
    VX_ENVELOPE bounds;
} VX_LAYER_LOCKS;

typedef struct VX_TABLE_LOCK {
    char username[36];
    int32_t lock_type;
} VX_TABLE_LOCK;

typedef struct VX_VERSION_LOCK {
    char username[36];
    int32_t lock_type;
} VX_VERSION_LOCK;

/* ---------------------------------------------------------------------------------------------
 * Raster records
 * ------------------------------------------------------------------------------------------- */

/* A raster column. */
typedef struct VX_RASCOLINFO {
    char tag[4];
    int32_t rastercolumn_id;
    char description[64];
    char database_name[32];
    char owner[32];
    char table_name[160];
    char raster_column[32];
    int32_t cdate;
    int32_t privileges;
    char config_keyword[32];
    int32_t minimum_id;
    int32_t base_rastercolumn_id;
    int32_t rastercolumn_mask;
    VX_COORDREF coordref;       /* owned by the record; null when the column has none */
} VX_RASCOLINFO;

/* A raster band. The statistics, colour map and mask objects travel separately. */
typedef struct VX_RASBANDINFO {
    char tag[4];
    int32_t rasterband_id;
    int32_t sequence_nbr;
    int32_t cdate;
    int32_t mdate;
    int32_t band_flags;
    int32_t band_types;
    int32_t band_width;
    int32_t band_height;
    int32_t block_width;
    int32_t block_height;
    int32_t alignment;          /* carried unchanged */
    double block_origin_x;
    double block_origin_y;
    int32_t raster_id;
    int32_t rastercolumn_id;
    VX_ENVELOPE extent;
    char name[64];
    void* statistics;           /* band statistics object or null; owned */
    void* colormap;             /* band colour map object or null; owned */
    int32_t reserved;           /* carried unchanged */
    void* mask;                 /* raster mask bitmap or null; owned */
} VX_RASBANDINFO;

/* A raster. */
typedef struct VX_RASTERINFO {
    char tag[4];
    int32_t raster_id;
    int32_t rastercolumn_id;
    char description[64];
} VX_RASTERINFO;

/* Callback through which a program hands raster pixels to the client's tile loader. */
typedef int32_t (*VX_RASTER_DATA_CALLBACK)(void* user_data, void** data, int32_t* data_length,
                                           void** mask, int32_t* mask_length);

/* The raster value of a row. The fields the server reads carry their names; the client's own
   words keep their place so the record travels as it stands. */
typedef struct VX_RASTERATTR {
    char tag[4];
    int32_t first_word;         /* nonzero in a value that is written */
    int32_t mosaic;
    int32_t raster_id;
    int32_t rastercolumn_id;
    VX_RASTER_DATA_CALLBACK data_callback;
    void* user_data;
    int32_t tile_mode;          /* the callback delivers ready-made tiles */
    int32_t client_word_32;
    int32_t block_width;
    int32_t block_height;
    int32_t image_width;
    int32_t image_height;
    int32_t band_count;
    int32_t pixel_type;
    int32_t compression_type;
    int32_t pyramid_levels;
    int32_t pyramid_flag;
    int32_t client_word_72;
    int32_t rebuild_pyramids;
    int32_t colormap_length;
    uint8_t* colormap_data;     /* filled by the receiver; owned by the record */
    int32_t interpolation;
    void* connection;           /* the client's connection; borrowed */
    int32_t client_word_96;
    int32_t update_switch;
    int32_t* band_list;         /* band_count values; not transmitted; owned */
    int32_t client_word_108;
    VX_ENVELOPE extent;
    uint8_t client_bytes_144[16];
} VX_RASTERATTR;

/* The raster constraint of a tile query. */
typedef struct VX_RASCONSTRAINT {
    char tag[4];
    int32_t level_of_detail;
    int32_t num_bands;
    int32_t* band_numbers;      /* num_bands sequence numbers; owned (VXS_rasconstraint_free) */
    int32_t area_flag;          /* the tile window below is meaningful */
    int32_t min_column;
    int32_t min_row;
    int32_t max_column;
    int32_t max_row;
    int32_t interleave;
} VX_RASCONSTRAINT;

/* ---------------------------------------------------------------------------------------------
 * Statistics
 * ------------------------------------------------------------------------------------------- */

typedef struct VX_LAYER_STATS {
    int32_t layer_id;
    int32_t NILs;
    int32_t POINTs;
    int32_t MultiPOINTs;
    int32_t LINEs;
    int32_t MultiLINEs;
    int32_t SIMPLE_LINEs;
    int32_t MultiSIMPLE_LINEs;
    int32_t AREAs;
    int32_t MultiAREAs;
    int32_t TotalFeatures;
    VX_ENVELOPE bounds;
    int32_t lastModified;
    int32_t minFid;
    int32_t maxFid;
    int32_t minPoints;
    int32_t maxPoints;
    double minArea;
    double maxArea;
    double minLength;
    double maxLength;
    double averagePoints;
    double averageArea;
    double averageLength;
} VX_LAYER_STATS;

/* One distinct value of a statistics list and the number of rows holding it. */
typedef struct VX_STATS_VALUE {
    int32_t occurrences;
    union {
        int32_t ival;
        double dval;
        char* sval;             /* a buffer of width + 1 characters (see VX_STATS_DISTINCT) */
        struct tm tval;
    } value;
} VX_STATS_VALUE;

/* Distinct values of a column: value_type 2 integer, 4 double, 5 string, 7 date. The client
 * hands out the strings of a list in one block that starts at the first value's slot; the
 * database layer keeps them in blocks of 50: value 0, 50, 100, ... holds the address of its
 * block, which its owner frees. */
typedef struct VX_STATS_DISTINCT {
    int32_t num_values;
    int32_t value_type;
    VX_STATS_VALUE* values;
} VX_STATS_DISTINCT;

/* Statistics of a column over a query's rows. */
typedef struct VX_STATS {
    int32_t count;
    double min;
    double average;
    double max;
    double std_dev;
    VX_STATS_DISTINCT* distinct; /* or null */
} VX_STATS;

/* One grid level of the spatial-index statistics. */
typedef struct VX_GRID_STATS {
    int32_t features;
    int32_t indexRecords;
    int32_t groupCounts[8];
    int32_t maxFPG;
    int32_t gridCells;
    int32_t featuresInside1;
} VX_GRID_STATS;

#define VX_SI_STATS_GRIDS 3

typedef struct VX_SI_STATS {
    char table[226];
    char column[32];
    int32_t nGrids;
    VX_GRID_STATS grids[VX_SI_STATS_GRIDS];
} VX_SI_STATS;

/* ---------------------------------------------------------------------------------------------
 * Descriptions of columns, indexes, inputs, filters and queries
 * ------------------------------------------------------------------------------------------- */

/* A column of a table or query. */
typedef struct VX_COLUMN_DEF {
    char column_name[32];
    int32_t zyl_type;           /* 1 small integer ... 8 shape, 9 raster */
    int32_t size;
    int16_t decimal_digits;
    int32_t nulls_allowed;
    int16_t row_id_type;
} VX_COLUMN_DEF;

/* A binary (blob) value: its length and its bytes. Who owns blob_buffer is said where the
 * record is used. */
typedef struct VX_BLOB_INFO {
    int32_t blob_length;
    char* blob_buffer;
} VX_BLOB_INFO;

/* An index definition. */
typedef struct VX_INDEX_DEF {
    int16_t num_columns;
    char** column_names;        /* num_columns names; owned */
    char index_name[32];
    int32_t unique;
    int32_t* ascending;         /* num_columns flags; owned */
} VX_INDEX_DEF;

/* One input of a server-side plug-in. */
typedef struct VX_INPUT_DESC {
    int32_t zyl_type;
    int32_t size;
} VX_INPUT_DESC;

/* A spatial filter of a query. */
typedef struct VX_FILTER {
    char table[226];
    char column[32];
    int32_t filter_type;        /* VX_SHAPE_FILTER or VX_ID_FILTER (vx_constants.h) */
    union {
        VX_SHAPE shape;         /* shape filter */
        int32_t id;             /* id filter: the row id */
    } filter;
    char id_table[226];         /* table of an id filter */
    int32_t method;             /* SM_ENVP ... SM_CBM */
    int32_t truth;              /* 1 must pass, 0 must not pass */
    char* pattern;              /* relation-pattern text of an SM_CBM filter */
    void* compiled_pattern;     /* compiled by the client; never transmitted */
} VX_FILTER;

/* Tables and where clause of a query. */
typedef struct VX_SQL_CONSTRUCT {
    int32_t num_tables;
    char** tables;              /* num_tables names in one block with their slots */
    char* where;                /* where clause or null */
} VX_SQL_CONSTRUCT;

/* Query information ("QuE" while valid). */
typedef struct VX_QUERYINFO {
    char tag[4];
    int32_t num_columns;
    char** columns;
    VX_SQL_CONSTRUCT* construct;
    int32_t query_type;
    char* by_clause;
    int32_t num_hints;
    char** hints;
    char* logfile;
    int32_t entity_type;        /* eflags mask, 0 for none */
} VX_QUERYINFO;

#ifdef __cplusplus
}
#endif

#endif /* ZYL_RECORDS_H */
