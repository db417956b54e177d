/*
 * common/zylmisc.cpp
 *    Small services every deliverable shares: spatial-index kinds and grid-size rules, validators
 *    of the public records, the geometry error map, debug printing, dates and string helpers.
 *
 * INTERFACE ROUTINES
 *    see zylmisc.h
 *
 * NOTES
 *    Blocks handed to callers come from malloc/calloc (the heap all deliverables share) and are
 *    freed by them with free().
 *    ZYLVERBOSE and ZYLLEVERSOFF are read once, at their first use in this copy of the module;
 *    VXS_set_verbose and VXS_set_levers_off change what was read. Reading the environment at
 *    every debug line or insert set-up cost time, and a program that changes it while other
 *    threads read it races with them (setenv may move the table getenv walks).
 */
#include "common/zylmisc.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

/* ---- spatial-index kinds ---- */

bool is_index_kind(int32_t kind)
{
    // A plain range test, so it relies on the kind codes being consecutive, with SPIDX_HYBRID the
    // lowest and SPIDX_GRID the highest.
    return kind >= SPIDX_HYBRID && kind <= SPIDX_GRID;
}

/* The kind that three grid-size doubles give, or -5 when the first is no kind. */
int32_t kind_of(double grid1)
{
    if (grid1 > 0.0)
        return SPIDX_GRID;
    // The cast cuts fractions toward zero, so -1.7 gives kind -1 and -0.5 gives 0. The bound is
    // exclusive, so -5.0 itself is refused.
    if (grid1 > -5.0 && grid1 <= 0.0)  // NaN fails both tests
        return static_cast<int32_t>(grid1);
    return -5;
}

constexpr int64_t kMinGridSystemUnits = 256;
// Each coarser grid level must be at least this many times the level before it: with a first size
// of 256 units the second starts at 768 and the third at 2304.
constexpr int64_t kGridLevelFactor = 3;

struct CoordRefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};

/* One grid size in system units; false when the conversion fails. */
bool grid_to_system(double units, double grid, int64_t& out)
{
    int32_t system = 0;
    // The origin passed is 0.0 because a grid size is a length, not a position; only the scale
    // applies.
    if (QmsValueToSystem(0.0, units, grid, &system) != 0)
        return false;
    // Widened to 64 bits so that the caller can multiply a size by kGridLevelFactor without
    // overflow, even near the 32-bit maximum.
    out = system;
    return true;
}

/* ---- geometry error map ---- */

struct ShapeErrorEntry {
    int32_t geometry_code;
    int32_t result_code;
};

// Searched from the front by VXS_map_shape_error_to_zyl, so the order is free, but a geometry code
// entered twice would only ever give its first result.
constexpr ShapeErrorEntry kShapeErrors[] = {
    {-2001, -134}, {-2002, -65},  {-2003, -66},  {-2004, -27},  {-2005, -135}, {-2006, -29},
    {-2007, -136}, {-2008, -82},  {-2009, -30},  {-2010, -75},  {-2011, -76},  {-2012, -36},
    {-2013, -67},  {-2014, -72},  {-2015, -81},  {-2016, -123}, {-2017, -94},  {-2018, -999},
    {-2019, -137}, {-2020, -138}, {-2021, -139}, {-2022, -58},  {-2023, -141}, {-2024, -142},
    {-2025, -143}, {-2026, -145}, {-2027, -147}, {-2028, -148}, {-2029, -149}, {-2030, -150},
    {-2031, -151}, {-2032, -152}, {-2033, -153}, {-2034, -154}, {-2035, -155}, {-2036, -157},
    {-2037, -200}, {-2038, -201}, {-2039, -202}, {-2040, -198}, {-2041, -199}, {-2042, -203},
    {-2043, -197}, {-2044, -206}, {-2045, -207}, {-2046, -204}, {-2047, -205}, {-2048, -208},
    {-2049, -217}, {-2999, -83},
};

/* ---- dates ---- */

