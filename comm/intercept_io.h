/*
 * comm/intercept_io.h
 *    The traffic interception log of a channel: the log file a channel opens when the process
 *    asks for one, and the readable entry of every command code and typed value that passes.
 *
 * INTERFACE ROUTINES
 *    INTERCEPT_open             - opens the next numbered log file named by ZYLINTERCEPTLOC
 *    INTERCEPT_close            - closes a channel's log, turning the process-wide switches off
 *    INTERCEPT_describe_channel - the block naming the channel's kind, written after opening
 *    INTERCEPT_log_command      - the entry of a command code
 *    INTERCEPT_log_entry        - the entry of a typed value, by its kind
 *    INTERCEPT_log_blob_segment - the entry of a blob segment with its last-segment flag
 *
 * NOTES
 *    Switching on. ZYLINTERCEPTLOC names the log: a directory (which must exist) and a base
 *    name, split at the last '/'; without a '/' the directory is "./". Each opening appends the
 *    next free number to the base name ("net.001", "net.042", "net.1000": one more than the
 *    largest number among the directory's "<base>.<digits>..." names), so no earlier file is
 *    overwritten. ZYLINTERCEPT chooses the mode, by letters in any case: C commands, R reads,
 *    W writes, T time stamps (a lower-case t stamps minutes and seconds only), F flush after each
 *    entry; other letters are ignored. Unset or empty it means CRW; without any of R, W and C,
 *    C is added. The file is created readable by its owner only (0600) and is never truncated.
 *
 *    Process-wide state: the time-stamp switch, the flush switch and the time format are set by
 *    the most recent INTERCEPT_open and turned off by any INTERCEPT_close; entries follow these
 *    switches, not the channel's T and F bits. They are atomics, so channels on different
 *    threads may open, close and log at the same time; the entries of one channel come from the
 *    one thread that uses it.
 *
 *    Entries. Every head line starts with the prefix "[W]" or "[R]" ("[W 07:13:02]" with time
 *    stamps); records follow as the dumps of comm/zyllist.h, indented by one tab; byte buffers
 *    show their first 25 bytes in hexadecimal. The channel decides whether an entry is written
 *    (its mode bits); these routines write it.
 *
 *    What is never logged: the log belongs to a channel (CHANLSYS) and sees only the values of
 *    the typed channel operations. Passwords never travel through them: the start values go
 *    over the local pipes (local_io), and the listener's connect request and administration
 *    dialogues (scrambled passwords included) run on a bare XDR record stream without a channel.
 *    Code that sends a secret must keep it so.
 *
 *    Write errors on the log file are not checked.
 */
#ifndef COMM_INTERCEPT_IO_H
#define COMM_INTERCEPT_IO_H

#include <stdint.h>
#include <stdio.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Bits of a channel's log mode (INTERCEPT_MODE). */
typedef uint16_t INTERCEPT_MODE;
#define INTERCEPT_READ 0x01
#define INTERCEPT_WRITE 0x02
#define INTERCEPT_COMMAND 0x04
#define INTERCEPT_TIME 0x08
#define INTERCEPT_FLUSH 0x10

/* Bytes of the path buffer of INTERCEPT_open (a path of at most 511 characters), and the
 * longest file name (base name, dot and number) that it forms. */
#define INTERCEPT_PATH_SIZE 512
#define INTERCEPT_FILE_NAME_MAX 127

/* The logged value kinds, one per typed channel operation (blob segments have their own writer);
 * what value points at is given with each, and count is the element count of arrays and lists. */
