/*
 * tools/zyllayer_ops.cpp
 *    The layer command's operations that change the instance: add and register (with the
 *    table's registration), alter, grant, revoke, delete, truncate and the two I/O modes, and
 *    the preparation of add and alter (spatial reference, grid sizes, coordinate system).
 *
 * INTERFACE ROUTINES
 *    lyr_check_grid        - the grid sizes against their ratio and the system-unit bounds
 *    lyr_check_before_connecting - the add checks that need nothing from the server
 *    lyr_prepare_layer     - the coordinate reference and grid steps before add and alter
 *    lyr_run_change        - one changing operation; the run's exit status
 *
 * NOTES
 *    Each routine prints its own messages and returns 0 or 1; the main routine frees the
 *    connection, the layer record and a working coordinate reference not yet taken over.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "client/clutil.h"
#include "comm/zyllist.h"
#include "common/zylmisc.h"
#include "proj/kvproj.h"
#include "tools/zyllayer.h"

namespace zyllayer {
namespace {

// A feature type mask must have at least one of these low bits. Flags outside them name no type,
// so add and alter refuse a mask that has only such flags.
constexpr uint32_t kEntityBits = 0x1f;
// The I/O mode bit in a layer's eflags. load_only_io sets it, normal_io clears it, and
// alter_entities carries it across a new -e mask.
constexpr uint32_t kLoadOnly = 0x100000;
// Storage bit that frees a layer from the minimum grid size in lyr_check_grid. It is also one of
// the storage bits alter_entities carries over.
constexpr uint32_t kNormalized = 0x800000;
// Set by add_layer only when the operation word was register.
constexpr uint32_t kExternal = 0x8000000;
// Read after a refused index change: with the bit set there is no original index to speak of, so
// the line about keeping it is left out.
constexpr uint32_t kNoIndex = 0x40000000;
// Upper limit of a grid size in system units, the largest signed 32-bit number. alter_envelope
// also uses it for the corners of an empty envelope.
constexpr double kLargestGrid = 2147483647.0;
// Lower limit of the first grid size, in system units and not in coordinate units.
constexpr double kSmallestGrid = 256.0;

// Text longer than the field is cut to size - 1 characters, and the result is always terminated.
// Size must be that of the array itself, so callers pass sizeof the record's field.
void copy_text(char* field, size_t size, const std::string& text)
{
    std::snprintf(field, size, "%s", text.c_str());
}

// The coordinate system of -G into the working reference; 0 or 1.
int apply_projection(const LayerSettings& s, VX_COORDREF coordref)
{
    // Stays null on each path that yields no object, so the one test below covers a failed factory
    // call, an unreadable file and a text that makes no coordinate system.
    KV_OBJECT* object = nullptr;
    // The id -1 is the mark parse_projection leaves for file=, so that value goes to the file
    // branch and other ids to the factory. An id of 0 means no -G and must not come here;
    // lyr_prepare_layer filters it out.
    if (s.projection_id > 0 || s.projection_id < -1) {
        object = kv_factory(s.projection_id);
    } else if (FILE* f = std::fopen(s.projection_file.c_str(), "r")) {
        // Only the first line counts, up to 1023 characters, with its line end cut off. An empty
        // file leaves the empty string for the parser to judge.
        char text[1024] = "";
        if (std::fgets(text, sizeof text, f) != nullptr)
            text[std::strcspn(text, "\r\n")] = '\0';
        std::fclose(f);
        object = kv_coordsys_from_string(text);
    } else {
        // Control falls through to the null test, so a missing file prints this line and then the
        // general one.
        std::fprintf(stderr, "Error: Unable to open projection file %s\n", s.projection_file.c_str());
    }
    if (object == nullptr) {
        std::fprintf(stderr, "Error: Cannot create projection/geographic coordinate system object.\n");
        return 1;
    }
    // The factory takes any id and may return an object of another kind, so the kind is tested
    // before the object reaches the reference.
    if (!kv_coordsys_p(object)) {
        std::fprintf(stderr, "Error: projection is not a coordinate system.\n");
        kv_geogtran_del(object);
        return 1;
    }
    // The code is held in rc so that the object is released in one place, whether the call
    // succeeded or not.
    const int32_t rc = VX_coordref_set_coordsys(coordref, object);
    kv_coordsys_del(object);
    if (rc != 0) {
        std::fprintf(stderr, "Error: Cannot set projection/geographic coordinate system object.\n");
        return 1;
    }
    return 0;
}

// The decoded text of the layer's current spatial index.
std::string current_index_text(VX_LAYERINFO layer)
{
    int32_t kind = -5;
    double v[3] = {0, 0, 0};
    char text[1024] = "";
    VX_layerinfo_get_spatial_index(layer, &kind, &v[0], &v[1], &v[2]);
    // The fifth argument is 0 for a grid and 1 for other kinds, as in parse_index. The "from" and
    // "to" lines of the alter prompt are therefore worded by the same rule.
    VXS_decode_spatial_index_parameters(kind, v[0], v[1], v[2], kind != VXS_SPIDX_GRID, text);
    return text;
}

// ---- register -------------------------------------------------------------------------------

int register_new(VX_CONNECTION c, VX_REGINFO reg, const LAYER& layer, const LayerSettings& s)
{
    // The result of one setter call with the message to print if it failed.
    struct Step {
        int32_t rc;
        const char* context;
    };
    const char* table = layer.table_name;
    // Building the array runs the setters, in the order written, before the loop looks at a
    // result; a failed one does not stop those after it. None is given the connection, so they
    // work on reg alone. The values come from the layer record, which add_layer must have filled
    // by now. The minimum id is passed on only when it is not zero and the row id type is ZYL.
    const Step steps[] = {
        {VX_reginfo_set_table_name(reg, table), "Can't set table name for registration object"},
        {s.has_rowid_column
             ? VX_reginfo_set_rowid_column(reg, s.rowid_column.c_str(), s.rowid_type) : 0,
         "Can't set rowid column name for registration object"},
        {layer.minimum_id != 0 && s.rowid_type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL
             ? VX_reginfo_set_minimum_id(reg, layer.minimum_id) : 0,
         "Can't set minimum id for registration object"},
        {VX_reginfo_set_description(reg, layer.description),
         "Can't set description for registration object"},
        {VX_reginfo_set_creation_keyword(reg, layer.layer_config),
         "Can't set config keyword for registration object"},
    };
    // The first failure in order is the one reported, and it ends the work before the server is
    // asked to create anything.
    for (const Step& step : steps) {
        if (step.rc != 0) {
            lyr_report_error(step.rc, step.context);
            return step.rc;
        }
    }
    const int32_t rc = VX_registration_create(c, reg);
    if (rc != 0) {
        // An unknown keyword gets a line of its own naming it, and the general error follows in
        // either case.
        if (rc == VX_INVALID_LAYER_KEYWORD)
            std::fprintf(stderr, "\tError: Layer keyword \"%s\" is not found in DBTUNE table.\n",
                        reg->config_keyword);
        lyr_report_error_with_dbms(
            c, rc, lyr_format("Unable to create registration for table %s", table));
    }
    return rc;
}

// Brings an existing registration in line with -c. Without -c it is accepted as it stands. With
// -c, a row id column is added only where the registration has none; one already there is never
// replaced.
int register_existing(VX_CONNECTION c, VX_REGINFO reg, const LayerSettings& s)
{
    if (!s.has_rowid_column)
        return 0;
    if (reg->rowid_column[0] != '\0') {
        // The request is already met when the names match without regard to case and bit 0x2 of
        // object_flags is set. Otherwise the run is refused with -1 and the registration stays
        // untouched.
        if (strcasecmp(reg->rowid_column, s.rowid_column.c_str()) == 0 &&
            (reg->object_flags & 0x2) != 0)
            return 0;
        std::printf("\nRegistered table %s already uses column %s as\n"
                    "its ZYL-maintained ROWID column.\n\n",
                    reg->table_name, reg->rowid_column);
        std::printf("Use column %s and re-register the table.\n", reg->rowid_column);
        return -1;
    }
    // Reached only when the registration has no row id column yet. The change is made in reg first
    // and takes effect on the server with the alter call below.
    int32_t rc = VX_reginfo_set_rowid_column(reg, s.rowid_column.c_str(), s.rowid_type);
    if (rc != 0) {
        lyr_report_error(rc, "Can't set rowid column name for registration object");
        return rc;
    }
    rc = VX_registration_alter(c, reg);
    if (rc != 0)
        lyr_report_error(rc,
                         lyr_format("Unable to alter registration for table %s", reg->table_name));
    return rc;
}

// The table registered as register needs it: 0, else a code (its messages printed).
int lyr_register_table(VX_CONNECTION c, const LAYER& layer, const LayerSettings& s)
{
    VX_REGINFO reg = nullptr;
    int32_t rc = VX_reginfo_create(&reg);
    if (rc != 0) {
        lyr_report_error(rc, "Can't create a local registration object");
        return rc;
    }
    // The code of this lookup picks the path: not registered leads to a new registration, 0 to a
    // check of the existing one just read into reg, and anything else is an error.
    rc = VX_registration_get_info(c, layer.table_name, reg);
    if (rc == VX_TABLE_NOT_REGISTERED)
        rc = register_new(c, reg, layer, s);
    else if (rc == 0)
        rc = register_existing(c, reg, s);
    else
        lyr_report_error(rc, lyr_format("Unable to fetch registration for table %s.",
                                        layer.table_name));
    // Both paths only set rc and leave reg alone, so this single release serves success and
    // failure.
    VX_reginfo_free(reg);
    return rc;
}

// ---- add and register -----------------------------------------------------------------------

int size_check(const LayerSettings& s)
{
    // The limit is tested only when both -f values are positive and the configuration was read,
    // since max_init_feats comes from there. A number equal to the maximum passes.
    if (s.init_features > 0 && s.avg_points > 0 && s.config_read &&
        s.init_features > s.config.max_init_feats) {
        std::fprintf(stderr, "Error: Initial Number of Features (%d)\n", s.init_features);
        std::printf("exceeds ZYLPORT.DEFS Maximum Initial Features (%d).\n",
                    s.config.max_init_feats);
        return 1;
    }
    return 0;
}

// Fills the layer record from the settings, takes over the working coordinate reference, registers
// the table when asked and then creates the layer. The record must be complete before
// lyr_register_table, which reads the table name, description, keyword and minimum id from it.
int add_layer(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    LAYER* layer = run->layer;
    layer->gsize1 = s.grid[0];
    layer->gsize2 = s.grid[1];
    layer->gsize3 = s.grid[2];
    uint32_t eflags = lyr_parse_entity_mask(s.entity_text);
    // Zero means that the text could not be read as a mask. A text that reads well but names no
    // feature type is caught by the later test on kEntityBits.
    if (eflags == 0) {
        std::fprintf(stderr, "Error: Invalid Entity Type Specifier %s.\n", s.entity_text.c_str());
        return 1;
    }
    std::string storage = s.storage_letters;
    // Without -t, an add on the database kinds 2, 7 and 8 gets the storage letter Q. Register
    // never gets this default, and letters given with -t are kept.
    if (!s.register_flag && storage.empty() &&
        (s.dbms_kind == 2 || s.dbms_kind == 7 || s.dbms_kind == 8))
        storage.assign(1, 'Q');
    eflags |= lyr_parse_storage_type(storage);
    if ((eflags & kEntityBits) == 0) {
        std::fprintf(stderr, "Error: An actual feature type must be specified.\n");
        return 1;
    }
    if (s.register_flag)
        eflags |= kExternal;
    layer->eflags = eflags;
    if (size_check(s) != 0)
        return 1;
    copy_text(layer->layer_config, sizeof layer->layer_config,
              s.has_keyword ? s.keyword : "DEFAULTS");
    if (s.has_description)
        copy_text(layer->description, sizeof layer->description, s.description);
    copy_text(layer->table_name, sizeof layer->table_name, s.table);
    copy_text(layer->spatial_column, sizeof layer->spatial_column, s.column);
    // With -R the working reference was already filled by spatial_reference, and add_checks has
    // refused -x, -z and -m beside it, so there is nothing to set here.
    if (s.srid == 0) {
        if (s.xyscale >= 1)
            VX_coordref_set_xy(run->coordref, s.xoffset, s.yoffset, s.xyscale);
        if (s.zscale > 1)
            VX_coordref_set_z(run->coordref, s.zoffset, s.zscale);
        if (s.mscale > 1)
            VX_coordref_set_m(run->coordref, s.moffset, s.mscale);
    }
    /* the record owns the working reference from here on */
    VX_coordref_free(layer->coordref);
    layer->coordref = run->coordref;
    // The main routine frees the working reference only while this flag is set. It has to be
    // cleared right after the handover, because the error returns below would otherwise have the
    // same reference freed twice, once on its own and once with the record.
    run->coordref_owned = false;
    layer->minimum_id = s.minimum_id;
    if (s.envelope_mode == EnvelopeMode::coordinates)
        layer->envelope = VX_ENVELOPE{s.envelope[0], s.envelope[1], s.envelope[2],
                                      s.envelope[3]};
    // The table is registered before the layer is created, and a failure here ends the run with no
    // layer made.
    if (s.register_flag && lyr_register_table(run->connection, *layer, s) != 0)
        return 1;
    const int32_t rc = VX_layer_create(run->connection, layer, s.init_features, s.avg_points);
    // A refused index type is told apart from other failures so that the message can show the
    // parameters given with -g.
    if (rc == VX_INVALID_INDEX_TYPE) {
        std::printf("Cannot Create Layer. \n");
        std::fprintf(stderr, "Error: Layer does not support the spatial index type specified. \n");
        std::printf("       %s  \n", s.index_decoded);
        return 1;
    }
    if (rc != 0) {
        lyr_report_error_with_dbms(run->connection, rc, "Cannot Create Layer.");
        return 1;
    }
    std::printf("Successfully Created Layer.\n");
    return 0;
}

