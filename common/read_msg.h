/*
 * common/read_msg.h
 *    The message catalogue of a language, and the release record of this system.
 *
 * INTERFACE ROUTINES
 *    read_message      - load a catalogue file into a MESSAGE_CATALOG
 *    free_message      - free what read_message allocated
 *    VXS_get_release   - fill the VX_RELEASE record of this release
 *
 * NOTES
 *    Catalogue file: ZYLHOME/locale/msg/<language>/<name>_error.msg, lines of text:
 *      "#..."           a comment; the comment whose first 80 characters contain
 *                       "WARNING MESSAGE" ends the error messages, the warnings follow it
 *      "+...", " ...",  continue the message before them
 *      and empty lines
 *      any other line   begins the next message
 *    Messages are numbered from 0 in their section: error message i is the text of code -i,
 *    warning message i the text of code -1000 - i. A message's text runs from its position to
 *    the next position of its list (its line end, continuation lines and any comments before
 *    the next message included).
 *
 *    The catalogue owns its text and its two lists (malloc'd); free_message frees them.
 */
#ifndef COMMON_READ_MSG_H
#define COMMON_READ_MSG_H

#include <stdint.h>

#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

typedef struct MESSAGE_CATALOG {
    char* text;             /* the whole file, zero-terminated */
    char** errors;          /* error_count + 1 positions in text: each error message, then the
                               separating comment; null when the file holds no message */
    char** warnings;        /* warning_count + 1 positions: each warning, then the end of text;
                               null without a warning section */
    int32_t error_count;    /* number of error messages */
    int32_t warning_count;  /* number of warning messages */
} MESSAGE_CATALOG;

/* Loads ZYLHOME/locale/msg/<language>/<name>_error.msg into catalog (whose previous contents
   are not freed). 0; -1 ZYLHOME unset ("Cannot locate ZYLHOME\n"); -12 no memory; -1011 the
   file cannot be found, opened or read, is larger than 16 MiB, or name or language is empty or
   holds a path separator (catalog then cleared). A catalogue without the separating comment
   holds every message as an error message. */
ZYLSHARED_API int32_t read_message(const char* name, const char* language,
                                   MESSAGE_CATALOG* catalog);

/* Frees the text and lists of a catalogue and clears it; null is accepted. */
ZYLSHARED_API void free_message(MESSAGE_CATALOG* catalog);

/* Fills release: 8, 1, 1 (from "8.1.1"), release number 81100, and as description the DBMS
   name, build text and build date of the database library joined as "%s %s %s" (a text naming
   the PostgreSQL back end where no database library is linked). 0; -65 for a null record. */
ZYLSHARED_API int32_t VXS_get_release(VX_RELEASE* release);

ZYL_END_DECLS

#endif /* COMMON_READ_MSG_H */
