/*
 * tools/zylport_start.h
 *    The listener's start before anything runs: its command line and usage, the checks of its
 *    home and instance, its administrator password, and its claim on the instance.
 *
 * INTERFACE ROUTINES
 *    listener_parse_options    - the command line into a ListenerOptions record
 *    listener_print_usage      - the usage, with what each option means (-h)
 *    listener_check_home       - the home folder: -H, else ZYLHOME; a folder with the worker
 *    listener_worker_name      - the worker a listener starts: its own name, "port" -> "work"
 *    listener_own_path         - the path of the running listener's executable
 *    listener_resolve_instance - the instance's name and TCP port
 *    listener_password         - the administrator's password the listener was started with
 *    listener_claim            - take the instance: one listener per instance at a time
 *    listener_claim_release    - give the instance up
 *
 * NOTES
 *    Each check that refuses the start hands back one line for standard error that names what
 *    is wrong ("zylport: -p 99999: ..."); the program then ends with status 1 before it opens
 *    the database or listens.
 *
 *    The claim is a pid file "zyl_listener_<instance>.pid" in the run directory of the
 *    instance's start pipes (ZYLHOME/tmp), held under a lock for the listener's life
 *    (platform/pid_file.h): a second listener of the instance would replace those pipes under
 *    the first and keep a user list of its own. The file's text is the holder's pid and port;
 *    the pid told to a refused listener is the lock holder's as the kernel reports it. The
 *    instance is its database too: once logged in, the listener also claims it there
 *    (SM_listener_claim), which refuses a listener of a copy of the home in the same words.
 */
#ifndef TOOLS_ZYLPORT_START_H
#define TOOLS_ZYLPORT_START_H

#include <cstdio>
#include <string>

struct ListenerOptions {
    std::string instance;           /* -i; empty: etc/services.zyl, else the default */
    int port = 0;                   /* -p; 0: the instance's service port */
    std::string address;            /* -a; empty: every address */
    int mode = 0;                   /* -m 1 to 4; 0: chosen per client */
    int xdr = 0;                    /* -x */
    std::string admin_schema = "zyl";
    std::string admin_user = "zyl";
    std::string database;           /* -d; empty: the database library's default */
    std::string home;               /* -H, the service form's argument, else ZYLHOME */
    bool service = false;           /* started as a service: "zylport HOME" */
    std::string worker;             /* the worker program of bin/; empty: the listener's own
                                     * (listener_worker_name of listener_own_path) */
};

enum class ListenerStart {
    kRun,     /* start the listener */
    kHelp,    /* -h or --help: print the usage, end with 0 */
    kVersion, /* --version: print the program and its release, end with 0 */
    kRefused, /* *why names what is wrong; *show_usage when the usage should follow */
};

/* Reads argv into *o. kRefused with the line in *why for an unknown option, an option without
 * its value, a value out of its range (-p 1 to 65535, -m 1 to 4, -a an IPv4 address, -i a plain
 * name) or an argument that is no option. */
ListenerStart listener_parse_options(int argc, char** argv, ListenerOptions* o, std::string* why,
                                     bool* show_usage);

/* The usage: with long set, what each option means and where the password comes from. */
void listener_print_usage(std::FILE* out, bool long_form);

/* Settles o->home (-H, the service's argument, else ZYLHOME) and puts it into ZYLHOME, which
 * the instance mutex, the start pipes and the servers read, and o->worker when it is empty.
 * false with *why when there is none, when it is no folder, or when it has no bin/<worker>. */
bool listener_check_home(ListenerOptions* o, std::string* why);

/* The worker program a listener of the executable path starts: the file name with its first
 * "port" replaced by "work" (zylport -> zylwork, zylportora8i -> zylworkora8i), so each
 * listener, linked with one database library, starts the worker linked with the same one.
 * "zylwork" for a name without "port". */
std::string listener_worker_name(const std::string& executable);

/* The running program's executable (/proc/self/exe), without the " (deleted)" the kernel adds
 * when the file was replaced since the start; empty when it cannot be read. */
std::string listener_own_path();

/* The instance's name (-i, else the word of <home>/etc/services.zyl, else "norvane_zyl") and
 * port (-p, else the service's port; the default instance falls back on 5151, as clients do).
 * false with *why when -i names a service of no known port and -p gives none. */
bool listener_resolve_instance(ListenerOptions* o, std::string* why);

/* A service's start password from standard input, else ZYL_DBA_PASSWORD; empty when neither
 * gives one (the database login then takes libpq's own sources). */
std::string listener_password(const ListenerOptions& o);

struct ListenerClaim {
    std::string path; /* the pid file; empty while nothing is held */
    int fd = -1;
};

/* Takes the instance for this listener (its pid and o.port in the file). false with *why naming
 * the running listener's pid and port, or what failed. */
bool listener_claim(const ListenerOptions& o, ListenerClaim* claim, std::string* why);

/* The refusal of a listener whose instance another listener holds: its pid and port where
 * known (above 0). */
std::string listener_running_line(const std::string& instance, long pid, int port);

/* Removes the pid file and drops its lock; a claim holding nothing is left alone. */
void listener_claim_release(ListenerClaim* claim);

#endif /* TOOLS_ZYLPORT_START_H */
