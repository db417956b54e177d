/*
 * tests/fuzz/make_seeds.cpp
 *    Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/) from this
 *    system's own encoders and shipped files, each seed behind the selector bytes its target
 *    reads first:
 *
 *        build/fuzz/zyl_fuzz_seeds tests/fuzz/corpus <source dir> <build home dir>
 *
 *    Run it again when an encoding changes; the seeds are checked in.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/clnt.h"
#include "client/clutil.h"
#include "client/zylxio.h"
#include "comm/chanl_io.h"
#include "comm/conn.h"
#include "comm/sock_io.h"
#include "comm/xdr_io.h"
#include "comm/zyl_xdr.h"
#include "common/comp_ftr.h"
#include "common/htclose.h"
#include "common/htopen.h"
#include "common/htsearch.h"
#include "common/raster_buf.h"
#include "common/raster_bitmap.h"
#include "common/rasterband_cmap.h"
#include "common/rasterband_stats.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "common/zylcrypt.h"
#include "db/common/dbraster_query.h"
#include "geom/qmgeom.h"
#include "server/svr_comm.h"
#include "server/svr_dbms.h"
#include "server/svr_entrypts.h"
#include "server/svr_main.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_constants.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Root of the corpus tree. main sets it once from its first argument before it calls a generator,
// and seed() reads it for each file it writes. A generator that ran before that assignment would
// write below an empty path, that is, relative to the current directory.
fs::path corpus;

// Ends the program with status 1 and a one-line reason when a step did not hold, so a failed
// encoder stops the run before its seed is written. It is a plain function and not an assert, so
// its argument is evaluated in each kind of build; many callers rely on that and do their real
// work, such as compressing or sending, inside the argument. std::exit does not unwind the stack,
// so the cleanup calls further down in the callers are skipped.
void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "zyl_fuzz_seeds: %s\n", what);
        std::exit(1);
    }
}

// Writes corpus/<target>/<name> as the prefix followed directly by the body, with no separator or
// length between them, so a prefix must have exactly the length the target reads as its selector
// bytes. For the tile mask, {3, 2} gives a file that starts 03 02 and goes on with the serialized
// bitmap. A file of the same name is replaced, while seeds that are no longer generated stay in
// the directory until someone removes them.
void seed(const char* target, const char* name, const Bytes& prefix, const Bytes& body)
{
    const fs::path dir = corpus / target;
    fs::create_directories(dir);
    // Binary mode keeps newline bytes inside encoded data as they are on platforms that translate
    // text, and truncation keeps the tail of a longer earlier seed from surviving behind a shorter
    // new one.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    require(out.good(), "cannot write a seed");
}

// Reads a whole file unchanged. The stream state is tested before the read, so a file that cannot
// be opened stops the program, while an empty file gives an empty vector. istreambuf_iterator is
// used because, unlike istream_iterator, it does not skip white space.
Bytes file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    require(in.good(), "cannot read a shipped file");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* What `send` writes to one end of a socket pair, read from the other end. */
Bytes captured(const std::function<void(int)>& send)
{
    // The callback gets the descriptor to write to and has to push its data out before it returns:
    // what counts is what reached the socket, not what still waits in a channel's or XDR stream's
    // own buffer. That is why the callers end with a flush or a send.
    return zylfuzz::sent_through_socket(send);
}

/* What an XDR channel stream writes. */
Bytes xdr_captured(const std::function<void(XDR_STREAM*)>& write)
{
    // The callback sees only the XDR stream, and this wrapper owns creation, flush and
    // destruction. The flush is a separate step so that its result can be checked; the stream is
    // then destroyed with 0, whereas the listener dialogues do not flush themselves and pass 1.
    return captured([&](int fd) {
        XDR_STREAM* x = XDR_create(&fd, 4096, 8192);
        write(x);
        require(XDR_flush(x) == 0, "XDR flush");
        XDR_destroy(x, 0);
    });
}

/* What the native typed writers write. */
Bytes so_captured(const std::function<void(const SO_PORT*)>& write)
{
    // The native writers need no socket here: the port is a handle with a write and a read
    // function, and the handle is this vector. The lambdas capture nothing, so that they convert
    // to plain function pointers, and reach the vector through the handle argument instead.
    Bytes bytes;
    SO_PORT port{&bytes,
                 [](void* h, const void* b, int32_t n) {
                     // Appends the block and reports the full length as written, so a writer never
                     // sees a short write and has no reason to repeat a part. The read function
                     // beside it returns -1, which makes an attempt to read through this port
                     // fail.
                     auto* out = static_cast<Bytes*>(h);
                     out->insert(out->end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
                     return n;
                 },
                 [](void*, void*, int32_t) { return -1; }, 1};
    write(&port);
    return bytes;
}

// Encodes one record with its XDR filter into memory and returns just the bytes used. The record
// comes by value because the filters take a pointer to non-const; the copy is shallow, so pointers
// in it, such as a coordref, still refer to the caller's objects and must stay valid during the
// call.
template <typename Record> Bytes xdr_record(bool_t (*filter)(XDR*, Record*), Record record)
{
    // The area is 64 KiB. A record whose encoding does not fit makes the filter return 0, and the
    // check after it stops the program instead of writing a cut seed.
    Bytes area(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(area.data()), static_cast<u_int>(area.size()), XDR_ENCODE);
    require(filter(&xdrs, &record) != 0, "an XDR filter encodes");
    // The stream position after encoding is the length of the encoding. It has to be read before
    // xdr_destroy, and the resize drops the unused zero bytes that would otherwise follow the
    // record in the seed.
    area.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return area;
}

// Makes an empty shape without a coordinate reference, or stops the program. The caller owns the
// result and has to free it.
FEATURE_STRUCT* new_shape()
{
    FEATURE_STRUCT* s = nullptr;
    require(QmShapeCreate(nullptr, &s) == 0, "shape create");
    return s;
}

// Releases the compressed data first and the shape second: the first call still reads the
// structure that the second one gives back, so the two cannot change places.
void free_shape(FEATURE_STRUCT* s)
{
    VXS_comp_feature_free(s);
    QmShapeFree(s);
}

/* A few shapes of the kinds the system keeps. */
std::vector<FEATURE_STRUCT*> sample_shapes()
{
    // The caller owns the returned shapes and frees each with free_shape. Their order is a
    // contract: comp_ftr_and_shapes names its seeds by position (point, line_z_m, polygon), so a
    // shape put in between needs a name at the same index there.
    std::vector<FEATURE_STRUCT*> shapes;
    // The ring is closed by repeating its first point, so the polygon is generated with 5 points
    // for 4 corners.
    const VX_POINT square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    const VX_POINT line[] = {{1, 1}, {5, 2}, {9, 7}};
    // Z and measure values are given for the line only, one for each of its three points. The
    // point and the polygon pass null pointers for both, so the seeds hold shapes with and without
    // them.
    const double z[] = {1, 2, 3};
    const double m[] = {0, 5, 10};
    const int32_t one_part[] = {0};
    FEATURE_STRUCT* s = new_shape();
    require(QmShapeGeneratePoint(1, line, nullptr, nullptr, s) == 0, "point");
    shapes.push_back(s);
    s = new_shape();
    require(QmShapeGenerateLine(3, 1, one_part, line, z, m, s) == 0, "line");
    shapes.push_back(s);
    s = new_shape();
    require(QmShapeGeneratePolygon(5, 1, one_part, square, nullptr, nullptr, s) == 0, "polygon");
    shapes.push_back(s);
    return shapes;
}

// Compresses a shape and returns a copy of the compressed bytes. The same eflags go to the
// allocation and to the compression, as the buffer is sized for the layout they select. The
// compressed form also stays attached to the shape, and callers use this side effect: the typed
// feature writers in comp_ftr_and_shapes and the row writer in export_files send the shape after
// this call, the latter ignoring the returned copy.
Bytes compressed_bytes(FEATURE_STRUCT* s, int32_t eflags)
{
    require(VXS_comp_feature_alloc(s, s->numofpts, eflags, 0) == 0, "compressed buffer");
    require(VXS_feature_compress(s, eflags) == 0, "compress");
    const int32_t size = VXS_get_compressed_buffer_size(s);
    return Bytes(s->data, s->data + size);
}

// Turns each sample shape into seeds for five targets: the compressed form, the two binary forms,
// and the compressed feature as written by the XDR and the native typed writers. Compression comes
// first because the last two write what it left on the shape. Each shape is freed at the end of
// its own turn, so the pointers in the vector must not be used after the loop.
void comp_ftr_and_shapes()
{
    const auto shapes = sample_shapes();
    const char* names[] = {"point", "line_z_m", "polygon"};
    for (size_t i = 0; i < shapes.size(); ++i) {
        FEATURE_STRUCT* s = shapes[i];
        const Bytes compressed = compressed_bytes(s, 0x10000 | 0x80000);
        const auto n = static_cast<uint32_t>(s->numofpts);
        // The prefix carries what the compressed bytes do not say by themselves: the point count
        // in two bytes, high byte first, a zero, and the entity type. A count of 5 becomes 00 05.
        // A shape with more than 65535 points would lose its upper bits here.
        seed("comp_ftr", names[i],
             {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0,
              static_cast<uint8_t>(s->entity)},
             compressed);
        // Both binary forms follow one pattern: ask for the size, allocate that much, then convert
        // with the size given as the limit and again as the output. The variable is reused for the
        // second form, so its size has to be asked for anew before that buffer is made.
        int32_t size = 0;
        require(QmShapeGetWkbSize(s, &size) == 0, "wkb size");
        Bytes wkb(static_cast<size_t>(size));
        require(QmShapeToWkb(s, size, &size, wkb.data()) == 0, "wkb");
        seed("qm_wkb", names[i], {}, wkb);
        require(QmShapeGetBinarySize(s, &size) == 0, "binary size");
        Bytes binary(static_cast<size_t>(size));
        require(QmShapeToBinaryByteOrder(s, size, &size, binary.data()) == 0, "binary");
        seed("qm_binary", names[i], {1}, binary);
        // The second byte is the number of the value kind, here 59 for a compressed feature. The
        // xdr_io and sock_io seeds share one numbering, which typed_values uses for its other
        // kinds too, so a value can be written once for each transport under the same prefix.
        seed("xdr_io", names[i], {0, 59},
             xdr_captured([&](XDR_STREAM* x) { XDR_write_compressed_feature(x, s); }));
        seed("sock_io", names[i], {0, 59},
             so_captured([&](const SO_PORT* p) { SO_write_compressed_feature(p, s); }));
        free_shape(s);
    }
}

/* Columns of the stream-buffer seeds: integer, string of 20, double, date. */
struct SeedRow {
    // The row points at the column array inside this same object, so a SeedRow must not be copied
    // or moved: the copy's row would still refer to the old object's columns, and both destructors
    // would free the same row pointers. The only use here creates it in place.
    VX_COLUMN_DEF columns[4] = {};
    STREAM_ROW row{};
    SeedRow()
    {
        // The column types are set before the row pointers are allocated, since the allocation
        // works from the row's column definitions. fill() later casts the value pointers according
        // to this order, so changing a type here means changing the matching cast there.
        const int32_t types[] = {2, 5, 4, 7};
        for (int i = 0; i < 4; ++i) {
            columns[i].zyl_type = types[i];
            columns[i].size = types[i] == 5 ? 20 : 4;
            columns[i].nulls_allowed = 1;
        }
        row.num_columns = 4;
        row.columns = columns;
        require(VXS_allocate_row_pointers(&row, 0) == 0, "row pointers");
    }
    ~SeedRow() { VXS_free_row_pointers(&row); }
    // Overwrites the four values in place. Row 1, for example, becomes 1, "row 1", 1.5 and a date
    // on the second day of the month. The indicator 2 marks a value as given; 1 would mark it as
    // NULL, as export_files shows. A row has to be put into the buffer before the next fill
    // replaces its values.
    void fill(int32_t i)
    {
        for (int c = 0; c < 4; ++c) {
            row.indicators[c] = 2;
        }
        *static_cast<int32_t*>(row.values[0]) = i;
        // The limit of 21 is the column's 20 characters and the terminator.
        std::snprintf(static_cast<char*>(row.values[1]), 21, "row %d", i);
        *static_cast<double*>(row.values[2]) = i * 1.5;
        auto* date = static_cast<struct tm*>(row.values[3]);
        *date = {};
        // tm_year counts from 1900 and tm_mon stays 0 for January. tm_mday starts at 1, hence i +
        // 1: row 0 would otherwise carry day 0.
        date->tm_year = 126;
        date->tm_mday = i + 1;
    }
};

// Switches, 4 columns (type - 1, size each): integer, string of 20, double, date; no masks.
const Bytes row_header = {0, 3, 1, 4, 4, 20, 3, 8, 6, 36, 0};

// Writes four seeds, from native or XDR encoding, each without and with a coordinate reference
// before each row. All of a seed's data is one write buffer of three rows, marked as the last and
// sent through a channel of the matching kind.
void stream_buffers()
{
    for (const int32_t encoding : {0, SB_ENCODING_XDR}) {
        for (const bool references : {false, true}) {
            const Bytes bytes = captured([&](int fd) {
                // The channel kind and the buffer's encoding are chosen from the same variable,
                // because a reader set to XDR by the prefix expects both the framing and the rows
                // in that form.
                CHANLSYS* channel = CH_create(encoding == SB_ENCODING_XDR ? CH_XDR : CH_SOCKET, 0, &fd);
                STREAM_BUFFER* b = nullptr;
                require(SB_init(SB_WRITE, 16384, 32768, 100, encoding, &b) == 0, "write buffer");
                SeedRow r;
                COORDREF* c = nullptr;
                require(QmCoordRefCreate(&c) == 0, "coordref");
                for (int32_t i = 0; i < 3; ++i) {
                    r.fill(i);
                    // The reference goes into the buffer directly before the row it belongs to,
                    // with the flag that announces it. Put after the row, it would be read as
                    // belonging to the next one.
                    if (references) {
                        require(SB_put_coordref(&r.row, SB_COORDREF_FOLLOWS, c, 0, b) == 0, "put reference");
                    }
                    require(SB_put_row(&r.row, 0, b) == 0, "put row");
                }
                // The mark for the last buffer is part of what is sent, so it has to be set before
                // the send. It tells the reader not to wait for another buffer.
                require(SB_set_last_buffer(b) == 0, "last buffer");
                require(SB_send_buffer(channel, b) == 0, "send buffer");
                QmCoordRefFree(c);
                SB_free(b);
                CH_destroy(channel);
            });
            Bytes prefix = row_header;
            // Bit 0 says XDR and bit 1 says that references precede the rows: the XDR seed with
            // references starts with 3, the native one without them with 0. These bits must agree
            // with the way the body was written just above.
            prefix[0] = static_cast<uint8_t>((encoding == SB_ENCODING_XDR ? 1 : 0) | (references ? 2 : 0));
            seed("strm_buf", (std::string(encoding ? "xdr" : "native") + (references ? "_references" : "")).c_str(),
                 prefix, bytes);
        }
    }
}

/* The tile exchange of a load as the client's loader sends it: the two bands of a 40 x 30
   raster in 16 x 16 tiles, band after band, row by row, the partial last column and row with
   their masks, in raster buffers of block bytes (each but the last answered by the server);
   stray moves one tile a row below the band. */
Bytes raster_load_exchange(int kind, int32_t pixel_bytes, int32_t block, bool stray)
{
    // The exchange is captured in one direction only; the answers that the server gives between
    // buffers are not part of the seed. A tile that no longer fits makes the buffer go out and is
    // then put again, so the number of buffers follows from the block size and not from a count in
    // this function.
    return captured([&](int fd) {
        CHANLSYS* channel = CH_create(kind, 0, &fd);
        RASTER_BUFFER* b = nullptr;
        require(RB_init(&b, block) == 0, "raster buffer");
        // Room for the largest tile: 16 x 16 pixels and 32 bytes of mask, one bit for each of the
        // 256 pixels. That is 288 bytes with one-byte pixels and 544 with two-byte pixels. All
        // tiles are sent from this same area.
        Bytes pixels(static_cast<size_t>(16 * 16 * pixel_bytes + 32));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7);
        for (int32_t band = 21; band <= 22; ++band) {
            for (int32_t row = 0; row < 2; ++row) {
                for (int32_t col = 0; col < 3; ++col) {
                    // A width of 40 needs three columns of 16, the last with 8 columns of real
                    // pixels; a height of 30 needs two rows, the last with 14. Tiles in column 2
                    // or row 1 are therefore partial, and their data length grows by the 32 mask
                    // bytes.
                    const bool partial = col == 2 || row == 1;
                    VX_RASTILEINFO t{};
                    t.rasterband_id = band;
                    t.pixel_type = (pixel_bytes == 2 ? 128 : 64) << 16;
                    // The band has tile rows 0 and 1, so the number 2 lies just outside it while
                    // the rest of the tile stays well formed. This gives the target an input that
                    // differs from a good load by its position only.
                    t.row_nbr = stray && band == 22 && col == 2 ? 2 : row;
                    t.col_nbr = col;
                    t.pixels = pixels.data();
                    t.num_pixels = 256;
                    t.data_length = 256 * pixel_bytes + (partial ? 32 : 0);
                    // The return value -3001 means that the tile did not fit into what is left of
                    // the buffer. The buffer is then sent and reset, and the same tile is put
                    // again; this second attempt must succeed, since the buffer is empty by then.
                    if (RB_put_tile(b, &t, 0) == -3001) {
                        require(RB_send_buffer(b, channel) == 0, "send raster buffer");
                        RB_reset(b);
                        require(RB_put_tile(b, &t, 0) == 0, "put tile");
                    }
                }
            }
        }
        // The loop sends a buffer only when the next tile does not fit, so the final tiles are
        // still waiting here. They go out with the last mark, which must be set before the send.
        RB_set_last(b);
        require(RB_send_buffer(b, channel) == 0, "send raster buffer");
        RB_free(&b);
        CH_destroy(channel);
    });
}

