/*
 * tests/client/clmetadata_e2e_test.cpp
 *    Table metadata through direct connect and zylport (native and XDR channels,
 *    shared memory, modes 2 and 3).
 *
 *    record:  limits of the setters, type 2 refused, get by id 0 without traffic
 *    add:     three records take three consecutive ids and the table's name, owner and type
 *             whatever they say; dates read back as stored under two time zones
 *    alter:   a record of another table, a locator's property row and a link row, each named
 *             by id, are left alone; the table's own record changes
 *    delete:  by ids, other objects' ids passed over; by clauses that close or escape their
 *             parentheses, from a second user with metadata of his own: only his table's
 *             records go
 *    rights:  a second user's add, alter and delete on the first user's table -25; a
 *             226-character table name -37; a count of 0 -66
 *    lists:   the table's records, by clause, and a list whose room cannot be had (-13, then in
 *             step); a clause of blanks or a bare "where" lists every record
 *    in C:    a C client uses VX_METADATAINFO as a handle (a pointer to the record) and every
 *             other information object and handle as its definition writes it (clhandles_c.c)
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "client/clversion.h"
#include "tests/client/clcatalogue_e2e_fixture.h"
#include "tests/client/clhandles_c.h"

namespace {

using namespace cate2e;

/* A record freed with its holder. */
struct Meta {
    VX_METADATAINFO p = nullptr;
    Meta(const char* property = "p", const char* value = "v", const char* object = "anything")
    {
        EXPECT_EQ(VX_metadatainfo_create(&p), 0);
        VX_metadatainfo_set_property(p, property);
        VX_metadatainfo_set_value(p, value);
        VX_metadatainfo_set_classname(p, "cls");
        VX_metadatainfo_set_object_name(p, object);
    }
    ~Meta() { VX_metadatainfo_free(p); }
    Meta(const Meta&) = delete;
    Meta& operator=(const Meta&) = delete;
};

std::string meta_table() { return svre2e::admin_table(kSchema, "metadata"); }

int meta_rows(const std::string& where)
{
    return cltest::query_int("SELECT count(*) FROM " + meta_table() + " WHERE " + where);
}

