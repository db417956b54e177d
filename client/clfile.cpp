/*
 * client/clfile.cpp
 *    Export files on the client: the file-information object, creating, opening and closing
 *    the file it describes, and the streams whose rows come from a file or go to one through
 *    the export-file handle (client/zylxio.h) instead of the server.
 *
 * INTERFACE ROUTINES
 *    VX_fileinfo_create, _free, _duplicate, _set_name, _get_name, _set_layerinfo,
 *    _get_layerinfo, _set_type, _get_type                      (include/vx_file.h)
 *    VX_file_create, _open, _close, _describe, _free_descriptions, _exist
 *    VX_stream_query_from_file, VX_stream_insert_into_file
 *    VXS_stream_is_external_file, VXS_stream_execute_init_file_query,
 *    VXS_stream_read_row_from_file, VXS_stream_write_row_to_file  (client/clfile.h)
 *
 * NOTES
 *    A stream over a file keeps a pointer to the object (export_file); the object owns the
 *    handle. A file query's row values point into the handle's buffers (the latest row only);
 *    a file insert's rows are prepared as a table insert's and handed to the handle.
 */
#include "client/clfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/clcref.h"
#include "client/clnt.h"
#include "client/clstream.h"
#include "client/clutil.h"
#include "client/zylxio.h"
#include "client/zylxmisc.h"
#include "comm/zyllist.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_constants.h"

// Describes an export file by name, type, layer and columns, and connects it to streams that read
// or write its rows through a handle instead of the server. A name and a type have to be set
// before a file can be created or opened; both of these leave an open handle in the object. A
// stream is then set up from the object's column definitions and remembers the object, through
// which each row call finds the handle. The object owns its handle, columns and layer reference,
// while a stream has its own copies of the definitions and references.
struct VX_FILEINFO_STRUCT {
    // Tells a live object from a freed one; live() compares it before other fields are used.
    char tag[4];
    char name[VX_FILEINFO_NAME_SIZE];
    int32_t io_mode;
    // 0 until a type is set, and refused as a file type by the calls that need one.
    int32_t file_type;
    int32_t file_version;
    char feat_class[VX_FILEINFO_FEAT_CLASS_SIZE];
    // The shape types chosen with the type call, kept apart from the layer so that they can be
    // applied again when the layer is replaced.
    int32_t lyr_eflags;
    LAYER layer;
    int32_t num_columns;
    // Owned by the object as one allocated block, released with std::free; null when there are no
    // columns.
    VX_COLUMN_DEF* column_defs;
    // Null while no file is open; owned by the object and never shared with a duplicate.
    ExportFileHandle* extfile_handle;
};

namespace {

// Three letters and the terminator fill the four bytes, and all four are compared.
constexpr char kLiveTag[4] = "ExF";
constexpr char kFreedTag[4] = "fEr";
constexpr int32_t kExportFormatMajor = 3;
constexpr int32_t kOlderFormatMajor = 2;
constexpr int16_t kIndicatorNull = 1;

bool live(const VX_FILEINFO f)
{
    return f != nullptr && std::memcmp(f->tag, kLiveTag, 4) == 0;
}

// The common start of the object calls: an open connection, then a live object.
int32_t check(const VX_FILEINFO f)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return live(f) ? 0 : VX_FILEINFO_NOT_INIT;
}

// The common start of the file calls: a live object with a name.
int32_t check_named(const VX_FILEINFO f)
{
    const int32_t rc = check(f);
    if (rc != 0)
        return rc;
    return f->name[0] != '\0' ? 0 : VX_FILEINFO_NOT_INIT;
}

// The answer of a call on a file type other than the export format.
int32_t other_type_code(int32_t type)
{
    // Shapefiles and coverages are known but not implemented. Anything else, including the unset
    // type 0, is unsupported.
    return type == VX_FILEINFO_OBJECT_TYPE_SHAPEFILE || type == VX_FILEINFO_OBJECT_TYPE_COVERAGE
               ? VX_NOT_IMPLEMENTED
               : VX_UNSUPPORTED_FILEINFO_TYPE;
}

// Clearing the field makes a second call do nothing. The result of the close is dropped, so
// zyl_impl_file_close, which reports it, closes the handle itself.
void close_handle(VX_FILEINFO f)
{
    if (f->extfile_handle != nullptr)
        VXS_zylxfile_close(f->extfile_handle);
    f->extfile_handle = nullptr;
}

