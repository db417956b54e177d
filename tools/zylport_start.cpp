/*
 * tools/zylport_start.cpp
 *    The listener's command line, the checks made before it starts, its password and its claim
 *    on the instance.
 *
 * INTERFACE ROUTINES
 *    listener_parse_options, listener_print_usage, listener_check_home, listener_worker_name,
 *    listener_own_path, listener_resolve_instance, listener_password, listener_claim,
 *    listener_running_line,
 *    listener_claim_release
 *
 * NOTES
 *    Options are single letters, each its own argument; an option's value is the rest of its
 *    argument ("-p5151") or the next argument ("-p 5151"). A value is checked where it is read,
 *    so a mistyped port or mode is refused instead of read as 0 and replaced by a default.
 */
#include "tools/zylport_start.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/conn.h"
#include "comm/reentrant.h"
#include "common/etc_io.h"
#include "common/service.h"
#include "common/zylcrypt.h"
#include "platform/fdio.h"
#include "platform/named_pipe.h"
#include "platform/pid_file.h"

namespace {

// Counted in bytes. The refusal text for -i in take_value spells out the same 100, so both change
// together.
constexpr size_t kInstanceNameMax = 100;

const char* const kSynopsis[] = {
    "usage: zylport [-i instance] [-p port] [-a address] [-m mode] [-x] [-s admin_schema]",
    "               [-u admin_user] [-d database] [-H home]",
    "       zylport home       (as a service: the start password on standard input)",
    "       zylport -h         (what each option means; also --help)",
    "       zylport --version  (the program and its release)",
};

// The default instance name is joined in as an adjacent literal, so VXS_DEFAULT_INSTANCE has to
// stay a string literal macro.
const char* const kExplanation[] = {
    "",
    "  -i instance      the instance: its service name (default: the word of",
    "                   etc/services.zyl, else \"" VXS_DEFAULT_INSTANCE "\")",
    "  -p port          the TCP port to listen on, 1 to 65535 (default: the port of the",
    "                   instance's service in etc/services.zyl, else the system's; 5151 for",
    "                   the default instance)",
    "  -a address       the IPv4 address to listen on (default: every address)",
    "  -m mode          how every client reaches its server: 1 on the listener's connection,",
    "                   2 or 3 on a port of the server's own, 4 by shared memory (default:",
    "                   4 for a client of this host and user that offers it, else 1)",
    "  -x               XDR channels in modes 1 to 3",
    "  -s admin_schema  the instance's admin schema (default \"zyl\")",
    "  -u admin_user    the administrator: the listener's database login (default \"zyl\")",
    "  -d database      the database (ZYL_DATABASE, when set, stands for it; default:",
    "                   PGDATABASE, else \"zyl\")",
    "  -H home          the home folder (default: ZYLHOME)",
    "  -h               this text (also --help)",
    "  --version        the program and its release",
    "",
    "The administrator's password: a service's start password, else ZYL_DBA_PASSWORD; when",
    "neither gives one, libpq's own: PGPASSWORD, else the password file (PGPASSFILE, else",
    "~/.pgpass). The database server is libpq's (PGHOST, PGPORT, a service file).",
};

std::string line(const std::string& text)
{
    return "zylport: " + text;
}

// A whole decimal number from low to high; false for anything else.
bool read_number(const char* text, long low, long high, int* out)
{
    // strtol would skip leading blanks and accept a sign, so the first character must be a digit:
    // " 80", "+80" and the empty string all stop here.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // errno catches a number too large for long, and *end catches trailing text such as "80x". The
    // range test also makes the cast to int lossless, as long as the caller's limits fit an int.
    // *out is untouched on failure.
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// A name that can stand in file and pipe names: no separators, blanks or control characters.
bool plain_name(const std::string& name)
{
    if (name.empty() || name.size() > kInstanceNameMax || name == "." || name == "..")
        return false;
    // The unsigned char matters: isspace and iscntrl are undefined for the negative values a plain
    // char can hold.
    for (const unsigned char c : name)
        if (c == '/' || c == '\\' || std::isspace(c) || std::iscntrl(c))
            return false;
    return true;
}

// Checks and stores the value of option letter; false with *why.
bool take_value(char letter, const char* value, ListenerOptions* o, std::string* why)
{
    // Scratch space for inet_pton, which is used only to judge the text; the option keeps the
    // address as it was typed.
    in_addr address{};
    const char* refusal = nullptr;
    switch (letter) {
    case 'i':
        if (plain_name(value))
            o->instance = value;
        else
            refusal = "an instance name is 1 to 100 characters without \"/\", \"\\\" or blanks";
        break;
    case 'p':
        if (!read_number(value, 1, 65535, &o->port))
            refusal = "the port must be a number from 1 to 65535";
        break;
    case 'a':
        if (inet_pton(AF_INET, value, &address) == 1)
            o->address = value;
        else
            refusal = "not an IPv4 address (such as 127.0.0.1)";
        break;
    case 'm':
        if (!read_number(value, 1, 4, &o->mode))
            refusal = "the connection mode must be 1, 2, 3 or 4";
        break;
    case 's': o->admin_schema = value; break;
    case 'u': o->admin_user = value; break;
    case 'd': o->database = value; break;
    // Only 'H' arrives here, because listener_parse_options passes on no letter outside its own
    // list. A letter added to that list needs a case here, or its value would overwrite the home.
    default: o->home = value; break; /* 'H', checked with the home */
    }
    // For "-p 0" this gives "zylport: -p 0: the port must be a number from 1 to 65535".
    if (refusal != nullptr)
        *why = line(std::string("-") + letter + " " + value + ": " + refusal);
    return refusal == nullptr;
}

bool is_dir(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The claim's file in the run directory of ZYLHOME. The directory is made as the instance
// mutex makes it (mode 0755: servers of other accounts open the mutex there), not as private
// as the pipes alone would make it.
std::string claim_path(const std::string& home, const std::string& instance)
{
    char dir[4096];
    // EEXIST is the normal result of every start after the first. The empty string reports
    // failure, and listener_claim then words its message from errno, so nothing that could change
    // errno belongs between here and there.
    if ((mkdir((home + "/tmp").c_str(), 0755) != 0 && errno != EEXIST) ||
        PL_pipe_run_directory(dir, sizeof dir) != 0)
        return "";
    return std::string(dir) + "/zyl_listener_" + instance + ".pid";
}

// The port in a claim's text ("pid port"), or 0.
int claimed_port(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    long pid = 0;
    int port = 0;
    // Both numbers must be read. A holder that has the file but has not yet written its line
    // yields 0, and listener_running_line then leaves the port out.
    const bool read = std::fscanf(f, "%ld %d", &pid, &port) == 2;
    std::fclose(f);
    return read ? port : 0;
}

bool write_claim(int fd, int port)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%ld %d\n", static_cast<long>(getpid()), port);
    // The old text is cut off first, since a shorter line would leave its tail behind: "99 80" and
    // a newline written over "12345 5151" would still be followed by "5151".
    return ftruncate(fd, 0) == 0 && PL_pwrite_full(fd, text, static_cast<size_t>(n), 0) == 0;
}

}  // namespace

// Fills *o from left to right, so a repeated option keeps its last value. Nothing is defaulted
// here: listener_check_home and listener_resolve_instance fill in what stays empty or 0.
// *show_usage is set for a malformed command line, but not for a value that take_value refuses,
// where *why already says what is wrong.
ListenerStart listener_parse_options(int argc, char** argv, ListenerOptions* o, std::string* why,
                                     bool* show_usage)
{
    *show_usage = false;
    // A bare word is a home only when it is the sole argument; next to other arguments the loop
    // refuses it as unexpected.
    if (argc == 2 && argv[1][0] != '-') { /* started as a service with its home */
        o->service = true;
        o->home = argv[1];
        return ListenerStart::kRun;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0)
            return ListenerStart::kHelp;
        if (std::strcmp(arg, "--version") == 0)
            return ListenerStart::kVersion;
        // Refusing a lone "-" also keeps letter from being the terminating zero, which strchr
        // below would find in its list and treat as an option.
        if (arg[0] != '-' || arg[1] == '\0') {
            *why = line(std::string("unexpected argument \"") + arg + "\"");
            *show_usage = true;
            return ListenerStart::kRefused;
        }
        const char letter = arg[1];
        if (std::strchr("ipamsudH", letter) == nullptr) {
            // The letters without a value must stand alone: "-x" is accepted, "-xh" is an unknown
            // option.
            if (arg[2] == '\0' && (letter == 'h' || letter == 'x')) {
                if (letter == 'h')
                    return ListenerStart::kHelp;
                o->xdr = 1;
                continue;
            }
            *why = line(std::string("unknown option ") + arg);
            *show_usage = true;
            return ListenerStart::kRefused;
        }
        // "-p5151" gives the text after the letter; "-p 5151" takes the next argument and steps i
        // past it. The next argument is taken whatever it looks like, so "-i -x" names an instance
        // "-x".
        const char* value = arg[2] != '\0' ? arg + 2 : (i + 1 < argc ? argv[++i] : nullptr);
        if (value == nullptr) {
            *why = line(std::string("-") + letter + " needs a value");
            *show_usage = true;
            return ListenerStart::kRefused;
        }
        if (!take_value(letter, value, o, why))
            return ListenerStart::kRefused;
    }
    return ListenerStart::kRun;
}

