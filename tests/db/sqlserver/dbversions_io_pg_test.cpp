/*
 * tests/db/sqlserver/dbversions_io_pg_test.cpp
 *    Versions read by owner and name, on an instance in the schema rdp_ver with its DEFAULT
 *    version and a version "Edits" of ZYLTEST whose parent is DEFAULT.
 *
 *    found:    every field, NULL texts empty, the creation time read as UTC
 *    owner:    upper-cased before the look-up; the version name keeps its case
 *    missing:  -126, also for values longer than any stored one; -65 for null arguments
 *    states:   a state with its ancestors ascending (the base state with none), -172 for a
 *              missing one; the changed registrations of a state set in a bit set, ids beyond
 *              the set's size left out
 *
 *    Writes, on an instance in the schema zylt_vwrite:
 *    names:    the direct insert's two-character suffixes up to the 257th attempt (-177); V and
 *              V1 through the procedure
 *    moves:    change of state 0, -174 (moved meanwhile), -126 (gone)
 *    deletes:  -285 with children, -25 for DEFAULT; renames -177, -126, -25, -171, the children
 *              follow; an update of an unknown version answers 0
 *    reads:    by id, the scan's protocol
 *    input:    an owner or name longer than any version: -126 with nothing sent
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbversions_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dbversions_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

// Exercises reading and writing of versions, and reading of states, against real instances in two
// schemas. The read tests share rows that are inserted once for the suite and leave them
// unchanged, while the write tests clear the versions table down to DEFAULT before each test.
// Writes go through the context under test and are checked with SQL on a separate admin
// connection, so a result counts only once that connection can see it. Several tests run their
// calls inside an array initialiser and compare the codes afterwards, which makes the order of the
// entries part of the test.
const char* const kSchema = "rdp_ver";

class VersionsPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        // Creating the instance also supplies the DEFAULT version and the base state 0 that the
        // tests rely on; only the additional rows are inserted below.
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(),
             "INSERT INTO rdp_ver.zyl_versions VALUES ('Edits', 'ZYLTEST', 5, 2, 3, NULL, "
             "'DEFAULT', 'RDP_VER', 1, '2026-01-02 03:04:05')");
        /* states 0 - 1 - 7 (7 open); 7 changed registrations 3 and 40 */
        exec(c.get(),
             "INSERT INTO rdp_ver.zyl_states VALUES (1, 'ZYLTEST', now(), now(), 0), "
             "(7, 'ZYLTEST', now(), NULL, 1);"
             "INSERT INTO rdp_ver.zyl_state_lineages VALUES (1, 0), (1, 1), (7, 0), (7, 1), "
             "(7, 7);"
             /* the reads need no registrations behind the ids */
             "ALTER TABLE rdp_ver.zyl_mvtables_modified DROP CONSTRAINT mvtables_modified_fk2;"
             "INSERT INTO rdp_ver.zyl_mvtables_modified VALUES (7, 3), (7, 40), (1, 5)");
    }

    static void TearDownTestSuite()
    {
        /* other suites find the instance by its layers table: leave none behind */
        auto c = dbinit_test::connect();
        // CASCADE is needed because the schema still holds the instance's tables.
        exec(c.get(), std::string("DROP SCHEMA ") + kSchema + " CASCADE");
    }

    void SetUp() override
    {
        // A new context for each test keeps an error or cached state from reaching the next one.
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
    }

    dbtest::Context ctx_;
};

TEST_F(VersionsPg, VersionOfAnOwnerAndANameIsRead)
{
    VERSION v;
    // The record is filled with a non-zero pattern so that a field the read leaves untouched shows
    // up. The NULL description, for instance, must be written as an empty text.
    std::memset(&v, 0x5a, sizeof v);
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", "Edits", &v), 0)
        << ctx_->error.err_msg1;
    // The tag is compared with an explicit length of 4, since its last byte is a NUL that a C
    // string comparison would not check.
    EXPECT_EQ(std::string(v.tag, 4), std::string("VeR\0", 4));
    EXPECT_STREQ(v.name, "Edits");
    EXPECT_STREQ(v.owner, "ZYLTEST");
    EXPECT_EQ(v.version_id, 5);
    EXPECT_EQ(v.status, 2u);
    EXPECT_EQ(v.state_id, 3);
    EXPECT_STREQ(v.description, "");
    EXPECT_STREQ(v.parent_name, "DEFAULT");
    EXPECT_STREQ(v.parent_owner, "RDP_VER");
    EXPECT_EQ(v.parent_version_id, 1);
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 mean January 2026. timegm reads the
    // fields as UTC; mktime would shift the expected value by the test machine's time zone.
    struct tm utc {};
    utc.tm_year = 126;
    utc.tm_mon = 0;
    utc.tm_mday = 2;
    utc.tm_hour = 3;
    utc.tm_min = 4;
    utc.tm_sec = 5;
    EXPECT_EQ(v.creation_time, static_cast<uint32_t>(timegm(&utc)));
}

