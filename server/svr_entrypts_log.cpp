/*
 * server/svr_entrypts_log.cpp
 *    Entry points of the logfile commands 15 to 19, 33, 34, 36, 38 to 41, 150 to 159, 192 and
 *    193 (workers in svr_funcs_log.cpp).
 *
 * INTERFACE ROUTINES
 *    SV_open_log, SV_close_log, SV_delete_log, SV_log_id, SV_log_id_list, SV_sort_log,
 *    SV_log_count, SV_get_envelope_by_log, SV_set_log_type, SV_combine_logs, SV_copy_log,
 *    SV_make_log_name, SV_log_open_by_loginfo, SV_log_get_by_name, SV_log_get_by_owner,
 *    SV_log_get_by_table, SV_log_get_open_loginfo, SV_log_create, SV_log_alter,
 *    SV_log_count_ids, SV_log_get_id_list, SV_log_delete_id_list, SV_log_grant_access,
 *    SV_log_revoke_access
 *
 * NOTES
 *    Names are read whole whatever their length, so a name longer than its field (225
 *    characters for logfiles and tables, 31 for owners and users) is answered -66 with the
 *    channel in step. Owners and users must pass as identifiers (-322) before any statement.
 *
 *    Id lists (19, 159): a count below 0 answers -66 and reads nothing more, 0 answers 0 at
 *    once. On a socket the ids are read in pieces of at most kIdPiece into one buffer of that
 *    size and handed to the worker piece by piece, so no allocation follows the count. An XDR
 *    id array travels as one counted array of at most XDR_MAX_FID_ARRAY ids and is read whole
 *    into a buffer of that bound; a longer one is a broken request. The hand-over transports
 *    (shared and in-process memory) take a value in the piece it was written in, so there
 *    the array is read whole. After a worker failure the rest of the list is still read and
 *    dropped before the code is answered, so the next read is a command code.
 *
 *    A list reply carries the count twice: the long after the code and the list's own.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/zyl_xdr.h"
#include "server/svr_args.h"
#include "server/svr_entrypts.h"
#include "server/svr_funcs_log.h"
#include "vx_codes.h"

namespace {

constexpr size_t kNameField = 226;  /* logfile and table names */
constexpr size_t kOwnerField = 32;  /* owners and database users */
constexpr int32_t kNameRead = XDR_MAX_STRING + 1; /* the longest string a peer can send */
constexpr int32_t kIdPiece = 10000;
constexpr int32_t kIdBatch = 1000;  /* the largest batch of command 158 */
constexpr int32_t kOpenWrite = 1;
constexpr int32_t kOpenCreate = 3;

// A name argument into field; one longer than the field is refused (-66) once read whole.
template <size_t N>
void read_name(SvrArgReader& in, char (&field)[N])
{
    std::vector<char> text(kNameRead);
    in.read_string(text.data(), kNameRead);
    field[0] = '\0';
    if (std::strlen(text.data()) >= N)
        return in.refuse(VX_INVALID_PARAM_VALUE);
    std::memcpy(field, text.data(), std::strlen(text.data()) + 1);
}

// An owner or user argument: a name of its field that may stand in SQL text (-322).
template <size_t N>
void read_identifier(SvrArgReader& in, char (&field)[N], bool empty_ok)
{
    read_name(in, field);
    if (in.ok() && svr_check_name(in.conn, field, empty_ok) != 0)
        in.refuse(VX_INVALID_IDENTIFIER);
}

void read_logfile(SvrArgReader& in, LOGFILE* lf)
{
    *lf = LOGFILE{};
    if (!in.broken())
        in.note(CH_read_logfile(in.conn->channel, lf) == 0 ? 0 : VX_NETWORK_IO_ERROR);
}

// Answers rc; after 0 what write sends. A failed write is -10.
template <typename Write>
int32_t answer(SVR_CONNECTION* conn, int32_t rc, Write write)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc != 0 || write(conn->channel) ? rc : VX_NETWORK_IO_ERROR;
}

int32_t answer_count(SVR_CONNECTION* conn, int32_t rc, int32_t count)
{
    return answer(conn, rc, [count](CHANLSYS* ch) { return CH_write_long(ch, count) == 0; });
}

