/*
 * client/cldirect.cpp
 *    Direct connect.
 *
 * INTERFACE ROUTINES
 *    see cldirect.h
 *
 * NOTES
 *    The start values and the report travel over two anonymous pipes in the order the server's
 *    reader expects (svr_write_start_values / svr_read_report, shared with the listener). The
 *    creating thread blocks on the report pipe; LO_wait_for_client has nothing to wait for here.
 */
#include "client/cldirect.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "client/clnt.h"
#include "comm/path.h"
#include "comm/read_config.h"
#include "common/etc_io.h"
#include "server/svr_comm.h"
#include "server/svr_main.h"
#include "vx_codes.h"

struct CLNT_DIRECT_SERVER {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    SVR_MAIN_ARGS args{};
    std::thread thread;
    int32_t status = -1;
};

namespace {

constexpr int32_t kWaitSeconds = 180;
constexpr int32_t kDebugWaitFactor = 10;

typedef int32_t (*ServerEntry)(SVR_MAIN_ARGS*);

// The library file of a DBMS word; null for a word without one.
const char* library_of(const char* dbms)
{
    static const struct {
        const char* word;
        const char* file;
    } kLibraries[] = {{"oracle", "libzylworkora8i81.so"}, {"oracle80", "libzylworkora81.so"},
                      {"informix", "libzylworkinf81.so"}, {"db2", "libzylworkdb281.so"},
                      {"sqlserver", "libzylworksql81.so"}};
    for (const auto& l : kLibraries)
        if (strcasecmp(dbms, l.word) == 0)
            return l.file;
    return nullptr;
}

void copy_text(char* out, size_t size, const std::string& text)
{
    std::snprintf(out, size, "%s", text.c_str());
}

// Start values from the instance's settings (the listener writes the same ones).
void fill_start_values(const SERVER_CONFIG& cfg, const char* password, SVR_START_PARAMS* p)
{
    copy_text(p->password, sizeof p->password, password[0] != '\0' ? password : SVR_EMPTY_PASSWORD);
    p->mode = SVR_MODE_IN_PROCESS;
    p->channel_kind = 0;
    svr_start_values_from_settings(&cfg, p);
    p->client_pid = static_cast<int32_t>(getpid());
    p->socket = 0;
    const char* schema = std::getenv("ZYL_ADMIN_SCHEMA");
    copy_text(p->admin_schema, sizeof p->admin_schema,
              schema != nullptr && schema[0] != '\0' ? schema : "zyl");
    const int32_t extra[SVR_DIRECT_EXTRA_VALUES] = {
        cfg.max_connections, cfg.max_layer_locks, cfg.max_state_locks,
        cfg.max_table_locks, cfg.max_layers,      cfg.max_registrations,
        cfg.max_raster_columns, cfg.max_object_locks};
    std::memcpy(p->direct_values, extra, sizeof extra);
}

struct Pipes {
    int to_server[2] = {-1, -1};
    int to_client[2] = {-1, -1};
    ~Pipes()
    {
        for (int fd : {to_server[0], to_server[1], to_client[0], to_client[1]})
            if (fd >= 0)
                close(fd);
    }
};

// Loads the server library once per path; null when it cannot be loaded or has no entry.
ServerEntry load_entry(const std::string& path)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<ServerEntry>(dlsym(module, "S_zylwork_main"));
}

