/*
 * comm/zyl_xdr.h
 *    The XDR filters of every record that crosses a channel of kind CH_XDR: one routine per
 *    record that encodes or decodes it, as the XDR stream it is given says.
 *
 * INTERFACE ROUTINES
 *    xdr_const_char                       - one character as an XDR int (sign-extended)
 *    xdr_ENVELOPE, xdr_POINT, xdr_POINT3D, xdr_VX_ENVELOPE, xdr_VX_DATE, xdr_RELEASE
 *                                         - small values
 *    xdr_COORDREF, xdr_COORDREF_30        - coordinate reference, current and older form
 *    xdr_FEATURE_STRUCT                   - the fixed part of a shape
 *    xdr_FEATURE_XYPTS, xdr_FEATURE_ZPTS, xdr_FEATURE_MVALS
 *                                         - a shape's points, Z values and measures
 *    xdr_VX_SPATIALREF                    - spatial reference with its coordinate reference
 *    xdr_LAYER, xdr_LAYER_30              - layer record, current and older-generation form
 *    xdr_REGISTRATION, xdr_STATE, xdr_VERSION, xdr_LOGFILE, xdr_VX_METADATAINFO
 *                                         - catalogue records
 *    xdr_VX_RASCOLINFO, xdr_VX_RASBANDINFO, xdr_VX_RASTERINFO, xdr_VX_RASTERATTR
 *                                         - raster records
 *    xdr_VX_OBJECT_LOCK, xdr_VX_LAYER_LOCKS, xdr_VX_TABLE_LOCK, xdr_VX_VERSION_LOCK
 *                                         - lock records
 *    xdr_LAYER_STATS, xdr_S_INDEX_STATS, xdr_VX_GRID_STATS
 *                                         - statistics
 *    xdr_VX_INSTANCE_CONFIG, xdr_VX_INSTANCE_CONFIG_801, xdr_VX_INSTANCE_CONFIG_30,
 *    xdr_VX_INSTANCE_STATUS, xdr_VX_INSTANCE_USER, xdr_VX_INSTANCE_STATS, xdr_VX_INSTANCE_LOCK,
 *    xdr_VX_INSTANCE_STATE_LOCK, xdr_VX_INSTANCE_TABLE_LOCK, xdr_VX_INSTANCE_VERSION_LOCK
 *                                         - listener records
 *    xdr_MESSAGE, xdr_REQUEST             - message and request records (no user yet)
 *    XDR_code_text                        - a fixed text field as a bounded XDR string
 *    XDR_code_feature_struct              - the fixed part of a shape, references apart
 *
 * NOTES
 *    Every filter has the form filter(stream, record), returns 1 when the whole record was coded
 *    and 0 at the first field that failed (fields coded before keep their new values), and frees
 *    nothing: a stream in XDR_FREE mode codes nothing and succeeds.
 *
 *    Widths. Every 32-bit field goes through xdr_int or xdr_u_int on an int32: the dependency's
 *    xdr_long works on this build's 8-byte long. xdr_short carries an int16 as 4 bytes,
 *    sign-extended; the decoder keeps the low 16 bits. xdr_double is 8 bytes, most significant
 *    word first. Everything is big-endian, in units of 4 bytes.
 *
 *    Texts. A text field of n bytes travels as an XDR string (uint32 length, the bytes, zero
 *    padding to 4): the encoder refuses a text longer than the field's wire bound or not
 *    terminated within its field; the decoder refuses a length above the bound or above n - 1,
 *    so nothing is ever written past the field. Example: "ab" is 00 00 00 02 61 62 00 00.
 *
 *    Dates of records travel as int32 seconds since 1970; dates of rows (xdr_VX_DATE) as the
 *    nine int fields of struct tm, seconds first.
 *
 *    Bounds. Counts and lengths that arrive from the peer are capped by the XDR_MAX_... limits
 *    below before anything is allocated; the wire maxima of the lists are among them.
 */
#ifndef COMM_ZYL_XDR_H
#define COMM_ZYL_XDR_H

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "zyl_export.h"
#include "zyl_records.h"
#include "vx_instance.h"

