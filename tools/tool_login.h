/*
 * tools/tool_login.h
 *    The database login of the setup program and the layer command, taken as libpq's own
 *    programs take it: the user of the command line, else PGUSER, else the operating-system
 *    login; the password of the command line, else PGPASSWORD, else the password file
 *    (PGPASSFILE, else ~/.pgpass), else asked for without echo, at a terminal only.
 *
 * INTERFACE ROUTINES
 *    tool_login_user          - the user: given, else PGUSER, else the operating-system login
 *    tool_login_target        - host, port and database a data source and the environment name
 *    tool_password_from_libpq - PGPASSWORD, else the password file's line for the target
 *    tool_ask_password        - the prompt without echo; nothing when input is no terminal
 *    tool_no_password_hint    - the line that says where a password can come from
 *    tool_version_line        - "<program> <release>" for --version
 *
 * NOTES
 *    A password is never printed. The password file is read as libpq reads it: a file that
 *    group or others may read is ignored (with libpq's warning), lines are
 *    host:port:database:user:password with "*" matching anything and "\" escaping ":" and "\".
 */
#ifndef TOOLS_TOOL_LOGIN_H
#define TOOLS_TOOL_LOGIN_H

#include <string>

/* Where the password file's line is looked for. */
struct ToolLoginTarget {
    std::string host = "localhost"; /* a socket folder counts as localhost, as for libpq */
    std::string port = "5432";
    std::string database;
    std::string user;
};

/* given when not empty, else PGUSER, else the operating-system login's name ("" when even that
 * cannot be read). */
std::string tool_login_user(const std::string& given);

/* The target of a login of user to data_source (a host name or libpq key=value settings, ""
 * for libpq's defaults), with database when the data source names none (else PGDATABASE,
 * else default_database). */
ToolLoginTarget tool_login_target(const std::string& data_source, const std::string& user,
                                  const std::string& database,
                                  const std::string& default_database);

/* PGPASSWORD, else the password file's first line that matches target. false: neither. */
bool tool_password_from_libpq(const ToolLoginTarget& target, std::string* password);

/* When standard input is a terminal: prompt on standard output, the password read without
 * echo. false without a terminal (nothing printed) or when nothing was typed. */
bool tool_ask_password(const char* prompt, std::string* password);

/* "no password given: ..." naming -p and libpq's sources, without a new line. */
const char* tool_no_password_hint();

/* "<program> <release>": the program's name without its folder. */
std::string tool_version_line(const char* program, const char* release);

#endif /* TOOLS_TOOL_LOGIN_H */
