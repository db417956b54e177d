/*
 * db/oracle/dbsdo_layer_extent.cpp
 *    The extent of a geometry-object column (see dbsdo_layer_extent.h).
 */
#include "db/oracle/dbsdo_layer_extent.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>


#include "db/common/dbident.h"
#include "db/common/sql_gen.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLogfileOfFeatures = 4;

/* The object column and the table that holds it, by the layer's kind. */
int object_column(DB_CONTEXT* ctx, const LAYER* layer, DbLayerNames& names, std::string* table,
                  std::string* column, bool* external)
{
    const int rc = db_layer_names(ctx, layer, &names);
    if (rc != 0)
        return rc;
    if (names.kind == DB_STORAGE_EXTERNAL) {
        *table = names.business;
        *column = names.business + "." + names.column;
        *external = true;
        return 0;
    }
    if (names.kind == DB_STORAGE_SQL) {
        *table = names.feature;
        *column = names.feature + ".points";
        *external = false;
        return 0;
    }
    return VX_INVALID_STORAGE_TYPE;
}

/* The owner of the logfile's data table: the owner part of its name, else the user. */
std::string logfile_owner(const DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    const char* dot = std::strchr(logfile->logfile_name, '.');
    if (dot != nullptr)
        return std::string(logfile->logfile_name, static_cast<size_t>(dot - logfile->logfile_name));
    return ctx->user_name;
}

/* Runs the extent text (one row of four doubles, each possibly NULL) into out. */
int run_extent(DB_CONTEXT* ctx, const std::string& text, int32_t data_id, bool bind_id,
               VX_ENVELOPE* out)
{
    ScopedSda q(ctx, bind_id ? 1 : 0, 4);
    double v[4] = {};
    int16_t ind[4] = {-1, -1, -1, -1};
    int32_t id = data_id;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0 && bind_id)
        rc = db_sda_bind_by_name(q.get(), ":data_id", &id, sizeof id, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    for (int32_t k = 0; rc == 0 && k < 4; ++k)
        rc = db_sda_define_by_pos(q.get(), k + 1, &v[k], sizeof(double), DB_ORA_FLOAT, &ind[k],
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0) {
        db_debug("db_sqltype_get_extent Execute/Fetch Error (%d).\n", rc);
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return rc < 0 ? rc : VX_DBMS_ERROR;
    }
    if (ind[0] == -1 || ind[1] == -1 || ind[2] == -1 || ind[3] == -1)
        return 0; /* no value in the rows */
    *out = VX_ENVELOPE{v[0], v[1], v[2], v[3]};
    return 0;
}

/* "SELECT lower x, lower y, upper x, upper y FROM (SELECT sdo_extent(column) ...)". */
std::string extent_select(const DB_CONTEXT* ctx, const std::string& column,
                          const std::string& from_where)
{
    /* a box's first point is its upper corner, its second the lower one */
    return "SELECT (e[1])[0], (e[1])[1], (e[0])[0], (e[0])[1] FROM (SELECT " +
           std::string(ctx->admin_schema) + ".sdo_extent(" + column + ") AS e " + from_where +
           ") q";
}

/* Whether construct table t names the business table (t without owner: the user's). */
bool names_business(DB_CONTEXT* ctx, const char* t, const DbLayerNames& names)
{
    char owner[DB_NAME_TEXT_SIZE] = {}, table[DB_NAME_TEXT_SIZE] = {};
    if (db_table_parse_name_with_default(ctx, t, ctx->user_name, nullptr, owner, table) != 0)
        return false;
    return db_ascii_lower(owner) == names.owner && db_ascii_lower(table) == names.table;
}

