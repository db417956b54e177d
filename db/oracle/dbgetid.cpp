/*
 * db/oracle/dbgetid.cpp
 *    DBMS description of the second library: kind, name, function names, qualification,
 *    properties, reserved words, spatial attribute names, databases, identifier check.
 */
#include "db/oracle/dbgetid.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbgetid.h"
#include "db/common/dbident.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

/* clang-format off */
const char* const kFunctionNames[DB_FUNCTION_NAME_COUNT] = {
    /*  0 */ "UPPER", "LOWER", "CONCAT", "ASCII", "LENGTH",
    /*  5: octet_length */ "NONE", "CHR", "LTRIM", "RTRIM", "SUBSTR",
    /* 10: no byte-wise substring, no SOUNDEX without an extension */ "NONE", "NONE",
    /* 12 */ "NONE", "NONE",
    /* 14 */ "CEIL", "FLOOR", "ROUND", "LN", "NONE", "LOG", "MOD", "POWER", "SIGN", "TRUNC",
    /* 24 */ "SINH", "COSH", "TANH",
    /* 27 */ "NONE", "NONE", "NONE", "NONE",
    /* 31 */ "SIN", "COS", "TAN",
    /* 34 */ "NONE", "NONE", "NONE",
    /* 37 */ "ABS", "VARIANCE", "STDDEV", "AVG", "COUNT", "MAX", "MIN", "SUM",
    /* 45 */ "NONE", "NONE",
    /* 47 */ "CAST", "USER",
    /* 49: wildcards, identifier quotes */ "%", "_", "\"", "\"",
    /* 53 */ "NONE", "NONE", "ESCAPE", ""};

// The order here is the order a client receives from DB_dbms_get_reserved_keyword_list, while
// lookups use a sorted copy, so this table need not be alphabetical. Words must be upper case,
// because is_kind_keyword raises its input to upper case before comparing, and at most 16
// characters long, or they could never match.
const char* const kKindKeywords[DB_KIND_KEYWORD_COUNT] = {
    "ACCESS",     "ADD",        "ALL",        "ALTER",     "AND",        "ANY",
    "AS",         "ASC",        "AUDIT",      "AVG",       "BETWEEN",    "BY",
    "CHAR",       "CHARACTER",  "CHECK",      "CLUSTER",   "COLUMN",     "COMMENT",
    "COMPRESS",   "CONECT",     "CREATE",     "CURRENT",   "DATE",       "DECIMAL",
    "DEFAULT",    "DELETE",     "DESC",       "DISTINCT",  "DROP",       "ELSE",
    "EXCLUSIVE",  "EXEC",       "EXISTS",     "FETCH",     "FILE",       "FLOAT",
    "FOR",        "FROM",       "GRANT",      "GROUP",     "HAVING",     "IDENTIFIED",
    "IMMEDIATE",  "IN",         "INCREMENT",  "INDEX",     "INITIAL",    "INSERT",
    "INTEGER",    "INTERSECT",  "INTO",       "IS",        "LEVEL",      "LIKE",
    "LOCK",       "LONG",       "MAXEXTENT",  "MINUS",     "MODE",       "MODIFY",
    "NOAUDIT",    "NOCOMPRESS", "NOT",        "NOWAIT",    "NULL",       "NUMERER",
    "OF",         "OFFLINE",    "ON",         "ONLINE",    "OPTION",     "OR",
    "ORDER",      "PLI",        "PCTREE",     "PRIOR",     "PRIVILEGES", "PUBLIC",
    "RAW",        "RENAME",     "RESOURCE",   "REVOKE",    "ROW",        "ROWID",
    "ROWLABEL",   "ROWNUM",     "ROWS",       "SELECT",    "SESSION",    "SET",
    "SHARE",      "SIZE",       "SMALLINT",   "START",     "SUCCESSFUL", "SYNONYM",
    "SYSDATE",    "TABLE",      "THEN",       "TO",        "TRIGGER",    "UID",
    "UNION",      "UNIQUE",     "UPDATE",     "USER",      "VALIDATE",   "VALUES",
    "VARCHAR",    "VARCHAR2",   "VIEW",       "WHENEVER",  "WHERE",      "WITH"};

