/*
 * server/svr_ssa.cpp
 *    Server-side plug-ins: loading, the entry points, the loop-back connection and its thread,
 *    the rows handed to and asked of a plug-in, commands 126 to 128.
 *
 * INTERFACE ROUTINES
 *    svr_ssa_check_name, svr_ssa_library_path, S_ssa_load_library, S_ssa_load_entry_points,
 *    S_ssa_unload_library, S_ssa_invoke, S_ssa_exec, S_ssa_fetch, S_ssa_stream_closing,
 *    S_ssa_invoked, S_ssa_kind, S_ssa_filter_next, S_ssa_reset_filter, S_ssa_put_row_coordrefs,
 *    S_ssa_write_row_coordrefs, S_ssa_execute_row, S_ssa_execute_buffer, svr_ssa_update_row,
 *    SV_stream_invoke_ssa, SV_stream_set_ssa_filter, SV_ssa_execute
 */
#include "server/svr_ssa.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "client/clcref.h"
#include "client/clinsert.h"
#include "client/clnt.h"
#include "client/clssa.h"
#include "client/clutil.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_fetch.h"
#include "server/svr_insert.h"
#include "server/svr_insert_int.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"
#include "zyl_ssa.h"

namespace {

constexpr int32_t kEntryCount = 7;
// The order of these names is the order in which S_ssa_load_entry_points reads its found array:
// index 0 goes to init, index 6 to get_last_error. A name moved here must move there as well, or a
// pointer would be cast to the wrong function type.
constexpr const char* kEntryNames[kEntryCount] = {
    "SSA_init", "SSA_describe", "SSA_exec", "SSA_fetch",
    "SSA_close", "SSA_free_description", "SSA_get_last_error"};
constexpr int32_t kShutdownCommand = 23;
constexpr int32_t kLastCommand = 217;
constexpr int32_t kBlobSize = 60000;
// These three bits are combined into SVR_SSA::shape_flags by S_ssa_fetch and sent ahead of the
// coordinate reference. A row with annotation, CAD data and a new reference gives 0x200000 |
// 0x400000 | 0x10000000 = 0x10600000.
constexpr int32_t kAnnoFlag = 0x200000;
constexpr int32_t kCadFlag = 0x400000;
constexpr int32_t kCoordrefFollows = 0x10000000;
constexpr int16_t kIndicatorNull = 1;
constexpr int32_t kLibraryNameRoom = 4097; /* 4096 characters, the XDR bound of a string */

struct SSA_ENTRY_POINTS {
    SSA_INIT_FUNC init;
    SSA_DESCRIBE_FUNC describe;
    SSA_EXEC_FUNC exec;
    SSA_FETCH_FUNC fetch;
    SSA_CLOSE_FUNC close;
    SSA_FREE_DESCRIPTION_FUNC free_description;
    SSA_GET_LAST_ERROR_FUNC get_last_error;
};

}  // namespace

/* The plug-in part of a stream; made at the first invocation, freed after its thread ended. */
struct SVR_SSA {
    // Non-null from a successful dlopen until S_ssa_unload_library. It can stay loaded after the
    // stream closes, so that a later invocation with the same path reuses it.
    void* library;
    int32_t context;
    // Cleared on unload, because the pointers lead into the library's code; last_error and
    // free_description test theirs for null before calling.
    SSA_ENTRY_POINTS entries;
    // The resolved path of the loaded library. S_ssa_invoke compares it with the requested one to
    // decide on reuse, and fail_call puts it into its message.
    char path[SVR_SSA_PATH_SIZE];
    // Set when the library is loaded or reused, cleared before the plug-in's close is called. It
    // is separate from library, which may remain loaded while nothing is invoked.
    int32_t invoked;
    // The reference last noted for the receiver of the rows. S_ssa_fetch compares each non-null
    // shape's reference with it and updates it on a difference.
    COORDREF* coordref;
    // Flags of the row fetched last; S_ssa_fetch starts them at 0 for each row it gets.
    int32_t shape_flags;
    VX_CONNECTION loopback;
    CHANLSYS* channel;            /* the server end of the loop-back channel */
    int16_t kind;
    VX_COLUMN_DEF* described;     /* what SSA_describe gave, handed back by SSA_free_description */
    // Set before the thread starts; the thread counts its commands against this connection.
    SVR_CONNECTION* owner;
    SVR_CONNECTION thread_conn;   /* the plug-in thread's record */
    pthread_t thread;
    int32_t thread_running;
    /* a plug-in filter's progress over its query's rows */
    int32_t has_output;
    // Set once the query's rows have run out, so that the end-of-input call to the plug-in is made
    // once.
    int32_t input_done;
};

namespace {

/* text (none: empty) into out, cut to size - 1 bytes and always ended */
void copy_cut(char* out, size_t size, const char* text)
{
    const char* t = text != nullptr ? text : "";
    // The size must be at least 1, since size - 1 is the limit of the scan and one byte is kept
    // for the terminator.
    const size_t n = strnlen(t, size - 1);
    std::memcpy(out, t, n);
    out[n] = '\0';
}

// Both message fields are overwritten, and a null text empties its field, so nothing of an earlier
// error remains beside the new codes.
void set_error(SVR_STREAM* s, int32_t code, int32_t ext, const char* msg1, const char* msg2)
{
    s->error.zyl_error = code;
    s->error.ext_error = ext;
    copy_cut(s->error.err_msg1, sizeof s->error.err_msg1, msg1);
    copy_cut(s->error.err_msg2, sizeof s->error.err_msg2, msg2);
}

// Lines broken at 40 characters, as the system's message texts of this error are shown.
void format_error(const char* text, char* out, size_t size)
{
    size_t o = 0, column = 0;
    // The bound o + 2 < size leaves room for the terminator: with 512 bytes the last character
    // goes to index 509 and the terminator to 510.
    for (const char* p = text; *p != '\0' && o + 2 < size; ++p) {
        // The break replaces the first space at or after column 40, so words are not split and a
        // line may run longer than 40. In a text with its spaces at positions 38 and 45, the one
        // at 45 becomes the line break.
        if (column >= 40 && *p == ' ') {
            out[o++] = '\n';
            column = 0;
            continue;
        }
        out[o++] = *p;
        ++column;
    }
    out[o] = '\0';
}

// A plug-in call: the loop-back's gate is open while it runs, so the plug-in (and its own
// threads) may use the loop-back, and shut again, once every call that passed has ended.
template <typename Call>
int32_t plugin_call(SVR_SSA* p, Call call)
{
    // The gate must open before the call, or the plug-in could not use its loop-back inside it. It
    // is closed before the result is returned, so the caller goes on with the loop-back shut.
    VXS_ssa_gate_open(p->loopback);
    const int32_t rc = call();
    VXS_ssa_gate_close(p->loopback);
    return rc;
}

// The plug-in's last error text, at most the field's width, terminated.
void last_error(SVR_SSA* p, char* field, size_t size)
{
    // Starts empty and one byte larger than the message size, so a plug-in that writes nothing
    // yields an empty text and one that fills the whole size can still be terminated below.
    char message[SSA_ERROR_MESSAGE_SIZE + 1] = "";
    if (p->entries.get_last_error != nullptr)
        plugin_call(p, [&] { return p->entries.get_last_error(message); });
    message[SSA_ERROR_MESSAGE_SIZE] = '\0';
    std::snprintf(field, size, "%s", message);
}

// Records a failed exec or fetch: the plug-in's own result goes to ext_error, its message to
// err_msg1, and the caller gets the general code. Unlike fail_call this leaves the library loaded,
// so the stream can still be closed through the plug-in.
int32_t plugin_failed(SVR_STREAM* s, int32_t result)
{
    // Must come before last_error, because set_error empties err_msg1, the field that last_error
    // then fills.
    set_error(s, VX_SSA_EXEC_ERROR, result, nullptr, nullptr);
    last_error(s->ssa, s->error.err_msg1, sizeof s->error.err_msg1);
    return VX_SSA_EXEC_ERROR;
}

// Accepts root, the user the server runs as, and the owner of the home directory.
bool owner_allowed(uid_t uid, uid_t home_owner)
{
    return uid == 0 || uid == geteuid() || uid == home_owner;
}

// Tests a directory or file by its mode and owner. Mode 0755 passes, while 0775 fails on the
// group's write bit whoever the owner is.
bool safe_entry(const struct stat& st, uid_t home_owner)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && owner_allowed(st.st_uid, home_owner);
}

