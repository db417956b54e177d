/*
 * client/clnt.cpp
 *    The client's list of open connections.
 *
 * INTERFACE ROUTINES
 *    see clnt.h
 *
 * NOTES
 *    The list lives as long as the process; its mutex is a function-local static, made on first
 *    use, so no load-time step can fail.
 */
#include "client/clnt.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int32_t kNoConnection = -5;
constexpr int32_t kNullPointer = -65;
constexpr int32_t kNoMemory = -13;

struct ConnectionList {
    std::mutex mutex;
    std::vector<const void*> handles; // newest first
};

ConnectionList& connection_list()
{
    static ConnectionList list;
    return list;
}

} // namespace

int32_t VXS_any_connections(void)
{
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    return list.handles.empty() ? kNoConnection : 0;
}

int32_t connection_list_add(const void* connection)
{
    if (!connection)
        return kNullPointer;
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    if (std::find(list.handles.begin(), list.handles.end(), connection) != list.handles.end())
        return 0;
    try {
        list.handles.insert(list.handles.begin(), connection);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return 0;
}

int32_t connection_list_remove(const void* connection)
{
    ConnectionList& list = connection_list();
    std::lock_guard<std::mutex> hold(list.mutex);
    auto found = std::find(list.handles.begin(), list.handles.end(), connection);
    if (found != list.handles.end())
        list.handles.erase(found);
    return 0;
}
