/*
 * client/trace/trace_records.cpp
 *    The record printers: the head line of a record and its field lines.
 *
 * INTERFACE ROUTINES
 *    trace_print_<record> (trace.h)
 *
 * NOTES
 *    A record printer writes the NULL line for a null pointer and the address line for an
 *    address kind; only a value kind reads the record. Texts of fixed arrays are written up to
 *    their array's end, so an unterminated array is never read past.
 */
#include "client/trace/trace.h"

#include <cinttypes>
#include <cstring>
#include <ctime>

#include "client/clfile.h"
#include "client/clnt.h"
#include "client/clptab.h"
#include "client/clstream.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "comm/reentrant.h"
#include "geom/qmgeom.h"
#include "proj/kvproj.h"
#include "vx.h"

namespace {

// Column where the field lines of a record start. It matches the head line's layout: a label
// padded to 23 characters plus one space puts the type word at column 24, so the fields sit right
// under it.
constexpr int kIndent = 24;
// Indent for lines that belong to a heading line of the record. Being 4 more than kIndent, it is
// usually paired with a label width 4 smaller, so that indent plus width stays the same: 24 + 18
// and 28 + 14 both give 42.
constexpr int kNested = 28;

// The NULL line, the address line or the head line; true when the field lines are to follow.
bool head(const char* name, const char* type_word, const void* ptr, int32_t kind)
{
    // The null test has to come first: a null pointer with an address kind gets the NULL line, not
    // an address line. It also means a true result guarantees a non-null pointer, which the
    // callers rely on when they cast and dereference without a test of their own.
    if (ptr == nullptr) {
        trace_print_null(name, type_word, kind);
        return false;
    }
    // Either address bit is enough to stop here. The record behind the pointer is left unread, so
    // a caller may pass the address of a record that is not filled in yet.
    if (kind & (zyltrace::TRACE_IA | zyltrace::TRACE_OA)) {
        trace_print_pointer(name, type_word, ptr, kind);
        return false;
    }
    // Scratch space lent to trace_label, which must stay alive until the fprintf below has written
    // the label.
    char label[32];
    // The label is left-justified in 23 columns; a longer one is not cut but pushes the type word
    // to the right of the field lines.
    std::fprintf(trace_file(), "%-23s %s %s\n", trace_label(kind, label), type_word, name);
    return true;
}

// A text of a fixed array, bounded by the array.
template <size_t N> int bounded(const char (&text)[N])
{
    // The result is the text's length, or N when the array has no terminator: a 32-byte array
    // holding "abc" gives 3, a completely full one gives 32. The cast is needed because the
    // precision of "%.*s" is read as an int. Taking the array by reference lets the compiler
    // supply N and makes a plain pointer argument fail to compile.
    return static_cast<int>(strnlen(text, N));
}
// Expands to two arguments, the length and the text, and so fits just one "%.*s" in the format.
// The field expression is evaluated twice and must be a real char array; for char pointers use
// text_field instead.
#define TEXT(field) bounded(field), (field)

// For texts held by pointer. A null pointer is written as an empty value, since handing null to
// "%s" is undefined. Unlike TEXT there is no bound here, so the text must be terminated.
void text_field(int indent, int width, const char* label, const char* text)
{
    trace_field(indent, width, label, "%s", text != nullptr ? text : "");
}

// Writes a pointer's address and not what it points to, so the target is not read. The null_word
// flag is passed on to trace_address_text; the annotation printer sets it for its two pointers,
// the other callers in this file clear it.
void address_field(int indent, int width, const char* label, const void* ptr, bool null_word)
{
    // Local buffer for the address text. It is used up by the trace_field call in the same
    // statement, so nothing keeps a pointer to it after the return.
    char address[24];
    trace_field(indent, width, label, "%s", trace_address_text(ptr, address, null_word));
}

// Writes the members of the broken-down time just as they are stored. The caller chooses indent
// and width, so the same lines serve a whole record and a date nested in another record.
void date_lines(int indent, int width, const struct tm& t, bool month_and_year)
{
    trace_field(indent, width, "sec:", "%d", t.tm_sec);
    trace_field(indent, width, "hour:", "%d", t.tm_hour);
    trace_field(indent, width, "day:", "%d", t.tm_mday);
    // The month and year are raw struct tm values: the month counts from 0 and the year from 1900,
    // so a date in March 2024 is written as month 2 and year 124. The metadata printer passes
    // false and gets neither line.
    if (month_and_year) {
        trace_field(indent, width, "month:", "%d", t.tm_mon);
        trace_field(indent, width, "year:", "%d", t.tm_year);
    }
}

// The local broken-down time of seconds since 1970.
struct tm local_date(int64_t seconds)
{
    // Zeroed first, so that members the conversion does not set still have a defined value.
    struct tm t{};
    const time_t value = static_cast<time_t>(seconds);
    // The reentrant conversion fills the caller's struct and not a shared static one. When it
    // fails, the struct is cleared again because it may be partly filled, and the date lines then
    // show 0 in all places.
    if (VXS_localtime(&value, &t) == nullptr)
        t = {};
    return t;
}

// Writes four corner lines in the order minx, miny, maxx, maxy. The after text is appended
// directly behind the number; the layer printer passes a single blank, the other callers take the
// empty default.
void envelope_lines(int indent, int width, const VX_ENVELOPE& e, const char* after = "")
{
    trace_field(indent, width, "minx:", "%.5f%s", e.minx, after);
    trace_field(indent, width, "miny:", "%.5f%s", e.miny, after);
    trace_field(indent, width, "maxx:", "%.5f%s", e.maxx, after);
    trace_field(indent, width, "maxy:", "%.5f%s", e.maxy, after);
}

// Builds the text in the caller's buffer and returns that buffer, so the call can stand as an
// argument of trace_field. The buffer must hold at least 64 bytes, because that size is fixed
// below and not passed in.
const char* error_words(const char* what, char* buffer)
{
    // The fixed part takes 22 characters, which leaves 41 for the name before snprintf cuts it
    // off; the result is terminated in either case.
    std::snprintf(buffer, 64, "Error - could not get %s", what);
    return buffer;
}

// A coordinate-reference line: the value, or the error words of its failed query.
void number_or_error(const char* label, bool ok, double value, const char* what)
{
    char words[64];
    if (ok)
        trace_field(kIndent, 16, label, "%.5f", value);
    else
        trace_field(kIndent, 16, label, "%s", error_words(what, words));
}

// Writes one line per item. A null array gives no lines whatever the count says, a null item gives
// the word NULL so that the position stays visible, and a count of 0 or less gives nothing.
void list_lines(int indent, char* const* items, int32_t count)
{
    if (items == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        trace_title(indent, items[i] != nullptr ? items[i] : "NULL");
}

// The fields of a construct without its head line, shared by trace_print_sql_construct and
// trace_print_queryinfo. The pointer must not be null: the first caller relies on head for that,
// the second tests the pointer itself.
void construct_body(const VX_SQL_CONSTRUCT* c)
{
    trace_field(kNested, 15, "num_tables:", "%d", c->num_tables);
    trace_title(kNested, "tables:");
    // The table names go 3 columns deeper than their "tables:" heading, at 31 against 28.
    list_lines(31, c->tables, c->num_tables);
    text_field(kNested, 15, "where:", c->where);
}

} // namespace

// Shows the pattern that the record printers follow: head writes the opening line and decides
// whether the record may be read, and only after it returns true is the untyped pointer cast. The
// cast is unchecked, so the caller must pair the right printer with the record.
void trace_print_error(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_ERROR", ptr, kind))
        return;
    auto* e = static_cast<const VX_ERROR*>(ptr);
    trace_field(kIndent, 14, "zyl_error:", "%d", e->zyl_error);
    trace_field(kIndent, 14, "ext_error:", "%d", e->ext_error);
    // TEXT supplies both the precision and the pointer that "%.*s" takes from the argument list,
    // in that order.
    trace_field(kIndent, 14, "err_msg1:", "%.*s", TEXT(e->err_msg1));
    trace_field(kIndent, 14, "err_msg2:", "%.*s", TEXT(e->err_msg2));
}

// The dereference is inside the condition, so it happens just for a non-null pointer with a value
// kind.
void trace_print_envelope(const char* name, const void* ptr, int32_t kind)
{
    if (head(name, "VX_ENVELOPE", ptr, kind))
        envelope_lines(kIndent, 9, *static_cast<const VX_ENVELOPE*>(ptr));
}

void trace_print_point(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_POINT", ptr, kind))
        return;
    auto* p = static_cast<const VX_POINT*>(ptr);
    trace_field(kIndent, 6, "x:", "%.5f", p->x);
    trace_field(kIndent, 6, "y:", "%.5f", p->y);
}

void trace_print_zylpoint(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_ZYLPOINT", ptr, kind))
        return;
    auto* p = static_cast<const VX_ZYLPOINT*>(ptr);
    trace_field(kIndent, 6, "x:", "%.5f", p->x);
    trace_field(kIndent, 6, "y:", "%.5f", p->y);
    trace_field(kIndent, 6, "z:", "%.5f", p->z);
    trace_field(kIndent, 6, "m:", "%.5f", p->m);
}

// The record is already a broken-down time, so its members go straight to date_lines without the
// local_date conversion that the stored second counts need.
void trace_print_tm(const char* name, const void* ptr, int32_t kind)
{
    if (head(name, "STRUCT TM", ptr, kind))
        date_lines(kIndent, 10, *static_cast<const struct tm*>(ptr), true);
}

void trace_print_stats(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_STATS", ptr, kind))
        return;
    auto* s = static_cast<const VX_STATS*>(ptr);
    trace_field(kIndent, 12, "count:", "%d", s->count);
    trace_field(kIndent, 12, "min:", "%.5f", s->min);
    trace_field(kIndent, 12, "average:", "%.5f", s->average);
    trace_field(kIndent, 12, "max:", "%.5f", s->max);
    trace_field(kIndent, 12, "std_dev:", "%.5f", s->std_dev);
}

// Writes the release as a record of its own. The connection printer shows the same structure under
// different labels and without a second head line, so a new field has to be added in both places.
void trace_print_release(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_RELEASE", ptr, kind))
        return;
    auto* r = static_cast<const VX_RELEASE*>(ptr);
    trace_field(kIndent, 12, "major:", "%d", r->major);
    trace_field(kIndent, 12, "minor:", "%d", r->minor);
    trace_field(kIndent, 12, "bug:", "%d", r->bug);
    trace_field(kIndent, 12, "desc:", "%.*s", TEXT(r->desc));
    trace_field(kIndent, 12, "release:", "%d", r->release);
}

void trace_print_stream_spec(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_STREAM_SPEC", ptr, kind))
        return;
    auto* s = static_cast<const VX_STREAM_SPEC*>(ptr);
    trace_field(kIndent, 23, "min_size:", "%d", s->min_size);
    trace_field(kIndent, 23, "max_size:", "%d", s->max_size);
    trace_field(kIndent, 23, "min_objects:", "%d", s->min_objects);
    trace_field(kIndent, 23, "max_array_size:", "%d", s->max_array_size);
    trace_field(kIndent, 23, "attribute_bytes:", "%d", s->attribute_bytes);
    trace_field(kIndent, 23, "shape_point_bytes:", "%d", s->shape_point_bytes);
    trace_field(kIndent, 23, "blob_byte:", "%d", s->blob_byte);
    trace_field(kIndent, 23, "max_bytes_per_blob:", "%d", s->max_bytes_per_blob);
}

// Besides being called for single records, this printer is used by trace_print_fileinfo for the
// entries of its column array, with a generated name such as column_defs[0].
void trace_print_column_def(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_COLUMN_DEF", ptr, kind))
        return;
    auto* c = static_cast<const VX_COLUMN_DEF*>(ptr);
    // One scratch buffer serves the three name lookups below. This works because each name is
    // written out before the next lookup can overwrite it; two lookups sharing the buffer within
    // one trace_field call could clobber each other.
    char text[64];
    trace_field(kIndent, 19, "column_name:", "%.*s", TEXT(c->column_name));
    trace_field(kIndent, 19, "zyl_type:", "%s", trace_name_column_type(c->zyl_type, text));
    trace_field(kIndent, 19, "size:", "%d", c->size);
    trace_field(kIndent, 19, "decimal_digits:", "%d", c->decimal_digits);
    trace_field(kIndent, 19, "nulls_allowed:", "%s", trace_name_bool(c->nulls_allowed, text));
    trace_field(kIndent, 19, "row_id_type:", "%s",
                trace_name_rowid_column_type(c->row_id_type, text));
}

void trace_print_input_desc(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INPUT_DESC", ptr, kind))
        return;
    auto* d = static_cast<const VX_INPUT_DESC*>(ptr);
    char text[64];
    trace_field(kIndent, 19, "zyl_type:", "%s", trace_name_column_type(d->zyl_type, text));
    trace_field(kIndent, 19, "size:", "%d", d->size);
}

// The length line shows the stored length, while the buffer line shows the content as text up to
// its first zero byte. With blob_length 10 and a buffer that starts with "abc" and a zero byte,
// the lines read 10 and abc.
void trace_print_blob_info(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_BLOB_INFO", ptr, kind))
        return;
    auto* b = static_cast<const VX_BLOB_INFO*>(ptr);
    trace_field(kIndent, 16, "blob_length:", "%d", b->blob_length);
    int length = 0;
    // The buffer need not be terminated, so strnlen is held to blob_length. Testing for a positive
    // length first keeps a negative value from turning into a huge size_t in the cast.
    if (b->blob_buffer != nullptr && b->blob_length > 0)
        length = static_cast<int>(strnlen(b->blob_buffer, static_cast<size_t>(b->blob_length)));
    // With length 0 the empty literal is passed, so a null buffer does not reach printf even with
    // a precision of 0.
    trace_field(kIndent, 16, "blob_buffer:", "%.*s", length, length > 0 ? b->blob_buffer : "");
}

// The public connection type is read through its internal structure, so the lines follow the
// client's own fields and not a public layout.
void trace_print_connection(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_CONNECTION", ptr, kind))
        return;
    auto* c = static_cast<const VX_CONNECTION_STRUCT*>(ptr);
    char text[64];
    trace_field(kIndent, 19, "server pid:", "%d", c->server_pid);
    trace_field(kIndent, 19, "use_xdr:", "%s", trace_name_bool(c->use_xdr, text));
    trace_field(kIndent, 19, "server:", "%.*s", TEXT(c->server));
    trace_field(kIndent, 19, "instance:", "%.*s", TEXT(c->instance));
    trace_field(kIndent, 19, "user:", "%.*s", TEXT(c->user));
    // The release is part of the connection and not a separate record. It gets a title and deeper
    // lines here, because trace_print_release would write a head line of its own.
    trace_title(kIndent, "release:");
    trace_field(kNested, 19, "major release:", "%d", c->release.major);
    trace_field(kNested, 19, "minor release:", "%d", c->release.minor);
    trace_field(kNested, 19, "bug version:", "%d", c->release.bug);
    trace_field(kNested, 19, "description:", "%.*s", TEXT(c->release.desc));
    trace_field(kNested, 19, "release number:", "%d", c->release.release);
    trace_field(kIndent, 19, "concurrency:", "%s", trace_name_policy(c->concurrency, text));
}

void trace_print_stream(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_STREAM", ptr, kind))
        return;
    auto* s = static_cast<const VX_STREAM_STRUCT*>(ptr);
    char text[64];
    trace_field(kIndent, 19, "id:", "%d", s->id);
    trace_field(kIndent, 19, "operation:", "%s", trace_name_stream_operation(s->operation, text));
    trace_field(kIndent, 19, "status:", "%s", trace_name_stream_state(s->status, text));
    // The count is narrowed to a signed 16-bit value before it is written.
    trace_field(kIndent, 19, "num_columns:", "%d", static_cast<int16_t>(s->row.num_columns));
    // The line labelled "handle:" is the address of the connection that the stream belongs to. The
    // connection itself is not printed.
    address_field(kIndent, 19, "handle:", s->connection, false);
    trace_field(kIndent, 19, "buffered_write:", "%s", trace_name_bool(s->buffered_write, text));
    trace_field(kIndent, 19, "logfile_only:", "%s", trace_name_bool(s->logfile_only, text));
}

// The leader line and the placement are written as addresses, so their points do not appear in the
// trace. The null_word flag is true for both.
void trace_print_anno(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_ANNO", ptr, kind))
        return;
    auto* a = static_cast<const ANNO_STRUCT*>(ptr);
    char text[64];
    trace_field(kIndent, 18, "justification:", "%s",
                trace_name_anno_placement(a->justification, text));
    address_field(kIndent, 18, "leader_line:", a->leader_line, true);
    trace_field(kIndent, 18, "level:", "%d", a->level);
    trace_field(kIndent, 18, "x_offset:", "%.5f", a->x_offset);
    trace_field(kIndent, 18, "y_offset:", "%.5f", a->y_offset);
    address_field(kIndent, 18, "placement:", a->placement, true);
    trace_field(kIndent, 18, "symbol:", "%d", a->symbol);
    // An empty text is spelled out in words, so the line can be told apart from one whose value is
    // missing.
    if (a->text[0] == '\0')
        trace_field(kIndent, 18, "text:", "empty string");
    else
        trace_field(kIndent, 18, "text:", "%.*s", TEXT(a->text));
    trace_field(kIndent, 18, "height:", "%.5f", a->height);
    trace_field(kIndent, 18, "gap_ratio:", "%.5f", a->gap_ratio);
    trace_field(kIndent, 18, "level:", "%d", a->level);
}

// Most lines are not read from the structure but asked of the geometry library, where 0 means
// success. A failing query costs just its own lines: the error words or an empty value take their
// place and the printer goes on, so even a damaged or empty shape gives a usable trace.
void trace_print_shape(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_SHAPE", ptr, kind))
        return;
    auto* s = static_cast<const FEATURE_STRUCT*>(ptr);
    char text[64];
    // Buffer for error_words, which assumes 64 bytes. It is separate from text, which belongs to
    // the name lookup for the shape type.
    char words[64];
    address_field(kIndent, 18, "anno:", s->anno, false);
    // Shared by the area, length and 3D length queries. A value is written only in the branch
    // where its own query returned 0, so a number left from an earlier query is not shown under
    // the wrong label.
    double value = 0;
    if (QmShapeGetArea(s, 0, &value) == 0)
        trace_field(kIndent, 18, "area:", "%.5f", value);
    else
        trace_field(kIndent, 18, "area:", "%s", error_words("area", words));
    address_field(kIndent, 18, "cad:", s->cad, false);
    address_field(kIndent, 18, "coordref:", s->coordref, false);
    VX_ENVELOPE extent{};
    // On success the heading has an empty value and the four corners follow one level deeper; on
    // failure the error words stand on the heading line itself and no corner lines follow.
    if (QmShapeGetExtent(s, 0, &extent) == 0) {
        trace_field(kIndent, 18, "extent:", "%s", "");
        envelope_lines(kNested, 14, extent);
    } else {
        trace_field(kIndent, 18, "extent:", "%s", error_words("extent", words));
    }
    if (QmShapeGetLength(s, 0, &value) == 0)
        trace_field(kIndent, 18, "length:", "%.5f", value);
    else
        trace_field(kIndent, 18, "length:", "%s", error_words("length", words));
    // A failure here leaves the value empty instead of writing error words, unlike the area and
    // the length.
    if (QmShapeGet3DLength(s, 0, &value) == 0)
        trace_field(kIndent, 18, "3D_length:", "%.5f", value);
    else
        trace_field(kIndent, 18, "3D_length:", "%s", "");
    trace_title(kIndent, "Mrange:");
    double low = 0;
    double high = 0;
    // The title above is written before the query is made, so a shape whose measure range cannot
    // be had shows the title with nothing under it.
    if (QmShapeGetMRange(s, 0, &low, &high) == 0) {
        trace_field(kNested, 14, "mmin:", "%.5f", low);
        trace_field(kNested, 14, "mmax:", "%.5f", high);
    }
    int32_t parts = 0;
    int32_t subparts = 0;
    // One query gives both counts, so both lines succeed or fail together.
    if (QmShapeGetNumParts(s, &parts, &subparts) == 0) {
        trace_field(kIndent, 18, "num_parts:", "%d", parts);
        trace_field(kIndent, 18, "num_subparts:", "%d", subparts);
    } else {
        trace_field(kIndent, 18, "num_parts:", "%s", error_words("num_parts", words));
        trace_field(kIndent, 18, "num_subparts:", "%s", error_words("num_subparts", words));
    }
    // Reused in turn for the point count, the shape type and the text size; as with value, each
    // branch writes it only after its own query succeeded.
    int32_t number = 0;
    if (QmShapeGetNumPoints(s, 0, 0, &number) == 0)
        trace_field(kIndent, 18, "num_pts:", "%d", number);
    else
        trace_field(kIndent, 18, "num_pts:", "%s", error_words("num_pts", words));
    if (QmShapeGetType(s, &number) == 0)
        trace_field(kIndent, 18, "shape_type:", "%s", trace_name_shape_type(number, text));
    else
        trace_field(kIndent, 18, "shape_type:", "%s", error_words("shape_type", words));
    if (QmShapeGetTextSize(s, &number) == 0)
        trace_field(kIndent, 18, "text_size:", "%d", number);
    else
        trace_field(kIndent, 18, "text_size:", "%s", error_words("text_size", words));
    // The low and high variables are reused from the measure range. They are read again only when
    // this query returns 0.
    if (QmShapeGetZRange(s, 0, &low, &high) == 0) {
        trace_field(kIndent, 18, "Zrange:", "%s", "");
        trace_field(kNested, 14, "zmin:", "%.5f", low);
        trace_field(kNested, 14, "zmax:", "%.5f", high);
    } else {
        trace_field(kIndent, 18, "Zrange:", "%s", error_words("Zrange", words));
    }
}

// The reference is read through the library's query functions and not through its members. Several
// queries deliver two or three numbers at once, and their single result then decides between value
// and error words for all lines of that group.
void trace_print_coordref(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_COORDREF", ptr, kind))
        return;
    auto* c = static_cast<const COORDREF*>(ptr);
    char words[64];
    // Sized for the library's longest description plus the terminator; the query is given no size,
    // so the array must not be made smaller.
    char description[QM_DESCRIPTION_MAX + 1];
    if (QmCoordRefGetDescription(c, description) == 0)
        trace_field(kIndent, 16, "description:", "%s", description);
    else
        trace_field(kIndent, 16, "description:", "%s", error_words("description", words));
    int32_t id = 0;
    if (QmCoordRefGetId(c, &id) == 0)
        trace_field(kIndent, 16, "id:", "%d", id);
    else
        trace_field(kIndent, 16, "id:", "%s", error_words("id", words));
    double first = 0;
    double second = 0;
    double third = 0;
    // The result is kept in ok because two lines depend on it. It has to be set anew before each
    // group: if the query for the M range fails, first and second may still hold the false M and
    // the M units.
    bool ok = QmCoordRefGetM(c, &first, &second) == 0;
    number_or_error("falsem:", ok, first, "false m");
    number_or_error("munits:", ok, second, "m units");
    ok = QmCoordRefGetMRange(c, &first, &second) == 0;
    number_or_error("mmin:", ok, first, "min m");
    number_or_error("mmax:", ok, second, "max m");
    // This is the one query that fills three values: the false x, the false y and the units they
    // share.
    ok = QmCoordRefGetXY(c, &first, &second, &third) == 0;
    number_or_error("falsex:", ok, first, "false x");
    number_or_error("falsey:", ok, second, "false y");
    number_or_error("xyunits:", ok, third, "xy units");
    ok = QmCoordRefGetZ(c, &first, &second) == 0;
    number_or_error("falsez:", ok, first, "false z");
    number_or_error("zunits:", ok, second, "z units");
    // The id variable is used a second time. On failure the words are the same as for the "id:"
    // line above, so the two can be told apart by their labels only.
    if (QmCoordRefGetSrId(c, &id) == 0)
        trace_field(kIndent, 16, "Spatial Ref id:", "%d", id);
    else
        trace_field(kIndent, 16, "Spatial Ref id:", "%s", error_words("id", words));
}

namespace {

// Shared body of the two projection printers below, which differ in the type word of the head
// line. The object is described by one line holding its string form.
void projection_object(const char* name, const char* type_word, const void* ptr, int32_t kind)
{
    if (!head(name, type_word, ptr, kind))
        return;
    // Starts as an empty string because the result of the conversion is not tested: if nothing is
    // written to the buffer, the line shows an empty name and not stray bytes. The size is passed
    // along, so the conversion knows the limit.
    char text[1025] = "";
    kv_coordsys_to_string(static_cast<const KV_COORDSYS*>(ptr), text, sizeof text);
    trace_field(kIndent, 15, "name:", "%s", text);
}

} // namespace

void trace_print_coordsys(const char* name, const void* ptr, int32_t kind)
{
    projection_object(name, "KV_COORDSYS", ptr, kind);
}

void trace_print_geogtran(const char* name, const void* ptr, int32_t kind)
{
    projection_object(name, "KV_GEOGTRAN", ptr, kind);
}

// The two entity types are translated by the same lookup that names shape types, while the mask
// stays a plain number.
void trace_print_cbm_info(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_CBM_INFO", ptr, kind))
        return;
    auto* c = static_cast<const VX_CBM_INFO*>(ptr);
    char text[64];
    trace_field(kIndent, 24, "primary_entity_type:", "%s",
                trace_name_shape_type(c->primary_entity_type, text));
    trace_field(kIndent, 24, "secondary_entity_type:", "%s",
                trace_name_shape_type(c->secondary_entity_type, text));
    trace_field(kIndent, 24, "mask:", "%d", c->mask);
    // Writes the nine cells row by row, with the first index as the outer one: sectdims[0][0],
    // sectdims[0][1], sectdims[0][2], then sectdims[1][0] and so on.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            char label[32];
            // trace_field takes a finished label, so the indexes are formatted into it beforehand.
            std::snprintf(label, sizeof label, "sectdims[%d][%d]:", i, j);
            trace_field(kIndent, 24, label, "%d", c->sectdims[i][j]);
        }
}

