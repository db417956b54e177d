/*
 * server/svr_main.cpp
 *    The server's start-up: argument vector, start values, error log, instance and shared
 *    state, report to the parent and client channel, handshake, message catalogue; then the
 *    command loop. The process-wide list of connection records and the end of a server.
 *
 * INTERFACE ROUTINES
 *    S_zylwork_main, S_exit, svr_stop_held_off, svr_read_start_values, svr_split_database,
 *    svr_log, svr_flush_log, svr_connection_list_head
 *
 * NOTES
 *    See svr_main.h for the exit statuses, what a direct-connect server leaves alone and how a
 *    stop meets the command loop.
 */
#include "server/svr_main.h"

#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "comm/local_io.h"
#include "comm/path.h"
#include "common/subprograms.h"
#include "common/temp_io.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrev.h"
#include "db/interface/shared.h"
#include "server/svr_buf.h"
#include "server/svr_comm.h"
#include "server/svr_connection.h"
#include "server/svr_entrypts.h"
#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

std::mutex list_lock;
SVR_CONNECTION* connection_list = nullptr;

/* source (none: empty) into destination, cut to size - 1 bytes and always ended */
void copy_text(char* destination, size_t size, const char* source)
{
    if (size == 0)
        return;
    const char* text = source != nullptr ? source : "";
    const size_t n = strnlen(text, size - 1);
    std::memcpy(destination, text, n);
    destination[n] = '\0';
}

// The argument value, or empty when it is the marker of none.
void copy_argument(char* destination, const char* value, const char* none)
{
    copy_text(destination, SVR_NAME_SIZE,
              value != nullptr && std::strcmp(value, none) == 0 ? "" : value);
}

void print_banner(int32_t argc)
{
    char name[64] = "", date[64] = "", build[64] = "";
    DB_dbms_get_rev(name, date, build);
    std::fprintf(stderr, "Norvane Quellix Server - Release %s %s%s %s%s %s \n", SVR_RELEASE_TEXT,
                 "(", name, build, ")", date);
    std::fprintf(stderr, "Invalid Number of Arguments: %d\n", static_cast<int>(argc));
}

// The final release description: DBMS name, build text, the connected DBMS's name, date.
void finish_release(SVR_CONNECTION* conn)
{
    char name[64] = "", date[64] = "", build[64] = "", dbms[64] = "";
    DB_dbms_get_rev(name, date, build);
    if (DB_dbms_get_name(dbms) != 0)
        copy_text(dbms, sizeof dbms, "unidentified database");
    char desc[4 * 64 + 8]; /* the release record keeps what fits */
    std::snprintf(desc, sizeof desc, "%s %s(%s) %s", name, build, dbms, date);
    copy_text(conn->release.desc, sizeof conn->release.desc, desc);
}

// Opens "zyl.errlog" in home/etc, else in TEMP (or /tmp); null when neither opens.
FILE* open_errlog(const char* home)
{
    char path[SVR_PATH_SIZE + 32];
    copy_text(path, sizeof path, home);
    VXS_pathcat(path, "etc");
    VXS_pathcat(path, SVR_ERRLOG_NAME);
    FILE* f = std::fopen(path, "a+e");
    if (f != nullptr)
        return f;
    const char* temp = std::getenv("TEMP");
    if (temp == nullptr)
        temp = "/tmp";
    if (std::strlen(temp) + sizeof SVR_ERRLOG_NAME + 1 > sizeof path)
        return nullptr;
    copy_text(path, sizeof path, temp);
    VXS_pathcat(path, SVR_ERRLOG_NAME);
    return std::fopen(path, "a+e");
}

// Step 10: a process of its own reopens its standard error on the log; a direct connect keeps a
// stream of its own and leaves the host's standard error alone.
void start_errlog(SVR_CONNECTION* conn)
{
    FILE* f = open_errlog(conn->home);
    if (f == nullptr)
        return;
    if (conn->direct_connect) {
        setvbuf(f, nullptr, _IOLBF, 0);
        conn->errlog = f;
        return;
    }
    std::fflush(stderr);
    if (dup2(fileno(f), STDERR_FILENO) >= 0)
        setvbuf(stderr, nullptr, _IOLBF, 0);
    std::fclose(f);
}

void link_connection(SVR_CONNECTION* conn)
{
    std::lock_guard<std::mutex> hold(list_lock);
    conn->next = connection_list;
    connection_list = conn;
}

