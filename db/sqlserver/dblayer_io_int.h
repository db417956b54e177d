/*
 * db/sqlserver/dblayer_io_int.h
 *    Helpers shared by the sources of the layer-table module (dblayer_io*.cpp): the storage
 *    record of a keyword, one-off statements, and table names checked before they reach SQL.
 *
 * NOTES
 *    Names built from stored layer rows are checked (DB_check_identifier) as they are built; a
 *    name that is no identifier throws DbBadName, which layer_guard turns into -322, so no
 *    statement is ever built from it.
 */
#ifndef DB_SQLSERVER_DBLAYER_IO_INT_H
#define DB_SQLSERVER_DBLAYER_IO_INT_H

#include <cstdint>
#include <memory>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dbmisc_io.h"
#include "vx_codes.h"
#include "zyl_records.h"

struct DB_CONTEXT;

namespace dblayer {

constexpr uint32_t kLoadOnly = 0x100000;
constexpr uint32_t kAnnotation = 0x200000;
constexpr uint32_t kExternal = 0x8000000;
constexpr uint32_t kViewLayer = 0x20000000;
constexpr uint32_t kNoGridIndex = 0x40000000;
constexpr uint32_t kStorageMask = 0x7800000;
constexpr int32_t kMultiversioned = 8;
constexpr int16_t kKeywordScore = 100;

struct DbBadName {};

/* Runs body under db_guard; a name that failed its check gives -322. */
template <class F>
int layer_guard(F&& body)
{
    try {
        return db_guard(body);
    } catch (const DbBadName&) {
        return VX_INVALID_IDENTIFIER;
    }
}

/* A storage record read from a keyword (about 100 KB, so on the heap); score 0 without one. */
struct Config {
    std::unique_ptr<DB_LAYER_STORAGE_CONFIG> rec{new DB_LAYER_STORAGE_CONFIG()};
    bool read() const { return rec->score > 0; }
};

/* Reads keyword into *config unless it is empty. 0 or the reader's error. */
int read_config(DB_CONTEXT* ctx, const char* keyword, Config* config);
/* The layer's keyword into *config: 0; -87 when it names no keyword; the reader's error. */
int layer_keyword(DB_CONTEXT* ctx, const LAYER& layer, Config* config);

/* A one-off statement (db_execute_immediate_str); a CREATE INDEX of a taken name gives -63. */
int run(DB_CONTEXT* ctx, const std::string& sql, int32_t report, int32_t mode);

/* Checked names (DbBadName when one is no identifier). */
std::string checked(DB_CONTEXT* ctx, const std::string& name);
std::string feature_table(DB_CONTEXT* ctx, int32_t layer_id);
std::string spix_table(DB_CONTEXT* ctx, int32_t layer_id);
std::string business_table(DB_CONTEXT* ctx, const LAYER& layer);
std::string adds_table(DB_CONTEXT* ctx, int32_t registration_id, const LAYER& layer);
std::string column(DB_CONTEXT* ctx, const LAYER& layer);

/* Appends the FROM item of a logfile's ids, each once, "(SELECT zyl_row_id FROM <owner's logfile
 * data table> WHERE ... logfile_data_id = <id>) LF_, ", the owner parsed from the logfile's
 * name with user as default. */
int logfile_from_item(DB_CONTEXT* ctx, const LOGFILE& logfile, const char* user,
                      std::string* out);

/* Copies text into dst of size bytes, cut to fit. */
void copy_cut(char* dst, size_t size, const char* text);

/* The cached record of a layer id (never null on 0); -20 when there is none. */
int cached_layer(DB_CONTEXT* ctx, int32_t layer_id, LAYER** layer);

}  // namespace dblayer

#endif /* DB_SQLSERVER_DBLAYER_IO_INT_H */
