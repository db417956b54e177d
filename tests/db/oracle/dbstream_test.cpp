/*
 * tests/db/oracle/dbstream_test.cpp
 *    The second library's stream record without a database: its making, reset and release,
 *    the setters and accessors, the query description copy and the choice of a query kind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbsql_io.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "vx_codes.h"

namespace {

using zyltest::Stream;

// The braces zero the fields that are not set here, so tests differ in the array size alone.
VX_STREAM_SPEC spec_of(int32_t max_array_size)
{
    VX_STREAM_SPEC spec{};
    spec.max_array_size = max_array_size;
    spec.attribute_bytes = 50000;
    return spec;
}

// The returned Stream takes over the record and releases it at the end of the test. EXPECT is used
// because the ASSERT macros need a function that returns void. When init fails, the result may be
// empty, so a caller that must not go on checks it.
Stream make_stream(DB_CONTEXT* ctx = nullptr, int32_t max_array_size = 100)
{
    DB_STREAM* s = nullptr;
    EXPECT_EQ(DB_stream_init(&s, ctx, "BOB", "stream1", spec_of(max_array_size)), 0);
    return Stream(s);
}

TEST(StreamRecord, InitGivesTheStartingValuesAndCapsTheArraySize)
{
    // Both sides of the limit: 251 is cut to 250, while 250 and 17 stay as asked.
    const struct {
        int32_t asked, kept;
    } sizes[] = {{1000, 250}, {251, 250}, {250, 250}, {17, 17}};
    for (const auto& c : sizes) {
        Stream s = make_stream(nullptr, c.asked);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->spec.max_array_size, c.kept) << c.asked;
    }
    // The stream keeps this very pointer, so the text must live at least as long as the stream; a
    // static array does.
    static const char user[] = "BOB";
    DB_STREAM* raw = nullptr;
    ASSERT_EQ(DB_stream_init(&raw, nullptr, user, "a name longer than sixteen", spec_of(5)), 0);
    Stream s(raw);
    EXPECT_EQ(s->user_name, user) << "the pointer is kept, not copied";
    // Fifteen characters and the terminating zero remain of the 26 given.
    EXPECT_STREQ(s->stream_name, "a name longer t");
    EXPECT_EQ(s->query_kind, 5);
    // In these positions -1 stands for "none"; a close puts shape_column back to it.
    EXPECT_EQ(s->shape_column, -1);
    EXPECT_EQ(s->row_id_column, -1);
    EXPECT_EQ(s->anno_cad_column, -1);
    EXPECT_EQ(s->anno_text_column, -1);
    EXPECT_EQ(s->search_extra_first, -1);
    EXPECT_EQ(s->blob_row, -1);
    EXPECT_EQ(s->blob_bound_row, -1);
    EXPECT_EQ(s->attr_buffer_size, -1);
    EXPECT_EQ(s->feature_write.measure_indicator, -1);
    EXPECT_EQ(s->dbms_release, 0);
    EXPECT_EQ(s->edit_envelope[0], 2147483647.0);
    EXPECT_EQ(s->edit_envelope[2], 0.0);
    EXPECT_EQ(s->search_envelope.minx, 2147483647);
    EXPECT_EQ(DB_stream_init(nullptr, nullptr, user, "x", spec_of(5)), VX_INVALID_POINTER);
}

TEST(StreamRecord, ReleaseCodeComesFromTheContext)
{
    // Declared ahead of the stream and so destroyed after it, which keeps the context pointer
    // valid while the stream is released.
    DB_CONTEXT ctx{};
    ctx.release = 10;
    Stream s = make_stream(&ctx);
    EXPECT_EQ(s->dbms_release, 10);
    EXPECT_EQ(s->context, &ctx);
}

TEST(StreamRecord, CloseKeepsTheFiltersUnlessAskedAndResetsTheQueryKind)
{
    // The array lives on the test's stack. The stream does not own it: a close may forget the
    // pointer but must not free it.
    VX_FILTER filters[2]{};
    Stream s = make_stream();
    s->num_filters = 2;
    s->filters = filters;
    s->query_kind = 3;
    s->operation_mode = 2;
    s->shape_column = 4;
    s->envelope_filter = 1;
    // With both flags 0 the filters survive, while the state of the last query goes back to its
    // starting values: kind 5, mode 0, shape column -1.
    EXPECT_EQ(DB_stream_close(s.get(), 0, 0), 0);
    EXPECT_EQ(s->num_filters, 2);
    EXPECT_EQ(s->filters, filters);
    EXPECT_EQ(s->query_kind, 5);
    EXPECT_EQ(s->operation_mode, 0);
    EXPECT_EQ(s->shape_column, -1);
    EXPECT_EQ(s->envelope_filter, 0);
    EXPECT_EQ(DB_stream_close(s.get(), 1, 1), 0);
    EXPECT_EQ(s->num_filters, 0);
    EXPECT_EQ(s->filters, nullptr);
}

TEST(StreamRecord, AFailedRowLockFlushAtCloseIsTheNextCallsError)
{
    Stream s = make_stream();
    // Sets up by hand what a buffered row lock leaves behind: one row, 7, still waiting to be
    // written. The array is from malloc and is not freed here, since it now belongs to the stream.
    s->row_lock.buffered = 1;
    s->row_lock.pending = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
    s->row_lock.pending[0] = 7;
    s->row_lock.pending_count = 1;
    s->row_lock.pending_capacity = 1;
    EXPECT_EQ(DB_stream_close(s.get(), 0, 0), 0) << "close reports no status";
    const int kept = DB_stream_get_error(s.get())->zyl_error;
    ASSERT_NE(kept, 0) << "the flush without a connection cannot succeed";
    // The statement itself is not the cause: the call hands back the error kept from the close.
    // Doing so clears it, which is why the next line finds 0.
    EXPECT_EQ(DB_stream_prepare_sql(s.get(), "SELECT 1"), kept);
    EXPECT_EQ(db_stream_take_close_error(s.get()), 0) << "reported once";
}

TEST(StreamRecord, AClosedStreamDropsItsRowLockBindingAndKeepsItsFlagsUntilReleased)
{
    Stream s = make_stream();
    int32_t lock_only = 0;
    ASSERT_EQ(DB_stream_set_rowlocking(s.get(), 0x1, &lock_only), 0);
    // These three fields tie the lock to one table. They have to go at any close, unlike the flags
    // set above, which belong to the stream.
    s->row_lock.possible = 1;
    s->row_lock.ready = 1;
    s->row_lock.registration.registration_id = 12;
    EXPECT_EQ(DB_stream_close(s.get(), 0, 0), 0);
    int32_t flags = 0;
    DB_stream_get_rowlocking(s.get(), &flags);
    EXPECT_EQ(flags, 0x1) << "a close that keeps the filters keeps the row-locking flags";
    EXPECT_EQ(s->row_lock.possible, 0);
    EXPECT_EQ(s->row_lock.ready, 0);
    EXPECT_EQ(s->row_lock.registration.registration_id, 0);
    EXPECT_EQ(DB_stream_close(s.get(), 1, 1), 0);
    // The variable still holds 1 from the first call, so the 0 expected next has to be written by
    // this one.
    DB_stream_get_rowlocking(s.get(), &flags);
    EXPECT_EQ(flags, 0);
}

TEST(StreamRecord, OperationModeZeroToThree)
{
    Stream s = make_stream();
    // The order matters: 3 comes last, and the refused modes below must leave exactly that value
    // in place.
    for (int32_t mode : {0, 1, 2, 3}) {
        EXPECT_EQ(DB_stream_set_operation_mode(s.get(), mode), 0);
        EXPECT_EQ(s->operation_mode, mode);
    }
    for (int32_t mode : {-1, 4, 100}) {
        EXPECT_EQ(DB_stream_set_operation_mode(s.get(), mode), VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(s->operation_mode, 3) << "the old mode stays";
    }
}

TEST(StreamRecord, RasterColumnIdAndAccessors)
{
    Stream s = make_stream();
    int32_t id = 0;
    // A null result pointer is refused even though the stream itself is valid.
    EXPECT_EQ(DB_stream_get_rastercolumn_id(s.get(), nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_set_rastercolumn_id(s.get(), 42), 0);
    EXPECT_EQ(DB_stream_get_rastercolumn_id(s.get(), &id), 0);
    EXPECT_EQ(id, 42);

    LAYER layer{};
    char where[] = "objectid = 3";
    s->layer = &layer;
    // A heap copy, because the stream takes this text over; the local array could not be freed.
    s->where_text = strdup(where);
    s->no_autolock = 1;
    s->feature_write.capacity = 250;
    std::snprintf(s->row_lock.registration.rowid_column,
                  sizeof s->row_lock.registration.rowid_column, "OBJECTID");
    s->error.zyl_error = -51;
    EXPECT_EQ(DB_stream_get_layer(s.get()), &layer);
    EXPECT_STREQ(DB_stream_get_update_where(s.get()), where);
    EXPECT_STREQ(DB_stream_get_user_name(s.get()), "BOB");
    EXPECT_EQ(DB_stream_get_no_area_autolock(s.get()), 1);
    EXPECT_EQ(DB_stream_get_feature_array_rows(s.get()), 250);
    EXPECT_STREQ(DB_stream_get_row_lock_registration(s.get())->rowid_column, "OBJECTID");
    EXPECT_EQ(DB_stream_get_error(s.get())->zyl_error, -51);
    // The accessor answers null for a null stream instead of reading through it.
    EXPECT_EQ(DB_stream_get_layer(nullptr), nullptr);
    EXPECT_EQ(DB_initialize_new_thread(), 0);
}

// Stands in for the server's id allocator. The result mixes all three arguments, so a wrong or
// exchanged one changes the number: base 5000, layer 3 and count 1 give 5000 + 300 + 1 = 5301.
int32_t fid_range(void* server, int32_t layer_id, int32_t count)
{
    return *static_cast<int32_t*>(server) + layer_id * 100 + count;
}

TEST(StreamRecord, NextFidThroughTheConnectionsCallback)
{
    DB_CONTEXT ctx{};
    int32_t base = 5000;
    Stream s = make_stream(&ctx);
    LAYER layer{};
    layer.layer_id = 3;
    s->layer = &layer;
    EXPECT_EQ(db_stream_get_next_fid(s.get(), 1), -1) << "no callback";
    // The connection is handed to the callback as its first argument, here the address of base.
    ctx.callbacks.server_connection = &base;
    ctx.callbacks.layer_get_fid_range = fid_range;
    EXPECT_EQ(db_stream_get_next_fid(s.get(), 1), 5301);
}

TEST(StreamRecord, QueryInfoCopyUpperCasesTheByClauseAndKeepsTheHints)
{
    Stream s = make_stream();
    EXPECT_EQ(db_stream_copy_queryinfo(s.get(), nullptr), VX_QUERYINFO_NOT_INIT);
    // The caller's texts are local arrays, separate from the stream's copy, so the test can
    // compare both the contents and the addresses.
    char table[] = "bob.roads";
    char* tables[] = {table};
    char where[] = "a = 1";
    VX_SQL_CONSTRUCT construct{1, tables, where};
    char column[] = "name";
    char* columns[] = {column};
    char by[] = "order by name";
    char hint[] = "/*+ fast */";
    char* hints[] = {hint};
    char empty[] = "";
    VX_QUERYINFO q{};
    q.num_columns = 1;
    q.columns = columns;
    q.construct = &construct;
    q.by_clause = by;
    q.num_hints = 1;
    q.hints = hints;
    q.logfile = empty;
    ASSERT_EQ(db_stream_copy_queryinfo(s.get(), &q), 0);
    ASSERT_NE(s->query_info, nullptr);
    // The whole clause is raised, column name included, while the hint below keeps its lower case.
    EXPECT_STREQ(s->query_info->by_clause, "ORDER BY NAME");
    EXPECT_STREQ(by, "order by name") << "the caller's record is not changed";
    ASSERT_EQ(s->query_info->num_hints, 1);
    EXPECT_STREQ(s->query_info->hints[0], hint);
    EXPECT_EQ(s->query_info->logfile, nullptr) << "an empty text becomes null";
    // The table list and the where clause of the construct land in the stream itself, not in its
    // query_info.
    EXPECT_EQ(s->num_tables, 1);
    EXPECT_STREQ(s->tables[0], "bob.roads");
    EXPECT_STREQ(s->query_where, "a = 1");
    EXPECT_NE(s->tables[0], table);
    // The copied query goes at any close, even with both flags 0, where filters would stay.
    DB_stream_close(s.get(), 0, 0);
    EXPECT_EQ(s->query_info, nullptr);
    EXPECT_EQ(s->tables, nullptr);
}