void unlink_connection(SVR_CONNECTION* conn)
{
    std::lock_guard<std::mutex> hold(list_lock);
    for (SVR_CONNECTION** p = &connection_list; *p != nullptr; p = &(*p)->next) {
        if (*p == conn) {
            *p = conn->next;
            return;
        }
    }
}

void free_record(SVR_CONNECTION* conn)
{
    if (conn->client_socket >= 0)
        close(conn->client_socket);
    CH_destroy(conn->channel);
    SM_server_close(conn->shared);
    S_registry_cache_free(conn->registry);
    free_message(&conn->catalog);
    std::free(conn->application_ids);
    if (conn->errlog != nullptr)
        std::fclose(conn->errlog);
    std::free(conn);
}

// The stop watcher's clean-up. Stops are held off everywhere but in the wait for a command, so
// the main thread is there (or held at its end): the database side is closed under it, and
// what that wait reads, the channel and the record, is left for the process's end.
void stop_connections()
{
    std::lock_guard<std::mutex> hold(list_lock);
    for (SVR_CONNECTION* conn = connection_list; conn != nullptr; conn = conn->next) {
        svr_rollback_open_transaction(conn);
        svr_close_database_side(conn);
    }
    svr_flush_log(nullptr);
}

// While a stop waits for a command: whatever the process's sessions run is cancelled, so that
// a command waiting on a lock or a long statement fails and the stop follows its reply.
void cancel_running_statements()
{
    DB_instance_cancel_statements();
}

// The start values into the connection record and the stream specifications.
void take_start_values(SVR_CONNECTION* conn, const SVR_START_PARAMS& p)
{
    conn->mode = p.mode;
    conn->channel_kind = p.channel_kind;
    conn->timeout = p.timeout;
    copy_text(conn->home, sizeof conn->home, p.home);
    copy_text(conn->logs, sizeof conn->logs, p.logs);
    copy_text(conn->tmp, sizeof conn->tmp, p.tmp);
    conn->max_blob_size = p.max_blob_size;
    conn->blob_mem = p.blob_mem;
    conn->autocommit = p.autocommit;
    conn->max_distinct = p.max_distinct;
    conn->layers = p.layers;
    conn->max_streams = p.max_streams;
    conn->max_array_bytes = p.max_array_bytes;
    conn->client_pid = p.client_pid;
    conn->state_caching = p.state_caching;
    conn->read_only = p.read_only;
    conn->read_only_code = p.read_only_code;
    copy_text(conn->admin_schema, sizeof conn->admin_schema, p.admin_schema);
    VX_STREAM_SPEC s{};
    s.min_size = p.min_buf_size;
    s.max_size = p.max_buf_size;
    s.min_objects = p.min_buf_objects;
    s.max_array_size = p.max_array_size;
    s.attribute_bytes = p.attribute_buf_size;
    s.shape_point_bytes = p.shape_points_buf_size;
    s.blob_byte = p.blob_buf_size;
    conn->startup_spec = s;
    s.pool_size = p.stream_pool_size;
    s.raster_buffer_size = p.raster_buf_size;
    conn->spec = s;
}

// Reports a start-up failure to the parent and returns status (2 when the report failed).
int32_t report_failure(SVR_CONNECTION* conn, int pipe, int32_t code, int32_t status)
{
    return S_report_failure(conn, pipe, code) == 0 ? status : SVR_EXIT_PARENT;
}

// Step 24: the message catalogue named by the language text.
int32_t load_catalogue(SVR_CONNECTION* conn, const char* language)
{
    char name[SVR_TEXT_SIZE] = "", directory[SVR_TEXT_SIZE] = "";
    if (*language == '\0')
        return 0;
    const char* dot = std::strchr(language, '.');
    if (dot != nullptr) {
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(dot - language), language);
        copy_text(directory, sizeof directory, dot + 1);
    } else if (conn->codepage.client.name[0] != '\0') {
        copy_text(name, sizeof name, language);
        copy_text(directory, sizeof directory, conn->codepage.client.name);
    } else {
        return 0;
    }
    const int32_t rc = read_message(name, directory, &conn->catalog);
    if (rc == VX_NO_LOCALIZED_MESSAGES) {
        free_message(&conn->catalog);
        return 0;
    }
    return rc == 0 ? 0 : SVR_EXIT_CATALOGUE;
}

