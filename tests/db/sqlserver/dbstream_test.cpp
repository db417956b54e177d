/*
 * tests/db/sqlserver/dbstream_test.cpp
 *    Database streams without a database.
 *
 *    life cycle:  initial state, the array-size cap, operation modes, close back to new
 *    query kind:  the table of flags, layer flags and the rebuilt statement
 *    query copy:  the stream's own VX_QUERYINFO and its table list
 *    columns:     shape and raster column tests
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbstream.h"
#include "support/db_owners.h"
#include "vx_codes.h"

namespace {

using zyltest::Stream;

// The checks use EXPECT because ASSERT needs a void function. A failed init is therefore reported,
// but the caller still receives a Stream around whatever pointer s holds.
Stream make_stream(DB_CONTEXT* ctx, int32_t max_array_size = 100)
{
    VX_STREAM_SPEC spec{};
    spec.max_array_size = max_array_size;
    DB_STREAM* s = nullptr;
    EXPECT_EQ(DB_stream_init(&s, ctx, "ALICE", "1_2", spec), 0);
    return Stream(s);
}

TEST(StreamLifeCycle, NewStreamState)
{
    // A zero-filled context with no connection is enough for the stream calls of this file.
    DB_CONTEXT ctx{};
    Stream s = make_stream(&ctx);
    EXPECT_EQ(s->query_kind, 5);
    // The id starts at -1 so that the 0 expected below must have been written by the call.
    int32_t id = -1;
    EXPECT_EQ(DB_stream_get_rastercolumn_id(s.get(), &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(s->filter_index, -1);
    EXPECT_EQ(s->operation_mode, 0);
    EXPECT_STREQ(s->stream_name, "1_2");
    // 2147483647 is the largest int32_t, so the fresh envelope is inverted: its minimum lies above
    // its maximum of 0. No real extent has that form.
    EXPECT_EQ(s->search_envelope.minx, 2147483647);
    EXPECT_EQ(s->search_envelope.maxx, 0);
    EXPECT_EQ(s->edit_envelope[0], 2147483647.0);
    EXPECT_EQ(s->context, &ctx);
    EXPECT_EQ(DB_stream_get_rastercolumn_id(s.get(), nullptr), VX_INVALID_POINTER);
}

TEST(StreamLifeCycle, ArraySizeIsCappedAt250)
{
    DB_CONTEXT ctx{};
    // The temporary Stream lives until the end of the full expression, so reading its spec here is
    // valid. 1000 is cut to 250, while 100 in the next line is below the cap and stays.
    EXPECT_EQ(make_stream(&ctx, 1000)->spec.max_array_size, 250);
    EXPECT_EQ(make_stream(&ctx, 100)->spec.max_array_size, 100);
}

TEST(StreamLifeCycle, OperationModeOutsideZeroToThreeIsRefused)
{
    DB_CONTEXT ctx{};
    Stream s = make_stream(&ctx);
    // Mode 3 is the highest accepted value. It is set first so that the last check can show that
    // the refused 4 and -1 left the stored mode alone; a stream still at its initial 0 could not
    // show this as clearly.
    ASSERT_EQ(DB_stream_set_operation_mode(s.get(), 3), 0);
    EXPECT_EQ(DB_stream_set_operation_mode(s.get(), 4), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_stream_set_operation_mode(s.get(), -1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(s->operation_mode, 3);
}

TEST(StreamLifeCycle, CloseReturnsToNewButKeepsIdentity)
{
    DB_CONTEXT ctx{};
    Stream s = make_stream(&ctx);
    LAYER layer{};
    // The fields are written directly with values that differ from those of a new stream, so each
    // check after the close proves a real reset. The layer belongs to this test; the stream merely
    // points to it.
    s->current_layer = &layer;
    s->operation_mode = 2;
    s->envelope_filter = 1;
    s->query_kind = 7;
    s->rastercolumn_id = 9;
    s->edit_envelope[0] = 1.0;
    std::strcpy(s->target_table, "ROADS");
    // The error is set before the close and expected after it: closing must not wipe the code that
    // tells the caller what went wrong earlier.
    s->error.zyl_error = -51;
    ASSERT_EQ(DB_stream_close(s.get(), 0, 0), 0);
    EXPECT_EQ(s->current_layer, nullptr);
    EXPECT_EQ(s->operation_mode, 0);
    EXPECT_EQ(s->envelope_filter, 0);
    EXPECT_EQ(s->query_kind, 5);
    EXPECT_EQ(s->rastercolumn_id, 0);
    EXPECT_EQ(s->edit_envelope[0], 2147483647.0);
    EXPECT_STREQ(s->target_table, "");
    EXPECT_STREQ(s->stream_name, "1_2");
    EXPECT_STREQ(s->user_name, "ALICE");
    EXPECT_EQ(s->error.zyl_error, -51);
}

TEST(StreamQueryKind, TableOfFlags)
{
    // One row holds the stream's flags, the layer's eflags, whether a layer is attached, and the
    // kind that must result.
    struct Case {
        int32_t envelope, shape_selected, shape_only, attribute, rebuilt;
        uint32_t eflags;
        bool with_layer;
        int32_t kind;
    };
    // Without an envelope filter the kind is 2 if the shape is selected along with other columns,
    // else 5. With the filter and layer flag 0x10 it is 4 when there is an attribute condition and
    // more than the shape is wanted, else 3. With 0x100 it is 7 with a condition and 6 without. A
    // rebuilt statement turns that 7 back into 4, and a missing layer gives 4 as well.
    const Case cases[] = {
        {0, 1, 0, 0, 0, 0, true, 2},      /* attribute query with the shape */
        {0, 0, 0, 1, 0, 0, true, 5},      /* shape not selected */
        {0, 1, 1, 0, 0, 0, true, 5},      /* shape only */
        {1, 1, 0, 1, 0, 0x10, true, 4},   /* layer flag of the mask: the grid search */
        {1, 1, 1, 1, 0, 0x10, true, 3},   /* shape only */
        {1, 1, 0, 0, 0, 0x10, true, 3},   /* no attribute condition */
        {1, 1, 0, 1, 0, 0x100, true, 7},  /* no flag of the mask */
        {1, 1, 0, 0, 0, 0x100, true, 6},
        {1, 1, 0, 1, 1, 0x100, true, 4},  /* statement rebuilt: the grid search stays */
        {1, 1, 0, 1, 0, 0, false, 4},     /* no layer */
    };
    DB_CONTEXT ctx{};
    for (const Case& c : cases) {
        // A new stream for each row keeps the kind and masks of the previous row from influencing
        // the next one.
        Stream s = make_stream(&ctx);
        LAYER layer{};
        layer.eflags = c.eflags;
        s->current_layer = c.with_layer ? &layer : nullptr;
        s->envelope_filter = c.envelope;
        s->shape_selected = c.shape_selected;
        s->shape_only = c.shape_only;
        s->attribute_condition = c.attribute;
        s->rebuilt_statement = c.rebuilt;
        // A non-zero start value makes the clearing visible: kinds 6 and 7 must set calc_masks to
        // 0. For the lower kinds nothing is asserted about it.
        s->calc_masks = 5;
        // c is a reference into the array, so the pointer difference prints the index of the
        // failing row.
        EXPECT_EQ(db_stream_select_query_kind(s.get()), c.kind) << &c - cases;
        EXPECT_EQ(s->query_kind, c.kind);
        if (c.kind >= 6) {
            EXPECT_EQ(s->calc_masks, 0);
        }
        // layer is declared after s and so is destroyed before it. Clearing the pointer keeps the
        // stream from holding the address of a dead object while it is itself destroyed.
        s->current_layer = nullptr;
    }
}

