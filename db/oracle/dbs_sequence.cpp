/*
 * db/oracle/dbs_sequence.cpp
 *    Sequences of the shared server state, two table statistics and the feature ids a handle
 *    holds of a layer.
 *
 * INTERFACE ROUTINES
 *    db_layer_fid_sequence_name, db_rowid_sequence_name, db_raster_sequence_name
 *    db_sequence_create, db_sequence_drop, db_sequence_exists, db_sequence_get_currval,
 *    db_sequence_get_last_number, db_sequence_get_nextval, db_sequence_draw,
 *    db_sequence_get_increment, db_sequence_set_increment, db_sequence_raise
 *    db_table_get_max, db_table_get_row_count
 *    sm_fid_block_size, sm_fid_node_take, sm_fid_node_peek, sm_fid_node_draw_size,
 *    sm_fid_node_add
 *
 * NOTES
 *    See dbs_sequence.h. Names reach SQL only after the checks of checked_name; values are
 *    written as numbers the function formats itself, or bound.
 */
#include "db/oracle/dbs_sequence.h"

#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

// PostgreSQL cuts an identifier at 63 bytes. A longer part is refused instead, so two long names
// with the same first 63 bytes can never end up as one sequence.
constexpr size_t kIdentifierMax = 63;
/* Values a raise draws in one statement before it sets the sequence instead. */
constexpr int64_t kRaiseDrawMax = 10000;

/* One part of a name: an ASCII regular identifier of at most 63 bytes that the library takes
 * unquoted, in lower case. */
bool checked_part(DB_CONTEXT* ctx, const std::string& part, std::string* out)
{
    // Also refuses the empty parts that a leading or trailing dot leaves, and keeps the read of
    // lower[0] below on a real character.
    if (part.empty() || part.size() > kIdentifierMax)
        return false;
    std::string lower;
    for (const char c : part) {
        // The cast comes first because isalnum and tolower are undefined for a negative char. The
        // test against 0x80 keeps the set ASCII even under a locale whose isalnum accepts more.
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '_' || c == '$') || u >= 0x80)
            return false;
        lower += static_cast<char>(std::tolower(u));
    }
    // An unquoted identifier may hold a digit or '$' but not begin with one, so "r12" passes while
    // "12r" and "$r" do not.
    if (std::isdigit(static_cast<unsigned char>(lower[0])) || lower[0] == '$')
        return false;
    // The library judges the lower-case form, which is the text that reaches SQL. *out is written
    // only after this last check, so a refused part leaves it as it was.
    if (DB_check_identifier(ctx, lower.c_str()) != 0)
        return false;
    *out = lower;
    return true;
}

/* name as "owner.sequence" (or one part) in lower case, every part checked. */
int checked_name(DB_CONTEXT* ctx, const char* name, std::string* out)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    const std::string text(name);
    // Only the first dot splits. For "a.b.c" the second part is "b.c", whose dot checked_part
    // refuses, so a name with a database part gives VX_INVALID_IDENTIFIER here.
    const size_t dot = text.find('.');
    std::string first, second;
    if (dot == std::string::npos) {
        if (!checked_part(ctx, text, &first))
            return VX_INVALID_IDENTIFIER;
        *out = first;
        return 0;
    }
    if (!checked_part(ctx, text.substr(0, dot), &first) ||
        !checked_part(ctx, text.substr(dot + 1), &second))
        return VX_INVALID_IDENTIFIER;
    *out = first + "." + second;
    return 0;
}

/* owner + "." + prefix + id, the owner checked. */
int build_name(DB_CONTEXT* ctx, const char* owner, const char* prefix, int32_t id, std::string* out)
{
    // Cleared first so that a refused owner leaves an empty name and not one from an earlier call.
    // The id is written as unsigned, which keeps a minus sign out of the identifier: owner "GIS",
    // prefix "r" and id 12 give "gis.r12".
    out->clear();
    std::string part;
    if (owner == nullptr || !checked_part(ctx, owner, &part))
        return VX_INVALID_IDENTIFIER;
    *out = part + "." + prefix + std::to_string(static_cast<uint32_t>(id));
    return 0;
}

// PostgreSQL keeps sequences among its relations and reports an unknown one as an undefined table,
// so both native codes count as a missing sequence.
bool sequence_missing(const DB_ORACLE_ERROR& e)
{
    return e.native == DB_ORA_TABLE_NOT_FOUND || e.native == DB_ORA_SEQUENCE_NOT_FOUND;
}

