/*
 * server/svr_entrypts_layer.cpp
 *    The entry points of the layer and layer-lock commands.
 *
 * INTERFACE ROUTINES
 *    see svr_entrypts_layer.h
 *
 * NOTES
 *    A received layer gets a coordinate reference of its own before it is read; the entry
 *    point frees it (and its text) after the reply. Lists and records sent are freed here.
 *    The reference's text of a layer to create or alter is built once before it is stored
 *    (a text naming a file is refused there, unopened), since every reader rebuilds it.
 */
#include "server/svr_entrypts_layer.h"

#include <cstdlib>
#include <cstring>

#include "db/interface/dbgetid.h"
#include "geom/qmgeom.h"
#include "server/svr_entrypts.h"
#include "server/svr_funcs_layer.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kTableSize = 160;
constexpr int32_t kUserSize = 32;
// SV_get_feature_type serves two commands: this code selects the look-up by id, and any other
// takes table and column names.
constexpr int32_t kGetById = 6;

// A failed read goes through S_argument_failed, and what that returns becomes the entry point's
// own result; callers pass it up without another svr_reply.
int32_t read_lfloat(SVR_CONNECTION* conn, double* value)
{
    const int32_t rc = CH_read_lfloat(conn->channel, value);
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

int32_t read_envelope(SVR_CONNECTION* conn, VX_ENVELOPE* e)
{
    int32_t rc = read_lfloat(conn, &e->minx);
    if (rc == 0)
        rc = read_lfloat(conn, &e->miny);
    if (rc == 0)
        rc = read_lfloat(conn, &e->maxx);
    if (rc == 0)
        rc = read_lfloat(conn, &e->maxy);
    return rc;
}

// A layer record with a coordinate reference of its own, freed with the holder.
struct ReceivedLayer {
    LAYER rec{};
    ~ReceivedLayer() { svr_layer_release(&rec); }
};

// Two kinds of failure leave here. When the reference cannot be made, nothing has been read or
// answered and the caller must reply itself; when the channel read fails, S_argument_failed has
// already run and the caller only returns the code.
int32_t read_layer(SVR_CONNECTION* conn, ReceivedLayer* layer)
{
    if (QmCoordRefCreate(&layer->rec.coordref) != 0) {
        // The null does two jobs: the holder's destructor finds no reference to release, and the
        // caller can tell this failure from a read failure that carries the same code.
        layer->rec.coordref = nullptr;
        return VX_OUT_OF_SVMEM;
    }
    const int32_t rc = CH_read_layer(conn->channel, &layer->rec);
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

// The received layer's table and column, ended inside their fields and checked.
int32_t check_layer_names(SVR_CONNECTION* conn, LAYER* layer)
{
    // Ends both texts whatever the peer sent, since the name check and the workers take them as C
    // strings; a text that fills its whole field loses its last byte.
    layer->table_name[sizeof layer->table_name - 1] = '\0';
    layer->spatial_column[sizeof layer->spatial_column - 1] = '\0';
    const int32_t rc = svr_check_name(conn, layer->table_name, false);
    return rc != 0 ? rc : svr_check_name(conn, layer->spatial_column, false);
}

// The received layer's names and reference checked: 0 or the code to answer.
int32_t check_received(SVR_CONNECTION* conn, LAYER* layer)
{
    const int32_t rc = check_layer_names(conn, layer);
    // The reference text is tried only once both names pass, so a bad name's code is the one
    // answered when both are wrong.
    return rc != 0 ? rc : svr_check_coordref_text(layer->coordref);
}

// SVR_NAMES marked for the DBMS kinds that write them differently (10: owner, 2: database).
void adjust_for_dbms(LAYER* layer)
{
    const int kind = DB_dbms_get_id();
    char* field = kind == 10 ? layer->owner : kind == 2 ? layer->database_name : nullptr;
    if (field == nullptr)
        return;
    // Both fields are 32 bytes: a blank goes first, the name's first 30 bytes follow.
    static_assert(sizeof layer->owner == sizeof layer->database_name);
    constexpr size_t kField = sizeof layer->owner;
    // "ROADS" gives kept 5: bytes 0 to 4 move to 1 to 5, the blank takes byte 0 and the last 26
    // bytes are cleared. A name of 31 characters gives kept 30, so its last character is dropped
    // and byte 31 stays the terminator.
    const size_t kept = strnlen(field, kField - 2);
    std::memmove(field + 1, field, kept);
    field[0] = ' ';
    std::memset(field + 1 + kept, 0, kField - 1 - kept);
}

// A failed write after the code: -10, answered once more on the channel.
int32_t result_failed(SVR_CONNECTION* conn)
{
    S_write_return_code(conn, VX_NETWORK_IO_ERROR);
    return VX_NETWORK_IO_ERROR;
}

} // namespace

int32_t SV_layer_create(SVR_CONNECTION* conn)
{
    ReceivedLayer layer;
    int32_t rc = read_layer(conn, &layer);
    if (rc == VX_OUT_OF_SVMEM && layer.rec.coordref == nullptr)
        return svr_reply(conn, rc);
    int32_t initial = 0, points = 0;
    if (rc != 0 || (rc = svr_read_long_argument(conn, &initial)) != 0 ||
        (rc = svr_read_long_argument(conn, &points)) != 0)
        return rc;
    // Checked after both long arguments are taken, so a refused name leaves nothing of this
    // command on the channel to be read as the next command code.
    if ((rc = check_received(conn, &layer.rec)) != 0)
        return svr_reply(conn, rc);
    return svr_reply(conn, layer_create(conn, &layer.rec, initial, points));
}

int32_t SV_layer_delete(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0, flag = 0;
    // rc tells whether the arguments could be read, checked whether the names are acceptable. A
    // failed read ends the command at once, while a bad name is kept until the remaining arguments
    // are in and is then answered. The entry points below that read names this way follow the same
    // split.
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &flag)) != 0)
        return rc;
    // A bad name keeps its own code even when the flag is wrong too; a flag of 2 with good names
    // answers VX_INVALID_PARAM_VALUE and the worker does not run.
    if (checked == 0 && flag != 0 && flag != 1)
        checked = VX_INVALID_PARAM_VALUE; /* neither delete nor truncate */
    if (checked != 0)
        return svr_reply(conn, checked);
    return svr_reply(conn, S_layer_delete(conn, n.table, n.column, flag));
}