TEST(StreamQueryInfo, CopyIsOwnedAndFeedsTheTableList)
{
    DB_CONTEXT ctx{};
    Stream s = make_stream(&ctx);
    EXPECT_EQ(db_stream_copy_queryinfo(s.get(), nullptr), VX_QUERYINFO_NOT_INIT);

    char t1[] = "ROADS", t2[] = "ALICE.PARCELS";
    char* tables[] = {t1, t2};
    char where[] = "A > 1";
    // The names are writable local arrays because the structures hold char pointers. They stay
    // owned by the test, which is why the stream needs storage of its own.
    VX_SQL_CONSTRUCT construct{2, tables, where};
    char c1[] = "SHAPE", c2[] = "NAME";
    char* columns[] = {c1, c2};
    char logfile[] = "";
    char* hints[] = {c1};
    VX_QUERYINFO q{};
    // Four bytes are the three letters and the terminating zero.
    std::memcpy(q.tag, "QuE", 4);
    q.num_columns = 2;
    q.columns = columns;
    q.construct = &construct;
    q.query_type = 3;
    // The source carries one hint on purpose: the copy is expected to report num_hints 0, so hints
    // are not taken over.
    q.num_hints = 1;
    q.hints = hints;
    q.logfile = logfile;
    q.entity_type = 0x10;
    ASSERT_EQ(db_stream_copy_queryinfo(s.get(), &q), 0);
    ASSERT_EQ(db_stream_copy_queryinfo(s.get(), &q), 0); /* replaces the first copy */
    const VX_QUERYINFO* copy = s->queryinfo;
    ASSERT_NE(copy, nullptr);
    // A different address shows that the array was duplicated; the string checks that follow show
    // that its contents came along.
    EXPECT_NE(copy->columns, q.columns);
    EXPECT_STREQ(copy->columns[1], "NAME");
    EXPECT_STREQ(copy->construct->tables[1], "ALICE.PARCELS");
    EXPECT_STREQ(copy->construct->where, "A > 1");
    EXPECT_EQ(copy->logfile, nullptr); /* empty text: none */
    EXPECT_EQ(copy->num_hints, 0);
    EXPECT_EQ(copy->query_type, 3);
    EXPECT_EQ(copy->entity_type, 0x10);
    EXPECT_EQ(s->num_tables, 2);
    // The stream's table list and condition are the copy's own pointers, compared by address and
    // not by text. They are valid only as long as the copy is, so whoever releases the copy must
    // clear them too.
    EXPECT_EQ(s->tables, copy->construct->tables);
    EXPECT_EQ(s->where, copy->construct->where);
    // Here the close gets 1 and 1 and must drop the query copy together with the borrowed table
    // list, leaving no dangling pointer.
    ASSERT_EQ(DB_stream_close(s.get(), 1, 1), 0);
    EXPECT_EQ(s->queryinfo, nullptr);
    EXPECT_EQ(s->tables, nullptr);
}

