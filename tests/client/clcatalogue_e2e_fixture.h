/*
 * tests/client/clcatalogue_e2e_fixture.h
 *    What the catalogue-object e2e tests share (spatial references, metadata, object locks,
 *    locators): an instance of their own, a second user, and three roads: direct connect,
 *    zylport with native channels and zylport with XDR channels.
 */
#pragma once

#include <gtest/gtest.h>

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

/* A connection freed with its holder. */
struct Conn {
    VX_CONNECTION c = nullptr;
    explicit Conn(VX_CONNECTION opened = nullptr) : c(opened) {}
    ~Conn()
    {
        if (c != nullptr)
            VX_connection_free(c);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    operator VX_CONNECTION() const { return c; }
};

/* The instance, the second user and the two listeners of a suite. */
class Roads {
  public:
    Roads()
    {
        home_ = home_dir();
        setenv("ZYLHOME", home_.c_str(), 1);
        create_instance(kSchema, kInstance);
        cltest::import_dbtune(kSchema);
        create_second_user(kSecondUser, kSecondPassword);
        native_ = std::make_unique<Zylport>(kInstance, kSchema);
        xdr_ = std::make_unique<Zylport>(std::string(kInstance) + "_xdr", kSchema,
                                         std::vector<std::string>{"-x"});
    }
    ~Roads()
    {
        native_.reset();
        xdr_.reset();
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
        drop_second_user(kSecondUser);
    }
    Roads(const Roads&) = delete;
    Roads& operator=(const Roads&) = delete;

    /* A connection on the road ("direct", "native", "xdr"), of the test user or the second. */
    VX_CONNECTION open(const std::string& road, bool second = false) const
    {
        setenv("ZYLHOME", home_.c_str(), 1);
        const zyltest::PgSettings& s = zyltest::pg_settings();
        VX_CONNECTION c = nullptr;
        cltest::open_connection(road == "direct", kSchema,
                                road == "direct" ? 0
                                : road == "xdr"  ? xdr_->port()
                                                 : native_->port(),
                                second ? kSecondUser : s.user,
                                second ? kSecondPassword : s.password, &c);
        return c;
    }

  private:
    std::string home_;
    std::unique_ptr<Zylport> native_;
    std::unique_ptr<Zylport> xdr_;
};

inline std::string road_name(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

/* A suite over the three roads sharing one Roads. */
class CatalogueRoads : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() { roads_ = new Roads(); }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override
    {
        c_.c = roads_->open(GetParam());
        ASSERT_NE(c_.c, nullptr);
    }
    /* A number of this road's own, so that the roads' objects never meet. */
    int32_t road_base() const
    {
        return GetParam() == "direct" ? 1000 : GetParam() == "native" ? 2000 : 3000;
    }

    Conn c_;
    static inline Roads* roads_ = nullptr;
};

}  // namespace cate2e