/* The outcome of a failed execution of q: -400 for a missing sequence, else -51, recorded. */
int failure(DB_CONTEXT* ctx, DB_SDA* q, int rc)
{
    if (rc == 0)
        return 0;
    const DB_ORACLE_ERROR e = db_sda_oci_error(q);
    db_ctx_set_dbms_error(ctx, e);
    return sequence_missing(e) ? static_cast<int>(DB_SEQUENCE_MISSING)
                               : static_cast<int>(VX_DBMS_ERROR);
}

/* Every row's first column of text, with the sequence's name bound to :seq (and count to :n
 * when not 0), on the shared session. 0, -400, -51. */
int shared_values(DB_CONTEXT* ctx, const char* text, const std::string& seq, int32_t count,
                  std::vector<int64_t>* values)
{
    // Cleared before anything can fail, and again on a late failure, so a caller finds either the
    // full list or an empty one.
    values->clear();
    ScopedSharedSda q(ctx, count != 0 ? 2 : 1, 1);
    if (q.rc != 0)
        return q.rc;
    int64_t value = 0;
    int16_t indicator = 0;
    // Each step runs only while rc is 0, so the first failure is the one reported. The name is
    // bound with its terminating NUL (size + 1) because the bind type is a C string.
    int rc = db_sda_prepare_stmt(&q.sda, text);
    if (rc == 0)
        rc = db_sda_bind_by_name(&q.sda, ":seq", const_cast<char*>(seq.c_str()),
                                 static_cast<int32_t>(seq.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0 && count != 0)
        rc = db_sda_bind_by_name(&q.sda, ":n", &count, sizeof count, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q.sda, 1, &value, sizeof value, DB_ORA_INTEGER, &indicator,
                                  nullptr, nullptr);
    if (rc != 0)
        return failure(ctx, &q.sda, rc);
    rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
    // The execute has already brought the first row into value, so the loop stores before it
    // fetches. A NULL is stored as 0. A statement without rows ends the execute with
    // DB_ORA_NO_DATA, which gives 0 and an empty list.
    while (rc == 0) {
        values->push_back(indicator == -1 ? 0 : value);
        rc = db_sda_fetch(&q.sda, 1);
    }
    if (rc == DB_ORA_NO_DATA)
        return 0;
    values->clear();
    return failure(ctx, &q.sda, rc);
}

/* One value of a one-row read; -400 when the statement gives no row (an unknown sequence of
 * the catalogue). */
int shared_value(DB_CONTEXT* ctx, const char* text, const std::string& seq, int64_t* value)
{
    // An empty list means that the statement ran but the catalogue had no row. Without this test
    // front() would be called on an empty vector.
    std::vector<int64_t> values;
    const int rc = shared_values(ctx, text, seq, 0, &values);
    if (rc != 0)
        return rc;
    if (values.empty())
        return DB_SEQUENCE_MISSING;
    *value = values.front();
    return 0;
}

/* One statement without binds on the shared session: 0, -400, -401 or -51 (recorded). */
int shared_run(DB_CONTEXT* ctx, const std::string& text, bool print_failure)
{
    DB_ORACLE_ERROR e{};
    // A failure with no native error did not come from the server, so its code goes back unchanged
    // and nothing is recorded. The mapping below applies to server errors only.
    const int rc = db_shared_execute(ctx, text.c_str(), &e);
    if (rc == 0 || e.native == 0)
        return rc;
    db_ctx_set_dbms_error(ctx, e);
    /* two sessions that make one name at once: the later one meets the first's catalogue
     * row (unique violation) instead of the name in use */
    if (e.native == DB_ORA_NAME_IN_USE || e.native == DB_ORA_UNIQUE_VIOLATED)
        return DB_SEQUENCE_EXISTS;
    if (sequence_missing(e))
        return DB_SEQUENCE_MISSING;
    if (e.native == DB_ORA_PRIVILEGES)
        return VX_NO_PERMISSIONS;
    // Only an unexpected error reaches this point; the name in use, the missing sequence and the
    // missing privilege have returned their own codes without printing the statement.
    if (print_failure)
        std::fprintf(stderr, "SQL: <%s>\n", text.c_str());
    else
        db_debug("SQL: <%s>\n", text.c_str());
    return VX_DBMS_ERROR;
}

/* The greatest id the sequence handed out: its last value and the rest of that value's
 * block, or one below the value it gives first. */
std::string state_text(const std::string& seq)
{
    return "SELECT CASE WHEN s.is_called THEN s.last_value + p.seqincrement - 1 ELSE "
           "s.last_value - 1 END FROM " +
           seq + " s, pg_catalog.pg_sequence p WHERE p.seqrelid = CAST(:seq AS regclass)";
}

// text builds the statement around the checked name, so state_text and increment_text share one
// path. seq is used twice: in the text, where a FROM clause cannot take a bind, and as the value
// of :seq for the regclass cast.
int read_value(DB_CONTEXT* ctx, const char* name, std::string (*text)(const std::string&),
               int64_t* value)
{
    std::string seq;
    if (const int rc = checked_name(ctx, name, &seq); rc != 0)
        return rc;
    return db_guard([&] { return shared_value(ctx, text(seq).c_str(), seq, value); });
}

/* 1 for a sequence, 0 for a relation of another kind; an error when no relation has the name. */
const char* const kSequenceKindText =
    "SELECT CASE WHEN relkind = 'S' THEN 1 ELSE 0 END FROM pg_catalog.pg_class WHERE oid = "
    "CAST(:seq AS regclass)";

/* 0 when seq names a sequence; -400 (recorded) when it names nothing or a table, view, index
 * or another relation, which master creation must not count as its generator. */
int sequence_present(DB_CONTEXT* ctx, const std::string& seq)
{
    // An unknown name makes the regclass cast fail, which shared_value already turns into -400. A
    // relation of another kind gives a row with 0, and no server error exists for it, so one is
    // built below for the caller to read.
    int64_t is_sequence = 0;
    const int rc = shared_value(ctx, kSequenceKindText, seq, &is_sequence);
    if (rc != 0 || is_sequence == 1)
        return rc;
    DB_ORACLE_ERROR e{};
    e.native = DB_ORA_SEQUENCE_NOT_FOUND;
    std::snprintf(e.text, sizeof e.text, "PostgreSQL: \"%s\" is not a sequence", seq.c_str());
    db_ctx_set_dbms_error(ctx, e);
    return DB_SEQUENCE_MISSING;
}

// The parameter is unnamed because this statement finds the sequence through :seq alone. It is
// there so that the function fits the text argument of read_value.
std::string increment_text(const std::string&)
{
    return "SELECT seqincrement FROM pg_catalog.pg_sequence WHERE seqrelid = CAST(:seq AS "
           "regclass)";
}

// Refuses what a uint32_t cannot hold instead of wrapping it: -1 would otherwise become 4294967295
// and look like an id. *out is left alone on failure, so it keeps the 0 that the callers stored
// first.
int to_unsigned(int64_t v, uint32_t* out)
{
    if (v < 0 || v > static_cast<int64_t>(UINT32_MAX))
        return VX_DBMS_ERROR;
    *out = static_cast<uint32_t>(v);
    return 0;
}

/* The checks and the read shared by the calls that answer from the sequence's state_text:
 * *value is cleared first, so a failure leaves 0. */
int read_state(DB_CONTEXT* ctx, const char* name, uint32_t* value, int64_t* state)
{
    if (ctx == nullptr || value == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *value = 0;
    return read_value(ctx, name, state_text, state);
}

/* The role the sequences are granted to. */
int grant_to_role(DB_CONTEXT* ctx, const std::string& seq)
{
    // USAGE lets the role call nextval. SELECT lets it read last_value and is_called from the
    // sequence itself, which state_text does.
    std::string role;
    if (const int rc = db_instance_role_name(ctx, &role); rc != 0)
        return rc;
    return shared_run(ctx, "GRANT USAGE, SELECT ON SEQUENCE " + seq + " TO " + role, false);
}

} // namespace

/* ==== names ==== */

int db_layer_fid_sequence_name(DB_CONTEXT* ctx, const LAYER* layer, std::string* out)
{
    if (layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return build_name(ctx, layer->owner, "i", layer->layer_id, out); });
}

