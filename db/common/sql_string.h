/*
 * db/common/sql_string.h
 *    SQL_STRING, the appending text buffer in which the database layers build statements.
 *
 * INTERFACE ROUTINES
 *    sql_string_append       - appends one string
 *    sql_string_newline      - appends the clause separator when the buffer is pretty
 *    sql_string_append_list  - appends a null-terminated list of strings as one clause
 *
 * NOTES
 *    There is no constructor: the owner sets the fields in one of two forms.
 *      growable:        text null, used 0, capacity 0, growable 1, unbounded 0
 *      caller's buffer: text the buffer (first byte NUL), used 1, capacity its size n,
 *                       growable 0, unbounded 1 exactly when n is 2147483647
 *    In both, pretty is 1 when ZYLPRETTYSQL is defined. A growable buffer grows in blocks of
 *    2048 bytes (to the next multiple above used + length); its text is a heap block that the
 *    owner frees with free, and stays null until something is appended. A caller's buffer of n
 *    bytes holds at most n - 2 characters; an unbounded one is never tested for room, so its
 *    caller must have sized it for the whole statement.
 *
 *    Results: 0; VX_SQL_TOO_LONG (-250) when a caller's buffer is full (nothing of the string is
 *    written); VX_OUT_OF_SVMEM (-12) when the heap is exhausted (the text so far stays valid).
 */
#ifndef DB_COMMON_SQL_STRING_H
#define DB_COMMON_SQL_STRING_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct SQL_STRING {
    char* text;         /* the statement so far, NUL-terminated once anything was appended */
    uint32_t used;      /* text length (growable), text length + 1 (caller's buffer) */
    int32_t capacity;   /* bytes available at text */
    int32_t growable;   /* 1: text may be reallocated */
    int32_t pretty;     /* 1: a newline follows each clause */
    int32_t unbounded;  /* 1: no capacity test */
} SQL_STRING;

int sql_string_append(SQL_STRING* buffer, const char* string);
int sql_string_newline(SQL_STRING* buffer);
/* Strings follow buffer; the list ends with a null pointer. */
int sql_string_append_list(SQL_STRING* buffer, ...);

ZYL_END_DECLS

#endif /* DB_COMMON_SQL_STRING_H */
