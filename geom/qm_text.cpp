/*
 * geom/qm_text.cpp
 *    The well-known text form of shapes: writing, its size, and reading.
 *
 * INTERFACE ROUTINES
 *    QmShapeToText      - a shape as text, in a form its SQL type allows
 *    QmShapeGetTextSize - the bytes QmShapeToText needs
 *    QmShapeFromText    - a shape from text
 *
 * NOTES
 *    Forms: "POINT (x y)", "LINESTRING (x y, ...)", "POLYGON ((ring), (hole) ...)", the MULTI forms
 *    with one member per part, "GEOMETRYCOLLECTION (POINT (..), ...)", each with " Z", " M" or
 *    " ZM" after the type word when the shape has z values or measures, and "<TYPE> EMPTY".
 *    Values are in coordinate units, each written in fixed notation with the fewest decimals that
 *    convert back to the same system unit, so a text read back gives the same shape; numbers are
 *    written and read in the C notation (a decimal point) whatever the locale. Reading is
 *    case-insensitive, takes 2, 3 (z) or 4 (z, m) numbers a point when no Z / M word is given,
 *    accepts MULTIPOINT members with or without parentheses, and closes open rings.
 */
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <string>
#include <vector>

#include "geom/qm_model.h"

using namespace qm;

namespace {

// Geometry type codes of the SQL types (the VX_GEOTYPE_... values).
enum : int32_t {
    T_POINT = 20,
    T_CURVE = 21,
    T_LINESTRING = 22,
    T_SURFACE = 23,
    T_POLYGON = 24,
    T_COLLECTION = 25,
    T_MULTISURFACE = 26,
    T_MULTICURVE = 27,
    T_MULTIPOINT = 28,
    T_MULTILINESTRING = 29,
    T_MULTIPOLYGON = 30,
    T_GEOMETRY = 31,
};

// The concrete type a SQL type stands for (generic curve and surface types map to lines and
// polygons); 0 for GEOMETRY, -1 for an unknown code.
int32_t concrete(int32_t sql_type)
{
    switch (sql_type) {
    case T_CURVE: return T_LINESTRING;
    case T_SURFACE: return T_POLYGON;
    case T_MULTICURVE: return T_MULTILINESTRING;
    case T_MULTISURFACE: return T_MULTIPOLYGON;
    case T_GEOMETRY: return 0;
    case T_POINT:
    case T_LINESTRING:
    case T_POLYGON:
    case T_COLLECTION:
    case T_MULTIPOINT:
    case T_MULTILINESTRING:
    case T_MULTIPOLYGON: return sql_type;
    default: return -1;
    }
}

const char* word_of(int32_t type)
{
    switch (type) {
    case T_POINT: return "POINT";
    case T_LINESTRING: return "LINESTRING";
    case T_POLYGON: return "POLYGON";
    case T_MULTIPOINT: return "MULTIPOINT";
    case T_MULTILINESTRING: return "MULTILINESTRING";
    case T_MULTIPOLYGON: return "MULTIPOLYGON";
    default: return "GEOMETRYCOLLECTION";
    }
}

int32_t single_of_kind(int32_t kind)
{
    return kind == QM_ENTITY_POINT ? T_POINT : kind == QM_ENTITY_AREA ? T_POLYGON : T_LINESTRING;
}

int32_t multi_of(int32_t single)
{
    return single == T_POINT ? T_MULTIPOINT : single == T_POLYGON ? T_MULTIPOLYGON : T_MULTILINESTRING;
}

bool is_multi(int32_t type)
{
    return type == T_MULTIPOINT || type == T_MULTILINESTRING || type == T_MULTIPOLYGON;
}

// A number read in the C notation whatever the process's locale; false when there is none.
bool read_number(const char* text, size_t& pos, double& out)
{
    const char* first = text + pos;
    if (*first == '+') ++first;  // from_chars takes no plus sign
    const char* last = first;
    while (*last != '\0' && std::strchr("0123456789+-.eE", *last) != nullptr) ++last;
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || end == first || !std::isfinite(out)) return false;
    pos = static_cast<size_t>(end - text);
    return true;
}