TEST_F(VersionsPg, DefaultVersionHasNoParent)
{
    VERSION v{};
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "RDP_VER", "DEFAULT", &v), 0);
    EXPECT_EQ(v.version_id, 1);
    EXPECT_STREQ(v.description, "Instance default version.");
    // DEFAULT has no parent, which the record shows as empty names and a parent id of 0.
    EXPECT_STREQ(v.parent_name, "");
    EXPECT_STREQ(v.parent_owner, "");
    EXPECT_EQ(v.parent_version_id, 0);
}

TEST_F(VersionsPg, OwnerIsUpperCasedAndTheNameKeepsItsCase)
{
    struct Case {
        const char* owner;
        const char* name;
        int code;
    };
    // Declared before the table because a case keeps its c_str pointer; the string must outlive
    // the loop.
    const std::string long_owner(40, 'Z');
    const Case cases[] = {
        {"zyltest", "Edits", 0},
        {"ZylTest", "Edits", 0},
        {"zyltest", "edits", VX_VERSION_NOT_FOUND},
        {"zyltest", "EDITS", VX_VERSION_NOT_FOUND},
        {"rdp_ver", "DEFAULT", 0},
        {"zyltest", "DEFAULT", VX_VERSION_NOT_FOUND}, /* another owner's version */
        {"zyltest", "No such version", VX_VERSION_NOT_FOUND},
        {"nobody", "Edits", VX_VERSION_NOT_FOUND},
        {"zyltest", "x' OR '1'='1", VX_VERSION_NOT_FOUND}, /* a value, never SQL text */
        {long_owner.c_str(), "Edits", VX_VERSION_NOT_FOUND},
    };
    for (const Case& c : cases) {
        VERSION v{};
        EXPECT_EQ(DB_version_get_by_name(ctx_.get(), c.owner, c.name, &v), c.code)
            << c.owner << "." << c.name;
    }
    // The record carries the owner as stored, in upper case, not the spelling that was passed in.
    VERSION v{};
    ASSERT_EQ(DB_version_get_by_name(ctx_.get(), "zyltest", "Edits", &v), 0);
    EXPECT_STREQ(v.owner, "ZYLTEST");
}

TEST_F(VersionsPg, NullArgumentsAreRefused)
{
    // One argument is null in each call while the others are valid, so every position is checked
    // by itself.
    VERSION v{};
    EXPECT_EQ(DB_version_get_by_name(nullptr, "ZYLTEST", "Edits", &v), VX_INVALID_POINTER);
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), nullptr, "Edits", &v), VX_INVALID_POINTER);
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", nullptr, &v), VX_INVALID_POINTER);
    EXPECT_EQ(DB_version_get_by_name(ctx_.get(), "ZYLTEST", "Edits", nullptr),
              VX_INVALID_POINTER);
}

using dbversions_test::ancestors;

