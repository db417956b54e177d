/*
 * db/sqlserver/dblayer_config_params.h
 *    The 123 DBTUNE parameter names a dbtune file may hold, their kinds and the record field
 *    each one fills, with the name and number rules shared by the file reader, the keyword
 *    readers and the migration.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_params            - the 123 names: 62 string, 42 integer, 19 old single-word
 *    db_dbtune_find_param        - a name's entry (exact, without regard to case)
 *    db_dbtune_is_quoted_param   - 1 for the 62 string-valued names (exported in quotes)
 *    db_dbtune_is_plain_param    - 1 for the 35 current names that have no earlier name
 *    db_dbtuneFile_isParamName   - 1 for the 123 names and "END"
 *    db_dbtune_field             - the record field of a parameter
 *    db_dbtune_iequal, db_dbtune_istarts - ASCII comparisons without regard to case
 *    db_dbtune_first_number      - the number that starts at the first digit of a text
 *    db_dbtune_copy_text         - bounded copy of a value into a clause or word field
 *    db_dbtune_upper_keyword     - a keyword as the table stores it (upper case)
 *
 * NOTES
 *    Names are stored upper case. A_IX_CLUSTER is an old single-word name whose value is a
 *    number: it fills B_IX1_CLUSTER and is listed under that name.
 *    The table is built at compile time and never changes; entries are borrowed for the life
 *    of the process.
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_PARAMS_H
#define DB_SQLSERVER_DBLAYER_CONFIG_PARAMS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "db/sqlserver/dblayer_config.h"

enum class DbtuneParamKind : uint8_t { kString, kInteger, kOldWord };
enum class DbtuneRecordKind : uint8_t { kNone, kLayer, kLogfile, kRaster };
enum class DbtuneFieldType : uint8_t { kNone, kClause, kWord, kInt16, kInt32 };

struct DbtuneParam {
    const char* name;          /* upper case */
    DbtuneParamKind kind;
    DbtuneFieldType type;
    DbtuneRecordKind record;   /* kNone: COMMENT, UI_TEXT, UI_NETWORK_TEXT (listed only) */
    size_t offset;             /* of the field in its record */
    const char* listed_as;     /* name the row is listed and written under */
};

/* The three records of one keyword; a null record is never written to. */
struct DbtuneRecords {
    DB_LAYER_STORAGE_CONFIG* layer;
    DB_LOGFILE_STORAGE_CONFIG* logfile;
    DB_RASTER_STORAGE_CONFIG* raster;
};

/* Receives one row for the DBTUNE table (keyword, parameter name, value): 0 to go on, or the
 * result code that stops its caller. */
using DbtuneRowSink = std::function<int(const char* keyword, const char* name, const char* value)>;

/* All 123 entries, string names first, in the order of the file format's lists. */
const DbtuneParam* db_dbtune_params(size_t* count);
const DbtuneParam* db_dbtune_find_param(const char* name);

int db_dbtune_is_quoted_param(const char* name);
int db_dbtune_is_plain_param(const char* name);
int db_dbtuneFile_isParamName(const char* word);

/* The field of param in records (null when the parameter has no field or its record is null).
 * Its type is param->type; a kClause field has DB_STORAGE_CLAUSE_SIZE bytes, kWord
 * DB_STORAGE_WORD_SIZE. */
void* db_dbtune_field(const DbtuneRecords& records, const DbtuneParam& param);

bool db_dbtune_iequal(const char* a, const char* b);
/* true when text begins with prefix (over the whole prefix), without regard to case. */
bool db_dbtune_istarts(const char* text, const char* prefix);

/* The decimal number that starts at the first digit of text. With allow_minus, a '-' right
 * before that digit makes it negative. false (out unchanged) without a digit or when the number
 * is above max. */
bool db_dbtune_first_number(const char* text, bool allow_minus, int32_t max, int32_t* out);

/* Copies text into a field of size bytes. false when it does not fit (field unchanged). */
bool db_dbtune_copy_text(char* field, size_t size, const char* text);

/* ASCII upper case of keyword: PostgreSQL counts as a server with a case-insensitive sort
 * order, so keywords are stored upper-cased. */
std::string db_dbtune_upper_keyword(const char* keyword);

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_PARAMS_H */
