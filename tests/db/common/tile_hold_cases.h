/*
 * tests/db/common/tile_hold_cases.h
 *    Tiles held and sent together against the same tiles one by one, as one table of cases
 *    that a pg test of each library runs through its own stream's tile INSERT.
 *
 * NOTES
 *    Each case's tiles are written twice into an emptied block table: one by one (stopping at
 *    the first failure), then between DB_stream_hold_tiles and DB_stream_send_tiles. Both
 *    ways must give the same code, and leave the same rows (keys and bytes, read on a
 *    connection of its own after the session's commit); the held way must name the failed
 *    tile's place. A tile of 300,000 bytes crosses the commit after each MiB at the fourth.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/interface/dbinsert.h"
#include "vx_codes.h"

namespace tileholdcases {

struct Tile {
    int32_t band;
    int32_t row;
    int32_t column;
    int32_t bytes;
};

struct Case {
    const char* name;
    std::vector<Tile> tiles;
    int32_t code;   /* of the first failure, 0 none */
    int32_t failed; /* the failed tile's place, -1 none */
    int32_t stored; /* rows left after the commit */
};

constexpr int32_t kLarge = 300000;

inline std::vector<Case> cases()
{
    return {
        {"eight tiles, all stored",
         {{7, 0, 0, 20}, {7, 0, 1, 30}, {7, 0, 2, 20}, {7, 1, 0, 5}, {7, 1, 1, 0},
          {8, 0, 0, 20}, {8, 0, 1, 20}, {8, 1, 1, 7}},
         0, -1, 8},
        {"a duplicate in the middle: nothing stored",
         {{7, 0, 0, 20}, {7, 0, 1, 20}, {7, 0, 2, 20}, {7, 0, 1, 20}, {7, 0, 3, 20}},
         VX_DBMS_ERROR, 3, 0},
        {"a duplicate after the commit: the committed tiles stay",
         {{7, 0, 0, kLarge}, {7, 0, 1, kLarge}, {7, 0, 2, kLarge}, {7, 0, 3, kLarge},
          {7, 0, 4, 20}, {7, 0, 0, 20}, {7, 0, 5, 20}},
         VX_DBMS_ERROR, 5, 4},
        {"a duplicate of the tile the commit follows",
         {{7, 0, 0, kLarge}, {7, 0, 1, kLarge}, {7, 0, 2, kLarge}, {7, 0, 2, kLarge}},
         VX_DBMS_ERROR, 3, 0},
    };
}

/* The rows of block table as "band/level/row/column:length:md5 ...", in key order. */
inline std::string stored_rows_query(const std::string& table)
{
    return "SELECT coalesce(string_agg(rasterband_id || '/' || rrd_factor || '/' || row_nbr || "
           "'/' || col_nbr || ':' || octet_length(block_data) || ':' || md5(block_data), ' ' "
           "ORDER BY rasterband_id, rrd_factor, row_nbr, col_nbr), '') FROM " +
           table;
}

/* What a library's test gives the runner. */
struct Library {
    std::function<void()> reset;          /* an empty block table and a fresh tile INSERT */
    std::function<DB_STREAM*()> stream;   /* the stream whose INSERT takes the tiles */
    std::function<int()> commit;          /* the session's commit */
    std::function<std::string()> stored;  /* the block table's rows as text, another session */
};

struct Outcome {
    int32_t code = 0;
    int32_t failed = -1;
    std::string rows;
};

inline int insert(DB_STREAM* s, const Tile& t, int32_t place)
{
    std::vector<unsigned char> block(static_cast<size_t>(t.bytes) + 4,
                                     static_cast<unsigned char>(place * 37 + t.column));
    return DB_execute_insert_tile(s, t.band, t.row, t.column, 0, block.data(), t.bytes);
}

inline Outcome write(const Library& lib, const Case& c, bool held)
{
    lib.reset();
    Outcome o;
    DB_STREAM* s = lib.stream();
    if (held) {
        EXPECT_EQ(DB_stream_hold_tiles(s), 0);
    }
    for (size_t i = 0; i < c.tiles.size() && o.code == 0; ++i)
        o.code = insert(s, c.tiles[i], static_cast<int32_t>(i));
    if (held) {
        const int sent = DB_stream_send_tiles(s, &o.failed);
        o.code = o.code != 0 ? o.code : sent;
    }
    EXPECT_EQ(lib.commit(), 0);
    o.rows = lib.stored();
    return o;
}

inline void run(const Library& lib)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome alone = write(lib, c, false);
        const Outcome held = write(lib, c, true);
        EXPECT_EQ(alone.code, c.code);
        EXPECT_EQ(held.code, c.code);
        EXPECT_EQ(held.failed, c.failed);
        EXPECT_EQ(held.rows, alone.rows);
        const std::string& rows = held.rows;
        const auto gaps = std::count(rows.begin(), rows.end(), ' ');
        EXPECT_EQ(rows.empty() ? 0 : static_cast<int32_t>(gaps) + 1, c.stored) << rows;
    }
}

}  // namespace tileholdcases