/* The FROM list and conditions of the construct's tables and where text. */
int construct_parts(DB_CONTEXT* ctx, const VX_SQL_CONSTRUCT* construct, const DbLayerNames& names,
                    bool external, const STATE_FILTER* filter, std::string* from,
                    std::string* condition, bool* joined)
{
    *joined = false;
    /* at a state, a feature counts when a row the state shows holds it */
    bool business = db_filter_reads_state(filter);
    for (int32_t i = 0; construct != nullptr && i < construct->num_tables; ++i) {
        const char* t = construct->tables != nullptr ? construct->tables[i] : nullptr;
        if (t == nullptr || t[0] == '\0')
            continue;
        if (names_business(ctx, t, names)) {
            business = true;
            continue;
        }
        if (DB_check_identifier(ctx, t) != 0)
            return VX_INVALID_IDENTIFIER;
        *from += ", " + db_versioned_from_item(ctx, filter, t);
        business = business || !external; /* other tables reach F<n> through its layer table */
    }
    const char* where = construct != nullptr ? db_sql_skip_where(construct->where) : nullptr;
    if (where != nullptr && where[0] != '\0') {
        *condition = std::string("(") + where + ")";
        business = true;
    }
    if (business && !external) {
        *joined = true;
        *from += ", " + db_versioned_from_item(ctx, filter, names.business.c_str());
        *condition += std::string(condition->empty() ? "" : " AND ") + names.feature +
                      ".fid = " + names.business + "." + names.column;
    }
    return 0;
}

/* The FROM list and WHERE text of the object column's rows that construct and logfile
 * choose (the logfile's data id written as data_id: a placeholder or the number; also is, when
 * not empty, a condition on the column), the column into *column and the external kind's registered row-id column into *rowid (empty for the SQL
 * kind, or when the registration names none). */
int rows_from_where(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                    const LOGFILE* logfile, const STATE_FILTER* filter, const std::string& data_id,
                    const char* also, std::string* column, std::string* rowid, std::string* from)
{
    DbLayerNames names;
    std::string table;
    bool external = false;
    int rc = object_column(ctx, layer, names, &table, column, &external);
    if (rc != 0)
        return rc;
    if (DB_check_identifier(ctx, ctx->admin_schema) != 0)
        return VX_INVALID_IDENTIFIER;
    rowid->clear();
    if (external) {
        /* an unregistered table has no row ids: only what needs them refuses it */
        REGISTRATION reg{};
        if (db_ctx_lookup_registration(ctx, names.business.c_str(), &reg) != 0)
            reg = REGISTRATION{};
        const std::string registered = db_ascii_lower(reg.rowid_column);
        if (!registered.empty() && DB_check_identifier(ctx, registered.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        if (!registered.empty())
            *rowid = table + "." + registered;
    }
    *from = "FROM " + (external ? db_versioned_from_item(ctx, filter, table.c_str()) : table);
    std::string condition;
    bool joined = false;
    if ((rc = construct_parts(ctx, construct, names, external, filter, from, &condition,
                              &joined)) != 0)
        return rc;
    if (logfile != nullptr) {
        const std::string data = db_ascii_lower(logfile_owner(ctx, logfile)) + ".zyl_logfile_data";
        if (DB_check_identifier(ctx, data.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        std::string key = table + ".fid";
        if (external) {
            std::string logged = db_ascii_lower(logfile->registration.rowid_column);
            if (logged.empty()) /* a logfile of feature ids: the table's registration */
                key = *rowid;
            else if (DB_check_identifier(ctx, logged.c_str()) != 0)
                return VX_INVALID_IDENTIFIER;
            else
                key = table + "." + logged;
            if (key.empty())
                return VX_INVALID_IDENTIFIER;
        } else if ((logfile->flags & kLogfileOfFeatures) == 0) {
            /* row ids: the business rows they name, their features by the spatial column */
            const std::string logged = db_ascii_lower(logfile->registration.rowid_column);
            if (logged.empty() || DB_check_identifier(ctx, logged.c_str()) != 0)
                return VX_INVALID_IDENTIFIER;
            if (!joined) {
                *from += ", " + db_versioned_from_item(ctx, filter, names.business.c_str());
                condition += std::string(condition.empty() ? "" : " AND ") + names.feature +
                             ".fid = " + names.business + "." + names.column;
            }
            key = names.business + "." + logged;
        }
        condition += std::string(condition.empty() ? "" : " AND ") + key +
                     " IN (SELECT zyl_row_id FROM " + data + " WHERE logfile_data_id = " + data_id +
                     ")";
    }
    if (also[0] != '\0')
        condition += (condition.empty() ? "" : " AND ") + *column + " " + also;
    if (!condition.empty())
        *from += " WHERE " + condition;
    return 0;
}

/* The stream a conversion of objects runs on: the layer's, one row at a time. */
struct ObjectReader {
    DB_STREAM* stream = nullptr;
    FEATURE_STRUCT* shape = nullptr;
    ~ObjectReader()
    {
        if (shape != nullptr)
            QmShapeFree(shape);
        if (stream != nullptr) {
            stream->layer = nullptr; /* the cache's */
            DB_stream_free(stream);
        }
    }
    int open(DB_CONTEXT* ctx, const LAYER* layer)
    {
        int rc = DB_stream_init(&stream, ctx, ctx->user_name, "", VX_STREAM_SPEC{});
        if (rc != 0)
            return rc;
        stream->layer = const_cast<LAYER*>(layer);
        if ((rc = db_sqltype_init_fetch(stream)) != 0)
            return rc;
        return QmShapeCreate(layer->coordref, &shape) == 0 ? 0 : VX_OUT_OF_SVMEM;
    }
};

} // namespace

int db_sqltype_extent_query(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                            const LOGFILE* logfile, VX_ENVELOPE* out, const STATE_FILTER* filter)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string column, rowid, from;
        int rc = rows_from_where(ctx, layer, construct, logfile, filter, ":data_id", "", &column,
                                 &rowid, &from);
        std::string text = extent_select(ctx, column, from);
        if (rc == 0)
            rc = db_versioned_statement(ctx, filter, &text);
        if (rc != 0)
            return rc;
        return run_extent(ctx, text, logfile != nullptr ? logfile->logfile_data_id : 0,
                          logfile != nullptr, out);
    });
}

