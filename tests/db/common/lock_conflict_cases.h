/*
 * tests/db/common/lock_conflict_cases.h
 *    The lock conflicts both database libraries answer alike, as one table of cases that a pg
 *    test of each library runs through its own DBS_ lock calls on two live connections.
 *
 * NOTES
 *    A case is a list of steps, each a request of one connection and the code it must give.
 *    Connections: kA and kB are live connections of two contexts of their own; kDead is a
 *    connection id that no session keeps alive, whose requests go through A's context. Before
 *    each case every lock row is removed (the runner's own statement). run_lock_step maps a
 *    step to the library's DBS_ call.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/interface/dbs_lock.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace lockcases {

enum Conn { kA = 0, kB = 1, kDead = 2 };
enum class Kind { kLayer, kState, kTable, kObject };
enum class Op { kAdd, kModify, kDelete };

/* One request. id: layer, state, registration or object id; type: the lock type (the delete's
 * autolock flag for a delete); object locks are of object type object_type and application
 * application. */
struct LockStep {
    Conn conn;
    Kind kind;
    Op op;
    int32_t id;
    int32_t type;
    ENVELOPE area;
    int code;
    int32_t object_type = 1;
    int32_t application = 1;
};

struct LockCase {
    const char* what;
    std::vector<LockStep> steps;
};

constexpr ENVELOPE kNone = {0, 0, 0, 0};
constexpr ENVELOPE kLow = {0, 0, 10, 10};
constexpr ENVELOPE kOverLow = {5, 5, 15, 15};
constexpr ENVELOPE kHigh = {20, 20, 30, 30};

inline LockStep layer(Conn c, Op op, int32_t type, ENVELOPE area, int code, int32_t id = 7)
{
    return LockStep{c, Kind::kLayer, op, id, type, area, code};
}
inline LockStep state(Conn c, Op op, int32_t id, int32_t type, int code)
{
    return LockStep{c, Kind::kState, op, id, type, kNone, code};
}
inline LockStep table(Conn c, Op op, int32_t type, int code)
{
    return LockStep{c, Kind::kTable, op, 33, type, kNone, code};
}
inline LockStep object(Conn c, Op op, int32_t type, int code, int32_t object_type = 1,
                       int32_t application = 1)
{
    return LockStep{c, Kind::kObject, op, 500, type, kNone, code, object_type, application};
}

constexpr Op kAdd = Op::kAdd;
constexpr Op kModify = Op::kModify;
constexpr Op kDelete = Op::kDelete;
constexpr int kConflict = VX_LOCK_CONFLICT;
constexpr int kNoLock = VX_NO_LOCKS;

