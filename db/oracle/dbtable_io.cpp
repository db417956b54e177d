/*
 * db/oracle/dbtable_io.cpp
 *    Tables and indexes: creation, columns, emptying, dropping, renaming, attribute indexes.
 *
 * INTERFACE ROUTINES
 *    See dbtable_io.h.
 *
 * NOTES
 *    A failed statement's number (the second DBMS's, in the connection's error record) decides
 *    the result through the table of each call; every other failure is -51 with the error
 *    kept. PostgreSQL answers a DROP of the wrong kind of object (a view dropped as a table,
 *    a table as an index) with 42809, which the second DBMS reported as the object missing.
 *
 *    A column is dropped without CASCADE: PostgreSQL drops the column's indexes and
 *    constraints with it, and CASCADE would drop the views that read it as well.
 */
#include "db/oracle/dbtable_io.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/sock_io.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinit.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_query.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr size_t kIndexNameMax = 31; /* index_name holds 32 bytes */

/* The second DBMS's numbers these calls tell apart. */
constexpr int32_t kWrongKind = -42809; /* not a number: PostgreSQL's 42809, found in the text */

// One row of the maps given to run_ddl: a failure whose number equals the first member is returned
// as the second. Rows are tried in order and the first match wins, so a number should stand in a
// map once.
struct NumberCode {
    int32_t number;
    int code;
};

/* A split and checked [owner.]table (owner: the connection user when none is given). */
struct TableName {
    char owner[32] = "";
    char table[160] = "";
    // The text goes into statements unquoted, which is why only names that passed the parser may
    // be stored here. PostgreSQL folds the upper-cased unquoted names to lower case on its side.
    std::string qualified() const { return std::string(owner) + "." + table; }
};

// Both defaults are passed as null, which leaves the choice of owner to the parser.
// DB_table_rename calls the parser directly because it needs another default for the new name.
int split_table(DB_CONTEXT* ctx, const char* name, TableName* out)
{
    return db_table_parse_name_with_default(ctx, name, nullptr, nullptr, out->owner, out->table);
}

/* A bare column name: one identifier of at most 31 characters, upper-cased into out. */
int check_column(DB_CONTEXT* ctx, const char* name, std::string* out)
{
    // The parser accepts a qualified column, so it needs room for all three parts even though only
    // the last one is wanted.
    char owner[32], table[160], column[32];
    const int rc =
        db_column_parse_name_with_default(ctx, name, nullptr, nullptr, owner, table, column);
    if (rc != 0)
        return rc;
    // A name such as "T.A" parses without error but leaves "T" here. It is refused, since the
    // result is placed where the statement takes a bare column name.
    if (table[0] != '\0')
        return VX_INVALID_IDENTIFIER;
    *out = column;
    return 0;
}

/* An index name, [owner.]index: the owner the connection user's by default, the index one
 * identifier of at most 31 characters; both upper-cased. */
int check_index(DB_CONTEXT* ctx, const char* index, std::string* owner, std::string* out)
{
    // The table parser is reused for indexes. Its name buffer takes more than an index name may
    // hold, hence the separate length check below.
    char o[32], name[160];
    const int rc = db_table_parse_name_with_default(ctx, index, nullptr, nullptr, o, name);
    if (rc != 0)
        return rc;
    // A name of 31 characters passes and one of 32 is refused. The outputs are written only after
    // this check, so a failing call leaves them as they were.
    if (std::strlen(name) > kIndexNameMax)
        return VX_INVALID_IDENTIFIER;
    *owner = o;
    *out = name;
    return 0;
}

/* An index name for a table: its owner must be the table's (an index lives in the schema of
 * its table). */
int check_table_index(DB_CONTEXT* ctx, const char* index, const char* table_owner, std::string* out)
{
    std::string owner;
    const int rc = check_index(ctx, index, &owner, out);
    // A parse error takes precedence over the owner comparison. An index without an owner gets the
    // connection user's, so index "I1" for table "OTHER.T" is refused unless that user is OTHER;
    // the caller has to write "OTHER.I1".
    return rc != 0 ? rc : owner != table_owner ? VX_INVALID_PARAM_VALUE : 0;
}

/* The number of the connection's last failure, 42809 told apart. */
int32_t failure_number(const DB_CONTEXT* ctx)
{
    // The state is looked for in the message text before the number is asked for, so a 42809 is
    // reported as kWrongKind whatever number was recorded with it. It has an effect only in maps
    // that hold a kWrongKind row.
    if (std::strstr(ctx->error.err_msg1, "(SQLSTATE 42809)") != nullptr)
        return kWrongKind;
    return db_table_ddl_error(ctx);
}

/* Runs one DDL statement; a failure's number becomes the code the table gives, else -51. */
template <size_t N> int run_ddl(DB_CONTEXT* ctx, const std::string& sql, const NumberCode (&map)[N])
{
    const int rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
    // Running out of memory is passed on before the map is consulted, because the error record
    // need not describe a failed statement then.
    if (rc == 0 || rc == VX_OUT_OF_SVMEM)
        return rc;
    const int32_t number = failure_number(ctx);
    // With kIndexMap, for example, number 1408 comes back as VX_INDEX_EXISTS, while a number
    // without a row falls through to VX_DBMS_ERROR. Callers use that last code to decide whether
    // to log the statement.
    for (const NumberCode& m : map)
        if (m.number == number)
            return m.code;
    return VX_DBMS_ERROR;
}