TEST_F(VersionsPg, AStateIsReadWithItsAncestorsAscending)
{
    // The lineage table lists a state among its own rows, (7, 0), (7, 1), (7, 7), but the record
    // holds only the ancestors 0 and 1. A state is open while its closing time is NULL, which is
    // read as 0.
    struct Case {
        int32_t id;
        std::vector<int32_t> ancestors;
        bool open;
    } cases[] = {{7, {0, 1}, true}, {1, {0}, false}, {0, {}, false}};
    for (const Case& c : cases) {
        STATE st{};
        ASSERT_EQ(DB_state_get_by_id(ctx_.get(), c.id, &st), 0) << c.id;
        EXPECT_EQ(std::string(st.tag, 4), std::string("StA\0", 4));
        EXPECT_EQ(st.state_id, c.id);
        EXPECT_EQ(ancestors(st), c.ancestors) << c.id;
        EXPECT_EQ(st.closing_time == 0, c.open) << c.id;
        EXPECT_GT(st.creation_time, 0u);
        // The read allocates the lineage and the caller owns it. For the base state it may be
        // null, which free accepts.
        std::free(st.lineage);
    }
    // No row exists for state 8; the failed read must leave no lineage behind for the caller to
    // free.
    STATE missing{};
    EXPECT_EQ(DB_state_get_by_id(ctx_.get(), 8, &missing), VX_STATE_NOT_FOUND);
    EXPECT_EQ(missing.lineage, nullptr);
}

TEST_F(VersionsPg, TheChangedRegistrationsOfAStateAreSetInABitSet)
{
    // Registration n is kept at bit n - 1, so registration 3 sets bit 2. With 32 bits the highest
    // registration that fits is 32, and 40 is dropped without an error. Registration 5 belongs to
    // state 1 and must not appear either.
    VXS_Bitmap* bits = VXS_Bitmap_Create(32, 0);
    ASSERT_NE(bits, nullptr);
    STATE st{};
    st.state_id = 7;
    EXPECT_EQ(DB_state_get_modified_mvtables(ctx_.get(), &st, bits), 0);
    std::vector<int32_t> set;
    // Each scan resumes one bit after the last hit, and a negative answer ends the loop.
    for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0; i = VXS_Bitmap_Scan(bits, i + 1, 1))
        set.push_back(i);
    EXPECT_EQ(set, std::vector<int32_t>{2}) << "registration 3; 40 lies beyond the set";
    VXS_Bitmap_Destroy(bits);
}

/* ---- writes ---- */

constexpr char kWrites[] = "zylt_vwrite";
const std::string W = kWrites;

// The instance is shared by the write tests, so each one starts from a versions table that holds
// only DEFAULT and may reuse names and ids.
class VersionWritesPg : public dbversions_test::InstanceSuite<kWrites> {
protected:
    void SetUp() override
    {
        open_both();
        exec(admin_.get(), "DELETE FROM " + W + ".zyl_versions WHERE name <> 'DEFAULT'");
    }

    // The state id in the record has two uses: an insert stores it, while a change of state takes
    // it as the state the caller expects to find.
    static VERSION version(const char* name, int32_t id, int32_t state = 0,
                           const char* parent = "")
    {
        return dbversions_test::version_record(name, id, state, parent);
    }

    void insert(const char* name, int32_t id, int32_t state = 0, const char* parent = "")
    {
        VERSION v = version(name, id, state, parent);
        char stored[68] = "";
        // A failed ASSERT returns from this helper only; the calling test runs on with the row
        // absent.
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 0, stored), 0) << name;
    }

    // Reads over the admin connection, which sees a write only after the context's connection has
    // committed it.
    std::string stored(const std::string& sql) { return dbinit_test::value(admin_.get(), sql); }
};

/* The direct insert's suffixes in their order: 01 to 99, 0a to 9f (hex letters last), a0 to
 * ff, 00. */
std::vector<std::string> direct_suffixes()
{
    // Together the groups cover the 256 pairs of hex digits once: 99 of decimal digits, 60 with a
    // letter in second place, 96 that start with a letter, and 00 at the end. The order is what
    // the insert test depends on, not just the set.
    std::vector<std::string> out;
    char s[8];
    for (int n = 1; n <= 99; ++n) {
        std::snprintf(s, sizeof s, "%02d", n);
        out.push_back(s);
    }
    for (int tens = 0; tens <= 9; ++tens)
        for (char letter = 'a'; letter <= 'f'; ++letter)
            out.push_back(std::to_string(tens) + letter);
    for (int n = 0xa0; n <= 0xff; ++n) {
        std::snprintf(s, sizeof s, "%02x", n);
        out.push_back(s);
    }
    out.push_back("00");
    return out;
}

