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
 *    vx_version.h   states and versions: their information objects and commands
 *    vx_instance.h  instance administration and the listener's records
 *
 *    Every function returns 0 (VX_SUCCESS) or a negative result code; VX_error_get_string gives
 *    its text, and VX_connection_get_ext_error or VX_stream_get_ext_error the server's details.
 *    Build with -I HOME/include -L HOME/lib -lzyl81, or `pkg-config --cflags --libs zyl81`
 *    (HOME/lib/pkgconfig), or find_package(zyl81) and the target zyl81::zyl81 in CMake.
 *
 *    Connecting (VX_connection_create, vx_connection.h):
 *      - In process: the instance "zyl:sqlserver:" runs the server on a thread of the program,
 *        on the PostgreSQL database of the call (libpq's own environment, such as PGHOST and
 *        PGPORT, chooses the database server); ZYLHOME names the home whose etc/zylport.defs
 *        gives the limits and buffer sizes. Items ";NAME=VALUE" after it set environment
 *        variables for the server, such as ZYL_ADMIN_SCHEMA (the instance's schema, zyl).
 *      - Through the listener zylport: server names the host and instance the listener's
 *        instance (its TCP service name, "port:N" or a port number), or instance is
 *        "zyl:HOST:INSTANCE[/DATABASE]". The listener starts one zylwork server per connection;
 *        on the listener's own host the connection uses shared memory, else TCP.
 *      - NULL or empty arguments take ZYLSERVER, ZYLDATABASE, ZYLINSTANCE (a listener's
 *        instance only, never a "zyl:" text), ZYLUSER and ZYLPASSWORD.
 *      A connection and its streams belong to one thread at a time unless
 *      VX_connection_set_concurrency says otherwise; free it with VX_connection_free.
 *
 *    Loading many rows fast (vx_stream.h; examples/load_wkt.c does all of this):
 *      VX_stream_insert_table, then VX_stream_set_write_mode(stream, 1) before the first
 *      VX_stream_execute: rows then travel a buffer at a time (MAXBUFSIZE bytes, MINBUFOBJECTS
 *      rows, etc/zylport.defs; VX_connection_set_stream_spec changes them for new streams)
 *      instead of one round trip each. Bind the columns once (VX_stream_bind_input_column) and
 *      change the bound variables between executes, or set the values per row. A failing row
 *      is reported by a later execute, VX_stream_flush_buffered_writes or the commit, and the
 *      rows still buffered are dropped; flush before reading the rows back. Inserts commit every
 *      AUTOCOMMIT rows (1000), inside VX_connection_start_transaction too, unless
 *      VX_connection_set_transaction_autocommit(connection, 0) keeps one transaction open.
 *      A layer in load-only mode (VX_layerinfo_set_load_mode(layer, 1) before VX_layer_create,
 *      or VX_layer_alter) writes no spatial index while it loads; VX_layer_alter back to normal
 *      mode builds the index once for all rows.
 *
 *    Shapes as text and WKB (vx_shape.h): make the shape with VX_shape_create on a coordinate
 *    reference that holds every coordinate (VX_coordref_set_xy_by_envelope and, for Z and
 *    measures, VX_coordref_set_z_by_range and VX_coordref_set_m_by_range; a point outside gives
 *    -139). VX_shape_generate_from_text reads well-known text ("POINT (1 2)", Z, M and ZM
 *    forms, MULTI forms, "POINT EMPTY" for a nil shape); VX_shape_as_text writes it into a
 *    buffer of VX_shape_get_text_size bytes. VX_shape_generate_from_WKB reads well-known
 *    binary of either byte order (it takes no length: the bytes must hold a whole geometry);
 *    VX_shape_as_WKB writes little-endian WKB of VX_shape_get_WKB_size bytes. A nil shape has
 *    neither form (-197, -208). Coordinates are in the coordinate reference's units.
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
#include "vx_version.h"
#include "vx_logfile.h"
#include "vx_spatialref.h"
#include "vx_metadata.h"
#include "vx_objectlock.h"
#include "vx_locator.h"
#include "vx_file.h"
#include "vx_ptable.h"
#include "vx_util.h"
#include "vx_trace.h"

#endif /* VX_H */
