/*
 * db/oracle/dbmisc_io.cpp
 *    Errors, context accessors, names and dates of the second database library.
 *
 * INTERFACE ROUTINES
 *    See dbmisc_io.h.
 *
 * NOTES
 *    The SQLSTATE table below is the only place of this library that knows PostgreSQL's
 *    SQLSTATEs; the error map the only one that knows which numbers have a result code.
 */
#include "db/oracle/dbmisc_io.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/codepage.h"
#include "common/str.h"
#include "common/zylmisc.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"

namespace {

struct StateNumber {
    const char* state;
    int32_t number;
};

/* PostgreSQL's SQLSTATEs and the second DBMS's numbers that the library's callers test. */
constexpr StateNumber kStateTable[] = {
    {"42P01", DB_ORA_TABLE_NOT_FOUND},
    {"42703", DB_ORA_COLUMN_NOT_FOUND},
    {"42601", DB_ORA_SYNTAX},
    {"42P07", DB_ORA_NAME_IN_USE},
    {"42710", DB_ORA_NAME_IN_USE},
    {"42501", DB_ORA_PRIVILEGES},
    {"23505", DB_ORA_UNIQUE_VIOLATED},
    {"55P03", DB_ORA_RESOURCE_BUSY},
    {"42701", DB_ORA_DUPLICATE_COLUMN},
    {"23502", DB_ORA_NOT_NULL_UPDATE},
    {"08006", DB_ORA_CONNECTION_LOST},
    {"08003", DB_ORA_CONNECTION_LOST},
    {"08000", DB_ORA_CONNECTION_LOST},
    {"08P01", DB_ORA_CONNECTION_LOST},
    {"57P01", DB_ORA_CONNECTION_LOST},
    {"57P03", 1033},
    {"08001", DB_ORA_NOT_AVAILABLE},
    {"08004", DB_ORA_NOT_AVAILABLE},
    {"28P01", DB_ORA_LOGIN_DENIED},
    {"28000", DB_ORA_LOGIN_DENIED},
    {"3D000", 12514},
    {"57014", DB_ORA_CANCELLED},
    {"25001", DB_ORA_TRANSACTION_BEGUN},
    {"25P02", DB_ORA_TRANSACTION_ABORTED},
    {"2BP01", DB_ORA_TABLE_NOT_EMPTY},
    {"22012", DB_ORA_DIVIDE_BY_ZERO},
    {"22003", DB_ORA_NUMBER_OVERFLOW},
    {"22P02", DB_ORA_INVALID_NUMBER},
    {"22007", 1841},
    {"22008", 1841},
    {"22001", DB_ORA_VALUE_TOO_LARGE},
    {"23503", DB_ORA_PARENT_NOT_FOUND},
    {"23514", 2290},
    {"40P01", DB_ORA_DEADLOCK},
    {"40001", DB_ORA_SERIALIZE},
    {"42883", 6550},
    {"3F000", DB_ORA_TABLE_NOT_FOUND}, /* the owner missing: its object is (a package's too) */
    {"42804", 932},
    {"42846", 932},
    {"42P02", 1008},
    {"0A000", DB_ORA_RESULT_CHANGED},
    {"53100", 1653},
    {"53200", 4030},
    {"P0001", 6510},
    {"XX000", DB_ORA_INTERNAL},
};

/* 42704 (an object missing): the kind of object the message names decides the number, as the
 * second DBMS has one per kind. PostgreSQL writes the kind first ('index "x" does not
 * exist'); the sessions keep its messages in English. */
int32_t undefined_object_number(const char* message)
{
    if (message == nullptr)
        return DB_ORA_OBJECT_NOT_FOUND;
    const char* p = message;
    if (std::strncmp(p, "PostgreSQL: ", 12) == 0)
        p += 12;
    if (std::strncmp(p, "index ", 6) == 0)
        return DB_ORA_NAME_NOT_FOUND;
    if (std::strncmp(p, "constraint ", 11) == 0)
        return DB_ORA_TABLE_NOT_EMPTY;
    if (std::strncmp(p, "trigger ", 8) == 0)
        return DB_ORA_OBJECT_NOT_FOUND;
    if (std::strstr(p, "synonym") != nullptr)
        return DB_ORA_NAME_NOT_FOUND;
    return DB_ORA_OBJECT_NOT_FOUND;
}

/* The packages' refusals: ZY001 to ZY998, and ZYA00 to ZYA99 for the codes from -1000. */
int32_t refusal_number(const char* state)
{
    if (state[0] != 'Z' || state[1] != 'Y')
        return 0;
    if (state[2] == 'A') {
        if (!std::isdigit(static_cast<unsigned char>(state[3])) ||
            !std::isdigit(static_cast<unsigned char>(state[4])))
            return 0;
        return DB_ORA_USER_WARNING_FIRST + (state[3] - '0') * 10 + (state[4] - '0');
    }
    int32_t n = 0;
    for (int i = 2; i < 5; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(state[i])))
            return 0;
        n = n * 10 + (state[i] - '0');
    }
    return n >= 1 && n <= 998 ? 20000 + n : 0;
}

