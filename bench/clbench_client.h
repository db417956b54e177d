/*
 * bench/clbench_client.h
 *    What the concurrency benchmark tells its client programs (bench/clbench_client) and what
 *    they answer, over the program's standard input and output: an order (which side, how many
 *    seconds) and a report (queries run, seconds spent); and the small boxes they query.
 */
#pragma once

#include <cstdint>

namespace zylbench {

enum class Side : int32_t { kQuit = 0, kZylport = 1, kPostgis = 2 };

struct Order {
    Side side;
    double seconds;
};

struct Report {
    int64_t queries; // -1 when a query failed
    double seconds;
};

// The corner of the i-th small box of worker w, in coordinate units of a 1,000-unit square.
inline void small_box(int64_t i, int w, double* x0, double* y0)
{
    *x0 = static_cast<double>((i * 37 + w * 101) % 980);
    *y0 = static_cast<double>((i * 53 + w * 211) % 980);
}

} // namespace zylbench
