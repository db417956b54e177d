/*
 * client/clconnect.h
 *    The one parser of "zyl:" instance strings, shared by the connection road and the
 *    administration calls (clconnect_url.cpp).
 *
 * INTERFACE ROUTINES
 *    clconnect_parse_instance - a "zyl:" string into its parts and items
 *    clconnect_put_items      - NAME=VALUE items into the process environment
 *    VXS_parse_url_string     - the administrative form (vx_instance.h)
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

#endif /* CLIENT_CLCONNECT_H */
