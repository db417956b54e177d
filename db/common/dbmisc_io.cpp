/*
 * db/common/dbmisc_io.cpp
 *    The DBMS error of a failed libpq call read out of libpq: the fields of the failed result,
 *    else the connection's message and the SQLSTATE its verbose text carries. What they mean
 *    (native number, result code) is the library's db_pq_error_to_dbms.
 */
#include "db/common/dbmisc_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vx_codes.h"

namespace {

bool is_sqlstate_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

} // namespace

DB_DBMS_ERROR db_no_dbms_error()
{
    DB_DBMS_ERROR rec;
    rec.native = 0;
    rec.text[0] = '\0';
    return rec;
}

DB_DBMS_ERROR db_layer_dbms_error(int32_t native, const char* text)
{
    DB_DBMS_ERROR rec;
    rec.native = native;
    std::snprintf(rec.text, sizeof rec.text, "%s", text != nullptr ? text : "");
    return rec;
}

void db_sqlstate_from_verbose_text(const char* text, char state[6])
{
    state[0] = '\0';
    if (text == nullptr)
        return;
    /* Verbose messages read "<SEVERITY>:  <SQLSTATE>: <message>"; the severity word may be
     * translated, the layout of the code is not. */
    for (const char* p = std::strstr(text, ":  "); p != nullptr; p = std::strstr(p + 1, ":  ")) {
        const char* code = p + 3;
        bool ok = true;
        for (int i = 0; i < 5 && ok; ++i)
            ok = is_sqlstate_char(code[i]);
        if (ok && code[5] == ':') {
            std::memcpy(state, code, 5);
            state[5] = '\0';
            return;
        }
    }
}

int db_get_dbms_error(const PGresult* res, const PGconn* conn, DB_DBMS_ERROR* rec)
{
    rec->native = 0;
    rec->text[0] = '\0';
    if (res != nullptr && PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) != nullptr) {
        return db_pq_error_to_dbms(PQresultErrorField(res, PG_DIAG_SQLSTATE),
                                   PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY),
                                   PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL), rec);
    }
    const char* message = res != nullptr ? PQresultErrorMessage(res) : "";
    if (*message == '\0' && conn != nullptr)
        message = PQerrorMessage(conn);
    if (*message == '\0')
        return VX_OUT_OF_SVMEM; /* libpq made no result and left no message */
    char state[6];
    db_sqlstate_from_verbose_text(message, state);
    if (state[0] == '\0' && conn != nullptr && PQstatus(conn) == CONNECTION_BAD)
        std::strcpy(state, "08006"); /* connection_failure */
    return db_pq_error_to_dbms(state, message, nullptr, rec);
}

int db_obsolete(const char* name)
{
    std::fprintf(stderr, "Obsolete function %s() called!", name);
    return VX_OPERATION_FAILED;
}

int db_id_array(const std::vector<int32_t>& ids, int32_t** out, int32_t* count)
{
    *out = nullptr;
    *count = 0;
    if (ids.empty())
        return 0;
    *out = static_cast<int32_t*>(std::malloc(ids.size() * sizeof(int32_t)));
    if (*out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(*out, ids.data(), ids.size() * sizeof(int32_t));
    *count = static_cast<int32_t>(ids.size());
    return 0;
}