int32_t SV_layer_alter(SVR_CONNECTION* conn)
{
    ReceivedLayer layer;
    int32_t rc = read_layer(conn, &layer);
    if (rc == VX_OUT_OF_SVMEM && layer.rec.coordref == nullptr)
        return svr_reply(conn, rc);
    if (rc != 0)
        return rc;
    if ((rc = check_received(conn, &layer.rec)) != 0)
        return svr_reply(conn, rc);
    // Converted in place after the checks and before the worker, so layer_alter gets the converted
    // text; without conversion it gets the bytes as received.
    if (conn->codepage.convert)
        CODEPAGE_tonative(layer.rec.layer_config, sizeof layer.rec.layer_config, &conn->codepage);
    return svr_reply(conn, layer_alter(conn, &layer.rec, 1));
}

int32_t SV_get_feature_type(SVR_CONNECTION* conn)
{
    LAYER out{};
    int32_t rc = 0;
    if (conn->command == kGetById) {
        int32_t id = 0;
        if ((rc = svr_read_long_argument(conn, &id)) != 0)
            return rc;
        rc = S_layer_get_info_by_id(conn, id, &out);
    } else {
        SVR_NAMES n;
        int32_t checked = 0;
        // The true marks a look-up, in which an empty column is accepted; the other calls in this
        // file pass false.
        if ((rc = svr_read_checked_names(conn, &n, &checked, true)) != 0)
            return rc;
        rc = checked != 0 ? checked : S_layer_get_info(conn, n.table, n.column, &out);
    }
    // The record follows only a code of 0. A worker failure is returned as it is, even if sending
    // it failed too; a code of 0 that could not be sent becomes VX_NETWORK_IO_ERROR.
    if (S_write_return_code(conn, rc) != 0 || rc != 0) {
        svr_layer_release(&out);
        return rc != 0 ? rc : VX_NETWORK_IO_ERROR;
    }
    adjust_for_dbms(&out);
    rc = CH_write_layer(conn->channel, &out);
    svr_layer_release(&out);
    return rc == 0 ? 0 : result_failed(conn);
}