// Called from the plug-in thread with the owning connection, so commands sent over the loop-back
// appear in the owner's operation count. Without a process record there is nothing to count.
void count_command(SVR_CONNECTION* owner)
{
    if (owner->pinfo == nullptr)
        return;
    ++owner->pinfo->opcount;
    SM_pinfo_update(owner->shared, owner->pinfo);
}

// Body of the loop-back's server side: it reads a command, runs its entry point on thread_conn and
// flushes the answer, until the shutdown command, a read failure, an unknown code or the ending
// flag stops it. The plug-in's loop-back calls are answered here while the owner's thread is still
// inside plugin_call, which is why a second thread is needed.
void* plugin_thread(void* argument)
{
    auto* p = static_cast<SVR_SSA*>(argument);
    SVR_CONNECTION* conn = &p->thread_conn;
    if (DB_initialize_new_thread() != 0) {
        std::fprintf(stderr, "Failed to initialize new SSA thread (%d).\n", errno);
        return nullptr;
    }
    while (!conn->ending) {
        int32_t code = 0;
        if (S_read_command(conn, &code) != 0)
            break;
        // The range is tested before the code is used to look up an entry point; a code within the
        // range can still have none, which is caught after the lookup.
        if (code < 0 || code > kLastCommand) {
            std::fprintf(stderr,
                         "Unrecognized command code %d!  Probable client-server mismatch.\n",
                         static_cast<int>(code));
            break;
        }
        count_command(p->owner);
        // The shutdown command ends the loop without being dispatched; it has been counted by then
        // like the others.
        if (code == kShutdownCommand)
            break;
        const SV_ENTRY_POINT entry = SV_entry_point(code);
        if (entry == nullptr) {
            std::fprintf(stderr,
                         "Unrecognized command code %d!  Probable client-server mismatch.\n",
                         static_cast<int>(code));
            break;
        }
        conn->command = code;
        entry(conn);
        std::fflush(stderr);
        std::fflush(stdout);
        // The answer is flushed after the entry returns, as the plug-in's side may be waiting for
        // it before it sends another command.
        CH_flush(conn->channel);
    }
    S_stream_free_all(conn); /* the streams the plug-in left on its loop-back */
    return nullptr;
}

// The thread's record: a snapshot of the owner's, with its own stream list and channel.
void snapshot_owner(SVR_SSA* p)
{
    // The assignment below replaces the whole record, so the thread's own error member is saved
    // first and put back afterwards.
    const VX_ERROR error = p->thread_conn.error;
    p->thread_conn = *p->owner;
    p->thread_conn.error = error;
    p->thread_conn.command = 0;
    // The owner's stream list must not stay in the copy: the thread ends with S_stream_free_all on
    // this record and would free the owner's streams.
    p->thread_conn.streams = nullptr;
    p->thread_conn.open_streams = 0;
    p->thread_conn.next_stream_id = 1;
    p->thread_conn.channel = p->channel;
    p->thread_conn.next = nullptr;
    p->thread_conn.ending = 0;
    p->thread_conn.loopback = 1;
}

// Takes down whatever part of the loop-back exists, so make_loopback can also call it after a
// failure halfway. The order matters: freeing the connection makes the thread leave its loop, the
// join waits for that, and then the channel the thread was reading can be destroyed. Joining first
// would wait for a thread that has not been told to end.
void free_loopback(SVR_SSA* p)
{
    if (p->loopback != nullptr)
        VX_connection_free(p->loopback); /* command 23 ends the thread */
    p->loopback = nullptr;
    if (p->thread_running)
        pthread_join(p->thread, nullptr);
    p->thread_running = 0;
    CH_destroy(p->channel);
    p->channel = nullptr;
}

// Builds both ends of the loop-back within the server process and starts the thread that serves
// it. Each step runs if the earlier ones succeeded, and a failure at any point ends in
// free_loopback, so the caller gets either a complete loop-back or none.
int32_t make_loopback(SVR_CONNECTION* conn, SVR_STREAM* s)
{
    SVR_SSA* p = s->ssa;
    int32_t rc = VXS_ssa_connection_create(&p->loopback, &s->error, conn->release,
                                           conn->max_blob_size);
    CHANLSYS* client_end = nullptr;
    if (rc == 0 && VXS_connection_get_chanlsys(p->loopback, &client_end) != 0)
        rc = VX_OUT_OF_SVMEM;
    if (rc == 0 && (p->channel = CH_create(CH_COORDINATED_MEMORY, 0, nullptr)) == nullptr)
        rc = VX_OUT_OF_SVMEM;
    if (rc == 0) {
        // The channel is fitted to the client's end, and the thread's record filled, before
        // pthread_create, because the thread reads from both as soon as it runs.
        CH_CMEM_readjust_chanlsys(p->channel, client_end);
        p->owner = conn;
        snapshot_owner(p);
        if (pthread_create(&p->thread, nullptr, plugin_thread, p) != 0)
            rc = VX_OUT_OF_SVMEM;
        else
            p->thread_running = 1;
    }
    // The client library runs inside the server here, so its out-of-memory code is turned into the
    // server's.
    if (rc == VX_OUT_OF_CLMEM)
        rc = VX_OUT_OF_SVMEM;
    if (rc != 0)
        free_loopback(p);
    return rc;
}

