/*
 * db/oracle/dblayer_config_params.h
 *    The parameters a dbtune file may hold: their value kinds, the record fields they fill,
 *    their ranges, and the lists the export and the loader read (quoted, pass-through, clause
 *    kinds).
 *
 * INTERFACE ROUTINES
 *    db_dbtune_find_param           - a name's entry (the PCTFRE names by their prefix)
 *    db_dbtune_is_parameter_name    - 1 for "END" and every parameter name of the file
 *    db_dbtune_param_is_quoted      - 1 for the names the export writes in double quotes
 *    db_dbtune_is_passthrough_param - 1 for the 42 names the loader copies unchanged
 *    db_dbtune_param_clause_kind    - a table clause, an index clause or no clause
 *
 * NOTES
 *    Kinds: T text value, W word (an opening quote skipped), w old-style word (no quote
 *    skipping), X extent word, I integer in a range, R real (scan A or B), B boolean word,
 *    K spatial index kind, G layer geometry type. A clause is a T parameter of a storage
 *    record whose value DDL takes: its value must pass the shared grammar before it is stored.
 *    The spatial index's parameter list (SDO_INDEX_SHAPE, SDO_INDEX_1) is no clause.
 */
#ifndef DB_ORACLE_DBLAYER_CONFIG_PARAMS_H
#define DB_ORACLE_DBLAYER_CONFIG_PARAMS_H

#include <cstddef>
#include <cstdint>

#include "db/common/dblayer_config_clause.h"
#include "db/oracle/dblayer_config.h"

enum class DbtuneKind : uint8_t {
    kText,
    kWord,
    kOldWord,
    kExtent,
    kInt,
    kReal,
    kBool,
    kIndexKind,
    kGtype
};
enum class DbtuneRecord : uint8_t {
    kNone, /* listed only */
    kLayer,
    kLogfile,
    kRaster,
    kDictionary, /* layer record in a DATA_DICTIONARY section, else listed only */
    kLayerOrLog  /* logfile record in a logfile keyword's section, else layer */
};

struct DbtuneFileParam {
    const char* name;
    DbtuneKind kind;
    DbtuneRecord record;
    size_t offset;     /* of the field in its record (for kLayerOrLog: in the layer record) */
    size_t size;       /* bytes of a text field */
    size_t second;     /* a second int or real field, 0 when none */
    size_t log_offset; /* kLayerOrLog: the field in the logfile record */
    int32_t min, max;  /* kInt range */
    int8_t given;      /* kReal: the given-flag, -1 none */
    bool flag;         /* kReal: scan B; kBool: FALSE tested first; kWord: upper-cased */
    uint8_t prefix;    /* >0: matched on that many characters */
};

const DbtuneFileParam* db_dbtune_find_param(const char* name);
int db_dbtune_is_parameter_name(const char* word);
int db_dbtune_param_is_quoted(const char* name);
int db_dbtune_is_passthrough_param(const char* name);
DbClauseKind db_dbtune_param_clause_kind(const char* name);

#endif /* DB_ORACLE_DBLAYER_CONFIG_PARAMS_H */
