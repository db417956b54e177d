/*
 * comm/chanl_io.cpp
 *    The channel: creation over a transport, the switch on the kind under every operation, the
 *    command codes with the older generation's map, and the typed operations with their log.
 *
 * INTERFACE ROUTINES
 *    CH_create, CH_destroy, CH_flush, CH_data_waiting, CH_CMEM_readjust_chanlsys,
 *    CH_is_xdr_type, CH_writes_native_images, CH_check_zyl30_protocol, CH_readn, CH_writen,
 *    CH_write_command, CH_read_command, CH_command_name, CH_older_command_code,
 *    CH_write_<type>, CH_read_<type>
 *    (see chanl_io.h)
 *
 * NOTES
 *    The raw kinds reach the typed family of sock_io through channel->raw, the byte layer of
 *    their transport (socket stream, in-process end, shared-memory handle). A channel whose kind
 *    has no transport here fails every operation with -1 without touching anything.
 *
 *    Older-generation command map (current code -> 3.0 code; every other code has none):
 *      0 -> 0; 2..20 -> code-1; 21..32 -> same; 33..47 -> code+1; 49..62 -> same; 64 -> 63;
 *      66..76 -> code-2
 */
#include "comm/chanl_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "comm/cmem_io.h"
#include "comm/shm_io.h"
#include "comm/intercept_io.h"
#include "comm/xdr_io.h"
#include "vx_codes.h"

