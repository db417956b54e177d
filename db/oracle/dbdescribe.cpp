/*
 * db/oracle/dbdescribe.cpp
 *    Describing the columns of a query or a table, the LOB columns of an insert target, and
 *    composite types by name.
 *
 * INTERFACE ROUTINES
 *    db_sda_describe_column, db_describe_table_columns, db_describe_insert_lob_columns,
 *    db_lob_columns_free, db_get_type_descriptor, db_catalogue_query
 *
 * NOTES
 *    See dbdescribe.h for the type table. The NUMBER values, collections and LOB values are in
 *    dbdescribe_values.cpp.
 */
#include "db/oracle/dbdescribe.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbname.h"
#include "db/common/dbpqvalue.h"
#include "db/interface/dbgetid.h" /* DB_check_identifier */
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

constexpr uint16_t kNumberSize = 22; /* bytes of the second DBMS's NUMBER */
constexpr uint16_t kLobSize = 4000;  /* what a LOB column's description gives as its size */
constexpr uint16_t kLongText = 4000; /* a text without length: the longest VARCHAR2 */
constexpr int kVarHeader = 4;        /* PostgreSQL's type modifiers count this header */

// Runs work and turns std::bad_alloc into VX_OUT_OF_SVMEM, so that the strings and vectors used
// inside can report a lack of memory as a status code. Other exceptions pass through.
template <typename F> int guarded(F&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

/* src cut to size - 1 bytes; copied, not formatted, since a layer query's set-up describes
 * each column of its statement twice */
void copy_text(char* dst, size_t size, const char* src)
{
    // With size 0 the size - 1 below would wrap to the largest size_t, and there is no byte for
    // the terminator either.
    if (size == 0)
        return;
    const size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
    // memcpy wants a valid pointer even for 0 bytes, hence the empty literal for a null src. A
    // null src thus gives an empty string.
    std::memcpy(dst, src != nullptr ? src : "", n);
    dst[n] = '\0';
}

void set_number(DB_COLUMN_DESC* d, int16_t precision, int16_t scale)
{
    d->data_type = DB_TYPE_NUMBER;
    d->data_size = kNumberSize;
    d->precision = precision;
    d->scale = scale;
}

void set_character(DB_COLUMN_DESC* d, uint16_t type, uint16_t size, uint16_t charset)
{
    d->data_type = type;
    d->data_size = size;
    // Without a known character set the id stays as the caller left it, which is 0 since the
    // describers clear the whole record first.
    if (charset != 0)
        d->charset_id = charset;
    d->charset_form = 1; /* the connection's own character set */
}

/* The length a varchar or bpchar modifier gives; without one the longest VARCHAR2. */
uint16_t character_length(int modifier)
{
    // PostgreSQL gives -1 for a type without a modifier. With one, the declared length is the
    // modifier less the header: varchar(20) arrives as 24 and gives 20.
    if (modifier < kVarHeader)
        return kLongText;
    const int n = modifier - kVarHeader;
    // The description's size has 16 bits, so a longer declaration such as varchar(70000) is held
    // at 65535 instead of wrapping to a small length.
    return n > 65535 ? 65535 : static_cast<uint16_t>(n);
}

/* The description of a PostgreSQL type (oid, modifier) in the second DBMS's terms. */
void describe_type(Oid type, int modifier, uint16_t charset, DB_COLUMN_DESC* d)
{
    // Each case writes only the fields that its type has; the rest must already be zero, so both
    // callers clear the record before they get here.
    switch (type) {
    case kOidInt2:
        set_number(d, 5, 0);
        break;
    case kOidInt4:
        set_number(d, 10, 0);
        break;
    case kOidInt8:
        set_number(d, 19, 0);
        break;
    case kOidNumeric:
        // The modifier less its header holds the precision in the upper 16 bits and the scale in
        // the low 11. numeric(10,2) arrives as 655366: less 4 it is 655362, which gives precision
        // 10 and scale 2. A scale of -2 is stored as 2046; 2046 ^ 1024 is 1022, and less 1024 that
        // is -2 again.
        if (modifier < kVarHeader)
            set_number(d, 0, DB_SCALE_FLOAT);
        else /* the scale is an 11-bit signed field (a negative one rounds left of the point) */
            set_number(d, static_cast<int16_t>(((modifier - kVarHeader) >> 16) & 0xffff),
                       static_cast<int16_t>((((modifier - kVarHeader) & 0x7ff) ^ 1024) - 1024));
        break;
    case kOidFloat4:
        set_number(d, 63, DB_SCALE_FLOAT);
        break;
    case kOidFloat8:
        set_number(d, 126, DB_SCALE_FLOAT);
        break;
    case kOidBpchar:
        set_character(d, DB_TYPE_CHAR, character_length(modifier), charset);
        break;
    case kOidText:
        set_character(d, DB_ORA_CLOB, kLobSize, charset);
        break;
    case kOidBytea:
        d->data_type = DB_ORA_BLOB;
        d->data_size = kLobSize;
        break;
    // All three types become a DATE of the same size; the description does not tell whether the
    // source had a time zone or a fraction of a second.
    case kOidTimestamp:
    case kOidTimestamptz:
    case kOidDate:
        d->data_type = DB_TYPE_DATE;
        d->data_size = DB_ORACLE_DATE_SIZE;
        break;
    default: /* varchar, and any other type read as its text */
        set_character(d, DB_TYPE_VARCHAR2, character_length(modifier), charset);
        break;
    }
}

// The name is cut to the buffer first and then upper-cased in place, so the caller's string is not
// changed.
void set_name(DB_CONTEXT* ctx, char* out, size_t size, const char* name)
{
    copy_text(out, size, name);
    db_upper_name(ctx, out, static_cast<int32_t>(size));
}

// 0 stands for "not known" and makes set_character leave the id alone. It results from a missing
// session or connection, from the -1 that libpq gives on failure, and from encoding 0, which is
// PostgreSQL's SQL_ASCII.
uint16_t connection_charset(DB_CONTEXT* ctx)
{
    DbPqSession* s = db_ctx_session(ctx);
    const int id = s != nullptr && s->conn != nullptr ? PQclientEncoding(s->conn) : -1;
    return id > 0 && id <= 65535 ? static_cast<uint16_t>(id) : 0;
}

/* A name that may reach SQL: one identifier (the check also passes names joined by full
 * stops), not empty. */
bool checked(DB_CONTEXT* ctx, const char* name)
{
    // The order matters: the null and empty tests come first, so strlen and strchr get a real
    // string, and the identifier check runs last on a name of bounded length without a full stop.
    return name != nullptr && *name != '\0' && std::strlen(name) <= kDbPostgresNameBytes &&
           std::strchr(name, '.') == nullptr && DB_check_identifier(ctx, name) == 0;
}

/* Row i of the table describe's query into d. */
void table_column(DB_CONTEXT* ctx, const PGresult* r, int i, uint16_t charset, DB_COLUMN_DESC* d)
{
    // Clears the record because the branches below fill different fields: an object column has no
    // size or character set, a scalar one no type name.
    std::memset(d, 0, sizeof *d);
    set_name(ctx, d->name, sizeof d->name, PQgetvalue(r, i, 0));
    // The column numbers 0 to 6 used here follow the select list of db_describe_table_columns, and
    // both must change together. An oid is unsigned with 32 bits, so it is read with strtoul; atoi
    // could not hold the upper half.
    const Oid type = static_cast<Oid>(std::strtoul(PQgetvalue(r, i, 1), nullptr, 10));
    const int modifier = std::atoi(PQgetvalue(r, i, 2));
    // In text form PostgreSQL writes a boolean as "t" or "f". The query already negates
    // attnotnull, so "t" means that nulls are allowed.
    d->nullable = std::strcmp(PQgetvalue(r, i, 3), "t") == 0 ? 1 : 0;
    // typtype "c" marks a composite type. It has to be caught before describe_type, whose default
    // case would present the column as a VARCHAR2.
    if (std::strcmp(PQgetvalue(r, i, 4), "c") == 0) {
        d->data_type = DB_ORA_OBJECT;
        set_name(ctx, d->type_schema, sizeof d->type_schema, PQgetvalue(r, i, 5));
        set_name(ctx, d->type_name, sizeof d->type_name, PQgetvalue(r, i, 6));
        return;
    }
    describe_type(type, modifier, charset, d);
}

// Frees what one buffer owns but not the buffer itself, and leaves the pointers as they are;
// db_lob_columns_free deletes the buffer array straight afterwards. The locators are freed by the
// buffer's rows, so that count must match the allocated array.
void free_buffer(DB_LOB_BUFFER* b)
{
    db_sda_free(&b->locator_sda);
    db_sda_free(&b->row_id_sda);
    db_lob_locators_free(b->locators, b->rows);
    delete[] b->row_ids;
    delete[] b->fids;
    delete[] b->fid_indicators;
    delete[] b->locator_indicators;
}

} // namespace