// Writes four loads that cover both channels, both pixel sizes, one or several buffers and a tile
// outside the band. The prefix repeats the block size and pixel size the body was made with; if
// the two differed, the target would read the buffers with the wrong limits.
void raster_loads()
{
    struct Case {
        const char* name;
        int kind;
        int32_t pixel_bytes, block;
        bool stray;
    } cases[] = {{"native_one_buffer", CH_SOCKET, 1, 8192, false},
                 {"xdr_several_buffers", CH_XDR, 1, 1024, false},
                 {"native_16bit", CH_SOCKET, 2, 4096, false},
                 {"tile_below_the_band", CH_SOCKET, 1, 8192, true}};
    for (const Case& c : cases) {
        // The size is stored as a step count less one, in two bytes with the high byte first. A
        // block of 8192 gives 8192 / 64 - 1 = 127, one of 1024 gives 15 and one of 4096 gives 63.
        // A block size that is not a multiple of 64 could not be expressed.
        const int32_t steps = c.block / 64 - 1; /* the target's block size: (steps + 1) * 64 */
        // Bit 0 stands for XDR and bit 1 for two-byte pixels, so native_16bit starts with 2 and
        // xdr_several_buffers with 1.
        const uint8_t selector =
            static_cast<uint8_t>((c.kind == CH_XDR ? 1 : 0) | (c.pixel_bytes == 2 ? 2 : 0));
        seed("svr_raster_load", c.name,
             {selector, static_cast<uint8_t>(steps >> 8), static_cast<uint8_t>(steps & 0xFF)},
             raster_load_exchange(c.kind, c.pixel_bytes, c.block, c.stray));
    }
}

// Makes four bodies, from two channels and stored or deflated tiles, and writes each under two
// prefixes: one lets the target decode the tiles, the other leaves them as they came. The eight
// seeds thus cover the same bytes along both paths.
void raster_buffers()
{
    for (const int kind : {CH_SOCKET, CH_XDR}) {
        for (const int32_t compression : {0, 1}) {
            const Bytes bytes = captured([&](int fd) {
                CHANLSYS* channel = CH_create(kind, 0, &fd);
                RASTER_BUFFER* b = nullptr;
                require(RB_init(&b, 8192) == 0, "raster buffer");
                // 128 bytes hold the 64 pixels of 16 bits. The fill gives runs of eight equal
                // bytes, 0 to 15, so that the deflated form really becomes a compressed one.
                Bytes pixels(128);
                for (size_t i = 0; i < pixels.size(); ++i) {
                    pixels[i] = static_cast<uint8_t>(i / 8);
                }
                VX_RASTILEINFO t{};
                t.rasterband_id = 7;
                t.pixel_type = 129 << 16 | compression << 10;  // 16-bit pixels
                t.rrd_factor = 1;
                t.pixels = pixels.data();
                t.data_length = 128;
                t.num_pixels = 64;
                require(RB_put_tile(b, &t, 1) == 0, "put tile");
                // Only the column changes for the second tile; band, type, pixels and lengths are
                // taken over from the first. The buffer thus holds two tiles side by side.
                t.col_nbr = 1;
                require(RB_put_tile(b, &t, 1) == 0, "put tile");
                RB_set_last(b);
                require(RB_send_buffer(b, channel) == 0, "send raster buffer");
                RB_free(&b);
                CH_destroy(channel);
            });
            const std::string name = std::string(kind == CH_XDR ? "xdr" : "native") + (compression ? "_deflated" : "");
            // 8192-byte block: 128 steps of 64; decode on, so the tile is inflated and reordered.
            seed("raster_buf", name.c_str(), {static_cast<uint8_t>((kind == CH_XDR ? 1 : 0) | 2), 0, 127}, bytes);
            // The step bytes 0, 127 mean (127 + 1) * 64 = 8192, the block size given to RB_init
            // above. Bit 1 is left clear here, which is the only difference from the seed written
            // before it.
            seed("raster_buf", (name + "_raw").c_str(), {static_cast<uint8_t>(kind == CH_XDR ? 1 : 0), 0, 127}, bytes);
        }
    }
}

// Makes the small serialized objects that belong to a raster band: colour maps, statistics, a tile
// mask and stored tile blocks. The serializers hand out malloc'ed memory that belongs to the
// caller, so each result is copied into the seed and then released with std::free.
void raster_band_objects()
{
    // 24 bytes serve both colour maps: 4 entries of 3 channels with 2 bytes each, or 8 entries of
    // 3 channels with 1 byte each. The highest fill value is 23 * 9 = 207, so the values do not
    // wrap.
    unsigned char entries[4 * 3 * 2];
    for (size_t i = 0; i < sizeof entries; ++i) {
        entries[i] = static_cast<unsigned char>(i * 9);
    }
    for (const int32_t width : {0, 1}) {
        // The entry count changes with the width, 4 for the 16-bit map and 8 for the 8-bit one, so
        // that the serializer reads exactly the 24 bytes of entries in either case.
        VXS_rasterband_colormap map{1, width, width ? 4 : 8, entries};
        unsigned char* bytes = nullptr;
        int32_t length = 0;
        require(VXS_rasterband_colormap_serialize(&map, &bytes, &length) == 0, "colour map");
        seed("rasterband_cmap", width ? "16bit" : "8bit", {}, Bytes(bytes, bytes + length));
        std::free(bytes);
    }
    // Two breaks separate three values: the statistics are given the count 3, and the breaks are
    // one fewer than that. The distribution 5 is the one whose seed is named for its breaks; both
    // distributions are built from the same arrays.
    double breaks[] = {1.5, 2.5};
    double values[] = {10, 20, 30};
    for (const int32_t distribution : {1, 5}) {
        VXS_rasterband_stats stats{0, 255, 100.5, 12.25, distribution, 3, breaks, values};
        unsigned char* bytes = nullptr;
        int32_t length = 0;
        require(VXS_rasterband_stats_serialize(&stats, &bytes, &length) == 0, "statistics");
        seed("rasterband_stats", distribution == 5 ? "breaks" : "plain", {}, Bytes(bytes, bytes + length));
        std::free(bytes);
    }
    /* a tile mask of 3 x 2 tiles with one tile set, after its grid's two bytes */
    VXS_raster_bitmap* mask = VXS_raster_bitmap_create(3, 2, nullptr, 0, 0);
    // The marked tile (2, 1) is the last one of a grid with columns 0 to 2 and rows 0 and 1, so
    // its bit sits at the far end of the bitmap, where an error in the size calculation would
    // show.
    require(mask != nullptr && VXS_raster_bitmap_set(mask, 2, 1, 1) == 0, "tile mask");
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    require(VXS_raster_bitmap_serialize(mask, &bytes, &length) == 0, "tile mask");
    // The grid's size precedes the bitmap because the target needs it to know how many tiles the
    // bytes describe. It must match the size used at creation above.
    seed("raster_mask", "three_by_two", {3, 2}, Bytes(bytes, bytes + length));
    std::free(bytes);
    VXS_raster_bitmap_destroy(mask, 1);
    /* stored tile blocks: a tile of 8 x 4 pixels with its mask, and an empty one, each behind
       its length word as the tile writers store them */
    for (const int32_t tile : {36, 0}) {
        // Four bytes for the length word, then the tile: 36 is 8 x 4 = 32 one-byte pixels and 32
        // mask bits in 4 bytes. The fill covers the whole block first and the length word is
        // written over its start afterwards; in the other order the fill would destroy it. The
        // empty tile leaves only the length word.
        Bytes block(4 + static_cast<size_t>(tile), 0x5a);
        db_raster_block_set_length(block.data(), tile);
        seed("raster_block", tile > 0 ? "pixels_and_mask" : "empty", {}, block);
    }
}

// Writes one encoded record for each of eight filters, with a prefix byte that tells the target
// which filter to decode it with. The records start zeroed, so members that are not set here are
// encoded as zeros or null pointers and the seeds are the same from run to run.
void xdr_filters()
{
    VX_RELEASE release{8, 1, 1, "release", 81100};
    seed("xdr_filters", "release", {3}, xdr_record(xdr_RELEASE, release));
    COORDREF* c = nullptr;
    require(QmCoordRefCreate(&c) == 0, "coordref");
    // The filter gets a shallow copy of the reference, while the original stays owned by this
    // function. The spatial reference below points to the same object, which is why it is freed
    // only at the very end.
    seed("xdr_filters", "coordref", {6}, xdr_record<COORDREF>(xdr_COORDREF, *c));
    LAYER layer{};
    layer.layer_id = 3;
    std::strcpy(layer.table_name, "parcels");
    seed("xdr_filters", "layer", {9}, xdr_record(xdr_LAYER, layer));
    STATE state{};
    state.state_id = 4;
    seed("xdr_filters", "state", {11}, xdr_record(xdr_STATE, state));
    VX_SPATIALREF spatialref{};
    spatialref.srid = 4326;
    spatialref.coordref = c;
    seed("xdr_filters", "spatialref", {15}, xdr_record(xdr_VX_SPATIALREF, spatialref));
    VX_INSTANCE_CONFIG config{};
    config.max_connections = 64;
    seed("xdr_filters", "instance_config", {27}, xdr_record(xdr_VX_INSTANCE_CONFIG, config));
    req4io request{};
    request.request_id = VXS_CONNECT_REQUEST;
    std::strcpy(request.database, "zyl");
    request.client_release = VXS_CLIENT_RELEASE;
    seed("xdr_filters", "req4io", {40}, xdr_record(xdr_req4io, request));
    open_res reply{};
    reply.port = 5152;
    std::strcpy(reply.message1, "ok");
    seed("xdr_filters", "open_res", {41}, xdr_record(xdr_open_res, reply));
    QmCoordRefFree(c);
}

// Lists six typed values, each with a selector and two writers, one for the XDR stream and one for
// the native port. Both must write the same value, because the seeds of the two targets carry the
// same name and selector.
void typed_values()
{
    VX_COLUMN_DEF columns[2] = {};
    std::strcpy(columns[0].column_name, "ID");
    columns[0].zyl_type = 2;
    std::strcpy(columns[1].column_name, "NAME");
    columns[1].zyl_type = 5;
    columns[1].size = 20;
    char table[] = "parcels";
    char* tables[] = {table};
    char where[] = "id > 4";
    VX_SQL_CONSTRUCT construct{1, tables, where};
    // The layer needs its coordinate reference until the loop below has run: the writers are only
    // stored in the table and called later, and they capture the layer by reference. Freeing it
    // before the loop would leave them with a dangling pointer.
    LAYER layer{};
    require(QmCoordRefCreate(&layer.coordref) == 0, "coordref");
    std::strcpy(layer.table_name, "parcels");
    STATE states[2] = {};
    states[0].state_id = 1;
    states[1].state_id = 2;
    // The writers are held as std::function so that lambdas with and without captures fit into one
    // table. The captured objects are locals of this function, so the table must not outlive it.
    const struct {
        const char* name;
        uint8_t selector;
        std::function<void(XDR_STREAM*)> xdr;
        std::function<void(const SO_PORT*)> so;
    } values[] = {
        {"long", 0, [](XDR_STREAM* x) { XDR_write_long(x, 4711); }, [](const SO_PORT* p) { SO_write_long(p, 4711); }},
        {"dynamic_string", 9, [](XDR_STREAM* x) { XDR_write_dynamic_string(x, "a dynamic text"); },
         [](const SO_PORT* p) { SO_write_dynamic_string(p, "a dynamic text"); }},
        {"layer", 18, [&](XDR_STREAM* x) { XDR_write_layer(x, &layer); }, [&](const SO_PORT* p) { SO_write_layer(p, &layer); }},
        {"state_list", 26, [&](XDR_STREAM* x) { XDR_write_state_list(x, states, 2); },
         [&](const SO_PORT* p) { SO_write_state_list(p, states, 2); }},
        {"column_def", 51, [&](XDR_STREAM* x) { XDR_write_column_def(x, 2, columns); },
         [&](const SO_PORT* p) { SO_write_column_def(p, 2, columns); }},
        {"construct", 55, [&](XDR_STREAM* x) { XDR_write_construct(x, &construct); },
         [&](const SO_PORT* p) { SO_write_construct(p, &construct); }},
    };
    for (const auto& v : values) {
        seed("xdr_io", v.name, {0, v.selector}, xdr_captured(v.xdr));
        seed("sock_io", v.name, {0, v.selector}, so_captured(v.so));
    }
    QmCoordRefFree(layer.coordref);
}