// Step 23: release record, MAXBLOBSIZE, STREAMPOOLSIZE.
int32_t write_handshake(SVR_CONNECTION* conn)
{
    int32_t rc = CH_write_release(conn->channel, &conn->release);
    if (rc != 0) {
        svr_log(conn, "Cannot Write Release Info %d\n", static_cast<int>(rc));
        return SVR_EXIT_HANDSHAKE;
    }
    if ((rc = CH_write_long(conn->channel, conn->max_blob_size)) != 0 ||
        (rc = CH_write_long(conn->channel, conn->spec.pool_size)) != 0 ||
        (rc = CH_flush(conn->channel)) != 0) {
        svr_log(conn, "Cannot Write Max Blob Size %d\n", static_cast<int>(rc));
        return SVR_EXIT_HANDSHAKE;
    }
    return 0;
}

// Steps 12 to 16: instance, system tables (direct connect), shared state, logfile tables, the
// database's name of the user. Returns 0 or the exit status.
int32_t open_database_side(SVR_CONNECTION* conn, int pipe, const SVR_START_PARAMS& p,
                           const char* database)
{
    const char* password =
        std::strcmp(p.password, SVR_EMPTY_PASSWORD) == 0 ? "" : p.password;
    int32_t rc = S_instance_open(conn, conn->user_name, password, database, p.admin_schema);
    if (rc != 0) {
        svr_log(conn, "Vexa Connection Failed (%d).\n", static_cast<int>(rc));
        svr_log(conn, "Cannot Get Access to Instance %s\n", conn->instance_name);
        return report_failure(conn, pipe, rc, SVR_EXIT_INSTANCE);
    }
    if (conn->direct_connect) {
        if ((rc = DB_instance_system_tables_exists(conn->ctx)) != 0) {
            svr_log(conn, "Error checking the existence of system tables (%d). Run\n",
                    static_cast<int>(rc));
            svr_log(conn, "zylsetup* utility to install/upgrade system tables.\n");
            conn->error = DB_instance_get_xerr(conn->ctx);
            return report_failure(conn, pipe, rc, SVR_EXIT_INSTANCE);
        }
        if ((rc = DB_instance_stored_procedures_exists(conn->ctx)) != 0) {
            svr_log(conn, "Error checking the existence of stored procedures (%d). Run\n",
                    static_cast<int>(rc));
            svr_log(conn, "zylsetup* utility to install/upgrade stored procedures.\n");
            conn->error = DB_instance_get_xerr(conn->ctx);
            return report_failure(conn, pipe, rc, SVR_EXIT_INSTANCE);
        }
    }
    if ((rc = S_attach_shared_memory(conn)) != 0) {
        svr_log(conn, "Cannot Attach to Shared Memory %d\n", static_cast<int>(rc));
        conn->error = DB_instance_get_xerr(conn->ctx);
        return report_failure(conn, pipe, rc, SVR_EXIT_SHARED_STATE);
    }
    if ((rc = svr_logfile_tables_ready(conn)) != 0) {
        conn->error = DB_instance_get_xerr(conn->ctx);
        return report_failure(conn, pipe, rc, SVR_EXIT_LOGFILES);
    }
    char real[SVR_NAME_SIZE] = "";
    if (DB_instance_get_real_user(conn->ctx, real) == 0 && real[0] != '\0')
        copy_text(conn->user_name, sizeof conn->user_name, real);
    copy_text(conn->converted_user, sizeof conn->converted_user, conn->user_name);
    if (conn->codepage.convert)
        CODEPAGE_tonative(conn->converted_user, sizeof conn->converted_user, &conn->codepage);
    if (conn->pinfo != nullptr)
        copy_text(conn->pinfo->owner, sizeof conn->pinfo->owner, conn->user_name);
    return 0;
}

// Steps 19 to 25, after the client channel is set up.
int32_t prepare_serving(SVR_CONNECTION* conn, const char* language)
{
    conn->streams = nullptr;
    conn->next_stream_id = 1;
    conn->open_streams = 0;
    int32_t rc = S_registry_cache_create(conn, &conn->registry);
    if (rc != 0) {
        svr_log(conn, "Can not init shared table registry (%d)\n", static_cast<int>(rc));
        return SVR_EXIT_REGISTRY;
    }
    if (svr_logfiles_start(conn) != 0) {
        svr_log(conn, "Cannot init log file system.\n");
        return SVR_EXIT_LOGFILES;
    }
    initialize_temporary_files(conn->tmp, &conn->temp_error);
    if ((rc = write_handshake(conn)) != 0)
        return rc;
    if ((rc = load_catalogue(conn, language)) != 0)
        return rc;
    svr_flush_log(conn);
    return 0;
}