int32_t keep_columns(VX_FILEINFO f, int32_t count, const VX_COLUMN_DEF* defs)
{
    VX_COLUMN_DEF* copy = nullptr;
    int32_t copied = 0;
    // The copy is made before the old block is released, so on failure the object still has its
    // former columns.
    const int32_t rc = VXS_column_def_duplicate(count, defs, &copied, &copy);
    if (rc != 0)
        return rc;
    std::free(f->column_defs);
    f->column_defs = copy;
    f->num_columns = copied;
    return 0;
}

// A new file handle given the object's layer and columns, its file created and its
// preamble written.
int32_t create_export_file(VX_FILEINFO f)
{
    ExportFileHandle* h = nullptr;
    int32_t rc = VXS_zylxfile_alloc(&h);
    if (rc != 0)
        return rc;
    // The handle needs its layer and columns before the preamble is written, because they are part
    // of what the file describes about itself.
    if ((rc = VXS_zylxfile_set_layerinfo(h, &f->layer)) == 0 &&
        (rc = VXS_zylxfile_set_column_defs(h, static_cast<int16_t>(f->num_columns), f->column_defs)) == 0) {
        rc = VXS_zylxfile_create(h, f->name, ZYLX_WRITE_VERSION, ZYLX_VARIANT_FINAL);
        if (rc == VX_OPERATION_FAILED)
            rc = VX_EXTERNAL_FILE_EXISTS; /* the exclusive create met the name */
    }
    if (rc == 0 && (rc = VXS_zylxfile_write_preamble(h)) == 0) {
        // The object receives the handle only when the preamble is written. On a failure before
        // that the handle is closed below and the object stays without an open file.
        f->extfile_handle = h;
        return 0;
    }
    VXS_zylxfile_close(h);
    return rc;
}

// Reads the object's file into a new handle: preamble, layer, columns and row buffers.
int32_t open_export_file(VX_FILEINFO f, const char* name)
{
    ExportFileHandle* h = nullptr;
    int32_t rc = VXS_zylxfile_alloc(&h);
    if (rc != 0)
        return rc;
    int32_t version[3]{}, variant = 0;
    rc = VXS_zylxfile_open(h, name, version, &variant);
    // Only major version 3 goes on. Version 2 is named on stderr and reported as unsupported,
    // while other versions count as no valid file.
    if (rc == 0 && version[0] == kOlderFormatMajor) {
        std::fprintf(stderr, "ZYLX 2.x exportfile is not supported. \n");
        rc = VX_UNSUPPORTED_FILEINFO_TYPE;
    } else if (rc == 0 && version[0] != kExportFormatMajor) {
        rc = VX_FILEINFO_NOT_INIT;
    }
    if (rc == 0)
        rc = VXS_zylxfile_read_preamble(h);
    if (rc == 0)
        rc = VXS_zylxfile_get_layerinfo(h, &f->layer);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    if (rc == 0 && (rc = VXS_zylxfile_get_column_defs(h, &count, &defs)) == VX_COLUMN_NOT_FOUND)
        rc = 0; /* a file of no columns */
    if (rc == 0 && count > 0)
        rc = keep_columns(f, count, defs);
    // keep_columns has made its own copy, so the handle's list is released here on success and on
    // failure alike.
    std::free(defs);
    if (rc == 0)
        rc = VXS_zylxfile_alloc_row_buffers(h);
    if (rc != 0) {
        VXS_zylxfile_close(h);
        return rc;
    }
    // An earlier handle is closed only after the new one is complete, so a failed open leaves the
    // earlier one in place.
    close_handle(f);
    f->extfile_handle = h;
    // The flags and the class text now follow the file's layer and replace what was set on the
    // object before.
    f->lyr_eflags = static_cast<int32_t>(f->layer.eflags);
    VXS_decode_eflags(f->layer.eflags, f->feat_class);
    return 0;
}

// ---- streams ----------------------------------------------------------------------------------

VX_FILEINFO file_of(VX_STREAM s)
{
    auto* f = static_cast<VX_FILEINFO>(s->export_file);
    // A stream without a file object gives null, which the callers read as "not an export-file
    // stream".
    return live(f) ? f : nullptr;
}

