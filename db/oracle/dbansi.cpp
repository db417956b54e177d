/*
 * db/oracle/dbansi.cpp
 *    The statement descriptors of the second database library over libpq.
 *
 * INTERFACE ROUTINES
 *    See dbansi.h.
 *
 * NOTES
 *    Session objects of a descriptor, named after the session's counter:
 *      zo<n>  the prepared statement (kept by the session under its text and types)
 *      zq<n>  the prepared "DECLARE <portal> NO SCROLL CURSOR WITH HOLD FOR ..." of a query
 *    Parameters are sent in text form, their types left to PostgreSQL, which reads each as
 *    the type its place wants, as the second DBMS converts bound values; binary values are
 *    sent as bytea in binary form. Results come in binary form and are converted per define.
 */
#include "db/oracle/dbansi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbcopy.h"
#include "db/common/dbpq.h"
#include "db/common/dbpqvalue.h"
#include "db/common/dbsqlform.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace dbsda {

/* The values of one execution, kept alive until its round trip has been read. */
struct ParamSet {
    std::vector<std::string> bytes;
    std::vector<char> null;
    std::vector<int> formats;
};

/* The rows a descriptor keeps for a batch (db_sda_buffer_row). */
struct BufferedRows {
    bool decided = false;       /* whether it copies is known (at the first row) */
    bool copies = false;        /* an INSERT of parameters only: rows go into the COPY input */
    std::string copy_sql;       /* its COPY statement */
    PgResult description;       /* the parameter types the COPY input is encoded for */
    std::string input[2];       /* the input being built and the one sent before (a run ahead may
                                 * still borrow it) */
    int building = 0;           /* index of the input being built */
    int32_t copy_rows = 0;      /* rows in it */
    std::vector<ParamSet> sets; /* rows without a binary form, or of a statement that does not
                                 * copy: sent in a pipeline */
    /* a query of COPYs sent ahead with this descriptor first: the statements of its COPYs */
    std::vector<std::pair<DB_SDA*, int32_t>> ahead_parts; /* with their part indices */
};

} // namespace dbsda

struct DbSdaStatement {
    DB_CONTEXT* ctx = nullptr;
    DbPqSession* session = nullptr; /* null once the context's session ended */
    DbNamedForm form;
    bool direct = false; /* a query run whole, without a cursor (package calls) */
    bool text_reads_only = false; /* the text is a query that binds nothing to a block */
    /* the statement of the last execution */
    std::string key;
    std::string name;
    bool prepared = false;
    std::vector<Oid> types;
    std::shared_ptr<const PGresult> description; /* db_sda_describe_result's */
    /* a query's cursor */
    std::string portal;
    bool portal_open = false;
    std::string declare_key;
    std::string declare_name;
    bool declare_prepared = false;
    /* rows at hand: the last batch (or a direct result) and the position in it */
    PgResult batch;
    int rows_in_batch = 0;
    int next_row = 0;
    bool exhausted = true;
    bool ahead = false; /* a FETCH was sent ahead */
    int32_t ahead_rows = 0;
    int64_t row_bytes = 0;
    /* a value handed out in pieces */
    bool piece_waiting = false; /* a fetch gave 99: the caller names its buffer */
    int piece_column = -1;
    size_t piece_offset = 0;
    DB_ORACLE_ERROR error{}; /* the descriptor's last failure */
    dbsda::BufferedRows rows;
    /* the bind slot of each parameter for rows written straight into a COPY input, kept from
     * one row to the next (-1: none) */
    std::vector<int32_t> direct_slots;
    /* text queries sent in the next cursor opening's round trip, ahead of it, and their
     * results (db_sda_send_with_next_open) */
    std::vector<std::string> companions;
    std::vector<PgResult> companion_results;
};

namespace {

using dbsda::ParamSet;

constexpr int32_t kFirstFetchRows = 500;
constexpr int32_t kMinFetchRows = 100;
constexpr int32_t kMaxFetchRows = 10000;
constexpr int64_t kFetchBytes = 256 << 10;
constexpr int32_t kNotAllBound = 1008;     /* not all variables bound */
constexpr int32_t kBadDate = 1841;         /* a fetched date outside the DATE's years */
constexpr int32_t kUnsupportedType = 3115; /* a type this layer does not convert */

PqSend send_prepared(const std::string& name, const ParamSet* set, int result_format)
{
    return [name, set, result_format](PGconn* c) {
        const size_t n = set->bytes.size();
        std::vector<const char*> values(n);
        std::vector<int> lengths(n);
        for (size_t i = 0; i < n; ++i) {
            values[i] = set->null[i] ? nullptr : set->bytes[i].data();
            lengths[i] = static_cast<int>(set->bytes[i].size());
        }
        return PQsendQueryPrepared(c, name.c_str(), static_cast<int>(n),
                                   n == 0 ? nullptr : values.data(),
                                   n == 0 ? nullptr : lengths.data(),
                                   n == 0 ? nullptr : set->formats.data(), result_format);
    };
}

PqSend send_text(const std::string& sql, int result_format)
{
    return [sql, result_format](PGconn* c) {
        return PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                 result_format);
    };
}

PqSend send_describe(const std::string& name)
{
    return [name](PGconn* c) { return PQsendDescribePrepared(c, name.c_str()); };
}

DB_ORACLE_ERROR make_error(int32_t number, const char* text)
{
    DB_ORACLE_ERROR e{};
    e.native = number;
    std::snprintf(e.text, sizeof e.text, "%s", text);
    return e;
}

bool is_binary_type(int32_t type)
{
    return type == DB_ORA_RAW || type == DB_ORA_LONG_RAW || type == DB_ORA_BLOB;
}

bool is_text_type(int32_t type)
{
    switch (type) {
    case DB_ORA_VARCHAR2:
    case DB_ORA_STRING:
    case DB_ORA_LONG:
    case DB_ORA_VARCHAR:
    case DB_ORA_CHAR:
    case DB_ORA_CHARZ:
    case DB_ORA_CLOB:
        return true;
    default:
        return false;
    }
}

bool known_type(int32_t type)
{
    return is_binary_type(type) || is_text_type(type) || type == DB_ORA_INTEGER ||
           type == DB_ORA_UNSIGNED || type == DB_ORA_FLOAT || type == DB_ORA_DATE ||
           type == DB_ORA_OBJECT;
}

/* A value of a user-defined type (a composite's binary record form, DB_ORA_OBJECT): sent in
 * binary, its type left to the place it takes in the statement. Types of the catalogue's own
 * range never take such bytes. */
constexpr Oid kFirstUserOid = 16384;

bool takes_object(Oid type)
{
    return type >= kFirstUserOid;
}

/* The record of an object bind or define slot (value or buffer at its row). */
DB_OBJECT_VALUE* object_at(void* base, uint32_t row)
{
    return static_cast<DB_OBJECT_VALUE*>(base) + row;
}

template <class T> T* at_skip(T* base, uint32_t row, int32_t skip)
{
    if (base == nullptr)
        return nullptr;
    const size_t step = skip > 0 ? static_cast<size_t>(skip) : sizeof(T);
    return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + step * row);
}

/* ---- statements of a descriptor ---- */

DbSdaStatement* statement_of(DB_SDA* sda)
{
    if (sda->statement == nullptr) {
        sda->statement = new DbSdaStatement();
        sda->statement->ctx = sda->context;
        sda->statement->session = sda->on_shared ? db_ctx_shared_session(sda->context)
                                                 : db_ctx_session(sda->context);
        if (sda->context != nullptr)
            sda->context->statements.insert(sda->statement);
    }
    return sda->statement;
}

/* A block that only read, and whose last cursor just closed, ends without waiting: left open
 * it would hold its tables' locks against other connections' definitions, and the privileges
 * it read, until the next commit. Not inside a user transaction or while commits are held. */
void end_read_only_block(DbSdaStatement* st)
{
    DbPqSession* s = st->session;
    if (s->may_have_written || !s->portals.empty() || st->ctx == nullptr ||
        st->ctx->user_transaction != 0 || db_commits_held(st->ctx) ||
        st->ctx->session.get() != s)
        return;
    pq_commit_ahead(s);
}

void close_cursor(DbSdaStatement* st)
{
    DbPqSession* s = st->session;
    if (s != nullptr && st->ahead) {
        pq_drop_ahead(s, st);
        st->ahead = false;
    }
    if (s != nullptr && !st->portal.empty()) {
        const bool was_open = st->portal_open;
        if (was_open)
            pq_portal_close(s, st->portal);
        pq_portal_name_free(s, st->portal);
        if (was_open)
            end_read_only_block(st);
    }
    st->portal.clear();
    st->portal_open = false;
    st->batch.reset();
    st->rows_in_batch = 0;
    st->next_row = 0;
    st->exhausted = true;
    st->piece_waiting = false;
    st->piece_column = -1;
}

void release_rows(DbSdaStatement* st);

void release_statements(DbSdaStatement* st)
{
    close_cursor(st);
    release_rows(st);
    DbPqSession* s = st->session;
    if (s != nullptr && st->prepared)
        pq_statement_release(s, st->key, st->name);
    if (s != nullptr && st->declare_prepared)
        pq_statement_release(s, st->declare_key, st->declare_name);
    st->prepared = st->declare_prepared = false;
    st->key.clear();
    st->name.clear();
    st->declare_key.clear();
    st->declare_name.clear();
    st->types.clear();
    st->description.reset();
}

void destroy_statement(DB_SDA* sda)
{
    DbSdaStatement* st = sda->statement;
    if (st == nullptr)
        return;
    release_statements(st);
    if (st->ctx != nullptr)
        st->ctx->statements.erase(st);
    delete st;
    sda->statement = nullptr;
}

/* A statement refused because its transaction is already aborted tells nothing of its own:
 * the failure that aborted the transaction, the session's last, is what the caller must see. */
bool aborted_by_earlier_failure(const DB_CONTEXT* ctx, const DB_ORACLE_ERROR& rec)
{
    return ctx != nullptr && rec.native == DB_ORA_TRANSACTION_ABORTED &&
           ctx->last_error.native != 0 && ctx->last_error.native != DB_ORA_TRANSACTION_ABORTED;
}

/* Records a failure of the descriptor: its last error, the connection's extended error. */
int fail(DB_SDA* sda, DB_STREAM* stream, const DB_ORACLE_ERROR& rec, int code)
{
    if (sda->statement != nullptr)
        sda->statement->error = rec;
    sda->last_code = rec.native;
    if (aborted_by_earlier_failure(sda->context, rec)) {
        db_set_dbms_error(sda->context, stream, sda->context->last_error);
        return code;
    }
    if (sda->context != nullptr)
        sda->context->last_error = rec;
    db_set_dbms_error(sda->context, stream, rec);
    return code;
}

/* A failure of a fetch: kept in the descriptor and as the session's last error, recorded in
 * no error record (the caller decides what it means). */
int fail_quiet(DB_SDA* sda, const DB_ORACLE_ERROR& rec, int code)
{
    if (sda->statement != nullptr)
        sda->statement->error = rec;
    sda->last_code = rec.native;
    if (sda->context != nullptr)
        sda->context->last_error = rec;
    return code;
}

/* ---- parameter values ---- */

bool integer_text(const void* p, int32_t size, bool is_unsigned, std::string* out)
{
    char buf[32];
    int64_t v = 0;
    uint64_t u = 0;
    switch (size) {
    case 1:
        v = is_unsigned ? *static_cast<const uint8_t*>(p) : *static_cast<const int8_t*>(p);
        break;
    case 2:
        v = is_unsigned ? *static_cast<const uint16_t*>(p) : *static_cast<const int16_t*>(p);
        break;
    case 4:
        if (is_unsigned)
            v = *static_cast<const uint32_t*>(p);
        else
            v = *static_cast<const int32_t*>(p);
        break;
    case 8:
        if (is_unsigned) {
            std::memcpy(&u, p, sizeof u);
            std::snprintf(buf, sizeof buf, "%" PRIu64, u);
            *out = buf;
            return true;
        }
        std::memcpy(&v, p, sizeof v);
        break;
    default:
        return false;
    }
    std::snprintf(buf, sizeof buf, "%" PRId64, v);
    *out = buf;
    return true;
}

bool float_text(const void* p, int32_t size, std::string* out)
{
    double d = 0;
    if (size == 4)
        d = *static_cast<const float*>(p);
    else if (size == 8)
        std::memcpy(&d, p, sizeof d);
    else
        return false;
    if (std::isnan(d))
        *out = "NaN";
    else if (std::isinf(d))
        *out = d > 0 ? "Infinity" : "-Infinity";
    else {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        *out = buf;
    }
    return true;
}

/* The bytes of a text or binary value: the length when one is given, else the size (a
 * NUL-terminated type up to its terminator). */
std::string_view value_view(const DB_SDA_BIND& b, const void* p, const uint16_t* length)
{
    const char* c = static_cast<const char*>(p);
    size_t n = length != nullptr ? *length : static_cast<size_t>(std::max(b.size, 0));
    if (b.type == DB_ORA_VARCHAR && length == nullptr && b.size >= 2) {
        uint16_t prefix = 0;
        std::memcpy(&prefix, c, 2);
        return {c + 2, std::min<size_t>(prefix, static_cast<size_t>(b.size - 2))};
    }
    if (b.type == DB_ORA_STRING || b.type == DB_ORA_CHARZ ||
        (length == nullptr && is_text_type(b.type)))
        n = strnlen(c, n);
    return {c, n};
}

void value_bytes(const DB_SDA_BIND& b, const void* p, const uint16_t* length, std::string* out)
{
    const std::string_view v = value_view(b, p, length);
    out->assign(v.data(), v.size());
}

