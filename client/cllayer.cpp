/*
 * client/cllayer.cpp
 *    The layer commands of the client: create, alter, delete, truncate, describe and list
 *    layers, layer locks, extents, grants, statistics and shape-attribute names, with the
 *    connection's two layer caches (the layer list by the layers table's stamp, and the naming
 *    of shape attributes).
 *
 * INTERFACE ROUTINES
 *    VX_layer_create, VX_layer_delete, VX_layer_truncate, VX_layer_alter,
 *    VX_layer_get_info_by_id, VX_layer_get_info, VX_layer_get_info_list,
 *    VX_layer_free_info_list, VX_layer_lock, VX_layer_lock_area, VX_layer_modify_lock,
 *    VX_layer_free_lock, VX_connection_free_all_locks, VX_layer_get_locks, VX_layer_free_locks,
 *    VX_layer_calculate_extent, VX_layer_grant_access, VX_layer_revoke_access,
 *    VX_layer_get_statistics, VX_layer_get_si_statistics, VX_layer_shape_attribute_name,
 *    VX_stream_calculate_layer_extent, VX_stream_calculate_layer_statistics
 *    cllayer_free_caches, cllayer_read_extent
 *
 * NOTES
 *    Counts from the server are bounded before anything is allocated (-10 beyond the bound,
 *    the channel being out of step then). A layer list is one allocation: n handles, then n
 *    records (n the count rounded up to an even number); each record owns its coordinate
 *    reference.
 */
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/clattr.h"
#include "client/clcref.h"
#include "client/clnt.h"
#include "client/clmisc.h"
#include "client/clstream.h"
#include "client/clutil.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_layer.h"
#include "vx_signals.h"

