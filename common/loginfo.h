/*
 * common/loginfo.h
 *    The logfile-information object: a tagged LOGFILE record that describes a named set of row
 *    ids or feature ids, with its creation, check, copy, getters and setters.
 *
 * INTERFACE ROUTINES
 *    VXS_loginfo_create             - new zero-filled object tagged "LoG"
 *    VXS_loginfo_free               - retags "gOl" and frees
 *    VXS_loginfo_duplicate          - copies one valid object over another
 *    VXS_loginfo_get_id             - logfile id
 *    VXS_loginfo_get_name           - logfile name
 *    VXS_loginfo_set_name
 *    VXS_loginfo_get_target_object  - target kind (1 table, 2 layer), table and spatial column
 *    VXS_loginfo_set_target_object
 *    VXS_loginfo_get_persistence    - 1 persistent, 2 not
 *    VXS_loginfo_set_persistence
 *
 * NOTES
 *    flags: 1 persistent, 2 the target is a table, 4 the target is a layer (feature ids of its
 *    spatial column). Every routine but create and free returns -249 for a missing object or one
 *    whose tag is not "LoG", then -65 for a missing pointer argument. Setters refuse texts longer
 *    than their fields (logfile and table name 225, spatial column 31 characters) with -66 and
 *    leave the object unchanged. Getters copy into caller buffers of the field widths (226, 226,
 *    32 bytes).
 */
#ifndef COMMON_LOGINFO_H
#define COMMON_LOGINFO_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_records.h"

#define VX_LOGFILE_PERSISTENT 1
#define VX_LOGFILE_TARGET_TABLE 2
#define VX_LOGFILE_TARGET_LAYER 4

ZYL_BEGIN_DECLS

/* A new zero-filled object tagged "LoG"; -65 without out pointer, -999 without memory.
 * Caller frees with VXS_loginfo_free. */
ZYLSHARED_API int32_t VXS_loginfo_create(LOGFILE** loginfo);

/* Retags the object "gOl" and frees it; NULL is ignored. */
ZYLSHARED_API void VXS_loginfo_free(LOGFILE* loginfo);

/* Copies the whole source record over the target; -249 unless both are valid. */
ZYLSHARED_API int32_t VXS_loginfo_duplicate(const LOGFILE* source, LOGFILE* target);

ZYLSHARED_API int32_t VXS_loginfo_get_id(const LOGFILE* loginfo, int32_t* logfile_id);

/* Copies the logfile name into name (226 bytes). */
ZYLSHARED_API int32_t VXS_loginfo_get_name(const LOGFILE* loginfo, char* name);

/* Stores name (at most 225 characters, else -66). */
ZYLSHARED_API int32_t VXS_loginfo_set_name(LOGFILE* loginfo, const char* name);

/* Target kind 2 (layer) when flag 4 is set, else 1 (table); copies the table name (226 bytes)
 * and the spatial column (32 bytes). */
ZYLSHARED_API int32_t VXS_loginfo_get_target_object(const LOGFILE* loginfo, int32_t* target_type,
                                                    char* table_name, char* spatial_column);

/* Sets the target: kind 1 a table (the column is emptied), kind 2 a layer whose spatial column
 * must be given and not empty (-66). -65 for a kind other than 1 and 2 or a missing table; -66 for
 * a table over 225 or a column over 31 characters. The persistence bit is kept. */
ZYLSHARED_API int32_t VXS_loginfo_set_target_object(LOGFILE* loginfo, int32_t target_type,
                                                    const char* table_name,
                                                    const char* spatial_column);

/* 1 when the logfile is persistent, else 2. */
ZYLSHARED_API int32_t VXS_loginfo_get_persistence(const LOGFILE* loginfo, int32_t* persistence);

/* 1 makes the logfile persistent; 2 keeps only the target bits; any other value -66. */
ZYLSHARED_API int32_t VXS_loginfo_set_persistence(LOGFILE* loginfo, int32_t persistence);

ZYL_END_DECLS

#endif /* COMMON_LOGINFO_H */