/* The value of slot b for iteration row into set position k: 0, or the failure. */
int bind_value(const DB_SDA_BIND& b, uint32_t row, ParamSet* set, size_t k, DB_ORACLE_ERROR* rec)
{
    std::string& bytes = set->bytes[k];
    set->formats[k] = is_binary_type(b.type) || b.type == DB_ORA_OBJECT ? 1 : 0;
    set->null[k] = 0;
    if (b.in_callback != nullptr) {
        const void* v = nullptr;
        uint32_t len = 0;
        int16_t ind = 0;
        b.in_callback(b.callback_context, row, &v, &len, &ind);
        if (v == nullptr || ind == -1)
            set->null[k] = 1;
        else
            bytes.assign(static_cast<const char*>(v), len);
        return 0;
    }
    const int16_t* ind = at_skip(b.indicator, row, b.indicator_skip);
    if ((ind != nullptr && *ind == -1) || b.value == nullptr) {
        set->null[k] = 1;
        return 0;
    }
    if (b.object_type != 0) {
        const std::vector<uint8_t>& v = object_at(b.value, row)->bytes;
        bytes.assign(reinterpret_cast<const char*>(v.data()), v.size());
        return 0;
    }
    const int32_t skip = b.value_skip > 0 ? b.value_skip : b.size;
    const char* p = static_cast<const char*>(b.value) + static_cast<size_t>(skip) * row;
    const uint16_t* len = at_skip(b.length, row, b.length_skip);
    bool ok = true;
    switch (b.type) {
    case DB_ORA_INTEGER:
    case DB_ORA_UNSIGNED:
        ok = integer_text(p, b.size, b.type == DB_ORA_UNSIGNED, &bytes);
        break;
    case DB_ORA_FLOAT:
        ok = float_text(p, b.size, &bytes);
        break;
    case DB_ORA_DATE:
        if (db_oracle_date_to_text(reinterpret_cast<const uint8_t*>(p), &bytes) != 0) {
            *rec = make_error(kBadDate, "a date outside the years 1 to 9999, or no date");
            return VX_INVALID_PARAM_VALUE;
        }
        break;
    default:
        value_bytes(b, p, len, &bytes);
        if (is_text_type(b.type) && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr)
            bytes.resize(std::strlen(bytes.c_str()));
        break;
    }
    if (!ok) {
        *rec = make_error(kUnsupportedType, "a bound value of a size its type cannot have");
        return VX_INVALID_PARAM_VALUE;
    }
    return 0;
}

/* The slot that binds parameter k (the last one bound to it), or null. */
const DB_SDA_BIND* slot_of(const DB_SDA* sda, int k)
{
    const DB_SDA_BIND* found = nullptr;
    for (int32_t i = 0; i < sda->allocated_binds; ++i)
        if (sda->binds[i].parameter == k)
            found = &sda->binds[i];
    return found;
}

/* The parameter types of the statement: bytea for binary binds, else left to PostgreSQL. */
int param_types(const DB_SDA* sda, std::vector<Oid>* types, DB_ORACLE_ERROR* rec)
{
    const size_t n = sda->statement->form.names.size();
    types->assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        const DB_SDA_BIND* b = slot_of(sda, static_cast<int>(k + 1));
        if (b == nullptr) {
            *rec = make_error(kNotAllBound, "not all variables bound");
            return VX_DBMS_ERROR;
        }
        if (is_binary_type(b->type))
            (*types)[k] = kOidBytea;
        else if (b->object_type != 0)
            (*types)[k] = b->object_type;
    }
    return 0;
}

int param_set(const DB_SDA* sda, uint32_t row, ParamSet* set, DB_ORACLE_ERROR* rec)
{
    const size_t n = sda->statement->form.names.size();
    set->bytes.assign(n, std::string());
    set->null.assign(n, 0);
    set->formats.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        const DB_SDA_BIND* b = slot_of(sda, static_cast<int>(k + 1));
        if (const int code = bind_value(*b, row, set, k, rec); code != 0)
            return code;
    }
    return 0;
}

/* ---- result values into defines ---- */

void set_rcode(const DB_SDA_DEFINE& d, uint32_t slot, uint16_t code)
{
    if (uint16_t* rc = at_skip(d.return_code, slot, 0); rc != nullptr)
        *rc = code;
}

void set_indicator(const DB_SDA_DEFINE& d, uint32_t slot, int16_t value)
{
    if (int16_t* ind = at_skip(d.indicator, slot, d.indicator_skip); ind != nullptr)
        *ind = value;
}

void set_length(const DB_SDA_DEFINE& d, uint32_t slot, size_t value)
{
    if (uint16_t* len = at_skip(d.length, slot, d.length_skip); len != nullptr)
        *len = static_cast<uint16_t>(std::min<size_t>(value, 65535));
}

bool store_integer(int64_t v, void* out, int32_t size, bool is_unsigned)
{
    if (is_unsigned && v < 0)
        return false;
    switch (size) {
    case 1:
        if (is_unsigned ? v > UINT8_MAX : (v < INT8_MIN || v > INT8_MAX))
            return false;
        *static_cast<int8_t*>(out) = static_cast<int8_t>(v);
        return true;
    case 2:
        if (is_unsigned ? v > UINT16_MAX : (v < INT16_MIN || v > INT16_MAX))
            return false;
        *static_cast<int16_t*>(out) = static_cast<int16_t>(v);
        return true;
    case 4:
        if (is_unsigned ? v > UINT32_MAX : (v < INT32_MIN || v > INT32_MAX))
            return false;
        if (is_unsigned)
            *static_cast<uint32_t*>(out) = static_cast<uint32_t>(v);
        else
            *static_cast<int32_t*>(out) = static_cast<int32_t>(v);
        return true;
    case 8:
        std::memcpy(out, &v, sizeof v);
        return true;
    default:
        return false;
    }
}

uint16_t be16(const char* p)
{
    return static_cast<uint16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                 static_cast<unsigned char>(p[1]));
}

/* The exact decimal text of a numeric in its binary form (base-10000 digits after a header of
 * digit count, weight, sign and display scale); false when it is no such value. */
bool numeric_text(const char* v, int len, std::string* out)
{
    if (len < 8)
        return false;
    const int ndigits = be16(v);
    const int weight = static_cast<int16_t>(be16(v + 2));
    const uint16_t sign = be16(v + 4);
    const int dscale = be16(v + 6);
    if (len != 8 + 2 * ndigits)
        return false;
    if (sign == 0xC000 || sign == 0xD000 || sign == 0xF000) {
        *out = sign == 0xC000 ? "NaN" : sign == 0xD000 ? "Infinity" : "-Infinity";
        return true;
    }
    auto digit = [&](int i) { return i >= 0 && i < ndigits ? be16(v + 8 + 2 * i) : 0; };
    std::string text = sign == 0x4000 ? "-" : "";
    if (weight < 0) {
        text += '0';
    } else {
        text += std::to_string(digit(0));
        char group[8];
        for (int i = 1; i <= weight; ++i) {
            std::snprintf(group, sizeof group, "%04u", static_cast<unsigned>(digit(i)));
            text += group;
        }
    }
    if (dscale > 0) {
        std::string fraction;
        char group[8];
        for (int i = weight + 1; static_cast<int>(fraction.size()) < dscale; ++i) {
            std::snprintf(group, sizeof group, "%04u", static_cast<unsigned>(digit(i)));
            fraction += group;
        }
        text += '.' + fraction.substr(0, static_cast<size_t>(dscale));
    }
    *out = text;
    return true;
}

/* An integer from a value of any numeric type, a fraction cut off as the second DBMS cuts it;
 * false when it lies outside 64 bits or is no number. */
bool decode_integer(Oid type, const char* v, int len, int64_t* out)
{
    if (type == kOidNumeric) {
        std::string text;
        if (!numeric_text(v, len, &text))
            return false;
        const std::string whole = text.substr(0, text.find('.'));
        errno = 0;
        char* end = nullptr;
        const long long i = std::strtoll(whole.c_str(), &end, 10);
        if (errno != 0 || end == whole.c_str() || *end != '\0')
            return false;
        *out = i;
        return true;
    }
    if (type == kOidInt2 || type == kOidInt4 || type == kOidInt8 || type == kOidOid ||
        type == kOidBool)
        return pq_decode_int(type, v, len, out);
    double d = 0;
    if (!pq_decode_double(type, v, len, &d) || std::isnan(d))
        return false;
    d = std::trunc(d);
    if (d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return false;
    *out = static_cast<int64_t>(d);
    return true;
}

bool decode_date(Oid type, const char* v, int len, uint8_t date[DB_ORACLE_DATE_SIZE])
{
    DBTIMESTAMP ts{};
    if (!pq_decode_timestamp(type, v, len, &ts))
        return false;
    struct tm t {};
    t.tm_year = ts.year - 1900;
    t.tm_mon = ts.month - 1;
    t.tm_mday = ts.day;
    t.tm_hour = ts.hour;
    t.tm_min = ts.minute;
    t.tm_sec = ts.second;
    if (ts.year < 1 || ts.year > 9999)
        return false;
    db_tm_to_oracle_date(&t, date);
    return db_oracle_date_check(date) == 0;
}

/* Text or bytes into a define of size bytes: cut to fit (1406 in the return code). */
int32_t store_bytes(const DB_SDA_DEFINE& d, uint32_t slot, char* out, const char* v, size_t len)
{
    const bool terminated = d.type == DB_ORA_STRING || d.type == DB_ORA_CHARZ;
    const size_t room = d.size > 0 ? static_cast<size_t>(d.size) - (terminated ? 1 : 0) : 0;
    const size_t n = std::min(len, room);
    if (n > 0)
        std::memcpy(out, v, n);
    size_t end = n;
    if (d.type == DB_ORA_CHAR || d.type == DB_ORA_CHARZ) {
        std::memset(out + n, ' ', room - n);
        end = room;
    }
    if (terminated && d.size > 0)
        out[end] = '\0';
    set_length(d, slot, end);
    if (n < len) {
        set_indicator(d, slot, static_cast<int16_t>(std::min<size_t>(len, INT16_MAX)));
        set_rcode(d, slot, DB_ORA_TRUNCATED);
        return DB_ORA_TRUNCATED;
    }
    set_indicator(d, slot, 0);
    set_rcode(d, slot, 0);
    return 0;
}

/* An object column's value into the row's record of define d: 0, or 3115 for a column of
 * another type. */
int32_t store_object(const DB_SDA_DEFINE& d, uint32_t slot, Oid type, const char* v, int len)
{
    if (type != d.object_type)
        return kUnsupportedType;
    DB_OBJECT_VALUE* object = object_at(d.buffer, slot);
    object->bytes.assign(v, v + len);
    set_indicator(d, slot, 0);
    set_length(d, slot, std::min<size_t>(static_cast<size_t>(len), UINT16_MAX));
    set_rcode(d, slot, 0);
    return 0;
}

/* Column col of result row row into define d at array slot slot: 0, 1406 or a failure. */
int32_t store_value(const PGresult* r, int row, int col, const DB_SDA_DEFINE& d, uint32_t slot)
{
    const int32_t skip = d.value_skip > 0 ? d.value_skip : d.size;
    char* out = static_cast<char*>(d.buffer) + static_cast<size_t>(skip) * slot;
    if (PQgetisnull(r, row, col)) {
        if (d.object_type != 0)
            object_at(d.buffer, slot)->bytes.clear();
        set_indicator(d, slot, -1);
        set_length(d, slot, 0);
        set_rcode(d, slot, DB_ORA_NULL_FETCHED);
        return 0;
    }
    const Oid type = PQftype(r, col);
    const char* v = PQgetvalue(r, row, col);
    const int len = PQgetlength(r, row, col);
    if (d.object_type != 0)
        return store_object(d, slot, type, v, len);
    switch (d.type) {
    case DB_ORA_INTEGER:
    case DB_ORA_UNSIGNED: {
        int64_t i = 0;
        if (!decode_integer(type, v, len, &i) ||
            !store_integer(i, out, d.size, d.type == DB_ORA_UNSIGNED))
            return DB_ORA_NUMBER_OVERFLOW;
        break;
    }
    case DB_ORA_FLOAT: {
        double x = 0;
        if (!pq_decode_double(type, v, len, &x))
            return DB_ORA_INVALID_NUMBER;
        if (d.size == 4)
            *reinterpret_cast<float*>(out) = static_cast<float>(x);
        else if (d.size == 8)
            std::memcpy(out, &x, sizeof x);
        else
            return kUnsupportedType;
        break;
    }
    case DB_ORA_DATE:
        if (d.size < DB_ORACLE_DATE_SIZE ||
            !decode_date(type, v, len, reinterpret_cast<uint8_t*>(out)))
            return kBadDate;
        break;
    default:
        if (is_binary_type(d.type) || type == kOidBytea || pq_text_like(type))
            return store_bytes(d, slot, out, v, static_cast<size_t>(len));
        std::string text;
        if (type == kOidNumeric ? !numeric_text(v, len, &text)
                                : !pq_decode_text(type, v, len, &text))
            return kUnsupportedType;
        return store_bytes(d, slot, out, text.data(), text.size());
    }
    set_indicator(d, slot, 0);
    set_length(d, slot, static_cast<size_t>(d.size));
    set_rcode(d, slot, 0);
    return 0;
}

} // namespace

/* ---- status and errors ---- */

int db_sda_check_status(DB_SDA* sda, int32_t status)
{
    if (status == DB_SDA_INVALID_HANDLE)
        return status;
    if (status == DB_SDA_NEED_DATA) {
        sda->last_code = DB_SDA_NEED_DATA;
        return DB_SDA_NEED_DATA;
    }
    if (status == DB_SDA_NO_DATA) {
        sda->last_code = DB_ORA_NO_DATA;
        return DB_ORA_NO_DATA;
    }
    int32_t code = sda->statement != nullptr ? sda->statement->error.native : status;
    if (code == 24345)
        code = DB_ORA_TRUNCATED;
    sda->last_code = code;
    return code;
}

DB_ORACLE_ERROR db_sda_oci_error(DB_SDA* sda)
{
    if (sda == nullptr || sda->statement == nullptr)
        return DB_ORACLE_ERROR{};
    return sda->statement->error;
}

DB_ORACLE_ERROR db_ctx_oci_error(DB_CONTEXT* ctx)
{
    return ctx != nullptr ? ctx->last_error : DB_ORACLE_ERROR{};
}

/* ---- descriptor life ---- */

void db_sda_init(DB_CONTEXT* ctx, DB_SDA* sda)
{
    const DB_DYNAMIC_BIND dynamic = sda->dynamic;
    *sda = DB_SDA{};
    sda->dynamic = dynamic;
    sda->context = ctx;
}