int db_catalogue_query(DB_CONTEXT* ctx, const char* sql, const std::vector<std::string>& params,
                       PgResult* out)
{
    DbPqSession* s = db_ctx_session(ctx);
    // The limit of 4 is the size of the values array in the sender below; a fifth parameter would
    // write past its end.
    if (s == nullptr || params.size() > 4)
        return VX_DBMS_ERROR;
    std::vector<PgResult> results;
    DB_ORACLE_ERROR rec{};
    PqOptions opt;
    opt.may_write = false;
    opt.block_optional = true; /* a read of the catalogue opens no block */
    const int code =
        pq_round_trip(s, {[sql, &params](PGconn* c) {
                          const char* values[4] = {};
                          // The array only points into the strings of params, which the caller
                          // keeps alive until the round trip is over.
                          for (size_t i = 0; i < params.size(); ++i)
                              values[i] = params[i].c_str();
                          // The null type list leaves the parameter types to the server, the null
                          // lengths are allowed because the parameters are text, and the final 0
                          // asks for text results. The readers of the rows depend on that last
                          // choice, since they parse values with strtoul, atoi and strcmp.
                          return PQsendQueryParams(c, sql, static_cast<int>(params.size()), nullptr,
                                                   values, nullptr, nullptr, 0);
                      }},
                      opt, &results, &rec);
    if (code != 0) {
        db_ctx_set_dbms_error(ctx, rec);
        return code;
    }
    // A round trip that reports success but brings no result is treated as a failure, so a caller
    // that gets 0 can use *out without a null test. Only the first result is handed over.
    if (results.empty() || results[0] == nullptr)
        return VX_DBMS_ERROR;
    *out = std::move(results[0]);
    return 0;
}