// The checks of both stream calls before anything changes.
int32_t check_file_stream(VX_STREAM s, VX_FILEINFO f, int32_t count, const char** names)
{
    // These checks run before the stream's old query data is released, so a refused call leaves
    // the stream as it was.
    if (!live(f) || f->name[0] == '\0')
        return VX_FILEINFO_NOT_INIT;
    if (std::strlen(f->name) > VX_FILEINFO_NAME_SIZE || count <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (names == nullptr)
        return VX_INVALID_POINTER;
    int32_t rc = stream_check_names(count, names);
    if (rc != 0)
        return rc;
    if (count > ZYLX_MAX_COLUMNS)
        return VX_INVALID_PARAM_VALUE;
    if (s->status != STREAM_CLOSED && s->status != STREAM_INACTIVE)
        return VX_STREAM_IN_PROGRESS;
    return 0;
}

// One definition per requested name from the file's columns (exact or letter case ignored).
int32_t take_columns(VX_STREAM s, VX_FILEINFO f, int32_t count, const char** names, bool exact)
{
    // The earlier query data goes first, since the new definitions are stored in the same fields.
    stream_free_query_data(s);
    auto* defs = static_cast<VX_COLUMN_DEF*>(std::calloc(static_cast<size_t>(count), sizeof(VX_COLUMN_DEF)));
    if (defs == nullptr)
        return VX_OUT_OF_CLMEM;
    for (int32_t i = 0; i < count; ++i) {
        int32_t found = -1;
        // The search stops at the first match. Definitions end up in the order of the request:
        // names B, A on a file with columns A, B give B at index 0 and A at index 1.
        for (int32_t j = 0; j < f->num_columns && found < 0; ++j) {
            const char* name = f->column_defs[j].column_name;
            // An insert asks for the exact spelling, a query ignores letter case by testing one
            // definition at a time.
            if (exact ? std::strcmp(name, names[i]) == 0
                      : VXS_get_coldefs_id(names[i], 1, &f->column_defs[j]) == 0)
                found = j;
        }
        if (found < 0) {
            // The stream does not own the list yet, so it has to be freed here. From the
            // assignment below on, stream_free_query_data takes care of it.
            std::free(defs);
            return VX_COLUMN_NOT_FOUND;
        }
        defs[i] = f->column_defs[found];
    }
    s->row.columns = defs;
    s->row.num_columns = static_cast<int16_t>(count);
    return 0;
}

// The entity flags and a copy of the file layer's reference for every shape column, then the
// value buffers and unbound binding entries.
int32_t prepare_row(VX_STREAM s, VX_FILEINFO f)
{
    const int16_t n = s->row.num_columns;
    // Zeroed, so columns that are not shapes keep flags of 0 and a null reference. Whatever has
    // been allocated when a step fails is left to the caller, which frees the stream's query data.
    s->row.eflags = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
    s->coordrefs = static_cast<VX_COORDREF*>(std::calloc(static_cast<size_t>(n), sizeof(VX_COORDREF)));
    if (s->row.eflags == nullptr || s->coordrefs == nullptr)
        return VX_OUT_OF_CLMEM;
    for (int16_t i = 0; i < n; ++i) {
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE)
            continue;
        s->row.eflags[i] = static_cast<int32_t>(f->layer.eflags);
        int32_t rc = QmCoordRefCreate(&s->coordrefs[i]);
        // Each shape column gets its own copy, so later changes to the object's layer do not reach
        // a prepared stream.
        if (rc == 0)
            rc = QmCoordRefDuplicate(f->layer.coordref, s->coordrefs[i]);
        if (rc != 0)
            return VXS_map_shape_error_to_client(rc);
    }
    int32_t rc = stream_allocate_values(s);
    if (rc == 0)
        rc = stream_allocate_bindings(s);
    if (rc == 0)
        VXS_init_column_bind_info(n, s->bindings);
    return rc;
}

