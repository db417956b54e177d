/*
 * db/oracle/dbsdo_layer_insert.cpp
 *    Inserts into geometry-object columns: the buffered insert's set-up, the value's place in
 *    a statement, and the shape and annotation columns of a write (dbfeat_sdo_bind.h).
 */
#include <cstring>
#include <strings.h>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat_sdo_bind.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kCadColumn = "VX_ANNO_CAD_DATA";
const char* const kTextColumn = "VX_ANNO_TEXT";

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

void db_sqltype_append_constructor(DB_STREAM* stream, std::string* sql, const char* name)
{
    if (stream == nullptr || sql == nullptr || name == nullptr)
        return;
    sql->append(name);
    DB_SDO_BIND* b = stream->sdo_bind;
    if (b != nullptr && stream->layer != nullptr)
        b->point_form = db_sqltype_point_form(stream->layer->eflags);
}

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
        if (*shape_position < 0 && same_name(column, stream->layer->spatial_column))
            *shape_position = i;
        else if (takes_anno && same_name(column, kCadColumn))
            stream->anno_cad_column = i;
        else if (takes_anno && same_name(column, kTextColumn))
            stream->anno_text_column = i;
    }
    if (*shape_position < 0 || !takes_anno || stream->anno_cad_column >= 0 ||
        stream->anno_text_column >= 0)
        return 0;
    stream->anno_cad_column = count;
    if (appended != nullptr)
        appended->push_back(kCadColumn);
    if ((eflags & VX_EFLAG_ANNO) != 0) {
        stream->anno_text_column = count + 1;
        if (appended != nullptr)
            appended->push_back(kTextColumn);
    }
    return 0;
}