// The same scheme as the layer's feature ids with another letter, so a layer and a registration
// with equal owner and id still get different sequences: "gis.i7" and "gis.r7".
int db_rowid_sequence_name(DB_CONTEXT* ctx, const REGISTRATION* registration, std::string* out)
{
    if (registration == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return build_name(ctx, registration->owner, "r", registration->registration_id, out);
    });
}

int db_raster_sequence_name(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t kind,
                            std::string* out)
{
    if (column == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // Cleared before the kind is judged, so an unknown kind returns VX_INVALID_PARAM_VALUE with an
    // empty name.
    out->clear();
    const char* prefix = kind == DB_RASTER_IDS       ? "zyl_rid_"
                         : kind == DB_RASTERBAND_IDS ? "zyl_bid_"
                                                     : nullptr;
    if (prefix == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard(
        [&] { return build_name(ctx, column->owner, prefix, column->rastercolumn_id, out); });
}

/* ==== sequences ==== */

int db_sequence_create(DB_CONTEXT* ctx, const char* name, uint32_t start, int32_t increment,
                       uint32_t maximum, int32_t cycle, int32_t cache)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    std::string seq;
    if (const int rc = checked_name(ctx, name, &seq); rc != 0)
        return rc;
    // A maximum above DB_SEQUENCE_MAX is lowered and not refused, but start is then tested against
    // the lowered value. A start of 0 would fall below the MINVALUE 1 written into the statement.
    const uint32_t max = std::min(maximum, DB_SEQUENCE_MAX);
    if (increment == 0 || start > max || start == 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        std::string text = "CREATE SEQUENCE " + seq + " AS integer INCREMENT BY " +
                           std::to_string(increment) + " MINVALUE 1 MAXVALUE " +
                           std::to_string(max) + " START WITH " + std::to_string(start) +
                           (cycle != 0 ? " CYCLE" : " NO CYCLE");
        // For -1 and 1 the clause is left out, which gives PostgreSQL's default cache of 1. Other
        // values below 1 are raised to 1, since CACHE 0 is a server error.
        if (cache != -1 && cache != 1)
            text += " CACHE " + std::to_string(std::max(cache, 1));
        int rc = shared_run(ctx, text, true);
        // DB_SEQUENCE_EXISTS tells a caller that a usable sequence is there, perhaps made by
        // another session a moment ago. The name may instead belong to a table or view, so the
        // kind is looked up before that code is returned.
        if (rc == DB_SEQUENCE_EXISTS && sequence_present(ctx, seq) != 0) {
            /* the name is another relation's: not made, and no sequence to count as made */
            std::fprintf(stderr, "SQL: <%s>\n", text.c_str());
            return VX_DBMS_ERROR;
        }
        // An existing sequence returns here too, so the grant below runs only for a sequence made
        // by this call. A failing grant becomes the result although the CREATE itself succeeded.
        if (rc != 0)
            return rc;
        return grant_to_role(ctx, seq);
    });
}