namespace {

/* Names by code; the entry after the last code ends the table and is never printed. */
const char* const kCommandNames[CH_COMMAND_COUNT + 1] = {
    "GetConnectionError", "GetConnectionErrorString", "GetstreamError", "LayerCreate",   /* 0 */
    "LayerDelete", "LayerAlter", "GetFeatureType", "GetFeatureTypeByName",               /* 4 */
    "GetAllFeatureTypes", "LockFeatureType", "LockFeatureTypeArea", "ModifyAreaLock",    /* 8 */
    "FreeLock", "FreeAllLocks", "AttributeStats", "OpenLog", "CloseLog", "DeleteLog",    /* 12 */
    "LogId", "LogIdList", "BeginTransaction", "CommitTransaction",                       /* 18 */
    "RollbackTransaction", "Shutdown", "TableCreate", "TableDelete", "TableDescribe",    /* 22 */
    "TableList", "DatabaseList", "DatabaseUse", "TableGetPermissions",                   /* 27 */
    "TableCreateIndex", "TableDeleteIndex", "SortLog", "LogCount", "LayerGetEnvelope",   /* 31 */
    "GetEnvelopeByLog", "SetAutoCommit", "SetLogType", "CombineLogs", "CopyLog",         /* 36 */
    "MakeLogName", "GetRlsVersion", "GetServerTime", "CreateStream", "DeleteStream",     /* 41 */
    "CloseStream", "SetStreamSpec", "GetStreamSpec", "PrepareSql", "ExecuteSql",         /* 46 */
    "SendBlob", "NextBuffer", "QueryLayer", "ExecuteSpatialQuery",                       /* 51 */
    "SetSpatialConstraints", "QueryLogfile", "FetchRow", "SetLogFile", "InsertTable",    /* 55 */
    "ExecuteInsertTable", "UpdateTable", "ExecuteUpdateTable", "ExecuteUpdateRow",       /* 60 */
    "SetRow", "UpdateRow", "DeleteRow", "SetWriteMode", "FlushBufferedWrites",           /* 64 */
    "LayerGrantAccess", "LayerRevokeAccess", "LayerStatistics", "LayerSiStatistics",     /* 69 */
    "GetLayerLocks", "LayerShapeAttributeName", "LayersTableLastModified",               /* 73 */
    "RegistrationAlter", "RegistrationCreate", "RegistrationDelete",                     /* 76 */
    "RegistrationGetById", "RegistrationGetByName", "RegistrationGetDiffList",           /* 79 */
    "RegistrationGetList", "RowIdsGetRange", "RowIdsReturnRange", "TableGrantAccess",    /* 82 */
    "TableRevokeAccess", "TableRename", "TableAddColumn", "TableDropColumn",             /* 86 */
    "TableCreateIndexes", "TableDescribeIndexes", "TableCreateView", "TableLock",        /* 90 */
    "TableFreeLock", "TableGetLocks", "TableAddLocator", "TableDeleteLocator",           /* 94 */
    "TableGetLocator", "VersionAlter", "VersionChangeState", "VersionCreate",            /* 98 */
    "VersionDelete", "VersionRename", "VersionGet", "VersionGetList", "StateClose",      /* 102 */
    "StateCompressTree", "StateCreate", "StateDelete", "StateDeleteLayer", "StateLock",  /* 107 */
    "StateMerge", "StateOpen", "StateTrimTree", "StateUnlock", "StateGet",               /* 112 */
    "StateGetList", "StreamCopyStateRows", "StreamSetState", "StreamRestoreRows",        /* 117 */
    "StreamDeleteByIds", "StreamDeleteWhere", "StreamEquivalenceRows",                   /* 121 */
    "StreamUnequivalenceRows", "GetDbmsInfo", "StreamInvokeSsa", "StreamSetSsaFilter",   /* 124 */
    "SsaExecute", "RasterColumnAlter", "RasterColumnCreate", "RasterColumnDelete",       /* 128 */
    "RasterColumnGetById", "RasterColumnGetByName", "RasterColumnGetList",               /* 132 */
    "RasterColumnGrantAccess", "RasterColumnRevokeAccess", "RasterBandAlter",            /* 135 */
    "RasterBandCreate", "RasterBandDelete", "RasterBandGetById", "RasterBandGetList",    /* 138 */
    "RasterCreate", "RasterDelete", "RasterGetById", "RasterAddBand", "RasterDropBand",  /* 142 */
    "StreamNextRasterBuffer", "StreamSetRasterConstraints", "StreamQueryRasterTile",     /* 147 */
    "LogOpenByLoginfo", "LogGetByName", "LogGetByOwner", "LogGetByTable",                /* 150 */
    "LogGetOpenLoginfo", "LogCreate", "LogAlter", "LogCountIds", "LogGetIdList",         /* 154 */
    "LogDeleteIdList", "RowLockAdd", "RowLockRemove", "RowLockGet", "RowLockGetByUser",  /* 159 */
    "RowLockSetStream", "LayerShapeAttrNameResolve", "UpdateSdoDimTable",                /* 164 */
    "GetDbmsFunction", "SpatialRefAlter", "SpatialRefCreate", "SpatialRefDelete",        /* 167 */
    "SpatialRefGetInfo", "SpatialRefGetInfoList", "TableMetadataAlter",                  /* 171 */
    "TableMetadataAdd", "TableMetadataDelete", "TableMetadataDeleteWhere",               /* 174 */
    "TableMetadataGetList", "MetadataGetById", "MetadataGetList", "DbmsQualifyRules",    /* 177 */
    "TableCreateIMVView", "TableDeleteIMVView", "LocatorAlter", "LocatorCreate",         /* 181 */
    "LocatorDelete", "LocatorGetInfo", "LocatorGetInfoById", "LocatorGetInfoList",       /* 185 */
    "StreamCalcAttributeStats", "StreamCalcLayerEnvelope", "StreamCalcLayerStats",       /* 189 */
    "LogGrantAccess", "LogRevokeAccess", "ApplicationIdsSet", "TableUpdateDbmsStats",    /* 192 */
    "ObjectLockLock", "ObjectLockUnlock", "ObjectLockGetList", "VersionLock",            /* 196 */
    "VersionUnlock", "VersionGetLocks", "VersionGetById", "GetDbmsResKeyword",           /* 200 */
    "UpdateOrdered", "RowIdsGetRangeByName", "RowIdsReturnRangeByName",                  /* 204 */
    "ConvertBinaryLayer", "ConvertBinaryTable", "RasterBandGetStats",                    /* 207 */
    "RasterBandGetColorMap", "RegistrationGetDependentTab", "GetDbUserName",             /* 210 */
    "GetZyldbaName", "QueryWithInfo", "DBTuneImport", "DBTuneExport",                    /* 213 */
    "TableCreateLongIndex",                                                              /* 217 */
    "EndOfCommands_",
};

/* The runs of the older generation's map: codes first..last map to code + shift. */
struct OlderRun {
    // Both bounds belong to the run, so a run for a single code has first equal to last, as 0 and
    // 64 do.
    int32_t first;
    int32_t last;
    // Added to the current code to get the older one; a negative shift closes a gap left by codes
    // the older generation lacks, a positive one opens a gap.
    int32_t shift;
};
// The runs are in ascending order and don't overlap, so at most one can match a code. Codes that
// fall between them (1, 48, 63, 65) or after 76 have no older counterpart. The results don't
// collide either: 62 stays 62, 64 becomes 63 and 66 becomes 64. A change to a shift or bound must
// keep that, or two commands would go out under one number.
constexpr OlderRun kOlderRuns[] = {
    {0, 0, 0}, {2, 20, -1}, {21, 32, 0}, {33, 47, 1}, {49, 62, 0}, {64, 64, -1}, {66, 76, -2},
};

// Tells whether an entry is due: a log must be open and its mode must share at least one bit with
// the mask. A mask made of two constants therefore matches when either of them is switched on,
// which is how the command functions use it.
bool logs(const CHANLSYS* ch, uint16_t bit)
{
    // The file pointer is tested first because a null one means that no interception is active,
    // whatever the mode holds.
    return ch->log_file != nullptr && (ch->log_mode & bit) != 0;
}

/* The switch on the kind: the raw kinds share the typed family over their byte layer; the XDR
   kind takes the same operation through its own family (xdr_channel in comm/xdr_io.h). */
template <typename Op>
int32_t on_transport(CHANLSYS* ch, Op raw)
{
    // The broken mark is tested before the kind, so a channel marked by CH_set_broken fails every
    // typed operation without its transport being called.
    if (ch->broken)
        return -1;
    // The operation is a generic lambda that is compiled twice, once for a pointer to the raw byte
    // layer and once for an XdrEnd, and overload resolution on that argument picks the family. Any
    // function named in such a lambda must therefore exist in both families with matching
    // parameters, even if only one kind is ever used with it.
    switch (ch->kind) {
    case CH_SOCKET:
    case CH_COORDINATED_MEMORY:
    case CH_SHARED_MEMORY:
        // A shared-memory channel has no handle until CH_reset_shared_chanl_io attaches one. Its
        // raw port is still zeroed from CH_create then, so the operation ends here with -1 instead
        // of reaching a null handle.
        return ch->raw.handle != nullptr ? raw(&ch->raw) : -1;
    case CH_XDR:
        // The end is a small value built anew for each call. It carries the protocol flag along
        // with the stream, so the XDR family can see the generation without access to the channel.
        return ch->xdr_stream != nullptr
                   ? raw(xdr_channel::XdrEnd{ch->xdr_stream, ch->older_protocol})
                   : -1;
    default:
        return -1;
    }
}

/* Writers log before sending, whatever the send then gives. */
template <typename Op>
int32_t write_op(CHANLSYS* ch, INTERCEPT_VALUE kind, const void* value, int32_t count, Op raw)
{
    // The value goes to the log as an untyped pointer, so the kind constant alone says how it is
    // to be read. The compiler can't catch a kind that doesn't fit the value; each caller has to
    // pair them correctly.
    if (logs(ch, INTERCEPT_WRITE))
        INTERCEPT_log_entry(ch->log_file, "W", kind, value, count);
    // The broken test sits inside this call, after the logging. A "W" entry thus records that a
    // write was asked for, not that it reached the peer: a broken channel still logs the value and
    // then returns -1.
    return on_transport(ch, raw);
}

/* Readers log only what they read successfully; count points at the element count or is null.
   Returns the read's result. */
int32_t logged_read(CHANLSYS* ch, int32_t rc, INTERCEPT_VALUE kind, const void* value,
                    const int32_t* count)
{
    // The result is tested before the count is dereferenced, because for lists and arrays the
    // count is filled in by the read itself and means nothing after a failure. Without a count the
    // entry gets 0.
    if (rc == 0 && logs(ch, INTERCEPT_READ))
        INTERCEPT_log_entry(ch->log_file, "R", kind, value, count != nullptr ? *count : 0);
    return rc;
}

// Overload for the operations whose element count is 16 bits wide. It widens the count and hands
// over to the 32-bit version, which does the logging.
int32_t logged_read(CHANLSYS* ch, int32_t rc, INTERCEPT_VALUE kind, const void* value,
                    const int16_t* count)
{
    // The caller's count is read only after a successful read; otherwise 0 stands in, and the
    // overload called next logs nothing for a failed result anyway.
    int32_t wide = rc == 0 && count != nullptr ? *count : 0;
    // The address of a local is enough here, since the count is used before the call returns.
    return logged_read(ch, rc, kind, value, &wide);
}

// A plain nullptr would fit both pointer overloads equally well and the call would not compile.
// This exact match takes it, so that values without a count can be logged with a bare nullptr.
int32_t logged_read(CHANLSYS* ch, int32_t rc, INTERCEPT_VALUE kind, const void* value,
                    std::nullptr_t)
{
    // The cast gives the null pointer a type and so selects the 32-bit overload; without it this
    // function would call itself forever.
    return logged_read(ch, rc, kind, value, static_cast<const int32_t*>(nullptr));
}

// A request or reply goes out as soon as it is flushed: a flush that leaves in two writes (a
// large block beside the buffered part) must not wait for the peer's delayed acknowledgement.
// On a socket that is not TCP the option does not apply and is left alone.
void send_without_delay(const int* socket)
{
    const int one = 1;
    // The pointer may be null at this point, because make_transport calls this before its own
    // check for a missing socket.
    if (socket != nullptr)
        (void)setsockopt(*socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Builds the transport for ch->kind, which must already be set, and stores it in the field that
// belongs to that kind. On false nothing was stored that needs releasing, so the caller only has
// to free the channel itself.
bool make_transport(CHANLSYS* ch, const int* socket)
{
    // Just the two kinds that run over a socket get the option; for the others the socket argument
    // is not looked at.
    if (ch->kind == CH_SOCKET || ch->kind == CH_XDR)
        send_without_delay(socket);
    switch (ch->kind) {
    case CH_SOCKET:
        if (socket == nullptr)
            return false;
        // The two area sizes are the same ones the XDR kind gets below.
        ch->socket_stream = SO_create(socket, CH_SEND_AREA_SIZE, CH_RECEIVE_AREA_SIZE);
        if (ch->socket_stream == nullptr)
            return false;
        // The raw port is a view of the stream that every typed operation goes through. Ownership
        // stays with socket_stream, which is what CH_destroy releases, so the port must not be
        // used beyond that.
        ch->raw = SO_stream_port(ch->socket_stream);
        return true;
    case CH_COORDINATED_MEMORY:
        // The end is created on its own; CH_CMEM_readjust_chanlsys joins it to the end of another
        // channel afterwards.
        ch->cmem_end = CMEM_create();
        if (ch->cmem_end == nullptr)
            return false;
        ch->raw = CMEM_port(ch->cmem_end);
        return true;
    case CH_SHARED_MEMORY:
        // Success without a transport: shm_handle and raw stay null, and operations give -1 until
        // CH_reset_shared_chanl_io has been called.
        return true; /* the handle is attached later */
    case CH_XDR:
        if (socket == nullptr)
            return false;
        // The raw port is left zeroed for this kind, because on_transport reaches the XDR family
        // through xdr_stream instead.
        ch->xdr_stream = XDR_create(socket, CH_SEND_AREA_SIZE, CH_RECEIVE_AREA_SIZE);
        return ch->xdr_stream != nullptr;
    default:
        // An unknown kind makes CH_create return null, so no channel is handed out with a kind
        // that the switches don't know.
        return false;
    }
}

// Opens the interception log for a new channel. A failure is printed and the channel carries on
// without a log, so interception can't stop a connection from being made.
void open_log(CHANLSYS* ch)
{
    char path[INTERCEPT_PATH_SIZE] = "";
    if (INTERCEPT_open(&ch->log_file, &ch->log_mode, path) != 0) {
        printf("ERROR OPENING INTERCEPT FILE %s. ABORT INTERCEPTION !\n", path);
        ch->log_file = nullptr; /* nothing was opened; closing would reset the switches of all logs */
        ch->log_mode = 0;
        return;
    }
    // A successful call may still leave the file null, which means that no log is wanted. Only an
    // open log gets the line that describes the channel's kind.
    if (ch->log_file != nullptr)
        INTERCEPT_describe_channel(ch->log_file, ch->kind);
}

}  // namespace

/* ================================================================================================
 * Channel
 * ============================================================================================== */

CHANLSYS* CH_create(int32_t kind, int32_t older_protocol, const int* socket)
{
    // Zeroed memory is the starting state the rest relies on: no transport, no raw handle, no log
    // and not broken. A field added to the structure starts as zero too.
    auto* ch = static_cast<CHANLSYS*>(calloc(1, sizeof(CHANLSYS)));
    if (ch == nullptr)
        return nullptr;
    // The kind is stored before the transport is made, since make_transport reads it from the
    // channel.
    ch->kind = kind;
    if (!make_transport(ch, socket)) {
        free(ch);
        return nullptr;
    }
    // Any nonzero value selects the 3.0 layouts and command codes for the whole life of the
    // channel. It is set before the channel is handed out, so no value can travel under the wrong
    // generation.
    ch->older_protocol = older_protocol;
    // The log is opened last, so a creation that fails at the transport never leaves an open log
    // behind.
    open_log(ch);
    return ch;
}

// Releases the transport, then the log, then the channel itself. A null channel is ignored. The
// broken mark is not consulted, so a channel that refuses all operations still gives back
// everything it owns.
void CH_destroy(CHANLSYS* channel)
{
    if (channel == nullptr)
        return;
    // The kind decides which transport field is owned. It must therefore keep the value it had at
    // creation, or the wrong field would be released and the real transport lost.
    switch (channel->kind) {
    case CH_SOCKET:
        SO_destroy(channel->socket_stream);
        break;
    case CH_COORDINATED_MEMORY:
        CMEM_destroy(channel->cmem_end);
        break;
    case CH_SHARED_MEMORY:
        SHM_destroy(channel->shm_handle); /* null when none was attached */
        break;
    case CH_XDR:
        XDR_destroy(channel->xdr_stream, 1); /* a record still being written leaves first */
        break;
    default:
        break;
    }
    // The log is closed only if one was opened. open_log resets the pointer to null after a failed
    // opening, so this test also covers that case.
    if (channel->log_file != nullptr)
        INTERCEPT_close(&channel->log_file);
    free(channel);
}

// Pushes out what the transport has buffered. Unlike CH_destroy this needs a channel that is not
// null. It returns -1 for a broken channel or an unknown kind, and otherwise the transport's own
// result.
int32_t CH_flush(CHANLSYS* channel)
{
    if (channel->broken)
        return -1;
    switch (channel->kind) {
    case CH_SOCKET:
        // Written values may sit in the stream's send area until this call, so a request has to be
        // flushed before the caller waits for its reply.
        return SO_flush(channel->socket_stream);
    case CH_COORDINATED_MEMORY:
    case CH_SHARED_MEMORY:
        return 0; /* every value was handed over when it was written */
    case CH_XDR:
        return XDR_flush(channel->xdr_stream);
    default:
        return -1;
    }
}

// Asks the transport whether input is there. A result of -1 covers a broken channel, an unknown
// kind and a shared-memory channel without a handle; callers should not treat it as a plain yes.
int32_t CH_data_waiting(CHANLSYS* channel)
{
    if (channel->broken)
        return -1;
    switch (channel->kind) {
    case CH_SOCKET:
        return SO_data_waiting(channel->socket_stream);
    case CH_COORDINATED_MEMORY:
        return CMEM_data_waiting(channel->cmem_end);
    case CH_SHARED_MEMORY:
        // This kind goes through shm_handle rather than the raw port, so it needs its own test for
        // a handle that was not attached yet.
        return channel->shm_handle != nullptr ? SHM_data_waiting(channel->shm_handle) : -1;
    case CH_XDR:
        return XDR_data_waiting(channel->xdr_stream);
    default:
        return -1;
    }
}

// Marks the channel so that typed operations, CH_flush and CH_data_waiting return -1 and
// CH_writes_native_images returns 0. The transport is neither closed nor released here; that
// remains the task of CH_destroy. A null channel is ignored.
void CH_set_broken(CHANLSYS* channel)
{
    if (channel != nullptr)
        channel->broken = 1;
}

// Joins two in-process channels so that each becomes the other's peer. There is no result: if
// either channel is null or of another kind, and so has no in-process end, the call does nothing.
void CH_CMEM_readjust_chanlsys(CHANLSYS* channel_a, CHANLSYS* channel_b)
{
    if (channel_a == nullptr || channel_b == nullptr || channel_a->cmem_end == nullptr ||
        channel_b->cmem_end == nullptr)
        return;
    CMEM_link(channel_a->cmem_end, channel_b->cmem_end);
}

/* ---- the shared-memory kind ---------------------------------------------------------------- */

int32_t CH_reset_shared_chanl_io(SHM_HANDLE* shm_handle, CHANLSYS* channel,
                                 int32_t peer_process_id)
{
    // Refuses a null argument, a channel of another kind and a channel that already has a handle.
    // In all these cases the given handle is not taken over and still belongs to the caller.
    // Refusing a second handle keeps the first from being overwritten and never released.
    if (shm_handle == nullptr || channel == nullptr || channel->kind != CH_SHARED_MEMORY ||
        channel->shm_handle != nullptr)
        return -1;
    channel->shm_handle = shm_handle; /* the channel owns it from now on */
    // With the port filled in, on_transport starts to let typed operations through.
    channel->raw = SHM_port(shm_handle);
    // A failure at this point differs from the refusals above: the handle is already attached, so
    // the channel keeps it and CH_destroy releases it. The caller must not destroy it on its own
    // after this -1.
    return SHM_set_peer_process(shm_handle, peer_process_id) == 0 ? 0 : -1;
}

int32_t CH_is_xdr_type(const CHANLSYS* channel)
{
    return channel != nullptr && channel->kind == CH_XDR ? 1 : 0;
}

// Tells a caller whether longs may be laid out in memory as they are and sent as bytes. That holds
// for the raw kinds only. A null or broken channel gives 0, and so does one that logs its writes,
// where the typed operations make one entry per value.
int32_t CH_writes_native_images(const CHANLSYS* channel)
{
    // Checked when building: on a big-endian machine the image in memory would not match the bytes
    // on the wire, so the build stops instead of sending swapped numbers.
    static_assert(std::endian::native == std::endian::little,
                  "the raw kinds write a long as its little-endian image");
    if (channel == nullptr || channel->broken || logs(channel, INTERCEPT_WRITE))
        return 0;
    const bool raw = channel->kind == CH_SOCKET || channel->kind == CH_COORDINATED_MEMORY ||
                     channel->kind == CH_SHARED_MEMORY;
    return raw ? 1 : 0;
}

// Hands back the value given to CH_create unchanged, so test it for nonzero rather than for 1. A
// null channel counts as the current generation.
int32_t CH_check_zyl30_protocol(const CHANLSYS* channel)
{
    return channel != nullptr ? channel->older_protocol : 0;
}

// Reads from a bare socket until n bytes have arrived, because a single recv may return fewer. A
// result below n means that the peer closed the connection first; -1 means an error, and the
// number of bytes already stored in the buffer is then not reported. With n of 0 or less it
// returns 0 without touching the socket.
int32_t CH_readn(int socket, void* buffer, int32_t n)
{
    auto* p = static_cast<char*>(buffer);
    int32_t got = 0;
    while (got < n) {
        // No single request exceeds 65535 bytes. For n = 100000 the first asks for 65535 and, if
        // all of them arrive, the second asks for the remaining 34465.
        int32_t ask = n - got < 0xFFFF ? n - got : 0xFFFF;
        ssize_t r = recv(socket, p + got, static_cast<size_t>(ask), 0);
        // A signal that interrupts the call is not an error; the same part is asked for again, as
        // got has not moved. This test has to come before the general one for negative results.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // Zero is the orderly end of the stream. Looping on would give zero again each time, so
        // the bytes received so far are returned.
        if (r == 0)
            break;
        got += static_cast<int32_t>(r);
    }
    return got;
}

// The counterpart of CH_readn: repeats send until all n bytes are taken, since a send may accept
// only a part. It returns the number sent, or -1 on an error, in which case some bytes may already
// be on their way.
int32_t CH_writen(int socket, const void* data, int32_t n)
{
    const auto* p = static_cast<const char*>(data);
    int32_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL makes a connection closed by the peer show up as an error result; without
        // it the process would get SIGPIPE, which ends it by default.
        ssize_t r = send(socket, p + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        sent += static_cast<int32_t>(r);
    }
    return sent;
}

/* ================================================================================================
 * Command codes
 * ============================================================================================== */

const char* CH_command_name(int32_t code)
{
    // The table has one entry more than there are codes, so the strict upper bound keeps the end
    // marker out. Codes outside the range give null, which a caller has to test before printing.
    // The names are constants and must not be freed.
    return code >= 0 && code < CH_COMMAND_COUNT ? kCommandNames[code] : nullptr;
}

// Translates a current code through the runs. For example 40 lies in 33..47 and gives 41, 70 lies
// in 66..76 and gives 68, and 48 lies in no run and gives -1.
int32_t CH_older_command_code(int32_t code)
{
    for (const OlderRun& run : kOlderRuns)
        if (code >= run.first && code <= run.last)
            return code + run.shift;
    // Every mapped code is 0 or more, so -1 can't be mistaken for a result.
    return -1;
}

// Sends a command code, translated first if the peer speaks the older protocol. Besides the
// transport's results there are two refusals, both made before anything is sent: -1 for a code out
// of range and VX_UNSUPPORTED_BY_SERVER for a command the older generation doesn't have.
int32_t CH_write_command(CHANLSYS* channel, int32_t code)
{
    // The entry is made before the translation, so the log shows the current code even when a
    // different number goes out, and it also shows commands that are refused below. This is why
    // the function logs by itself and then calls on_transport directly.
    if (logs(channel, INTERCEPT_COMMAND | INTERCEPT_WRITE))
        INTERCEPT_log_command(channel->log_file, code, "W");
    int32_t sent = code;
    if (channel->older_protocol) {
        // The range is checked for the older protocol only; with the current one the code is sent
        // as given. Checking it here keeps an invalid code, which gives -1, apart from a valid one
        // that has no older counterpart.
        if (code < 0 || code >= CH_COMMAND_COUNT) {
            fprintf(stderr, "CH_write_command: unrecognized command code %d!\n", code);
            return -1;
        }
        sent = CH_older_command_code(code);
        // This separate result lets the caller tell a command the peer can't perform from a broken
        // connection. The channel stays usable, as no byte has left.
        if (sent < 0)
            return VX_UNSUPPORTED_BY_SERVER;
    }
    return on_transport(channel, [&](auto p) { return SO_write_long(p, sent); });
}

int32_t CH_read_command(CHANLSYS* channel, int32_t* code)
{
    // The code is received into a local, so the caller's variable keeps its old value when the
    // read fails.
    int32_t received = 0;
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_long(p, &received); });
    if (rc != 0)
        return rc;
    *code = received;
    // The code is logged and returned just as it arrived; the map for the older generation is
    // applied when writing only.
    if (logs(channel, INTERCEPT_COMMAND | INTERCEPT_READ))
        INTERCEPT_log_command(channel->log_file, received, "R");
    return 0;
}