typedef enum INTERCEPT_VALUE {
    INTERCEPT_LONG,                 /* const int32_t* */
    INTERCEPT_ULONG,                /* const uint32_t* */
    INTERCEPT_SHORT,                /* const int16_t* */
    INTERCEPT_FLOAT,                /* const float* */
    INTERCEPT_LFLOAT,               /* const double* */
    INTERCEPT_SHORT_ARRAY,          /* const int16_t[count] */
    INTERCEPT_FID_ARRAY,            /* const int32_t[count] */
    INTERCEPT_LFLOAT_ARRAY,         /* const double[count] */
    INTERCEPT_STRING,               /* const char* */
    INTERCEPT_DYNAMIC_STRING,       /* const char*, may be null */
    INTERCEPT_DATE,                 /* const struct tm* */
    INTERCEPT_BLOCK,                /* count bytes */
    INTERCEPT_BLOB_END,             /* const int32_t* flush flag; count: the blob's total length */
    INTERCEPT_ENVELOPE,             /* const ENVELOPE* (system units) */
    INTERCEPT_POINT3D,              /* const POINT3D* */
    INTERCEPT_COMPRESSED_FEATURE,   /* const FEATURE_STRUCT* with its compressed buffer */
    INTERCEPT_FEATURE,              /* const FEATURE_STRUCT* */
    INTERCEPT_LAYER,                /* const LAYER* */
    INTERCEPT_LAYER_LIST,           /* const LAYER[count] */
    INTERCEPT_COORDREF,             /* const COORDREF* */
    INTERCEPT_RELEASE,              /* const VX_RELEASE* */
    INTERCEPT_SQL_CONSTRUCT,        /* const VX_SQL_CONSTRUCT* */
    INTERCEPT_COLUMN_DEFS,          /* const VX_COLUMN_DEF[count] */
    INTERCEPT_FILTERS,              /* const VX_FILTER[count] */
    INTERCEPT_QUERY_INFO,           /* const VX_QUERYINFO* */
    INTERCEPT_SI_STATS,             /* const VX_SI_STATS* */
    INTERCEPT_LAYER_STATS,          /* const VX_LAYER_STATS* */
    INTERCEPT_LAYER_LOCKS,          /* const VX_LAYER_LOCKS[count] */
    INTERCEPT_METADATA,             /* const VX_METADATA* */
    INTERCEPT_METADATA_LIST,        /* const VX_METADATA[count] */
    INTERCEPT_REGISTRATION,         /* const REGISTRATION* */
    INTERCEPT_REGISTRATION_LIST,    /* const REGISTRATION[count] */
    INTERCEPT_RASTER_COLUMN,        /* const VX_RASCOLINFO* */
    INTERCEPT_RASTER_COLUMN_LIST,   /* const VX_RASCOLINFO[count] */
    INTERCEPT_RASTER_BAND,          /* const VX_RASBANDINFO* */
    INTERCEPT_RASTER_BAND_LIST,     /* const VX_RASBANDINFO[count] */
    INTERCEPT_RASTER,               /* const VX_RASTERINFO* */
    INTERCEPT_RASTER_CONSTRAINT,    /* const VX_RASCONSTRAINT* */
    INTERCEPT_STATE,                /* const STATE* */
    INTERCEPT_STATE_LIST,           /* const STATE[count] */
    INTERCEPT_VERSION,              /* const VERSION* */
    INTERCEPT_VERSION_LIST,         /* const VERSION[count] */
    INTERCEPT_INPUT_DESCS,          /* const VX_INPUT_DESC[count] */
    INTERCEPT_LOGFILE,              /* const LOGFILE* */
    INTERCEPT_LOGFILE_LIST,         /* const LOGFILE[count] */
    INTERCEPT_INDEX_DEFS,           /* const VX_INDEX_DEF[count] */
    INTERCEPT_TABLE_LOCKS,          /* const VX_TABLE_LOCK[count] */
    INTERCEPT_SPATIALREF,           /* const VX_SPATIALREF* */
    INTERCEPT_SPATIALREF_LIST,      /* const VX_SPATIALREF[count] */
    INTERCEPT_LOCATOR,              /* const VX_LOCATORINFO* */
    INTERCEPT_LOCATOR_LIST,         /* const VX_LOCATORINFO[count] */
    INTERCEPT_OBJECT_LOCKS,         /* const VX_OBJECTLOCKINFO[count] */
    INTERCEPT_VERSION_LOCKS,        /* const VX_VERSION_LOCK[count] */
    INTERCEPT_OBJECT_LOCK           /* const VX_OBJECTLOCKINFO* (one lock; count ignored) */
} INTERCEPT_VALUE;

/*
 * INTERCEPT_open
 *    Called by CH_create. Sets *file to the open log or null, *mode to its bits or 0, and path
 *    (INTERCEPT_PATH_SIZE bytes) to the path of the file it tried to open (empty until one is
 *    formed); writes the log's header. Returns 0 when a log was opened or logging is off (no
 *    ZYLINTERCEPTLOC; an empty one is reported on standard error), -1 when opening failed: the
 *    directory is missing or not a directory, no next number exists, the names are too long, or
 *    the file cannot be opened; each with its message on standard error. The caller closes the
 *    file with INTERCEPT_close.
 */
ZYLSHARED_API int32_t INTERCEPT_open(FILE** file,           /* out: the log or null */
                                     INTERCEPT_MODE* mode,  /* out: the mode bits or 0 */
                                     char* path);           /* out: the path tried */

/* Called by CH_destroy: turns the process-wide time-stamp and flush switches off, closes *file
 * (null is ignored) and sets it to null. */
ZYLSHARED_API void INTERCEPT_close(FILE** file);

/* The "Additional Information:" block that names the channel's kind (0 to 3). */
ZYLSHARED_API void INTERCEPT_describe_channel(FILE* file, int32_t kind);

/* A line of 40 '=' and the command's name ("Invalid_Command_Code <code>" outside 0 to 217);
 * letter is "W" or "R". */
ZYLSHARED_API void INTERCEPT_log_command(FILE* file, int32_t code, const char* letter);

/* The entry of one typed value of the given kind (see INTERCEPT_VALUE for what value points
 * at); letter is "W" or "R". A null value writes the head line alone. */
ZYLSHARED_API void INTERCEPT_log_entry(FILE* file, const char* letter, INTERCEPT_VALUE kind,
                                       const void* value, int32_t count);

/* The entry of a blob segment: its first 25 bytes and whether it is the last one. */
ZYLSHARED_API void INTERCEPT_log_blob_segment(FILE* file, const char* letter, const void* data,
                                              int32_t length, int32_t last);

ZYL_END_DECLS

#endif /* COMM_INTERCEPT_IO_H */