constexpr int32_t kMonthOffsets[12] = {6, 2, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
// February has its leap length here; VXS_get_day_of_year takes the extra day off again for
// ordinary years.
constexpr int32_t kLeapMonthLengths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool is_leap_year(int32_t year)
{
    // Centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool is_month(int32_t month)
{
    return month >= 1 && month <= 12;
}

/* ---- strings ---- */

bool is_trimmed_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

template <typename Convert>
char* convert_case(char* text, Convert convert)
{
    if (!text)
        return nullptr;
    // Works in place. The cast to unsigned char is needed because the ctype functions are
    // undefined for negative values, which a plain char above 127 can have.
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(convert(static_cast<unsigned char>(*p)));
    return text;
}

constexpr char kProductRelease[] = "8.1.1";

/* ---- record validators ---- */

constexpr int32_t kRegistrationUserRowId = 0x1;
constexpr int32_t kBandHasColormap = 0x2000;
constexpr int32_t kBandHasStatistics = 0x8000;
constexpr int32_t kQueryTypeJsfa = 4;

template <size_t N>
bool is_empty(const char (&field)[N])
{
    return field[0] == '\0';
}

bool is_empty_text(const char* text)
{
    return !text || text[0] == '\0';
}

/* An owned object is consistent with its flag when it is not there or its flag is set. */
bool object_has_flag(const void* object, int32_t flags, int32_t flag)
{
    // The test runs one way only: a set flag without its object passes, an object without its flag
    // does not.
    return !object || (flags & flag) != 0;
}

int32_t verify_column(const VX_COLUMN_DEF& column)
{
    // strnlen keeps the scan inside the array, so a name that fills the whole field without a
    // terminator is measured correctly and accepted.
    const size_t length = strnlen(column.column_name, sizeof column.column_name);
    if (length == 0 || column.size < 0)
        return VX_INVALID_COLUMN_DEF;
    // The type test is a range too and depends on the numeric order of the type codes.
    if (column.zyl_type < VX_SMALLINT_TYPE || column.zyl_type > VX_SHAPE_TYPE)
        return VX_INVALID_COLUMN_TYPE;
    return 0;
}

}  // namespace

// Decodes the three doubles in which a layer stores its index. A positive first value is itself a
// grid size; otherwise the first value is the kind and the parameters move up one place. For an
// unknown kind, *kind is still written, as -5, and the values are zero.
int32_t VXS_spatial_index_array_to_params(double grid1, double grid2, double grid3, int32_t* kind,
                                          double* value1, double* value2, double* value3)
{
    if (!kind || !value1 || !value2 || !value3)
        return VX_INVALID_POINTER;
    *kind = kind_of(grid1);
    *value1 = *value2 = *value3 = 0.0;
    switch (*kind) {
    case SPIDX_GRID:
        *value1 = grid1;
        *value2 = grid2;
        *value3 = grid3;
        return 0;
    case SPIDX_HYBRID:
        *value1 = grid2;
        *value2 = grid3;
        return 0;
    case SPIDX_FIXED:
        *value1 = grid2;
        return 0;
    // These kinds have no parameters, so whatever grid2 and grid3 hold is dropped here.
    // VXS_layerinfo_get_spatial_index looks at the stored sizes itself for SPIDX_DBTUNE for that
    // reason.
    case SPIDX_DBTUNE:
    case SPIDX_NONE:
    case SPIDX_RTREE:
        return 0;
    default:
        return VX_INVALID_INDEX_TYPE;
    }
}

int32_t VXS_spatial_index_array_get_type(double grid1, double /*grid2*/, double /*grid3*/, int32_t* kind)
{
    if (!kind)
        return VX_INVALID_POINTER;
    *kind = kind_of(grid1);
    // *kind has been written by now even when the result is an error; callers must go by the
    // return code.
    return is_index_kind(*kind) ? 0 : VX_INVALID_INDEX_TYPE;
}

// The inverse of VXS_spatial_index_array_to_params. It checks the kind but not the values;
// VXS_verify_spatial_index_parameters does that.
int32_t VXS_spatial_index_params_to_array(int32_t kind, double value1, double value2, double value3,
                                          double* grid1, double* grid2, double* grid3)
{
    if (!grid1 || !grid2 || !grid3)
        return VX_INVALID_POINTER;
    if (!is_index_kind(kind))
        return VX_INVALID_INDEX_TYPE;
    *grid1 = kind;
    *grid2 = *grid3 = 0.0;
    switch (kind) {
    // For a grid the first size replaces the kind code stored above, since a positive first value
    // is what marks a grid when the array is read back.
    case SPIDX_GRID:
        *grid1 = value1;
        *grid2 = value2;
        *grid3 = value3;
        break;
    case SPIDX_HYBRID:
        *grid2 = value1;
        *grid3 = value2;
        break;
    case SPIDX_FIXED:
        *grid2 = value1;
        break;
    default:
        break;
    }
    return 0;
}

int32_t VXS_verify_registration(const REGISTRATION* registration)
{
    if (!registration)
        return VX_INVALID_POINTER;
    if (is_empty(registration->table_name))
        return VX_TABLE_NOT_FOUND;
    // The row id column is required only when the registration's flag says that the user maintains
    // one.
    if ((registration->object_flags & kRegistrationUserRowId) && is_empty(registration->rowid_column))
        return VX_COLUMN_NOT_FOUND;
    return 0;
}

int32_t VXS_verify_version(const VERSION* version)
{
    if (!version)
        return VX_INVALID_POINTER;
    if (is_empty(version->name))
        return VX_INVALID_VERSION_NAME;
    if (version->state_id < 0)
        return VX_INVALID_STATE_ID;
    return 0;
}

int32_t VXS_verify_rasterband(const VX_RASBANDINFO* band)
{
    if (!band)
        return VX_INVALID_POINTER;
    if (band->rastercolumn_id <= 0)
        return VX_RASTER_COLUMN_OUT_OF_RANGE;
    // Statistics or a colormap attached without the matching flag bit means that the record was
    // not set up consistently.
    if (!object_has_flag(band->statistics, band->band_flags, kBandHasStatistics) ||
        !object_has_flag(band->colormap, band->band_flags, kBandHasColormap))
        return VX_RASBANDINFO_NOT_INIT;
    return 0;
}

int32_t VXS_verify_raster(const VX_RASTERINFO* raster)
{
    if (!raster)
        return VX_INVALID_POINTER;
    if (raster->raster_id <= 0)
        return VX_RASTER_OUT_OF_RANGE;
    if (raster->rastercolumn_id <= 0)
        return VX_RASTER_COLUMN_OUT_OF_RANGE;
    return 0;
}

int32_t VXS_verify_locator(const VX_LOCATORINFO* locator)
{
    if (!locator)
        return VX_INVALID_POINTER;
    if (is_empty(locator->name))
        return VX_INVALID_LOCATOR_NAME;
    if (is_empty(locator->category))
        return VX_NO_LOCATOR_CATEGORY;
    if (locator->type < 0 || locator->type > 2)
        return VX_UNSUPPORTED_LOCATOR_TYPE;
    // With no properties both arrays may be null; with at least one, both must be there before the
    // loop below reads them.
    if (locator->num_properties < 0 || (locator->num_properties > 0 && (!locator->properties || !locator->values)))
        return VX_INVALID_PARAM_VALUE;
    // A property needs a name that is not empty, while its value may be an empty string but not
    // null.
    for (int32_t i = 0; i < locator->num_properties; ++i)
        if (is_empty_text(locator->properties[i]) || !locator->values[i])
            return VX_INVALID_PARAM_VALUE;
    return 0;
}

int32_t VXS_verify_column_def(int32_t count, const VX_COLUMN_DEF* columns)
{
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (!columns)
        return VX_INVALID_POINTER;
    // Stops at the first column that fails, so the code returned describes that column and later
    // ones are not looked at.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t rc = verify_column(columns[i]);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t VXS_column_def_duplicate(int32_t count, const VX_COLUMN_DEF* columns, int32_t* copy_count,
                                 VX_COLUMN_DEF** copy)
{
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (!columns || !copy_count || !copy)
        return VX_INVALID_POINTER;
    // The array comes from calloc as one block and the caller frees it with free(). The outputs
    // are set only after the copy, so a failure leaves them untouched.
    auto* created = static_cast<VX_COLUMN_DEF*>(std::calloc(static_cast<size_t>(count), sizeof(VX_COLUMN_DEF)));
    if (!created)
        return VX_OUT_OF_CLMEM;
    std::memcpy(created, columns, sizeof(VX_COLUMN_DEF) * static_cast<size_t>(count));
    *copy = created;
    *copy_count = count;
    return 0;
}

// The record owns band_numbers, and both must come from the malloc heap: a constraint on the stack
// must not be passed here.
void VXS_rasconstraint_free(VX_RASCONSTRAINT* constraint)
{
    if (!constraint)
        return;
    std::free(constraint->band_numbers);
    std::free(constraint);
}

// Resets the fields but does not free the record. It reads band_count to decide about the list, so
// the record must have been initialised before its first clear.
void VXS_rasterattr_clear(VX_RASTERATTR* a)
{
    if (!a)
        return;
    a->raster_id = 0;
    a->rastercolumn_id = 0;
    a->data_callback = nullptr;
    a->user_data = nullptr;
    a->block_width = 0;
    a->block_height = 0;
    a->image_width = 0;
    a->image_height = 0;
    // The list is owned only while band_count is positive. Setting the count to 0 afterwards makes
    // a second clear harmless to the heap.
    if (a->band_count > 0) {
        std::free(a->band_list);
        a->band_list = nullptr;
    }
    a->band_count = 0;
    a->pixel_type = 0;
    a->compression_type = -1;
    a->pyramid_levels = -1;
    // The connection is only forgotten, not closed, as are the callback and its user data above.
    a->connection = nullptr;
    a->client_word_96 = 0;
    // The minima start at the largest 32-bit integer and the maxima at 0, so the extent is
    // inverted until real bounds are stored.
    a->extent.minx = 2147483647.0;
    a->extent.miny = 2147483647.0;
    a->extent.maxx = 0.0;
    a->extent.maxy = 0.0;
    std::memset(a->client_bytes_144, 0, sizeof a->client_bytes_144);
}

int32_t VXS_raster_present(const STREAM_ROW* row)
{
    if (!row || !row->columns || !row->indicators)
        return 0;
    // One raster column whose indicator says that a value is present is enough; a raster column
    // with another indicator does not count.
    for (int16_t i = 0; i < row->num_columns; ++i)
        if (row->columns[i].zyl_type == VX_RASTER_TYPE && row->indicators[i] == VX_INDICATOR_VALUE)
            return 1;
    return 0;
}

// Overwrites the pointers without freeing them, so use it on a fresh record or after whatever they
// own has been released.
void VXS_initialize_queryinfo(VX_QUERYINFO* q)
{
    if (!q)
        return;
    q->num_columns = 0;
    q->columns = nullptr;
    q->construct = nullptr;
    q->query_type = kQueryTypeJsfa;
    q->by_clause = nullptr;
    q->num_hints = 0;
    q->hints = nullptr;
    q->logfile = nullptr;
    q->entity_type = 0;
}

int32_t VXS_layerinfo_get_spatial_index(const LAYER* layer, int32_t* kind, double* value1, double* value2,
                                        double* value3, int32_t check)
{
    if (!layer)
        return VX_INVALID_POINTER;
    int32_t rc =
        VXS_spatial_index_array_to_params(layer->gsize1, layer->gsize2, layer->gsize3, kind, value1, value2, value3);
    // Returning on an error first matters: kind may be null, and the call above has then reported
    // it before *kind is read below. With check 0 the decoded values are returned unverified.
    if (rc != 0 || !check)
        return rc;
    // The decoding above sets the values of this kind to zero, so the general verifier would pass
    // them whatever the layer holds. The stored sizes are tested instead.
    if (*kind == SPIDX_DBTUNE)
        return (layer->gsize2 != 0.0 || layer->gsize3 != 0.0) ? VX_INVALID_INDEX_PARAM : 0;
    return VXS_verify_spatial_index_parameters(*kind, *value1, *value2, *value3, layer->coordref);
}

int32_t VXS_layerinfo_get_spatial_index_type(const LAYER* layer, int32_t* kind)
{
    if (!layer)
        return VX_INVALID_POINTER;
    return VXS_spatial_index_array_get_type(layer->gsize1, layer->gsize2, layer->gsize3, kind);
}

// Only SPIDX_GRID needs a coordinate reference, so the other kinds are decided in the switch and
// coordref may be null for them. Values a kind does not use are ignored, except for SPIDX_DBTUNE,
// where all three must be zero.
int32_t VXS_verify_spatial_index_parameters(int32_t kind, double value1, double value2, double value3,
                                            const COORDREF* coordref)
{
    switch (kind) {
    case SPIDX_HYBRID:
        // Written as >= rather than a test for negative values, so NaN is refused as well.
        return (value1 >= 0.0 && value2 >= 0.0) ? 0 : VX_INVALID_INDEX_PARAM;
    case SPIDX_FIXED:
        return value1 >= 0.0 ? 0 : VX_INVALID_INDEX_PARAM;
    case SPIDX_RTREE:
    case SPIDX_NONE:
        return 0;
    case SPIDX_DBTUNE:
        return (value1 == 0.0 && value2 == 0.0 && value3 == 0.0) ? 0 : VX_INVALID_INDEX_PARAM;
    case SPIDX_GRID:
        break;
    default:
        return VX_INVALID_INDEX_TYPE;
    }
    std::unique_ptr<COORDREF, CoordRefFree> default_coordref;
    if (!coordref) {
        COORDREF* created = nullptr;
        if (QmCoordRefCreate(&created) != 0)
            return VXS_OUT_OF_MEMORY;
        default_coordref.reset(created);
        coordref = created;
    }
    if (!QmsCoordRefIsActive(coordref))
        return VX_INVALID_COORDREF_OBJECT;
    return VXS_verify_grid_sizes(coordref, value1, value2, value3);
}

int32_t VXS_verify_grid_sizes(const COORDREF* coordref, double grid1, double grid2, double grid3)
{
    if (!coordref)
        return VX_INVALID_POINTER;
    double falsex, falsey, units;
    // Only the units are used further on; the false origin is fetched because the call delivers
    // all three together.
    if (QmCoordRefGetXY(coordref, &falsex, &falsey, &units) != 0)
        return VX_INVALID_GRID_SIZE;
    int64_t g1 = 0, g2 = 0, g3 = 0;
    // The first size is mandatory, while 0 in the second or third means that the level is absent.
    // Sizes are compared after conversion to whole system units, so rounding there can decide a
    // borderline case.
    if (grid1 == 0.0 || !grid_to_system(units, grid1, g1) || g1 < kMinGridSystemUnits)
        return VX_INVALID_GRID_SIZE;
    if (grid2 != 0.0 &&
        (!grid_to_system(units, grid2, g2) || g2 < kMinGridSystemUnits || g2 < kGridLevelFactor * g1))
        return VX_INVALID_GRID_SIZE;
    // A third level needs a second one. Since g2 has passed its own test by then, g3 is held
    // against a real size: with g2 = 3000 it must be at least 9000.
    if (grid3 != 0.0 && (grid2 == 0.0 || !grid_to_system(units, grid3, g3) || g3 < kMinGridSystemUnits ||
                         g3 < kGridLevelFactor * g2))
        return VX_INVALID_GRID_SIZE;
    return 0;
}

int32_t VXS_verify_rastercolumn(const VX_RASCOLINFO* rastercolumn)
{
    if (!rastercolumn)
        return VX_INVALID_POINTER;
    if (is_empty(rastercolumn->table_name))
        return VX_TABLE_NOT_FOUND;
    if (is_empty(rastercolumn->raster_column))
        return VX_COLUMN_NOT_FOUND;
    // A missing coordinate reference is accepted; one that is present must be active.
    if (rastercolumn->coordref && !QmsCoordRefIsActive(rastercolumn->coordref))
        return VX_INVALID_COORDREF_OBJECT;
    return 0;
}

int32_t VXS_map_shape_error_to_zyl(int32_t geometry_code)
{
    if (geometry_code == 0)
        return 0;
    for (const ShapeErrorEntry& entry : kShapeErrors)
        if (entry.geometry_code == geometry_code)
            return entry.result_code;
    // Codes that the table does not list, positive ones included, end as the general failure.
    return VX_OPERATION_FAILED;
}

namespace {

/* The debug switch, ZYLVERBOSE's at the first use. */
std::atomic<bool>& verbose_switch()
{
    // Only the presence of the variable counts: ZYLVERBOSE=0 also switches printing on. The local
    // static makes the first read happen once, even with several threads arriving together.
    static std::atomic<bool> on{std::getenv("ZYLVERBOSE") != nullptr};
    return on;
}

/* The lists of levers that are off (comma-separated names), the current one ZYLLEVERSOFF's
 * until a switch. Readers take the current list without a lock; every list set stays (a reader
 * may still scan an older one), each distinct text once. */
struct Levers {
    std::mutex mutex; /* serialises the switches */
    // Each string has its own allocation, so when the vector grows only the owning pointers move
    // and the addresses published in current stay valid.
    std::vector<std::unique_ptr<const std::string>> lists;
    std::atomic<const std::string*> current{nullptr};

    Levers()
    {
        const char* list = std::getenv("ZYLLEVERSOFF");
        set(list != nullptr ? list : "");
    }
    void set(const char* list)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        // A text set before is published again instead of stored again, so switching back and
        // forth between two lists does not grow memory.
        for (const auto& kept : lists)
            if (*kept == list) {
                current.store(kept.get(), std::memory_order_release);
                return;
            }
        lists.push_back(std::make_unique<const std::string>(list));
        // The release store comes after the string is complete and pairs with the acquire load in
        // VXS_lever_off, so a reader that sees the pointer also sees the text.
        current.store(lists.back().get(), std::memory_order_release);
    }
};

/* Never destroyed: a server thread may still ask while the program exits. */
Levers& levers()
{
    static Levers* l = new Levers();
    return *l;
}

/* Whether the comma-separated list names lever. */
bool names(const std::string& list, const char* lever)
{
    const size_t n = std::strlen(lever);
    // Cuts the list at its commas and compares whole pieces. In "a,bc" the pieces are a (0 to 1)
    // and bc (2 to 4), so "bc" matches and "b" does not. Spaces are not trimmed, so "a, bc" does
    // not name "bc".
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        if (comma - at == n && list.compare(at, n, lever) == 0)
            return true;
        // After the last piece this is list.size() + 1, which ends the loop.
        at = comma + 1;
    }
    return false;
}

}  // namespace

