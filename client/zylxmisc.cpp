/*
 * client/zylxmisc.cpp
 *    Services over column definitions, names and the entity flag word (include/vx_util.h).
 *
 * INTERFACE ROUTINES
 *    VXS_get_spatial_column, VXS_get_coldefs_id, VXS_alloc_colnames,
 *    VXS_make_qualified_colnames, VXS_decode_entity_mask, VXS_eflags_to_geo_type,
 *    VXS_version_get_state_id, VXS_is_sql_keyword, VXS_ColType_Chr2Int, VXS_ColType_Int2Chr,
 *    VXS_ColName_Generate, VXS_entity_mask_letters
 */
#include "client/zylxmisc.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/zyllist.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_table.h"
#include "vx_version.h"

namespace {

// One letter of an entity mask and the bits it sets. VXS_decode_entity_mask is the only reader of
// the table built from it.
struct EntityLetter {
    char letter;
    uint32_t bits;
};
// Letters are case-sensitive: 'a' sets 0x10 and 'A' 0x200000, 's' 0x4 and 'S' 0x8000000. Each
// letter appears once with a bit of its own, so the order of entries does not matter.
constexpr EntityLetter kEntityLetters[] = {
    {'n', 0x1},      {'p', 0x2},       {'l', 0x8},       {'s', 0x4},       {'a', 0x10},
    {'3', 0x10000},  {'+', 0x40000},   {'M', 0x80000},   {'A', 0x200000},  {'c', 0x400000},
    {'N', 0x800000}, {'B', 0x1000000}, {'W', 0x2000000}, {'Q', 0x4000000}, {'S', 0x8000000}};

// Kept in upper case, but compared without regard to case. The search is a linear scan, so nothing
// depends on the sort order.
constexpr const char* kSqlKeywords[] = {
    "ALL",       "AND",       "ANY",        "AS",       "ASC",        "AUTHORIZATION", "AVG",
    "BEGIN",     "BETWEEN",   "BY",         "CHAR",     "CHARACTER",  "CHECK",         "CLOSE",
    "COBOL",     "COMMIT",    "CONTINUE",   "COUNT",    "CREATE",     "CURRENT",       "CURSOR",
    "DEC",       "DECIMAL",   "DECLARE",    "DELETE",   "DESC",       "DISTINCT",      "DOUBLE",
    "END",       "ESCAPE",    "EXEC",       "EXIST",    "FETCH",      "FLOAT",         "FOR",
    "FORTRAN",   "FOUND",     "FROM",       "GO",       "GOTO",       "GRANT",         "GROUP",
    "HAVING",    "IN",        "INDICATOR",  "INSERT",   "INT",        "INTEGER",       "INTO",
    "IS",        "LANGUAGE",  "LIKE",       "MAX",      "MIN",        "MODULE",        "NOT",
    "NULL",      "NUMERIC",   "OF",         "ON",       "OPEN",       "OPTION",        "OR",
    "ORDER",     "PASCAL",    "PLI",        "PRECISION", "PRIVILEGES", "PROCEDURE",    "PUBLIC",
    "REAL",      "ROLLBACK",  "SCHEMA",     "SECTION",  "SELECT",     "SET",           "SMALLINT",
    "SOME",      "SQL",       "SQLCODE",    "SQLERROR", "SUM",        "TABLE",         "TO",
    "UNION",     "UNIQUE",    "UPDATE",     "USER",     "VALUES",     "VIEW",          "WHENEVER",
    "WHERE",     "WITH",      "WORK"};
// Must change with the list. It also catches a forgotten comma, which would silently join two
// neighbouring literals into one word.
static_assert(sizeof kSqlKeywords / sizeof kSqlKeywords[0] == 94);

// Serves two tables read in opposite directions: kTypeTexts from text to code, kTypeNames from
// code to name.
struct TypeName {
    const char* name;
    int32_t code;
};
// In the order of the comparison: the first name the text begins matches.
constexpr TypeName kTypeTexts[] = {{"INTEGER", 2}, {"LONG", 2},     {"DBL", 4},  {"DOUBLE", 4},
                                   {"FLT", 3},     {"FLOAT", 3},    {"SMALLINT", 1},
                                   {"SINT", 1},    {"STRING", 5},   {"DATE", 7}, {"BLOB", 6}};

// Covers more codes than kTypeTexts, which stops at 7: the names for 8 and for 20 to 31 do not
// convert back through VXS_ColType_Chr2Int.
constexpr TypeName kTypeNames[] = {
    {"VX_SMALLINT", 1},    {"VX_INTEGER", 2},        {"VX_FLOAT", 3},
    {"VX_DOUBLE", 4},      {"VX_STRING", 5},         {"VX_BLOB", 6},
    {"VX_DATE", 7},        {"VX_SHAPE", 8},          {"VX_POINT", 20},
    {"VX_CURVE", 21},      {"VX_LINESTRING", 22},    {"VX_SURFACE", 23},
    {"VX_POLYGON", 24},    {"VX_GEOMETRYCOLLECTION", 25}, {"VX_MULTISURFACE", 26},
    {"VX_MULTICURVE", 27}, {"VX_MULTIPOINT", 28},    {"VX_MULTILINESTRING", 29},
    {"VX_MULTIPOLYGON", 30}, {"VX_GEOMETRY", 31}};
constexpr const char* kUnknownType = "VX_ColType_Unknown";

} // namespace