int db_sda_describe_column(DB_SDA* sda, DB_COLUMN_DESC* desc, int32_t position)
{
    if (sda == nullptr || desc == nullptr)
        return VX_INVALID_POINTER;
    // Cleared before any work, so a failed describe leaves zeros and not the data of an earlier
    // column.
    std::memset(desc, 0, sizeof *desc);
    return guarded([&]() -> int {
        const PGresult* r = nullptr;
        const int code = db_sda_describe_result(sda, &r);
        if (code != 0)
            return code;
        // The count is taken over at position 1 only; a caller that starts at a later position
        // leaves wanted_defines as it was.
        if (position == 1 && r != nullptr && PQnfields(r) > 0)
            sda->wanted_defines = PQnfields(r);
        // A null r needs no test here: the callee counts it as a description without columns and
        // answers DB_NOT_A_QUERY.
        return db_describe_result_column(sda->context, r, desc, position);
    });
}

int db_sda_describe_columns(DB_SDA* sda, std::vector<DB_COLUMN_DESC>* out)
{
    if (sda == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // Emptied at once, so on a failure the caller does not see the columns of the previous
    // statement.
    out->clear();
    return guarded([&]() -> int {
        const PGresult* r = nullptr;
        const int code = db_sda_describe_result(sda, &r);
        if (code != 0)
            return code;
        // Unlike db_sda_describe_column, this path reads the column count without storing it in
        // the descriptor's wanted_defines.
        const int columns = r != nullptr ? PQnfields(r) : 0;
        if (columns == 0)
            return DB_NOT_A_QUERY;
        /* a kept statement's columns are described once a connection: the names' case and
         * code page and the types' mapping are the same each time its description is taken */
        DbSdaColumnFacts* facts =
            VXS_lever_off("kept_description") != 0
                ? nullptr
                : db_ctx_column_facts(sda->context, db_sda_shared_description(sda));
        // facts is null when the lever switches the keeping off or when there is no entry for this
        // statement; then the columns are worked out anew on each call. Otherwise the caller gets
        // a copy of the kept list.
        if (facts != nullptr && facts->columns_known) {
            *out = facts->columns;
            return 0;
        }
        out->resize(static_cast<size_t>(columns));
        // The result is not tested because no failure can occur: the description has columns, the
        // target exists and k + 1 runs from 1 to their number.
        for (int k = 0; k < columns; ++k)
            db_describe_result_column(sda->context, r, &(*out)[static_cast<size_t>(k)], k + 1);
        // The flag is set after the copy. If copying runs out of memory, the exception leaves
        // columns_known false and a half-made list is not taken for a complete one.
        if (facts != nullptr) {
            facts->columns = *out;
            facts->columns_known = true;
        }
        return 0;
    });
}

int db_describe_result_column(DB_CONTEXT* ctx, const PGresult* description, DB_COLUMN_DESC* desc,
                              int32_t position)
{
    if (desc == nullptr)
        return VX_INVALID_POINTER;
    std::memset(desc, 0, sizeof *desc);
    const int columns = description != nullptr ? PQnfields(description) : 0;
    if (columns == 0)
        return DB_NOT_A_QUERY;
    // Positions count from 1 while libpq counts fields from 0. With 3 columns, positions 1 to 3
    // become fields 0 to 2, and 0 or 4 is refused.
    if (position < 1 || position > columns)
        return VX_INVALID_PARAM_VALUE;
    const int k = position - 1;
    set_name(ctx, desc->name, sizeof desc->name, PQfname(description, k));
    desc->nullable = 1; /* a query's column: its origin is not asked for */
    // For an int4 column this gives NUMBER with precision 10 and scale 0. An expression often has
    // no modifier (-1), so a varchar expression gets the longest VARCHAR2 size.
    describe_type(PQftype(description, k), PQfmod(description, k), connection_charset(ctx), desc);
    return 0;
}

int db_describe_table_columns(DB_CONTEXT* ctx, const char* owner, const char* table,
                              DB_COLUMN_DESC** out, int32_t* count)
{
    if (ctx == nullptr || out == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    *count = 0;
    // The outputs are already null and 0 here, so a refused name leaves nothing for the caller to
    // delete. A null owner or table is also refused as an identifier, not as a pointer.
    if (!checked(ctx, owner) || !checked(ctx, table))
        return VX_INVALID_IDENTIFIER;
    // attnum > 0 leaves out the system columns, and attisdropped the dropped ones, whose rows stay
    // in pg_attribute. The relation's kind is not tested, so a view is described like a table.
    // Both names are lowered, so a relation created with quoted capitals is not found.
    static const char* const kSql =
        "SELECT a.attname, a.atttypid, a.atttypmod, NOT a.attnotnull, t.typtype, tn.nspname, "
        "t.typname FROM pg_catalog.pg_attribute a "
        "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
        "JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace "
        "WHERE n.nspname = lower($1) AND c.relname = lower($2) AND a.attnum > 0 "
        "AND NOT a.attisdropped ORDER BY a.attnum";
    return guarded([&]() -> int {
        PgResult rows;
        const int code = db_catalogue_query(ctx, kSql, {owner, table}, &rows);
        if (code != 0)
            return code;
        const int n = PQntuples(rows.get());
        // No row means that the schema or the table is missing; a table that has no columns gives
        // the same answer.
        if (n == 0)
            return VX_TABLE_NOT_FOUND;
        // Held by a unique_ptr until every row is converted, so an exception on the way frees the
        // array; release then passes it to the caller.
        std::unique_ptr<DB_COLUMN_DESC[]> columns(new DB_COLUMN_DESC[static_cast<size_t>(n)]);
        const uint16_t charset = connection_charset(ctx);
        for (int i = 0; i < n; ++i)
            table_column(ctx, rows.get(), i, charset, &columns[static_cast<size_t>(i)]);
        *out = columns.release();
        *count = n;
        return 0;
    });
}

namespace {

/* Gives set the column types of one description and, when any column is a BLOB or CLOB, one
 * buffer per column with its descriptors ready. */
void take_lob_types(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, std::unique_ptr<int32_t[]> types,
                    int32_t columns, int32_t lobs)
{
    if (lobs > 0) {
        // The trailing () zeroes the new elements, so a buffer that is never filled has null
        // pointers and 0 rows when free_buffer comes to it.
        set->buffers = new DB_LOB_BUFFER[static_cast<size_t>(columns) + 1]();
        set->lengths = new int64_t[static_cast<size_t>(columns) + 1]();
        for (int32_t k = 0; k < columns; ++k) {
            db_sda_init(ctx, &set->buffers[k].locator_sda);
            db_sda_init(ctx, &set->buffers[k].row_id_sda);
        }
    }
    // The set owns the types from here on. columns must be the number of buffers made above,
    // because db_lob_columns_free walks the buffers by it.
    set->types = types.release();
    set->columns = columns;
    set->count = lobs;
    set->described = 1;
}

bool is_lob(uint16_t type)
{
    return type == DB_ORA_BLOB || type == DB_ORA_CLOB;
}

/* The select of the given columns of owner.table, every name checked first. */
int lob_select_text(DB_CONTEXT* ctx, const char* owner, const char* table,
                    const std::vector<std::string>& columns, std::string* out)
{
    // Identifiers cannot be sent as query parameters, so they are joined into the text, and each
    // must pass the check first. Columns A and B of O.T give "SELECT A,B FROM O.T". *out is
    // written only when all names have passed.
    if (DB_check_identifier(ctx, owner) != 0 || DB_check_identifier(ctx, table) != 0 ||
        owner[0] == '\0' || table[0] == '\0')
        return VX_INVALID_IDENTIFIER;
    std::string text = "SELECT ";
    for (size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].empty() || DB_check_identifier(ctx, columns[k].c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        text += (k > 0 ? "," : "") + columns[k];
    }
    *out = text + " FROM " + owner + "." + table;
    return 0;
}

} // namespace

int db_describe_insert_lob_columns(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* owner,
                                   const char* table, const VX_COLUMN_DEF* columns, int32_t count)
{
    if (ctx == nullptr || set == nullptr || (columns == nullptr && count > 0) || count < 0)
        return VX_INVALID_POINTER;
    // The old content is freed before anything else, so the set must be zeroed or filled by an
    // earlier describe; uninitialised pointers would be deleted here.
    db_lob_columns_free(set);
    DB_COLUMN_DESC* described = nullptr;
    int32_t n = 0;
    int code = db_describe_table_columns(ctx, owner, table, &described, &n);
    if (code != 0)
        return code;
    // Takes over the array that db_describe_table_columns allocated, so each way out below deletes
    // it.
    std::unique_ptr<DB_COLUMN_DESC[]> hold(described);
    return guarded([&]() -> int {
        // Zeroed, so a definition that names no LOB column keeps type 0.
        std::unique_ptr<int32_t[]> types(new int32_t[static_cast<size_t>(count) + 1]());
        int32_t lobs = 0;
        for (int32_t i = 0; i < n; ++i) {
            const DB_COLUMN_DESC& d = described[i];
            if (!is_lob(d.data_type))
                continue;
            // Counts the LOB columns of the table, whether or not a definition names them. For a
            // table with ID, DOC (bytea) and NOTE (text) and the definitions ID and DOC, the count
            // is 2, the types are 0 and DB_ORA_BLOB, and two buffers are made, one per definition.
            ++lobs;
            // The loop does not stop at a match, so a column that is defined twice gets its type
            // in both places. Case is ignored because the described names are upper-cased and the
            // definitions' may not be.
            for (int32_t k = 0; k < count; ++k)
                if (strcasecmp(columns[k].column_name, d.name) == 0)
                    types[static_cast<size_t>(k)] = d.data_type;
        }
        take_lob_types(ctx, set, std::move(types), count, lobs);
        return 0;
    });
}

int db_describe_lob_columns(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* select,
                            int32_t count)
{
    if (ctx == nullptr || set == nullptr || select == nullptr || count < 0)
        return VX_INVALID_POINTER;
    db_lob_columns_free(set);
    return guarded([&]() -> int {
        DB_SDA sda{};
        db_sda_init(ctx, &sda);
        // A first value for the prepare; describing position 1 below replaces it with the real
        // number of columns.
        sda.wanted_defines = count;
        int code = db_sda_prepare_stmt(&sda, select);
        std::unique_ptr<int32_t[]> types(new int32_t[static_cast<size_t>(count) + 1]());
        int32_t lobs = 0;
        // Stops at the first failure. If count exceeds the statement's columns, the position check
        // fails and the whole call with it; surplus columns of the statement are not looked at.
        // Unlike the insert variant, each column's type is kept, LOB or not.
        for (int32_t k = 0; code == 0 && k < count; ++k) {
            DB_COLUMN_DESC d{};
            code = db_sda_describe_column(&sda, &d, k + 1);
            types[static_cast<size_t>(k)] = d.data_type;
            lobs += is_lob(d.data_type) ? 1 : 0;
        }
        // Freed before the code is tested, so that a failed prepare or describe releases the
        // descriptor too.
        db_sda_free(&sda);
        // The context's recorded native error tells a missing table from other failures, which
        // keep their own code.
        if (code != 0)
            return db_ctx_oci_error(ctx).native == 942 ? VX_TABLE_NOT_FOUND : code;
        take_lob_types(ctx, set, std::move(types), count, lobs);
        return 0;
    });
}

int db_describe_lob_columns_by_defs(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* owner,
                                    const char* table, int32_t count, const VX_COLUMN_DEF* defs)
{
    if (ctx == nullptr || set == nullptr || owner == nullptr || table == nullptr || count <= 0 ||
        defs == nullptr)
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        std::vector<std::string> columns;
        for (int32_t k = 0; k < count; ++k)
            columns.emplace_back(defs[k].column_name);
        std::string text;
        const int code = lob_select_text(ctx, owner, table, columns, &text);
        // The set is emptied only inside db_describe_lob_columns, so a refused name leaves its
        // earlier content in place.
        return code != 0 ? code : db_describe_lob_columns(ctx, set, text.c_str(), count);
    });
}