int db_sequence_drop(DB_CONTEXT* ctx, const char* name)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    std::string seq;
    if (const int rc = checked_name(ctx, name, &seq); rc != 0)
        return rc;
    return db_guard([&] { return shared_run(ctx, "DROP SEQUENCE " + seq, false); });
}

// The result is a code and not a truth value: 0 means that the sequence exists, and -400 that the
// name is unknown or belongs to another kind of relation.
int db_sequence_exists(DB_CONTEXT* ctx, const char* name)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    std::string seq;
    if (const int rc = checked_name(ctx, name, &seq); rc != 0)
        return rc;
    return db_guard([&] { return sequence_present(ctx, seq); });
}

// Gives the end of the block last handed out, not the raw last_value: with last_value 17 and
// increment 16 it is 32. A sequence that starts at 1 and was never called gives 0. The clamp
// covers a descending one, where last_value 1 and increment -1 give -1.
int db_sequence_get_currval(DB_CONTEXT* ctx, const char* name, uint32_t* value)
{
    int64_t v = 0;
    const int rc = read_state(ctx, name, value, &v);
    return rc != 0 ? rc : to_unsigned(std::max<int64_t>(v, 0), value);
}

// One above the greatest id handed out, which is the value the next nextval gives for a positive
// increment: last_value 17 and increment 16 give 33. Nothing is drawn, so another session may take
// that value first.
int db_sequence_get_last_number(DB_CONTEXT* ctx, const char* name, uint32_t* value)
{
    int64_t v = 0;
    const int rc = read_state(ctx, name, value, &v);
    return rc != 0 ? rc : to_unsigned(v + 1, value);
}

