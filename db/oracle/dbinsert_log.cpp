/*
 * db/oracle/dbinsert_log.cpp
 *    The logging and locking of the rows a write changes (see dbinsert_log.h).
 */
#include "db/oracle/dbinsert_log.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "db/common/dblogopen_io.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblogopen_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kLogOfRegisteredTable = 0x2;
constexpr int32_t kLogOfFeatures = 0x4;
constexpr int32_t kLockUpdated = 0x4;
constexpr int32_t kUnlockUpdated = 0x10;
constexpr int32_t kNormalized = 0x800000;

bool locks_updates(const DB_STREAM* s)
{
    return s->row_lock.possible && s->row_lock.ready &&
           (s->row_lock.flags & (kLockUpdated | kUnlockUpdated)) != 0;
}

/* The selection of an update: its FROM list (empty: the table itself) and condition. */
struct Selection {
    std::string from;
    std::string condition;
};

/* The distinct ids of the selection's rows go to the auto log, in one statement: feature ids
 * for a logfile of features, else row ids. */
int log_rows(DB_STREAM* s, const Selection& sel)
{
    return db_log_add_query_rows(s->context, s->auto_log_fdes, nullptr,
                                 sel.from.empty() ? nullptr : sel.from.c_str(),
                                 sel.condition.c_str());
}

/* The selection's rows locked (flag 0x4) or the user's locks of them removed (0x10). */
int lock_rows(DB_STREAM* s, const Selection& sel)
{
    const char* from = sel.from.empty() ? nullptr : sel.from.c_str();
    if ((s->row_lock.flags & kLockUpdated) != 0) {
        int32_t row = 0;
        return DB_row_lock_add_by_query(s, -1, nullptr, from, sel.condition.c_str(), &row);
    }
    return DB_row_lock_remove_by_query(s, nullptr, -1, nullptr, nullptr, from,
                                       sel.condition.c_str());
}

int log_and_lock(DB_STREAM* s, bool log, const Selection& sel)
{
    /* locked first: rows another user holds refuse the update before anything is logged */
    int rc = locks_updates(s) ? lock_rows(s, sel) : 0;
    if (rc == 0 && log)
        rc = log_rows(s, sel);
    return rc;
}

/* The names of the layer's business table, its feature table under the spatial column's
 * name, and that column; false without a layer or with a name that is no identifier. */
bool layer_names(DB_STREAM* s, std::string* business, std::string* joined, std::string* column,
                 std::string* fid)
{
    if (s->layer == nullptr || DB_check_identifier(s->context, s->layer->spatial_column) != 0)
        return false;
    char b[DB_NAME_TEXT_SIZE], f[DB_NAME_TEXT_SIZE];
    db_layer_business_table_name(s->layer, b);
    db_feature_table_name(s->context, s, s->layer->layer_id, f);
    const std::string alias = s->layer->spatial_column;
    *business = b;
    *joined = std::string(b) + ", " + f + " " + alias;
    *column = std::string(b) + "." + alias;
    *fid = alias + ((s->layer->eflags & kNormalized) != 0 ? ".SDO_GID" : ".FID");
    return true;
}

/* v truncated to an integer; 0 outside the int32 range (no row has such an id). */
int32_t truncated(double v)
{
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : 0;
}

std::string with_where(std::string condition, const char* where)
{
    if (where != nullptr && where[0] != '\0')
        condition += (condition.empty() ? "(" : " AND (") + std::string(where) + ")";
    return condition;
}

} // namespace

int db_log_written_ids(DB_STREAM* s, const int32_t* fids, int32_t fid_count, const int32_t* row_ids,
                       int32_t row_count)
{
    if (!s->auto_log)
        return 0;
    const bool features = (s->auto_logfile.flags & kLogOfFeatures) != 0;
    const int32_t* ids = features ? fids : row_ids;
    const int32_t count = features ? fid_count : row_count;
    if (ids == nullptr || count <= 0)
        return 0;
    return DB_log_add_id_list(s->context, s->auto_log_fdes, ids, count);
}

int db_log_lock_update_rows(DB_STREAM* s, int32_t joined)
{
    const bool log = s->auto_log && (s->auto_logfile.flags & kLogOfRegisteredTable) != 0;
    if (!log && !locks_updates(s))
        return 0;
    Selection sel{"", with_where("", s->where_text)};
    std::string business, column, fid;
    if (joined && !layer_names(s, &business, &sel.from, &column, &fid))
        return VX_LAYER_NOT_FOUND;
    return log_and_lock(s, log, sel);
}

int db_log_lock_existing_features(DB_STREAM* s)
{
    if (!s->auto_log && !locks_updates(s))
        return 0;
    Selection sel;
    std::string business, column, fid;
    if (!layer_names(s, &business, &sel.from, &column, &fid))
        return VX_LAYER_NOT_FOUND;
    sel.condition = with_where(column + " = " + fid, s->where_text);
    return log_and_lock(s, s->auto_log != 0, sel);
}

int db_log_lock_non_existent_features(DB_STREAM* s, int32_t joined_form)
{
    const bool log = s->auto_log && (s->auto_logfile.flags & kLogOfFeatures) == 0;
    if (!log && !locks_updates(s))
        return 0;
    Selection sel;
    std::string business, joined, column, fid;
    if (!layer_names(s, &business, &joined, &column, &fid))
        return VX_LAYER_NOT_FOUND;
    char feature[DB_NAME_TEXT_SIZE];
    db_feature_table_name(s->context, s, s->layer->layer_id, feature);
    /* the joined form reaches the feature table's columns the where clause names */
    if (joined_form)
        sel.from = business + " LEFT JOIN " + feature + " " + s->layer->spatial_column + " ON " +
                   fid + " = " + column;
    sel.condition = with_where(column + " IS NULL", s->where_text);
    return log_and_lock(s, log, sel);
}

int db_row_id_of_values(const char* const* names, const int32_t* types, int32_t count,
                        const char* column, const int16_t* indicators, void* const* values,
                        int32_t* row_id)
{
    *row_id = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* dot = std::strrchr(names[i], '.');
        if (strcasecmp(dot != nullptr ? dot + 1 : names[i], column) != 0)
            continue;
        if (indicators[i] == 1 || values[i] == nullptr)
            return 0;
        switch (types[i]) {
        case VX_SMALLINT_TYPE:
            *row_id = *static_cast<const int16_t*>(values[i]);
            break;
        case VX_INTEGER_TYPE:
            *row_id = *static_cast<const int32_t*>(values[i]);
            break;
        case VX_FLOAT_TYPE:
            *row_id = truncated(*static_cast<const float*>(values[i]));
            break;
        case VX_DOUBLE_TYPE:
            *row_id = truncated(*static_cast<const double*>(values[i]));
            break;
        default:
            break;
        }
        return 0;
    }
    return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
}