// Steps 6 to 25; returns 0 once the client is served, else the exit status.
int32_t start_server(SVR_CONNECTION* conn, SVR_MAIN_ARGS* args)
{
    char** argv = args->argv;
    VXS_get_release(&conn->release);
    copy_argument(conn->instance_name, argv[1], SVR_NULL_INSTANCE);
    copy_argument(conn->client_host, argv[2], "");
    copy_argument(conn->user_name, argv[4], SVR_NULL_USER);

    LOCAL_CHANNEL pipes{-1, -1};
    struct PipeCloser { /* what start-up leaves open on a failure */
        LOCAL_CHANNEL* p;
        ~PipeCloser()
        {
            for (int fd : {p->write_handle, p->read_handle})
                if (fd >= 0)
                    LO_close(fd);
        }
    } closer{&pipes};
    if (conn->direct_connect) {
        pipes.write_handle = std::atoi(argv[7]);
        pipes.read_handle = std::atoi(argv[8]);
    } else if (LO_open_client(argv[7], argv[8], &pipes.write_handle, &pipes.read_handle) != 0) {
        svr_log(conn, "Unable to open local communication channels!\n");
        return SVR_EXIT_PARENT;
    }
    if (!conn->direct_connect)
        std::setlocale(LC_CTYPE, "");
    std::this_thread::yield();

    auto params = std::make_unique<SVR_START_PARAMS>();
    if (svr_read_start_values(conn, pipes.read_handle, conn->direct_connect, params.get()) != 0)
        return SVR_EXIT_PARENT;
    take_start_values(conn, *params);
    start_errlog(conn);

    char database[SVR_TEXT_SIZE] = "", language[SVR_TEXT_SIZE] = "";
    copy_text(database, sizeof database, argv[3]);
    svr_split_database(database, language, sizeof language);

    int32_t status = open_database_side(conn, pipes.write_handle, *params, database);
    std::memset(params->password, 0, sizeof params->password);
    if (status != 0)
        return status;
    finish_release(conn);
    svr_flush_log(conn);

    status = S_connect_client(conn, &pipes, args, params->socket);
    if (status != 0)
        return status;
    return prepare_serving(conn, language);
}

}  // namespace

void svr_log(const SVR_CONNECTION* conn, const char* format, ...)
{
    FILE* out = conn != nullptr && conn->errlog != nullptr ? conn->errlog : stderr;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(out, format, ap);
    va_end(ap);
}

void svr_flush_log(const SVR_CONNECTION* conn)
{
    std::fflush(conn != nullptr && conn->errlog != nullptr ? conn->errlog : stderr);
}

SVR_CONNECTION* svr_connection_list_head(void)
{
    std::lock_guard<std::mutex> hold(list_lock);
    return connection_list;
}

void svr_split_database(char* spec, char* language, size_t size)
{
    language[0] = '\0';
    char* first = std::strchr(spec, ';');
    if (first == nullptr)
        return;
    char* second = std::strchr(first + 1, ';');
    if (second == nullptr)
        return;
    copy_text(language, size, second + 1);
    *(second == first + 1 ? first : second) = '\0';
}