class MetadataRoads : public CatalogueRoads {
  protected:
    void SetUp() override
    {
        CatalogueRoads::SetUp();
        table_ = "md_" + GetParam();
        VX_table_delete(c_, table_.c_str());
        ASSERT_EQ(cltest::create_num_text_table(c_, table_, "label"), 0);
        upper_ = table_;
        for (char& ch : upper_)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    void TearDown() override { VX_table_delete(c_, table_.c_str()); }

    /* Adds records with these properties to the table; their ids in order. */
    std::vector<int32_t> add(const std::vector<std::string>& properties,
                             VX_CONNECTION c = nullptr)
    {
        std::vector<std::unique_ptr<Meta>> held;
        std::vector<VX_METADATAINFO> records;
        for (const std::string& p : properties) {
            held.push_back(std::make_unique<Meta>(p.c_str(), "v", "SOMETHING_ELSE"));
            records.push_back(held.back()->p);
        }
        const int32_t rc = VX_table_metadata_add(c != nullptr ? c : c_.c, table_.c_str(),
                                                 static_cast<int32_t>(records.size()),
                                                 records.data());
        EXPECT_EQ(rc, 0);
        std::vector<int32_t> ids;
        for (const std::string& p : properties)
            ids.push_back(cltest::query_int("SELECT record_id FROM " + meta_table() +
                                            " WHERE object_name = '" + upper_ +
                                            "' AND property = '" + p + "'"));
        return ids;
    }

    std::string table_, upper_;
};

TEST_P(MetadataRoads, RecordSettersKeepTheirLimits)
{
    Meta m;
    EXPECT_EQ(VX_metadatainfo_set_value(m.p, std::string(254, 'v').c_str()), 0);
    EXPECT_EQ(VX_metadatainfo_set_value(m.p, std::string(255, 'v').c_str()),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_metadatainfo_set_object_type(m.p, 2), VX_UNSUPPORTED_METADATA_TYPE);
    int32_t type = -1;
    ASSERT_EQ(VX_metadatainfo_get_object_type(m.p, &type), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(VX_metadata_get_info_by_id(c_, 0, m.p), VX_INVALID_RECORD_ID);
    VX_METADATAINFO none = nullptr;
    EXPECT_EQ(VX_table_metadata_add(c_, table_.c_str(), 0, &m.p), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_table_metadata_add(c_, table_.c_str(), 1, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_table_metadata_add(c_, std::string(226, 't').c_str(), 1, &m.p),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(VX_table_metadata_add(c_, table_.c_str(), 1, &none), VX_METADATAINFO_NOT_INIT);
}

TEST_P(MetadataRoads, AddTakesConsecutiveIdsAndTheTablesNames)
{
    const time_t before = time(nullptr);
    const std::vector<int32_t> ids = add({"a", "b", "c"});
    const time_t after = time(nullptr);
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[1] + 1);
    EXPECT_EQ(meta_rows("object_name = '" + upper_ + "' AND object_owner = 'ZYLTEST' AND "
                        "object_type = 1 AND class_name = 'cls'"),
              3);
    VX_METADATAINFO* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_table_metadata_get_info_list(c_, table_.c_str(), &list, &count), 0);
    ASSERT_EQ(count, 3);
    for (const char* zone : {"UTC", "Asia/Tokyo"}) {
        setenv("TZ", zone, 1);
        tzset();
        Meta read;
        ASSERT_EQ(VX_metadata_get_info_by_id(c_, ids[0], read.p), 0);
        EXPECT_GE(read.p->date, before) << zone;
        EXPECT_LE(read.p->date, after) << zone;
        struct tm local {};
        ASSERT_EQ(VX_metadatainfo_get_date(read.p, &local), 0);
        EXPECT_EQ(mktime(&local), static_cast<time_t>(read.p->date)) << zone;
        EXPECT_EQ(list[0]->date, read.p->date);
    }
    setenv("TZ", "UTC", 1);
    tzset();
    char owner[32];
    VX_metadatainfo_get_object_owner(list[1], owner);
    EXPECT_STREQ(owner, "ZYLTEST");
    VX_table_metadata_free_info_list(count, list);
}

TEST_P(MetadataRoads, AlterChangesOnlyTheTablesOwnRecords)
{
    const std::vector<int32_t> ids = add({"own"});
    const int32_t base = road_base() * 10;
    run_sql("INSERT INTO " + meta_table() + " VALUES (" + std::to_string(base + 1) +
            ", 'OTHER_T', 'ZYLTEST', 1, 'cls', 'x', 'keep', NULL, now()), (" +
            std::to_string(base + 2) + ", '" + upper_ + "', 'ZYLTEST', 2, 'ZYL internal', 'x', "
            "'keep', NULL, now()), (" + std::to_string(base + 3) + ", '" + upper_ +
            "', 'ZYLTEST', 1, 'ZYL internal', 'Locator ID', 'keep', NULL, now())");
    std::vector<std::unique_ptr<Meta>> held;
    std::vector<VX_METADATAINFO> records;
    for (int32_t id : {ids[0], base + 1, base + 2, base + 3}) {
        held.push_back(std::make_unique<Meta>("x", "changed", upper_.c_str()));
        held.back()->p->record_id = id;
        records.push_back(held.back()->p);
    }
    ASSERT_EQ(VX_table_metadata_alter(c_, table_.c_str(), 4, records.data()), 0);
    EXPECT_EQ(meta_rows("record_id = " + std::to_string(ids[0]) + " AND prop_value = 'changed'"),
              1);
    EXPECT_EQ(meta_rows("record_id BETWEEN " + std::to_string(base + 1) + " AND " +
                        std::to_string(base + 3) + " AND prop_value = 'keep'"),
              3);

    const int32_t by_id[] = {ids[0], base + 1, base + 2};
    ASSERT_EQ(VX_table_metadata_delete(c_, table_.c_str(), 3, by_id), 0);
    EXPECT_EQ(meta_rows("record_id = " + std::to_string(ids[0])), 0);
    EXPECT_EQ(meta_rows("record_id BETWEEN " + std::to_string(base + 1) + " AND " +
                        std::to_string(base + 2)),
              2);
    run_sql("DELETE FROM " + meta_table() + " WHERE record_id BETWEEN " +
            std::to_string(base + 1) + " AND " + std::to_string(base + 3));
}

TEST_P(MetadataRoads, ClausesDeleteOnlyTheCallersTableRecords)
{
    add({"mine1", "mine2"});
    Conn second(roads_->open(GetParam(), true));
    ASSERT_NE(second.c, nullptr);
    const std::string theirs = "mdx_" + GetParam();
    VX_table_delete(second, theirs.c_str());
    ASSERT_EQ(cltest::create_num_text_table(second, theirs, "label"), 0);
    for (const std::string& clause :
         {std::string("1=1) OR (1=1"),
          "1=0) UNION SELECT record_id FROM " + meta_table() + " --"}) {
        Meta a("t1", "v"), b("t2", "v");
        VX_METADATAINFO two[] = {a.p, b.p};
        ASSERT_EQ(VX_table_metadata_add(second, theirs.c_str(), 2, two), 0);
        const int before = meta_rows("true");
        EXPECT_EQ(VX_table_metadata_delete_where(second, theirs.c_str(), clause.c_str()), 0)
            << clause;
        EXPECT_EQ(meta_rows("true"), before - 2) << clause;
        EXPECT_EQ(meta_rows("object_name = '" + upper_ + "'"), 2) << clause;
    }
    EXPECT_EQ(VX_table_metadata_delete_where(second, theirs.c_str(), nullptr),
              VX_STREAM_FINISHED);

    Meta m;
    VX_METADATAINFO one[] = {m.p};
    const std::string first_users = "zyltest." + table_;
    EXPECT_EQ(VX_table_metadata_add(second, first_users.c_str(), 1, one), VX_NO_PERMISSIONS);
    m.p->record_id = 1;
    EXPECT_EQ(VX_table_metadata_alter(second, first_users.c_str(), 1, one), VX_NO_PERMISSIONS);
    const int32_t id = 1;
    EXPECT_EQ(VX_table_metadata_delete(second, first_users.c_str(), 1, &id), VX_NO_PERMISSIONS);
    EXPECT_EQ(VX_table_metadata_delete_where(second, first_users.c_str(), nullptr),
              VX_NO_PERMISSIONS);
    EXPECT_EQ(meta_rows("object_name = '" + upper_ + "'"), 2);
    VX_table_delete(second, theirs.c_str());

    EXPECT_EQ(VX_table_metadata_delete_where(c_, table_.c_str(), "where property = 'mine1'"), 0);
    EXPECT_EQ(meta_rows("object_name = '" + upper_ + "'"), 1);
}

TEST_P(MetadataRoads, ListsByClauseAndWithoutRoom)
{
    add({"l1", "l2"});
    VX_METADATAINFO* list = nullptr;
    int32_t count = 0;
    const std::string clause = "object_name = '" + upper_ + "' AND property = 'l2'";
    ASSERT_EQ(VX_metadata_get_info_list(c_, clause.c_str(), &list, &count), 0);
    ASSERT_EQ(count, 1);
    char property[32];
    VX_metadatainfo_get_property(list[0], property);
    EXPECT_STREQ(property, "l2");
    VX_metadata_free_info_list(count, list);
    ASSERT_EQ(VX_metadata_get_info_list(c_, "property = 'no such'", &list, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);

    VXS_list_alloc_fail(1);
    EXPECT_EQ(VX_table_metadata_get_info_list(c_, table_.c_str(), &list, &count),
              VX_OUT_OF_CLMEM);
    ASSERT_EQ(VX_table_metadata_get_info_list(c_, table_.c_str(), &list, &count), 0);
    EXPECT_EQ(count, 2);
    VX_table_metadata_free_info_list(count, list);
}

/* A clause of blanks or a bare "where" is no condition: every record, as without a clause. */
TEST_P(MetadataRoads, ABlankClauseListsEveryRecord)
{
    add({"b1"});
    expect_blank_clauses_list_all(c_, VX_metadata_get_info_list, VX_metadata_free_info_list);
}

TEST_P(MetadataRoads, AClientInCUsesEachHandleAsItsDefinitionWritesIt)
{
    EXPECT_EQ(vx_metadata_round_trip_from_c(c_, table_.c_str()), 0);
    EXPECT_EQ(meta_rows("object_name = '" + upper_ + "'"), 0) << "the C client deletes both";
    EXPECT_EQ(vx_info_objects_from_c(c_), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, MetadataRoads,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         road_name);

}  // namespace