// Needs no open file yet: the columns come from the object, and the handle is looked for when the
// query is executed.
int32_t setup_query(VX_STREAM s, VX_FILEINFO f, int32_t count, const char** names)
{
    int32_t rc = take_columns(s, f, count, names, false);
    if (rc != 0)
        return rc;
    SB_reset(s->row_buffer);
    if ((rc = stream_map_code(SB_set_type(s->row_buffer, SB_READ))) == 0)
        rc = prepare_row(s, f);
    if (rc != 0)
        return rc;
    // File, operation and status are set last, so a setup that fails does not leave a stream
    // marked as ready for a file query.
    s->export_file = f;
    s->operation = STREAM_EXPORT_QUERY;
    s->status = STREAM_INITIALIZE;
    return 0;
}

// Unlike a query, an insert needs an open export file at once, because the handle is bound to the
// stream's row here.
int32_t setup_insert(VX_STREAM s, VX_FILEINFO f, int32_t count, const char** names)
{
    if (f->file_type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        return other_type_code(f->file_type);
    if (f->extfile_handle == nullptr)
        return VX_EXTERNAL_FILE_NOT_FOUND;
    int32_t rc = take_columns(s, f, count, names, true);
    if (rc == 0)
        rc = prepare_row(s, f);
    ExportFileHandle* h = f->extfile_handle;
    if (rc == 0)
        rc = VXS_zylxfile_alloc_row_buffers(h);
    // The handle is given the value and indicator arrays that prepare_row has just allocated, so
    // this step cannot come before it.
    if (rc == 0)
        rc = VXS_zylxfile_bind_write_columns(h, s->row.num_columns, s->row.columns, s->row.values,
                                             s->row.indicators);
    if (rc != 0)
        return rc;
    // Each column of the first row starts out as null until a value is set for it.
    for (int16_t i = 0; i < s->row.num_columns; ++i)
        s->row.indicators[i] = kIndicatorNull;
    s->ids_left = 0;
    s->next_id = 0;
    s->registration_id = 0;
    s->export_file = f;
    // The operation is the same as for a table insert. What sets this stream apart is export_file,
    // which VXS_stream_is_external_file tests.
    s->operation = STREAM_INSERT_ROW;
    s->status = STREAM_INITIALIZE;
    return 0;
}

// The handle of an export-file stream, or the stream's code.
int32_t stream_handle(VX_STREAM s, ExportFileHandle** h)
{
    // The three failures are told apart: no file object on the stream, a file type without a
    // handle, and an export file that is not open. *h is written only on success.
    const VX_FILEINFO f = file_of(s);
    if (f == nullptr)
        return VX_INVALID_STREAM_OPERATION;
    if (f->file_type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        return other_type_code(f->file_type);
    if (f->extfile_handle == nullptr)
        return VX_EXTERNAL_FILE_NOT_FOUND;
    *h = f->extfile_handle;
    return 0;
}

} // namespace

// -----------------------------------------------------------------------------------------
// The object
// -----------------------------------------------------------------------------------------

int32_t zyl_impl_fileinfo_create(VX_FILEINFO* fileinfo)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (fileinfo == nullptr)
        return VX_INVALID_POINTER;
    *fileinfo = nullptr;
    // Zeroed memory is the starting state: empty name, type 0, no columns and no handle.
    auto* f = static_cast<VX_FILEINFO>(std::calloc(1, sizeof(VX_FILEINFO_STRUCT)));
    if (f == nullptr)
        return VX_OUT_OF_SVMEM;
    if ((rc = VXS_initialize_layerinfo(&f->layer)) != 0) {
        std::free(f);
        return rc;
    }
    // The tag is set after the layer is ready, so an object that passes live() can be given to the
    // other calls.
    std::memcpy(f->tag, kLiveTag, 4);
    *fileinfo = f;
    return 0;
}

// Null is accepted and ignored. An open file is closed along with the object. Streams over the
// file hold just a pointer to it, so they must be done before it is freed.
void zyl_impl_fileinfo_free(VX_FILEINFO f)
{
    if (!live(f))
        return;
    close_handle(f);
    std::memcpy(f->tag, kFreedTag, 4);
    QmCoordRefFree(f->layer.coordref);
    std::free(f->column_defs);
    std::free(f);
}

