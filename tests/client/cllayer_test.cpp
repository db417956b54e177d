/*
 * tests/client/cllayer_test.cpp
 *    The layer commands of the client against a scripted server on a socket pair: which
 *    commands travel, with which arguments, and what the caches keep.
 *
 *    cache: the list is fetched once while the stamp stays, again after VX_database_use and
 *           after a failed fetch; two calls hand out equal lists in separate allocations
 *    local refusals: id 0, lock mode 3, an inside-out area send nothing
 *    wire: a null area of ModifyAreaLock, an empty column of GetFeatureTypeByName, the caller's
 *           record after a refused create
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "client/clnt.h"
#include "geom/qmgeom.h"
#include "vx.h"

namespace {

// A client connection whose server is a thread of the test, answering by a script.
class ScriptedServer {
  public:
    using Handler = std::function<void(CHANLSYS*)>;

    // Builds a client connection by hand on one end of a socket pair and the server's channel on
    // the other. A test fills the handlers, calls serve, makes its client calls and then joins.
    ScriptedServer()
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd_), 0);
        c_ = connection_allocate();
        c_->channel = CH_create(CH_SOCKET, 0, &fd_[0]);
        c_->release.release = 81100;
        std::strcpy(c_->release.desc, "test (SQL Server on PostgreSQL)");
        EXPECT_EQ(connection_list_add(c_), 0);
        server_ = CH_create(CH_SOCKET, 0, &fd_[1]);
    }
    // Takes the connection off the list before destroying it, so that the list holds no freed
    // pointer, and closes the descriptors last, after both channels are gone. The worker must have
    // been joined by then, because destroying a std::thread that is still joinable ends the
    // program.
    ~ScriptedServer()
    {
        connection_list_remove(c_);
        connection_destroy(c_);
        CH_destroy(server_);
        close(fd_[0]);
        close(fd_[1]);
    }
    VX_CONNECTION connection() const { return c_; }

    // Serves `commands` requests with the handlers, counting each code.
    void serve(int commands)
    {
        // The worker ends after the given number of requests or at the first failed read. The
        // number has to match what the client sends: one too few leaves a call without an answer,
        // one too many keeps join waiting.
        worker_ = std::thread([this, commands] {
            for (int i = 0; i < commands; ++i) {
                int32_t code = -1;
                if (CH_read_command(server_, &code) != 0)
                    return;
                // Counted before the handler is looked up, so a code without a handler still shows
                // in counts, although it gets no reply.
                ++counts[code];
                auto h = handlers.find(code);
                if (h != handlers.end())
                    h->second(server_);
                // Without the flush a reply could stay in the channel's buffer while the client
                // waits for it.
                CH_flush(server_);
            }
        });
    }
    // After this returns, counts and whatever the handlers stored through references may be read;
    // the worker writes them without a lock.
    void join()
    {
        if (worker_.joinable())
            worker_.join();
    }

    // Keyed by command code. Fill it before serve, since the worker searches it without a lock.
    std::map<int32_t, Handler> handlers;
    std::map<int32_t, int> counts;

  private:
    int fd_[2] = {-1, -1};
    VX_CONNECTION c_ = nullptr;
    CHANLSYS* server_ = nullptr;
    std::thread worker_;
};

// Sends a zeroed record with its tag, id and names set and a coordinate reference of its own,
// which is freed once written. A failed ASSERT_EQ returns from this helper, not from the test that
// called it.
void write_layer_named(CHANLSYS* ch, int32_t id, const char* table)
{
    LAYER l{};
    std::memcpy(l.tag, "LaY", 4);
    l.layer_id = id;
    std::strcpy(l.table_name, table);
    std::strcpy(l.spatial_column, "shape");
    ASSERT_EQ(QmCoordRefCreate(&l.coordref), 0);
    // The list test looks for this 10 in the client's copy, which shows that the reference travels
    // with the layer.
    l.coordref->xyunits = 10;
    CH_write_layer(ch, &l);
    QmCoordRefFree(l.coordref);
}

TEST(LayerCommands, TheListIsFetchedOnceWhileTheStampStays)
{
    ScriptedServer s;
    // The handler for 75 and the one for 8 hold these by reference, so an assignment between two
    // client calls changes the next answer.
    int32_t stamp = 1000, list_code = 0;
    s.handlers[75] = [&](CHANLSYS* ch) { CH_write_long(ch, stamp); };
    s.handlers[8] = [&](CHANLSYS* ch) {
        CH_write_long(ch, list_code);
        // A refused fetch is answered by its code alone; the layers follow code 0.
        if (list_code != 0)
            return;
        CH_write_long(ch, 2);
        CH_write_long(ch, 2);
        write_layer_named(ch, 1, "roads");
        write_layer_named(ch, 2, "rivers");
    };
    s.handlers[29] = [](CHANLSYS* ch) {
        char db[32];
        // The argument has to be taken off the channel, or its bytes would be read as the next
        // command.
        CH_read_string(ch, db, sizeof db);
        CH_write_long(ch, 0);
    };
    // One term for each client call: stamp and list (2), stamp alone (1), the database change (1),
    // the list after it (2), the failed fetch (2), its repeat (2) and the last call from the cache
    // (1). That makes 11 requests: six of code 75, four of code 8 and one of code 29.
    s.serve(2 + 1 + 1 + 2 + 2 + 2 + 1);
    VX_CONNECTION c = s.connection();
    VX_LAYERINFO *first = nullptr, *second = nullptr;
    int32_t n1 = 0, n2 = 0;
    ASSERT_EQ(VX_layer_get_info_list(c, &first, &n1), 0);
    ASSERT_EQ(VX_layer_get_info_list(c, &second, &n2), 0);
    ASSERT_EQ(n1, 2);
    ASSERT_EQ(n2, 2);
    EXPECT_NE(first, second) << "separate allocations";
    EXPECT_STREQ(second[1]->table_name, "rivers");
    EXPECT_EQ(second[1]->coordref->xyunits, 10);
    // Each list has its own references, so freeing the first leaves the second whole.
    EXPECT_NE(first[1]->coordref, second[1]->coordref);
    VX_layer_free_info_list(n1, first);
    VX_layer_free_info_list(n2, second);
    EXPECT_EQ(VX_database_use(c, "zyl"), 0);
    ASSERT_EQ(VX_layer_get_info_list(c, &first, &n1), 0) << "after a database change";
    VX_layer_free_info_list(n1, first);
    stamp = 1001;
    list_code = VX_DBMS_ERROR;
    EXPECT_EQ(VX_layer_get_info_list(c, &first, &n1), VX_DBMS_ERROR);
    // The stamp stays at 1001, so the new request shows that a failed fetch does not count as
    // having served that stamp.
    list_code = 0;
    ASSERT_EQ(VX_layer_get_info_list(c, &first, &n1), 0) << "a failed fetch is asked again";
    EXPECT_EQ(n1, 2);
    VX_layer_free_info_list(n1, first);
    ASSERT_EQ(VX_layer_get_info_list(c, &first, &n1), 0);
    VX_layer_free_info_list(n1, first);
    s.join();
    EXPECT_EQ(s.counts[75], 6);
    EXPECT_EQ(s.counts[8], 4);
}

TEST(LayerCommands, LocalRefusalsSendNothing)
{
    // No worker runs before serve(1) below. Bytes sent by a refused call would wait in the socket
    // and be the first thing the server reads.
    ScriptedServer s;
    VX_CONNECTION c = s.connection();
    VX_LAYERINFO l = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &l), 0);
    EXPECT_EQ(VX_layer_get_info_by_id(c, 0, l), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(VX_layer_lock(c, "t", "shape", 3), VX_INVALID_LOCK_MODE);
    const VX_ENVELOPE inverted{5, 0, 1, 1};
    EXPECT_EQ(VX_layer_lock_area(c, "t", "shape", VX_WRITE_LOCK, &inverted), VX_INVALID_ENVELOPE);
    EXPECT_EQ(VX_layer_lock_area(c, "t", "shape", VX_WRITE_LOCK, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_layer_delete(c, "", "shape"), VX_INVALID_PARAM_VALUE);
    // An empty table name is refused here, while an empty column does go out, as WhatTravels
    // shows.
    EXPECT_EQ(VX_layer_get_info(c, "", "shape", l), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(VX_layer_grant_access(c, "t", "shape", 2, 0, ""), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(VX_layer_create(c, l, 0, 0), VX_TABLE_NOT_FOUND) << "no table";
    char name[226] = "";
    EXPECT_EQ(VX_layer_shape_attribute_name(c, "t", "shape", 14, name), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_layer_free_lock(c, "t", ""), VX_INVALID_PARAM_VALUE);
    VX_layerinfo_free(l);
    s.handlers[12] = [](CHANLSYS* ch) {
        char t[160], col[32];
        CH_read_string(ch, t, sizeof t);
        CH_read_string(ch, col, sizeof col);
        CH_write_long(ch, 0);
    };
    s.serve(1);
    EXPECT_EQ(VX_layer_free_lock(c, "t", "shape"), 0);
    s.join();
    // The size is checked before counts is indexed, because operator[] adds a missing key to the
    // map.
    EXPECT_EQ(s.counts.size(), 1u) << "the first command the server saw";
    EXPECT_EQ(s.counts[12], 1);
}

TEST(LayerCommands, WhatTravels)
{
    ScriptedServer s;
    double area[4] = {};
    // Starts as "x", so the empty string found at the end must have come from the handler.
    char column[32] = "x";
    s.handlers[11] = [&](CHANLSYS* ch) {
        char t[160], col[32];
        int32_t mode = 0;
        CH_read_string(ch, t, sizeof t);
        CH_read_string(ch, col, sizeof col);
        CH_read_long(ch, &mode);
        for (double& v : area)
            CH_read_lfloat(ch, &v);
        CH_write_long(ch, 0);
    };
    s.handlers[7] = [&](CHANLSYS* ch) {
        char t[160];
        CH_read_string(ch, t, sizeof t);
        CH_read_string(ch, column, sizeof column);
        CH_write_long(ch, VX_LAYER_NOT_FOUND);
    };
    s.handlers[3] = [&](CHANLSYS* ch) {
        LAYER l{};
        QmCoordRefCreate(&l.coordref);
        int32_t a = 0, b = 0;
        CH_read_layer(ch, &l);
        CH_read_long(ch, &a);
        CH_read_long(ch, &b);
        QmCoordRefFree(l.coordref);
        CH_write_long(ch, VX_LAYER_EXISTS);
    };
    // The 1 after the success code is the naming mode, which the client keeps for later calls.
    s.handlers[74] = [](CHANLSYS* ch) {
        CH_write_long(ch, 0);
        CH_write_long(ch, 1);
    };
    // One request each for the lock, the lookup, the create and the naming mode. The second
    // attribute name has to do without a request, as the worker has ended by then.
    s.serve(4);
    VX_CONNECTION c = s.connection();
    EXPECT_EQ(VX_layer_modify_lock(c, "t", "shape", VX_WRITE_LOCK, nullptr), 0);
    VX_LAYERINFO l = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &l), 0);
    EXPECT_EQ(VX_layer_get_info(c, "t", "", l), VX_LAYER_NOT_FOUND);
    ASSERT_EQ(VX_layerinfo_set_spatial_column(l, "t", "shape"), 0);
    ASSERT_EQ(VX_layerinfo_set_shape_types(l, VX_EFLAG_POINT), 0);
    // This copies the pointers, not what they point to. The memcmp below therefore covers the
    // coordref pointer only, and the description behind it is checked separately.
    const LAYER before = *l;
    EXPECT_EQ(VX_layer_create(c, l, 10, 5), VX_LAYER_EXISTS);
    EXPECT_EQ(std::memcmp(&before, l, sizeof before), 0) << "the caller's record is unchanged";
    EXPECT_EQ(l->coordref->description, nullptr);
    char name[226] = "";
    EXPECT_EQ(VX_layer_shape_attribute_name(c, "t", "shape", 0, name), 0);
    EXPECT_STREQ(name, "shape.numofpts");
    EXPECT_EQ(VX_layer_shape_attribute_name(c, "t", "shape", 12, name), 0)
        << "the naming mode is kept";
    EXPECT_STREQ(name, "shape.anno_text");
    VX_layerinfo_free(l);
    s.join();
    // A null area is not left out of the request: it travels as four numbers, 2147483647 twice and
    // then 0 twice.
    EXPECT_EQ(area[0], 2147483647.0);
    EXPECT_EQ(area[1], 2147483647.0);
    EXPECT_EQ(area[2], 0);
    EXPECT_EQ(area[3], 0);
    EXPECT_STREQ(column, "") << "an empty column is sent";
    EXPECT_EQ(s.counts[74], 1);
}

}  // namespace