// ---- alter ----------------------------------------------------------------------------------

// The new entity mask of -e into the record; 0 to go on, 1 to fail, 2 for a "no".
int alter_entities(const LayerSettings& s, LAYER* layer)
{
    uint32_t mask = lyr_parse_entity_mask(s.entity_text);
    if (mask == 0) {
        std::fprintf(stderr, "Error: Invalid Entity Type Specifier %s.\n", s.entity_text.c_str());
        return 1;
    }
    if ((mask & kEntityBits) == 0) {
        std::fprintf(stderr, "Error: An actual feature type must be specified.\n");
        return 1;
    }
    // Load-only is an I/O mode and not a feature type. Without this line an alter with -e would
    // take a load-only layer out of that mode.
    mask |= layer->eflags & kLoadOnly;
    // The expression leaves the bits the layer has and the new mask lacks. With eflags 0x5 and
    // mask 0x4 it gives 0x1, a type about to go, so the user is asked unless -N was given.
    if ((layer->eflags & ~mask) != 0 && s.verify) {
        std::printf("WARNING, Disabling entity type(s) removes all\n");
        std::printf("features of the specified type(s)!\n");
        if (!lyr_confirm())
            return 2;
    }
    // The text of -e is no place to change the storage, so the layer's own storage bit is added to
    // the new mask. The first one found in this order is taken and the search stops, which carries
    // over one bit at most.
    for (const uint32_t storage : {0x1000000u, 0x800000u, 0x2000000u, 0x4000000u}) {
        if ((layer->eflags & storage) != 0) {
            mask |= storage;
            break;
        }
    }
    layer->eflags = mask;
    return 0;
}