bool has_keyword(const char* keyword)
{
    // A null pointer and an empty string both mean that no storage clause is wanted.
    return keyword != nullptr && keyword[0] != '\0';
}

/* The clause of a keyword's record that pick chooses, " <clause>" or "" (no keyword, or an
 * empty clause). -87 for a keyword without rows; -66 for a clause outside the grammar. */
template <class Pick>
int keyword_clause(DB_CONTEXT* ctx, const char* keyword, DbClausePosition position, Pick pick,
                   std::string* out)
{
    // Clearing first lets callers append the result without testing it: with no keyword it is
    // simply empty.
    out->clear();
    if (!has_keyword(keyword))
        return 0;
    DB_LAYER_STORAGE_CONFIG config{};
    int rc = db_read_layer_config_keyword(ctx, &config, keyword);
    if (rc != 0)
        return rc;
    // The read can succeed without having found the keyword. The score tells the two apart, and
    // anything under 100 counts as not found.
    if (config.score < 100)
        return VX_INVALID_LAYER_KEYWORD;
    std::string clause;
    // The builder's own code is not passed on; any failure of it becomes VX_INVALID_PARAM_VALUE.
    if ((rc = db_storage_clause_build(pick(config), position, &clause)) != 0)
        return VX_INVALID_PARAM_VALUE;
    // The leading blank belongs to the result, because create_indexes puts the clause directly
    // behind the closing parenthesis of the column list.
    if (!clause.empty())
        *out = " " + clause;
    return 0;
}

int table_clause(DB_CONTEXT* ctx, const char* keyword, int32_t kind, std::string* out)
{
    return keyword_clause(
        ctx, keyword, DB_CLAUSE_TABLE,
        [kind](const DB_LAYER_STORAGE_CONFIG& c) {
            // Kinds 1 and 2 select the a and d storage; every other value, zero included, selects
            // the b storage and is not an error.
            return kind == 1 ? c.a_storage : kind == 2 ? c.d_storage : c.b_storage;
        },
        out);
}

int index_clause(DB_CONTEXT* ctx, const char* keyword, int32_t kind, std::string* out)
{
    return keyword_clause(
        ctx, keyword, DB_CLAUSE_INDEX,
        [kind](const DB_LAYER_STORAGE_CONFIG& c) {
            // The same choice by kind as in table_clause, but from the index settings of the
            // record: a value other than 1 or 2 again takes the b setting.
            return kind == 1 ? c.a_index_user : kind == 2 ? c.d_index_state_rowid : c.b_index_user;
        },
        out);
}

/* " NUMERIC(p,s)" of a NUMBER the second DBMS takes: precision 1 to 38, scale -84 to 127. */
int number_type(int32_t precision, int32_t scale, std::string* out)
{
    // The two ranges are checked independently, so a scale may exceed the precision. Precision 15
    // and scale 4 give " NUMERIC(15,4)"; the leading blank separates the type from the column name
    // in front of it.
    if (precision < 1 || precision > 38 || scale < -84 || scale > 127)
        return VX_INVALID_COLUMN_DEF;
    *out = " NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    return 0;
}

/* " name TYPE NULL" of a definition. */
int column_text(DB_CONTEXT* ctx, const VX_COLUMN_DEF& column, int32_t for_add, std::string* out)
{
    std::string name, type;
    // The name is checked before the type, so a definition wrong in both respects reports the
    // name. Only nulls_allowed equal to 1 gives NULL; any other value makes the column NOT NULL.
    int rc = check_column(ctx, column.column_name, &name);
    if (rc == 0)
        rc = db_table_column_type(&column, for_add, &type);
    if (rc != 0)
        return rc;
    *out = " " + name + type + (column.nulls_allowed == 1 ? " NULL" : " NOT NULL");
    return 0;
}

void report(const char* function, const std::string& sql, const char* table, DB_CONTEXT* ctx)
{
    // Call this while the error record still describes the failed statement: the number is read
    // from it and the table name is appended to its text. The caller's result code is not changed.
    db_debug("%s() Execute Error (%d)\n", function, db_table_ddl_error(ctx));
    db_debug("SQL \"%s\"\n", sql.c_str());
    db_ctx_append_error_text(ctx, table);
}

/* The type of a column of DB_table_create_using_dbmstypes: its description decides CHAR,
 * LOB and geometry columns. */
