/*
 * tests/fuzz/xdr_filters_fuzz.cpp
 *    The XDR filters of the records that cross a channel (comm/zyl_xdr.h) and of the listener's
 *    records (comm/conn.h), decoding from a memory stream.
 *
 *    Input: a filter selector, then the encoded record. Round trip: a record that decodes
 *    encodes, that encoding decodes, and encodes again to the same bytes (a peer's padding and
 *    the bytes of a text after its terminator are not kept, so the input itself may differ).
 */
#include <rpc/xdr.h>

#include <cstdint>
#include <vector>

#include "comm/conn.h"
#include "comm/zyl_xdr.h"
#include "geom/qmgeom.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Fixed size of the area encode() writes into, 1048576 bytes. A memory stream does not grow, so a
// record whose encoding needs more makes its filter return false and trips the check in encode().
constexpr size_t encode_room = 1 << 20;

// One signature serves both directions: the XDR handle carries the operation, so the same filter
// reads in decode() and writes in encode().
template <typename Record> using Filter = bool_t (*)(XDR*, Record*);

// Returns whether the filter accepted the bytes. Bytes left over after the record are not an
// error, and after false the record may be partly filled, so callers use it only after true.
template <typename Record>
bool decode(Filter<Record> filter, Record* record, const uint8_t* bytes, size_t n)
{
    XDR xdrs;
    // xdrmem_create takes a mutable pointer for both directions; the cast is sound because a
    // decoding stream only reads from its buffer.
    xdrmem_create(&xdrs, const_cast<char*>(reinterpret_cast<const char*>(bytes)),
                  static_cast<u_int>(n), XDR_DECODE);
    const bool decoded = filter(&xdrs, record) != 0;
    xdr_destroy(&xdrs);
    return decoded;
}

// The record is not const because the filter type takes a mutable pointer, even when it only reads
// the record.
template <typename Record> std::vector<uint8_t> encode(Filter<Record> filter, Record* record)
{
    std::vector<uint8_t> area(encode_room);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(area.data()), static_cast<u_int>(area.size()),
                  XDR_ENCODE);
    zylfuzz::check(filter(&xdrs, record) != 0, "a decoded record encodes");
    // The position is the number of bytes written and has to be taken before the stream is
    // destroyed. Trimming to it matters for the comparisons: two encoded 4-byte integers leave a
    // vector of 8 bytes, not the whole area.
    area.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return area;
}

/* A record of plain fields: made zero, decoded, round-tripped. */
template <typename Record, Filter<Record> filter> void plain(const uint8_t* bytes, size_t n)
{
    // Zeroing gives any field the filter leaves alone the same value in first and second, so a
    // difference between the encodings comes from the filter and not from stack contents.
    Record first{};
    if (!decode(filter, &first, bytes, n)) {
        return;
    }
    const std::vector<uint8_t> once = encode(filter, &first);
    Record second{};
    zylfuzz::check(decode(filter, &second, once.data(), once.size()), "an encoding decodes");
    zylfuzz::check_same(encode(filter, &second), once, "a record encodes the same again");
}

/* A coordinate reference (its description text is its own). */
template <Filter<COORDREF> filter> void coordref(const uint8_t* bytes, size_t n)
{
    // These records are allocated by the library, so there is no early return as in plain(): a
    // failed decode skips the round trip and still reaches both frees.
    COORDREF* first = nullptr;
    COORDREF* second = nullptr;
    zylfuzz::check(QmCoordRefCreate(&first) == 0 && QmCoordRefCreate(&second) == 0,
                   "coordinate reference create");
    if (decode(filter, first, bytes, n)) {
        const std::vector<uint8_t> once = encode(filter, first);
        zylfuzz::check(decode(filter, second, once.data(), once.size()), "an encoding decodes");
        zylfuzz::check_same(encode(filter, second), once, "a reference encodes the same again");
    }
    QmCoordRefFree(first);
    QmCoordRefFree(second);
}

// Needs its own function because the record holds a pointer to a coordinate reference. plain()
// would pass the filter a null one; here each record gets its own reference before decoding and
// releases it at the end.
void spatialref(const uint8_t* bytes, size_t n)
{
    VX_SPATIALREF first{};
    VX_SPATIALREF second{};
    zylfuzz::check(QmCoordRefCreate(&first.coordref) == 0 &&
                       QmCoordRefCreate(&second.coordref) == 0,
                   "coordinate reference create");
    if (decode(xdr_VX_SPATIALREF, &first, bytes, n)) {
        const std::vector<uint8_t> once = encode(xdr_VX_SPATIALREF, &first);
        zylfuzz::check(decode(xdr_VX_SPATIALREF, &second, once.data(), once.size()),
                       "an encoding decodes");
        zylfuzz::check_same(encode(xdr_VX_SPATIALREF, &second), once,
                            "a spatial reference encodes the same again");
    }
    QmCoordRefFree(first.coordref);
    QmCoordRefFree(second.coordref);
}