// Collects what SSA_init is told about the stream. The structure starts zeroed, so row_locking
// stays 0 for a stream without a database stream.
SSA_STREAM_INFO stream_info(SVR_CONNECTION* conn, SVR_STREAM* s)
{
    SSA_STREAM_INFO info{};
    info.stream_spec = conn->spec;
    info.auto_logfile_id = s->auto_log;
    info.log_only = s->log_only;
    if (s->db_stream != nullptr)
        DB_stream_get_rowlocking(s->db_stream, &info.row_locking);
    info.filters = s->filters;
    info.num_filters = s->num_filters;
    info.write_mode = s->write_mode;
    info.state_id = s->state.state_id;
    info.difference_state_id = s->difference.state_id;
    info.difference_type = s->difference_type;
    return info;
}

// Hands the column list back to the plug-in that made it instead of freeing it here, as its
// allocation is the plug-in's matter. Clearing the pointer makes a second call do nothing.
void free_description(SVR_STREAM* s)
{
    SVR_SSA* p = s->ssa;
    if (p->described != nullptr && p->entries.free_description != nullptr)
        plugin_call(p, [&] { return p->entries.free_description(p->described); });
    p->described = nullptr;
}

// Asks the plug-in for its columns and installs a copy of them in the stream. The copy is needed
// because the stream frees its own columns, while the plug-in's list goes back through
// SSA_free_description.
int32_t describe(SVR_STREAM* s)
{
    SVR_SSA* p = s->ssa;
    int16_t count = 0;
    VX_COLUMN_DEF* columns = nullptr;
    const int32_t rc =
        plugin_call(p, [&] { return p->entries.describe(p->context, p->loopback, &count, &columns); });
    if (rc != 0)
        return rc;
    p->described = columns;
    if (count < 0 || (count > 0 && columns == nullptr))
        return VX_SSA_EXEC_ERROR;
    // At least one slot is requested, since calloc of zero elements may return null, which would
    // look like a lack of memory for a plug-in with no columns.
    const size_t slots = count > 0 ? static_cast<size_t>(count) : 1;
    auto* copy = static_cast<VX_COLUMN_DEF*>(std::calloc(slots, sizeof(VX_COLUMN_DEF)));
    if (copy == nullptr)
        return VX_OUT_OF_SVMEM;
    if (count > 0)
        std::memcpy(copy, columns, sizeof(VX_COLUMN_DEF) * static_cast<size_t>(count));
    // The old columns are freed only after the copy has succeeded, so a failure above leaves the
    // stream's column set as it was.
    svr_stream_free_columns(s);
    s->row.columns = copy;
    s->row.num_columns = count;
    return 0;
}

// Ends an invocation whose SSA_init or SSA_describe failed. The message is built and the plug-in's
// error text fetched before the unload, because unloading clears the path and the entry points
// that both depend on.
int32_t fail_call(SVR_STREAM* s, int32_t result, const char* entry)
{
    char msg1[SVR_SSA_PATH_SIZE + 64];
    std::snprintf(msg1, sizeof msg1, "Error while calling %s() function in %s.", entry,
                  s->ssa->path);
    set_error(s, VX_SSA_EXEC_ERROR, result, msg1, nullptr);
    last_error(s->ssa, s->error.err_msg2, sizeof s->error.err_msg2);
    S_ssa_unload_library(s);
    return VX_SSA_EXEC_ERROR;
}

bool shape_column(const SVR_STREAM* s, int16_t i)
{
    return s->row.columns[i].zyl_type == VX_SHAPE_TYPE;
}

}  // namespace

/* ---- loading ---- */

int32_t svr_ssa_check_name(const char* name)
{
    // A null name counts as length 0 and is refused like an empty one.
    const size_t n = name != nullptr ? std::strlen(name) : 0;
    // Refusing a leading dot rules out ".." as well as hidden files. Dots further on are allowed,
    // so "shape.v2.so" passes.
    if (n == 0 || n > SVR_SSA_NAME_MAX || name[0] == '.')
        return VX_SSA_LOAD_ERROR;
    for (size_t i = 0; i < n; ++i) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // above 127 can have.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A slash is not among the accepted characters, so the name cannot lead into another
        // directory: "a/b" is refused at its second character.
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.')
            return VX_SSA_LOAD_ERROR;
    }
    return 0;
}

int32_t svr_ssa_library_path(const char* home, const char* name, char* path, size_t size,
                             char* message)
{
    message[0] = '\0';
    auto refuse = [message](const char* why, const char* what) {
        // The caller's message buffer must hold at least 512 bytes; a longer reason is cut to fit.
        copy_cut(message, 512, (std::string(why) + ": " + what).c_str());
        return VX_SSA_LOAD_ERROR;
    };
    if (svr_ssa_check_name(name) != 0)
        return refuse("Not a plain library name", name != nullptr ? name : "");
    const std::string directory = std::string(home) + "/ssa";
    const size_t n = std::strlen(name);
    // The suffix is added when it is missing: "area" and "area.so" both give area.so in the ssa
    // directory.
    const bool has_suffix = n > 3 && std::strcmp(name + n - 3, ".so") == 0;
    const std::string file = directory + "/" + name + (has_suffix ? "" : ".so");
    char real_dir[PATH_MAX], real_file[PATH_MAX];
    // Both paths are resolved first, so symbolic links are followed and the tests below apply to
    // the real file rather than to the link.
    if (realpath(directory.c_str(), real_dir) == nullptr)
        return refuse(std::strerror(errno), directory.c_str());
    if (realpath(file.c_str(), real_file) == nullptr)
        return refuse(std::strerror(errno), file.c_str());
    const size_t d = std::strlen(real_dir);
    // The prefix alone would not do, hence the test for a slash after it: with /opt/ssa as
    // directory, /opt/ssa2/x.so matches the first 8 characters but has '2' at index 8 and is
    // refused.
    if (std::strncmp(real_file, real_dir, d) != 0 || real_file[d] != '/')
        return refuse("Library outside the plug-in directory", real_file);
    struct stat home_st {}, dir_st {}, file_st {};
    if (stat(home, &home_st) != 0 || stat(real_dir, &dir_st) != 0 ||
        stat(real_file, &file_st) != 0)
        return refuse(std::strerror(errno), real_file);
    if (!S_ISREG(file_st.st_mode))
        return refuse("Not a regular file", real_file);
    // The directory is tested as well as the file, because whoever can write to a directory can
    // replace the files in it.
    if (!safe_entry(dir_st, home_st.st_uid))
        return refuse("Plug-in directory writable by others or of a foreign owner", real_dir);
    if (!safe_entry(file_st, home_st.st_uid))
        return refuse("Library writable by others or of a foreign owner", real_file);
    // Equal length is refused too, as the terminator needs a byte. The path is written only after
    // all tests have passed.
    if (std::strlen(real_file) >= size)
        return refuse("Path too long", real_file);
    std::snprintf(path, size, "%s", real_file);
    return 0;
}