// Writes what arrives at a listener (a connect request and two administration commands) and what a
// client reads back (a reply, a refusal and first replies with different offers). Each is made
// with the sending function of the system itself, so a change of the exchange reaches the seeds on
// the next run.
void listener_dialogues()
{
    req4io request{};
    request.request_id = VXS_CONNECT_REQUEST;
    std::strcpy(request.platform, "Linux");
    std::strcpy(request.database, "zyl");
    std::strcpy(request.user_info.user, "ALICE");
    request.client_release = VXS_CLIENT_RELEASE;
    seed("conn_listener", "connect", {}, captured([&](int fd) { VXS_send_xdr_request(fd, &request); }));
    // A status request is the command followed by one string. The stream object is created only
    // after the command has been sent on the bare descriptor, so the two parts lie in the seed in
    // that order.
    seed("conn_listener", "status", {}, captured([](int fd) {
             VXS_portmgr_command(fd, VXS_ADMIN_STATUS);
             XDR_STREAM* x = XDR_create(&fd, 1024, 2048);
             XDR_write_string(x, "1252");
             XDR_destroy(x, 1);
         }));
    seed("conn_listener", "stop_server", {}, captured([](int fd) {
             VXS_portmgr_command(fd, VXS_ADMIN_STOP_SERVER);
             char scrambled[64];
             // The scrambler gets a fixed number instead of the current time, so the seed does not
             // depend on when the program runs. It reports success with a positive value, not with
             // 0 as most functions here do, hence the comparison.
             require(zyl::scramble_password_at("admin pw", 1700000000, scrambled) > 0, "scramble");
             XDR_STREAM* x = XDR_create(&fd, 1024, 2048);
             XDR_write_string(x, scrambled);
             XDR_write_long(x, 4711);
             XDR_destroy(x, 1);
         }));
    open_res reply{};
    reply.server_pid = 4711;
    reply.port = 5152;
    reply.connection_mode = 1;
    std::strcpy(reply.message1, "connected");
    seed("conn_reply", "reply", {}, captured([&](int fd) { VXS_send_xdr_result(fd, &reply); }));
    seed("conn_reply", "refusal", {}, captured([](int fd) { VXS_send_xdr_refusal(fd); }));
    /* first replies as a listener offers the pipe login, or not, or another kind */
    const struct {
        const char* name;
        const char* message;
    } offers[] = {{"offered", "LANG^5 4711_1"}, {"none", "LANG"}, {"other_kind", "LANG^9 x"}};
    // Only the message text differs between the three replies; the other members stay zero. A
    // client has to tell from this text alone whether the offer is there.
    for (const auto& o : offers) {
        open_res first{};
        std::strcpy(first.message1, o.message);
        seed("cl_pipe_offer", o.name, {},
             captured([&](int fd) { VXS_send_xdr_result(fd, &first); }));
    }
}