int32_t svr_read_start_values(SVR_CONNECTION* conn, int h, int32_t direct, SVR_START_PARAMS* p)
{
    struct Value {
        int number;
        char kind; /* l long, s short, t text */
        void* place;
        int32_t size;
    };
    const Value values[] = {
        {1, 't', p->password, sizeof p->password},
        {2, 'l', &p->mode, 0},
        {3, 'l', &p->channel_kind, 0},
        {4, 'l', &p->min_buf_size, 0},
        {5, 'l', &p->max_buf_size, 0},
        {6, 'l', &p->min_buf_objects, 0},
        {8, 'l', &p->timeout, 0},
        {9, 't', p->home, sizeof p->home},
        {10, 't', p->logs, sizeof p->logs},
        {11, 't', p->tmp, sizeof p->tmp},
        {12, 'l', &p->max_blob_size, 0},
        {13, 'l', &p->blob_mem, 0},
        {14, 'l', &p->raster_buf_size, 0},
        {15, 'l', &p->autocommit, 0},
        {16, 'l', &p->max_distinct, 0},
        {17, 'l', &p->layers, 0},
        {18, 'l', &p->max_streams, 0},
        {19, 'l', &p->stream_pool_size, 0},
        {20, 'l', &p->shape_points_buf_size, 0},
        {21, 'l', &p->attribute_buf_size, 0},
        {22, 'l', &p->blob_buf_size, 0},
        {23, 'l', &p->max_array_size, 0},
        {24, 'l', &p->max_array_bytes, 0},
        {25, 'l', &p->client_pid, 0},
        {26, 'l', &p->socket, 0},
        {27, 't', p->admin_schema, sizeof p->admin_schema},
        {28, 's', &p->state_caching, 0},
        {29, 's', &p->read_only, 0},
        {30, 'l', &p->read_only_code, 0},
    };
    for (const Value& v : values) {
        int32_t rc = -1;
        if (v.kind == 'l')
            rc = LO_read_long(h, static_cast<int32_t*>(v.place));
        else if (v.kind == 's')
            rc = LO_read_short(h, static_cast<int16_t*>(v.place));
        else
            rc = LO_read_string(h, static_cast<char*>(v.place), v.size);
        if (rc != 0) {
            svr_log(conn, "ERROR READING PARAM %d\n", v.number);
            return -1;
        }
    }
    if (!direct)
        return 0;
    static const int numbers[SVR_DIRECT_EXTRA_VALUES] = {29, 30, 31, 32, 33, 34, 35, 36};
    for (int i = 0; i < SVR_DIRECT_EXTRA_VALUES; ++i) {
        if (LO_read_long(h, &p->direct_values[i]) != 0) {
            svr_log(conn, "ERROR READING PARAM %d\n", numbers[i]);
            return -1;
        }
    }
    return 0;
}

int32_t S_exit(SVR_CONNECTION* conn, int32_t status)
{
    svr_flush_log(conn);
    const bool in_client_process = conn != nullptr && conn->in_client_process;
    if (conn != nullptr) {
        /* A server in its client's process frees its record (and closes its error log) as its
           thread ends: the host may connect many times, and nothing reads the record after. */
        unlink_connection(conn);
        free_record(conn);
    }
    if (in_client_process)
        return status;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void svr_stop_held_off(const SVR_CONNECTION* conn, int32_t held)
{
    if (conn->stop_watched)
        SubPrograms_StopHandling(held ? 0 : 1);
}

int32_t S_zylwork_main(SVR_MAIN_ARGS* args)
{
    if (args == nullptr || args->argc != SVR_ARGUMENT_COUNT || args->argv == nullptr) {
        print_banner(args != nullptr ? args->argc : 0);
        if (args != nullptr && args->client_channel != nullptr)
            return SVR_EXIT_ARGUMENTS;
        std::exit(SVR_EXIT_ARGUMENTS);
    }
    auto* conn = static_cast<SVR_CONNECTION*>(std::calloc(1, sizeof(SVR_CONNECTION)));
    if (conn == nullptr) {
        std::fprintf(stderr, "Unable to allocate %d bytes for a server handle!\n",
                     static_cast<int>(sizeof(SVR_CONNECTION)));
        if (args->client_channel != nullptr)
            return SVR_EXIT_MEMORY;
        std::exit(SVR_EXIT_MEMORY);
    }
    conn->client_socket = -1;
    conn->direct_connect = std::strcmp(args->argv[6], SVR_THREAD_MARKER) == 0;
    /* a thread-marked server runs in its host's process whatever channel it serves */
    conn->in_client_process = args->client_channel != nullptr || conn->direct_connect;
    link_connection(conn);
    if (!conn->direct_connect) {
        signal(SIGINT, SIG_IGN);
        SubPrograms_StopHandling(0); /* start-up is not interrupted either */
        SubPrograms_SetStopNudge(cancel_running_statements, SVR_STOP_NUDGE_MS);
        conn->stop_watched = SubPrograms_OnStop(stop_connections, args->argv[6]) == 0;
    }
    int32_t status = start_server(conn, args);
    if (status == 0)
        status = S_command_loop(conn);
    if (conn->in_client_process)
        S_connection_close(conn); /* the host process goes on: leave nothing open in it */
    return S_exit(conn, status);
}