int32_t S_ssa_load_library(SVR_STREAM* s, const char* path)
{
    SVR_SSA* p = s->ssa;
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // and not a later call; RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    p->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (p->library == nullptr) {
        p->invoked = 0;
        char text[512];
        const char* reason = dlerror();
        format_error(reason != nullptr ? reason : "", text, sizeof text);
        set_error(s, VX_SSA_LOAD_ERROR, errno, text, nullptr);
        return VX_SSA_LOAD_ERROR;
    }
    std::snprintf(p->path, sizeof p->path, "%s", path);
    // If the reference cannot be made, the library is closed again, so a failed load leaves
    // library null and the next invocation starts afresh.
    if (QmCoordRefCreate(&p->coordref) != 0) {
        dlclose(p->library);
        p->library = nullptr;
        return VX_OUT_OF_SVMEM;
    }
    p->invoked = 1;
    return 0;
}

// Looks up the seven functions and fills the table only when all were found; a plug-in that lacks
// one is refused. The missing name goes to stderr, and the caller unloads the library.
int32_t S_ssa_load_entry_points(SVR_STREAM* s)
{
    SVR_SSA* p = s->ssa;
    void* found[kEntryCount] = {};
    for (int32_t i = 0; i < kEntryCount; ++i) {
        found[i] = dlsym(p->library, kEntryNames[i]);
        if (found[i] == nullptr) {
            std::fprintf(stderr, "Error loading %s function in %s\n", kEntryNames[i], p->path);
            return VX_SSA_LOAD_ERROR;
        }
    }
    SSA_ENTRY_POINTS& e = p->entries;
    e.init = reinterpret_cast<SSA_INIT_FUNC>(found[0]);
    e.describe = reinterpret_cast<SSA_DESCRIBE_FUNC>(found[1]);
    e.exec = reinterpret_cast<SSA_EXEC_FUNC>(found[2]);
    e.fetch = reinterpret_cast<SSA_FETCH_FUNC>(found[3]);
    e.close = reinterpret_cast<SSA_CLOSE_FUNC>(found[4]);
    e.free_description = reinterpret_cast<SSA_FREE_DESCRIPTION_FUNC>(found[5]);
    e.get_last_error = reinterpret_cast<SSA_GET_LAST_ERROR_FUNC>(found[6]);
    return 0;
}

int32_t S_ssa_unload_library(SVR_STREAM* s)
{
    SVR_SSA* p = s->ssa;
    // Nothing loaded counts as success, so this may be called again after an earlier unload, as
    // happens when a stream is freed after a failed invocation.
    if (p == nullptr || p->library == nullptr)
        return 0;
    p->invoked = 0;
    QmCoordRefFree(p->coordref);
    p->coordref = nullptr;
    // The loop-back goes first, which also waits for its thread, so no command is being served
    // over it when the library's code is unmapped.
    free_loopback(p);
    p->entries = SSA_ENTRY_POINTS{};
    p->path[0] = '\0';
    int32_t rc = 0;
    // A failed dlclose is reported by -1 and in the stream's error, yet the record is cleared all
    // the same and the library counts as unloaded.
    if (dlclose(p->library) != 0) {
        const char* reason = dlerror();
        s->error.ext_error = errno;
        format_error(reason != nullptr ? reason : "", s->error.err_msg2, sizeof s->error.err_msg2);
        rc = -1;
    }
    p->library = nullptr;
    p->context = 0;
    p->kind = 0;
    return rc;
}

/* ---- invocation ---- */

int32_t S_ssa_invoke(SVR_CONNECTION* conn, SVR_STREAM* s, int32_t count, VX_INPUT_DESC* descs,
                     void** values, const char* path, COORDREF* output)
{
    // The record is kept when a later step fails, with its library unloaded in most cases;
    // S_ssa_stream_closing deletes it when the stream is freed.
    if (s->ssa == nullptr && (s->ssa = new (std::nothrow) SVR_SSA{}) == nullptr)
        return VX_OUT_OF_SVMEM;
    SVR_SSA* p = s->ssa;
    int32_t rc = 0;
    // The same resolved path keeps the library, its loop-back and its context, and SSA_init is
    // simply called again. A different path unloads the old plug-in before the new one is loaded.
    if (p->library != nullptr && std::strcmp(p->path, path) == 0) {
        p->invoked = 1;
    } else {
        S_ssa_unload_library(s);
        if ((rc = S_ssa_load_library(s, path)) != 0)
            return rc;
        if ((rc = S_ssa_load_entry_points(s)) != 0) {
            S_ssa_unload_library(s);
            return rc;
        }
    }
    if (p->loopback == nullptr && (rc = make_loopback(conn, s)) != 0) {
        S_ssa_unload_library(s);
        return rc;
    }
    // Lives on this stack frame and is passed by address, so it is valid for the plug-in only
    // during SSA_init.
    const SSA_STREAM_INFO info = stream_info(conn, s);
    const int16_t columns = s->row.num_columns;
    rc = plugin_call(p, [&] {
        return p->entries.init(&p->context, p->loopback, count, descs, values, columns,
                               columns > 0 ? s->row.columns : nullptr, &info, output);
    });
    if (rc != 0)
        return fail_call(s, rc, "SSA_init");
    // A stream that already has columns, for instance from a query, keeps them, and the plug-in
    // was given them in SSA_init. Only a stream without columns asks SSA_describe.
    if (s->row.num_columns > 0)
        return 0;
    // A lack of memory on the server's side is returned as it is, with the library still loaded;
    // other failures count as the plug-in's and unload it.
    if ((rc = describe(s)) != 0)
        return rc == VX_OUT_OF_SVMEM ? rc : fail_call(s, rc, "SSA_describe");
    return 0;
}

int32_t S_ssa_invoked(const SVR_STREAM* s)
{
    return s->ssa != nullptr && s->ssa->invoked;
}

// Gives 0 unless a plug-in is invoked, so a kind left from an earlier invocation is not taken for
// a current one after the stream was closed.
int16_t S_ssa_kind(const SVR_STREAM* s)
{
    return s->ssa != nullptr && s->ssa->invoked ? s->ssa->kind : 0;
}

/* ---- rows ---- */