/* ==============================================================================================
 * Numbers, arrays, texts
 * ============================================================================================== */

int32_t CH_write_long(CHANLSYS* channel, int32_t value)
{
    // The pattern of all plain writers: the kind and the address of the value for the log, a count
    // of 0 because there is no element count, and the lambda that sends. The lambda may capture by
    // reference, since write_op runs it before returning.
    return write_op(channel, INTERCEPT_LONG, &value, 0,
                    [&](auto p) { return SO_write_long(p, value); });
}

int32_t CH_read_long(CHANLSYS* channel, int32_t* value)
{
    // The pattern of all plain readers: the transport fills the caller's variable first, and
    // logged_read then logs that same variable and passes the result through. The value must not
    // be used unless the result is 0.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_long(p, value); });
    return logged_read(channel, rc, INTERCEPT_LONG, value, nullptr);
}

int32_t CH_write_ulong(CHANLSYS* channel, uint32_t value)
{
    return write_op(channel, INTERCEPT_ULONG, &value, 0,
                    [&](auto p) { return SO_write_ulong(p, value); });
}

int32_t CH_read_ulong(CHANLSYS* channel, uint32_t* value)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_ulong(p, value); });
    return logged_read(channel, rc, INTERCEPT_ULONG, value, nullptr);
}

