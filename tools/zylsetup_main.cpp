/*
 * tools/zylsetup_main.cpp
 *    zylsetup: installs, upgrades and lists an instance. The command line, the DBMS word of
 *    the program's name, the connection, the order of the steps, the dialogue and the exit
 *    status.
 *
 * NOTES
 *    Install on an instance that has a VERSION table runs the upgrade sequence; upgrade on a
 *    database without one runs the install sequence. Every failure ends the run with status 1
 *    and leaves the instance as far as the steps got; a new run goes on from there.
 *
 *    The installed name zylsetup selects "sqlserver", the word of the database library of this
 *    system. The database opened is the instance's (the data source's, else the library's
 *    default), not a fixed name. A -u, -s or -H value longer than its field is refused, never
 *    cut.
 *
 *    The locators of the templates are given to the administrator even when a template ends
 *    the load, so that a new run finds them where it looks for them.
 */
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/codepage.h"
#include "common/etc_io.h"
#include "common/getopt.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrev.h"
#include "tools/tool_login.h"
#include "tools/zyladm.h"
#include "tools/zyladm_locators.h"
#include "tools/zylsetup.h"
#include "vx_codes.h"
#include "vx_connection.h"

namespace {

enum Operation { kNone = 0, kUpgrade = 1, kList = 2, kInstall = 3 };

constexpr int kNoHome = -95;
constexpr int kBadHome = -106;
constexpr int kNoVersionTable = -88;
constexpr int kNoTemplatesNeeded = -269; /* none, with the engine library present */
constexpr size_t kUserField = 32;
constexpr size_t kHostField = 32;
constexpr size_t kDataSourceField = sizeof(DB_INSTANCE_CALLBACKS::server_text);
constexpr size_t kHomeField = sizeof(SERVER_CONFIG::home_path);
constexpr const char* kRelease = "8.1.1";

struct Settings {
    Operation operation = kNone;
    bool verify = true;
    bool quiet = false;
    bool long_help = false;
    bool help_asked = false;     /* -h or -?: the usage is the answer, status 0 */
    bool unknown_option = false; /* the usage after a mistake, status 1 */
    std::string home;
    std::string user;
    std::string password;
    bool password_given = false; /* -p, also an empty one */
    std::string data_source;
};

void print_usage(const char* program, bool long_help)
{
    std::printf("\n\nUsage for %s:\n\n", program);
    std::printf("-?\n-h\n\n");
    std::printf("-o upgrade  [-H <zyl_directory>] [-u <DB_Admin_user>] [-p <DB_Admin_password>]\n"
                "            [-s datasource] [-N] [-q]\n"
                "-o list     [-H <zyl_directory>] [-u <DB_Admin_user>] [-p <DB_Admin_password>]\n"
                "            [-s datasource] [-q]\n"
                "-o install  [-H <zyl_directory>] [-u <DB_Admin_user>] [-p <DB_Admin_password>]\n"
                "            [-s datasource] [-N] [-q]\n");
    if (!long_help)
        return;
    std::printf("Operations:\n"
                "\tupgrade \tUpgrade ZYL Server\n"
                "\tlist \t\tList Installed ZYL Release\n"
                "\tinstall \tCreate or update tables and procedures ZYL requires\n"
                "Options:\n"
                "\t-N \tNo verification\n"
                "\t-o \tOperation\n"
                "\t-u \tDBMS DBA User name (default: PGUSER, else your login's name)\n"
                "\t-p \tDBMS DBA User password (default: PGPASSWORD, else the password\n"
                "\t    \tfile PGPASSFILE or ~/.pgpass, else asked for at a terminal)\n"
                "\t-s \tlibpq data source: a host name or key=value settings such as\n"
                "\t    \t\"host=dbhost port=5432 dbname=mydb\" (default: this host's name)\n"
                "\t-H \tZYL home directory (default: ZYLHOME)\n"
                "\t-q \tQuiet\n"
                "\t-h \tPrint Options\n"
                "\t-? \tPrint Options\n"
                "\t--version \tPrint the program's release\n");
}

/* --help and --version, which the option parser does not know: -1 when neither is given,
 * else the exit status after the answer. */
int answer_long_option(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            print_usage(argv[0], true);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", tool_version_line(argv[0], ZYL_RELEASE_TEXT).c_str());
            return 0;
        }
    }
    return -1;
}