// The filter_type field decides which member of the filter is read: the shape for a shape filter,
// the id for an id filter. Reading the other one would show a meaningless value, so a new filter
// type needs its own branch here.
void trace_print_filter(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_FILTER", ptr, kind))
        return;
    auto* f = static_cast<const VX_FILTER*>(ptr);
    char text[64];
    trace_field(kIndent, 11, "table:", "%.*s", TEXT(f->table));
    trace_field(kIndent, 11, "column:", "%.*s", TEXT(f->column));
    if (f->filter_type == VX_SHAPE_FILTER) {
        trace_field(kIndent, 11, "type:", "VX_SHAPE_FILTER");
        address_field(kIndent, 11, "shape:", f->filter.shape, false);
    } else if (f->filter_type == VX_ID_FILTER) {
        trace_field(kIndent, 11, "type:", "VX_ID_FILTER");
        trace_field(kIndent, 11, "id:", "%d", f->filter.id);
        // The second line labelled "table:" is the id_table of an id filter; the first one, above,
        // is the table being filtered.
        trace_field(kIndent, 11, "table:", "%.*s", TEXT(f->id_table));
    } else {
        // For an unlisted type neither filter member is touched. The method and truth lines still
        // follow, since they do not depend on the type.
        trace_field(kIndent, 11, "type:", "UNKNOWN");
    }
    trace_field(kIndent, 11, "method:", "%s", trace_name_search_method(f->method, text));
    trace_field(kIndent, 11, "truth:", "%s", trace_name_bool(f->truth, text));
}

