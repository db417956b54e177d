/*
 * tests/client/clhandles_c.c
 *    The client's information objects and handles as a C program written from their
 *    definitions uses them. A handle type (VX_METADATAINFO, VX_LAYERINFO, VX_REGINFO,
 *    VX_STATEINFO, VX_VERSIONINFO, VX_LOGINFO, VX_SPATIALREFINFO, VX_FILEINFO, VX_CONNECTION,
 *    VX_STREAM, VX_SHAPE, VX_ANNO, VX_CAD, VX_COORDREF, VX_PTABLE, VX_STABLE) is a pointer: its
 *    create takes the address of one, the other calls the handle, lists are arrays of handles.
 *    A record type (VX_LOCATORINFO, VX_OBJECTLOCKINFO, VX_QUERYINFO) is the record itself: its
 *    create takes the address of a record pointer. A header that gives a name the other form
 *    fails to compile here.
 */
#include <string.h>

#include "vx.h"
#include "tests/client/clhandles_c.h"

/* The two records added to the table: property and value. */
static const char* const kProperties[2] = {"colour", "weight"};
static const char* const kValues[2] = {"red", "12"};

static int32_t new_record(int32_t i, VX_METADATAINFO* record)
{
    int32_t rc = VX_metadatainfo_create(record);
    if (rc == 0)
        rc = VX_metadatainfo_set_classname(*record, "c_test");
    if (rc == 0)
        rc = VX_metadatainfo_set_property(*record, kProperties[i]);
    if (rc == 0)
        rc = VX_metadatainfo_set_value(*record, kValues[i]);
    return rc;
}

/* Reads one listed record back: its id into *id, 0 when its property and value are record i's,
   else step. */
static int32_t check_listed(VX_METADATAINFO record, int32_t i, int32_t step, int32_t* id)
{
    char property[32], value[255];
    int32_t rc = VX_metadatainfo_get_property(record, property);
    if (rc == 0)
        rc = VX_metadatainfo_get_value(record, value);
    if (rc == 0)
        rc = VX_metadatainfo_get_id(record, id);
    if (rc != 0)
        return rc;
    return strcmp(property, kProperties[i]) == 0 && strcmp(value, kValues[i]) == 0 ? 0 : step;
}

static int32_t list_and_read(VX_CONNECTION connection, const char* table, int32_t ids[2])
{
    VX_METADATAINFO* list = NULL;
    int32_t count = 0, i, rc;
    rc = VX_table_metadata_get_info_list(connection, table, &list, &count);
    if (rc != 0)
        return rc;
    rc = count == 2 ? 0 : 1;
    for (i = 0; rc == 0 && i < count; ++i) {
        char property[32];
        rc = VX_metadatainfo_get_property(list[i], property);
        if (rc == 0)
            rc = check_listed(list[i], strcmp(property, kProperties[0]) == 0 ? 0 : 1, 2 + i,
                              &ids[strcmp(property, kProperties[0]) == 0 ? 0 : 1]);
    }
    VX_table_metadata_free_info_list(count, list);
    return rc;
}

static int32_t read_by_id(VX_CONNECTION connection, int32_t id)
{
    VX_METADATAINFO one = NULL, copy = NULL;
    int32_t ignored = 0;
    int32_t rc = VX_metadatainfo_create(&one);
    if (rc == 0)
        rc = VX_metadatainfo_create(&copy);
    if (rc == 0)
        rc = VX_metadata_get_info_by_id(connection, id, one);
    if (rc == 0)
        rc = VX_metadatainfo_duplicate(one, copy);
    if (rc == 0)
        rc = check_listed(copy, 1, 4, &ignored);
    VX_metadatainfo_free(copy);
    VX_metadatainfo_free(one);
    return rc;
}

int32_t vx_metadata_round_trip_from_c(VX_CONNECTION connection, const char* table)
{
    VX_METADATAINFO records[2] = {NULL, NULL};
    int32_t ids[2] = {0, 0};
    int32_t i, rc = 0;
    for (i = 0; rc == 0 && i < 2; ++i)
        rc = new_record(i, &records[i]);
    if (rc == 0)
        rc = VX_table_metadata_add(connection, table, 2, records);
    for (i = 0; i < 2; ++i)
        VX_metadatainfo_free(records[i]);
    if (rc == 0)
        rc = list_and_read(connection, table, ids);
    if (rc == 0)
        rc = read_by_id(connection, ids[1]);
    if (rc == 0)
        rc = VX_table_metadata_delete(connection, table, 2, ids);
    return rc;
}

