/*
 * db/oracle/dbversions_io_int.h
 *    What the modules of states and versions share: the per-connection scan records, the
 *    UTC time conversions of DATE values, the lineage encoder, and the package call.
 *
 * NOTES
 *    A scan record holds its statement, its open and end-of-data flags, the rows of its
 *    current batch (100) and the position in it, and its fetch buffers. The state scan also
 *    keeps the lineage it returned last, freed by its next call. The single-state reads stay
 *    prepared on the connection with their value buffers, so a read is one execution.
 */
#ifndef DB_ORACLE_DBVERSIONS_IO_INT_H
#define DB_ORACLE_DBVERSIONS_IO_INT_H

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"
#include "zyl_records.h"

namespace dbversions {

constexpr int32_t kBatch = 100;
constexpr int32_t kOwnerBytes = 32;
constexpr int32_t kNameBytes = 64;
constexpr int32_t kDescriptionBytes = 64;
/* A scan row's lineage text: ids joined by commas; a longer one is read again alone. */
constexpr int32_t kLineageSlot = 2048;

struct StateRows {
    int32_t id[kBatch];
    char owner[kBatch][kOwnerBytes + 1];
    uint8_t created[kBatch][DB_ORACLE_DATE_SIZE];
    uint8_t closed[kBatch][DB_ORACLE_DATE_SIZE];
    int16_t closed_null[kBatch];
    char lineage[kBatch][kLineageSlot];
    uint16_t lineage_code[kBatch];
    /* the old-lineage scan's columns */
    int32_t length[kBatch];
    int16_t length_null[kBatch];
    uint8_t old_lineage[kBatch][256];
    uint16_t old_length[kBatch];
    uint16_t old_code[kBatch];
    int16_t old_null[kBatch];
};

struct VersionRows {
    char name[kBatch][kNameBytes + 1];
    char owner[kBatch][kOwnerBytes + 1];
    int32_t id[kBatch];
    uint32_t status[kBatch];
    int32_t state[kBatch];
    char description[kBatch][kDescriptionBytes + 2];
    int16_t description_null[kBatch];
    char parent_name[kBatch][kNameBytes + 1];
    int16_t parent_name_null[kBatch];
    char parent_owner[kBatch][kOwnerBytes + 1];
    int16_t parent_owner_null[kBatch];
    int32_t parent_id[kBatch];
    int16_t parent_id_null[kBatch];
    uint8_t created[kBatch][DB_ORACLE_DATE_SIZE];
};

/* The single-state reads a connection keeps prepared, and their values. */
enum LookUpKind { kLookUpById = 0, kLookUpChildren = 1, kLookUpVersions = 2, kLookUpKinds = 3 };
struct StateLookUp {
    DB_SDA sda{};
    bool ready = false;
    int32_t id = 0; /* bound */
    int32_t state_id = 0;
    char owner[kOwnerBytes + 1] = {0};
    uint8_t created[DB_ORACLE_DATE_SIZE] = {0};
    uint8_t closed[DB_ORACLE_DATE_SIZE] = {0};
    int16_t closed_null = 0;
    char lineage[kLineageSlot] = {0};
    uint16_t lineage_code = 0;
};

/* One scan: its statement, flags and batch position. */
struct Scan {
    DB_SDA sda{};
    bool open = false;
    bool end_of_data = false;
    int32_t rows = 0;    /* rows of the current batch */
    int32_t pos = 0;     /* next row in it */
    int32_t fetched = 0; /* rows fetched so far (the statement's count is cumulative) */
};

} // namespace dbversions

struct DB_VERSIONS_SCANS {
    dbversions::Scan state;
    dbversions::StateRows* state_rows = nullptr; /* malloc'd with the scan */
    uint8_t* state_lineage = nullptr;            /* the lineage the state scan returned last */
    dbversions::Scan old;
    dbversions::StateRows* old_rows = nullptr;
    std::vector<uint8_t> old_lineage; /* a lineage longer than its slot */
    DB_SDA old_reread{};              /* reads such a lineage by its state id */
    bool old_reread_ready = false;
    int32_t old_reread_id = 0; /* its bound id */
    dbversions::Scan version;
    dbversions::VersionRows* version_rows = nullptr;
    dbversions::StateLookUp look_ups[dbversions::kLookUpKinds];
};

