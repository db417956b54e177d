/*
 * client/cllog.cpp
 *    The logfile-information handle and the client's logfile commands: logfiles opened,
 *    filled, read, counted, combined, copied, listed, created, altered and shared, and the
 *    envelope of a logfile's features.
 *
 * INTERFACE ROUTINES
 *    VX_loginfo_create, VX_loginfo_free, VX_loginfo_duplicate, VX_loginfo_free_list,
 *    VX_loginfo_get_id, VX_loginfo_get_name, VX_loginfo_get_target_object,
 *    VX_loginfo_is_persistent, VX_loginfo_set_name, VX_loginfo_set_target_object,
 *    VX_loginfo_set_persistence
 *    VX_log_open, VX_log_close, VX_log_delete, VX_log_add_id, VX_log_add_id_list,
 *    VX_log_delete_id_list, VX_log_sort, VX_log_count, VX_log_set_type, VX_log_combine,
 *    VX_log_copy, VX_log_make_name, VX_log_calculate_extent, VX_log_open_log,
 *    VX_log_get_by_name, VX_log_get_by_owner, VX_log_get_by_table, VX_log_get_open_log_info,
 *    VX_log_create, VX_log_alter, VX_log_count_ids, VX_log_get_id_list, VX_log_grant_access,
 *    VX_log_revoke_access
 *    cllog_fail_next_list_allocation
 *
 * NOTES
 *    The handle functions are those of the shared logfile-information object with the public
 *    codes. Each command validates and locks the connection, clears its error, checks its
 *    arguments before anything is sent, sends the code and the arguments, reads the reply and
 *    returns through VXS_connection_return. A failed channel read or write is -10. Replies are
 *    bounded before they are stored: an id batch larger than what was asked, a list count
 *    out of bounds. A record read from the server is tagged valid again.
 */
#include "client/cllog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "client/clnt.h"
#include "comm/chanl_io.h"
#include "common/loginfo.h"
#include "vx_codes.h"
#include "vx_logfile.h"
#include "vx_signals.h"