int32_t zyl_impl_fileinfo_duplicate(VX_FILEINFO source, VX_FILEINFO target)
{
    int32_t rc = check(source);
    if (rc != 0 || (rc = check(target)) != 0)
        return rc;
    // Going on with the same object would release the very layer reference and columns that are to
    // be copied.
    if (source == target)
        return 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t copied = 0;
    // Steps that can fail, this one and the layer copy, come before target is touched; on an error
    // it keeps its old contents.
    if (source->num_columns > 0 &&
        (rc = VXS_column_def_duplicate(source->num_columns, source->column_defs, &copied, &defs)) != 0)
        return rc;
    LAYER layer{};
    if ((rc = VXS_initialize_layerinfo(&layer)) != 0 ||
        (rc = VX_layerinfo_duplicate(&source->layer, &layer)) != 0) {
        QmCoordRefFree(layer.coordref);
        std::free(defs);
        return rc;
    }
    // What target owned is released before the assignment overwrites the pointers to it.
    close_handle(target);
    QmCoordRefFree(target->layer.coordref);
    std::free(target->column_defs);
    *target = *source;
    // The assignment copied the source's pointers as well. They are replaced by the copies made
    // above, or both objects would free the same memory.
    target->layer = layer;
    target->column_defs = defs;
    target->num_columns = copied;
    // The copy describes the same file but has none open, even if the source has. It needs an open
    // call of its own.
    target->extfile_handle = nullptr;
    return 0;
}

int32_t zyl_impl_fileinfo_set_name(VX_FILEINFO f, const char* name)
{
    int32_t rc = check(f);
    if (rc != 0)
        return rc;
    if (name == nullptr)
        return VX_INVALID_POINTER;
    // Strictly shorter, so that the terminator fits. An empty name is accepted here, but the file
    // calls then refuse the object in check_named.
    if (std::strlen(name) >= VX_FILEINFO_NAME_SIZE)
        return VX_INVALID_PARAM_VALUE;
    std::strcpy(f->name, name);
    return 0;
}

int32_t zyl_impl_fileinfo_get_name(VX_FILEINFO f, char* name)
{
    int32_t rc = check(f);
    if (rc != 0)
        return rc;
    if (name == nullptr)
        return VX_INVALID_POINTER;
    // The caller's buffer must have room for VX_FILEINFO_NAME_SIZE bytes, the longest name with
    // its terminator.
    std::strcpy(name, f->name);
    return 0;
}

int32_t zyl_impl_fileinfo_set_layerinfo(VX_FILEINFO f, VX_LAYERINFO layer)
{
    int32_t rc = check(f);
    if (rc != 0)
        return rc;
    if ((rc = VX_layerinfo_duplicate(layer, &f->layer)) != 0)
        return rc;
    // The new layer brought its own shape types. The types chosen with the feature class take
    // precedence and are set again.
    if (f->file_type == VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT && f->lyr_eflags != 0)
        rc = VX_layerinfo_set_shape_types(&f->layer, f->lyr_eflags);
    return rc;
}

int32_t zyl_impl_fileinfo_get_layerinfo(VX_FILEINFO f, VX_LAYERINFO layer)
{
    int32_t rc = check(f);
    if (rc != 0)
        return rc;
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    return VX_layerinfo_duplicate(&f->layer, layer);
}