// Fixed notation with the fewest decimals that read back as the same system unit (written in
// the C notation whatever the process's locale).
std::string value_text(int32_t v, double origin, double units)
{
    double plane = v / units + origin;
    char buf[400];
    for (int d = 0; d <= 17; ++d) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, plane, std::chars_format::fixed, d);
        if (ec != std::errc()) break;
        double back = 0;
        size_t pos = 0;
        std::string text(buf, end);
        if (read_number(text.c_str(), pos, back) && std::round((back - origin) * units) == double(v)) return text;
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, plane);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// ---- writing ----

struct Writer {
    const Model& m;
    std::string out;
    double fx, fy, u, fz, zu, fm, mu;

    Writer(const Model& model, const COORDREF* c) : m(model)
    {
        PlaneUnits pu(c);
        fx = pu.fx, fy = pu.fy, u = pu.xy, fz = pu.fz, zu = pu.zu, fm = pu.fm, mu = pu.mu;
    }
    const char* dims() const { return m.z && m.m ? " ZM" : m.z ? " Z" : m.m ? " M" : ""; }
    void value(int32_t v, double origin, double units, bool first)
    {
        if (!first) out.push_back(' ');
        out.append(value_text(v, origin, units));
    }
    void coord(const Vertex& v)
    {
        value(v.p.x, fx, u, true);
        value(v.p.y, fy, u, false);
        if (m.z) value(v.z, fz, zu, false);
        if (m.m) value(v.m, fm, mu, false);
    }
    void run(const Run& r)
    {
        out += "(";
        for (size_t k = 0; k < r.size(); ++k) {
            if (k) out += ", ";
            coord(r[k]);
        }
        out += ")";
    }
    // The body of one part in its single form: "(x y)", "(x y, ...)", "((ring), ...)".
    void part(const std::vector<Run>& p)
    {
        if (m.kind != QM_ENTITY_AREA) return run(p[0]);
        out += "(";
        for (size_t i = 0; i < p.size(); ++i) {
            if (i) out += ", ";
            run(p[i]);
        }
        out += ")";
    }
    void write(int32_t type)
    {
        out += word_of(type);
        out += dims();
        out += " ";
        if (!is_multi(type) && type != T_COLLECTION) return part(m.parts[0]);
        out += "(";
        for (size_t i = 0; i < m.parts.size(); ++i) {
            if (i) out += ", ";
            if (type == T_COLLECTION) {
                out += word_of(single_of_kind(m.kind));
                out += dims();
                out += " ";
            }
            part(m.parts[i]);
        }
        out += ")";
    }
};

int32_t single_of(int32_t type);

bool kind_fits(int32_t kind, int32_t type)
{
    return single_of(type) == single_of_kind(kind);
}

// The form to write: the natural one, or the one the SQL type asks for.
int32_t text_form(const Model& m, bool multipart, int32_t sql_type, int32_t& type)
{
    int32_t want = sql_type == 0 ? 0 : concrete(sql_type);
    if (want < 0) return QM_E_SQL_TYPE;
    if (m.kind == QM_ENTITY_NIL) {
        if (sql_type == 0) return QM_E_NO_SQL_TYPE;
        type = want == 0 ? T_COLLECTION : want;
        return QM_SUCCESS;
    }
    int32_t natural = single_of_kind(m.kind);
    if (multipart || m.parts.size() > 1) natural = multi_of(natural);
    if (want == 0) {
        type = natural;
        return QM_SUCCESS;
    }
    if (want == T_COLLECTION) {
        type = want;
        return QM_SUCCESS;
    }
    if (!kind_fits(m.kind, want)) return QM_E_SQL_TYPE;
    if (!is_multi(want) && m.parts.size() > 1) return QM_E_TEXT_PARTS;
    type = want;
    return QM_SUCCESS;
}

