/*
 * tests/client/clcatalogue_e2e_fixture.h
 *    What the catalogue-object e2e tests share (spatial references, metadata, object locks,
 *    locators): an instance of their own, a second user, and the roads of
 *    cltest::all_roads().
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "tests/client/client_fixture.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx.h"

namespace cate2e {

using namespace svre2e;

inline constexpr const char* kSchema = "c56cate2e";
inline constexpr const char* kInstance = "c56cate2e_zyl";
inline constexpr const char* kSecondUser = "c56_cat_second";
inline constexpr const char* kSecondPassword = "Second-pw-56";

using cltest::Conn;
using cltest::road_name;

/* The instance with the second user, and its roads. */
class Roads : public cltest::TwoRoads {
  public:
    Roads()
        : TwoRoads(kSchema, kInstance,
                   {.prepare = [] { create_second_user(kSecondUser, kSecondPassword); },
                    .clean = [] { drop_second_user(kSecondUser); }})
    {
    }

    /* A connection on the road, of the test user or the second (null when it failed). */
    VX_CONNECTION open(const std::string& road, bool second = false) const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        return TwoRoads::open(road, second ? kSecondUser : s.user,
                              second ? kSecondPassword : s.password);
    }
};

/* A suite over the roads sharing one Roads. */
class CatalogueRoads : public cltest::SharedRoadsSuite<Roads> {
  protected:
    /* A number of this road's own, so that the roads' objects never meet. */
    int32_t road_base() const
    {
        const auto& roads = cltest::all_roads();
        const auto at = std::find(roads.begin(), roads.end(), GetParam());
        return 1000 * static_cast<int32_t>(1 + (at - roads.begin()));
    }

    /* A list by a clause of blanks or a bare "where" holds every record, as the list without a
     * clause does (list and release are the object's list calls). */
    template <class Info>
    static void expect_blank_clauses_list_all(
        VX_CONNECTION c, int32_t (*list)(VX_CONNECTION, const char*, Info***, int32_t*),
        void (*release)(int32_t, Info**))
    {
        Info** records = nullptr;
        int32_t all = 0;
        ASSERT_EQ(list(c, nullptr, &records, &all), 0);
        release(all, records);
        ASSERT_GT(all, 0);
        for (const char* clause : {"", "   ", "where ", " WHERE\t\n"}) {
            int32_t count = -1;
            records = nullptr;
            ASSERT_EQ(list(c, clause, &records, &count), 0) << '"' << clause << '"';
            EXPECT_EQ(count, all) << '"' << clause << '"';
            release(count, records);
        }
    }
};

}  // namespace cate2e