int32_t CH_write_short(CHANLSYS* channel, int16_t value)
{
    return write_op(channel, INTERCEPT_SHORT, &value, 0,
                    [&](auto p) { return SO_write_short(p, value); });
}

int32_t CH_read_short(CHANLSYS* channel, int16_t* value)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_short(p, value); });
    return logged_read(channel, rc, INTERCEPT_SHORT, value, nullptr);
}

int32_t CH_write_float(CHANLSYS* channel, float value)
{
    return write_op(channel, INTERCEPT_FLOAT, &value, 0,
                    [&](auto p) { return SO_write_float(p, value); });
}

int32_t CH_read_float(CHANLSYS* channel, float* value)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_float(p, value); });
    return logged_read(channel, rc, INTERCEPT_FLOAT, value, nullptr);
}

int32_t CH_write_lfloat(CHANLSYS* channel, double value)
{
    return write_op(channel, INTERCEPT_LFLOAT, &value, 0,
                    [&](auto p) { return SO_write_lfloat(p, value); });
}

int32_t CH_read_lfloat(CHANLSYS* channel, double* value)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_lfloat(p, value); });
    return logged_read(channel, rc, INTERCEPT_LFLOAT, value, nullptr);
}

int32_t CH_write_lfloat_array(CHANLSYS* channel, const double* values, int32_t count)
{
    // The count goes to the log as well as to the transport, as the log sees only an untyped
    // pointer and can't tell how many elements follow.
    return write_op(channel, INTERCEPT_LFLOAT_ARRAY, values, count,
                    [&](auto p) { return SO_write_lfloat_array(p, values, count); });
}