bool any_argument_holds(int argc, char** argv, char c)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && std::strchr(argv[i], c) != nullptr)
            return true;
    return false;
}

Operation operation_of(const char* word)
{
    if (std::strcmp(word, "upgrade") == 0)
        return kUpgrade;
    if (std::strcmp(word, "list") == 0)
        return kList;
    if (std::strcmp(word, "install") == 0)
        return kInstall;
    return kNone;
}

/* A value that does not fit its field is refused rather than cut: a cut user, data source or
 * home would name another login, server or directory than the one typed. */
bool fits(char option, const char* value, size_t field)
{
    if (std::strlen(value) < field)
        return true;
    std::fprintf(stderr, "Value of -%c is longer than %zu characters: %s\n", option, field - 1,
                 value);
    return false;
}

/* -1 to go on; else the exit status. */
int parse_options(int argc, char** argv, Settings* s, std::string* word)
{
    int c;
    while ((c = zyl::getopt(argc, argv, "qNo:p:u:s:H:h?")) != -1) {
        switch (c) {
        case 'q': s->quiet = true; break;
        case 'N': s->verify = false; break;
        case 'o': *word = zyl::optarg; s->operation = kInstall; break;
        case 'p':
            s->password = zyl::optarg;
            s->password_given = true;
            break;
        case 'u':
            if (!fits('u', zyl::optarg, kUserField))
                return 1;
            s->user = zyl::optarg;
            break;
        case 's':
            if (!fits('s', zyl::optarg, kDataSourceField))
                return 1;
            s->data_source = zyl::optarg;
            break;
        case 'H':
            if (!fits('H', zyl::optarg, kHomeField))
                return 1;
            s->home = zyl::optarg;
            break;
        default: /* -h, -? and any unknown option */
            if (c == 'h' || any_argument_holds(argc, argv, '?'))
                s->help_asked = true;
            else
                s->help_asked = s->unknown_option = true;
            s->long_help = true;
            s->operation = kNone;
            word->clear();
            break;
        }
    }
    if (s->operation == kNone) {
        if (!s->quiet)
            print_usage(argv[0], s->long_help);
        return s->help_asked && !s->unknown_option ? 0 : 1;
    }
    s->operation = operation_of(word->c_str());
    if (s->operation == kNone) {
        std::fprintf(stderr, "Invalid Operation: %s\n", word->c_str());
        if (!s->quiet)
            print_usage(argv[0], s->long_help);
        return 1;
    }
    return -1;
}

/* -H, else ZYLHOME, put into the environment for the steps and checked; dbinit.zyl applied. */
int prepare_home(Settings* s)
{
    if (s->home.empty()) {
        const char* env = std::getenv("ZYLHOME");
        if (env == nullptr || env[0] == '\0')
            return kNoHome;
        s->home = env;
    }
    if (setenv("ZYLHOME", s->home.c_str(), 1) != 0)
        return kNoHome;
    if (access(s->home.c_str(), F_OK) != 0)
        return kBadHome;
    Etc_dbinit_set(s->home.c_str(), 0);
    return 0;
}

void print_banner()
{
    const std::time_t now = std::time(nullptr);
    char when[64] = "";
    ctime_r(&now, when);
    std::printf("\nNorvane Quellix Server Setup Utility %s", when);
    std::printf("%s\n", std::string(64, '-').c_str());
}