TEST(StreamColumns, ShapeColumnNeedsATargetColumn)
{
    DB_CONTEXT ctx{};
    Stream s = make_stream(&ctx);
    // As long as no target column is set the answer is 0 for everything, including "*" and the
    // empty name.
    for (const char* c : {"SHAPE", "ROADS.SHAPE", "*", ""})
        EXPECT_EQ(db_stream_is_shape_column(s.get(), c), 0) << c;
    std::strcpy(s->target_owner, "ALICE");
    std::strcpy(s->target_table, "ROADS");
    std::strcpy(s->target_column, "SHAPE");
    // Case is ignored and missing qualifiers are accepted, but a qualifier that is given must
    // match: "ROADS.SHAPE" is the column, whereas "BOB.ROADS.SHAPE" fails on the owner and
    // "PARCELS.SHAPE" on the table.
    const struct {
        const char* column;
        int32_t expected;
    } cases[] = {{"shape", 1},         {"ROADS.SHAPE", 1},   {"alice.roads.shape", 1},
                 {"BOB.ROADS.SHAPE", 0}, {"PARCELS.SHAPE", 0}, {"NAME", 0},
                 {"ROADS.NAME", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(db_stream_is_shape_column(s.get(), c.column), c.expected) << c.column;
}

TEST(StreamColumns, RasterColumn)
{
    DB_CONTEXT ctx{};
    Stream s = make_stream(&ctx);
    // Before the raster names are set, even the right column name gives 0. Afterwards the same
    // rule applies as for shape columns: given qualifiers have to agree.
    EXPECT_EQ(db_stream_is_raster_column(s.get(), "IMAGE"), 0);
    std::strcpy(s->raster_owner, "ALICE");
    std::strcpy(s->raster_table, "SCENES");
    std::strcpy(s->raster_column, "IMAGE");
    EXPECT_EQ(db_stream_is_raster_column(s.get(), "IMAGE"), 1);
    EXPECT_EQ(db_stream_is_raster_column(s.get(), "SCENES.IMAGE"), 1);
    EXPECT_EQ(db_stream_is_raster_column(s.get(), "BOB.SCENES.IMAGE"), 0);
    EXPECT_EQ(db_stream_is_raster_column(s.get(), "OTHER.IMAGE"), 0);
    EXPECT_EQ(db_stream_is_raster_column(s.get(), "SHAPE"), 0);
}

}  // namespace