void copy_text(char* dst, size_t size, const char* src)
{
    if (size == 0)
        return;
    std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

void record_in(VX_ERROR* err, const DB_ORACLE_ERROR& rec)
{
    VXS_print_debug(stderr, "ZYL_Oracle Error: %d\n%s\n", rec.native, rec.text);
    err->zyl_error = VX_DBMS_ERROR;
    err->ext_error = rec.native;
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

/* A DATE's broken-down fields after a check of their ranges; false when one is outside. */
struct DateFields {
    int year, month, day, hour, minute, second;
};

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

bool fields_valid(const DateFields& f)
{
    return f.year >= 1 && f.year <= 9999 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= days_in_month(f.year, f.month) && f.hour >= 0 && f.hour <= 23 &&
           f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

DateFields fields_of(const uint8_t d[DB_ORACLE_DATE_SIZE])
{
    return {(d[0] - 100) * 100 + (d[1] - 100), d[2], d[3], d[4] - 1, d[5] - 1, d[6] - 1};
}

void date_of(const DateFields& f, uint8_t d[DB_ORACLE_DATE_SIZE])
{
    d[0] = static_cast<uint8_t>(f.year / 100 + 100);
    d[1] = static_cast<uint8_t>(f.year % 100 + 100);
    d[2] = static_cast<uint8_t>(f.month);
    d[3] = static_cast<uint8_t>(f.day);
    d[4] = static_cast<uint8_t>(f.hour + 1);
    d[5] = static_cast<uint8_t>(f.minute + 1);
    d[6] = static_cast<uint8_t>(f.second + 1);
}

/* Days from 0001-01-01 (proleptic Gregorian) to the first of January of year y. */
int64_t days_before_year(int64_t y)
{
    const int64_t p = y - 1;
    return p * 365 + p / 4 - p / 100 + p / 400;
}

} // namespace

/* ---- errors ---- */

int32_t db_map_pg_sqlstate(const char* sqlstate, const char* message)
{
    if (sqlstate == nullptr || std::strlen(sqlstate) != 5)
        return DB_ORA_INTERNAL;
    if (std::strcmp(sqlstate, "42704") == 0)
        return undefined_object_number(message);
    if (const int32_t refusal = refusal_number(sqlstate); refusal != 0)
        return refusal;
    for (const StateNumber& e : kStateTable)
        if (std::strcmp(e.state, sqlstate) == 0)
            return e.number;
    return DB_ORA_INTERNAL;
}

int db_map_oracle_error(int32_t native)
{
    switch (native) {
    case DB_ORA_COLUMN_NOT_FOUND:
        return VX_COLUMN_NOT_FOUND; /* -38 */
    case DB_ORA_SYNTAX:
        return VX_INVALID_SQL; /* -42 */
    case DB_ORA_TABLE_NOT_FOUND:
    case DB_ORA_SEQUENCE_NOT_FOUND:
        return VX_TABLE_NOT_FOUND; /* -37 */
    case DB_ORA_NAME_IN_USE:
    case 8002:
        return VX_TABLE_EXISTS; /* -62 */
    case DB_ORA_PRIVILEGES:
        return VX_NO_PERMISSIONS; /* -25 */
    case DB_ORA_TRANSACTION_BEGUN:
        return VX_TRANS_IN_PROGRESS; /* -68 */
    case DB_ORA_RASTER_ID_REFUSED:
        /* the raster column trigger fires under plain statements as well as package calls,
         * and answers as a package's refusal of that number does */
        return VX_NO_ACCESS; /* -15 */
    default:
        return VX_DBMS_ERROR; /* -51 */
    }
}

int db_pq_error_to_dbms(const char* pg_sqlstate, const char* message, const char* detail,
                        DB_DBMS_ERROR* rec)
{
    const char* state = pg_sqlstate != nullptr && *pg_sqlstate != '\0' ? pg_sqlstate : "XX000";
    rec->native = db_map_pg_sqlstate(state, message);
    std::string text = "PostgreSQL: ";
    text += message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (detail != nullptr && *detail != '\0') {
        text += ": ";
        text += detail;
    }
    text += " (SQLSTATE ";
    text += state;
    text += ")";
    copy_text(rec->text, sizeof rec->text, text.c_str());
    return db_map_oracle_error(rec->native);
}

void db_ctx_set_dbms_error(DB_CONTEXT* ctx, DB_ORACLE_ERROR rec)
{
    if (ctx != nullptr)
        record_in(&ctx->error, rec);
    else
        VXS_print_debug(stderr, "ZYL_Oracle Error: %d\n%s\n", rec.native, rec.text);
}

void db_stream_set_dbms_error(DB_STREAM* stream, DB_ORACLE_ERROR rec)
{
    if (stream != nullptr)
        record_in(&stream->error, rec);
    else
        VXS_print_debug(stderr, "ZYL_Oracle Error: %d\n%s\n", rec.native, rec.text);
}

void db_set_dbms_error(DB_CONTEXT* ctx, DB_STREAM* stream, const DB_ORACLE_ERROR& rec)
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
    std::snprintf(msg + used, sizeof ctx->error.err_msg1 - used, "(%s)", text);
    return 0;
}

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
    VX_ERROR out{};
    if (ctx != nullptr)
        out = ctx->error;
    return out;
}