int described_type(const DB_CONTEXT* ctx, const VX_COLUMN_DEF& column, const DB_COLUMN_DESC& desc,
                   std::string* out)
{
    switch (column.zyl_type) {
    case VX_STRING_TYPE:
        // A string column becomes CHAR only if its description says so; otherwise it gets the
        // VARCHAR form that a creation without descriptions would give.
        if (desc.data_type != DB_TYPE_CHAR)
            return db_table_column_type(&column, 0, out);
        // Size 0 with 0 digits means the default length of 255, and size 20 gives " CHAR(20)". A
        // negative size, or size 0 with digits other than 0, is an invalid definition.
        if (column.size == 0 && column.decimal_digits == 0)
            *out = " CHAR(255)";
        else if (column.size > 0)
            *out = " CHAR(" + std::to_string(column.size) + ")";
        else
            return VX_INVALID_COLUMN_DEF;
        return 0;
    case VX_BLOB_TYPE:
        // The program's single blob type covers both binary and character data, so the description
        // has to choose between BYTEA and TEXT. A description of any other type is refused instead
        // of defaulting to BYTEA.
        if (desc.data_type == DB_ORA_LONG_RAW || desc.data_type == DB_ORA_BLOB)
            *out = " BYTEA";
        else if (desc.data_type == DB_ORA_CLOB)
            *out = " TEXT";
        else
            return VX_INVALID_COLUMN_TYPE;
        return 0;
    case VX_SMALLINT_TYPE:
    case VX_INTEGER_TYPE:
    case VX_FLOAT_TYPE:
    case VX_DOUBLE_TYPE:
    case VX_DATE_TYPE:
        // For numbers and dates the description is not consulted; size and digits alone decide,
        // with the rules for a new table and not those for an added column.
        return db_table_column_type(&column, 0, out);
    default:
        // Any type code not listed above is accepted only if its description is a geometry. The
        // column then uses the type in the admin schema, even when the description named MDSYS.
        if (db_column_is_sdo_geometry(ctx, &desc) == 0)
            return VX_INVALID_COLUMN_TYPE;
        *out = std::string(" ") + ctx->admin_schema + ".sdo_geometry";
        return 0;
    }
}

/* The column list of a creation, each column by column_text or, with descriptions, by its
 * description. */
int column_list_text(DB_CONTEXT* ctx, int16_t count, const VX_COLUMN_DEF* columns,
                     const DB_COLUMN_DESC* descriptions, std::string* out)
{
    // The list is appended to out, which already holds "CREATE TABLE ... (" when create_table
    // calls. Each item starts with a blank, so two columns read " A INTEGER NULL, B VARCHAR(20)
    // NOT NULL". After a failure out may hold part of the list and must not be executed.
    for (int16_t i = 0; i < count; ++i) {
        std::string text;
        int rc = 0;
        if (descriptions == nullptr) {
            rc = column_text(ctx, columns[i], 0, &text);
        } else {
            std::string name, type;
            // With descriptions, the name check and the NULL rule are repeated here because
            // column_text would derive the type without the description. Entry i of the
            // descriptions belongs to column i.
            rc = check_column(ctx, columns[i].column_name, &name);
            if (rc == 0)
                rc = described_type(ctx, columns[i], descriptions[i], &type);
            text = " " + name + type + (columns[i].nulls_allowed == 1 ? " NULL" : " NOT NULL");
        }
        if (rc != 0) {
            if (rc == VX_INVALID_COLUMN_TYPE)
                db_debug("DB_table_create()::Invalid column type (%d)\n", columns[i].zyl_type);
            return rc;
        }
        *out += (i > 0 ? "," : "") + text;
    }
    return 0;
}

int create_table(DB_CONTEXT* ctx, const char* table, int16_t count, const VX_COLUMN_DEF* columns,
                 const char* keyword, int32_t kind, const DB_COLUMN_DESC* descriptions)
{
    // The record is cleared first so that text left by an earlier call is not taken for this
    // one's. Names, columns and keyword are then all checked before anything is executed, so bad
    // input creates nothing.
    db_ctx_clear_error(ctx);
    TableName name;
    int rc = split_table(ctx, table, &name);
    if (rc != 0)
        return rc;
    std::string sql = "CREATE TABLE " + name.qualified() + " (";
    if ((rc = column_list_text(ctx, count, columns, descriptions, &sql)) != 0)
        return rc;
    sql += ") ";
    std::string clause;
    if ((rc = table_clause(ctx, keyword, kind, &clause)) != 0)
        return rc;
    sql += clause;
    static const NumberCode kMap[] = {{DB_ORA_NAME_IN_USE, VX_TABLE_EXISTS}};
    rc = run_ddl(ctx, sql, kMap);
    // Only an unmapped failure is logged with its statement. A table that already exists is an
    // answer the caller may expect and returns VX_TABLE_EXISTS without a log entry.
    if (rc == VX_DBMS_ERROR)
        report(descriptions != nullptr ? "DB_table_create_using_dbmstypes" : "DB_table_create", sql,
               name.table, ctx);
    return rc;
}

/* The column list of a caller ("a, b"), each name checked. */
int column_list(DB_CONTEXT* ctx, const char* list, std::string* out)
{
    out->clear();
    // The list is taken apart and rebuilt from checked names, so the caller's text never enters
    // the statement as it was written: "a, b" becomes "A, B". An item that is more than a bare
    // column name ends the call.
    for (const std::string& item : db_name_list_items(list)) {
        std::string name;
        const int rc = check_column(ctx, item.c_str(), &name);
        if (rc != 0)
            return rc;
        *out += (out->empty() ? "" : ", ") + name;
    }
    return 0;
}