// The grid sizes of -g into the record; 0 to go on, 2 for a "no". *changed tells whether
// they differ from the layer's.
int alter_index(const LayerSettings& s, LAYER* layer, bool* changed)
{
    *changed = layer->gsize1 != s.grid[0] || layer->gsize2 != s.grid[1] ||
               layer->gsize3 != s.grid[2];
    // Equal sizes need no confirmation, and -N turns the question off. A "no" returns before the
    // record is written, so its grid sizes stay as loaded.
    if (*changed && s.verify) {
        std::printf("Change spatial index from %s \n", current_index_text(layer).c_str());
        std::printf("                       to %s \n", s.index_decoded);
        if (!lyr_confirm())
            return 2;
    }
    layer->gsize1 = s.grid[0];
    layer->gsize2 = s.grid[1];
    layer->gsize3 = s.grid[2];
    return 0;
}

// Puts the envelope of -E into the record and leaves it alone when there was no -E. Only calc asks
// the server; alter_layer sends the result later with its other changes.
int alter_envelope(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    LAYER* layer = run->layer;
    switch (s.envelope_mode) {
    case EnvelopeMode::coordinates:
        layer->envelope = VX_ENVELOPE{s.envelope[0], s.envelope[1], s.envelope[2],
                                      s.envelope[3]};
        return 0;
    case EnvelopeMode::empty:
        // The minimum corner lies above the maximum one, 2147483647 against -2147483647, so the
        // box holds no point.
        layer->envelope = VX_ENVELOPE{kLargestGrid, kLargestGrid, -kLargestGrid, -kLargestGrid};
        return 0;
    case EnvelopeMode::calc: {
        // The extent goes into a local first, so a failed calculation leaves the envelope in the
        // record unchanged.
        VX_ENVELOPE e{};
        double minz = 0, maxz = 0;
        const int32_t rc = VX_layer_calculate_extent(run->connection, s.table.c_str(),
                                                     s.column.c_str(), 0, &e, &minz, &maxz,
                                                     nullptr);
        if (rc != 0) {
            lyr_report_error_with_dbms(run->connection, rc,
                                       "Cannot update the envelope of the layer.");
            return 1;
        }
        layer->envelope = e;
        return 0;
    }
    case EnvelopeMode::none: return 0;
    }
    return 0;
}

