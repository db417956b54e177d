/*
 * server/svr_funcs_layer_info.cpp
 *    Layer reads on the server: by id and by name, the layer list, extents, statistics, grants
 *    and the change stamp of the layers.
 *
 * INTERFACE ROUTINES
 *    S_layer_get_info_by_id, S_layer_get_info, S_layer_get_info_list,
 *    S_layer_calculate_extent, S_layer_grant_access, S_layer_revoke_access,
 *    S_layer_get_statistics, S_layer_get_si_statistics, S_layers_last_modified
 *
 * NOTES
 *    The layer list first makes layers of the tables that a database library discovers (tables
 *    with a spatial column of the database's own kind and a metadata entry, made outside the
 *    system), so that they are listed and can be queried like any other; whatever number of
 *    layers the layers table holds, and not only while some are hidden from the user.
 */
#include <strings.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "comm/buffer_alloc.h"
#include "common/zylmisc.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbget_layer.h"
#include "db/interface/dbinstance_tables.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbspix_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "server/svr_funcs_layer.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_portmgr.h"
#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kHiddenFlag = 0x800;
constexpr int32_t kLargestLayerId = 6;

int32_t default_start(SVR_CONNECTION* conn)
{
    const int32_t rc = DB_trans_def_start(conn->ctx);
    if (rc != 0)
        svr_take_xerr(conn);
    return rc;
}

// The default transaction and the layer of table and column (the failure without the extended
// error of the look-up).
int32_t read_by_name(SVR_CONNECTION* conn, const char* table, const char* column, SvrLayer* out)
{
    const int32_t rc = default_start(conn);
    return rc != 0 ? rc : svr_find_layer(conn, table, column, out, false);
}

// Hands the found record to the caller's zeroed record.
int32_t hand_out(SvrLayer* found, LAYER* out)
{
    *out = found->rec;
    found->rec.coordref = nullptr;
    return 0;
}

bool hidden(const LAYER& layer, const REGISTRATION* list, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const REGISTRATION& r = list[i];
        if (strcasecmp(r.database_name, layer.database_name) == 0 &&
            strcasecmp(r.owner, layer.owner) == 0 && strcasecmp(r.table_name, layer.table_name) == 0)
            return true;
    }
    return false;
}

size_t registration_list_bytes(int32_t count)
{
    return static_cast<size_t>(count + 1) * sizeof(REGISTRATION);
}

/* The metadata entries one discovery round examines, skipped ones included. */
constexpr int32_t kDiscoverRound = 64;

/* The caller's side of a discovery round: layer records, each with a live coordinate reference
 * of its own, and their coordinate-system texts. */
struct DiscoveryRound {
    std::vector<LAYER> layers;
    std::vector<VX_COORDREF> coordrefs;
    std::vector<std::array<char, 1024>> texts;
    explicit DiscoveryRound(size_t n) : layers(n), coordrefs(n, nullptr), texts(n) {}
    DiscoveryRound(const DiscoveryRound&) = delete;
    DiscoveryRound& operator=(const DiscoveryRound&) = delete;
    ~DiscoveryRound()
    {
        for (VX_COORDREF cr : coordrefs)
            QmCoordRefFree(cr);
    }
    bool ready()
    {
        for (VX_COORDREF& cr : coordrefs)
            if (QmCoordRefCreate(&cr) != 0)
                return false;
        return true;
    }
    char (*text_rows())[1024] { return reinterpret_cast<char(*)[1024]>(texts.data()); }
};

std::string layer_key(const LAYER& layer)
{
    return std::string(layer.owner) + '.' + layer.table_name + '.' + layer.spatial_column;
}

/* Tables of the database with a spatial column that its own metadata describes and that are no
 * layer yet become layers (the database library finds them; one without such columns finds
 * none). A round adopts what it can of the first entries in the library's order; rounds go on
 * while one adopts a table, since the entries it skipped come again at the head of the next.
 * The first creation that fails ends them: the list stands without the rest (on a read-only
 * connection, or a table the user may not alter), and its error is not the list's; so does an
 * entry found again after its layer was made (its layer is under other names than the entry's,
 * and another round would make it again). *made: the layers made. 0, -12 or the discovery's
 * failure. */
