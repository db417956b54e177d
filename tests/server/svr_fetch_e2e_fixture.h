/*
 * tests/server/svr_fetch_e2e_fixture.h
 *    The client's half of the query commands in the raw protocol: free SQL prepared and
 *    executed, layer queries, and the buffered fetch read back row by row with out-of-band rows
 *    and blob values asked for by command 51; and the three roads to a server (zylport TCP
 *    native, TCP XDR, in process).
 */
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace svre2e {

// One served client: through zylport (native or XDR) or a server thread of this process.
class Road {
public:
    enum Kind { kTcpNative, kTcpXdr, kInProcess };
    Road(Kind kind, const std::string& instance, const std::string& schema) : kind_(kind)
    {
        if (kind == kInProcess) {
            direct_ = std::make_unique<DirectServer>();
            const SVR_START_PARAMS values = direct_values(zyltest::pg_settings().password, schema);
            EXPECT_EQ(svr_write_start_values(direct_->write_end(), &values, 1), 0);
            SVR_REPORT report{};
            EXPECT_EQ(svr_read_report(direct_->read_end(), &report), 0);
            EXPECT_EQ(report.status, 0) << report.message1;
            VX_RELEASE release{};
            int32_t blob = 0, pool = 0;
            EXPECT_EQ(direct_->handshake(&release, &blob, &pool), 0);
            channel = direct_->client;
            connected_ = !testing::Test::HasFailure();
            return;
        }
        std::vector<std::string> options;
        if (kind == kTcpXdr)
            options.push_back("-x");
        port_ = std::make_unique<Zylport>(instance, schema, options);
        connect_via_listener(port_->port(), &session_, zyltest::pg_settings().password);
        EXPECT_EQ(session_.status, 0) << session_.reply.message1;
        channel = session_.channel;
        connected_ = !testing::Test::HasFailure();
    }
    ~Road()
    {
        if (channel != nullptr)
            send_command(channel, 23);
    }
    bool xdr() const { return CH_is_xdr_type(channel) != 0; }
    bool in_process() const { return kind_ == kInProcess; }
    // Whether the server started and the handshake passed: a test stops at once otherwise,
    // rather than talking to a channel that is not there.
    bool connected() const { return connected_ && channel != nullptr; }
    CHANLSYS* channel = nullptr;

private:
    Kind kind_;
    bool connected_ = false;
    std::unique_ptr<Zylport> port_;
    Session session_;
    std::unique_ptr<DirectServer> direct_;
};

inline std::string road_name(const testing::TestParamInfo<Road::Kind>& info)
{
    return info.param == Road::kTcpNative ? "TcpNative"
           : info.param == Road::kTcpXdr  ? "TcpXdr"
                                          : "InProcess";
}

inline int32_t write_all(CHANLSYS* ch, const std::function<int32_t()>& body)
{
    const int32_t rc = body();
    return rc != 0 ? rc : CH_flush(ch);
}

// The rows of a query as the client reads them: integer columns as numbers, strings as
// texts, blobs as their bytes, NULL as "<null>"; masks per row.
struct FetchedRow {
    std::vector<std::string> values;
    std::vector<int32_t> masks;
    int32_t shape_fid = 0;
};

// A client stream of the raw protocol.
class ClientStream {
public:
    ClientStream(CHANLSYS* ch) : ch_(ch) { id = create_stream(ch); }
    ~ClientStream()
    {
        free_row();
        SB_free(buffer_);
    }
    ClientStream(const ClientStream&) = delete;
    ClientStream& operator=(const ClientStream&) = delete;

    // Command 49: the code; on success the column definitions are kept.
    int32_t prepare(const std::string& sql)
    {
        EXPECT_EQ(write_all(ch_, [&] {
                      int32_t rc = CH_write_command(ch_, 49);
                      rc = rc ? rc : CH_write_long(ch_, id);
                      return rc ? rc : CH_write_dynamic_string(ch_, sql.c_str());
                  }),
                  0);
        const int32_t rc = read_long(ch_);
        if (rc == 0)
            read_columns(false);
        return rc;
    }

    // Command 53: a layer query of columns over tables with a where clause.
    int32_t query_layer(const std::vector<std::string>& columns, const std::string& table,
                        const std::string& where)
    {
        EXPECT_EQ(write_all(ch_, [&] {
                      int32_t rc = CH_write_command(ch_, 53);
                      rc = rc ? rc : CH_write_long(ch_, id);
                      rc = rc ? rc : CH_write_short(ch_, static_cast<int16_t>(columns.size()));
                      for (const std::string& c : columns)
                          rc = rc ? rc : CH_write_dynamic_string(ch_, c.c_str());
                      std::string t = table;
                      char* tables[1] = {t.data()};
                      std::string w = where;
                      VX_SQL_CONSTRUCT construct{1, tables, where.empty() ? nullptr : w.data()};
                      return rc ? rc : CH_write_construct(ch_, &construct);
                  }),
                  0);
        const int32_t rc = read_long(ch_);
        if (rc == 0)
            read_columns(true);
        return rc;
    }

    // Command 214: a layer query of a query information record (its BY clause too).
    int32_t query_info(const VX_QUERYINFO& q)
    {
        EXPECT_EQ(write_all(ch_,
                            [&] {
                                int32_t rc = CH_write_command(ch_, 214);
                                rc = rc ? rc : CH_write_long(ch_, id);
                                return rc ? rc : CH_write_query_info(ch_, &q);
                            }),
                  0);
        const int32_t rc = read_long(ch_);
        if (rc == 0)
            read_columns(true);
        return rc;
    }

    // Command 55.
    int32_t set_filters(int16_t order, int32_t masks, const std::vector<VX_FILTER>& filters)
    {
        EXPECT_EQ(write_all(ch_, [&] {
                      int32_t rc = CH_write_command(ch_, 55);
                      rc = rc ? rc : CH_write_long(ch_, id);
                      rc = rc ? rc : CH_write_short(ch_, order);
                      rc = rc ? rc : CH_write_long(ch_, masks);
                      return rc ? rc
                                : CH_write_filter_array(ch_, static_cast<int16_t>(filters.size()),
                                                        filters.data());
                  }),
                  0);
        return read_long(ch_);
    }

    int32_t execute() { return call(ch_, 50, {id}); }

    // Commands 52 (and 51) until the last buffer; the rows read. *status: 0, or the status of
    // the buffer that ended the rows.
    std::vector<FetchedRow> fetch_all(int32_t* status, int32_t max_buffers = 1 << 20)
    {
        std::vector<FetchedRow> rows;
        *status = 0;
        for (int32_t b = 0; b < max_buffers; ++b) {
            const int32_t rc = next_buffer();
            if (rc != 0) {
                *status = rc;
                return rows;
            }
            if (read_buffer_rows(&rows))
                return rows;
        }
        return rows;
    }

    // Command 52 alone: the buffer's status.
    int32_t next_buffer()
    {
        EXPECT_EQ(send_command(ch_, 52, {id}), 0);
        const int32_t rc = SB_receive_buffer(ch_, buffer());
        ++buffers_received;
        if (rc == 0 && SB_is_out_of_band(buffer_))
            ++out_of_band_buffers;
        if (rc == 0 && SB_get_object_count(buffer_) == 0)
            ++empty_buffers;
        return rc;
    }

    // The rows of the buffer just received (and an out-of-band row after it); true at the last.
    bool read_buffer_rows(std::vector<FetchedRow>* rows)
    {
        for (;;) {
            const int32_t rc = SB_get_row(buffer_, &row_);
            if (rc == VX_STREAM_FINISHED)
                return true;
            if (rc == VXS_BUFFER_NEXT)
                return false;
            if (rc == VXS_ROW_OUT_OF_BAND) {
                EXPECT_EQ(VXS_read_out_of_band_row(ch_, &row_, 1), 0);
                rows->push_back(take_row(true));
                return SB_is_last(buffer_) != 0;
            }
            EXPECT_EQ(rc, 0);
            if (rc != 0)
                return true;
            rows->push_back(take_row(false));
        }
    }

    int16_t column_count() const { return row_.num_columns; }
    const VX_COLUMN_DEF& column(int i) const { return row_.columns[i]; }
    int32_t id = 0;
    int32_t buffers_received = 0, out_of_band_buffers = 0, empty_buffers = 0;
    int32_t masks_per_row = 0;

private:
    STREAM_BUFFER* buffer()
    {
        if (buffer_ == nullptr) {
            EXPECT_EQ(SB_init(SB_READ, 0, 1 << 20, 1 << 20,
                              CH_is_xdr_type(ch_) ? SB_ENCODING_XDR : 0, &buffer_),
                      0);
        }
        row_.num_masks = static_cast<int16_t>(masks_per_row);
        if (masks_per_row > 0 && row_.masks == nullptr)
            row_.masks = static_cast<int32_t*>(std::calloc(masks_per_row, sizeof(int32_t)));
        return buffer_;
    }

    void free_row()
    {
        VXS_free_row_pointers(&row_);
        std::free(row_.columns);
        std::free(row_.masks);
        std::free(row_.eflags);
        row_ = STREAM_ROW{};
    }

    void read_columns(bool layer_answer)
    {
        free_row();
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(CH_read_column_def(ch_, &n, &defs), 0);
        row_.num_columns = n;
        row_.columns = defs;
        for (int i = 0; layer_answer && i < n; ++i) {
            if (defs[i].zyl_type == VX_SHAPE_TYPE) {
                read_long(ch_);
                COORDREF* ref = nullptr;
                QmCoordRefCreate(&ref);
                const int32_t rc = CH_read_coordref(ch_, ref);
                QmCoordRefFree(ref); /* the reader gives the reference texts of its own */
                ASSERT_EQ(rc, 0);
            } else if (defs[i].zyl_type == VX_RASTER_TYPE) {
                read_long(ch_);
            }
        }
        if (n > 0) {
            ASSERT_EQ(VXS_allocate_row_pointers(&row_, 0), 0);
        }
    }

    // A blob value: what the buffer holds, then the rest by command 51.
    std::string blob_value(int16_t col, bool out_of_band)
    {
        VX_BLOB_INFO blob{};
        int32_t rc = out_of_band ? VXS_BLOB_INCOMPLETE : SB_get_blob(buffer_, &row_, col, &blob);
        if (rc == VXS_BLOB_INCOMPLETE) {
            EXPECT_EQ(write_all(ch_, [&] {
                          int32_t r = CH_write_command(ch_, 51);
                          r = r ? r : CH_write_long(ch_, id);
                          return r ? r : CH_write_short(ch_, col);
                      }),
                      0);
            rc = VXS_read_direct_blob(ch_, 0, 0, -1, &blob);
            ++blobs_by_command;
        }
        EXPECT_EQ(rc, 0);
        std::string out(blob.blob_buffer != nullptr ? static_cast<const char*>(blob.blob_buffer) : "",
                        static_cast<size_t>(blob.blob_length));
        std::free(blob.blob_buffer);
        return out;
    }

public:
    int32_t blobs_by_command = 0;

private:
    FetchedRow take_row(bool out_of_band)
    {
        FetchedRow r;
        for (int16_t i = 0; i < row_.num_columns; ++i) {
            if (row_.indicators[i] == 1) {
                r.values.emplace_back("<null>");
                continue;
            }
            switch (row_.columns[i].zyl_type) {
            case VX_SMALLINT_TYPE:
                r.values.push_back(std::to_string(*static_cast<int16_t*>(row_.values[i])));
                break;
            case VX_INTEGER_TYPE:
                r.values.push_back(std::to_string(*static_cast<int32_t*>(row_.values[i])));
                break;
            case VX_DOUBLE_TYPE:
                r.values.push_back(std::to_string(*static_cast<double*>(row_.values[i])));
                break;
            case VX_STRING_TYPE:
                r.values.emplace_back(static_cast<const char*>(row_.values[i]));
                break;
            case VX_BLOB_TYPE:
                r.values.push_back(blob_value(i, out_of_band));
                break;
            case VX_SHAPE_TYPE:
                r.shape_fid = static_cast<FEATURE_STRUCT*>(row_.values[i])->fid;
                r.values.push_back(std::to_string(r.shape_fid));
                break;
            default:
                r.values.emplace_back("?");
            }
        }
        for (int16_t m = 0; m < row_.num_masks; ++m)
            r.masks.push_back(row_.masks[m]);
        return r;
    }

    CHANLSYS* ch_;
    STREAM_BUFFER* buffer_ = nullptr;
    STREAM_ROW row_{};
};

}  // namespace svre2e