// Collects every requested change in the layer record and sends them with a single VX_layer_alter.
// Until that call the server has seen no change, so a refusal or a "no" on the way leaves the
// layer as it was.
int alter_layer(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    LAYER* layer = run->layer;
    if (s.has_description)
        copy_text(layer->description, sizeof layer->description, s.description);
    int step = s.has_entity ? alter_entities(s, layer) : 0;
    bool index_changed = false;
    if (step == 0 && s.has_index)
        step = alter_index(s, layer, &index_changed);
    // Code 2 is the user's "no" from either prompt. It counts as a normal end with status 0, and
    // whatever the record already took in is not sent.
    if (step == 2)
        return 0;
    // The envelope comes after the prompts, so calc does not make the server work out an extent
    // for a change that was already turned down or failed.
    if (step != 0 || alter_envelope(run) != 0)
        return 1;
    if (s.has_keyword)
        copy_text(layer->layer_config, sizeof layer->layer_config, s.keyword);
    if (s.minimum_id > 1)
        layer->minimum_id = s.minimum_id;
    const int32_t rc = VX_layer_alter(run->connection, layer);
    if (rc == 0) {
        std::printf("Successfully Modified the Layer \n");
        if (index_changed)
            std::printf("Successfully changed spatial index parameters and rebuild as needed\n");
        return 0;
    }
    // An index that could not be made does not fail the run: the message tells the outcome and the
    // status is 0.
    if (rc == VX_SPATIAL_INDEX_NOT_CREATED) {
        std::printf("Cannot generate spatial index with parameters: %s\n", s.index_decoded);
        if ((layer->eflags & kNoIndex) == 0)
            std::printf("Keeping original spatial index. \n");
        return 0;
    }
    // Alter ends with 0 here, while add_layer returns 1 for the same code, since there no layer
    // came into being.
    if (rc == VX_INVALID_INDEX_TYPE) {
        std::printf("Layer does not support the spatial index type specified.\n");
        std::printf("      %s \n", s.index_decoded);
        return 0;
    }
    lyr_report_error_with_dbms(run->connection, rc, "Cannot Modify the Layer");
    return 1;
}

