/*
 * include/vx.h
 *    The public interface of the client library: include this one header.
 *
 * NOTES
 *    vx_codes.h     result codes (table and texts in vx_codes.def)
 *    vx_constants.h column and shape types, entity flags, privileges, filters, channel kinds
 *    vx_shape.h     shapes, annotations, CAD data and coordinate references
 *    vx_connection.h connections, transactions, server facts
 *    vx_table.h     DBMS tables, indexes, views, schema locks, grants, qualified names
 *    vx_layer.h     layer-information objects and the layer commands
 *    vx_stream.h    streams: queries, fetching, writes, query information
 *    vx_registration.h registration-information objects and the registration commands
 *    vx_rowlock.h   row locks of registered tables and a stream's row-locking flags
 */
#ifndef VX_H
#define VX_H

#include "zyl_export.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_shape.h"
#include "vx_connection.h"
#include "vx_instance.h"
#include "vx_table.h"
#include "vx_layer.h"
#include "vx_stream.h"
#include "vx_registration.h"
#include "vx_rowlock.h"
#include "vx_logfile.h"

#endif /* VX_H */
