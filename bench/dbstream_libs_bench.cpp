/*
 * bench/dbstream_libs_bench.cpp
 *    Free SQL fetched through a stream of each database library against a plain libpq loop:
 *    1,000,000 rows of six columns (int4, int4, float8, float8, varchar(32), bytea of 200
 *    bytes) read through a stream of the second library, through a stream of the first
 *    library, and by a binary libpq cursor read with FETCH 1000, in interleaved rounds.
 *
 * NOTES
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), as the other database benchmarks do:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=FreeSqlStreams
 *    The two libraries export the same names, so each is loaded from the build home with
 *    dlopen (RTLD_LOCAL) and called through dlsym; a context of each is opened as a server
 *    opens one, each on an admin schema of its own that holds no instance tables. The table
 *    zyl_bench_fsql is made on first use.
 *
 *    Every side does a caller's work per row: each value taken in its own form (the integers
 *    and doubles as numbers, the text with its terminator, the bytes of the binary value), and
 *    a sum of them kept. A round reads the whole table once on each side, in an order that
 *    turns by one each round; the figures are each side's median seconds per round, and the
 *    ratios are speeds (the second library's rows per second over the other's): the goal is at
 *    least 0.9 against the first library and 0.8 against the plain loop.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_libs.h"
#include "bench/bench_pq.h"
#include "bench/bench_stream_read.h"
#include "bench/interleave.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kPayload = 200;
const char* const kTable = "zyl_bench_fsql";
const char* const kSql = "SELECT id, a, x, y, name, payload FROM zyl_bench_fsql";

using zylbench::be32;
using zylbench::be_double;
using zylbench::plain_connection;

bool table_ready()
{
    static const bool ready = [] {
        PGconn* c = plain_connection();
        if (c == nullptr)
            return false;
        const std::string count =
            zylbench::text_of(c, std::string("SELECT count(*) FROM ") + kTable);
        if (count == std::to_string(kRows))
            return true;
        return zylbench::exec(c, std::string("DROP TABLE IF EXISTS ") + kTable) &&
               zylbench::exec(c, std::string("CREATE TABLE ") + kTable +
                                     " (id int4, a int4, x float8, y float8, name varchar(32), "
                                     "payload bytea)") &&
               zylbench::exec(c, std::string("INSERT INTO ") + kTable +
                                     " SELECT g, g % 1000, g * 0.5, g * 0.25, 'name of row ' || "
                                     "g, decode(repeat(lpad(to_hex(g % 256), 2, '0'), " +
                                     std::to_string(kPayload) +
                                     "), 'hex') FROM generate_series(1, " + std::to_string(kRows) +
                                     ") g") &&
               zylbench::exec(c, std::string("VACUUM ANALYZE ") + kTable);
    }();
    return ready;
}


/* The same rows by a plain binary libpq cursor, FETCH 1000, each value decoded or copied out
 * as the streams hand it out. */
int64_t read_plain()
{
    PGconn* c = plain_connection();
    PQclear(PQexec(c, "BEGIN"));
    PQclear(PQexec(c, (std::string("DECLARE f NO SCROLL CURSOR FOR ") + kSql).c_str()));
    int64_t rows = 0, sum = 0;
    char text[33];
    std::vector<char> bytes(60000);
    for (;;) {
        PGresult* r =
            PQexecParams(c, "FETCH 1000 FROM f", 0, nullptr, nullptr, nullptr, nullptr, 1);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            rows = -1;
            break;
        }
        const int n = PQntuples(r);
        for (int i = 0; i < n; ++i) {
            const int tlen = std::min(PQgetlength(r, i, 4), 32);
            std::memcpy(text, PQgetvalue(r, i, 4), static_cast<size_t>(tlen));
            text[tlen] = '\0';
            const int blen = PQgetlength(r, i, 5);
            std::memcpy(bytes.data(), PQgetvalue(r, i, 5), static_cast<size_t>(blen));
            sum += be32(PQgetvalue(r, i, 0)) + be32(PQgetvalue(r, i, 1)) +
                   static_cast<int64_t>(be_double(PQgetvalue(r, i, 2))) +
                   static_cast<int64_t>(be_double(PQgetvalue(r, i, 3))) + text[0] +
                   (blen > 0 ? blen + bytes[static_cast<size_t>(blen) - 1] : 0);
        }
        rows += n;
        PQclear(r);
        if (n < 1000)
            break;
    }
    PQclear(PQexec(c, "COMMIT"));
    benchmark::DoNotOptimize(sum);
    return rows;
}

void BM_FreeSqlStreamsOfBothLibraries(benchmark::State& state)
{
    if (std::getenv("PGHOST") == nullptr || !table_ready()) {
        state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
        return;
    }
    DB_CONTEXT* second = zylbench::stream_context(zylbench::second_library());
    DB_CONTEXT* first = zylbench::stream_context(zylbench::first_library());
    if (second == nullptr || first == nullptr) {
        state.SkipWithError("a database library could not be loaded or opened");
        return;
    }
    const std::array<std::function<int64_t()>, 3> sides = {
        [&] { return zylbench::read_through(zylbench::second_library(), second, kSql); },
        [&] { return zylbench::read_through(zylbench::first_library(), first, kSql); }, read_plain};
    std::array<std::vector<double>, 3> seconds;
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int side = (round + k) % 3;
            const double start = bench::seconds(bench::Clock::wall);
            const int64_t rows = sides[side]();
            seconds[side].push_back(bench::seconds(bench::Clock::wall) - start);
            if (rows != kRows) {
                state.SkipWithError("a side did not read every row");
                return;
            }
        }
        ++round;
    }
    const double ora = bench::median(seconds[0]), sql = bench::median(seconds[1]),
                 plain = bench::median(seconds[2]);
    state.counters["second_ms"] = ora * 1e3;
    state.counters["first_ms"] = sql * 1e3;
    state.counters["libpq_ms"] = plain * 1e3;
    state.counters["second_vs_first"] = ora > 0 ? sql / ora : 0;
    state.counters["second_vs_libpq"] = ora > 0 ? plain / ora : 0;
    state.counters["second_rows_per_s"] = ora > 0 ? kRows / ora : 0;
}
BENCHMARK(BM_FreeSqlStreamsOfBothLibraries)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