// Builds a real table file with the hash library, reads it back and keeps it as the body behind a
// short script of operations. The temporary directory carries the process id, so two runs at the
// same time do not write into each other's table.
void hash_file()
{
    const fs::path dir = fs::temp_directory_path() / ("zyl_seed_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "table").string();
    HTABLE* t = htopen(path.c_str(), HT_KEEP | HT_DUPLICATES, 4, 8, 20);
    require(t != nullptr, "hash table");
    for (int32_t i = 0; i < 12; ++i) {
        // The keys are i % 5, so the 12 records share five keys: 0 and 1 occur three times, 2, 3
        // and 4 twice. The table therefore needs HT_DUPLICATES, and the script's request for the
        // next duplicate of key 1 finds one. The second member keeps the records apart.
        int32_t record[2] = {i % 5, i};
        require(htsearch(t, record, HT_INSERT) > 0, "insert");
    }
    // The file is read only after the table is closed, because the close is what completes it on
    // disk. The directory is removed after the bytes are in memory.
    require(htclose(t) == 0, "close");
    const Bytes file = file_bytes(path);
    fs::remove_all(dir);
    // Key 4, record 8, duplicates; fetch key 1, its next duplicate, test key 3, insert key 7.
    seed("hash_file", "table", {3, 4, 1, 4, 2, 1, 4, 1, 1, 3, 0, 7},
         Bytes(file.begin() + 128, file.end()));
}

/* The start values a parent writes to its server and the reports the server writes back. */
void server_start()
{
    // The structure starts zeroed and is written twice below, with 0 and with 1 as the last
    // argument, giving the two forms of the start values. The seed's first byte names the form, as
    // the reader has to know it before it reads.
    SVR_START_PARAMS p{};
    std::strcpy(p.password, "secret");
    p.mode = 1;
    p.channel_kind = 1;
    p.min_buf_size = 16384;
    p.max_buf_size = 65536;
    p.min_buf_objects = 512;
    p.timeout = 60;
    std::strcpy(p.home, "/opt/zyl");
    std::strcpy(p.logs, "UNUSED");
    std::strcpy(p.tmp, "/tmp");
    p.max_blob_size = 1 << 20;
    p.layers = 64;
    p.max_streams = 32;
    p.client_pid = 4711;
    p.socket = 7;
    std::strcpy(p.admin_schema, "zyl");
    p.state_caching = 1;
    // Numbering the extra values from 1 makes each one nonzero and different from its neighbours,
    // so a value that is skipped or read twice shows up as a shifted sequence.
    for (int i = 0; i < SVR_DIRECT_EXTRA_VALUES; ++i)
        p.direct_values[i] = i + 1;
    seed("svr_start", "start_values", {0},
         captured([&](int fd) { require(svr_write_start_values(fd, &p, 0) == 0, "start values"); }));
    seed("svr_start", "start_values_direct", {1},
         captured([&](int fd) { require(svr_write_start_values(fd, &p, 1) == 0, "start values"); }));
    // One connection object serves the three reports. make_unique zeroes its plain members, so no
    // error is recorded at first, and stderr is set as its log before a report function is called.
    auto conn = std::make_unique<SVR_CONNECTION>();
    conn->errlog = stderr;
    // A successful start is the report followed by the user's name; the two refusals below send no
    // name. A reader has to decide from the report whether to go on reading.
    seed("svr_start", "report_started", {2}, captured([&](int fd) {
             require(S_report_to_parent(conn.get(), fd, 0, 0, 5152) == 0, "report");
             require(LO_write_string(fd, "ALICE") == 0, "user name");
         }));
    seed("svr_start", "report_refused", {2},
         captured([&](int fd) { require(S_report_failure(conn.get(), fd, -8) == 0, "report"); }));
    // The error is recorded only now, after the plain refusal with -8 has been written, because
    // the reports are made from this shared object. Set earlier, it would be there for the first
    // two reports as well.
    conn->error.ext_error = 28000;
    std::strcpy(conn->error.err_msg1, "login refused");
    seed("svr_start", "report_dbms_error", {2},
         captured([&](int fd) { require(S_report_failure(conn.get(), fd, -9) == 0, "report"); }));
}

/* What a client's channel sends for the commands the server serves without a database. */
Bytes client_commands(int32_t kind, const std::function<void(CHANLSYS*)>& write)
{
    // Runs the given writer on a fresh channel of the wanted kind. The flush comes before the
    // destruction and is checked, so commands that are still buffered reach the seed. The writers
    // themselves neither flush nor own the channel.
    return captured([&](int fd) {
        CHANLSYS* ch = CH_create(kind, 0, &fd);
        require(ch != nullptr, "a channel");
        write(ch);
        require(CH_flush(ch) == 0, "channel flush");
        CH_destroy(ch);
    });
}

// Writes one session of commands, once for each channel kind. The arguments carry no marks of
// their own: each command is followed by exactly the values the server reads for it, so one value
// too many or too few would make the server take the rest of the session for something else.
void server_commands()
{
    const auto session = [](CHANLSYS* ch) {
        CH_write_command(ch, 47); /* set_stream_spec */
        // The stream specification is ten numbers in a fixed order, of which the first four are
        // set. The command after it reads the specification back, so the seed covers a change and
        // its effect.
        for (int32_t v : {8192, 32768, 256, 50, 0, 0, 0, 0, 0, 0})
            CH_write_long(ch, v);
        CH_write_command(ch, 48); /* get_stream_spec */
        CH_write_command(ch, 1);  /* get_connection_error_string */
        CH_write_long(ch, -8);
        CH_write_command(ch, 2); /* getstream_error */
        CH_write_long(ch, 1);
        CH_write_command(ch, 46); /* close_stream */
        CH_write_long(ch, 1);
        CH_write_long(ch, 0);
        CH_write_command(ch, 45); /* delete_stream */
        CH_write_long(ch, 1);
        CH_write_command(ch, 0); /* get_connection_error */
        CH_write_command(ch, 165); /* layer shape attribute name */
        CH_write_string(ch, "parcels");
        CH_write_string(ch, "shape");
        CH_write_long(ch, 1);
        CH_write_command(ch, 166); /* dimension table of stream 1 */
        CH_write_long(ch, 1);
        CH_write_dynamic_string(ch, "DIM 2");
        CH_write_command(ch, 194); /* application ids */
        // The count comes before the array and must be the number of ids that follow. Here the
        // same id is sent twice, which gives the server a duplicate to deal with.
        CH_write_long(ch, 2);
        const int32_t ids[2] = {1001, 1001};
        CH_write_fid_array(ch, ids, 2);
        CH_write_command(ch, 215); /* DBTUNE import */
        CH_write_string(ch, "dbtune.zyl");
        CH_write_command(ch, 216); /* DBTUNE export */
        CH_write_string(ch, "exported.zyl");
        // The shutdown is the last command and takes no arguments; the server's command loop ends
        // with it, so a command added to this session belongs above it.
        CH_write_command(ch, 23); /* shutdown */
    };
    seed("svr_commands", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_commands", "session_xdr", {1}, client_commands(CH_XDR, session));
}

/* Rows of an unbuffered write as a client sends them (integer, string, blob, shape, blob,
   double): the out-of-band row, then each present blob's length and segments; then, for the
   drain, a row buffer of two rows whose blobs lie inside it. */
void write_rows()
{
    // The six columns put two blobs around a shape, so the row mixes values that lie in the row
    // itself with blobs that are sent separately. The positions matter further down: the blobs are
    // columns 2 and 4, counted from 0.
    VX_COLUMN_DEF columns[] = {
        {"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},  {"NAME", VX_STRING_TYPE, 16, 0, 1, 0},
        {"A", VX_BLOB_TYPE, 0, 0, 1, 0},      {"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0},
        {"B", VX_BLOB_TYPE, 0, 0, 1, 0},      {"VALUE", VX_DOUBLE_TYPE, 8, 0, 1, 0},
    };
    FEATURE_STRUCT* shape = new_shape();
    require(QmsShapeAllocate(shape, 5, 0, 0) == 0, "shape points");
    const POINT ring[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    // The ring is copied straight into the shape's point array, so the count and the entity type
    // have to be set by hand afterwards. The array was allocated for 5 points, which is just what
    // the ring holds.
    std::memcpy(shape->points, ring, sizeof ring);
    shape->numofpts = 5;
    shape->entity = 8;
    // The derived fields are calculated before the compression, and the && keeps that order: if
    // the first step fails, the second is not tried and the program stops.
    require(VXS_calc_notransmit_fields(shape) == 0 && VXS_feature_compress(shape, 0) == 0, "shape");
    // The vectors own the blob bytes and the blob records below only point into them, so the
    // vectors must neither change nor go away while rows are written. The lengths 40 and 300 are
    // repeated in the records and must agree with the vectors.
    std::vector<char> small(40, 'a'), large(300, 'b');
    VX_BLOB_INFO a{40, small.data()}, b{300, large.data()};
    int32_t id = 7;
    double value = 2.5;
    char name[] = "row";
    int16_t indicators[] = {2, 2, 2, 2, 2, 2};
    void* values[] = {&id, name, &a, shape, &b, &value};
    int32_t eflags[6] = {};
    STREAM_ROW row{6, columns, indicators, values, nullptr, 0, nullptr, eflags};
    for (int32_t kind : {CH_SOCKET, CH_XDR}) {
        // Writes the out-of-band row with its blobs and, if asked, a row buffer after it. Both
        // seed forms share this start, so the buffered seed is the plain one with more data behind
        // it.
        const auto rows = [&](CHANLSYS* ch, bool buffer) {
            // The value -3004 is the expected result and not a failure: it says that the row has
            // blobs which the caller still has to send. A 0 would mean that nothing is owed, and
            // the blobs below would then be stray bytes in the stream.
            require(VXS_write_out_of_band_row(ch, &row) == -3004, "an out-of-band row");
            // The blobs follow in column order, each with its length before its segments. The
            // order is the only thing that ties a blob to its column here, since no column number
            // is sent.
            for (VX_BLOB_INFO* blob : {&a, &b}) {
                CH_write_long(ch, blob->blob_length);
                require(VXS_write_direct_blob(ch, blob) == 0, "a direct blob");
            }
            if (!buffer)
                return;
            STREAM_BUFFER* sb = nullptr;
            require(SB_init(SB_WRITE, 1024, 16384, 100, kind == CH_XDR, &sb) == 0, "a buffer");
            for (int n = 0; n < 2; ++n) {
                // As with the single row, -3004 reports that the blobs are still to come. They are
                // put with their column numbers 2 and 4, each whole in a single piece, and before
                // the next row is started.
                require(SB_put_row(&row, 0, sb) == -3004, "a buffered row");
                require(SB_put_blob(a.blob_length, a.blob_buffer, 2, SB_LAST_PIECE, sb) == 0 &&
                            SB_put_blob(b.blob_length, b.blob_buffer, 4, SB_LAST_PIECE, sb) == 0,
                        "buffered blobs");
            }
            SB_set_last_buffer(sb);
            require(SB_send_buffer(ch, sb) == 0, "the buffer");
            SB_free(sb);
        };
        const uint8_t xdr = kind == CH_XDR ? 1 : 0;
        seed("svr_write_rows", xdr ? "row_xdr" : "row_socket", {xdr},
             client_commands(kind, [&](CHANLSYS* ch) { rows(ch, false); }));
        // Bit 1 tells the target that a row buffer follows the row, and bit 0 is the channel kind:
        // the XDR seed with a buffer starts with 3.
        seed("svr_write_rows", xdr ? "row_buffer_xdr" : "row_buffer_socket",
             {static_cast<uint8_t>(xdr | 2)},
             client_commands(kind, [&](CHANLSYS* ch) { rows(ch, true); }));
    }
    QmShapeFree(shape);
}

/* The query commands' arguments as a client sends them, for a stream the server does not hold. */
void query_commands()
{
    // The session names stream 1 throughout, although the server holds no such stream. It still
    // has to read the arguments of each command in full before it can refuse it, as the next
    // command begins right behind them.
    const auto session = [](CHANLSYS* ch) {
        char t0[] = "alice.parcels", where[] = "where id > 3";
        char* tables[] = {t0};
        // The construct points to the local table and condition texts and is used by three
        // commands, so these locals have to live until the last of them has been written.
        VX_SQL_CONSTRUCT construct{1, tables, where};
        CH_write_command(ch, 49); /* prepare_sql */
        CH_write_long(ch, 1);
        CH_write_dynamic_string(ch, "select id from alice.parcels");
        CH_write_command(ch, 53); /* query_layer */
        CH_write_long(ch, 1);
        // The number of columns is sent as a short, and exactly that many names follow. Raising it
        // without adding a name would make the server take the construct for a column name.
        CH_write_short(ch, 2);
        CH_write_dynamic_string(ch, "id");
        CH_write_dynamic_string(ch, "shape");
        CH_write_construct(ch, &construct);
        CH_write_command(ch, 56); /* query_logfile */
        CH_write_long(ch, 1);
        CH_write_dynamic_string(ch, "log1");
        CH_write_short(ch, 1);
        CH_write_dynamic_string(ch, "id");
        CH_write_construct(ch, &construct);
        FEATURE_STRUCT* shape = nullptr;
        require(QmShapeCreate(nullptr, &shape) == 0, "a filter shape");
        VX_FILTER filter{};
        std::snprintf(filter.table, sizeof filter.table, "alice.parcels");
        std::snprintf(filter.column, sizeof filter.column, "shape");
        // filter_type says which member of the filter's union is in use, so it has to agree with
        // the assignment of the shape on the next line. The shape itself has no points.
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = shape;
        filter.method = 1;
        filter.truth = 1;
        CH_write_command(ch, 55); /* set_spatial_constraints */
        CH_write_long(ch, 1);
        CH_write_short(ch, 2);
        CH_write_long(ch, 1);
        CH_write_filter_array(ch, 1, &filter);
        // The filter only points to the shape, so the shape can be freed only after the filter
        // array has been written.
        QmShapeFree(shape);
        CH_write_command(ch, 57); /* fetch_row */
        CH_write_long(ch, 1);
        CH_write_string(ch, "alice.parcels");
        CH_write_long(ch, 7);
        CH_write_short(ch, 1);
        CH_write_dynamic_string(ch, "id");
        CH_write_command(ch, 58); /* set_log_file */
        for (int32_t v : {1, 3, 1})
            CH_write_long(ch, v);
        VX_QUERYINFO query{};
        char c0[] = "id";
        char* columns[] = {c0};
        query.num_columns = 1;
        query.columns = columns;
        query.construct = &construct;
        // The query record borrows the column list and the construct from this function's locals;
        // it is written once and releases nothing.
        query.query_type = 4;
        CH_write_command(ch, 214); /* query_with_info */
        CH_write_long(ch, 1);
        CH_write_query_info(ch, &query);
        // These three commands take the stream's number and nothing more, which is why one loop
        // can write them. A code with further arguments must not be added here.
        for (int32_t code : {50, 54, 52}) {
            CH_write_command(ch, code);
            CH_write_long(ch, 1);
        }
        CH_write_command(ch, 51); /* send_blob */
        CH_write_long(ch, 1);
        CH_write_short(ch, 1);
        CH_write_command(ch, 42);
        CH_write_command(ch, 43);
        CH_write_command(ch, 23);
    };
    seed("svr_query_args", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_query_args", "session_xdr", {1}, client_commands(CH_XDR, session));
}

/* The write commands' arguments as a client sends them, for a stream the server does not hold. */
void write_commands()
{
    // Writes a column list in the form the write commands share: the count as a short, then the
    // names. {"name", "shape"} becomes 2, "name", "shape". The count is taken from the list, so
    // the two cannot disagree.
    const auto names = [](CHANLSYS* ch, std::initializer_list<const char*> columns) {
        CH_write_short(ch, static_cast<int16_t>(columns.size()));
        for (const char* c : columns)
            CH_write_dynamic_string(ch, c);
    };
    const auto session = [&](CHANLSYS* ch) {
        // One array of three ids is used by the ordered update and the delete by ids. Both send
        // the count 3 before it, which has to follow the array if its length changes.
        const int32_t ids[] = {4, 9, 16};
        CH_write_command(ch, 59); /* insert_table */
        CH_write_long(ch, 1);
        CH_write_dynamic_string(ch, "alice.parcels");
        names(ch, {"id", "name", "shape"});
        CH_write_command(ch, 61); /* update_table */
        CH_write_long(ch, 1);
        CH_write_dynamic_string(ch, "alice.parcels");
        names(ch, {"name"});
        CH_write_dynamic_string(ch, "id > 3");
        CH_write_command(ch, 64); /* set_row */
        CH_write_long(ch, 1);
        CH_write_string(ch, "alice.parcels");
        CH_write_long(ch, 7);
        names(ch, {"name", "shape"});
        CH_write_command(ch, 65); /* update_row */
        CH_write_long(ch, 1);
        CH_write_string(ch, "alice.parcels");
        names(ch, {"name"});
        CH_write_command(ch, 204); /* update_ordered */
        CH_write_long(ch, 1);
        CH_write_string(ch, "alice.parcels");
        CH_write_long(ch, 3);
        CH_write_fid_array(ch, ids, 3);
        names(ch, {"name", "shape"});
        CH_write_command(ch, 66); /* delete_row */
        CH_write_long(ch, 1);
        CH_write_string(ch, "alice.parcels");
        CH_write_long(ch, 7);
        CH_write_command(ch, 67); /* set_write_mode */
        CH_write_long(ch, 1);
        CH_write_long(ch, 1);
        CH_write_command(ch, 68); /* flush_buffered_writes */
        CH_write_long(ch, 1);
        CH_write_command(ch, 119); /* stream_set_state */
        // The command takes four numbers: the stream, the state, the difference state and the
        // difference type. Here -1 stands in the place of the difference state; the sessions
        // further down fill it with real ids.
        for (int32_t v : {1, 0, -1, 0})
            CH_write_long(ch, v);
        CH_write_command(ch, 121); /* delete_by_ids */
        CH_write_long(ch, 1);
        CH_write_string(ch, "alice.parcels");
        CH_write_long(ch, 3);
        CH_write_fid_array(ch, ids, 3);
        CH_write_command(ch, 122); /* delete_where */
        CH_write_long(ch, 1);
        CH_write_string(ch, "alice.parcels");
        CH_write_dynamic_string(ch, "id > 3");
        CH_write_command(ch, 23);
    };
    seed("svr_write_args", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_write_args", "session_xdr", {1}, client_commands(CH_XDR, session));
    /* a state against a difference state in each difference type, and both following DEFAULT */
    const auto differences = [](CHANLSYS* ch) {
        // Six commands that differ only in the last number, so each difference type from 1 to 6 is
        // read once with the states 5 and 6.
        for (int32_t type = 1; type <= 6; ++type) {
            CH_write_command(ch, 119); /* stream_set_state */
            for (int32_t v : {1, 5, 6, type})
                CH_write_long(ch, v);
        }
        CH_write_command(ch, 119);
        for (int32_t v : {1, -2, -2, 4})
            CH_write_long(ch, v);
        CH_write_command(ch, 23);
    };
    seed("svr_write_args", "set_state_differences_socket", {0},
         client_commands(CH_SOCKET, differences));
    seed("svr_write_args", "set_state_differences_xdr", {1},
         client_commands(CH_XDR, differences));
}

/* The server's replies as its entry points write them, in the order of the client's calls. */
Bytes server_replies(int32_t kind, const std::function<void(SVR_CONNECTION*)>& reply)
{
    // The counterpart of client_commands: it captures what a server sends. The connection is made
    // new for each call with its members zeroed, so an error set by one reply function cannot
    // reach another seed. Only replies are written and no command is read, so their order must be
    // that of the calls the target makes.
    return captured([&](int fd) {
        auto conn = std::make_unique<SVR_CONNECTION>();
        conn->errlog = stderr;
        conn->channel = CH_create(kind, 0, &fd);
        require(conn->channel != nullptr, "a channel");
        reply(conn.get());
        require(CH_flush(conn->channel) == 0, "channel flush");
        CH_destroy(conn->channel);
    });
}

/* The database list reply (no database here to list): the code, the count, the names. */
void database_list_reply(SVR_CONNECTION* conn)
{
    // The count 3 must equal the number of names in the loop. One name appears twice, so the
    // client also has to cope with a repeated entry.
    require(S_write_return_code(conn, 0) == 0, "return code");
    CH_write_long(conn->channel, 3);
    for (const char* name : {"zyl", "parcels", "zyl"})
        CH_write_dynamic_string(conn->channel, name);
}

void client_replies()
{
    // The server's own entry points write most of these replies, so the seed follows their
    // encoding. The error is filled in only right before the reply that sends it.
    const auto replies = [](SVR_CONNECTION* conn) {
        SV_get_dbms_function(conn);
        SV_get_dbms_res_keyword(conn);
        database_list_reply(conn);
        conn->error.zyl_error = -51;
        conn->error.ext_error = 42601;
        std::strcpy(conn->error.err_msg1, "syntax error");
        SV_get_connection_error(conn);
        SV_get_dbms_info(conn);
    };
    /* kind, five calls: sql_info(2), keyword_info, database_list, ext_error, dbms_info */
    seed("cl_replies", "replies_socket", {0, 4, 15, 2, 0, 3, 4}, server_replies(CH_SOCKET, replies));
    seed("cl_replies", "replies_xdr", {1, 4, 15, 2, 0, 3, 4}, server_replies(CH_XDR, replies));
    /* the handshake of a current server, then a DBTUNE import that failed at an entry */
    const auto handshake = [](SVR_CONNECTION* conn) {
        VX_RELEASE release{};
        release.release = 81100;
        release.major = 8;
        std::strcpy(release.desc, "PostgreSQL");
        CH_write_release(conn->channel, &release);
        CH_write_long(conn->channel, 1000000);
        CH_write_long(conn->channel, 3);
        S_write_return_code(conn, -66);
        for (const char* text : {"CLE2E", "F_STORAGE", "TABLESPACE x; DROP TABLE y"})
            CH_write_string(conn->channel, text);
    };
    seed("cl_replies", "handshake_socket", {0, 1, 5, 6}, server_replies(CH_SOCKET, handshake));
    seed("cl_replies", "handshake_xdr", {1, 1, 5, 6}, server_replies(CH_XDR, handshake));
}

/* The listener's administration lists, as zylport sends them. */
void admin_lists()
{
    // These lists are sent on XDR streams only, so there is one seed for each and no socket form.
    // The prefix byte names the list the client asks for.
    VX_INSTANCE_USER user{};
    user.svrpid = 4711;
    std::strcpy(user.username, "ALICE");
    std::strcpy(user.nodename, "127.0.0.1");
    const auto list = [](const std::function<void(XDR_STREAM*)>& send) {
        return xdr_captured(send);
    };
    seed("cl_admin", "users", {0},
         list([&](XDR_STREAM* x) { VXS_admin_send_users(x, 1, &user); }));
    // The two locks go out with the count 2 passed beside the array. The sender cannot check the
    // array's length, so a change here has to be made in both places.
    const VX_INSTANCE_LOCK layers[2] = {{4711, 12, 1}, {4712, 13, 3}};
    seed("cl_admin", "layer_locks", {2},
         list([&](XDR_STREAM* x) { VXS_admin_send_layer_locks(x, 2, layers); }));
    const VX_INSTANCE_TABLE_LOCK table{4711, 77, 2};
    seed("cl_admin", "table_locks", {5},
         list([&](XDR_STREAM* x) { VXS_admin_send_table_locks(x, 1, &table); }));
    VX_OBJECTLOCKINFO objects[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        // The four bytes are the three letters and the terminator, so the tag is a complete string
        // in the record.
        std::memcpy(objects[i].tag, "ObL", 4);
        objects[i].pid = 4711 + i;
        std::strcpy(objects[i].owner, "ALICE");
        objects[i].object_id = 100 + i;
        objects[i].application = 1;
    }
    seed("cl_admin", "object_locks", {6},
         list([&](XDR_STREAM* x) { VXS_admin_send_object_locks(x, 3, objects); }));
    // A refusal sends the negative code in the place of the count and no entries, which is why the
    // list pointer can be null.
    seed("cl_admin", "refused", {3},
         list([](XDR_STREAM* x) { VXS_admin_send_state_locks(x, -88, nullptr); }));
    // The array ends with a null pointer, in the manner of environ, because the sender is given no
    // count. Without that entry it would read past the array.
    char* variables[] = {const_cast<char*>("ZYLHOME=/opt/zyl"), const_cast<char*>("LANG=C"), nullptr};
    seed("cl_admin", "variables", {4},
         list([&](XDR_STREAM* x) { VXS_admin_send_variables(x, variables); }));
}


/* A stream's replies as a server writes them: the layer query's description (integer, string,
   shape), its execution and one last buffer of two rows; a fetch by id; a prepared statement. */
void client_streams()
{
    // Three seeds for each channel kind are built from one description, one row and one shape. The
    // lambdas below refer to the shared row, so a change of the row between two calls shows in the
    // next buffer they write.
    VX_COLUMN_DEF defs[3] = {};
    const int32_t types[] = {VX_INTEGER_TYPE, VX_STRING_TYPE, VX_SHAPE_TYPE};
    for (int i = 0; i < 3; ++i) {
        // The names are single letters made from the index: A, B and C.
        std::snprintf(defs[i].column_name, sizeof defs[i].column_name, "%c", 'A' + i);
        defs[i].zyl_type = types[i];
        defs[i].size = types[i] == VX_STRING_TYPE ? 20 : 4;
        defs[i].nulls_allowed = 1;
        defs[i].row_id_type = 3;
    }
    COORDREF* ref = nullptr;
    require(QmCoordRefCreate(&ref) == 0, "coordref");
    ref->xyunits = 1000;
    FEATURE_STRUCT* shape = nullptr;
    require(QmShapeCreate(ref, &shape) == 0, "shape");
    require(QmsShapeAllocate(shape, 5, 0, 0) == 0, "points");
    const POINT box[5] = {{1000, 1000}, {3000, 1000}, {3000, 4000}, {1000, 4000}, {1000, 1000}};
    std::memcpy(shape->points, box, sizeof box);
    shape->numofpts = 5;
    shape->entity = 8;
    shape->fid = 7;
    // Compression comes after the points, the count, the entity and the id are set, since it works
    // from them. A shape changed afterwards would go out in its old form.
    require(VXS_comp_feature_alloc(shape, 5, 0, 0) == 0 && VXS_feature_compress(shape, 0) == 0,
            "compressed shape");
    int32_t value = 42;
    char text[21] = "forty-two";
    int16_t indicators[3] = {2, 2, 2};
    void* values[3] = {&value, text, shape};
    STREAM_ROW row{};
    row.num_columns = 3;
    row.columns = defs;
    row.indicators = indicators;
    row.values = values;
    // The 0x10 for the shape column is the same value that the description sends in front of the
    // column's coordinate reference, so the rows agree with what the client was told about them.
    int32_t eflags[3] = {0, 0, 0x10};
    row.eflags = eflags;
    // Writes the answer to a query: the code 0, the column definitions and then, for each shape
    // column among them, its flags and coordinate reference. A description without a shape column
    // ends after the definitions.
    const auto description = [&](CHANLSYS* ch, int16_t n) {
        CH_write_long(ch, 0);
        CH_write_column_def(ch, n, defs);
        for (int16_t i = 0; i < n; ++i) {
            if (defs[i].zyl_type == VX_SHAPE_TYPE) {
                CH_write_long(ch, 0x10);
                CH_write_coordref(ch, ref);
            }
        }
    };
    // Writes one buffer with the same row twice, already marked as the last, so the client gets
    // two rows and then the end. The encoding must fit the channel it is sent on.
    const auto buffer = [&](CHANLSYS* ch, int32_t encoding) {
        STREAM_BUFFER* b = nullptr;
        require(SB_init(SB_WRITE, 0, 16384, 0, encoding, &b) == 0, "write buffer");
        require(SB_put_row(&row, 0, b) == 0 && SB_put_row(&row, 0, b) == 0, "rows");
        require(SB_set_last_buffer(b) == 0 && SB_send_buffer(ch, b) == 0, "send buffer");
        SB_free(b);
    };
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        const int32_t encoding = kind == CH_XDR ? SB_ENCODING_XDR : 0;
        const uint8_t x = kind == CH_XDR ? 1 : 0;
        const std::string suffix = kind == CH_XDR ? "_xdr" : "_socket";
        seed("cl_stream", ("query" + suffix).c_str(), {x}, captured([&](int fd) {
                 CHANLSYS* ch = CH_create(kind, 0, &fd);
                 description(ch, 3);
                 CH_write_long(ch, 0); /* execute */
                 buffer(ch, encoding);
                 CH_flush(ch);
                 CH_destroy(ch);
             }));
        seed("cl_stream", ("fetch_row" + suffix).c_str(), {static_cast<uint8_t>(x | 2)},
             captured([&](int fd) {
                 CHANLSYS* ch = CH_create(kind, 0, &fd);
                 description(ch, 3);
                 // A fetch by id answers with the row itself directly after the description: there
                 // is no code for an execution and no row buffer, unlike in the query seed.
                 VXS_write_out_of_band_row(ch, &row);
                 CH_destroy(ch);
             }));
        seed("cl_stream", ("prepared" + suffix).c_str(), {static_cast<uint8_t>(x | 4)},
             captured([&](int fd) {
                 CHANLSYS* ch = CH_create(kind, 0, &fd);
                 CH_write_long(ch, 0);
                 CH_write_column_def(ch, 2, defs);
                 CH_write_long(ch, 0); /* execute */
                 // The prepared statement is described with the first two columns only, so the row
                 // is narrowed to match while its buffer is written. It is set back to 3 because
                 // the second pass of the loop, for the XDR channel, uses the same row for its
                 // query and its fetch.
                 row.num_columns = 2;
                 buffer(ch, encoding);
                 row.num_columns = 3;
                 CH_flush(ch);
                 CH_destroy(ch);
             }));
    }
    // The shape was created with this reference, so the shape goes first and the reference after
    // it.
    QmShapeFree(shape);
    QmCoordRefFree(ref);
}

/* Replies to the layer commands: list (stamp, code, count, list), a layer by id, the locks, the
 * naming templates and one attribute, the statistics, the envelope. */
void layer_replies()
{
    // The numbers in the comments are the commands being answered. The layer list takes two
    // answers, the stamp of 75 and then the code, count and list of 8, so the client's first call
    // consumes both.
    const auto replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        LAYER layers[2] = {};
        for (int i = 0; i < 2; ++i) {
            std::memcpy(layers[i].tag, "LaY", 4);
            layers[i].layer_id = i + 1;
            std::snprintf(layers[i].table_name, sizeof layers[i].table_name, "roads%d", i);
            std::strcpy(layers[i].spatial_column, "shape");
            require(QmCoordRefCreate(&layers[i].coordref) == 0, "a reference");
        }
        CH_write_long(ch, 5000); /* 75: the stamp */
        CH_write_long(ch, 0);    /* 8 */
        CH_write_long(ch, 2);
        CH_write_layer_list(ch, layers, 2);
        CH_write_long(ch, 0); /* 6 */
        CH_write_layer(ch, &layers[0]);
        VX_LAYER_LOCKS lock{};
        std::strcpy(lock.username, "zyltest");
        lock.lock_type = 1;
        CH_write_long(ch, 0); /* 73 */
        CH_write_long(ch, 1);
        CH_write_vx_layer_locks_list(ch, &lock, 1);
        CH_write_long(ch, 0); /* 74: mode 2 with 14 templates, the first empty */
        CH_write_long(ch, 2);
        // The loop below must write exactly these 14 templates. The first is an empty text, which
        // still takes its place in the stream and gives the client a template without a pattern.
        CH_write_long(ch, 14);
        for (int i = 0; i < 14; ++i)
            CH_write_dynamic_string(ch, i == 0 ? "" : "%s_attr");
        CH_write_long(ch, 0); /* 165 */
        CH_write_dynamic_string(ch, "shape_points");
        VX_LAYER_STATS stats{};
        stats.TotalFeatures = 3;
        CH_write_long(ch, 0); /* 71 */
        CH_write_vx_layer_stats(ch, &stats);
        CH_write_long(ch, 0); /* 35 */
        // Six numbers make an extent: the envelope 0, 0, 10, 10 and a Z range of 0 to 0. They are
        // sent one by one, with no count before them.
        for (double v : {0.0, 0.0, 10.0, 10.0, 0.0, 0.0})
            CH_write_lfloat(ch, v);
        // The references are freed only after the list and the single layer have been written,
        // since both writers go through the layers' pointers.
        for (LAYER& l : layers)
            QmCoordRefFree(l.coordref);
    };
    /* kind, six calls: list, by id, locks, attribute 0, statistics, extent */
    seed("cl_layer_replies", "replies_socket", {0, 5, 0, 1, 2, 3, 4, 5},
         server_replies(CH_SOCKET, replies));
    seed("cl_layer_replies", "replies_xdr", {1, 5, 0, 1, 2, 3, 4, 5},
         server_replies(CH_XDR, replies));
}

/* Replies to the statistics of a stream's query: an envelope (190), layer statistics (191), a
 * row count (189 with the mask 0x10) and a refusal (191, -20). */
void stream_stats_replies()
{
    // Four answers, three good and one refused. The refusal is the code alone, with no statistics
    // behind it: a client that read a body in spite of the code would run out of input.
    const auto replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        CH_write_long(ch, 0); /* 190 */
        for (double v : {1.0, 2.0, 30.0, 40.0, 0.0, 0.0})
            CH_write_lfloat(ch, v);
        VX_LAYER_STATS stats{};
        stats.TotalFeatures = 7;
        stats.POINTs = 7;
        stats.bounds = VX_ENVELOPE{1, 2, 30, 40};
        CH_write_long(ch, 0); /* 191 */
        CH_write_vx_layer_stats(ch, &stats);
        CH_write_long(ch, 0); /* 189, the count */
        CH_write_long(ch, 7);
        CH_write_long(ch, VX_LAYER_NOT_FOUND); /* 191 refused */
    };
    /* kind, four calls: extent, layer statistics, a count (selector 47), layer statistics */
    seed("cl_stream_stats_replies", "replies_socket", {0, 3, 0, 1, 47, 1},
         server_replies(CH_SOCKET, replies));
    seed("cl_stream_stats_replies", "replies_xdr", {1, 3, 0, 1, 47, 1},
         server_replies(CH_XDR, replies));
}

/* Replies to the table commands: a description of two columns, a list of two names, one index,
 * one schema lock, a permission mask and the qualification rules. */
void table_replies()
{
    // Writes one answer for each of six table calls. The code 0 stands before each, and lists send
    // their count next, except for the columns and the indexes, whose writers are given the count
    // as an argument.
    const auto replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        VX_COLUMN_DEF cols[2] = {};
        std::strcpy(cols[0].column_name, "ID");
        cols[0].zyl_type = VX_INTEGER_TYPE;
        cols[0].size = 4;
        std::strcpy(cols[1].column_name, "NAME");
        cols[1].zyl_type = VX_STRING_TYPE;
        cols[1].size = 40;
        CH_write_long(ch, 0); /* 26 */
        CH_write_column_def(ch, 2, cols);
        CH_write_long(ch, 0); /* 27 */
        CH_write_long(ch, 2);
        CH_write_dynamic_string(ch, "zyl.ZYLTEST.PARCELS");
        CH_write_dynamic_string(ch, "zyl.ZYLTEST.ROADS");
        // The index definition holds pointers only: its name list and its ascending flags are
        // these locals, which have to exist until the definition has been written.
        char column[] = "ID";
        char* names[] = {column};
        int32_t ascending[] = {1};
        VX_INDEX_DEF index{};
        index.num_columns = 1;
        index.column_names = names;
        std::strcpy(index.index_name, "PARCELS_IX");
        index.ascending = ascending;
        CH_write_long(ch, 0); /* 91 */
        CH_write_index_def(ch, 1, &index);
        VX_TABLE_LOCK lock{};
        std::strcpy(lock.username, "zyltest");
        lock.lock_type = 1;
        CH_write_long(ch, 0); /* 95 */
        CH_write_long(ch, 1);
        CH_write_vx_table_lock_list(ch, &lock, 1);
        CH_write_long(ch, 0); /* 30 */
        CH_write_long(ch, 30);
        CH_write_long(ch, 0); /* 180 */
        CH_write_long(ch, 0x3f);
        CH_write_string(ch, "...");
    };
    /* kind, six calls: describe, list, indexes, locks, permissions, qualified name */
    seed("cl_table_replies", "replies_socket", {0, 5, 0, 1, 2, 3, 4, 5},
         server_replies(CH_SOCKET, replies));
    seed("cl_table_replies", "replies_xdr", {1, 5, 0, 1, 2, 3, 4, 5},
         server_replies(CH_XDR, replies));

    // The fourth and fifth answers belong to the same command, 14, but have different bodies, as
    // the client asked for different figures each time. The request decides how the bytes are to
    // be read.
    const auto registration_replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        REGISTRATION reg{};
        std::memcpy(reg.tag, "ReG", 4);
        reg.registration_id = 3;
        std::strcpy(reg.table_name, "parcels");
        CH_write_long(ch, 0); /* 80 */
        CH_write_registration(ch, &reg);
        CH_write_long(ch, 0); /* 82 */
        CH_write_long(ch, 1);
        CH_write_registration_list(ch, &reg, 1);
        CH_write_long(ch, 0); /* 211 */
        CH_write_long(ch, 1);
        CH_write_dynamic_string(ch, "f3");
        // With every figure asked for, four doubles come first and the counted list of distinct
        // values after them. The list's type says how its values are sent, here as strings.
        CH_write_long(ch, 0); /* 14 with every figure */
        for (int i = 0; i < 4; ++i)
            CH_write_lfloat(ch, 1.5);
        CH_write_long(ch, 2);
        CH_write_long(ch, 1);
        CH_write_long(ch, VX_STRING_TYPE);
        CH_write_long(ch, 8);
        CH_write_long(ch, 2);
        CH_write_string(ch, "ash");
        // This code is not 0, yet a body follows it: the list was cut, not refused. The client
        // must treat it differently from an error, after which nothing more would come.
        CH_write_long(ch, -1003); /* 14 with distinct integers, cut */
        CH_write_long(ch, 1);
        CH_write_long(ch, VX_INTEGER_TYPE);
        CH_write_long(ch, 4);
        CH_write_long(ch, 7);
    };
    /* kind, five calls: one, list, dependents, statistics, distinct values */
    seed("cl_registration_replies", "replies_socket", {0, 5, 0, 1, 2, 3, 4},
         server_replies(CH_SOCKET, registration_replies));
    seed("cl_registration_replies", "replies_xdr", {1, 5, 0, 1, 2, 3, 4},
         server_replies(CH_XDR, registration_replies));

    const auto version_replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        // Three bytes for a lineage_length of 2: a leading 2 and then two one-byte values. The
        // state borrows this array, so it has to live until the last state has been written.
        uint8_t lineage[] = {2, 0, 3};
        STATE st{};
        std::memcpy(st.tag, "StA", 4);
        st.state_id = 5;
        st.lineage_length = 2;
        st.lineage = lineage;
        VERSION v{};
        std::memcpy(v.tag, "VeR", 4);
        std::strcpy(v.name, "v");
        std::strcpy(v.owner, "OWNER");
        v.version_id = 2;
        v.status = 1;
        VX_VERSION_LOCK lock{};
        std::strcpy(lock.username, "holder");
        lock.lock_type = 1;
        CH_write_long(ch, 0); /* 116 */
        CH_write_state(ch, &st);
        CH_write_long(ch, 0); /* 117 */
        CH_write_long(ch, 1);
        CH_write_state_list(ch, &st, 1);
        CH_write_long(ch, 0); /* 104 */
        CH_write_version(ch, &v);
        CH_write_long(ch, 0); /* 105 */
        CH_write_long(ch, 1);
        CH_write_version_list(ch, &v, 1);
        CH_write_long(ch, 0); /* 201 */
        CH_write_long(ch, 1);
        CH_write_vx_version_lock_list(ch, &lock, 1);
        CH_write_long(ch, 0); /* 108 */
        // The answer to 108 is a state in the same form as the answer to 116, so the record
        // written at the start is used again.
        CH_write_state(ch, &st);
    };
    /* kind, six calls: state, state list, version, version list, locks, created state */
    seed("cl_version_replies", "replies_socket", {0, 6, 0, 1, 2, 3, 4, 5},
         server_replies(CH_SOCKET, version_replies));
    seed("cl_version_replies", "replies_xdr", {1, 6, 0, 1, 2, 3, 4, 5},
         server_replies(CH_XDR, version_replies));
}

void rowlock_replies()
{
    // The answer to the removal is a conflict and carries the row at which it failed, while the
    // successful answer to 160 is the code alone.
    const auto replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        CH_write_long(ch, 0); /* 160 */
        CH_write_long(ch, VX_LOCK_CONFLICT); /* 161, failed at row 2 */
        CH_write_long(ch, 2);
        const int32_t ids[3] = {1, 2, 3};
        CH_write_long(ch, 0); /* 162 */
        CH_write_long(ch, 3);
        // The list of 162 sends the three ids together and then one user for each, in the same
        // order. The list of 163 asks for a single user, so it sends the ids only.
        CH_write_fid_array(ch, ids, 3);
        for (const char* user : {"ZYLTEST", "SECOND", "ZYLTEST"})
            CH_write_dynamic_string(ch, user);
        CH_write_long(ch, 0); /* 163 */
        CH_write_long(ch, 2);
        CH_write_fid_array(ch, ids, 2);
    };
    /* kind, four calls: add, remove, list, list of a user */
    seed("cl_rowlock_replies", "replies_socket", {0, 3, 0, 1, 2, 3},
         server_replies(CH_SOCKET, replies));
    seed("cl_rowlock_replies", "replies_xdr", {1, 3, 0, 1, 2, 3}, server_replies(CH_XDR, replies));
    const auto session = [](CHANLSYS* ch) {
        // The ids are out of order and 5 occurs twice, so the server has to handle unsorted and
        // repeated ids. Both commands take the same arguments, hence the one loop.
        const int32_t ids[3] = {5, 3, 5};
        for (int32_t code : {160, 161}) {
            CH_write_command(ch, code);
            CH_write_string(ch, "zyltest.parcels");
            CH_write_long(ch, 3);
            CH_write_fid_array(ch, ids, 3);
            CH_write_long(ch, -1);
        }
        CH_write_command(ch, 164); /* flags of stream 1 */
        CH_write_long(ch, 1);
        CH_write_long(ch, 0x0a1);
        CH_write_command(ch, 23);
    };
    seed("svr_rowlock_args", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_rowlock_args", "session_xdr", {1}, client_commands(CH_XDR, session));
}

void catalogue_replies()
{
    // Each record is given its tag and the few members that matter, and the rest stays zero. The
    // references belong to this function and are freed once both the single record and the list
    // have been written.
    const auto replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        VX_SPATIALREF r[2] = {};
        for (VX_SPATIALREF& one : r) {
            std::memcpy(one.tag, "SrF", 4);
            QmCoordRefCreate(&one.coordref);
            one.coordref->xyunits = 1000;
            // The text area is allocated at its full length with room for the terminator, and
            // zeroed, so that the short text copied into it is properly ended and the unused rest
            // has a fixed content.
            one.coordref->description = static_cast<char*>(std::calloc(QM_DESCRIPTION_MAX + 1, 1));
            std::strcpy(one.coordref->description, "EPSG:4326");
            std::strcpy(one.description, "world");
            one.srid = 4;
        }
        CH_write_long(ch, 0); /* 171 */
        CH_write_spatialref(ch, &r[0]);
        CH_write_long(ch, 0); /* 172 */
        CH_write_long(ch, 2);
        CH_write_spatialref_list(ch, r, 2);
        for (VX_SPATIALREF& one : r)
            QmCoordRefFree(one.coordref);
        VX_METADATA m[2] = {};
        for (VX_METADATA& one : m) {
            std::memcpy(one.tag, "MtD", 4);
            one.record_id = 3;
            std::strcpy(one.object_name, "T");
            std::strcpy(one.value, "v");
        }
        CH_write_long(ch, 0); /* 177 */
        CH_write_long(ch, 2);
        CH_write_metadata_list(ch, m, 2);
        VX_OBJECTLOCKINFO l[3] = {};
        for (VX_OBJECTLOCKINFO& one : l) {
            std::memcpy(one.tag, "ObL", 4);
            std::strcpy(one.owner, "ZYLTEST");
            one.application = 1;
        }
        CH_write_long(ch, 0); /* 198 */
        CH_write_long(ch, 3);
        CH_write_object_lock_list(ch, l, 3);
    };
    /* kind, four calls: a spatial reference, their list, a table's metadata, the locks */
    seed("cl_catalogue_replies", "replies_socket", {0, 4, 0, 2, 3, 6},
         server_replies(CH_SOCKET, replies));
    seed("cl_catalogue_replies", "replies_xdr", {1, 4, 0, 2, 3, 6},
         server_replies(CH_XDR, replies));
    const auto locator_replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        char name0[33] = "zone", value0[256] = "north";
        char* names[] = {name0};
        char* values[] = {value0};
        // Both locators point to the same name and value arrays. That is enough because they are
        // only read here, and there is nothing to free afterwards.
        VX_LOCATORINFO loc[2] = {};
        for (VX_LOCATORINFO& one : loc) {
            std::memcpy(one.tag, "LoC", 4);
            one.locator_id = 2;
            std::strcpy(one.name, "STREETS");
            std::strcpy(one.category, "address");
            one.num_properties = 1;
            one.properties = names;
            one.values = values;
        }
        CH_write_long(ch, 0); /* 186 */
        CH_write_locator(ch, &loc[0]);
        CH_write_long(ch, 0); /* 188 */
        CH_write_long(ch, 2);
        CH_write_locator_list(ch, loc, 2);
    };
    /* kind, two calls: a locator, their list */
    seed("cl_catalogue_replies", "locators_socket", {0, 2, 7, 8},
         server_replies(CH_SOCKET, locator_replies));
    seed("cl_catalogue_replies", "locators_xdr", {1, 2, 7, 8},
         server_replies(CH_XDR, locator_replies));
}

