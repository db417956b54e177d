/*
 * db/oracle/dbget_layer_match.cpp
 *    The layer of a multi-table query: the layers the layer cache's statement returns for the
 *    query's tables, read 8 rows a fetch into buffers the connection keeps, matched against the
 *    query's column names (and, when no column names one, its FROM-list names).
 *
 * INTERFACE ROUTINES
 *    _db_construct_layers_cache, db_stream_set_spatial_table_index
 *
 * NOTES
 *    Names are compared as the catalogue holds them: each part of a column or table name is
 *    upper-cased through the connection's code page first. A layer that several columns name
 *    (its spatial column and "t.*") counts once: only two different layers are ambiguous (-133).
 */
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbget_layer.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kBatchRows = 8;

/* The connection's fetch buffers: 8 rows of every column, with their indicators per column. */
struct LayerFetchBuffers {
    DbLayerRow rows[kBatchRows];
    int16_t indicators[DB_LAYER_COLUMNS][kBatchRows];
};

LayerFetchBuffers* fetch_buffers(DB_CONTEXT* ctx)
{
    if (!db_ctx_get_layers_fetch_ready(ctx) || ctx->layer_buffers[0] == nullptr) {
        std::free(ctx->layer_buffers[0]);
        ctx->layer_buffers[0] = std::calloc(1, sizeof(LayerFetchBuffers));
        if (ctx->layer_buffers[0] == nullptr)
            return nullptr;
        db_ctx_set_layers_fetch_ready(ctx, 1);
    }
    return static_cast<LayerFetchBuffers*>(ctx->layer_buffers[0]);
}

/* A name's parts, split at its dots (at most three), each upper-cased. */
struct NameParts {
    std::string owner;
    std::string table;
    std::string column;
};

NameParts split_name(DB_CONTEXT* ctx, const char* name, const char* default_owner)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(*p);
        }
    }
    parts.push_back(part);
    NameParts n;
    auto up = [ctx](const std::string& s) { return db_layer_cache_upper(ctx, s.c_str(), 226); };
    if (parts.size() == 1) {
        n.column = up(parts[0]);
    } else if (parts.size() == 2) {
        n.owner = up(default_owner != nullptr ? default_owner : "");
        n.table = up(parts[0]);
        n.column = up(parts[1]);
    } else {
        n.owner = up(parts[parts.size() - 3]);
        n.table = up(parts[parts.size() - 2]);
        n.column = up(parts[parts.size() - 1]);
    }
    return n;
}

bool column_names_layer(const NameParts& n, const LAYER& l)
{
    const std::string owner(l.owner);
    const std::string table(l.table_name);
    const std::string spatial(l.spatial_column);
    if (!n.owner.empty())
        return (n.owner == owner && n.table == table && (n.column == spatial || n.column == "*")) ||
               (n.owner == owner && n.table == spatial);
    if (!n.table.empty())
        return n.table == table && (n.column == spatial || n.column == "*");
    return n.column == spatial || n.column == "*" || n.column == "VX_ROW_ID";
}

int define_batch(DB_SDA* sda, LayerFetchBuffers* b)
{
    DbLayerRow& r = b->rows[0];
    const DbLayerRowColumns columns = db_layer_row_columns(&r);
    for (int32_t i = 0; i < DB_LAYER_COLUMNS; ++i) {
        const DbLayerColumn& c = columns.column[i];
        if (const int rc =
                db_sda_define_array_by_pos(sda, i + 1, c.buffer, c.size, c.type, b->indicators[i],
                                           nullptr, sizeof(DbLayerRow), nullptr);
            rc != 0)
            return rc;
    }
    return 0;
}

/* Row i of the batch, with its indicators, into the scratch layer. */
void batch_row(const LayerFetchBuffers& b, int32_t i, LAYER* scratch)
{
    DbLayerRow row = b.rows[i];
    for (int32_t c = 0; c < DB_LAYER_COLUMNS; ++c)
        row.indicators[c] = b.indicators[c][i];
    db_layer_row_to_layer(row, scratch);
}

struct Match {
    DB_CONTEXT* ctx;
    DB_STREAM* stream;
    std::set<int32_t> layers; /* the distinct layers matched */
    int code = 0;
};

void take(Match* m, const LAYER& scratch)
{
    int16_t added = 0;
    m->code = db_layer_cache_add_stream_layer(m->ctx, m->stream, &scratch, &added);
    if (m->code == 0)
        m->layers.insert(scratch.layer_id);
}