int32_t shape_text(const FEATURE_STRUCT* shape, int32_t sql_type, std::string& out)
{
    Model m;
    int32_t rc = read_model(shape, m);
    if (rc != QM_SUCCESS) return rc;
    int32_t type = 0;
    rc = text_form(m, QM_ENTITY_IS_MULTIPART(shape->entity), sql_type, type);
    if (rc != QM_SUCCESS) return rc;
    if (m.kind == QM_ENTITY_NIL) {
        out = std::string(word_of(type)) + " EMPTY";
        return QM_SUCCESS;
    }
    Writer w(m, shape->coordref);
    w.write(type);
    out = std::move(w.out);
    return QM_SUCCESS;
}

// ---- reading ----

struct PlanePoint {
    double v[4];
};
using PlaneRun = std::vector<PlanePoint>;

struct Parser {
    const char* s;
    size_t pos = 0;
    int32_t rc = QM_SUCCESS;
    int ordinates = 0;  // numbers a point: 0 not yet known, 2, 3 or 4
    bool has_z = false, has_m = false;

    void space()
    {
        while (std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    }
    bool fail(int32_t code)
    {
        if (rc == QM_SUCCESS) rc = code;
        return false;
    }
    std::string word()
    {
        space();
        std::string w;
        while (std::isalpha(static_cast<unsigned char>(s[pos]))) w += static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos++])));
        return w;
    }
    bool peek(char c)
    {
        space();
        return s[pos] == c;
    }
    bool expect(char c)
    {
        if (peek(c)) {
            ++pos;
            return true;
        }
        return fail(s[pos] == '\0' || c == ')' || c == '(' ? QM_E_PARENTHESES : QM_E_TEXT_SYNTAX);
    }
    // After an item of a list: true to go on (a comma), false at its ')' or on an error.
    bool more()
    {
        space();
        if (s[pos] == ',') {
            ++pos;
            return true;
        }
        if (s[pos] == ')') {
            ++pos;
            return false;
        }
        return fail(s[pos] == '\0' ? QM_E_PARENTHESES : QM_E_TEXT_SYNTAX);
    }
    bool number(double& out)
    {
        space();
        return read_number(s, pos, out) || fail(QM_E_TEXT_SYNTAX);
    }
    bool coord(PlanePoint& p)
    {
        int n = 0;
        p = PlanePoint{{0, 0, 0, 0}};
        for (; n < 4; ++n) {
            space();
            char c = s[pos];
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) break;
            if (!number(p.v[n])) return false;
        }
        if (ordinates == 0) {
            if (n < 2) return fail(QM_E_TEXT_SYNTAX);
            ordinates = n;
            has_z = n >= 3;
            has_m = n == 4;
        }
        if (n != ordinates) return fail(QM_E_TEXT_SYNTAX);
        if (ordinates == 3 && has_m && !has_z) p.v[3] = p.v[2];  // "M": the third number is the measure
        return true;
    }
    bool run(PlaneRun& r)
    {
        if (!expect('(')) return false;
        do {
            PlanePoint p{};
            if (!coord(p)) return false;
            r.push_back(p);
        } while (more());
        return rc == QM_SUCCESS;
    }
    bool rings(std::vector<PlaneRun>& part)
    {
        if (!expect('(')) return false;
        do {
            PlaneRun r;
            if (!run(r)) return false;
            part.push_back(std::move(r));
        } while (more());
        return rc == QM_SUCCESS;
    }
    void dimension_word()
    {
        size_t save = pos;
        std::string w = word();
        if (w == "Z" || w == "M" || w == "ZM") {
            has_z = w != "M";
            has_m = w != "Z";
            ordinates = 2 + has_z + has_m;
        } else {
            pos = save;  // EMPTY or nothing
        }
    }
};