// The version and state commands as the client library sends them.
void version_args()
{
    // Writes the version commands in groups by their arguments: those that take a full version
    // record, those that take a name, a condition or an id. Commands in one loop must take the
    // same arguments, or the server would lose its place in the stream.
    const auto session = [](CHANLSYS* ch) {
        VERSION v{};
        std::memcpy(v.tag, "VeR", 4);
        std::strcpy(v.name, "v");
        std::strcpy(v.owner, "ZYLTEST");
        v.version_id = 2;
        v.status = 1;
        v.state_id = 5;
        uint8_t lineage[] = {2, 0, 3};
        STATE st{};
        std::memcpy(st.tag, "StA", 4);
        st.state_id = -1;
        st.lineage_length = 2;
        st.lineage = lineage;
        CH_write_command(ch, 99);
        CH_write_version(ch, &v);
        CH_write_command(ch, 100);
        CH_write_version(ch, &v);
        CH_write_long(ch, 7);
        CH_write_command(ch, 101);
        CH_write_version(ch, &v);
        CH_write_short(ch, 1);
        // Each of these four commands reads one version name and nothing else. 103 also starts
        // with a name but needs a second one, so it is written separately below.
        for (int32_t code : {102, 104, 200, 201}) {
            CH_write_command(ch, code);
            CH_write_string(ch, "zyltest.v");
        }
        CH_write_command(ch, 103);
        CH_write_string(ch, "zyltest.v");
        CH_write_string(ch, "w");
        for (int32_t code : {105, 117}) {
            CH_write_command(ch, code);
            CH_write_dynamic_string(ch, "owner = 'ZYLTEST'");
        }
        // Five commands with a single number, sent as 5 in each case. 108 and 111 start with a
        // number too but have more behind it, and therefore stand outside the loop.
        for (int32_t code : {106, 113, 115, 116, 202}) {
            CH_write_command(ch, code);
            CH_write_long(ch, 5);
        }
        CH_write_command(ch, 108);
        CH_write_long(ch, 0);
        CH_write_state(ch, &st);
        CH_write_command(ch, 111);
        CH_write_long(ch, 5);
        CH_write_long(ch, 2);
        CH_write_command(ch, 199);
        CH_write_string(ch, "zyltest.v");
        CH_write_short(ch, 1);
        CH_write_command(ch, 23);
    };
    seed("svr_version_args", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_version_args", "session_xdr", {1}, client_commands(CH_XDR, session));
}

void log_replies()
{
    const auto replies = [](SVR_CONNECTION* conn) {
        CHANLSYS* ch = conn->channel;
        LOGFILE l{};
        std::strcpy(l.logfile_name, "ZYLTEST.L1");
        std::strcpy(l.table_name, "ZYL.ZYLTEST.PARCELS");
        std::strcpy(l.spatial_column, "SHAPE");
        l.flags = 5;
        l.logfile_id = l.logfile_data_id = 3;
        CH_write_long(ch, 0); /* 151 */
        CH_write_logfile(ch, &l);
        // The two entries are copies of the same record, so the list holds a repeated name and a
        // repeated id.
        const LOGFILE two[2] = {l, l};
        CH_write_long(ch, 0); /* 152 */
        CH_write_long(ch, 2);
        CH_write_logfile_list(ch, two, 2);
        const int32_t ids[3] = {4, 5, 6};
        // The code says that the stream is finished, and a count with three ids still follows:
        // this answer brings the last ids and the end at once. A client that stopped at the code
        // would lose them.
        CH_write_long(ch, VX_STREAM_FINISHED); /* 158 */
        CH_write_long(ch, 3);
        CH_write_fid_array(ch, ids, 3);
        CH_write_long(ch, 0); /* 15, mode 2 */
        CH_write_string(ch, l.table_name);
        CH_write_long(ch, 7);
    };
    /* kind, four calls: by name, by owner, ids, open */
    seed("cl_log_replies", "replies_socket", {0, 4, 0, 1, 3, 4}, server_replies(CH_SOCKET, replies));
    seed("cl_log_replies", "replies_xdr", {1, 4, 0, 1, 3, 4}, server_replies(CH_XDR, replies));
    const auto session = [](CHANLSYS* ch) {
        const int32_t ids[5] = {5, 3, 5, 9, 1};
        // Both commands read a stream, a count and that many ids. The ids are unsorted and 5
        // occurs twice.
        for (int32_t code : {19, 159}) {
            CH_write_command(ch, code);
            CH_write_long(ch, 1);
            CH_write_long(ch, 5);
            CH_write_fid_array(ch, ids, 5);
        }
        // A count of -1 has no ids after it; the next thing in the stream is the following
        // command. The server must refuse such a count without reading an array, otherwise it
        // would consume that command as data.
        CH_write_command(ch, 19); /* a negative count */
        CH_write_long(ch, 1);
        CH_write_long(ch, -1);
        CH_write_command(ch, 158);
        CH_write_long(ch, 1);
        CH_write_long(ch, 5000);
        CH_write_command(ch, 23);
    };
    seed("svr_log_args", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_log_args", "session_xdr", {1}, client_commands(CH_XDR, session));
}

/* The plug-in commands from a client (126 with every input type, 127, 128) and the replies
 * of an invocation of a producer with its rows. */
void plugin_exchanges()
{
    COORDREF* ref = nullptr;
    require(QmCoordRefCreate(&ref) == 0, "coordref");
    ref->xyunits = 1000;
    // The reference's text is prepared once here, before the sessions and the replies write the
    // reference; the shape below is created with it as well.
    require(VXS_prepare_coordsys_for_transmission(ref) == 0, "coordref text");
    FEATURE_STRUCT* shape = nullptr;
    require(QmShapeCreate(ref, &shape) == 0, "shape");
    require(QmsShapeAllocate(shape, 1, 0, 0) == 0, "points");
    shape->points[0] = POINT{2000, 3000};
    shape->numofpts = 1;
    shape->entity = 1;
    require(VXS_comp_feature_alloc(shape, 1, 0, 0) == 0 && VXS_feature_compress(shape, 0) == 0,
            "compressed shape");
    const auto session = [&](CHANLSYS* ch) {
        // One input for each type from 1 to 8, as pairs of type and size. The values are written
        // below in exactly this order and in the form of their type, because nothing else marks
        // where one ends and the next begins.
        const VX_INPUT_DESC descs[8] = {{1, 2}, {2, 4}, {3, 4}, {4, 8},
                                        {5, 5}, {6, 3}, {7, 36}, {8, 0}};
        CH_write_command(ch, 126);
        CH_write_long(ch, 1);
        CH_write_short(ch, 1);
        CH_write_input_desc(ch, 8, descs);
        CH_write_short(ch, 7);
        // 70000 does not fit into 16 bits, so reading this value with the width of the short
        // before it would show.
        CH_write_long(ch, 70000);
        CH_write_float(ch, 1.5f);
        CH_write_lfloat(ch, 2.25);
        CH_write_dynamic_string(ch, "hello");
        // The blob's length is sent on its own and then the blob itself; the length must be the
        // one in the record, here 3.
        CH_write_long(ch, 3);
        const VX_BLOB_INFO blob{3, const_cast<char*>("abc")};
        VXS_write_direct_blob(ch, &blob);
        struct tm date {};
        date.tm_year = 126;
        date.tm_mday = 18;
        CH_write_date(ch, &date);
        // A shape input starts with a status, 0 here, and only then comes the compressed feature.
        // It is the last of the eight values.
        CH_write_long(ch, 0); /* the shape's status */
        CH_write_compressed_feature(ch, shape);
        CH_write_string(ch, "produce");
        CH_write_coordref(ch, ref);
        CH_write_command(ch, 127);
        CH_write_long(ch, 1);
        CH_write_string(ch, "filter");
        CH_write_dynamic_string(ch, "NAME=parcel 1*");
        CH_write_command(ch, 128);
        CH_write_long(ch, 1);
        CH_write_command(ch, 23);
    };
    seed("svr_ssa_args", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_ssa_args", "session_xdr", {1}, client_commands(CH_XDR, session));
    VX_COLUMN_DEF defs[3] = {};
    const int32_t types[] = {VX_INTEGER_TYPE, VX_DOUBLE_TYPE, VX_SHAPE_TYPE};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(defs[i].column_name, sizeof defs[i].column_name, "%c", 'a' + i);
        defs[i].zyl_type = types[i];
        defs[i].size = 8;
        defs[i].nulls_allowed = 1;
    }
    int32_t id = 4;
    double val = 2.0;
    int16_t indicators[3] = {2, 2, 2};
    void* values[3] = {&id, &val, shape};
    STREAM_ROW row{};
    row.num_columns = 3;
    row.columns = defs;
    row.indicators = indicators;
    row.values = values;
    // No flags are set for any column, and the column definitions above give a size of 8 for each,
    // whatever its type.
    int32_t eflags[3] = {0, 0, 0};
    row.eflags = eflags;
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        const uint8_t x = kind == CH_XDR ? 1 : 0;
        const std::string suffix = kind == CH_XDR ? "_xdr" : "_socket";
        const int32_t encoding = kind == CH_XDR ? SB_ENCODING_XDR : 0;
        seed("cl_ssa_replies", ("fetch" + suffix).c_str(), {static_cast<uint8_t>(x | 4)},
             captured([&](int fd) {
                 CHANLSYS* ch = CH_create(kind, 0, &fd);
                 CH_write_long(ch, 0); /* the shape's exchange */
                 CH_write_long(ch, 0); /* its coordref */
                 CH_write_long(ch, 0); /* the answer */
                 CH_write_column_def(ch, 3, defs);
                 CH_write_coordref(ch, ref);
                 CH_write_long(ch, 0); /* 128 */
                 STREAM_BUFFER* b = nullptr;
                 require(SB_init(SB_WRITE, 0, 16384, 0, encoding, &b) == 0, "write buffer");
                 // Each row is preceded by its coordinate reference, the second as well as the
                 // first. The && keeps the row from being put if the reference failed.
                 for (int r = 0; r < 2; ++r)
                     require(SB_put_coordref(&row, 0x10000000, ref, 0, b) == 0 &&
                                 SB_put_row(&row, 0, b) == 0,
                             "a plug-in row");
                 require(SB_set_last_buffer(b) == 0 && SB_send_buffer(ch, b) == 0, "send");
                 SB_free(b);
                 CH_flush(ch);
                 CH_destroy(ch);
             }));
        // The write seed ends after the description and the reference: a writer gets no rows from
        // the server, so no buffer follows.
        seed("cl_ssa_replies", ("write" + suffix).c_str(), {static_cast<uint8_t>(x | 2)},
             captured([&](int fd) {
                 CHANLSYS* ch = CH_create(kind, 0, &fd);
                 CH_write_long(ch, 0);
                 CH_write_column_def(ch, 3, defs);
                 CH_write_coordref(ch, ref);
                 CH_flush(ch);
                 CH_destroy(ch);
             }));
    }
    QmShapeFree(shape);
    QmCoordRefFree(ref);
}

void raster_commands()
{
    const auto session = [](CHANLSYS* ch) {
        VX_RASBANDINFO band{};
        band.rasterband_id = 12;
        band.sequence_nbr = 1;
        band.band_flags = 0xA000; /* colour map and statistics */
        band.band_types = 128 << 16;
        band.band_width = band.band_height = 4;
        band.block_width = band.block_height = 2;
        band.raster_id = 7;
        band.rastercolumn_id = 5;
        // The length 22 is sent before this array in both commands and has to follow its size if
        // entries are added.
        const unsigned char colormap[22] = {0, 0, 0, 22, 0, 0, 0, 1, 0, 0, 0, 0,
                                            0, 0, 0, 2, 9, 8, 7, 6, 5, 4};
        const double breaks[2] = {10, 20};
        CH_write_command(ch, 137); /* alter: colour map and explicit breaks */
        CH_write_rasterband(ch, &band);
        CH_write_long(ch, 3);
        CH_write_long(ch, 22);
        CH_write_block(ch, colormap, 22);
        // The distribution 5 with 3 classes calls for two breaks, one fewer than the classes, as
        // in the statistics of raster_band_objects.
        CH_write_long(ch, 5);
        CH_write_long(ch, 3);
        CH_write_lfloat_array(ch, breaks, 2);
        CH_write_command(ch, 138); /* create with its colour map */
        CH_write_rasterband(ch, &band);
        CH_write_long(ch, 22);
        CH_write_block(ch, colormap, 22);
        VX_RASTERINFO raster{};
        raster.rastercolumn_id = 5;
        std::strcpy(raster.description, "scan");
        CH_write_command(ch, 142);
        CH_write_raster(ch, &raster);
        // Three numbers for each of these two commands. The next loop sends two, so a code has to
        // go into the loop that fits its arguments.
        for (int32_t code : {145, 146}) {
            CH_write_command(ch, code);
            for (int32_t v : {5, 12, 7})
                CH_write_long(ch, v);
        }
        for (int32_t code : {139, 143}) {
            CH_write_command(ch, code);
            CH_write_long(ch, 5);
            CH_write_long(ch, 12);
        }
        CH_write_command(ch, 23);
    };
    seed("svr_raster_args", "session_socket", {0}, client_commands(CH_SOCKET, session));
    seed("svr_raster_args", "session_xdr", {1}, client_commands(CH_XDR, session));
}

}  // namespace