ZYL_BEGIN_DECLS

/* ---- Limits of what a reader accepts from the peer -----------------------------------------
 * The first group are the wire maxima of the lists; the second caps counts and lengths that the
 * wire leaves unbounded, before anything is allocated for them. */
/* Layers, registrations, states, versions, logfiles, spatial references, metadata, raster
   columns. */
#define XDR_MAX_CATALOGUE_LIST   5000
#define XDR_MAX_RASTER_BAND_LIST 20000 /* raster bands */
#define XDR_MAX_LOCK_LIST        10000 /* layer, table, version and object locks */
#define XDR_MAX_FID_ARRAY        32000 /* feature ids */
#define XDR_MAX_STRING           4096  /* bounded strings of the socket and memory operations */

#define XDR_MAX_LOCATOR_LIST       5000 /* locators in one list */
#define XDR_MAX_LOCATOR_PROPERTIES 5000 /* properties of one locator */
#define XDR_MAX_COORDSYS_TEXT      1024 /* coordinate-system description of a reference */
#define XDR_MAX_DYNAMIC_STRING     (16 * 1024 * 1024) /* dynamic strings, texts of a query */
#define XDR_MAX_TABLES             4096               /* table names of a construct or query */
#define XDR_MAX_QUERY_COLUMNS      4096               /* column names of a query */
#define XDR_MAX_HINTS              4096               /* hints of a query */
#define XDR_MAX_STREAM_COLUMNS     256                /* columns of a row in an XDR stream buffer */
#define XDR_MAX_RASTER_BANDS       20000              /* band numbers of a raster constraint */
#define XDR_MAX_LINEAGE_BYTES      (16 * 1024 * 1024) /* encoded lineage of one state */
#define XDR_MAX_FEATURE_BYTES      (256 * 1024 * 1024) /* compressed feature of one shape */
#define XDR_MAX_FEATURE_POINTS     (1 << 27)           /* points of one shape */

/* The listener records (VX_INSTANCE_...) are public: include/vx_instance.h. */

/* Records with filters and socket operations but no sender or receiver in the system. */
typedef struct MESSAGE {
    int32_t code;
    char text[513];
} MESSAGE;

typedef struct REQUEST {
    int32_t request_id;
    char name[65];
    char strings[4][33];
    char code[11];
    int32_t values[5];
} REQUEST;

/* ---- Texts ---------------------------------------------------------------------------------- */

/*
 * XDR_code_text
 *    A text field of field_size bytes as an XDR string of at most bound characters (the notes
 *    above). 1 when coded, 0 when refused or when the stream fails.
 */
ZYLSHARED_API bool_t XDR_code_text(XDR* xdrs,        /* the stream; its operation decides */
                                   char* field,      /* the text field */
                                   u_int field_size, /* bytes of the field, at least 1 */
                                   u_int bound);     /* the wire bound of the string */

/* ---- Small values ---------------------------------------------------------------------------- */

/* One character as an XDR int holding its byte value sign-extended (0xE9 is FF FF FF E9); the
   decoder keeps the low byte. */
ZYLSHARED_API bool_t xdr_const_char(XDR* xdrs, char* character);

/* minx, miny, maxx, maxy, each int32. */
ZYLSHARED_API bool_t xdr_ENVELOPE(XDR* xdrs, ENVELOPE* envelope);
/* x, y, z, each int32. */
ZYLSHARED_API bool_t xdr_POINT3D(XDR* xdrs, POINT3D* point);
/* minx, miny, maxx, maxy, each double. */
ZYLSHARED_API bool_t xdr_VX_ENVELOPE(XDR* xdrs, VX_ENVELOPE* envelope);
/* The nine int fields of the broken-down time, seconds first (36 bytes). */
ZYLSHARED_API bool_t xdr_VX_DATE(XDR* xdrs, struct tm* date);
/* major, minor, bug, the description, release. With major 4 or more (the encoder's own, the
   decoder's just decoded) the description is a string of at most 95 characters; with 3 or less
   64 characters, each by xdr_const_char (256 bytes). */
ZYLSHARED_API bool_t xdr_RELEASE(XDR* xdrs, VX_RELEASE* release);