int32_t zyl_impl_fileinfo_set_type(VX_FILEINFO f, int32_t type, const char* feature_class)
{
    int32_t rc = check(f);
    if (rc != 0)
        return rc;
    const char* text = feature_class != nullptr ? feature_class : "";
    if (std::strlen(text) >= VX_FILEINFO_FEAT_CLASS_SIZE)
        return VX_INVALID_PARAM_VALUE;
    // Once set, the type cannot be changed, but the call may be repeated with the same type to
    // give another feature class.
    if (f->file_type != 0 && f->file_type != type)
        return VX_CANNOT_REMOVE_ANNO_CAD;
    if (type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        return other_type_code(type);
    // An empty class leaves the layer's shape types and the remembered flags as they are.
    if (text[0] != '\0') {
        uint32_t flags = 0;
        if ((rc = VXS_encode_eflags(text, &flags)) != 0)
            return rc;
        if ((rc = VX_layerinfo_set_shape_types(&f->layer, static_cast<int32_t>(flags))) != 0)
            return rc;
        f->lyr_eflags = static_cast<int32_t>(flags);
    }
    // Reached only when the flags were accepted, so a refused class text leaves type and version
    // unchanged.
    f->file_version = kExportFormatMajor;
    f->file_type = type;
    std::strcpy(f->feat_class, text);
    return 0;
}

int32_t zyl_impl_fileinfo_get_type(VX_FILEINFO f, int32_t* type, char* feature_class)
{
    int32_t rc = check(f);
    if (rc != 0)
        return rc;
    if (feature_class == nullptr || type == nullptr)
        return VX_INVALID_POINTER;
    *type = 0;
    // Both results are cleared before the type is tested, so after a type error they read 0 and
    // empty.
    feature_class[0] = '\0';
    if (f->file_type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        return other_type_code(f->file_type);
    *type = f->file_type;
    // The text given by the program comes first; without one the class is worked out from the
    // layer's flags.
    if (f->feat_class[0] != '\0')
        std::strcpy(feature_class, f->feat_class);
    else if (f->layer.eflags != 0)
        VXS_decode_eflags(f->layer.eflags, feature_class);
    return 0;
}

// -----------------------------------------------------------------------------------------
// Files
// -----------------------------------------------------------------------------------------

int32_t zyl_impl_file_create(VX_FILEINFO f, int16_t num_columns, const VX_COLUMN_DEF* defs)
{
    int32_t rc = check_named(f);
    if (rc != 0)
        return rc;
    // With a count of 0 the columns already in the object are used, for example those of an
    // earlier call or of a duplicate.
    if (num_columns > 0) {
        if (defs == nullptr)
            return VX_INVALID_POINTER;
        // The caller's definitions are const, so the adjustments are made on a copy, and the
        // object keeps the adjusted ones.
        std::vector<VX_COLUMN_DEF> kept(defs, defs + num_columns);
        for (VX_COLUMN_DEF& d : kept) {
            d.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
            if (d.zyl_type == VX_BLOB_TYPE && d.size < 0)
                d.size = 0; /* a server describes an unbounded blob column with -1 */
        }
        if ((rc = VXS_verify_column_def(num_columns, kept.data())) != 0 ||
            (rc = keep_columns(f, num_columns, kept.data())) != 0)
            return rc;
    }
    // The columns were stored above, so they stay in the object even when its type is refused
    // here.
    if (f->file_type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        return f->file_type == 0 ? VX_UNSUPPORTED_FILEINFO_TYPE : other_type_code(f->file_type);
    // An existing file is not overwritten. The exclusive create in create_export_file still
    // catches a name that appears after this test.
    if (VXS_zylxfile_path_exists(f->name))
        return VX_EXTERNAL_FILE_EXISTS;
    if (f->file_version == kOlderFormatMajor)
        return VX_NOT_IMPLEMENTED;
    if (f->file_version != kExportFormatMajor)
        return 0;
    if (f->extfile_handle != nullptr)
        return VX_EXTERNAL_FILE_EXISTS;
    return create_export_file(f);
}

int32_t zyl_impl_file_open(VX_FILEINFO f)
{
    int32_t rc = check_named(f);
    if (rc != 0)
        return rc;
    if (f->file_type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        return f->file_type == 0 ? VX_UNSUPPORTED_FILEINFO_TYPE : other_type_code(f->file_type);
    char chosen[VX_FILEINFO_NAME_SIZE + 8];
    // The resolved name can differ from the object's, so it goes into a buffer of its own and
    // f->name stays as the program set it.
    if (VXS_zylxfile_resolve_name(f->name, chosen) != 1)
        return VX_EXTERNAL_FILE_NOT_FOUND;
    return open_export_file(f, chosen);
}

int32_t zyl_impl_file_close(VX_FILEINFO f)
{
    int32_t rc = check_named(f);
    if (rc != 0)
        return rc;
    if (f->file_type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        return other_type_code(f->file_type);
    // Closing when nothing is open counts as success, so the call may be repeated.
    if (f->extfile_handle == nullptr)
        return 0;
    rc = VXS_zylxfile_close(f->extfile_handle);
    // Cleared even if the close reported an error, so the handle is not closed a second time when
    // the object is freed.
    f->extfile_handle = nullptr;
    return rc;
}

int32_t zyl_impl_file_describe(VX_FILEINFO f, int16_t* num_columns, VX_COLUMN_DEF** defs)
{
    int32_t rc = check_named(f);
    if (rc != 0)
        return rc;
    if (num_columns == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    if (f->num_columns <= 0)
        return VX_COLUMN_NOT_FOUND;
    int32_t copied = 0;
    // The caller gets a copy and gives it back through the free call below. The count is written
    // only on success.
    if ((rc = VXS_column_def_duplicate(f->num_columns, f->column_defs, &copied, defs)) == 0)
        *num_columns = static_cast<int16_t>(copied);
    return rc;
}

void zyl_impl_file_free_descriptions(VX_COLUMN_DEF* defs)
{
    std::free(defs);
}

// Answers 1 or 0 instead of a result code. The reason for a 0 goes to status, which may be null; a
// bad object or a wrong type also counts as "does not exist".
int32_t zyl_impl_file_exist(VX_FILEINFO f, int32_t* status)
{
    int32_t code = check_named(f);
    if (code == 0 && f->file_type != VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT)
        code = other_type_code(f->file_type);
    if (code == 0) {
        char chosen[VX_FILEINFO_NAME_SIZE + 8];
        code = VXS_zylxfile_resolve_name(f->name, chosen) == 1 ? 0 : VX_EXTERNAL_FILE_NOT_FOUND;
    }
    if (status != nullptr)
        *status = code;
    return code == 0 ? 1 : 0;
}

// -----------------------------------------------------------------------------------------
// Streams
// -----------------------------------------------------------------------------------------

int32_t zyl_impl_stream_query_from_file(VX_STREAM s, VX_FILEINFO f, int32_t count, const char** names)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_file_stream(s, f, count, names)) == 0) {
        rc = setup_query(s, f, count, names);
        // Only a failed setup releases the stream's data. When the checks refuse the call, the
        // stream is left untouched.
        if (rc != 0)
            stream_free_query_data(s);
    }
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_insert_into_file(VX_STREAM s, VX_FILEINFO f, int32_t count, const char** names)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if ((rc = check_file_stream(s, f, count, names)) == 0) {
        rc = setup_insert(s, f, count, names);
        // Removes what take_columns and prepare_row had built up before the failing step.
        if (rc != 0)
            stream_free_query_data(s);
    }
    return VXS_stream_return(s, rc);
}

int32_t VXS_stream_is_external_file(VX_STREAM s)
{
    return s != nullptr && file_of(s) != nullptr ? 1 : 0;
}

int32_t VXS_stream_execute_init_file_query(VX_STREAM s)
{
    ExportFileHandle* h = nullptr;
    int32_t rc = stream_handle(s, &h);
    if (rc != 0)
        return rc;
    // The blob limit belongs to the connection, and the handle has to know it before it binds its
    // read columns.
    h->max_blob_size = s->connection->max_blob_size;
    return VXS_zylxfile_bind_read_columns(h, s->row.num_columns, s->row.columns);
}

// Fills the stream's value pointers with addresses in the handle's buffers. value_of therefore
// returns them directly for a file query, and the next read makes them stale.
int32_t VXS_stream_read_row_from_file(VX_STREAM s)
{
    ExportFileHandle* h = nullptr;
    const int32_t rc = stream_handle(s, &h);
    if (rc != 0)
        return rc;
    return VXS_zylxfile_read_stream_row(h, s->row.num_columns, s->row.values, s->row.indicators);
}

// Passes on the stream's own row arrays, the ones setup_insert bound to the handle.
int32_t VXS_stream_write_row_to_file(VX_STREAM s)
{
    ExportFileHandle* h = nullptr;
    const int32_t rc = stream_handle(s, &h);
    if (rc != 0)
        return rc;
    return VXS_zylxfile_write_stream_row(h, s->row.num_columns, s->row.values, s->row.indicators);
}

// The view borrows: its pointers lead into the object, so it is valid only while the object lives
// and its name, columns and handle are not replaced.
void clfile_trace_view(const VX_FILEINFO_STRUCT* info, ClfileTraceView* view)
{
    view->name = info->name;
    view->io_mode = info->io_mode;
    view->file_type = info->file_type;
    view->file_version = info->file_version;
    view->feat_class = info->feat_class;
    view->lyr_eflags = info->lyr_eflags;
    view->extfile_handle = info->extfile_handle;
    view->num_columns = info->num_columns;
    view->column_defs = info->column_defs;
}