// Prints a layer from the internal LAYER structure. Privileges and shape flags are turned into
// words by lookups that share one buffer, each used up by its line before the next is made.
void trace_print_layerinfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_LAYERINFO", ptr, kind))
        return;
    auto* l = static_cast<const LAYER*>(ptr);
    // Larger than the 64 bytes the other printers use. It receives the texts for the privileges
    // and for the shape flags.
    char text[80];
    trace_field(kIndent, 23, "layer_id:", "%d", l->layer_id);
    trace_field(kIndent, 23, "description:", "%.*s", TEXT(l->description));
    trace_field(kIndent, 23, "privileges:", "%s", trace_name_privileges(l->privileges, text));
    trace_field(kIndent, 23, "optimal array size:", "%d", l->optimal_array_size);
    address_field(kIndent, 23, "coordref:", l->coordref, false);
    trace_field(kIndent, 23, "envelope:", "%s", "");
    // The nested width of 19 keeps the corner values in line with the fields around them: 28 + 19
    // equals 24 + 23. The blank is written after each number.
    envelope_lines(kNested, 19, l->envelope, " ");
    // The three grid sizes share one line, in the order of the levels in the structure.
    trace_field(kIndent, 23, "grid_sizes:", "%.5f %.5f %.5f", l->gsize1, l->gsize2, l->gsize3);
    trace_field(kIndent, 23, "minimum_id:", "%d", l->minimum_id);
    trace_field(kIndent, 23, "shape_types:", "%s", trace_name_shape_flags(l->eflags, text));
    trace_field(kIndent, 23, "table:", "%.*s", TEXT(l->table_name));
    trace_field(kIndent, 23, "spatial_column:", "%.*s", TEXT(l->spatial_column));
}

