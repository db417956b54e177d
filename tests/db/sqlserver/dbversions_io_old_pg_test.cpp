/*
 * tests/db/sqlserver/dbversions_io_old_pg_test.cpp
 *    The scan of an older states table (lineage_length and lineage kept in the rows), on an
 *    instance in the schema zylt_old whose states table gets the old columns for a test.
 *
 *    values:   shorter than the first read, NULL, long, cut short (-1), a damaged byte count
 *              (-1), a count of ids the bytes do not hold (-1), empty (-1); the buffer never
 *              grows beyond the longest value read
 *    protocol: -14 without a start, -4 at the end, mode 3; -38 without the old columns
 *    upgrade:  the lineages-table creator converts 2,600 old states (past one batch and its
 *              commit), and the scan reads the same lineages
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbversions_io.h"
#include "db/sqlserver/dbversions_io_int.h"
#include "tests/db/sqlserver/dbversions_pg_fixture.h"
#include "vx_codes.h"

namespace {

using namespace dbversions_test;

constexpr char kSchema[] = "zylt_old";
const std::string S = kSchema;

/* The stored form of a lineage. */
std::vector<uint8_t> encoded(const std::vector<int32_t>& ancestors)
{
    OwnedState st;
    set_lineage(&st, ancestors);
    int32_t bytes = 0;
    const unsigned char* after = VXS_decode_varLONG(st->lineage, &bytes);
    const size_t size = static_cast<size_t>(after - st->lineage) + static_cast<size_t>(bytes);
    return std::vector<uint8_t>(st->lineage, st->lineage + size);
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "'\\x";
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + "'::bytea";
}

std::vector<int32_t> ids_from(int32_t first, int32_t count)
{
    std::vector<int32_t> ids = {0};
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(first + i);
    return ids;
}

class OldLineagePg : public InstanceSuite<kSchema> {
protected:
    void SetUp() override
    {
        open_both();
        exec(admin_.get(), "DELETE FROM " + S + ".zyl_states WHERE state_id <> 0;"
                           "ALTER TABLE " + S + ".zyl_states ADD COLUMN IF NOT EXISTS "
                           "lineage_length integer, ADD COLUMN IF NOT EXISTS lineage bytea");
    }

    void add_old(int32_t id, int32_t length, const std::string& value)
    {
        exec(admin_.get(), "INSERT INTO " + S + ".zyl_states VALUES (" + std::to_string(id) +
                               ", 'ZYLTEST', now(), NULL, 0, " + std::to_string(length) + ", " +
                               value + ")");
    }
};