int32_t SV_get_all_feature_types(SVR_CONNECTION* conn)
{
    LAYER* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_layer_get_info_list(conn, &list, &count);
    int32_t sent = S_write_return_code(conn, rc);
    // rc and sent are kept apart so that a failure on either side still reaches the free at the
    // end, and the worker's code wins over a channel failure in the result.
    if (rc == 0 && sent == 0) {
        sent = CH_write_long(conn->channel, count);
        for (int32_t i = 0; i < count; ++i)
            adjust_for_dbms(&list[i]);
        if (sent == 0 && count > 0)
            sent = CH_write_layer_list(conn->channel, list, count);
        if (sent != 0)
            result_failed(conn);
    }
    svr_layer_list_free(list, count);
    return rc != 0 ? rc : sent == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

int32_t SV_lock_feature_type(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0, mode = 0;
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &mode)) != 0)
        return rc;
    return svr_reply(conn, checked != 0 ? checked : S_layer_lock(conn, n.table, n.column, mode));
}

namespace {

// One body serves both area commands, since they carry the same arguments in the same order:
// names, mode, envelope. Only the worker differs, chosen by modify.
int32_t area_lock(SVR_CONNECTION* conn, bool modify)
{
    SVR_NAMES n;
    int32_t checked = 0, mode = 0;
    VX_ENVELOPE area{};
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &mode)) != 0 ||
        (rc = read_envelope(conn, &area)) != 0)
        return rc;
    // A bad name is answered only now because the mode and the envelope's four doubles must be off
    // the channel before any reply.
    if (checked != 0)
        return svr_reply(conn, checked);
    return svr_reply(conn, modify ? S_layer_modify_lock(conn, n.table, n.column, mode, &area)
                              : S_layer_lock_area(conn, n.table, n.column, mode, &area));
}

} // namespace

int32_t SV_lock_feature_type_area(SVR_CONNECTION* conn)
{
    return area_lock(conn, false);
}

int32_t SV_modify_area_lock(SVR_CONNECTION* conn)
{
    return area_lock(conn, true);
}

int32_t SV_free_lock(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0;
    const int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0)
        return rc;
    return svr_reply(conn, checked != 0 ? checked : S_layer_free_lock(conn, n.table, n.column));
}

int32_t SV_free_all_locks(SVR_CONNECTION* conn)
{
    return svr_reply(conn, S_connection_free_all_locks(conn));
}

int32_t SV_layer_get_envelope(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0, use_index = 0;
    VX_SQL_CONSTRUCT construct{};
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &use_index)) != 0)
        return rc;
    if ((rc = CH_read_construct(conn->channel, &construct)) != 0)
        return S_argument_failed(conn, rc);
    double values[6] = {};
    rc = checked != 0 ? checked
                      : S_layer_calculate_extent(conn, n.table, n.column, use_index, &construct,
                                                 values);
    std::free(construct.tables);
    std::free(construct.where);
    if (S_write_return_code(conn, rc) != 0 || rc != 0)
        return rc != 0 ? rc : VX_NETWORK_IO_ERROR;
    // The six values go out one by one in array order with no count ahead of them, so the client
    // must expect exactly six.
    for (double v : values)
        if (CH_write_lfloat(conn->channel, v) != 0)
            return VX_NETWORK_IO_ERROR;
    return 0;
}

int32_t SV_layer_grant_access(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0, privilege = 0, grant = 0;
    char user[kUserSize] = "";
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &privilege)) != 0 ||
        (rc = svr_read_long_argument(conn, &grant)) != 0 ||
        (rc = svr_read_string_argument(conn, user, sizeof user)) != 0)
        return rc;
    // The grantee is tested only if table and column passed, so the first bad name decides the
    // code. The test waits for the reads, so privilege, grant and user are consumed either way.
    if (checked == 0)
        checked = svr_check_name(conn, user, false);
    return svr_reply(conn, checked != 0 ? checked
                                    : S_layer_grant_access(conn, n.table, n.column, privilege,
                                                           grant, user));
}

int32_t SV_layer_revoke_access(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0, privilege = 0;
    char user[kUserSize] = "";
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &privilege)) != 0 ||
        (rc = svr_read_string_argument(conn, user, sizeof user)) != 0)
        return rc;
    if (checked == 0)
        checked = svr_check_name(conn, user, false);
    return svr_reply(conn, checked != 0
                           ? checked
                           : S_layer_revoke_access(conn, n.table, n.column, privilege, user));
}

