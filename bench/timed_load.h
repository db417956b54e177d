/*
 * bench/timed_load.h
 *    One timed load of a benchmark's side: its rate, and the processor time it took per
 *    10,000 features in this process (with a listener's servers) and in the cluster's backends.
 */
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "bench/proc_times.h"

namespace zylbench {

// A side's figures over its rounds: rates, and milliseconds per 10,000 features.
struct LoadTimes {
    std::vector<double> per_s, process_ms, backend_ms;
};

// Runs load (which answers its rate, 0 on failure) and records it in t; the processor time of
// listener's children (-1: none) counts as this process's.
inline double timed_load(LoadTimes& t, double per_10k, pid_t listener, pid_t postmaster,
                         const std::function<double()>& load)
{
    const ProcessTimes before = process_times({getpid()}, listener, postmaster);
    const double rate = load();
    const ProcessTimes after = process_times({getpid()}, listener, postmaster);
    t.per_s.push_back(rate);
    t.process_ms.push_back(per_10k *
                           (after.clients - before.clients + after.children - before.children));
    t.backend_ms.push_back(per_10k * (after.backends - before.backends));
    return rate;
}

} // namespace zylbench