namespace {

// Sends layer commands over a connection's channel and turns the replies into codes, layer records
// and figures. A call opens with clnt_call_begin, or stream_call_begin for a stream; once that
// succeeds, it must leave through VXS_connection_return or VXS_stream_return. In between,
// arguments are checked, the command and its fields are written, and the reply is read in the
// order it arrives. The connection carries the state that calls share: the cached layer list with
// its stamp, and the attribute naming mode with its templates. cllayer_free_caches releases both.
enum : int32_t {
    kLayerCreate = 3,
    kLayerDelete = 4,
    kLayerAlter = 5,
    kGetById = 6,
    kGetByName = 7,
    kGetAll = 8,
    kLock = 9,
    kLockArea = 10,
    kModifyLock = 11,
    kFreeLock = 12,
    kFreeAllLocks = 13,
    kExtent = 35,
    kGrant = 69,
    kRevoke = 70,
    kStats = 71,
    kSiStats = 72,
    kGetLocks = 73,
    kAttrNaming = 74,
    kLayersStamp = 75,
    kAttrName = 165,
    kStreamExtent = 190,
    kStreamStats = 191,
};

// Compared with a plain "greater than", so a reply of exactly 1048576 layers is still accepted.
// The bound keeps a bad count from driving the size of the allocation.
constexpr int32_t kMaxLayers = 1 << 20;
constexpr int32_t kMaxLocks = 1 << 20;
// Valid attribute codes run from 0 to 13. The number also sizes the name table and limits how many
// templates are accepted.
constexpr int32_t kAttrCodes = 14;
// Bytes written at most into the caller's attribute name, closing zero included. The caller's
// buffer must be at least this large, because the size is not passed in; longer names are cut.
constexpr int32_t kAttrNameSize = 226;
constexpr int32_t kRelease810 = 81000;
constexpr double kWholeLayer = 2147483647.0;

// The position is the attribute code, so code 10 is "area" and code 13 is "fid". The templates
// from the server are indexed by the same codes, so the order must not change.
const char* const kAttrNames[kAttrCodes] = {
    "numofpts", "entity", "eminx", "emaxx", "eminy", "emaxy", "eminz",
    "emaxz", "min_measure", "max_measure", "area", "len", "anno_text", "fid"};

// Compares four bytes, the closing zero included. Records must carry this tag before they can be
// passed to the calls that take a layer, which is why fetch_list writes it into received ones.
bool live(const LAYER* layer)
{
    return layer != nullptr && std::memcmp(layer->tag, "LaY", 4) == 0;
}

// Table and column of most commands: null -65, empty -66.
int32_t check_names(const char* table, const char* column)
{
    if (table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    // The null test above has to come first, since this line reads the first character of both
    // texts.
    return table[0] == '\0' || column[0] == '\0' ? VX_INVALID_PARAM_VALUE : 0;
}

// Writes the command and both names without waiting for a reply. Callers add their further fields
// and then read the code, so a new field must be written between the two.
int32_t send_names(CHANLSYS* ch, int32_t code, const char* table, const char* column)
{
    const int32_t rc = VXS_srvr_command(ch, code);
    if (rc != 0)
        return rc;
    return CH_write_string(ch, table) == 0 && CH_write_string(ch, column) == 0
               ? 0
               : VX_NETWORK_IO_ERROR;
}

// Command with table and column and nothing more; the reply code.
int32_t names_command(VX_CONNECTION c, int32_t code, const char* table, const char* column)
{
    // When the call cannot begin, its code is returned directly; VXS_connection_return is paired
    // with a successful begin. The other connection calls here follow the same pattern.
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // Each step runs only when the one before gave 0, so bad names are refused before anything is
    // written to the channel.
    if ((rc = check_names(table, column)) == 0 &&
        (rc = send_names(c->channel, code, table, column)) == 0)
        rc = clnt_read_code(c->channel);
    return VXS_connection_return(c, rc);
}

int32_t write_envelope(CHANLSYS* ch, const VX_ENVELOPE& e)
{
    // The field order is part of the protocol: both minimums, then both maximums.
    return CH_write_lfloat(ch, e.minx) == 0 && CH_write_lfloat(ch, e.miny) == 0 &&
                   CH_write_lfloat(ch, e.maxx) == 0 && CH_write_lfloat(ch, e.maxy) == 0
               ? 0
               : VX_NETWORK_IO_ERROR;
}

// The layer written with the text of its coordinate system, which is freed again afterwards.
int32_t write_layer(CHANLSYS* ch, LAYER* layer)
{
    // The preparation puts the coordinate system into description as text, which CH_write_layer
    // then sends.
    int32_t rc = VXS_prepare_coordsys_for_transmission(layer->coordref);
    if (rc == 0 && CH_write_layer(ch, layer) != 0)
        rc = VX_NETWORK_IO_ERROR;
    // Reached after a failure too. Clearing the pointer matters because the coordinate reference
    // lives on, in alter even as the caller's own, and must not keep an address that has been
    // freed.
    std::free(layer->coordref->description);
    layer->coordref->description = nullptr;
    return rc;
}

// A received layer: its coordinate system rebuilt from the text that came with it.
int32_t read_layer(CHANLSYS* ch, LAYER* layer)
{
    if (CH_read_layer(ch, layer) != 0)
        return VX_NETWORK_IO_ERROR;
    // Until this succeeds the layer is not ready for use, so its code becomes the result of the
    // whole read.
    return VXS_rebuild_transmitted_coordsys(layer->coordref);
}

// The record must carry a coordinate reference before the reply is read into it.
int32_t ready_coordref(LAYER* layer)
{
    // A layer without a reference gets a new one, which then stays with the layer. One that is
    // already there must be active, or the call ends before a command is sent.
    if (layer->coordref == nullptr) {
        const int32_t rc = QmCoordRefCreate(&layer->coordref);
        if (rc != 0)
            return VXS_map_shape_error_to_client(rc);
    }
    return QmsCoordRefIsActive(layer->coordref) ? 0 : VX_INVALID_COORDREF_OBJECT;
}

size_t list_bytes(int32_t n)
{
    // Adds one slot when n is odd: 3 + 1 = 4, while 4 + 0 = 4. Each slot takes a handle and a
    // record.
    const auto slots = static_cast<size_t>(n + (n & 1));
    return slots * (sizeof(LAYER*) + sizeof(LAYER));
}

// One allocation of n handles and n zeroed records, which nothing has touched yet; null
// without memory.
LAYER** list_reserve(int32_t n)
{
    void* block = std::calloc(1, list_bytes(n));
    if (block == nullptr)
        return nullptr;
    auto** handles = static_cast<LAYER**>(block);
    // Must skip the same rounded number of handles that list_bytes counted; with n = 3 the records
    // start behind four handles.
    auto* records = reinterpret_cast<LAYER*>(handles + (n + (n & 1)));
    for (int32_t i = 0; i < n; ++i)
        handles[i] = &records[i];
    return handles;
}

// One allocation of n handles and n initialised records; null without memory.
LAYER** list_allocate(int32_t n)
{
    LAYER** handles = list_reserve(n);
    if (handles == nullptr)
        return nullptr;
    for (int32_t i = 0; i < n; ++i) {
        // Gives each record its own coordinate reference, which list_copy depends on.
        if (VXS_initialize_layerinfo(handles[i]) != 0) {
            VX_layer_free_info_list(i, handles);
            return nullptr;
        }
    }
    return handles;
}

// The copy of a list (cache in, cache out): 0 with a new list, -13 without memory.
int32_t list_copy(LAYER* const* source, int32_t n, LAYER*** out)
{
    *out = nullptr;
    // An empty source is a success with a null list, so a caller has to look at the count and not
    // at the code alone.
    if (n <= 0 || source == nullptr)
        return 0;
    LAYER** copy = list_allocate(n);
    if (copy == nullptr)
        return VX_OUT_OF_CLMEM;
    for (int32_t i = 0; i < n; ++i) {
        // The assignment of the whole record also copies the source's reference pointer. The
        // copy's own reference is saved first and put back after it; otherwise two lists would
        // share one object and both would free it.
        COORDREF* own = copy[i]->coordref;
        *copy[i] = *source[i];
        copy[i]->coordref = own;
        // Copies the content of the coordinate system into the copy's own object. A failure frees
        // the whole copy, which is possible because list_allocate already gave each record a
        // reference.
        const int32_t rc = VX_coordref_duplicate(source[i]->coordref, own);
        if (rc != 0) {
            VX_layer_free_info_list(n, copy);
            return rc;
        }
    }
    *out = copy;
    return 0;
}

// Reads and drops n lists entries of the reply after a failed allocation.
void drop_layers(CHANLSYS* ch, int32_t n)
{
    // One record is reused for each dropped layer, so the channel can be brought to the end of the
    // reply without memory for the list.
    LAYER scratch{};
    if (VXS_initialize_layerinfo(&scratch) != 0)
        return;
    // The layers are preceded by a second count, which has to be taken off the channel before the
    // first record. The loop goes by the count already checked.
    int32_t again = 0;
    if (CH_read_long(ch, &again) == 0)
        for (int32_t i = 0; i < n && CH_read_layer(ch, &scratch) == 0; ++i) {
        }
    QmCoordRefFree(scratch.coordref);
}

// Steps 4 to 7 of the list: command 8 and the cache replaced.
int32_t fetch_list(VX_CONNECTION c, int32_t stamp, LAYER*** list, int32_t* count)
{
    CHANLSYS* ch = c->channel;
    int32_t rc = clnt_command_code(ch, kGetAll);
    if (rc != 0)
        return rc;
    int32_t n = 0;
    if (CH_read_long(ch, &n) != 0 || n > kMaxLayers)
        return VX_NETWORK_IO_ERROR;
    // An empty result is cached as well: the old list goes and the new stamp stays, so an
    // unchanged stamp reports zero layers next time without asking again. A negative count is
    // treated like 0.
    if (n <= 0) {
        *list = nullptr;
        cllayer_free_caches(c, 0);
        c->layer_stamp = stamp;
        return 0;
    }
    // The records are filled, and given their coordinate references, only as they arrive: the
    // count the reply claims costs no work, and touches no memory, for records that never come.
    LAYER** fresh = list_reserve(n);
    if (fresh == nullptr) {
        // The layers are already on their way. Reading them off keeps the next command from taking
        // them for its own reply.
        drop_layers(ch, n);
        return VX_OUT_OF_CLMEM;
    }
    int32_t received = 0;
    // fresh[0] is the start of the adjoining records, so one call can fill the list.
    const bool read = CH_read_layer_list(ch, fresh[0], n, &received) == 0;
    if (!read || received != n) {
        // a failed read hands out no reference it made (its count may be the claimed one); a
        // shorter list holds those of its records
        for (int32_t i = 0; read && i < received; ++i)
            QmCoordRefFree(fresh[i]->coordref);
        // Plain free fits here because the references were dealt with just above.
        // VX_layer_free_info_list would walk n records, although fewer may have arrived.
        std::free(fresh);
        return VX_NETWORK_IO_ERROR;
    }
    for (int32_t i = 0; i < n; ++i) {
        // list_reserve leaves the records zeroed, so the tag is written here, once the record has
        // arrived.
        std::memcpy(fresh[i]->tag, "LaY", 4);
        if ((rc = VXS_rebuild_transmitted_coordsys(fresh[i]->coordref)) != 0) {
            // By now n records are known to have arrived with their references, so the ordinary
            // free function can release the list.
            VX_layer_free_info_list(n, fresh);
            return rc;
        }
    }
    // The old cache is dropped only once the new list is complete. After an earlier failure it
    // stays with its old stamp, and the next call compares again.
    cllayer_free_caches(c, 0);
    LAYER** cached = nullptr;
    // The caller gets the received list and the cache a copy, so either can be freed without the
    // other. Failing to copy is not an error: the stamp is then 0 from the freeing above, and the
    // next call fetches again.
    if (list_copy(fresh, n, &cached) == 0) {
        c->layer_list = cached;
        c->layer_count = n;
        c->layer_stamp = stamp;
    }
    *list = fresh;
    *count = n;
    return 0;
}

// Command 74: the naming mode and, unless it is 1, the templates.
int32_t fetch_naming(VX_CONNECTION c)
{
    CHANLSYS* ch = c->channel;
    int32_t rc = clnt_command_code(ch, kAttrNaming);
    if (rc != 0)
        return rc;
    int32_t mode = 0, n = 0;
    if (CH_read_long(ch, &mode) != 0)
        return VX_NETWORK_IO_ERROR;
    // Stored before the templates are read, because mode 1 brings none and the names then come
    // from the built-in table. Later calls skip this command as soon as the mode is 1 or templates
    // are held.
    c->attr_naming_mode = mode;
    if (mode == 1)
        return 0;
    // Up to 14 * 64 = 896 templates are accepted, although lookups reach only codes 0 to 13. The
    // rest are still read, which keeps the channel in step.
    if (CH_read_long(ch, &n) != 0 || n > kAttrCodes * 64)
        return VX_NETWORK_IO_ERROR;
    if (n <= 0)
        return -1;
    auto** templates = static_cast<char**>(std::calloc(static_cast<size_t>(n), sizeof(char*)));
    if (templates == nullptr)
        return VX_OUT_OF_CLMEM;
    // The array is attached to the connection before its texts are read, so cllayer_free_caches
    // can release it whatever happens in the loop. calloc leaves entries not yet read null, and
    // freeing null does nothing.
    c->attr_templates = templates;
    c->attr_template_count = n;
    for (int32_t i = 0; i < n; ++i) {
        rc = CH_read_dynamic_string(ch, &templates[i]);
        if (rc != 0)
            return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
    }
    return 0;
}

// Step 5: the name from a template (its %s the spatial column).
void name_from_template(const char* tmpl, int32_t code, const char* column, char* out)
{
    // For code 13, a template beginning with VX_ROW_ID in any case is the name itself, so nothing
    // is put into it. The comparison covers just the first 9 characters.
    if (code == 13 && strncasecmp(tmpl, "VX_ROW_ID", 9) == 0) {
        std::snprintf(out, kAttrNameSize, "%s", tmpl);
        return;
    }
    const char* at = std::strstr(tmpl, "%s");
    if (at == nullptr) {
        std::snprintf(out, kAttrNameSize, "%s", tmpl);
        return;
    }
    // Takes the text before the mark, the column, and the text after its two characters. With
    // "a_%s_len" and column "shape", at - tmpl is 2 and the name is "a_shape_len". The template is
    // passed as data and not as the format, so other percent signs in it stay plain text.
    std::snprintf(out, kAttrNameSize, "%.*s%s%s", static_cast<int>(at - tmpl), tmpl, column,
                  at + 2);
}

// Step 6: command 165 for one attribute.
int32_t ask_attribute(VX_CONNECTION c, const char* table, const char* column, int32_t code,
                      char* out)
{
    CHANLSYS* ch = c->channel;
    // The attribute code follows the two names in the request; the name itself comes after the
    // reply code, and only when that code is 0.
    int32_t rc = send_names(ch, kAttrName, table, column);
    if (rc == 0 && CH_write_long(ch, code) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(ch);
    if (rc != 0)
        return rc;
    char* answer = nullptr;
    if (CH_read_dynamic_string(ch, &answer) != 0)
        return VX_NETWORK_IO_ERROR;
    const char* text = answer != nullptr ? answer : "";
    // True from release 81000 on, where the answer is already the full name. An older server sends
    // just the attribute part: column "shape" and answer "area" become "shape.area".
    if (c->release.release > kRelease810 - 1)
        std::snprintf(out, kAttrNameSize, "%s", text);
    else
        std::snprintf(out, kAttrNameSize, "%s.%s", column, text);
    // The text was allocated by the channel read and belongs to this function; its content has
    // been copied to out by now.
    std::free(answer);
    return 0;
}

// Steps 3 and 5 of the naming: 1 when a template named the attribute.
int use_template(VX_CONNECTION c, int32_t code, const char* column, char* out)
{
    // The count is tested before the entry is read, since the server may send fewer than 14
    // templates. A missing, null or empty template gives 0, and the caller then asks the server
    // for this one name.
    if (code >= c->attr_template_count || c->attr_templates[code] == nullptr ||
        c->attr_templates[code][0] == '\0')
        return 0;
    name_from_template(c->attr_templates[code], code, column, out);
    return 1;
}

} // namespace

int32_t cllayer_read_extent(CHANLSYS* ch, VX_ENVELOPE* e, double* minz, double* maxz)
{
    // All six values are read even when the caller wants no z range; values left behind would be
    // taken for the next reply. The envelope is written after the last one has arrived, so a
    // failed read leaves it as it was.
    double v[6] = {};
    for (double& value : v)
        if (CH_read_lfloat(ch, &value) != 0)
            return VX_NETWORK_IO_ERROR;
    *e = VX_ENVELOPE{v[0], v[1], v[2], v[3]};
    if (minz != nullptr)
        *minz = v[4];
    if (maxz != nullptr)
        *maxz = v[5];
    return 0;
}

void cllayer_free_caches(VX_CONNECTION c, int templates)
{
    // The cached list is a copy of its own, so lists handed out to callers are not touched.
    VX_layer_free_info_list(c->layer_count, c->layer_list);
    c->layer_list = nullptr;
    c->layer_count = 0;
    // 0 means that nothing is cached. Leaving the old stamp would make the next list call answer
    // from a list that is gone.
    c->layer_stamp = 0;
    // A changed layer list does not affect the attribute names, so fetch_list passes 0 and keeps
    // them. A caller that passes non-zero has the templates released as well.
    if (!templates)
        return;
    for (int32_t i = 0; i < c->attr_template_count; ++i)
        std::free(c->attr_templates[i]);
    std::free(c->attr_templates);
    c->attr_templates = nullptr;
    c->attr_template_count = 0;
}

int32_t zyl_impl_layer_create(VX_CONNECTION c, VX_LAYERINFO layer, int32_t initialf, int32_t avg_points)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!live(layer))
        return VXS_connection_return(c, VX_LAYERINFO_NOT_INIT);
    // The checks and the sending work on a copy with its own coordinate reference, so changes they
    // make to it do not reach the caller's layer. The pointer is cleared first because the plain
    // copy still shares the caller's reference.
    LAYER copy = *layer;
    copy.coordref = nullptr;
    if ((rc = QmCoordRefCreate(&copy.coordref)) != 0)
        return VXS_connection_return(c, VXS_map_shape_error_to_client(rc));
    rc = VXS_map_shape_error_to_client(QmCoordRefDuplicate(layer->coordref, copy.coordref));
    if (rc == 0)
        rc = VXS_verify_layer(c, &copy);
    // The layer is followed by the initial feature count and the average number of points, in that
    // order; the code is read after both.
    if (rc == 0 && (rc = VXS_srvr_command(c->channel, kLayerCreate)) == 0 &&
        (rc = write_layer(c->channel, &copy)) == 0) {
        rc = CH_write_long(c->channel, initialf) == 0 && CH_write_long(c->channel, avg_points) == 0
                 ? clnt_read_code(c->channel)
                 : VX_NETWORK_IO_ERROR;
    }
    // The paths that follow the reference's creation meet here, so the copy's reference is
    // released after a failed check or write as well.
    QmCoordRefFree(copy.coordref);
    return VXS_connection_return(c, rc);
}

