/*
 * bench/clversion_pg_bench.cpp
 *    An edit cycle of one version, per second, through zylport over TCP and in process, side by
 *    side with the same work through libpq and the public procedure edit_version. One cycle
 *    creates a child of the version's closed state, moves the version onto it and closes the
 *    child; the peer opens (a new child, the version moved onto it) and closes. Goal: within 2x.
 *    BM_VersionEditCycleSecondVsFirst: the same cycles of the second library (its instance
 *    verbench2, by direct connect and through zylportora8i over TCP) beside the first's and the
 *    peer, five sides in rounds of turning order, medians; second_over_first of the times
 *    (goal: at most 1/0.9) and the first library's own ratios to the peer.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ora_layers.h"
#include "bench/client_bench.h"

namespace {

constexpr const char* kSchema = "verbench";
constexpr const char* kInstance = "verbench_zyl";
constexpr int kCycles = 50;
constexpr int kRounds = 5;
constexpr const char* kSecondSchema = "verbench2";

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A version of the connection's user on a new closed child of the base state (one of that
// name an earlier run left goes first).
bool make_version(VX_CONNECTION c, const char* name, VERSION* out)
{
    VX_version_delete(c, name);
    VX_STATEINFO in = nullptr, st = nullptr;
    VX_VERSIONINFO v = nullptr, r = nullptr;
    bool ok = VX_stateinfo_create(&in) == 0 && VX_stateinfo_create(&st) == 0 &&
              VX_versioninfo_create(&v) == 0 && VX_versioninfo_create(&r) == 0;
    if (ok) {
        in->closing_time = 1;
        ok = VX_state_create(c, in, 0, st) == 0 && VX_versioninfo_set_name(v, name) == 0 &&
             VX_versioninfo_set_state_id(v, st->state_id) == 0 &&
             VX_version_create(c, v, 0, r) == 0;
        if (ok)
            *out = *r;
    }
    VX_stateinfo_free(in);
    VX_stateinfo_free(st);
    VX_versioninfo_free(v);
    VX_versioninfo_free(r);
    return ok;
}

// Cycles per second of the client library.
double client_cycles(VX_CONNECTION c, VERSION* v)
{
    VX_STATEINFO in = nullptr, child = nullptr;
    VX_stateinfo_create(&in);
    VX_stateinfo_create(&child);
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (; done < kCycles; ++done) {
        if (VX_state_create(c, in, v->state_id, child) != 0 ||
            VX_version_change_state(c, v, child->state_id) != 0)
            break;
        v->state_id = child->state_id;
        if (VX_state_close(c, child->state_id) != 0)
            break;
    }
    const double t = seconds_since(start);
    VX_stateinfo_free(in);
    VX_stateinfo_free(child);
    return done == kCycles ? kCycles / t : 0;
}

double peer_cycles(PGconn* pg, const std::string& version)
{
    const std::string open = std::string("SELECT ") + kSchema + ".edit_version('" + version +
                             "', 1)";
    const std::string close = std::string("SELECT ") + kSchema + ".edit_version('" + version +
                              "', 2)";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles; ++i)
        if (!zylbench::exec(pg, open) || !zylbench::exec(pg, close))
            return 0;
    return kCycles / seconds_since(start);
}

void BM_VersionEditCycleVsEditVersion(benchmark::State& state)
{
    if (!zylbench::have_server() || !zylbench::make_instance(kSchema, kInstance)) {
        state.SkipWithError("no PostgreSQL server or instance (see bench/README.md)");
        return;
    }
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
    VX_CONNECTION tcp = port != nullptr ? zylbench::zyl_connect(kSchema, false, port->port()) : nullptr;
    PGconn* pg = zylbench::pg_connect(true);
    VERSION vd{}, vt{}, vp{};
    const std::string user = zylbench::env("PGUSER");
    if (direct == nullptr || tcp == nullptr || pg == nullptr ||
        !make_version(direct, "bench_direct", &vd) || !make_version(tcp, "bench_tcp", &vt) ||
        !make_version(direct, "bench_peer", &vp)) {
        state.SkipWithError("a connection or a version failed");
    } else {
        std::vector<double> r_direct, r_tcp, r_peer;
        for (auto _ : state) {
            for (int round = 0; round < kRounds; ++round) {
                r_direct.push_back(client_cycles(direct, &vd));
                r_tcp.push_back(client_cycles(tcp, &vt));
                r_peer.push_back(peer_cycles(pg, user + ".bench_peer"));
            }
        }
        const double d = zylbench::median(r_direct), t = zylbench::median(r_tcp),
                     p = zylbench::median(r_peer);
        if (d == 0 || t == 0 || p == 0)
            state.SkipWithError("a cycle failed");
        state.counters["direct_per_s"] = d;
        state.counters["tcp_per_s"] = t;
        state.counters["edit_version_per_s"] = p;
        state.counters["peer_over_direct"] = p / std::max(d, 1e-9);
        state.counters["peer_over_tcp"] = p / std::max(t, 1e-9);
    }
    if (pg != nullptr)
        PQfinish(pg);
    VX_connection_free(direct);
    VX_connection_free(tcp);
}
BENCHMARK(BM_VersionEditCycleVsEditVersion)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Seconds of one side's kCycles cycles at rate per second (0: a cycle failed), negative on a
// failure.
double cycle_seconds(double rate)
{
    return rate > 0 ? kCycles / rate : -1;
}

// A connection of each road of each library and the peer's, with a version each.
struct EditRoads {
    std::unique_ptr<svrclient::Zylport> port, second_port;
    VX_CONNECTION c[4] = {nullptr, nullptr, nullptr, nullptr}; /* first, second: direct, tcp */
    VERSION v[4] = {};
    VERSION peer{};
    PGconn* pg = nullptr;
    bool ok = false;
    EditRoads()
    {
        if (!zylbench::have_server() || !zylbench::make_instance(kSchema, kInstance) ||
            !zylbench::ora_client_instance(kSecondSchema))
            return;
        port = zylbench::start_zylport(kInstance, kSchema);
        second_port = zylbench::start_zylport(kSecondSchema, kSecondSchema, "zylportora8i");
        if (port == nullptr || second_port == nullptr)
            return;
        c[0] = zylbench::zyl_connect(kSchema, true, 0);
        c[1] = zylbench::zyl_connect(kSchema, false, port->port());
        c[2] = zylbench::zyl_connect(kSecondSchema, true, 0, zylbench::kSecondLibrary);
        c[3] = zylbench::zyl_connect(kSecondSchema, false, second_port->port());
        pg = zylbench::pg_connect(true);
        const char* names[4] = {"cycle_first_direct", "cycle_first_tcp", "cycle_second_direct",
                                "cycle_second_tcp"};
        ok = pg != nullptr && make_version(c[0], "cycle_peer", &peer);
        for (int k = 0; ok && k < 4; ++k)
            ok = c[k] != nullptr && make_version(c[k], names[k], &v[k]);
    }
    ~EditRoads()
    {
        for (VX_CONNECTION x : c)
            VX_connection_free(x);
        if (pg != nullptr)
            PQfinish(pg);
    }
};