// Shared by the single and the batch creation so that both answer alike. Two different numbers
// lead to VX_INDEX_EXISTS.
const NumberCode kIndexMap[] = {{DB_ORA_TABLE_NOT_FOUND, VX_TABLE_NOT_FOUND},
                                {DB_ORA_COLUMN_NOT_FOUND, VX_COLUMN_NOT_FOUND},
                                {DB_ORA_NAME_IN_USE, VX_INDEX_EXISTS},
                                {1408, VX_INDEX_EXISTS}};

std::string create_index_text(bool unique, const std::string& index, const TableName& table,
                              const std::string& columns)
{
    // The index name is written without its owner: PostgreSQL takes no schema there and creates
    // the index in the schema of its table. check_table_index has to refuse a different owner
    // beforehand, as it would otherwise be lost silently.
    return std::string("CREATE ") + (unique ? "UNIQUE" : "") + " INDEX " + index + " on " +
           table.qualified() + " (" + columns + ")";
}

/* The statement of one definition, every name checked: "... (A ASC,B DESC)". */
int definition_text(DB_CONTEXT* ctx, const VX_INDEX_DEF& def, const TableName& table,
                    std::string* index, std::string* out)
{
    if (def.num_columns <= 0 || def.column_names == nullptr || def.ascending == nullptr)
        return VX_INVALID_PARAM_VALUE;
    // The name is a fixed array and may be filled to its last byte. Without a terminator inside
    // the array it must not be passed on as a C string.
    if (strnlen(def.index_name, sizeof def.index_name) == sizeof def.index_name)
        return VX_INVALID_IDENTIFIER;
    int rc = check_table_index(ctx, def.index_name, table.owner, index);
    std::string columns;
    // The loop also stops at the first error, including one from the index name check just above,
    // so the first failure is the one returned.
    for (int16_t k = 0; rc == 0 && k < def.num_columns; ++k) {
        std::string name;
        if (def.column_names[k] == nullptr)
            return VX_INVALID_POINTER;
        // An ascending flag of 1 gives ASC and any other value DESC. Columns A and B with flags 1
        // and 0 give "A ASC,B DESC".
        if ((rc = check_column(ctx, def.column_names[k], &name)) == 0)
            columns += (k > 0 ? "," : "") + name + (def.ascending[k] == 1 ? " ASC" : " DESC");
    }
    if (rc == 0)
        *out = create_index_text(def.unique == 1, *index, table, columns);
    return rc;
}

int create_indexes(DB_CONTEXT* ctx, const char* table, int16_t count, const VX_INDEX_DEF* defs,
                   const char* keyword, int32_t kind)
{
    db_ctx_clear_error(ctx);
    std::string clause;
    // One keyword serves the whole batch, so its clause is built once and appended to each
    // statement.
    int rc = index_clause(ctx, keyword, kind, &clause);
    TableName name;
    if (rc == 0)
        rc = split_table(ctx, table, &name);
    /* every definition is checked before the first index is made */
    std::vector<std::string> statements, names;
    // A count of zero or less builds no statements. The call then succeeds without creating
    // anything, though it still reaches the commit below when that is due.
    for (int16_t i = 0; rc == 0 && i < count; ++i) {
        std::string index, sql;
        if ((rc = definition_text(ctx, defs[i], name, &index, &sql)) == 0) {
            statements.push_back(sql + clause);
            // Kept in step with statements: names[k] is the index that statements[k] creates,
            // which the drops after a failure rely on.
            names.push_back(index);
        }
    }
    if (rc != 0)
        return rc;
    // This must be read before the hold below begins, while it still describes the caller's state.
    // If the caller holds commits or runs its own transaction, ending that transaction is left to
    // the caller.
    const bool commit = !db_commits_held(ctx) && ctx->user_transaction == 0;
    {
        // The hold covers the creations and the drops that undo them, and ends with this block,
        // before db_commit is called.
        HoldCommits hold(ctx);
        size_t made = 0;
        // On a break made is not advanced, so it is both the number of indexes created and the
        // position of the failed statement. If the second of three fails, made is 1: statements[1]
        // is reported and names[0] is dropped.
        for (; made < statements.size(); ++made)
            if ((rc = run_ddl(ctx, statements[made], kIndexMap)) != 0)
                break;
        if (rc != 0) {
            if (rc == VX_DBMS_ERROR)
                report("DB_table_create_index", statements[made], name.table, ctx);
            // The drops run through the same connection and can overwrite its error record. The
            // copy, put back after them, keeps the failure that the caller has to see.
            const VX_ERROR failure = ctx->error;
            /* same transaction: the drops take the earlier creations back entirely */
            for (size_t k = 0; k < made; ++k)
                db_execute_immediate(
                    ctx, (" DROP INDEX " + std::string(name.owner) + "." + names[k]).c_str(), 0,
                    DB_EXEC_DEFAULT);
            ctx->error = failure;
        }
    }
    // The commit is attempted after a failed batch too, but its own failure becomes the result
    // only when there is no earlier error to return.
    if (commit && db_commit(ctx) != 0 && rc == 0) {
        db_ctx_set_dbms_error(ctx, ctx->last_error);
        rc = VX_DBMS_ERROR;
    }
    return rc;
}