namespace {

// These values are the codes that exchange sends over the channel, so a changed number asks the
// server for a different command. Most reply shapes follow the code: 150, 151, 154 and 155 bring
// back a record, 34, 33 and 157 a count, 152 and 153 a list.
enum : int32_t {
    kOpenLog = 15,
    kCloseLog = 16,
    kDeleteLog = 17,
    kLogId = 18,
    kLogIdList = 19,
    kSortLog = 33,
    kLogCount = 34,
    kEnvelopeByLog = 36,
    kSetLogType = 38,
    kCombineLogs = 39,
    kCopyLog = 40,
    kMakeLogName = 41,
    kOpenByLoginfo = 150,
    kGetByName = 151,
    kGetByOwner = 152,
    kGetByTable = 153,
    kGetOpenLoginfo = 154,
    kLogCreate = 155,
    kLogAlter = 156,
    kLogCountIds = 157,
    kGetIdList = 158,
    kDeleteIdList = 159,
    kGrantAccess = 192,
    kRevokeAccess = 193,
};

constexpr int32_t kIdBatch = 1000; /* the server's largest batch of command 158 */
// The terminating zero is part of the tag: valid compares all four bytes and retag writes all
// four.
constexpr char kValidTag[4] = {'L', 'o', 'G', '\0'};

// A one-shot switch shared by the whole process, not kept per connection. The first list reply
// with a count above 0 consumes it in read_list; an empty list leaves it set.
bool fail_next_allocation = false;

bool ok(int32_t rc) { return rc == 0; }

// The null test comes first, so a caller may pass a null handle and get false. The tag says only
// that the object was set up as a loginfo, nothing about its other fields.
bool valid(const LOGFILE* l) { return l != nullptr && std::memcmp(l->tag, kValidTag, 4) == 0; }

// A handle filled from the channel needs this before it goes back to the caller, because the next
// command that takes it starts with valid.
void retag(LOGFILE* l) { std::memcpy(l->tag, kValidTag, sizeof kValidTag); }

// An owner name of a list command: at most 31 characters.
int32_t owner_check(const char* owner)
{
    // Null passes, since list_command sends it as an empty owner. The size counts the terminator,
    // so a name whose length equals VX_LOGFILE_OWNER_SIZE is already too long.
    return owner != nullptr && std::strlen(owner) >= VX_LOGFILE_OWNER_SIZE
               ? VX_INVALID_PARAM_VALUE
               : 0;
}

// Sends the code and what write puts after it, then reads the reply code.
template <typename Write>
int32_t exchange(CHANLSYS* ch, int32_t code, Write write)
{
    // If the code itself cannot be sent, its error is returned as it is and no argument follows.
    const int32_t rc = VXS_srvr_command(ch, code);
    if (rc != 0)
        return rc;
    // The reply code is read only after every argument went out; waiting for an answer to a
    // half-sent command would leave the two sides out of step. Whatever the command returns
    // besides the code is left on the channel for the caller to read.
    return write() ? clnt_read_code(ch) : VX_NETWORK_IO_ERROR;
}

// A command of one string argument and a bare code reply (17, 40 has two).
int32_t names_command(VX_CONNECTION c, int32_t code, const char* first, const char* second)
{
    return exchange(c->channel, code, [&] {
        // A null second means that no second string is sent at all, not an empty one. Commands
        // that need two strings must therefore rule out null before they come here.
        return ok(CH_write_string(c->channel, first)) &&
               (second == nullptr || ok(CH_write_string(c->channel, second)));
    });
}

// The count that follows a return code of 0 is the call's result.
int32_t counted_reply(CHANLSYS* ch, int32_t rc)
{
    int32_t count = 0;
    // Callers nest the exchange as the argument, so a failed command arrives here with its code
    // and nothing more is read; the count is there only after 0.
    if (rc != 0)
        return rc;
    // Count and error share one return value: 42 ids give 42, an empty logfile gives 0, and a
    // failed read gives the negative -10.
    return ok(CH_read_long(ch, &count)) ? count : VX_NETWORK_IO_ERROR;
}

// A record read after its return code into loginfo, tagged valid again.
int32_t record_reply(CHANLSYS* ch, int32_t rc, LOGFILE* loginfo)
{
    // On a failed command loginfo stays as the caller had it, because no record follows a code
    // other than 0.
    if (rc != 0)
        return rc;
    if (!ok(CH_read_logfile(ch, loginfo)))
        return VX_NETWORK_IO_ERROR;
    retag(loginfo);
    return 0;
}

// A descriptor's id list (19, 159).
int32_t id_list_command(VX_CONNECTION c, int32_t code, int32_t fdes, int32_t num_ids,
                        const int32_t* idbuf)
{
    // When clnt_call_begin fails, its code is returned directly. Once it has succeeded, every way
    // out must pass through VXS_connection_return, early argument errors included; the other
    // commands keep the same rule.
    int32_t rc = clnt_call_begin(c, idbuf != nullptr);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    rc = exchange(ch, code, [&] {
        // The count is sent even when it is 0 or less, but then no array follows. idbuf must still
        // be non-null in that case, since the check at the start does not look at num_ids.
        return ok(CH_write_long(ch, fdes)) && ok(CH_write_long(ch, num_ids)) &&
               (num_ids <= 0 || ok(CH_write_fid_array(ch, idbuf, num_ids)));
    });
    return VXS_connection_return(c, rc);
}

// A command whose only argument is a logfile record (156, 157), reply as read.
template <typename Read>
int32_t record_command(VX_CONNECTION c, int32_t code, LOGFILE* loginfo, Read read)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // The handle is tested after the connection has been taken, so a bad connection is reported
    // before a bad handle.
    if (!valid(loginfo))
        return VXS_connection_return(c, VX_LOGINFO_NOT_INIT);
    CHANLSYS* ch = c->channel;
    rc = exchange(ch, code, [&] { return ok(CH_write_logfile(ch, loginfo)); });
    // read is called for a failed exchange too, with its code in rc. Any function passed here must
    // hand a nonzero rc back without touching the channel, as record_reply and counted_reply do.
    return VXS_connection_return(c, read(ch, rc));
}

