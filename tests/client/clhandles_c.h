/*
 * tests/client/clhandles_c.h
 *    What the C translation unit clhandles_c.c hands to the C++ end-to-end tests.
 */
#ifndef TESTS_CLIENT_CLHANDLES_C_H
#define TESTS_CLIENT_CLHANDLES_C_H

#include "vx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds two metadata records to table, lists them, reads one by id into a record of its own,
   duplicates it and deletes both, every handle as VX_METADATAINFO. 0, the failing call's code,
   or a positive step number where a value read back differs. */
int32_t vx_metadata_round_trip_from_c(VX_CONNECTION connection, const char* table);

/* Creates, uses and frees one of each information object and handle of the client library
   (a stream on connection): 0, the failing call's code, or a positive step number where a
   value read back differs. */
int32_t vx_info_objects_from_c(VX_CONNECTION connection);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_CLIENT_CLHANDLES_C_H */
