/*
 * client/clanno.h
 *    The annotation object of the client library (text, size, justification, offsets, level,
 *    symbol, alignment, leader and placement shapes); declared in vx_shape.h.
 *
 * INTERFACE ROUTINES
 *    VX_anno_create, _free, _duplicate, the getters and setters (vx_shape.h)
 *
 * NOTES
 *    The record is ANNO_STRUCT (common/anno.h); the common library initialises, checks, copies
 *    and frees it. Values a setter refuses (-66) leave the record unchanged.
 */
#ifndef CLIENT_CLANNO_H
#define CLIENT_CLANNO_H

#include "common/anno.h"
#include "vx_shape.h"

#endif /* CLIENT_CLANNO_H */