// What a text holds: its type, and its parts in coordinate units (area parts: rings).
struct Parsed {
    int32_t type = 0;       // the type of what it holds (a collection: the MULTI type of its members)
    int32_t word = 0;       // the type its word named
    std::vector<std::vector<PlaneRun>> parts;
    bool empty = false;
};

int32_t type_of_word(const std::string& w)
{
    const int32_t types[] = {T_POINT, T_LINESTRING, T_POLYGON, T_MULTIPOINT, T_MULTILINESTRING, T_MULTIPOLYGON,
                             T_COLLECTION};
    for (int32_t t : types) {
        if (w == word_of(t)) return t;
    }
    return 0;
}

bool parse_member(Parser& p, int32_t single, Parsed& out)
{
    std::vector<PlaneRun> part;
    if (single == T_POLYGON) {
        if (!p.rings(part)) return false;
    } else if (single == T_POINT && !p.peek('(')) {  // a MULTIPOINT member without parentheses
        PlaneRun r(1);
        if (!p.coord(r[0])) return false;
        part.push_back(std::move(r));
    } else {
        PlaneRun r;
        if (!p.run(r)) return false;
        if (single == T_POINT && r.size() != 1) return p.fail(QM_E_TEXT_SYNTAX);
        part.push_back(std::move(r));
    }
    out.parts.push_back(std::move(part));
    return true;
}

int32_t single_of(int32_t type)
{
    return type == T_MULTIPOINT ? T_POINT : type == T_MULTILINESTRING ? T_LINESTRING
           : type == T_MULTIPOLYGON ? T_POLYGON : type;
}

bool parse_geometry(Parser& p, Parsed& out, bool member);

// The members of a collection, all of one kind; the collection takes their type.
bool parse_collection(Parser& p, Parsed& out)
{
    if (!p.expect('(')) return false;
    int32_t kind_type = 0;
    do {
        Parsed m;
        if (!parse_geometry(p, m, true)) return false;
        if (m.parts.empty()) continue;
        if (kind_type != 0 && single_of(m.type) != kind_type) return p.fail(QM_E_GEOMETRY_TYPE);  // one kind only
        kind_type = single_of(m.type);
        out.parts.insert(out.parts.end(), m.parts.begin(), m.parts.end());
    } while (p.more());
    if (p.rc != QM_SUCCESS) return false;
    out.type = kind_type == 0 ? T_COLLECTION : multi_of(kind_type);
    out.empty = out.parts.empty();
    return true;
}

bool parse_geometry(Parser& p, Parsed& out, bool member)
{
    std::string w = p.word();
    if (w.empty()) return p.fail(QM_E_TEXT_SYNTAX);
    int32_t type = type_of_word(w);
    if (type == 0) return p.fail(QM_E_GEOMETRY_TYPE);
    out.type = out.word = type;
    p.dimension_word();
    size_t save = p.pos;
    if (p.word() == "EMPTY") {
        out.empty = true;
        return true;
    }
    p.pos = save;
    if (type == T_COLLECTION) return member ? p.fail(QM_E_GEOMETRY_TYPE) : parse_collection(p, out);
    if (!is_multi(type)) return parse_member(p, type, out);
    if (!p.expect('(')) return false;
    do {
        if (!parse_member(p, single_of(type), out)) return false;
    } while (p.more());
    return p.rc == QM_SUCCESS;
}

// The SQL type asked for against what the text holds.
int32_t check_sql_type(int32_t sql_type, const Parsed& text)
{
    if (sql_type == 0) return QM_SUCCESS;
    int32_t want = concrete(sql_type), text_type = text.type;
    size_t parts = text.parts.size();
    if (want < 0) return QM_E_SQL_TYPE;
    if (want == T_COLLECTION) return text.word == T_COLLECTION ? QM_SUCCESS : QM_E_SQL_TYPE;
    if (want == 0 || want == text_type) return QM_SUCCESS;
    int32_t single_text = single_of(text_type), single_want = single_of(want);
    if (single_text != single_want) return QM_E_SQL_TYPE;
    if (!is_multi(want) && parts > 1) return QM_E_TEXT_PARTS;
    return QM_SUCCESS;
}

