/*
 * db/common/dbident.h
 *    PostgreSQL's reserved words and the check of the identifiers that reach SQL text unquoted,
 *    which both database libraries apply before a name goes into a statement.
 *
 * INTERFACE ROUTINES
 *    db_identifier_check    - 0 for a name that may stand unquoted in SQL text, else -322
 *    db_is_reserved_word    - whether a word is one of PostgreSQL's reserved words
 *    db_reserved_word_count, db_reserved_word, db_reserved_words - the list itself
 *    db_name_copy_out       - a name into a caller's buffer of the interface's 33 bytes
 *    db_ascii_lower, db_ascii_upper - a name with its ASCII letters folded (other bytes kept)
 *
 * NOTES
 *    Object names reach SQL text unquoted, so PostgreSQL folds them to lower case; the check is
 *    the gate that makes that safe. A name is one identifier or several joined by full stops
 *    (database.owner.table); each part must be 1 to 63 bytes (PostgreSQL would cut a longer one
 *    without a word), must not be a reserved word (pg_get_keywords() categories R and T), must
 *    begin with a letter or underscore and go on with letters, digits, underscores and dollar
 *    signs. Bytes above 127 are letters only where the code page makes them so (multibyte
 *    characters; the single-byte code pages that have letters there). A name in the client's
 *    code page is converted to the native one first when the handle converts single-byte text.
 */
#ifndef DB_COMMON_DBIDENT_H
#define DB_COMMON_DBIDENT_H

#include <cstdint>

#include <string>

#include "common/codepage.h"

/* 0 for a null or empty name and for one that may stand unquoted; -322; -12. cp may be null
 * (ASCII only). */
int db_identifier_check(const char* name, const CODEPAGE_HANDLE* cp);

/* Whether word (any case) is a reserved word of PostgreSQL. */
bool db_is_reserved_word(const char* word);
/* The number of reserved words, the i-th (upper case, alphabetical order), the whole list. */
int32_t db_reserved_word_count();
const char* db_reserved_word(int32_t i);
const char* const* db_reserved_words();

/* Copies at most 32 bytes of src and a terminating zero into dst, the 33-byte name buffer the
 * interface's callers give. */
void db_name_copy_out(char* dst, const char* src);

/* s with its ASCII letters in lower (upper) case; other bytes as they are, whatever the
 * process's locale. */
inline std::string db_ascii_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}
inline std::string db_ascii_upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

#endif /* DB_COMMON_DBIDENT_H */
