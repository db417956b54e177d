/*
 * tools/zyllayer_main.cpp
 *    zyllayer: the layer administration command, an ordinary client of the public interface.
 *    One run carries out one operation (-o): it checks the command line, reads the instance's
 *    configuration, takes the password, connects, prepares the layer record and hands over to
 *    the operation; status 0 when the operation ran, 1 for usage and every failure.
 *
 * NOTES
 *    The first line of every run holds one blank. Arguments are used as they are: the console
 *    has no character set of its own to convert them to. Without -s the server is ZYLSERVER,
 *    else this host's name. Before any failure after the connection the command frees what it
 *    made.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/clutil.h"
#include "common/zylmisc.h"
#include "geom/qmgeom.h"
#include "tools/tool_login.h"
#include "tools/zyllayer.h"

using namespace zyllayer;

namespace {

std::string environment_value(const char* name)
{
    const char* value = VXS_clntgetchar(name);
    return value != nullptr ? value : "";
}

void choose_server(LayerSettings* s)
{
    if (!s->server.empty())
        return;
    s->server = environment_value("ZYLSERVER");
    if (!s->server.empty())
        return;
    char host[kServerMax + 1] = "";
    if (gethostname(host, sizeof host - 1) == 0)
        s->server = host;
}

// Reads the instance configuration; a failure's code, kept for after the checks.
int32_t read_configuration(LayerSettings* s)
{
    const int32_t rc = VX_instance_configuration(s->server.c_str(),
                                                 s->has_instance ? s->instance.c_str() : nullptr,
                                                 &s->config);
    s->config_read = rc == 0;
    s->dbms_kind = rc == 0 ? s->config.dbms_id : 1;
    return rc;
}

bool user_optional(const LayerSettings& s)
{
    return s.dbms_kind == 5 || s.dbms_kind == 10;
}

// The database the server opens for the run, as the password file names it: -D, else the
// data source's of a direct connection, else PGDATABASE, else the instance's default.
ToolLoginTarget login_target(const LayerSettings& s)
{
    constexpr const char* kDirect = "zyl:sqlserver:"; /* an instance of a direct connection */
    const std::string data_source = s.has_instance && s.instance.rfind(kDirect, 0) == 0
                                        ? s.instance.substr(std::strlen(kDirect))
                                        : "";
    return tool_login_target(data_source, s.user, s.has_database ? s.database : "", "zyl");
}

// The password of -p, ZYLPASSWORD, PGPASSWORD or the password file, else the prompt at a
// terminal; false (the error printed) when one is needed and none was given. The server logs
// in with the password it is sent and never reads libpq's sources for a client, so they are
// read here.
bool take_password(LayerSettings* s)
{
    if (s->password.empty())
        s->password = environment_value("ZYLPASSWORD");
    const bool needed = !s->user.empty() || !user_optional(*s);
    if (s->password.empty() && needed && !tool_password_from_libpq(login_target(*s), &s->password))
        tool_ask_password("Enter Database User password: ", &s->password);
    if (s->password.size() > kPasswordMax) {
        std::fprintf(stderr, "\t Error: the -p argument is too long.\n");
        return false;
    }
    if (needed && s->password.empty()) {
        std::fprintf(stderr, "\t Error: Database user password must be specified.\n");
        std::fprintf(stderr, "%s\n", tool_no_password_hint());
        return false;
    }
    return true;
}