namespace {

int32_t delete_command(VX_CONNECTION c, const char* table, const char* column, int32_t flag)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // The flag follows the names and tells the two uses of this command apart: 1 deletes the
    // layer, 0 truncates it.
    if ((rc = check_names(table, column)) == 0 &&
        (rc = send_names(c->channel, kLayerDelete, table, column)) == 0)
        rc = CH_write_long(c->channel, flag) == 0 ? clnt_read_code(c->channel)
                                                  : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

} // namespace

int32_t zyl_impl_layer_delete(VX_CONNECTION c, const char* table_name, const char* column_name)
{
    return delete_command(c, table_name, column_name, 1);
}

int32_t zyl_impl_layer_truncate(VX_CONNECTION c, const char* table_name, const char* column_name)
{
    return delete_command(c, table_name, column_name, 0);
}

int32_t zyl_impl_layer_alter(VX_CONNECTION c, VX_LAYERINFO layer)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!live(layer))
        return VXS_connection_return(c, VX_LAYERINFO_NOT_INIT);
    // Unlike create, this passes the caller's own layer to the check and to the sending, so
    // whatever they change stays visible to the caller.
    if ((rc = VXS_verify_layer(c, layer)) == 0 &&
        (rc = VXS_srvr_command(c->channel, kLayerAlter)) == 0 &&
        (rc = write_layer(c->channel, layer)) == 0)
        rc = clnt_read_code(c->channel);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_get_info_by_id(VX_CONNECTION c, int32_t layer_id, VX_LAYERINFO layer)
{
    // Tested before the call begins, so this return needs no VXS_connection_return.
    if (layer_id <= 0)
        return VX_LAYER_NOT_FOUND;
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!live(layer))
        return VXS_connection_return(c, VX_LAYERINFO_NOT_INIT);
    // The reference is made ready before the command goes out. If it failed after the reply had
    // been asked for, the layer's data would be left on the channel.
    if ((rc = ready_coordref(layer)) == 0 && (rc = VXS_srvr_command(c->channel, kGetById)) == 0) {
        rc = CH_write_long(c->channel, layer_id) == 0 ? clnt_read_code(c->channel)
                                                      : VX_NETWORK_IO_ERROR;
        if (rc == 0)
            rc = read_layer(c->channel, layer);
    }
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_get_info(VX_CONNECTION c, const char* table, const char* column,
                          VX_LAYERINFO layer)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // An empty table name is answered as a layer that was not found rather than as a bad
    // parameter, so check_names is not used. An empty column name is sent on to the server.
    if (!live(layer))
        rc = VX_LAYERINFO_NOT_INIT;
    else if (table == nullptr || column == nullptr)
        rc = VX_INVALID_POINTER;
    else if (table[0] == '\0')
        rc = VX_LAYER_NOT_FOUND;
    if (rc == 0 && (rc = ready_coordref(layer)) == 0 &&
        (rc = send_names(c->channel, kGetByName, table, column)) == 0 &&
        (rc = clnt_read_code(c->channel)) == 0)
        rc = read_layer(c->channel, layer);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_get_info_list(VX_CONNECTION c, VX_LAYERINFO** ft_list, int32_t* count)
{
    // The test of the two output pointers is handed to clnt_call_begin as its second argument,
    // where the other calls pass 1.
    int32_t rc = clnt_call_begin(c, ft_list != nullptr && count != nullptr);
    if (rc != 0)
        return rc;
    int32_t stamp = 0;
    if ((rc = VXS_srvr_command(c->channel, kLayersStamp)) != 0)
        return VXS_connection_return(c, rc);
    // This reply is the stamp alone, with no code before it. The flush is explicit because no
    // helper that reads a code is called here.
    if (CH_flush(c->channel) != 0 || CH_read_long(c->channel, &stamp) != 0)
        return VXS_connection_return(c, VX_NETWORK_IO_ERROR);
    // A stored 0 means there is no cache, so it must not match a stamp of 0 from the server. When
    // the stamps agree, the layers themselves are not requested.
    if (c->layer_stamp != 0 && stamp == c->layer_stamp) {
        *count = 0;
        if (c->layer_count > 0) {
            // The caller gets a copy because it will free its list, while the cached one has to
            // last until the stamp changes or the caches are freed.
            if ((rc = list_copy(c->layer_list, c->layer_count, ft_list)) != 0)
                return VXS_connection_return(c, rc);
            *count = c->layer_count;
        }
        return VXS_connection_return(c, 0);
    }
    *count = 0;
    return VXS_connection_return(c, fetch_list(c, stamp, ft_list, count));
}

