/*
 * db/sqlserver/dbversions_io_int.h
 *    What the modules of the state tree and versions share: the per-connection scan records,
 *    the readers of their columns, the UTC time conversions, the lineage encoder and the
 *    commits that a hold keeps back.
 *
 * NOTES
 *    The scan records hang off the DB_CONTEXT (state_scan, version_scan), are made on first use
 *    and freed with the connection (db_versions_scans_release). The state-scan record serves
 *    DB_state_scan and db_state_scan_old_lineage alike: one scan at a time per connection.
 */
#ifndef DB_SQLSERVER_DBVERSIONS_IO_INT_H
#define DB_SQLSERVER_DBVERSIONS_IO_INT_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "zyl_records.h"

struct DB_CONTEXT;

struct DB_STATE_SCAN {
    bool open = false;
    uint8_t* old_lineage = nullptr;     /* buffer of the old-lineage scan (malloc'd) */
    size_t old_lineage_capacity = 0;    /* its bytes */
    uint8_t* current_lineage = nullptr; /* lineage of the row DB_state_scan returned last */
    DbCursor main;                      /* the running scan */

    DB_STATE_SCAN() = default;
    DB_STATE_SCAN(const DB_STATE_SCAN&) = delete;
    DB_STATE_SCAN& operator=(const DB_STATE_SCAN&) = delete;
    ~DB_STATE_SCAN();
    void free_old_lineage();
    void free_current_lineage();
};

struct DB_VERSION_SCAN {
    bool open = false;
    DbCursor cursor;
};

namespace dbversions {

constexpr size_t kOwnerBytes = 32; /* STATE and VERSION owner, with its terminator */
constexpr size_t kNameBytes = 64;  /* VERSION name, with its terminator */
constexpr int32_t kScanBatch = 100;

/* The connection's state-scan record, made on first use; null when memory runs out. */
DB_STATE_SCAN* state_scan(DB_CONTEXT* ctx);
/* The record for a call of a state scan in mode (out may be null for mode 3 only): null with
 * *rc -65 or -12. */
DB_STATE_SCAN* scan_record(DB_CONTEXT* ctx, int32_t mode, const STATE* out, int* rc);

/* A text column into a field of size bytes; NULL leaves it empty. */
void read_text(DbCursor* c, int32_t column, char* field, size_t size);
/* An integer column; when_null for NULL. */
int32_t read_int(DbCursor* c, int32_t column, int32_t when_null = 0);
/* A UTC time stamp column as seconds since 1970; 0 when NULL. */
uint32_t read_utc_time(DbCursor* c, int32_t column);
/* Seconds since 1970 as the UTC time stamp that is stored. */
DBTIMESTAMP utc_timestamp(uint32_t seconds);
/* The statement text of the current time in UTC (a timestamp without zone). */
extern const char* const kNowUtc;

/* state_id, owner, creation and closing time from columns 1 to 4 (tag "StA"). */
void read_state_columns(DbCursor* c, STATE* out);
/* The STATE lineage of state_id from its lineage ids in ascending order: the state's own id is
 * left out. A malloc'd buffer for *lineage; -12. */
int encode_lineage(const std::vector<int32_t>& ids, int32_t state_id, uint8_t** lineage,
                   int32_t* length);

/* The ancestor ids of a STATE lineage; false when the buffer does not hold lineage_length ids
 * within the byte count it announces. The buffer comes from a caller of ours (the lineage
 * encoder's form): its leading count ends within the bytes it takes. */
bool lineage_of(const STATE& state, std::vector<int32_t>* ids);

/* The whole field as a string when it holds its terminator; false when it does not (no value
 * of the field's width can name a stored row). */
bool field_text(const char* field, size_t size, std::string* out);

/* Commits the connection's transaction unless its commits are held: 0 or the failure. */
int commit_unless_held(DB_CONTEXT* ctx);
/* Rolls the connection's transaction back unless its commits are held, keeping the
 * connection's error record (it describes the failure that is returned). */
void rollback_unless_held(DB_CONTEXT* ctx);

/* Writes "Obsolete function <name>() called!" on standard error; -1. */
int obsolete(const char* name);

}  // namespace dbversions

#endif /* DB_SQLSERVER_DBVERSIONS_IO_INT_H */
