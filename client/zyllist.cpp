/*
 * client/zyllist.cpp
 *    Readable listings for client programs, on standard error: a layer description, the
 *    attribute schema of a table, one attribute record and one feature with its points
 *    (include/vx_util.h). The traffic log's record dumps are comm/zyllist.cpp.
 *
 * INTERFACE ROUTINES
 *    VXS_list_layer_info, VXS_list_colnames, VXS_list_attr_schema_list,
 *    VXS_list_attr_data_record, VXS_list_feature
 *
 * NOTES
 *    32-bit values printed with "%ld" are widened to long first. Nothing is locked: listings
 *    of several threads interleave.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "client/zylxmisc.h"
#include "comm/zyllist.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_util.h"

namespace {

constexpr int32_t kShownBlobBytes = 80;
constexpr int32_t kLoadOnly = 0x100000;

const char* entity_name(int32_t entity)
{
    return entity == 260 ? "Multi Simple Line" : VXS_list_entity_name(entity);
}

// The schema listing's name of a column type: the type names, "UNKNOWN" for the others.
const char* schema_type_name(int32_t type)
{
    if ((type >= 1 && type <= 8) || (type >= 20 && type <= 31))
        return VXS_ColType_Int2Chr(type, nullptr);
    return "UNKNOWN";
}

std::string grid_sizes(const LAYER& l)
{
    char text[128];
    std::snprintf(text, sizeof text, "%*.*g, %*.*g, %*.*g", 10, 15, l.gsize1, 10, 15, l.gsize2, 10,
                  15, l.gsize3);
    const char* start = text;
    while (*start == ' ')
        ++start;
    return start;
}

void list_date(const struct tm& value)
{
    char text[128] = "";
    struct tm t = value;
    std::strftime(text, sizeof text, "%c", &t);
    std::fprintf(stderr, "%s\n", text);
}

bool printable(const char* bytes, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!std::isprint(c) && !std::isspace(c))
            return false;
    }
    return true;
}

void list_blob(const VX_BLOB_INFO& b)
{
    const int32_t shown = b.blob_length < kShownBlobBytes ? b.blob_length : kShownBlobBytes;
    std::fprintf(stderr, "size [%ld/%ld]\n", static_cast<long>(shown), static_cast<long>(b.blob_length));
    if (shown <= 0 || b.blob_buffer == nullptr)
        return;
    const bool more = b.blob_length > kShownBlobBytes;
    if (printable(b.blob_buffer, shown)) {
        std::fprintf(stderr, more ? "%-*.*s...\n" : "%-*.*s\n", shown, shown, b.blob_buffer);
        return;
    }
    for (int32_t i = 0; i < shown; ++i)
        std::fprintf(stderr, "%2.2X", static_cast<unsigned char>(b.blob_buffer[i]));
    std::fprintf(stderr, more ? "...\n" : "\n");
}

void list_value(const VX_COLUMN_DEF& d, const void* v)
{
    if (v == nullptr) {
        std::fprintf(stderr, "\n");
        return;
    }
    switch (d.zyl_type) {
    case VX_SMALLINT_TYPE:
        std::fprintf(stderr, "%d\n", *static_cast<const int16_t*>(v));
        break;
    case VX_INTEGER_TYPE:
        std::fprintf(stderr, "%ld\n", static_cast<long>(*static_cast<const int32_t*>(v)));
        break;
    case VX_FLOAT_TYPE:
        std::fprintf(stderr, "%f\n", static_cast<double>(*static_cast<const float*>(v)));
        break;
    case VX_DOUBLE_TYPE:
        std::fprintf(stderr, "%lf\n", *static_cast<const double*>(v));
        break;
    case VX_STRING_TYPE:
        std::fprintf(stderr, "%s\n", static_cast<const char*>(v));
        break;
    case VX_BLOB_TYPE:
        list_blob(*static_cast<const VX_BLOB_INFO*>(v));
        break;
    case VX_DATE_TYPE:
        list_date(*static_cast<const struct tm*>(v));
        break;
    case VX_SHAPE_TYPE:
        std::fprintf(stderr, "%ld\n", static_cast<long>(static_cast<const FEATURE_STRUCT*>(v)->fid));
        break;
    default:
        break;
    }
}

void table_rule(bool z, bool m)
{
    std::fprintf(stderr, "------------------------------------------------");
    if (z)
        std::fprintf(stderr, "---------------");
    if (m)
        std::fprintf(stderr, "---------------");
    std::fprintf(stderr, "---------------\n");
}

// The points of the feature, numbered from 1, each after the first with its distance.
void list_points(VX_SHAPE shape, int32_t parts, int32_t subparts, int32_t count, bool z, bool m)
{
    const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    std::unique_ptr<VX_POINT[]> points(new (std::nothrow) VX_POINT[n]);
    if (points == nullptr) {
        std::fprintf(stderr, "Error: Fail to allocate points array\n");
        return;
    }
    std::unique_ptr<double[]> zs(z ? new (std::nothrow) double[n] : nullptr);
    if (z && zs == nullptr) {
        std::fprintf(stderr, "Error: Fail to allocate Z coordinates array\n");
        return;
    }
    std::unique_ptr<double[]> ms(m ? new (std::nothrow) double[n] : nullptr);
    if (m && ms == nullptr) {
        std::fprintf(stderr, "Error: Fail to allocate measure values array\n");
        return;
    }
    std::unique_ptr<int32_t[]> part_offsets(new (std::nothrow) int32_t[static_cast<size_t>(parts > 0 ? parts : 1)]);
    std::unique_ptr<int32_t[]> subpart_offsets(new (std::nothrow) int32_t[static_cast<size_t>(subparts > 0 ? subparts : 1)]);
    if (part_offsets == nullptr || subpart_offsets == nullptr) {
        std::fprintf(stderr, "Error: Fail to allocate parts offset array\n");
        return;
    }
    if (count > 0 && QmShapeGetAllPoints(shape, 0, part_offsets.get(), subpart_offsets.get(),
                                         points.get(), zs.get(), ms.get()) != 0) {
        std::fprintf(stderr, "Fail to get points\n");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::fprintf(stderr, "%5u  %15.5f  %15.5f", static_cast<unsigned>(i + 1), points[i].x, points[i].y);
        if (z)
            std::fprintf(stderr, "  %15.5f", zs[i]);
        if (m)
            std::fprintf(stderr, "  %15.5f", ms[i]);
        if (i == 0) {
            std::fprintf(stderr, "\n");
            continue;
        }
        const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
        std::fprintf(stderr, "  %15.3f\n", std::sqrt(dx * dx + dy * dy));
    }
    std::fprintf(stderr, "\n");
}

} // namespace

int32_t VXS_list_layer_info(const LAYER* layer)
{
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    const LAYER& l = *layer;
    std::fprintf(stderr, "Layer:                 %ld \n", static_cast<long>(l.layer_id));
    std::fprintf(stderr, "Description:           %s \n", l.description);
    std::fprintf(stderr, "Table Owner:           %s \n", l.owner);
    std::fprintf(stderr, "Table Name:            %s \n", l.table_name);
    std::fprintf(stderr, "Spatial Column Name:   %s \n", l.spatial_column);
    std::fprintf(stderr, "Minimum Shape ID:      %ld \n", static_cast<long>(l.minimum_id));
    std::fprintf(stderr, "Grid Size 0, 1, 2:     %s \n", grid_sizes(l).c_str());
    char letters[VXS_LIST_EFLAGS_SIZE] = "";
    VXS_entity_mask_letters(l.eflags, letters);
    std::fprintf(stderr, "Entity Type:           %s \n", letters);
    char date[VXS_LIST_DATE_SIZE] = "";
    VXS_list_date(static_cast<time_t>(l.cdate), date, sizeof date, "%c");
    std::fprintf(stderr, "Creation Date:         %s \n", date);
    std::fprintf(stderr, "I/O Mode:              %s \n", (l.eflags & kLoadOnly) != 0 ? "LOAD-ONLY" : "NORMAL");
    std::fprintf(stderr, "Layer Config. Keyword: %s \n", l.layer_config);
    char privileges[VXS_LIST_PRIVILEGES_SIZE] = "";
    VXS_list_privileges(l.privileges, privileges);
    std::fprintf(stderr, "User Privileges:       %s \n", privileges);
    const VX_ENVELOPE& e = l.envelope;
    if (e.minx > e.maxx || e.miny > e.maxy) {
        std::fprintf(stderr, "Layer Envelope:        <EMPTY>\n");
        return 0;
    }
    std::fprintf(stderr, "Layer Envelope: \n");
    std::fprintf(stderr, " minx:%15.5f, miny:%15.5f \n", e.minx, e.miny);
    std::fprintf(stderr, " maxx:%15.5f, maxy:%15.5f \n", e.maxx, e.maxy);
    return 0;
}

int32_t VXS_list_colnames(int16_t count, const char* const* names)
{
    for (int16_t i = 0; names != nullptr && i < count; ++i)
        std::fprintf(stderr, "%2d, <%s> \n", i, names[i] != nullptr ? names[i] : "");
    return 0;
}

int32_t VXS_list_attr_schema_list(int16_t count, const VX_COLUMN_DEF* defs)
{
    if (count > 0 && defs == nullptr)
        return VX_OPERATION_FAILED;
    std::fprintf(stderr, "ZYL Attribute Columns: %d \n", count);
    if (count <= 0)
        return 0;
    std::fprintf(stderr, "%s\n", "Name                                 Type     Width Decimal Places  NULL?  ");
    std::fprintf(stderr, "%s\n", "-------------------------------- ----------- ------ -------------- --------");
    for (int16_t i = 0; i < count; ++i) {
        const VX_COLUMN_DEF& d = defs[i];
        std::fprintf(stderr, "%-32s %-11s %6ld      %3d       %-8s\n", d.column_name,
                     schema_type_name(d.zyl_type), static_cast<long>(d.size), d.decimal_digits,
                     d.nulls_allowed ? " " : "NOT NULL");
    }
    return 0;
}

int32_t VXS_list_attr_data_record(int16_t count, const VX_COLUMN_DEF* defs, void* const* values,
                                  const int16_t* indicators)
{
    if (values == nullptr || (count > 0 && (defs == nullptr || indicators == nullptr)))
        return VX_OPERATION_FAILED;
    for (int16_t i = 0; i < count; ++i) {
        if (indicators[i] == VX_INDICATOR_NULL) {
            std::fprintf(stderr, "%-20s= NULL\n", defs[i].column_name);
            continue;
        }
        std::fprintf(stderr, "%-20s= ", defs[i].column_name);
        list_value(defs[i], values[i]);
    }
    return 0;
}

void VXS_list_feature(VX_SHAPE shape, const LAYER* layer)
{
    const uint32_t eflags = layer != nullptr ? layer->eflags : 0;
    const bool z = (eflags & VX_EFLAG_3D) != 0, m = (eflags & VX_EFLAG_MEASURED) != 0;
    const char* units = "";
    int32_t parts = 0, subparts = 0, count = 0, type = 0;
    VX_ENVELOPE e{};
    int32_t rc = QmShapeGetNumParts(shape, &parts, &subparts);
    if (rc != 0) {
        std::fprintf(stderr, "Error (%d): Cannot get the number of parts for the feature\n", rc);
        return;
    }
    if (QmShapeGetNumPoints(shape, 0, 0, &count) != 0) {
        std::fprintf(stderr, "Cannot get the number of points for the feature\n");
        return;
    }
    if (QmShapeGetType(shape, &type) != 0 || QmShapeGetExtent(shape, 0, &e) != 0) {
        std::fprintf(stderr, "Cannot get the feature type\n");
        return;
    }
    std::fprintf(stderr, "Feature ID            ........... %-9d\n", shape->fid);
    std::fprintf(stderr, "Feature Entity Type   ........... %s\n", entity_name(type));
    std::fprintf(stderr, "Number of Points      ........... %-5d\n", count);
    std::fprintf(stderr, "Feature Envelope MinX ........... %15.5f %s\n", e.minx, units);
    std::fprintf(stderr, "                 MinY ........... %15.5f %s\n", e.miny, units);
    std::fprintf(stderr, "                 MaxX ........... %15.5f %s\n", e.maxx, units);
    std::fprintf(stderr, "                 MaxY ........... %15.5f %s\n", e.maxy, units);
    double low = 0, high = 0;
    if (z) {
        if (QmShapeGetZRange(shape, 0, &low, &high) != 0) {
            std::fprintf(stderr, "Cannot get the Z coordinate value\n");
            return;
        }
        std::fprintf(stderr, "                 MinZ ........... %15.5f\n", low);
        std::fprintf(stderr, "                 MzxZ ........... %15.5f\n", high);
    }
    if (m) {
        if (QmShapeGetMRange(shape, 0, &low, &high) != 0) {
            std::fprintf(stderr, "Cannot get the measure value\n");
            return;
        }
        std::fprintf(stderr, "                 MinM ........... %15.5f\n", low);
        std::fprintf(stderr, "                 MaxM ........... %15.5f\n", high);
    }
    double length = 0, area = 0;
    if (QmShapeGetLength(shape, 0, &length) != 0) {
        std::fprintf(stderr, "Cannot get the length or perimeter\n");
        return;
    }
    if ((type & 0xff) == 8) {
        if (QmShapeGetArea(shape, 0, &area) != 0) {
            std::fprintf(stderr, "Cannot get the area of the feature\n");
            return;
        }
        std::fprintf(stderr, "Polygon Perimeter     ........... %15.5f %s \n", length, units);
        std::fprintf(stderr, "Polygon Area          ........... %15.5f sq. %s\n", area, units);
    } else if ((type & 0xff) == 2 || (type & 0xff) == 4) {
        std::fprintf(stderr, "Line Length           ........... %15.5f %s \n", length, units);
    }
    table_rule(z, m);
    std::fprintf(stderr, "Point          X                Y               ");
    if (z)
        std::fprintf(stderr, "Z              ");
    if (m)
        std::fprintf(stderr, "M              ");
    std::fprintf(stderr, "2D Distance \n");
    table_rule(z, m);
    list_points(shape, parts, subparts, count, z, m);
}