// ---- grant, revoke, delete, truncate, I/O mode ----------------------------------------------

int change_access(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    const bool grant = s.operation == Operation::grant;
    // Both calls take the same privilege bits gathered from -A. Only the grant call has a place
    // for the inherit flag of -I.
    const int32_t rc =
        grant ? VX_layer_grant_access(run->connection, s.table.c_str(), s.column.c_str(),
                                      s.privileges, s.inherit ? 1 : 0, s.grant_user.c_str())
              : VX_layer_revoke_access(run->connection, s.table.c_str(), s.column.c_str(),
                                       s.privileges, s.grant_user.c_str());
    if (rc != 0) {
        lyr_report_error_with_dbms(run->connection, rc,
                                   grant ? "GRANT access for the layer not set."
                                         : "REVOKE access for the layer not set.");
        return 1;
    }
    std::printf("ZYL Access has been changed.\n");
    return 0;
}

// Serves delete and truncate, which share the prompt and the error handling and differ in the
// server call and the success text. A "no" at the prompt ends with 0 and nothing removed.
int remove_layer(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    const bool truncate = s.operation == Operation::truncate;
    const char* verb = truncate ? "Truncate" : "Delete";
    const char* table = s.table.c_str();
    // Points into the layer record and is read again after the removal, so the record must stay
    // allocated to the end of this routine.
    const char* description = run->layer->description;
    if (s.verify) {
        if (description[0] != '\0')
            std::printf("%s Layer with Table %s - %s!\n", verb, table, description);
        else
            std::printf("%s Layer with Table %s!\n", verb, table);
        if (!lyr_confirm())
            return 0;
    }
    const int32_t rc = truncate ? VX_layer_truncate(run->connection, table, s.column.c_str())
                                : VX_layer_delete(run->connection, table, s.column.c_str());
    if (rc != 0) {
        // With -q the failure is silent, but the status is still 1, so a script can tell.
        if (!s.quiet) {
            // Each of these texts must hold exactly one %s, because the chosen one is filled with
            // the table name alone.
            const char* format = rc == VX_LOCK_CONFLICT ? "Layer with Table %s is LOCKED by another user."
                                 : rc == VX_LAYER_IN_USE ? "Layer with Table %s is in use."
                                                        : "Cannot Delete Layer with Table %s";
            lyr_report_error_with_dbms(run->connection, rc, lyr_format(format, table));
        }
        return 1;
    }
    if (!truncate) {
        std::printf("Successfully Deleted Layer with Table %s.\n", table);
        std::printf("The table keeps its column %s, now NULL (ALTER TABLE %s DROP COLUMN %s "
                    "removes it).\n",
                    s.column.c_str(), table, s.column.c_str());
    }
    else if (description[0] != '\0')
        std::printf("Successfully Truncated Layer with Table %s - %s.\n", table, description);
    else
        std::printf("Successfully Truncated Layer with Table %s.\n", table);
    return 0;
}