int32_t VXS_verbose(void)
{
    return verbose_switch().load(std::memory_order_relaxed) ? 1 : 0;
}

void VXS_set_verbose(int32_t on)
{
    // Calling verbose_switch first takes in the environment, so a later first use cannot undo the
    // value set here.
    verbose_switch().store(on != 0, std::memory_order_relaxed);
}

int32_t VXS_print_debug(FILE* stream, const char* format, ...)
{
    // Returns 0 when printing is off as well, so 0 does not prove that anything was written.
    if (!VXS_verbose() || !stream || !format)
        return 0;
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stream, format, args);
    va_end(args);
    // Flushed on each call so that the line is out of the buffer even if the process dies soon
    // after.
    const int flushed = std::fflush(stream);
    return (written < 0 || flushed != 0) ? -1 : 0;
}

int32_t VXS_get_day_of_week(int32_t month, int32_t day, int32_t year)
{
    if (!is_month(month))
        return VX_INVALID_PARAM_VALUE;
    // Counts weekdays from Sunday = 0. The table assumes an ordinary year, hence the step back for
    // January and February of leap years. For 1 January 2000: 2000 + 500 - 20 + 5 - 6 + 6 + 1 - 1
    // = 2485, remainder 0, less 1 is -1, and the return turns that into 6, Saturday.
    int32_t w = (year + year / 4 - year / 100 + year / 400 - 6 + kMonthOffsets[month - 1] + day - 1) % 7;
    if (is_leap_year(year) && month <= 2)
        w -= 1;
    return w < 0 ? w + 7 : w;
}

