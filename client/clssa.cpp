/*
 * client/clssa.cpp
 *    Server-side plug-ins from the client: the loop-back connection of a plug-in stream with
 *    its gate, the invocation of a plug-in on a stream and a plug-in filter over a query.
 *
 * INTERFACE ROUTINES
 *    VXS_ssa_connection_create, VXS_ssa_gate_open, VXS_ssa_gate_close, clnt_ssa_gate_enter,
 *    clnt_ssa_gate_leave, clnt_ssa_gate_free, VX_stream_invoke_ssa, VX_stream_set_ssa_filter
 *
 * NOTES
 *    Every argument of an invocation is checked before anything is sent: a type outside 1 to 8
 *    or a missing value found after command 126 went out would leave the server reading input
 *    values that never come.
 */
#include "client/clssa.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "client/clcref.h"
#include "client/clinsert.h"
#include "client/clnt.h"
#include "client/clstream.h"
#include "client/clutil.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_signals.h"
#include "vx_stream.h"

struct CLNT_SSA_GATE {
    std::mutex mutex;
    std::condition_variable idle;
    pthread_t owner;
    bool open = false;
    int32_t in_flight = 0; /* calls of other threads that passed */
};

namespace {

enum : int32_t {
    kInvokeSsa = 126,
    kSetSsaFilter = 127,
};

constexpr int16_t kQueryKind = 1;
constexpr int16_t kWriteKind = 2;

bool closed_or_inactive(VX_STREAM s)
{
    return s->status == STREAM_CLOSED || s->status == STREAM_INACTIVE;
}

// The library name's last component: after the last "\" (and a "/" after it), else after the
// last "/", else the whole name.
const char* last_component(const char* name)
{
    const char* back = std::strrchr(name, '\\');
    const char* from = back != nullptr ? back + 1 : name;
    const char* slash = std::strrchr(from, '/');
    return slash != nullptr ? slash + 1 : from;
}

int32_t check_inputs(int32_t count, const VX_INPUT_DESC* descs, void** data)
{
    if (count < 0 || count > INT16_MAX)
        return VX_INVALID_PARAM_VALUE;
    if (count > 0 && (descs == nullptr || data == nullptr))
        return VX_INVALID_POINTER;
    for (int32_t i = 0; i < count; ++i) {
        if (data[i] == nullptr)
            return VX_INVALID_POINTER;
        if (descs[i].zyl_type < VX_SMALLINT_TYPE || descs[i].zyl_type > VX_SHAPE_TYPE ||
            descs[i].size < 0)
            return VX_INVALID_PARAM_VALUE;
        if (descs[i].zyl_type == VX_SHAPE_TYPE &&
            !QmsShapeIsActive(static_cast<const FEATURE_STRUCT*>(data[i])))
            return VX_INVALID_SHAPE_OBJECT;
        if (descs[i].zyl_type == VX_BLOB_TYPE) {
            const auto* blob = static_cast<const VX_BLOB_INFO*>(data[i]);
            if (blob->blob_length < 0 || (blob->blob_length > 0 && blob->blob_buffer == nullptr))
                return VX_INVALID_PARAM_VALUE;
        }
    }
    return 0;
}

// A shape input: the client's status, the server's code, the compressed shape.
int32_t write_shape_input(CHANLSYS* ch, VX_SHAPE shape)
{
    VX_SHAPE copy = nullptr;
    int32_t status = VX_shape_create(shape->coordref, &copy);
    if (status == 0)
        status = VX_shape_duplicate(shape, copy);
    const int32_t flags = VXS_shape_transfer_flags(shape);
    if (status == 0)
        status = VXS_allocate_for_compression(copy, flags, copy);
    if (status == 0 && VXS_feature_compress(copy, flags) != 0)
        status = VX_OUT_OF_CLMEM;
    int32_t answer = 0;
    int32_t rc = 0;
    if (CH_write_long(ch, status) != 0 || CH_flush(ch) != 0 || CH_read_long(ch, &answer) != 0)
        rc = VX_NETWORK_IO_ERROR;
    else if (status != 0)
        rc = status;
    else if (answer != 0)
        rc = answer;
    else if (CH_write_compressed_feature(ch, copy) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (copy != nullptr)
        VX_shape_free(copy);
    return rc;
}

int32_t write_input(CHANLSYS* ch, const VX_INPUT_DESC& desc, void* value)
{
    int32_t rc = 0;
    switch (desc.zyl_type) {
    case VX_SMALLINT_TYPE:
        rc = CH_write_short(ch, *static_cast<int16_t*>(value));
        break;
    case VX_INTEGER_TYPE:
        rc = CH_write_long(ch, *static_cast<int32_t*>(value));
        break;
    case VX_FLOAT_TYPE:
        rc = CH_write_float(ch, *static_cast<float*>(value));
        break;
    case VX_DOUBLE_TYPE:
        rc = CH_write_lfloat(ch, *static_cast<double*>(value));
        break;
    case VX_STRING_TYPE:
        rc = CH_write_dynamic_string(ch, static_cast<const char*>(value));
        break;
    case VX_BLOB_TYPE: {
        const auto* blob = static_cast<const VX_BLOB_INFO*>(value);
        if (CH_write_long(ch, blob->blob_length) != 0)
            return VX_NETWORK_IO_ERROR;
        rc = VXS_write_direct_blob(ch, blob);
        if (rc != 0) {
            int32_t answer = 0;
            CH_flush(ch);
            CH_read_long(ch, &answer);
            return rc;
        }
        return 0;
    }
    case VX_DATE_TYPE:
        rc = CH_write_date(ch, static_cast<const struct tm*>(value));
        break;
    case VX_SHAPE_TYPE:
        return write_shape_input(ch, static_cast<VX_SHAPE>(value));
    default:
        return VX_INVALID_PARAM_VALUE;
    }
    return rc == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

int32_t write_shape_coordrefs(CHANLSYS* ch, int32_t count, const VX_INPUT_DESC* descs,
                              void** data)
{
    for (int32_t i = 0; i < count; ++i) {
        if (descs[i].zyl_type != VX_SHAPE_TYPE)
            continue;
        COORDREF* ref = static_cast<VX_SHAPE>(data[i])->coordref;
        int32_t rc = VXS_prepare_coordsys_for_transmission(ref);
        if (rc != 0)
            return rc;
        int32_t answer = 0;
        if (CH_write_coordref(ch, ref) != 0 || CH_flush(ch) != 0 || CH_read_long(ch, &answer) != 0)
            return VX_NETWORK_IO_ERROR;
        if (answer == VX_OUT_OF_SVMEM)
            return answer;
        if (answer != 0)
            return VX_NETWORK_IO_ERROR;
    }
    return 0;
}

// Step 8 of the invocation: the plug-in's columns, the row buffer's direction and the per-column
// references from the output reference.
int32_t take_columns(VX_STREAM s, int32_t fetch_stream, COORDREF* output)
{
    int32_t rc = stream_read_columns(s);
    if (rc != 0)
        return rc;
    SB_reset(s->row_buffer);
    SB_set_type(s->row_buffer, fetch_stream ? SB_READ : SB_WRITE);
    s->ssa_filter = fetch_stream ? 1 : 0;
    if (CH_read_coordref(s->connection->channel, output) != 0)
        return VX_NETWORK_IO_ERROR;
    if ((rc = VXS_rebuild_transmitted_coordsys(output)) != 0)
        return rc;
    const int16_t n = s->row.num_columns;
    const size_t slots = n > 0 ? static_cast<size_t>(n) : 1;
    s->row.eflags = static_cast<int32_t*>(std::calloc(slots, sizeof(int32_t)));
    s->coordrefs = static_cast<VX_COORDREF*>(std::calloc(slots, sizeof(VX_COORDREF)));
    s->bindings = static_cast<CLSTREAM_BINDING*>(std::malloc(slots * sizeof(CLSTREAM_BINDING)));
    if (s->row.eflags == nullptr || s->coordrefs == nullptr || s->bindings == nullptr)
        return VX_OUT_OF_CLMEM;
    VXS_init_column_bind_info(n, s->bindings);
    for (int16_t i = 0; i < n; ++i) {
        if (s->row.columns[i].zyl_type != VX_SHAPE_TYPE)
            continue;
        if ((rc = QmCoordRefCreate(&s->coordrefs[i])) != 0 ||
            (rc = QmCoordRefDuplicate(output, s->coordrefs[i])) != 0)
            return VXS_map_shape_error_to_client(rc);
    }
    if (fetch_stream)
        return 0; /* the fetch kind's values come with its execution */
    if ((rc = stream_allocate_values(s)) != 0)
        return rc;
    for (int16_t i = 0; i < n; ++i)
        s->row.indicators[i] = 1;
    return 0;
}

int32_t invoke(VX_STREAM s, int32_t fetch_stream, int32_t count, const VX_INPUT_DESC* descs,
               void** data, const char* name, COORDREF* output)
{
    CHANLSYS* ch = s->connection->channel;
    int32_t rc = VXS_srvr_command(ch, kInvokeSsa);
    if (rc != 0)
        return rc;
    if (CH_write_long(ch, s->id) != 0 ||
        CH_write_short(ch, fetch_stream ? kQueryKind : kWriteKind) != 0 ||
        CH_write_input_desc(ch, static_cast<int16_t>(count), descs) != 0)
        return VX_NETWORK_IO_ERROR;
    for (int32_t i = 0; i < count; ++i)
        if ((rc = write_input(ch, descs[i], data[i])) != 0)
            return rc;
    if (CH_write_string(ch, name) != 0)
        return VX_NETWORK_IO_ERROR;
    if ((rc = write_shape_coordrefs(ch, count, descs, data)) != 0)
        return rc;
    const int32_t answer = clnt_read_code(ch);
    if (answer != 0)
        return answer;
    if ((rc = take_columns(s, fetch_stream, output)) != 0) {
        stream_free_query_data(s);
        return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : rc;
    }
    s->operation = STREAM_SSA;
    s->status = STREAM_INITIALIZE;
    return 0;
}

}  // namespace

/* ---- the gate ---- */

int32_t clnt_ssa_gate_enter(CLNT_SSA_GATE* gate)
{
    std::lock_guard<std::mutex> hold(gate->mutex);
    if (pthread_equal(gate->owner, pthread_self()))
        return 0;
    if (!gate->open)
        return VX_NETWORK_IO_ERROR;
    ++gate->in_flight;
    return 0;
}

void clnt_ssa_gate_leave(CLNT_SSA_GATE* gate)
{
    std::lock_guard<std::mutex> hold(gate->mutex);
    if (pthread_equal(gate->owner, pthread_self()) || gate->in_flight == 0)
        return;
    if (--gate->in_flight == 0)
        gate->idle.notify_all();
}

void clnt_ssa_gate_free(CLNT_SSA_GATE* gate)
{
    delete gate;
}

void VXS_ssa_gate_open(VX_CONNECTION c)
{
    if (c == nullptr || c->ssa_gate == nullptr)
        return;
    std::lock_guard<std::mutex> hold(c->ssa_gate->mutex);
    c->ssa_gate->open = true;
}

void VXS_ssa_gate_close(VX_CONNECTION c)
{
    if (c == nullptr || c->ssa_gate == nullptr)
        return;
    CLNT_SSA_GATE* gate = c->ssa_gate;
    std::unique_lock<std::mutex> hold(gate->mutex);
    gate->open = false;
    gate->idle.wait(hold, [gate] { return gate->in_flight == 0; });
}

/* ---- the loop-back connection ---- */

int32_t VXS_ssa_connection_create(VX_CONNECTION* connection, VX_ERROR* error,
                                  VX_RELEASE release, int32_t max_blob_size)
{
    if (error == nullptr)
        return VX_INVALID_POINTER;
    clnt_clear_error(error);
    if (connection == nullptr) {
        error->zyl_error = VX_INVALID_POINTER;
        return VX_INVALID_POINTER;
    }
    *connection = nullptr;
    VX_CONNECTION c = connection_allocate();
    int32_t rc = c == nullptr ? VX_OUT_OF_CLMEM : 0;
    if (rc == 0) {
        c->server_pid = static_cast<int32_t>(getpid());
        c->use_xdr = 0; /* native values in memory, as a direct connect */
        c->ssa_gate = new (std::nothrow) CLNT_SSA_GATE;
        c->channel = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
        if (c->ssa_gate == nullptr || c->channel == nullptr)
            rc = VX_OUT_OF_CLMEM;
    }
    if (rc == 0) {
        c->ssa_gate->owner = pthread_self();
        c->release.major = release.major;
        c->release.minor = release.minor;
        c->release.bug = release.bug;
        c->release.release = release.release;
        c->max_blob_size = max_blob_size;
        rc = connection_list_add(c);
    }
    if (rc != 0) {
        error->zyl_error = rc;
        connection_destroy(c);
        return rc;
    }
    *connection = c;
    return 0;
}

/* ---- the public calls ---- */

int32_t zyl_impl_stream_invoke_ssa(VX_STREAM s, int32_t fetch_stream, int32_t num_inputs,
                             VX_INPUT_DESC* input_desc, void** data, const char* ssa_name)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (ssa_name == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if ((rc = check_inputs(num_inputs, input_desc, data)) != 0)
        return VXS_stream_return(s, rc);
    if (!closed_or_inactive(s))
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    COORDREF* output = nullptr;
    if ((rc = QmCoordRefCreate(&output)) != 0)
        return VXS_stream_return(s, VXS_map_shape_error_to_client(rc));
    rc = invoke(s, fetch_stream, num_inputs, input_desc, data, last_component(ssa_name), output);
    QmCoordRefFree(output);
    return VXS_stream_return(s, rc);
}

int32_t zyl_impl_stream_set_ssa_filter(VX_STREAM s, const char* ssa_name, const char* init_string)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (ssa_name == nullptr || ssa_name[0] == '\0')
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if (s->status != STREAM_INITIALIZE || s->operation == STREAM_SSA)
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    CHANLSYS* ch = s->connection->channel;
    if ((rc = VXS_srvr_command(ch, kSetSsaFilter)) != 0)
        return VXS_stream_return(s, rc);
    if (CH_write_long(ch, s->id) != 0 || CH_write_string(ch, last_component(ssa_name)) != 0 ||
        CH_write_dynamic_string(ch, init_string != nullptr ? init_string : "") != 0)
        return VXS_stream_return(s, VX_NETWORK_IO_ERROR);
    rc = clnt_read_code(ch);
    if (rc == 0)
        s->ssa_coordrefs = 1;
    return VXS_stream_return(s, rc);
}