void zyl_impl_layer_free_info_list(int32_t count, VX_LAYERINFO* layer_list)
{
    if (count <= 0 || layer_list == nullptr)
        return;
    /* not VX_coordref_free: it does nothing once the last connection is gone, and the cached
     * list is freed with its connection */
    for (int32_t i = 0; i < count; ++i) {
        // Each record owns its reference, so these go first; the block that holds handles and
        // records together is released last.
        QmCoordRefFree(layer_list[i]->coordref);
        layer_list[i]->coordref = nullptr;
    }
    std::free(layer_list);
}

int32_t zyl_impl_layer_lock(VX_CONNECTION c, const char* table, const char* column, int32_t lock_mode)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // Names are judged before the lock mode, so a call with both wrong reports the names.
    if ((rc = check_names(table, column)) == 0 && lock_mode != VX_WRITE_LOCK &&
        lock_mode != VX_READ_LOCK)
        rc = VX_INVALID_LOCK_MODE;
    if (rc == 0 && (rc = send_names(c->channel, kLock, table, column)) == 0)
        rc = CH_write_long(c->channel, lock_mode) == 0 ? clnt_read_code(c->channel)
                                                       : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

namespace {

int32_t area_command(VX_CONNECTION c, int32_t code, const char* table, const char* column,
                     int32_t mode, const VX_ENVELOPE* area)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    rc = check_names(table, column);
    // An area is required for locking one but optional when a lock is modified.
    if (rc == 0 && code == kLockArea && area == nullptr)
        rc = VX_INVALID_POINTER;
    if (rc == 0 && mode != VX_WRITE_LOCK && mode != VX_READ_LOCK)
        rc = VX_INVALID_LOCK_MODE;
    // Only the lock command has its envelope checked here; a modify sends the area as given.
    if (rc == 0 && code == kLockArea)
        rc = VXS_verify_envelope(area);
    // Sent when a modify names no area: 2147483647 in the first two fields and 0 in the other two.
    // The server is always sent four values, so the request has one shape.
    VX_ENVELOPE e{kWholeLayer, kWholeLayer, 0, 0};
    if (area != nullptr)
        e = *area;
    if (rc == 0 && (rc = send_names(c->channel, code, table, column)) == 0) {
        rc = CH_write_long(c->channel, mode) == 0 && write_envelope(c->channel, e) == 0
                 ? clnt_read_code(c->channel)
                 : VX_NETWORK_IO_ERROR;
    }
    return VXS_connection_return(c, rc);
}

} // namespace

