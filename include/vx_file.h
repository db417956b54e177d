/*
 * include/vx_file.h
 *    Export files: the file-information object VX_FILEINFO, the files it describes, and the
 *    streams that read their rows from a file or write them to one instead of the server.
 *
 * INTERFACE ROUTINES
 *    VX_fileinfo_create, VX_fileinfo_free, VX_fileinfo_duplicate  - life cycle
 *    VX_fileinfo_set_name, _get_name, _set_layerinfo, _get_layerinfo, _set_type, _get_type
 *    VX_file_create, VX_file_open, VX_file_close, VX_file_describe, VX_file_free_descriptions,
 *    VX_file_exist                                                - the file itself
 *    VX_stream_query_from_file, VX_stream_insert_into_file        - streams over a file
 *
 * NOTES
 *    Only the export format (VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT, files ".zyx") is implemented;
 *    shapefiles and coverages give -83. Every fileinfo function but the free needs an open
 *    connection in the process (-5); a handle that is not a live VX_FILEINFO gives -282.
 *
 *    Writing a file: VX_fileinfo_create, _set_name, _set_type(1, letters), _set_layerinfo,
 *    VX_file_create with the column definitions, then on a stream VX_stream_insert_into_file
 *    and VX_stream_execute once per row (values set or bound as for a table), VX_file_close.
 *    Reading: VX_fileinfo_create, _set_name, _set_type(1, ""), VX_file_open, then
 *    VX_stream_query_from_file, VX_stream_execute and VX_stream_fetch until -4, VX_file_close.
 *    A query finds a file column whose name differs only in letter case; an insert needs the
 *    exact name (-38). VX_file_create refuses a name that exists, a file or a link (-281).
 */
#ifndef VX_FILE_H
#define VX_FILE_H

#include <stdint.h>

#include "vx_layer.h"
#include "vx_stream.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT 1
#define VX_FILEINFO_OBJECT_TYPE_SHAPEFILE 2
#define VX_FILEINFO_OBJECT_TYPE_COVERAGE 3
#define VX_FILEINFO_NAME_SIZE 512
#define VX_FILEINFO_FEAT_CLASS_SIZE 128

typedef struct VX_FILEINFO_STRUCT* VX_FILEINFO;

ZYL_BEGIN_DECLS

/* A new file-information object into *fileinfo, freed with VX_fileinfo_free. -65, -12. */
ZYL81_API int32_t VX_fileinfo_create(VX_FILEINFO* fileinfo);
/* Frees the object, closing its file when one is open; NULL does nothing. */
ZYL81_API void VX_fileinfo_free(VX_FILEINFO fileinfo);
/* Makes target a copy of source with its own layer info and columns, and no open file. */
ZYL81_API int32_t VX_fileinfo_duplicate(VX_FILEINFO source, VX_FILEINFO target);
/* The file's name (at most 511 characters, -66). -65 null name. */
ZYL81_API int32_t VX_fileinfo_set_name(VX_FILEINFO fileinfo, const char* name);
/* The file's name into name (VX_FILEINFO_NAME_SIZE bytes). -65 null name. */
ZYL81_API int32_t VX_fileinfo_get_name(VX_FILEINFO fileinfo, char* name);
/* The layer the file describes (copied in; for an export file with entity letters set, its
   shape types become theirs). */
ZYL81_API int32_t VX_fileinfo_set_layerinfo(VX_FILEINFO fileinfo, VX_LAYERINFO layer);
/* Copies the layer the file describes into layer. -65 null layer. */
ZYL81_API int32_t VX_fileinfo_get_layerinfo(VX_FILEINFO fileinfo, VX_LAYERINFO layer);
/* The file type and its entity letters ("npsla3+MAc", at most 127 characters, -66). -160 a
   different type already set; -83 shapefiles and coverages; -283 unknown types. */
ZYL81_API int32_t VX_fileinfo_set_type(VX_FILEINFO fileinfo, int32_t file_type,
                                       const char* feature_class);
/* The file type and its entity letters (feature_class: VX_FILEINFO_FEAT_CLASS_SIZE bytes).
   -65 null feature_class; -83; -283 for an unset or unknown type. */
ZYL81_API int32_t VX_fileinfo_get_type(VX_FILEINFO fileinfo, int32_t* file_type,
                                       char* feature_class);

/* Creates the file with the given columns (or the object's when num_columns is 0) and writes
   everything before its rows. -282 no name; -281 the name exists; -83; -283. */
ZYL81_API int32_t VX_file_create(VX_FILEINFO fileinfo, int16_t num_columns,
                                 const VX_COLUMN_DEF* column_defs);
/* Opens an existing file (the name, else the name with ".zyx") and fills the object from it.
   -280 no file; -283 a file of the older major version 2; -282 another version. */
ZYL81_API int32_t VX_file_open(VX_FILEINFO fileinfo);
/* Closes the object's file; -1 when its last writes could not be stored. */
ZYL81_API int32_t VX_file_close(VX_FILEINFO fileinfo);
/* Copies of the file's column definitions into *column_defs (VX_file_free_descriptions).
   -38 none. */
ZYL81_API int32_t VX_file_describe(VX_FILEINFO fileinfo, int16_t* num_columns,
                                   VX_COLUMN_DEF** column_defs);
/* Frees definitions of VX_file_describe; NULL does nothing. */
ZYL81_API void VX_file_free_descriptions(VX_COLUMN_DEF* column_defs);
/* 1 when the file exists (*status 0), else 0 with *status -280, -282, -83 or -283. */
ZYL81_API int32_t VX_file_exist(VX_FILEINFO fileinfo, int32_t* status);

/* The stream reads the named columns (letter case ignored) of the open file: execute, then
   fetch until -4. -282, -66, -65, -52 a stream in use, -38 an unknown column. */
ZYL81_API int32_t VX_stream_query_from_file(VX_STREAM stream, VX_FILEINFO fileinfo,
                                            int32_t num_columns, const char** column_names);
/* The stream writes rows of the named columns (exact names) to the created file, one a
   VX_stream_execute; file columns not named are written as NULL. -280 no created file. */
ZYL81_API int32_t VX_stream_insert_into_file(VX_STREAM stream, VX_FILEINFO fileinfo,
                                             int32_t num_columns, const char** column_names);

ZYL_END_DECLS

#endif /* VX_FILE_H */