int db_sequence_get_nextval(DB_CONTEXT* ctx, const char* name, uint32_t* value)
{
    if (ctx == nullptr || value == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *value = 0;
    // front() relies on db_sequence_draw reporting an error, never 0, when no value came back.
    std::vector<uint32_t> values;
    const int rc = db_sequence_draw(ctx, name, 1, &values);
    if (rc == 0)
        *value = values.front();
    return rc;
}

std::string db_sequence_draw_item(const std::string& seq, int32_t count, const char* also)
{
    // The literal bound is rounded up to a power of two and :n cuts the series to the real count.
    // Counts 5 to 8 therefore share one statement text with bound 8, and the number of different
    // texts stays small.
    const uint32_t bound = std::bit_ceil(static_cast<uint32_t>(std::max(count, 1)));
    return "CAST(ARRAY(SELECT nextval('" + seq + "') FROM generate_series(1, " +
           std::to_string(bound) + ") g WHERE g <= CAST(:n AS integer)" + also + ") AS text)";
}

int db_sequence_array_values(const char* text, std::vector<uint32_t>* values)
{
    values->clear();
    // Reads PostgreSQL's array text, such as "{33,17}", by skipping everything that is not a
    // digit. A minus sign ends the loop, so that "-5" is not taken for 5; the search after the
    // loop then refuses the whole text.
    for (const char* p = text; *p != '\0';) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            if (*p == '-')
                break;
            ++p;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(p, &end, 10);
        // errno catches numbers too long even for unsigned long long, and the comparison those
        // above 32 bits. errno must be set to 0 before each call because strtoull does not reset
        // it on success.
        if (errno == ERANGE || v > UINT32_MAX) {
            values->clear();
            return VX_DBMS_ERROR;
        }
        values->push_back(static_cast<uint32_t>(v));
        p = end;
    }
    if (std::strchr(text, '-') != nullptr) { /* a negative value: no id of a draw */
        values->clear();
        return VX_DBMS_ERROR;
    }
    // Ascending order lets a caller find adjacent blocks by comparing neighbours: "{33,17}"
    // becomes 17, 33.
    std::sort(values->begin(), values->end());
    return 0;
}

