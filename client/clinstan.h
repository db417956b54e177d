/*
 * client/clinstan.h
 *    The readers of the listener's list replies, apart from the exchange that brings them (the
 *    VX_instance_ calls of include/vx_instance.h open it; the fuzzing suite feeds them bytes).
 *
 * INTERFACE ROUTINES
 *    clinstan_read_list - the reply of a list command (502 to 509) into a fresh list
 *    clinstan_free_list - frees such a list
 *    clinstan_new_object_lock_list, clinstan_object_lock_block_size - the block of an
 *                         object-lock list (VXS_buffer_alloc)
 */
#ifndef CLIENT_CLINSTAN_H
#define CLIENT_CLINSTAN_H

#include <stdint.h>

#include "comm/xdr_io.h"

/* The records of the command's list (its VX_instance_ record kind; 506: texts ended by a null
   entry; 508: one object-lock block). 0 with the list and its count; on a failure the code and
   nothing handed out (null, 0). -66 for a command without a list. */
int32_t clinstan_read_list(XDR_STREAM* stream, int32_t command, void** list, int32_t* count);
/* Frees a list of clinstan_read_list by its command's free function. */
void clinstan_free_list(int32_t command, void* list, int32_t count);
/* Bytes of the block of count records: count rounded up to an even number of slots, each a
   record pointer and a record. */
uint32_t clinstan_object_lock_block_size(int32_t count);
/* A block of count records tagged "ObL", pointer i addressing record i; null without memory.
   Freed with VX_objectlock_free_list. */
struct VX_OBJECTLOCKINFO** clinstan_new_object_lock_list(int32_t count);

#endif /* CLIENT_CLINSTAN_H */
