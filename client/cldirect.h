/*
 * client/cldirect.h
 *    Direct connect: the server library loaded into the client's process and run on a thread of
 *    its own, spoken to over the in-process channel.
 *
 * INTERFACE ROUTINES
 *    prepare_inprocess_server   - settings, library, thread, start values and the report
 *    get_installation_directory - the home directory when ZYLHOME is unset
 *    clnt_direct_join           - waits for the server thread to end and frees its record
 *
 * NOTES
 *    The host's working directory is never changed; ZYLHOME is set only when unset. The server
 *    library is "lib/libzylworksql81.so" of the home directory and stays loaded until the
 *    process ends. The start values name the admin schema ZYL_ADMIN_SCHEMA, else "zyl".
 */
#ifndef CLIENT_CLDIRECT_H
#define CLIENT_CLDIRECT_H

#include <stdint.h>

#include "zyl_records.h"

struct VX_CONNECTION_STRUCT;
struct CLNT_DIRECT_SERVER;

/* Starts the server of a direct connection c (its channel made). 0, or a code (also stored in
   error->zyl_error; -51 and -9 with the server's native code and messages). */
int32_t prepare_inprocess_server(struct VX_CONNECTION_STRUCT* c, const char* instance,
                                 const char* database, const char* dbms, VX_ERROR* error,
                                 const char* connection_id);
/* MAPQUILLHOME, once per process. 0 with the text (size bytes); -1 when there is none. */
int32_t get_installation_directory(char* text, size_t size);
void clnt_direct_join(struct CLNT_DIRECT_SERVER* server);

#endif /* CLIENT_CLDIRECT_H */