int32_t CH_read_lfloat_array(CHANLSYS* channel, double* values, int32_t count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_lfloat_array(p, values, count); });
    // The caller fixes the count for this read, so the address of the parameter serves as the
    // count to be logged.
    return logged_read(channel, rc, INTERCEPT_LFLOAT_ARRAY, values, &count);
}

int32_t CH_write_fid_array(CHANLSYS* channel, const int32_t* ids, int32_t count)
{
    return write_op(channel, INTERCEPT_FID_ARRAY, ids, count,
                    [&](auto p) { return SO_write_fid_array(p, ids, count); });
}

int32_t CH_read_fid_array(CHANLSYS* channel, int32_t* ids, int32_t count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_fid_array(p, ids, count); });
    return logged_read(channel, rc, INTERCEPT_FID_ARRAY, ids, &count);
}

int32_t CH_write_short_array(CHANLSYS* channel, int16_t count, const int16_t* values)
{
    // In the operations with a 16-bit count the count comes before the pointer, while those with a
    // 32-bit count take it after. The count is widened for the log and sent as 16 bits.
    return write_op(channel, INTERCEPT_SHORT_ARRAY, values, count,
                    [&](auto p) { return SO_write_short_array(p, count, values); });
}

int32_t CH_read_short_array(CHANLSYS* channel, int16_t capacity, int16_t* count, int16_t* values)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_short_array(p, capacity, count, values); });
    // The log gets the number of elements that arrived, not the capacity. The pointer to a 16-bit
    // count selects the overload that widens it.
    return logged_read(channel, rc, INTERCEPT_SHORT_ARRAY, values, count);
}

int32_t CH_write_string(CHANLSYS* channel, const char* text)
{
    return write_op(channel, INTERCEPT_STRING, text, 0,
                    [&](auto p) { return SO_write_string(p, text); });
}

int32_t CH_read_string(CHANLSYS* channel, char* buffer, int32_t capacity)
{
    // The capacity is handed to the transport's reader to limit what goes into the buffer; it does
    // not appear in the log entry.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_string(p, buffer, capacity); });
    return logged_read(channel, rc, INTERCEPT_STRING, buffer, nullptr);
}

int32_t CH_write_dynamic_string(CHANLSYS* channel, const char* text)
{
    return write_op(channel, INTERCEPT_DYNAMIC_STRING, text, 0,
                    [&](auto p) { return SO_write_dynamic_string(p, text); });
}

int32_t CH_read_dynamic_string(CHANLSYS* channel, char** text)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_dynamic_string(p, text); });
    // The reader hands back the text through a pointer to a pointer. That pointer is followed only
    // after success, because this argument is evaluated even when logged_read is not going to log
    // anything.
    return logged_read(channel, rc, INTERCEPT_DYNAMIC_STRING, rc == 0 ? *text : nullptr, nullptr);
}

int32_t CH_write_date(CHANLSYS* channel, const struct tm* date)
{
    return write_op(channel, INTERCEPT_DATE, date, 0,
                    [&](auto p) { return SO_write_date(p, date); });
}

int32_t CH_read_date(CHANLSYS* channel, struct tm* date)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_date(p, date); });
    return logged_read(channel, rc, INTERCEPT_DATE, date, nullptr);
}

int32_t CH_write_block(CHANLSYS* channel, const void* bytes, int32_t n)
{
    return write_op(channel, INTERCEPT_BLOCK, bytes, n,
                    [&](auto p) { return SO_write_block(p, bytes, n); });
}

int32_t CH_read_block(CHANLSYS* channel, void* bytes, int32_t n)
{
    // The caller has to know the length beforehand: n is both the size asked for and the count
    // logged, and no received length is reported back.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_block(p, bytes, n); });
    return logged_read(channel, rc, INTERCEPT_BLOCK, bytes, &n);
}

int32_t CH_write_blob_seg(CHANLSYS* channel, const void* data, int32_t length, int32_t last)
{
    if (logs(channel, INTERCEPT_WRITE)) /* the segment's entry shows its last flag */
        INTERCEPT_log_blob_segment(channel->log_file, "W", data, length, last);
    return on_transport(channel, [&](auto p) { return SO_write_blob_seg(p, data, length, last); });
}

int32_t CH_read_blob_seg(CHANLSYS* channel, void* buffer, int32_t capacity, int32_t* length, int32_t* last)
{
    // The capacity limits the segment, while length and last report what came. A caller reads
    // segments until last is set, so both must be looked at after each successful call.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_blob_seg(p, buffer, capacity, length, last); });
    // Tests the result first because length and last are dereferenced for the entry and are only
    // filled by a successful read.
    if (rc == 0 && logs(channel, INTERCEPT_READ))
        INTERCEPT_log_blob_segment(channel->log_file, "R", buffer, *length, *last);
    return rc;
}

int32_t CH_write_blob_end(CHANLSYS* channel, int32_t total_length, int32_t flush)
{
    // The two numbers share one entry: the flush flag travels as the value and the total length in
    // the place of the count. CH_read_blob_end uses the same arrangement, so the entries of both
    // sides can be compared.
    return write_op(channel, INTERCEPT_BLOB_END, &flush, total_length,
                    [&](auto p) { return SO_write_blob_end(p, total_length, flush); });
}

int32_t CH_read_blob_end(CHANLSYS* channel, int32_t total_length, int32_t flush)
{
    // Both numbers are passed in by value, so this read returns nothing but its result, and the
    // entry shows the caller's numbers rather than any received ones.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_blob_end(p, total_length, flush); });
    return logged_read(channel, rc, INTERCEPT_BLOB_END, &flush, &total_length);
}

/* ==============================================================================================
 * Records
 * ============================================================================================== */

int32_t CH_write_envp(CHANLSYS* channel, const ENVELOPE* envelope)
{
    return write_op(channel, INTERCEPT_ENVELOPE, envelope, 0,
                    [&](auto p) { return SO_write_envp(p, envelope); });
}

int32_t CH_read_envp(CHANLSYS* channel, ENVELOPE* envelope)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_envp(p, envelope); });
    return logged_read(channel, rc, INTERCEPT_ENVELOPE, envelope, nullptr);
}

int32_t CH_write_pt3d(CHANLSYS* channel, const POINT3D* point)
{
    return write_op(channel, INTERCEPT_POINT3D, point, 0,
                    [&](auto p) { return SO_write_pt3d(p, point); });
}

int32_t CH_read_pt3d(CHANLSYS* channel, POINT3D* point)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_pt3d(p, point); });
    return logged_read(channel, rc, INTERCEPT_POINT3D, point, nullptr);
}

int32_t CH_write_release(CHANLSYS* channel, const VX_RELEASE* release)
{
    return write_op(channel, INTERCEPT_RELEASE, release, 0,
                    [&](auto p) { return SO_write_release(p, release); });
}

int32_t CH_read_release(CHANLSYS* channel, VX_RELEASE* release)
{
    // The reader chooses the layout by the channel's generation. The choice is made inside the
    // lambda so that it applies to the raw kinds and to XDR alike.
    int32_t rc = on_transport(channel, [&](auto p) {
        return channel->older_protocol ? SO_read_release_30(p, release)
                                       : SO_read_release(p, release);
    });
    return logged_read(channel, rc, INTERCEPT_RELEASE, release, nullptr);
}