void trace_print_loginfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_LOGFILE", ptr, kind))
        return;
    auto* l = static_cast<const LOGFILE*>(ptr);
    trace_field(kIndent, 22, "logfile_name:", "%.*s", TEXT(l->logfile_name));
    trace_field(kIndent, 22, "table_name:", "%.*s", TEXT(l->table_name));
    trace_field(kIndent, 22, "spatial_column:", "%.*s", TEXT(l->spatial_column));
    trace_field(kIndent, 22, "registration_id:", "%d", l->registration_id);
    trace_field(kIndent, 22, "logfile_id:", "%d", l->logfile_id);
    trace_field(kIndent, 22, "flags:", "%d", l->flags);
    // The cast makes the argument match "%d" whatever integer type the tag has in the structure.
    trace_field(kIndent, 22, "session_tag:", "%d", static_cast<int32_t>(l->session_tag));
}

// The privileges appear as a number here, while trace_print_layerinfo writes them as words.
void trace_print_reginfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_REGINFO", ptr, kind))
        return;
    auto* r = static_cast<const REGISTRATION*>(ptr);
    trace_field(kIndent, 21, "table_name:", "%.*s", TEXT(r->table_name));
    trace_field(kIndent, 21, "privileges:", "%d", r->privileges);
    trace_field(kIndent, 21, "config_keyword:", "%.*s", TEXT(r->config_keyword));
    trace_field(kIndent, 21, "description:", "%.*s", TEXT(r->description));
    trace_field(kIndent, 21, "reg_id:", "%d", r->registration_id);
    trace_field(kIndent, 21, "minimum_id:", "%d", r->minimum_id);
    trace_field(kIndent, 22, "registration_date:", "%s", "");
    // The date is stored as seconds since 1970 and is converted to local time, so the same
    // registration can show a different hour or day on a machine in another time zone.
    date_lines(kNested, 17, local_date(r->registration_date), true);
    // This line and the next use the literal indent 22, two columns to the left of the other
    // fields of the record.
    trace_field(22, 21, "rowid_column:", "%.*s", TEXT(r->rowid_column));
    trace_field(22, 22, "imv_view_name:", "%.*s", TEXT(r->imv_view_name));
}

