/*
 * common/str.h
 *    Case conversion of texts that leaves the bytes of multibyte characters alone.
 *
 * INTERFACE ROUTINES
 *    VXS_ToUpper      - upper-case a text of a code page in place
 *    VXS_ToLower      - lower-case a text of a code page in place
 *    VXS_CpgToUpper   - upper-case a text of a handle's client code page in place
 *    VXS_CpgToLower   - lower-case a text of a handle's client code page in place
 *
 * NOTES
 *    Letters are those of the runtime's character classes (islower, isupper) for the current
 *    locale. In a multibyte code page a byte that begins a character (CODEPAGE_isleadbyte) is
 *    skipped with the rest of its character, so a trail byte in the ASCII letter range keeps its
 *    case.
 */
#ifndef COMMON_STR_H
#define COMMON_STR_H

#include <stdint.h>

#include "common/codepage.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Convert text (terminated) in place with the rules of codepage; return text. A null codepage
   is taken as single-byte; a null text is returned as it is. */
ZYLSHARED_API char* VXS_ToUpper(char* text, const CODEPAGE* codepage);
ZYLSHARED_API char* VXS_ToLower(char* text, const CODEPAGE* codepage);

/* The same for a text of the client's code page (at most size bytes with its terminator): with
   the handle's conversion set, the text is converted to the native code page, its case changed
   with the native code page's rules, and converted back; otherwise its case is changed with the
   native code page's rules. Return text. */
ZYLSHARED_API char* VXS_CpgToUpper(char* text, int32_t size, const CODEPAGE_HANDLE* handle);
ZYLSHARED_API char* VXS_CpgToLower(char* text, int32_t size, const CODEPAGE_HANDLE* handle);

ZYL_END_DECLS

#endif /* COMMON_STR_H */
