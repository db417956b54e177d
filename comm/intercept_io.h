/*
 * comm/intercept_io.h
 *    The traffic log of a channel: the interface through which the channel opens and closes its
 *    log and writes one entry per command and typed value.
 *
 * INTERFACE ROUTINES
 *    INTERCEPT_open        - opens the channel's log when logging is switched on
 *    INTERCEPT_close       - closes a channel's log
 *    INTERCEPT_log_command - the entry of a command code
 *    INTERCEPT_log_entry   - the entry of a typed value
 *    INTERCEPT_describe_channel - the channel description block written after opening
 *
 * NOTES
 *    The log is switched on by ZYLINTERCEPTLOC in the module that writes the log files and the
 *    dumps of the records. This build opens no log yet: INTERCEPT_open reports logging off, and the
 *    channel keeps a null log file, so no entry routine is reached.
 */
#ifndef COMM_INTERCEPT_IO_H
#define COMM_INTERCEPT_IO_H

#include <stdint.h>
#include <stdio.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Bits of a channel's log mode. */
#define INTERCEPT_READ 0x01
#define INTERCEPT_WRITE 0x02
#define INTERCEPT_COMMAND 0x04
#define INTERCEPT_TIME 0x08
#define INTERCEPT_FLUSH 0x10

#define INTERCEPT_PATH_SIZE 512

/* The logged value kinds, one per typed channel operation. */
typedef enum INTERCEPT_VALUE {
    INTERCEPT_LONG,
    INTERCEPT_ULONG,
    INTERCEPT_SHORT,
    INTERCEPT_FLOAT,
    INTERCEPT_LFLOAT,
    INTERCEPT_SHORT_ARRAY,
    INTERCEPT_FID_ARRAY,
    INTERCEPT_LFLOAT_ARRAY,
    INTERCEPT_STRING,
    INTERCEPT_DYNAMIC_STRING,
    INTERCEPT_DATE,
    INTERCEPT_BLOCK,
    INTERCEPT_BLOB_SEGMENT,
    INTERCEPT_BLOB_END,
    INTERCEPT_ENVELOPE,
    INTERCEPT_POINT3D,
    INTERCEPT_COMPRESSED_FEATURE,
    INTERCEPT_FEATURE,
    INTERCEPT_LAYER,
    INTERCEPT_LAYER_LIST,
    INTERCEPT_COORDREF,
    INTERCEPT_RELEASE,
    INTERCEPT_SQL_CONSTRUCT,
    INTERCEPT_COLUMN_DEFS,
    INTERCEPT_FILTERS,
    INTERCEPT_QUERY_INFO,
    INTERCEPT_SI_STATS,
    INTERCEPT_LAYER_STATS,
    INTERCEPT_LAYER_LOCKS,
    INTERCEPT_METADATA,
    INTERCEPT_METADATA_LIST,
    INTERCEPT_REGISTRATION,
    INTERCEPT_REGISTRATION_LIST,
    INTERCEPT_RASTER_COLUMN,
    INTERCEPT_RASTER_COLUMN_LIST,
    INTERCEPT_RASTER_BAND,
    INTERCEPT_RASTER_BAND_LIST,
    INTERCEPT_RASTER,
    INTERCEPT_RASTER_CONSTRAINT,
    INTERCEPT_STATE,
    INTERCEPT_STATE_LIST,
    INTERCEPT_VERSION,
    INTERCEPT_VERSION_LIST,
    INTERCEPT_INPUT_DESCS,
    INTERCEPT_LOGFILE,
    INTERCEPT_LOGFILE_LIST,
    INTERCEPT_INDEX_DEFS,
    INTERCEPT_TABLE_LOCKS,
    INTERCEPT_SPATIALREF,
    INTERCEPT_SPATIALREF_LIST,
    INTERCEPT_LOCATOR,
    INTERCEPT_LOCATOR_LIST,
    INTERCEPT_OBJECT_LOCKS,
    INTERCEPT_VERSION_LOCKS
} INTERCEPT_VALUE;

/* Sets *file to the open log or null, *mode to its bits or 0, and path (INTERCEPT_PATH_SIZE
   bytes) to the file tried (empty until one is formed). 0 when a log was opened or logging is
   off, -1 when opening failed (the channel then works without a log). */
ZYLSHARED_API int32_t INTERCEPT_open(FILE** file, uint16_t* mode, char* path);

/* Closes the log (null is ignored) and sets *file to null. */
ZYLSHARED_API void INTERCEPT_close(FILE** file);

/* The command entry with the direction letter ("W" or "R"). */
ZYLSHARED_API void INTERCEPT_log_command(FILE* file, int32_t code, const char* letter);

/* The entry of one typed value: value points at the value (a record, an array or a text), count
   is the element count for arrays and lists (and the length for blocks and blob segments). */
ZYLSHARED_API void INTERCEPT_log_entry(FILE* file, const char* letter, INTERCEPT_VALUE kind,
                                       const void* value, int32_t count);

/* The "Additional Information:" block naming the channel kind. */
ZYLSHARED_API void INTERCEPT_describe_channel(FILE* file, int32_t kind);

ZYL_END_DECLS

#endif /* COMM_INTERCEPT_IO_H */