int32_t CH_write_registration(CHANLSYS* channel, const REGISTRATION* record)
{
    // Writers of a single record log a count of 1, whereas the matching readers pass no count and
    // so log 0. Entries of the two directions differ in that number for the same record.
    return write_op(channel, INTERCEPT_REGISTRATION, record, 1,
                    [&](auto p) { return SO_write_registration(p, record); });
}

int32_t CH_read_registration(CHANLSYS* channel, REGISTRATION* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_registration(p, record); });
    return logged_read(channel, rc, INTERCEPT_REGISTRATION, record, nullptr);
}

int32_t CH_write_registration_list(CHANLSYS* channel, const REGISTRATION* records, int32_t count)
{
    return write_op(channel, INTERCEPT_REGISTRATION_LIST, records, count,
                    [&](auto p) { return SO_write_registration_list(p, records, count); });
}

int32_t CH_read_registration_list(CHANLSYS* channel, REGISTRATION* records, int32_t capacity, int32_t* count)
{
    // The pattern of all list readers: the caller provides the array and its capacity, the
    // transport stores the number of records in count, and that number is logged once the read has
    // succeeded.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_registration_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_REGISTRATION_LIST, records, count);
}

int32_t CH_write_state(CHANLSYS* channel, const STATE* record)
{
    return write_op(channel, INTERCEPT_STATE, record, 1,
                    [&](auto p) { return SO_write_state(p, record); });
}

int32_t CH_read_state(CHANLSYS* channel, STATE* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_state(p, record); });
    return logged_read(channel, rc, INTERCEPT_STATE, record, nullptr);
}

int32_t CH_write_state_list(CHANLSYS* channel, const STATE* records, int32_t count)
{
    return write_op(channel, INTERCEPT_STATE_LIST, records, count,
                    [&](auto p) { return SO_write_state_list(p, records, count); });
}

int32_t CH_read_state_list(CHANLSYS* channel, STATE* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_state_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_STATE_LIST, records, count);
}

int32_t CH_write_version(CHANLSYS* channel, const VERSION* record)
{
    return write_op(channel, INTERCEPT_VERSION, record, 1,
                    [&](auto p) { return SO_write_version(p, record); });
}

int32_t CH_read_version(CHANLSYS* channel, VERSION* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_version(p, record); });
    return logged_read(channel, rc, INTERCEPT_VERSION, record, nullptr);
}

int32_t CH_write_version_list(CHANLSYS* channel, const VERSION* records, int32_t count)
{
    return write_op(channel, INTERCEPT_VERSION_LIST, records, count,
                    [&](auto p) { return SO_write_version_list(p, records, count); });
}

int32_t CH_read_version_list(CHANLSYS* channel, VERSION* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_version_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_VERSION_LIST, records, count);
}

int32_t CH_write_logfile(CHANLSYS* channel, const LOGFILE* record)
{
    return write_op(channel, INTERCEPT_LOGFILE, record, 1,
                    [&](auto p) { return SO_write_logfile(p, record); });
}

int32_t CH_read_logfile(CHANLSYS* channel, LOGFILE* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_logfile(p, record); });
    return logged_read(channel, rc, INTERCEPT_LOGFILE, record, nullptr);
}

int32_t CH_write_logfile_list(CHANLSYS* channel, const LOGFILE* records, int32_t count)
{
    return write_op(channel, INTERCEPT_LOGFILE_LIST, records, count,
                    [&](auto p) { return SO_write_logfile_list(p, records, count); });
}

int32_t CH_read_logfile_list(CHANLSYS* channel, LOGFILE* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_logfile_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_LOGFILE_LIST, records, count);
}

int32_t CH_write_metadata(CHANLSYS* channel, const VX_METADATA* record)
{
    return write_op(channel, INTERCEPT_METADATA, record, 1,
                    [&](auto p) { return SO_write_metadata(p, record); });
}

int32_t CH_read_metadata(CHANLSYS* channel, VX_METADATA* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_metadata(p, record); });
    return logged_read(channel, rc, INTERCEPT_METADATA, record, nullptr);
}

int32_t CH_write_metadata_list(CHANLSYS* channel, const VX_METADATA* records, int32_t count)
{
    return write_op(channel, INTERCEPT_METADATA_LIST, records, count,
                    [&](auto p) { return SO_write_metadata_list(p, records, count); });
}

int32_t CH_read_metadata_list(CHANLSYS* channel, VX_METADATA* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_metadata_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_METADATA_LIST, records, count);
}

int32_t CH_write_locator(CHANLSYS* channel, const VX_LOCATORINFO* record)
{
    return write_op(channel, INTERCEPT_LOCATOR, record, 1,
                    [&](auto p) { return SO_write_locator(p, record); });
}

int32_t CH_read_locator(CHANLSYS* channel, VX_LOCATORINFO* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_locator(p, record); });
    return logged_read(channel, rc, INTERCEPT_LOCATOR, record, nullptr);
}

int32_t CH_write_locator_list(CHANLSYS* channel, const VX_LOCATORINFO* records, int32_t count)
{
    return write_op(channel, INTERCEPT_LOCATOR_LIST, records, count,
                    [&](auto p) { return SO_write_locator_list(p, records, count); });
}

int32_t CH_read_locator_list(CHANLSYS* channel, VX_LOCATORINFO* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_locator_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_LOCATOR_LIST, records, count);
}

int32_t CH_write_object_lock(CHANLSYS* channel, const VX_OBJECTLOCKINFO* record)
{
    return write_op(channel, INTERCEPT_OBJECT_LOCK, record, 1,
                    [&](auto p) { return SO_write_object_lock(p, record); });
}

int32_t CH_read_object_lock(CHANLSYS* channel, VX_OBJECTLOCKINFO* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_object_lock(p, record); });
    return logged_read(channel, rc, INTERCEPT_OBJECT_LOCK, record, nullptr);
}

int32_t CH_write_object_lock_list(CHANLSYS* channel, const VX_OBJECTLOCKINFO* records, int32_t count)
{
    // The kind for a list is a constant of its own, apart from the one for a single record,
    // because the log has to know whether one record or count of them lie behind the pointer.
    return write_op(channel, INTERCEPT_OBJECT_LOCKS, records, count,
                    [&](auto p) { return SO_write_object_lock_list(p, records, count); });
}

int32_t CH_read_object_lock_list(CHANLSYS* channel, VX_OBJECTLOCKINFO* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_object_lock_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_OBJECT_LOCKS, records, count);
}

int32_t CH_write_vx_layer_locks_list(CHANLSYS* channel, const VX_LAYER_LOCKS* records, int32_t count)
{
    return write_op(channel, INTERCEPT_LAYER_LOCKS, records, count,
                    [&](auto p) { return SO_write_vx_layer_locks_list(p, records, count); });
}

int32_t CH_read_vx_layer_locks_list(CHANLSYS* channel, VX_LAYER_LOCKS* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_vx_layer_locks_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_LAYER_LOCKS, records, count);
}

int32_t CH_write_vx_table_lock_list(CHANLSYS* channel, const VX_TABLE_LOCK* records, int32_t count)
{
    return write_op(channel, INTERCEPT_TABLE_LOCKS, records, count,
                    [&](auto p) { return SO_write_vx_table_lock_list(p, records, count); });
}

int32_t CH_read_vx_table_lock_list(CHANLSYS* channel, VX_TABLE_LOCK* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_vx_table_lock_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_TABLE_LOCKS, records, count);
}

int32_t CH_write_vx_version_lock_list(CHANLSYS* channel, const VX_VERSION_LOCK* records, int32_t count)
{
    return write_op(channel, INTERCEPT_VERSION_LOCKS, records, count,
                    [&](auto p) { return SO_write_vx_version_lock_list(p, records, count); });
}

