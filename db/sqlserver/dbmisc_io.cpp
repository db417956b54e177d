/*
 * db/sqlserver/dbmisc_io.cpp
 *    DBMS errors and extended error records, cursor kinds and the sessions of a connection,
 *    one-off statements, and the description of result columns.
 *
 * INTERFACE ROUTINES
 *    Errors: db_pq_error_to_dbms, db_map_pg_sqlstate, db_map_dbms_to_zyl_error,
 *        db_refine_statement_error, db_ctx_set_dbms_error,
 *        db_stream_set_dbms_error, db_set_dbms_error, db_ctx_append_error_text,
 *        db_stream_copy_ctx_error, db_ctx_clear_error, DB_instance_get_xerr, DB_stream_get_xerr,
 *        DB_instance_clear_xerr, DB_stream_clear_xerr, db_debug
 *    Kinds and sessions: db_resolve_cursor_kind, db_cursor_set_properties and the five named
 *        sets, db_apply_property_sets, db_open_default_cursor, db_close_default_cursor,
 *        db_release_default_cursor, db_open_new_connection, db_get_free_session,
 *        db_database_use, db_free_sessions
 *    One-off statements: db_execute_immediate, db_execute_immediate_str, db_execute_nonquery
 *    Result columns: db_map_pg_type, db_map_dbms_to_zyl_type, db_describe_select
 *
 * NOTES
 *    See dbmisc_io.h. The table of db_map_pg_sqlstate is the only place that knows
 *    PostgreSQL's SQLSTATEs, db_map_pg_type the only one that knows its column types.
 */
#include "db/sqlserver/dbmisc_io.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/common/dbpq.h"
#include "db/common/dbpqvalue.h"
#include "db/common/dbsqlform.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

/* PostgreSQL SQLSTATE -> the SQLSTATE and native number of the result-code table. */
struct PgStateMapping {
    // Compared whole with strcmp, and the first match wins, so each PostgreSQL state needs just
    // one row here.
    const char* pg_state;
    const char* ss_state;
    // Read together with ss_state by db_map_dbms_to_zyl_error. A pair with no branch there ends as
    // the plain VX_DBMS_ERROR: 23505 gives 23000 and 2627, and no branch tests 23000.
    int32_t native;
};

// Two examples of the whole path: 42P01 becomes 42S02 with 208 and then VX_TABLE_NOT_FOUND; 55P03
// becomes 42000 with 1222 and then VX_LOCK_CONFLICT. The ss_state texts are copied with strcpy
// into six bytes, so a new row must keep to five characters.
const PgStateMapping kPgStates[] = {
    {"42P01", "42S02", 208},    /* undefined_table: invalid object name */
    {"42703", "42S22", 207},    /* undefined_column: invalid column name */
    {"42601", "42000", 156},    /* syntax_error */
    {"42501", "42000", 229},    /* insufficient_privilege: permission denied */
    {"3D000", "42000", 4060},   /* invalid_catalog_name: database cannot be opened */
    {"42P07", "42S01", 2714},   /* duplicate_table: object already exists */
    {"42710", "42S01", 2714},   /* duplicate_object */
    {"42723", "42S01", 2714},   /* duplicate_function */
    {"42704", "42000", 3728},   /* undefined_object: index or constraint not found */
    {"55P03", "42000", 1222},   /* lock_not_available: lock request time-out */
    {"23505", "23000", 2627},   /* unique_violation: duplicate key */
    {"23503", "23000", 547},    /* foreign_key_violation */
    {"23502", "23000", 515},    /* not_null_violation */
    {"40P01", "40001", 1205},   /* deadlock_detected: chosen as deadlock victim */
    {"42P16", "42000", 1779},   /* invalid_table_definition: primary key already defined */
    {"28P01", "28000", 18456},  /* invalid_password: login failed */
    {"28000", "28000", 18456},  /* invalid_authorization_specification: login failed */
    {"57P03", "08004", 921},    /* cannot_connect_now: database not yet recovered */
    {"42883", "42000", 2812},   /* undefined_function: procedure not found */
    {"0A000", "42000", 279},    /* feature_not_supported: operation not allowed */
    {"22P02", "22018", 245},    /* invalid_text_representation: conversion failed */
    {"25P02", "25000", 3998},   /* in_failed_sql_transaction: transaction rolled back */
    {"42701", "42S21", 2705},   /* duplicate_column: column names must be unique */
    {"22003", "22003", 8115},   /* numeric_value_out_of_range: arithmetic overflow */
    {"22001", "22001", 8152},   /* string_data_right_truncation: data would be truncated */
};

/* Errors whose meaning depends on the statement: PostgreSQL names one condition where SQL
 * Server tells the object kinds apart. The first words of the statement (compared without case,
 * blanks between them) choose the (SQLSTATE, native number) that replaces the mapped native. */
struct StatementStateMapping {
    // Matched against the native number already in the error record, so a row here takes effect
    // only if kPgStates can yield that number.
    int32_t native;        /* as mapped from the PostgreSQL SQLSTATE */
    // Must be in upper case with single blanks: only the statement's letters are folded before the
    // comparison.
    const char* head;      /* first words of the statement */
    const char* ss_state;
    int32_t ss_native;
};

// CREATE INDEX on a name in use shows the need: 42P07 maps to 2714 and VX_TABLE_EXISTS, and the
// first row turns that into 42S11 with 1913, hence VX_INDEX_EXISTS. DROP TRIGGER likewise moves
// from 3728, an index not found, to 3701 under 42S02, which gives VX_TABLE_NOT_FOUND.
const StatementStateMapping kStatementStates[] = {
    {2714, "CREATE INDEX", "42S11", 1913},        /* duplicate_table: the index name is used */
    {2714, "CREATE UNIQUE INDEX", "42S11", 1913},
    {3728, "DROP TRIGGER", "42S02", 3701},        /* undefined_object: no such trigger */
    {2812, "DROP FUNCTION", "42S02", 3701},       /* undefined_function: nothing to drop */
    {2812, "DROP PROCEDURE", "42S02", 3701},
};

/* true when statement begins with the words of head (any case, any blanks between words). */
bool statement_begins_with(const char* statement, const char* head)
{
    const char* s = statement;
    for (const char* h = head; *h != '\0'; ++h) {
        // One blank in head stands for one or more blanks, tabs or line ends in the statement, so
        // "create \n index" still matches "CREATE INDEX".
        if (*h == ' ') {
            if (!std::isspace(static_cast<unsigned char>(*s)))
                return false;
            while (std::isspace(static_cast<unsigned char>(*s)))
                ++s;
            continue;
        }
        // Blanks before the first word are skipped only while h is still at the start of head.
        while (h == head && std::isspace(static_cast<unsigned char>(*s)))
            ++s;
        // A statement shorter than head stops here too: its terminating zero differs from the
        // letter expected.
        if (std::toupper(static_cast<unsigned char>(*s)) != *h)
            return false;
        ++s;
    }
    // The last word must end here, or "CREATE INDEXES" would pass for "CREATE INDEX".
    return *s == '\0' || std::isspace(static_cast<unsigned char>(*s));
}