/* One row per key column of the table's indexes, in index and position order. */
int describe_indexes(DB_CONTEXT* ctx, const char* table, int16_t* count, VX_INDEX_DEF** defs)
{
    TableName name;
    int rc = split_table(ctx, table, &name);
    if (rc != 0)
        return rc;
    DbTableQuery q(ctx);
    // The ordering is essential: the code below recognises an index by neighbouring rows with the
    // same name, and takes the row order as the column order.
    rc = q.open("SELECT ind.index_name, ind.uniqueness, col.column_name, col.descend FROM " +
                    db_dictionary_name(ctx, "all_indexes") + " ind JOIN " +
                    db_dictionary_name(ctx, "all_ind_columns") +
                    " col ON col.index_owner = ind.owner AND col.index_name = ind.index_name "
                    "AND col.table_name = ind.table_name WHERE ind.table_owner = :1 AND "
                    "ind.table_name = :2 ORDER BY ind.index_name, col.column_position",
                {name.owner, name.table}, 4, 160);
    struct Row {
        std::string index, uniqueness, column, descend;
    };
    std::vector<Row> rows;
    while (rc == 0 && (rc = q.next()) == 0)
        rows.push_back({q.value(0), q.value(1), q.value(2), q.value(3)});
    // Reaching the end of the rows is the normal way out of the loop; any other code is a real
    // failure of the open or a fetch.
    if (rc != DB_ORA_NO_DATA)
        return rc;
    // No rows can mean a table without indexes or no such table. The extra lookup separates them:
    // the first succeeds with a count of 0, the second returns VX_TABLE_NOT_FOUND.
    if (rows.empty()) {
        bool present = false;
        if ((rc = db_table_present(ctx, name.owner, name.table, &present)) != 0)
            return rc;
        if (!present)
            return VX_TABLE_NOT_FOUND;
    }
    size_t indexes = 0;
    // Counts the places where the name changes: rows for X, X, Y give 2.
    for (size_t i = 0; i < rows.size(); ++i)
        indexes += (i == 0 || rows[i].index != rows[i - 1].index);
    if (indexes > INT16_MAX)
        return VX_INVALID_PARAM_VALUE;
    // At least one entry is allocated, so a table without indexes also yields a non-null array.
    // The zeroed memory leaves null pointers in entries that have not been filled yet.
    auto* out =
        static_cast<VX_INDEX_DEF*>(std::calloc(indexes > 0 ? indexes : 1, sizeof(VX_INDEX_DEF)));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    size_t current = 0;
    // Only current advances in the loop header; i is moved by the copying loop below, past all
    // rows of one index at a time. For X, X, Y the passes start at rows 0 and 2.
    for (size_t i = 0; i < rows.size(); ++current) {
        size_t columns = 1;
        while (i + columns < rows.size() && rows[i + columns].index == rows[i].index)
            ++columns;
        VX_INDEX_DEF& d = out[current];
        if (columns > INT16_MAX || SO_alloc_index_columns(&d, static_cast<int16_t>(columns)) != 0) {
            // The count includes the entry whose allocation has just failed, so that whatever it
            // already holds is released with the earlier ones.
            SO_free_index_defs(static_cast<int16_t>(current + 1), out);
            return VX_OUT_OF_SVMEM;
        }
        std::snprintf(d.index_name, sizeof d.index_name, "%s", rows[i].index.c_str());
        d.unique = rows[i].uniqueness == "UNIQUE" ? 1 : 0;
        for (size_t k = 0; k < columns; ++k, ++i) {
            std::snprintf(d.column_names[k], SO_INDEX_COLUMN_SLOT, "%s", rows[i].column.c_str());
            // Anything other than "DESC" is reported as ascending, using the same 1 and 0 that
            // definition_text reads.
            d.ascending[k] = rows[i].descend == "DESC" ? 0 : 1;
        }
    }
    *count = static_cast<int16_t>(indexes);
    *defs = out;
    // The outputs are assigned only at this point, so any earlier return leaves the zero and null
    // set by DB_table_describe_indexes. From here the caller owns the array and releases it with
    // db_index_defs_free.
    return 0;
}

/* Whether index (of the owner's schema) belongs to the table. */
int index_of_table(DB_CONTEXT* ctx, const TableName& table, const std::string& index, bool* found)
{
    DbTableQuery q(ctx);
    int rc = q.open("SELECT count(*) FROM " + db_dictionary_name(ctx, "all_indexes") +
                        " WHERE owner = :1 AND table_name = :2 AND index_name = :3",
                    {table.owner, table.table, index}, 1, 32);
    if (rc == 0)
        rc = q.next();
    // A count yields a row even when nothing matches, so a missing row is treated as a failure and
    // not as an index that was not found.
    if (rc != 0)
        return rc == DB_ORA_NO_DATA ? VX_DBMS_ERROR : rc;
    *found = std::strcmp(q.value(0), "0") != 0;
    return 0;
}

