/*
 * comm/zyllist.cpp
 *    Readable text dumps of the records that cross a channel, and the text routines they share.
 *
 * INTERFACE ROUTINES
 *    See comm/zyllist.h: the text routines (VXS_list_indent, VXS_list_quote, VXS_list_date,
 *    VXS_list_privileges, VXS_list_storage_type, VXS_list_entity_name, VXS_decode_eflags,
 *    VXS_encode_eflags, VXS_decode_spatial_index_parameters, VXS_list_buffer_hex,
 *    VXS_list_buffer_text, VXS_list_envelope, VXS_list_range) and one VXS_list_ dump per record.
 *
 * NOTES
 *    Each dump prints its lines with the formats of the log readers know, the caller's prefix
 *    first on every line. Nested parts get the deeper prefix (the prefix's width, a tab counting
 *    8, plus 2, as spaces). The routines allocate only for the point arrays of a shape dump and
 *    for short texts; an allocation failure ends the dump of that shape with its message.
 *
 *    The shape dump reads a bitwise copy of the caller's record that it marks live, so the
 *    caller's activity word and read-only mark stay as they were.
 */
#include "comm/zyllist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "comm/reentrant.h"
#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "geom/qmgeom.h"

namespace {

/* ---- Prefixes ---- */

const char* base(const char* prefix)
{
    // A null prefix counts as the empty one, so the printers can hand the result to %s or walk it
    // without a test of their own. VXS_list_range uses the same routine for a missing axis name.
    return prefix != nullptr ? prefix : "";
}

// A tab counts a flat 8 wherever it stands, not up to the next tab stop: "ab" followed by a tab is
// 10 wide here. deeper and VXS_list_indent both start from this number, so their results agree for
// the same prefix.
int32_t prefix_width(const char* prefix)
{
    int32_t width = 0;
    for (const char* c = base(prefix); *c != '\0'; ++c)
        width += *c == '\t' ? 8 : 1;
    return width;
}

/* The prefix of a part nested one level below prefix. */
std::string deeper(const char* prefix)
{
    // The characters of the prefix are not carried over, just its width: a nested part under the
    // prefix "# " starts with four spaces, without the mark. Anything that picks lines by their
    // prefix will therefore miss the nested ones.
    const int32_t width = prefix_width(prefix) + 2;
    return std::string(static_cast<size_t>(width), ' ');
}

/* ---- Short texts ---- */

std::string quoted(const char* text)
{
    // The missing text is printed without quotes, which keeps it apart from a text that really
    // reads <null>; that one comes out inside quotes.
    if (text == nullptr)
        return "<null>";
    // The scan goes one character past the limit and no farther, which is enough to tell a text
    // that just fits from one that must be cut. A text as long as the limit is shown whole; one
    // character more and it is cut to the limit with three dots behind it, inside the quotes.
    const size_t length = strnlen(text, VXS_LIST_QUOTE_LIMIT + 1);
    std::string out = "\"";
    if (length > VXS_LIST_QUOTE_LIMIT) {
        out.append(text, VXS_LIST_QUOTE_LIMIT);
        out += "...";
    } else {
        out.append(text, length);
    }
    out += '"';
    return out;
}

// The return code can be ignored: VXS_list_date puts a zero byte into the buffer before it tries
// anything, so a time that cannot be converted or does not fit comes back as an empty text. The
// "%c" pattern follows the locale of the process.
std::string date_text(time_t value)
{
    char text[VXS_LIST_DATE_SIZE];
    VXS_list_date(value, text, sizeof text, "%c");
    return text;
}

// VXS_list_privileges takes no buffer size and bounds its output by this same constant, so the
// array must not be made smaller than it.
std::string privileges_text(int32_t privileges)
{
    char text[VXS_LIST_PRIVILEGES_SIZE];
    VXS_list_privileges(privileges, text);
    return text;
}

/* Appends item to a ", "-joined list. */
void join(std::string& list, const char* item)
{
    if (!list.empty())
        list += ", ";
    list += item;
}

/* A number with "%.6lf" or "%.9f" that loses its trailing zeros, but not the digit right after
 * the decimal point (1.500000 is 1.5, 2.000000 is 2.0). */
std::string trimmed(double value, int precision)
{
    // The largest double has 309 digits before the point; with a sign, the point and nine decimals
    // that is 320 characters, so 400 bytes hold every value at the precisions 6 and 9 used in the
    // dumps.
    char text[400];
    snprintf(text, sizeof text, "%.*f", precision, value);
    std::string out = text;
    const size_t point = out.find('.');
    // Infinity and NaN print as words without a point. They are returned as they are, because
    // there are no decimals to cut.
    if (point == std::string::npos)
        return out;
    // For 1.500000 the last character that is not a zero is the 5 at index 2, and the text is cut
    // behind it. For 2.000000 it is the point itself at index 1, so one more index is kept and the
    // result is 2.0. Zeros before the point are out of reach: 100.000000 stops at its point and
    // gives 100.0.
    size_t last = out.find_last_not_of('0');
    if (last == point)
        ++last;
    out.erase(last + 1);
    return out;
}

/* Names of the column types by code; empty entries print "UNKNOWN". */
const char* column_type_name(int32_t type)
{
    static const char* const names[32] = {
        nullptr, "VX_SMALLINT", "VX_INTEGER", "VX_FLOAT", "VX_DOUBLE", "VX_STRING", "VX_BLOB",
        "VX_DATE", "VX_SHAPE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, "VX_POINT", "VX_CURVE", "VX_LINESTRING", "VX_SURFACE",
        "VX_POLYGON", "VX_GEOMETRYCOLLECTION", "VX_MULTISURFACE", "VX_MULTICURVE", "VX_MULTIPOINT",
        "VX_MULTILINESTRING", "VX_MULTIPOLYGON", "VX_GEOMETRY"};
    // The range test must come before the table is read, since the code comes straight from the
    // record. Codes 0 and 9 to 19 lie inside the table but have no name, hence the second test for
    // a null entry.
    if (type < 0 || type > 31 || names[type] == nullptr)
        return "UNKNOWN";
    return names[type];
}

/* Names of the search methods; a method outside the table prints "UNKNOWN". */
const char* search_method_name(int32_t method)
{
    static const char* const names[17] = {
        "SM_ENVP", "SM_ENVP_BY_GRID", "SM_CP", "SM_LCROSS", "SM_COMMON", "SM_CP_OR_LCROSS",
        "SM_ET_OR_AI or SM_ET_OR_II", "SM_AI or SM_II", "SM_AI_NO_ET or SM_II_NO_ET", "SM_PC",
        "SM_SC", "SM_PC_NO_ET", "SM_SC_NO_ET", "SM_PIP", "", "SM_IDENTICAL", "SM_CBM"};
    if (method < 0 || method > 16)
        return "UNKNOWN";
    return names[method];
}

/* Names of the locator types; a type outside the table prints "UNKNOWN". */
const char* locator_type_name(int32_t type)
{
    static const char* const names[3] = {"VX_LOCATOR_TEMPLATE", "VX_LOCATOR_VALIDATED",
                                         "VX_LOCATOR_DEFINED"};
    if (type < 0 || type > 2)
        return "UNKNOWN";
    return names[type];
}

/* The entity type of a shape record, without the geometry library's verification mark. */
int32_t entity_type(const FEATURE_STRUCT* shape)
{
    // The value is taken as 16 unsigned bits before the mark is removed, so a set top bit cannot
    // spread into the upper half of the result. VXS_list_entity_name compares whole values, and
    // with the mark left in it would find no match.
    return static_cast<uint16_t>(shape->entity) & ~QM_ENTITY_UNVERIFIED;
}

/* Prints the names of a list, the first with "%s", the others with separator before them. */
void print_names(FILE* f, char* const* names, int32_t count, const char* separator)
{
    // A missing array prints nothing, while a missing entry inside an array prints <null>, so the
    // positions of the remaining names can still be counted. A count of zero or less prints
    // nothing either.
    if (names == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        fprintf(f, "%s%s", i == 0 ? "" : separator, names[i] != nullptr ? names[i] : "<null>");
}

/* One varLONG that lies wholly before end; false when it does not or is malformed. */
bool next_varlong(const unsigned char*& pos, const unsigned char* end, int32_t& value)
{
    // VXS_decode_varLONG is given no end, so the extent of the number is found here first. A set
    // high bit means that another byte follows, and at most five bytes are looked at. If pos is
    // already past end, available is negative and the test below refuses.
    const ptrdiff_t available = std::min<ptrdiff_t>(end - pos, 5);
    ptrdiff_t last = 0;
    while (last < available && (pos[last] & 0x80) != 0)
        ++last;
    // Reaching the limit means that no closing byte was seen. With two bytes before end and the
    // high bit set in the first alone, last stops at 1 and the number is accepted; with just one
    // byte before end, last becomes 1, equals available, and the number is refused without reading
    // farther.
    if (last >= available)
        return false;
    const unsigned char* after = VXS_decode_varLONG(pos, &value);
    if (after == nullptr)
        return false;
    // The position moves only after a successful decode, so after a failure the caller still
    // stands at the start of the number that was refused.
    pos = after;
    return true;
}

/* ---- Parts of the dumps ---- */

void layer_lines(FILE* f, const LAYER& l, const char* p)
{
    // At 15 significant digits a grid size takes at most 22 characters, exponent and sign
    // included, so three of them with their separators stay well inside 128 bytes.
    char grids[128];
    snprintf(grids, sizeof grids, "%*.*g, %*.*g, %*.*g", 10, 15, l.gsize1, 10, 15, l.gsize2, 10, 15,
             l.gsize3);
    // The sizes are formatted 10 wide to line up in columns, but the first one should begin right
    // behind its label. Skipping the leading spaces does that without touching the padding of the
    // other two: 100, 0, 0 starts with "100," and then the padded zeros.
    const char* grid_text = grids + strspn(grids, " ");
    char eflags[VXS_LIST_EFLAGS_SIZE];
    char storage[VXS_LIST_STORAGE_TYPE_SIZE];
    // Both texts come from the same flag word but from different bits: one gives the letters for
    // entity types and options, the other the names of the storage forms. The buffers need the
    // sizes of their constants, as neither routine is told how much room it has.
    VXS_decode_eflags(l.eflags, eflags);
    VXS_list_storage_type(l.eflags, storage);

    fprintf(f, "%sLayer ID:              %ld\n", p, static_cast<long>(l.layer_id));
    fprintf(f, "%sDescription:           %s\n", p, l.description);
    fprintf(f, "%sDB name:               %s\n", p, l.database_name);
    fprintf(f, "%sTable Owner:           %s\n", p, l.owner);
    fprintf(f, "%sTable Name:            %s\n", p, l.table_name);
    fprintf(f, "%sSpatial Column Name:   %s\n", p, l.spatial_column);
    fprintf(f, "%sMinimum Shape ID:      %ld\n", p, static_cast<long>(l.minimum_id));
    fprintf(f, "%sOptimal Array Size:    %ld\n", p, static_cast<long>(l.optimal_array_size));
    fprintf(f, "%sGrid Size 0, 1, 2:     %s\n", p, grid_text);
    fprintf(f, "%sEntity Type:           %s\n", p, eflags);
    fprintf(f, "%sStorage Type:          %s\n", p, storage);
    fprintf(f, "%sCreation Date:         %s\n", p, date_text(l.cdate).c_str());
    fprintf(f, "%sI/O Mode:              %s\n", p, (l.eflags & 0x100000) != 0 ? "LOAD-ONLY" : "NORMAL");
    fprintf(f, "%sLayer Config. Keyword: %s\n", p, l.layer_config);
    fprintf(f, "%sUser Privileges:       %s\n", p, privileges_text(l.privileges).c_str());
    // A date of 0 stands for no statistics, and the line is left out instead of showing the start
    // of 1970.
    if (l.stats_date != 0)
        fprintf(f, "%sStats Date:            %s\n", p, date_text(l.stats_date).c_str());
    const std::string d = deeper(p);
    fprintf(f, "%sLayer Envelope:\n", p);
    VXS_list_envelope(f, &l.envelope, d.c_str());
    fprintf(f, "%sCoordRef:\n", p);
    // A layer without a reference shows just the heading above, because VXS_list_coordref prints
    // nothing for a null pointer.
    VXS_list_coordref(f, l.coordref, d.c_str());
}

// The origin and units are asked of the geometry library, and its answer decides for the whole
// group: if it fails, the four lines still appear with <None>, so the block keeps its shape. The
// half unit and rounding values are then read from the record itself, which makes sense only after
// that success.
void coordref_xy(FILE* f, const COORDREF* c, const char* p)
{
    double falsex = 0, falsey = 0, units = 0;
    if (QmCoordRefGetXY(c, &falsex, &falsey, &units) != QM_SUCCESS) {
        fprintf(f, "%sXY False Origin:       <None>\n", p);
        fprintf(f, "%sXY System Units:       <None>\n", p);
        fprintf(f, "%sXY Half SysUnit:       <None>\n", p);
        fprintf(f, "%sXY Round:              <None>\n", p);
        return;
    }
    fprintf(f, "%sXY False Origin:       %s, %s\n", p, trimmed(falsex, 6).c_str(),
            trimmed(falsey, 6).c_str());
    fprintf(f, "%sXY System Units:       %s\n", p, trimmed(units, 6).c_str());
    fprintf(f, "%sXY Half SysUnit:       %s\n", p, trimmed(c->xyhalfsu, 9).c_str());
    fprintf(f, "%sXY Round:              %s\n", p, trimmed(c->xycround, 9).c_str());
}

// Works as coordref_xy does, but the numbers keep all their decimals: an offset of 0 prints as
// 0.000000 here, where the XY lines would show 0.0. The failure branch must keep the same four
// labels as the success branch.
void coordref_z(FILE* f, const COORDREF* c, const char* p)
{
    double offset = 0, units = 0;
    if (QmCoordRefGetZ(c, &offset, &units) != QM_SUCCESS) {
        fprintf(f, "%sZ  Offset:             <None>\n", p);
        fprintf(f, "%sZ  Units:              <None>\n", p);
        fprintf(f, "%sZ  Half SysUnit:       <None>\n", p);
        fprintf(f, "%sZ  Round:              <None>\n", p);
        return;
    }
    fprintf(f, "%sZ  Offset:             %.6lf\n", p, offset);
    fprintf(f, "%sZ  Units:              %.6lf\n", p, units);
    fprintf(f, "%sZ  Half SysUnit:       %.9f\n", p, c->zhalfsu);
    fprintf(f, "%sZ  Round:              %.9f\n", p, c->zcround);
}

// Measures follow the pattern of the Z lines, with their own library call and their own half unit
// and rounding fields. A reference may have XY values and still show <None> here, since each of
// the three groups is tested by itself.
void coordref_m(FILE* f, const COORDREF* c, const char* p)
{
    double offset = 0, units = 0;
    if (QmCoordRefGetM(c, &offset, &units) != QM_SUCCESS) {
        fprintf(f, "%sMeasure Offset:        <None>\n", p);
        fprintf(f, "%sMeasure Units:         <None>\n", p);
        fprintf(f, "%sMeasure Half SysUnit:  <None>\n", p);
        fprintf(f, "%sMeasure Round:         <None>\n", p);
        return;
    }
    fprintf(f, "%sMeasure Offset:        %.6lf\n", p, offset);
    fprintf(f, "%sMeasure Units:         %.6lf\n", p, units);
    fprintf(f, "%sMeasure Half SysUnit:  %.9f\n", p, c->mhalfsu);
    fprintf(f, "%sMeasure Round:         %.9f\n", p, c->mcround);
}

/* The text that travelled with the reference, else the library's description ("" when neither). */
std::string coordsys_text(const COORDREF* c)
{
    // An empty text counts as no text, so the library is asked in that case too. The length is
    // capped because the text arrives with the record and may be longer than the library's own
    // descriptions.
    if (c->description != nullptr && c->description[0] != '\0')
        return std::string(c->description, strnlen(c->description, QM_DESCRIPTION_MAX));
    // The extra byte is for the terminator behind a description of full length. After a failed
    // call the first byte is cleared again, so nothing the library may have written before failing
    // gets printed.
    char description[QM_DESCRIPTION_MAX + 1] = "";
    if (QmCoordRefGetDescription(c, description) != QM_SUCCESS)
        description[0] = '\0';
    return description;
}

/* What the shape dump reads of the shape before it prints anything. */
struct ShapeFacts {
    bool has_z = false;
    bool has_m = false;
    int32_t parts = 0;
    int32_t points = 0;
    VX_ENVELOPE extent{};
};

// Collects everything the later steps depend on before the first line of the shape is printed, so
// a shape that cannot be read leaves one message in the dump and no half-written block. The flags
// found here decide later which arrays are allocated and which columns are printed.
bool read_shape_facts(FILE* f, const FEATURE_STRUCT* s, ShapeFacts& facts)
{
    facts.has_z = QmShapeIs3D(s) != 0;
    facts.has_m = QmShapeIsMeasured(s) != 0;
    int32_t subparts = 0;
    int32_t rc = QmShapeGetNumParts(s, &facts.parts, &subparts);
    if (rc != QM_SUCCESS) {
        fprintf(f, "Error (%d): Cannot get the number of parts for the feature\n", rc);
        return false;
    }
    // This count sizes the arrays of read_shape_points and ends the loop of points_table, so it
    // has to cover all points that QmShapeGetAllPoints will write.
    if (QmShapeGetNumPoints(s, 0, 0, &facts.points) != QM_SUCCESS) {
        fprintf(f, "Cannot get the number of points for the feature\n");
        return false;
    }
    if (QmShapeGetExtent(s, 0, &facts.extent) != QM_SUCCESS) {
        fprintf(f, "Cannot get the feature type\n");
        return false;
    }
    return true;
}

/* Z and measure ranges, length and area; false when one cannot be read. */
bool shape_measures(FILE* f, const FEATURE_STRUCT* s, const ShapeFacts& facts, const char* p)
{
    // Ranges are printed one level deeper, like the envelope lines above them, while the length
    // and area lines further down return to the shape's own prefix.
    const std::string d = deeper(p);
    double low = 0, high = 0;
    if (facts.has_z) {
        if (QmShapeGetZRange(s, 0, &low, &high) != QM_SUCCESS) {
            fprintf(f, "Cannot get the Z coordinate value\n");
            return false;
        }
        VXS_list_range(f, low, high, "Z", d.c_str());
    }
    if (facts.has_m) {
        if (QmShapeGetMRange(s, 0, &low, &high) != QM_SUCCESS) {
            fprintf(f, "Cannot get the measure value\n");
            return false;
        }
        VXS_list_range(f, low, high, "M", d.c_str());
    }
    // The length is read for every kind of shape, also for those that print no length, so a
    // failure here ends the dump of a point shape as well.
    double length = 0;
    if (QmShapeGetLength(s, 0, &length) != QM_SUCCESS) {
        fprintf(f, "Cannot get the length or perimeter\n");
        return false;
    }
    // The kind decides what the length means. For an area it is the perimeter and the area follows
    // it; for a line or a simple line it is the line's length; other kinds print neither line.
    const int32_t kind = QM_ENTITY_KIND(s->entity);
    if (kind == QM_ENTITY_AREA) {
        double area = 0;
        if (QmShapeGetArea(s, 0, &area) != QM_SUCCESS) {
            fprintf(f, "Cannot get the area of the feature\n");
            return false;
        }
        fprintf(f, "%sPolygon Perimeter:     %15.5f\n", p, length);
        fprintf(f, "%sPolygon Area:          %15.5f\n", p, area);
    } else if (kind == QM_ENTITY_LINE || kind == QM_ENTITY_SIMPLE_LINE) {
        fprintf(f, "%sLine Length:           %15.5f\n", p, length);
    }
    return true;
}

/* The arrays the points table is read into (at least one slot each, so an empty shape still
 * hands the library somewhere to write). */
struct ShapeArrays {
    // The arrays for Z values and measures stay empty when the shape has none, so any use of them
    // must first test has_z or has_m in the facts.
    std::vector<VX_POINT> points;
    std::vector<double> z;
    std::vector<double> m;
    std::vector<int32_t> part_offsets;
};

template <typename T>
bool allocate(std::vector<T>& array, int32_t count, FILE* f, const char* message)
{
    // A count of zero or less still gives one slot. Running out of memory is turned into the
    // caller's message and false, which lets the dump of this shape end in order while the records
    // after it can still be listed.
    try {
        array.resize(static_cast<size_t>(std::max(count, 1)));
        return true;
    } catch (const std::bad_alloc&) {
        fputs(message, f);
        return false;
    }
}

bool read_shape_points(FILE* f, const FEATURE_STRUCT* s, const ShapeFacts& facts, ShapeArrays& a)
{
    // The tests run from left to right and stop at the first failure, so one message at most is
    // printed. An array for a dimension the shape lacks is skipped and needs no memory.
    if (!allocate(a.points, facts.points, f, "Error: Fail to allocate points array\n") ||
        (facts.has_z && !allocate(a.z, facts.points, f, "Error: Fail to allocate Z coordinates array\n")) ||
        (facts.has_m && !allocate(a.m, facts.points, f, "Error: Fail to allocate measure values array\n")) ||
        !allocate(a.part_offsets, facts.parts, f, "Error: Fail to allocate parts offset array\n"))
        return false;
    // Null is passed for the dimensions the shape does not have, in step with the arrays left
    // unallocated above. If the two conditions ever differed, the library would be handed the data
    // pointer of an empty vector.
    if (QmShapeGetAllPoints(s, QM_ROTATION_DEFAULT, a.part_offsets.data(), nullptr, a.points.data(),
                            facts.has_z ? a.z.data() : nullptr, facts.has_m ? a.m.data() : nullptr) !=
        QM_SUCCESS) {
        fputs("Fail to get points\n", f);
        return false;
    }
    return true;
}

// Expects the arrays exactly as read_shape_points filled them for the same facts. Heading and rows
// test the two flags in the same order, Z before measures, and must go on doing so or the columns
// would no longer match their titles.
void points_table(FILE* f, const ShapeFacts& facts, const ShapeArrays& a)
{
    // The dashes grow by 15 for each optional column: 63 characters for a plain shape, 78 with one
    // of Z or measures and 93 with both.
    const size_t width = 48 + (facts.has_z ? 15 : 0) + (facts.has_m ? 15 : 0) + 15;
    const std::string dashes(width, '-');
    fprintf(f, "%s\n", dashes.c_str());
    fputs("Point          X                Y               ", f);
    if (facts.has_z)
        fputs("Z              ", f);
    if (facts.has_m)
        fputs("M              ", f);
    fputs("2D Distance \n", f);
    fprintf(f, "%s\n", dashes.c_str());
    for (int32_t i = 0; i < facts.points; ++i) {
        const VX_POINT& pt = a.points[static_cast<size_t>(i)];
        fprintf(f, "%5u  %15.5f  %15.5f", static_cast<unsigned>(i + 1), pt.x, pt.y);
        if (facts.has_z)
            fprintf(f, "  %15.5f", a.z[static_cast<size_t>(i)]);
        if (facts.has_m)
            fprintf(f, "  %15.5f", a.m[static_cast<size_t>(i)]);
        // The first row has no point before it and leaves the column blank. The distance uses x
        // and y alone: (0, 0) followed by (3, 4) gives 5.000, whatever the Z values are. It is
        // taken between neighbours in the array, also where a new part of the shape begins.
        if (i > 0) {
            const VX_POINT& before = a.points[static_cast<size_t>(i - 1)];
            fprintf(f, "  %15.3f", std::sqrt((pt.x - before.x) * (pt.x - before.x) +
                                             (pt.y - before.y) * (pt.y - before.y)));
        }
        fputs("\n", f);
    }
}

// The filter holds its shape or its id in one shared member, and filter_type says which of the two
// is valid. Reading the shape pointer of an id filter would follow a number as an address, so a
// new filter type needs its own branch.
void filter_lines(FILE* f, const VX_FILTER& flt, const char* p)
{
    fprintf(f, "%sTable:        %s\n", p, flt.table);
    fprintf(f, "%sColumn:       %s\n", p, flt.column);
    fprintf(f, "%sSearchMethod: %s\n", p, search_method_name(flt.method));
    fprintf(f, "%sTruth:        Must%sPass\n", p, flt.truth != 0 ? " " : "NOT");
    const std::string d1 = deeper(p);
    if (flt.filter_type == VX_SHAPE_FILTER) {
        fprintf(f, "%sFilterType:   VX_SHAPE_FILTER\n", p);
        fprintf(f, "%sFilterShape:\n", d1.c_str());
        // The shape goes two levels below the filter: with an empty prefix its heading has two
        // spaces and its lines have four.
        VXS_list_shape(f, flt.filter.shape, deeper(d1.c_str()).c_str());
    } else if (flt.filter_type == VX_ID_FILTER) {
        fprintf(f, "%sFilterType:   VX_ID_FILTER\n", p);
        fprintf(f, "%sFilterID:     %ld\n", d1.c_str(), static_cast<long>(flt.filter.id));
        fprintf(f, "%sFilterTable:  %s\n", d1.c_str(), flt.id_table);
    }
    if (flt.method == SM_CBM) {
        fprintf(f, "%sCBM Object:   [", p);
        if (flt.pattern != nullptr) {
            // The pattern is shown as the decimal value of each byte, since it need not be
            // printable; a pattern of the characters A and B appears as [65,66]. Going through
            // unsigned char keeps bytes above 127 positive. A missing pattern gives empty
            // brackets.
            for (const char* c = flt.pattern; *c != '\0'; ++c)
                fprintf(f, "%s%d", c == flt.pattern ? "" : ",", static_cast<unsigned char>(*c));
        }
        fputs("]\n", f);
    }
}

// Prints the stored counters as they are; the ratios and percentages made from them belong to
// report_level. All eight group counts appear in one row, also when they are zero.
void grid_level_lines(FILE* f, const VX_GRID_STATS& g, const char* p)
{
    fprintf(f, "%sIndexRecords: %ld\n", p, static_cast<long>(g.indexRecords));
    fprintf(f, "%sFeatures:     %ld\n", p, static_cast<long>(g.features));
    fprintf(f, "%sMax FPG:      %ld\n", p, static_cast<long>(g.maxFPG));
    fprintf(f, "%sGrid Cells:   %ld\n", p, static_cast<long>(g.gridCells));
    fprintf(f, "%sFeasInside:   %ld\n", p, static_cast<long>(g.featuresInside1));
    fprintf(f, "%sGroupCounts:  %6d %6d %6d %6d %6d %6d %6d %6d\n", p, g.groupCounts[0],
            g.groupCounts[1], g.groupCounts[2], g.groupCounts[3], g.groupCounts[4], g.groupCounts[5],
            g.groupCounts[6], g.groupCounts[7]);
}

const char* const report_dashes = "-------------------------------------------------------------------";

// Keeps an empty level from dividing by zero: 0 records over 0 features is shown as 0.00 and not
// as NaN.
double ratio(double numerator, double denominator)
{
    return denominator != 0 ? numerator / denominator : 0.0;
}

// Derives its figures from one level's counters. With 300 index records, 100 features and 60 grid
// cells, the grids per feature are 3.00 and the features per grid 5.00. The grid size is handed in
// by the caller because the counters do not hold it.
void report_level(FILE* f, const VX_GRID_STATS& g, unsigned level, double grid_size, const char* p)
{
    fprintf(f, "%sLevel %1u,   Grid Size %0.*g\n", p, level, 15, grid_size);
    fprintf(f, "%s%s\n", p, report_dashes);
    fprintf(f, "%s%s %-7d\n", p, "Grid Records:          ", g.indexRecords);
    fprintf(f, "%s%s %-7d\n", p, "Feature Records:       ", g.features);
    fprintf(f, "%s%s %5.2f\n", p, "Grids/Feature Ratio:   ", ratio(g.indexRecords, g.features));
    fprintf(f, "%s%s %5.2f\n", p, "Avg. Features per Grid:",
            g.indexRecords != 0 ? ratio(g.indexRecords, g.gridCells) : 0.0);
    fprintf(f, "%s%s %-5d\n", p, "Max. Features per Grid:", g.maxFPG);
    // The label is passed as an argument and not placed in the format, so its percent sign is
    // printed as it stands and must not be doubled. The value is a share times 100: 25 features
    // inside one grid out of 100 give 25.00.
    fprintf(f, "%s%s %5.2f\n", p, "% of Features Wholly Inside 1 Grid:",
            ratio(g.featuresInside1, g.features) * 100);
    fprintf(f, "%s%s\n", p, report_dashes);
    fprintf(f, "%s%s\n", p, "              Spatial Index Record Count By Group                  ");
    fprintf(f, "%s%s\n", p, "Grids:      <=4    >4    >10    >25    >50    >100   >250   >500   ");
    fprintf(f, "%s%s\n", p, "---------- ------ ------ ------ ------ ------ ------ ------ ------ ");
    const int32_t* c = g.groupCounts;
    fprintf(f, "%sFeatures: %6d %6d %6d %6d %6d %6d %6d %6d \n", p, c[0], c[1], c[2], c[3], c[4], c[5],
            c[6], c[7]);
    // A level without features divides by 1, which gives 0% for zero counts instead of a division
    // by zero. The type is 64 bits wide because a count times 100 leaves the 32-bit range from
    // about 21.5 million features on.
    const int64_t total = g.features != 0 ? g.features : 1;
    int32_t pct[8];
    for (int i = 0; i < 8; ++i)
        pct[i] = static_cast<int32_t>(static_cast<int64_t>(c[i]) * 100 / total);
    // The percentages were cut to whole numbers, not rounded: 1 feature of 3 shows as 33%, and a
    // row of eight need not add up to 100.
    fprintf(f, "%s%% Total:  %6d%%%6d%%%6d%%%6d%%%6d%%%6d%%%6d%%%6d%% \n", p, pct[0], pct[1], pct[2],
            pct[3], pct[4], pct[5], pct[6], pct[7]);
    fprintf(f, "%s%s\n\n", p, report_dashes);
}

// Turns the flag word of the registration into readable lines. Texts go through quoted, so an
// empty owner shows as a pair of quotes and a long keyword is cut at the limit.
void registration_lines(FILE* f, const REGISTRATION& r, const char* p)
{
    fprintf(f, "%sDataBaseName:     %s\n", p, quoted(r.database_name).c_str());
    fprintf(f, "%sOwner:            %s\n", p, quoted(r.owner).c_str());
    fprintf(f, "%sTableName:        %s\n", p, quoted(r.table_name).c_str());
    fprintf(f, "%sRegistration ID:  %d\n", p, r.registration_id);
    fprintf(f, "%sRowIdColumn:      %s\n", p, quoted(r.rowid_column).c_str());
    // The lines about the row id type, the row lock and the lowest id appear only when bit 1 is
    // set. Flags of 3 give "ZYL Maintained" and "Not Enable"; 0x21 gives "User Maintained" and
    // "Enable".
    if ((r.object_flags & 1) != 0) {
        if ((r.object_flags & 2) != 0)
            fprintf(f, "%sRowIdType:        ZYL Maintained \n", p);
        else
            fprintf(f, "%sRowIdType:        User Maintained \n", p);
        if ((r.object_flags & 0x20) != 0)
            fprintf(f, "%sRow Lock:         Enable \n", p);
        else
            fprintf(f, "%sRow Lock:         Not Enable \n", p);
        fprintf(f, "%sMinimum_ID:       %d\n", p, r.minimum_id);
    }
    // Layer and multiversion are independent bits. The view name counts only together with the
    // multiversion bit: flags of 12 with a view name list "Layer, Multiversion Table, IMV View",
    // while flags of 4 with the same name list just "Layer".
    const bool layer = (r.object_flags & 4) != 0;
    const bool multiversion = (r.object_flags & 8) != 0;
    const bool view = r.imv_view_name[0] != '\0';
    fprintf(f, "%sDependent_Obj:    ", p);
    if (!layer && !multiversion) {
        fputs("None\n", f);
    } else {
        std::string dependents;
        if (layer)
            dependents = "Layer";
        if (multiversion)
            join(dependents, view ? "Multiversion Table, IMV View" : "Multiversion Table");
        fprintf(f, "%s\n", dependents.c_str());
    }
    if (multiversion && view)
        fprintf(f, "%sIMVViewName:      %s\n", p, quoted(r.imv_view_name).c_str());
    fprintf(f, "%sRegistrationDate: %s\n", p, date_text(r.registration_date).c_str());
    fprintf(f, "%sPrivileges:       %s\n", p, privileges_text(r.privileges).c_str());
    fprintf(f, "%sConfigKeyword:    %s\n", p, quoted(r.config_keyword).c_str());
}

// The lineage is a packed run of variable-length numbers: first the number of bytes that follow,
// then the state ids. The ids are decoded one at a time while printing, and the pointer in the
// state is left where it was.
void lineage_line(FILE* f, const STATE& s, const char* p)
{
    if (s.lineage == nullptr) {
        fprintf(f, "%sLineage:        <null>\n", p);
        return;
    }
    fprintf(f, "%sLineage:        ", p);
    const unsigned char* pos = s.lineage;
    int32_t bytes = 0;
    // No end is known yet, so the size field gets the five bytes that next_varlong can use at
    // most. A size that is malformed or not above zero leaves the line empty after its label.
    if (next_varlong(pos, pos + 5, bytes) && bytes > 0) {
        const unsigned char* end = pos + bytes;
        int32_t id = 0;
        // Two limits apply, and the tighter one ends the list: the number of ids the record
        // announces and the bytes the buffer announces. With a lineage_length of 3 but bytes for
        // two ids, two are printed. The buffer must really hold the announced bytes, since its
        // capacity is not known here.
        for (int32_t i = 0; i < s.lineage_length && next_varlong(pos, end, id); ++i)
            fprintf(f, "%s%d", i == 0 ? "" : ", ", id);
    }
    fputs("\n", f);
}

// A closing time of 0 marks a state that is still open; the status line and the presence of the
// ClosingTime line both follow from it, so they cannot contradict each other.
void state_lines(FILE* f, const STATE& s, const char* p)
{
    const bool closed = s.closing_time != 0;
    fprintf(f, "%sState ID:       %d\n", p, s.state_id);
    fprintf(f, "%sOwner:          %s\n", p, s.owner);
    fprintf(f, "%sStatus:         %s\n", p, closed ? "Closed" : "Open");
    fprintf(f, "%sCreationTime:   %s\n", p, date_text(s.creation_time).c_str());
    if (closed)
        fprintf(f, "%sClosingTime:    %s\n", p, date_text(s.closing_time).c_str());
    fprintf(f, "%sLineageLength:  %d\n", p, s.lineage_length);
    lineage_line(f, s, p);
}

// The public bit is tested first and wins when both are set: a status of 3 prints Public, 2 prints
// Protected, and a value with neither bit prints Private.
void version_lines(FILE* f, const VERSION& v, const char* p)
{
    const char* status = (v.status & 1) != 0 ? "Public" : (v.status & 2) != 0 ? "Protected" : "Private";
    fprintf(f, "%sName:           %s\n", p, v.name);
    fprintf(f, "%sOwner:          %s\n", p, v.owner);
    fprintf(f, "%sVersion ID:     %d\n", p, v.version_id);
    fprintf(f, "%sStatus:         %s\n", p, status);
    fprintf(f, "%sState ID:       %d\n", p, v.state_id);
    fprintf(f, "%sDescription:    %s\n", p, v.description);
    fprintf(f, "%sParent Name:    %s\n", p, v.parent_name);
    fprintf(f, "%sParent Owner:   %s\n", p, v.parent_owner);
    fprintf(f, "%sParent Version ID:%d\n", p, v.parent_version_id);
    fprintf(f, "%sCreation Time:  %s\n", p, date_text(v.creation_time).c_str());
}

// Nested lines are indented by printing the prefix twice and not through deeper, so with an empty
// prefix they start in the same column as the index name.
void index_def_lines(FILE* f, const VX_INDEX_DEF& x, const char* p)
{
    // A negative count is taken as zero, so both lists come out empty. The names and the ascending
    // flags are parallel arrays of this length, and either of them may be missing without hiding
    // the other.
    const int32_t columns = x.num_columns > 0 ? x.num_columns : 0;
    fprintf(f, "%sINDEX :%s\n", p, x.index_name);
    fprintf(f, "%s%sColumns : ", p, p);
    print_names(f, x.column_names, columns, ",");
    fputs("\n", f);
    fprintf(f, "%s%sUnique: %s\n", p, p, x.unique != 0 ? "TRUE" : "FALSE");
    fprintf(f, "%s%sAscending: ", p, p);
    if (x.ascending != nullptr) {
        for (int32_t i = 0; i < columns; ++i)
            fprintf(f, "%s%s", i == 0 ? "" : ",", x.ascending[i] != 0 ? "TRUE" : "FALSE");
    }
    fputs("\n", f);
}

// Prints the fixed fields first and then one block per property. The empty line after the property
// count belongs to the heading and appears also for a locator that has no properties.
void locator_lines(FILE* f, const VX_LOCATORINFO& l, const char* p)
{
    fprintf(f, "%sLocator ID:        %d\n", p, l.locator_id);
    fprintf(f, "%sName:              %s\n", p, quoted(l.name).c_str());
    fprintf(f, "%sOwner:             %s\n", p, quoted(l.owner).c_str());
    fprintf(f, "%sCategory           %s\n", p, quoted(l.category).c_str());
    fprintf(f, "%stype:              %s\n", p, locator_type_name(l.type));
    fprintf(f, "%sDescription:       %s\n", p, quoted(l.description).c_str());
    fprintf(f, "%snum_properties:    %d\n\n", p, l.num_properties);
    // Properties and values are parallel arrays: entry i of one belongs to entry i of the other.
    // Unless both are present no pair can be shown, and the dump ends after the count.
    if (l.properties == nullptr || l.values == nullptr)
        return;
    for (int32_t i = 0; i < l.num_properties; ++i) {
        fprintf(f, "%sProperties:        %s\n", p, quoted(l.properties[i]).c_str());
        fprintf(f, "%sValues:            %s\n\n", p, quoted(l.values[i]).c_str());
    }
}

/* Dumps count records with one line printer, an empty line between two records when asked. */
template <typename Record, typename Lines>
void each(FILE* f, const Record* records, int32_t count, const char* prefix, bool separated, Lines lines)
{
    // The list dumps built on this routine get their null tests here, so their line printers may
    // take the stream and the record as given. A count of zero or less prints nothing.
    if (f == nullptr || records == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        // The empty line goes before every record except the first, so a list does not end with
        // one. The line printers receive a prefix that is not null and may pass it straight to %s.
        if (separated && i > 0)
            fputs("\n", f);
        lines(f, records[i], base(prefix));
    }
}

}  // namespace

/* ---------------------------------------------------------------------------------------------
 * Text routines
 * ------------------------------------------------------------------------------------------- */

extern "C" {

// Writes nothing when out is null and just returns the width, so a caller can ask for the size
// first and then supply width + 1 bytes. For a tab and two spaces with an extra of 2 the width is
// 12 and the buffer needs 13.
ZYLSHARED_API int32_t VXS_list_indent(const char* prefix, char* out, int32_t extra)
{
    int32_t width = prefix_width(prefix) + extra;
    // extra may be negative to move outwards; the result stops at zero, which also keeps the size
    // given to memset from wrapping to a huge value.
    if (width < 0)
        width = 0;
    if (out != nullptr) {
        std::memset(out, ' ', static_cast<size_t>(width));
        out[width] = '\0';
    }
    return width;
}

// The result lives in one buffer per thread and is overwritten by the next call on that thread.
// Two calls among the arguments of one fprintf would both show the same text, so copy the first
// result before asking for a second.
ZYLSHARED_API const char* VXS_list_quote(const char* text)
{
    // The limit is followed by six more bytes: two quotes, three dots and the terminator. That is
    // the longest text quoted can build, so the copy below needs no check of its own.
    static thread_local char area[VXS_LIST_QUOTE_LIMIT + 6];
    const std::string q = quoted(text);
    std::memcpy(area, q.c_str(), q.size() + 1);
    return area;
}

// Returns -65 for a missing pointer and -66 for a size below 1. A date that cannot be shown is no
// error: the result is 0 with an empty text, so callers that care must look at out[0].
ZYLSHARED_API int32_t VXS_list_date(time_t value, char* out, int32_t size, const char* pattern)
{
    if (out == nullptr || pattern == nullptr)
        return -65;
    if (size < 1)
        return -66;
    out[0] = '\0';
    struct tm local {};
    if (VXS_localtime(&value, &local) == nullptr)
        return 0;
    // strftime returns 0 when the text and its terminator do not fit, and the buffer contents are
    // then undefined. Clearing the first byte makes that case an empty text instead of a fragment.
    if (strftime(out, static_cast<size_t>(size), pattern, &local) == 0)
        out[0] = '\0';
    return 0;
}

// The buffer must have VXS_LIST_PRIVILEGES_SIZE bytes. Bits without a name here are passed over
// without notice: 6 gives "SELECT, UPDATE", while 1 alone gives "<None>".
ZYLSHARED_API int32_t VXS_list_privileges(int32_t privileges, char* out)
{
    if (out == nullptr)
        return -65;
    static const struct {
        int32_t bit;
        const char* name;
    } names[] = {{2, "SELECT"}, {4, "UPDATE"}, {8, "INSERT"}, {0x10, "DELETE"}};
    std::string text;
    for (const auto& n : names)
        if ((privileges & n.bit) != 0)
            join(text, n.name);
    if (text.empty())
        text = "<None>";
    snprintf(out, VXS_LIST_PRIVILEGES_SIZE, "%s", text.c_str());
    return 0;
}

// Lists every storage bit that is set, in the fixed order of the tests and not in that of the bit
// values. 0x9000000 gives "Spatial, ZYL_Binary", and a word with none of these bits gives
// "Unknown". The buffer needs VXS_LIST_STORAGE_TYPE_SIZE bytes.
ZYLSHARED_API int32_t VXS_list_storage_type(uint32_t eflags, char* out)
{
    if (out == nullptr)
        return -65;
    constexpr uint32_t spatial = 0x8000000, binary = 0x1000000, lob = 0x10000000,
                       normalized = 0x800000, wkb = 0x2000000, sql = 0x4000000;
    std::string text;
    if ((eflags & spatial) != 0)
        join(text, "Spatial");
    if ((eflags & binary) != 0)
        join(text, "ZYL_Binary");
    if ((eflags & lob) != 0)
        join(text, "ZYL_LOB");
    if ((eflags & normalized) != 0)
        join(text, "Normalized");
    if ((eflags & wkb) != 0)
        join(text, "WKB");
    // The name of this bit depends on the spatial bit: 0x4000000 alone is "SQL", but 0xC000000 is
    // "Spatial, SQL_External".
    if ((eflags & sql) != 0)
        join(text, (eflags & spatial) != 0 ? "SQL_External" : "SQL");
    if (text.empty())
        text = "Unknown";
    snprintf(out, VXS_LIST_STORAGE_TYPE_SIZE, "%s", text.c_str());
    return 0;
}

// The multi-part types are the single ones plus 0x100. The match is exact, so callers have to
// remove other marks from the value first. Names are padded with spaces to 12 characters, except
// MultiSimpleLine, which has 15, so a comparison must allow for the padding.
ZYLSHARED_API const char* VXS_list_entity_name(int32_t entity)
{
    switch (entity) {
    case 0: return "Nil         ";
    case 1: return "Point       ";
    case 2: return "Line        ";
    case 4: return "Simple Line ";
    case 8: return "Area        ";
    case 0x101: return "Multi Point ";
    case 0x102: return "MultiLine   ";
    case 0x104: return "MultiSimpleLine";
    case 0x108: return "Multi Area  ";
    default: return "Unknown Type";
    }
}

}  // extern "C"

namespace {

// One letter and the flag bit it stands for. The table serves both directions, so a pair added to
// it is at once written by VXS_decode_eflags and understood by VXS_encode_eflags. The letters must
// stay distinct, because the search takes the first match; upper and lower case count as
// different.
struct EflagLetter {
    char letter;
    uint32_t bit;
};

/* In the order VXS_decode_eflags writes them. */
constexpr EflagLetter eflag_letters[] = {{'n', 0x1},      {'p', 0x2},      {'s', 0x4},     {'l', 0x8},
                                         {'a', 0x10},     {'A', 0x200000}, {'c', 0x400000}, {'3', 0x10000},
                                         {'+', 0x40000},  {'M', 0x80000}};

}  // namespace

extern "C" {

// Needs room for one letter per table entry and the terminator, 11 bytes with the ten entries
// here. 0x10003 becomes "np3". Bits without a letter, such as those of the storage types, are left
// out silently.
ZYLSHARED_API int32_t VXS_decode_eflags(uint32_t eflags, char* out)
{
    if (out == nullptr)
        return -65;
    char* next = out;
    for (const EflagLetter& e : eflag_letters)
        if ((eflags & e.bit) != 0)
            *next++ = e.letter;
    *next = '\0';
    return 0;
}

// Reads the letters in any order and lets repeated ones pass, since setting a bit twice changes
// nothing: "3pn" and "np3" both give 0x10003. An unknown letter returns -66, and *result then
// keeps its old value, because the word is collected in a local variable and stored at the end.
ZYLSHARED_API int32_t VXS_encode_eflags(const char* letters, uint32_t* result)
{
    if (letters == nullptr || result == nullptr)
        return -65;
    uint32_t word = 0;
    for (const char* c = letters; *c != '\0'; ++c) {
        const EflagLetter* found = std::find_if(std::begin(eflag_letters), std::end(eflag_letters),
                                                [c](const EflagLetter& e) { return e.letter == *c; });
        // The letter N is understood here though it is not in the table. It sets 0x800000, the bit
        // VXS_list_storage_type calls Normalized, so it is lost when a word goes through
        // VXS_decode_eflags and back.
        if (found != std::end(eflag_letters))
            word |= found->bit;
        else if (*c == 'N')
            word |= 0x800000;
        else
            return -66;
    }
    *result = word;
    return 0;
}

// Builds the parameter text of a spatial index, either with names for the values or as a plain
// list. Which of the three numbers are used depends on the kind: the grid kind reads up to three,
// the hybrid kind two, the fixed kind one, and the others none. out needs
// VXS_LIST_SPATIAL_INDEX_SIZE bytes.
ZYLSHARED_API int32_t VXS_decode_spatial_index_parameters(int32_t kind, double p1, double p2, double p3,
                                                          int32_t named, char* out)
{
    if (out == nullptr)
        return -65;
    constexpr size_t size = VXS_LIST_SPATIAL_INDEX_SIZE;
    switch (kind) {
    case SPIDX_DBTUNE:
        snprintf(out, size, "SPIDX_DBTUNE");
        break;
    case SPIDX_GRID: {
        std::string text;
        char part[48];
        if (named != 0) {
            // A named text stops at the first value that is not above 0.
            text = "SPIDX_GRID";
            // The tests are nested so that a later size appears only behind all earlier ones: 100,
            // 0, 50 gives "SPIDX_GRID,GRID0=100" and the 50 is dropped.
            if (p1 > 0) {
                snprintf(part, sizeof part, ",GRID0=%*.*g", 1, 15, p1);
                text += part;
                if (p2 > 0) {
                    snprintf(part, sizeof part, ",GRID1=%*.*g", 1, 15, p2);
                    text += part;
                    if (p3 > 0) {
                        snprintf(part, sizeof part, ",GRID2=%*.*g", 1, 15, p3);
                        text += part;
                    }
                }
            }
        } else {
            // Without names the first size is written whatever its value, even 0. The width of 1
            // adds no padding, and 15 significant digits print 0.1 as 0.1 without the noise of its
            // binary form.
            snprintf(part, sizeof part, "SPIDX_GRID,%*.*g", 1, 15, p1);
            text = part;
            // The second and third size are tested separately here, unlike in the named form: 100,
            // 0, 50 gives "SPIDX_GRID,100,50".
            for (double p : {p2, p3}) {
                if (p > 0) {
                    snprintf(part, sizeof part, ",%*.*g", 1, 15, p);
                    text += part;
                }
            }
        }
        snprintf(out, size, "%s", text.c_str());
        break;
    }
    case SPIDX_HYBRID:
        if (named != 0)
            snprintf(out, size, "SPIDX_HYBRID,SDO_LEVEL=%*.*g,SDO_NUMTILES=%*.*g", 1, 15, p1, 1, 15, p2);
        else
            snprintf(out, size, "SPIDX_HYBRID,%*.*g,%*.*g", 1, 15, p1, 1, 15, p2);
        break;
    case SPIDX_FIXED:
        if (named != 0)
            snprintf(out, size, "SPIDX_FIXED,SDO_LEVEL=%*.*g", 1, 15, p1);
        else
            snprintf(out, size, "SPIDX_FIXED,%*.*g", 1, 15, p1);
        break;
    case SPIDX_RTREE:
        snprintf(out, size, "SPIDX_RTREE");
        break;
    case SPIDX_NONE:
        snprintf(out, size, "SPIDX_NONE");
        break;
    default:
        // An unknown kind still fills the buffer and returns 0, so the return code tells nothing
        // about the kind; it reports a missing buffer alone.
        snprintf(out, size, "SPIDX_UNKNOWN");
        break;
    }
    return 0;
}

ZYLSHARED_API void VXS_list_buffer_hex(FILE* stream, const void* bytes, int32_t length, int32_t limit,
                                       const char* prefix)
{
    if (stream == nullptr)
        return;
    const char* p = base(prefix);
    // The number of bytes shown is the smaller of length and limit, and not below zero. The info
    // line prints the original length next to it: 30 bytes with a limit of 25 show as [25/30].
    const int32_t shown = std::max(0, std::min(length, limit));
    fprintf(stream, "%sBufferInfo:\t[%ld/%ld]\n", p, static_cast<long>(shown), static_cast<long>(length));
    if (bytes == nullptr) {
        fprintf(stream, "%sBufferInHex:\t<null>\n", p);
        return;
    }
    fprintf(stream, "%sBufferInHex:\t\"", p);
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (int32_t i = 0; i < shown; ++i)
        fprintf(stream, "%2.2X", b[i]);
    // The dots appear only when something was left out. A negative length shows no bytes and no
    // dots, because zero is not below it.
    fputs(shown < length ? "...\"\n" : "\"\n", stream);
}

// The text needs no terminator: each print gives the number of characters as a precision, which
// bounds how far the text is read. A zero byte inside the text still ends it early.
ZYLSHARED_API void VXS_list_buffer_text(FILE* stream, const char* text, int32_t length, int32_t limit,
                                        const char* prefix)
{
    if (stream == nullptr)
        return;
    const char* p = base(prefix);
    const int32_t shown = std::max(0, std::min(length, limit));
    fprintf(stream, "%sBufferInfo:\t[%ld/%ld]\n", p, static_cast<long>(shown), static_cast<long>(length));
    // A cut text is also padded to the shown width, so the dots stay in one column: "abc" with a
    // length of 10 and a limit of 5 prints as abc, two spaces and the dots. A text within the
    // limit is printed without padding.
    if (text == nullptr)
        fprintf(stream, "%sBufferText:\t<null>\n", p);
    else if (limit < length)
        fprintf(stream, "%sBufferText:\t\"%-*.*s...\"\n", p, shown, shown, text);
    else
        fprintf(stream, "%sBufferText:\t\"%.*s\"\n", p, std::max(0, length), text);
}

ZYLSHARED_API void VXS_list_envelope(FILE* stream, const VX_ENVELOPE* envelope, const char* prefix)
{
    if (stream == nullptr || envelope == nullptr)
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sMinX:%16.5lf, MaxX:%16.5lf\n", p, envelope->minx, envelope->maxx);
    fprintf(stream, "%sMinY:%16.5lf, MaxY:%16.5lf\n", p, envelope->miny, envelope->maxy);
}

// The axis name is placed behind both labels, so "Z" gives MinZ and MaxZ in the layout of the
// envelope lines. A null name leaves plain Min and Max.
ZYLSHARED_API void VXS_list_range(FILE* stream, double minimum, double maximum, const char* axis,
                                  const char* prefix)
{
    if (stream == nullptr)
        return;
    const char* a = base(axis);
    fprintf(stream, "%sMin%s:%16.5lf, Max%s:%16.5lf\n", base(prefix), a, minimum, a, maximum);
}

/* ---------------------------------------------------------------------------------------------
 * Record dumps
 * ------------------------------------------------------------------------------------------- */

ZYLSHARED_API void VXS_list_layers(FILE* stream, const LAYER* layers, int32_t count, const char* prefix)
{
    each(stream, layers, count, prefix, false, layer_lines);
}

// Prints the three groups of values first and then the identifiers. No single failure ends the
// dump: each part falls back to <None>, 0 or an empty text, so the reader finds the same lines for
// every reference.
ZYLSHARED_API void VXS_list_coordref(FILE* stream, const COORDREF* coordref, const char* prefix)
{
    if (stream == nullptr || coordref == nullptr)
        return;
    const char* p = base(prefix);
    coordref_xy(stream, coordref, p);
    coordref_z(stream, coordref, p);
    coordref_m(stream, coordref, p);
    int32_t id = 0;
    // The id is set back to 0 after a failure, so that a value the library may have left behind is
    // not taken for a real one. The spatial reference id below is handled alike.
    if (QmCoordRefGetId(coordref, &id) != QM_SUCCESS)
        id = 0;
    fprintf(stream, "%sCoordinate System ID:  %ld\n", p, static_cast<long>(id));
    fprintf(stream, "%sCoordinate System:     \"%s\"\n", p, coordsys_text(coordref).c_str());
    int32_t srid = 0;
    if (QmCoordRefGetSrId(coordref, &srid) != QM_SUCCESS)
        srid = 0;
    fprintf(stream, "%sSpatial Reference ID:  %ld\n", p, static_cast<long>(srid));
}

ZYLSHARED_API void VXS_list_column_defs(FILE* stream, int16_t count, const VX_COLUMN_DEF* columns,
                                        const char* prefix)
{
    if (stream == nullptr || columns == nullptr || count <= 0)
        return;
    const char* p = base(prefix);
    const char* dashes = "-------------------------------- ----------- ----- ---- -------- -----";
    fprintf(stream, "%s%s\n", p, "Name                                 Type    Width nDec  NULL?   RowID");
    fprintf(stream, "%s%s\n", p, dashes);
    // The rows go through VXS_list_column_def, which can also be called for a single column; the
    // widths in its format have to agree with the heading and the dashes printed here.
    for (int16_t i = 0; i < count; ++i)
        VXS_list_column_def(stream, &columns[i], p);
    fprintf(stream, "%s%s\n", p, dashes);
}

ZYLSHARED_API void VXS_list_column_def(FILE* stream, const VX_COLUMN_DEF* column, const char* prefix)
{
    if (stream == nullptr || column == nullptr)
        return;
    // Code 3 leaves the field blank and any code other than 1, 2 or 3 shows a question mark, so an
    // unexpected value stays visible in the table.
    const char* row_id = column->row_id_type == 1   ? "ZYL "
                         : column->row_id_type == 2 ? "USER"
                         : column->row_id_type == 3 ? "    "
                                                    : " ? ";
    fprintf(stream, "%s%-32s %-11s%6ld%4d  %8s  %s\n", base(prefix), column->column_name,
            column_type_name(column->zyl_type), static_cast<long>(column->size), column->decimal_digits,
            column->nulls_allowed != 0 ? "NULL" : "NOT NULL", row_id);
}

ZYLSHARED_API void VXS_list_input_descs(FILE* stream, int16_t count, const VX_INPUT_DESC* descriptions,
                                        const char* prefix)
{
    if (stream == nullptr || descriptions == nullptr || count <= 0)
        return;
    const char* p = base(prefix);
    const char* dashes = "----------- ----- ";
    fprintf(stream, "%s%s\n", p, "   Type    Width ");
    fprintf(stream, "%s%s\n", p, dashes);
    for (int16_t i = 0; i < count; ++i)
        fprintf(stream, "%s %-11s%6ld  \n", p, column_type_name(descriptions[i].zyl_type),
                static_cast<long>(descriptions[i].size));
    fprintf(stream, "%s%s\n", p, dashes);
}

ZYLSHARED_API void VXS_list_release(FILE* stream, const VX_RELEASE* release, const char* prefix)
{
    if (stream == nullptr || release == nullptr)
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sRelease_Ver:  %d.%d.%d\t%d\n", p, release->major, release->minor, release->bug,
            release->release);
    // The description is measured inside its own field and copied before it is quoted. quoted by
    // itself may look as far as its own limit, which would run past the end of the record if the
    // field had no terminator.
    const std::string desc(release->desc, strnlen(release->desc, sizeof release->desc));
    fprintf(stream, "%sDescription:  %s\n", p, quoted(desc.c_str()).c_str());
}

ZYLSHARED_API void VXS_list_compressed_feature(FILE* stream, const FEATURE_STRUCT* shape,
                                               const char* prefix)
{
    if (stream == nullptr || shape == nullptr)
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sFeature ID:     %ld\n", p, static_cast<long>(shape->fid));
    fprintf(stream, "%sNumOfPts:       %ld\n", p, static_cast<long>(shape->numofpts));
    fprintf(stream, "%sEntity:         %s\n", p, VXS_list_entity_name(entity_type(shape)));
    fprintf(stream, "%sBuffer:\n", p);
    // Never show more than the buffer holds, whatever its leading length claims.
    const int32_t size = std::min(std::max(VXS_get_compressed_buffer_size(shape), 0),
                                  std::max(shape->data_capacity, 0));
    // At most 25 bytes are shown, and a shape without a buffer prints <null> there. The info line
    // gives the bounded size, not the length claimed inside the buffer.
    VXS_list_buffer_hex(stream, shape->data, size, 25, deeper(p).c_str());
    // The annotation pointer is followed only after this test has confirmed that there is one. Its
    // text is bounded by its field in the same way as the description of a release.
    if (VXS_comp_feature_has_anno(shape) != 0) {
        const std::string text(shape->anno->text, strnlen(shape->anno->text, VX_ANNO_TEXT_SIZE));
        fprintf(stream, "%sAnno Text:      %s\n", p, quoted(text.c_str()).c_str());
    }
}

ZYLSHARED_API void VXS_list_shape(FILE* stream, const FEATURE_STRUCT* shape, const char* prefix)
{
    if (stream == nullptr || shape == nullptr)
        return;
    // The copy is shallow: its points and other arrays are still those of the caller, so nothing
    // in this routine may release or change them. A shape that cannot be marked live is skipped
    // without a message.
    FEATURE_STRUCT copy = *shape;
    if (QmsShapeSetActive(&copy) != QM_SUCCESS)
        return;
    ShapeFacts facts;
    // The order of the steps matters: the facts come first because the lines, the arrays and the
    // table below all rely on them. A failure in a later step leaves the lines printed so far and
    // ends the dump with a message.
    if (!read_shape_facts(stream, &copy, facts))
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sFeature Number:        %ld\n", p, static_cast<long>(copy.fid));
    fprintf(stream, "%sFeature Entity Type:   %s\n", p, VXS_list_entity_name(entity_type(&copy)));
    fprintf(stream, "%sNumber of Points:      %ld\n", p, static_cast<long>(facts.points));
    fprintf(stream, "%sFeature Envelope:\n", p);
    VXS_list_envelope(stream, &facts.extent, deeper(p).c_str());
    if (!shape_measures(stream, &copy, facts, p))
        return;
    ShapeArrays arrays;
    // The arrays are read after the summary lines, so a shape too large for memory still shows its
    // number, type, envelope and ranges before the message about the failed allocation.
    if (!read_shape_points(stream, &copy, facts, arrays))
        return;
    points_table(stream, facts, arrays);
    fputs("\n", stream);
}

ZYLSHARED_API void VXS_list_sql_construct(FILE* stream, const VX_SQL_CONSTRUCT* construct,
                                          const char* prefix)
{
    if (stream == nullptr || construct == nullptr)
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sSQL_Construct: [%d]\n", p, construct->num_tables);
    fprintf(stream, "%sTables:        ", p);
    // The count is printed above even when the array of names is missing, in which case this line
    // stays empty behind its label.
    print_names(stream, construct->tables, construct->num_tables, ", ");
    fputs("\n", stream);
    fprintf(stream, "%sWhereClause:   %s\n", p, quoted(construct->where).c_str());
}

ZYLSHARED_API void VXS_list_filters(FILE* stream, const VX_FILTER* filters, int32_t count,
                                    const char* prefix)
{
    each(stream, filters, count, prefix, false, filter_lines);
}

ZYLSHARED_API void VXS_list_query_info(FILE* stream, const VX_QUERYINFO* query_info, const char* prefix)
{
    if (stream == nullptr || query_info == nullptr)
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sNum Columns:   %d\n", p, query_info->num_columns);
    fprintf(stream, "%sColumns:       ", p);
    print_names(stream, query_info->columns, query_info->num_columns, ", ");
    fputs("\n", stream);
    // The construct is printed with the prefix of the query itself, so its lines line up with the
    // others. Without a construct its lines are missing altogether.
    VXS_list_sql_construct(stream, query_info->construct, p);
    fprintf(stream, "%sQuery Type:    %d\n", p, query_info->query_type);
    fprintf(stream, "%sByClause: %s\n", p, quoted(query_info->by_clause).c_str());
    fprintf(stream, "%sNum Hints:     %d\n", p, query_info->num_hints);
    fprintf(stream, "%sHints:         ", p);
    print_names(stream, query_info->hints, query_info->num_hints, ", ");
    fputs("\n", stream);
    fprintf(stream, "%sLogfile:       %s\n", p, quoted(query_info->logfile).c_str());
}

ZYLSHARED_API void VXS_list_spatial_index_stats(FILE* stream, const VX_SI_STATS* stats, const char* prefix)
{
    if (stream == nullptr || stats == nullptr)
        return;
    const char* p = base(prefix);
    const std::string d = deeper(p);
    fprintf(stream, "%sTable:        %s\n", p, stats->table);
    fprintf(stream, "%sColumn:       %s\n", p, stats->column);
    fprintf(stream, "%snSpIdxGrids:  %ld\n", p, static_cast<long>(stats->nGrids));
    // All levels are printed, also those beyond nGrids, in the same way as xdr_S_INDEX_STATS
    // carries three grid records whatever that count says. Levels are numbered from 1 for the
    // reader and from 0 in the array.
    for (unsigned level = 0; level < VX_SI_STATS_GRIDS; ++level) {
        fprintf(stream, "%sLevel:        %1u\n", p, level + 1);
        grid_level_lines(stream, stats->grids[level], d.c_str());
    }
}

ZYLSHARED_API void VXS_list_spatial_index_report(FILE* stream, const VX_SI_STATS* stats, double grid1,
                                                 double grid2, double grid3, const char* prefix)
{
    if (stream == nullptr || stats == nullptr)
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sTable:        %s\n", p, stats->table);
    fprintf(stream, "%sColumn:       %s\n", p, stats->column);
    fprintf(stream, "%snSpIdxGrids:  %ld\n", p, static_cast<long>(stats->nGrids));
    // The sizes must be given in the order of the levels, since their position is what ties a size
    // to its counters in the statistics.
    const double sizes[VX_SI_STATS_GRIDS] = {grid1, grid2, grid3};
    for (unsigned level = 0; level < VX_SI_STATS_GRIDS; ++level) {
        // A size of 0 means that the level is not in use, and its block is skipped. The numbers of
        // the others do not move up: sizes 100, 0 and 50 print Level 1 and Level 3.
        if (sizes[level] != 0)
            report_level(stream, stats->grids[level], level + 1, sizes[level], p);
    }
}

ZYLSHARED_API void VXS_list_layer_stats(FILE* stream, const VX_LAYER_STATS* stats, const char* prefix)
{
    if (stream == nullptr || stats == nullptr)
        return;
    const char* p = base(prefix);
    // The counters are printed as stored, with nothing added up here; the total is a field of its
    // own in the record and is not checked against the counts by type.
    const VX_LAYER_STATS& s = *stats;
    fprintf(stream, "%sLayer ID:           %d\n", p, s.layer_id);
    fprintf(stream, "%s# NILs:             %d\n", p, s.NILs);
    fprintf(stream, "%s# Points:           %d\n", p, s.POINTs);
    fprintf(stream, "%s# MultiPoints:      %d\n", p, s.MultiPOINTs);
    fprintf(stream, "%s# Lines:            %d\n", p, s.LINEs);
    fprintf(stream, "%s# MultiLines:       %d\n", p, s.MultiLINEs);
    fprintf(stream, "%s# SimpleLines:      %d\n", p, s.SIMPLE_LINEs);
    fprintf(stream, "%s# MultiSimpleLines: %d\n", p, s.MultiSIMPLE_LINEs);
    fprintf(stream, "%s# Areas:            %d\n", p, s.AREAs);
    fprintf(stream, "%s# MultiAreas:       %d\n", p, s.MultiAREAs);
    fprintf(stream, "%s# Total Features:   %d\n", p, s.TotalFeatures);
    fprintf(stream, "%sLast Modified:      %s\n", p, date_text(s.lastModified).c_str());
    fprintf(stream, "%sMin FID:            %d\n", p, s.minFid);
    fprintf(stream, "%sMax FID:            %d\n", p, s.maxFid);
    fprintf(stream, "%sMin Points:         %d\n", p, s.minPoints);
    fprintf(stream, "%sMax Points:         %d\n", p, s.maxPoints);
    fprintf(stream, "%sMin Area:           %15.5f\n", p, s.minArea);
    fprintf(stream, "%sMax Area:           %15.5f\n", p, s.maxArea);
    fprintf(stream, "%sMin Length:         %15.5f\n", p, s.minLength);
    fprintf(stream, "%sMax Length:         %15.5f\n", p, s.maxLength);
    fprintf(stream, "%sAvg. Points:        %15.5f\n", p, s.averagePoints);
    fprintf(stream, "%sAvg. Area:          %15.5f\n", p, s.averageArea);
    fprintf(stream, "%sAvg. Length:        %15.5f\n", p, s.averageLength);
    fprintf(stream, "%sLayer Envelope:\n", p);
    VXS_list_envelope(stream, &s.bounds, deeper(p).c_str());
}

ZYLSHARED_API void VXS_list_layer_locks(FILE* stream, const VX_LAYER_LOCKS* locks, int32_t count,
                                        const char* prefix)
{
    // The printer is a lambda without captures that takes the stream, the record and a prefix that
    // is not null. The lock type is printed as its number, and the locked area follows one level
    // deeper.
    each(stream, locks, count, prefix, false, [](FILE* f, const VX_LAYER_LOCKS& l, const char* p) {
        fprintf(f, "%sUser Name:  %s\n", p, l.username);
        fprintf(f, "%sLock Type:  %ld\n", p, static_cast<long>(l.lock_type));
        fprintf(f, "%sLock Envelope:\n", p);
        VXS_list_envelope(f, &l.bounds, deeper(p).c_str());
    });
}

ZYLSHARED_API void VXS_list_table_locks(FILE* stream, const VX_TABLE_LOCK* locks, int32_t count,
                                        const char* prefix)
{
    each(stream, locks, count, prefix, false, [](FILE* f, const VX_TABLE_LOCK& l, const char* p) {
        fprintf(f, "%sUser Name:  %s\n", p, l.username);
        fprintf(f, "%sLock Type:  %ld\n", p, static_cast<long>(l.lock_type));
    });
}

ZYLSHARED_API void VXS_list_version_locks(FILE* stream, const VX_VERSION_LOCK* locks, int32_t count,
                                          const char* prefix)
{
    each(stream, locks, count, prefix, false, [](FILE* f, const VX_VERSION_LOCK& l, const char* p) {
        fprintf(f, "%sUser Name:  %s\n", p, l.username);
        fprintf(f, "%sLock Mode:  %ld\n", p, static_cast<long>(l.lock_type));
    });
}

ZYLSHARED_API void VXS_list_object_locks(FILE* stream, const VX_OBJECTLOCKINFO* locks, int32_t count,
                                         const char* prefix)
{
    each(stream, locks, count, prefix, false, [](FILE* f, const VX_OBJECTLOCKINFO& l, const char* p) {
        // The number is printed behind the name, so an application that falls under Other can
        // still be identified.
        const char* application = l.application == 1      ? "User"
                                  : l.application == 999  ? "Quellix Internal"
                                  : l.application == 1001 ? "Quorabase"
                                                          : "Other";
        fprintf(f, "%sServer pid:    %ld\n", p, static_cast<long>(l.pid));
        fprintf(f, "%sOwner:         %s\n", p, l.owner);
        fprintf(f, "%sObject Id:     %ld\n", p, static_cast<long>(l.object_id));
        fprintf(f, "%sObject Type:   %ld\n", p, static_cast<long>(l.object_type));
        fprintf(f, "%sApplication:   %s (%ld)\n", p, application, static_cast<long>(l.application));
        fprintf(f, "%sLock Type:     %d\n", p, l.lock_type);
    });
}

ZYLSHARED_API void VXS_list_metadata(FILE* stream, const VX_METADATA* records, int32_t count,
                                     const char* prefix)
{
    // Separation is switched on here, so the records are parted by an empty line. The texts are
    // quoted and may be cut at the limit; this dump is meant for reading, not for restoring the
    // values.
    each(stream, records, count, prefix, true, [](FILE* f, const VX_METADATA& m, const char* p) {
        fprintf(f, "%sRecord ID:        %d\n", p, m.record_id);
        fprintf(f, "%sObjectName:       %s\n", p, quoted(m.object_name).c_str());
        fprintf(f, "%sObjectOwner:      %s\n", p, quoted(m.object_owner).c_str());
        fprintf(f, "%sObjectType:       %d\n", p, m.object_type);
        fprintf(f, "%sClassName:        %s\n", p, quoted(m.classname).c_str());
        fprintf(f, "%sProperty:         %s\n", p, quoted(m.property).c_str());
        fprintf(f, "%sValue:            %s\n", p, quoted(m.value).c_str());
        fprintf(f, "%sDescription:      %s\n", p, quoted(m.description).c_str());
        fprintf(f, "%sDate modified:    %s\n", p, date_text(m.date).c_str());
    });
}

ZYLSHARED_API void VXS_list_registrations(FILE* stream, const REGISTRATION* records, int32_t count,
                                          const char* prefix)
{
    each(stream, records, count, prefix, true, registration_lines);
}

ZYLSHARED_API void VXS_list_raster_columns(FILE* stream, const VX_RASCOLINFO* records, int32_t count,
                                           const char* prefix)
{
    each(stream, records, count, prefix, true, [](FILE* f, const VX_RASCOLINFO& r, const char* p) {
        fprintf(f, "%sDataBaseName:     %s\n", p, quoted(r.database_name).c_str());
        fprintf(f, "%sOwner:            %s\n", p, quoted(r.owner).c_str());
        fprintf(f, "%sTableName:        %s\n", p, quoted(r.table_name).c_str());
        fprintf(f, "%sRasterColumn ID:  %d\n", p, r.rastercolumn_id);
        fprintf(f, "%sRasterColumnName: %s\n", p, quoted(r.raster_column).c_str());
        fprintf(f, "%sCreation Date:    %s\n", p, date_text(r.cdate).c_str());
        fprintf(f, "%sPrivileges:       %s\n", p, privileges_text(r.privileges).c_str());
        fprintf(f, "%sConfigKeyword:    %s\n", p, quoted(r.config_keyword).c_str());
    });
}

ZYLSHARED_API void VXS_list_raster_bands(FILE* stream, const VX_RASBANDINFO* records, int32_t count,
                                         const char* prefix)
{
    // The statistics, colour map and mask of a band are not mentioned in the dump, so a band just
    // decoded by xdr_VX_RASBANDINFO, whose references are null, can be listed as it is.
    each(stream, records, count, prefix, true, [](FILE* f, const VX_RASBANDINFO& b, const char* p) {
        fprintf(f, "%sRasterBand ID:    %d\n", p, b.rasterband_id);
        fprintf(f, "%sSequenceNumber:   %d\n", p, b.sequence_nbr);
        fprintf(f, "%sBandWidth:        %d\n", p, b.band_width);
        fprintf(f, "%sBandHeight:       %d\n", p, b.band_height);
        fprintf(f, "%sBlockWidth:       %d\n", p, b.block_width);
        fprintf(f, "%sBlockHeight:      %d\n", p, b.block_height);
        fprintf(f, "%sRaster ID:        %d\n", p, b.raster_id);
        fprintf(f, "%sRasterColumn ID:  %d\n", p, b.rastercolumn_id);
        fprintf(f, "%sCreation Date:    %s\n", p, date_text(b.cdate).c_str());
        fprintf(f, "%sLast Modified:    %s\n", p, date_text(b.mdate).c_str());
    });
}

ZYLSHARED_API void VXS_list_raster(FILE* stream, const VX_RASTERINFO* raster, const char* prefix)
{
    if (stream == nullptr || raster == nullptr)
        return;
    const char* p = base(prefix);
    fprintf(stream, "%sRaster ID:        %d\n", p, raster->raster_id);
    fprintf(stream, "%sRasterColumn ID:  %d\n", p, raster->rastercolumn_id);
    fprintf(stream, "%sDescription:      %s\n", p, quoted(raster->description).c_str());
    // The dump ends with an empty line of its own, unlike the raster lists, where the separator
    // stands just between records.
    fputs("\n", stream);
}

ZYLSHARED_API void VXS_list_raster_constraint(FILE* stream, const VX_RASCONSTRAINT* constraint,
                                              const char* prefix)
{
    if (stream == nullptr || constraint == nullptr)
        return;
    const char* p = base(prefix);
    const VX_RASCONSTRAINT& c = *constraint;
    fprintf(stream, "%sLevel of Detail:  %d\n", p, c.level_of_detail);
    fprintf(stream, "%sNumber of Bands:  %d\n", p, c.num_bands);
    // The label stands on the first band alone; the other numbers are printed below it behind 18
    // spaces, the width of the label. Without an array the count above is still shown and the list
    // is left out.
    if (c.band_numbers != nullptr) {
        for (int32_t i = 0; i < c.num_bands; ++i) {
            if (i == 0)
                fprintf(stream, "%sBand Number:      %d\n", p, c.band_numbers[i]);
            else
                fprintf(stream, "%s                  %d\n", p, c.band_numbers[i]);
        }
    }
    fprintf(stream, "%sMin Column:       %d\n", p, c.min_column);
    fprintf(stream, "%sMin Row:          %d\n", p, c.min_row);
    fprintf(stream, "%sMax Column:       %d\n", p, c.max_column);
    fprintf(stream, "%sMax Row:          %d\n", p, c.max_row);
    fputs("\n", stream);
}

ZYLSHARED_API void VXS_list_states(FILE* stream, const STATE* states, int32_t count, const char* prefix)
{
    each(stream, states, count, prefix, false, state_lines);
}

ZYLSHARED_API void VXS_list_versions(FILE* stream, const VERSION* versions, int32_t count,
                                     const char* prefix)
{
    each(stream, versions, count, prefix, false, version_lines);
}

ZYLSHARED_API void VXS_list_logfiles(FILE* stream, const LOGFILE* logfiles, int32_t count,
                                     const char* prefix)
{
    each(stream, logfiles, count, prefix, false, [](FILE* f, const LOGFILE& l, const char* p) {
        fprintf(f, "%sLogfile name:          %s\n", p, l.logfile_name);
        fprintf(f, "%sLogfile ID:            %ld\n", p, static_cast<long>(l.logfile_id));
        // Two bits of the same word are read here: bit 4 tells a layer from a table, and bit 1 a
        // persistent logfile from a temporary one. Flags of 5 give LAYER and PERSISTENT.
        fprintf(f, "%sTableOrLayer:          %s\n", p, (l.flags & 4) != 0 ? "LAYER" : "TABLE");
        fprintf(f, "%sTable Name:            %s\n", p, l.table_name);
        fprintf(f, "%sSpatial Column:        %s\n", p, l.spatial_column);
        fprintf(f, "%sPersistence:           %s\n", p, (l.flags & 1) != 0 ? "PERSISTENT" : "TEMPORARY");
        fprintf(f, "%sSession ID:            %ld\n", p, static_cast<long>(l.session_tag));
    });
}

ZYLSHARED_API void VXS_list_index_defs(FILE* stream, int16_t count, const VX_INDEX_DEF* definitions,
                                       const char* prefix)
{
    if (count > 0)
        each(stream, definitions, count, prefix, false, index_def_lines);
}

ZYLSHARED_API void VXS_list_spatialrefs(FILE* stream, const VX_SPATIALREF* records, int32_t count,
                                        const char* prefix)
{
    each(stream, records, count, prefix, false, [](FILE* f, const VX_SPATIALREF& s, const char* p) {
        fprintf(f, "%sSpatial Ref ID:        %ld\n", p, static_cast<long>(s.srid));
        fprintf(f, "%sDescription:           %s\n", p, s.description);
        fprintf(f, "%sAuthority Name:        %s\n", p, s.auth_name);
        fprintf(f, "%sAuthority SRID:        %ld\n", p, static_cast<long>(s.auth_srid));
        fprintf(f, "%sCoordRef:\n", p);
        // The reference belongs to the record and may be missing, which leaves the heading with
        // nothing below it. Its lines go one level deeper than those of the record.
        VXS_list_coordref(f, s.coordref, deeper(p).c_str());
    });
}

ZYLSHARED_API void VXS_list_locators(FILE* stream, const VX_LOCATORINFO* locators, int32_t count,
                                     const char* prefix)
{
    // locator_lines ends its blocks with an empty line already, and the separator adds another
    // one, so two locators stand farther apart than two properties of the same locator.
    each(stream, locators, count, prefix, true, locator_lines);
}

}  // extern "C"