namespace {

// The second id of the lineage, the state's parent; 0 when the lineage holds fewer than two.
int32_t lineage_parent(const STATE* s)
{
    // Covers a state without a lineage and one with a single entry; both are shown with parent 0.
    if (s->lineage == nullptr || s->lineage_length < 2)
        return 0;
    int32_t value = 0;
    const unsigned char* p = VXS_decode_varLONG(s->lineage, &value); // its byte count
    // The three decodes overwrite the same variable on purpose, as just the last one counts. For a
    // series of byte count, 7, 4 the value is first the count, then 7, and finally 4, which is
    // returned.
    if (p != nullptr)
        p = VXS_decode_varLONG(p, &value);
    if (p != nullptr)
        p = VXS_decode_varLONG(p, &value);
    // A null position means one of the decodes failed. The value may then be the byte count or the
    // first id, so 0 is returned instead.
    return p != nullptr ? value : 0;
}

} // namespace

// The parent id is not a field of its own but is derived from the lineage by lineage_parent, so 0
// stands both for no parent and for a lineage that could not be decoded.
void trace_print_stateinfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_STATEINFO", ptr, kind))
        return;
    auto* s = static_cast<const STATE*>(ptr);
    trace_field(kIndent, 16, "closing_time:", "%s", "");
    // An open state's closing time is 0: its lines are all 0.
    date_lines(kNested, 14, s->closing_time == 0 ? tm{} : local_date(s->closing_time), true);
    trace_field(kIndent, 18, "creation_time:", "%s", "");
    date_lines(kNested, 14, local_date(s->creation_time), true);
    trace_field(kIndent, 18, "id:", "%d", s->state_id);
    trace_field(kIndent, 18, "owner:", "%.*s", TEXT(s->owner));
    trace_field(kIndent, 18, "parent_id:", "%d", lineage_parent(s));
}

// The parent version appears three ways, by name, by owner and by id, all read from this record;
// the parent itself is not looked up. The creation time is converted to local time like the other
// stored dates.
void trace_print_versioninfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_VERSIONINFO", ptr, kind))
        return;
    auto* v = static_cast<const VERSION*>(ptr);
    trace_field(kIndent, 16, "name:", "%.*s", TEXT(v->name));
    trace_field(kIndent, 16, "owner:", "%.*s", TEXT(v->owner));
    trace_field(kIndent, 16, "version_id:", "%d", v->version_id);
    trace_field(kIndent, 16, "description:", "%.*s", TEXT(v->description));
    trace_field(kIndent, 16, "state_id:", "%d", v->state_id);
    trace_field(kIndent, 16, "parent name:", "%.*s", TEXT(v->parent_name));
    trace_field(kIndent, 16, "parent owner:", "%.*s", TEXT(v->parent_owner));
    trace_field(kIndent, 18, "parent_version_id:", "%d", v->parent_version_id);
    trace_field(kIndent, 18, "creation_time:", "%s", "");
    date_lines(kNested, 14, local_date(v->creation_time), true);
}

// The coordinate reference is shown by its address. Its contents need a separate call of
// trace_print_coordref.
void trace_print_spatialref(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_SPATIALREF", ptr, kind))
        return;
    auto* s = static_cast<const VX_SPATIALREF*>(ptr);
    trace_field(kIndent, 22, "srid:", "%d", s->srid);
    trace_field(kIndent, 22, "description:", "%.*s", TEXT(s->description));
    trace_field(kIndent, 22, "auth_name:", "%.*s", TEXT(s->auth_name));
    trace_field(kIndent, 22, "auth_srid:", "%d", s->auth_srid);
    address_field(kIndent, 22, "coordref:", s->coordref, false);
}

// The properties and values arrays run in parallel: entry i of one belongs to entry i of the
// other. They are written in pairs, so two properties give the lines properties, values,
// properties, values.
void trace_print_locatorinfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_LOCATORINFO", ptr, kind))
        return;
    auto* l = static_cast<const VX_LOCATORINFO*>(ptr);
    trace_field(kIndent, 24, "locator_id:", "%d", l->locator_id);
    trace_field(kIndent, 16, "name:", "%.*s", TEXT(l->name));
    trace_field(kIndent, 16, "owner:", "%.*s", TEXT(l->owner));
    trace_field(kIndent, 16, "type:", "%d", l->type);
    trace_field(kIndent, 16, "category:", "%.*s", TEXT(l->category));
    // An empty description is left out altogether, so the number of lines for this record varies.
    if (l->description[0] != '\0')
        trace_field(kIndent, 25, "description:", "%.*s", TEXT(l->description));
    trace_field(kIndent, 29, "num_properties:", "%d", l->num_properties);
    // Both arrays must be present; if either is null no pair is written, although the count line
    // above still shows the stored number. A null entry inside an array comes out as an empty
    // value through text_field.
    for (int32_t i = 0; i < l->num_properties && l->properties != nullptr && l->values != nullptr;
         ++i) {
        text_field(kIndent, 28, "properties:", l->properties[i]);
        text_field(kIndent, 24, "values:", l->values[i]);
    }
}