/* ---- Shapes and coordinate references --------------------------------------------------------
 * Shape: the fixed part (leading word, fid, numofpts, entity, envelope, Z and measure ranges,
 * area, length, the sender's 32-bit points reference and three presence flags: Z values,
 * measures, coordinate reference), then wherever points travel: numofpts points (x, y), the Z
 * values when flagged, the measures when flagged. */

ZYLSHARED_API bool_t xdr_POINT(XDR* xdrs, POINT* point);

/* The thirteen doubles grouped by kind (four origins, three units, three rounds, three half
   units), the description's length n (0 without text) and, when n > 0, the text (at most
   XDR_MAX_COORDSYS_TEXT characters); xdr_COORDREF adds the spatial reference id. The decoder
   resizes the reference's text to n + 1 bytes (realloc; failure fails the filter) and with
   n = 0 leaves the text as it was. The activity word and the coordinate system stay. */
ZYLSHARED_API bool_t xdr_COORDREF_30(XDR* xdrs, COORDREF* coordref);
ZYLSHARED_API bool_t xdr_COORDREF(XDR* xdrs, COORDREF* coordref);

/* What the fixed part of a shape carries in place of the record's pointers. */
typedef struct XDR_FEATURE_REFS {
    uint32_t points;       /* the sender's points reference (low 32 bits); never followed */
    uint32_t has_z;        /* 1 when Z values follow the points */
    uint32_t has_measures; /* 1 when measures follow */
    uint32_t has_coordref; /* 1 when the sender's shape has a coordinate reference */
} XDR_FEATURE_REFS;

/* The fixed part of a shape with its four references kept apart: encoding takes them from the
   shape (refs may be null), decoding leaves the shape's pointers alone and puts the received
   values into *refs. */
ZYLSHARED_API bool_t XDR_code_feature_struct(XDR* xdrs, FEATURE_STRUCT* shape,
                                             XDR_FEATURE_REFS* refs);
/* The same fixed part as one filter: decoding stores the received values into the shape's
   points, Z, measures and coordinate-reference fields (0 or 1 for the flags), which are then
   no pointers at all; the caller must put its own pointers back before anything uses them. */
ZYLSHARED_API bool_t xdr_FEATURE_STRUCT(XDR* xdrs, FEATURE_STRUCT* shape);
/* count points, Z values, measures (no count on the wire; count at most
   XDR_MAX_FEATURE_POINTS). Without an array, Z values and measures go through a scratch array
   (decoded values dropped). */
ZYLSHARED_API bool_t xdr_FEATURE_XYPTS(XDR* xdrs, POINT* points, int32_t count);
ZYLSHARED_API bool_t xdr_FEATURE_ZPTS(XDR* xdrs, int32_t* z, int32_t count);
ZYLSHARED_API bool_t xdr_FEATURE_MVALS(XDR* xdrs, int32_t* measures, int32_t count);

/* ---- Catalogue records ----------------------------------------------------------------------- */

/* Layer fields 1 to 17 (tag and coordinate reference not coded; the reference travels behind
   the layer). xdr_LAYER adds the layer mask and the base layer id. */
ZYLSHARED_API bool_t xdr_LAYER_30(XDR* xdrs, LAYER* layer);
ZYLSHARED_API bool_t xdr_LAYER(XDR* xdrs, LAYER* layer);
ZYLSHARED_API bool_t xdr_REGISTRATION(XDR* xdrs, REGISTRATION* registration);
/* The lineage buffer is not coded (the state operations send it behind the records). */
ZYLSHARED_API bool_t xdr_STATE(XDR* xdrs, STATE* state);
ZYLSHARED_API bool_t xdr_VERSION(XDR* xdrs, VERSION* version);
/* The logfile's fields, then its registration. */
ZYLSHARED_API bool_t xdr_LOGFILE(XDR* xdrs, LOGFILE* logfile);
ZYLSHARED_API bool_t xdr_VX_METADATAINFO(XDR* xdrs, VX_METADATA* metadata);
/* srid, description, authority name and srid, then the record's coordinate reference
   (xdr_COORDREF) into the object the record holds: the decoder needs one. */