// A message of several lines (libpq's, one for each host tried) as one line.
std::string one_line(const char* text)
{
    std::string line = text;
    for (char& c : line)
        c = c == '\n' || c == '\t' ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

int connect(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    VX_ERROR e{};
    const int32_t rc = VX_connection_create(
        s.server.c_str(), s.has_instance ? s.instance.c_str() : nullptr,
        s.has_database ? s.database.c_str() : nullptr, s.user.c_str(), s.password.c_str(), &e,
        &run->connection);
    if (rc == 0)
        return 0;
    lyr_report_error(rc, "Could not create a connection.");
    if (rc == VX_DBMS_ERROR) {
        std::fprintf(stderr, "Extended DBMS error code: %d\n", e.ext_error);
        std::fprintf(stderr, "%s\n", e.err_msg1);
        if (e.err_msg2[0] != '\0')
            std::fprintf(stderr, "%s\n", e.err_msg2);
    } else if (e.err_msg1[0] != '\0') {
        /* the server's reason for a refused login or database, as PostgreSQL gave it */
        std::fprintf(stderr, "%s\n", one_line(e.err_msg1).c_str());
    }
    run->connection = nullptr;
    return 1;
}

bool reads_layer(Operation op)
{
    switch (op) {
    case Operation::alter:
    case Operation::del:
    case Operation::truncate:
    case Operation::list:
    case Operation::stats:
    case Operation::si_stats:
    case Operation::load_only_io:
    case Operation::normal_io: return true;
    default: return false;
    }
}

// The layer record and the working coordinate reference of the operation.
int prepare_records(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    const Operation op = s.operation;
    const bool access = op == Operation::grant || op == Operation::revoke;
    if (!access) {
        const int32_t rc = VX_layerinfo_create(nullptr, &run->layer);
        if (rc != 0) {
            lyr_report_error(rc, "Cannot create layerinfo structure.");
            run->layer = nullptr;
            return 1;
        }
    }
    if (reads_layer(op)) {
        const int32_t rc =
            VX_layer_get_info(run->connection, s.table.c_str(), s.column.c_str(), run->layer);
        if (rc != 0 && op == Operation::del) {
            std::printf("%s %s %s\n", "Warning: cannot find layer definition for table",
                        s.table.c_str(), ", will continue in case of a damaged layer");
        } else if (rc != 0) {
            lyr_report_error_with_dbms(
                run->connection, rc,
                lyr_format("Cannot Retrieve Layer Definition for table %s", s.table.c_str()));
            return 1;
        }
        run->coordref = run->layer->coordref;
        return 0;
    }
    if (op == Operation::add || access) {
        const int32_t rc = VX_coordref_create(&run->coordref);
        if (rc != 0) {
            lyr_report_error(rc, "Cannot create coordinate reference system object");
            run->coordref = nullptr;
            return 1;
        }
        run->coordref_owned = true;
    }
    return 0;
}

int operate(LayerRun* run)
{
    if (connect(run) != 0 || prepare_records(run) != 0)
        return 1;
    const Operation op = run->settings->operation;
    if ((op == Operation::add || op == Operation::alter) && lyr_prepare_layer(run) != 0)
        return 1;
    return lyr_run_change(run);
}

void free_run(LayerRun* run)
{
    if (run->coordref_owned)
        VX_coordref_free(run->coordref);
    if (run->layer != nullptr)
        VX_layerinfo_free(run->layer);
    if (run->connection != nullptr)
        VX_connection_free(run->connection);
}

// The checks before anything is sent; -1 to go on, else the exit status.
int check_command_line(int argc, char** argv, LayerSettings* s, int32_t* config_rc)
{
    lyr_parse_options(argc, argv, s);
    choose_server(s);
    *config_rc = read_configuration(s);
    if (s->user.empty() && !user_optional(*s))
        s->user = environment_value("ZYLUSER");
    s->user = tool_login_user(s->user); /* else libpq's: PGUSER, else the operating-system login */
    if (s->for_usage) {
        /* help asked for is answered; a usage after a mistake is a failure */
        const int status = s->help_asked && !s->mistaken ? 0 : 1;
        if (s->quiet)
            return status;
        if (s->long_help || !s->any_argument)
            lyr_print_usage(argv[0], s->long_help, s->dbms_kind);
        else
            lyr_print_operation_usage(*s);
        return status;
    }
    if (!lyr_second_checks(*s)) {
        if (!s->quiet)
            lyr_print_operation_usage(*s);
        return 1;
    }
    if (lyr_check_before_connecting(*s) != 0)
        return 1;
    return -1;
}

// --help and --version, which the option parser does not know: -1 when neither is given, else
// the exit status after the answer.
int answer_long_option(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            lyr_print_usage(argv[0], true, 1);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", tool_version_line(argv[0], ZYL_RELEASE_TEXT).c_str());
            return 0;
        }
    }
    return -1;
}

bool quiet_asked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-q") == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QmGlobalCoordinateTruncationFlag = 1;
    const int answered = answer_long_option(argc, argv);
    if (answered >= 0)
        return answered;
    if (!quiet_asked(argc, argv))
        std::printf(" \n");
    LayerSettings settings;
    int32_t config_rc = 0;
    const int checked = check_command_line(argc, argv, &settings, &config_rc);
    if (checked >= 0)
        return checked;
    if (!settings.config_read) {
        lyr_report_error(config_rc, "Cannot get configuration information");
        return 1;
    }
    if (!take_password(&settings)) {
        if (!settings.quiet)
            lyr_print_operation_usage(settings);
        return 1;
    }
    if (!settings.quiet)
        VXS_print_banner(stdout, "", "Layer");
    LayerRun run;
    run.settings = &settings;
    const int status = operate(&run);
    free_run(&run);
    return status;
}