int drop_index(DB_CONTEXT* ctx, const char* table, const char* index)
{
    db_ctx_clear_error(ctx);
    /* [owner.]index: the owner's schema holds it (the connection user's by default) */
    std::string owner, checked;
    int rc = check_index(ctx, index, &owner, &checked);
    if (rc != 0)
        return rc;
    // The table is optional: with null or an empty string the index is dropped whichever table it
    // belongs to.
    if (table != nullptr && table[0] != '\0') {
        /* an index of another table of the owner stays */
        TableName t;
        bool found = false;
        if ((rc = split_table(ctx, table, &t)) != 0 ||
            (rc = index_of_table(ctx, t, checked, &found)) != 0)
            return rc;
        // The lookup used the table's owner, so the index's own owner must be compared as well.
        // For index "U1.IX" and table "U2.T", an existing U2.IX would be found although the
        // statement would drop U1.IX.
        if (!found || owner != t.owner)
            return VX_INDEX_NOT_FOUND;
    }
    static const NumberCode kMap[] = {{DB_ORA_NAME_NOT_FOUND, VX_INDEX_NOT_FOUND},
                                      {kWrongKind, VX_INDEX_NOT_FOUND}};
    return run_ddl(ctx, "drop index " + owner + "." + checked, kMap);
}

int table_of_index(DB_CONTEXT* ctx, const char* index, char* table)
{
    // This has to be read from the caller's text, because check_index fills in an owner in either
    // case.
    const bool qualified = std::strchr(index, '.') != nullptr;
    std::string owner, checked;
    int rc = check_index(ctx, index, &owner, &checked);
    if (rc != 0)
        return rc;
    DbTableQuery q(ctx);
    // A written owner is searched for among all visible indexes; a bare name only among the user's
    // own.
    if (qualified)
        rc = q.open("SELECT DISTINCT table_name FROM " + db_dictionary_name(ctx, "all_indexes") +
                        " WHERE owner = :1 AND index_name = :2",
                    {owner, checked}, 1, DB_INDEX_TABLE_NAME_SIZE);
    else
        rc = q.open("SELECT DISTINCT table_name FROM " + db_dictionary_name(ctx, "user_indexes") +
                        " WHERE index_name = :1",
                    {checked}, 1, DB_INDEX_TABLE_NAME_SIZE);
    if (rc == 0)
        rc = q.next();
    if (rc == DB_ORA_NO_DATA)
        return VX_INDEX_NOT_FOUND;
    if (rc != 0)
        return rc;
    // Copied before the next fetch, which moves the query off this row.
    const std::string found = q.value(0);
    // The second fetch is expected to find nothing. DISTINCT has merged equal table names, so
    // another row means that the index name alone does not identify one table.
    if ((rc = q.next()) == 0)
        return VX_INVALID_PARAM_VALUE; /* one name, indexes of several tables */
    if (rc != DB_ORA_NO_DATA)
        return rc;
    // The caller's buffer must have room for DB_INDEX_TABLE_NAME_SIZE bytes; its size is not
    // passed in and cannot be checked.
    std::snprintf(table, DB_INDEX_TABLE_NAME_SIZE, "%s", found.c_str());
    return 0;
}

/* A statement on a whole table (verb: "TRUNCATE TABLE ", "drop table "), the name checked. */
template <size_t N>
int whole_table_ddl(DB_CONTEXT* ctx, const char* table, const char* verb,
                    const NumberCode (&map)[N])
{
    db_ctx_clear_error(ctx);
    TableName name;
    const int rc = split_table(ctx, table, &name);
    // The verb must end with a blank, since the name is attached directly to it.
    return rc != 0 ? rc : run_ddl(ctx, verb + name.qualified(), map);
}

} // namespace

