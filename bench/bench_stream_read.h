/*
 * bench/bench_stream_read.h
 *    A free SQL read through a stream of either database library, each value taken as a
 *    server's caller takes it, for the benchmarks that set the libraries side by side.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_libs.h"
#include "bench/bench_ora_layers.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace zylbench {

/* A row's values as a server keeps them, by column type. */
struct Row {
    std::vector<std::array<char, 64>> small;
    std::vector<std::vector<char>> blob_data;
    std::vector<VX_BLOB_INFO> blobs;
    std::vector<void*> values;
    std::vector<int16_t> indicators;
};

inline void make_row(const VX_COLUMN_DEF* defs, int16_t count, Row* row)
{
    row->small.assign(count, {});
    row->blob_data.assign(count, {});
    row->blobs.assign(count, VX_BLOB_INFO{});
    row->values.assign(count, nullptr);
    row->indicators.assign(count, 0);
    for (int16_t i = 0; i < count; ++i) {
        if (defs[i].zyl_type == VX_BLOB_TYPE) {
            row->blob_data[i].assign(60000, '\0');
            row->blobs[i].blob_buffer = row->blob_data[i].data();
            row->values[i] = &row->blobs[i];
        } else {
            row->values[i] = row->small[i].data();
        }
    }
}

/* What a caller takes of a fetched row, by column type. */
inline int64_t row_sum(const VX_COLUMN_DEF* defs, int16_t count, const Row& row)
{
    int64_t sum = 0;
    for (int16_t i = 0; i < count; ++i) {
        const char* v = row.small[i].data();
        switch (defs[i].zyl_type) {
        case VX_SMALLINT_TYPE:
            sum += *reinterpret_cast<const int16_t*>(v);
            break;
        case VX_INTEGER_TYPE:
            sum += *reinterpret_cast<const int32_t*>(v);
            break;
        case VX_FLOAT_TYPE:
            sum += static_cast<int64_t>(*reinterpret_cast<const float*>(v));
            break;
        case VX_DOUBLE_TYPE:
            sum += static_cast<int64_t>(*reinterpret_cast<const double*>(v));
            break;
        case VX_STRING_TYPE:
            sum += v[0];
            break;
        case VX_BLOB_TYPE:
            if (row.blobs[i].blob_length > 0)
                sum += row.blobs[i].blob_length +
                       row.blobs[i].blob_buffer[row.blobs[i].blob_length - 1];
            break;
        default:
            break;
        }
    }
    return sum;
}

/* One read of sql's rows through a stream of l: the rows read, -1 on a failure. */
inline int64_t read_through(const DbLibrary& l, DB_CONTEXT* ctx, const char* sql)
{
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 100; /* the server's default */
    spec.attribute_bytes = 50000;
    DB_STREAM* s = nullptr;
    if (l.stream_init(&s, ctx, std::getenv("PGUSER"), "bench", spec) != 0)
        return -1;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int64_t rows = 0, sum = 0;
    int rc = l.prepare(s, sql);
    if (rc == 0)
        rc = l.describe(s, nullptr, &count, &defs, nullptr);
    Row row;
    if (rc == 0) {
        make_row(defs, count, &row);
        rc = l.execute(s, 0, 0, row.values.data());
    }
    int32_t id = 0;
    while (rc == 0 &&
           (rc = l.fetch(s, 0, row.values.data(), row.indicators.data(), nullptr, &id)) == 0) {
        sum += row_sum(defs, count, row);
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    l.stream_close(s, 1, 1);
    l.stream_free(s);
    std::free(s);
    return rc == VX_STREAM_FINISHED ? rows : -1;
}

/* Each library's context on an admin schema of its own (no instance tables), opened once. */
inline DB_CONTEXT* stream_context(const DbLibrary& l)
{
    static DB_CONTEXT* const second = open_on(second_library(), "zylbench_ora");
    static DB_CONTEXT* const first = open_on(first_library(), "zylbench");
    return &l == &second_library() ? second : first;
}

/* The seconds of one read of sql through a stream of l on its context; -1 when it fails or
 * reads other than rows (any count above 0 when rows is negative). */
inline double timed_read(const DbLibrary& l, const std::string& sql, int64_t rows)
{
    DB_CONTEXT* ctx = stream_context(l);
    if (ctx == nullptr)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const int64_t read = read_through(l, ctx, sql.c_str());
    const double took = since(start);
    return (rows < 0 ? read > 0 : read == rows) ? took : -1;
}

/* The rows sql selects, counted by the server; -1 on a failure. */
inline int64_t rows_of(const std::string& sql)
{
    const std::string n = text_of(plain_connection(), "SELECT count(*) FROM (" + sql + ") q");
    return n.empty() ? -1 : std::atoll(n.c_str());
}

}  // namespace zylbench