int32_t adopt_spatial_tables(SVR_CONNECTION* conn, int32_t* made)
{
    *made = 0;
    std::set<std::string> adopted;
    for (bool more = true; more;) {
        DiscoveryRound round(kDiscoverRound);
        if (!round.ready())
            return VX_OUT_OF_SVMEM;
        int32_t found = kDiscoverRound;
        const int32_t rc = DB_layer_discover_spatial_tables(
            conn->ctx, round.layers.data(), round.coordrefs.data(), round.text_rows(), &found);
        if (rc != 0) {
            svr_take_xerr(conn);
            return rc;
        }
        more = found > 0;
        for (int32_t i = 0; i < found && more; ++i) {
            LAYER& layer = round.layers[i];
            const VX_ERROR kept = conn->error;
            more = adopted.insert(layer_key(layer)).second && layer_create(conn, &layer, 0, 0) == 0;
            if (!more)
                conn->error = kept;
            else
                ++*made;
        }
    }
    return 0;
}

} // namespace

int32_t S_layer_get_info_by_id(SVR_CONNECTION* conn, int32_t layer_id, LAYER* out)
{
    int32_t rc = default_start(conn);
    if (rc != 0)
        return rc;
    SvrLayer found;
    if ((rc = svr_find_layer_id(conn, layer_id, &found)) != 0)
        return rc;
    return hand_out(&found, out);
}

int32_t S_layer_get_info(SVR_CONNECTION* conn, const char* table, const char* column, LAYER* out)
{
    int32_t rc = default_start(conn);
    if (rc != 0)
        return rc;
    SvrLayer found;
    if ((rc = svr_find_layer(conn, table, column, &found)) != 0)
        return rc;
    return hand_out(&found, out);
}