namespace {

// Commands 71 and 72: the names, the worker's code, then the statistics record.
template <class Stats>
int32_t send_statistics(SVR_CONNECTION* conn,
                        int32_t (*worker)(SVR_CONNECTION*, const char*, const char*, Stats*),
                        int32_t (*write)(CHANLSYS*, const Stats*))
{
    SVR_NAMES n;
    int32_t checked = 0;
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0)
        return rc;
    Stats stats{};
    // A refused name stands in for the worker's result, so one test below serves both failures and
    // no record follows either.
    rc = checked != 0 ? checked : worker(conn, n.table, n.column, &stats);
    if (S_write_return_code(conn, rc) != 0 || rc != 0)
        return rc != 0 ? rc : VX_NETWORK_IO_ERROR;
    return write(conn->channel, &stats) == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

} // namespace

int32_t SV_layer_statistics(SVR_CONNECTION* conn)
{
    // Worker and writer are both typed by the same Stats, so a worker of one statistics kind
    // cannot be paired with the writer of the other.
    return send_statistics<VX_LAYER_STATS>(conn, S_layer_get_statistics, CH_write_vx_layer_stats);
}

int32_t SV_layer_si_statistics(SVR_CONNECTION* conn)
{
    return send_statistics<VX_SI_STATS>(conn, S_layer_get_si_statistics, CH_write_vx_si_stats);
}

int32_t SV_get_layer_locks(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0;
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0)
        return rc;
    int32_t count = 0;
    // Stays null with a count of 0 when a name is refused; free accepts null, so the single free
    // below serves that path too.
    VX_LAYER_LOCKS* locks = nullptr;
    rc = checked != 0 ? checked : S_layer_get_locks(conn, n.table, n.column, &count, &locks);
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0) {
        sent = CH_write_long(conn->channel, count);
        if (sent == 0 && count > 0)
            sent = CH_write_vx_layer_locks_list(conn->channel, locks, count);
    }
    std::free(locks);
    return rc != 0 ? rc : sent == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

int32_t SV_layer_shape_attribute_name(SVR_CONNECTION* conn)
{
    int32_t mode = 0, count = 0;
    const int32_t rc = DB_dbms_shape_attr_name(&mode, &count);
    if (S_write_return_code(conn, rc) != 0 || rc != 0)
        return rc != 0 ? rc : VX_NETWORK_IO_ERROR;
    // With mode 1 the reply ends after this value. Otherwise the count and that many empty strings
    // follow: for a count of 3 the client reads code 0, the mode, 3, then three empty strings.
    if (CH_write_long(conn->channel, mode) != 0)
        return VX_NETWORK_IO_ERROR;
    if (mode == 1)
        return 0;
    /* a slot per attribute; the database layer names none itself (each name is empty), so the
     * client asks for every name by command 165 */
    if (CH_write_long(conn->channel, count) != 0)
        return VX_NETWORK_IO_ERROR;
    for (int32_t i = 0; i < count; ++i)
        if (CH_write_dynamic_string(conn->channel, "") != 0)
            return VX_NETWORK_IO_ERROR;
    return 0;
}

// The stamp goes out alone, with no return code ahead of it, and the command reads no arguments.
int32_t SV_layers_table_last_modified(SVR_CONNECTION* conn)
{
    return CH_write_long(conn->channel, S_layers_last_modified(conn)) == 0 ? 0
                                                                           : VX_NETWORK_IO_ERROR;
}

int32_t SV_convert_binary_layer(SVR_CONNECTION* conn)
{
    SVR_NAMES n;
    int32_t checked = 0, conversion = 0;
    int32_t rc = svr_read_checked_names(conn, &n, &checked, false);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &conversion)) != 0)
        return rc;
    rc = checked != 0 ? checked : S_convert_binary_layer(conn, n.table, n.column, conversion);
    /* a plain reply: a broken connection ends the server at the next command read */
    CH_write_long(conn->channel, rc);
    return rc;
}

int32_t SV_convert_binary_table(SVR_CONNECTION* conn)
{
    char table[kTableSize] = "";
    int32_t conversion = 0;
    int32_t rc = svr_read_string_argument(conn, table, sizeof table);
    if (rc != 0 || (rc = svr_read_long_argument(conn, &conversion)) != 0)
        return rc;
    // The name is checked after the conversion number is read, so a refusal leaves the channel at
    // the next command. Only a table is sent here, so the check is called directly instead of
    // through svr_read_checked_names, which fills a column as well.
    rc = svr_check_name(conn, table, false);
    if (rc == 0)
        rc = S_convert_binary_table(conn, table, conversion);
    CH_write_long(conn->channel, rc);
    return rc;
}