int db_describe_lob_columns_by_names(DB_CONTEXT* ctx, DB_LOB_COLUMNS* set, const char* owner,
                                     const char* table, int32_t count, const char* const* names)
{
    if (ctx == nullptr || set == nullptr || owner == nullptr || table == nullptr || count <= 0 ||
        names == nullptr)
        return VX_INVALID_POINTER;
    return guarded([&]() -> int {
        std::vector<std::string> columns;
        for (int32_t k = 0; k < count; ++k) {
            /* the parser's output sizes: 32 bytes, a table 160 */
            char database[32] = "", name_owner[32] = "", name_table[160] = "", column[32] = "";
            // The owner, table and database parts are parsed and then dropped: "T.C" selects C
            // from the table given by the caller, whatever T is. One null or unreadable name fails
            // the whole call.
            if (names[k] == nullptr ||
                db_column_parse_name_with_default(ctx, names[k], owner, database, name_owner,
                                                  name_table, column) != 0)
                return VX_INVALID_IDENTIFIER;
            columns.emplace_back(column);
        }
        std::string text;
        const int code = lob_select_text(ctx, owner, table, columns, &text);
        return code != 0 ? code : db_describe_lob_columns(ctx, set, text.c_str(), count);
    });
}

void db_lob_columns_free(DB_LOB_COLUMNS* set)
{
    if (set == nullptr)
        return;
    // The contents go first, while columns still tells how many buffers there are. The reset at
    // the end makes a second call find only null pointers.
    if (set->buffers != nullptr)
        for (int32_t k = 0; k < set->columns; ++k)
            free_buffer(&set->buffers[k]);
    delete[] set->buffers;
    delete[] set->types;
    delete[] set->lengths;
    *set = DB_LOB_COLUMNS{};
}