int32_t zyl_impl_layer_lock_area(VX_CONNECTION c, const char* table, const char* column,
                           int32_t lock_mode, const VX_ENVELOPE* area)
{
    return area_command(c, kLockArea, table, column, lock_mode, area);
}

int32_t zyl_impl_layer_modify_lock(VX_CONNECTION c, const char* table, const char* column,
                             int32_t lock_mode, const VX_ENVELOPE* area)
{
    return area_command(c, kModifyLock, table, column, lock_mode, area);
}

int32_t zyl_impl_layer_free_lock(VX_CONNECTION c, const char* table, const char* column)
{
    return names_command(c, kFreeLock, table, column);
}

int32_t zyl_impl_connection_free_all_locks(VX_CONNECTION c)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = VXS_srvr_command(c->channel, kFreeAllLocks)) == 0) {
        // With this protocol no code is read, so the command is just flushed. Waiting for one here
        // would take the next reply or block.
        if (CH_check_zyl30_protocol(c->channel))
            rc = CH_flush(c->channel) == 0 ? 0 : VX_NETWORK_IO_ERROR;
        else
            rc = clnt_read_code(c->channel);
    }
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_get_locks(VX_CONNECTION c, const char* table, const char* column,
                           int32_t* num_locks, VX_LAYER_LOCKS** locks)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_names(table, column)) == 0 && (num_locks == nullptr || locks == nullptr))
        rc = VX_INVALID_POINTER;
    if (rc == 0 && (rc = send_names(c->channel, kGetLocks, table, column)) == 0)
        rc = clnt_read_code(c->channel);
    int32_t n = 0;
    // The bound is applied before the list is allocated. The two outputs are not touched until the
    // reply has passed this point, so after an earlier failure they hold what the caller put
    // there.
    if (rc == 0 && (CH_read_long(c->channel, &n) != 0 || n < 0 || n > kMaxLocks))
        rc = VX_NETWORK_IO_ERROR;
    if (rc != 0)
        return VXS_connection_return(c, rc);
    *num_locks = 0;
    *locks = nullptr;
    // No locks is a success with a null list and count 0; the list itself is not read in that
    // case.
    if (n == 0)
        return VXS_connection_return(c, 0);
    auto* list = static_cast<VX_LAYER_LOCKS*>(std::calloc(static_cast<size_t>(n),
                                                          sizeof(VX_LAYER_LOCKS)));
    if (list == nullptr)
        return VXS_connection_return(c, VX_OUT_OF_CLMEM);
    int32_t received = 0;
    // The list read reports a count of its own. Unless it equals the announced one the list is
    // dropped, so the caller never gets records that were not filled.
    if (CH_read_vx_layer_locks_list(c->channel, list, n, &received) != 0 || received != n) {
        std::free(list);
        return VXS_connection_return(c, VX_NETWORK_IO_ERROR);
    }
    *num_locks = n;
    *locks = list;
    return VXS_connection_return(c, 0);
}