int32_t CH_read_vx_version_lock_list(CHANLSYS* channel, VX_VERSION_LOCK* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_vx_version_lock_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_VERSION_LOCKS, records, count);
}

int32_t CH_write_vx_layer_stats(CHANLSYS* channel, const VX_LAYER_STATS* stats)
{
    return write_op(channel, INTERCEPT_LAYER_STATS, stats, 0,
                    [&](auto p) { return SO_write_vx_layer_stats(p, stats); });
}

int32_t CH_read_vx_layer_stats(CHANLSYS* channel, VX_LAYER_STATS* stats)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_vx_layer_stats(p, stats); });
    return logged_read(channel, rc, INTERCEPT_LAYER_STATS, stats, nullptr);
}

int32_t CH_write_vx_si_stats(CHANLSYS* channel, const VX_SI_STATS* stats)
{
    return write_op(channel, INTERCEPT_SI_STATS, stats, 0,
                    [&](auto p) { return SO_write_vx_si_stats(p, stats); });
}

int32_t CH_read_vx_si_stats(CHANLSYS* channel, VX_SI_STATS* stats)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_vx_si_stats(p, stats); });
    return logged_read(channel, rc, INTERCEPT_SI_STATS, stats, nullptr);
}

int32_t CH_write_rasterband(CHANLSYS* channel, const VX_RASBANDINFO* record)
{
    return write_op(channel, INTERCEPT_RASTER_BAND, record, 1,
                    [&](auto p) { return SO_write_rasterband(p, record); });
}

int32_t CH_read_rasterband(CHANLSYS* channel, VX_RASBANDINFO* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_rasterband(p, record); });
    return logged_read(channel, rc, INTERCEPT_RASTER_BAND, record, nullptr);
}

int32_t CH_write_rasterband_list(CHANLSYS* channel, const VX_RASBANDINFO* records, int32_t count)
{
    return write_op(channel, INTERCEPT_RASTER_BAND_LIST, records, count,
                    [&](auto p) { return SO_write_rasterband_list(p, records, count); });
}

int32_t CH_read_rasterband_list(CHANLSYS* channel, VX_RASBANDINFO* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_rasterband_list(p, records, capacity, count); });
    return logged_read(channel, rc, INTERCEPT_RASTER_BAND_LIST, records, count);
}

int32_t CH_write_raster(CHANLSYS* channel, const VX_RASTERINFO* record)
{
    return write_op(channel, INTERCEPT_RASTER, record, 1,
                    [&](auto p) { return SO_write_raster(p, record); });
}

int32_t CH_read_raster(CHANLSYS* channel, VX_RASTERINFO* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_raster(p, record); });
    return logged_read(channel, rc, INTERCEPT_RASTER, record, nullptr);
}

int32_t CH_write_rasterattr(CHANLSYS* channel, const VX_RASTERATTR* record)
{
    // Raster attributes go straight to the transport, without write_op, so neither this operation
    // nor its reader leaves an entry in the log.
    return on_transport(channel, [&](auto p) { return SO_write_rasterattr(p, record); });
}

int32_t CH_read_rasterattr(CHANLSYS* channel, VX_RASTERATTR* record)
{
    return on_transport(channel, [&](auto p) { return SO_read_rasterattr(p, record); });
}

int32_t CH_write_rasconstraint(CHANLSYS* channel, const VX_RASCONSTRAINT* constraint)
{
    return write_op(channel, INTERCEPT_RASTER_CONSTRAINT, constraint, 0,
                    [&](auto p) { return SO_write_rasconstraint(p, constraint); });
}

int32_t CH_read_rasconstraint(CHANLSYS* channel, VX_RASCONSTRAINT** constraint)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_rasconstraint(p, constraint); });
    // The constraint comes back through a pointer to a pointer, which may be followed only if the
    // read succeeded; on failure null is passed and nothing is logged.
    return logged_read(channel, rc, INTERCEPT_RASTER_CONSTRAINT, rc == 0 ? *constraint : nullptr, nullptr);
}

/* ==============================================================================================
 * Descriptions
 * ============================================================================================== */

int32_t CH_write_column_def(CHANLSYS* channel, int16_t count, const VX_COLUMN_DEF* columns)
{
    return write_op(channel, INTERCEPT_COLUMN_DEFS, columns, count,
                    [&](auto p) {
        // The older generation has its own layout for column definitions. Writer and reader must
        // branch on the same flag, or the two ends would disagree on how many bytes a definition
        // takes and every later value would be misread.
        return channel->older_protocol ? SO_write_column_def_30(p, count, columns)
                                       : SO_write_column_def(p, count, columns);
    });
}

int32_t CH_read_column_def(CHANLSYS* channel, int16_t* count, VX_COLUMN_DEF** columns)
{
    int32_t rc = on_transport(channel, [&](auto p) {
        return channel->older_protocol ? SO_read_column_def_30(p, count, columns)
                                       : SO_read_column_def(p, count, columns);
    });
    // The reader delivers the array as well as its count, so the caller gives no capacity here.
    // Both are looked at only after success: the array by the test in this line, the count inside
    // logged_read.
    return logged_read(channel, rc, INTERCEPT_COLUMN_DEFS, rc == 0 ? *columns : nullptr, count);
}

int32_t CH_write_input_desc(CHANLSYS* channel, int16_t count, const VX_INPUT_DESC* descriptions)
{
    return write_op(channel, INTERCEPT_INPUT_DESCS, descriptions, count,
                    [&](auto p) { return SO_write_input_desc(p, count, descriptions); });
}

int32_t CH_read_input_desc(CHANLSYS* channel, int16_t* count, VX_INPUT_DESC** descriptions)
{
    // Descriptions of inputs have one layout for both generations at this level, so there is no
    // branch as there is for column definitions. The flag still reaches the XDR family through the
    // XdrEnd.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_input_desc(p, count, descriptions); });
    return logged_read(channel, rc, INTERCEPT_INPUT_DESCS, rc == 0 ? *descriptions : nullptr, count);
}

int32_t CH_write_index_def(CHANLSYS* channel, int16_t count, const VX_INDEX_DEF* definitions)
{
    return write_op(channel, INTERCEPT_INDEX_DEFS, definitions, count,
                    [&](auto p) { return SO_write_index_def(p, count, definitions); });
}

int32_t CH_read_index_def(CHANLSYS* channel, int16_t* count, VX_INDEX_DEF** definitions)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_index_def(p, count, definitions); });
    // Both output arguments are used only after a result of 0; a caller has to follow the same
    // rule before touching the definitions.
    return logged_read(channel, rc, INTERCEPT_INDEX_DEFS, rc == 0 ? *definitions : nullptr, count);
}

int32_t CH_write_construct(CHANLSYS* channel, const VX_SQL_CONSTRUCT* construct)
{
    return write_op(channel, INTERCEPT_SQL_CONSTRUCT, construct, 0,
                    [&](auto p) { return SO_write_construct(p, construct); });
}

int32_t CH_read_construct(CHANLSYS* channel, VX_SQL_CONSTRUCT* construct)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_construct(p, construct); });
    return logged_read(channel, rc, INTERCEPT_SQL_CONSTRUCT, construct, nullptr);
}

int32_t CH_write_query_info(CHANLSYS* channel, const VX_QUERYINFO* query_info)
{
    return write_op(channel, INTERCEPT_QUERY_INFO, query_info, 0,
                    [&](auto p) { return SO_write_query_info(p, query_info); });
}