inline const std::vector<LockCase>& lock_conflict_cases()
{
    static const std::vector<LockCase> cases = {
        /* layer locks: 0 shared layer, 1 update layer, 2 shared area, 3 update area, 4 auto */
        {"two shared layer locks", {layer(kA, kAdd, 0, kNone, 0), layer(kB, kAdd, 0, kNone, 0)}},
        {"update layer against shared layer",
         {layer(kA, kAdd, 0, kNone, 0), layer(kB, kAdd, 1, kNone, kConflict)}},
        {"update areas apart", {layer(kA, kAdd, 3, kLow, 0), layer(kB, kAdd, 3, kHigh, 0)}},
        {"update areas overlapping",
         {layer(kA, kAdd, 3, kLow, 0), layer(kB, kAdd, 3, kOverLow, kConflict)}},
        {"shared areas overlapping",
         {layer(kA, kAdd, 2, kLow, 0), layer(kB, kAdd, 2, kOverLow, 0)}},
        {"update layer covers every area",
         {layer(kA, kAdd, 1, kNone, 0), layer(kB, kAdd, 2, kHigh, kConflict)}},
        {"autolock against an update area",
         {layer(kA, kAdd, 4, kLow, 0), layer(kB, kAdd, 3, kOverLow, kConflict),
          layer(kB, kAdd, 3, kHigh, 0)}},
        {"another layer does not conflict",
         {layer(kA, kAdd, 1, kNone, 0), layer(kB, kAdd, 1, kNone, 0, 8)}},
        {"own lock replaced, then it conflicts",
         {layer(kA, kAdd, 0, kNone, 0), layer(kA, kAdd, 1, kNone, 0),
          layer(kB, kAdd, 0, kNone, kConflict)}},
        {"modify to shared lets the other share",
         {layer(kA, kAdd, 1, kNone, 0), layer(kA, kModify, 0, kNone, 0),
          layer(kB, kAdd, 0, kNone, 0)}},
        {"refused modify keeps the old lock",
         {layer(kA, kAdd, 0, kNone, 0), layer(kB, kAdd, 0, kNone, 0),
          layer(kA, kModify, 1, kNone, kConflict), layer(kA, kDelete, 0, kNone, 0),
          layer(kA, kDelete, 0, kNone, kNoLock)}},
        {"modify without a lock", {layer(kA, kModify, 1, kNone, kNoLock)}},
        {"autolock and its delete",
         {layer(kA, kAdd, 4, kLow, 0), layer(kA, kDelete, 0, kNone, kNoLock),
          layer(kA, kDelete, 1, kNone, 0), layer(kA, kDelete, 1, kNone, kNoLock)}},
        {"deleted lock no longer conflicts",
         {layer(kA, kAdd, 1, kNone, 0), layer(kA, kDelete, 0, kNone, 0),
          layer(kB, kAdd, 1, kNone, 0)}},
        /* the lock calls take the layer id as given: the server finds the layer first */
        {"layer 0 and a layer that does not exist",
         {layer(kA, kAdd, 1, kNone, 0, 0), layer(kB, kAdd, 0, kNone, kConflict, 0),
          layer(kA, kAdd, 1, kNone, 0, 987654), layer(kB, kAdd, 1, kNone, kConflict, 987654),
          layer(kB, kAdd, 1, kNone, 0)}},
        {"dead connection's layer lock purged",
         {layer(kDead, kAdd, 1, kNone, 0), layer(kB, kAdd, 1, kNone, 0),
          layer(kDead, kDelete, 0, kNone, kNoLock)}},

        /* state locks: 0 shared tree, 1 exclusive tree, 2 shared, 3 exclusive, 4/5 auto */
        {"two shared state locks", {state(kA, kAdd, 5, 2, 0), state(kB, kAdd, 5, 2, 0)}},
        {"exclusive state against shared",
         {state(kA, kAdd, 5, 3, 0), state(kB, kAdd, 5, 2, kConflict)}},
        {"exclusive locks of two states", {state(kA, kAdd, 5, 3, 0), state(kB, kAdd, 6, 3, 0)}},
        {"exclusive tree against every state",
         {state(kA, kAdd, 5, 1, 0), state(kB, kAdd, 6, 2, kConflict)}},
        {"exclusive tree asked over any lock",
         {state(kA, kAdd, 5, 2, 0), state(kB, kAdd, 9, 1, kConflict)}},
        {"two shared tree locks", {state(kA, kAdd, 5, 0, 0), state(kB, kAdd, 5, 0, 0)}},
        {"auto exclusive against shared",
         {state(kA, kAdd, 5, 5, 0), state(kB, kAdd, 5, 2, kConflict)}},
        {"own autolock beside own lock", {state(kA, kAdd, 5, 2, 0), state(kA, kAdd, 5, 5, 0)}},
        {"state lock delete",
         {state(kA, kAdd, 5, 3, 0), state(kA, kDelete, 5, 1, kNoLock), state(kA, kDelete, 5, 0, 0),
          state(kB, kAdd, 5, 3, 0)}},
        {"dead connection's state lock purged",
         {state(kDead, kAdd, 5, 1, 0), state(kB, kAdd, 6, 3, 0),
          state(kDead, kDelete, 5, 0, kNoLock)}},

        /* table locks: 1 shared, 2 exclusive */
        {"two shared table locks", {table(kA, kAdd, 1, 0), table(kB, kAdd, 1, 0)}},
        {"exclusive table against shared", {table(kA, kAdd, 2, 0), table(kB, kAdd, 1, kConflict)}},
        {"own table lock replaced",
         {table(kA, kAdd, 1, 0), table(kA, kAdd, 2, 0), table(kB, kAdd, 1, kConflict),
          table(kA, kDelete, 0, 0), table(kB, kAdd, 1, 0)}},
        {"table lock delete without a lock", {table(kA, kDelete, 0, kNoLock)}},
        {"dead connection's table lock purged",
         {table(kDead, kAdd, 2, 0), table(kB, kAdd, 2, 0), table(kDead, kDelete, 0, kNoLock)}},

        /* object locks: 0 shared, 1 exclusive, 2 exclusive autolock */
        {"two shared object locks", {object(kA, kAdd, 0, 0), object(kB, kAdd, 0, 0)}},
        {"exclusive object against shared",
         {object(kA, kAdd, 1, 0), object(kB, kAdd, 0, kConflict)}},
        {"other application's object", {object(kA, kAdd, 1, 0), object(kB, kAdd, 1, 0, 1, 999)}},
        {"other object type", {object(kA, kAdd, 1, 0), object(kB, kAdd, 1, 0, 2, 1)}},
        {"auto exclusive object against shared",
         {object(kA, kAdd, 2, 0), object(kB, kAdd, 0, kConflict)}},
        {"object lock delete",
         {object(kA, kAdd, 1, 0), object(kA, kDelete, 1, kNoLock), object(kA, kDelete, 0, 0),
          object(kB, kAdd, 1, 0)}},
        {"dead connection's object lock purged",
         {object(kDead, kAdd, 1, 0), object(kB, kAdd, 1, 0), object(kDead, kDelete, 0, kNoLock)}},
    };
    return cases;
}

