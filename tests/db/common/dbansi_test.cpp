/*
 * tests/db/common/dbansi_test.cpp
 *    The shared cursor against the calls a library supplies, with no server: this file is the
 *    library (its own DB_CONTEXT, which the archive never reads), and the tests check that the
 *    cursor takes and gives back its sessions, keeps the context's list of cursors and records
 *    its failures only through those calls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "db/common/dbansi.h"
#include "vx_codes.h"

/* The test library's context: what its calls were asked. */
struct DB_CONTEXT {
    int take_code = 0; /* what db_cursor_take_session answers */
    // The kind reported back to the cursor, which may differ from the one it asked for. It is
    // written even when the take fails.
    int32_t served = DB_CURSOR_DEFAULT_SERVER;
    DbPqSession session; /* never connected: the tests send nothing */
    int takes = 0;
    int gives = 0;
    bool gave_reads_only = false;
    // Addresses only: the context does not own its cursors, and each test declares them itself.
    std::set<DbCursor*> cursors;
    std::string recorded; /* the last DB_DBMS_ERROR text recorded */
    // Stays null until a failure is recorded with a stream.
    DB_STREAM* recorded_on = nullptr;
    DbKeptDescriptions kept;
};

// Only its address matters, to tell which stream a failure was recorded on.
struct DB_STREAM {
    int unused = 0;
};

// Counts the request before deciding, so failed takes show in the count too. A failure is recorded
// before its code is returned, and the holder is then left as the cursor passed it.
int db_cursor_take_session(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t kind, int32_t* served,
                           DbRowsetProperties* props, DB_SESSION** holder)
{
    (void)kind;
    ++ctx->takes;
    *served = ctx->served;
    if (ctx->take_code != 0) {
        DB_DBMS_ERROR rec{};
        rec.native = 1;
        std::snprintf(rec.text, sizeof rec.text, "08003: no session");
        db_set_dbms_error(ctx, stream, rec);
        return ctx->take_code;
    }
    *holder = static_cast<DB_SESSION*>(std::calloc(1, sizeof(DB_SESSION)));
    (*holder)->session = &ctx->session;
    // Shows that the library can set rowset properties of the cursor while handing out the
    // session.
    props->commit_preserve = true;
    return 0;
}

// Frees only the holder made by the take. The session inside it is a member of the context and
// lives on for the next take.
int db_cursor_give_session(DB_CONTEXT* ctx, DB_STREAM*, DB_SESSION** holder, bool reads_only)
{
    ++ctx->gives;
    ctx->gave_reads_only = reads_only;
    std::free(*holder);
    *holder = nullptr;
    return 0;
}

// "here" is the one database this library knows. A missing session gives the same code as an
// unknown name.
int db_cursor_use_database(DB_CONTEXT*, DbPqSession* session, const char* name)
{
    return session != nullptr && std::strcmp(name, "here") == 0 ? 0 : VX_INVALID_DATABASE;
}

void db_set_dbms_error(DB_CONTEXT* ctx, DB_STREAM* stream, const DB_DBMS_ERROR& rec)
{
    ctx->recorded = rec.text;
    ctx->recorded_on = stream;
}

int db_describe_select(DB_CONTEXT*, DB_STREAM*, const PGresult*, int16_t*, VX_COLUMN_DEF**,
                       int32_t**, int32_t**)
{
    return VX_NOT_A_SELECT; /* the tests describe nothing */
}

const CODEPAGE_HANDLE* db_ctx_codepage(DB_CONTEXT*)
{
    return nullptr;
}

const char* db_tonative_copy(DB_CONTEXT*, const char* string, int32_t)
{
    return string;
}

int db_tocpg_inplace(DB_CONTEXT*, char*)
{
    return 0;
}

void db_forget_kept_statements(DB_CONTEXT*) {}

DbKeptDescriptions* db_ctx_kept_descriptions(DB_CONTEXT* ctx)
{
    // The cursor gets the address of a member, so the context has to outlive any use of it.
    return &ctx->kept;
}

// A set keeps a cursor added twice as one entry, and removing one that is not in it does nothing,
// so the tests see membership and not the number of calls.
void db_ctx_add_cursor(DB_CONTEXT* ctx, DbCursor* cursor)
{
    ctx->cursors.insert(cursor);
}

void db_ctx_remove_cursor(DB_CONTEXT* ctx, DbCursor* cursor)
{
    ctx->cursors.erase(cursor);
}