int db_sqltype_for_each_object(DB_CONTEXT* ctx, const LAYER* layer,
                               const VX_SQL_CONSTRUCT* construct, const LOGFILE* logfile,
                               const std::function<int(int32_t, const FEATURE_STRUCT&)>& each,
                               const STATE_FILTER* filter)
{
    if (ctx == nullptr || layer == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string column, rowid, from;
        int rc = rows_from_where(ctx, layer, construct, logfile, filter,
                                 std::to_string(logfile != nullptr ? logfile->logfile_data_id : 0),
                                 "IS DISTINCT FROM NULL", &column, &rowid, &from);
        if (rc != 0)
            return rc;
        if (rowid.empty())
            return VX_INVALID_STORAGE_TYPE; /* the SQL kind's rows are its features */
        ObjectReader reader;
        if ((rc = reader.open(ctx, layer)) != 0)
            return rc;
        std::string text =
            "SELECT " + rowid + ", " + db_sqltype_pack_column(ctx, column) + " " + from;
        if ((rc = db_versioned_statement(ctx, filter, &text)) != 0)
            return rc;
        ScopedSda q(ctx, 0, 2);
        int32_t id = 0;
        rc = db_sda_prepare_stmt(q.get(), text.c_str());
        if (rc == 0)
            rc = db_sda_define_by_pos(q.get(), 1, &id, sizeof id, DB_ORA_INTEGER, nullptr, nullptr,
                                      nullptr);
        if (rc == 0) /* each value read whole, in pieces */
            rc = db_sda_define_by_pos(q.get(), 2, nullptr, 0, DB_ORA_LONG_RAW, nullptr, nullptr,
                                      nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(q.get(), 0, DB_EXEC_PLAIN);
        std::vector<uint8_t> value;
        while (rc == 0) {
            rc = db_sda_fetch(q.get(), 1);
            if (rc == DB_ORA_NO_DATA)
                return 0;
            value.clear();
            rc = db_sda_take_pieces(q.get(), rc, &value);
            if (rc == 0)
                rc = db_sqltype_value_to_feature(reader.stream, value.data(), value.size(), false,
                                                 reader.shape);
            if (rc == 0)
                rc = each(id, *reader.shape);
        }
        if (rc < 0 && rc != VX_DBMS_ERROR)
            return rc; /* a conversion's or the caller's */
        db_debug("DB_layer_get_stats() Fetch Error(%d)\n", rc);
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    });
}

int db_sqltype_get_extent(DB_CONTEXT* ctx, const LAYER* layer, VX_ENVELOPE* extent, double* zrange,
                          double* mrange)
{
    if (ctx == nullptr || layer == nullptr || extent == nullptr)
        return VX_INVALID_POINTER;
    *extent = VX_ENVELOPE{0.0, 0.0, 0.0, 0.0};
    for (double* range : {zrange, mrange})
        if (range != nullptr)
            range[0] = range[1] = 0.0;
    return db_sqltype_extent_query(ctx, layer, nullptr, nullptr, extent);
}