void trace_print_metadatainfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_METADATAINFO", ptr, kind))
        return;
    auto* m = static_cast<const VX_METADATA*>(ptr);
    trace_field(kIndent, 23, "record_id:", "%d", m->record_id);
    trace_field(kIndent, 23, "object_name:", "%.*s", TEXT(m->object_name));
    trace_field(kIndent, 23, "object_owner:", "%.*s", TEXT(m->object_owner));
    trace_field(kIndent, 23, "object_type:", "%d", m->object_type);
    trace_field(kIndent, 24, "class_name:", "%.*s", TEXT(m->classname));
    trace_field(kIndent, 23, "property:", "%.*s", TEXT(m->property));
    trace_field(kIndent, 23, "value:", "%.*s", TEXT(m->value));
    trace_field(kIndent, 23, "description:", "%.*s", TEXT(m->description));
    trace_field(kIndent, 9, "date:", "%s", "");
    // The false argument drops the month and year lines. The date lines also stay at the record's
    // own indent instead of going one level deeper.
    date_lines(kIndent, 23, local_date(m->date), false);
}

void trace_print_objectlockinfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_OBJECTLOCKINFO", ptr, kind))
        return;
    auto* o = static_cast<const VX_OBJECTLOCKINFO*>(ptr);
    char text[64];
    // Default for codes that are not listed below. The number itself is not written, so two
    // different unlisted codes look the same in the trace: 1 gives User, 2 and 3 both give Other.
    const char* application = "Other";
    if (o->application == 1)
        application = "User";
    else if (o->application == 999)
        application = "Quellix Internal";
    else if (o->application == 1001)
        application = "Quorabase";
    trace_field(kIndent, 14, "pid:", "%d", o->pid);
    trace_field(kIndent, 13, "owner:", "%.*s", TEXT(o->owner));
    trace_field(kIndent, 13, "object_id:", "%d", o->object_id);
    trace_field(kIndent, 13, "object_type:", "%d", o->object_type);
    trace_field(kIndent, 13, "application:", "%s", application);
    trace_field(kIndent, 14, "lock_type:", "%s", trace_name_objectlock_type(o->lock_type, text));
}

// The fields start at the nested indent, 4 columns further in than in most records. The
// construct's fields use that same indent, so its heading and its contents are at one level.
void trace_print_queryinfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_QUERYINFO", ptr, kind))
        return;
    auto* q = static_cast<const VX_QUERYINFO*>(ptr);
    char text[64];
    trace_field(kNested, 19, "num_columns:", "%d", q->num_columns);
    trace_field(kNested, 18, "columns:", "%s", "");
    // The names go at column 31, below their heading. A null array or a count of 0 leaves the
    // heading alone.
    list_lines(31, q->columns, q->num_columns);
    trace_field(kNested, 19, "construct:", "%s", "");
    // A query without a construct keeps the empty heading line; construct_body dereferences its
    // argument, so it must not be called with null.
    if (q->construct != nullptr)
        construct_body(q->construct);
    trace_field(kNested, 19, "query_type:", "%s", trace_name_query_type(q->query_type, text));
    text_field(kNested, 13, "by_clause:", q->by_clause);
    trace_field(kNested, 19, "num_hints:", "%d", q->num_hints);
    trace_field(kNested, 12, "hints:", "%s", "");
    list_lines(31, q->hints, q->num_hints);
    // The log file is a pointer to a terminated text. The null branch differs from text_field in
    // using a narrower label, 15 against 19.
    if (q->logfile != nullptr)
        trace_field(kNested, 19, "logfile:", "%s", q->logfile);
    else
        trace_field(kNested, 15, "logfile:", "%s", "");
}

void trace_print_sql_construct(const char* name, const void* ptr, int32_t kind)
{
    if (head(name, "VX_SQL_CONSTRUCT", ptr, kind))
        construct_body(static_cast<const VX_SQL_CONSTRUCT*>(ptr));
}

// The column names and their sort directions are lists that share one line each, so they are put
// together with fprintf on the trace file instead of trace_field, which is used here for single
// values.
void trace_print_index_def(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INDEX_DEF", ptr, kind))
        return;
    auto* d = static_cast<const VX_INDEX_DEF*>(ptr);
    char text[64];
    std::FILE* out = trace_file();
    trace_field(kIndent, 18, "index_name:", "%.*s", TEXT(d->index_name));
    // The "%*s" with an empty string writes kIndent blanks. No newline is written yet, as the
    // names are to follow on the same line.
    std::fprintf(out, "%*scolumn_name: ", kIndent, "");
    // Each name has a blank on both sides: for the columns A and B the line ends in " A  B ". The
    // test of the array is inside the loop condition, so a null array just gives no names.
    for (int16_t i = 0; i < d->num_columns && d->column_names != nullptr; ++i)
        std::fprintf(out, " %s ", d->column_names[i] != nullptr ? d->column_names[i] : "");
    // Ends the line outside the loop, so it is closed even when there were no columns to write.
    std::fputc('\n', out);
    trace_field(kIndent, 12, "unique:", "%s", trace_name_bool(d->unique, text));
    std::fprintf(out, "%*sascending:   ", kIndent, "");
    // The direction list runs parallel to the names: the first word belongs to the first column.
    // The text buffer can be reused in each round because the word is written before the next
    // lookup.
    for (int16_t i = 0; i < d->num_columns && d->ascending != nullptr; ++i)
        std::fprintf(out, " %s ", trace_name_bool(d->ascending[i], text));
    std::fputc('\n', out);
}

// The lock's bounds are nested under a heading. The lock type goes through the lookup for layer
// locks; the other lock printers use lookups of their own kind, since the same number may mean
// something different there.
void trace_print_layer_locks(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_LAYER_LOCKS", ptr, kind))
        return;
    auto* l = static_cast<const VX_LAYER_LOCKS*>(ptr);
    char text[64];
    trace_field(kIndent, 14, "username:", "%.*s", TEXT(l->username));
    trace_field(kIndent, 14, "lock_type:", "%s", trace_name_layer_lock_type(l->lock_type, text));
    trace_field(kIndent, 14, "bounds:", "%s", "");
    envelope_lines(kNested, 10, l->bounds);
}

void trace_print_table_lock(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_TABLE_LOCK", ptr, kind))
        return;
    auto* l = static_cast<const VX_TABLE_LOCK*>(ptr);
    char text[64];
    trace_field(kIndent, 14, "username:", "%.*s", TEXT(l->username));
    trace_field(kIndent, 14, "lock_type:", "%s", trace_name_table_lock_type(l->lock_type, text));
}

void trace_print_version_lock(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_VERSION_LOCK", ptr, kind))
        return;
    auto* l = static_cast<const VX_VERSION_LOCK*>(ptr);
    char text[64];
    trace_field(kIndent, 14, "username:", "%.*s", TEXT(l->username));
    // The cast passes the lock type to the lookup as a 16-bit value; the per-instance version lock
    // printer below passes its field without one.
    trace_field(kIndent, 14, "lock_type:", "%s",
                trace_name_version_lock_type(static_cast<int16_t>(l->lock_type), text));
}

void trace_print_instance_lock(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_LOCK", ptr, kind))
        return;
    auto* l = static_cast<const VX_INSTANCE_LOCK*>(ptr);
    char text[64];
    trace_field(kIndent, 14, "pid:", "%d", l->pid);
    trace_field(kIndent, 14, "layer_id:", "%d", l->layer_id);
    trace_field(kIndent, 14, "lock_type:", "%s", trace_name_instance_lock_type(l->lock_type, text));
}

void trace_print_instance_state_lock(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_STATE_LOCK", ptr, kind))
        return;
    auto* l = static_cast<const VX_INSTANCE_STATE_LOCK*>(ptr);
    char text[64];
    trace_field(kIndent, 14, "pid:", "%d", l->pid);
    trace_field(kIndent, 13, "state_id:", "%d", l->state_id);
    trace_field(kIndent, 14, "lock_type:", "%s", trace_name_state_lock_type(l->lock_type, text));
}

