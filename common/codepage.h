/*
 * common/codepage.h
 *    Code pages of clients and of the system, and the conversion of texts between them.
 *
 * INTERFACE ROUTINES
 *    CODEPAGE_get              - the system's ANSI or OEM code page
 *    CODEPAGE_svrcpginit       - a server's conversion handle for a client's code-page name
 *    CODEPAGE_portmgrcpginit   - the listener's handle (native-to-client table only)
 *    CODEPAGE_tocpg            - convert a text in place from the native to the client code page
 *    CODEPAGE_tonative         - convert a text in place from the client to the native code page
 *    CODEPAGE_isleadbyte       - does a byte begin a multibyte character?
 *    CODEPAGE_dbms_name        - the name a DBMS kind knows a code page by
 *
 * NOTES
 *    Code-page ids are the positions of the canonical names in the list below (1 to 46), 47 for
 *    UTF-8 ("65001"), 48 for
 *    "th", 0 for a name not in the list. Kinds: 1 single-byte, 2 multibyte, 4 EUC-TW.
 *
 *    Files under ZYLHOME:
 *      locale/codepage/codepage.txt  seven words per code page: its canonical name, then the
 *                                    names by which the DBMS kinds 1 to 6 know it ("-": none);
 *                                    the column of kind 5 holds PostgreSQL's encoding names
 *      locale/codepage/<name>.txt    per single-byte code page, 128 pairs of words for the
 *                                    bytes 0x80 to 0xFF: the byte in two hexadecimal digits
 *                                    and its UCS-2 value in four
 *
 *    A handle is filled by one of the two set-ups and read by any number of threads afterwards;
 *    it owns nothing and needs no release.
 */
#ifndef COMMON_CODEPAGE_H
#define COMMON_CODEPAGE_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

enum {
    CODEPAGE_SINGLE_BYTE = 1,
    CODEPAGE_MULTIBYTE = 2,
    CODEPAGE_EUC_TW = 4,
};

enum {
    CODEPAGE_ID_BIG5 = 1,
    CODEPAGE_ID_TW_EUC = 2,
    CODEPAGE_ID_ZH = 3,
    CODEPAGE_ID_SJIS = 4,
    CODEPAGE_ID_JPN_EUC = 5,
    CODEPAGE_ID_KO = 6,
    CODEPAGE_ID_88591 = 7,
    CODEPAGE_ID_1252 = 40,
    CODEPAGE_ID_UTF8 = 47, /* "65001" */
    CODEPAGE_ID_TH = 48,
};

typedef struct CODEPAGE {
    int32_t id;    /* position of the canonical name in the list, 48 "th", 0 unknown */
    int32_t kind;  /* CODEPAGE_SINGLE_BYTE, CODEPAGE_MULTIBYTE or CODEPAGE_EUC_TW */
    char name[12]; /* canonical name, or the client's own name when it is not in the list */
} CODEPAGE;

/* Converts text in place, writing at most size bytes (terminator included), with a byte table
   (128 entries for the bytes 0x80 to 0xFF) where the converter uses one. 0, or -999 when memory
   runs out (the text is then unchanged). */
typedef int32_t (*CODEPAGE_CONVERTER)(char* text, int32_t size, const int32_t* table);

typedef struct CODEPAGE_HANDLE {
    CODEPAGE native;          /* code page of the system the server or listener runs on */
    CODEPAGE client;          /* code page the client named */
    int32_t convert;          /* nonzero when texts must be converted */
    int32_t to_native[128];   /* native byte for client byte 0x80 + i */
    int32_t to_client[128];   /* client byte for native byte 0x80 + i */
    CODEPAGE_CONVERTER tocpg; /* native to client */
    CODEPAGE_CONVERTER tonative; /* client to native */
} CODEPAGE_HANDLE;

/* Fills the code page of the system: its ANSI code page when ansi is nonzero, its OEM code page
   otherwise, derived from the code set of the environment's locale (LC_ALL, LC_CTYPE, LANG).
   0; -65 for a null record. */
ZYLSHARED_API int32_t CODEPAGE_get(CODEPAGE* codepage, int32_t ansi);

/* Sets up a server's handle: native is the system's code page, locale the client's locale text
   (the code-page name is the part after its last "."), column the DBMS kind under whose names
   the client's name is looked up (1 to 6). Returns 0 (with or without a conversion); -1007 when
   ZYLHOME is unset or the code-page list cannot be read and -1006 when a byte table cannot be
   built, both leaving the conversion off; -65 for a null pointer; -66 for a column outside 1..6. */
ZYLSHARED_API int32_t CODEPAGE_svrcpginit(const char* locale, CODEPAGE native, int32_t column,
                                          CODEPAGE_HANDLE* handle);

/* The listener's set-up: the caller has filled handle->native; only the native-to-client table
   is built (client-to-native conversion gives "?" for every byte from 0x80). Results as for
   CODEPAGE_svrcpginit. */
ZYLSHARED_API int32_t CODEPAGE_portmgrcpginit(const char* locale, int32_t column,
                                              CODEPAGE_HANDLE* handle);

/* Convert text (at most size bytes with its terminator) in place through the handle. Callers
   call them only when handle->convert is set; without a conversion they change nothing. 0;
   -65 for a null pointer; -999 when memory runs out (text unchanged). */
ZYLSHARED_API int32_t CODEPAGE_tocpg(char* text, int32_t size, const CODEPAGE_HANDLE* handle);
ZYLSHARED_API int32_t CODEPAGE_tonative(char* text, int32_t size,
                                        const CODEPAGE_HANDLE* handle);

/* 0 when byte is a character by itself in the code page, 1 when it begins a character of two
   bytes, 2 when it begins one of four bytes (next is the byte after it). */
ZYLSHARED_API int32_t CODEPAGE_isleadbyte(const CODEPAGE* codepage, int32_t byte, int32_t next);

/* Copies into name (size bytes) the word of column (0 the canonical name, 1 to 6 the DBMS kinds)
   that the code-page list holds for the code page's canonical name; PostgreSQL's name of the
   encoding is in column 5. 0; -1007 when ZYLHOME is unset or the list cannot be read; -66 when
   the list has no such entry or column, the entry holds "-" there, or the word does not fit;
   -65 for a null pointer. */
ZYLSHARED_API int32_t CODEPAGE_dbms_name(const CODEPAGE* codepage, int32_t column, char* name,
                                         int32_t size);

ZYL_END_DECLS

#endif /* COMMON_CODEPAGE_H */