using Case = void (*)(const uint8_t*, size_t);

// The selector indexes this table, so the order decides which filter a stored input reaches. With
// 44 entries, selector 49 gives 49 % 44 = 5, the xdr_COORDREF_30 case. Inserting an entry in the
// middle shifts those after it; appending keeps selectors 0 to 43 in place, though larger ones
// still move. One byte selects, so entries past 256 would never run.
const Case cases[] = {
    plain<ENVELOPE, xdr_ENVELOPE>,
    plain<POINT3D, xdr_POINT3D>,
    plain<VX_ENVELOPE, xdr_VX_ENVELOPE>,
    plain<VX_RELEASE, xdr_RELEASE>,
    plain<POINT, xdr_POINT>,
    coordref<xdr_COORDREF_30>,
    coordref<xdr_COORDREF>,
    plain<FEATURE_STRUCT, xdr_FEATURE_STRUCT>, /* references travel as marks, never followed */
    plain<LAYER, xdr_LAYER_30>,
    plain<LAYER, xdr_LAYER>,
    plain<REGISTRATION, xdr_REGISTRATION>,
    plain<STATE, xdr_STATE>,
    plain<VERSION, xdr_VERSION>,
    plain<LOGFILE, xdr_LOGFILE>,
    plain<VX_METADATA, xdr_VX_METADATAINFO>,
    spatialref,
    plain<VX_RASCOLINFO, xdr_VX_RASCOLINFO>,
    plain<VX_RASBANDINFO, xdr_VX_RASBANDINFO>,
    plain<VX_RASTERINFO, xdr_VX_RASTERINFO>,
    plain<VX_RASTERATTR, xdr_VX_RASTERATTR>,
    plain<VX_OBJECTLOCKINFO, xdr_VX_OBJECT_LOCK>,
    plain<VX_LAYER_LOCKS, xdr_VX_LAYER_LOCKS>,
    plain<VX_TABLE_LOCK, xdr_VX_TABLE_LOCK>,
    plain<VX_VERSION_LOCK, xdr_VX_VERSION_LOCK>,
    plain<VX_LAYER_STATS, xdr_LAYER_STATS>,
    plain<VX_GRID_STATS, xdr_VX_GRID_STATS>,
    plain<VX_SI_STATS, xdr_S_INDEX_STATS>,
    plain<VX_INSTANCE_CONFIG, xdr_VX_INSTANCE_CONFIG>,
    plain<VX_INSTANCE_CONFIG, xdr_VX_INSTANCE_CONFIG_801>,
    plain<VX_INSTANCE_CONFIG, xdr_VX_INSTANCE_CONFIG_30>,
    plain<VX_INSTANCE_STATUS, xdr_VX_INSTANCE_STATUS>,
    plain<VX_INSTANCE_USER, xdr_VX_INSTANCE_USER>,
    plain<VX_INSTANCE_STATS, xdr_VX_INSTANCE_STATS>,
    plain<VX_INSTANCE_LOCK, xdr_VX_INSTANCE_LOCK>,
    plain<VX_INSTANCE_STATE_LOCK, xdr_VX_INSTANCE_STATE_LOCK>,
    plain<VX_INSTANCE_TABLE_LOCK, xdr_VX_INSTANCE_TABLE_LOCK>,
    plain<VX_INSTANCE_VERSION_LOCK, xdr_VX_INSTANCE_VERSION_LOCK>,
    plain<MESSAGE, xdr_MESSAGE>,
    plain<REQUEST, xdr_REQUEST>,
    plain<client_user_info, xdr_client_user_info>,
    plain<req4io, xdr_req4io>,
    plain<open_res, xdr_open_res>,
    plain<open_res, xdr_open_res_old>,
    plain<req4io_ext, xdr_req4io_ext>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t which = in.byte();
    // Taken after the selector byte, so the filter sees only the encoded record.
    const std::vector<uint8_t> bytes = in.rest();
    cases[which % (sizeof cases / sizeof cases[0])](bytes.data(), bytes.size());
    return 0;
}