void zyl_impl_layer_free_locks(VX_LAYER_LOCKS* locks)
{
    // The list is one block, so no count is needed, and null is accepted as free accepts it.
    std::free(locks);
}

int32_t zyl_impl_layer_calculate_extent(VX_CONNECTION c, const char* table, const char* column,
                                  int32_t use_index, VX_ENVELOPE* e, double* minz, double* maxz,
                                  const VX_SQL_CONSTRUCT* construct)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_names(table, column)) == 0 && e == nullptr)
        rc = VX_INVALID_POINTER;
    // A construct is optional. When there is one, the index cannot be combined with a where clause
    // that holds text, and a positive table count needs its array.
    if (rc == 0 && construct != nullptr) {
        if (use_index && construct->where != nullptr && construct->where[0] != '\0')
            rc = VX_INVALID_PARAM_VALUE;
        else if (construct->num_tables < 0)
            rc = VX_INVALID_PARAM_VALUE;
        else if (construct->num_tables > 0 && construct->tables == nullptr)
            rc = VX_INVALID_POINTER;
    }
    if (rc == 0 && (rc = send_names(c->channel, kExtent, table, column)) == 0) {
        // Written even when construct is null, so the request keeps its form.
        rc = CH_write_long(c->channel, use_index) == 0 &&
                     CH_write_construct(c->channel, construct) == 0
                 ? clnt_read_code(c->channel)
                 : VX_NETWORK_IO_ERROR;
    }
    // The figures follow the code only when it is 0, so nothing is read after a refusal.
    if (rc == 0)
        rc = cllayer_read_extent(c->channel, e, minz, maxz);
    return VXS_connection_return(c, rc);
}