int32_t VXS_get_day_of_year(int32_t month, int32_t day, int32_t year)
{
    if (!is_month(month))
        return VX_INVALID_PARAM_VALUE;
    int32_t days = day;
    for (int32_t m = 1; m < month; ++m)
        days += kLeapMonthLengths[m - 1];
    // 1 March 2023 sums to 1 + 31 + 29 = 61 and becomes 60; in 2024 it stays 61.
    if (month > 2 && !is_leap_year(year))
        days -= 1;
    return days;
}

int32_t VXS_cell_size_equal(double size_a, double size_b, double reference)
{
    // The negated comparisons also refuse NaN, which a test for <= 0 would let through.
    if (!(size_a > 0.0) || !(size_b > 0.0))
        return 0;
    const double r = std::fabs(reference);
    double digits;
    if (size_a >= 1.0) {
        // The tolerance follows the larger magnitude of size_a and the reference, keeping about 14
        // significant digits. For size_a 30 with reference 0 it is 10^-12; with reference 400000
        // it is 10^-8. size_b has no part in it, so swapping the sizes can change the answer.
        const double scale = (r >= 1.0 && size_a <= r) ? r : size_a;
        digits = 13.0 - std::floor(std::log10(scale));
    } else {
        // Below 1 the size itself does not tighten the tolerance further: it is 10^-14 unless a
        // reference of at least 1 widens it.
        digits = r >= 1.0 ? 13.0 - std::floor(std::log10(r)) : 14.0;
    }
    return std::fabs(size_a - size_b) < std::pow(10.0, -digits) ? 1 : 0;
}