int32_t answer_record(SVR_CONNECTION* conn, int32_t rc, const LOGFILE& lf)
{
    return answer(conn, rc, [&lf](CHANLSYS* ch) { return CH_write_logfile(ch, &lf) == 0; });
}

int32_t answer_list(SVR_CONNECTION* conn, int32_t rc, LOGFILE* list, int32_t count)
{
    rc = answer(conn, rc, [&](CHANLSYS* ch) {
        return CH_write_long(ch, count) == 0 &&
               (count <= 0 || CH_write_logfile_list(ch, list, count) == 0);
    });
    std::free(list);
    return rc;
}

// The worker of an id list, piece by piece; the first failure is kept and later pieces are
// only read.
struct IdSink {
    SVR_CONNECTION* conn;
    bool adding;
    int32_t descriptor;
    int32_t rc = 0;
    void take(const int32_t* ids, int32_t n)
    {
        if (rc == 0)
            rc = adding ? S_log_add_id_list(conn, descriptor, ids, n)
                        : S_log_delete_id_list(conn, descriptor, ids, n);
    }
};

// Reads count ids into sink as the channel's kind allows (see NOTES).
void read_id_pieces(SvrArgReader& in, int32_t count, IdSink* sink)
{
    CHANLSYS* ch = in.conn->channel;
    if (ch->kind == CH_XDR && count > XDR_MAX_FID_ARRAY)
        return in.note(VX_NETWORK_IO_ERROR);
    const bool whole = ch->kind != CH_SOCKET;
    if (whole && count > SvrArgReader::kMaxFidArray)
        return in.note(VX_NETWORK_IO_ERROR);
    std::vector<int32_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(
            ch->kind == CH_XDR ? XDR_MAX_FID_ARRAY : whole ? count : kIdPiece));
    } catch (const std::bad_alloc&) {
        return in.note(VX_NETWORK_IO_ERROR); /* a whole array cannot be passed over */
    }
    const int32_t piece = whole ? count : kIdPiece;
    for (int32_t done = 0; done < count && !in.broken();) {
        const int32_t n = count - done < piece ? count - done : piece;
        if (CH_read_fid_array(ch, buffer.data(), n) != 0)
            return in.note(VX_NETWORK_IO_ERROR);
        sink->take(buffer.data(), n);
        done += n;
    }
}

// Commands 19 and 159.
int32_t id_list_command(SVR_CONNECTION* conn, bool adding)
{
    SvrArgReader in{conn};
    int32_t descriptor = 0, count = 0;
    in.read_long(&descriptor);
    in.read_long(&count);
    if (in.ok() && count < 0)
        in.refuse(VX_INVALID_PARAM_VALUE);
    if (const int32_t rc = in.finish())
        return rc;
    if (count == 0)
        return svr_reply(conn, 0);
    const int32_t before = S_log_batches_written(conn);
    IdSink sink{conn, adding, descriptor};
    read_id_pieces(in, count, &sink);
    if (in.broken())
        return S_argument_failed(conn, in.rc);
    return svr_reply(conn, S_log_ids_end(conn, before, sink.rc));
}

// Commands 17 and 40 and the like: names in, a bare code out.
template <typename Work>
int32_t names_command(SVR_CONNECTION* conn, int32_t names, Work work)
{
    SvrArgReader in{conn};
    char first[kNameField], second[kNameField] = "";
    read_name(in, first);
    if (names > 1)
        read_name(in, second);
    if (const int32_t rc = in.finish())
        return rc;
    return svr_reply(conn, work(first, second));
}

// Commands 192 and 193.
template <typename Work>
int32_t access_command(SVR_CONNECTION* conn, Work work)
{
    SvrArgReader in{conn};
    char owner[kOwnerField], user[kOwnerField];
    read_identifier(in, owner, true);
    read_identifier(in, user, false);
    if (const int32_t rc = in.finish())
        return rc;
    return svr_reply(conn, work(owner, user));
}