namespace {

int32_t check_grantee(const char* table, const char* column, const char* user)
{
    const int32_t rc = check_names(table, column);
    if (rc != 0)
        return rc;
    if (user == nullptr)
        return VX_INVALID_POINTER;
    // An empty user gives VX_LAYER_NOT_FOUND, not the VX_INVALID_PARAM_VALUE that an empty table
    // or column gives.
    return user[0] == '\0' ? VX_LAYER_NOT_FOUND : 0;
}

} // namespace

int32_t zyl_impl_layer_grant_access(VX_CONNECTION c, const char* table, const char* column,
                              int32_t privilege, int32_t grant, const char* user)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    if ((rc = check_grantee(table, column, user)) == 0 &&
        (rc = send_names(ch, kGrant, table, column)) == 0)
        rc = CH_write_long(ch, privilege) == 0 && CH_write_long(ch, grant) == 0 &&
                     CH_write_string(ch, user) == 0
                 ? clnt_read_code(ch)
                 : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_revoke_access(VX_CONNECTION c, const char* table, const char* column,
                               int32_t privilege, const char* user)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    CHANLSYS* ch = c->channel;
    if ((rc = check_grantee(table, column, user)) == 0 &&
        (rc = send_names(ch, kRevoke, table, column)) == 0)
        rc = CH_write_long(ch, privilege) == 0 && CH_write_string(ch, user) == 0
                 ? clnt_read_code(ch)
                 : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_get_statistics(VX_CONNECTION c, const char* table, const char* column,
                                VX_LAYER_STATS* stats)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // The output is judged before the names, the reverse of the next function. With a null output
    // and an empty table this gives VX_INVALID_POINTER, and the other gives
    // VX_INVALID_PARAM_VALUE.
    if (stats == nullptr)
        rc = VX_INVALID_POINTER;
    if (rc == 0 && (rc = check_names(table, column)) == 0 &&
        (rc = send_names(c->channel, kStats, table, column)) == 0 &&
        (rc = clnt_read_code(c->channel)) == 0 && CH_read_vx_layer_stats(c->channel, stats) != 0)
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_get_si_statistics(VX_CONNECTION c, const char* table, const char* column,
                                   VX_SI_STATS* stats)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_names(table, column)) == 0 && stats == nullptr)
        rc = VX_INVALID_POINTER;
    // The structure is filled after a reply code of 0, so a server refusal leaves it as the caller
    // had it.
    if (rc == 0 && (rc = send_names(c->channel, kSiStats, table, column)) == 0 &&
        (rc = clnt_read_code(c->channel)) == 0 && CH_read_vx_si_stats(c->channel, stats) != 0)
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_layer_shape_attribute_name(VX_CONNECTION c, const char* table, const char* column,
                                      int32_t attr_code, char* attr_name)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (attr_name == nullptr || table == nullptr || column == nullptr)
        rc = VX_INVALID_POINTER;
    else if (table[0] == '\0')
        rc = VX_LAYER_NOT_FOUND;
    else if (attr_code < 0 || attr_code >= kAttrCodes)
        rc = VX_INVALID_PARAM_VALUE;
    // The naming is fetched once for a connection: mode 1 or a held template array means it is
    // already known.
    if (rc == 0 && c->attr_naming_mode != 1 && c->attr_templates == nullptr)
        rc = fetch_naming(c);
    if (rc != 0)
        return VXS_connection_return(c, rc);
    // Mode 1 needs neither a template nor the server: code 10 on column "shape" gives
    // "shape.area".
    if (c->attr_naming_mode == 1) {
        std::snprintf(attr_name, kAttrNameSize, "%s.%s", column, kAttrNames[attr_code]);
        return VXS_connection_return(c, 0);
    }
    // The server is asked about a single attribute only when no template covers it. That answer is
    // not kept, so the same question goes out again next time.
    if (use_template(c, attr_code, column, attr_name))
        return VXS_connection_return(c, 0);
    return VXS_connection_return(c, ask_attribute(c, table, column, attr_code, attr_name));
}

