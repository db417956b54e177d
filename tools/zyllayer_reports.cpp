/*
 * tools/zyllayer_reports.cpp
 *    The layer command's reports: the short and long description of one or every layer, one
 *    feature with its vertices, the feature statistics and the spatial-index statistics.
 *
 * INTERFACE ROUTINES
 *    lyr_run_report      - describe, describe_long, list, stats or si_stats; the exit status
 *    lyr_print_si_levels - the per-level part of the si_stats report
 *
 * NOTES
 *    A list whose fetch or feature report fails ends with status 1 after its error report, so
 *    that a script can tell a listed feature from a failure. A level with index records but no
 *    grid cells has 0 features per grid, never a division by zero.
 */
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "client/clutil.h"
#include "comm/zyllist.h"
#include "common/zylmisc.h"
#include "tools/zyllayer.h"

namespace zyllayer {
namespace {

constexpr uint32_t kZ = 0x10000, kMeasures = 0x80000, kLoadOnly = 0x100000,
                   kNoIndex = 0x40000000;

const char* storage_name(uint32_t eflags)
{
    if (eflags & 0x1000000) return "ZYL";
    if (eflags & 0x800000) return "Normalized";
    if (eflags & 0x2000000) return "WKB";
    if ((eflags & 0x4000000) && !(eflags & 0x8000000)) return "Extended SQL Type";
    if (eflags & 0x8000000) return "In-Line Spatial Type";
    if (eflags & 0x10000000) return "ZYL-LOB";
    return nullptr;
}

void layer_type_line(const char* label, uint32_t eflags)
{
    const char* name = storage_name(eflags);
    std::printf("%s%s \n", label, name != nullptr ? name : "Unknown Storage Type");
}

// Whether the describe filters let the record through.
bool shown(const LAYER& layer, const LayerSettings& s)
{
    const char* owner = layer.owner[0] == ' ' ? layer.owner + 1 : layer.owner;
    if (s.has_owner) {
        const bool same = s.dbms_kind == 3 ? std::strcmp(owner, s.owner.c_str()) == 0
                                           : strcasecmp(owner, s.owner.c_str()) == 0;
        if (!same)
            return false;
    }
    return lyr_privilege_text(layer.privileges) != "<None>";
}

const char* owner_of(const LAYER& layer)
{
    return layer.owner[0] == ' ' ? layer.owner + 1 : layer.owner;
}

void describe_layer(const LAYER& layer, int position, const LayerSettings& s)
{
    if (!shown(layer, s))
        return;
    if (position == 0) {
        std::printf("\n");
        if (layer.description[0] != '\0')
            std::printf("%s\n", layer.description);
    }
    std::printf("----------------------------------------------------------------\n");
    if (s.dbms_kind == 5)
        std::printf("Database           : %s\n", layer.database_name);
    std::printf("Table Owner        : %s\n", owner_of(layer));
    std::printf("Table Name         : %s\n", layer.table_name);
    std::printf("Spatial Column     : %s\n", layer.spatial_column);
    std::printf("Layer id           : %d\n", layer.layer_id);
    if (s.dbms_kind != 2 && s.dbms_kind != 7) {
        std::printf("Grid Size0\t   : %*.*g\n", 10, 15, layer.gsize1);
        std::printf("Grid Size1\t   : %*.*g\n", 10, 15, layer.gsize2);
        std::printf("Grid Size2\t   : %*.*g\n", 10, 15, layer.gsize3);
    }
    std::printf("Entities\t   : %s\n", lyr_entity_mask_text(layer.eflags).c_str());
    layer_type_line("Layer Type         : ", layer.eflags);
    std::printf("I/O Mode\t   : %s", (layer.eflags & kLoadOnly) ? "LOAD\n" : "NORMAL\n");
    std::printf("User Privileges    : %s\n", lyr_privilege_text(layer.privileges).c_str());
    std::printf("Layer Configuration: %s\n\n\n", layer.layer_config);
}

struct CoordrefFigures {
    double falsex = 0, falsey = 0, xyunits = 0, falsez = 0, zunits = 0;
    char description[1025] = "";
    int32_t srid = 0;
};

// The coordinate-reference figures of the long report; false after an error report.
bool read_coordref(VX_COORDREF cr, CoordrefFigures* f)
{
    int32_t rc = VX_coordref_get_xy(cr, &f->falsex, &f->falsey, &f->xyunits);
    if (rc != 0) {
        lyr_report_error(rc, "Cannot get xy false origin and system units");
        return false;
    }
    if ((rc = VX_coordref_get_z(cr, &f->falsez, &f->zunits)) != 0) {
        lyr_report_error(rc, "Cannot get z false origin and system units");
        return false;
    }
    if ((rc = VX_coordref_get_description(cr, f->description)) != 0 ||
        (rc = VX_coordref_get_srid(cr, &f->srid)) != 0) {
        lyr_report_error(rc, "Cannot get coordinate description");
        return false;
    }
    return true;
}

void print_envelope_long(const VX_ENVELOPE& e)
{
    if (e.minx > e.maxx || e.miny > e.maxy) {
        std::printf("Layer Envelope .......: <EMPTY>\n");
        return;
    }
    std::printf("Layer Envelope .......:\n");
    std::printf("  minx: %15.5f,\t", e.minx);
    std::printf("miny: %15.5f\n", e.miny);
    std::printf("  maxx: %15.5f,\t", e.maxx);
    std::printf("maxy: %15.5f\n", e.maxy);
}

void print_index_long(const LAYER& layer, const LayerSettings& s)
{
    int32_t kind = -5;
    double v[3] = {0, 0, 0};
    char text[1024] = "";
    VXS_layerinfo_get_spatial_index(&layer, &kind, &v[0], &v[1], &v[2], 0);
    VXS_decode_spatial_index_parameters(kind, v[0], v[1], v[2], 1, text);
    std::printf("Spatial Index ........: \n");
    std::printf("  parameter:    %s \n", text);
    if (kind != -1)
        std::printf("  exist:        %s \n", (layer.eflags & kNoIndex) ? "No" : "Yes");
    if (s.dbms_kind != 2 && s.dbms_kind != 7)
        std::printf("  array form:   %*.*g,%*.*g,%*.*g \n", 1, 15, layer.gsize1, 1, 15,
                    layer.gsize2, 1, 15, layer.gsize3);
}

void describe_layer_long(const LAYER& layer, const LayerSettings& s)
{
    CoordrefFigures f;
    if (!read_coordref(layer.coordref, &f) || !shown(layer, s))
        return;
    std::printf("Layer Description ....: ");
    std::printf("%s\n", layer.description[0] != '\0' ? layer.description : "<None>");
    if (s.dbms_kind == 5)
        std::printf("Database              : %s\n", layer.database_name);
    std::printf("Table Owner ..........: %s\n", owner_of(layer));
    std::printf("Table Name ...........: %s\n", layer.table_name);
    std::printf("Spatial Column .......: %s\n", layer.spatial_column);
    std::printf("Layer Id .............: %d\n", layer.layer_id);
    std::printf("SRID .................: %d\n", f.srid);
    std::printf("Minimum Shape Id .....: %d\n", layer.minimum_id);
    std::printf("Offset ...............:\n");
    std::printf("  falsex: %17.6lf\n", f.falsex);
    std::printf("  falsey: %17.6lf\n", f.falsey);
    std::printf("System Units .........: %17.6lf\n", f.xyunits);
    std::printf("Z Offset..............: %17.6lf\n", f.falsez);
    std::printf("Z Units ..............: %17.6lf\n", f.zunits);
    if (layer.eflags & kMeasures) {
        double falsem = 0, munits = 0;
        const int32_t rc = VX_coordref_get_m(layer.coordref, &falsem, &munits);
        if (rc != 0) {
            lyr_report_error(rc, "Cannot get measurement sysunit");
            return;
        }
        std::printf("Measure Offset .......: %17.6lf\n", falsem);
        std::printf("Measure Units ........: %17.6lf\n", munits);
    } else {
        std::printf("Measure Offset .......: <None>\n");
        std::printf("Measure Units ........: <None>\n");
    }
    print_index_long(layer, s);
    print_envelope_long(layer.envelope);
    std::printf("Entities .............: %s\n", lyr_entity_mask_text(layer.eflags).c_str());
    layer_type_line("Layer Type ...........: ", layer.eflags);
    char date[101] = "";
    const time_t cdate = layer.cdate;
    struct tm local {};
    localtime_r(&cdate, &local);
    std::strftime(date, sizeof date, "%c", &local);
    std::printf("Creation Date ........: %s\n", date);
    std::printf("I/O Mode .............: %s", (layer.eflags & kLoadOnly) ? "LOAD\n" : "NORMAL\n");
    std::printf("User Privileges ......: %s\n", lyr_privilege_text(layer.privileges).c_str());
    std::printf("Coordinate System ....: %s\n\n", f.description);
    std::printf("Layer Configuration ..: %s\n\n\n", layer.layer_config);
}

void describe_one(const LAYER& layer, int position, const LayerSettings& s)
{
    if (s.operation == Operation::describe_long)
        describe_layer_long(layer, s);
    else
        describe_layer(layer, position, s);
}

int describe(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    if (!s.table.empty()) {
        const int32_t rc =
            VX_layer_get_info(run->connection, s.table.c_str(), s.column.c_str(), run->layer);
        if (rc != 0) {
            lyr_report_error_with_dbms(run->connection, rc, "Cannot get Map Layer.");
            return 1;
        }
        describe_one(*run->layer, 0, s);
        return 0;
    }
    VX_LAYERINFO* list = nullptr;
    int32_t count = 0;
    const int32_t rc = VX_layer_get_info_list(run->connection, &list, &count);
    if (rc != 0) {
        lyr_report_error_with_dbms(run->connection, rc, "Cannot get Map Layers.");
        return 1;
    }
    if (count <= 0) {
        std::printf("You do not have access to any layers in this database.\n");
        return 1;
    }
    for (int32_t i = 0; i < count; ++i)
        describe_one(*list[i], i, s);
    VX_layer_free_info_list(count, list);
    return 0;
}

// ---- list -----------------------------------------------------------------------------------

const char* lyr_shape_type_text(int32_t type)
{
    switch (type) {
    case 0: return "Nil         ";
    case 1: return "Point       ";
    case 2: return "Spaghetti   ";
    case 4: return "Line String ";
    case 8: return "Area        ";
    case 256: return "Multi Part  ";
    case 257: return "Multi Point ";
    case 258: return "Pasta       ";
    case 260: return "Multi Line  ";
    case 264: return "Multi Area  ";
    default: return "Unknown Type";
    }
}

bool step_ok(int32_t rc, const char* context)
{
    if (rc != 0)
        lyr_report_error(rc, context);
    return rc == 0;
}

void print_vertex_table(const LAYER& layer, VX_SHAPE shape, int32_t parts, int32_t points)
{
    const bool z = layer.eflags & kZ, m = layer.eflags & kMeasures;
    const std::string rule = std::string("------------------------------------------------") +
                             (z ? "---------------" : "") + (m ? "---------------" : "") +
                             "-----------\n";
    std::printf("%s", rule.c_str());
    std::printf("Point          X                Y                %s%s\n",
                z ? "Z                " : "", m ? "M           " : "");
    std::printf("%s", rule.c_str());
    std::vector<VX_POINT> xy(static_cast<size_t>(points));
    std::vector<double> zs(static_cast<size_t>(points)), ms(static_cast<size_t>(points));
    std::vector<int32_t> offsets(static_cast<size_t>(parts > 0 ? parts : 1));
    if (!step_ok(VX_shape_get_all_points(shape, VX_DEFAULT_ROTATION, offsets.data(), nullptr,
                                         xy.data(), z ? zs.data() : nullptr,
                                         m ? ms.data() : nullptr),
                 "Fail to get points"))
        return;
    for (int32_t i = 0; i < points; ++i) {
        std::printf("%5u  %15.5f  %15.5f", static_cast<unsigned>(i + 1), xy[i].x, xy[i].y);
        if (z)
            std::printf("  %15.5f", zs[i]);
        if (m)
            std::printf("  %15.5f", ms[i]);
        std::printf("\n");
    }
}

// The report of one feature; false after an error report.
bool lyr_list_shape(const LAYER& layer, VX_SHAPE shape)
{
    int32_t parts = 0, subparts = 0, points = 0, type = 0;
    VX_ENVELOPE e{};
    if (!step_ok(VX_shape_get_num_parts(shape, &parts, &subparts),
                 "Cannot get the number of parts for the feature") ||
        !step_ok(VX_shape_get_num_points(shape, 0, 0, &points),
                 "Cannot get the number of points for the feature") ||
        !step_ok(VX_shape_get_type(shape, &type), "Cannot get the feature type") ||
        !step_ok(VX_shape_get_extent(shape, 0, &e), "Cannot get the feature type"))
        return false;
    if (layer.description[0] == '\0')
        std::printf("Map Layer             ........... %u \n",
                    static_cast<unsigned>(layer.layer_id));
    else
        std::printf("Map Layer             ........... %u - %s\n",
                    static_cast<unsigned>(layer.layer_id), layer.description);
    std::printf("Feature Entity Type   ........... %s\n", lyr_shape_type_text(type));
    std::printf("Number of Points      ........... %-5d\n", points);
    if (points == 0)
        return true;
    std::printf("Feature Envelope MinX ........... %15.5f\n", e.minx);
    std::printf("                 MinY ........... %15.5f\n", e.miny);
    std::printf("                 MaxX ........... %15.5f\n", e.maxx);
    std::printf("                 MaxY ........... %15.5f\n", e.maxy);
    double low = 0, high = 0;
    if (layer.eflags & kZ) {
        if (!step_ok(VX_shape_get_Zrange(shape, 0, &low, &high),
                     "Cannot get the Z coordinate value"))
            return false;
        std::printf("                 MinZ ........... %15.5f\n", low);
        std::printf("                 MaxZ ........... %15.5f\n", high);
    }
    if (layer.eflags & kMeasures) {
        if (!step_ok(VX_shape_get_Mrange(shape, 0, &low, &high), "Cannot get the measure value"))
            return false;
        std::printf("                 MinM ........... %15.5f\n", low);
        std::printf("                 MaxM ........... %15.5f\n", high);
    }
    double length = 0, area = 0;
    if (!step_ok(VX_shape_get_length(shape, 0, &length), "Cannot get the length or perimeter"))
        return false;
    const int32_t low_type = type & 0xff;
    if (low_type == 8) {
        if (!step_ok(VX_shape_get_area(shape, 0, &area), "Cannot get the area of the feature"))
            return false;
        std::printf("Polygon Perimeter     ........... %15.5f\n", length);
        std::printf("Polygon Area          ........... %15.5f\n", area);
    } else if (low_type == 4 || low_type == 2) {
        std::printf("Line Length           ........... %15.5f\n", length);
    }
    print_vertex_table(layer, shape, parts, points);
    return true;
}

// Everything the list query holds, freed at the end of the scope.
struct ListQuery {
    VX_STREAM stream = nullptr;
    VX_SQL_CONSTRUCT* construct = nullptr;
    VX_SHAPE shape = nullptr;
    std::string where;
    ~ListQuery()
    {
        VX_shape_free(shape);
        if (construct != nullptr) {
            construct->where = nullptr;
            VX_sql_construct_free(construct);
        }
        if (stream != nullptr)
            VX_stream_free(stream);
    }
};

int list(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    ListQuery q;
    if (!step_ok(VX_stream_create(run->connection, &q.stream),
                 ("could not create a connection stream on server " + s.server + ", for user " +
                  s.user + ".").c_str()) ||
        !step_ok(VX_sql_construct_alloc(1, &q.construct), "Cannot allocate SQL constructor"))
        return 1;
    char attribute[226] = "";
    if (!step_ok(VX_layer_shape_attribute_name(run->connection, s.table.c_str(),
                                               s.column.c_str(), 13, attribute),
                 "Error in setting up spatial column for query."))
        return 1;
    std::snprintf(q.construct->tables[0], 259, "%s", s.table.c_str());
    q.where = lyr_format("where %s = %d", attribute, s.shape_id);
    q.construct->where = q.where.data();
    const char* columns[1] = {s.column.c_str()};
    int16_t indicator = 0;
    if (!step_ok(VX_stream_query(q.stream, 1, columns, q.construct), "Cannot query the layer.") ||
        !step_ok(VX_shape_create(run->layer->coordref, &q.shape),
                 "Cannot create shape structure.") ||
        !step_ok(VX_stream_bind_output_column(q.stream, 1, q.shape, &indicator),
                 "Cannot bind the output column.") ||
        !step_ok(VX_stream_execute(q.stream), "Cannot execute query on the layer"))
        return 1;
    const int32_t rc = VX_stream_fetch(q.stream);
    if (rc == VX_STREAM_FINISHED) {
        std::printf("No shapes were found with a shape ID of %d\n", s.shape_id);
        return 0;
    }
    if (!step_ok(rc, "Cannot fetch row for layer"))
        return 1;
    return lyr_list_shape(*run->layer, q.shape) ? 0 : 1;
}

// ---- statistics -----------------------------------------------------------------------------

void print_counts(const VX_LAYER_STATS& st)
{
    std::printf("Total Nil Features:\t\t%10u\n", static_cast<unsigned>(st.NILs));
    std::printf("Total Point Features:\t\t%10u\n", static_cast<unsigned>(st.POINTs));
    std::printf("Total MultiPoint Features:\t%10u\n", static_cast<unsigned>(st.MultiPOINTs));
    std::printf("Total Line Features:\t\t%10u\n", static_cast<unsigned>(st.LINEs));
    std::printf("Total MultiLine Features:\t%10u\n", static_cast<unsigned>(st.MultiLINEs));
    std::printf("Total SimpleLine Features:\t%10u\n", static_cast<unsigned>(st.SIMPLE_LINEs));
    std::printf("Total MultiSimpleLine Features:\t%10u\n",
                static_cast<unsigned>(st.MultiSIMPLE_LINEs));
    std::printf("Total Area Features:\t\t%10u\n", static_cast<unsigned>(st.AREAs));
    std::printf("Total MultiArea Features:\t%10u\n", static_cast<unsigned>(st.MultiAREAs));
    std::printf("\t\t\t\t-----------------------\n");
    std::printf("Total Features:\t\t\t%10u\n\n", static_cast<unsigned>(st.TotalFeatures));
}

void print_figures(const VX_LAYER_STATS& st)
{
    if (st.LINEs != 0 || st.MultiLINEs != 0 || st.SIMPLE_LINEs != 0 ||
        st.MultiSIMPLE_LINEs != 0) {
        std::printf("Minimum Line String Length:        %20.6lf\n", st.minLength);
        std::printf("Maximum Line String Length:        %20.6lf\n", st.maxLength);
        std::printf("Average Line String Length:        %20.6lf\n", st.averageLength);
    }
    if (st.AREAs != 0 || st.MultiAREAs != 0) {
        std::printf("Minimum Polygon Area:              %20.5lf sq.\n", st.minArea);
        std::printf("Maximum Polygon Area:              %20.5lf sq.\n", st.maxArea);
        std::printf("Average Polygon Area:              %20.5lf sq.\n", st.averageArea);
        std::printf("Minimum Polygon Perimeter:         %20.5lf\n", st.minLength);
        std::printf("Maximum Polygon Perimeter:         %20.5lf\n", st.maxLength);
        std::printf("Average Polygon Perimeter:         %20.5lf\n", st.averageLength);
    }
}

int stats(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    VX_LAYER_STATS st{};
    const int32_t rc =
        VX_layer_get_statistics(run->connection, s.table.c_str(), s.column.c_str(), &st);
    if (rc != 0) {
        lyr_report_error_with_dbms(run->connection, rc, "Cannot get Map Layer Statistics.");
        return 1;
    }
    std::printf("\nStatistics for Layer %u\n", static_cast<unsigned>(run->layer->layer_id));
    std::printf("--------------------------------------------------------------\n");
    print_counts(st);
    std::printf("Minimum Feature Number:\t\t%10u\n", static_cast<unsigned>(st.minFid));
    std::printf("Maximum Feature Number:\t\t%10u\n", static_cast<unsigned>(st.maxFid));
    const time_t modified = st.lastModified != 0 ? st.lastModified : run->layer->cdate;
    char when[64] = "\n";
    ctime_r(&modified, when);
    std::printf("Last Modified:\t\t\t\t%s\n", when);
    std::printf("Largest Feature:\t\t%10u Points\n", static_cast<unsigned>(st.maxPoints));
    std::printf("Smallest Feature:\t\t%10u Points\n", static_cast<unsigned>(st.minPoints));
    std::printf("Average Feature:\t\t%10.2f Points\n", st.averagePoints);
    print_figures(st);
    const VX_ENVELOPE b = st.TotalFeatures == 0 ? VX_ENVELOPE{0, 0, 0, 0} : st.bounds;
    std::printf("Layer Envelope:\n");
    std::printf("\t\tminx: %15.5f,\t", b.minx);
    std::printf("miny: %15.5f\n", b.miny);
    std::printf("\t\tmaxx: %15.5f,\t", b.maxx);
    std::printf("maxy: %15.5f\n", b.maxy);
    std::printf("\n");
    return 0;
}

void print_level(int level, double size, const VX_GRID_STATS& g)
{
    const double features = g.features;
    std::printf("Level %1u,   Grid Size %0.*g\n", static_cast<unsigned>(level), 15, size);
    std::printf("|-------------------------------------------------------------------|\n");
    std::printf("| Grid Records: %-7d                                             |\n",
                g.indexRecords);
    std::printf("| Feature Records: %-7d                                          |\n",
                g.features);
    std::printf("| Grids/Feature Ratio: %5.2f                                        |\n",
                g.features == 0 ? 0.0 : g.indexRecords / features);
    std::printf("| Avg. Features per Grid: %5.2f                                     |\n",
                g.indexRecords == 0 || g.gridCells == 0
                    ? 0.0 : g.indexRecords / static_cast<double>(g.gridCells));
    std::printf("| Max. Features per Grid: %-5d                                     |\n",
                g.maxFPG);
    std::printf("| %% of Features Wholly Inside 1 Grid: %5.2f                         |\n",
                g.features == 0 ? 0.0 : g.featuresInside1 / features * 100);
    std::printf("|-------------------------------------------------------------------|\n");
    std::printf("|               Spatial Index Record Count By Group                 |\n");
    std::printf("| Grids:      <=4    >4    >10    >25    >50    >100   >250   >500  |\n");
    std::printf("|---------- ------ ------ ------ ------ ------ ------ ------ ------ |\n");
    const int* c = g.groupCounts;
    std::printf("| Features: %6d %6d %6d %6d %6d %6d %6d %6d |\n", c[0], c[1], c[2], c[3], c[4],
                c[5], c[6], c[7]);
    int percent[8];
    const double base = g.features == 0 ? 1.0 : features;
    for (int i = 0; i < 8; ++i)
        percent[i] = static_cast<int>(c[i] * 100 / base + 0.5);
    std::printf("| %% Total:  %6d%%%6d%%%6d%%%6d%%%6d%%%6d%%%6d%%%6d%%|\n", percent[0], percent[1],
                percent[2], percent[3], percent[4], percent[5], percent[6], percent[7]);
    std::printf("|-------------------------------------------------------------------|\n\n");
}

int si_stats(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    VX_SI_STATS st{};
    const int32_t rc =
        VX_layer_get_si_statistics(run->connection, s.table.c_str(), s.column.c_str(), &st);
    if (rc == VX_INDEX_NOT_FOUND) {
        std::printf("Spatial Index Statistics are not available.\n");
        return 1;
    }
    if (rc != 0) {
        lyr_report_error_with_dbms(run->connection, rc,
                                   "Cannot get Map Layer Spatial Index Statistics for the layer");
        return 1;
    }
    lyr_print_si_levels(*run->layer, st);
    return 0;
}

}  // namespace

void lyr_print_si_levels(const LAYER& layer, const VX_SI_STATS& st)
{
    std::printf("Layer %u Spatial Index Statistics:\n", static_cast<unsigned>(layer.layer_id));
    const double sizes[3] = {layer.gsize1, layer.gsize2, layer.gsize3};
    for (int level = 0; level < 3; ++level)
        if (sizes[level] != 0)
            print_level(level + 1, sizes[level], st.grids[level]);
}

int lyr_run_report(LayerRun* run)
{
    switch (run->settings->operation) {
    case Operation::describe:
    case Operation::describe_long: return describe(run);
    case Operation::list: return list(run);
    case Operation::stats: return stats(run);
    case Operation::si_stats: return si_stats(run);
    default: return 1;
    }
}

}  // namespace zyllayer