/* cl_raster_replies: a layer query of (A, IMG) whose row names raster 8, the reply of 149 and
   one raster buffer of two tiles; an insert into (A, IMG) whose raster exchange goes through. */
void raster_replies()
{
    // The columns come from a helper in the fuzz support code that the target can use too, so that
    // the seed describes the same table the target expects.
    VX_COLUMN_DEF defs[2];
    zylfuzz::raster_table_columns(defs);
    VX_RASBANDINFO band{};
    std::memcpy(band.tag, "BnD", 4);
    band.rasterband_id = 81;
    band.sequence_nbr = 1;
    band.band_types = (8 << 3) << 16;
    // 6 x 5 pixels in tiles of 4 x 4 need two columns and two rows. These are the counts 2 and 2
    // in the reply to 149 below. The two tiles sent are columns 0 and 1 of the first row.
    band.band_width = 6;
    band.band_height = 5;
    band.block_width = band.block_height = 4;
    band.raster_id = 8;
    band.rastercolumn_id = 77;
    unsigned char pixels[16] = {};
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        const uint8_t x = kind == CH_XDR ? 1 : 0;
        const std::string suffix = kind == CH_XDR ? "_xdr" : "_socket";
        seed("cl_raster_replies", ("tiles" + suffix).c_str(), {x}, captured([&](int fd) {
                 CHANLSYS* ch = CH_create(kind, 0, &fd);
                 zylfuzz::write_raster_row_replies(ch, kind);
                 // The code 0, one band, two tile columns, two tile rows, then the band's id 81
                 // and its number 1. The id must be the one in the tiles that follow.
                 for (const int32_t v : {0, 1, 2, 2, 81, 1}) /* 149: code, counts, band */
                     CH_write_long(ch, v);
                 RASTER_BUFFER* rb = nullptr;
                 require(RB_init(&rb, 4096) == 0, "raster buffer");
                 for (int32_t col = 0; col < 2; ++col) {
                     RASTER_TILE t{};
                     t.rasterband_id = 81;
                     t.pixel_type = band.band_types;
                     t.col_nbr = col;
                     t.pixels = pixels;
                     t.data_length = 16;
                     t.num_pixels = 16;
                     require(RB_put_tile(rb, &t, 0) == 0, "tile");
                 }
                 RB_set_last(rb);
                 require(RB_send_buffer(rb, ch) == 0, "send raster buffer");
                 RB_free(&rb);
                 CH_flush(ch);
                 CH_destroy(ch);
             }));
        // An insert gets only answers here: the description, the record's code with the list of
        // bands, and a final code for the row. The pixels go the other way and are not in the
        // seed.
        seed("cl_raster_replies", ("load" + suffix).c_str(), {static_cast<uint8_t>(x | 2)},
             captured([&](int fd) {
                 CHANLSYS* ch = CH_create(kind, 0, &fd);
                 CH_write_long(ch, 0);
                 CH_write_long(ch, 5); /* registration id */
                 CH_write_column_def(ch, 2, defs);
                 CH_write_long(ch, 77);
                 CH_write_long(ch, 0); /* the record's code */
                 CH_write_long(ch, 1);
                 CH_write_rasterband_list(ch, &band, 1);
                 CH_write_long(ch, 0); /* the row's final code */
                 CH_flush(ch);
                 CH_destroy(ch);
             }));
    }
}