/* Runs step through the library: the code of its DBS_ call. */
using LockStepRunner = std::function<int(const LockStep& step)>;

/* step as the library's DBS_ lock call for connection id on ctx. The calls are the library's
 * own (both declare them alike), found through its context type: include its dbs_lock.h. */
template <class Context> int run_lock_step(Context* ctx, int32_t id, const LockStep& s)
{
    switch (s.kind) {
    case Kind::kLayer:
        if (s.op == Op::kAdd)
            return DBS_add_layer_lock(ctx, id, s.id, s.type, s.area);
        if (s.op == Op::kModify)
            return DBS_modify_layer_lock(ctx, id, s.id, s.type, s.area);
        return DBS_delete_layer_lock(ctx, id, s.id, s.type);
    case Kind::kState:
        return s.op == Op::kAdd ? DBS_add_state_lock(ctx, id, s.id, s.type)
                                : DBS_delete_state_lock(ctx, id, s.id, s.type);
    case Kind::kTable:
        return s.op == Op::kAdd ? DBS_add_table_lock(ctx, id, s.id, s.type)
                                : DBS_delete_table_lock(ctx, id, s.id);
    case Kind::kObject: {
        const SM_OBJECT_LOCK lock{id, s.id, s.object_type, s.application, 0};
        return s.op == Op::kAdd ? DBS_add_object_lock(ctx, &lock, s.type)
                                : DBS_delete_object_lock(ctx, &lock, s.type);
    }
    }
    return VX_INVALID_PARAM_VALUE;
}

/* Every case from empty lock tables (clear), each step's code checked. */
inline void expect_lock_conflict_cases(const std::function<void()>& clear,
                                       const LockStepRunner& run)
{
    for (const LockCase& c : lock_conflict_cases()) {
        SCOPED_TRACE(c.what);
        clear();
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(run(c.steps[i]), c.steps[i].code) << "step " << i + 1;
    }
}

} // namespace lockcases