int32_t S_ssa_exec(SVR_STREAM* s, int32_t end_of_input)
{
    SVR_SSA* p = s->ssa;
    // On query streams and for written rows, the shapes in the row are uncompressed before the
    // plug-in sees them. Null shapes are skipped, since their values carry no feature to
    // uncompress.
    if (s->query_set || p->kind == SSA_WRITE_KIND) {
        for (int16_t i = 0; i < s->row.num_columns; ++i) {
            if (!shape_column(s, i) || s->row.indicators[i] == kIndicatorNull)
                continue;
            auto* shape = static_cast<FEATURE_STRUCT*>(s->row.values[i]);
            const int32_t rc = VXS_feature_uncompress(0, shape);
            if (rc != 0)
                return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
            QmsShapeSetActive(shape);
        }
    }
    const int32_t rc = plugin_call(p, [&] {
        return p->entries.exec(p->context, p->loopback, s->row.values, s->row.indicators,
                               end_of_input);
    });
    // SSA_NO_ROW is an ordinary answer, meaning that this input gave no output, and passes to the
    // caller without an error being recorded.
    if (rc != 0 && rc != SSA_NO_ROW)
        return plugin_failed(s, rc);
    return rc;
}

// Gets one output row into the stream's row, the same storage S_ssa_exec passed as input, and
// readies its shapes for sending by compressing them and noting which reference must go along.
int32_t S_ssa_fetch(SVR_STREAM* s)
{
    SVR_SSA* p = s->ssa;
    int32_t rc = plugin_call(
        p, [&] { return p->entries.fetch(p->context, p->loopback, s->row.values, s->row.indicators); });
    if (rc == SSA_NO_ROW)
        return rc;
    if (rc != 0)
        return plugin_failed(s, rc);
    p->shape_flags = 0;
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (!shape_column(s, i) || s->row.indicators[i] == kIndicatorNull)
            continue;
        auto* shape = static_cast<FEATURE_STRUCT*>(s->row.values[i]);
        const int32_t flags = VXS_shape_transfer_flags(shape);
        rc = VXS_allocate_for_compression(shape, flags, shape);
        if (rc == 0)
            rc = VXS_feature_compress(shape, flags);
        if (rc != 0)
            return VX_OUT_OF_SVMEM;
        if (shape->anno != nullptr)
            p->shape_flags = kAnnoFlag | ((flags & kCadFlag) != 0 ? kCadFlag : 0);
        // A reference is sent when it differs from the last one noted. If two rows in turn share a
        // new reference, the first sets the flag and stores a copy, and the second compares equal
        // and leaves the flag out.
        if (shape->coordref != nullptr && QmCoordRefIsEqual(shape->coordref, p->coordref) != 1) {
            p->shape_flags |= kCoordrefFollows;
            QmCoordRefDuplicate(shape->coordref, p->coordref);
        }
    }
    return 0;
}

// Passes one row through the plug-in and takes back one row. With note_no_row set, the missing row
// is also recorded as an error of the stream, but the return value remains SSA_NO_ROW, so the
// caller can tell it from a failure.
int32_t svr_ssa_update_row(SVR_STREAM* s, int32_t note_no_row)
{
    int32_t rc = S_ssa_exec(s, 0);
    if (rc == 0)
        rc = S_ssa_fetch(s);
    if (rc == SSA_NO_ROW && note_no_row)
        plugin_failed(s, rc);
    return rc;
}

void S_ssa_reset_filter(SVR_STREAM* s)
{
    if (s->ssa != nullptr) {
        s->ssa->has_output = 0;
        s->ssa->input_done = 0;
    }
}

// Gives the next row of a filtered query. An input row may yield no output, one row or several:
// while has_output is set the plug-in is asked again, and on SSA_NO_ROW the next input row is
// fetched. If rows A and B come in, A gives nothing and B gives two, the first call reads A and B
// and returns one row, and the second returns the other without reading the database.
int32_t S_ssa_filter_next(SVR_STREAM* s, int32_t (*fetch_db)(SVR_STREAM*))
{
    SVR_SSA* p = s->ssa;
    for (;;) {
        if (!p->has_output) {
            int32_t rc = 0;
            if (p->input_done) {
                return VX_STREAM_FINISHED;
            } else if ((rc = fetch_db(s)) == VX_STREAM_FINISHED) {
                // The plug-in gets one last exec with end_of_input set, so it can release rows it
                // held back, such as totals. The flag is set first, so once those rows are used up
                // the stream reports finished.
                p->input_done = 1;
                rc = S_ssa_exec(s, 1);
            } else if (rc == 0) {
                rc = S_ssa_exec(s, 0);
            }
            // No output for this row: the loop goes on to the next input row, or after the
            // end-of-input call to the finished return.
            if (rc == SSA_NO_ROW)
                continue;
            if (rc != 0)
                return rc;
            p->has_output = 1;
        }
        const int32_t rc = S_ssa_fetch(s);
        // A row or an error goes to the caller with has_output still set, so the next call begins
        // with another fetch.
        if (rc != SSA_NO_ROW)
            return rc;
        p->has_output = 0;
    }
}

int32_t S_ssa_put_row_coordrefs(SVR_STREAM* s, int32_t threshold_switch)
{
    SVR_SSA* p = s->ssa;
    int32_t rc = 0;
    // Each shape column gets an entry, a null one too, so the number of entries depends on the
    // column set and not on the row's values.
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (!shape_column(s, i))
            continue;
        if ((p->shape_flags & kCoordrefFollows) != 0) {
            const int32_t prc = VXS_prepare_coordsys_for_transmission(p->coordref);
            if (prc != 0)
                std::fprintf(stderr, "Error preparing coordsys for transmission (%d)\n",
                             static_cast<int>(prc));
        }
        // Any nonzero result of the row buffer stops the loop and goes to the caller unchanged.
        rc = SB_put_coordref(&s->row, p->shape_flags, p->coordref, threshold_switch,
                             s->row_buffer);
        if (rc != 0)
            return rc;
    }
    return rc;
}

// The unbuffered counterpart of S_ssa_put_row_coordrefs. The flags go first because they tell
// whether a reference follows; failures in preparing or writing it are all reported as network
// errors.
int32_t S_ssa_write_row_coordrefs(CHANLSYS* channel, SVR_STREAM* s)
{
    SVR_SSA* p = s->ssa;
    for (int16_t i = 0; i < s->row.num_columns; ++i) {
        if (!shape_column(s, i))
            continue;
        if (CH_write_long(channel, p->shape_flags) != 0)
            return VX_NETWORK_IO_ERROR;
        if ((p->shape_flags & kCoordrefFollows) != 0 &&
            (VXS_prepare_coordsys_for_transmission(p->coordref) != 0 ||
             CH_write_coordref(channel, p->coordref) != 0))
            return VX_NETWORK_IO_ERROR;
    }
    return 0;
}

