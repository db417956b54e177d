/*
 * common/temp_io.h
 *    The temporary files of a server: private files with unpredictable names in the server's
 *    temporary directory.
 *
 * INTERFACE ROUTINES
 *    initialize_temporary_files   - the directory and the place for the last error number
 *    open_temporary_file          - create and open a new temporary file
 *    cleanup_temporary_file       - close, delete and free one
 *
 * NOTES
 *    Files are made by mkstemp ("zylXXXXXX", mode 0600), so no other user can read them or
 *    have a file ready under the name. The settings are process-wide.
 */
#ifndef COMMON_TEMP_IO_H
#define COMMON_TEMP_IO_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Remembers the directory (copied) and the place that receives the system error number when a
   temporary file cannot be made (borrowed: it must outlive the later calls; null for none). */
ZYLSHARED_API void initialize_temporary_files(const char* directory, int32_t* error_place);

/* Creates a new file "zylXXXXXX" in the directory, open for reading and writing. 0 with *path
   (malloc'd; freed by cleanup_temporary_file) and *fd; -59 when no name can be made or the file
   cannot be created ("OPEN" and the system message on standard error, *path null, the error
   number stored); -65 for a null pointer. */
ZYLSHARED_API int32_t open_temporary_file(char** path, int* fd);

/* Closes fd (when not negative), deletes the file and frees path (when not null). */
ZYLSHARED_API void cleanup_temporary_file(char* path, int fd);

ZYL_END_DECLS

#endif /* COMMON_TEMP_IO_H */