void BM_VersionEditCycleSecondVsFirst(benchmark::State& state)
{
    EditRoads r;
    if (!r.ok) {
        state.SkipWithError("no PostgreSQL server, instance, listener or version");
        return;
    }
    const std::string peer = std::string(zylbench::env("PGUSER")) + ".cycle_peer";
    std::vector<std::function<double()>> sides;
    for (int k = 0; k < 4; ++k)
        sides.push_back([&r, k] { return cycle_seconds(client_cycles(r.c[k], &r.v[k])); });
    sides.push_back([&] { return cycle_seconds(peer_cycles(r.pg, peer)); });
    const std::vector<double> t = zylbench::rounds(state, sides);
    if (t.empty()) {
        state.SkipWithError("a cycle failed");
        return;
    }
    const char* names[5] = {"first_direct", "first_tcp", "second_direct", "second_tcp",
                            "edit_version"};
    for (int k = 0; k < 5; ++k)
        state.counters[std::string(names[k]) + "_per_s"] = kCycles / t[k];
    state.counters["second_over_first_direct"] = t[2] / t[0];
    state.counters["second_over_first_tcp"] = t[3] / t[1];
    state.counters["first_direct_over_peer"] = t[0] / t[4];
    state.counters["first_tcp_over_peer"] = t[1] / t[4];
}
BENCHMARK(BM_VersionEditCycleSecondVsFirst)->Iterations(7)->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
