/*
 * server/svr_versions.h
 *    The server's look-ups of states and versions that the stream states and the query set-up
 *    rely on.
 *
 * INTERFACE ROUTINES
 *    S_state_get_info          - a state by id with its lineage
 *    S_state_check_access      - whether the user may read (1) or modify (0) a state
 *    S_version_get_info        - a version by "owner.name" or name, readable by the user
 *    S_state_lineage_string    - the SQL list of a state's lineage for a table
 *    S_state_sublineage_string - the part of one lineage after its common part with another
 *
 * NOTES
 *    S_state_get_info reads the state and its lineage from the database (-172 for no such
 *    state); the caller frees the lineage. The lineage texts answer -1008 until the database
 *    layer builds them. A stream that follows the DEFAULT version of an instance without states
 *    (id 0) never asks for them.
 */
#ifndef SERVER_SVR_VERSIONS_H
#define SERVER_SVR_VERSIONS_H

#include <stdint.h>

#include "server/svr_main.h"
#include "zyl_records.h"

int32_t S_state_get_info(SVR_CONNECTION* conn, int32_t state_id, STATE* out);
int32_t S_state_check_access(SVR_CONNECTION* conn, const STATE* state, int32_t mode);
int32_t S_version_get_info(SVR_CONNECTION* conn, const char* name, VERSION* out);
int32_t S_state_lineage_string(SVR_CONNECTION* conn, const STATE* state, int32_t registration_id,
                               char** text, int32_t flag);
int32_t S_state_sublineage_string(SVR_CONNECTION* conn, const STATE* first, const STATE* second,
                                  int32_t registration_id, void* area, char** text,
                                  int32_t flag);

#endif /* SERVER_SVR_VERSIONS_H */