/* First native number of the procedures' own errors; below it a P0001 error is a plain one. */
constexpr int32_t kFirstProcedureError = 50000;

/* Copies text into dst of size bytes, cut so that no UTF-8 sequence is split. */
void copy_text(char* dst, size_t size, const char* text)
{
    // size must be at least 1, since a terminator is written even when nothing else fits.
    size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        // text[n] is the first byte left out. If it is a continuation byte, its character began
        // earlier, so the cut moves back to that character's lead byte and drops it whole. With
        // size 3 and the bytes 61 C3 A9, n goes from 2 to 1 and only the 61 is kept.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// Takes the leading decimal digits: "23514" gives 23514, "42S02" gives 42 and "HY000" gives 0.
// db_pq_error_to_dbms replaces that last result, since zero would read as no error.
int32_t sqlstate_as_number(const char* sqlstate)
{
    return static_cast<int32_t>(std::strtol(sqlstate, nullptr, 10));
}

// Accepts a DETAIL that is nothing but a number from 50000 to 999999, and leaves *code alone
// otherwise, so a caller can preset its default. "50012" is accepted, "50012 rows" is not.
bool detail_is_procedure_code(const char* detail, int32_t* code)
{
    // Testing the first character for a digit also rules out the leading blanks and signs that
    // strtol would accept.
    if (detail == nullptr || !std::isdigit(static_cast<unsigned char>(detail[0])))
        return false;
    char* end = nullptr;
    const long value = std::strtol(detail, &end, 10);
    if (*end != '\0' || value < kFirstProcedureError || value > 999999)
        return false;
    *code = static_cast<int32_t>(value);
    return true;
}

/* Removes the "LOCATION:  function, file:line" lines of a verbose libpq message (a failed
 * connect is read verbose, for its SQLSTATE): they name PostgreSQL's source, not the fault.
 * In place; the new length. */
int drop_location_lines(char* text, int n)
{
    // The leading newline ties the match to the start of a line, so the same word inside a message
    // is left alone.
    constexpr const char kLocation[] = "\nLOCATION:";
    // The search resumes at the same address, because the text after the removed line has been
    // moved down to it.
    for (char* at = std::strstr(text, kLocation); at != nullptr; at = std::strstr(at, kLocation)) {
        const char* next = std::strchr(at + 1, '\n');
        // The newline that ends the removed line is kept, and separates the line before from the
        // line after. Without one, rest is the terminator and the text simply ends at the cut.
        const char* rest = next != nullptr ? next : text + n;
        // The extra byte carries the terminator along; memmove is needed because the two ranges
        // overlap.
        std::memmove(at, rest, static_cast<size_t>(text + n - rest) + 1);
        n -= static_cast<int>(rest - at);
    }
    return n;
}

// zyl_error is VX_DBMS_ERROR whatever the mapping found: the more specific code travels only as
// the return value of the failing call. The text is cut to the size of err_msg1, and err_msg2 is
// emptied so that nothing of an earlier error stays beside the new one.
void record_in(VX_ERROR* err, const DB_DBMS_ERROR& rec)
{
    VXS_print_debug(stderr, "ZYL DBMS Error: %d\n%s\n", rec.native, rec.text);
    err->ext_error = rec.native;
    err->zyl_error = VX_DBMS_ERROR;
    copy_text(err->err_msg1, sizeof err->err_msg1, rec.text);
    err->err_msg2[0] = '\0';
}

void clear(VX_ERROR* err)
{
    err->zyl_error = 0;
    err->ext_error = 0;
    err->err_msg1[0] = '\0';
    err->err_msg2[0] = '\0';
}

}  // namespace

void db_debug(const char* format, ...)
{
    // Nothing is formatted unless verbose output is on, though the caller's arguments are still
    // evaluated.
    if (!VXS_verbose())
        return;
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    VXS_print_debug(stderr, "%s", text);
}

// Fills ss_state and *native by one of three ways: a P0001 takes its number from the DETAIL, a
// state in kPgStates takes its row, and any other passes through unchanged with native 0. So 23514
// comes out as "23514" and 0, from which db_map_dbms_to_zyl_error makes the number 23514.
void db_map_pg_sqlstate(const char* pg_sqlstate, const char* detail, char ss_state[6],
                        int32_t* native)
{
    const char* state = (pg_sqlstate != nullptr && *pg_sqlstate != '\0') ? pg_sqlstate : "HY000";
    if (std::strcmp(state, "P0001") == 0) {
        /* RAISE EXCEPTION of a procedure: its 50xxx code travels in the DETAIL field. */
        int32_t code = kFirstProcedureError;
        // The result can be ignored: when the DETAIL holds no code, code keeps the 50000 set just
        // before.
        detail_is_procedure_code(detail, &code);
        std::strcpy(ss_state, "42000");
        *native = code;
        return;
    }
    for (const auto& m : kPgStates) {
        if (std::strcmp(m.pg_state, state) == 0) {
            std::strcpy(ss_state, m.ss_state);
            *native = m.native;
            return;
        }
    }
    // Cut to five characters, as a state from outside the table has no length known here.
    copy_text(ss_state, 6, state);
    *native = 0;
}

