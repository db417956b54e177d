/*
 * common/service.cpp
 *    Services of instances as background programs with pid files, and their event log.
 *
 * INTERFACE ROUTINES
 *    VXS_CreateService, VXS_DeleteService, VXS_QueryServiceStatus, VXS_start_service,
 *    VXS_stop_service, VXS_SetServiceDependency, VXS_LogEvent, VXS_ServiceStarted,
 *    VXS_ServiceEnded, VXS_WriteStartPassword, VXS_ReadStartPassword, zyl::event_log_text
 *
 * NOTES
 *    "Opening the service control manager" for a change is making sure the services key can be
 *    written; a registry file that cannot be written is the Windows "access denied".
 *
 *    A start watches the program through its pidfd while it polls the pid file's lock every
 *    20 ms: the lock taken means running, the program's end before that means a failed
 *    initialisation.
 */
#include "common/service.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/ms_registry.h"
#include "common/zylcrypt.h"
#include "platform/fdio.h"
#include "platform/pid_file.h"
#include "platform/process.h"
#include "platform/registry_file.h"

extern char** environ;

namespace {

constexpr const char* local_system = "LocalSystem";
constexpr auto start_limit = std::chrono::seconds(30);
constexpr auto poll_pause = std::chrono::milliseconds(20);
constexpr size_t max_service_name = 200;

// A service name that is usable as a key part and a file name.
bool valid_name(const char* name)
{
    return name != nullptr && *name != '\0' && std::strlen(name) <= max_service_name &&
           std::strpbrk(name, "\\/") == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

std::string service_key(const char* name)
{
    return std::string(VXS_SERVICES_KEY "\\") + name;
}

bool service_exists(const char* name)
{
    return valid_name(name) && PL_registry_key_exists(service_key(name).c_str()) == 1;
}

// A system error number for errno of a failed change of the definitions.
int32_t change_error(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? VXS_ERROR_ACCESS_DENIED
                                                              : static_cast<int32_t>(error);
}

// "Opens the manager for changes": 0, or 5 with the administrator message.
int32_t open_manager_for_change()
{
    if (PL_registry_create_key(VXS_SERVICES_KEY) == 0) {
        return 0;
    }
    const int32_t error = change_error(errno);
    std::fprintf(stderr, "error opening SCManager. You must have administrator\n");
    std::fprintf(stderr, "privileges to perform this operation\n");
    return error;
}

int set_text(const std::string& key, const char* name, int type, const std::string& value)
{
    return PL_registry_set_value(key.c_str(), name, type, value.data(), value.size());
}

int set_dword(const std::string& key, const char* name, uint32_t value)
{
    return PL_registry_set_value(key.c_str(), name, PL_REG_DWORD, &value, sizeof value);
}

std::string get_text(const std::string& key, const char* name)
{
    std::vector<char> buffer(4096);
    if (PL_registry_get_value(key.c_str(), name, nullptr, buffer.data(), buffer.size(),
                              nullptr) != 0) {
        return std::string();
    }
    return buffer.data();
}

// The local account a name means: "name", ".\name" or "<this host>\name".
bool local_account(const std::string& object_name, std::string* account)
{
    const size_t slash = object_name.find('\\');
    if (slash == std::string::npos) {
        *account = object_name;
        return !account->empty();
    }
    const std::string domain = object_name.substr(0, slash);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    if (domain != "." && strcasecmp(domain.c_str(), host) != 0) {
        return false;
    }
    *account = object_name.substr(slash + 1);
    return !account->empty();
}

// The identity a service of object_name starts as: none (the starter's own) or an account.
// 0; or the system error.
int32_t start_identity(const std::string& object_name, bool* other, PL_ACCOUNT* account)
{
    *other = false;
    if (object_name.empty() || object_name == local_system) {
        return 0;
    }
    std::string name;
    if (!local_account(object_name, &name) || PL_account_lookup(name.c_str(), account) != 0) {
        return VXS_ERROR_SERVICE_LOGON_FAILED;
    }
    if (account->uid == geteuid()) {
        return 0;
    }
    if (geteuid() != 0) {
        return VXS_ERROR_ACCESS_DENIED;
    }
    *other = true;
    return 0;
}

// ObjectName of a new service; checks the password of another account. 0 or system error.
int32_t object_name_of(const char* account, const char* password, std::string* object_name)
{
    if (account == nullptr || *account == '\0' || std::strcmp(account, local_system) == 0) {
        *object_name = local_system;
        return 0;
    }
    *object_name = std::strchr(account, '\\') == nullptr ? std::string(".\\") + account : account;
    bool other = false;
    PL_ACCOUNT identity{};
    if (const int32_t rc = start_identity(*object_name, &other, &identity)) {
        return rc;
    }
    std::string name;
    local_account(*object_name, &name);
    if (other && PL_account_verify(name.c_str(), password != nullptr ? password : "") != 0) {
        return VXS_ERROR_SERVICE_LOGON_FAILED;
    }
    return 0;
}

std::string join_dependencies(const char* list)
{
    std::string out;
    for (const char* p = list; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        if (!out.empty())
            out += '\n';
        out += p; /* appended in place: a temporary joined first trips a false overlap warning
                   * of an optimized g++ 12 build */
    }
    return out;
}

int write_definition(const std::string& key, const char* display_name, const char* program,
                     const std::string& dependencies, const std::string& object_name)
{
    if (set_text(key, "DisplayName", PL_REG_SZ, display_name != nullptr ? display_name : "") != 0 ||
        set_text(key, "ImagePath", PL_REG_EXPAND_SZ, program) != 0 ||
        set_text(key, "DependOnService", PL_REG_SZ, dependencies) != 0 ||
        set_text(key, "ObjectName", PL_REG_SZ, object_name) != 0 ||
        set_dword(key, "Type", 0x10) != 0 || set_dword(key, "Start", 2) != 0 ||
        set_dword(key, "ErrorControl", 1) != 0) {
        return -1;
    }
    return 0;
}

// The pid file of a service in the etc directory of home (empty: ZYLHOME). Empty if none.
std::string pid_path(const char* home, const char* name)
{
    std::string dir = home != nullptr ? home : "";
    if (dir.empty()) {
        const char* env = std::getenv("ZYLHOME");
        dir = env != nullptr ? env : "";
    }
    if (dir.empty()) {
        return std::string();
    }
    return dir + "/etc/" + name + ".pid";
}

pid_t holder_of(const std::string& path)
{
    pid_t pid = 0;
    return !path.empty() && PL_pid_file_holder(path.c_str(), &pid) == 1 ? pid : 0;
}

bool is_local_host(const char* host)
{
    if (host == nullptr || *host == '\0' || strcasecmp(host, "localhost") == 0 ||
        std::strcmp(host, ".") == 0 || std::strcmp(host, "127.0.0.1") == 0) {
        return true;
    }
    char own[256] = "";
    gethostname(own, sizeof own - 1);
    return strcasecmp(host, own) == 0;
}

// The caller's environment with ZYLHOME set to home (unchanged when home is empty).
std::vector<std::string> service_environment(const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (home.empty() || std::strncmp(*e, "ZYLHOME=", 8) != 0) {
            env.emplace_back(*e);
        }
    }
    if (!home.empty()) {
        env.push_back("ZYLHOME=" + home);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

// A pipe that holds the start text for the program's standard input: its read end.
int password_input(const char* scrambled, int* read_end)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    const int32_t rc = VXS_WriteStartPassword(fds[1], scrambled);
    const int error = errno;
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        errno = error;
        return -1;
    }
    *read_end = fds[0];
    return 0;
}

// One byte of fd: 1, 0 at the end of the input, -1 on a failure.
int read_byte(int fd, char* byte)
{
    ssize_t got;
    do {
        got = read(fd, byte, 1);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int>(got);
}

// Waits until the service's pid file is held (0), the program ends (-1) or time runs out.
int32_t await_running(const std::string& path, PL_PROCESS* program, const char* name)
{
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (holder_of(path) != 0) {
            VXS_LogEvent(VXS_EVENT_INFORMATION, VXS_EVENT_SERVICE_STARTED, name, name, nullptr,
                         nullptr);
            return 0;
        }
        if (PL_process_ended(program) == 1) {
            std::fprintf(stderr, "%s service failed during initialization.\n", name);
            std::fprintf(stderr, "Please check event log or error log files.\n");
            return -1;
        }
        std::this_thread::sleep_for(poll_pause);
    }
    return VXS_ERROR_SERVICE_REQUEST_TIMEOUT;
}

// scrambled: the start text for the program's input, or null for none.
int32_t launch(const char* name, const std::string& home, const char* scrambled)
{
    const std::string key = service_key(name);
    std::string program = get_text(key, "ImagePath");
    bool other = false;
    PL_ACCOUNT account{};
    if (const int32_t rc = start_identity(get_text(key, "ObjectName"), &other, &account)) {
        return rc;
    }
    int input = -1;
    if (scrambled != nullptr && password_input(scrambled, &input) != 0) {
        return static_cast<int32_t>(errno);
    }
    std::vector<std::string> args = {program, home};
    std::vector<std::string> env = service_environment(home);
    PL_PROCESS process{-1, -1};
    const int rc = PL_process_spawn_daemon(program.c_str(), pointers(args).data(),
                                           pointers(env).data(), input,
                                           other ? &account : nullptr, &process);
    const int error = errno;
    if (input >= 0) {
        close(input);
    }
    if (rc != 0) {
        return error == ENOENT ? 2 : change_error(error);  // 2: the file is not found
    }
    const int32_t result = await_running(pid_path(home.c_str(), name), &process, name);
    PL_process_close(&process);
    return result;
}

// The pid files this process holds as a service: service -> (pid file, descriptor).
struct Held {
    std::mutex lock;
    std::map<std::string, std::pair<std::string, int>> files;
};

Held& held()
{
    static Held* h = new Held;  // a service's program may call in before main
    return *h;
}

template <typename Body>
int32_t guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace

std::string zyl::event_log_text(int32_t event_id, const char* string1, const char* string2,
                                const char* string3)
{
    std::string text = "event " + std::to_string(event_id);
    const char* separator = ": ";
    for (const char* s : {string1, string2, string3}) {
        if (s != nullptr) {
            text += separator;
            text += s;
            separator = "; ";
        }
    }
    return text;
}

int32_t VXS_CreateService(const char* service_name, const char* display_name,
                          const char* program, const char* dependencies, const char* account,
                          const char* password)
{
    return guarded([&]() -> int32_t {
        if (!valid_name(service_name) || program == nullptr || *program != '/') {
            return -1;
        }
        if (const int32_t rc = open_manager_for_change()) {
            return rc;
        }
        if (service_exists(service_name)) {
            return VXS_ERROR_SERVICE_EXISTS;
        }
        std::string object_name;
        if (const int32_t rc = object_name_of(account, password, &object_name)) {
            return rc;
        }
        const std::string key = service_key(service_name);
        if (write_definition(key, display_name, program, join_dependencies(dependencies),
                             object_name) != 0) {
            const int32_t error = change_error(errno);
            PL_registry_delete_tree(key.c_str());
            return error;
        }
        if (const int32_t rc = VXS_RegisterEventLog(service_name, program)) {
            return rc;
        }
        VXS_LogEvent(VXS_EVENT_INFORMATION, VXS_EVENT_SERVICE_CREATED, service_name,
                     service_name, nullptr, nullptr);
        return 0;
    });
}

int32_t VXS_DeleteService(const char* service_name)
{
    return guarded([&]() -> int32_t {
        if (const int32_t rc = open_manager_for_change()) {
            return rc;
        }
        int32_t error = VXS_ERROR_SERVICE_DOES_NOT_EXIST;
        if (service_exists(service_name)) {
            if (PL_registry_delete_tree(service_key(service_name).c_str()) == 0) {
                VXS_LogEvent(VXS_EVENT_INFORMATION, VXS_EVENT_SERVICE_DELETED, service_name,
                             service_name, nullptr, nullptr);
                return VXS_UnRegisterEventLog(service_name);
            }
            error = change_error(errno);
        }
        VXS_LogEvent(VXS_EVENT_INFORMATION, VXS_EVENT_SERVICE_DELETE_FAILED,
                     service_name != nullptr ? service_name : "", service_name, nullptr,
                     nullptr);
        std::fprintf(stderr, "error opening SCManager\n");
        return error;
    });
}

int32_t VXS_QueryServiceStatus(const char* service_name, char* text)
{
    return guarded([&]() -> int32_t {
        if (text == nullptr || !service_exists(service_name)) {
            return -1;
        }
        const std::string path = pid_path(nullptr, service_name);
        std::strcpy(text, holder_of(path) != 0 ? "SERVICE_RUNNING" : "SERVICE_STOPPED");
        return 0;
    });
}

int32_t VXS_start_service(const char* host, const char* service_name, const char* home,
                          const char* password)
{
    return guarded([&]() -> int32_t {
        std::vector<char> scrambled;
        if (password != nullptr) {
            if (std::strlen(password) + 11 > VXS_START_TEXT_MAX) {
                return -65;
            }
            scrambled.resize(std::strlen(password) + 11);
            const int32_t rc = VXS_string_mem2net(password, scrambled.data());
            if (rc < 0) {
                explicit_bzero(scrambled.data(), scrambled.size());
                return rc;
            }
        }
        int32_t result = VXS_ERROR_SERVER_UNAVAILABLE;
        if (!is_local_host(host)) {
            // no manager of another host can be reached from here
        } else if (!service_exists(service_name)) {
            result = VXS_ERROR_SERVICE_DOES_NOT_EXIST;
        } else if (holder_of(pid_path(home, service_name)) != 0) {
            result = -209;
        } else {
            result = launch(service_name, home != nullptr ? home : "",
                            password != nullptr ? scrambled.data() : nullptr);
        }
        if (!scrambled.empty()) {
            explicit_bzero(scrambled.data(), scrambled.size());
        }
        return result;
    });
}

int32_t VXS_stop_service(const char* service_name)
{
    if (service_name == nullptr) {
        return -65;
    }
    return guarded([&]() -> int32_t {
        if (!service_exists(service_name)) {
            return -1;
        }
        const std::string path = pid_path(nullptr, service_name);
        const pid_t pid = holder_of(path);
        if (pid == 0) {
            std::fprintf(stderr, "ZYL service %s is already stopped\n", service_name);
            return -1;
        }
        PL_PROCESS process{-1, -1};
        int rc = PL_process_open(pid, &process);
        // The pidfd names the holder only if it still holds the lock now.
        if (rc == 0 && holder_of(path) != pid) {
            errno = ESRCH;
            rc = -1;
        }
        if (rc == 0) {
            rc = PL_process_signal(&process, SIGTERM);
        }
        const int error = errno;
        PL_process_close(&process);
        if (rc != 0) {
            std::fprintf(stderr, "Couldn't stop %s service(%d)\n", service_name, error);
            return -1;
        }
        VXS_LogEvent(VXS_EVENT_INFORMATION, VXS_EVENT_SERVICE_STOPPED, service_name,
                     service_name, nullptr, nullptr);
        return 0;
    });
}

int32_t VXS_SetServiceDependency(const char* service_name, const char* data_source)
{
    return guarded([&]() -> int32_t {
        if (const int32_t rc = open_manager_for_change()) {
            return rc;
        }
        if (!service_exists(service_name)) {
            return VXS_ERROR_SERVICE_DOES_NOT_EXIST;
        }
        const char* slash = data_source != nullptr ? std::strchr(data_source, '\\') : nullptr;
        const std::string wanted =
            slash != nullptr ? std::string("MSSQL$") + (slash + 1) : std::string("MSSQLServer");
        const std::string key = service_key(service_name);
        const std::string current = get_text(key, "DependOnService");
        size_t start = 0;
        while (start <= current.size()) {
            const size_t end = std::min(current.find('\n', start), current.size());
            if (strcasecmp(current.substr(start, end - start).c_str(), wanted.c_str()) == 0) {
                return 0;
            }
            start = end + 1;
        }
        return set_text(key, "DependOnService", PL_REG_SZ, wanted) == 0 ? 0
                                                                       : change_error(errno);
    });
}

void VXS_LogEvent(int32_t type, int32_t event_id, const char* source, const char* string1,
                  const char* string2, const char* string3)
{
    static std::mutex lock;
    static std::string* identity = nullptr;  // kept for syslog's lifetime: openlog keeps it
    try {
        const std::string text = zyl::event_log_text(event_id, string1, string2, string3);
        std::lock_guard<std::mutex> guard(lock);
        if (identity == nullptr) {
            identity = new std::string(source != nullptr ? source : "zyl");
            openlog(identity->c_str(), LOG_PID, LOG_DAEMON);
        }
        const int priority = type == VXS_EVENT_ERROR     ? LOG_ERR
                             : type == VXS_EVENT_WARNING ? LOG_WARNING
                                                         : LOG_INFO;
        syslog(priority, "%s", text.c_str());
    } catch (const std::bad_alloc&) {
        // an event that cannot be formatted is dropped
    }
}

int32_t VXS_ServiceStarted(const char* service_name)
{
    return guarded([&]() -> int32_t {
        if (!valid_name(service_name)) {
            return -1;
        }
        const std::string path = pid_path(nullptr, service_name);
        if (path.empty()) {
            return -106;
        }
        Held& h = held();
        std::lock_guard<std::mutex> guard(h.lock);
        if (h.files.count(service_name) != 0) {
            return 0;
        }
        int fd = -1;
        const int rc = PL_pid_file_hold(path.c_str(), &fd, nullptr);
        if (rc == 1) {
            return -209;
        }
        if (rc != 0) {
            return -1;
        }
        h.files[service_name] = {path, fd};
        return 0;
    });
}

int32_t VXS_ServiceEnded(const char* service_name)
{
    return guarded([&]() -> int32_t {
        if (service_name == nullptr) {
            return -1;
        }
        Held& h = held();
        std::lock_guard<std::mutex> guard(h.lock);
        const auto it = h.files.find(service_name);
        if (it == h.files.end()) {
            return -1;
        }
        const int rc = PL_pid_file_release(it->second.first.c_str(), it->second.second);
        h.files.erase(it);
        return rc == 0 ? 0 : -1;
    });
}

int32_t VXS_WriteStartPassword(int fd, const char* scrambled)
{
    if (scrambled == nullptr) {
        return -65;
    }
    const size_t length = std::strlen(scrambled);
    if (length >= VXS_START_TEXT_MAX) {
        return -65;
    }
    return PL_write_full(fd, scrambled, length + 1) == 0 ? 0 : -1;  // with its zero
}

int32_t VXS_ReadStartPassword(int fd, char* scrambled, size_t size)
{
    if (scrambled == nullptr || size == 0) {
        return -65;
    }
    // Byte by byte: nothing after the zero is taken from the input.
    size_t length = 0;
    int32_t failure = -66;
    for (;;) {
        char byte = 0;
        const int got = read_byte(fd, &byte);
        if (got <= 0) {
            // nothing at all is a start without a password; a text without its zero is cut
            failure = got < 0 ? -1 : length == 0 ? 0 : -66;
            break;
        }
        if (byte == '\0') {
            scrambled[length] = '\0';
            return static_cast<int32_t>(length);
        }
        if (length + 1 == size) {
            break;  // no room for the zero: not a text this buffer takes
        }
        scrambled[length++] = byte;
    }
    const int error = errno;
    explicit_bzero(scrambled, length);
    scrambled[0] = '\0';
    errno = error;
    return failure;
}
