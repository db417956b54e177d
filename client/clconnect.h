/*
 * client/clconnect.h
 *    The one parser of "zyl:" instance strings, shared by the connection road and the
 *    administration calls (clconnect_url.cpp); the client's side of the pipe login.
 *
 * INTERFACE ROUTINES
 *    clconnect_parse_instance - a "zyl:" string into its parts and items
 *    clconnect_put_items      - NAME=VALUE items into the process environment
 *    VXS_parse_url_string     - the administrative form (vx_instance.h)
 *    clconnect_offered_pipe_login - the pipe login a listener's first reply offers
 *    clconnect_pipe_login     - prove this process's account on a listener's login pipes
 *
 * NOTES
 *    Items naming ZYLHOME, PATH or LD_* are refused (-66) wherever they appear, so no instance
 *    string changes what the process loads or where its home lies.
 */
#ifndef CLIENT_CLCONNECT_H
#define CLIENT_CLCONNECT_H

#include <stdint.h>

#include <string>
#include <vector>

/* Where the two forms differ. */
struct ClconnectRules {
    std::vector<const char*> rest_words; /* direct words whose rest is read */
    int32_t direct_items;
    int32_t listener_items;
};

struct ClconnectInstance {
    bool given = false;     /* the text began with "zyl:" */
    bool direct = false;
    std::string dbms;       /* direct connect: the DBMS word */
    std::string server;     /* listener form */
    std::string instance;   /* listener form */
    std::string database;
    std::vector<std::string> items; /* the ";"-separated items after the database */
};

/* The parts of text, which begins with "zyl:". 0; -66 an empty word, a refused item or more
   items than the rules allow; -269 a rest too long. */
int32_t clconnect_parse_instance(const char* text, const ClconnectRules& rules,
                                 ClconnectInstance* out);
/* setenv for every item NAME=VALUE (NAME not empty). */
void clconnect_put_items(const std::vector<std::string>& items);

/* The rules of the connection road. */
const ClconnectRules& clconnect_connection_rules();

/* The login pipes' suffix that message 1 of a listener's first reply offers ("variable^5
   suffix", the suffix at most 31 characters); "" when it offers none or another kind. */
std::string clconnect_offered_pipe_login(const char* message);

/* Connects to the listener's login pipe of suffix (three waits of 15 s), waits for its second
   pipe (five) and reads the result: 0 when the listener took this process's account, else
   -1 (also when a wait runs out or the listener let go first). */
int32_t clconnect_pipe_login(const std::string& suffix);

#endif /* CLIENT_CLCONNECT_H */