// Chooses the ZYL code from the state and number. It writes rec->native only when the result is
// VX_DBMS_ERROR or VX_INVALID_SQL, so a caller that wants the number kept in the other cases must
// store it in rec first.
int db_map_dbms_to_zyl_error(const char* sqlstate, int32_t native, DB_DBMS_ERROR* rec)
{
    auto is = [sqlstate](const char* s) { return std::strcmp(sqlstate, s) == 0; };
    auto in = [native](std::initializer_list<int32_t> list) {
        for (int32_t n : list)
            if (n == native)
                return true;
        return false;
    };
    int code = VX_DBMS_ERROR;
    // This state covers many conditions, so the native number decides. One that is in none of the
    // lists, such as 2812, stays VX_DBMS_ERROR.
    if (is("42000")) {
        if (in({208, 3705, 4902}))
            code = VX_TABLE_NOT_FOUND;
        else if (in({156, 170}))
            code = VX_INVALID_SQL;
        else if (in({107}))
            code = VX_COLUMN_NOT_FOUND;
        else if (in({229, 262}))
            code = VX_NO_PERMISSIONS;
        else if (in({4060}))
            code = VX_INVALID_DATABASE;
        else if (in({3728}))
            code = VX_INDEX_NOT_FOUND;
        else if (in({279, 420, 1902, 8180}))
            code = VX_OPERATION_NOT_ALLOWED;
        else if (in({1222}))
            code = VX_LOCK_CONFLICT;
    } else if (is("42S22")) {
        // Here too the number must be one of those listed; the state alone does not give
        // VX_COLUMN_NOT_FOUND.
        if (in({207, 1911, 4924}))
            code = VX_COLUMN_NOT_FOUND;
    } else if (is("42S11")) {
        code = VX_INDEX_EXISTS;
    } else if (is("42S12")) {
        code = VX_INDEX_NOT_FOUND;
    } else if (native == 2727) {
        // Tested without regard to the state, but reached only when none of the states above
        // matched.
        code = VX_INDEX_NOT_FOUND;
    } else if (is("42S02")) {
        code = VX_TABLE_NOT_FOUND;
    } else if (is("22018") && native == 409) {
        code = VX_OPERATION_NOT_ALLOWED;
    } else if (is("08004") && native == 911) {
        code = VX_INVALID_DATABASE;
    } else if (is("42S01") && native == 2714) {
        code = VX_TABLE_EXISTS;
    }
    // For these two codes the caller needs a number to tell errors apart, so a zero native is
    // replaced by the digits of the SQLSTATE.
    if (code == VX_DBMS_ERROR || code == VX_INVALID_SQL)
        rec->native = native != 0 ? native : sqlstate_as_number(sqlstate);
    return code;
}

// Turns one libpq failure into a record and a ZYL code. The text is built as "PostgreSQL: message
// (SQLSTATE xxxxx)" with the DETAIL on a line of its own, then cut to the record's size. The state
// shown is PostgreSQL's own, while the number comes from the mapping.
int db_pq_error_to_dbms(const char* pg_sqlstate, const char* message, const char* detail,
                        DB_DBMS_ERROR* rec)
{
    char ss_state[6];
    int32_t native = 0;
    db_map_pg_sqlstate(pg_sqlstate, detail, ss_state, &native);

    /* Composed in a fixed buffer: error paths must not allocate. */
    char text[2 * DB_DBMS_ERROR_TEXT_SIZE];
    const char* msg = (message != nullptr && *message != '\0') ? message : "unknown error";
    int n = std::snprintf(text, sizeof text, "PostgreSQL: %s", msg);
    // snprintf returns the length it would have needed, so n is brought back inside the buffer
    // before it serves as an index.
    n = drop_location_lines(text, n < 0 ? 0 : std::min<int>(n, sizeof text - 1));
    // libpq messages usually end in a newline; trimming it lets the SQLSTATE follow on the same
    // line.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = '\0';
    if (pg_sqlstate != nullptr && *pg_sqlstate != '\0')
        n += std::snprintf(text + n, sizeof text - n, " (SQLSTATE %s)", pg_sqlstate);
    int32_t code_in_detail = 0;
    // The second snprintf may also report more than it wrote. Unclamped, the offset and the
    // remaining size below would lie outside the buffer.
    n = std::min<int>(n, sizeof text - 1);
    // A DETAIL that is only a procedure's number is left out of the text.
    if (detail != nullptr && *detail != '\0' && !detail_is_procedure_code(detail, &code_in_detail))
        std::snprintf(text + n, sizeof text - n, "\n%s", detail);
    copy_text(rec->text, sizeof rec->text, text);
    VXS_print_debug(stderr, "DBMS Error: %s\n", rec->text);

    // Stored before the mapping, which leaves rec->native alone for most codes: an undefined table
    // keeps 208 this way. With no SQLSTATE at all, HY000 yields 0 both here and in the mapping,
    // and the number ends as -1.
    rec->native = native;
    const int code = db_map_dbms_to_zyl_error(ss_state, native, rec);
    if (rec->native == 0)
        rec->native = -1; /* a failure always carries a non-zero number */
    return code;
}

// Runs after db_pq_error_to_dbms, on the native number it left in rec. When a row of
// kStatementStates fits, the number and the returned code are replaced while the text stays;
// otherwise the caller's code comes back unchanged.
int db_refine_statement_error(const char* statement, int code, DB_DBMS_ERROR* rec)
{
    if (statement == nullptr || rec == nullptr)
        return code;
    for (const auto& m : kStatementStates) {
        if (m.native == rec->native && statement_begins_with(statement, m.head)) {
            rec->native = m.ss_native;
            return db_map_dbms_to_zyl_error(m.ss_state, m.ss_native, rec);
        }
    }
    return code;
}

void db_ctx_set_dbms_error(DB_CONTEXT* ctx, DB_DBMS_ERROR rec)
{
    if (ctx != nullptr)
        record_in(&ctx->error, rec);
}

void db_stream_set_dbms_error(DB_STREAM* stream, DB_DBMS_ERROR rec)
{
    if (stream != nullptr)
        record_in(&stream->error, rec);
}

// The error goes to one place only: the stream when there is one, else the connection. A reader
// who has a stream must therefore ask the stream.
void db_set_dbms_error(DB_CONTEXT* ctx, DB_STREAM* stream, const DB_DBMS_ERROR& rec)
{
    if (stream != nullptr)
        db_stream_set_dbms_error(stream, rec);
    else
        db_ctx_set_dbms_error(ctx, rec);
}

int db_ctx_append_error_text(DB_CONTEXT* ctx, const char* text)
{
    if (ctx == nullptr || text == nullptr)
        return 0;
    char* msg = ctx->error.err_msg1;
    const size_t used = std::strlen(msg);
    // As large as the message itself, so what is added is bounded before it is fitted into the
    // space left.
    char addition[sizeof ctx->error.err_msg1];
    std::snprintf(addition, sizeof addition, "(%s)", text);
    // The message is terminated within its array, so at least one byte remains. When it is already
    // full, copy_text writes just the terminator again and the message is unchanged.
    copy_text(msg + used, sizeof ctx->error.err_msg1 - used, addition);
    return 0;
}

// Copies the whole record; the connection keeps its own, so clearing one later does not clear the
// other.
void db_stream_copy_ctx_error(DB_CONTEXT* ctx, DB_STREAM* stream)
{
    if (ctx != nullptr && stream != nullptr)
        stream->error = ctx->error;
}

void db_ctx_clear_error(DB_CONTEXT* ctx)
{
    if (ctx != nullptr)
        clear(&ctx->error);
}