// Indexed by attribute id, so position is meaning: id 0 gives NUMOFPTS and id 13 gives FID. Moving
// an entry also means changing the attribute constants below, which are positions in this table.
const char* const kShapeAttrNames[DB_SHAPE_ATTR_COUNT] = {
    "NUMOFPTS", "ENTITY",      "EMINX",       "EMAXX", "EMINY", "EMAXY",     "EMINZ",
    "EMAXZ",    "MIN_MEASURE", "MAX_MEASURE", "AREA",  "LEN",   "ANNO_TEXT", "FID"};
/* clang-format on */

constexpr uint32_t kNormalizedStorage = 0x800000;
// Tested against a layer's eflags, as the constant above is. In the resolver the normalized bit is
// looked at first, so this one decides only when the other did not settle the name.
constexpr uint32_t kExternalStorage = 0x8000000;
constexpr int32_t kSystemRowIdColumn = 0x80;
// Positions in kShapeAttrNames: 10 is AREA, 11 is LEN, 1 is ENTITY and 13 is FID.
constexpr int32_t kAreaAttribute = 10;
constexpr int32_t kLengthAttribute = 11;
constexpr int32_t kEntityAttribute = 1;
constexpr int32_t kFidAttribute = 13;

/* A new array of 32-byte texts from words; -12 frees what was made and gives a count of 0. */
int make_name_list(const std::vector<const char*>& words, int32_t* count, char*** out)
{
    // Function names pass through here as well as reserved words. That works because
    // DB_FUNCTION_NAME_SIZE and DB_KEYWORD_SIZE are both 32; if one changes, the slot width has to
    // be chosen per list.
    return db_copy_word_list(words.data(), static_cast<int32_t>(words.size()), DB_KEYWORD_SIZE,
                             count, out);
}

/* The kind's reserved words in order, made once: every identifier check of a query's names
 * asks about each part of each name, so a scan of the list with a length per word cost more
 * than the rest of the check. */
const std::vector<std::string_view>& sorted_kind_keywords()
{
    // A function-local static is initialized once even when several threads arrive together, and
    // is only read afterwards. The views point at string literals, which live as long as the
    // program, so no text is copied.
    static const std::vector<std::string_view> words = [] {
        std::vector<std::string_view> w(std::begin(kKindKeywords), std::end(kKindKeywords));
        std::sort(w.begin(), w.end());
        return w;
    }();
    return words;
}

bool is_kind_keyword(std::string_view word)
{
    const std::vector<std::string_view>& words = sorted_kind_keywords();
    char upper[16]; /* longer than every reserved word */
    // The length test comes before the copy and keeps the loop below inside the buffer. An empty
    // part, such as the middle of "a..b", is simply not a keyword here.
    if (word.empty() || word.size() > sizeof upper)
        return false;
    // Only a to z are folded, by arithmetic instead of toupper, so the result does not depend on
    // the locale. Digits and other bytes pass unchanged: "varchar2" becomes "VARCHAR2" and is
    // found.
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The search relies on the same byte order that std::sort used on the list. The view carries
    // its length, since the buffer has no terminator.
    return std::binary_search(words.begin(), words.end(), std::string_view(upper, word.size()));
}

/* Whether a part of a dotted name is one of the kind's reserved words. */
bool holds_kind_keyword(const char* name)
{
    const std::string_view text(name);
    // For "scott.table" the first pass tests "scott" (start 0, dot 5) and the second tests "table"
    // from start 6, which is reserved. In the last part dot is npos, and substr cuts the oversized
    // length down to the end of the text.
    for (size_t start = 0;;) {
        const size_t dot = text.find('.', start);
        if (is_kind_keyword(text.substr(start, dot - start)))
            return true;
        if (dot == std::string_view::npos)
            return false;
        start = dot + 1;
    }
}