int db_get_type_descriptor(DB_CONTEXT* ctx, const char* name, DB_TYPE_DESCRIPTOR* out)
{
    if (ctx == nullptr || name == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    std::memset(out, 0, sizeof *out);
    return guarded([&]() -> int {
        // Splits at the last full stop: "GEO.POINT" gives schema GEO and type POINT. "A.B.C" gives
        // schema "A.B", which checked refuses for its full stop, as it refuses the empty schema of
        // ".POINT".
        const char* dot = std::strrchr(name, '.');
        const std::string schema = dot != nullptr ? std::string(name, dot) : ctx->admin_schema;
        const std::string type = dot != nullptr ? std::string(dot + 1) : std::string(name);
        if (!checked(ctx, schema.c_str()) || !checked(ctx, type.c_str()))
            return VX_INVALID_IDENTIFIER;
        // relkind 'c' keeps to types made as composite types; each table also has a row type of
        // its own, and that is not matched. The inner count leaves out dropped attributes.
        static const char* const kSql =
            "SELECT t.oid, (SELECT count(*) FROM pg_catalog.pg_attribute a WHERE a.attrelid = "
            "t.typrelid AND a.attnum > 0 AND NOT a.attisdropped) FROM pg_catalog.pg_type t "
            "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
            "JOIN pg_catalog.pg_class r ON r.oid = t.typrelid AND r.relkind = 'c' "
            "WHERE n.nspname = lower($1) AND t.typname = lower($2)";
        PgResult rows;
        const int code = db_catalogue_query(ctx, kSql, {schema, type}, &rows);
        if (code != 0)
            return code;
        if (PQntuples(rows.get()) != 1)
            return VX_TABLE_NOT_FOUND;
        out->oid = static_cast<Oid>(std::strtoul(PQgetvalue(rows.get(), 0, 0), nullptr, 10));
        out->attributes = std::atoi(PQgetvalue(rows.get(), 0, 1));
        // The names reported are those that were asked for, upper-cased, not values read back from
        // the catalogue.
        set_name(ctx, out->schema, sizeof out->schema, schema.c_str());
        set_name(ctx, out->name, sizeof out->name, type.c_str());
        return 0;
    });
}