VX_ERROR DB_instance_get_xerr(DB_CONTEXT* ctx)
{
    // The record is returned by value and starts cleared, so a null connection gives zero numbers
    // and empty texts instead of a failure.
    VX_ERROR out;
    clear(&out);
    if (ctx != nullptr)
        out = ctx->error;
    return out;
}

VX_ERROR DB_stream_get_xerr(DB_STREAM* stream)
{
    VX_ERROR out;
    clear(&out);
    if (stream != nullptr)
        out = stream->error;
    return out;
}

void DB_instance_clear_xerr(DB_CONTEXT* ctx)
{
    db_ctx_clear_error(ctx);
}

void DB_stream_clear_xerr(DB_STREAM* stream)
{
    if (stream != nullptr)
        clear(&stream->error);
}

/* ---- cursor kinds, rowset properties and sessions ---- */

namespace {

constexpr DBPROP kDefaultServerCursorSet[] = {
    {DBPROP_COMMITPRESERVE, DBPROPOPTIONS_REQUIRED, 1},
    {DBPROP_SERVERCURSOR, DBPROPOPTIONS_REQUIRED, 1},
};

/* The default (kind 1), dynamic read-only and static read-only sets differ in their values
 * and options only; the row order is the same. */
struct ThreeSetRow {
    // Held once for the row. The zero in the id place of the three values is a filler that
    // apply_three_set overwrites.
    uint32_t id;
    DBPROP def, dynamic, stat;
};

// One-letter names keep the table to one row a line; both are undefined right after it so that
// they cannot touch later code.
#define R DBPROPOPTIONS_REQUIRED
#define O DBPROPOPTIONS_OPTIONAL
// The columns differ most in what a cursor sees. The dynamic one requires changes made by others
// and by itself to be visible, the static one requires that they are not, and the default one is
// not a server cursor at all.
constexpr ThreeSetRow kThreeSets[] = {
    {DBPROP_COMMITPRESERVE, {0, R, 1}, {0, R, 1}, {0, R, 1}},
    {DBPROP_SERVERCURSOR, {0, R, 0}, {0, R, 1}, {0, R, 1}},
    {DBPROP_DEFERRED, {0, R, 0}, {0, O, 0}, {0, O, 0}},
    {DBPROP_IRowsetChange, {0, R, 0}, {0, R, 0}, {0, R, 0}},
    {DBPROP_IRowsetLocate, {0, R, 0}, {0, R, 0}, {0, O, 0}},
    {DBPROP_IRowsetScroll, {0, R, 0}, {0, R, 0}, {0, O, 0}},
    {DBPROP_IRowsetUpdate, {0, R, 0}, {0, R, 0}, {0, R, 0}},
    {DBPROP_BOOKMARKS, {0, R, 0}, {0, R, 0}, {0, O, 0}},
    {DBPROP_CANFETCHBACKWARDS, {0, R, 0}, {0, O, 0}, {0, O, 0}},
    {DBPROP_CANSCROLLBACKWARDS, {0, R, 0}, {0, O, 0}, {0, O, 0}},
    {DBPROP_CANHOLDROWS, {0, R, 0}, {0, R, 0}, {0, O, 0}},
    {DBPROP_LITERALBOOKMARKS, {0, R, 0}, {0, R, 0}, {0, O, 0}},
    {DBPROP_OTHERINSERT, {0, R, 0}, {0, R, 1}, {0, R, 0}},
    {DBPROP_OTHERUPDATEDELETE, {0, R, 0}, {0, R, 1}, {0, R, 0}},
    {DBPROP_OWNINSERT, {0, R, 0}, {0, R, 1}, {0, R, 0}},
    {DBPROP_OWNUPDATEDELETE, {0, R, 0}, {0, R, 1}, {0, R, 0}},
    {DBPROP_IMMOBILEROWS, {0, O, 0}, {0, R, 0}, {0, O, 0}},
    {DBPROP_REMOVEDELETED, {0, R, 0}, {0, R, 1}, {0, R, 0}},
    {DBPROP_IRowsetResynch, {0, R, 0}, {0, O, 0}, {0, R, 0}},
    {DBPROP_CHANGEINSERTEDROWS, {0, R, 0}, {0, R, 0}, {0, R, 0}},
    {DBPROP_SERVERDATAONINSERT, {0, R, 0}, {0, R, 0}, {0, R, 0}},
    {DBPROP_UNIQUEROWS, {0, O, 0}, {0, R, 0}, {0, R, 0}},
};
#undef R
#undef O

// Differs from kDefaultServerCursorSet in also requiring that rows inserted, updated or deleted by
// others are not seen.
constexpr DBPROP kServerPreparedSet[] = {
    {DBPROP_COMMITPRESERVE, DBPROPOPTIONS_REQUIRED, 1},
    {DBPROP_SERVERCURSOR, DBPROPOPTIONS_REQUIRED, 1},
    {DBPROP_OTHERINSERT, DBPROPOPTIONS_REQUIRED, 0},
    {DBPROP_OTHERUPDATEDELETE, DBPROPOPTIONS_REQUIRED, 0},
};

constexpr DBPROP kCommitPreserveSet[] = {
    {DBPROP_COMMITPRESERVE, DBPROPOPTIONS_REQUIRED, 1},
};

enum class ThreeSet { kDefault, kDynamic, kStatic };

int apply_three_set(DbRowsetProperties* props, ThreeSet which)
{
    // Sized from the table, so a row added to kThreeSets needs no change here.
    DBPROP set[sizeof kThreeSets / sizeof kThreeSets[0]];
    uint32_t n = 0;
    for (const auto& row : kThreeSets) {
        DBPROP p = which == ThreeSet::kDefault ? row.def
                   : which == ThreeSet::kDynamic ? row.dynamic
                                                 : row.stat;
        // Without this each property would be passed on with the filler id 0.
        p.id = row.id;
        set[n++] = p;
    }
    const DBPROPSET ps = {set, n};
    db_apply_property_sets(props, 1, &ps);
    return 0;
}

// count is given by hand in each caller (2, 4 and 1), so a row added to one of those sets needs
// its caller's number raised too, or it is ignored.
int apply_set(DbRowsetProperties* props, const DBPROP* set, uint32_t count)
{
    const DBPROPSET ps = {set, count};
    db_apply_property_sets(props, 1, &ps);
    return 0;
}

/* Whether the main session's transaction holds writes or DDL that a pooled session would
 * not see and would wait on. */
bool main_transaction_holds_writes(DB_CONTEXT* ctx)
{
    // A connection without a main session holds no writes, and the pooled kinds stay available.
    return ctx->main != nullptr && pq_transaction_holds_writes(ctx->main.get());
}

/* The main session waits for locks at most lock_timeout while pooled sessions of the same
 * connection hold open transactions: their locks are never released while it waits. */
void bound_main_lock_waits(DB_CONTEXT* ctx)
{
    if (ctx->main == nullptr)
        return;
    bool open = false;
    // An entry counts when it is taken and has its transaction flag set. Both are set on opening
    // and reset on release, so this function must run after either change, not before it.
    for (const DB_SESSION* e = ctx->pool; e != nullptr && !open; e = e->next)
        open = e->free_flag == 0 && e->transaction;
    // Zero takes the bound away again once the last pooled transaction has ended.
    ctx->main->lock_bound_ms = open ? ctx->lock_timeout_ms : 0;
}

// Returns the code it was given, so a failing step can record and return in one statement.
int record_failure(DB_CONTEXT* ctx, DB_STREAM* stream, int code, const DB_DBMS_ERROR& rec)
{
    db_set_dbms_error(ctx, stream, rec);
    return code;
}

}  // namespace