// Commands 155 to 157: a logfile record in.
template <typename Work>
int32_t record_command(SVR_CONNECTION* conn, Work work)
{
    SvrArgReader in{conn};
    LOGFILE lf{};
    read_logfile(in, &lf);
    if (const int32_t rc = in.finish())
        return rc;
    return work(&lf);
}

}  // namespace

int32_t SV_open_log(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char name[kNameField], table[kNameField] = "";
    int32_t mode = 0, type = 0;
    read_name(in, name);
    in.read_long(&mode);
    if (mode == kOpenWrite || mode == kOpenCreate)
        read_name(in, table);
    in.read_long(&type);
    if (const int32_t rc = in.finish())
        return rc;
    int32_t descriptor = 0;
    const int32_t rc = S_log_open(conn, name, table, mode, type, &descriptor);
    return answer(conn, rc, [&](CHANLSYS* ch) {
        return (mode != 2 || CH_write_string(ch, table) == 0) && CH_write_long(ch, descriptor) == 0;
    });
}

int32_t SV_close_log(SVR_CONNECTION* conn)
{
    int32_t descriptor = 0;
    const int32_t rc = svr_read_long_argument(conn, &descriptor);
    return rc != 0 ? rc : svr_reply(conn, S_log_close(conn, descriptor));
}

int32_t SV_delete_log(SVR_CONNECTION* conn)
{
    return names_command(conn, 1, [conn](const char* name, const char*) {
        return S_log_delete(conn, name);
    });
}

int32_t SV_log_id(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    int32_t descriptor = 0, id = 0;
    in.read_long(&descriptor);
    in.read_long(&id);
    if (const int32_t rc = in.finish())
        return rc;
    const int32_t before = S_log_batches_written(conn);
    const int32_t rc = S_log_add_id_list(conn, descriptor, &id, 1);
    return svr_reply(conn, S_log_ids_end(conn, before, rc));
}

int32_t SV_log_id_list(SVR_CONNECTION* conn) { return id_list_command(conn, true); }

int32_t SV_log_delete_id_list(SVR_CONNECTION* conn) { return id_list_command(conn, false); }

int32_t SV_sort_log(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char name[kNameField];
    read_name(in, name);
    if (const int32_t rc = in.finish())
        return rc;
    int32_t count = 0;
    const int32_t rc = S_log_sort(conn, name, &count);
    return answer_count(conn, rc, count);
}

int32_t SV_log_count(SVR_CONNECTION* conn)
{
    int32_t descriptor = 0, count = 0;
    int32_t rc = svr_read_long_argument(conn, &descriptor);
    if (rc != 0)
        return rc;
    rc = S_log_count(conn, descriptor, &count);
    return answer_count(conn, rc, count);
}

int32_t SV_get_envelope_by_log(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char name[kNameField];
    VX_SQL_CONSTRUCT construct{};
    read_name(in, name);
    in.read_construct(&construct);
    int32_t rc = in.finish();
    double values[6] = {};
    if (rc == 0)
        rc = S_log_calculate_extent(conn, name, &construct, values);
    std::free(construct.tables);
    std::free(construct.where);
    if (in.rc != 0)
        return rc;
    return answer(conn, rc, [&values](CHANLSYS* ch) {
        for (double v : values)
            if (CH_write_lfloat(ch, v) != 0)
                return false;
        return true;
    });
}

int32_t SV_set_log_type(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char name[kNameField];
    int32_t type = 0;
    read_name(in, name);
    in.read_long(&type);
    if (const int32_t rc = in.finish())
        return rc;
    return svr_reply(conn, S_log_set_type(conn, name, type));
}

int32_t SV_combine_logs(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char first[kNameField], second[kNameField], result[kNameField];
    int32_t operation = 0;
    read_name(in, first);
    read_name(in, second);
    read_name(in, result);
    in.read_long(&operation);
    if (const int32_t rc = in.finish())
        return rc;
    return svr_reply(conn, S_log_combine(conn, first, second, result, operation));
}

int32_t SV_copy_log(SVR_CONNECTION* conn)
{
    return names_command(conn, 2, [conn](const char* source, const char* target) {
        return S_log_copy(conn, source, target);
    });
}

