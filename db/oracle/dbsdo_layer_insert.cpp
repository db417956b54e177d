/*
 * db/oracle/dbsdo_layer_insert.cpp
 *    Inserts into geometry-object columns: the buffered insert's set-up, the value's place in
 *    a statement, and the shape and annotation columns of a write (dbfeat_sdo_bind.h).
 */
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Adds geometry objects and annotation data to insert and update statements. A stream's buffered
// insert is prepared and bound here, and the positions of its shape and annotation columns are
// worked out from the caller's column list. For other writes a DB_SDO_ANNO_VALUES record carries
// the annotation: db_sqltype_anno_columns decides which columns to add, the record's text methods
// extend the statement, db_sqltype_anno_bind binds them, and db_sqltype_anno_set_values fills them
// for a feature. Text and binds depend on the same two flags, so the decision has to come first
// and stay unchanged.
const char* const kCadColumn = "VX_ANNO_CAD_DATA";
const char* const kTextColumn = "VX_ANNO_TEXT";
const char* const kCadName = ":zyl_anno_cad";
const char* const kTextName = ":zyl_anno_text";

// The part after the last dot, so A.ROADS.SHAPE gives SHAPE. The result points into name and lives
// no longer than it.
const char* unqualified(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

bool same_name(const char* a, const char* b)
{
    return std::strlen(a) == std::strlen(b) && strcasecmp(a, b) == 0;
}

} // namespace

