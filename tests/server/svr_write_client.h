/*
 * tests/server/svr_write_client.h
 *    The raw client's side of stream writes, shared by the write tests: direct-connect servers
 *    with chosen start values, InsertTable, unbuffered rows with their direct blobs, buffered
 *    rows in row buffers with the flush, deletes, the shapes the tests write, and connections
 *    through zylport whose server process a test can kill.
 *
 * NOTES
 *    Nothing here asserts on the server's answers: they come back as results.
 */
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "tests/common/shape_fixture.h"
#include "tests/server/svr_e2e_fixture.h"

namespace svrwrite {

using namespace svre2e;

// A direct-connect server of its own start values, handshake done; command 23 at the end.
class Server {
public:
    explicit Server(const SVR_START_PARAMS& values)
    {
        ok_ = d_.start(values);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server()
    {
        if (ended_)
            return;
        if (ok_)
            send_command(d_.client, 23);
        d_.status();
    }
    bool ok() const { return ok_; }
    CHANLSYS* ch() { return d_.client; }
    // The server thread's exit status once it ended on its own.
    int status()
    {
        ended_ = true;
        return d_.status();
    }

private:
    DirectServer d_;
    bool ok_ = false;
    bool ended_ = false;
};

// The set-up's answer of InsertTable.
struct InsertSetup {
    int32_t code = -12345;
    int32_t registration_id = 0;
    int16_t count = 0;
    std::vector<VX_COLUMN_DEF> columns;
};

inline int32_t write_names(CHANLSYS* ch, const std::string& table,
                           const std::vector<std::string>& columns)
{
    int32_t rc = CH_write_dynamic_string(ch, table.c_str());
    rc = rc != 0 ? rc : CH_write_short(ch, static_cast<int16_t>(columns.size()));
    for (const std::string& c : columns)
        rc = rc != 0 ? rc : CH_write_dynamic_string(ch, c.c_str());
    return rc != 0 ? rc : CH_flush(ch);
}

// The column set of a set-up's reply and each shape column's layer (eflags, reference).
inline void read_columns(CHANLSYS* ch, InsertSetup* out)
{
    VX_COLUMN_DEF* defs = nullptr;
    if (CH_read_column_def(ch, &out->count, &defs) != 0) {
        out->code = -10;
        return;
    }
    out->columns.assign(defs, defs + out->count);
    std::free(defs);
    for (const VX_COLUMN_DEF& d : out->columns) {
        if (d.zyl_type != VX_SHAPE_TYPE)
            continue;
        int32_t eflags = 0;
        COORDREF* ref = nullptr;
        QmCoordRefCreate(&ref);
        if (CH_read_long(ch, &eflags) != 0 || CH_read_coordref(ch, ref) != 0)
            out->code = -10;
        QmCoordRefFree(ref);
    }
}

// Command 59 and its reply.
inline InsertSetup insert_table(CHANLSYS* ch, int32_t stream, const std::string& table,
                                const std::vector<std::string>& columns)
{
    InsertSetup out;
    if (CH_write_command(ch, 59) != 0 || CH_write_long(ch, stream) != 0 ||
        write_names(ch, table, columns) != 0 || CH_read_long(ch, &out.code) != 0 || out.code != 0)
        return out;
    if (CH_read_long(ch, &out.registration_id) != 0)
        out.code = -10;
    else
        read_columns(ch, &out);
    return out;
}

// Command 61 and its reply (the column set and each shape column's layer).
inline InsertSetup update_table(CHANLSYS* ch, int32_t stream, const std::string& table,
                                const std::vector<std::string>& columns, const std::string& where)
{
    InsertSetup out;
    if (CH_write_command(ch, 61) != 0 || CH_write_long(ch, stream) != 0 ||
        write_names(ch, table, columns) != 0 || CH_write_dynamic_string(ch, where.c_str()) != 0 ||
        CH_flush(ch) != 0 || CH_read_long(ch, &out.code) != 0 || out.code != 0)
        return out;
    read_columns(ch, &out);
    return out;
}

// One row to write: the values the caller keeps alive.
struct Row {
    explicit Row(std::vector<VX_COLUMN_DEF> defs) : columns(std::move(defs))
    {
        const size_t n = columns.size();
        indicators.assign(n, 1);
        values.assign(n, nullptr);
        eflags.assign(n, 0);
    }
    STREAM_ROW stream_row()
    {
        STREAM_ROW r{};
        r.num_columns = static_cast<int16_t>(columns.size());
        r.columns = columns.data();
        r.indicators = indicators.data();
        r.values = values.data();
        r.eflags = eflags.data();
        return r;
    }
    std::vector<VX_COLUMN_DEF> columns;
    std::vector<int16_t> indicators;
    std::vector<void*> values;
    std::vector<int32_t> eflags;
};

// The direct blobs of a row (length, then the segments), in column order.
inline int32_t write_direct_blobs(CHANLSYS* ch, Row& row, int16_t first = 0)
{
    for (size_t i = static_cast<size_t>(first); i < row.columns.size(); ++i) {
        if (row.columns[i].zyl_type != VX_BLOB_TYPE || row.indicators[i] == 1)
            continue;
        auto* blob = static_cast<VX_BLOB_INFO*>(row.values[i]);
        if (CH_write_long(ch, blob->blob_length) != 0)
            return -10;
        VX_BLOB_INFO sent = *blob;
        if (sent.blob_length < 0)
            sent.blob_length = 0; /* a refused length: one empty segment still travels */
        if (VXS_write_direct_blob(ch, &sent) != 0)
            return -10;
    }
    return CH_flush(ch);
}

// Command 60 (or 62) with one unbuffered row; its code.
inline int32_t insert_row(CHANLSYS* ch, int32_t stream, Row& row, int32_t command = 60)
{
    if (CH_write_command(ch, command) != 0 || CH_write_long(ch, stream) != 0)
        return -10;
    STREAM_ROW r = row.stream_row();
    const int32_t rc = VXS_write_out_of_band_row(ch, &r);
    if (rc == -3004 && write_direct_blobs(ch, row) != 0)
        return -10;
    if (rc != 0 && rc != -3004)
        return rc;
    if (CH_flush(ch) != 0)
        return -10;
    int32_t code = -12345;
    return CH_read_long(ch, &code) == 0 ? code : -10;
}

// Buffered rows: buffers go out with the execute command (60, or 63 for updates by row id)
// as they fill, the last one with command 68.
class Buffered {
public:
    Buffered(CHANLSYS* ch, int32_t stream, int32_t execute = 60)
        : ch_(ch), stream_(stream), execute_(execute)
    {
        SB_init(SB_WRITE, 16384, 32768, 200, CH_is_xdr_type(ch), &buffer_);
    }
    ~Buffered() { SB_free(buffer_); }
    Buffered(const Buffered&) = delete;
    Buffered& operator=(const Buffered&) = delete;
    // 0, or the pending code the server answered when a full buffer went out.
    int32_t put(Row& row)
    {
        STREAM_ROW r = row.stream_row();
        int32_t rc = SB_put_row(&r, 1, buffer_);
        if (rc == -3001) {
            if (SB_get_object_count(buffer_) == 0)
                return rc;
            const int32_t pending = send(execute_);
            if (pending != 0)
                return pending;
            rc = SB_put_row(&r, 1, buffer_);
        }
        return rc == -3001 ? 0 : rc;
    }
    // Command 68: the pending code, the last buffer when it is 0, then the final code.
    int32_t flush(int32_t* pending_out = nullptr)
    {
        SB_set_last_buffer(buffer_);
        const int32_t pending = send(68);
        if (pending_out != nullptr)
            *pending_out = pending;
        int32_t code = -12345;
        return CH_read_long(ch_, &code) == 0 ? code : -10;
    }
    // Command 60 with what the buffer holds: the pending code.
    int32_t send(int32_t command)
    {
        if (CH_write_command(ch_, command) != 0 || CH_write_long(ch_, stream_) != 0 ||
            CH_flush(ch_) != 0)
            return -10;
        int32_t pending = -12345;
        if (CH_read_long(ch_, &pending) != 0)
            return -10;
        if (pending == 0 && SB_send_buffer(ch_, buffer_) != 0)
            return -10;
        SB_reset(buffer_);
        return pending;
    }

private:
    CHANLSYS* ch_;
    int32_t stream_;
    int32_t execute_;
    STREAM_BUFFER* buffer_ = nullptr;
};

// Command 2: the stream's error record as a text ("" when it holds no code).
inline std::string stream_error(CHANLSYS* ch, int32_t stream)
{
    if (send_command(ch, 2, {stream}) != 0)
        return "(no answer)";
    int32_t code = 0, native = 0;
    if (CH_read_long(ch, &code) != 0 || code == 0)
        return "";
    char m1[600] = "", m2[4200] = "";
    CH_read_long(ch, &native);
    CH_read_string(ch, m1, sizeof m1);
    CH_read_string(ch, m2, sizeof m2);
    return std::to_string(code) + " " + std::to_string(native) + " " + m1 + " " + m2;
}

// A compressed shape (system units): a point, or a ring of n vertices around (x, y).
inline zyltest::ShapePtr point_shape(int32_t x, int32_t y)
{
    auto s = zyltest::make_shape(QM_ENTITY_POINT, {{x, y}});
    VXS_calc_notransmit_fields(s.get());
    VXS_feature_compress(s.get(), 0);
    return s;
}

inline zyltest::ShapePtr ring_shape(int32_t x, int32_t y, int32_t vertices)
{
    std::vector<POINT> pts;
    for (int32_t i = 0; i + 1 < vertices; ++i) {
        const double a = 6.283185307179586 * i / (vertices - 1);
        pts.push_back({x + static_cast<int32_t>(1000 * std::cos(a)),
                       y + static_cast<int32_t>(1000 * std::sin(a))});
    }
    pts.push_back(pts.front());
    auto s = zyltest::make_shape(QM_ENTITY_AREA, pts);
    VXS_calc_notransmit_fields(s.get());
    VXS_feature_compress(s.get(), 0);
    return s;
}

inline std::vector<unsigned char> bytes_of(const FEATURE_STRUCT* s)
{
    return std::vector<unsigned char>(s->data, s->data + VXS_get_compressed_buffer_size(s));
}

// A connection through zylport: its server is a process of its own.
struct PortSession {
    explicit PortSession(Zylport& port)
    {
        connect_via_listener(port.port(), &session, zyltest::pg_settings().password);
    }
    CHANLSYS* ch() { return session.channel; }
    int32_t pid() const { return session.reply.server_pid; }
    // The client's end as a killed client leaves it: reset, no goodbye.
    void vanish()
    {
        linger l{1, 0};
        setsockopt(session.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(session.fd);
        session.fd = -1;
    }
    Session session;
};

inline bool process_gone(int32_t pid)
{
    return wait_until([pid] { return kill(pid, 0) != 0; });
}

}  // namespace svrwrite