// Uses the same type lookup as trace_print_table_lock, but identifies the holder by process id and
// the table by registration id instead of by user name.
void trace_print_instance_table_lock(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_TABLE_LOCK", ptr, kind))
        return;
    auto* l = static_cast<const VX_INSTANCE_TABLE_LOCK*>(ptr);
    char text[64];
    trace_field(kIndent, 14, "pid:", "%d", l->pid);
    trace_field(kIndent, 20, "registration_id:", "%d", l->registration_id);
    trace_field(kIndent, 14, "lock_type:", "%s", trace_name_table_lock_type(l->lock_type, text));
}

void trace_print_instance_version_lock(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_VERSION_LOCK", ptr, kind))
        return;
    auto* l = static_cast<const VX_INSTANCE_VERSION_LOCK*>(ptr);
    char text[64];
    trace_field(kIndent, 14, "pid:", "%d", l->pid);
    trace_field(kIndent, 15, "version_id:", "%d", l->version_id);
    trace_field(kIndent, 14, "lock_type:", "%s", trace_name_version_lock_type(l->lock_type, text));
}

// The counters are plain numbers and are written as they stand at the moment of the call; nothing
// is summed or reset here.
void trace_print_instance_stats(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_STATS", ptr, kind))
        return;
    auto* s = static_cast<const VX_INSTANCE_STATS*>(ptr);
    trace_field(kIndent, 15, "pid:", "%d", s->pid);
    trace_field(kIndent, 15, "rcount:", "%d", s->rcount);
    trace_field(kIndent, 15, "wcount:", "%d", s->wcount);
    trace_field(kIndent, 15, "opcount:", "%d", s->opcount);
    trace_field(kIndent, 15, "numlocks:", "%d", s->numlocks);
    trace_field(kIndent, 15, "fb_partial:", "%d", s->fb_partial);
    trace_field(kIndent, 15, "fb_count:", "%d", s->fb_count);
    trace_field(kIndent, 15, "fb_kbytes:", "%d", s->fb_kbytes);
}

void trace_print_instance_status(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_STATUS", ptr, kind))
        return;
    auto* s = static_cast<const VX_INSTANCE_STATUS*>(ptr);
    char text[64];
    trace_field(kIndent, 16, "connections:", "%d", s->connections);
    trace_field(kIndent, 16, "system_mode:", "%s", trace_name_system_mode(s->system_mode, text));
}

// The three names come from fixed arrays in the record and are bounded by TEXT. The cstime value
// is written as a raw number and is not converted to a date.
void trace_print_instance_user(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_USER", ptr, kind))
        return;
    auto* u = static_cast<const VX_INSTANCE_USER*>(ptr);
    char text[64];
    trace_field(kIndent, 15, "svrpid:", "%d", u->svrpid);
    trace_field(kIndent, 15, "cstime:", "%d", u->cstime);
    trace_field(kIndent, 15, "xdr_needed:", "%s", trace_name_bool(u->xdr_needed, text));
    trace_field(kIndent, 15, "sysname:", "%.*s", TEXT(u->sysname));
    trace_field(kIndent, 15, "nodename:", "%.*s", TEXT(u->nodename));
    trace_field(kIndent, 15, "username:", "%.*s", TEXT(u->username));
}

void trace_print_instance_config(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_INSTANCE_CONFIG", ptr, kind))
        return;
    auto* c = static_cast<const VX_INSTANCE_CONFIG*>(ptr);
    // Pairs of label and value, written by one loop in the order given here. A new numeric setting
    // needs one more row. The braces do not allow narrowing, so a field wider than 32 bits fails
    // to compile here instead of being cut silently.
    const struct {
        const char* label;
        int32_t value;
    } numbers[] = {{"max_connections:", c->max_connections},
                   {"max_locks:", c->max_locks},
                   {"child_timeout:", c->child_timeout},
                   {"min_net_block_size:", c->min_net_block_size},
                   {"max_net_block_size:", c->max_net_block_size},
                   {"min_net_obj_count:", c->min_net_obj_count},
                   {"max_mem_dissolve:", c->max_mem_dissolve},
                   {"max_blob_size:", c->max_blob_size},
                   {"max_mem_blob:", c->max_mem_blob},
                   {"auto_commit_freq:", c->auto_commit_freq},
                   {"max_init_feats:", c->max_init_feats},
                   {"max_distinct:", c->max_distinct},
                   {"max_streams:", c->max_streams},
                   {"max_layers:", c->max_layers},
                   {"max_registrations:", c->max_registrations},
                   {"shape_point_buf_size:", c->shape_point_buf_size},
                   {"attribute_buf_size:", c->attribute_buf_size},
                   {"blob_buf_size:", c->blob_buf_size},
                   {"max_array_size:", c->max_array_size},
                   {"max_array_bytes:", c->max_array_bytes},
                   {"max_time_diff:", c->max_time_diff}};
    for (const auto& n : numbers)
        trace_field(kIndent, 25, n.label, "%d", n.value);
    // The paths are texts and need the "%.*s" form, so they cannot join the table of numbers
    // above.
    trace_field(kIndent, 25, "home_path:", "%.*s", TEXT(c->home_path));
    trace_field(kIndent, 25, "log_path:", "%.*s", TEXT(c->log_path));
    trace_field(kIndent, 25, "tmp_path:", "%.*s", TEXT(c->tmp_path));
    trace_field(kIndent, 25, "dbms_id:", "%d", c->dbms_id);
    trace_field(kIndent, 25, "client_count:", "%d", c->client_count);
}

// The values are split into three tables because the bounds stand between the counts and the
// limits, and because the measures are doubles and need another format. A new field must go into
// the table whose value type and format fit it, at the place where its line should appear.
void trace_print_layer_stats(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_LAYER_STATS", ptr, kind))
        return;
    auto* s = static_cast<const VX_LAYER_STATS*>(ptr);
    const struct {
        const char* label;
        int32_t value;
    } counts[] = {{"layer_id:", s->layer_id},
                  {"NILs:", s->NILs},
                  {"POINTs:", s->POINTs},
                  {"MultiPOINTs:", s->MultiPOINTs},
                  {"LINEs:", s->LINEs},
                  {"MultiLINEs:", s->MultiLINEs},
                  {"SIMPLE_LINEs:", s->SIMPLE_LINEs},
                  {"MultiSIMPLE_LINEs:", s->MultiSIMPLE_LINEs},
                  {"AREAs:", s->AREAs},
                  {"MultiAREAs:", s->MultiAREAs},
                  {"TotalFeatures:", s->TotalFeatures}};
    for (const auto& c : counts)
        trace_field(kIndent, 22, c.label, "%d", c.value);
    // Heading for the corner lines, which use width 18 so that their values line up with the rest:
    // 28 + 18 equals 24 + 22.
    trace_field(kIndent, 22, "bounds:", "%s", "");
    envelope_lines(kNested, 18, s->bounds);
    const struct {
        const char* label;
        int32_t value;
    } ends[] = {{"lastModified:", s->lastModified},
                {"minFid:", s->minFid},
                {"maxFid:", s->maxFid},
                {"minPoints:", s->minPoints},
                {"maxPoints:", s->maxPoints}};
    for (const auto& c : ends)
        trace_field(kIndent, 22, c.label, "%d", c.value);
    // A separate table with a double value: passing these through an int32_t row and "%d" would
    // lose the fraction.
    const struct {
        const char* label;
        double value;
    } measures[] = {{"minArea:", s->minArea},
                    {"maxArea:", s->maxArea},
                    {"minLength:", s->minLength},
                    {"maxLength:", s->maxLength},
                    {"averagePoints:", s->averagePoints},
                    {"averageArea:", s->averageArea},
                    {"averageLength:", s->averageLength}};
    for (const auto& m : measures)
        trace_field(kIndent, 22, m.label, "%.5f", m.value);
}