// Takes the first shape column if there are several. With none, or a count of zero or less, it
// returns VX_OPERATION_FAILED and leaves name untouched.
int32_t VXS_get_spatial_column(char* name, int16_t count, const VX_COLUMN_DEF* defs)
{
    if (name == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    for (int16_t i = 0; i < count; ++i) {
        if (defs[i].zyl_type == VX_SHAPE_TYPE) {
            // Copies the whole field whatever the name's length, so the caller's buffer must be at
            // least as large as column_name.
            std::memcpy(name, defs[i].column_name, sizeof defs[i].column_name);
            name[sizeof defs[i].column_name - 1] = '\0';
            return 0;
        }
    }
    return VX_OPERATION_FAILED;
}

// Returns the zero-based index of the first match, ignoring case, or -1. Bounding the comparison
// by the field size keeps it inside column_name even when the name fills the field.
int32_t VXS_get_coldefs_id(const char* name, int16_t count, const VX_COLUMN_DEF* defs)
{
    if (name == nullptr || name[0] == '\0' || defs == nullptr)
        return -1;
    for (int16_t i = 0; i < count; ++i)
        if (strncasecmp(defs[i].column_name, name, sizeof defs[i].column_name) == 0)
            return i;
    return -1;
}

// Builds the pointer table and the name slots in a single allocation, so one free of *block
// releases everything. On entry *block must be null or a heap block, because it is freed here.
int32_t VXS_alloc_colnames(int16_t count, int32_t width, char*** block)
{
    if (block == nullptr)
        return VX_INVALID_POINTER;
    // Tested before the old block is released, so a bad count or width leaves *block as it was.
    // Later failures leave it null.
    if (count <= 0 || width <= 0)
        return VX_INVALID_PARAM_VALUE;
    std::free(*block);
    *block = nullptr;
    const size_t n = static_cast<size_t>(count), w = static_cast<size_t>(width);
    // Divides instead of multiplying so that the test itself cannot overflow. The subtraction
    // cannot wrap either, as n is at most 32767.
    if (w > (SIZE_MAX - n * sizeof(char*)) / n)
        return VX_INVALID_PARAM_VALUE;
    // Zeroed memory makes every slot start as an empty string.
    auto** names = static_cast<char**>(std::calloc(1, n * sizeof(char*) + n * w));
    if (names == nullptr)
        return VX_OUT_OF_CLMEM;
    // The slots follow the table directly. With 8-byte pointers, count 3 and width 32, they start
    // at bytes 24, 56 and 88 of a 120-byte block.
    char* slots = reinterpret_cast<char*>(names + n);
    for (size_t i = 0; i < n; ++i)
        names[i] = slots + i * w;
    *block = names;
    return 0;
}

// Writes the qualified name of defs[i] into slots[i], so slots needs count writable entries, such
// as a table from VXS_alloc_colnames.
int32_t VXS_make_qualified_colnames(VX_CONNECTION connection, const char* database,
                                    const char* owner, const char* table, int16_t count,
                                    const VX_COLUMN_DEF* defs, char** slots)
{
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (defs == nullptr || slots == nullptr)
        return VX_INVALID_POINTER;
    for (int16_t i = 0; i < count; ++i) {
        const int32_t rc = VX_table_make_qualified_name(connection, database, owner, table,
                                                        defs[i].column_name, slots[i]);
        // Stops at the first failure; slots already filled keep their names.
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Combines the bits of all letters: "la+" gives 0x8 | 0x10 | 0x40000 = 0x40018. Repeated letters
// change nothing.
uint32_t VXS_decode_entity_mask(const char* letters)
{
    if (letters == nullptr)
        return 0;
    uint32_t mask = 0;
    for (const char* c = letters; *c != '\0'; ++c) {
        bool known = false;
        for (const EntityLetter& e : kEntityLetters)
            if (e.letter == *c) {
                mask |= e.bits;
                known = true;
            }
        // One unknown letter discards the whole mask, so 0 stands for null, empty and invalid text
        // alike.
        if (!known)
            return 0;
    }
    return mask;
}

int32_t VXS_eflags_to_geo_type(uint32_t eflags, int32_t* geo_type)
{
    if (geo_type == nullptr)
        return VX_INVALID_POINTER;
    const bool single = (eflags & VX_EFLAG_MULTI_PART) == 0;
    const bool points = (eflags & VX_EFLAG_POINT) != 0;
    const bool lines = (eflags & (VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE)) != 0;
    const bool areas = (eflags & VX_EFLAG_AREA) != 0;
    // A mix of kinds, or no kind, yields the generic geometry type and ignores the multi-part
    // flag. Past this test exactly one of points, lines and areas is true, which the final else
    // relies on.
    if ((lines && points) || (areas && (points || lines)) || (!points && !lines && !areas))
        *geo_type = VX_GEOTYPE_GEOMETRY;
    else if (points)
        *geo_type = single ? VX_GEOTYPE_POINT : VX_GEOTYPE_MULTIPOINT;
    else if (lines)
        *geo_type = single ? VX_GEOTYPE_LINESTRING : VX_GEOTYPE_MULTILINESTRING;
    else
        *geo_type = single ? VX_GEOTYPE_POLYGON : VX_GEOTYPE_MULTIPOLYGON;
    return 0;
}

int32_t VXS_version_get_state_id(VX_CONNECTION connection, const char* version_name,
                                 int32_t* state_id)
{
    VX_VERSIONINFO version = nullptr;
    int32_t rc = VX_versioninfo_create(&version);
    if (rc != 0)
        return rc;
    rc = VX_version_get_info(connection, version_name, version);
    if (rc == 0)
        rc = VX_versioninfo_get_state_id(version, state_id);
    // Reached whether or not the lookup worked, so the info object is released on both paths. Only
    // a failed create returns earlier.
    VX_versioninfo_free(version);
    return rc;
}

// Matches whole words only: "order" is a keyword, "orders" is not.
int32_t VXS_is_sql_keyword(const char* name)
{
    if (name == nullptr)
        return 0;
    for (const char* word : kSqlKeywords)
        if (strcasecmp(word, name) == 0)
            return 1;
    return 0;
}

int32_t VXS_ColType_Chr2Int(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    // Lets names in the style of kTypeNames, such as "VX_DOUBLE", be accepted too.
    if (strncasecmp(text, "VX_", 3) == 0)
        text += 3;
    const size_t n = std::strlen(text);
    // The text may abbreviate a name but not extend it: "INT" gives 2, "INTEGERS" gives 0. Table
    // order settles ambiguity: "D" meets DBL first and gives 4, while "DA" reaches DATE and gives
    // 7.
    for (const TypeName& t : kTypeTexts)
        if (n <= std::strlen(t.name) && strncasecmp(text, t.name, n) == 0)
            return t.code;
    return 0;
}

// Never returns null; the result is a static string the caller must not free. An unknown code is
// reported through rc, which may be null.
const char* VXS_ColType_Int2Chr(int32_t code, int32_t* rc)
{
    for (const TypeName& t : kTypeNames)
        if (t.code == code) {
            if (rc != nullptr)
                *rc = 0;
            return t.name;
        }
    if (rc != nullptr)
        *rc = VX_INVALID_COLUMN_TYPE;
    return kUnknownType;
}

// Makes a legal column name: "road-id" becomes "road_id", and "order" with prefix "c_" becomes
// "c_order". The buffer out needs room for VXS_COLNAME_SIZE bytes.
int32_t VXS_ColName_Generate(char* out, const char* name, const char* prefix)
{
    if (out == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    // Emptied first so that a rejected length leaves an empty string. For the same reason name
    // must not point into out.
    out[0] = '\0';
    std::string legal = name;
    if (legal.size() >= VXS_COLNAME_SIZE)
        return VX_INVALID_PARAM_VALUE;
    for (char& c : legal)
        if (c == '#' || c == '-')
            c = '_';
    int32_t rc = 0;
    if (VXS_is_sql_keyword(legal.c_str())) {
        if (prefix != nullptr && prefix[0] != '\0')
            legal = std::string(prefix) + legal;
        else
            rc = VX_SQL_KEYWORD;
    }
    // Checked again because the prefix may have lengthened the name. Using >= reserves a byte for
    // the terminator.
    if (legal.size() >= VXS_COLNAME_SIZE)
        return VX_INVALID_PARAM_VALUE;
    std::memcpy(out, legal.c_str(), legal.size() + 1);
    return rc;
}

void VXS_entity_mask_letters(uint32_t eflags, char* out)
{
    VXS_decode_eflags(eflags, out);
}