VX_ERROR DB_stream_get_xerr(DB_STREAM* stream)
{
    VX_ERROR out{};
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

void db_debug(const char* format, ...)
{
    if (!VXS_verbose())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

/* ---- context accessors ---- */

void db_ctx_set_layers_fetch_ready(DB_CONTEXT* ctx, int32_t flag)
{
    ctx->layers_fetch_ready = flag;
}

int32_t db_ctx_get_layers_fetch_ready(DB_CONTEXT* ctx)
{
    return ctx->layers_fetch_ready;
}

void db_ctx_set_coordref_ready(DB_CONTEXT* ctx, int32_t flag)
{
    ctx->coordref_ready = flag;
}

int32_t db_ctx_get_coordref_ready(DB_CONTEXT* ctx)
{
    return ctx->coordref_ready;
}

void db_ctx_set_access_stmt_ready(DB_CONTEXT* ctx, int32_t flag)
{
    ctx->access_stmt_ready = flag;
}

int32_t db_ctx_get_access_stmt_ready(DB_CONTEXT* ctx)
{
    return ctx->access_stmt_ready;
}

int db_ctx_get_layer_cache(DB_CONTEXT* ctx, LAYER_CACHE** out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    *out = &ctx->layer_cache;
    return 0;
}

int32_t db_ctx_lookup_registration(DB_CONTEXT* ctx, const char* table, REGISTRATION* out)
{
    if (!db_ctx_has_server(ctx) || ctx->callbacks.registration_find_by_name == nullptr)
        return VX_TABLE_NOT_REGISTERED; /* -220 */
    return ctx->callbacks.registration_find_by_name(ctx->callbacks.server_connection, table, out);
}

void db_ctx_free_layer_buffers(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    for (void*& buffer : ctx->layer_buffers) {
        std::free(buffer);
        buffer = nullptr;
    }
}

const char* db_stream_get_user_name(DB_STREAM* stream)
{
    return stream != nullptr ? stream->user_name : nullptr;
}

void db_stream_set_layer_info(DB_STREAM* stream, LAYER* layer)
{
    if (stream != nullptr)
        stream->layer = layer;
}

LAYER* db_stream_get_layer_info(DB_STREAM* stream)
{
    return stream != nullptr ? stream->layer : nullptr;
}

/* ---- names ---- */

void db_upper_name(DB_CONTEXT* ctx, char* name, int32_t capacity)
{
    if (name == nullptr || capacity <= 0)
        return;
    const CODEPAGE_HANDLE* h = ctx != nullptr ? ctx->callbacks.codepage : nullptr;
    const bool converts = h != nullptr && h->convert != 0;
    if (converts && h->native.kind == CODEPAGE_SINGLE_BYTE) {
        /* the letters of the database's single-byte code page are known there only */
        CODEPAGE_tonative(name, capacity, h);
        VXS_ToUpper(name, &h->native);
        CODEPAGE_tocpg(name, capacity, h);
        return;
    }
    const CODEPAGE* cp = nullptr;
    if (h != nullptr)
        cp = converts ? &h->client : &h->native;
    VXS_ToUpper(name, cp);
}

/* ---- dates ---- */

void db_oracle_date_to_tm(const uint8_t date[DB_ORACLE_DATE_SIZE], struct tm* out)
{
    *out = tm{};
    const int year = (date[0] - 100) * 100 + (date[1] - 100);
    out->tm_year = year - 1900;
    out->tm_mon = date[2] - 1;
    out->tm_mday = date[3];
    out->tm_hour = date[4] - 1;
    out->tm_min = date[5] - 1;
    out->tm_sec = date[6] - 1;
    out->tm_isdst = -1;
    out->tm_wday = VXS_get_day_of_week(date[2], date[3], year);
    /* tm_yday counts from 0, as every reader of a struct tm takes it; the day-of-year count
     * starts at 1 */
    out->tm_yday = VXS_get_day_of_year(date[2], date[3], year) - 1;
}

void db_tm_to_oracle_date(const struct tm* in, uint8_t date[DB_ORACLE_DATE_SIZE])
{
    /* 64-bit arithmetic: a year beyond int's reach of tm_year + 1900 cannot wrap */
    const int64_t y = static_cast<int64_t>(in->tm_year) + 1900;
    date[0] = static_cast<uint8_t>(y / 100 + 100);
    date[1] = static_cast<uint8_t>(y % 100 + 100);
    date[2] = static_cast<uint8_t>(in->tm_mon + 1);
    date[3] = static_cast<uint8_t>(in->tm_mday);
    date[4] = static_cast<uint8_t>(in->tm_hour + 1);
    date[5] = static_cast<uint8_t>(in->tm_min + 1);
    date[6] = static_cast<uint8_t>(in->tm_sec + 1);
}

int db_oracle_date_check(const uint8_t date[DB_ORACLE_DATE_SIZE])
{
    if (date[0] < 100 || date[1] < 100 || date[1] > 199)
        return VX_INVALID_PARAM_VALUE;
    return fields_valid(fields_of(date)) ? 0 : VX_INVALID_PARAM_VALUE;
}

int db_oracle_date_to_text(const uint8_t date[DB_ORACLE_DATE_SIZE], std::string* out)
{
    out->clear();
    if (db_oracle_date_check(date) != 0)
        return VX_INVALID_PARAM_VALUE;
    const DateFields f = fields_of(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    *out = text;
    return 0;
}

int db_oracle_date_from_text(const char* text, uint8_t date[DB_ORACLE_DATE_SIZE])
{
    DateFields f{};
    double seconds = 0;
    if (text == nullptr || std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%lf", &f.year, &f.month, &f.day,
                                       &f.hour, &f.minute, &seconds) != 6)
        return VX_INVALID_PARAM_VALUE;
    if (std::strstr(text, " BC") != nullptr || seconds < 0 || seconds >= 60)
        return VX_INVALID_PARAM_VALUE;
    f.second = static_cast<int>(seconds);
    if (!fields_valid(f))
        return VX_INVALID_PARAM_VALUE;
    date_of(f, date);
    return 0;
}

int db_oracle_date_from_micros(int64_t micros, uint8_t date[DB_ORACLE_DATE_SIZE])
{
    constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;
    /* days from 0001-01-01 to PostgreSQL's epoch, 2000-01-01 */
    const int64_t epoch_days = days_before_year(2000);
    int64_t day = micros / kMicrosPerDay;
    int64_t rest = micros % kMicrosPerDay;
    if (rest < 0) {
        rest += kMicrosPerDay;
        --day;
    }
    day += epoch_days;
    if (day < 0 || day >= days_before_year(10000))
        return VX_INVALID_PARAM_VALUE;
    int64_t year = day / 366 + 1;
    while (days_before_year(year + 1) <= day)
        ++year;
    int64_t in_year = day - days_before_year(year);
    DateFields f{};
    f.year = static_cast<int>(year);
    f.month = 1;
    while (in_year >= days_in_month(f.year, f.month)) {
        in_year -= days_in_month(f.year, f.month);
        ++f.month;
    }
    f.day = static_cast<int>(in_year) + 1;
    const int64_t secs = rest / 1000000;
    f.hour = static_cast<int>(secs / 3600);
    f.minute = static_cast<int>(secs / 60 % 60);
    f.second = static_cast<int>(secs % 60);
    date_of(f, date);
    return 0;
}