namespace {

// One grid's part of the spatial index statistics. It takes a reference and writes no head line,
// since the caller has already passed head and written the "grids[n]:" line above it.
void trace_print_grid_stats(const VX_GRID_STATS& g)
{
    trace_field(kNested, 20, "features:", "%d", g.features);
    trace_field(kNested, 20, "indexRecords:", "%d", g.indexRecords);
    trace_field(kNested, 20, "groupCounts:", "%s", "");
    // Each count gets a line of its own without a label. The 48 blanks equal the nested indent of
    // 28 plus the label width of 20; if either changes, this number has to follow.
    for (int32_t count : g.groupCounts)
        std::fprintf(trace_file(), "%*s%d\n", 48, "", count);
    trace_field(kNested, 20, "maxFPG:", "%d", g.maxFPG);
    trace_field(kNested, 20, "gridCells:", "%d", g.gridCells);
    trace_field(kNested, 20, "featuresInside1:", "%d", g.featuresInside1);
}

} // namespace

void trace_print_si_stats(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_SI_STATS", ptr, kind))
        return;
    auto* s = static_cast<const VX_SI_STATS*>(ptr);
    trace_field(kIndent, 20, "table:", "%.*s", TEXT(s->table));
    trace_field(kIndent, 20, "column:", "%.*s", TEXT(s->column));
    trace_field(kIndent, 20, "nGrids:", "%d", s->nGrids);
    // The loop runs over the whole fixed array and not just up to nGrids, so the entries beyond
    // that number are written too, with whatever the record holds in them.
    for (int g = 0; g < VX_SI_STATS_GRIDS; ++g) {
        char label[32];
        std::snprintf(label, sizeof label, "grids[%d]:", g);
        trace_field(kIndent, 14, label, "%s", "");
        trace_print_grid_stats(s->grids[g]);
    }
}

// The mask is written as an unsigned number, so a set top bit does not show as a minus sign.
void trace_print_snapped_point(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_SNAPPED_POINT", ptr, kind))
        return;
    auto* p = static_cast<const VX_SNAPPED_POINT*>(ptr);
    trace_field(kIndent, 9, "x:", "%.5f", p->x);
    trace_field(kIndent, 9, "y:", "%.5f", p->y);
    trace_field(kIndent, 9, "z:", "%.5f", p->z);
    trace_field(kIndent, 9, "mask:", "%u", p->mask);
}

// The table's structure is not read here: clptab_trace_view hands out the few values the trace
// needs, which leaves the layout to the module that owns it.
void trace_print_ptable(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_PTABLE", ptr, kind))
        return;
    // The outputs are given defined values before the call, so the lines below have something to
    // print even if the view leaves one of them alone.
    int32_t policy = 0;
    ENVELOPE window{};
    const COORDREF* coordref = nullptr;
    clptab_trace_view(static_cast<const VX_PTABLE_STRUCT*>(ptr), &policy, &window, &coordref);
    char text[64];
    trace_field(kIndent, 16, "concurrency:", "%s", trace_name_policy(policy, text));
    trace_field(kIndent, 16, "window:", "%s", "");
    // The window is an ENVELOPE with integer corners and needs "%d"; envelope_lines takes the
    // floating-point VX_ENVELOPE and cannot be used for it.
    trace_field(kNested, 13, "minx:", "%d", window.minx);
    trace_field(kNested, 13, "miny:", "%d", window.miny);
    trace_field(kNested, 13, "maxx:", "%d", window.maxx);
    trace_field(kNested, 13, "maxy:", "%d", window.maxy);
    address_field(kIndent, 17, "coordref:", coordref, false);
}

// Reads the structure through clstab_trace_view, as the printer above does with its own view
// function. The integer extent is converted to plane coordinates before it is written, so it can
// go through envelope_lines.
void trace_print_stable(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_STABLE", ptr, kind))
        return;
    ENVELOPE extent{};
    int32_t num_shapes = 0;
    int32_t policy = 0;
    const COORDREF* coordref = nullptr;
    clstab_trace_view(static_cast<const VX_STABLE_STRUCT*>(ptr), &extent, &num_shapes, &policy,
                      &coordref);
    // The extent in coordinates, as the geometry library converts it from system units.
    VX_ENVELOPE e{};
    // The conversion needs the coordinate reference. Without one the envelope stays at its initial
    // zeros, so four lines of 0.00000 can mean that there was no reference and not an extent at
    // the origin.
    if (coordref != nullptr)
        QmsEnvelopeToPlane(coordref, &extent, &e.minx, &e.miny, &e.maxx, &e.maxy);
    char text[64];
    trace_field(kIndent, 13, "extent:", "%s", "");
    envelope_lines(kNested, 12, e);
    trace_field(kIndent, 16, "num_shapes:", "%d", num_shapes);
    trace_field(kIndent, 16, "concurrency:", "%s", trace_name_policy(policy, text));
}

// Writes the file's own fields first and then one full column record per entry of its column
// array, which makes this the one printer here that calls another public one.
void trace_print_fileinfo(const char* name, const void* ptr, int32_t kind)
{
    if (!head(name, "VX_FILEINFO", ptr, kind))
        return;
    // A plain view structure that clfile_trace_view fills from the file record. The texts and
    // arrays in it are pointers, so null is tested for or handled by text_field below.
    ClfileTraceView f{};
    clfile_trace_view(static_cast<const VX_FILEINFO_STRUCT*>(ptr), &f);
    // Default text for a type outside 1 to 3. The number is not written, so the trace does not
    // tell which unlisted type it was.
    const char* type = "VX_FILEINFO_OBJECT_TYPE *Unknown*";
    if (f.file_type == 1)
        type = "VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT";
    else if (f.file_type == 2)
        type = "VX_FILEINFO_OBJECT_TYPE_SHAPEFILE";
    else if (f.file_type == 3)
        type = "VX_FILEINFO_OBJECT_TYPE_COVERAGE";
    text_field(kIndent, 23, "name:", f.name);
    trace_field(kIndent, 23, "io_mode:", "%d", f.io_mode);
    trace_field(kIndent, 23, "file_type:", "%s", type);
    trace_field(kIndent, 23, "file_version:", "%d", f.file_version);
    text_field(kIndent, 23, "feat_class:", f.feat_class);
    trace_field(kIndent, 23, "lyr_eflags:", "%d", f.lyr_eflags);
    // The long label starts further left, but the value column is kept: 16 + 31 equals 24 + 23,
    // which is 47 in both cases.
    address_field(16, 31, "ADDR of extfile_handle:", f.extfile_handle, false);
    trace_field(kIndent, 23, "num_columns:", "%d", static_cast<int16_t>(f.num_columns));
    // A null array is skipped whatever the count says, since taking the address of an entry and
    // reading it would otherwise go through a null pointer.
    for (int32_t i = 0; i < f.num_columns && f.column_defs != nullptr; ++i) {
        char label[32];
        // No colon at the end, because this text is the record name in the head line of the column
        // and not a field label.
        std::snprintf(label, sizeof label, "column_defs[%d]", i);
        // The value kind makes head let the fields through; an address kind would write just one
        // address line per column.
        trace_print_column_def(label, &f.column_defs[i], zyltrace::TRACE_IV);
    }
}