// Sets the load-only bit in the loaded record and sends the whole record back. A layer already in
// this mode is left alone, without a call to the server.
int load_only_io(LayerRun* run)
{
    LAYER* layer = run->layer;
    if ((layer->eflags & kLoadOnly) != 0) {
        std::printf("Layer is already in LOAD-ONLY I/O mode.\n");
        return 0;
    }
    layer->eflags |= kLoadOnly;
    const int32_t rc = VX_layer_alter(run->connection, layer);
    if (rc != 0) {
        lyr_report_error_with_dbms(run->connection, rc, "Setting Layer to LOAD-ONLY mode.");
        return 1;
    }
    std::printf("Layer is now in LOAD-ONLY I/O mode.\n");
    return 0;
}

int normal_io(LayerRun* run)
{
    LAYER* layer = run->layer;
    if ((layer->eflags & kLoadOnly) == 0) {
        std::printf("Layer is already in NORMAL-ONLY I/O mode.\n");
        return 0;
    }
    // Only the mode bit is cleared; the remaining flags go back to the server as they were loaded.
    layer->eflags &= ~kLoadOnly;
    const int32_t rc = VX_layer_alter(run->connection, layer);
    if (rc == 0) {
        std::printf("Layer is now in NORMAL I/O mode.\n");
    } else if (rc == VX_LOAD_ONLY_LAYER) {
        std::printf("Layer is already in NORMAL I/O mode.\n");
    } else {
        lyr_report_error_with_dbms(run->connection, rc, "Setting Layer to NORMAL I/O mode.");
        std::printf("Layer is still in LOAD-ONLY mode!\n");
    }
    return 0;
}