// Rewrites *kind in place to a kind that can be served now. The limit and the stream's mode are
// applied first and the main transaction's writes last, so a kind kept as pooled by the switch can
// still be moved to the main session.
void db_resolve_cursor_kind(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t* kind)
{
    // Shared and pooled default cursors both add to this count. With a limit of 5, the sixth
    // request made while five are open is the first to be redirected.
    const bool below_limit = ctx->default_cursor_count < ctx->pooled_cursor_limit;
    switch (*kind) {
    case DB_CURSOR_DEFAULT:
        // Without a stream, a request over the limit falls back to a dynamic read-only cursor.
        // With one, it becomes a default server cursor, and so does any request whose operation
        // mode is neither 0 nor 3.
        if (stream == nullptr)
            *kind = below_limit ? DB_CURSOR_DEFAULT : DB_CURSOR_DYNAMIC_READ_ONLY;
        else if (!below_limit || (stream->operation_mode != 0 && stream->operation_mode != 3))
            *kind = DB_CURSOR_DEFAULT_SERVER;
        break;
    case DB_CURSOR_DEFAULT_SERVER:
    case DB_CURSOR_DYNAMIC_READ_ONLY:
    case DB_CURSOR_STATIC_READ_ONLY:
    case DB_CURSOR_POOLED:
    case DB_CURSOR_SHARED:
    case DB_CURSOR_SERVER_PREPARED:
        break;
    default:
        *kind = DB_CURSOR_DEFAULT_SERVER; /* 4 and unknown kinds */
        break;
    }
    /* A pooled session would neither see the main transaction's writes nor get past its
     * locks: while it holds any, the main session serves the pooled kinds. */
    if ((*kind == DB_CURSOR_DEFAULT || *kind == DB_CURSOR_POOLED) &&
        main_transaction_holds_writes(ctx))
        *kind = DB_CURSOR_DEFAULT_SERVER;
}

int db_cursor_set_default_server_cursor(DB_CONTEXT*, DB_STREAM*, DbRowsetProperties* props)
{
    return apply_set(props, kDefaultServerCursorSet, 2);
}

int db_cursor_set_default(DB_CONTEXT*, DB_STREAM*, DbRowsetProperties* props)
{
    return apply_three_set(props, ThreeSet::kDefault);
}

int db_cursor_set_dynamic_read_only(DB_CONTEXT*, DB_STREAM*, DbRowsetProperties* props)
{
    return apply_three_set(props, ThreeSet::kDynamic);
}

int db_cursor_set_static_read_only(DB_CONTEXT*, DB_STREAM*, DbRowsetProperties* props)
{
    return apply_three_set(props, ThreeSet::kStatic);
}

int db_cursor_set_server_prepare_cursor(DB_CONTEXT*, DB_STREAM*, DbRowsetProperties* props)
{
    return apply_set(props, kServerPreparedSet, 4);
}

int db_cursor_set_properties(DB_CONTEXT* ctx, DB_STREAM* stream, DbRowsetProperties* props,
                             int32_t kind)
{
    switch (kind) {
    case DB_CURSOR_DEFAULT_SERVER:
        return db_cursor_set_default_server_cursor(ctx, stream, props);
    case DB_CURSOR_DEFAULT:
        return db_cursor_set_default(ctx, stream, props);
    case DB_CURSOR_STATIC_READ_ONLY:
        return db_cursor_set_static_read_only(ctx, stream, props);
    case DB_CURSOR_SERVER_PREPARED:
        return db_cursor_set_server_prepare_cursor(ctx, stream, props);
    case DB_CURSOR_COMMIT_PRESERVE:
        return apply_set(props, kCommitPreserveSet, 1);
    // Pooled and shared kinds have no set of their own and take the dynamic read-only one, as does
    // any kind not listed.
    default:
        return db_cursor_set_dynamic_read_only(ctx, stream, props);
    }
}

// Connects a session that the caller has allocated. On failure the error is recorded and the
// memory stays the caller's to delete.
int db_open_new_connection(DB_CONTEXT* ctx, DB_STREAM* stream, DbPqSession* session,
                           int32_t shared)
{
    DB_DBMS_ERROR rec;
    const int code = db_open_session(
        ctx, session, shared ? DbSessionRole::kShared : DbSessionRole::kPooled, &rec);
    if (code != 0) {
        VXS_print_debug(stderr, "db_open_new_connection Error (%d)\n", code);
        return record_failure(ctx, stream, code, rec);
    }
    return 0;
}

// Takes the first free entry of the pool, or adds one at its head. A reused entry keeps its open
// session and database name; a new one has a null session, which tells db_open_default_cursor to
// connect it.
int db_get_free_session(DB_CONTEXT* ctx, DB_SESSION** entry)
{
    DB_SESSION* e = ctx->pool;
    while (e != nullptr && e->free_flag != 1)
        e = e->next;
    if (e == nullptr) {
        // Zeroed memory from calloc, so the entry must be released with free, while the session it
        // points to is released with delete.
        e = static_cast<DB_SESSION*>(std::calloc(1, sizeof(DB_SESSION)));
        if (e == nullptr)
            return VX_OUT_OF_SVMEM;
        e->sequence = ++ctx->pooled_session_count;
        e->next = ctx->pool;
        ctx->pool = e;
    }
    // Marked as taken before it is handed out. The transaction flag starts at 0 and is set by
    // db_open_default_cursor only when a session is in place.
    e->default_session = 1;
    e->free_flag = 0;
    e->transaction = 0;
    *entry = e;
    return 0;
}

