/*
 * server/svr_dbms.cpp
 *    DBMS information and connection service commands.
 *
 * INTERFACE ROUTINES
 *    see svr_dbms.h
 *
 * NOTES
 *    The lists of the database layer are malloc'd arrays of malloc'd strings; each entry point
 *    frees what it sent.
 */
#include "server/svr_dbms.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "server/svr_buf.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_funcs.h"
#include "vx_codes.h"

namespace {

// Upper bound on the count a client may announce: 1 << 20 is 1,048,576 ids, so the array allocated
// in SV_application_ids_set stays at or below 4 MiB.
constexpr int32_t kMaxApplicationIds = 1 << 20;

// Releases a list in the form the database layer hands out: first the count strings, then the
// array that holds them. The count must therefore be the one that came with the list.
void free_list(int32_t count, char** list)
{
    // A null list may come with any count, so it is tested before the loop indexes it.
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(list[i]);
    std::free(list);
}

// The plain leading value, the count and the strings (167, 203).
int32_t send_plain_list(SVR_CONNECTION* conn, int32_t rc, int32_t count, char** list)
{
    CHANLSYS* ch = conn->channel;
    // The count goes out before the strings, so it has to match what follows. Without a list it is
    // forced to 0, otherwise the client would wait for strings that never come.
    if (list == nullptr)
        count = 0;
    int32_t sent = CH_write_long(ch, rc) == 0 && CH_write_long(ch, count) == 0 ? 0 : -1;
    // The first failed write ends the loop, and the list is still freed below. This function owns
    // the list on every path, so a caller must not touch it afterwards.
    for (int32_t i = 0; sent == 0 && i < count; ++i)
        sent = CH_write_string(ch, list[i]);
    free_list(count, list);
    return sent == 0 ? rc : VX_NETWORK_IO_ERROR;
}

// The reply has no code in front of it, so a failed lookup can only show itself as an empty name.
// The lookup's own code is dropped: the result tells only whether the write succeeded.
int32_t send_name(SVR_CONNECTION* conn, int rc, const char* name)
{
    return CH_write_string(conn->channel, rc == 0 ? name : "") == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Answers a failed argument read: -12 for a value that could not be allocated, else -10.
int32_t answer_failed_read(SVR_CONNECTION* conn, int32_t read_rc)
{
    // Unlike S_argument_failed, this answers the client in both cases and leaves the connection
    // open; the command loop goes on to the next command.
    const int32_t rc = read_rc == -999 ? VX_OUT_OF_SVMEM : VX_NETWORK_IO_ERROR;
    S_write_return_code(conn, rc);
    return rc;
}

} // namespace

// Takes no connection, because both values come from process-wide calls of the database layer.
int32_t S_connection_get_dbms_info(int32_t* kind, int32_t* properties)
{
    *kind = DB_dbms_get_id();
    *properties = DB_dbms_get_properties();
    return 0;
}

// Command 165: reads a table, a column and an attribute number, lets the database layer resolve
// the name and replies with the code, followed by the name only on success.
int32_t SV_layer_shape_attr_name_resolve(SVR_CONNECTION* conn)
{
    char table[SVR_TEXT_SIZE] = "";
    char column[SVR_TEXT_SIZE] = "";
    int32_t attribute = 0;
    CHANLSYS* ch = conn->channel;
    if (CH_read_string(ch, table, sizeof table) != 0 ||
        CH_read_string(ch, column, sizeof column) != 0 || CH_read_long(ch, &attribute) != 0)
        return answer_failed_read(conn, -1);
    char name[SVR_TEXT_SIZE] = "";
    const int32_t rc = DB_dbms_shape_attr_name_resolve(conn->ctx, table, column, attribute, name);
    if (S_write_return_code(conn, rc) != 0 || rc != 0)
        return rc; /* a refusal is the code alone */
    return CH_write_dynamic_string(conn->channel, name) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Command 166: both arguments are read before the read-only state or the stream id is looked at,
// so that a refused command leaves nothing unread on the channel to be mistaken for the next
// command code.
int32_t SV_update_sdodim_table(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    char* description = nullptr;
    CHANLSYS* ch = conn->channel;
    if (CH_read_long(ch, &id) != 0)
        return answer_failed_read(conn, -1);
    const int32_t read = CH_read_dynamic_string(ch, &description);
    // The description may have been allocated before the read failed, so it is freed here too;
    // freeing a null pointer does nothing.
    if (read != 0) {
        std::free(description);
        return answer_failed_read(conn, read);
    }
    // The checks run in sequence on one code: a read-only connection is refused with its own code,
    // then an unknown stream with the lookup's code, and only then is the table updated.
    int32_t rc = conn->read_only ? conn->read_only_code : 0;
    SVR_STREAM* stream = nullptr;
    if (rc == 0 && (rc = S_stream_find(id, conn, &stream)) == 0) {
        S_stream_clear_error(stream);
        /* the description names the layer's table whose dimension rows are widened */
        rc = DB_update_sdodim_table(stream->db_stream, description != nullptr ? description : "");
    }
    std::free(description);
    S_write_return_code(conn, rc);
    return rc;
}

// Command 215: imports the named file. The entry is zeroed at the start, so its three texts are
// valid empty strings even when the file name could not be read and the import never ran.
int32_t SV_dbtune_import(SVR_CONNECTION* conn)
{
    char file[SVR_TEXT_SIZE] = "";
    VX_DBTUNE_ENTRY entry{};
    const int32_t rc = CH_read_string(conn->channel, file, sizeof file) != 0
                           ? VX_NETWORK_IO_ERROR
                           : S_connection_import_dbtune(conn, file, &entry);
    /* every failure is followed by the entry, so the client reads one form of reply */
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    // After a code of 0 nothing follows. After any other code come keyword, parameter name and
    // configuration string, in this order.
    if (rc != 0 && (CH_write_string(conn->channel, entry.keyword) != 0 ||
                    CH_write_string(conn->channel, entry.parameter_name) != 0 ||
                    CH_write_string(conn->channel, entry.config_string) != 0))
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// Command 216: the counterpart of the import, but its reply is the code alone, on failure as well.
int32_t SV_dbtune_export(SVR_CONNECTION* conn)
{
    char file[SVR_TEXT_SIZE] = "";
    if (CH_read_string(conn->channel, file, sizeof file) != 0)
        return answer_failed_read(conn, -1);
    const int32_t rc = S_connection_export_dbtune(conn, file);
    S_write_return_code(conn, rc);
    return rc;
}

// Command 125: both values follow the code unconditionally, which fits the form of reply because
// S_connection_get_dbms_info returns 0 in every case.
int32_t SV_get_dbms_info(SVR_CONNECTION* conn)
{
    int32_t kind = 0, properties = 0;
    const int32_t rc = S_connection_get_dbms_info(&kind, &properties);
    if (S_write_return_code(conn, rc) != 0 || CH_write_long(conn->channel, kind) != 0 ||
        CH_write_long(conn->channel, properties) != 0)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

// Command 42: the release record is the whole reply, so a failed write can only be reported to the
// caller, not to the client.
int32_t SV_get_rls_version(SVR_CONNECTION* conn)
{
    return CH_write_release(conn->channel, &conn->release) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Command 167: send_plain_list takes over the names and frees them, whatever the lookup returned.
int32_t SV_get_dbms_function(SVR_CONNECTION* conn)
{
    int32_t count = 0;
    char** names = nullptr;
    const int32_t rc = DB_dbms_get_function_name(&count, &names);
    return send_plain_list(conn, rc, count, names);
}

int32_t SV_get_dbms_res_keyword(SVR_CONNECTION* conn)
{
    int32_t count = 0;
    char** words = nullptr;
    const int32_t rc = DB_dbms_get_reserved_keyword_list(&count, &words);
    return send_plain_list(conn, rc, count, words);
}

// Command 180: flags and separators start as 0 and an empty string and are sent after any code, so
// the reply has the same three parts on success and on failure.
int32_t SV_dbms_qualify_rules(SVR_CONNECTION* conn)
{
    int32_t flags = 0;
    char separators[8] = "";
    const int32_t rc = DB_dbms_get_qualify_rules(&flags, separators);
    CHANLSYS* ch = conn->channel;
    if (CH_write_long(ch, rc) != 0 || CH_write_long(ch, flags) != 0 ||
        CH_write_string(ch, separators) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// Command 194: replaces the connection's list of application ids. The new ids are read into an
// array of their own and take the old list's place only when they have arrived whole; a failed
// command keeps the old list. A count of 0 clears it.
int32_t SV_application_ids_set(SVR_CONNECTION* conn)
{
    int32_t count = 0;
    if (CH_read_long(conn->channel, &count) != 0)
        return S_write_return_code(conn, VX_NETWORK_IO_ERROR), VX_NETWORK_IO_ERROR;
    int32_t* ids = nullptr;
    int32_t rc = 0;
    // The ids of an oversized count are not read, so what follows on the channel cannot be told
    // from commands. SV_shutdown ends the connection, and no code is written because it normally
    // destroys the channel.
    if (count > kMaxApplicationIds) {
        rc = VX_INVALID_PARAM_VALUE; // the channel is out of step: end as a broken client
        SV_shutdown(conn);
        return rc;
    }
    if (count > 0) {
        ids = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
        if (ids == nullptr) {
            // Without memory for the array the ids are still read, one at a time into a scratch
            // value, to keep the channel in step. If that works the client gets the out-of-memory
            // code and can carry on.
            for (int32_t i = 0; i < count && rc == 0; ++i) {
                int32_t dropped = 0;
                rc = CH_read_fid_array(conn->channel, &dropped, 1);
            }
            rc = rc == 0 ? VX_OUT_OF_SVMEM : VX_NETWORK_IO_ERROR;
        } else if (CH_read_fid_array(conn->channel, ids, count) != 0) {
            rc = VX_NETWORK_IO_ERROR;
        }
    }
    // From here the connection owns ids; on the other branch the array is freed, or is null, for
    // which free does nothing.
    if (rc == 0) {
        std::free(conn->application_ids);
        conn->application_ids = ids;
        conn->application_id_count = count;
    } else {
        std::free(ids);
    }
    S_write_return_code(conn, rc);
    return rc;
}

// Command 212: the buffer is passed to send_name as a pointer and read only inside it, after the
// lookup has filled it, so the order in which the arguments are evaluated does not matter.
int32_t SV_get_db_user_name(SVR_CONNECTION* conn)
{
    char name[64] = "";
    return send_name(conn, DB_instance_get_current_user(conn->ctx, name), name);
}

// Command 213: the same form of reply as SV_get_db_user_name, for the administrator.
int32_t SV_get_zyldba_name(SVR_CONNECTION* conn)
{
    char name[64] = "";
    return send_name(conn, DB_instance_get_admin_user(conn->ctx, name), name);
}

// Command 28: unlike 167 and 203, a failure is answered by the code alone, with no count after it.
// The list is freed on both ways out.
int32_t SV_database_list(SVR_CONNECTION* conn)
{
    int32_t count = 0;
    char** names = nullptr;
    const int32_t rc = DB_database_list(conn->ctx, &count, &names);
    if (S_write_return_code(conn, rc) != 0 || rc != 0) {
        free_list(count, names);
        return rc != 0 ? rc : VX_NETWORK_IO_ERROR;
    }
    int32_t sent = CH_write_long(conn->channel, count);
    for (int32_t i = 0; sent == 0 && i < count; ++i)
        sent = CH_write_dynamic_string(conn->channel, names[i]);
    free_list(count, names);
    return sent == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Command 29: switches the database on the open instance and answers with the database layer's
// code.
int32_t SV_database_use(SVR_CONNECTION* conn)
{
    char name[SVR_NAME_SIZE * 4] = "";
    if (CH_read_string(conn->channel, name, sizeof name) != 0) {
        S_write_return_code(conn, VX_NETWORK_IO_ERROR);
        return VX_NETWORK_IO_ERROR;
    }
    const int32_t rc = DB_database_use(conn->ctx, name);
    S_write_return_code(conn, rc);
    return rc;
}

// Command 37: on a read-only connection S_connection_set_autocommit returns the connection's
// read-only code, and the client receives that instead.
int32_t SV_set_autocommit(SVR_CONNECTION* conn)
{
    int32_t interval = 0;
    if (CH_read_long(conn->channel, &interval) != 0) {
        S_write_return_code(conn, VX_NETWORK_IO_ERROR);
        return VX_NETWORK_IO_ERROR;
    }
    const int32_t rc = S_connection_set_autocommit(conn, interval);
    S_write_return_code(conn, rc);
    return rc;
}

// Command 43: the reply is the bare time in seconds, with no code before it.
int32_t SV_get_server_time(SVR_CONNECTION* conn)
{
    return CH_write_long(conn->channel, static_cast<int32_t>(std::time(nullptr))) == 0
               ? 0
               : VX_NETWORK_IO_ERROR;
}