/* The handles built on a coordinate reference. */
static int32_t on_coordref(VX_COORDREF coordref)
{
    const VX_ENVELOPE window = {0.0, 0.0, 100.0, 100.0};
    VX_LAYERINFO layer = NULL;
    VX_SHAPE shape = NULL;
    VX_PTABLE points = NULL;
    VX_STABLE shapes = NULL;
    int32_t rc = VX_coordref_set_xy(coordref, 0.0, 0.0, 1000.0);
    if (rc == 0)
        rc = VX_layerinfo_create(coordref, &layer);
    if (rc == 0)
        rc = VX_layerinfo_set_description(layer, "from C");
    if (rc == 0)
        rc = VX_shape_create(coordref, &shape);
    if (rc == 0)
        rc = VX_ptable_create(&window, coordref, &points);
    if (rc == 0)
        rc = VX_stable_create(&window, coordref, &shapes);
    VX_stable_free(shapes);
    VX_ptable_free(points);
    VX_shape_free(shape);
    VX_layerinfo_free(layer);
    return rc;
}

/* The handles that stand alone. */
static int32_t standing_alone(void)
{
    VX_REGINFO registration = NULL;
    VX_STATEINFO state = NULL;
    VX_VERSIONINFO version = NULL;
    VX_LOGINFO logfile = NULL;
    VX_SPATIALREFINFO spatialref = NULL;
    VX_FILEINFO file = NULL;
    VX_ANNO anno = NULL;
    VX_CAD cad = NULL;
    int32_t rc = VX_reginfo_create(&registration);
    if (rc == 0)
        rc = VX_stateinfo_create(&state);
    if (rc == 0)
        rc = VX_versioninfo_create(&version);
    if (rc == 0)
        rc = VX_versioninfo_set_name(version, "from_c");
    if (rc == 0)
        rc = VX_loginfo_create(&logfile);
    if (rc == 0)
        rc = VX_spatialrefinfo_create(&spatialref);
    if (rc == 0)
        rc = VX_fileinfo_create(&file);
    if (rc == 0)
        rc = VX_anno_create(&anno);
    if (rc == 0)
        rc = VX_cad_create(&cad);
    VX_cad_free(cad);
    VX_anno_free(anno);
    VX_fileinfo_free(file);
    VX_spatialrefinfo_free(spatialref);
    VX_loginfo_free(logfile);
    VX_versioninfo_free(version);
    VX_stateinfo_free(state);
    VX_reginfo_free(registration);
    return rc;
}

/* The record types: the record itself, reached through a pointer to it. */
static int32_t records(void)
{
    VX_LOCATORINFO* locator = NULL;
    VX_OBJECTLOCKINFO* lock = NULL;
    VX_QUERYINFO* query = NULL;
    int32_t rc = VX_locatorinfo_create(&locator);
    if (rc == 0)
        rc = VX_locatorinfo_set_name(locator, "from_c");
    if (rc == 0)
        rc = VX_objectlockinfo_create(&lock);
    if (rc == 0)
        rc = VX_objectlockinfo_set_object_id(lock, 7);
    if (rc == 0)
        rc = VX_queryinfo_create(&query);
    if (rc == 0)
        rc = VX_queryinfo_set_query_type(query, VX_QUERYTYPE_JSFA);
    if (rc == 0 && (strcmp(locator->name, "from_c") != 0 || lock->object_id != 7 ||
                    query->query_type != VX_QUERYTYPE_JSFA))
        rc = 5;
    VX_queryinfo_free(query);
    VX_objectlockinfo_free(lock);
    VX_locatorinfo_free(locator);
    return rc;
}

int32_t vx_info_objects_from_c(VX_CONNECTION connection)
{
    VX_COORDREF coordref = NULL;
    VX_STREAM stream = NULL;
    int32_t rc = VX_coordref_create(&coordref);
    if (rc == 0)
        rc = on_coordref(coordref);
    VX_coordref_free(coordref);
    if (rc == 0)
        rc = standing_alone();
    if (rc == 0)
        rc = records();
    if (rc == 0)
        rc = VX_stream_create(connection, &stream);
    if (rc == 0)
        rc = VX_stream_free(stream);
    return rc;
}