int db_table_column_type(const VX_COLUMN_DEF* column, int32_t for_add, std::string* out)
{
    if (column == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    const int32_t size = column->size;
    const int32_t digits = column->decimal_digits;
    // Size and digits both 0 ask for the type's default. In the cases below a break means the type
    // is known but the size does not suit it, giving VX_INVALID_COLUMN_DEF; an unknown type gives
    // VX_INVALID_COLUMN_TYPE.
    const bool default_form = size == 0 && digits == 0;
    switch (column->zyl_type) {
    case VX_SMALLINT_TYPE:
        if (default_form)
            return number_type(4, 0, out);
        // Sizes 1 to 4 are accepted, so the largest value is 9999. A negative size also gets here
        // and is refused by number_type.
        if (size < 5 && digits == 0)
            return number_type(size, 0, out);
        break;
    case VX_INTEGER_TYPE:
        // The default depends on the statement: INTEGER in a new table, but NUMERIC(9,0) for an
        // added column.
        if (default_form)
            return for_add ? number_type(9, 0, out) : (*out = " INTEGER", 0);
        // Size 10 gives NUMERIC(10,0) in a new table and is refused for an added column. Size 38
        // is let through with any scale that number_type takes, so 38 with 8 digits gives
        // NUMERIC(38,8).
        if ((size >= 5 && size <= (for_add ? 9 : 10) && digits == 0) || size == 38)
            return number_type(size, digits, out);
        break;
    case VX_FLOAT_TYPE:
        if (default_form)
            return number_type(6, 2, out);
        // Digits are required here: size 6 with 2 digits is accepted, size 6 with 0 digits is not.
        if (size < 7 && digits > 0)
            return number_type(size, digits, out);
        break;
    case VX_DOUBLE_TYPE:
        if (default_form)
            return number_type(15, 4, out);
        if (size > 6 && digits > 0)
            return number_type(size, digits, out);
        // Reached when digits are not positive or the size is 6 or less. Size 12 with 0 digits
        // gives NUMERIC(12,0), while size 8 with 0 digits is refused.
        if (size > 9)
            return number_type(size, 0, out);
        break;
    case VX_STRING_TYPE:
        if (default_form) {
            *out = " VARCHAR(255)";
            return 0;
        }
        // Once the size is positive, the digits are ignored. No upper limit is applied here; a
        // length beyond what PostgreSQL allows fails when the statement runs.
        if (size > 0) {
            *out = " VARCHAR(" + std::to_string(size) + ")";
            return 0;
        }
        break;
    case VX_BLOB_TYPE:
        *out = " BYTEA";
        return 0;
    // Size and digits are ignored for dates. TIMESTAMP(0) keeps the time of day to whole seconds.
    case VX_DATE_TYPE:
        *out = " TIMESTAMP(0)";
        return 0;
    default:
        return VX_INVALID_COLUMN_TYPE;
    }
    return VX_INVALID_COLUMN_DEF;
}

int DB_table_create(DB_CONTEXT* ctx, const char* table, int16_t count, const VX_COLUMN_DEF* columns,
                    const char* keyword, int32_t kind)
{
    // A null column array is an invalid pointer only when count is positive; with a count of zero
    // or less the call returns VX_INVALID_PARAM_VALUE.
    if (ctx == nullptr || table == nullptr || (count > 0 && columns == nullptr))
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard(
        [&] { return create_table(ctx, table, count, columns, keyword, kind, nullptr); });
}

int DB_table_create_using_dbmstypes(DB_CONTEXT* ctx, const char* table, int16_t count,
                                    const VX_COLUMN_DEF* columns, const char* keyword, int32_t kind,
                                    const DB_COLUMN_DESC* descriptions)
{
    // The descriptions run parallel to the columns and must have at least count entries.
    if (ctx == nullptr || table == nullptr ||
        (count > 0 && (columns == nullptr || descriptions == nullptr)))
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard(
        [&] { return create_table(ctx, table, count, columns, keyword, kind, descriptions); });
}

int db_column_is_sdo_geometry(const DB_CONTEXT* ctx, const DB_COLUMN_DESC* column)
{
    // The type name is compared only for object columns, and the schema must match too: a type of
    // the same name in another schema is not a geometry. Case is ignored in both comparisons.
    if (ctx == nullptr || column == nullptr || column->data_type != DB_ORA_OBJECT ||
        strcasecmp(column->type_name, "SDO_GEOMETRY") != 0)
        return 0;
    return strcasecmp(column->type_schema, ctx->admin_schema) == 0 ||
                   strcasecmp(column->type_schema, "MDSYS") == 0
               ? 1
               : 0;
}

int DB_table_add_column(DB_CONTEXT* ctx, const char* table, const VX_COLUMN_DEF* column)
{
    if (ctx == nullptr || table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        TableName name;
        std::string text;
        int rc = split_table(ctx, table, &name);
        if (rc == 0)
            rc = column_text(ctx, *column, 1, &text);
        if (rc != 0)
            return rc;
        static const NumberCode kMap[] = {{DB_ORA_TABLE_NOT_FOUND, VX_TABLE_NOT_FOUND},
                                          {DB_ORA_PRIVILEGES, VX_NO_PERMISSIONS},
                                          {DB_ORA_DUPLICATE_COLUMN, VX_COLUMN_EXISTS}};
        // No default value is written, so PostgreSQL refuses a NOT NULL column when the table
        // already has rows.
        rc = run_ddl(ctx, "ALTER TABLE " + name.qualified() + " ADD" + text + " ", kMap);
        if (rc != 0)
            db_debug("DB_table_add_column(%s) Execute DDL Error (%d)\n", table, rc);
        return rc;
    });
}

int DB_table_drop_column(DB_CONTEXT* ctx, const char* table, const char* column)
{
    if (ctx == nullptr || table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        TableName name;
        std::string checked;
        int rc = split_table(ctx, table, &name);
        if (rc == 0)
            rc = check_column(ctx, column, &checked);
        if (rc != 0)
            return rc;
        static const NumberCode kMap[] = {{DB_ORA_COLUMN_NOT_FOUND, VX_COLUMN_NOT_FOUND},
                                          {DB_ORA_TABLE_NOT_FOUND, VX_TABLE_NOT_FOUND},
                                          {DB_ORA_PRIVILEGES, VX_NO_PERMISSIONS}};
        return run_ddl(ctx, "ALTER TABLE " + name.qualified() + " DROP COLUMN " + checked, kMap);
    });
}