int db_sda_init_shared(DB_CONTEXT* ctx, DB_SDA* sda)
{
    db_sda_init(ctx, sda);
    sda->on_shared = 1;
    return db_ctx_open_shared(ctx);
}

namespace {

int grow_defines(DB_SDA* sda);

int grow_slots(DB_SDA* sda)
{
    if (sda->wanted_binds > sda->allocated_binds) {
        const size_t n = static_cast<size_t>(sda->wanted_binds);
        auto* binds = static_cast<DB_SDA_BIND*>(std::realloc(sda->binds, n * sizeof(DB_SDA_BIND)));
        if (binds == nullptr)
            return VX_OUT_OF_SVMEM;
        sda->binds = binds;
        auto* names = static_cast<char(*)[DB_SDA_NAME_SIZE]>(
            std::realloc(sda->bind_names, n * DB_SDA_NAME_SIZE));
        if (names == nullptr)
            return VX_OUT_OF_SVMEM;
        sda->bind_names = names;
        for (size_t i = static_cast<size_t>(sda->allocated_binds); i < n; ++i) {
            binds[i] = DB_SDA_BIND{};
            names[i][0] = '\0';
        }
        sda->allocated_binds = sda->wanted_binds;
    }
    sda->used_binds = 0;
    return grow_defines(sda);
}

int grow_defines(DB_SDA* sda)
{
    if (sda->wanted_defines > sda->allocated_defines) {
        const size_t n = static_cast<size_t>(sda->wanted_defines);
        auto* defines =
            static_cast<DB_SDA_DEFINE*>(std::realloc(sda->defines, n * sizeof(DB_SDA_DEFINE)));
        if (defines == nullptr)
            return VX_OUT_OF_SVMEM;
        for (size_t i = static_cast<size_t>(sda->allocated_defines); i < n; ++i)
            defines[i] = DB_SDA_DEFINE{};
        sda->defines = defines;
        sda->allocated_defines = sda->wanted_defines;
    }
    return 0;
}

} // namespace

namespace {

std::string lower(const char* s);
const char* admin_of(const DB_CONTEXT* ctx);

/* Whether a statement's text is a query that reads only: no package call, row lock,
 * transaction advisory lock or setting (those belong to a transaction block). Decided once
 * at the prepare; the execution adds the connection's state (reads_outside_block). */
bool text_reads_only(const DB_CONTEXT* ctx, const DbNamedForm& form)
{
    if (form.kind != DbStatementKind::kQuery || form.writes || ctx == nullptr)
        return false;
    const std::string text = lower(form.text.c_str());
    if (text.rfind("select " + lower(admin_of(ctx)) + "_", 0) == 0)
        return false;
    for (const char* held : {" for update", " for share", " for no key update", " for key share",
                             "advisory_xact_lock", "set_config"})
        if (text.find(held) != std::string::npos)
            return false;
    return true;
}

} // namespace

int db_sda_prepare_stmt(DB_SDA* sda, const char* text)
{
    if (sda == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        sda->last_code = 0;
        sda->row_count = 0;
        if (const int code = grow_slots(sda); code != 0)
            return code;
        DbSdaStatement* st = statement_of(sda);
        release_statements(st);
        st->direct = false;
        st->error = DB_ORACLE_ERROR{};
        if (sda->context != nullptr) {
            /* a kept text's judgement is made once (it lowers and scans the whole text), when
             * the admin schema that names the packages is known */
            DbNamedForm& form = db_named_form(&sda->context->named_forms, text);
            const bool reads = form.reads_only >= 0 ? form.reads_only == 1
                                                    : text_reads_only(sda->context, form);
            if (sda->context->admin_schema[0] != '\0')
                form.reads_only = reads ? 1 : 0;
            st->form = form;
            st->text_reads_only = reads;
        } else {
            db_translate_named(text, &st->form);
            st->text_reads_only = text_reads_only(nullptr, st->form);
        }
        /* the slots survive, their binding to the old text's parameters does not */
        for (int32_t i = 0; i < sda->allocated_binds; ++i)
            sda->binds[i].parameter = 0;
        if (st->session == nullptr) {
            db_debug("db_sda_prepare_stmt: Error parsing SQL statement: %s.\n", text);
            const DB_ORACLE_ERROR rec =
                make_error(DB_ORA_CONNECTION_LOST, "PostgreSQL: not connected (SQLSTATE 08003)");
            return fail(sda, nullptr, rec, VX_DBMS_ERROR);
        }
        return 0;
    });
}

int db_stream_prepare_stmt(DB_STREAM* stream, DB_SDA* sda, const char* text)
{
    const int code = db_sda_prepare_stmt(sda, text);
    if (code == 0 || code == DB_SDA_INVALID_HANDLE || code == VX_OUT_OF_SVMEM)
        return code;
    db_debug("db_stream_prepare_stmt::db_sda_prepare_stmt: Error parsing SQL statement: %s.\n",
             text);
    const DB_ORACLE_ERROR rec = db_sda_oci_error(sda);
    db_stream_set_dbms_error(stream, rec);
    switch (rec.native) {
    case DB_ORA_COLUMN_NOT_FOUND:
    case DB_ORA_SYNTAX:
    case DB_ORA_TABLE_NOT_FOUND:
    case DB_ORA_NAME_IN_USE:
    case DB_ORA_PRIVILEGES:
    case DB_ORA_TRANSACTION_BEGUN:
        return code;
    default:
        db_debug("db_stream_prepare_stmt::db_sda_prepare_stmt: OCIStmtPrepare Error (%d).\n",
                 rec.native);
        return VX_DBMS_ERROR;
    }
}

void db_sda_free(DB_SDA* sda)
{
    if (sda == nullptr)
        return;
    destroy_statement(sda);
    std::free(sda->binds);
    std::free(sda->bind_names);
    std::free(sda->defines);
    sda->binds = nullptr;
    sda->bind_names = nullptr;
    sda->defines = nullptr;
    sda->wanted_binds = sda->allocated_binds = sda->used_binds = 0;
    sda->wanted_defines = sda->allocated_defines = 0;
    sda->executed = sda->last_code = sda->row_count = 0;
}

void db_sda_reset_binds(DB_SDA* sda)
{
    for (int32_t i = 0; i < sda->allocated_binds; ++i) {
        sda->bind_names[i][0] = '\0';
        sda->binds[i] = DB_SDA_BIND{};
    }
    sda->used_binds = 0;
    sda->executed = 0;
}

/* ---- binding ---- */

namespace {

/* Whether two placeholder names are the same with their ASCII case ignored. Buffered rows
 * bind some names again for every row, so this is no locale's comparison. */
bool same_name(const char* a, const char* b)
{
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && fold(*a) == fold(*b); ++a, ++b) {
    }
    return fold(*a) == fold(*b);
}

/* The parameter number of a placeholder name (with or without its ':'), 0 when the
 * statement holds none of that name. */
int parameter_of(const DB_SDA* sda, const char* name)
{
    if (sda->statement == nullptr)
        return 0;
    if (*name == ':')
        ++name;
    const std::vector<std::string>& names = sda->statement->form.names;
    for (size_t k = 0; k < names.size(); ++k)
        if (same_name(names[k].c_str(), name))
            return static_cast<int>(k + 1);
    return 0;
}

/* The slot holding name (case ignored), or -1. */
int slot_named(const DB_SDA* sda, const char* name)
{
    for (int32_t i = 0; i < sda->allocated_binds; ++i)
        if (sda->bind_names[i][0] != '\0' && same_name(sda->bind_names[i], name))
            return i;
    return -1;
}

/* Whether slot i may take a new name: it holds none, or one the statement does not hold. */
bool slot_free(const DB_SDA* sda, int32_t i)
{
    return sda->bind_names[i][0] == '\0' || parameter_of(sda, sda->bind_names[i]) == 0;
}

} // namespace

int db_sda_lookup_bind_name(DB_SDA* sda, const char* name)
{
    /* A name keeps its slot for the descriptor's life, so binding the names again, in any
     * order, after an execution or a prepare, re-points the same slots. A new name takes the
     * slot of the used bind count, or, when that one holds a name of the statement, the first
     * slot that holds none: a slot of a name still bound is never taken over. */
    if (const int found = slot_named(sda, name); found >= 0)
        return found;
    const size_t n = std::strlen(name);
    if (n >= DB_SDA_NAME_SIZE)
        return VX_INVALID_PARAM_VALUE;
    int32_t target = -1;
    if (sda->used_binds < sda->allocated_binds && slot_free(sda, sda->used_binds))
        target = sda->used_binds;
    for (int32_t i = 0; target < 0 && i < sda->allocated_binds; ++i)
        if (slot_free(sda, i))
            target = i;
    if (target < 0)
        return VX_INVALID_PARAM_VALUE;
    std::memcpy(sda->bind_names[target], name, n + 1);
    return target;
}