/* The second line of a refused grid size: the unit of the limits and how -x sets it. */
void explain_grid_units(double scale, double in_units)
{
    // A scale that is not positive is shown as 1, which matches the callers: they leave the size
    // unmultiplied in that case.
    std::fprintf(stderr,
                 "Grid sizes are in coordinate units and the limits in system units (a size "
                 "times the xyscale of -x <xoffset,yoffset,xyscale>, here %0.15g): %0.15g system "
                 "units; the limits are %0.15g and %0.15g.\n",
                 scale > 0 ? scale : 1.0, in_units, kSmallestGrid, kLargestGrid);
}

}  // namespace

// Applies three rules in turn and returns 1 at the first one broken: each later size at least 3
// times the one before, the largest size within the upper limit, and the first size not below 256.
// The limits hold for size times scale; a scale of 0 or less leaves the sizes as given.
int lyr_check_grid(const LayerSettings& s, double scale, uint32_t storage)
{
    /* compared in single precision, so that 3 x 0.1 still allows 0.3 */
    const float g1 = static_cast<float>(s.grid[1]), g2 = static_cast<float>(s.grid[2]);
    // A second or third size of 0 counts as not given and passes. Sizes 10 and 30 are accepted,
    // while 10 and 25 are refused because 25 is below 30. In double precision 3 * 0.1 comes out as
    // 0.30000000000000004, just above 0.3, hence the casts.
    if ((g1 > 0 && g1 < static_cast<float>(3 * s.grid[0])) ||
        (g2 > 0 && g2 < static_cast<float>(3 * s.grid[1]))) {
        std::fprintf(stderr, "Error, Invalid Grid Size: 2nd and 3rd sizes must be at least 3 times "
                    "larger than previous grid size\n");
        return 1;
    }
    // Sizes given without a gap rise under the ratio rule, so the last one above 0 is the largest
    // and the only one to test against the upper limit.
    const double largest = s.grid[2] > 0 ? s.grid[2] : s.grid[1] > 0 ? s.grid[1] : s.grid[0];
    const double in_units = scale > 0 ? largest * scale : largest;
    if (in_units > kLargestGrid) {
        // The maximum is shown in the user's coordinate units. At scale 1000 a size of 3000000
        // makes 3000000000 system units, and the line names 2147483.647 as the limit.
        std::fprintf(stderr, "Error: Grid Size: %0.15g, must be less than maximum %0.15g\n", largest,
                    scale > 0 ? kLargestGrid / scale : kLargestGrid);
        explain_grid_units(scale, in_units);
        return 1;
    }
    const double first_in_units = scale > 0 ? s.grid[0] * scale : s.grid[0];
    // Testing the first size is enough, since later sizes are at least 3 times larger. At scale
    // 100 a size of 2 makes 200 system units and is refused, with 2.56 named as the minimum.
    // Normalized storage skips this rule.
    if ((storage & kNormalized) == 0 && first_in_units < kSmallestGrid) {
        std::fprintf(stderr, "Error: Invalid Minimum Grid Size: %0.15g, must be greater than %0.15g\n",
                    s.grid[0], scale > 0 ? kSmallestGrid / scale : kSmallestGrid);
        explain_grid_units(scale, first_in_units);
        return 1;
    }
    return 0;
}

// Tells whether the size rules apply: -g was given, it describes a grid, and the database kind is
// neither 2 nor 7. index_check in the options file passes over the same two kinds.
bool lyr_grid_checked(const LayerSettings& s)
{
    return s.has_index && s.index_kind == VXS_SPIDX_GRID && s.dbms_kind != 2 &&
           s.dbms_kind != 7;
}

int lyr_check_before_connecting(const LayerSettings& s)
{
    // Register passes this test too, because it is parsed as add. Alter is checked in
    // lyr_prepare_layer, where the layer's own scale is at hand.
    if (s.operation != Operation::add)
        return 0;
    /* without -R the scale and storage are the command line's: a wrong size is refused before
       a password is asked or a server is reached */
    if (s.srid == 0 && lyr_grid_checked(s) &&
        lyr_check_grid(s, s.xyscale, lyr_parse_storage_type(s.storage_letters)) != 0)
        return 1;
    // True when exactly one of the two is zero and the other is positive: -f 100,0 is refused,
    // while 0,0 and 100,5 pass.
    if ((s.init_features == 0) != (s.avg_points == 0) &&
        (s.init_features > 0 || s.avg_points > 0)) {
        std::fprintf(stderr, "Error: Initial Number of Features AND\n");
        std::fprintf(stderr, "Average Number of Points/Feature must be both specified.\n");
        return 1;
    }
    return 0;
}

