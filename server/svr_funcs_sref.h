/*
 * server/svr_funcs_sref.h
 *    The spatial-reference workers behind commands 168 to 172, with the entry points of those
 *    commands (svr_entrypts_catalogue.cpp).
 *
 * INTERFACE ROUTINES
 *    S_spatialref_alter, S_spatialref_create, S_spatialref_delete, S_spatialref_get_info,
 *    S_spatialref_get_info_list, S_spatialref_free_info_list
 *    SV_spatialref_alter, SV_spatialref_create, SV_spatialref_delete, SV_spatialref_get_info,
 *    SV_spatialref_get_info_list
 *
 * NOTES
 *    The changing workers begin with the read-only rule and run in the update transaction
 *    (committed on success, rolled back on failure, both only outside a user transaction); a
 *    failure carries the database layer's extended error in the connection's record. Any user
 *    may alter or delete a spatial reference that nothing names.
 */
#ifndef SERVER_SVR_FUNCS_SREF_H
#define SERVER_SVR_FUNCS_SREF_H

#include <cstdint>

#include "server/svr_main.h"
#include "zyl_records.h"

int32_t S_spatialref_alter(SVR_CONNECTION* conn, const VX_SPATIALREF* spatialref);
/* Fills the record's srid: the new one (0), or the equal stored one's (-254). */
int32_t S_spatialref_create(SVR_CONNECTION* conn, VX_SPATIALREF* spatialref);
int32_t S_spatialref_delete(SVR_CONNECTION* conn, int32_t srid);
/* The record owns a new coordinate reference on 0 (its previous one freed). */
int32_t S_spatialref_get_info(SVR_CONNECTION* conn, int32_t srid, VX_SPATIALREF* spatialref);
/* Every entry into *list (S_spatialref_free_info_list) and *count; null and 0 for none. */
int32_t S_spatialref_get_info_list(SVR_CONNECTION* conn, VX_SPATIALREF** list, int32_t* count);
void S_spatialref_free_info_list(VX_SPATIALREF* list, int32_t count);

int32_t SV_spatialref_alter(SVR_CONNECTION* conn);
int32_t SV_spatialref_create(SVR_CONNECTION* conn);
int32_t SV_spatialref_delete(SVR_CONNECTION* conn);
int32_t SV_spatialref_get_info(SVR_CONNECTION* conn);
int32_t SV_spatialref_get_info_list(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_FUNCS_SREF_H */
