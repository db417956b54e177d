/*
 * db/common/dbname.h
 *    The scanner of the names clients give: a name split into its parts between full stops,
 *    quoted parts unquoted, before each library checks and folds the parts by its own rules;
 *    and the escaping of quotes in string literals.
 *
 * INTERFACE ROUTINES
 *    db_name_split_parts - the parts of a name
 *    db_name_copy_part   - a part copied into a fixed output, cut to its width
 *    db_escape_quotes    - doubles the single quotes of a text in place
 *    db_name_list_items  - the names of a comma-separated list
 *    Defined by each library (its dbname.cpp), for the shared code that names a raster
 *    column's tables: db_raster_table_name, db_rasterband_table_name,
 *    db_raster_aux_table_name, db_raster_block_table_name
 *
 * NOTES
 *    A name is at most kDbNameParseLimit bytes; longer ones are refused by the parsers before
 *    they are split. A part in double quotes (a quote doubled inside) may hold full stops and
 *    any case, as the builders write a database that is no plain lower-case name; a quote
 *    inside an unquoted part is part of its text. The scanner checks only the form: whether
 *    a part is an identifier the library may write is the library's check.
 */
#ifndef DB_COMMON_DBNAME_H
#define DB_COMMON_DBNAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr size_t kDbNameParseLimit = 259;   /* longest name the parsers read */
constexpr size_t kDbPostgresNameBytes = 63; /* PostgreSQL cuts longer names */
constexpr size_t kDbNameMaxParts = 4;       /* [[[database.]owner.]table.]column */

/* A part of a name: its text, and whether it was written in double quotes. */
struct DbNamePart {
    std::string_view text;
    bool quoted = false;
};

/* A name split in place: its first parts (unquoted ones point into the name, quoted ones into
 * unquoted, where their doubled quotes are undone) and the number of all its parts. The parts
 * point into the record itself, so it is not copied. */
struct DbNameSplit {
    DbNamePart parts[kDbNameMaxParts];
    size_t count = 0;
    char unquoted[kDbNameParseLimit + 1];

    DbNameSplit() = default;
    DbNameSplit(const DbNameSplit&) = delete;
    DbNameSplit& operator=(const DbNameSplit&) = delete;
};

/* The parts of s (at most kDbNameParseLimit bytes) into *out. False for an unclosed quote or
 * text after a closing one. */
bool db_name_split_parts(std::string_view s, DbNameSplit* out);

/* Copies part into out (nothing when out is null or size 0), cut to size - 1 bytes as the
 * output's width requires. */
void db_name_copy_part(char* out, size_t size, std::string_view part);

/* Doubles every single quote of text in place (at most kDbNameParseLimit characters are read);
 * the buffer must hold twice the text. Returns text. */
char* db_escape_quotes(char* text);

/* The items of a comma-separated list ("a, b"), white space around each dropped; an empty item
 * is kept, so that the library's check of each name refuses it. Throws std::bad_alloc. */
std::vector<std::string> db_name_list_items(std::string_view list);

/* A name as a library's parsers split it: the code, and the parts on success. */
struct DbParsedName {
    int code = 0;
    char database[32] = "";
    char owner[32] = "";
    char table[160] = "";
    char column[32] = "";
};

/* The names parsed on a connection, keyed by the library (parser, options, default owner and
 * text), with the current database they were parsed under: a parse reads no catalogue, so its
 * parts change only with that database. A memo holds at most kDbNameMemoNames names; a full
 * one starts again empty. */
constexpr size_t kDbNameMemoNames = 512;
struct DbNameMemo {
    std::unordered_map<std::string, DbParsedName> names;
    std::string database;
};

/* ---- the library's part ---- */

struct DB_CONTEXT;
struct DB_STREAM;

/* The raster, band, auxiliary and block tables of raster column rastercolumn_id, qualified as
 * the library qualifies them (its dbname.h says how), into buffer. */
void db_raster_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                          char* buffer);
void db_rasterband_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                              char* buffer);
void db_raster_aux_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                              char* buffer);
void db_raster_block_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                                char* buffer);

#endif /* DB_COMMON_DBNAME_H */
