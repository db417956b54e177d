/*
 * tools/zylport_start.h
 *    The listener's start before anything runs: its command line and usage, the checks of its
 *    home and instance, its administrator password, and its claim on the instance.
 *
 * INTERFACE ROUTINES
 *    listener_parse_options    - the command line into a ListenerOptions record
 *    listener_print_usage      - the usage, with what each option means (-h)
 *    listener_check_home       - the home folder: -H, else ZYLHOME; a folder with bin/zylwork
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
 *    the pid told to a refused listener is the lock holder's as the kernel reports it.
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
 * the instance mutex, the start pipes and the servers read. false with *why when there is none,
 * when it is no folder, or when it has no bin/zylwork. */
bool listener_check_home(ListenerOptions* o, std::string* why);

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

/* Removes the pid file and drops its lock; a claim holding nothing is left alone. */
void listener_claim_release(ListenerClaim* claim);

#endif /* TOOLS_ZYLPORT_START_H */