int32_t SV_make_log_name(SVR_CONNECTION* conn)
{
    char name[kNameField] = "";
    const int32_t rc = S_log_make_name(conn, name);
    return answer(conn, rc, [&name](CHANLSYS* ch) { return CH_write_string(ch, name) == 0; });
}

int32_t SV_log_open_by_loginfo(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    LOGFILE lf{};
    int32_t mode = 0;
    read_logfile(in, &lf);
    in.read_long(&mode);
    if (const int32_t rc = in.finish())
        return rc;
    int32_t descriptor = 0;
    const int32_t rc = S_log_open_log(conn, &lf, mode, &descriptor);
    return answer(conn, rc, [&](CHANLSYS* ch) {
        return CH_write_logfile(ch, &lf) == 0 && CH_write_long(ch, descriptor) == 0;
    });
}

int32_t SV_log_get_by_name(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char name[kNameField];
    read_name(in, name);
    if (const int32_t rc = in.finish())
        return rc;
    LOGFILE lf{};
    const int32_t rc = S_log_get_by_name(conn, name, &lf);
    return answer_record(conn, rc, lf);
}

int32_t SV_log_get_by_owner(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char owner[kOwnerField];
    read_identifier(in, owner, true);
    if (const int32_t rc = in.finish())
        return rc;
    LOGFILE* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_log_get_by_owner(conn, owner, &list, &count);
    return answer_list(conn, rc, list, count);
}

int32_t SV_log_get_by_table(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    char owner[kOwnerField], table[kNameField];
    read_identifier(in, owner, true);
    read_name(in, table);
    if (const int32_t rc = in.finish())
        return rc;
    LOGFILE* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_log_get_by_table(conn, owner, table, &list, &count);
    return answer_list(conn, rc, list, count);
}

int32_t SV_log_get_open_loginfo(SVR_CONNECTION* conn)
{
    int32_t descriptor = 0;
    int32_t rc = svr_read_long_argument(conn, &descriptor);
    if (rc != 0)
        return rc;
    LOGFILE lf{};
    rc = S_log_get_open_log_info(conn, descriptor, &lf);
    return answer_record(conn, rc, lf);
}

int32_t SV_log_create(SVR_CONNECTION* conn)
{
    return record_command(conn, [conn](LOGFILE* lf) {
        return answer_record(conn, S_log_create(conn, lf), *lf);
    });
}

int32_t SV_log_alter(SVR_CONNECTION* conn)
{
    return record_command(conn, [conn](LOGFILE* lf) { return svr_reply(conn, S_log_alter(conn, lf)); });
}

int32_t SV_log_count_ids(SVR_CONNECTION* conn)
{
    return record_command(conn, [conn](LOGFILE* lf) {
        int32_t count = 0;
        const int32_t rc = S_log_count_ids(conn, lf, &count);
        return answer_count(conn, rc, count);
    });
}

int32_t SV_log_get_id_list(SVR_CONNECTION* conn)
{
    SvrArgReader in{conn};
    int32_t descriptor = 0, wanted = 0;
    in.read_long(&descriptor);
    in.read_long(&wanted);
    if (in.ok() && wanted <= 0)
        in.refuse(VX_INVALID_PARAM_VALUE);
    if (const int32_t rc = in.finish())
        return rc;
    int32_t ids[kIdBatch];
    int32_t count = 0;
    const int32_t rc =
        S_log_get_id_list(conn, descriptor, wanted < kIdBatch ? wanted : kIdBatch, ids, &count);
    const bool with_ids = rc == 0 || rc == VX_STREAM_FINISHED;
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (with_ids && (CH_write_long(conn->channel, count) != 0 ||
                     (count > 0 && CH_write_fid_array(conn->channel, ids, count) != 0)))
        return VX_NETWORK_IO_ERROR;
    return rc;
}

int32_t SV_log_grant_access(SVR_CONNECTION* conn)
{
    return access_command(conn, [conn](const char* owner, const char* user) {
        return S_log_grant_access(conn, owner, user);
    });
}

int32_t SV_log_revoke_access(SVR_CONNECTION* conn)
{
    return access_command(conn, [conn](const char* owner, const char* user) {
        return S_log_revoke_access(conn, owner, user);
    });
}