int db_sequence_draw(DB_CONTEXT* ctx, const char* name, int32_t count,
                     std::vector<uint32_t>* values)
{
    if (ctx == nullptr || values == nullptr)
        return VX_INVALID_POINTER;
    values->clear();
    if (count < 1)
        return VX_INVALID_PARAM_VALUE;
    std::string seq;
    if (const int rc = checked_name(ctx, name, &seq); rc != 0)
        return rc;
    return db_guard([&]() -> int {
        const std::string text = "SELECT " + db_sequence_draw_item(seq, count, "");
        ScopedSharedSda q(ctx, 1, 1);
        if (q.rc != 0)
            return q.rc;
        /* at most ten digits and a comma a value */
        std::vector<char> array(static_cast<size_t>(std::bit_ceil(static_cast<uint32_t>(count))) *
                                    11 +
                                3);
        // The buffer is sized from the same power of two as the statement's bound. For a count of
        // 5 it is 8 * 11 + 3 = 91 bytes, where the 3 covers both braces and the terminating NUL.
        int16_t indicator = 0;
        int rc = db_sda_prepare_stmt(&q.sda, text.c_str());
        if (rc == 0)
            rc = db_sda_bind_by_name(&q.sda, ":n", &count, sizeof count, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(&q.sda, 1, array.data(), static_cast<int32_t>(array.size()),
                                      DB_ORA_STRING, &indicator, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
        if (rc != 0)
            return failure(ctx, &q.sda, rc);
        rc = indicator == -1 ? VX_DBMS_ERROR : db_sequence_array_values(array.data(), values);
        // A text without any number parses without error, so the empty list is turned into a
        // failure here. Callers may then take the first value without a test of their own.
        if (rc == 0 && values->empty())
            rc = VX_DBMS_ERROR;
        if (rc != 0)
            values->clear();
        return rc;
    });
}

int db_sequence_get_increment(DB_CONTEXT* ctx, const char* name, int32_t* increment)
{
    if (ctx == nullptr || increment == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *increment = 0;
    int64_t v = 0;
    if (const int rc = read_value(ctx, name, increment_text, &v); rc != 0)
        return rc;
    *increment = static_cast<int32_t>(v);
    return 0;
}

int db_sequence_set_increment(DB_CONTEXT* ctx, const char* name, int32_t increment)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (increment == 0)
        return VX_INVALID_PARAM_VALUE;
    int32_t current = 0;
    if (const int rc = db_sequence_get_increment(ctx, name, &current); rc != 0)
        return rc;
    // Nothing is altered when the increment already fits, so no lock is taken on the sequence. The
    // cache is not looked at in that case either.
    if (current == increment)
        return 0;
    std::string seq;
    if (const int rc = checked_name(ctx, name, &seq); rc != 0)
        return rc;
    return db_guard([&] {
        // A cache above 1 makes each session reserve several values at once, which would leave
        // gaps between single ids. The change to increment 1 therefore sets CACHE 1 in the same
        // statement; other increments leave the cache as it is.
        return shared_run(ctx,
                          "ALTER SEQUENCE " + seq + " INCREMENT BY " + std::to_string(increment) +
                              (increment == 1 ? " CACHE 1" : ""),
                          false);
    });
}

int db_sequence_raise(DB_CONTEXT* ctx, const char* name, uint32_t next)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (next < 1 || next > DB_SEQUENCE_MAX)
        return VX_INVALID_PARAM_VALUE;
    std::string seq;
    if (const int rc = checked_name(ctx, name, &seq); rc != 0)
        return rc;
    return db_guard([&]() -> int {
        uint32_t coming = 0;
        int rc = db_sequence_get_last_number(ctx, seq.c_str(), &coming);
        // A sequence already at or past next is left alone, so this call never moves one back.
        if (rc != 0 || coming >= next)
            return rc;
        int32_t increment = 0;
        rc = db_sequence_get_increment(ctx, seq.c_str(), &increment);
        if (rc != 0)
            return rc;
        // A descending sequence can never climb to next, and the division below needs a positive
        // increment.
        if (increment <= 0)
            return VX_INVALID_PARAM_VALUE;
        // The distance divided by the increment, rounded up. With coming 33, next 100 and
        // increment 16 it is (67 + 15) / 16 = 5 draws, giving 33, 49, 65, 81 and 97, after which
        // the coming value is 113. Four draws would stop at 97, still below 100.
        const int64_t draws = (static_cast<int64_t>(next) - coming + increment - 1) / increment;
        if (draws <= kRaiseDrawMax) {
            // The values drawn are dropped; only the advance matters. nextval never moves an
            // ascending sequence back, so draws by other sessions in between can only carry it
            // further.
            std::vector<uint32_t> values;
            return db_sequence_draw(ctx, seq.c_str(), static_cast<int32_t>(draws), &values);
        }
        /* The no-op ALTER locks the sequence against every nextval until the block ends, so
         * the value read is still the sequence's when it is set. */
        return shared_run(
            ctx,
            "DO $zyl$ DECLARE coming bigint; BEGIN ALTER SEQUENCE " + seq + " INCREMENT BY " +
                std::to_string(increment) + "; SELECT CASE WHEN is_called THEN last_value + " +
                std::to_string(increment) + " ELSE last_value END INTO coming FROM " + seq +
                "; IF coming < " + std::to_string(next) + " THEN PERFORM pg_catalog.setval('" +
                seq + "', " + std::to_string(next) + ", false); END IF; END $zyl$",
            false);
    });
}

/* ==== table statistics ==== */

namespace {

// Runs a statement that gives one number, for the two statistics below. *value must already be 0,
// because the path without a row returns 0 and leaves it untouched.
int main_session_count(DB_CONTEXT* ctx, const std::string& text, uint32_t* value)
{
    ScopedSda q(ctx, 0, 1);
    int64_t v = 0;
    int16_t indicator = 0;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &v, sizeof v, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0) {
        const DB_ORACLE_ERROR e = db_sda_oci_error(q.get());
        db_ctx_set_dbms_error(ctx, e);
        return e.native == DB_ORA_TABLE_NOT_FOUND ? VX_TABLE_NOT_FOUND : VX_DBMS_ERROR;
    }
    // max() over an empty table is NULL and reads as 0. A negative maximum, or one above
    // UINT32_MAX, is an error and not a wrapped number.
    return to_unsigned(indicator == -1 ? 0 : v, value);
}

} // namespace

