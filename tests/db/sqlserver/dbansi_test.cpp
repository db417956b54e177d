/*
 * tests/db/sqlserver/dbansi_test.cpp
 *    Parts of the cursor module that need no database.
 *
 *    memstream:  reads, writes, positions and reference counts of DbMemStream
 *    conversion: the numbered conversion buffers of a connection
 *    types:      the API description of OLE DB and PostgreSQL column types
 *    cursor:     an empty cursor's operations and argument checks
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/codepage.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// One position serves every read, while Write appends at the end and leaves that position alone.
// Ten bytes are read as 4, 4 and 2, so the next read after an append starts at the first new byte.
TEST(MemStream, ReadsInPiecesAndAppends)
{
    // Must come from new, because the stream deletes itself when the last Release brings its count
    // to 0; the test therefore has no delete of its own.
    auto* s = new DbMemStream();
    uint32_t n = 99;
    EXPECT_EQ(s->Write("0123456789", 10, &n), DbMemStream::kOk);
    EXPECT_EQ(n, 10u);
    char buf[16];
    EXPECT_EQ(s->Read(buf, 4, &n), DbMemStream::kOk);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(s->Read(buf, 4, &n), DbMemStream::kOk);
    // Eight of the ten bytes are gone, so asking for 4 yields 2. A short read is reported as
    // kFalse, and n tells how many bytes of buf are valid.
    EXPECT_EQ(s->Read(buf, 4, &n), DbMemStream::kFalse);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(s->Read(buf, 4, &n), DbMemStream::kFalse);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s->Write("x", 0, &n), DbMemStream::kOk);
    EXPECT_EQ(s->GetSize(), 10);
    EXPECT_EQ(s->Write("abcde", 5, &n), DbMemStream::kOk);
    EXPECT_EQ(s->GetSize(), 15);
    EXPECT_EQ(s->Read(buf, 16, &n), DbMemStream::kFalse); /* position stayed at 10 */
    EXPECT_EQ(std::string(buf, n), "abcde");
    // The read position is at the end by now, yet the whole content is compared.
    EXPECT_EQ(s->Equals("0123456789abcde"), 1);
    EXPECT_EQ(s->Equals("0123456789abcdX"), 0);
    EXPECT_EQ(s->Read(nullptr, 1, &n), DbMemStream::kInvalidPointer);
    EXPECT_EQ(s->Write(nullptr, 1, &n), DbMemStream::kInvalidPointer);
    // Positions count from 0, so position 3 is the character '3' and two bytes give "34".
    EXPECT_EQ(s->SetPosition(3), 1);
    EXPECT_EQ(s->Read(buf, 2, &n), DbMemStream::kOk);
    EXPECT_EQ(std::string(buf, 2), "34");
    EXPECT_EQ(s->Clear(), 1);
    EXPECT_EQ(s->GetSize(), 0);
    // A new stream already holds one reference, hence 2 here and two Release calls to reach 0.
    EXPECT_EQ(s->AddRef(), 2);
    EXPECT_EQ(s->Release(), 1);
    EXPECT_EQ(s->Release(), 0); /* deleted itself */
}

/* A conversion that upper-cases ASCII letters, to see that a conversion ran. */
int32_t upper_converter(char* text, int32_t size, const int32_t*)
{
    // Stops at the terminator or at size, whichever comes first, and changes bytes in place, so
    // the text keeps its length.
    for (int32_t i = 0; i < size && text[i] != '\0'; ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = static_cast<char>(text[i] - 'a' + 'A');
    return 0;
}

// Both directions use the same upper-casing converter, so upper-case output proves that a
// conversion ran. The zeroed context starts with no slots, and the first conversion creates them.
class ConversionBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_.convert = 1;
        handle_.native.kind = CODEPAGE_SINGLE_BYTE;
        handle_.tonative = upper_converter;
        handle_.tocpg = upper_converter;
        ctx_.callbacks.codepage = &handle_;
    }
    // The context owns the converted strings, so pointers returned by db_tonative_copy must not be
    // used after this. It also runs when a test made no slots.
    void TearDown() override { db_free_conversion_buffers(&ctx_); }
    CODEPAGE_HANDLE handle_{};
    DB_CONTEXT ctx_{};
};

TEST_F(ConversionBuffers, WithoutConversionTheStringItselfAndNoSlots)
{
    ctx_.callbacks.codepage = nullptr;
    const char* s = "abc";
    // Compares addresses, not text: without a code page, or with convert at 0 as below, the caller
    // gets its own pointer back instead of a copy.
    EXPECT_EQ(db_tonative_copy(&ctx_, s, 1), s);
    EXPECT_EQ(ctx_.conversion_slots, 0);
    handle_.convert = 0;
    ctx_.callbacks.codepage = &handle_;
    EXPECT_EQ(db_tonative_copy(&ctx_, s, 1), s);
    EXPECT_EQ(ctx_.conversion_slots, 0);
}