// Joins column and attribute with a dot, so SHAPE and AREA give "SHAPE.AREA". The target must hold
// DB_SHAPE_ATTR_NAME_SIZE (64) bytes; a longer result is cut to 63 characters and a terminator.
void write_attr(char* name, const char* column, const char* attribute)
{
    std::snprintf(name, DB_SHAPE_ATTR_NAME_SIZE, "%s.%s", column, attribute);
}

/* The feature-id column of a layer whose shapes are a column of the business table: the
 * registration's row-id column, or the system's own. */
int external_fid_column(DB_CONTEXT* ctx, const LAYER* layer, char* name)
{
    // The registration is reached through a callback held in the context. A context without that
    // callback cannot answer, which is reported as not supported and leaves name untouched.
    const DB_INSTANCE_CALLBACKS& cb = ctx->callbacks;
    if (cb.registration_find_by_name == nullptr)
        return VX_DBMS_NOT_SUPPORTED;
    // Both sizes already count a terminator, so the sum plus one has room for the dot and the end
    // of the longest pair.
    char qualified[sizeof layer->owner + sizeof layer->table_name + 1];
    std::snprintf(qualified, sizeof qualified, "%s.%s", layer->owner, layer->table_name);
    REGISTRATION reg{};
    const int32_t rc = cb.registration_find_by_name(cb.server_connection, qualified, &reg);
    if (rc != 0)
        return rc;
    // Unlike write_attr, this gives a bare column name without the spatial column in front,
    // because the id is a column of the business table itself.
    std::snprintf(name, DB_SHAPE_ATTR_NAME_SIZE, "%s",
                  (reg.object_flags & kSystemRowIdColumn) != 0 ? "VX_SDO_ROWID" : reg.rowid_column);
    return 0;
}

} // namespace

// Returns a pointer to static text that the caller must not free. The range test covers negative
// ids too, and callers have to handle the null.
const char* db_shape_attr_name(int32_t attribute)
{
    return attribute >= 0 && attribute < DB_SHAPE_ATTR_COUNT ? kShapeAttrNames[attribute] : nullptr;
}

int DB_dbms_get_id(void)
{
    return DB_DBMS_KIND;
}

int DB_dbms_get_name(char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    // The caller's buffer must hold 64 bytes; its size is not passed in, so this bound is the
    // contract.
    std::snprintf(name, 64, "%s", "PostgreSQL");
    return 0;
}

