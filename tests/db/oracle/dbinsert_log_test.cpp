/*
 * tests/db/oracle/dbinsert_log_test.cpp
 *    The row id a write's values give its logging and locking, by the column's type, and the
 *    written ids that go to no logfile when the stream logs nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "db/oracle/dbinsert_log.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbstream.h"
#include "tests/support/db_owners.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The row id column is found by the last part of a qualified name, whatever its case, and its
// value is turned into an int32_t by type: 3.7f gives 3, 12.9 gives 12, and 1e12, which an int32_t
// cannot hold, gives 0.
TEST(WrittenRowIds, TheRowIdColumnsValueIsReadByItsType)
{
    int16_t small = 7;
    int32_t integer = 9;
    float single = 3.7f;
    double twelve = 12.9, huge = 1e12;
    char text[] = "15";
    struct Case {
        const char* name;
        int32_t type;
        void* value;
        int16_t indicator;
        int code, row_id;
    } cases[] = {
        {"objectid", VX_SMALLINT_TYPE, &small, 0, 0, 7},
        {"OBJECTID", VX_INTEGER_TYPE, &integer, 0, 0, 9},
        {"bob.roads.objectid", VX_FLOAT_TYPE, &single, 0, 0, 3},
        {"objectid", VX_DOUBLE_TYPE, &twelve, 0, 0, 12},
        {"objectid", VX_DOUBLE_TYPE, &huge, 0, 0, 0},     /* no row has such an id */
        {"objectid", VX_INTEGER_TYPE, &integer, 1, 0, 0}, /* NULL */
        {"objectid", VX_STRING_TYPE, text, 0, 0, 0},
        {"other", VX_INTEGER_TYPE, &integer, 0, VX_NO_ROW_ID_OR_SPATIAL_COLUMN, 0},
    };
    for (const Case& c : cases) {
        // The row id column stands second, so its type, indicator and value must all be taken at
        // index 1.
        const char* names[] = {"name", c.name};
        const int32_t types[] = {VX_STRING_TYPE, c.type};
        const int16_t indicators[] = {0, c.indicator};
        void* values[] = {text, c.value};
        // Starting from -1 shows that the call writes the id itself, even when the answer is 0 or
        // the column is not found.
        int32_t row_id = -1;
        EXPECT_EQ(db_row_id_of_values(names, types, 2, "OBJECTID", indicators, values, &row_id),
                  c.code)
            << c.name << " " << c.type;
        EXPECT_EQ(row_id, c.row_id) << c.name << " " << c.type;
    }
}

TEST(WrittenRowIds, AStreamThatDoesNotLogLogsNothing)
{
    DB_STREAM* raw = nullptr;
    // The stream is made without a context, so there is no session through which ids could reach a
    // logfile.
    ASSERT_EQ(DB_stream_init(&raw, nullptr, "BOB", "w", VX_STREAM_SPEC{}), 0);
    zyltest::Stream s(raw);
    const int32_t ids[] = {1, 2};
    EXPECT_EQ(db_log_written_ids(s.get(), ids, 2, ids, 2), 0) << "no logfile is asked";
}

} // namespace