// Reads and drops a list of count records that could not be held. An XDR list travels as one
// record, which the read of its count skips whole.
int32_t drop_list(CHANLSYS* ch)
{
    // This is the list's own count, the second on the wire: read_list has already taken the one
    // that precedes the list.
    int32_t count = 0;
    if (!ok(CH_read_long(ch, &count)))
        return VX_NETWORK_IO_ERROR;
    if (CH_is_xdr_type(ch))
        return 0;
    // One scratch record is overwritten on each turn, so dropping a long list needs no memory
    // beyond it. The loop is needed because outside XDR the records are still waiting on the
    // channel and would be taken for the next reply.
    LOGFILE scratch{};
    for (int32_t i = 0; i < count; ++i)
        if (!ok(CH_read_logfile(ch, &scratch)))
            return VX_NETWORK_IO_ERROR;
    return 0;
}

// The reply of 152 and 153 after a return code of 0: the count, then the list.
int32_t read_list(CHANLSYS* ch, VX_LOGINFO** list_addr, int32_t* count_addr)
{
    int32_t count = 0;
    // The bound is tested before the count is turned into a size, so a broken reply can neither
    // wrap to a huge size_t nor ask for an absurd amount of memory.
    if (!ok(CH_read_long(ch, &count)) || count < 0 || count > CLLOG_MAX_LIST_COUNT)
        return VX_NETWORK_IO_ERROR;
    // With a count of 0 nothing more is read, and the caller keeps the null list and zero count
    // that list_command set.
    if (count == 0)
        return 0;
    const auto n = static_cast<size_t>(count);
    LOGFILE* block = nullptr;
    VX_LOGINFO* handles = nullptr;
    // std::exchange reads the switch and clears it in one step, so only this list fails and the
    // next one allocates normally. A simulated failure leaves both pointers null and takes the
    // same path as a real one.
    if (!std::exchange(fail_next_allocation, false)) {
        block = static_cast<LOGFILE*>(std::calloc(n, sizeof(LOGFILE)));
        handles = static_cast<VX_LOGINFO*>(std::calloc(n, sizeof(VX_LOGINFO)));
    }
    // Either allocation may have failed alone; free accepts null, so both are released without
    // asking which one it was.
    if (block == nullptr || handles == nullptr) {
        std::free(block);
        std::free(handles);
        const int32_t dropped = drop_list(ch);
        // A channel error met while dropping wins over the memory error, because the connection is
        // then the bigger problem for the caller.
        return dropped != 0 ? dropped : VX_OUT_OF_CLMEM;
    }
    int32_t listed = 0;
    // The list carries its own count, and it must agree with the one read before. If they differ,
    // the handles would point at records that were never filled.
    if (!ok(CH_read_logfile_list(ch, block, count, &listed)) || listed != count) {
        std::free(block);
        std::free(handles);
        return VX_NETWORK_IO_ERROR;
    }
    // The handles point into one block, in order, with handle 0 at its start.
    // zyl_impl_loginfo_free_list relies on that layout to release everything, so a change here
    // must be made there as well.
    for (size_t i = 0; i < n; ++i) {
        retag(&block[i]);
        handles[i] = &block[i];
    }
    *list_addr = handles;
    *count_addr = count;
    return 0;
}

// One batch of command 158 into ids; wanted is the number still wanted.
int32_t id_batch(CHANLSYS* ch, int32_t log, int32_t wanted, int32_t* ids, int32_t* n)
{
    *n = 0;
    int32_t rc = exchange(ch, kGetIdList,
                          [&] { return ok(CH_write_long(ch, log)) && ok(CH_write_long(ch, wanted)); });
    // VX_STREAM_FINISHED is not a failure here: a count, and possibly ids, still follow it and
    // have to be read to keep the channel in step.
    if (rc != 0 && rc != VX_STREAM_FINISHED)
        return rc;
    if (!ok(CH_read_long(ch, n)))
        return VX_NETWORK_IO_ERROR;
    // The test stands before the array read because ids points into the caller's buffer, which has
    // room for just wanted more. With 300 wanted, a reply of 301 is refused although it is below
    // kIdBatch.
    if (*n > std::min(wanted, kIdBatch))
        return VX_NETWORK_IO_ERROR; /* more than asked: the rest cannot be stored */
    if (*n > 0 && !ok(CH_read_fid_array(ch, ids, *n)))
        return VX_NETWORK_IO_ERROR;
    // The code is passed on rather than turned into 0, so the caller can see that the server
    // marked the end with this batch.
    return rc;
}