int DB_dbms_get_function_name(int32_t* count, char*** names)
{
    if (count == nullptr || names == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return make_name_list(
        std::vector<const char*>(std::begin(kFunctionNames), std::end(kFunctionNames)), count,
        names);
}

int DB_dbms_get_qualify_rules(int32_t* flags, char* separators)
{
    if (flags == nullptr || separators == nullptr)
        return VX_INVALID_PARAM_VALUE;
    *flags = DB_QUALIFY_FLAGS;
    // Four bytes are copied: a blank, two dots and the terminator. The caller's buffer needs at
    // least that much room.
    std::memcpy(separators, " ..", 4);
    return 0;
}

int DB_dbms_get_properties(void)
{
    return DB_DBMS_PROPERTIES;
}

int DB_dbms_get_nlsenv(char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    std::snprintf(name, 32, "%s", "NLS_LANG");
    return 0;
}

int DB_dbms_is_case_sensitive(DB_CONTEXT*)
{
    return 0;
}

int DB_dbms_get_reserved_keyword_list(int32_t* count, char*** words)
{
    if (count == nullptr || words == nullptr)
        return VX_INVALID_PARAM_VALUE;
    try {
        // The kind's words go in first and unchanged, which keeps their order and their place at
        // the head of the list.
        std::vector<const char*> all(std::begin(kKindKeywords), std::end(kKindKeywords));
        // A PostgreSQL word already among the kind's is skipped, so SELECT or TABLE does not
        // appear twice. The vector holds borrowed pointers; make_name_list then builds the
        // caller's own array.
        for (int32_t i = 0; i < db_reserved_word_count(); ++i)
            if (!is_kind_keyword(db_reserved_word(i)))
                all.push_back(db_reserved_word(i));
        return make_name_list(all, count, words);
    } catch (const std::bad_alloc&) {
        *count = 0;
        return VX_OUT_OF_SVMEM;
    }
}

// Reports the id range as a start, 0, and a count, 14, so the last valid id is 13. Either pointer
// may be null when the caller wants only the other value.
int DB_dbms_shape_attr_name(int32_t* first, int32_t* second)
{
    if (first != nullptr)
        *first = 0;
    if (second != nullptr)
        *second = DB_SHAPE_ATTR_COUNT;
    return 0;
}

int DB_dbms_shape_attr_name_resolve(DB_CONTEXT* ctx, const char* table, const char* spatial_column,
                                    int32_t attribute, char* name)
{
    if (ctx == nullptr || table == nullptr || spatial_column == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    // The stored layer supplies both the spelling of the spatial column and the eflags that choose
    // the naming scheme. If the lookup fails, its code is returned and name is not written.
    LAYER* layer = nullptr;
    const int rc = DB_layer_get_info_by_table_name(ctx, nullptr, table, spatial_column,
                                                   ctx->user_name, &layer);
    if (rc != 0)
        return rc;
    const char* column = layer->spatial_column;
    // For normalized storage only ENTITY and FID have a counterpart, as SDO_ETYPE and SDO_GID;
    // other ids are refused. AREA and LEN are let through to the general naming below, so a column
    // SHAPE still yields "SHAPE.AREA" for id 10.
    if ((layer->eflags & kNormalizedStorage) != 0 && attribute != kAreaAttribute &&
        attribute != kLengthAttribute) {
        if (attribute == kEntityAttribute)
            write_attr(name, column, "SDO_ETYPE");
        else if (attribute == kFidAttribute)
            write_attr(name, column, "SDO_GID");
        else {
            db_debug("Error: DB_dbms_shape_attr_name_resolve (%d).\n", attribute);
            return VX_INVALID_PARAM_VALUE;
        }
        return 0;
    }
    // Only the feature id differs for this storage. The remaining attributes fall through to the
    // ordinary column.attribute form.
    if ((layer->eflags & kExternalStorage) != 0 && attribute == kFidAttribute)
        return external_fid_column(ctx, layer, name);
    const char* attr = db_shape_attr_name(attribute);
    if (attr == nullptr)
        return VX_INVALID_PARAM_VALUE;
    write_attr(name, column, attr);
    return 0;
}

// Two checks in sequence: the shared identifier rules, with the connection's code page when there
// is a context, then the kind's reserved words for each dotted part. A null context is accepted
// and just means no code page is given.
int DB_check_identifier(DB_CONTEXT* ctx, const char* name)
{
    try {
        const int rc =
            db_identifier_check(name, ctx != nullptr ? ctx->callbacks.codepage : nullptr);
        // The null test guards the next step, which builds a string_view from name and may not be
        // given a null pointer.
        if (rc != 0 || name == nullptr)
            return rc;
        /* the words the library names as reserved are refused too, as a client expects */
        return holds_kind_keyword(name) ? VX_INVALID_IDENTIFIER : 0;
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int DB_database_get_current(DB_CONTEXT*, char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    // An empty name together with success tells the caller that there is no current database, as
    // distinct from an error.
    name[0] = '\0';
    return 0;
}

int DB_database_list(DB_CONTEXT*, int32_t* count, char*** names)
{
    if (count == nullptr || names == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *names = nullptr;
    return 0;
}

int DB_database_use(DB_CONTEXT*, const char*)
{
    return VX_DBMS_NOT_SUPPORTED;
}