TEST_F(ConversionBuffers, FirstConversionMakesTenSlotsAndOnlyTheNeededOneGrows)
{
    EXPECT_STREQ(db_tonative_copy(&ctx_, "abc", 1), "ABC");
    // The loop below reads ten entries of conversion_sizes, so the test must stop here if fewer
    // were made.
    ASSERT_EQ(ctx_.conversion_slots, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ctx_.conversion_sizes[i], 1024);
    const std::string big(3000, 'q');
    db_tonative_copy(&ctx_, big.c_str(), 2);
    // Slot numbers start at 1 but the array at 0, so slot 2 is entry 1. Its size is 3000
    // characters plus the terminator.
    EXPECT_EQ(ctx_.conversion_sizes[1], 3001);
    EXPECT_EQ(ctx_.conversion_sizes[0], 1024);
    EXPECT_EQ(ctx_.conversion_sizes[2], 1024);
}

TEST_F(ConversionBuffers, SlotsKeepTheirStringsUntilReused)
{
    const char* one = db_tonative_copy(&ctx_, "first", 1);
    const char* two = db_tonative_copy(&ctx_, "second", 2);
    // Reusing slot 1 overwrites the text that one points to. "third" fits in the existing 1024
    // bytes, so the buffer stays where it is and the old pointer now shows "THIRD".
    db_tonative_copy(&ctx_, "third", 1);
    EXPECT_STREQ(two, "SECOND");
    EXPECT_STREQ(one, "THIRD");
    // A number beyond the first ten extends the table just far enough, from 10 to 11 slots.
    db_tonative_copy(&ctx_, "eleven", 11);
    EXPECT_EQ(ctx_.conversion_slots, 11);
    // A writable array, since the conversion happens in place and a string literal must not be
    // modified.
    char back[] = "low";
    EXPECT_EQ(db_tocpg_inplace(&ctx_, back), 0);
    EXPECT_STREQ(back, "LOW");
}

TEST_F(ConversionBuffers, LargeFirstConversionSizesAllNewSlots)
{
    // 2001 bytes exceed the usual 1024 and no slots exist yet, so all ten start at the larger
    // size, although only slot 3 was asked for.
    const std::string big(2000, 'a');
    db_tonative_copy(&ctx_, big.c_str(), 3);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ctx_.conversion_sizes[i], 2001);
}

// The first five fields are the column description passed in; the last four are the expected
// results. width counts bytes including a string's terminator, so a 40-character string needs 41;
// -1 marks long data without a fixed width.
struct TypeCase {
    uint16_t type;
    int32_t size;
    uint8_t precision;
    uint8_t scale;
    uint32_t flags;
    int32_t zyl_type;
    int32_t def_size;
    int32_t width;
    int32_t bind;
};

TEST(ColumnTypes, OleDbDescriptionsMapToApiTypes)
{
    // For NUMERIC, scale and precision choose the type. With scale 0, 4 digits give a smallint, 9
    // an integer and 10 a double; with scale 2, 6 digits fit a float and 7 need a double. A GUID
    // becomes text: 36 characters plus two braces make 38, and the terminator 39.
    const TypeCase cases[] = {
        {DBTYPE_NUMERIC, 0, 4, 0, 0, VX_SMALLINT_TYPE, 4, 2, DBTYPE_I2},
        {DBTYPE_NUMERIC, 0, 9, 0, 0, VX_INTEGER_TYPE, 9, 4, DBTYPE_I4},
        {DBTYPE_NUMERIC, 0, 10, 0, 0, VX_DOUBLE_TYPE, 10, 8, DBTYPE_R8},
        {DBTYPE_NUMERIC, 0, 6, 2, 0, VX_FLOAT_TYPE, 6, 4, DBTYPE_R4},
        {DBTYPE_NUMERIC, 0, 7, 2, 0, VX_DOUBLE_TYPE, 7, 8, DBTYPE_R8},
        {DBTYPE_STR, 40, 0, 0, 0, VX_STRING_TYPE, 40, 41, DBTYPE_STR},
        {DBTYPE_STR, -1, 0, 0, DBCOLUMNFLAGS_ISLONG, VX_BLOB_TYPE, -1, -1, DBTYPE_BYTES},
        {DBTYPE_GUID, 16, 0, 0, 0, VX_STRING_TYPE, 38, 39, DBTYPE_STR},
        {DBTYPE_BOOL, 0, 1, 0, 0, VX_SMALLINT_TYPE, 1, 2, DBTYPE_BOOL},
        {DBTYPE_DBTIMESTAMP, 0, 0, 0, 0, VX_DATE_TYPE, 0, 16, DBTYPE_DBTIMESTAMP},
        {DBTYPE_BYTES, -1, 0, 0, DBCOLUMNFLAGS_ISLONG, VX_BLOB_TYPE, -1, -1, DBTYPE_BYTES},
        {DBTYPE_BYTES, 20, 0, 0, 0, VX_BLOB_TYPE, 20, 20, DBTYPE_BYTES},
    };
    for (const auto& c : cases) {
        VX_COLUMN_DEF def;
        int32_t width = 0, bind = 0;
        // def is uninitialised, so its fields may be read only after the call returned 0.
        ASSERT_EQ(db_map_dbms_to_zyl_type("c", c.type, c.size, c.precision, c.scale, c.flags,
                                          &def, &width, &bind),
                  0)
            << c.type;
        // The cast prints precision as a number; a uint8_t would be streamed as a character. It
        // tells the NUMERIC rows apart, which share one type.
        EXPECT_EQ(def.zyl_type, c.zyl_type) << c.type << " p" << int(c.precision);
        EXPECT_EQ(def.size, c.def_size) << c.type;
        EXPECT_EQ(width, c.width) << c.type;
        EXPECT_EQ(bind, c.bind) << c.type;
    }
    VX_COLUMN_DEF def;
    int32_t width = 0, bind = 0;
    // A 40-character name is cut to 31 characters and still counts as success.
    EXPECT_EQ(db_map_dbms_to_zyl_type(std::string(40, 'n').c_str(), DBTYPE_I4, 0, 10, 0, 0, &def,
                                      &width, &bind),
              0);
    EXPECT_EQ(std::strlen(def.column_name), 31u);
    EXPECT_EQ(db_map_dbms_to_zyl_type("c", 999, 0, 0, 0, 0, &def, &width, &bind),
              VX_ATTR_CONVERSION_ERROR);
}