TEST_F(VersionWritesPg, TheDirectInsertTriesTwoCharacterSuffixesUpToTheLastAttempt)
{
    const std::vector<std::string> suffixes = direct_suffixes();
    ASSERT_EQ(suffixes.size(), 256u);
    // The owner is changed to the administrator, whose DEFAULT already exists, so the plain name
    // is taken on the first attempt and a suffix is needed.
    VERSION v = version("DEFAULT", 10);
    std::snprintf(v.owner, sizeof v.owner, "ZYLT_VWRITE"); /* the administrator's DEFAULT */
    char name[68] = "";
    for (const char* expected : {"DEFAULT01", "DEFAULT02"}) {
        // A new id for every insert leaves the name as the only thing that can collide.
        ++v.version_id;
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 1, name), 0);
        EXPECT_STREQ(name, expected);
    }
    /* every name taken, then one free at a time */
    std::string values;
    // Fills in the remaining suffixes with ids from 1000 upwards, clear of the ids counted above.
    // DEFAULT01 and DEFAULT02 are already stored, and ON CONFLICT DO NOTHING skips them.
    for (size_t i = 0; i < suffixes.size(); ++i)
        values.append(i ? "," : "")
            .append("('DEFAULT")
            .append(suffixes[i])
            .append("', 'ZYLT_VWRITE', ")
            .append(std::to_string(1000 + i))
            .append(", 1, 0, now())");
    exec(admin_.get(), "INSERT INTO " + W + ".zyl_versions (name, owner, version_id, status, "
                       "state_id, creation_time) VALUES " + values + " ON CONFLICT DO NOTHING");
    // The gaps lie at the borders of the suffix order, such as 99 to 0a, 0f to 1a, 9f to a0 and ff
    // to 00. Each insert fills the gap it found, so the names are all taken again before the next
    // one is freed.
    for (const char* gap : {"03", "99", "0a", "0f", "1a", "9f", "a0", "ff", "00"}) {
        const std::string expected = std::string("DEFAULT") + gap;
        exec(admin_.get(), "DELETE FROM " + W + ".zyl_versions WHERE name = '" + expected + "'");
        ++v.version_id;
        ASSERT_EQ(DB_versions_def_insert(ctx_.get(), &v, 1, name), 0) << gap;
        EXPECT_EQ(name, expected);
    }
    // The plain name and the 256 suffixes make 257 attempts, and with no gap left the insert gives
    // up.
    ++v.version_id;
    EXPECT_EQ(DB_versions_def_insert(ctx_.get(), &v, 1, name), VX_VERSION_EXISTS)
        << "the 257th attempt finds its name taken too";
}

TEST_F(VersionWritesPg, TheProcedureStoresVThenV1)
{
    // The third argument decides what a taken name means: with 1 the procedure picks another name
    // and reports it, with 0 it refuses. Its suffix is a plain number, V1, unlike the
    // two-character form of the direct insert.
    VERSION v = version("V", 20);
    char name[68] = "";
    ASSERT_EQ(DB_sp_versions_def_insert(ctx_.get(), &v, 1, name), 0) << ctx_->error.err_msg1;
    EXPECT_STREQ(name, "V");
    v.version_id = 21;
    ASSERT_EQ(DB_sp_versions_def_insert(ctx_.get(), &v, 1, name), 0);
    EXPECT_STREQ(name, "V1");
    v.version_id = 22;
    EXPECT_EQ(DB_sp_versions_def_insert(ctx_.get(), &v, 0, name), VX_VERSION_EXISTS);
    // Id 22 must be absent, which shows that the refused insert stored nothing.
    EXPECT_EQ(stored("SELECT string_agg(name || ':' || version_id, ',' ORDER BY version_id) "
                     "FROM " + W + ".zyl_versions WHERE owner = 'ZYLTEST'"),
              "V:20,V1:21");
}

