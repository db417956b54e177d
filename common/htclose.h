/*
 * common/htclose.h
 *    Hash file: close a table, keeping or deleting its file.
 *
 * INTERFACE ROUTINES
 *    htclose   - write back and keep (HT_KEEP) or delete the file; frees the handle
 */
#ifndef COMMON_HTCLOSE_H
#define COMMON_HTCLOSE_H

#include <stdint.h>

#include "common/htopen.h"

ZYL_BEGIN_DECLS

// With HT_KEEP, writes every changed page, every page never written (with empty slots) and the
// header, then closes the file; otherwise closes and deletes the file. Frees the handle (null is
// accepted). Returns 0; -1 when memory or the file fails during the write-back (the handle is
// freed all the same).
int32_t htclose(HTABLE* table);

ZYL_END_DECLS

#endif /* COMMON_HTCLOSE_H */