int32_t S_layer_get_info_list(SVR_CONNECTION* conn, LAYER** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    int32_t rc = default_start(conn);
    int32_t rows = 0;
    if (rc != 0)
        return rc;
    /* adopted first, the new layers come in the scan as they are stored */
    int32_t made = 0;
    if ((rc = adopt_spatial_tables(conn, &made)) != 0 ||
        (made > 0 && (rc = default_start(conn)) != 0))
        return rc;
    if ((rc = DB_instance_get_layer_count(conn->ctx, &rows)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    if (rows <= 0)
        return 0;
    REGISTRATION* hidden_list = nullptr;
    int32_t hidden_count = 0;
    if ((rc = SM_registration_get_masked_list(conn->shared, kHiddenFlag, 1, &hidden_list,
                                              &hidden_count)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    auto* array = static_cast<LAYER*>(std::calloc(static_cast<size_t>(rows) + 1, sizeof(LAYER)));
    int32_t kept = 0;
    SvrLayer row;
    if (array == nullptr)
        rc = VX_OUT_OF_SVMEM;
    else if ((rc = QmCoordRefCreate(&row.rec.coordref)) != 0)
        rc = VX_OUT_OF_SVMEM;
    for (int32_t r = rc == 0 ? DB_layer_first(conn->ctx, &row.rec) : rc; rc == 0;
         r = DB_layer_next(conn->ctx, &row.rec)) {
        if (r == VX_STREAM_FINISHED)
            break;
        if (r == VX_NO_PERMISSIONS)
            continue;
        if (r != 0) {
            svr_take_xerr(conn);
            rc = r;
            break;
        }
        if (hidden(row.rec, hidden_list, hidden_count))
            continue;
        if (kept == rows) /* more rows than counted: a layer made meanwhile waits for the next list */
            continue;
        if ((rc = svr_layer_copy(&row.rec, &array[kept])) != 0)
            break;
        ++kept;
    }
    if (hidden_list != nullptr)
        VXS_buffer_free(hidden_list, registration_list_bytes(hidden_count));
    if (rc != 0) {
        svr_layer_list_free(array, kept);
        return rc;
    }
    if (kept == 0) {
        std::free(array);
        return 0;
    }
    *list = array;
    *count = kept;
    return 0;
}

int32_t S_layer_calculate_extent(SVR_CONNECTION* conn, const char* table, const char* column,
                                 int32_t use_index, const VX_SQL_CONSTRUCT* construct,
                                 double values[6])
{
    SvrLayer layer;
    int32_t rc = read_by_name(conn, table, column, &layer);
    if (rc != 0)
        return rc;
    VX_ENVELOPE e{};
    if ((rc = DB_layer_calculate_envelope(conn->ctx, &layer.rec, construct, nullptr, use_index, &e,
                                          &values[4], &values[5])) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    values[0] = e.minx;
    values[1] = e.miny;
    values[2] = e.maxx;
    values[3] = e.maxy;
    return 0;
}

int32_t S_layer_grant_access(SVR_CONNECTION* conn, const char* table, const char* column,
                             int32_t privilege, int32_t grant, const char* user)
{
    if (conn->read_only)
        return conn->read_only_code;
    SvrLayer layer;
    int32_t rc = svr_find_layer(conn, table, column, &layer);
    if (rc != 0)
        return rc;
    if ((rc = DB_layer_grant_access(conn->ctx, &layer.rec, privilege, grant, user)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    /* what other users may list changed: their servers' layer lists and caches follow */
    return SM_layer_touch(conn->shared, layer.rec.layer_id);
}

int32_t S_layer_revoke_access(SVR_CONNECTION* conn, const char* table, const char* column,
                              int32_t privilege, const char* user)
{
    if (conn->read_only)
        return conn->read_only_code;
    SvrLayer layer;
    int32_t rc = svr_find_layer(conn, table, column, &layer);
    if (rc != 0)
        return rc;
    if ((rc = DB_layer_revoke_access(conn->ctx, &layer.rec, privilege, user)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return SM_layer_touch(conn->shared, layer.rec.layer_id);
}

int32_t S_layer_get_statistics(SVR_CONNECTION* conn, const char* table, const char* column,
                               VX_LAYER_STATS* stats)
{
    SvrLayer layer;
    int32_t rc = read_by_name(conn, table, column, &layer);
    if (rc != 0)
        return rc;
    if ((rc = DB_layer_get_stats(conn->ctx, layer.rec.layer_id, stats)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    if (stats->lastModified == 0)
        stats->lastModified = layer.rec.cdate;
    DB_trans_def_commit(conn->ctx);
    return 0;
}

int32_t S_layer_get_si_statistics(SVR_CONNECTION* conn, const char* table, const char* column,
                                  VX_SI_STATS* stats)
{
    SvrLayer layer;
    int32_t rc = read_by_name(conn, table, column, &layer);
    if (rc != 0)
        return rc;
    int32_t kind = 0;
    double v1 = 0, v2 = 0, v3 = 0;
    if ((rc = VXS_layerinfo_get_spatial_index(&layer.rec, &kind, &v1, &v2, &v3, 0)) != 0)
        return rc;
    if (kind != SPIDX_GRID)
        return VX_INDEX_NOT_FOUND;
    if ((rc = DB_layer_sp_stats(conn->ctx, &layer.rec, stats)) != 0) {
        svr_take_xerr(conn);
        return rc;
    }
    return DB_trans_def_commit(conn->ctx);
}

int32_t S_layers_last_modified(SVR_CONNECTION* conn)
{
    const int32_t largest = SM_shared_info(conn->shared, kLargestLayerId);
    /* Read afresh: the handle keeps a stamp for a second, and a layer another server made in
     * that second must show in the next list. The stamp moves on by a second at least on every
     * change, so it also tells two changes within one second apart. */
    SM_layer_stamp_expire(conn->shared);
    /* This database library gives every layer the stamp of the layers table, so the largest
     * over the ids 1 to the largest is that one stamp. */
    const uint32_t latest =
        largest > 0 ? static_cast<uint32_t>(SM_layer_get_time_last_modified(conn->shared, 1)) : 0;
    return static_cast<int32_t>(latest);
}