int32_t kind_of_type(int32_t type)
{
    switch (type) {
    case T_POINT:
    case T_MULTIPOINT: return QM_ENTITY_POINT;
    case T_POLYGON:
    case T_MULTIPOLYGON: return QM_ENTITY_AREA;
    default: return QM_ENTITY_LINE;
    }
}

// The parsed parts in system units of the shape's reference.
int32_t to_model(const Parsed& in, const Parser& p, const COORDREF* c, Model& out)
{
    out = Model{};
    out.kind = kind_of_type(in.type);
    out.z = p.has_z;
    out.m = p.has_m;
    for (const auto& part : in.parts) {
        std::vector<Run> runs;
        for (const PlaneRun& r : part) {
            Run run;
            for (const PlanePoint& pp : r) {
                Vertex v{};
                int32_t rc = plane_vertex(c, VX_ZYLPOINT{pp.v[0], pp.v[1], pp.v[2], pp.v[3]}, out.z, out.m, v);
                if (rc != QM_SUCCESS) return rc;
                run.push_back(v);
            }
            if (out.kind == QM_ENTITY_AREA && !run.empty() && !same_point(run.front().p, run.back().p))
                run.push_back(run.front());  // open rings are closed
            runs.push_back(std::move(run));
        }
        out.parts.push_back(std::move(runs));
    }
    return QM_SUCCESS;
}

int32_t read_text(int32_t sql_type, const char* text, int32_t* consumed, FEATURE_STRUCT* shape)
{
    Parser p{text};
    Parsed parsed;
    if (!parse_geometry(p, parsed, false)) return p.rc;
    p.space();
    if (text[p.pos] != '\0') return text[p.pos] == ')' ? QM_E_PARENTHESES : QM_E_TEXT_SYNTAX;
    int32_t rc = check_sql_type(sql_type, parsed);
    if (rc != QM_SUCCESS) return rc;
    if (consumed != nullptr) *consumed = static_cast<int32_t>(p.pos);
    if (parsed.empty) return QmShapeMakeNil(shape);
    Model m;
    rc = to_model(parsed, p, shape->coordref, m);
    if (rc != QM_SUCCESS) return rc;
    return write_model(m, nullptr, shape, true);
}

}  // namespace

extern "C" {

QMGEOM81_API int32_t QmShapeToText(const FEATURE_STRUCT* shape, int32_t sql_type, int32_t size, char* text)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (text == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        std::string out;
        int32_t rc = shape_text(shape, sql_type, out);
        if (rc != QM_SUCCESS) return rc;
        if (size < 0 || out.size() + 1 > static_cast<size_t>(size)) return QM_E_TEXT_LENGTH;
        std::memcpy(text, out.c_str(), out.size() + 1);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeGetTextSize(const FEATURE_STRUCT* shape, int32_t* size)
{
    if (!shape_live(shape)) return QM_E_SHAPE_HANDLE;
    if (size == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] {
        std::string out;
        int32_t rc = shape_text(shape, QmShapeIsNil(shape) ? T_COLLECTION : 0, out);
        if (rc != QM_SUCCESS) return rc;
        if (out.size() >= static_cast<size_t>(INT32_MAX)) return QM_E_TOO_MANY_POINTS;
        *size = static_cast<int32_t>(out.size() + 1);
        return QM_SUCCESS;
    });
}

QMGEOM81_API int32_t QmShapeFromText(int32_t sql_type, const char* text, int32_t* consumed, FEATURE_STRUCT* shape)
{
    int32_t rc = check_writable(shape);
    if (rc != QM_SUCCESS) return rc;
    if (text == nullptr) return QM_E_NULL_POINTER;
    return guarded([&] { return read_text(sql_type, text, consumed, shape); });
}

}  // extern "C"
