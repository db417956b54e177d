/*
 * common/zylcrypt.h
 *    Scrambling of passwords for their way to the listener: a time-stamped, keyed and reversible
 *    transformation into a text without zero bytes.
 *
 * INTERFACE ROUTINES
 *    VXS_string_mem2net   - scramble a password (with the current time)
 *    VXS_string_net2mem   - unscramble: the password and the time it was scrambled at
 *
 * NOTES
 *    This is what the listener protocol speaks, not encryption: anyone with this code reverses
 *    it. It keeps a password from showing as typed on the wire; the time stamp lets the
 *    receiver refuse old texts. Neither function logs or keeps what it is given, and the
 *    working copies are wiped.
 *
 *    A password of L characters (L > 0) scrambles to L + 10 bytes, none of them zero, then the
 *    terminator: a random capital letter, the password with the eight hexadecimal digits of the
 *    time spread over it (two around its first character, six after its last) in running-sum
 *    form, and a second random capital letter.
 */
#ifndef COMMON_ZYLCRYPT_H
#define COMMON_ZYLCRYPT_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* Writes the scrambled text of password into output, which must have room for
   strlen(password) + 11 bytes, and returns its length (strlen(password) + 10); 0 with an empty
   output for an empty password; -65 for a null pointer; -999 when memory runs out. */
ZYLSHARED_API int32_t VXS_string_mem2net(const char* password, char* output);

/* Writes the password of a scrambled text into password, which must have room for
   strlen(scrambled) - 9 bytes, and the time of scrambling (seconds since 1970) into *timestamp;
   returns the password's length; 0 (empty password, time 0) for an empty text; -65 for a null
   pointer; -66 for a text that no scrambling can have made; -999 when memory runs out. */
ZYLSHARED_API int32_t VXS_string_net2mem(const char* scrambled, char* password,
                                         uint32_t* timestamp);

ZYL_END_DECLS

#ifdef __cplusplus
namespace zyl {
// VXS_string_mem2net at a given time instead of the current one.
int32_t scramble_password_at(const char* password, uint32_t seconds, char* output);
}  // namespace zyl
#endif

#endif /* COMMON_ZYLCRYPT_H */