TEST(StreamRecord, QueryKindFollowsTheStreamsState)
{
    // Bits of the layer's eflags; the cases combine them, as in kPoint | kSql.
    constexpr uint32_t kLine = 0x4, kPoint = 0x2, kSql = 0x4000000, kNormalized = 0x800000;
    // Pattern of the table: a where clause raises the envelope kinds by one, 3 to 4 and 6 to 7. A
    // point layer stored as SQL gets the line layer's kinds 3 and 4, a normalized layer gets 5,
    // and so does a stream without a layer. A feature scan turns the plain shape read from 2 into
    // 5.
    const struct {
        const char* what;
        uint32_t eflags;
        bool layer, envelope, shape, scan;
        int32_t attribute_query, storage_kind, kind;
    } cases[] = {
        {"no layer, no filter", 0, false, false, false, false, 0, 0, 5},
        {"shape selected, no envelope", kLine, true, false, true, false, 0, 0, 2},
        {"shape by external storage", kLine, true, false, true, false, 0, 0x8000000, 5},
        {"feature scan", kLine, true, false, true, true, 0, 0, 5},
        {"envelope, point layer", kPoint, true, true, true, false, 0, 0, 6},
        {"envelope, point layer, where clause", kPoint, true, true, true, false, 1, 0, 7},
        {"envelope, line layer", kLine, true, true, true, false, 0, 0, 3},
        {"envelope, line layer, where clause", kLine, true, true, true, false, 1, 0, 4},
        {"envelope, SQL point layer", kPoint | kSql, true, true, true, false, 0, 0, 3},
        {"envelope, SQL point layer, where", kPoint | kSql, true, true, true, false, 1, 0, 4},
        {"envelope, normalized line layer", kLine | kNormalized, true, true, true, false, 1, 0, 5},
        /* a normalized layer's shapes are assembled from its rows, never read as index points
         * or joined feature columns */
        {"envelope, normalized point layer", kPoint | kNormalized, true, true, true, false, 0, 0, 5},
        {"normalized shape, no envelope", kLine | kNormalized, true, false, true, false, 0, 0, 5},
    };
    for (const auto& c : cases) {
        Stream s = make_stream();
        LAYER layer{};
        layer.eflags = c.eflags;
        s->layer = c.layer ? &layer : nullptr;
        s->envelope_filter = c.envelope;
        s->shape_selected = c.shape;
        s->feature_scan = c.scan;
        s->attribute_query = c.attribute_query;
        s->storage_kind = c.storage_kind;
        EXPECT_EQ(db_stream_select_query_kind(s.get()), c.kind) << c.what;
        // The choice is both returned and stored in the stream, and the two must agree.
        EXPECT_EQ(s->query_kind, c.kind) << c.what;
        // The layer is declared after the stream and so destroyed first; clearing the pointer
        // keeps the stream's release away from a record that has ended.
        s->layer = nullptr;
    }
    /* a window query of a binary layer that reads columns beside its shape reads them in its
     * search statement (kind 4): the kind itself says so, whoever asks for it */
    const struct {
        int32_t storage_kind;
        uint32_t eflags;
        // The count includes the shape column: 2 means the shape and one more, 1 the shape alone.
        int16_t columns;
        int32_t kind, attribute_query;
    } beside[] = {
        {DB_STORAGE_LONG_RAW, kLine, 2, 4, 1}, {DB_STORAGE_LOB, kLine, 2, 4, 1},
        {DB_STORAGE_LONG_RAW, kLine, 1, 3, 0}, {DB_STORAGE_SQL, kLine | kSql, 2, 4, 1},
        {DB_STORAGE_SQL, kLine | kSql, 1, 3, 0},
    };
    // Here attribute_query is not given but expected. With two columns the selection must set it
    // to 1 itself and choose kind 4; with one it stays 0 and the kind is 3. The storage kind makes
    // no difference to this.
    for (const auto& c : beside) {
        Stream s = make_stream();
        LAYER layer{};
        layer.eflags = c.eflags;
        s->layer = &layer;
        s->envelope_filter = 1;
        s->shape_selected = 1;
        s->num_columns = c.columns;
        s->storage_kind = c.storage_kind;
        EXPECT_EQ(db_stream_select_query_kind(s.get()), c.kind) << c.storage_kind << " " << c.columns;
        EXPECT_EQ(s->attribute_query, c.attribute_query) << c.storage_kind << " " << c.columns;
        s->layer = nullptr;
    }
}

} // namespace