// Gives *holder a session in one of two ways. A pooled request gets a pool entry with its own
// session and transaction; any other gets a small record of its own that points to the one shared
// session. db_close_default_cursor tells the two apart by the transaction flag.
int db_open_default_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t pooled,
                           DB_SESSION** holder)
{
    *holder = nullptr;
    DB_SESSION* h = nullptr;
    if (pooled) {
        const int code = db_get_free_session(ctx, &h);
        if (code != 0)
            return code;
    } else {
        // The shared session is made on first use. It is moved into ctx only after it has
        // connected, so a failure deletes it and the next call tries again.
        if (ctx->shared == nullptr) {
            auto shared = std::make_unique<DbPqSession>();
            const int code = db_open_new_connection(ctx, stream, shared.get(), 1);
            if (code != 0)
                return code;
            ctx->shared = std::move(shared);
        }
        h = static_cast<DB_SESSION*>(std::calloc(1, sizeof(DB_SESSION)));
        if (h == nullptr)
            return VX_OUT_OF_SVMEM;
        // Borrowed: ctx->shared remains the owner, and closing this holder must not delete the
        // session.
        h->session = ctx->shared.get();
        std::snprintf(h->database, sizeof h->database, "%s", ctx->current_database);
    }
    // Only a pooled entry can still lack a session here, since the branch above has just set one
    // for the shared kind.
    if (h->session == nullptr) {
        /* A new pool entry: its session is made now and kept until the connection closes. */
        auto* s = new DbPqSession();
        const int code = db_open_new_connection(ctx, stream, s, 0);
        if (code != 0) {
            delete s;
            h->free_flag = 1; /* nothing was taken: the entry may be tried again */
            return code;
        }
        h->session = s;
        std::snprintf(h->database, sizeof h->database, "%s", ctx->current_database);
    }
    if (pooled) {
        // The flags come before bound_main_lock_waits, which looks for h->transaction when it
        // decides whether the main session needs a bound.
        h->session->want_transaction = true; /* BEGIN goes with the first statement */
        h->transaction = 1;
        bound_main_lock_waits(ctx);
    }
    // Counted only once a session is in place, so a failed connect does not use up the limit. The
    // close takes it off again.
    ctx->default_cursor_count++;
    h->default_session = 1;
    if (pooled && std::strcmp(h->database, ctx->current_database) != 0) {
        const int code = db_database_use(ctx, h->session, ctx->current_database);
        if (code != 0)
            return code;
        std::snprintf(h->database, sizeof h->database, "%s", ctx->current_database);
    }
    *holder = h;
    return 0;
}

// Returns the entry to the pool with its session still connected, for db_get_free_session to find.
// The count is held at zero or above.
int db_release_default_cursor(DB_CONTEXT* ctx, DB_SESSION* entry)
{
    if (ctx->default_cursor_count > 0)
        ctx->default_cursor_count--;
    entry->default_session = 1;
    entry->free_flag = 1;
    entry->transaction = 0;
    return 0;
}

// Ends the pooled transaction and gives the entry back, or frees the record around the shared
// session. *holder is then set to null, so a second close through the same holder does nothing. A
// failed commit is returned, but the holder is given up all the same.
int db_close_default_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SESSION** holder,
                            bool reads_only)
{
    (void)stream;
    if (holder == nullptr || *holder == nullptr)
        return 0;
    DB_SESSION* h = *holder;
    if (!h->default_session)
        return 0;
    int result = 0;
    if (h->transaction) {
        DB_DBMS_ERROR rec;
        // For a reader, a true result from pq_commit_ahead counts as success. If it is false, or
        // the cursor did more than read, pq_commit runs and its code decides; rec is then the
        // record of its failure.
        const int code = reads_only && pq_commit_ahead(h->session) ? 0 : pq_commit(h->session, &rec);
        // Cleared whether or not the commit worked; db_open_default_cursor sets it anew for the
        // entry's next user.
        h->session->want_transaction = false;
        if (code != 0) {
            /* PostgreSQL has ended the block either way; the entry can be used again. */
            db_ctx_set_dbms_error(ctx, rec);
            result = code;
        }
        db_release_default_cursor(ctx, h);
        // Called after the release, so this entry no longer counts as open and the main session's
        // bound can be lifted.
        bound_main_lock_waits(ctx);
    } else {
        if (ctx->default_cursor_count > 0)
            ctx->default_cursor_count--;
        // Frees the holder alone; the shared session stays open for the next cursor.
        std::free(h);
    }
    *holder = nullptr;
    return result;
}

int db_database_use(DB_CONTEXT* ctx, DbPqSession* session, const char* name)
{
    (void)session;
    // No session is switched here: the call succeeds only for the database the connection is
    // already in, and any other name is refused.
    if (name == nullptr)
        return VX_INVALID_POINTER;
    /* An instance is one PostgreSQL database: the connection is in it already. */
    if (db_name_compare(ctx, name, ctx->current_database) == 0)
        return 0;
    VXS_print_debug(stderr, "db_database_use Error (%s is not the instance's database)\n", name);
    return VX_INVALID_DATABASE;
}

// Deletes the pooled sessions and their entries, taken ones included, so no holder of a pool entry
// may be used afterwards. The main and shared sessions are not touched.
void db_free_sessions(DB_CONTEXT* ctx)
{
    for (DB_SESSION* e = ctx->pool; e != nullptr;) {
        // Read before the entry is freed, as e->next is gone after that.
        DB_SESSION* next = e->next;
        // May be null for an entry whose connect failed; deleting null does nothing.
        delete e->session;
        std::free(e);
        e = next;
    }
    ctx->pool = nullptr;
    ctx->pooled_session_count = 0;
}

/* ---- result columns of prepared statements ---- */

namespace {

constexpr int32_t kNameLength = 63;  /* PostgreSQL's NAMEDATALEN - 1 */
constexpr int32_t kGuidLength = 38;
// Stands in for a numeric declared without precision. Being above 6, it leads
// db_map_dbms_to_zyl_type to VX_DOUBLE_TYPE.
constexpr uint8_t kNumericPrecisionUnknown = 38;

/* The declared length of varchar(n) and bpchar(n) from the type modifier; -1 when none. */
int32_t char_length(int typmod)
{
    // PostgreSQL adds 4 to the declared length: varchar(20) has the modifier 24, which gives 20. A
    // column without a length has -1, which stays -1.
    return typmod >= 4 ? typmod - 4 : -1;
}

}  // namespace