TEST_F(VersionWritesPg, AChangeOfStateComparesTheStateItExpects)
{
    // The steps build on each other: M goes from 0 to 5, a caller that still expects 0 is refused
    // and 5 stays, then a caller that expects 5 moves it to 6. Gone is passed with M's id 30 and
    // is still not found, so the owner and name select the row, not the id.
    insert("M", 30, 0);
    struct Case {
        const char* name;
        int32_t expected_state;
        int32_t new_state;
        int code;
        const char* stored_state;
    } cases[] = {
        {"M", 0, 5, 0, "5"},
        {"M", 0, 6, VX_STATE_CHANGED, "5"}, /* moved meanwhile */
        {"M", 5, 6, 0, "6"},
        {"Gone", 6, 7, VX_VERSION_NOT_FOUND, "6"},
    };
    for (const Case& c : cases) {
        VERSION v = version(c.name, 30, c.expected_state);
        EXPECT_EQ(DB_sp_versions_def_change_state(ctx_.get(), &v, c.new_state), c.code)
            << c.name << " " << c.expected_state << " to " << c.new_state;
        EXPECT_EQ(stored("SELECT state_id FROM " + W + ".zyl_versions WHERE name = 'M'"),
                  c.stored_state);
    }
}

TEST_F(VersionWritesPg, DeletesAndRenamesAnswerWhyTheyCannot)
{
    insert("P", 40);
    insert("C1", 41, 0, "P");
    insert("C2", 42, 0, "P");
    insert("Taken", 43);
    // 64 characters are too many for a new name, which is answered as an invalid name. An existing
    // version sought under an overlong name is answered as not found instead.
    const std::string long_name(64, 'n');
    struct Case {
        const char* what;
        int code;
        int rc;
    };
    // The calls run while this array is being initialised, from top to bottom, and the loop below
    // only compares the saved codes. The refused operations on P therefore have to stand before
    // its rename to Q.
    const Case cases[] = {
        {"delete P with children", VX_VERSION_HAS_CHILDREN,
         DB_sp_versions_def_delete(ctx_.get(), "ZYLTEST", "P")},
        {"delete DEFAULT", VX_NO_PERMISSIONS,
         DB_sp_versions_def_delete(ctx_.get(), "zylt_vwrite", "DEFAULT")},
        {"rename onto a taken name", VX_VERSION_EXISTS,
         DB_sp_versions_def_rename(ctx_.get(), "ZYLTEST", "P", "Taken")},
        {"rename an unknown version", VX_VERSION_NOT_FOUND,
         DB_sp_versions_def_rename(ctx_.get(), "ZYLTEST", "Nobody", "X")},
        {"rename DEFAULT", VX_NO_PERMISSIONS,
         DB_sp_versions_def_rename(ctx_.get(), "ZYLT_VWRITE", "DEFAULT", "X")},
        {"rename to a name too long", VX_INVALID_VERSION_NAME,
         DB_sp_versions_def_rename(ctx_.get(), "ZYLTEST", "P", long_name.c_str())},
        {"rename P", 0, DB_sp_versions_def_rename(ctx_.get(), "zyltest", "P", "Q")},
        {"delete C1", 0, DB_sp_versions_def_delete(ctx_.get(), "ZYLTEST", "C1")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, c.code) << c.what;
    // C2 now names Q as its parent, so the rename carried over to the child row. C1 is gone, and
    // Taken is untouched by the refused rename.
    EXPECT_EQ(stored("SELECT string_agg(name || '<' || COALESCE(parent_name, '-'), ',' ORDER BY "
                     "name) FROM " + W + ".zyl_versions WHERE owner = 'ZYLTEST'"),
              "C2<Q,Q<-,Taken<-");
    // C2 alone is enough to block the delete.
    EXPECT_EQ(DB_sp_versions_def_delete(ctx_.get(), "ZYLTEST", "Q"), VX_VERSION_HAS_CHILDREN);
}

TEST_F(VersionWritesPg, AnUpdateWritesStatusAndDescriptionAndIgnoresUnknownVersions)
{
    insert("U", 50);
    VERSION v = version("U", 50);
    v.status = 2;
    std::snprintf(v.description, sizeof v.description, "new words");
    ASSERT_EQ(DB_sp_versions_def_update(ctx_.get(), &v), 0);
    EXPECT_EQ(stored("SELECT status || ' ' || description FROM " + W +
                     ".zyl_versions WHERE name = 'U'"),
              "2 new words");
    // An update that matches no row still answers 0, so a caller cannot learn from the code that
    // the version is missing.
    VERSION unknown = version("Unknown", 51);
    EXPECT_EQ(DB_sp_versions_def_update(ctx_.get(), &unknown), 0);
}

TEST_F(VersionWritesPg, VersionsAreReadByIdAndByScan)
{
    // B names A as its parent, so A goes in first.
    insert("A", 60, 3);
    insert("B", 61, 4, "A");
    VERSION v{};
    ASSERT_EQ(DB_version_get_by_id(ctx_.get(), 61, &v), 0);
    EXPECT_STREQ(v.name, "B");
    EXPECT_STREQ(v.parent_name, "A");
    EXPECT_EQ(v.state_id, 4);
    EXPECT_EQ(DB_version_get_by_id(ctx_.get(), 99, &v), VX_VERSION_NOT_FOUND);
    // Mode 1 starts the scan and already delivers the first row, mode 2 delivers the next and mode
    // 3 ends it. Reading past the end keeps answering that the stream is finished, whereas reading
    // before a start or after mode 3 is out of context.
    struct Step {
        int32_t mode;
        int code;
    } steps[] = {{2, VX_OUT_OF_CONTEXT}, {1, 0}, {2, 0}, {2, VX_STREAM_FINISHED},
                 {2, VX_STREAM_FINISHED}, {1, 0}, {3, 0}, {2, VX_OUT_OF_CONTEXT}};
    std::vector<std::string> names;
    int i = 0;
    for (const Step& s : steps) {
        VERSION got{};
        EXPECT_EQ(DB_version_scan(ctx_.get(), s.mode, "owner = 'ZYLTEST'", &got), s.code)
            << "step " << i++;
        // Mode 3 also answers 0 but delivers no version, so it is left out of the names.
        if (s.code == 0 && s.mode != 3)
            names.push_back(got.name);
    }
    // The first scan gives two names and the restarted one gives a single name before it is ended.
    // The sort hides the order within the first scan; the second A means that the restart begins
    // with A again.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A", "B"}));
}

TEST_F(VersionWritesPg, AnOwnerOrNameLongerThanAnyVersionSendsNothing)
{
    const std::string long_owner(40, 'Z'), long_name(70, 'n');
    VERSION unterminated = version("x", 70);
    // The whole field is filled, leaving no terminating NUL, so the call has to limit its search
    // for the end to the size of the field.
    std::memset(unterminated.name, 'n', sizeof unterminated.name);
    // The trace starts after the records are prepared and before the calls in the initialiser
    // below, so its byte count covers just those calls.
    dbversions_test::SentTrace trace(ctx_.get());
    VERSION v{};
    const int results[] = {
        DB_version_get_by_name(ctx_.get(), long_owner.c_str(), "V", &v),
        DB_version_get_by_name(ctx_.get(), "ZYLTEST", long_name.c_str(), &v),
        DB_sp_versions_def_change_state(ctx_.get(), &unterminated, 3),
        DB_sp_versions_def_delete(ctx_.get(), long_owner.c_str(), "V"),
        DB_sp_versions_def_delete(ctx_.get(), "ZYLTEST", long_name.c_str()),
        DB_sp_versions_def_rename(ctx_.get(), "ZYLTEST", long_name.c_str(), "W"),
    };
    for (int rc : results)
        EXPECT_EQ(rc, VX_VERSION_NOT_FOUND);
    EXPECT_EQ(trace.bytes(), 0) << "no statement was sent";
}

TEST_F(VersionWritesPg, NullArgumentsAreRefused)
{
    VERSION v = version("V", 80);
    char name[68];
    // In each call one required pointer is null; name needs no initial value because these calls
    // are refused before they produce one.
    const int results[] = {
        DB_version_get_by_id(ctx_.get(), 1, nullptr),
        DB_version_scan(nullptr, 1, nullptr, &v),
        DB_versions_def_insert(ctx_.get(), nullptr, 0, name),
        DB_versions_def_insert(ctx_.get(), &v, 0, nullptr),
        DB_sp_versions_def_insert(nullptr, &v, 0, name),
        DB_sp_versions_def_change_state(ctx_.get(), nullptr, 1),
        DB_sp_versions_def_delete(ctx_.get(), nullptr, "V"),
        DB_sp_versions_def_rename(ctx_.get(), "ZYLTEST", "V", nullptr),
        DB_sp_versions_def_update(nullptr, &v),
    };
    for (int rc : results)
        EXPECT_EQ(rc, VX_INVALID_POINTER);
}

}  // namespace