int32_t S_ssa_stream_closing(SVR_STREAM* s, int32_t free_stream)
{
    SVR_SSA* p = s->ssa;
    if (p == nullptr)
        return 0;
    int32_t rc = 0;
    // The flag is cleared before the call, so closing twice without a new invocation calls the
    // plug-in's close once.
    if (p->invoked) {
        p->invoked = 0;
        rc = plugin_call(p, [&] { return p->entries.close(p->context, p->loopback, free_stream); });
    }
    if (!s->query_set)
        free_description(s);
    p->described = nullptr;
    if (p->coordref != nullptr)
        QmsCoordRefReset(p->coordref);
    // Without free_stream the library, its loop-back and its thread stay for the next invocation.
    // With it, the unload must come before the delete, because the running thread works on the
    // record's own thread_conn.
    if (free_stream) {
        S_ssa_unload_library(s);
        delete p;
        s->ssa = nullptr;
    }
    return rc;
}

/* ---- written rows ---- */

int32_t S_ssa_execute_row(CHANLSYS* channel, SVR_STREAM* s)
{
    int32_t blobs_read = 0;
    int32_t rc = S_read_write_row(channel, s, &blobs_read);
    if (rc == 0) {
        rc = S_ssa_exec(s, 0);
        // A plug-in that consumes written rows owes no output, so SSA_NO_ROW counts as success
        // here.
        if (rc == SSA_NO_ROW)
            rc = 0;
    }
    // The blobs are freed after the plug-in has seen the row, and also when reading or executing
    // it failed.
    if (blobs_read)
        S_free_blob_values(&s->row);
    return rc;
}

int32_t S_ssa_execute_buffer(CHANLSYS* channel, SVR_STREAM* s, int32_t)
{
    // The stream's error is sent before any row is read; if it is nonzero, the command ends here
    // and no buffer is received.
    if (CH_write_long(channel, s->error.zyl_error) != 0 || CH_flush(channel) != 0) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    if (s->error.zyl_error != 0)
        return 0;
    SB_reset(s->row_buffer);
    if (SB_receive_buffer(channel, s->row_buffer) != 0) {
        s->error.zyl_error = VX_NETWORK_IO_ERROR;
        return VX_NETWORK_IO_ERROR;
    }
    S_pinfo_count_buffer(s);
    // An out-of-band buffer carries no rows itself; one row is then read straight from the
    // channel.
    if (SB_is_out_of_band(s->row_buffer)) {
        const int32_t rc = S_ssa_execute_row(channel, s);
        if (rc == 0)
            svr_write_count(s);
        else
            s->error.zyl_error = rc;
        return rc;
    }
    int32_t rc = 0;
    while ((rc = SB_get_row(s->row_buffer, &s->row)) == 0) {
        int32_t blobs_read = 0, batch_ok = 1, array = 0;
        svr_prepare_buffered_row(channel, s, &blobs_read, &batch_ok, &array);
        // A row that could not be prepared is not given to the plug-in; the error already in the
        // stream is used as its result.
        const int32_t exec = batch_ok ? S_ssa_exec(s, 0) : s->error.zyl_error;
        if (blobs_read)
            S_free_blob_values(&s->row);
        if (exec != 0 && exec != SSA_NO_ROW) {
            s->error.zyl_error = exec;
            // After a failure the rest of the buffer is drained, because data left unread on the
            // channel would be taken for the next command.
            S_drain_row_buffer(channel, s);
            return exec;
        }
        svr_write_count(s);
    }
    // These two codes are the normal ends of the loop; anything else is a failure of the buffer
    // itself.
    if (rc != VX_STREAM_FINISHED && rc != VXS_BUFFER_NEXT) {
        s->error.zyl_error = rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : VX_NETWORK_IO_ERROR;
        return s->error.zyl_error;
    }
    return 0;
}

/* ---- commands ---- */

namespace {

// Owns the arguments of SV_stream_invoke_ssa and frees them on every return from it, however far
// the reading came. The values array is allocated zeroed, so slots not yet read are null and are
// skipped.
struct Inputs {
    int16_t count = 0;
    VX_INPUT_DESC* descs = nullptr;
    void** values = nullptr;