TEST(ColumnTypes, PostgresTypesDescribeAsOleDb)
{
    uint16_t t = 0;
    int32_t size = 0;
    uint8_t p = 0, s = 0;
    uint32_t flags = 0;
    // PostgreSQL's type modifier for varchar includes 4 extra bytes, so 44 describes 40
    // characters.
    ASSERT_TRUE(db_map_pg_type(kOidVarchar, 40 + 4, &t, &size, &p, &s, &flags));
    EXPECT_EQ(t, DBTYPE_STR);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(flags & DBCOLUMNFLAGS_ISLONG, 0u);
    ASSERT_TRUE(db_map_pg_type(kOidText, -1, &t, &size, &p, &s, &flags));
    EXPECT_NE(flags & DBCOLUMNFLAGS_ISLONG, 0u);
    // The numeric modifier holds precision in the upper 16 bits and scale in the lower, plus 4: (6
    // << 16 | 2) + 4 is 393222, which must decode to 6 and 2.
    ASSERT_TRUE(db_map_pg_type(kOidNumeric, ((6 << 16) | 2) + 4, &t, &size, &p, &s, &flags));
    EXPECT_EQ(p, 6);
    EXPECT_EQ(s, 2);
    // The largest 64-bit integer, 9223372036854775807, has 19 digits, hence a NUMERIC of precision
    // 19.
    ASSERT_TRUE(db_map_pg_type(kOidInt8, -1, &t, &size, &p, &s, &flags));
    EXPECT_EQ(t, DBTYPE_NUMERIC);
    EXPECT_EQ(p, 19);
    EXPECT_FALSE(db_map_pg_type(1186 /* interval */, -1, &t, &size, &p, &s, &flags));
}

TEST(CursorWithoutDatabase, EmptyCursorDoesNothing)
{
    DbCursor c;
    EXPECT_EQ(c.m_ExecuteOne(), 0); /* no command: nothing to execute */
    EXPECT_EQ(c.m_Fetch(), VX_STREAM_FINISHED);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* types = nullptr;
    EXPECT_EQ(c.m_GetColumnInfo(&n, &defs, &sizes, &types), VX_NOT_A_SELECT);
    // 7 is a marker: the failed read is reported through ind alone, and v must keep its value.
    int32_t ind = 0, v = 7;
    c.m_GetInt(1, &ind, &v);
    EXPECT_EQ(ind, DBSTATUS_E_CANTCONVERTVALUE);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(c.m_SetInt(1, 0, 5), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(c.m_Open(nullptr, nullptr, 0), VX_INVALID_POINTER);
    EXPECT_EQ(c.m_UpdateRow(), 0);
    EXPECT_EQ(c.m_CommitUpdates(), 0);
    EXPECT_EQ(c.m_Close(), 0);
}

TEST(CursorWithoutDatabase, DeclaredTypesAreChecked)
{
    // A zeroed context has no connection, so these refusals must come from the argument checks
    // alone. The same cursor is used again after each refusal.
    DB_CONTEXT ctx{};
    DbCursor c;
    const DB_PARAM_TYPE bad[] = {{2, 0}, {8, 0}};
    EXPECT_EQ(c.m_ParseWithParams(&ctx, nullptr, "SELECT ?", 2, bad, 1), VX_INVALID_PARAM_VALUE);
    const DB_PARAM_TYPE zero[] = {{0, 0}};
    EXPECT_EQ(c.m_ParseWithParams(&ctx, nullptr, "SELECT ?", 1, zero, 1), VX_INVALID_PARAM_VALUE);
    // The type list is null here too, but the negative count decides the result; with a count of 1
    // below, the null list gives VX_INVALID_POINTER instead.
    EXPECT_EQ(c.m_ParseWithParams(&ctx, nullptr, "SELECT 1", -1, nullptr, 1),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(c.m_ParseWithParams(&ctx, nullptr, "SELECT ?", 1, nullptr, 1), VX_INVALID_POINTER);
}

}  // namespace