int32_t CH_read_query_info(CHANLSYS* channel, VX_QUERYINFO* query_info)
{
    // The structure belongs to the caller and is filled in place, in contrast to the readers of
    // definitions above, which deliver a pointer.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_query_info(p, query_info); });
    return logged_read(channel, rc, INTERCEPT_QUERY_INFO, query_info, nullptr);
}

/* ================================================================================================
 * Geometry
 * ============================================================================================== */

int32_t CH_write_coordref(CHANLSYS* channel, const COORDREF* coordref)
{
    return write_op(channel, INTERCEPT_COORDREF, coordref, 0, [&](auto p) {
        // Coordinate references have a separate 3.0 layout. The log entry is the same for both,
        // since it is made from the structure in memory and not from the bytes sent.
        return channel->older_protocol ? SO_write_coordref_30(p, coordref)
                                       : SO_write_coordref(p, coordref);
    });
}

int32_t CH_read_coordref(CHANLSYS* channel, COORDREF* coordref)
{
    int32_t rc = on_transport(channel, [&](auto p) {
        return channel->older_protocol ? SO_read_coordref_30(p, coordref)
                                       : SO_read_coordref(p, coordref);
    });
    return logged_read(channel, rc, INTERCEPT_COORDREF, coordref, nullptr);
}

int32_t CH_writef(CHANLSYS* channel, const FEATURE_STRUCT* shape)
{
    return write_op(channel, INTERCEPT_FEATURE, shape, 0,
                    [&](auto p) { return SO_writef(p, shape); });
}

int32_t CH_readf(CHANLSYS* channel, FEATURE_STRUCT* shape, int32_t allocate)
{
    // The allocate flag is passed on to the transport's reader as it is; the channel itself
    // allocates nothing for the shape.
    int32_t rc = on_transport(channel, [&](auto p) { return SO_readf(p, shape, allocate); });
    return logged_read(channel, rc, INTERCEPT_FEATURE, shape, nullptr);
}

int32_t CH_write_compressed_feature(CHANLSYS* channel, const FEATURE_STRUCT* shape)
{
    return write_op(channel, INTERCEPT_COMPRESSED_FEATURE, shape, 0,
                    [&](auto p) { return SO_write_compressed_feature(p, shape); });
}

int32_t CH_read_compressed_feature(CHANLSYS* channel, FEATURE_STRUCT* shape)
{
    // This form has no allocate flag, unlike CH_readf. The two forms have separate readers, so the
    // receiver must call the one that matches what was written.
    int32_t rc = on_transport(channel,
                              [&](auto p) { return SO_read_compressed_feature(p, shape); });
    return logged_read(channel, rc, INTERCEPT_COMPRESSED_FEATURE, shape, nullptr);
}

int32_t CH_write_layer(CHANLSYS* channel, const LAYER* record)
{
    return write_op(channel, INTERCEPT_LAYER, record, 1, [&](auto p) {
        // The layer record has a 3.0 layout of its own; the list operations below make the same
        // choice, so single layers and lists change together with the generation.
        return channel->older_protocol ? SO_write_layer_30(p, record) : SO_write_layer(p, record);
    });
}

int32_t CH_read_layer(CHANLSYS* channel, LAYER* record)
{
    int32_t rc = on_transport(channel, [&](auto p) {
        return channel->older_protocol ? SO_read_layer_30(p, record) : SO_read_layer(p, record);
    });
    return logged_read(channel, rc, INTERCEPT_LAYER, record, nullptr);
}

int32_t CH_write_layer_list(CHANLSYS* channel, const LAYER* records, int32_t count)
{
    return write_op(channel, INTERCEPT_LAYER_LIST, records, count, [&](auto p) {
        return channel->older_protocol ? SO_write_layer_list_30(p, records, count)
                                       : SO_write_layer_list(p, records, count);
    });
}

int32_t CH_read_layer_list(CHANLSYS* channel, LAYER* records, int32_t capacity, int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) {
        // The capacity and the count mean the same in both layouts, so a caller need not know
        // which generation the peer belongs to.
        return channel->older_protocol ? SO_read_layer_list_30(p, records, capacity, count)
                                       : SO_read_layer_list(p, records, capacity, count);
    });
    return logged_read(channel, rc, INTERCEPT_LAYER_LIST, records, count);
}

int32_t CH_write_spatialref(CHANLSYS* channel, const VX_SPATIALREF* record)
{
    return write_op(channel, INTERCEPT_SPATIALREF, record, 1,
                    [&](auto p) { return SO_write_spatialref(p, record); });
}

int32_t CH_read_spatialref(CHANLSYS* channel, VX_SPATIALREF* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_spatialref(p, record); });
    return logged_read(channel, rc, INTERCEPT_SPATIALREF, record, nullptr);
}

int32_t CH_write_spatialref_list(CHANLSYS* channel, const VX_SPATIALREF* records, int32_t count)
{
    return write_op(channel, INTERCEPT_SPATIALREF_LIST, records, count,
                    [&](auto p) { return SO_write_spatialref_list(p, records, count); });
}

int32_t CH_read_spatialref_list(CHANLSYS* channel, VX_SPATIALREF* records, int32_t capacity,
                                int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) {
        return SO_read_spatialref_list(p, records, capacity, count);
    });
    // Logs the number of records received, which may be lower than the capacity; an empty list is
    // logged with a count of 0.
    return logged_read(channel, rc, INTERCEPT_SPATIALREF_LIST, records, count);
}

int32_t CH_write_rastercolumn(CHANLSYS* channel, const VX_RASCOLINFO* record)
{
    return write_op(channel, INTERCEPT_RASTER_COLUMN, record, 1,
                    [&](auto p) { return SO_write_rastercolumn(p, record); });
}

int32_t CH_read_rastercolumn(CHANLSYS* channel, VX_RASCOLINFO* record)
{
    int32_t rc = on_transport(channel, [&](auto p) { return SO_read_rastercolumn(p, record); });
    return logged_read(channel, rc, INTERCEPT_RASTER_COLUMN, record, nullptr);
}

int32_t CH_write_rastercolumn_list(CHANLSYS* channel, const VX_RASCOLINFO* records,
                                   int32_t count)
{
    return write_op(channel, INTERCEPT_RASTER_COLUMN_LIST, records, count, [&](auto p) {
        return SO_write_rastercolumn_list(p, records, count);
    });
}

int32_t CH_read_rastercolumn_list(CHANLSYS* channel, VX_RASCOLINFO* records, int32_t capacity,
                                  int32_t* count)
{
    int32_t rc = on_transport(channel, [&](auto p) {
        return SO_read_rastercolumn_list(p, records, capacity, count);
    });
    return logged_read(channel, rc, INTERCEPT_RASTER_COLUMN_LIST, records, count);
}

int32_t CH_write_filter_array(CHANLSYS* channel, int16_t count, const VX_FILTER* filters)
{
    return write_op(channel, INTERCEPT_FILTERS, filters, count, [&](auto p) {
        // Filters are the last of the types here with a 3.0 layout. A change to the current layout
        // belongs in the current functions only, as peers of the older generation depend on the
        // other pair.
        return channel->older_protocol ? SO_write_filter_array_30(p, count, filters)
                                       : SO_write_filter_array(p, count, filters);
    });
}

int32_t CH_read_filter_array(CHANLSYS* channel, int16_t* count, VX_FILTER** filters)
{
    int32_t rc = on_transport(channel, [&](auto p) {
        return channel->older_protocol ? SO_read_filter_array_30(p, count, filters)
                                       : SO_read_filter_array(p, count, filters);
    });
    // The array pointer is followed only when the read succeeded, and the 16-bit count is widened
    // for the log by the overload made for it.
    return logged_read(channel, rc, INTERCEPT_FILTERS, rc == 0 ? *filters : nullptr, count);
}