int32_t VXS_allocate_string_array(char*** array, int32_t count, int32_t width)
{
    if (!array)
        return VX_INVALID_POINTER;
    if (count <= 0 || width <= 0)
        return VX_INVALID_PARAM_VALUE;
    // Pointers and text share one block, so a single free() releases everything. With 8-byte
    // pointers, count 3 and width 32 need 3 * 40 = 120 bytes; the text starts at byte 24 and the
    // third string at 88. The width must include room for the terminator.
    const size_t slot_bytes = sizeof(char*) + static_cast<size_t>(width);
    // calloc zeroes the block, so every string starts out empty.
    auto* block = static_cast<char**>(std::calloc(static_cast<size_t>(count), slot_bytes));
    if (!block)
        return VX_OPERATION_FAILED;
    char* slots = reinterpret_cast<char*>(block + count);
    for (int32_t i = 0; i < count; ++i)
        block[i] = slots + static_cast<size_t>(i) * static_cast<size_t>(width);
    *array = block;
    return 0;
}

void VXS_print_banner(FILE* stream, const char* build_text, const char* tool_name)
{
    if (!stream)
        return;
    // Prints from the word "Build" to the end of the text and drops what stands before it; without
    // that word the short line is used.
    const char* build = build_text ? std::strstr(build_text, "Build") : nullptr;
    std::fprintf(stream, "\n");
    if (build)
        std::fprintf(stream, "Quellix \t %s \t  %s\n", kProductRelease, build);
    else
        std::fprintf(stream, "Quellix \t %s \n", kProductRelease);
    std::fprintf(stream, "%s \t Administration Utility\n", tool_name ? tool_name : "");
    std::fprintf(stream, "-----------------------------------------------------\n");
}