int32_t start_inprocess_server(VX_CONNECTION c, const char* instance, const char* host,
                               const char* database, const char* dbms, const char* password,
                               const char* connection_id, const SERVER_CONFIG& cfg,
                               VX_ERROR* error)
{
    const char* file = library_of(dbms);
    if (file == nullptr)
        return VX_NOT_IMPLEMENTED;
    const std::string path = std::string(cfg.home_path) + "/lib/" + file;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return VX_INVALID_ZYLHOME;
    Pipes pipes;
    if (pipe2(pipes.to_server, O_CLOEXEC) != 0 || pipe2(pipes.to_client, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "error creating pipe(%d)\n", errno);
        return VX_OPERATION_FAILED;
    }
    auto* server = new (std::nothrow) CLNT_DIRECT_SERVER;
    if (server == nullptr)
        return VX_OUT_OF_SVMEM;
    server->texts = {path, instance, host, database, c->user, connection_id, SVR_THREAD_MARKER,
                     std::to_string(pipes.to_client[1]), std::to_string(pipes.to_server[0])};
    for (std::string& t : server->texts)
        server->argv.push_back(t.data());
    server->argv.push_back(nullptr);
    server->args = SVR_MAIN_ARGS{SVR_ARGUMENT_COUNT, server->argv.data(), c->channel};
    const ServerEntry entry = load_entry(path);
    if (entry == nullptr) {
        delete server;
        return VX_SERVER_LIBRARY_LOAD_FAILED;
    }
    // The server closes the two ends it was handed; they are no longer ours.
    pipes.to_client[1] = -1;
    pipes.to_server[0] = -1;
    try {
        server->thread = std::thread([server, entry] { server->status = entry(&server->args); });
    } catch (...) {
        delete server;
        return VX_OPERATION_FAILED;
    }
    c->direct = server;
    SVR_START_PARAMS values{};
    fill_start_values(cfg, password, &values);
    const int32_t written = svr_write_start_values(pipes.to_server[1], &values, 1);
    explicit_bzero(values.password, sizeof values.password);
    if (written != 0)
        return VX_NETWORK_IO_ERROR;
    const int32_t wait = std::getenv("ZYLDEBUG") != nullptr ? kWaitSeconds * kDebugWaitFactor
                                                            : kWaitSeconds;
    if (LO_wait_for_client(pipes.to_client[0], 0, wait) == 0) {
        std::fprintf(stderr, "Unable to communicate with zylwork, giving up after %d seconds.\n",
                     static_cast<int>(wait));
        return VX_OPERATION_FAILED;
    }
    SVR_REPORT report{};
    if (svr_read_report(pipes.to_client[0], &report) != 0)
        return VX_OPERATION_FAILED;
    if (report.status == 0) {
        copy_text(c->user, sizeof c->user, report.user);
    } else if (svr_report_has_messages(report.status)) {
        error->ext_error = report.ext_error;
        copy_text(error->err_msg1, sizeof error->err_msg1, report.message1);
        copy_text(error->err_msg2, sizeof error->err_msg2, report.message2);
    }
    return report.status;
}

} // namespace

int32_t get_installation_directory(char* text, size_t size)
{
    static std::once_flag once;
    static std::string directory;
    static bool found = false;
    std::call_once(once, [] {
        const char* value = std::getenv("MAPQUILLHOME");
        found = value != nullptr && value[0] != '\0';
        if (found)
            directory = value;
    });
    if (!found || directory.size() >= size)
        return -1;
    copy_text(text, size, directory);
    return 0;
}

int32_t prepare_inprocess_server(VX_CONNECTION c, const char* instance, const char* database,
                                 const char* dbms, VX_ERROR* error, const char* connection_id)
{
    SERVER_CONFIG cfg{};
    const char* home = std::getenv("ZYLHOME");
    int32_t rc = 0;
    if (home != nullptr && home[0] != '\0') {
        copy_text(cfg.home_path, sizeof cfg.home_path, home);
    } else if (get_installation_directory(cfg.home_path, sizeof cfg.home_path) != 0) {
        rc = VX_NO_ZYLHOME;
    } else {
        setenv("ZYLHOME", cfg.home_path, 0); // only when unset
    }
    if (rc == 0 && read_configuration(&cfg, 1) != 0)
        rc = VX_OPERATION_FAILED;
    if (rc == 0 && validate_read_only_path(cfg.home_path, 0) != 0)
        rc = VX_INVALID_FILE_PATH;
    if (rc == 0 && cfg.tmp_path[0] == '\0')
        get_tmp_path(&cfg);
    if (rc == 0 && validate_path(cfg.tmp_path, 1) != 0) {
        copy_text(cfg.tmp_path, sizeof cfg.tmp_path, "/tmp");
        if (validate_path(cfg.tmp_path, 1) != 0)
            rc = VX_INVALID_FILE_PATH;
    }
    if (rc == 0) {
        Etc_dbinit_set(cfg.home_path, 0);
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        rc = start_inprocess_server(c, instance, host, database, dbms, c->password,
                                    connection_id, cfg, error);
    }
    if (rc != 0)
        error->zyl_error = rc;
    else
        c->older_protocol = 0;
    return rc;
}

void clnt_direct_join(CLNT_DIRECT_SERVER* server)
{
    if (server == nullptr)
        return;
    if (server->thread.joinable())
        server->thread.join();
    delete server;
}