// Commands 152 (table null) and 153: the owner (empty for null), the table, the list.
int32_t list_command(VX_CONNECTION c, int32_t code, const char* owner, const char* table,
                     VX_LOGINFO** list_addr, int32_t* count_addr)
{
    *list_addr = nullptr;
    *count_addr = 0;
    // Both results were cleared first, so every failure from here on leaves the caller with a null
    // list and a count of 0.
    int32_t rc = owner_check(owner);
    if (rc == 0)
        rc = names_command(c, code, owner != nullptr ? owner : "", table);
    // The channel is read for a list only after a code of 0; after any other code no count is
    // waiting.
    return rc == 0 ? read_list(c->channel, list_addr, count_addr) : rc;
}

int32_t access_command(VX_CONNECTION c, int32_t code, const char* owner, const char* user)
{
    // Both names are required, and a null one is refused by the opening check before anything is
    // sent. Grant and revoke differ in the code alone.
    int32_t rc = clnt_call_begin(c, owner != nullptr && user != nullptr);
    if (rc != 0)
        return rc;
    return VXS_connection_return(c, names_command(c, code, owner, user));
}

}  // namespace

void cllog_fail_next_list_allocation(void) { fail_next_allocation = true; }

/* ---- the handle ---- */

int32_t zyl_impl_loginfo_create(VX_LOGINFO* loginfo)
{
    const int32_t rc = VXS_loginfo_create(loginfo);
    // The shared object code has its own out-of-memory value; it is translated so that callers see
    // the public client code. Other results pass unchanged.
    return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : rc;
}

void zyl_impl_loginfo_free(VX_LOGINFO loginfo) { VXS_loginfo_free(loginfo); }

int32_t zyl_impl_loginfo_duplicate(VX_LOGINFO source, VX_LOGINFO target)
{
    return VXS_loginfo_duplicate(source, target);
}

// Takes the array and count exactly as a list command returned them. The first handle must still
// be the start of the record block, so an array that was reordered must not be passed. Single
// handles taken from the list die with it and must not be freed one by one.
void zyl_impl_loginfo_free_list(VX_LOGINFO* loginfo_list, int32_t count)
{
    if (loginfo_list == nullptr || count <= 0 || !valid(loginfo_list[0]))
        return;
    LOGFILE* block = loginfo_list[0];
    // The tags are overwritten before the block goes, so these records no longer carry the mark
    // that valid looks for.
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(block[i].tag, "gOl", 4);
    std::free(block);
    std::memset(loginfo_list, 0, static_cast<size_t>(count) * sizeof(VX_LOGINFO));
    std::free(loginfo_list);
}

int32_t zyl_impl_loginfo_get_id(VX_LOGINFO loginfo, int32_t* log_id)
{
    return VXS_loginfo_get_id(loginfo, log_id);
}

int32_t zyl_impl_loginfo_get_name(VX_LOGINFO loginfo, char* name)
{
    return VXS_loginfo_get_name(loginfo, name);
}

int32_t zyl_impl_loginfo_get_target_object(VX_LOGINFO loginfo, int32_t* target_type,
                                     char* table_specifier, char* spatial_column)
{
    return VXS_loginfo_get_target_object(loginfo, target_type, table_specifier, spatial_column);
}

int32_t zyl_impl_loginfo_is_persistent(VX_LOGINFO loginfo)
{
    int32_t persistence = 0;
    // A failed lookup also yields 0, so a result of 0 does not tell a temporary logfile from a bad
    // handle.
    return VXS_loginfo_get_persistence(loginfo, &persistence) == 0 && persistence == 1 ? 1 : 0;
}

int32_t zyl_impl_loginfo_set_name(VX_LOGINFO loginfo, const char* name)
{
    return VXS_loginfo_set_name(loginfo, name);
}

int32_t zyl_impl_loginfo_set_target_object(VX_LOGINFO loginfo, int32_t target_type,
                                     const char* table_specifier, const char* spatial_column)
{
    return VXS_loginfo_set_target_object(loginfo, target_type, table_specifier, spatial_column);
}

