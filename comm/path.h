/*
 * comm/path.h
 *    Joining and splitting file paths held in caller's buffers.
 *
 * INTERFACE ROUTINES
 *    VXS_pathcat - appends a part to a path, with one '/' between them
 *    VXS_dirname - the directory part of a path
 *
 * NOTES
 *    The separator is '/'. Both work in place in the caller's buffers and allocate nothing; the
 *    buffers may overlap the arguments (VXS_dirname(p, p) cuts p down to its directory).
 */
#ifndef COMM_PATH_H
#define COMM_PATH_H

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/*
 * VXS_pathcat
 *    Appends part to the path in the caller's buffer, putting a '/' between them unless the path
 *    already ends with one (or is empty, when the result is part alone). Returns path.
 *    The buffer must have room for the result: strlen(path) + 1 + strlen(part) + 1 bytes.
 *    A NULL path returns NULL; a NULL part appends nothing.
 */
ZYLSHARED_API char* VXS_pathcat(char* path,        /* in/out: NUL-terminated path */
                                const char* part); /* the part to append */

/*
 * VXS_dirname
 *    Writes into out the directory part of path: everything before its last '/', that '/' left
 *    out. A path without a '/' is copied whole; a NULL or empty path gives an empty string.
 *    out must have room for strlen(path) + 1 bytes. Returns out (NULL when out is NULL).
 */
ZYLSHARED_API char* VXS_dirname(const char* path, /* the path to split */
                                char* out);       /* out: the directory part */

ZYL_END_DECLS

#endif /* COMM_PATH_H */