// Step 1 of the preparation: the spatial reference of -R into the working reference, whose xy
// values replace those of -x.
static int spatial_reference(LayerRun* run)
{
    // Not const, unlike in the other routines: the offsets and scale read from the spatial
    // reference are written back into the settings.
    LayerSettings& s = *run->settings;
    VX_SPATIALREFINFO info = nullptr;
    int32_t rc = VX_spatialrefinfo_create(&info);
    if (rc != 0) {
        lyr_report_error(rc, "Cannot create spatial reference info object");
        return 1;
    }
    // Each call needs the result of the one before, so the chain stops at the first failure. At
    // that point rc holds its code and failed its message.
    const char* failed = nullptr;
    if ((rc = VX_spatialref_get_info(run->connection, s.srid, info)) != 0)
        failed = "Error in getting spatial reference info object";
    else if ((rc = VX_spatialrefinfo_get_coordref(info, run->coordref)) != 0)
        failed = "Error in getting coordinate reference system";
    else if ((rc = VX_coordref_get_xy(run->coordref, &s.xoffset, &s.yoffset, &s.xyscale)) != 0)
        failed = "Cannot get XY scale from coordinate reference system object\n";
    // Nothing below reads info, so it is released here once for both outcomes.
    VX_spatialrefinfo_free(info);
    if (failed != nullptr) {
        lyr_report_error(rc, failed);
        if (rc == VX_SPATIALREF_NOT_FOUND)
            std::fprintf(stderr,
                         "Spatial reference %d does not exist in this instance: leave out -R and "
                         "give -x <xoffset,yoffset,xyscale> (and -z, -m, -G as needed), which "
                         "makes the layer a spatial reference of its own; zyllayer -o "
                         "describe_long shows each layer's SRID for a later -R.\n",
                         static_cast<int>(s.srid));
        return 1;
    }
    return 0;
}

// Must run before lyr_run_change, because add_layer hands the working reference to the record and
// the system of -G has to be in it by then. A return of 1 means that a message was printed and the
// operation should not start.
int lyr_prepare_layer(LayerRun* run)
{
    const LayerSettings& s = *run->settings;
    if (s.srid > 0 && s.operation != Operation::alter && spatial_reference(run) != 0)
        return 1;
    // An altered layer keeps its scale and storage, so the new sizes are tested against the scale
    // in the reference and the storage bits in the loaded record, not against command line values.
    if (s.operation == Operation::alter && lyr_grid_checked(s)) {
        double x = 0, y = 0, scale = 0;
        const int32_t rc = VX_coordref_get_xy(run->coordref, &x, &y, &scale);
        if (rc != 0) {
            lyr_report_error(rc, "Cannot get XY scale from coordinate reference system object\n");
            return 1;
        }
        if (lyr_check_grid(s, scale, run->layer->eflags) != 0)
            return 1;
    }
    // Zero means that -G was not given; -1 stands for a file and is handled as well as real ids.
    if (s.projection_id != 0 && apply_projection(s, run->coordref) != 0)
        return 1;
    return 0;
}

// Changing operations are handled here and the rest go to lyr_run_report, so a new changing
// operation needs a case of its own or it ends up there. Register arrives as add and is told apart
// by register_flag.
int lyr_run_change(LayerRun* run)
{
    switch (run->settings->operation) {
    case Operation::add: return add_layer(run);
    case Operation::alter: return alter_layer(run);
    case Operation::grant:
    case Operation::revoke: return change_access(run);
    case Operation::del:
    case Operation::truncate: return remove_layer(run);
    case Operation::load_only_io: return load_only_io(run);
    case Operation::normal_io: return normal_io(run);
    default: return lyr_run_report(run);
    }
}

}  // namespace zyllayer