/* cl_sequence: calls one after the other, each with its own reply (selector, 16-bit length,
 * bytes): the connection's facts, layers, tables, registrations, row locks, a stream made, set
 * up on a layer query and fetched, and the statistics of a stream's query before its query. */
void client_sequences()
{
    // Builds a table of replies and then strings them together into runs. Each reply is captured
    // on its own connection and wrapped with its selector and length, so a target can hand each
    // call its own bytes, and a broken reply does not shift the ones after it.
    VX_COLUMN_DEF defs[3] = {};
    const int32_t types[] = {VX_INTEGER_TYPE, VX_STRING_TYPE, VX_SHAPE_TYPE};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(defs[i].column_name, sizeof defs[i].column_name, "%s",
                      i == 0 ? "ID" : i == 1 ? "NAME" : "SHAPE");
        defs[i].zyl_type = types[i];
        defs[i].size = types[i] == VX_STRING_TYPE ? 20 : 4;
        defs[i].nulls_allowed = 1;
    }
    COORDREF* ref = nullptr;
    require(QmCoordRefCreate(&ref) == 0, "coordref");
    ref->xyunits = 1000;
    LAYER layer{};
    std::memcpy(layer.tag, "LaY", 4);
    layer.layer_id = 1;
    std::strcpy(layer.table_name, "t");
    std::strcpy(layer.spatial_column, "shape");
    layer.coordref = ref;
    REGISTRATION reg{};
    std::memcpy(reg.tag, "ReG", 4);
    reg.registration_id = 3;
    std::strcpy(reg.table_name, "t");
    int32_t value = 42;
    char text[21] = "forty-two";
    // The shape is NULL: its indicator is 1, so its value pointer may be null. The first two
    // columns are given.
    int16_t indicators[3] = {2, 2, 1};
    void* values[3] = {&value, text, nullptr};
    STREAM_ROW row{};
    // The row starts with the two given columns; call 15 widens it to 3 before it puts the rows,
    // to match the three columns that call 14 describes.
    row.num_columns = 2;
    row.columns = defs;
    row.indicators = indicators;
    row.values = values;
    using Reply = std::function<void(SVR_CONNECTION*, CHANLSYS*, int32_t)>;
    // The position of each entry equals its selector, 0 to 17, so the picks in the runs can be
    // read as either. The lambdas refer to the locals above, and a reply is written anew each time
    // a run picks it.
    const std::vector<std::pair<uint8_t, Reply>> calls = {
        {0, [](SVR_CONNECTION* conn, CHANLSYS*, int32_t) { SV_get_dbms_info(conn); }},
        {1, [](SVR_CONNECTION* conn, CHANLSYS*, int32_t) { database_list_reply(conn); }},
        {2, [](SVR_CONNECTION* conn, CHANLSYS*, int32_t) { SV_get_dbms_res_keyword(conn); }},
        {3, [](SVR_CONNECTION* conn, CHANLSYS*, int32_t) {
             conn->error.zyl_error = -51;
             std::strcpy(conn->error.err_msg1, "syntax error");
             SV_get_connection_error(conn);
         }},
        {4, [&](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             // The stamp, the code and the count of the layer list, as in layer_replies, with the
             // list of one layer after them.
             for (const int32_t v : {5000, 0, 1})
                 CH_write_long(ch, v);
             CH_write_layer_list(ch, &layer, 1);
         }},
        {5, [&](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             CH_write_long(ch, 0);
             CH_write_layer(ch, &layer);
         }},
        {6, [&](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             CH_write_long(ch, 0);
             CH_write_column_def(ch, 3, defs);
         }},
        {7, [](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             CH_write_long(ch, 0);
             CH_write_long(ch, 1);
             CH_write_dynamic_string(ch, "zyl.ZYLTEST.T");
         }},
        {8, [&](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             CH_write_long(ch, 0);
             CH_write_registration(ch, &reg);
         }},
        {9, [&](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             CH_write_long(ch, 0);
             CH_write_long(ch, 1);
             CH_write_registration_list(ch, &reg, 1);
         }},
        {10, [](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             const int32_t ids[2] = {1, 2};
             CH_write_long(ch, 0);
             CH_write_long(ch, 2);
             CH_write_fid_array(ch, ids, 2);
             for (const char* user : {"ZYLTEST", "SECOND"})
                 CH_write_dynamic_string(ch, user);
         }},
        {11, [](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             VX_LAYER_STATS stats{};
             stats.TotalFeatures = 3;
             CH_write_long(ch, 0);
             CH_write_vx_layer_stats(ch, &stats);
         }},
        {12, [](SVR_CONNECTION*, CHANLSYS* ch, int32_t) { CH_write_long(ch, 0); }},
        {13, [](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             for (const int32_t v : {1, 0, 16384, 0, 4096})
                 CH_write_long(ch, v);
         }},
        {14, [&](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             CH_write_long(ch, 0);
             CH_write_column_def(ch, 3, defs);
             CH_write_long(ch, 0x10);
             CH_write_coordref(ch, ref);
         }},
        {15, [&](SVR_CONNECTION*, CHANLSYS* ch, int32_t kind) {
             CH_write_long(ch, 0); /* execute */
             STREAM_BUFFER* b = nullptr;
             require(SB_init(SB_WRITE, 0, 16384, 0, kind == CH_XDR ? SB_ENCODING_XDR : 0, &b) ==
                         0,
                     "write buffer");
             row.num_columns = 3;
             require(SB_put_row(&row, 0, b) == 0 && SB_put_row(&row, 0, b) == 0, "rows");
             require(SB_set_last_buffer(b) == 0 && SB_send_buffer(ch, b) == 0, "send buffer");
             SB_free(b);
         }},
        {16, [](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             CH_write_long(ch, 0); /* the envelope and Z range of the stream's query */
             for (double v : {1.0, 2.0, 30.0, 40.0, -5.0, 12.5})
                 CH_write_lfloat(ch, v);
         }},
        {17, [](SVR_CONNECTION*, CHANLSYS* ch, int32_t) {
             VX_LAYER_STATS stats{};
             stats.TotalFeatures = 2;
             stats.POINTs = 2;
             stats.bounds = VX_ENVELOPE{1, 2, 30, 40};
             CH_write_long(ch, 0); /* the layer statistics of the stream's query */
             CH_write_vx_layer_stats(ch, &stats);
         }},
    };
    // Puts the selector and the reply's length in front of the reply, high byte first: 300 bytes
    // give 01 2C. Two bytes can express at most 65535, so a longer reply would get a wrong length.
    const auto segment = [](uint8_t selector, const Bytes& reply) {
        Bytes out{selector, static_cast<uint8_t>(reply.size() >> 8),
                  static_cast<uint8_t>(reply.size() & 0xff)};
        out.insert(out.end(), reply.begin(), reply.end());
        return out;
    };
    /* runs of up to eight calls: the connection's facts, layers and tables, registrations and
       row locks, a stream's road */
    const std::vector<std::pair<const char*, std::vector<size_t>>> runs = {
        {"facts", {0, 1, 2, 3, 12}},
        {"layers_tables", {4, 5, 6, 7, 11}},
        {"registrations_locks", {8, 9, 10, 12}},
        {"stream", {13, 14, 15, 0}},
        {"stream_statistics", {13, 16, 17, 14, 15}},
        {"broken_then_closed", {0, 4}},
    };
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        const uint8_t x = kind == CH_XDR ? 1 : 0;
        const std::string suffix = kind == CH_XDR ? "_xdr" : "_socket";
        // A run's order matters where calls build on each other: a stream has to be made by 13
        // before 14 and 15 use it. The statistics calls 16 and 17 come before the query in their
        // run.
        for (const auto& [name, picks] : runs) {
            Bytes body;
            for (size_t pick : picks) {
                const auto& selector = calls[pick].first;
                const auto& reply = calls[pick].second;
                Bytes bytes = server_replies(kind, [&](SVR_CONNECTION* conn) {
                    reply(conn, conn->channel, kind);
                });
                // The list is cut before it is wrapped, so the length in front of it is that of
                // the shortened reply. The segment itself is intact, and the client runs out of
                // bytes in the middle of the list.
                if (std::string(name) == "broken_then_closed" && pick == 4)
                    bytes.resize(bytes.size() / 2); /* a list cut in its middle */
                const Bytes s = segment(selector, bytes);
                body.insert(body.end(), s.begin(), s.end());
            }
            // The second prefix byte is the number of calls less one, so five calls give 4. A run
            // must have at least one call.
            seed("cl_sequence", (name + suffix).c_str(),
                 {x, static_cast<uint8_t>(picks.size() - 1)}, body);
        }
    }
    QmCoordRefFree(ref);
}

/* Lineages as an older states table stored them, behind their lineage length. */
void old_lineages()
{
    // Encodes a lineage as the byte count of its ids followed by the ids, both as variable-length
    // integers. The area is the ids' size and 5 bytes for the count, the most a 32-bit value needs
    // in groups of seven bits; the resize then drops what the count did not use.
    auto value = [](const std::vector<int32_t>& ids) {
        const int32_t bytes = VXS_size_varLONG_array(ids.data(), static_cast<int32_t>(ids.size()));
        Bytes out(static_cast<size_t>(bytes) + 5);
        unsigned char* at = VXS_encode_varLONG(bytes, out.data());
        for (int32_t id : ids)
            at = VXS_encode_varLONG(id, at);
        out.resize(static_cast<size_t>(at - out.data()));
        return out;
    };
    // The number of ids, not of bytes, in four bytes with the high byte first: 200 becomes 00 00
    // 00 C8.
    auto length = [](size_t n) {
        const auto v = static_cast<uint32_t>(n);
        return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    };
    // The base state 0 and 199 further ids, 200 together, which makes the encoded lineage much
    // longer than the other ones.
    std::vector<int32_t> deep = {0};
    for (int32_t id = 1000; id < 1199; ++id)
        deep.push_back(id);
    seed("old_lineage", "base_child", length(1), value({0}));
    seed("old_lineage", "deep", length(deep.size()), value(deep));
    seed("old_lineage", "large_ids", length(3), value({0, 70000, 2147483647}));
    // Only the first 20 bytes are kept, while the length in front still promises 200 ids and the
    // byte count inside still names the full size. The reader has to notice that the data ends
    // early.
    Bytes cut = value(deep);
    cut.resize(20);
    seed("old_lineage", "cut_short", length(deep.size()), cut);
}

/* Export files written by the handle: every column type with NULLs and the three shapes, as
   3.0.2 and as a 3.0.0 file (whose reader tries the annotation field first). */