namespace {

TEST(SharedCursor, TakesItsSessionFromTheLibraryAndGivesItBackAtItsClose)
{
    // Declared outside the block so that it outlives the cursor, which still has to leave the
    // context's list when it is destroyed.
    DB_CONTEXT ctx;
    ctx.served = DB_CURSOR_POOLED;
    {
        DbCursor c;
        // Asks for the default kind while the context serves the pooled one, so the kind checked
        // below can only come from the library's answer.
        ASSERT_EQ(c.m_Open(&ctx, nullptr, DB_CURSOR_DEFAULT), 0);
        EXPECT_EQ(ctx.takes, 1);
        EXPECT_EQ(c.kind(), DB_CURSOR_POOLED) << "the kind the library served it as";
        ASSERT_NE(c.holder(), nullptr);
        EXPECT_EQ(c.holder()->session, &ctx.session);
        EXPECT_EQ(ctx.cursors.count(&c), 1u) << "attached to its context";
        EXPECT_EQ(c.m_UseDatabase("here"), 0) << "asked of the library with its session";
        EXPECT_EQ(c.m_UseDatabase("elsewhere"), VX_INVALID_DATABASE);
        EXPECT_EQ(c.m_Close(), 0);
        EXPECT_EQ(ctx.gives, 1);
        EXPECT_TRUE(ctx.gave_reads_only) << "nothing ran that may have written";
        EXPECT_EQ(c.holder(), nullptr);
        // Closing again succeeds without a second give, which would otherwise raise the count to
        // 2.
        EXPECT_EQ(c.m_Close(), 0);
        EXPECT_EQ(ctx.gives, 1) << "given back once";
    }
    EXPECT_TRUE(ctx.cursors.empty()) << "the cursor leaves its context's list when it goes";
}

TEST(SharedCursor, AFailedTakeIsTheOpensAnswerAndRecordedWhereTheLibraryRecordsIt)
{
    DB_CONTEXT ctx;
    ctx.take_code = VX_DBMS_ERROR;
    DB_STREAM stream;
    // Declared after the context and the stream, so it is destroyed first, while both still exist.
    DbCursor c;
    EXPECT_EQ(c.m_Open(&ctx, &stream, DB_CURSOR_DEFAULT_SERVER), VX_DBMS_ERROR);
    EXPECT_EQ(c.holder(), nullptr);
    EXPECT_EQ(ctx.recorded, "08003: no session");
    EXPECT_EQ(ctx.recorded_on, &stream);
    EXPECT_EQ(c.m_Close(), 0);
    EXPECT_EQ(ctx.gives, 0) << "nothing taken, nothing given back";
    // The null has to be caught before the library is asked, since the take counts itself in the
    // context at once.
    EXPECT_EQ(c.m_Open(nullptr, nullptr, 0), VX_INVALID_POINTER);
}

TEST(SharedCursor, ACursorMovesToTheContextItIsNextOpenedOn)
{
    DB_CONTEXT first;
    DB_CONTEXT second;
    DbCursor c;
    ASSERT_EQ(c.m_Open(&first, nullptr, 0), 0);
    // Opened again with no close between: the open itself must return the first session and change
    // lists before it takes the second.
    ASSERT_EQ(c.m_Open(&second, nullptr, 0), 0);
    EXPECT_TRUE(first.cursors.empty());
    EXPECT_EQ(second.cursors.count(&c), 1u);
    EXPECT_EQ(first.gives, 1) << "the first context's session went back to it";
    // Detaching drops the holder without calling the library, as the context may be on its way
    // out. The close that follows finds nothing to return.
    c.detach(); /* as the second context's close does */
    EXPECT_EQ(c.holder(), nullptr);
    second.cursors.clear();
    EXPECT_EQ(c.m_Close(), 0);
    EXPECT_EQ(second.gives, 0) << "a detached cursor gives nothing back";
}

TEST(SharedCursor, PropertySetsSetWhatTheCursorKnowsAndIgnoreTheRest)
{
    const DBPROP props[] = {{DBPROP_IRowsetChange, DBPROPOPTIONS_REQUIRED, 1},
                            {DBPROP_BOOKMARKS, DBPROPOPTIONS_OPTIONAL, 1},
                            {DBPROP_IRowsetUpdate, DBPROPOPTIONS_REQUIRED, 1},
                            {DBPROP_COMMITPRESERVE, DBPROPOPTIONS_REQUIRED, 0}};
    // The four properties are split over two sets, the second starting at the third entry, so both
    // the sets and their entries must be walked.
    const DBPROPSET sets[] = {{props, 2}, {props + 2, 2}};
    DbRowsetProperties p;
    // Set beforehand, so that the false expected below can only come from the property with value
    // 0.
    p.commit_preserve = true;
    db_apply_property_sets(&p, 2, sets);
    EXPECT_TRUE(p.row_change);
    EXPECT_TRUE(p.row_update);
    EXPECT_FALSE(p.commit_preserve);
}

TEST(SharedCursor, TheOutOfMemoryTextIsKnownByItsText)
{
    EXPECT_TRUE(db_is_out_of_memory(kDbOutOfMemory));
    // The copy has another address, so comparing pointers would fail here. The name of the code is
    // not the text, and null is answered with false.
    const std::string copy = kDbOutOfMemory;
    EXPECT_TRUE(db_is_out_of_memory(copy.c_str()));
    EXPECT_FALSE(db_is_out_of_memory("VX_OUT_OF_MEMORY"));
    EXPECT_FALSE(db_is_out_of_memory(nullptr));
}

} // namespace