// The insert is prepared before its columns are bound to query_sda. The row counters go back to 0
// only when both steps succeed, so after a failure they keep their former values.
int db_sqltype_init_array_insert(DB_STREAM* stream, const char* name)
{
    if (stream == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    int rc = db_sqltype_init_insert(stream);
    if (rc != 0)
        return rc;
    rc = db_sqltype_bind_columns(stream, &stream->query_sda, name);
    if (rc != 0)
        return rc;
    stream->insert_rows = 0;
    stream->insert_rows_since_commit = 0;
    return 0;
}

// Only the bare name goes into the statement, with no constructor text around it. How a point is
// to be represented is noted in the bind record from the layer's flags; without a bind record or a
// layer, just the text is added.
void db_sqltype_append_constructor(DB_STREAM* stream, std::string* sql, const char* name)
{
    if (stream == nullptr || sql == nullptr || name == nullptr)
        return;
    sql->append(name);
    DB_SDO_BIND* b = stream->sdo_bind;
    if (b != nullptr && stream->layer != nullptr)
        b->point_form = db_sqltype_point_form(stream->layer->eflags);
}

// Positions count from 0 and -1 means absent. For an annotation layer given OBJECTID, NAME, SHAPE
// the shape is at 2, and the two columns not named are placed behind the list at 3 and 4, their
// names going to appended.
int db_stream_find_anno_columns(DB_STREAM* stream, int16_t count, char** names,
                                int32_t* shape_position, std::vector<std::string>* appended)
{
    if (stream == nullptr || stream->layer == nullptr || shape_position == nullptr ||
        (count > 0 && names == nullptr))
        return VX_INVALID_POINTER;
    const uint32_t eflags = stream->layer->eflags;
    const bool takes_anno = (eflags & (VX_EFLAG_ANNO | VX_EFLAG_CAD)) != 0 &&
                            (eflags & VX_EFLAG_SPATIAL_TABLE) == 0;
    *shape_position = -1;
    stream->anno_cad_column = -1;
    stream->anno_text_column = -1;
    for (int16_t i = 0; i < count; ++i) {
        if (names[i] == nullptr)
            return VX_INVALID_POINTER;
        const char* column = unqualified(names[i]);
        // The first column that matches is the shape; the position is not moved by a later one of
        // the same name.
        if (*shape_position < 0 && same_name(column, stream->layer->spatial_column))
            *shape_position = i;
        else if (takes_anno && same_name(column, kCadColumn))
            stream->anno_cad_column = i;
        else if (takes_anno && same_name(column, kTextColumn))
            stream->anno_text_column = i;
    }
    // Naming either annotation column means the caller supplies them, so the other one is not
    // added. Without the shape column nothing is added either.
    if (*shape_position < 0 || !takes_anno || stream->anno_cad_column >= 0 ||
        stream->anno_text_column >= 0)
        return 0;
    stream->anno_cad_column = count;
    if (appended != nullptr)
        appended->push_back(kCadColumn);
    // A layer with only the CAD flag gets the data column but no text column.
    if ((eflags & VX_EFLAG_ANNO) != 0) {
        stream->anno_text_column = count + 1;
        if (appended != nullptr)
            appended->push_back(kTextColumn);
    }
    return 0;
}

// Each name brings its own leading comma, so the text must follow a list that already has an
// entry. The order, CAD data then text, matches placeholders(), which keeps columns and values
// paired.
std::string DB_SDO_ANNO_VALUES::names() const
{
    return std::string(cad ? ", vx_anno_cad_data" : "") + (text ? ", vx_anno_text" : "");
}

std::string DB_SDO_ANNO_VALUES::placeholders() const
{
    return std::string(cad ? std::string(", ") + kCadName : "") +
           (text ? std::string(", ") + kTextName : "");
}

std::string DB_SDO_ANNO_VALUES::set_list() const
{
    return std::string(cad ? std::string(", vx_anno_cad_data = ") + kCadName : "") +
           (text ? std::string(", vx_anno_text = ") + kTextName : "");
}

// Both flags are cleared first, so every early return means that no column is added. They are set
// only when the statement writes the shape column and names neither annotation column itself.
void db_sqltype_anno_columns(const DB_STREAM* stream, int16_t count, char* const* names,
                             DB_SDO_ANNO_VALUES* out)
{
    out->cad = out->text = 0;
    const LAYER* layer = stream != nullptr ? stream->layer : nullptr;
    if (layer == nullptr || db_layer_storage_kind(layer->eflags) != DB_STORAGE_EXTERNAL ||
        (layer->eflags & (VX_EFLAG_ANNO | VX_EFLAG_CAD)) == 0 ||
        (layer->eflags & VX_EFLAG_SPATIAL_TABLE) != 0)
        return;
    bool shape = false;
    for (int16_t i = 0; i < count; ++i) {
        // A null name is skipped here, whereas db_stream_find_anno_columns refuses it.
        if (names[i] == nullptr)
            continue;
        const char* column = unqualified(names[i]);
        if (same_name(column, kCadColumn) || same_name(column, kTextColumn))
            return; /* the caller writes them */
        shape = shape || same_name(column, layer->spatial_column);
    }
    out->cad = shape ? 1 : 0;
    out->text = shape && (layer->eflags & VX_EFLAG_ANNO) != 0 ? 1 : 0;
}

// The CAD data is bound without an address or length, which db_sqltype_anno_set_values supplies
// per feature. Text and indicators are bound to the record's own members, so values must stay at
// its address while the statement uses them.
int db_sqltype_anno_bind(DB_STREAM* stream, DB_SDA* statement, DB_SDO_ANNO_VALUES* values)
{
    int rc = 0;
    if (values->cad)
        rc = db_sda_bind_by_name(statement, kCadName, nullptr, 0, DB_ORA_LONG_RAW,
                                 &values->cad_indicator, nullptr);
    if (rc == 0 && values->text)
        rc = db_sda_bind_by_name(statement, kTextName, values->text_value, VX_ANNO_TEXT_SIZE,
                                 DB_ORA_STRING, &values->text_indicator, nullptr);
    if (rc != 0) {
        db_debug("S_sqltype_bind_anno_columns OCI Bind Error (%d).\n", rc);
        db_stream_set_dbms_error(stream, db_sda_oci_error(statement));
        return VX_DBMS_ERROR;
    }
    return 0;
}

int db_sqltype_anno_set_values(DB_STREAM* stream, DB_SDA* statement, DB_SDO_ANNO_VALUES* values,
                               const FEATURE_STRUCT* feature)
{
    // Indicator -1 stands for NULL: a feature without annotation, or with empty text, writes NULL
    // and not the previous feature's text.
    values->text_indicator = -1;
    values->text_value[0] = '\0';
    if (values->text && feature != nullptr && feature->anno != nullptr &&
        feature->anno->text[0] != '\0') {
        std::snprintf(values->text_value, sizeof values->text_value, "%s", feature->anno->text);
        values->text_indicator = 0;
    }
    if (!values->cad)
        return 0;
    // Refilling cad_value may move its storage and change its length, so the bind is pointed at
    // the new data for each feature.
    const int rc = db_sqltype_anno_value(feature, &values->cad_value);
    if (rc != 0)
        return rc;
    values->cad_indicator = values->cad_value.empty() ? -1 : 0;
    const auto size = static_cast<int32_t>(values->cad_value.size());
    if (db_sda_repoint_bind(statement, &values->cad_indicator, values->cad_value.data(), size) ==
        0)
        return 0;
    /* the statement lost its binds (prepared again) */
    if (db_sda_bind_by_name(statement, kCadName, values->cad_value.data(), size, DB_ORA_LONG_RAW,
                            &values->cad_indicator, nullptr) != 0) {
        db_stream_set_dbms_error(stream, db_sda_oci_error(statement));
        return VX_DBMS_ERROR;
    }
    return 0;
}