/* ---- figures over a stream's query ---- */

namespace {

// The query of commands 190 and 191 as the client checks it before anything is sent: a
// query information (VXS_query_info_ok), a construct and its table array (-65), at least
// one table and no empty table name (-66). The envelope also refuses a query that lists
// columns (-66), and counts the tables before it looks at their array.
int32_t check_layer_query(const VX_QUERYINFO* q, bool envelope)
{
    // Comes first because the lines below read through q.
    int32_t rc = VXS_query_info_ok(q);
    if (rc != 0)
        return rc;
    const VX_SQL_CONSTRUCT* construct = q->construct;
    if (construct == nullptr)
        return VX_INVALID_POINTER;
    // Refuses a table count below 1 before the construct check looks at the array, so no tables
    // and a null array give -66 here rather than -65.
    if (envelope && (q->num_columns != 0 || construct->num_tables < 1))
        return VX_INVALID_PARAM_VALUE;
    return clattr_check_construct(construct);
}

// Command code on an idle stream (-52 otherwise) with the stream's id and the query; the
// reply's code.
int32_t stream_layer_command(VX_STREAM s, int32_t code, const VX_QUERYINFO* q)
{
    // A stream in any other state still has work under way, so the command is refused before
    // anything is written.
    if (s->status != STREAM_CLOSED && s->status != STREAM_INACTIVE)
        return VX_STREAM_IN_PROGRESS;
    return clnt_exchange(s->connection, code, [&](CHANLSYS* ch) {
        // The function writes just the request's fields and returns whether they went out;
        // clnt_exchange deals with the command number and the reply code around it.
        return CH_write_long(ch, s->id) == 0 && CH_write_query_info(ch, q) == 0;
    });
}

} // namespace

int32_t zyl_impl_stream_calculate_layer_extent(VX_STREAM s, const VX_QUERYINFO* query_info,
                                         VX_ENVELOPE* e, double* minz, double* maxz)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    // The query is checked before the output pointer, so a call with both wrong reports the
    // query's code.
    if ((rc = check_layer_query(query_info, true)) == 0 && e == nullptr)
        rc = VX_INVALID_POINTER;
    // The reply's figures are read from the connection's channel, as the stream sends its commands
    // through that connection.
    if (rc == 0 && (rc = stream_layer_command(s, kStreamExtent, query_info)) == 0)
        rc = cllayer_read_extent(s->connection->channel, e, minz, maxz);
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_calculate_layer_statistics(VX_STREAM s, const VX_QUERYINFO* query_info,
                                             VX_LAYER_STATS* stats)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    // Passing false lets a query that lists columns through, which the extent call refuses.
    if ((rc = check_layer_query(query_info, false)) == 0 && stats == nullptr)
        rc = VX_INVALID_POINTER;
    if (rc == 0 && (rc = stream_layer_command(s, kStreamStats, query_info)) == 0 &&
        CH_read_vx_layer_stats(s->connection->channel, stats) != 0)
        rc = VX_NETWORK_IO_ERROR;
    return VXS_stream_return(s, rc);
}