    ~Inputs()
    {
        for (int16_t i = 0; values != nullptr && i < count; ++i) {
            if (values[i] == nullptr)
                continue;
            // Shapes go back through QmShapeFree; a blob's data is a separate block and must be
            // freed before the VX_BLOB_INFO that points to it.
            if (descs[i].zyl_type == VX_SHAPE_TYPE) {
                QmShapeFree(static_cast<FEATURE_STRUCT*>(values[i]));
                continue;
            }
            if (descs[i].zyl_type == VX_BLOB_TYPE)
                std::free(static_cast<VX_BLOB_INFO*>(values[i])->blob_buffer);
            std::free(values[i]);
        }
        std::free(values);
        std::free(descs);
    }
};

// What happened to a read: answered (the command ends with that code), or the channel broke.
struct ReadEnd {
    // Nonzero with broken false means that the client already has its answer, so the command must
    // return this code without replying again.
    int32_t code;
    // The channel can no longer be followed, and the caller ends the connection instead of
    // replying.
    bool broken;
};

constexpr ReadEnd kReadOk{0, false};

ReadEnd broken()
{
    return ReadEnd{VX_NETWORK_IO_ERROR, true};
}

ReadEnd read_shape_input(SVR_CONNECTION* conn, void** slot)
{
    CHANLSYS* ch = conn->channel;
    int32_t status = 0;
    if (CH_read_long(ch, &status) != 0)
        return broken();
    // The client first sends its own status; if that is nonzero, no shape is read, and the status
    // is sent back as the command's answer.
    if (status != 0) {
        svr_reply(conn, status);
        return ReadEnd{status, false};
    }
    FEATURE_STRUCT* shape = nullptr;
    int32_t rc = QmShapeCreate(nullptr, &shape);
    rc = rc == 0 ? 0 : VX_OUT_OF_SVMEM;
    // The code is flushed at once, as the client may wait for it before it sends the shape.
    if (S_write_return_code(conn, rc) != 0 || CH_flush(ch) != 0) {
        QmShapeFree(shape);
        return broken();
    }
    if (rc != 0)
        return ReadEnd{rc, false};
    *slot = shape;
    // The slot was filled before this read, so a shape read in part is still freed by Inputs.
    if (CH_read_compressed_feature(ch, shape) != 0)
        return broken();
    return kReadOk;
}

ReadEnd read_input(SVR_CONNECTION* conn, const VX_INPUT_DESC& desc, void** slot)
{
    CHANLSYS* ch = conn->channel;
    const int32_t type = desc.zyl_type;
    if (type == VX_SHAPE_TYPE)
        return read_shape_input(conn, slot);
    if (type == VX_STRING_TYPE) {
        char* text = nullptr;
        if (CH_read_dynamic_string(ch, &text) != 0)
            return broken();
        if (text == nullptr && (text = static_cast<char*>(std::calloc(1, 1))) == nullptr)
            return broken(); /* an empty text reaches the plug-in as "", never as null */
        *slot = text;
        return kReadOk;
    }
    // Indexed by the column type. The zero entries are not used for allocation: strings and shapes
    // have returned above, and descriptions_well_formed has refused types below VX_SMALLINT_TYPE.
    static constexpr size_t kSizes[] = {0, sizeof(int16_t), sizeof(int32_t), sizeof(float),
                                        sizeof(double), 0, sizeof(VX_BLOB_INFO),
                                        sizeof(struct tm)};
    void* value = std::calloc(1, kSizes[type]);
    if (value == nullptr)
        return broken();
    *slot = value;
    int32_t rc = 0;
    switch (type) {
    case VX_SMALLINT_TYPE:
        rc = CH_read_short(ch, static_cast<int16_t*>(value));
        break;
    case VX_INTEGER_TYPE:
        rc = CH_read_long(ch, static_cast<int32_t*>(value));
        break;
    case VX_FLOAT_TYPE:
        rc = CH_read_float(ch, static_cast<float*>(value));
        break;
    case VX_DOUBLE_TYPE:
        rc = CH_read_lfloat(ch, static_cast<double*>(value));
        break;
    case VX_DATE_TYPE:
        rc = CH_read_date(ch, static_cast<struct tm*>(value));
        break;
    case VX_BLOB_TYPE: {
        int32_t length = 0;
        if (CH_read_long(ch, &length) != 0)
            return broken();
        auto* blob = static_cast<VX_BLOB_INFO*>(value);
        // A blob longer than the connection's limit still goes through VXS_read_direct_blob, with
        // its third argument set, and is then answered with VX_MAX_BLOB_SIZE_EXCEEDED instead of
        // ending the connection.
        const bool too_long = length < 0 || length > conn->max_blob_size;
        rc = VXS_read_direct_blob(ch, 0, too_long ? 1 : 0, -1, blob);
        if (rc == 0 && too_long)
            rc = VX_MAX_BLOB_SIZE_EXCEEDED;
        if (rc == VXS_OUT_OF_MEMORY)
            rc = VX_OUT_OF_SVMEM;
        if (rc != 0 && rc != VX_NETWORK_IO_ERROR) {
            svr_reply(conn, rc);
            return ReadEnd{rc, false};
        }
        break;
    }
    default:
        return broken();
    }
    return rc == 0 ? kReadOk : broken();
}

// Each shape input's reference, rebuilt, and the shape uncompressed; each answered.
ReadEnd read_shape_coordrefs(SVR_CONNECTION* conn, const Inputs& in)
{
    for (int16_t i = 0; i < in.count; ++i) {
        if (in.descs[i].zyl_type != VX_SHAPE_TYPE)
            continue;
        auto* shape = static_cast<FEATURE_STRUCT*>(in.values[i]);
        if (CH_read_coordref(conn->channel, shape->coordref) != 0)
            return broken();
        // The reference must be rebuilt from its transmitted form before the shape that uses it is
        // uncompressed.
        int32_t rc = VXS_rebuild_transmitted_coordsys(shape->coordref);
        if (rc == 0) {
            rc = VXS_feature_uncompress(0, shape);
            if (rc == VXS_OUT_OF_MEMORY)
                rc = VX_OUT_OF_SVMEM;
        }
        // One answer goes out per shape, so a nonzero code has already reached the client and is
        // returned without another reply.
        if (S_write_return_code(conn, rc) != 0 || CH_flush(conn->channel) != 0)
            return broken();
        if (rc != 0)
            return ReadEnd{rc, false};
    }
    return kReadOk;
}

// Must hold before read_input runs, which uses the type as an index into its size table; the count
// is also used as an allocation size.
bool descriptions_well_formed(const Inputs& in)
{
    if (in.count < 0)
        return false;
    for (int16_t i = 0; i < in.count; ++i)
        if (in.descs[i].zyl_type < VX_SMALLINT_TYPE || in.descs[i].zyl_type > VX_SHAPE_TYPE ||
            in.descs[i].size < 0)
            return false;
    return true;
}

int32_t end_connection(SVR_CONNECTION* conn)
{
    return S_argument_failed(conn, VX_NETWORK_IO_ERROR);
}

// The stream's column set made ready for the plug-in's rows, before the reply.
int32_t prepare_rows(SVR_STREAM* s, int16_t kind)
{
    SVR_SSA* p = s->ssa;
    SB_reset(s->row_buffer);
    // The direction is the server's view: a query's rows are written to the client, a write
    // stream's rows are read from it.
    SB_set_type(s->row_buffer, kind == SSA_QUERY_KIND ? SB_WRITE : SB_READ);
    p->kind = kind;
    if (s->row.num_columns == 0)
        return 0;
    if (VXS_allocate_row_pointers(&s->row, kBlobSize) != 0)
        return VX_OUT_OF_SVMEM;
    // Shape values start out with the plug-in's output reference, so this must follow the copying
    // of that reference into the record.
    for (int16_t i = 0; i < s->row.num_columns; ++i)
        if (shape_column(s, i) &&
            QmsShapeInit(p->coordref, static_cast<FEATURE_STRUCT*>(s->row.value_storage[i])) != 0)
            return VX_OUT_OF_SVMEM;
    // The old array is freed because an earlier preparation may have left one, perhaps for a
    // different number of columns.
    std::free(s->row.eflags);
    s->row.eflags = static_cast<int32_t*>(
        std::calloc(static_cast<size_t>(s->row.num_columns), sizeof(int32_t)));
    return s->row.eflags == nullptr ? VX_OUT_OF_SVMEM : 0;
}

// Sends the success code, the columns and the reference, in that order. On failure the caller
// sends the code alone, so the client must look at the code before reading on.
int32_t reply_columns(SVR_CONNECTION* conn, SVR_STREAM* s)
{
    CHANLSYS* ch = conn->channel;
    SVR_SSA* p = s->ssa;
    VXS_prepare_coordsys_for_transmission(p->coordref);
    if (S_write_return_code(conn, 0) != 0 ||
        CH_write_column_def(ch, s->row.num_columns, s->row.columns) != 0 ||
        CH_write_coordref(ch, p->coordref) != 0)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

// The library name as the client writes it, a bounded string (on XDR channels its form differs
// from a dynamic string's). The room holds the longest one an XDR channel carries, so that a
// long name reaches the name check and is refused there with -183; a longer one cannot be read.
int32_t read_library_name(CHANLSYS* ch, std::string* name)
{
    std::string room(kLibraryNameRoom, '\0');
    if (CH_read_string(ch, room.data(), kLibraryNameRoom) != 0)
        return VX_NETWORK_IO_ERROR;
    // Taking the text as a C string drops the unused zero bytes of the room.
    name->assign(room.c_str());
    return 0;
}

// The checked library path of a name; -183 with the reason in the stream's error.
int32_t library_path(SVR_CONNECTION* conn, SVR_STREAM* s, const char* name, char* path)
{
    // Sized to the 512 bytes that svr_ssa_library_path may write.
    char message[512];
    const int32_t rc = svr_ssa_library_path(conn->home, name, path, SVR_SSA_PATH_SIZE, message);
    if (rc != 0)
        set_error(s, rc, 0, message, nullptr);
    return rc;
}

// Gives null for an unknown number, since s keeps its starting value when nothing is found.
SVR_STREAM* find_stream(SVR_CONNECTION* conn, int32_t id)
{
    SVR_STREAM* s = nullptr;
    S_stream_find(id, conn, &s);
    return s;
}

}  // namespace

// Reads every argument before it looks for the stream, so an unknown stream or a bad name can be
// answered with the channel at the end of the command. It then checks the library, invokes it,
// takes over its output reference, prepares the row storage and replies with the columns.
int32_t SV_stream_invoke_ssa(SVR_CONNECTION* conn)
{
    CHANLSYS* ch = conn->channel;
    int32_t id = 0;
    int16_t kind = 0;
    Inputs in;
    if (CH_read_long(ch, &id) != 0 || CH_read_short(ch, &kind) != 0 ||
        CH_read_input_desc(ch, &in.count, &in.descs) != 0)
        return end_connection(conn);
    if (!descriptions_well_formed(in)) {
        in.count = 0;
        return end_connection(conn);
    }
    if (in.count > 0) {
        in.values = static_cast<void**>(std::calloc(static_cast<size_t>(in.count), sizeof(void*)));
        if (in.values == nullptr)
            return end_connection(conn);
    }
    for (int16_t i = 0; i < in.count; ++i) {
        const ReadEnd end = read_input(conn, in.descs[i], &in.values[i]);
        if (end.broken)
            return end_connection(conn);
        if (end.code != 0)
            return end.code;
    }
    std::string library;
    if (read_library_name(ch, &library) != 0)
        return end_connection(conn);
    const ReadEnd refs = read_shape_coordrefs(conn, in);
    if (refs.broken)
        return end_connection(conn);
    if (refs.code != 0)
        return refs.code;
    SVR_STREAM* s = find_stream(conn, id);
    if (s == nullptr)
        return svr_reply(conn, VX_STREAM_NOT_FOUND);
    S_stream_clear_error(s);
    if (kind != SSA_QUERY_KIND && kind != SSA_WRITE_KIND)
        return svr_reply(conn, VX_INVALID_PARAM_VALUE);
    char path[SVR_SSA_PATH_SIZE];
    int32_t rc = library_path(conn, s, library.c_str(), path);
    // The plug-in fills a separate reference during SSA_init, which is copied into the record
    // afterwards. The record's own one cannot be passed, as S_ssa_invoke may free and remake it
    // while loading.
    COORDREF* output = nullptr;
    if (rc == 0 && QmCoordRefCreate(&output) != 0)
        rc = VX_OUT_OF_SVMEM;
    if (rc == 0)
        rc = S_ssa_invoke(conn, s, in.count, in.descs, in.values, path, output);
    if (rc == 0 && QmCoordRefDuplicate(output, s->ssa->coordref) != 0)
        rc = VX_OUT_OF_SVMEM;
    QmCoordRefFree(output);
    if (rc == 0)
        rc = prepare_rows(s, kind);
    if (rc != 0)
        return svr_reply(conn, rc);
    return reply_columns(conn, s);
}

// Attaches a plug-in to an existing query as a filter, with the filter text as its one input
// value. The query supplies the columns, and no output reference is asked for.
int32_t SV_stream_set_ssa_filter(SVR_CONNECTION* conn)
{
    CHANLSYS* ch = conn->channel;
    int32_t id = 0;
    std::string library;
    char* text = nullptr;
    if (CH_read_long(ch, &id) != 0 || read_library_name(ch, &library) != 0)
        return end_connection(conn);
    const int32_t read = CH_read_dynamic_string(ch, &text);
    if (read != 0)
        return S_argument_failed(conn, read);
    SVR_STREAM* s = find_stream(conn, id);
    int32_t rc = s == nullptr ? VX_STREAM_NOT_FOUND : 0;
    if (rc == 0) {
        S_stream_clear_error(s);
        if (!s->query_set)
            rc = VX_INVALID_STREAM_OPERATION;
    }
    char path[SVR_SSA_PATH_SIZE];
    if (rc == 0)
        rc = library_path(conn, s, library.c_str(), path);
    if (rc == 0) {
        // A missing filter text is passed as an empty string, so the plug-in receives a value of
        // length 0 and not a null pointer.
        char empty[] = "";
        char* filter = text != nullptr ? text : empty;
        VX_INPUT_DESC desc{VX_STRING_TYPE, static_cast<int32_t>(std::strlen(filter))};
        void* values[] = {filter};
        rc = S_ssa_invoke(conn, s, 1, &desc, values, path, nullptr);
    }
    for (int16_t i = 0; rc == 0 && i < s->row.num_columns; ++i)
        if (shape_column(s, i) && s->row.value_storage != nullptr &&
            QmsShapeInit(nullptr, static_cast<FEATURE_STRUCT*>(s->row.value_storage[i])) != 0)
            rc = VX_OUT_OF_SVMEM;
    if (rc == 0) {
        s->ssa->kind = SSA_QUERY_KIND;
        // Progress left by an earlier filter is dropped, so the first fetch begins with an input
        // row.
        S_ssa_reset_filter(s);
    }
    // The text is freed on every path from here, so a plug-in that needs it after SSA_init must
    // keep its own copy.
    std::free(text);
    return svr_reply(conn, rc);
}

int32_t SV_ssa_execute(SVR_CONNECTION* conn)
{
    int32_t id = 0;
    const int32_t read = svr_read_long_argument(conn, &id);
    if (read != 0)
        return read;
    SVR_STREAM* s = find_stream(conn, id);
    if (s == nullptr)
        return svr_reply(conn, VX_STREAM_NOT_FOUND);
    S_stream_clear_error(s);
    // The kind is 0 when no plug-in is invoked, which falls to the default and is refused.
    switch (S_ssa_kind(s)) {
    case SSA_WRITE_KIND:
        // The buffered path sends its own code before it receives the rows, so no further reply is
        // made here; the single-row path is answered afterwards with its result.
        if (s->write_mode == 1)
            return S_ssa_execute_buffer(conn->channel, s, 0);
        return svr_reply(conn, S_ssa_execute_row(conn->channel, s));
    case SSA_QUERY_KIND:
        return S_stream_execute(conn->channel, s);
    default:
        return svr_reply(conn, VX_INVALID_STREAM_OPERATION);
    }
}