void listener_print_usage(std::FILE* out, bool long_form)
{
    for (const char* l : kSynopsis)
        std::fprintf(out, "%s\n", l);
    if (long_form)
        for (const char* l : kExplanation)
            std::fprintf(out, "%s\n", l);
}

// Settles the home by precedence: the service's argument, then -H, then ZYLHOME. It must run
// before listener_resolve_instance and listener_claim, which both read o->home.
bool listener_check_home(ListenerOptions* o, std::string* why)
{
    // Names the source of the home, so that a refusal points at the setting the user has to
    // correct.
    std::string named;
    if (o->service) {
        named = "home " + o->home;
    } else if (!o->home.empty()) {
        named = "-H " + o->home;
    } else {
        const char* env = std::getenv("ZYLHOME");
        o->home = env != nullptr ? env : "";
        named = "ZYLHOME " + o->home;
    }
    if (o->home.empty()) {
        *why = line("no home folder: set ZYLHOME or give -H home");
        return false;
    }
    if (!is_dir(o->home)) {
        *why = line(named + ": no such folder");
        return false;
    }
    // A worker name that is already set is kept; otherwise it follows from the name of the running
    // program.
    if (o->worker.empty())
        o->worker = listener_worker_name(listener_own_path());
    if (access((o->home + "/bin/" + o->worker).c_str(), X_OK) != 0) {
        *why = line(named + ": not a home folder (it has no bin/" + o->worker + ")");
        return false;
    }
    // Overwrites an inherited value, so that code reading ZYLHOME, and processes started later,
    // see the same home as -H or the service gave.
    if (setenv("ZYLHOME", o->home.c_str(), 1) != 0) {
        *why = line(named + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// Swaps the first "port" in the file name for "work": "/opt/bin/zylport2" gives "zylwork2". A name
// without "port", or the empty string from a failed listener_own_path, gives "zylwork".
std::string listener_worker_name(const std::string& executable)
{
    const size_t slash = executable.rfind('/');
    std::string name = slash == std::string::npos ? executable : executable.substr(slash + 1);
    const size_t at = name.find("port");
    if (at == std::string::npos)
        return "zylwork";
    return name.replace(at, 4, "work");
}

std::string listener_own_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    // readlink does not terminate its result, so the string is built from the returned length.
    std::string own(path, static_cast<size_t>(n));
    // Linux appends this to the link when the program's file was removed or replaced while it
    // runs. Left in place, it would end up in the worker's name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (own.size() > kDeleted.size() && own.ends_with(kDeleted))
        own.resize(own.size() - kDeleted.size());
    return own;
}

bool listener_resolve_instance(ListenerOptions* o, std::string* why)
{
    // Remembered before the default is filled in, because the fallback port and the wording of the
    // refusal below depend on whether -i was given.
    const bool named = !o->instance.empty();
    if (!named) {
        char name[128] = "";
        o->instance = Etc_service_get(o->home.c_str(), name, sizeof name) == 0
                          ? name
                          : VXS_DEFAULT_INSTANCE;
        // A name read from the services file has not been through take_value, yet it becomes part
        // of the claim's file name in the same way.
        if (!plain_name(o->instance)) {
            *why = line("etc/services.zyl names \"" + o->instance + "\": not an instance name");
            return false;
        }
    }
    if (o->port != 0)
        return true;
    const int32_t port = VXS_instance_port(o->instance.c_str()); /* as its clients find it */
    if (port != 0) {
        // The port arrives in network byte order. On a little-endian machine 5151 (0x141F) is seen
        // as 7956 (0x1F14) until ntohs swaps the bytes.
        o->port = ntohs(static_cast<uint16_t>(port));
        return true;
    }
    // The built-in port serves only the default name reached without -i. A name typed with -i
    // needs a known service or -p.
    if (!named && o->instance == VXS_DEFAULT_INSTANCE) {
        o->port = VXS_DEFAULT_PORT;
        return true;
    }
    *why = line((named ? "-i " : "instance ") + o->instance +
                ": the system knows no TCP service of this name, nor does etc/services.zyl;"
                " give its port with -p");
    return false;
}

// An empty result means that no password was given. Standard input is read only for a service, so
// a start from a terminal does not wait for input there.
std::string listener_password(const ListenerOptions& o)
{
    if (!o.service) {
        const char* env = std::getenv("ZYL_DBA_PASSWORD");
        return env != nullptr ? env : "";
    }
    char scrambled[VXS_START_TEXT_MAX] = "";
    const int32_t length = VXS_ReadStartPassword(STDIN_FILENO, scrambled, sizeof scrambled);
    std::string password(sizeof scrambled, '\0');
    uint32_t stamp = 0;
    // On a failed read or decode, whatever was partly written is dropped and the result is empty.
    if (length <= 0 || VXS_string_net2mem(scrambled, password.data(), &stamp) < 0)
        password.clear();
    // The string was created at full buffer size and filled with zeros; this cuts it at the first
    // zero, so a six-character password has length 6.
    password.resize(std::strlen(password.c_str()));
    // explicit_bzero is not optimized away, as a memset on a buffer about to go out of scope may
    // be.
    explicit_bzero(scrambled, sizeof scrambled);
    return password;
}

// Call it once the port is resolved, since o.port is written into the file for later starts to
// report. *claim is filled only on success, so releasing a claim that began empty and was refused
// does nothing.
bool listener_claim(const ListenerOptions& o, ListenerClaim* claim, std::string* why)
{
    const std::string path = claim_path(o.home, o.instance);
    if (path.empty()) {
        *why = line("cannot make the run folder " + o.home + "/tmp: " + std::strerror(errno));
        return false;
    }
    int fd = -1;
    pid_t holder = 0;
    const int rc = PL_pid_file_hold(path.c_str(), &fd, &holder);
    // 1 means another process holds the file; its port comes from the line that process wrote.
    if (rc == 1) {
        *why = listener_running_line(o.instance, holder, claimed_port(path));
        return false;
    }
    // write_claim runs only when the file is held, so rc == 0 inside this branch means that the
    // writing failed and the hold must be given back. The message is built first, because the
    // release may change errno.
    if (rc != 0 || !write_claim(fd, o.port)) {
        *why = line("cannot hold " + path + ": " + std::strerror(errno));
        if (rc == 0)
            PL_pid_file_release(path.c_str(), fd);
        return false;
    }
    claim->path = path;
    claim->fd = fd;
    return true;
}

// Unknown parts are passed as 0 and left out: pid 4120 and port 5151 end the line with "(pid 4120,
// port 5151)", port 0 leaves "(pid 4120)", and two zeros drop the parentheses.
std::string listener_running_line(const std::string& instance, long pid, int port)
{
    std::string known;
    if (pid > 0)
        known = "pid " + std::to_string(pid);
    if (port > 0)
        known += (known.empty() ? "" : ", ") + std::string("port ") + std::to_string(port);
    return line("the listener of instance " + instance + " runs already" +
                (known.empty() ? std::string() : " (" + known + ")"));
}

void listener_claim_release(ListenerClaim* claim)
{
    // An empty path marks a claim that is not held, which makes a second release harmless.
    if (claim->path.empty())
        return;
    PL_pid_file_release(claim->path.c_str(), claim->fd);
    claim->path.clear();
    claim->fd = -1;
}
