/*
 * tests/db/sqlserver/dbs_lock_test.cpp
 *    What the shared-state rows decide before any statement, on a context without a connection
 *    (a statement would fail there with a connection error, so these results show none ran).
 *
 *    lock types: types outside the encoding tables are refused with -66
 *    scans:      operation 2 without an open scan -14, operation 3 without one 0, other
 *                operations -66, no position -65
 *    names:      registration names that are no identifiers -322
 */
#include <gtest/gtest.h>

#include <cstring>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbs_lock.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "db/sqlserver/dbs_registry.h"
#include "vx_codes.h"

namespace {

class DbsRowsUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::strcpy(ctx_.current_database, "gis");
        std::strcpy(ctx_.database_user, "BOB");
        std::strcpy(ctx_.admin_schema, "zyl");
    }
    DB_CONTEXT ctx_{};
};

TEST_F(DbsRowsUnit, LockTypesOutsideTheEncodingsAreRefused)
{
    const ENVELOPE area = {1, 1, 2, 2};
    const SM_OBJECT_LOCK object = {1, 2, 3, 1, 0};
    for (int32_t type : {-1, 5, 99})
        EXPECT_EQ(DBS_add_layer_lock(&ctx_, 1, 1, type, area), VX_INVALID_PARAM_VALUE) << type;
    EXPECT_EQ(DBS_modify_layer_lock(&ctx_, 1, 1, 5, area), VX_INVALID_PARAM_VALUE);
    for (int32_t type : {-1, 6})
        EXPECT_EQ(DBS_add_state_lock(&ctx_, 1, 1, type), VX_INVALID_PARAM_VALUE) << type;
    for (int32_t type : {0, 3})
        EXPECT_EQ(DBS_add_table_lock(&ctx_, 1, 1, type), VX_INVALID_PARAM_VALUE) << type;
    for (int32_t type : {-1, 3})
        EXPECT_EQ(DBS_add_object_lock(&ctx_, &object, type), VX_INVALID_PARAM_VALUE) << type;
    EXPECT_EQ(DBS_add_object_lock(&ctx_, nullptr, 0), VX_INVALID_POINTER);
    EXPECT_EQ(DBS_add_layer_lock(nullptr, 1, 1, 0, area), VX_INVALID_POINTER);
    EXPECT_EQ(ctx_.kept_layer_lock_insert, nullptr);
}

TEST_F(DbsRowsUnit, ScanOperationsWithoutAnOpenScan)
{
    SM_LAYER_LOCK layer;
    SM_STATE_LOCK state;
    SM_PINFO pinfo;
    DBS_SCAN* scan = nullptr;
    EXPECT_EQ(DBS_select_layer_locks(&ctx_, 2, nullptr, &layer, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DBS_select_state_locks(&ctx_, 2, nullptr, &state, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DBS_select_pinfo(&ctx_, 2, &pinfo, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DBS_select_layer_locks(&ctx_, 3, nullptr, nullptr, &scan), 0);
    EXPECT_EQ(DBS_select_layer_locks(&ctx_, 4, nullptr, &layer, &scan), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_select_layer_locks(&ctx_, 1, nullptr, &layer, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(scan, nullptr);
    DBS_scan_close(&scan);
    DBS_scan_close(nullptr);
}

TEST_F(DbsRowsUnit, RegistrationNamesThatAreNoIdentifiersAreRefused)
{
    for (const char* name : {"roads' OR '1'='1", "roads;drop", "a.b.c.d", "\"roads\"", "select",
                             "other.bob.roads"}) {
        REGISTRATION r{};
        r.privileges = 5;
        const int code = db_registration_get_by_name(&ctx_, name, &r);
        EXPECT_TRUE(code == VX_INVALID_IDENTIFIER || code == VX_INVALID_DATABASE) << name;
        EXPECT_EQ(r.privileges, 5);
    }
    REGISTRATION r{};
    EXPECT_EQ(db_registration_get_by_name(&ctx_, "roads'", &r), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_registration_get_by_name(&ctx_, nullptr, &r), VX_INVALID_POINTER);
}

}  // namespace