/* The word of the program's name: its part after the last '/' or '\', up to the first '.'. */
const char* dbms_word_of(const char* program)
{
    const char* base = program;
    for (const char* p = program; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const std::string name(base, std::strcspn(base, "."));
    static const struct {
        const char* name;
        const char* word;
    } kNames[] = {{"zylsetupora80", "oracle80"}, {"zylsetupora8i", "oracle"},
                  {"zylsetupmssql", "sqlserver"}, {"zylsetupinfx", "informix"},
                  {"zylsetupdb2", "db2"},         {"zylsetup", "sqlserver"}};
    for (const auto& n : kNames)
        if (strcasecmp(name.c_str(), n.name) == 0)
            return n.word;
    return "unknown";
}

/* The whole run after the options: exit status. */
class Run {
public:
    explicit Run(Settings s) : s_(std::move(s)) {}
    ~Run()
    {
        if (ctx_ != nullptr)
            DB_instance_close(ctx_);
        if (connection_ != nullptr)
            VX_connection_free(connection_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int main();

private:
    void choose_login();
    int connect();
    void take_dba_login();
    int check_rights(const char* failure_line);
    int list();
    int upgrade();
    int install();
    int read_max_ids();
    int schema_steps(const char* failure_line);
    int locator_steps(int mode, const char* failure_line);
    void close_database();

    Settings s_;
    CODEPAGE_HANDLE codepage_{};
    DB_INSTANCE_CALLBACKS callbacks_{};
    DB_CONTEXT* ctx_ = nullptr;
    VX_CONNECTION connection_ = nullptr;
    VX_RELEASE release_{};
    std::string database_;
    int32_t max_metadata_id_ = 0;
    int32_t max_locator_id_ = 0;
};

/* The login as libpq's programs take it: -u, else PGUSER, else this process's login; -p, else
 * PGPASSWORD or the password file, else the question at a terminal. The object-model step
 * hands the same login to its server, which never reads libpq's sources itself. */
void Run::choose_login()
{
    s_.user = tool_login_user(s_.user);
    if (s_.password_given)
        return;
    ToolLoginTarget target = tool_login_target(s_.data_source, s_.user, "", "zyl");
    const char* chosen = std::getenv("ZYL_DATABASE");
    if (chosen != nullptr && chosen[0] != '\0')
        target.database = chosen;
    if (!tool_password_from_libpq(target, &s_.password))
        tool_ask_password(("Password for user " + s_.user + ": ").c_str(), &s_.password);
}

int Run::connect()
{
    choose_login();
    CODEPAGE_get(&codepage_.native, 0);
    callbacks_.codepage = &codepage_;
    std::snprintf(callbacks_.server_text, sizeof callbacks_.server_text, "%s",
                  s_.data_source.c_str());
    const int rc = std::strcmp(setup_dbms_word, "sqlserver") == 0
                       ? DB_instance_open("", s_.user.c_str(), s_.password.c_str(), &callbacks_,
                                          &ctx_)
                       : DB_instance_open_as_dba(s_.password.c_str(), &callbacks_, &ctx_);
    if (rc != 0) {
        setup_print_error(ctx_, rc, "Unable to connect");
        if (rc != VX_DBMS_ERROR)
            setup_print_dbms_reason(ctx_);
        if (s_.password.empty())
            std::fprintf(stderr, "%s\n", tool_no_password_hint());
        return 1;
    }
    char database[64] = "";
    DB_instance_get_admin_database(ctx_, database);
    database_ = database;
    take_dba_login();
    return 0;
}

/* The second library logs in as the administrator whatever login was asked for; the
 * object-model step's server then logs in with the same login and password. Its names are
 * folded to upper case; the login is the lower-case one. */
void Run::take_dba_login()
{
    char login[64] = "";
    if (std::strcmp(setup_dbms_word, "sqlserver") == 0 ||
        DB_instance_get_current_user(ctx_, login) != 0 || login[0] == '\0')
        return;
    for (char* c = login; *c != '\0'; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    s_.user = login;
}

/* What the login needs before anything changes; 1 after the failure line and one line for each
 * missing right. */
int Run::check_rights(const char* failure_line)
{
    char why[1024] = "";
    const int rc = DB_instance_install_check(ctx_, why, sizeof why);
    if (rc == 0)
        return 0;
    std::fputs(failure_line, stderr);
    if (why[0] != '\0')
        std::fprintf(stderr, "%s\n", why);
    else
        setup_print_dbms_reason(ctx_);
    return 1;
}

/* The question asked: true to go on. Else *status is the exit status after not_done_line:
 * 0 after a no, 1 when no answer came at all (the end of input), which is no success. */
bool confirmed(bool quiet, const char* not_done_line, int* status)
{
    const SetupAnswer answer = setup_ask();
    if (answer == SetupAnswer::kYes)
        return true;
    if (!quiet)
        std::printf("%s", not_done_line);
    *status = answer == SetupAnswer::kNo ? 0 : 1;
    if (answer == SetupAnswer::kNoAnswer) {
        std::fflush(stdout);
        std::fprintf(stderr, "No answer on standard input: nothing was done; -N runs without "
                             "the question.\n");
    }
    return false;
}

int Run::list()
{
    std::printf("\n");
    int major = 0, minor = 0, bug = 0;
    std::sscanf(kRelease, "%d.%d.%d", &major, &minor, &bug);
    if (release_.release >= 81000 && release_.release <= 81999) {
        char name[64] = "", date[64] = "", build[64] = "";
        DB_dbms_get_rev(name, date, build);
        std::printf("ZYL Server at Rev: %d.%d.%d.\n%s %s %s\n\n", major, minor, bug, name, date,
                    build);
        return 0;
    }
    std::printf("Previously installed release of the ZYL server at Rev:  %d.%d.%d.\n",
                release_.major, release_.minor, release_.bug);
    std::printf("Current release of the ZYL server at Rev: %d.%d.%d.\n", major, minor, bug);
    std::printf("Run upgrade option.\n\n");
    return 0;
}

int Run::read_max_ids()
{
    int rc = DB_instance_get_max_metadata_id(ctx_, &max_metadata_id_);
    if (rc == 0)
        rc = DB_instance_get_max_locator_id(ctx_, &max_locator_id_);
    if (rc != 0) {
        std::fprintf(stderr, "Error getting maximum metadata id (%d)\n", rc);
        return 1;
    }
    return 0;
}

void Run::close_database()
{
    DB_instance_close(ctx_);
    ctx_ = nullptr;
}

/* The object-model step and the repair of its id objects. */
int Run::schema_steps(const char* failure_line)
{
    AdmSchemaSetup setup{setup_dbms_word, s_.user.c_str(), s_.password.c_str(),
                         s_.data_source.c_str(), database_.c_str(), &callbacks_};
    if (setup_build_schema(&setup, &connection_) != 0) {
        std::fputs(failure_line, stderr);
        return 1;
    }
    const int rc = setup_fix_qrb_id_objects(&setup);
    if (rc != 0) {
        std::fprintf(stderr, "Error fixing ownership of QRB procedures (%d).\n", rc);
        return 1;
    }
    return 0;
}

/* The templates loaded and the new locators given to the administrator. */
int Run::locator_steps(int mode, const char* failure_line)
{
    LocatorsCreated created;
    const int loaded = setup_load_locators(connection_, mode, s_.home.c_str(), &created);
    const int fixed = setup_fix_locator_owner(connection_, created, max_metadata_id_);
    if (loaded != 0 && loaded != kNoTemplatesNeeded) {
        std::fputs(failure_line, stderr);
        std::fputs("ZYL schema object install not completed.\n", stderr);
        return 1;
    }
    if (fixed != 0) {
        std::fprintf(stderr, "Error upgrading locators owner (%d).\n", fixed);
        return 1;
    }
    return 0;
}

int Run::upgrade()
{
    if (check_rights("ZYL release upgrade not completed(-25).\n") != 0)
        return 1;
    if (s_.verify) {
        std::printf("Upgrade Instance to ZYL %s: ", kRelease);
        int status = 0;
        if (!confirmed(s_.quiet, "Instance not upgraded.\n", &status))
            return status;
    }
    std::printf(" \n");
    DB_instance_clear_xerr(ctx_); /* what is reported after a failure is the step's own */
    const int rc = setup_upgrade_instance(ctx_, &release_, s_.quiet, s_.verify);
    if (rc != 0) {
        std::fprintf(stderr, "ZYL release upgrade not completed(%d).\n", rc);
        setup_print_dbms_reason(ctx_);
        return 1;
    }
    if (read_max_ids() != 0)
        return 1;
    if (release_.major == 3) {
        const int clustered = setup_cluster_spatial_indexes(ctx_);
        if (clustered != 0) {
            std::fprintf(stderr, "Error clustering spatial column indexes (%d)\n", clustered);
            return 1;
        }
    }
    close_database();
    std::printf("Upgrading quorabase schema:\n");
    std::fflush(stdout);
    if (schema_steps("Quorabase schema object install not completed.\n") != 0)
        return 1;
    std::printf("Successfully upgraded quorabase schema.\n");
    std::printf("\nUpgrading locators.....\n");
    std::fflush(stdout);
    if (locator_steps(kLocatorsReplace, "Error upgrading locators.\n") != 0)
        return 1;
    std::printf("Successfully upgraded locators.\n");
    std::printf("\n\nSuccessfully upgraded Quellix.\n\n");
    std::fflush(stdout);
    return 0;
}

int Run::install()
{
    if (check_rights("ZYL schema object install not completed.\n") != 0)
        return 1;
    if (s_.verify) {
        std::printf("Install or update Quellix schema objects: ");
        int status = 0;
        if (!confirmed(s_.quiet, "Objects not installed or updated.\n", &status))
            return status;
    }
    DB_instance_clear_xerr(ctx_); /* what is reported after a failure is the step's own */
    if (setup_install_instance(ctx_, nullptr, s_.quiet) != 0) {
        std::fputs("ZYL schema object install not completed.\n", stderr);
        setup_print_dbms_reason(ctx_);
        return 1;
    }
    if (read_max_ids() != 0)
        return 1;
    close_database();
    std::fflush(stdout);
    if (schema_steps("ZYL schema object install not completed.\n") != 0)
        return 1;
    std::printf("\nCreating locators.\n\n");
    std::fflush(stdout);
    if (locator_steps(kLocatorsCreate, "Error creating locators.\n") != 0)
        return 1;
    std::printf("\nSuccessfully installed Quellix.\n\n");
    std::fflush(stdout);
    return 0;
}

int Run::main()
{
    if (s_.operation != kList) {
        const int rc = prepare_home(&s_);
        if (rc != 0) {
            setup_print_code(rc, "Unable to set up for DBMS connection.");
            return 1;
        }
    }
    if (!s_.quiet)
        print_banner();
    if (s_.home.empty()) {
        const char* env = std::getenv("ZYLHOME");
        if (env == nullptr || env[0] == '\0') {
            setup_print_code(kNoHome, "Unable to get ZYLHOME environment variable.");
            return 1;
        }
        s_.home = env;
    }
    if (s_.data_source.empty()) {
        char host[kHostField] = "";
        if (gethostname(host, sizeof host) != 0 || std::memchr(host, '\0', sizeof host) == nullptr) {
            std::fprintf(stderr, "Error getting Hostname ...");
            return 1;
        }
        s_.data_source = host;
    }
    if (connect() != 0)
        return 1;
    const int rc = DB_instance_get_release(ctx_, &release_);
    if (rc == kNoVersionTable) {
        if (s_.operation == kList) {
            std::fprintf(stderr, "No VERSION table found for DBMS user \"zyl\".\n");
            return 1;
        }
        release_.major = 0;
        release_.release = 0;
        return install();
    }
    if (rc != 0) {
        setup_print_error(ctx_, rc, "Error in getting ZYL server Release");
        if (rc != VX_DBMS_ERROR)
            setup_print_dbms_reason(ctx_);
        return 1;
    }
    if (s_.operation == kList)
        return list();
    return upgrade();
}

}  // namespace

int main(int argc, char** argv)
{
    const int answered = answer_long_option(argc, argv);
    if (answered >= 0)
        return answered;
    Settings settings;
    std::string word;
    const int status = parse_options(argc, argv, &settings, &word);
    if (status >= 0)
        return status;
    setup_dbms_word = dbms_word_of(argv[0]);
    Run run(std::move(settings));
    return run.main();
}
