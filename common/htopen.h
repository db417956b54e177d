/*
 * common/htopen.h
 *    Hash file: a small file-backed hash table of fixed-size records (open, settings).
 *
 * INTERFACE ROUTINES
 *    htopen            - open a kept table or create a new one
 *    htopen_temporary  - create a table in a new private temporary file of a directory
 *    htparams          - set the page size and cache pages of tables opened later
 *
 * NOTES
 *    The table is searched with htsearch (common/htsearch.h) and closed with htclose
 *    (common/htclose.h), which frees the handle. A handle is used by one thread at a time.
 */
#ifndef COMMON_HTOPEN_H
#define COMMON_HTOPEN_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct HTABLE HTABLE;  // opaque; defined in common/htable_int.h

// Open flags.
enum {
    HT_EXISTING = 0x2,    // open the existing file and take its table when its header names it
    HT_DUPLICATES = 0x4,  // several records may have the same key
    HT_KEEP = 0x8,        // write the table back and keep the file when closing
    HT_REPLACE = 0x10,    // an insert replaces the record with the same key
};

// Opens or creates the table in file_name (at most 127 characters). The key is the first
// key_length bytes of a record of record_length bytes; a new table gets prime(expected_records)
// slots. Returns the handle (caller frees with htclose), or null when the file cannot be opened
// or created, the arguments are invalid, the header of an existing table gives other key or
// record lengths than these or is inconsistent (errno EINVAL; the file stays as it is), or memory
// runs out. A new file is created with mode 0600 and never through a symbolic link.
HTABLE* htopen(const char* file_name, int32_t flags, int32_t key_length, int32_t record_length,
               int32_t expected_records);

// Creates a new table in a file "zylXXXXXX" made by mkstemp (mode 0600) in directory; the file is
// deleted by htclose unless flags hold HT_KEEP. Null as for htopen.
HTABLE* htopen_temporary(const char* directory, int32_t flags, int32_t key_length,
                         int32_t record_length, int32_t expected_records);

// Sets the process-wide settings for tables opened later: cache pages (default 31) and page size
// in bytes (default 1024); a value of 0 or less means the default. Returns the previous cache
// size in bytes (cache pages times page size, defaults applied).
int32_t htparams(int32_t cache_pages, int32_t page_size);

ZYL_END_DECLS

#endif /* COMMON_HTOPEN_H */