// First half of the column mapping, from a PostgreSQL type to an OLE DB one;
// db_map_dbms_to_zyl_type does the second. Every column is reported as nullable. On false,
// *oledb_type has not been set and must not be read.
bool db_map_pg_type(Oid type, int typmod, uint16_t* oledb_type, int32_t* size, uint8_t* precision,
                    uint8_t* scale, uint32_t* flags)
{
    *size = 0;
    *precision = 0;
    *scale = 0;
    *flags = DBCOLUMNFLAGS_ISNULLABLE;
    switch (type) {
    case kOidInt2:
        *oledb_type = DBTYPE_I2;
        *precision = 5;
        return true;
    case kOidInt4:
        *oledb_type = DBTYPE_I4;
        *precision = 10;
        return true;
    // Passed on as a NUMERIC of precision 19, not as an integer, so the second half makes it a
    // VX_DOUBLE_TYPE of 8 bytes.
    case kOidInt8:
        *oledb_type = DBTYPE_NUMERIC;
        *precision = 19;
        return true;
    case kOidOid:
        *oledb_type = DBTYPE_NUMERIC;
        *precision = 10;
        return true;
    case kOidFloat4:
        *oledb_type = DBTYPE_R4;
        return true;
    case kOidFloat8:
        *oledb_type = DBTYPE_R8;
        return true;
    case kOidBool:
        *oledb_type = DBTYPE_BOOL;
        *precision = 1;
        return true;
    case kOidNumeric:
        *oledb_type = DBTYPE_NUMERIC;
        // The modifier is precision times 65536 plus scale, plus 4. numeric(10,2) has 655366: less
        // 4 that is 655362, whose upper half is 10 and whose low byte is 2.
        if (typmod >= 4) {
            *precision = static_cast<uint8_t>(((typmod - 4) >> 16) & 0xff);
            *scale = static_cast<uint8_t>((typmod - 4) & 0xff);
        } else {
            *precision = kNumericPrecisionUnknown;
        }
        return true;
    case kOidDate:
    case kOidTime:
    case kOidTimestamp:
    case kOidTimestamptz:
        *oledb_type = DBTYPE_DBTIMESTAMP;
        return true;
    case kOidVarchar:
    case kOidBpchar:
        *oledb_type = DBTYPE_STR;
        *size = char_length(typmod);
        // A varchar without a length is treated like text: size -1 and the long flag, which end as
        // VX_BLOB_TYPE. varchar(20) ends as a VX_STRING_TYPE 21 bytes wide.
        if (*size < 0)
            *flags |= DBCOLUMNFLAGS_ISLONG;
        return true;
    case kOidName:
        *oledb_type = DBTYPE_STR;
        *size = kNameLength;
        return true;
    case kOidChar:
        *oledb_type = DBTYPE_STR;
        *size = 1;
        return true;
    case kOidVoid:
        *oledb_type = DBTYPE_STR; /* the value of a function that returns nothing */
        return true;
    case kOidUuid:
        *oledb_type = DBTYPE_GUID;
        *size = kGuidLength;
        return true;
    case kOidText:
    case kOidUnknown:
    case kOidJson:
    case kOidXml:
        *oledb_type = DBTYPE_STR;
        *size = -1;
        *flags |= DBCOLUMNFLAGS_ISLONG;
        return true;
    case kOidBytea:
        *oledb_type = DBTYPE_BYTES;
        *size = -1;
        *flags |= DBCOLUMNFLAGS_ISLONG;
        return true;
    // Types with no case here, arrays for instance, are refused, and db_describe_select then fails
    // for the whole statement.
    default:
        return false;
    }
}

// Fills the definition and tells the caller how to bind the column: *width is the buffer size in
// bytes, or -1 for a long column, and *bind_type the type to fetch it as. For an unknown type
// neither of them is set.
int db_map_dbms_to_zyl_type(const char* name, uint16_t type, int32_t size, uint8_t precision,
                            uint8_t scale, uint32_t flags, VX_COLUMN_DEF* def, int32_t* width,
                            int32_t* bind_type)
{
    std::memset(def, 0, sizeof *def);
    // At most 31 bytes of the name are kept, so two long names that begin alike can come out
    // equal.
    std::snprintf(def->column_name, sizeof def->column_name, "%.31s", name);
    def->nulls_allowed = (flags & DBCOLUMNFLAGS_ISNULLABLE) ? 1 : 0;
    const bool is_long = (flags & DBCOLUMNFLAGS_ISLONG) != 0;
    // Returns 0 so that each case can fill the outputs and return success in one statement.
    auto set = [&](int32_t zyl_type, int32_t def_size, int16_t digits, int32_t w, int32_t bt) {
        def->zyl_type = zyl_type;
        def->size = def_size;
        def->decimal_digits = digits;
        *width = w;
        *bind_type = bt;
        return 0;
    };
    switch (type) {
    case DBTYPE_I2:
    case 16: /* DBTYPE_I1 */
    case 17: /* DBTYPE_UI1 */
        return set(VX_SMALLINT_TYPE, precision, 0, 2, DBTYPE_I2);
    case DBTYPE_I4:
        return set(VX_INTEGER_TYPE, precision, 0, 4, DBTYPE_I4);
    case DBTYPE_R4:
        return set(VX_FLOAT_TYPE, 0, 0, 4, DBTYPE_R4);
    case DBTYPE_R8:
        return set(VX_DOUBLE_TYPE, 0, 0, 8, DBTYPE_R8);
    case DBTYPE_BOOL:
        return set(VX_SMALLINT_TYPE, precision, 0, 2, DBTYPE_BOOL);
    case 6: /* DBTYPE_CY */
    case DBTYPE_NUMERIC:
        // The limits keep the largest value within the integer: four digits reach 9999 and fit 2
        // bytes, while five could exceed 32767. In the same way nine digits fit 4 bytes and ten
        // may not.
        if (scale == 0 && precision <= 4)
            return set(VX_SMALLINT_TYPE, precision, scale, 2, DBTYPE_I2);
        if (scale == 0 && precision <= 9)
            return set(VX_INTEGER_TYPE, precision, scale, 4, DBTYPE_I4);
        // Reached with decimals or with ten digits and more. NUMERIC(8,2) becomes a double,
        // NUMERIC(5,2) a float.
        if (precision > 6)
            return set(VX_DOUBLE_TYPE, precision, scale, 8, DBTYPE_R8);
        return set(VX_FLOAT_TYPE, precision, scale, 4, DBTYPE_R4);
    case 7:   /* DBTYPE_DATE */
    case 133: /* DBTYPE_DBDATE */
    case 134: /* DBTYPE_DBTIME */
    case DBTYPE_DBTIMESTAMP:
        return set(VX_DATE_TYPE, 0, 0, 16, DBTYPE_DBTIMESTAMP);
    case DBTYPE_STR:
    case DBTYPE_WSTR:
    case DBTYPE_GUID:
        // Tested first, because a long column has size -1, from which the last line would compute
        // a width of 0.
        if (is_long)
            return set(VX_BLOB_TYPE, size, 0, -1, DBTYPE_BYTES);
        if (type == DBTYPE_GUID)
            return set(VX_STRING_TYPE, kGuidLength, 0, kGuidLength + 1, DBTYPE_STR);
        // One byte more than the declared length, for the terminator.
        return set(VX_STRING_TYPE, size, 0, size + 1, DBTYPE_STR);
    case DBTYPE_BYTES:
        return set(VX_BLOB_TYPE, size, 0, is_long ? -1 : size, DBTYPE_BYTES);
    default:
        VXS_print_debug(stderr, "db_map_dbms_to_zyl_type::Error converting DBMS type to ZYL type = %d\n", type);
        return VX_ATTR_CONVERSION_ERROR;
    }
}

