/*
 * server/svr_funcs.cpp
 *    Connection-level workers and the database layer's callbacks into the server.
 *
 * INTERFACE ROUTINES
 *    S_layer_time_last_modified, S_layer_get_fid_range, S_pinfo_get_own, S_pinfo_get,
 *    S_invalidate_caches, S_connection_get_error_string
 */
#include "server/svr_funcs.h"

#include <string>

#include "common/bitmap.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/shared.h"
#include "server/svr_buf.h"
#include "vx_codes.h"

namespace {

SVR_CONNECTION* connection_of(void* server)
{
    return static_cast<SVR_CONNECTION*>(server);
}

// A null out-argument is refused before anything is read. Otherwise *out is set on every path, so
// a null connection, a connection without shared state and an unknown id all leave it null with
// -1.
int32_t find_pinfo(SVR_CONNECTION* conn, int32_t id, SM_PINFO** out)
{
    if (out == nullptr)
        return VX_INVALID_PARAM_VALUE;
    *out = conn != nullptr && conn->shared != nullptr ? SM_pinfo_find(conn->shared, id) : nullptr;
    return *out != nullptr ? 0 : VX_OPERATION_FAILED;
}

// Joins the lines of a catalogue entry: a newline followed by "+" continues the line; the last
// piece ends at its first newline.
std::string join_entry(const char* begin, const char* end)
{
    // Pieces before the last keep any newline that is not followed by "+"; only the last piece is
    // cut at its first one. For example "a\nb\n+c\nd" gives "a\nb" and then "c", joined as
    // "a\nbc".
    std::string joined;
    const char* p = begin;
    while (p < end) {
        const char* piece_end = p;
        // The bound on piece_end + 1 keeps the look-ahead inside the entry when its last character
        // is a newline.
        while (piece_end < end && !(piece_end[0] == '\n' && piece_end + 1 < end &&
                                    piece_end[1] == '+'))
            ++piece_end;
        if (piece_end >= end) {
            const char* cut = p;
            while (cut < end && *cut != '\n')
                ++cut;
            joined.append(p, cut);
            break;
        }
        joined.append(p, piece_end);
        // Steps over both the newline and the "+". An entry that ends in this pair leaves p at
        // end, which finishes the loop.
        p = piece_end + 2;
    }
    return joined;
}

// The checks DBTUNE import and export begin with.
int32_t dbtune_allowed(SVR_CONNECTION* conn)
{
    // The read-only answer comes before the administrator check, so such a connection gets its own
    // code whoever the user is.
    if (conn->read_only)
        return conn->read_only_code;
    return DB_instance_user_is_zyl_admin(conn->ctx, conn->user_name) == 1 ? 0 : VX_NO_PERMISSIONS;
}

}  // namespace

int32_t S_layer_time_last_modified(void* server, int32_t layer_id)
{
    // Needs a connection with shared state: neither pointer is checked here, unlike in the
    // process-information callbacks.
    SVR_CONNECTION* conn = connection_of(server);
    return SM_layer_get_time_last_modified(conn->shared, layer_id);
}

int32_t S_layer_get_fid_range(void* server, int32_t layer_id, int32_t count)
{
    SVR_CONNECTION* conn = connection_of(server);
    return SM_layer_get_fid_range(conn->shared, layer_id, count);
}

int32_t S_pinfo_get_own(void* server, SM_PINFO** out)
{
    SVR_CONNECTION* conn = connection_of(server);
    return find_pinfo(conn, conn != nullptr ? conn->pinfo_id : 0, out);
}

int32_t S_pinfo_get(void* server, int32_t connection_id, SM_PINFO** out)
{
    return find_pinfo(connection_of(server), connection_id, out);
}

void S_invalidate_caches(void* server)
{
    SVR_CONNECTION* conn = connection_of(server);
    for (SVR_STREAM* s = conn != nullptr ? conn->streams : nullptr; s != nullptr; s = s->next) {
        // The pointer is cleared with the bitmap, so nothing reaches the freed bitmap through the
        // stream and a repeated call finds null.
        VXS_Bitmap_Destroy(s->state_bitmap);
        s->state_bitmap = nullptr;
    }
}

int32_t S_connection_get_error_string(const SVR_CONNECTION* conn, int32_t code, char* text)
{
    const MESSAGE_CATALOG& c = conn->catalog;
    if (c.text == nullptr)
        return VX_NO_LOCALIZED_MESSAGES;
    // Codes down to -999 index the error table by their absolute value, lower ones the warning
    // table from -1000 on: -66 is error entry 66, -1011 is warning entry 11. Positive codes give a
    // negative index and are refused below.
    char** table = code < -999 ? c.warnings : c.errors;
    // Widened before the negation, because the smallest 32-bit value has no positive counterpart
    // in 32 bits.
    const int64_t index = code < -999 ? -static_cast<int64_t>(code) - 1000 : -static_cast<int64_t>(code);
    const int32_t count = code < -999 ? c.warning_count : c.error_count;
    if (table == nullptr || index < 0 || index >= count)
        return VX_INVALID_PARAM_VALUE;
    // An entry ends where the next one starts, so the table must hold one pointer more than its
    // count.
    const std::string joined = join_entry(table[index], table[index + 1]);
    std::snprintf(text, SVR_ERROR_TEXT_SIZE, "%s", joined.c_str());
    return 0;
}

int32_t S_connection_import_dbtune(SVR_CONNECTION* conn, const char* file, VX_DBTUNE_ENTRY* entry)
{
    *entry = VX_DBTUNE_ENTRY{};
    int32_t rc = dbtune_allowed(conn);
    if (rc != 0)
        return rc;
    DB_DBTUNE_ROW row{};
    rc = DB_instance_import_dbtune(conn->ctx, file, &row);
    if (rc != 0) {
        // On failure the row says where the import stopped. A refused permission returns earlier
        // and leaves the entry empty.
        std::snprintf(entry->keyword, sizeof entry->keyword, "%s", row.keyword);
        std::snprintf(entry->parameter_name, sizeof entry->parameter_name, "%s",
                      row.parameter_name);
        std::snprintf(entry->config_string, sizeof entry->config_string, "%.31s",
                      row.config_string);
        svr_log(conn, "Error: Importing data from \"%s\" file to DBTUNE Table\n", file);
        svr_log(conn, "Error: %d\n", rc);
    }
    return rc;
}

int32_t S_connection_export_dbtune(SVR_CONNECTION* conn, const char* file)
{
    int32_t rc = dbtune_allowed(conn);
    if (rc != 0)
        return rc;
    rc = DB_instance_export_dbtune(conn->ctx, file);
    if (rc != 0) {
        svr_log(conn, "Error: Exporting data from DBTUNE Table to \"%s\" file\n", file);
        svr_log(conn, "Error: %d\n", rc);
    }
    return rc;
}