int db_table_get_max(DB_CONTEXT* ctx, const char* table, const char* column, uint32_t* value)
{
    if (ctx == nullptr || value == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *value = 0;
    return db_guard([&]() -> int {
        std::string t, c;
        // The column must be a single part, so "t.c" is refused. A null table also ends as
        // VX_INVALID_IDENTIFIER here, whereas db_table_get_row_count passes on the
        // VX_INVALID_POINTER of checked_name.
        if (checked_name(ctx, table, &t) != 0 || !checked_part(ctx, column, &c))
            return VX_INVALID_IDENTIFIER;
        return main_session_count(ctx, "SELECT max(" + c + ") FROM " + t, value);
    });
}

int db_table_get_row_count(DB_CONTEXT* ctx, const char* table, uint32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    *count = 0;
    return db_guard([&]() -> int {
        std::string t;
        if (const int rc = checked_name(ctx, table, &t); rc != 0)
            return rc;
        return main_session_count(ctx, "SELECT count(*) FROM " + t, count);
    });
}

/* ==== the feature ids of a layer ==== */

uint32_t sm_fid_block_size(uint32_t value)
{
    if (value == 0 || value > DB_SEQUENCE_MAX)
        return 0;
    // The last block is cut at the top of the range: a value equal to DB_SEQUENCE_MAX holds one
    // id. The range test above keeps the unsigned subtraction from wrapping.
    return std::min<uint32_t>(DB_FID_BLOCK, DB_SEQUENCE_MAX - value + 1);
}

namespace {

/* Begins the oldest value drawn ahead when the current block is used up. */
bool fill(SM_FID_NODE* node)
{
    // A loop and not a single step, because a value whose block size is 0 leaves ids_left at 0 and
    // the next one must be tried.
    while (node->ids_left == 0 && node->ahead_used < node->ahead.size()) {
        const uint32_t v = node->ahead[node->ahead_used++];
        node->next_fid = static_cast<int32_t>(v);
        node->ids_left = sm_fid_block_size(v);
    }
    // Values are consumed by moving ahead_used, without shifting the vector. Once all are used,
    // both are reset together, so the list does not grow with each later draw. The block just
    // begun lives in next_fid and ids_left and is not affected.
    if (node->ahead_used == node->ahead.size()) {
        node->ahead.clear();
        node->ahead_used = 0;
    }
    return node->ids_left > 0;
}

} // namespace

// Returns 1 with an id, or 0 when neither the current block nor the values drawn ahead hold one;
// the caller must then draw and call sm_fid_node_add before it tries again.
int sm_fid_node_take(SM_FID_NODE* node, int32_t* fid)
{
    if (node == nullptr || !fill(node))
        return 0;
    *fid = node->next_fid;
    --node->ids_left;
    // next_fid moves on only while ids remain. After the block's last id it stays where it is, so
    // it never steps past the range, and fill sets it anew with the next block.
    if (node->ids_left > 0)
        ++node->next_fid;
    return 1;
}

int sm_fid_node_peek(const SM_FID_NODE* node, int32_t* fid)
{
    if (node == nullptr)
        return 0;
    if (node->ids_left > 0) {
        *fid = node->next_fid;
        return 1;
    }
    // The node is const, so fill cannot run. The first waiting value is the id that a take would
    // return next, since sm_fid_node_add let in only values with a block size above 0.
    if (node->ahead_used < node->ahead.size()) {
        *fid = static_cast<int32_t>(node->ahead[node->ahead_used]);
        return 1;
    }
    return 0;
}

int32_t sm_fid_node_draw_size(const SM_FID_NODE* node)
{
    if (node == nullptr || node->last_draw <= 0)
        return 1;
    // Each draw asks for twice the last one, so the sizes run 1, 2, 4, 8 up to DB_FID_DRAW_MAX. A
    // handle that needs few ids reserves few, and one that loads many makes fewer round trips.
    return std::min(node->last_draw * 2, DB_FID_DRAW_MAX);
}

void sm_fid_node_add(SM_FID_NODE* node, const std::vector<uint32_t>& values, int32_t draw_size)
{
    // Values join the end, behind those still waiting, so blocks are used in the order drawn.
    // Values outside the id range are dropped here.
    for (const uint32_t v : values)
        if (sm_fid_block_size(v) > 0)
            node->ahead.push_back(v);
    // Keeps the size asked for, not the number of values accepted, as the base that
    // sm_fid_node_draw_size doubles next time.
    node->last_draw = draw_size;
}
