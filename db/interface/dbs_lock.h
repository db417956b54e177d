/*
 * db/interface/dbs_lock.h
 *    From dbs_lock.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Lock rows of the shared server state: layer, state, table and object
 *    locks, written by the instance's lock procedures (conflict test and insert in one
 *    transaction) and read back by scans into lock records.
 */
#ifndef DB_INTERFACE_DBS_LOCK_H
#define DB_INTERFACE_DBS_LOCK_H

#include <cstdint>

#include "geom/qmgeom.h"
#include "zyl_export.h"

/* The operations of a scan (SM_pinfo_scan and the DBS_ scans of lock rows). */
enum { DBS_SCAN_FIRST = 1, DBS_SCAN_NEXT = 2, DBS_SCAN_CLOSE = 3 };

/* Layer lock types: 0 shared layer, 1 update layer, 2 shared area, 3 update area, 4 area
 * autolock. A lock on the whole layer reads back with the area 2147483647, 2147483647, 0, 0. */
typedef struct SM_LAYER_LOCK {
    int32_t zyl_id;
    int32_t layer_id;
    int32_t lock_type;
    uint32_t minx, miny, maxx, maxy;
} SM_LAYER_LOCK;

/* State lock types: 0 shared tree, 1 exclusive tree, 2 shared state, 3 exclusive state,
 * 4 shared autolock, 5 exclusive autolock. */
typedef struct SM_STATE_LOCK {
    int32_t zyl_id;
    int32_t state_id;
    int16_t lock_type;
} SM_STATE_LOCK;

/* Table lock types: 1 shared, 2 exclusive. */
typedef struct SM_TABLE_LOCK {
    int32_t zyl_id;
    int32_t registration_id;
    int16_t lock_type;
} SM_TABLE_LOCK;

/* Object lock types: 0 shared, 1 exclusive, 2 exclusive autolock. application_id: 1 user,
 * 999 internal, 1001 the object-relational data model, others. */
typedef struct SM_OBJECT_LOCK {
    int32_t zyl_id;
    int32_t object_id;
    int32_t object_type;
    int32_t application_id;
    int16_t lock_type;
} SM_OBJECT_LOCK;

#endif /* DB_INTERFACE_DBS_LOCK_H */