void export_files()
{
    // Only the address of this variable counts: it stands for an open connection in the list while
    // the layer is copied. It is taken out of the list again at the end, after the last file is
    // closed.
    static int token = 0;
    require(connection_list_add(&token) == 0, "an open connection for the layer copies");
    const auto shapes = sample_shapes();
    const char* versions[] = {"3.0.2", "3.0.0"};
    for (const char* version : versions) {
        VX_COLUMN_DEF defs[8]{};
        // The names follow the type numbers: column c has type c + 1, so the eight columns cover
        // the types 1 to 8. Only the string, at index 4, has a size, and the buffer tv below has
        // its 12 characters and the terminator.
        const char* names[] = {"s", "i", "f", "d", "t", "b", "dt", "shape"};
        for (int c = 0; c < 8; ++c) {
            std::strcpy(defs[c].column_name, names[c]);
            defs[c].zyl_type = c + 1;
            defs[c].size = c == 4 ? 12 : 0;
            defs[c].nulls_allowed = 1;
        }
        const fs::path path = fs::temp_directory_path() / "zyl_fuzz_seed.zyx";
        // The name is fixed, so a file left behind by an earlier run is removed before the new one
        // is created.
        fs::remove(path);
        ExportFileHandle* h = nullptr;
        LAYER layer{};
        require(VXS_initialize_layerinfo(&layer) == 0, "layer");
        layer.eflags = 0x1001e;
        std::strcpy(layer.table_name, "ROADS");
        std::strcpy(layer.spatial_column, "SHAPE");
        // The steps have to be taken in this order: the handle gets the layer and the columns
        // before the file is created, and the preamble is written before rows can follow. The &&
        // chain stops at the first failure and keeps later steps from working on a half-made
        // handle.
        require(VXS_zylxfile_alloc(&h) == 0 && VXS_zylxfile_set_layerinfo(h, &layer) == 0 &&
                    VXS_zylxfile_set_column_defs(h, 8, defs) == 0 &&
                    VXS_zylxfile_create(h, path.c_str(), version, 10) == 0 &&
                    VXS_zylxfile_write_preamble(h) == 0 && VXS_zylxfile_alloc_row_buffers(h) == 0,
                "an export file");
        QmCoordRefFree(layer.coordref);
        int16_t sv = 3;
        int32_t iv = 77;
        float fv = 0.5f;
        double dv = 9.75;
        char tv[13] = "text";
        char bytes[5] = {1, 2, 3, 4, 5};
        VX_BLOB_INFO bv{5, bytes};
        struct tm date{};
        date.tm_mday = 2;
        date.tm_year = 99;
        // The shape's place is null when the columns are bound and is filled for each row in the
        // loop below. The other seven pointers lead to locals that stay the same for all rows.
        void* values[8] = {&sv, &iv, &fv, &dv, tv, &bv, &date, nullptr};
        int16_t ind[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        require(VXS_zylxfile_bind_write_columns(h, 8, defs, values, ind) == 0, "bind");
        for (size_t k = 0; k < shapes.size(); ++k) {
            // Called for its effect on the shape, which must hold its compressed form before the
            // row is written; the returned copy is not needed. 0x90000 is the value that
            // comp_ftr_and_shapes writes as 0x10000 | 0x80000.
            compressed_bytes(shapes[k], 0x90000);
            values[7] = shapes[k];
            // Row 0 has its first column NULL, row 1 its second and row 2 its third; the indicator
            // is set back to 2 after each row. The shape column is never NULL, so the file really
            // contains the three shapes.
            ind[k] = 1; /* a NULL in each row */
            require(VXS_zylxfile_write_stream_row(h, 8, values, ind) == 0, "row");
            ind[k] = 2;
        }
        // The file is read back only after the close, when it is complete on disk.
        require(VXS_zylxfile_close(h) == 0, "close");
        seed("zylx_file", std::strcmp(version, "3.0.2") == 0 ? "every_type_302" : "every_type_300",
             {}, file_bytes(path));
        fs::remove(path);
    }
    // The shapes are used for both versions, so they are freed after the loop and not inside it.
    for (FEATURE_STRUCT* s : shapes)
        free_shape(s);
    connection_list_remove(&token);
}

/* cl_raster_buffers: the reply of 149 for a raster of 2 bands in 3 x 2 tiles of 4 x 4 8-bit
   pixels (band ids 81 and 82) and the raster buffers after it, each behind the selector, the
   stream's raster buffer size, the program's area size, the window and the call orders. */
struct RasterBuffersSeed {
    const char* name;
    uint8_t selector;    /* bits 1-4 of the target's selector; bit 0 (XDR) is added */
    // 127 means (127 + 1) * 32 = 4096 bytes and 7 means 256. The writer computes its buffer size
    // from this same member, so the seed's prefix and its buffers agree.
    uint8_t block_steps; /* the stream's raster buffer size, in 32-byte steps less one */
    uint8_t area_steps;  /* the program's area size, in 4-byte steps */
    uint8_t window;
    uint8_t orders;
    int32_t tiles_per_buffer; /* tiles put into one buffer before the next begins */
    // With a status other than 0, the buffer after the first full one carries that status and no
    // tiles, and it ends the exchange.
    int32_t second_status;    /* the status of the second buffer (0: it carries tiles) */
    bool zlib;                /* tiles deflated by the buffer */
    std::vector<int32_t> tiles; /* band (0 or 1) * 100 + row * 10 + column, in sending order */
};

// Writes the reply and then the tiles of a case, cut into buffers by a count and not by size. The
// tiles of one buffer therefore have to fit into the block size of the case; if one does not, the
// check on the put stops the program.
Bytes raster_buffers_exchange(int32_t kind, const RasterBuffersSeed& c)
{
    return captured([&](int fd) {
        CHANLSYS* ch = CH_create(kind, 0, &fd);
        for (const int32_t v : {0, 2, 3, 2, 81, 1, 82, 2}) /* code, counts, bands */
            CH_write_long(ch, v);
        const int32_t block = (c.block_steps + 1) * 32;
        RASTER_BUFFER* rb = nullptr;
        require(RB_init(&rb, block) == 0, "raster buffer");
        unsigned char pixels[16];
        int32_t in_buffer = 0, buffers = 0;
        // Sends what the buffer holds and makes it ready for the next tiles. The number of buffers
        // sent is kept because the failing case has to know when the first one is out.
        auto send = [&](bool last) {
            if (last)
                RB_set_last(rb);
            require(RB_send_buffer(rb, ch) == 0, "send raster buffer");
            RB_reset(rb);
            in_buffer = 0;
            ++buffers;
        };
        for (const int32_t at : c.tiles) {
            // A full buffer is sent only when another tile is waiting, so there is always
            // something left for the final send. Twelve tiles with five to a buffer go out as 5, 5
            // and 2, the last 2 with the end mark.
            if (in_buffer == c.tiles_per_buffer) {
                send(false);
                if (c.second_status != 0 && buffers == 1) {
                    RB_set_error(rb, c.second_status);
                    send(true);
                    break;
                }
            }
            // Each of the tile's four pixel rows has one value, counted up from the tile's number:
            // tile 112 holds 112, 113, 114 and 115. Rows that are swapped or copied to the wrong
            // place can thus be seen in the result.
            for (int k = 0; k < 16; ++k)
                pixels[k] = static_cast<unsigned char>(at + k / 4);
            RASTER_TILE t{};
            // The number is taken apart by its digits: 112 is band 81 + 1 = 82, tile row 1 and
            // column 2. Rows and columns must stay below 10 for this.
            t.rasterband_id = 81 + at / 100;
            t.pixel_type = ((8 << 3) << 16) | (c.zlib ? 1 << 10 : 0);
            t.row_nbr = at / 10 % 10;
            t.col_nbr = at % 10;
            t.pixels = pixels;
            t.data_length = 16;
            t.num_pixels = 16;
            require(RB_put_tile(rb, &t, 1) == 0, "tile");
            ++in_buffer;
        }
        // After a failure buffer the exchange is over, and a further last buffer must not follow.
        // The test of the count covers a failing case whose tiles never filled the first buffer:
        // they still have to be sent.
        if (c.second_status == 0 || buffers == 0)
            send(true);
        RB_free(&rb);
        CH_flush(ch);
        CH_destroy(ch);
    });
}

void raster_buffer_replies()
{
    // The twelve tiles of both bands, each position first for band 81 and then for band 82, row by
    // row.
    const std::vector<int32_t> by_band = {0,  100, 1,  101, 2,  102, 10, 110, 11, 111, 12, 112};
    // The cases differ in arrival order, buffer size, area size and window. ahead_and_gaps sends
    // only six of the twelve tiles, beginning with one of the second band, so the client has to
    // keep tiles that come too early and to fill in those that never come. Its block is just (7 +
    // 1) * 32 = 256 bytes.
    const std::vector<RasterBuffersSeed> cases = {
        {"in_order", 0, 127, 0, 0, 0x00, 5, 0, false, by_band},
        {"in_order_arrival", 0x10, 127, 8, 0, 0xff, 5, 0, false, by_band},
        {"ahead_and_gaps", 0x08, 7, 4, 0, 0x24, 2, 0, true, {100, 2, 1, 111, 10, 112}},
        {"by_column_window", 0x06, 127, 4, 0x51, 0x00, 4, 0, false, {101, 102, 111, 112, 1, 2}},
        {"failed_second_buffer", 0x18, 127, 4, 0, 0x02, 2, VX_DBMS_ERROR, false, by_band},
    };
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        const uint8_t x = kind == CH_XDR ? 1 : 0;
        const std::string suffix = kind == CH_XDR ? "_xdr" : "_socket";
        for (const RasterBuffersSeed& c : cases)
            seed("cl_raster_buffers", (c.name + suffix).c_str(),
                 {static_cast<uint8_t>(c.selector | x), c.block_steps, c.area_steps, c.window,
                  c.orders},
                 raster_buffers_exchange(kind, c));
    }
}

namespace {

/* ---- normalized geometry rows (ora_sdo_rows) ---- */

/* One element's points (x, y, z, m) as the normalized writer lays them into rows. */
struct SdoElement {
    // An element needs at least one point to be meaningful; with none, the writer below would
    // still give it one row, with all its pairs NULL.
    std::vector<std::array<int16_t, 4>> points;
};

// Appends a number with its high byte first. The cast to unsigned before the shift keeps a
// negative number from being shifted as a signed value: -2 gives FF FE.
void put16(Bytes& out, int16_t v)
{
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

/* A feature's rows in the fuzz target's form: per row gid, eseq, seq, etype, then per pair its
 * flags and x, y, z, m (16 bits each); a row after an element's first repeats the last point
 * of the row before it, and the pairs after a row's last point are NULL. */
Bytes sdo_rows_input(int32_t pairs, uint8_t flags, int8_t gid, int8_t etype,
                     const std::vector<SdoElement>& elements, bool with_zm)
{
    // The rows are collected first and the four header bytes are put in front at the end, since
    // the number of rows is known only then. A row has a fixed length, 4 + 9 bytes for each pair,
    // whether or not its pairs are given.
    Bytes rows;
    int32_t count = 0;
    for (size_t e = 0; e < elements.size(); ++e) {
        const auto& p = elements[e].points;
        size_t i = 0;
        int8_t seq = 0;
        do {
            // Takes a full row or the points that are left, whichever is less. Two points with
            // three pairs to a row give n = 2, and the third pair is then written as NULL.
            const size_t n = std::min<size_t>(static_cast<size_t>(pairs), p.size() - i);
            // The four numbers that begin a row. The element number is its index from 0, and the
            // row number starts again from 0 with each element.
            for (int8_t v : {gid, static_cast<int8_t>(e), seq++, etype})
                rows.push_back(static_cast<uint8_t>(v));
            for (size_t k = 0; k < static_cast<size_t>(pairs); ++k) {
                const bool given = k < n;
                // The flags are one NULL bit for each of x, y, z and m: 0 means that all four are
                // given, 12 that only x and y are, and 15 that the pair is NULL as a whole. The
                // numbers are written in each case, so z and m of an element may be present in the
                // bytes and still count as NULL.
                rows.push_back(given ? (with_zm ? 0 : 12) : 15);
                for (size_t c = 0; c < 4; ++c)
                    put16(rows, given ? p[i + k][c] : 0);
            }
            ++count;
            i += n;
            // Five points with three pairs: the first row takes points 0 to 2, the step back makes
            // the next row start at point 2, and it ends with point 4. An element that ends
            // exactly with a full row takes no step back, since no row follows.
            if (n == static_cast<size_t>(pairs) && pairs > 1 && i < p.size())
                --i; /* one pair a row cannot repeat a point: it would never end */
        } while (i < p.size());
    }
    // The header is the number of ordinates in a row, the pairs less one, the flags and the rows
    // less one. The polygon below has two rings of two rows each and so starts 6, 2, 4, 3. One
    // byte for the rows allows at most 256 of them.
    Bytes out = {static_cast<uint8_t>(2 * pairs), static_cast<uint8_t>(pairs - 1), flags,
                 static_cast<uint8_t>(count - 1)};
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// Covers elements that fit into one row, fill it exactly or run over into the next, and a point
// geometry of one pair to a row, which gives one row for each of its six points. Only line_zm
// marks the z and m values as given.
void sdo_rows()
{
    const SdoElement point{{{5, 7, 0, 0}}};
    const SdoElement a{{{0, 0, 1, 1}, {10, 5, 2, 2}, {20, 0, 3, 3}, {30, 5, 4, 4}, {40, 0, 5, 5}}};
    const SdoElement b{{{100, 100, 0, 0}, {110, 100, 0, 0}}};
    const SdoElement c{{{0, 50, 0, 0}, {5, 60, 0, 0}, {9, 70, 0, 0}}};
    // The outer ring and the hole are both closed and run in opposite directions, the outer one
    // counter-clockwise and the hole clockwise. Each has five points and so takes two rows of
    // three pairs.
    const SdoElement outer{
        {{0, 0, 0, 0}, {100, 0, 0, 0}, {100, 100, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 0}}};
    const SdoElement hole{
        {{20, 20, 0, 0}, {20, 40, 0, 0}, {40, 40, 0, 0}, {40, 20, 0, 0}, {20, 20, 0, 0}}};
    seed("ora_sdo_rows", "point", {}, sdo_rows_input(3, 0, 1, 1, {point}, false));
    seed("ora_sdo_rows", "line_three_parts", {}, sdo_rows_input(3, 0, 2, 2, {a, b, c}, false));
    seed("ora_sdo_rows", "polygon_hole_rows", {}, sdo_rows_input(3, 4, 3, 3, {outer, hole}, false));
    seed("ora_sdo_rows", "line_zm", {}, sdo_rows_input(2, 3, 4, 2, {a}, true));
    seed("ora_sdo_rows", "multipoint", {}, sdo_rows_input(1, 0, 5, 1, {point, b, c}, false));
    // Written by hand, as the function above makes no such row: four header bytes, four for the
    // row's numbers and nine for one pair whose flags 15 make it NULL, 17 bytes in all.
    const Bytes nil = {6, 0, 0, 0, 6, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0};
    seed("ora_sdo_rows", "nil", {}, nil);
}

} // namespace

// Runs the generators one after the other. They share nothing but the corpus path, so their order
// is free, but the path must be set first. A failing step ends the program at once, and the seeds
// written up to then stay in place. The target directories are created as needed.
int main(int argc, char** argv)
{
    require(argc == 4, "usage: zyl_fuzz_seeds <corpus dir> <source dir> <build home dir>");
    corpus = argv[1];
    const fs::path source = argv[2];
    const fs::path home = argv[3];
    comp_ftr_and_shapes();
    stream_buffers();
    raster_buffers();
    raster_loads();
    raster_band_objects();
    xdr_filters();
    typed_values();
    listener_dialogues();
    hash_file();
    server_start();
    server_commands();
    write_rows();
    query_commands();
    write_commands();
    client_replies();
    admin_lists();
    client_streams();
    layer_replies();
    stream_stats_replies();
    table_replies();
    rowlock_replies();
    version_args();
    log_replies();
    catalogue_replies();
    plugin_exchanges();
    raster_commands();
    raster_replies();
    raster_buffer_replies();
    client_sequences();
    old_lineages();
    export_files();
    sdo_rows();
    // The last three seeds are shipped files taken as they are. Two come from the source tree and
    // the message file from the built home, so the system has to be built before this program is
    // run; a file that is missing stops it.
    seed("read_config", "zylport.defs", {}, file_bytes(source / "comm/etc/zylport.defs"));
    seed("dbtune", "dbtune.zyl", {0}, file_bytes(source / "db/sqlserver/etc/dbtune.zyl"));
    seed("read_msg", "zyl_error.msg", {}, file_bytes(home / "locale/msg/english/zyl_error.msg"));
    return 0;
}