int32_t zyl_impl_loginfo_set_persistence(VX_LOGINFO loginfo, int32_t is_persistent)
{
    // Any nonzero argument is stored as 1 and zero as 2, the pair that
    // zyl_impl_loginfo_is_persistent reads back by testing for 1.
    return VXS_loginfo_set_persistence(loginfo, is_persistent != 0 ? 1 : 2);
}

/* ---- the first generation of logfile commands ---- */

int32_t zyl_impl_log_open(VX_CONNECTION c, const char* lfname, char* table, int32_t mode,
                    int32_t type, int32_t* fd_ptr)
{
    int32_t rc = clnt_call_begin(c, lfname != nullptr && table != nullptr && fd_ptr != nullptr);
    if (rc != 0)
        return rc;
    // Refused before anything is sent when the connection uses the older protocol; the channel is
    // untouched.
    if (mode == VX_LOG_READ && c->older_protocol)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    CHANLSYS* ch = c->channel;
    // The table travels to the server only when writing or creating. For append it goes the other
    // way, and for the remaining modes it is neither sent nor filled, though it must never be
    // null.
    const bool with_table = mode == VX_LOG_WRITE || mode == VX_LOG_CREATE;
    rc = exchange(ch, kOpenLog, [&] {
        return ok(CH_write_string(ch, lfname)) && ok(CH_write_long(ch, mode)) &&
               (!with_table || ok(CH_write_string(ch, table))) && ok(CH_write_long(ch, type));
    });
    // In append mode the table name comes before the descriptor, so it has to be read first. The
    // caller's buffer needs room for VX_LOGFILE_NAME_SIZE bytes.
    if (rc == 0 && mode == VX_LOG_APPEND && !ok(CH_read_string(ch, table, VX_LOGFILE_NAME_SIZE)))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0 && !ok(CH_read_long(ch, fd_ptr)))
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_close(VX_CONNECTION c, int32_t fdes)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    rc = exchange(c->channel, kCloseLog, [&] { return ok(CH_write_long(c->channel, fdes)); });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_delete(VX_CONNECTION c, const char* lfname)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // A null name is answered locally as a logfile that does not exist; zyl_impl_log_sort and
    // zyl_impl_log_copy do the same.
    rc = lfname == nullptr ? VX_LOGFILE_NOT_FOUND
                           : names_command(c, kDeleteLog, lfname, nullptr);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_add_id(VX_CONNECTION c, int32_t fdes, int32_t fid)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    // Row ids start at 1 here: 0 or a negative id is answered as a missing row without a round
    // trip.
    rc = fid <= 0 ? VX_ROW_NOT_FOUND : exchange(ch, kLogId, [&] {
        return ok(CH_write_long(ch, fdes)) && ok(CH_write_long(ch, fid));
    });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_add_id_list(VX_CONNECTION c, int32_t fdes, int32_t num_ids, const int32_t* idbuf)
{
    return id_list_command(c, kLogIdList, fdes, num_ids, idbuf);
}

int32_t zyl_impl_log_delete_id_list(VX_CONNECTION c, int32_t fdes, int32_t num_ids,
                              const int32_t* idbuf)
{
    return id_list_command(c, kDeleteIdList, fdes, num_ids, idbuf);
}