namespace dbversions {

/* The context's scans, made on first use: null when memory runs out. */
DB_VERSIONS_SCANS* scans(DB_CONTEXT* ctx);

/* What every scan's entry point does with the context's scans: mode 3 closes the scan, 1
 * starts it and returns its first row, 2 the next row; each step is given the scans. -65
 * without a context or, but for mode 3, without a row to fill (has_out); -12 when the scans
 * cannot be made. */
template <class Close, class Start, class Next>
int scan_entry(DB_CONTEXT* ctx, int32_t mode, bool has_out, Close&& close, Start&& start,
               Next&& next)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_VERSIONS_SCANS* s = scans(ctx);
        if (s == nullptr)
            return VX_OUT_OF_SVMEM;
        if (mode == 3) {
            close(s);
            return 0;
        }
        if (!has_out)
            return VX_INVALID_POINTER;
        if (mode == 1)
            if (const int rc = start(s); rc != 0)
                return rc;
        return next(s);
    });
}

/* Closes a scan: its statement freed, flags cleared. */
void close_scan(Scan* scan);
/* A failure of a read's own statement: -37 for a missing table, else -51 with the DBMS
 * error recorded. */
int read_failure(DB_SDA* sda, int rc);
/* Marks a scan open on the first batch its execution returned (rc 0, or no data: the last). */
void scan_opened(Scan* scan, int rc);
/* Makes a scan's next row ready, fetching its next batch when the current one is used up: 0;
 * -4 at the end of data; or the fetch's failure as fail maps it. The caller closes the scan
 * on anything but 0, since each scan has its own buffers to let go of. */
int scan_advance(Scan* scan, int (*fail)(DB_SDA*, int));

/* Defines the four columns a state row starts with (state_id, owner, creation_time,
 * closing_time) on the batch rows, which both state scans read. */
int define_state_columns(DB_SDA* sda, StateRows* rows);
/* Row i of those columns as a STATE (tag "StA"), its lineage left to the caller. */
void state_of_row(const StateRows& rows, int32_t i, STATE* out);

/* The current time as a DATE in UTC. */
void now_utc(uint8_t date[DB_ORACLE_DATE_SIZE]);
/* A DATE that holds UTC as seconds since 1970 (timegm). */
uint32_t date_seconds(const uint8_t date[DB_ORACLE_DATE_SIZE]);

/* "<admin>.<name>" */
std::string table(const DB_CONTEXT* ctx, const char* name);
/* The lineage of a state from its comma-separated lineage ids in ascending order (the
 * state's own id last, left out): a malloc'd buffer in *lineage, n ancestors in *length.
 * 0; -172 for an empty text; -12; -51 for a text that is no id list. */
int lineage_from_text(const char* text, uint8_t** lineage, int32_t* length);
/* The SQL of a state's lineage ids as that text, for the state id column named. */
std::string lineage_text_sql(const DB_CONTEXT* ctx, const char* state_column);
/* The ancestor ids of an encoded lineage; false when it does not hold them. */
bool lineage_ids(const STATE& state, std::vector<int32_t>* ids);

/* A bound and executed version_util call: the prepared descriptor of
 * "SELECT <admin>_version_util.<procedure>(placeholders)". */
int prepare_call(DB_SDA* sda, const char* procedure, const std::vector<std::string>& placeholders,
                 int32_t defines);
int execute_call(DB_SDA* sda, const char* procedure);

/* Binds a NUL-terminated text, NULL when empty (indicator kept by the caller). */
int bind_text(DB_SDA* sda, const char* name, const char* text, int32_t size, int16_t* indicator);

/* Copies src into dst of size bytes, cut to fit and terminated. */
inline void copy_text(char* dst, size_t size, const char* src)
{
    size_t n = 0;
    while (n + 1 < size && src[n] != '\0')
        ++n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Commits the connection's transaction unless its commits are held (the holder ends it):
 * 0, or -51 with the failure recorded. */
int commit_unless_held(DB_CONTEXT* ctx);

/* Writes "Obsolete function <name>() called!" on standard error; -1. */
int obsolete(const char* name);

} // namespace dbversions

#endif /* DB_ORACLE_DBVERSIONS_IO_INT_H */