ZYLSHARED_API bool_t xdr_VX_SPATIALREF(XDR* xdrs, VX_SPATIALREF* spatialref);

/* ---- Raster records -------------------------------------------------------------------------- */

/* The coordinate reference is not coded. The database name is encoded as length 32 and the
   whole 32-byte field; the decoder keeps the text before the first zero byte (at most 31
   characters). */
ZYLSHARED_API bool_t xdr_VX_RASCOLINFO(XDR* xdrs, VX_RASCOLINFO* rastercolumn);
/* After decoding the statistics, colour map and mask references are null (not freed: they
   travel separately and their owner frees them). */
ZYLSHARED_API bool_t xdr_VX_RASBANDINFO(XDR* xdrs, VX_RASBANDINFO* rasterband);
ZYLSHARED_API bool_t xdr_VX_RASTERINFO(XDR* xdrs, VX_RASTERINFO* raster);
/* The 17 words that travel, in their wire order; the pointers and the client's own words stay. */
ZYLSHARED_API bool_t xdr_VX_RASTERATTR(XDR* xdrs, VX_RASTERATTR* rasterattr);

/* ---- Locks ------------------------------------------------------------------------------------
 */

ZYLSHARED_API bool_t xdr_VX_OBJECT_LOCK(XDR* xdrs, VX_OBJECTLOCKINFO* lock);
ZYLSHARED_API bool_t xdr_VX_LAYER_LOCKS(XDR* xdrs, VX_LAYER_LOCKS* lock);
ZYLSHARED_API bool_t xdr_VX_TABLE_LOCK(XDR* xdrs, VX_TABLE_LOCK* lock);
ZYLSHARED_API bool_t xdr_VX_VERSION_LOCK(XDR* xdrs, VX_VERSION_LOCK* lock);

/* ---- Statistics ------------------------------------------------------------------------------ */

ZYLSHARED_API bool_t xdr_LAYER_STATS(XDR* xdrs, VX_LAYER_STATS* stats);
/* Thirteen int32. */
ZYLSHARED_API bool_t xdr_VX_GRID_STATS(XDR* xdrs, VX_GRID_STATS* grid);
/* table, column, nGrids, then always three grid records whatever nGrids says. */
ZYLSHARED_API bool_t xdr_S_INDEX_STATS(XDR* xdrs, VX_SI_STATS* stats);

/* ---- Listener records ------------------------------------------------------------------------ */

/* Three layouts: the oldest is a subset; 8.0.1 has every field but read_only; the current adds
   read_only. A decoder of an older layout leaves the fields its layout lacks as they were. */
ZYLSHARED_API bool_t xdr_VX_INSTANCE_CONFIG(XDR* xdrs, VX_INSTANCE_CONFIG* config);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_CONFIG_801(XDR* xdrs, VX_INSTANCE_CONFIG* config);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_CONFIG_30(XDR* xdrs, VX_INSTANCE_CONFIG* config);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_STATUS(XDR* xdrs, VX_INSTANCE_STATUS* status);
/* The three texts have the bound 512 on the wire but hold 32 characters: longer ones are
   refused. */
ZYLSHARED_API bool_t xdr_VX_INSTANCE_USER(XDR* xdrs, VX_INSTANCE_USER* user);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_STATS(XDR* xdrs, VX_INSTANCE_STATS* stats);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_LOCK(XDR* xdrs, VX_INSTANCE_LOCK* lock);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_STATE_LOCK(XDR* xdrs, VX_INSTANCE_STATE_LOCK* lock);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_TABLE_LOCK(XDR* xdrs, VX_INSTANCE_TABLE_LOCK* lock);
ZYLSHARED_API bool_t xdr_VX_INSTANCE_VERSION_LOCK(XDR* xdrs, VX_INSTANCE_VERSION_LOCK* lock);

ZYLSHARED_API bool_t xdr_MESSAGE(XDR* xdrs, MESSAGE* message);
ZYLSHARED_API bool_t xdr_REQUEST(XDR* xdrs, REQUEST* request);

ZYL_END_DECLS

#endif /* COMM_ZYL_XDR_H */