int32_t zyl_impl_log_sort(VX_CONNECTION c, const char* lfname)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // On success the result is the count the server sends after its code, so callers must treat
    // only negative values as errors.
    rc = lfname == nullptr ? VX_LOGFILE_NOT_FOUND
                           : counted_reply(c->channel, names_command(c, kSortLog, lfname, nullptr));
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_count(VX_CONNECTION c, int32_t fdes)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    rc = counted_reply(ch, exchange(ch, kLogCount, [&] { return ok(CH_write_long(ch, fdes)); }));
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_set_type(VX_CONNECTION c, const char* logfile, int32_t type)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    // The checks form one chain, so the first failing one decides the code: a null name with a
    // wrong type reports the name.
    if (logfile == nullptr)
        rc = VX_LOGFILE_NOT_FOUND;
    else if (type != VX_LOG_PERSISTENT && type != VX_LOG_TEMPORARY)
        rc = VX_INVALID_PARAM_VALUE;
    else
        rc = exchange(ch, kSetLogType, [&] {
            return ok(CH_write_string(ch, logfile)) && ok(CH_write_long(ch, type));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_combine(VX_CONNECTION c, const char* logfile1, const char* logfile2,
                       const char* logfile12, int32_t operation)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    if (logfile1 == nullptr || logfile2 == nullptr)
        rc = VX_LOGFILE_NOT_FOUND;
    else if (logfile12 == nullptr)
        rc = VX_INVALID_POINTER;
    else if (operation < VX_LOG_INTERSECT || operation > VX_LOG_SYMMETRIC_DIFFERENCE)
        rc = VX_INVALID_PARAM_VALUE;
    else
        rc = exchange(ch, kCombineLogs, [&] {
            return ok(CH_write_string(ch, logfile1)) && ok(CH_write_string(ch, logfile2)) &&
                   ok(CH_write_string(ch, logfile12)) && ok(CH_write_long(ch, operation));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_copy(VX_CONNECTION c, const char* oldlogfile, const char* newlogfile)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // Copying a logfile onto the same name returns 0 without asking the server, so that result
    // does not prove that the logfile exists. The comparison is case-sensitive.
    if (oldlogfile == nullptr || newlogfile == nullptr)
        rc = VX_LOGFILE_NOT_FOUND;
    else if (std::strcmp(oldlogfile, newlogfile) != 0)
        rc = names_command(c, kCopyLog, oldlogfile, newlogfile);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_make_name(VX_CONNECTION c, char* logfile)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    // The command has no arguments, so the writer only reports success. The reply is a name, for
    // which logfile must offer VX_LOGFILE_NAME_SIZE bytes.
    rc = logfile == nullptr ? VX_LOGFILE_NOT_FOUND : exchange(ch, kMakeLogName, [] { return true; });
    if (rc == 0 && !ok(CH_read_string(ch, logfile, VX_LOGFILE_NAME_SIZE)))
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_calculate_extent(VX_CONNECTION c, const char* logname, VX_ENVELOPE* e,
                                double* minz, double* maxz, const VX_SQL_CONSTRUCT* construct)
{
    int32_t rc = clnt_call_begin(c, logname != nullptr && e != nullptr);
    if (rc != 0)
        return rc;
    // A construct is optional, and one with 0 tables may have a null table array. Only a count
    // above 0 requires the array, which is checked before it would be written out.
    if (construct != nullptr && construct->num_tables < 0)
        rc = VX_INVALID_PARAM_VALUE;
    else if (construct != nullptr && construct->num_tables > 0 && construct->tables == nullptr)
        rc = VX_INVALID_POINTER;
    CHANLSYS* ch = c->channel;
    if (rc == 0)
        rc = exchange(ch, kEnvelopeByLog, [&] {
            return ok(CH_write_string(ch, logname)) && ok(CH_write_construct(ch, construct));
        });
    if (rc == 0)
        rc = cllayer_read_extent(ch, e, minz, maxz);
    return VXS_connection_return(c, rc);
}

/* ---- the logfile record commands ---- */

int32_t zyl_impl_log_open_log(VX_CONNECTION c, VX_LOGINFO loginfo, int32_t mode, int32_t* log)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!valid(loginfo))
        return VXS_connection_return(c, VX_LOGINFO_NOT_INIT);
    if (log == nullptr)
        return VXS_connection_return(c, VX_INVALID_POINTER);
    CHANLSYS* ch = c->channel;
    rc = exchange(ch, kOpenByLoginfo,
                  [&] { return ok(CH_write_logfile(ch, loginfo)) && ok(CH_write_long(ch, mode)); });
    // The record comes before the log id in the reply and is stored in the caller's handle at
    // once. If reading the id then fails, the call returns -10 with loginfo already replaced.
    rc = record_reply(ch, rc, loginfo);
    if (rc == 0 && !ok(CH_read_long(ch, log)))
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_get_by_name(VX_CONNECTION c, const char* logfile_name, VX_LOGINFO loginfo)
{
    int32_t rc = clnt_call_begin(c, logfile_name != nullptr);
    if (rc != 0)
        return rc;
    // The handle must have been created beforehand: the reply fills an existing object and does
    // not allocate one.
    if (!valid(loginfo))
        return VXS_connection_return(c, VX_LOGINFO_NOT_INIT);
    rc = record_reply(c->channel, names_command(c, kGetByName, logfile_name, nullptr), loginfo);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_get_by_owner(VX_CONNECTION c, const char* owner, VX_LOGINFO** loginfo_list_addr,
                            int32_t* count_addr)
{
    int32_t rc = clnt_call_begin(c, loginfo_list_addr != nullptr && count_addr != nullptr);
    if (rc != 0)
        return rc;
    rc = list_command(c, kGetByOwner, owner, nullptr, loginfo_list_addr, count_addr);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_get_by_table(VX_CONNECTION c, const char* log_owner, const char* table,
                            VX_LOGINFO** loginfo_list_addr, int32_t* count_addr)
{
    int32_t rc = clnt_call_begin(c, table != nullptr && loginfo_list_addr != nullptr &&
                                        count_addr != nullptr);
    if (rc != 0)
        return rc;
    rc = list_command(c, kGetByTable, log_owner, table, loginfo_list_addr, count_addr);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_get_open_log_info(VX_CONNECTION c, int32_t log, VX_LOGINFO loginfo)
{
    // A log id of 0 is refused by the opening check, before the handle is looked at.
    int32_t rc = clnt_call_begin(c, log != 0);
    if (rc != 0)
        return rc;
    if (!valid(loginfo))
        return VXS_connection_return(c, VX_LOGINFO_NOT_INIT);
    CHANLSYS* ch = c->channel;
    rc = exchange(ch, kGetOpenLoginfo, [&] { return ok(CH_write_long(ch, log)); });
    return VXS_connection_return(c, record_reply(ch, rc, loginfo));
}

int32_t zyl_impl_log_create(VX_CONNECTION c, VX_LOGINFO loginfo)
{
    // The server's version of the record replaces the caller's, so after success the handle holds
    // what was actually created. zyl_impl_log_alter reads back a code alone and leaves the handle
    // as it was.
    return record_command(c, kLogCreate, loginfo,
                          [loginfo](CHANLSYS* ch, int32_t rc) { return record_reply(ch, rc, loginfo); });
}

int32_t zyl_impl_log_alter(VX_CONNECTION c, VX_LOGINFO loginfo)
{
    return record_command(c, kLogAlter, loginfo, [](CHANLSYS*, int32_t rc) { return rc; });
}

int32_t zyl_impl_log_count_ids(VX_CONNECTION c, VX_LOGINFO loginfo)
{
    return record_command(c, kLogCountIds, loginfo, counted_reply);
}

int32_t zyl_impl_log_get_id_list(VX_CONNECTION c, int32_t log, int32_t max_num_ids, int32_t* num_ids,
                           int32_t* idbuf)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (max_num_ids <= 0)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    if (num_ids == nullptr || idbuf == nullptr)
        return VXS_connection_return(c, VX_INVALID_POINTER);
    *num_ids = 0;
    // Asking for 2500 ids takes at least three rounds: 2500, 1500 and 500 wanted, with at most
    // 1000 stored from each. Every batch is appended behind the ones before it.
    while (*num_ids < max_num_ids) {
        int32_t n = 0;
        rc = id_batch(c->channel, log, max_num_ids - *num_ids, idbuf + *num_ids, &n);
        // n is tested as well as the code: a batch without ids ends the loop even after 0, which
        // would otherwise repeat forever. A finished batch that still holds ids is kept. After an
        // error *num_ids covers the earlier, complete batches only.
        if (n <= 0 || (rc != 0 && rc != VX_STREAM_FINISHED))
            break;
        *num_ids += n;
    }
    /* every id wanted came: the end the last batch marked is not the caller's concern */
    if (rc == VX_STREAM_FINISHED && *num_ids == max_num_ids)
        rc = 0;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_log_grant_access(VX_CONNECTION c, const char* logfiles_owner, const char* dbms_user)
{
    return access_command(c, kGrantAccess, logfiles_owner, dbms_user);
}

int32_t zyl_impl_log_revoke_access(VX_CONNECTION c, const char* logfiles_owner, const char* dbms_user)
{
    return access_command(c, kRevokeAccess, logfiles_owner, dbms_user);
}