namespace {

int bind_slot(DB_SDA* sda, const char* name, int* slot, int* parameter)
{
    if (sda == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    *parameter = parameter_of(sda, name);
    if (*parameter == 0)
        return VX_INVALID_PARAM_VALUE;
    const char* bare = *name == ':' ? name + 1 : name;
    const bool known = slot_named(sda, bare) >= 0;
    *slot = db_sda_lookup_bind_name(sda, bare);
    if (*slot < 0)
        return *slot;
    if (!known && sda->used_binds < sda->allocated_binds)
        ++sda->used_binds;
    return 0;
}

/* Fills slot b for parameter; the parameter's earlier slot, if another, binds it no more. */
void fill_bind(DB_SDA* sda, DB_SDA_BIND* b, int parameter, void* value, int32_t size, int32_t type,
               int16_t* indicator, uint16_t* length)
{
    for (int32_t i = 0; i < sda->allocated_binds; ++i)
        if (sda->binds[i].parameter == parameter)
            sda->binds[i].parameter = 0;
    *b = DB_SDA_BIND{};
    b->value = value;
    b->size = size;
    b->type = type;
    b->indicator = indicator;
    b->length = length;
    b->parameter = parameter;
}

} // namespace

int db_sda_bind_by_pos(DB_SDA* sda, int32_t position, void* value, int32_t size, int32_t type,
                       int16_t* indicator, uint16_t* length)
{
    if (sda == nullptr)
        return VX_INVALID_POINTER;
    if (position < 1 || position > sda->allocated_binds)
        return VX_INVALID_PARAM_VALUE;
    if (!known_type(type))
        return VX_INVALID_STORAGE_TYPE;
    fill_bind(sda, &sda->binds[position - 1], position, value, size, type, indicator, length);
    return 0;
}

namespace {

/* Binds name into its slot: the slot's index, or a failure (below 0). */
int bind_named(DB_SDA* sda, const char* name, void* value, int32_t size, int32_t type,
               int16_t* indicator, uint16_t* length)
{
    if (!known_type(type))
        return VX_INVALID_STORAGE_TYPE;
    int slot = 0, parameter = 0;
    if (const int code = bind_slot(sda, name, &slot, &parameter); code != 0)
        return code;
    fill_bind(sda, &sda->binds[slot], parameter, value, size, type, indicator, length);
    return slot;
}

} // namespace

int db_sda_bind_by_name(DB_SDA* sda, const char* name, void* value, int32_t size, int32_t type,
                        int16_t* indicator, uint16_t* length)
{
    const int slot = bind_named(sda, name, value, size, type, indicator, length);
    return slot < 0 ? slot : 0;
}

int db_sda_repoint_bind(DB_SDA* sda, const int16_t* indicator, void* value, int32_t size)
{
    if (sda == nullptr || indicator == nullptr)
        return VX_INVALID_POINTER;
    for (int32_t i = 0; i < sda->allocated_binds; ++i) {
        DB_SDA_BIND& b = sda->binds[i];
        if (b.parameter != 0 && b.indicator == indicator) {
            b.value = value;
            b.size = size;
            return 0;
        }
    }
    return VX_INVALID_PARAM_VALUE;
}

int db_sda_bind_array_by_name(DB_SDA* sda, const char* name, void* value, int32_t size,
                              int32_t type, int16_t* indicator, uint16_t* length, uint32_t max_rows,
                              uint32_t* current_rows, int32_t value_skip, uint16_t* return_codes)
{
    const int slot = bind_named(sda, name, value, size, type, indicator, length);
    if (slot < 0)
        return slot;
    DB_SDA_BIND* b = &sda->binds[slot];
    b->max_rows = max_rows;
    b->current_rows = current_rows;
    b->return_codes = return_codes;
    if (value_skip != 0 && max_rows != 0 && current_rows != nullptr) {
        b->value_skip = value_skip;
        b->indicator_skip = indicator != nullptr ? 2 : 0;
        b->length_skip = length != nullptr ? 2 : 0;
    }
    return 0;
}

int db_sda_bind_dynamic(DB_SDA* sda, const char* name, void* value, int32_t size, int32_t type,
                        DB_BIND_IN_CALLBACK in_callback, DB_BIND_OUT_CALLBACK out_callback)
{
    const int slot = bind_named(sda, name, value, size, type, nullptr, nullptr);
    if (slot < 0)
        return slot;
    DB_SDA_BIND* b = &sda->binds[slot];
    b->in_callback = in_callback;
    b->out_callback = out_callback;
    b->callback_context = &sda->dynamic;
    return 0;
}

namespace {

/* The composite type an object bind or define names: its OID from our type descriptor. */
int object_type_oid(const void* type_descriptor, int32_t type, Oid* oid)
{
    if (type != DB_ORA_OBJECT)
        return VX_INVALID_STORAGE_TYPE;
    *oid = static_cast<const DB_TYPE_DESCRIPTOR*>(type_descriptor)->oid;
    return *oid == 0 ? VX_INVALID_PARAM_VALUE : 0;
}

} // namespace

int db_sda_bind_object(DB_SDA* sda, const char* name, const void* type_descriptor, int32_t type,
                       void** value, void** indicator)
{
    if (sda == nullptr || name == nullptr || type_descriptor == nullptr || value == nullptr ||
        *value == nullptr)
        return VX_INVALID_POINTER;
    Oid oid = 0;
    if (const int code = object_type_oid(type_descriptor, type, &oid); code != 0)
        return code;
    auto* ind = indicator != nullptr ? static_cast<int16_t*>(*indicator) : nullptr;
    const int slot =
        bind_named(sda, name, *value, sizeof(DB_OBJECT_VALUE), DB_ORA_OBJECT, ind, nullptr);
    if (slot < 0)
        return slot;
    sda->binds[slot].object_type = oid;
    return 0;
}

/* ---- defining ---- */

int db_sda_define_by_pos(DB_SDA* sda, int32_t position, void* buffer, int32_t size, int32_t type,
                         int16_t* indicator, uint16_t* length, uint16_t* return_code)
{
    if (sda == nullptr)
        return VX_INVALID_POINTER;
    if (position < 1)
        return VX_INVALID_PARAM_VALUE;
    if (!known_type(type))
        return VX_INVALID_STORAGE_TYPE;
    if (position > sda->allocated_defines) {
        /* a describe may name more columns than the prepare's count */
        sda->wanted_defines = std::max(sda->wanted_defines, position);
        if (grow_defines(sda) != 0)
            return VX_OUT_OF_SVMEM;
    }
    DB_SDA_DEFINE& d = sda->defines[position - 1];
    d = DB_SDA_DEFINE{};
    d.buffer = buffer;
    d.size = size;
    d.type = type;
    d.indicator = indicator;
    d.length = length;
    d.return_code = return_code;
    d.piecewise = size == 0 && (type == DB_ORA_LONG_RAW || type == DB_ORA_BLOB ||
                                type == DB_ORA_CLOB || type == DB_ORA_LONG)
                      ? 1
                      : 0;
    d.defined = 1;
    return 0;
}

int db_sda_define_array_by_pos(DB_SDA* sda, int32_t position, void* buffer, int32_t size,
                               int32_t type, int16_t* indicator, uint16_t* length,
                               int32_t value_skip, uint16_t* return_code)
{
    const int code =
        db_sda_define_by_pos(sda, position, buffer, size, type, indicator, length, return_code);
    if (code != 0)
        return code;
    DB_SDA_DEFINE& d = sda->defines[position - 1];
    d.value_skip = value_skip;
    d.indicator_skip = indicator != nullptr ? 2 : 0;
    d.length_skip = length != nullptr ? 2 : 0;
    return 0;
}

int db_sda_define_object(DB_SDA* sda, int32_t position, const void* type_descriptor, int32_t type,
                         void** value, void** indicator)
{
    if (sda == nullptr || type_descriptor == nullptr || value == nullptr || *value == nullptr)
        return VX_INVALID_POINTER;
    Oid oid = 0;
    if (const int code = object_type_oid(type_descriptor, type, &oid); code != 0)
        return code;
    auto* ind = indicator != nullptr ? static_cast<int16_t*>(*indicator) : nullptr;
    const int code = db_sda_define_array_by_pos(sda, position, *value, sizeof(DB_OBJECT_VALUE),
                                                DB_ORA_OBJECT, ind, nullptr, 0, nullptr);
    if (code != 0)
        return code;
    sda->defines[position - 1].object_type = oid;
    return 0;
}

/* ---- execution ---- */

namespace {

bool is_cursor_query(const DbSdaStatement* st)
{
    return st->form.kind == DbStatementKind::kQuery && !st->form.writes && !st->direct;
}

DbPqSession* session_of(DB_SDA* sda, DB_ORACLE_ERROR* rec)
{
    DbSdaStatement* st = sda->statement;
    if (st == nullptr || st->session == nullptr || st->session->conn == nullptr) {
        *rec = make_error(DB_ORA_CONNECTION_LOST, "PostgreSQL: not connected (SQLSTATE 08003)");
        return nullptr;
    }
    return st->session;
}

/* The plain statement of the text with types: taken when kept, else its prepare added. */
void take_statement(DbSdaStatement* st, const std::vector<Oid>& types, std::vector<PqSend>* cmds,
                    bool* prepare)
{
    *prepare = false;
    if (st->prepared && st->types == types)
        return;
    if (st->prepared)
        pq_statement_release(st->session, st->key, st->name);
    st->prepared = false;
    st->types = types;
    st->key = pq_statement_key(st->form.text, types);
    std::vector<PqSend> prep;
    if (pq_statement_take_or_prepare(st->session, st->key, "zo", st->form.text, types, &st->name,
                                     &prep)) {
        st->prepared = true;
        return;
    }
    *prepare = true;
    for (PqSend& c : prep)
        cmds->push_back(std::move(c));
}

/* PostgreSQL refused a kept statement whose result columns changed since its prepare (a
 * table it reads was altered by another connection): true when it was taken, not prepared
 * by this round trip, and the transaction is still usable. Every kept statement of the
 * connection is then forgotten, as a definition of its own makes them be, and this one is
 * prepared afresh at its next use. */
bool renew_stale_statement(DB_SDA* sda, bool prepared_now)
{
    DbSdaStatement* st = sda->statement;
    if (prepared_now || !st->prepared || std::strcmp(st->session->last_sqlstate, "0A000") != 0 ||
        PQtransactionStatus(st->session->conn) == PQTRANS_INERROR)
        return false;
    db_forget_kept_statements(sda->context);
    pq_statement_release(st->session, st->key, st->name);
    st->prepared = false;
    st->types.clear();
    return true;
}

void kept_after(DbSdaStatement* st, bool prepare, const std::vector<PgResult>& results)
{
    if (prepare && !results.empty() && results[0] != nullptr) {
        pq_statement_keep(st->session, st->key, st->name, PgResult());
        st->prepared = true;
    }
}

/* The description kept with the session's statement the descriptor took, or null. */
std::shared_ptr<const PGresult> kept_description(const DbSdaStatement* st)
{
    const auto found = st->session->kept.find(st->key);
    if (found == st->session->kept.end() || found->second.name != st->name)
        return nullptr;
    return found->second.description;
}

/* Keeps the descriptor's description with the session's statement, for its later takers. */
void keep_description(DbSdaStatement* st)
{
    const auto found = st->session->kept.find(st->key);
    if (found != st->session->kept.end() && found->second.name == st->name &&
        found->second.description == nullptr)
        found->second.description = st->description;
}

int32_t fetch_rows_of(const DbSdaStatement* st)
{
    if (st->row_bytes <= 0)
        return kFirstFetchRows;
    return static_cast<int32_t>(
        std::clamp<int64_t>(kFetchBytes / st->row_bytes, kMinFetchRows, kMaxFetchRows));
}

PqSend send_fetch(const DbSdaStatement* st, int32_t rows)
{
    return send_text("FETCH " + std::to_string(rows) + " FROM " + st->portal, 1);
}

void send_fetch_ahead(DbSdaStatement* st)
{
    if (st->exhausted || st->ahead)
        return;
    PqOptions opt;
    opt.is_fetch = true;
    opt.may_write = false;
    const int32_t rows = fetch_rows_of(st);
    if (pq_send_ahead(st->session, {send_fetch(st, rows)}, opt, st)) {
        st->ahead = true;
        st->ahead_rows = rows;
    }
}

/* A batch of asked rows arrived: the cursor ends with a short one, else its next FETCH goes
 * out at once so the server computes it while these rows are handed out. */
void take_batch(DbSdaStatement* st, PgResult batch, int32_t asked)
{
    st->batch = std::move(batch);
    st->rows_in_batch = PQntuples(st->batch.get());
    st->next_row = 0;
    if (st->rows_in_batch > 0) {
        int64_t bytes = 0;
        const int fields = PQnfields(st->batch.get());
        for (int j = 0; j < fields; ++j)
            bytes += PQgetlength(st->batch.get(), 0, j) + 17;
        st->row_bytes = std::max<int64_t>(bytes, 1);
    }
    st->exhausted = st->rows_in_batch < asked;
    if (st->exhausted) {
        const bool was_open = st->portal_open;
        if (was_open)
            pq_portal_close(st->session, st->portal);
        st->portal_open = false;
        if (was_open)
            end_read_only_block(st);
    } else {
        send_fetch_ahead(st);
    }
}

int next_batch(DB_SDA* sda)
{
    DbSdaStatement* st = sda->statement;
    DB_ORACLE_ERROR rec{};
    DbPqSession* s = session_of(sda, &rec);
    if (s == nullptr)
        return fail_quiet(sda, rec, rec.native);
    if (!st->portal_open || !pq_portal_alive(s, st->portal)) {
        if (st->ahead)
            pq_drop_ahead(s, st);
        st->exhausted = true;
        st->ahead = false;
        st->portal_open = false;
        rec = make_error(1002, "PostgreSQL: the cursor was closed by the end of its "
                               "transaction (SQLSTATE 34000)");
        return fail_quiet(sda, rec, rec.native);
    }
    std::vector<PgResult> results;
    int code = 0;
    int32_t asked = st->ahead_rows;
    if (!st->ahead || !pq_collect_ahead(s, st, &results, &rec, &code)) {
        asked = fetch_rows_of(st);
        PqOptions opt;
        opt.is_fetch = true;
        opt.may_write = false;
        code = pq_round_trip(s, {send_fetch(st, asked)}, opt, &results, &rec);
    }
    st->ahead = false;
    if (code != 0)
        return fail_quiet(sda, rec, rec.native);
    take_batch(st, std::move(results[0]), asked);
    return 0;
}

/* Hands the next piece of the waiting value into buffer (up to *length bytes): false while
 * more of that value remains. */
bool give_piece(DbSdaStatement* st, void* buffer, uint32_t* length, int16_t* indicator,
                uint8_t* piece, uint16_t* return_code)
{
    const PGresult* r = st->batch.get();
    const int row = st->next_row;
    const bool null = PQgetisnull(r, row, st->piece_column) != 0;
    const size_t total = null ? 0 : static_cast<size_t>(PQgetlength(r, row, st->piece_column));
    const size_t room = length != nullptr ? *length : 0;
    const size_t n = buffer != nullptr ? std::min(room, total - st->piece_offset) : 0;
    if (n > 0)
        std::memcpy(buffer, PQgetvalue(r, row, st->piece_column) + st->piece_offset, n);
    const bool first = st->piece_offset == 0;
    st->piece_offset += n;
    const bool last = st->piece_offset >= total;
    if (length != nullptr)
        *length = static_cast<uint32_t>(n);
    if (indicator != nullptr)
        *indicator = null ? -1 : 0;
    if (return_code != nullptr)
        *return_code = null ? DB_ORA_NULL_FETCHED : 0;
    if (piece != nullptr)
        *piece =
            first ? (last ? DB_PIECE_ONE : DB_PIECE_FIRST) : (last ? DB_PIECE_LAST : DB_PIECE_NEXT);
    return last;
}

/* The next piecewise define of the current row after column after, or -1. */
int next_piece_column(const DB_SDA* sda, int fields, int after)
{
    for (int j = after + 1; j < std::min(fields, sda->allocated_defines); ++j)
        if (sda->defines[j].defined && sda->defines[j].piecewise)
            return j;
    return -1;
}

/* Stores the current row's non-piecewise columns into array slot slot: 0, 1406 or a
 * failure's number. */
int32_t store_row(DB_SDA* sda, uint32_t slot)
{
    DbSdaStatement* st = sda->statement;
    const PGresult* r = st->batch.get();
    const int fields = std::min(PQnfields(r), sda->allocated_defines);
    int32_t result = 0;
    for (int j = 0; j < fields; ++j) {
        const DB_SDA_DEFINE& d = sda->defines[j];
        if (!d.defined || d.piecewise || d.buffer == nullptr)
            continue;
        const int32_t code = store_value(r, st->next_row, j, d, slot);
        if (code == DB_ORA_TRUNCATED)
            result = DB_ORA_TRUNCATED;
        else if (code != 0)
            return code;
    }
    return result;
}

/* The out-callbacks of dynamic binds: the j-th such bind gets result column j of each row
 * of r, the rows numbered on from *row (the rows of earlier parameter sets came first). */
void return_dynamic(DB_SDA* sda, const PGresult* r, uint32_t* row)
{
    int column = 0;
    for (int32_t i = 0; i < sda->allocated_binds; ++i) {
        const DB_SDA_BIND& b = sda->binds[i];
        if (b.out_callback == nullptr || b.parameter == 0)
            continue;
        if (column >= PQnfields(r))
            break;
        for (int k = 0; k < PQntuples(r); ++k) {
            const bool null = PQgetisnull(r, k, column) != 0;
            b.out_callback(b.callback_context, *row + static_cast<uint32_t>(k),
                           null ? nullptr : PQgetvalue(r, k, column),
                           static_cast<uint32_t>(PQgetlength(r, k, column)),
                           static_cast<int16_t>(null ? -1 : 0));
        }
        ++column;
    }
    *row += static_cast<uint32_t>(PQntuples(r));
}

/* Hands out up to want rows (from array slot slot on) into the defines: 0 when all came,
 * 1403 when the rows ended first, 99 when a piece waits, or a failure. */
int deliver(DB_SDA* sda, int32_t want, int32_t slot)
{
    DbSdaStatement* st = sda->statement;
    bool truncated = false;
    while (slot < want) {
        if (st->next_row >= st->rows_in_batch) {
            if (st->exhausted)
                break;
            if (const int code = next_batch(sda); code != 0)
                return sda->last_code;
            continue;
        }
        const int32_t code = store_row(sda, static_cast<uint32_t>(slot));
        if (code == DB_ORA_TRUNCATED) {
            truncated = true;
        } else if (code != 0) {
            ++st->next_row; /* the next fetch goes on after the row that failed */
            const DB_ORACLE_ERROR rec = make_error(code, "a fetched value does not fit its "
                                                         "define (a number beyond its integer, "
                                                         "a date beyond the years 1 to 9999)");
            return fail_quiet(sda, rec, code);
        }
        const int piece = next_piece_column(sda, PQnfields(st->batch.get()), -1);
        if (piece >= 0) {
            st->piece_waiting = true;
            st->piece_column = piece;
            st->piece_offset = 0;
            sda->last_code = DB_SDA_NEED_DATA;
            return DB_SDA_NEED_DATA;
        }
        ++st->next_row;
        ++slot;
        ++sda->row_count;
    }
    if (slot < want) {
        sda->last_code = DB_ORA_NO_DATA;
        return DB_ORA_NO_DATA;
    }
    sda->last_code = truncated ? DB_ORA_TRUNCATED : 0;
    return 0;
}

/* The row whose pieces were handed out is done. */
void row_done(DB_SDA* sda)
{
    DbSdaStatement* st = sda->statement;
    st->piece_waiting = false;
    st->piece_column = -1;
    ++st->next_row;
    ++sda->row_count;
}

int after_failure(DB_SDA* sda, const DB_ORACLE_ERROR& rec, bool roll_back)
{
    if (roll_back && !sda->on_shared)
        db_rollback(sda->context);
    const int mapped = db_map_oracle_error(rec.native);
    if (mapped == VX_DBMS_ERROR)
        db_debug("db_sda_execute_stmt::OCIStmtExecute (%d)\n.", rec.native);
    return fail(sda, nullptr, rec, mapped);
}

/* The commits a successful execution makes: mode 1's, and the DDL's that the second DBMS
 * makes itself, unless commits are held (or, for the DDL, a user transaction is open). */
int commit_after(DB_SDA* sda, int32_t mode)
{
    DB_CONTEXT* ctx = sda->context;
    if (sda->on_shared)
        return 0; /* the shared session commits every statement itself */
    const bool ddl_commits = sda->statement->form.ddl && ctx->user_transaction == 0;
    if (db_commits_held(ctx) || (mode != DB_EXEC_COMMIT && !ddl_commits))
        return 0;
    if (db_oci_commit(ctx) != 0) {
        db_ctx_set_dbms_error(ctx, ctx->last_error);
        return VX_DBMS_ERROR;
    }
    return 0;
}

bool any_define(const DB_SDA* sda)
{
    for (int32_t i = 0; i < sda->allocated_defines; ++i)
        if (sda->defines[i].defined)
            return true;
    return false;
}

void executed(DB_SDA* sda)
{
    sda->used_binds = 0;
    sda->executed = 1;
}

/* Whether a query runs outside a transaction block while none is open. The second DBMS's
 * SELECT writes nothing and locks nothing (a function that writes cannot be called from
 * one), so a block opened for it would only hold its tables' locks against other
 * connections' definitions, and the privileges it read, until the next commit. A package
 * call writes; row locks, a transaction's advisory locks and settings belong to the block:
 * those open it as any statement does. */
bool reads_outside_block(const DB_SDA* sda)
{
    return sda->statement->text_reads_only && !sda->on_shared && sda->context != nullptr &&
           sda->context->user_transaction == 0;
}

/* Whether rows have the columns of the descriptor's description (none: nothing to differ
 * from). A kept query's DECLARE takes a table's new columns without a refusal when another
 * connection altered it, and the descriptor's defines were made for the described ones. The
 * types of the table's own columns are compared, with their modifiers (a widened varchar
 * would otherwise come cut to its described width): an expression's may follow the types of
 * the values bound since the describe. */
bool shape_as_described(const DbSdaStatement* st, const PGresult* rows)
{
    const PGresult* d = st->description.get();
    if (d == nullptr || rows == nullptr)
        return true;
    if (PQnfields(rows) != PQnfields(d))
        return false;
    for (int i = 0; i < PQnfields(d); ++i)
        if (PQftable(d, i) != InvalidOid &&
            (PQftype(rows, i) != PQftype(d, i) || PQfmod(rows, i) != PQfmod(d, i)))
            return false;
    return true;
}

/* The query's rows are not of the columns described: it fails once, and the connection
 * forgets its kept statements and their columns (its other texts may read the altered table
 * too), so the next describe reads the table's columns as they now are. */
int columns_changed(DB_SDA* sda)
{
    close_cursor(sda->statement);
    db_forget_kept_statements(sda->context);
    return after_failure(sda,
                         make_error(DB_ORA_RESULT_CHANGED,
                                    "PostgreSQL: the result columns of the statement changed "
                                    "since it was described (SQLSTATE 0A000)"),
                         false);
}

/* A described statement that failed on a missing table or column: the table was altered by
 * another connection since the connection described it, so what it keeps is forgotten and
 * the next describe gives the missing name's own code. */
void forget_after_missing_name(DB_SDA* sda, const DB_ORACLE_ERROR& rec)
{
    if (sda->statement->description != nullptr &&
        (rec.native == DB_ORA_COLUMN_NOT_FOUND || rec.native == DB_ORA_TABLE_NOT_FOUND))
        db_forget_kept_statements(sda->context);
}

/* The kept statement of a query with a LIMIT of the rows asked + 1 (key), for a query that
 * reads only outside a block and runs again alike, with no queries to travel with its
 * cursor's opening: empty when it takes no such form (lever "first_batch" off: none). */
std::string first_batch_key(const DB_SDA* sda, const std::vector<Oid>& types, int32_t asked,
                            std::string* text)
{
    const DbSdaStatement* st = sda->statement;
    if (!reads_outside_block(sda) || !st->companions.empty() ||
        !st->form.runs_again_alike || VXS_lever_off("first_batch") != 0)
        return std::string();
    *text = db_first_batch_text(st->form.text, asked + 1);
    return pq_statement_key(*text, types);
}

/* Whether the session runs a statement now without a transaction block: none is open (once a
 * COMMIT sent ahead is answered), and it keeps no writes, which would open one. */
bool runs_without_block(DbPqSession* s)
{
    pq_settle(s);
    return s->deferred.empty() && PQtransactionStatus(s->conn) == PQTRANS_IDLE;
}

/* The query through its first-batch form (first_batch_key): *done when its result fit the
 * rows asked, which is then the whole result, read in one round trip without a cursor or a
 * block (tried only where none is open), or when its execution failed, which is then the query's failure (run again it
 * might not fail alike: a cancel). Otherwise (more rows: the form outgrew it for the session's
 * next executions; a refused prepare of the form; columns that changed since its prepare,
 * which the cursor then meets and reports as before) nothing of it is kept. */
int execute_first_batch(DB_SDA* sda, const std::vector<Oid>& types, const ParamSet& set,
                        int32_t rows, int32_t asked, bool* done)
{
    *done = false;
    DbSdaStatement* st = sda->statement;
    DbPqSession* s = st->session;
    std::string text;
    const std::string key = first_batch_key(sda, types, asked, &text);
    if (key.empty() || pq_statement_outgrown(s, key) || !runs_without_block(s))
        return 0;
    std::vector<PqSend> cmds;
    std::string name;
    const bool prepare = !pq_statement_take_or_prepare(s, key, "zf", text, types, &name, &cmds);
    cmds.push_back(send_prepared(name, &set, 1));
    PqOptions opt;
    opt.may_write = false;
    opt.block_optional = true;
    std::vector<PgResult> results;
    DB_ORACLE_ERROR rec{};
    const int code = pq_round_trip(s, cmds, opt, &results, &rec);
    const bool prepared = !prepare || results[0] != nullptr;
    if (prepare && prepared)
        pq_statement_keep(s, key, name, PgResult());
    if (code != 0)
        pq_statement_forget(s, key); /* a statement PostgreSQL refused stays refused */
    if (prepared)
        pq_statement_release(s, key, name);
    if (code != 0 && (!prepared || pq_failed_on_changed_columns(s)))
        return 0; /* the text does not take the form, or its columns changed: the cursor runs it */
    *done = code != 0;
    if (code != 0) {
        forget_after_missing_name(sda, rec);
        return after_failure(sda, rec, false);
    }
    PgResult batch = std::move(results.back());
    const int32_t n = PQntuples(batch.get());
    if (n > asked) {
        pq_statement_set_outgrown(s, key, true);
        return 0;
    }
    *done = true;
    if (!shape_as_described(st, batch.get()))
        return columns_changed(sda);
    executed(sda);
    take_batch(st, std::move(batch), n + 1); /* the whole result: no cursor to read on */
    sda->row_count = 0;
    return rows > 0 ? deliver(sda, rows, 0) : 0;
}

int execute_query(DB_SDA* sda, int32_t rows)
{
    DbSdaStatement* st = sda->statement;
    DB_ORACLE_ERROR rec{};
    std::vector<Oid> types;
    ParamSet set;
    if (const int code = param_types(sda, &types, &rec); code != 0)
        return fail(sda, nullptr, rec, code);
    if (const int code = param_set(sda, 0, &set, &rec); code != 0)
        return fail(sda, nullptr, rec, code);
    close_cursor(st);
    DbPqSession* s = st->session;
    const int32_t asked = std::max(rows, kFirstFetchRows);
    bool fit = false;
    if (const int code = execute_first_batch(sda, types, set, rows, asked, &fit); fit)
        return code;
    st->portal = pq_portal_name(s);
    const std::string text =
        "DECLARE " + st->portal + " NO SCROLL CURSOR WITH HOLD FOR " + st->form.text;
    if (st->declare_prepared)
        pq_statement_release(s, st->declare_key, st->declare_name);
    st->declare_key = pq_statement_key(text, types);
    std::vector<PqSend> cmds;
    const size_t first = st->companions.size();
    for (const std::string& companion : st->companions)
        cmds.push_back(send_text(companion, 0));
    st->companions.clear();
    st->declare_prepared = pq_statement_take_or_prepare(s, st->declare_key, "zq", text, types,
                                                        &st->declare_name, &cmds);
    const bool prepare = !st->declare_prepared;
    cmds.push_back(send_prepared(st->declare_name, &set, 0));
    cmds.push_back(send_fetch(st, asked));
    PqOptions opt;
    opt.is_fetch = true;
    opt.may_write = !reads_outside_block(sda);
    std::vector<PgResult> results;
    const int code = pq_round_trip(s, cmds, opt, &results, &rec);
    for (size_t k = 0; k < first && k < results.size(); ++k)
        st->companion_results.push_back(std::move(results[k]));
    if (prepare && results[first] != nullptr) {
        pq_statement_keep(s, st->declare_key, st->declare_name, PgResult());
        st->declare_prepared = true;
    }
    if (code != 0) {
        if (prepare && results[first] == nullptr)
            pq_statement_forget(s, st->declare_key);
        forget_after_missing_name(sda, rec);
        return after_failure(sda, rec, false);
    }
    pq_portal_register(s, st->portal, true);
    st->portal_open = true;
    if (!shape_as_described(st, results.back().get()))
        return columns_changed(sda);
    executed(sda);
    take_batch(st, std::move(results.back()), asked);
    std::string first_text;
    const std::string first_key =
        st->exhausted ? first_batch_key(sda, types, asked, &first_text) : std::string();
    if (!first_key.empty()) /* a declared result that fits: its first-batch form may again */
        pq_statement_set_outgrown(s, first_key, false);
    sda->row_count = 0;
    return rows > 0 ? deliver(sda, rows, 0) : 0;
}

/* One value of a parameter set in the binary form of its column type: false when it has no
 * exact one here (the pipeline then sends it as text for PostgreSQL to read). */
bool append_binary(Oid type, const std::string& value, int format, std::string* out)
{
    if (type == kOidBytea)
        return format == 1 && pq_append_bytes(type, value.data(), value.size(), out);
    if (format == 1 && takes_object(type)) {
        out->append(value);
        return true;
    }
    if (format != 0)
        return false;
    if (pq_text_like(type))
        return pq_append_bytes(type, value.data(), value.size(), out);
    char* end = nullptr;
    switch (type) {
    case kOidInt2:
    case kOidInt4:
    case kOidInt8: {
        errno = 0;
        const long long v = std::strtoll(value.c_str(), &end, 10);
        const long long lo = type == kOidInt2   ? INT16_MIN
                             : type == kOidInt4 ? INT32_MIN
                                                : INT64_MIN;
        const long long hi = type == kOidInt2   ? INT16_MAX
                             : type == kOidInt4 ? INT32_MAX
                                                : INT64_MAX;
        if (errno != 0 || *end != '\0' || end == value.c_str() || v < lo || v > hi)
            return false;
        return pq_append_int(type, v, out);
    }
    case kOidFloat4:
    case kOidFloat8: {
        const double v = type == kOidFloat4 ? std::strtof(value.c_str(), &end)
                                            : std::strtod(value.c_str(), &end);
        return *end == '\0' && end != value.c_str() && std::isfinite(v) &&
               pq_append_double(type, v, out);
    }
    case kOidTimestamp: {
        uint8_t date[DB_ORACLE_DATE_SIZE];
        if (db_oracle_date_from_text(value.c_str(), date) != 0)
            return false;
        struct tm t {};
        db_oracle_date_to_tm(date, &t);
        DBTIMESTAMP ts{};
        ts.year = static_cast<int16_t>(t.tm_year + 1900);
        ts.month = static_cast<uint16_t>(t.tm_mon + 1);
        ts.day = static_cast<uint16_t>(t.tm_mday);
        ts.hour = static_cast<uint16_t>(t.tm_hour);
        ts.minute = static_cast<uint16_t>(t.tm_min);
        ts.second = static_cast<uint16_t>(t.tm_sec);
        return pq_append_timestamp(type, ts, out);
    }
    default:
        return false;
    }
}

/* The rows of sets as a binary COPY input for the described parameter types: false when a
 * value has no exact binary form. */
bool copy_input(const PGresult* description, const std::vector<ParamSet>& sets, std::string* data)
{
    const int n = PQnparams(description);
    db_copy_begin(data);
    for (const ParamSet& set : sets) {
        if (static_cast<int>(set.bytes.size()) != n)
            return false;
        db_copy_begin_row(data, n);
        for (int k = 0; k < n; ++k) {
            if (set.null[static_cast<size_t>(k)]) {
                db_copy_add_null(data);
                continue;
            }
            const size_t at = db_copy_begin_field(data);
            if (!append_binary(PQparamtype(description, k), set.bytes[static_cast<size_t>(k)],
                               set.formats[static_cast<size_t>(k)], data))
                return false;
            db_copy_end_field(data, at);
        }
    }
    db_copy_end(data);
    return true;
}

bool has_dynamic_binds(const DB_SDA* sda)
{
    for (int32_t i = 0; i < sda->allocated_binds; ++i)
        if (sda->binds[i].in_callback != nullptr || sda->binds[i].out_callback != nullptr)
            return true;
    return false;
}

/* A batch of an INSERT of parameters only, which reads nothing back, as one binary COPY:
 * *done when it ran (then its code), else the pipeline runs it. */
int execute_copy(DB_SDA* sda, const std::vector<ParamSet>& sets, bool* done)
{
    *done = false;
    DbSdaStatement* st = sda->statement;
    std::string table, columns;
    if (sets.size() < 2 || has_dynamic_binds(sda) ||
        !db_copy_target_of_insert(st->form.text, &table, &columns))
        return 0;
    const PGresult* description = nullptr;
    const VX_ERROR kept = sda->context->error;
    if (db_sda_describe_result(sda, &description) != 0) {
        sda->context->error = kept; /* the pipeline meets and reports the failure itself */
        return 0;
    }
    std::string data;
    if (!copy_input(description, sets, &data))
        return 0;
    *done = true;
    DB_ORACLE_ERROR rec{};
    int failed = -1;
    const std::string copy = db_copy_statement(table, columns);
    if (pq_copy_in_all(st->session, {copy}, {&data}, &failed, &rec) != 0)
        return after_failure(sda, rec, true);
    executed(sda);
    sda->row_count = static_cast<int32_t>(sets.size());
    return 0;
}

int execute_sets(DB_SDA* sda, const std::vector<Oid>& types, const std::vector<ParamSet>& sets,
                 bool guarded);

int execute_direct(DB_SDA* sda, int32_t iterations, bool guarded)
{
    DbSdaStatement* st = sda->statement;
    DB_ORACLE_ERROR rec{};
    std::vector<Oid> types;
    const int32_t n = std::max(iterations, 1);
    std::vector<ParamSet> sets(static_cast<size_t>(n));
    if (const int code = param_types(sda, &types, &rec); code != 0)
        return fail(sda, nullptr, rec, code);
    for (int32_t i = 0; i < n; ++i) {
        const int code =
            param_set(sda, static_cast<uint32_t>(i), &sets[static_cast<size_t>(i)], &rec);
        if (code != 0)
            return fail(sda, nullptr, rec, code);
    }
    close_cursor(st);
    if (!guarded && st->form.kind == DbStatementKind::kRowData) {
        bool done = false;
        const int code = execute_copy(sda, sets, &done);
        if (done)
            return code;
    }
    return execute_sets(sda, types, sets, guarded);
}

/* The parameter sets in one pipeline (guarded: under the implicit savepoint). */
int execute_sets(DB_SDA* sda, const std::vector<Oid>& types, const std::vector<ParamSet>& sets,
                 bool guarded)
{
    DbSdaStatement* st = sda->statement;
    DB_ORACLE_ERROR rec{};
    const int32_t n = static_cast<int32_t>(sets.size());
    std::vector<PqSend> cmds;
    /* a query read whole takes the queries sent with it as a cursor's opening would */
    const size_t first =
        st->form.kind == DbStatementKind::kQuery && n == 1 ? st->companions.size() : 0;
    for (size_t k = 0; k < first; ++k)
        cmds.push_back(send_text(st->companions[k], 0));
    if (first > 0)
        st->companions.clear();
    bool prepare = false;
    if (types.empty() && !is_cursor_query(st) && st->form.kind != DbStatementKind::kQuery) {
        for (int32_t i = 0; i < n; ++i)
            cmds.push_back(send_text(st->form.text, 1));
    } else {
        take_statement(st, types, &cmds, &prepare);
        for (const ParamSet& set : sets)
            cmds.push_back(send_prepared(st->name, &set, 1));
    }
    PqOptions opt;
    opt.guard = guarded ? PqGuard::kSavepoint : PqGuard::kNone;
    if (guarded && reads_outside_block(sda)) {
        opt.block_optional = true;
        opt.may_write = false;
    }
    std::vector<PgResult> results;
    int code = pq_round_trip(st->session, cmds, opt, &results, &rec);
    for (size_t k = 0; k < first && k < results.size(); ++k)
        st->companion_results.push_back(std::move(results[k]));
    results.erase(results.begin(),
                  results.begin() + static_cast<std::ptrdiff_t>(std::min(first, results.size())));
    kept_after(st, prepare, results);
    if (code != 0 && guarded && renew_stale_statement(sda, prepare)) {
        cmds.clear();
        results.clear();
        rec = DB_ORACLE_ERROR{};
        take_statement(st, types, &cmds, &prepare);
        for (const ParamSet& set : sets)
            cmds.push_back(send_prepared(st->name, &set, 1));
        code = pq_round_trip(st->session, cmds, opt, &results, &rec);
        kept_after(st, prepare, results);
    }
    if (code != 0) {
        if (prepare && results[0] == nullptr)
            pq_statement_forget(st->session, st->key);
        forget_after_missing_name(sda, rec);
        return after_failure(sda, rec, !guarded);
    }
    if (!shape_as_described(st, results.back().get()))
        return columns_changed(sda);
    int64_t rows = 0;
    uint32_t returned = 0;
    for (size_t i = prepare ? 1 : 0; i < results.size(); ++i) {
        rows += std::atoll(PQcmdTuples(results[i].get()));
        return_dynamic(sda, results[i].get(), &returned);
    }
    executed(sda);
    PgResult last = std::move(results.back());
    if (PQntuples(last.get()) > 0 || PQnfields(last.get()) > 0) {
        rows = std::max<int64_t>(rows, PQntuples(last.get()));
        st->batch = std::move(last);
        st->rows_in_batch = PQntuples(st->batch.get());
        st->next_row = 0;
        st->exhausted = true;
    }
    sda->row_count = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
    return 0;
}

} // namespace

int db_sda_execute_stmt(DB_SDA* sda, int32_t iterations, int32_t mode)
{
    if (sda == nullptr || sda->statement == nullptr)
        return DB_SDA_INVALID_HANDLE;
    return db_guard([&]() -> int {
        sda->last_code = 0;
        DbSdaStatement* st = sda->statement;
        DB_ORACLE_ERROR rec{};
        if (session_of(sda, &rec) == nullptr)
            return after_failure(sda, rec, false);
        if (mode == DB_EXEC_DESCRIBE) {
            const PGresult* description = nullptr;
            return db_sda_describe_result(sda, &description);
        }
        /* an exact fetch takes its rows with the execution: the query runs whole, without a
         * cursor, in one round trip that leaves nothing open */
        struct ExactRun {
            DbSdaStatement* st;
            bool on;
            ~ExactRun()
            {
                if (on)
                    st->direct = false;
            }
        } exact{st, mode == DB_EXEC_EXACT && !st->direct};
        if (exact.on)
            st->direct = true;
        int code = 0;
        if (is_cursor_query(st)) {
            code = execute_query(sda, iterations);
            if (code == DB_ORA_NO_DATA || code == 0)
                sda->last_code = code;
        } else {
            /* one parameter set is guarded alone; N of them are a row-data path */
            const bool guarded = iterations <= 1 || st->direct;
            code = execute_direct(sda, iterations, guarded);
            if (code == 0 && st->form.kind == DbStatementKind::kQuery && iterations > 0 &&
                (!st->direct || any_define(sda))) {
                sda->row_count = 0;
                code = deliver(sda, iterations, 0);
            } else if (code == 0 && exact.on && st->form.kind == DbStatementKind::kQuery) {
                sda->row_count = 0; /* its rows, all at hand, wait for the fetches */
            }
        }
        if (code != 0 && code != DB_ORA_NO_DATA)
            return code;
        if (st->form.ddl)
            db_forget_kept_statements(sda->context); /* definitions may have changed */
        if (const int committed = commit_after(sda, mode); committed != 0)
            return committed;
        return code;
    });
}

void db_sda_send_with_next_open(DB_SDA* sda, std::vector<std::string> queries)
{
    if (sda == nullptr || sda->statement == nullptr)
        return;
    sda->statement->companions = std::move(queries);
    sda->statement->companion_results.clear();
}

std::vector<PgResult> db_sda_take_sent_with_open(DB_SDA* sda)
{
    if (sda == nullptr || sda->statement == nullptr)
        return {};
    std::vector<PgResult> out;
    out.swap(sda->statement->companion_results);
    return out;
}

int db_sda_execute_nrows(DB_SDA* sda, int32_t iterations)
{
    return db_sda_execute_stmt(sda, iterations, DB_EXEC_PLAIN);
}

int db_sda_fetch(DB_SDA* sda, int32_t rows)
{
    if (sda == nullptr || sda->statement == nullptr)
        return DB_SDA_INVALID_HANDLE;
    return db_guard([&]() -> int {
        sda->last_code = 0;
        DbSdaStatement* st = sda->statement;
        if (st->piece_waiting)
            row_done(sda); /* the rest of its pieces is not wanted */
        const bool pieces = next_piece_column(sda, sda->allocated_defines, -1) >= 0;
        const int code = deliver(sda, pieces ? 1 : std::max(rows, 1), 0);
        return code == DB_ORA_TRUNCATED ? 0 : code;
    });
}

int db_sda_take_pieces(DB_SDA* sda, int status, std::vector<uint8_t>* out)
{
    uint8_t piece[16384];
    while (status == DB_SDA_NEED_DATA) {
        uint32_t length = sizeof piece;
        int16_t indicator = 0;
        uint8_t which = 0;
        status = db_sda_set_piece(sda, piece, &length, &indicator, &which, nullptr);
        out->insert(out->end(), piece, piece + length);
    }
    return status;
}

int db_sda_set_piece(DB_SDA* sda, void* buffer, uint32_t* length, int16_t* indicator,
                     uint8_t* piece, uint16_t* return_code)
{
    if (sda == nullptr || sda->statement == nullptr || !sda->statement->piece_waiting)
        return DB_SDA_INVALID_HANDLE;
    DbSdaStatement* st = sda->statement;
    if (!give_piece(st, buffer, length, indicator, piece, return_code))
        return DB_SDA_NEED_DATA;
    const int next = next_piece_column(sda, PQnfields(st->batch.get()), st->piece_column);
    if (next >= 0) {
        st->piece_column = next;
        st->piece_offset = 0;
        return DB_SDA_NEED_DATA;
    }
    row_done(sda);
    sda->last_code = 0;
    return 0;
}

int32_t db_sda_get_row_count(DB_SDA* sda)
{
    return sda != nullptr ? sda->row_count : 0;
}

int db_sda_describe_result(DB_SDA* sda, const PGresult** out)
{
    if (sda == nullptr || sda->statement == nullptr)
        return DB_SDA_INVALID_HANDLE;
    return db_guard([&]() -> int {
        DbSdaStatement* st = sda->statement;
        DB_ORACLE_ERROR rec{};
        if (session_of(sda, &rec) == nullptr)
            return after_failure(sda, rec, false);
        if (st->description == nullptr) {
            db_ctx_check_definitions(sda->context);
            std::vector<Oid> types(st->form.names.size(), 0);
            for (size_t k = 0; k < types.size(); ++k)
                if (const DB_SDA_BIND* b = slot_of(sda, static_cast<int>(k + 1));
                    b != nullptr && is_binary_type(b->type))
                    types[k] = kOidBytea;
            std::vector<PqSend> cmds;
            bool prepare = false;
            take_statement(st, types, &cmds, &prepare);
            if (!prepare && (st->description = kept_description(st)) != nullptr) {
                *out = st->description.get();
                return 0;
            }
            cmds.push_back(send_describe(st->name));
            PqOptions opt;
            opt.may_write = false;
            opt.block_optional = true; /* a prepare and its description need none */
            std::vector<PgResult> results;
            int code = pq_round_trip(st->session, cmds, opt, &results, &rec);
            kept_after(st, prepare, results);
            if (code != 0 && renew_stale_statement(sda, prepare)) {
                cmds.clear();
                results.clear();
                rec = DB_ORACLE_ERROR{};
                take_statement(st, types, &cmds, &prepare);
                cmds.push_back(send_describe(st->name));
                code = pq_round_trip(st->session, cmds, opt, &results, &rec);
                kept_after(st, prepare, results);
            }
            if (code != 0) {
                if (prepare && results[0] == nullptr)
                    pq_statement_forget(st->session, st->key);
                return after_failure(sda, rec, false);
            }
            st->description = std::shared_ptr<const PGresult>(std::move(results.back()));
            keep_description(st);
        }
        *out = st->description.get();
        return 0;
    });
}

std::shared_ptr<const PGresult> db_sda_shared_description(const DB_SDA* sda)
{
    return sda != nullptr && sda->statement != nullptr ? sda->statement->description : nullptr;
}

int db_execute_immediate(DB_CONTEXT* ctx, const char* text, int32_t print, int32_t mode)
{
    if (ctx == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    int code = db_sda_prepare_stmt(&sda, text);
    if (code == 0)
        code = db_sda_execute_stmt(&sda, 1, mode);
    if (code == DB_ORA_NO_DATA)
        code = 0;
    if (code != 0 && print)
        db_debug("SQL Stmt: <%s>\n", text);
    db_sda_free(&sda);
    return code;
}

/* ---- commit and rollback ---- */

int db_oci_commit(DB_CONTEXT* ctx)
{
    DbPqSession* s = db_ctx_session(ctx);
    if (s == nullptr) {
        if (ctx != nullptr)
            ctx->last_error =
                make_error(DB_ORA_CONNECTION_LOST, "PostgreSQL: not connected (SQLSTATE 08003)");
        return DB_SDA_ERROR;
    }
    if (ctx->commits_held)
        return 0; /* DB_trans_end_held decides */
    DB_ORACLE_ERROR rec{};
    const int code = pq_commit(s, &rec);
    s->want_transaction = true;
    db_forget_raster_names(ctx); /* what the context kept for the transaction goes with it */
    if (code != 0) {
        ctx->last_error = rec;
        return DB_SDA_ERROR;
    }
    return 0;
}

int db_oci_rollback(DB_CONTEXT* ctx)
{
    DbPqSession* s = db_ctx_session(ctx);
    if (s == nullptr) {
        if (ctx != nullptr)
            ctx->last_error =
                make_error(DB_ORA_CONNECTION_LOST, "PostgreSQL: not connected (SQLSTATE 08003)");
        return DB_SDA_ERROR;
    }
    DB_ORACLE_ERROR rec{};
    const int code = pq_rollback(s, &rec);
    s->want_transaction = true;
    db_forget_raster_names(ctx);
    ctx->sda_descriptions.tables_present.clear(); /* a table made in the block is gone */
    if (code != 0) {
        ctx->last_error = rec;
        return DB_SDA_ERROR;
    }
    return 0;
}

int db_commit(DB_CONTEXT* ctx)
{
    return db_oci_commit(ctx);
}

int db_rollback(DB_CONTEXT* ctx)
{
    const int code = db_oci_rollback(ctx);
    if (code == 0)
        db_ctx_notify_rollback(ctx);
    return code;
}

int db_set_rollback_segment(DB_CONTEXT*)
{
    return 0;
}

/* ---- session ---- */

DB_ORACLE_ERROR db_connect(DB_CONTEXT* ctx, const char* user, const char* password)
{
    DB_ORACLE_ERROR rec{};
    if (ctx == nullptr)
        return make_error(DB_ORA_CONNECTION_LOST, "no context");
    ctx->session_mode = 0;
    DbConnectParams params = ctx->params;
    if (user != nullptr && *user != '\0') {
        params.keywords.push_back("user");
        params.values.push_back(user);
    }
    if (password != nullptr) {
        /* a named login sends exactly the call's password, never one of libpq's files */
        params.keywords.push_back("passfile");
        params.values.push_back("/dev/null/zyl-no-password-file");
    }
    params.keywords.push_back("application_name");
    params.values.push_back("ZYL:" + std::to_string(getpid()));
    ctx->session = std::make_unique<DbPqSession>();
    const char* enc = ctx->client_encoding.empty() ? nullptr : ctx->client_encoding.c_str();
    if (pq_connect(ctx->session.get(), params, password, enc, DbSessionRole::kMain, 0, &rec) != 0) {
        ctx->session.reset();
        if (rec.native == 0 || rec.native == DB_ORA_CONNECTION_LOST)
            rec.native = DB_ORA_NOT_AVAILABLE; /* no server reached */
        ctx->last_error = rec;
        return rec;
    }
    ctx->session->want_transaction = true;
    return DB_ORACLE_ERROR{};
}

int db_shared_execute(DB_CONTEXT* ctx, const char* text, DB_ORACLE_ERROR* failure)
{
    *failure = DB_ORACLE_ERROR{};
    ScopedSharedSda q(ctx, 0, 0);
    if (q.rc != 0)
        return q.rc;
    int rc = db_sda_prepare_stmt(&q.sda, text);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_DEFAULT);
    if (rc != 0)
        *failure = db_sda_oci_error(&q.sda);
    return rc;
}

int db_ctx_open_shared(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (db_ctx_shared_session(ctx) != nullptr)
        return 0;
    DbPqSession* main = db_ctx_session(ctx);
    DB_ORACLE_ERROR rec{};
    if (main == nullptr) {
        rec = make_error(DB_ORA_CONNECTION_LOST, "PostgreSQL: not connected (SQLSTATE 08003)");
        ctx->last_error = rec;
        db_ctx_set_dbms_error(ctx, rec);
        return VX_DBMS_ERROR;
    }
    DbConnectParams params = ctx->params;
    const char* password = ctx->integrated_login ? nullptr : PQpass(main->conn);
    params.keywords.push_back("user");
    params.values.push_back(PQuser(main->conn));
    if (password != nullptr) {
        params.keywords.push_back("passfile");
        params.values.push_back("/dev/null/zyl-no-password-file");
    }
    params.keywords.push_back("application_name");
    params.values.push_back("ZYL:" + std::to_string(getpid()));
    auto shared = std::make_unique<DbPqSession>();
    const char* enc = ctx->client_encoding.empty() ? nullptr : ctx->client_encoding.c_str();
    if (pq_connect(shared.get(), params, password, enc, DbSessionRole::kShared, 0, &rec) != 0) {
        ctx->last_error = rec;
        db_ctx_set_dbms_error(ctx, rec);
        return db_map_oracle_error(rec.native);
    }
    ctx->shared = std::move(shared);
    return 0;
}

void db_disconnect(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    for (DbSdaStatement* st : ctx->statements) {
        release_statements(st);
        st->session = nullptr;
        st->ctx = nullptr;
    }
    ctx->statements.clear();
    db_detach_cursors(ctx);
    if (DbPqSession* s = db_ctx_session(ctx); s != nullptr) {
        /* the session's end commits its work, as the second DBMS's logoff does */
        DB_ORACLE_ERROR rec{};
        if (pq_commit(s, &rec) != 0)
            db_debug("db_disconnect::Error ending session: %d\n%s\n", rec.native, rec.text);
        pq_session_close(s);
    }
    ctx->session.reset();
    if (ctx->shared != nullptr)
        pq_session_close(ctx->shared.get());
    ctx->shared.reset();
}

/* ---- stored packages ---- */

namespace {

bool plain_identifier(const char* name)
{
    if (name == nullptr || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    size_t n = 0;
    for (; name[n] != '\0'; ++n)
        if (!std::isalnum(static_cast<unsigned char>(name[n])) && name[n] != '_' && name[n] != '$')
            return false;
    return n <= 63;
}

std::string lower(const char* s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const char* admin_of(const DB_CONTEXT* ctx)
{
    return ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "zyl";
}

} // namespace

int db_package_call_text(DB_CONTEXT* ctx, const char* package, const char* procedure,
                         const std::vector<std::string>& placeholders, std::string* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    if (!plain_identifier(package) || !plain_identifier(procedure) ||
        !plain_identifier(admin_of(ctx)) ||
        std::strlen(admin_of(ctx)) + 1 + std::strlen(package) > 63)
        return VX_INVALID_PARAM_VALUE;
    std::string text =
        "SELECT " + lower(admin_of(ctx)) + "_" + lower(package) + "." + lower(procedure) + "(";
    for (size_t i = 0; i < placeholders.size(); ++i) {
        const std::string& p = placeholders[i];
        const char* bare = !p.empty() && p[0] == ':' ? p.c_str() + 1 : p.c_str();
        if (!plain_identifier(bare))
            return VX_INVALID_PARAM_VALUE;
        text += (i > 0 ? ", :" : ":") + std::string(bare);
    }
    *out = text + ")";
    return 0;
}

int db_package_execute(DB_SDA* sda, const char* package, const char* procedure, int32_t iterations)
{
    if (sda == nullptr || sda->statement == nullptr || sda->context == nullptr)
        return DB_SDA_INVALID_HANDLE;
    DB_CONTEXT* ctx = sda->context;
    sda->statement->direct = true;
    const int code = db_sda_execute_stmt(sda, std::max(iterations, 1), DB_EXEC_PLAIN);
    sda->statement->direct = false;
    if (code == 0 || code == DB_ORA_NO_DATA)
        return 0;
    const DB_ORACLE_ERROR rec = db_sda_oci_error(sda);
    const int32_t sql_code = rec.native != 0 ? -rec.native : -DB_ORA_INTERNAL;
    VX_ERROR& e = ctx->error;
    const bool refusal =
        sql_code >= -DB_ORA_USER_ERROR_LAST && sql_code <= -DB_ORA_USER_ERROR_FIRST;
    const bool warning =
        sql_code >= -DB_ORA_USER_WARNING_LAST && sql_code <= -DB_ORA_USER_WARNING_FIRST;
    if (refusal || warning) {
        e.zyl_error = sql_code + 20000;
        e.ext_error = 0;
    } else {
        e.zyl_error = VX_DBMS_ERROR;
        e.ext_error = sql_code;
    }
    std::snprintf(e.err_msg1, sizeof e.err_msg1, "Error executing stored procedure %s.%s.%s",
                  admin_of(ctx), package, procedure);
    std::snprintf(e.err_msg2, sizeof e.err_msg2, "%s", rec.text);
    return e.zyl_error;
}

/* ---- rows buffered for a batch; batches of several descriptors in one query ---- */

namespace {

/* An integer bound value of size bytes: false for a size no integer has. */
bool bound_integer(const char* p, int32_t size, bool is_unsigned, int64_t* out)
{
    switch (size) {
    case 1:
        *out = is_unsigned ? int64_t{*reinterpret_cast<const uint8_t*>(p)}
                           : int64_t{*reinterpret_cast<const int8_t*>(p)};
        return true;
    case 2: {
        int16_t v = 0;
        std::memcpy(&v, p, 2);
        *out = is_unsigned ? int64_t{static_cast<uint16_t>(v)} : int64_t{v};
        return true;
    }
    case 4: {
        int32_t v = 0;
        std::memcpy(&v, p, 4);
        *out = is_unsigned ? int64_t{static_cast<uint32_t>(v)} : int64_t{v};
        return true;
    }
    case 8: {
        uint64_t v = 0;
        std::memcpy(&v, p, 8);
        if (is_unsigned && v > static_cast<uint64_t>(INT64_MAX))
            return false;
        *out = static_cast<int64_t>(v);
        return true;
    }
    default:
        return false;
    }
}

bool fits_integer(Oid type, int64_t v)
{
    switch (type) {
    case kOidInt2:
        return v >= INT16_MIN && v <= INT16_MAX;
    case kOidInt4:
        return v >= INT32_MIN && v <= INT32_MAX;
    case kOidInt8:
        return true;
    default:
        return false;
    }
}

/* The value bound in b (iteration 0, not NULL) in the binary form of the column type, written
 * straight from the bound C value: false when it has no exact one here. */
bool append_direct(const DB_SDA_BIND& b, uint32_t row, Oid type, std::string* out)
{
    const int32_t skip = b.value_skip > 0 ? b.value_skip : b.size;
    const char* p = static_cast<const char*>(b.value) + static_cast<size_t>(skip) * row;
    const uint16_t* length = at_skip(b.length, row, b.length_skip);
    switch (b.type) {
    case DB_ORA_INTEGER:
    case DB_ORA_UNSIGNED: {
        int64_t v = 0;
        if (!bound_integer(p, b.size, b.type == DB_ORA_UNSIGNED, &v))
            return false;
        if (fits_integer(type, v))
            return pq_append_int(type, v, out);
        return (type == kOidFloat8) && pq_append_double(type, static_cast<double>(v), out);
    }
    case DB_ORA_FLOAT: {
        double v = 0;
        if (b.size == 8) {
            std::memcpy(&v, p, 8);
        } else if (b.size == 4) {
            float f = 0;
            std::memcpy(&f, p, 4);
            v = f;
        } else {
            return false;
        }
        return (type == kOidFloat8 || type == kOidFloat4) && std::isfinite(v) &&
               pq_append_double(type, v, out);
    }
    default:
        break;
    }
    /* written from where the value is bound, not copied first */
    if (is_binary_type(b.type) && type == kOidBytea) {
        const std::string_view v = value_view(b, p, length);
        return pq_append_bytes(type, v.data(), v.size(), out);
    }
    if (is_text_type(b.type) && pq_text_like(type)) {
        const std::string_view v = value_view(b, p, length);
        return pq_append_bytes(type, v.data(), strnlen(v.data(), v.size()), out);
    }
    if (b.object_type != 0) {
        const std::vector<uint8_t>& v = object_at(b.value, row)->bytes;
        if (type != b.object_type)
            return false;
        out->append(reinterpret_cast<const char*>(v.data()), v.size());
        return true;
    }
    if (b.type == DB_ORA_OBJECT && takes_object(type)) {
        const std::string_view v = value_view(b, p, length);
        out->append(v.data(), v.size());
        return true;
    }
    return false;
}

/* The bind slot of each of the n parameters, the statement's map of the last row when it still
 * holds: a slot bound to its parameter is that parameter's only one (a bind unbinds the
 * parameter's other slots), so the map is made again only when a bind moved. */
const std::vector<int32_t>& direct_slots(const DB_SDA* sda, int n)
{
    std::vector<int32_t>& slots = sda->statement->direct_slots;
    bool holds = static_cast<int>(slots.size()) == n;
    for (int k = 0; holds && k < n; ++k) {
        const int32_t i = slots[static_cast<size_t>(k)];
        holds = i >= 0 && i < sda->allocated_binds && sda->binds[i].parameter == k + 1;
    }
    if (holds)
        return slots;
    slots.assign(static_cast<size_t>(n), -1);
    for (int32_t i = 0; i < sda->allocated_binds; ++i) {
        const int parameter = sda->binds[i].parameter;
        if (parameter >= 1 && parameter <= n)
            slots[static_cast<size_t>(parameter - 1)] = i;
    }
    return slots;
}

/* Iteration row of the binds (0: the values bound now) as one row of the COPY input for the
 * described types, each value written straight from where it is bound: false (out as it
 * was) when one has no exact form. */
bool append_direct_row(const DB_SDA* sda, const PGresult* description, uint32_t row,
                       std::string* out)
{
    const int n = PQnparams(description);
    const std::vector<int32_t>& slots = direct_slots(sda, n);
    const size_t mark = out->size();
    db_copy_begin_row(out, n);
    for (int k = 0; k < n; ++k) {
        const int32_t slot = slots[static_cast<size_t>(k)];
        const DB_SDA_BIND* b = slot >= 0 ? &sda->binds[slot] : nullptr;
        if (b == nullptr || b->in_callback != nullptr) {
            out->resize(mark);
            return false;
        }
        const int16_t* ind = at_skip(b->indicator, row, b->indicator_skip);
        if ((ind != nullptr && *ind == -1) || b->value == nullptr) {
            db_copy_add_null(out);
            continue;
        }
        const size_t at = db_copy_begin_field(out);
        if (!append_direct(*b, row, PQparamtype(description, k), out)) {
            out->resize(mark);
            return false;
        }
        db_copy_end_field(out, at);
    }
    return true;
}

/* One parameter set as one row of the COPY input: false (out as it was) without a binary form. */
bool append_set_row(const PGresult* description, const ParamSet& set, std::string* out)
{
    const int n = PQnparams(description);
    if (static_cast<int>(set.bytes.size()) != n)
        return false;
    const size_t mark = out->size();
    db_copy_begin_row(out, n);
    for (int k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (set.null[i]) {
            db_copy_add_null(out);
            continue;
        }
        const size_t at = db_copy_begin_field(out);
        if (!append_binary(PQparamtype(description, k), set.bytes[i], set.formats[i], out)) {
            out->resize(mark);
            return false;
        }
        db_copy_end_field(out, at);
    }
    return true;
}

/* Whether the descriptor's statement copies; its COPY statement into *copy_sql. The
 * description is parsed on the first call (a failure is left for the execution to meet). */
bool statement_copies(DB_SDA* sda, std::string* copy_sql)
{
    DbSdaStatement* st = sda->statement;
    std::string table, columns;
    if (st->form.kind != DbStatementKind::kRowData || has_dynamic_binds(sda) ||
        !db_copy_target_of_insert(st->form.text, &table, &columns))
        return false;
    const PGresult* description = nullptr;
    const VX_ERROR kept = sda->context->error;
    if (db_sda_describe_result(sda, &description) != 0) {
        sda->context->error = kept;
        return false;
    }
    *copy_sql = db_copy_statement(table, columns);
    return true;
}

/* Forgets the buffered rows; a run ahead that still borrows an input takes its own copy. */
void clear_rows(DbSdaStatement* st)
{
    dbsda::BufferedRows& r = st->rows;
    r.copy_rows = 0;
    r.sets.clear();
}

void release_rows(DbSdaStatement* st)
{
    dbsda::BufferedRows& r = st->rows;
    for (std::string& in : r.input)
        pq_copy_ahead_disown(st->session, &in);
    r = dbsda::BufferedRows{};
}

/* The rows of one part, ready to go: a COPY (sql and its input) and/or parameter sets. */
struct PartRun {
    DB_SDA* sda = nullptr;
    int32_t part = 0;
    std::string copy_sql;
    const std::string* data = nullptr;
    std::string own_data; /* the input of a part of bound arrays */
    std::vector<ParamSet> own_sets;
    const std::vector<ParamSet>* sets = nullptr;
    bool owns = false; /* data and sets are the run's own (set once it has its place) */
    int64_t rows = 0;

    void settle_own()
    {
        if (!owns)
            return;
        data = own_data.empty() ? nullptr : &own_data;
        sets = own_sets.empty() ? nullptr : &own_sets;
    }
};

/* The n rows of bound arrays written straight into one COPY input: false (nothing kept) when
 * the statement does not copy or a value has no exact binary form. */
bool direct_arrays(DB_SDA* sda, int32_t n, PartRun* run)
{
    std::string sql;
    if (!statement_copies(sda, &sql))
        return false;
    const PGresult* description = sda->statement->description.get();
    std::string& in = run->own_data;
    in.clear();
    db_copy_begin(&in);
    for (int32_t i = 0; i < n; ++i)
        if (!append_direct_row(sda, description, static_cast<uint32_t>(i), &in)) {
            in.clear();
            return false;
        }
    db_copy_end(&in);
    run->copy_sql = sql;
    return true;
}

/* The run of a part of n rows of bound arrays. */
int plan_arrays(DB_SDA* sda, int32_t n, PartRun* run)
{
    run->rows = n;
    run->owns = true;
    if (direct_arrays(sda, n, run))
        return 0;
    DB_ORACLE_ERROR rec{};
    run->own_sets.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        if (const int code = param_set(sda, static_cast<uint32_t>(i),
                                       &run->own_sets[static_cast<size_t>(i)], &rec);
            code != 0)
            return fail(sda, nullptr, rec, code);
    std::string sql;
    if (statement_copies(sda, &sql) &&
        copy_input(sda->statement->description.get(), run->own_sets, &run->own_data)) {
        run->copy_sql = sql;
        run->own_sets.clear();
        return 0;
    }
    run->own_data.clear();
    return 0;
}

/* The run of a part of buffered rows: the COPY input closed by its trailer. */
void plan_buffered(DB_SDA* sda, PartRun* run)
{
    dbsda::BufferedRows& r = sda->statement->rows;
    run->rows = r.copy_rows + static_cast<int64_t>(r.sets.size());
    if (r.copy_rows > 0) {
        std::string& in = r.input[r.building];
        db_copy_end(&in);
        run->copy_sql = r.copy_sql;
        run->data = &in;
    }
    if (!r.sets.empty())
        run->sets = &r.sets;
}

int plan_parts(DB_SDA_BATCH* parts, int32_t count, std::vector<PartRun>* runs)
{
    for (int32_t i = 0; i < count; ++i) {
        DB_SDA* sda = parts[i].sda;
        if (sda == nullptr && parts[i].copy_sql != nullptr && parts[i].copy_data != nullptr &&
            !parts[i].copy_data->empty()) {
            PartRun run;
            run.part = i;
            run.copy_sql = *parts[i].copy_sql;
            run.data = parts[i].copy_data;
            runs->push_back(std::move(run));
            continue;
        }
        if (sda == nullptr || sda->statement == nullptr || parts[i].iterations == 0 ||
            (parts[i].iterations < 0 && db_sda_buffered_rows(sda) == 0))
            continue;
        PartRun run;
        run.sda = sda;
        run.part = i;
        if (parts[i].iterations > 0) {
            if (const int code = plan_arrays(sda, parts[i].iterations, &run); code != 0)
                return code;
        } else {
            plan_buffered(sda, &run);
        }
        runs->push_back(std::move(run));
    }
    for (PartRun& run : *runs)
        run.settle_own();
    return 0;
}

void drop_all(DB_SDA_BATCH* parts, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (parts[i].sda != nullptr && parts[i].sda->statement != nullptr)
            clear_rows(parts[i].sda->statement);
}

void copies_of(std::vector<PartRun>& runs, std::vector<std::string>* sqls,
               std::vector<const std::string*>* data, std::vector<PartRun*>* owners)
{
    for (PartRun& run : runs)
        if (run.data != nullptr) {
            sqls->push_back(run.copy_sql);
            data->push_back(run.data);
            owners->push_back(&run);
        }
}

/* The descriptor a failure of the run is recorded on: its own, else the first part's. */
DB_SDA* sda_of(const std::vector<PartRun>& runs, const PartRun* run)
{
    if (run != nullptr && run->sda != nullptr)
        return run->sda;
    for (const PartRun& r : runs)
        if (r.sda != nullptr)
            return r.sda;
    return nullptr;
}

void parts_done(const std::vector<PartRun>& runs)
{
    for (const PartRun& run : runs) {
        if (run.sda == nullptr)
            continue;
        executed(run.sda);
        run.sda->row_count = static_cast<int32_t>(std::min<int64_t>(run.rows, INT32_MAX));
    }
}

/* The planned runs: the COPYs in one query, then the pipelines; every buffered row is gone
 * afterwards. */
int run_prepared(DB_SDA_BATCH* parts, int32_t count, std::vector<PartRun>& runs, int32_t* failed)
{
    int code = 0;
    std::vector<std::string> sqls;
    std::vector<const std::string*> data;
    std::vector<PartRun*> owners;
    copies_of(runs, &sqls, &data, &owners);
    DB_ORACLE_ERROR rec{};
    DB_SDA* lead = sda_of(runs, nullptr);
    if (lead == nullptr)
        return VX_INVALID_POINTER;
    DbPqSession* s = session_of(lead, &rec);
    if (s == nullptr) {
        drop_all(parts, count);
        return after_failure(lead, rec, false);
    }
    if (!sqls.empty()) {
        int at = -1;
        if (pq_copy_in_all(s, sqls, data, &at, &rec) != 0) {
            PartRun* bad = owners[static_cast<size_t>(
                std::clamp<int>(at, 0, static_cast<int>(owners.size()) - 1))];
            *failed = bad->part;
            drop_all(parts, count);
            return after_failure(sda_of(runs, bad), rec, true);
        }
    }
    for (PartRun& run : runs) {
        if (run.sets == nullptr)
            continue;
        std::vector<Oid> types;
        code = param_types(run.sda, &types, &rec);
        if (code != 0) {
            db_rollback(run.sda->context);
            code = fail(run.sda, nullptr, rec, code);
        } else {
            code = execute_sets(run.sda, types, *run.sets, false);
        }
        if (code != 0) {
            *failed = run.part;
            drop_all(parts, count);
            return code;
        }
    }
    parts_done(runs);
    drop_all(parts, count);
    return 0;
}

int run_together(DB_SDA_BATCH* parts, int32_t count, int32_t* failed)
{
    std::vector<PartRun> runs;
    const int code = plan_parts(parts, count, &runs);
    if (code != 0 || runs.empty()) {
        drop_all(parts, count);
        return code;
    }
    return run_prepared(parts, count, runs, failed);
}

} // namespace

int db_sda_buffer_row(DB_SDA* sda)
{
    if (sda == nullptr || sda->statement == nullptr)
        return DB_SDA_INVALID_HANDLE;
    return db_guard([&]() -> int {
        DbSdaStatement* st = sda->statement;
        dbsda::BufferedRows& r = st->rows;
        if (!r.decided) {
            r.copies = statement_copies(sda, &r.copy_sql);
            r.decided = true;
        }
        const PGresult* description = st->description.get();
        if (r.copies && r.copy_rows == 0 && r.sets.empty()) {
            std::string& in = r.input[r.building];
            pq_copy_ahead_disown(st->session, &in);
            in.clear();
            db_copy_begin(&in);
        }
        std::string& in = r.input[r.building];
        if (r.copies && append_direct_row(sda, description, 0, &in)) {
            ++r.copy_rows;
            return 0;
        }
        DB_ORACLE_ERROR rec{};
        ParamSet set;
        if (const int code = param_set(sda, 0, &set, &rec); code != 0)
            return fail(sda, nullptr, rec, code);
        if (r.copies && append_set_row(description, set, &in)) {
            ++r.copy_rows;
            return 0;
        }
        r.sets.push_back(std::move(set));
        return 0;
    });
}

int32_t db_sda_buffered_rows(const DB_SDA* sda)
{
    if (sda == nullptr || sda->statement == nullptr)
        return 0;
    const dbsda::BufferedRows& r = sda->statement->rows;
    return r.copy_rows + static_cast<int32_t>(r.sets.size());
}

void db_sda_drop_buffered(DB_SDA* sda)
{
    if (sda != nullptr && sda->statement != nullptr)
        clear_rows(sda->statement);
}

int db_sda_execute_together(DB_SDA_BATCH* parts, int32_t count, int32_t* failed)
{
    int32_t ignored = -1;
    int32_t* at = failed != nullptr ? failed : &ignored;
    *at = -1;
    if (parts == nullptr || count <= 0)
        return 0;
    return db_guard([&]() -> int { return run_together(parts, count, at); });
}

namespace {

/* Sends the runs' COPYs ahead when every run copies: true when they went. */
bool send_ahead(DB_SDA_BATCH* parts, int32_t count, std::vector<PartRun>& runs)
{
    for (const PartRun& run : runs)
        if (run.sets != nullptr)
            return false;
    std::vector<std::string> sqls;
    std::vector<const std::string*> data;
    std::vector<PartRun*> owners;
    copies_of(runs, &sqls, &data, &owners);
    DB_SDA* lead = sda_of(runs, nullptr);
    if (lead == nullptr || lead != parts[0].sda)
        return false; /* the first part leads: its collect reads the outcome */
    DbSdaStatement* st = lead->statement;
    if (st->session == nullptr || !st->rows.ahead_parts.empty() ||
        !pq_copy_in_all_ahead(st->session, sqls, data, st))
        return false;
    for (PartRun& run : runs) {
        /* inputs the caller does not keep go with the run */
        if (run.owns || run.sda == nullptr)
            pq_copy_ahead_disown(st->session, run.data);
        st->rows.ahead_parts.emplace_back(run.sda, run.part);
        if (run.sda != nullptr)
            run.sda->row_count = static_cast<int32_t>(std::min<int64_t>(run.rows, INT32_MAX));
    }
    /* the descriptors build their next rows in their other input */
    for (int32_t i = 0; i < count; ++i)
        if (parts[i].sda != nullptr && parts[i].sda->statement != nullptr) {
            dbsda::BufferedRows& r = parts[i].sda->statement->rows;
            if (r.copy_rows > 0)
                r.building = 1 - r.building;
            clear_rows(parts[i].sda->statement);
        }
    return true;
}

} // namespace

int db_sda_execute_together_ahead(DB_SDA_BATCH* parts, int32_t count, int32_t* sent,
                                  int32_t* failed)
{
    int32_t ignored = -1;
    int32_t* at = failed != nullptr ? failed : &ignored;
    *at = -1;
    *sent = 0;
    if (parts == nullptr || count <= 0)
        return 0;
    return db_guard([&]() -> int {
        std::vector<PartRun> runs;
        if (const int code = plan_parts(parts, count, &runs); code != 0) {
            drop_all(parts, count);
            return code;
        }
        if (runs.empty())
            return 0;
        if (send_ahead(parts, count, runs)) {
            *sent = 1;
            return 0;
        }
        /* not sent: the buffered inputs are closed by their trailers, so these plans run */
        return run_prepared(parts, count, runs, at);
    });
}

void db_sda_advance_together(DB_CONTEXT* ctx)
{
    if (DbPqSession* s = db_ctx_session(ctx); s != nullptr)
        pq_copy_ahead_advance(s);
}

int db_sda_collect_together(DB_SDA* lead, int32_t* failed)
{
    int32_t ignored = -1;
    int32_t* at = failed != nullptr ? failed : &ignored;
    *at = -1;
    if (lead == nullptr || lead->statement == nullptr || lead->statement->rows.ahead_parts.empty())
        return 0;
    return db_guard([&]() -> int {
        DbSdaStatement* st = lead->statement;
        std::vector<std::pair<DB_SDA*, int32_t>> parts = std::move(st->rows.ahead_parts);
        st->rows.ahead_parts.clear();
        int index = -1, code = 0;
        DB_ORACLE_ERROR rec{};
        if (st->session == nullptr ||
            !pq_copy_ahead_collect(st->session, st, &index, &rec, &code) || code == 0) {
            for (const auto& part : parts)
                if (part.first != nullptr)
                    executed(part.first);
            return 0;
        }
        const auto& bad_part = parts[static_cast<size_t>(
            std::clamp<int>(index, 0, static_cast<int>(parts.size()) - 1))];
        DB_SDA* bad = bad_part.first != nullptr ? bad_part.first : lead;
        *at = bad_part.second;
        for (const auto& part : parts)
            if (part.first != nullptr && part.first->statement != nullptr)
                clear_rows(part.first->statement);
        return after_failure(bad, rec, true);
    });
}