/* The columns of the query against one row. */
void match_columns(Match* m, const LAYER& scratch, int32_t count, char** columns)
{
    for (int32_t c = 0; c < count && m->code == 0; ++c) {
        if (columns[c] == nullptr)
            continue;
        VXS_RemoveSpaces(columns[c]);
        if (column_names_layer(split_name(m->ctx, columns[c], m->stream->user_name), scratch))
            take(m, scratch);
    }
}

/* The FROM-list names against one row's spatial column. */
void match_tables(Match* m, const LAYER& scratch, int32_t count, char** tables)
{
    for (int32_t t = 0; t < count && m->code == 0; ++t)
        if (tables[t] != nullptr &&
            db_layer_cache_upper(m->ctx, tables[t], 226) == scratch.spatial_column)
            take(m, scratch);
}

/* The position of the last FROM-list name that names the stream layer's table. */
void set_table_index(Match* m, int32_t count, char** tables)
{
    const LAYER* l = db_stream_get_layer_info(m->stream);
    if (l == nullptr || m->stream->state_filter == nullptr)
        return;
    for (int32_t t = 0; t < count; ++t) {
        if (tables[t] == nullptr)
            continue;
        char owner[32];
        char table[160];
        if (db_table_parse_name_with_default(m->ctx, tables[t], m->stream->user_name, nullptr,
                                             owner, table) == 0 &&
            std::strcmp(owner, l->owner) == 0 && std::strcmp(table, l->table_name) == 0)
            db_stream_set_spatial_table_index(m->stream, t);
    }
}

int read_batches(Match* m, DB_SDA* sda, LayerFetchBuffers* b, int32_t column_count, char** columns,
                 int32_t table_count, char** tables)
{
    LAYER scratch{};
    int32_t seen = 0;
    int rc = db_sda_execute_stmt(sda, kBatchRows, DB_EXEC_PLAIN);
    while (m->code == 0 && (rc == 0 || rc == DB_ORA_NO_DATA)) {
        const int32_t total = db_sda_get_row_count(sda);
        const int32_t rows = total - seen;
        seen = total;
        for (int32_t i = 0; i < rows && m->code == 0; ++i) {
            if (scratch.coordref == nullptr &&
                (m->code = db_layer_new_coordref(&scratch.coordref)) != 0)
                break;
            batch_row(*b, i, &scratch);
            match_columns(m, scratch, column_count, columns);
        }
        if (m->code == 0 && m->layers.empty() && rows > 0)
            for (int32_t i = 0; i < rows && m->code == 0; ++i) {
                batch_row(*b, i, &scratch);
                match_tables(m, scratch, table_count, tables);
            }
        if (scratch.coordref != nullptr)
            db_layer_info_free_coordref(m->ctx, &scratch);
        if (rc == DB_ORA_NO_DATA)
            break;
        rc = db_sda_fetch(sda, kBatchRows);
    }
    if (scratch.coordref != nullptr)
        db_layer_info_free_coordref(m->ctx, &scratch);
    if (m->code != 0)
        return m->code;
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        const DB_ORACLE_ERROR e = db_sda_oci_error(sda);
        db_ctx_set_dbms_error(m->ctx, e);
        db_stream_set_dbms_error(m->stream, e);
        return VX_DBMS_ERROR;
    }
    return 0;
}

} // namespace

int _db_construct_layers_cache(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                               char** columns, int32_t table_count, char** tables,
                               const char* statement)
{
    if (ctx == nullptr || stream == nullptr || statement == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        ScopedSda sda(ctx, 0, DB_LAYER_COLUMNS);
        int rc = db_sda_prepare_stmt(sda.get(), statement);
        if (rc != 0) {
            db_debug("_db_construct_layers_cache() Error: %d\n", db_ctx_oci_error(ctx).native);
            return rc;
        }
        LayerFetchBuffers* b = fetch_buffers(ctx);
        if (b == nullptr)
            return VX_OUT_OF_SVMEM;
        if (define_batch(sda.get(), b) != 0)
            return VX_DBMS_ERROR;
        db_stream_set_layer_info(stream, nullptr);
        db_ctx_set_coordref_ready(ctx, 0);
        Match m{ctx, stream, {}, 0};
        if ((rc = read_batches(&m, sda.get(), b, column_count, columns, table_count, tables)) != 0)
            return rc;
        if (m.layers.size() > 1)
            return VX_MULTIPLE_SPATIAL_COLUMNS;
        if (m.layers.size() == 1)
            set_table_index(&m, table_count, tables);
        return 0;
    });
}

void db_stream_set_spatial_table_index(DB_STREAM* stream, int32_t index)
{
    if (stream != nullptr && stream->state_filter != nullptr)
        stream->spatial_table_index = index;
}