// Describes the columns in three parallel arrays, one element a column, which the caller owns and
// releases with free. The outputs are cleared first and set only at the end, so after a failure
// they are null and the count is 0.
int db_describe_select(DB_CONTEXT* ctx, DB_STREAM* stream, const PGresult* description,
                       int16_t* count, VX_COLUMN_DEF** defs, int32_t** widths, int32_t** types)
{
    (void)stream;
    *count = 0;
    *defs = nullptr;
    *widths = nullptr;
    *types = nullptr;
    const int n = description != nullptr ? PQnfields(description) : 0;
    if (n <= 0)
        return VX_NOT_A_SELECT;
    // The count is returned in 16 bits, so a larger number could not be reported.
    if (n > INT16_MAX)
        return VX_ATTR_CONVERSION_ERROR;
    auto* d = static_cast<VX_COLUMN_DEF*>(std::calloc(n, sizeof(VX_COLUMN_DEF)));
    auto* w = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    auto* t = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    // One failed allocation gives up all three; free accepts the null ones.
    if (d == nullptr || w == nullptr || t == nullptr) {
        std::free(d);
        std::free(w);
        std::free(t);
        return VX_OUT_OF_SVMEM;
    }
    for (int i = 0; i < n; ++i) {
        uint16_t oledb = 0;
        int32_t size = 0;
        uint8_t precision = 0, scale = 0;
        uint32_t flags = 0;
        // Preset for a type that db_map_pg_type refuses; a type it knows replaces this with the
        // result of the second mapping.
        int code = VX_ATTR_CONVERSION_ERROR;
        if (db_map_pg_type(PQftype(description, i), PQfmod(description, i), &oledb, &size,
                           &precision, &scale, &flags))
            code = db_map_dbms_to_zyl_type(PQfname(description, i), oledb, size, precision, scale,
                                           flags, &d[i], &w[i], &t[i]);
        else
            VXS_print_debug(stderr, "db_map_dbms_to_zyl_type::Error converting DBMS type to ZYL type = %u\n",
                     PQftype(description, i));
        // One column that cannot be mapped fails the whole description: the arrays are freed here
        // and the outputs stay null.
        if (code != 0) {
            VXS_print_debug(stderr, "db_describe_select::Error converting column %d\n", i);
            std::free(d);
            std::free(w);
            std::free(t);
            return code;
        }
        db_tocpg_inplace(ctx, d[i].column_name);
    }
    *count = static_cast<int16_t>(n);
    *defs = d;
    *widths = w;
    *types = t;
    return 0;
}

/* ---- one-off statements ---- */

namespace {

// Runs one statement on the main session and drops its results. A non-zero report stores a failure
// in the connection's error record; with zero only the code is returned. Mode 1 or 3 commits after
// success, and other modes leave the transaction as it is.
int run_one_off(DB_CONTEXT* ctx, const char* statement, int32_t report, int32_t mode)
{
    if (ctx == nullptr || statement == nullptr)
        return VX_INVALID_POINTER;
    DB_DBMS_ERROR rec;
    int code = 0;
    if (ctx->main == nullptr || ctx->main->conn == nullptr) {
        // The state is not in kPgStates, so it passes through and its digits become the native
        // number 8003, with VX_DBMS_ERROR as the code.
        code = db_pq_error_to_dbms("08003", "the connection is closed", nullptr, &rec);
    } else {
        DbStatementForm form;
        db_translate_statement(statement, &form);
        std::vector<PgResult> results;
        PqOptions opt;
        // The sender below captures this by reference; form lives until the round trip has
        // returned.
        const std::string& text = form.text;
        code = pq_round_trip(ctx->main.get(),
                             {[&text](PGconn* c) {
                                 // Without parameters, this call still uses the extended protocol,
                                 // which takes a single statement: text holding two is refused by
                                 // the server.
                                 return PQsendQueryParams(c, text.c_str(), 0, nullptr, nullptr,
                                                          nullptr, nullptr, 0);
                             }},
                             opt, &results, &rec);
        // Done whether the statement succeeded or failed.
        if (form.kind == DbStatementKind::kOther)
            db_forget_kept_statements(ctx); /* definitions may have changed */
    }
    if (code != 0) {
        // Given the caller's statement and not its translated text, since kStatementStates is
        // matched against the words the caller wrote.
        code = db_refine_statement_error(statement, code, &rec);
        if (report) {
            VXS_print_debug(stderr, "SQL Stmt: <%s>\n", statement);
            db_ctx_set_dbms_error(ctx, rec);
        }
        return code;
    }
    /* A commit that fails after the statement is the statement's failure: its work is lost. */
    if (mode == 1 || mode == 3)
        return db_commit(ctx);
    return 0;
}

}  // namespace

int db_execute_immediate(DB_CONTEXT* ctx, const char* statement, int32_t report, int32_t mode)
{
    // The strings and vectors below may throw; the exception is turned into a code here, so
    // callers need only test the result.
    try {
        return run_one_off(ctx, statement, report, mode);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_execute_nonquery(DB_CONTEXT* ctx, const char* statement, int32_t report, int32_t mode)
{
    /* No rowset is asked for in either form on this DBMS: a result is read and dropped. */
    return db_execute_immediate(ctx, statement, report, mode);
}

int db_execute_immediate_str(DB_CONTEXT* ctx, const char* statement, int32_t report,
                             int32_t mode)
{
    // Set by db_str_to_wide and freed here once the statement has run. When the conversion fails,
    // its code is returned and no statement is sent.
    char* text = nullptr;
    const int code = db_str_to_wide(ctx, statement, &text, 1);
    if (code != 0)
        return code;
    const int result = db_execute_immediate(ctx, text, report, mode);
    std::free(text);
    return result;
}