char* VXS_UpperCase(char* text)
{
    return convert_case(text, [](unsigned char c) { return std::islower(c) ? std::toupper(c) : c; });
}

char* VXS_LowerCase(char* text)
{
    return convert_case(text, [](unsigned char c) { return std::isupper(c) ? std::tolower(c) : c; });
}

int32_t VXS_lever_off(const char* lever)
{
    // The pointer can be used without a lock because lists are never freed once stored, even if
    // another thread switches meanwhile.
    const std::string* list = levers().current.load(std::memory_order_acquire);
    if (list->empty() || lever == nullptr || lever[0] == '\0')
        return 0; /* every speed-up on: what a served connection meets */
    return names(*list, lever) ? 1 : 0;
}

void VXS_set_levers_off(const char* list)
{
    levers().set(list != nullptr ? list : "");
}

// Trims blanks, tabs and newlines at both ends, in place; those inside the text stay. "\t a b \n"
// becomes "a b".
void VXS_RemoveSpaces(char* text)
{
    if (!text)
        return;
    const char* start = text;
    // On a text of nothing but blanks this stops at the terminator, the length is 0 and the result
    // is the empty string.
    while (is_trimmed_space(*start))
        ++start;
    size_t length = std::strlen(start);
    while (length > 0 && is_trimmed_space(start[length - 1]))
        --length;
    // Source and destination overlap whenever something was trimmed in front, which memmove allows
    // and memcpy does not.
    std::memmove(text, start, length);
    text[length] = '\0';
}