TEST_F(OldLineagePg, StoredLineagesAreReadWholeOrRefused)
{
    const std::vector<int32_t> deep = ids_from(1000, 199);
    std::vector<uint8_t> cut = encoded(ids_from(1000, 49));
    cut.resize(20);
    const std::vector<uint8_t> damaged = {0x64, 0x05}; /* announces far more than one byte */
    struct Case {
        int32_t id;
        int32_t length;
        std::string value;
        int code;
        std::vector<int32_t> ancestors;
        bool has_lineage;
    } cases[] = {
        {1, 1, hex(encoded({0})), 0, {0}, true}, /* shorter than the first read */
        {2, 3, "NULL", 0, {}, false},
        {3, 200, hex(encoded(deep)), 0, deep, true},
        {4, 50, hex(cut), VX_OPERATION_FAILED, {}, true},
        {5, 1, hex(damaged), VX_OPERATION_FAILED, {}, true},
        {6, 3, hex(encoded({0})), VX_OPERATION_FAILED, {}, true}, /* 3 ids in one byte */
        {7, 0, "''::bytea", VX_OPERATION_FAILED, {}, true},
        {8, 1, hex({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), VX_OPERATION_FAILED, {}, true},
    };
    std::map<int32_t, const Case*> by_id;
    for (const Case& c : cases) {
        add_old(c.id, c.length, c.value);
        by_id[c.id] = &c;
    }
    STATE st{};
    int seen = 0;
    int32_t longest = 0;
    int rc = db_state_scan_old_lineage(ctx_.get(), 1, "state_id > 0", &st);
    for (; rc != VX_STREAM_FINISHED; rc = db_state_scan_old_lineage(ctx_.get(), 2, nullptr, &st)) {
        ASSERT_TRUE(by_id.count(st.state_id)) << st.state_id << " " << rc;
        const Case& c = *by_id[st.state_id];
        ++seen;
        EXPECT_EQ(rc, c.code) << c.id;
        EXPECT_EQ(st.lineage_length, c.length) << c.id;
        longest = std::max(longest, int_value(admin_.get(), "SELECT COALESCE(octet_length(lineage), "
                                                            "0) FROM " + S + ".zyl_states WHERE "
                                                            "state_id = " + std::to_string(c.id)));
        EXPECT_LE(ctx_->state_scan->old_lineage_capacity, static_cast<size_t>(longest))
            << "after " << c.id;
        if (rc != 0)
            continue;
        EXPECT_EQ(st.lineage != nullptr, c.has_lineage) << c.id;
        EXPECT_EQ(ancestors(st), c.ancestors) << c.id;
        if (c.has_lineage) {
            EXPECT_EQ(st.lineage, ctx_->state_scan->old_lineage) << "the scan's own buffer";
        }
    }
    EXPECT_EQ(seen, 8);
    EXPECT_EQ(db_state_scan_old_lineage(ctx_.get(), 2, nullptr, &st), VX_STREAM_FINISHED);
    EXPECT_EQ(db_state_scan_old_lineage(ctx_.get(), 3, nullptr, nullptr), 0);
    EXPECT_EQ(ctx_->state_scan->old_lineage, nullptr);
    EXPECT_EQ(ctx_->state_scan->old_lineage_capacity, 0u);
    EXPECT_EQ(db_state_scan_old_lineage(ctx_.get(), 2, nullptr, &st), VX_OUT_OF_CONTEXT);
}

TEST_F(OldLineagePg, AStatesTableWithoutTheOldColumnsAnswersMinus38)
{
    exec(admin_.get(), "ALTER TABLE " + S + ".zyl_states DROP COLUMN lineage_length, "
                       "DROP COLUMN lineage");
    STATE st{};
    EXPECT_EQ(db_state_scan_old_lineage(ctx_.get(), 1, nullptr, &st), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(db_state_scan_old_lineage(ctx_.get(), 2, nullptr, &st), VX_OUT_OF_CONTEXT);
}

TEST_F(OldLineagePg, TheLineagesTableCreatorAndTheScanReadTheSameLineages)
{
    /* 2,600 states in a tree: the parent of n is n / 2 */
    constexpr int32_t kStates = 2600;
    std::map<int32_t, std::vector<int32_t>> lineage = {{0, {}}};
    std::string values;
    for (int32_t n = 1; n <= kStates; ++n) {
        const int32_t parent = n / 2;
        lineage[n] = lineage[parent];
        lineage[n].push_back(parent);
        values.append(n > 1 ? "," : "")
            .append("(")
            .append(std::to_string(n))
            .append(", 'ZYLTEST', now(), NULL, ")
            .append(std::to_string(parent))
            .append(", ")
            .append(std::to_string(lineage[n].size()))
            .append(", ")
            .append(hex(encoded(lineage[n])))
            .append(")");
    }
    exec(admin_.get(), "INSERT INTO " + S + ".zyl_states VALUES " + values + ";"
                       "DROP TRIGGER zyl_lineage_delete ON " + S + ".zyl_states;"
                       "DROP TABLE " + S + ".zyl_state_lineages");
    ASSERT_EQ(DB_instance_lineages_table_create(ctx_.get(), nullptr), 0)
        << ctx_->error.err_msg1;
    size_t rows = 1; /* the base state's own row */
    for (int32_t n = 1; n <= kStates; ++n)
        rows += lineage[n].size() + 1;
    EXPECT_EQ(int_value(admin_.get(), "SELECT count(*) FROM " + S + ".zyl_state_lineages"),
              static_cast<int>(rows));
    EXPECT_EQ(stored_lineage(admin_.get(), S, 2600), "0,1,2,5,10,20,40,81,162,325,650,1300,2600");

    /* the scan reads what the creator wrote */
    STATE st{};
    int seen = 0, wrong = 0;
    int rc = db_state_scan_old_lineage(ctx_.get(), 1, nullptr, &st);
    for (; rc == 0; rc = db_state_scan_old_lineage(ctx_.get(), 2, nullptr, &st)) {
        ++seen;
        if (ancestors(st) != lineage[st.state_id] && ++wrong < 3)
            ADD_FAILURE() << "lineage of " << st.state_id;
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(seen, kStates + 1);
    EXPECT_EQ(wrong, 0);
    db_state_scan_old_lineage(ctx_.get(), 3, nullptr, nullptr);
    /* the new rows as DB_state_get_by_id reads them */
    OwnedState deep;
    ASSERT_EQ(DB_state_get_by_id(ctx_.get(), 2600, deep.get()), 0);
    EXPECT_EQ(ancestors(deep.s), lineage[2600]);
}

}  // namespace
