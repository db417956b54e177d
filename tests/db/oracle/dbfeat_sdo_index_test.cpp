/*
 * tests/db/oracle/dbfeat_sdo_index_test.cpp
 *    The parameter list of a geometry-object layer's spatial index, without a database: the
 *    items of each spatial-index kind and of the keyword, in their order, and the kinds and
 *    texts that are refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "db/oracle/dbfeat_sdo_index.h"
#include "db/oracle/dblayer_config.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"

namespace {

// One row of the table: the three gsize values and eflags make the layer, tune fills the keyword's
// settings, and result is the expected return code. gsize1 carries the index kind: a negative
// SPIDX_ constant, 0 for the keyword's own settings, or a positive grid size, which is refused.
struct Case {
    const char* what;
    double gsize1, gsize2, gsize3;
    uint32_t eflags;
    void (*tune)(DB_LAYER_STORAGE_CONFIG*);
    int result;
    // Includes the closing "')" that the call itself appends; left empty in refused rows, where it
    // is not compared.
    const char* text; /* after "PARAMETERS('" */
};

/* what DB_sqltype_create_index puts in place of unset values */
void defaults(DB_LAYER_STORAGE_CONFIG* c)
{
    c->sdo_level = 6;
    c->sdo_maxlevel = 30;
    c->sdo_commit_interval = 100;
}
// Leaves the configuration as the reset made it, so the R-tree row that uses it expects no items,
// just the closing "')".
void unset(DB_LAYER_STORAGE_CONFIG*) {}
void tiles(DB_LAYER_STORAGE_CONFIG* c)
{
    defaults(c);
    // A negative level is not written out: the expected list shows SDO_LEVEL = 6, while the 12
    // tiles below appear as given.
    c->sdo_level = -5;
    c->sdo_numtiles = 12;
}
// Shared by two rows: LAYER_GTYPE = POINT is expected for the plain point layer and left out once
// the multipart bit is set.
void point_gtype(DB_LAYER_STORAGE_CONFIG* c)
{
    defaults(c);
    std::snprintf(c->sdo_layer_gtype, sizeof c->sdo_layer_gtype, "POINT");
}
void shape_text(DB_LAYER_STORAGE_CONFIG* c)
{
    defaults(c);
    std::snprintf(c->sdo_index_shape, sizeof c->sdo_index_shape, "sdo_rtr_pctfree=10");
}
// The quote in this text would close the PARAMETERS literal early, so the whole call must fail
// rather than drop or escape the item.
void hostile_text(DB_LAYER_STORAGE_CONFIG* c)
{
    std::snprintf(c->sdo_index_shape, sizeof c->sdo_index_shape, "x'); DROP TABLE t; --");
}

const Case kCases[] = {
    {"DBTUNE with the call's defaults", 0, 0, 0, VX_EFLAG_AREA, defaults, 0,
     "SDO_LEVEL = 6,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
    {"DBTUNE with a negative level and tiles", 0, 0, 0, VX_EFLAG_AREA, tiles, 0,
     "SDO_LEVEL = 6,SDO_NUMTILES = 12,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
    {"hybrid: the layer's level and tiles first", SPIDX_HYBRID, 8, 120, VX_EFLAG_AREA, defaults, 0,
     "SDO_LEVEL = 8,SDO_NUMTILES = 120,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
    {"fixed: the layer's level", SPIDX_FIXED, 9, 0, VX_EFLAG_AREA, defaults, 0,
     "SDO_LEVEL = 9,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
    {"R-tree: only the keyword's items", SPIDX_RTREE, 0, 0, VX_EFLAG_AREA, defaults, 0,
     "SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
    {"R-tree with nothing set: an empty list", SPIDX_RTREE, 0, 0, VX_EFLAG_AREA, unset, 0, "')"},
    {"a point-only 2D layer names its gtype", 0, 0, 0, VX_EFLAG_POINT, point_gtype, 0,
     "SDO_LEVEL = 6,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100,LAYER_GTYPE = POINT')"},
    {"a multipart point layer does not", 0, 0, 0, VX_EFLAG_POINT | VX_EFLAG_MULTI_PART, point_gtype,
     0, "SDO_LEVEL = 6,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
    {"SDO_INDEX_SHAPE last, after a blank", 0, 0, 0, VX_EFLAG_AREA, shape_text, 0,
     "SDO_LEVEL = 6,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100, sdo_rtr_pctfree=10')"},
    {"a grid index", 100, 0, 0, VX_EFLAG_AREA, defaults, VX_INVALID_INDEX_TYPE, ""},
    {"an unknown kind", -7, 0, 0, VX_EFLAG_AREA, defaults, VX_INVALID_INDEX_TYPE, ""},
    {"an SDO_INDEX_SHAPE text that would end the literal", SPIDX_RTREE, 0, 0, VX_EFLAG_AREA,
     hostile_text, VX_INVALID_PARAM_VALUE, ""},
};

TEST(SdoIndexParameters, EachKindAndKeywordGivesItsItemsInOrder)
{
    auto config = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // One configuration serves all rows, so without this reset a value such as the 12 tiles
        // would leak into later rows; unset() depends on it entirely.
        db_layer_storage_config_reset(config.get());
        c.tune(config.get());
        LAYER layer{};
        layer.gsize1 = c.gsize1;
        layer.gsize2 = c.gsize2;
        layer.gsize3 = c.gsize3;
        layer.eflags = c.eflags | VX_EFLAG_STORAGE_EXTERNAL;
        // An equality test, not a bit test: the multipart point row does not match and keeps the
        // external storage bit.
        if (c.eflags == VX_EFLAG_POINT)
            layer.eflags = c.eflags; /* single 2D points: no other bit */
        // The call appends to the caller's string, so starting with the prefix shows both that it
        // is kept on success and that a refusal leaves the string untouched.
        std::string text = "PARAMETERS('";
        EXPECT_EQ(db_sqltype_index_parameters(&text, &layer, config.get()), c.result);
        if (c.result == 0)
            EXPECT_EQ(text, std::string("PARAMETERS('") + c.text) << text;
        else
            EXPECT_EQ(text, "PARAMETERS('"); /* nothing appended */
    }
}

} // namespace