int DB_table_truncate(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    // There is no kWrongKind row here, unlike in DB_table_drop: truncating a view returns
    // VX_DBMS_ERROR and not VX_TABLE_NOT_FOUND.
    static const NumberCode kMap[] = {{DB_ORA_TABLE_NOT_FOUND, VX_TABLE_NOT_FOUND}};
    return db_guard([&] { return whole_table_ddl(ctx, table, "TRUNCATE TABLE ", kMap); });
}

int DB_table_drop(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    static const NumberCode kMap[] = {{DB_ORA_TABLE_NOT_FOUND, VX_TABLE_NOT_FOUND},
                                      {kWrongKind, VX_TABLE_NOT_FOUND},
                                      {DB_ORA_PRIVILEGES, VX_NO_PERMISSIONS}};
    return db_guard([&] { return whole_table_ddl(ctx, table, "drop table ", kMap); });
}

int DB_table_rename(DB_CONTEXT* ctx, const char* old_name, const char* new_name)
{
    if (ctx == nullptr || old_name == nullptr || new_name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        TableName from, to;
        int rc = split_table(ctx, old_name, &from);
        // A new name without an owner takes the old table's owner and not the connection user's,
        // so renaming "OTHER.T" to "T2" stays within OTHER.
        if (rc == 0)
            rc = db_table_parse_name_with_default(ctx, new_name, from.owner, nullptr, to.owner,
                                                  to.table);
        if (rc != 0)
            return rc;
        if (std::strcmp(from.owner, to.owner) != 0)
            return VX_INVALID_PARAM_VALUE; /* a table stays in its owner's schema */
        static const NumberCode kMap[] = {{DB_ORA_NAME_IN_USE, VX_TABLE_EXISTS},
                                          {DB_ORA_TABLE_NOT_FOUND, VX_TABLE_NOT_FOUND},
                                          {4043, VX_TABLE_NOT_FOUND}};
        // PostgreSQL takes only a bare name after RENAME TO, which is why the owners had to be
        // compared first.
        rc = run_ddl(ctx, "ALTER TABLE " + from.qualified() + " RENAME TO " + to.table, kMap);
        if (rc == VX_DBMS_ERROR)
            db_debug("DB_table_rename(%s,%s) Execute DDL Error (%d)\n", old_name, new_name,
                     db_table_ddl_error(ctx));
        return rc;
    });
}

int DB_table_create_index(DB_CONTEXT* ctx, const char* table, const char* columns, int32_t unique,
                          int32_t /*ascending: not used*/, const char* index, const char* keyword,
                          int32_t kind)
{
    if (ctx == nullptr || table == nullptr || columns == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        TableName name;
        std::string list, checked, clause;
        int rc = split_table(ctx, table, &name);
        if (rc == 0)
            rc = column_list(ctx, columns, &list);
        if (rc == 0)
            rc = check_table_index(ctx, index, name.owner, &checked);
        if (rc == 0)
            rc = index_clause(ctx, keyword, kind, &clause);
        if (rc != 0)
            return rc;
        // The column list carries no direction, so each column gets PostgreSQL's default,
        // ascending. Mixed directions need DB_table_create_indexes.
        const std::string sql = create_index_text(unique == 1, checked, name, list) + " " + clause;
        rc = run_ddl(ctx, sql, kIndexMap);
        // The table name is added to the error text on either path: report does it for unmapped
        // failures, the other branch for mapped ones.
        if (rc == VX_DBMS_ERROR)
            report("DB_table_create_index", sql, name.table, ctx);
        else if (rc != 0)
            db_ctx_append_error_text(ctx, name.table);
        return rc;
    });
}

int DB_table_create_indexes(DB_CONTEXT* ctx, const char* table, int16_t count,
                            const VX_INDEX_DEF* defs, const char* keyword, int32_t kind)
{
    if (ctx == nullptr || table == nullptr || (count > 0 && defs == nullptr))
        return VX_INVALID_POINTER;
    return db_guard([&] { return create_indexes(ctx, table, count, defs, keyword, kind); });
}

int DB_table_describe_indexes(DB_CONTEXT* ctx, const char* table, int16_t* count,
                              VX_INDEX_DEF** defs)
{
    if (ctx == nullptr || table == nullptr || count == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *defs = nullptr;
    return db_guard([&] {
        db_ctx_clear_error(ctx);
        return describe_indexes(ctx, table, count, defs);
    });
}

int DB_table_drop_index(DB_CONTEXT* ctx, const char* table, const char* index)
{
    // A null table is allowed here, because drop_index takes it as a request to skip the check of
    // the table.
    if (ctx == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return drop_index(ctx, table, index); });
}

int DB_table_get_name_from_index_name(DB_CONTEXT* ctx, const char* index, char* table)
{
    if (ctx == nullptr || index == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    // Emptied before any work, so that after a failure the caller finds an empty string and not
    // the buffer's earlier content.
    table[0] = '\0';
    return db_guard([&] {
        db_ctx_clear_error(ctx);
        return table_of_index(ctx, index, table);
    });
}

void db_index_defs_free(VX_INDEX_DEF* defs, int16_t count)
{
    // The count must be the one returned with the array, as it tells how many entries have column
    // storage to release. The two arguments change places in this call.
    SO_free_index_defs(count, defs);
}
