/*
 * comm/shm_io.cpp
 *    The shared-memory transport between two processes of one host.
 *
 * INTERFACE ROUTINES
 *    SHM_client_init, SHM_server_init, SHM_set_peer_process, SHM_destroy, SHM_data_waiting,
 *    SHM_write_bytes, SHM_read_bytes, SHM_format_error, SHM_port
 *
 * NOTES
 *    "Waiting for the lock and an event together" is waiting for the event and then taking the
 *    lock: no side ever waits for an event while it holds the lock, so the lock is only ever
 *    held for a copy and a signal, and taking it after the event keeps the two waits free of
 *    deadlock. The events belong to one waiter each (a side's own can-write and the peer's
 *    data-ready), so no other waiter can take a signal meant for this one.
 *
 *    A writer does not wait for the reader to take its piece: its next piece waits for its
 *    can-write, which the reader signals after taking, so the area still holds one piece at a
 *    time. Waiting after each piece as well (a rendezvous) made every command round trip sleep
 *    four times instead of twice, which on a loaded host cost a time slice each. The peer sees
 *    the same signals either way, so either kind of writer works with either kind of reader.
 *    Since a writer now returns while its piece may still be in the area, data-waiting leaves
 *    out a piece of its own side (until the reader's signal of its can-write). A reader that
 *    wants less than the piece (one record of a list written whole) takes a part and leaves
 *    the rest where it is: it signals the writer only once the piece is taken, and its own
 *    data-ready again meanwhile, so its next read neither waits for a piece that will not come
 *    nor meets the rest overwritten.
 *
 *    Handle, per side (client / server):
 *      own can-write     client-write-allowed / server-write-allowed
 *      own data-ready    client-data-ready    / server-data-ready
 *      peer can-write    server-write-allowed / client-write-allowed
 *      peer data-ready   server-data-ready    / client-data-ready
 */
#include "comm/shm_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/process.h"
#include "platform/shared_memory.h"

struct SHM_HANDLE {
    PL_SHM_EVENT* own_can_write = nullptr;
    PL_SHM_EVENT* own_data_ready = nullptr;
    PL_SHM_EVENT* peer_can_write = nullptr;
    PL_SHM_EVENT* peer_data_ready = nullptr;
    PL_SHM_MUTEX* lock = nullptr;
    PL_SHM area{nullptr, 0};
    PL_PROCESS peer{-1, -1};
    int peer_state = 0;  // 0 none set, 1 watched, 2 ended (forgotten)
    bool piece_out = false;  // this side's last piece may still be in the area (under the lock)
    int32_t* length_word = nullptr;
    unsigned char* data = nullptr;
    int32_t read_position = 0;
    std::string id;
};

namespace {

enum { peer_unset = 0, peer_watched = 1, peer_gone = 2 };

// The names of a connection's objects, in the order the client makes them.
struct Names {
    std::string area, lock, client_write, client_read, server_write, server_read;
    explicit Names(const std::string& id)
        : area("ZYL_chanl_shared_memory_" + id),
          lock("ZYL_wrbuf_buf_lock_" + id),
          client_write("ZYL_wrbuf_ok_to_write_" + id),
          client_read("ZYL_wrbuf_ok_to_read_" + id),
          server_write("ZYL_rdbuf_ok_to_write_" + id),
          server_read("ZYL_rdbuf_ok_to_read_" + id)
    {
    }
    void unlink_all() const
    {
        for (const std::string* n : {&area, &lock, &client_write, &client_read, &server_write,
                                     &server_read}) {
            PL_shm_unlink(n->c_str());
        }
    }
    void unlink_sync() const
    {
        for (const std::string* n : {&lock, &client_write, &client_read, &server_write,
                                     &server_read}) {
            PL_shm_unlink(n->c_str());
        }
    }
};

bool usable_id(const char* id)
{
    return id != nullptr && *id != '\0' && std::strlen(id) <= SHM_MAX_ID_LENGTH &&
           std::strchr(id, '/') == nullptr;
}

void close_objects(SHM_HANDLE* h)
{
    PL_shm_mutex_close(h->lock);
    PL_process_close(&h->peer);
    for (PL_SHM_EVENT* e : {h->own_can_write, h->own_data_ready, h->peer_can_write,
                            h->peer_data_ready}) {
        PL_shm_event_close(e);
    }
    PL_shm_close(&h->area);
}

void attach_view(SHM_HANDLE* h)
{
    auto* view = static_cast<unsigned char*>(h->area.base);
    h->length_word = reinterpret_cast<int32_t*>(view);
    h->data = view + 4;
}

// Whether the peer still lives; forgets it (for good) when it has ended.
bool peer_alive(SHM_HANDLE* h)
{
    if (h->peer_state == peer_unset) {
        return true;
    }
    if (h->peer_state == peer_gone) {
        return false;
    }
    if (PL_process_ended(&h->peer) != 0) {  // ended, or the test failed
        PL_process_close(&h->peer);
        h->peer_state = peer_gone;
        return false;
    }
    return true;
}

bool wait_event(SHM_HANDLE* h, PL_SHM_EVENT* event)
{
    for (;;) {
        if (h->peer_state == peer_gone) {
            return false;
        }
        const int rc = PL_shm_event_wait(event, SHM_WAIT_SLICE_MS);
        if (rc == 0) {
            return true;
        }
        if (rc < 0 || !peer_alive(h)) {
            return false;
        }
    }
}

bool take_lock(SHM_HANDLE* h)
{
    for (;;) {
        if (h->peer_state == peer_gone) {
            return false;
        }
        const int rc = PL_shm_mutex_lock(h->lock, SHM_WAIT_SLICE_MS);
        if (rc == 0) {
            return true;
        }
        if (rc < 0 || !peer_alive(h)) {
            return false;  // an abandoned lock is a failure too
        }
    }
}

// The wait for the lock and an event together (see NOTES).
bool wait_turn(SHM_HANDLE* h, PL_SHM_EVENT* event)
{
    return wait_event(h, event) && take_lock(h);
}

int32_t create_client(SHM_HANDLE* h, const Names& n)
{
    if (PL_shm_create(n.area.c_str(), SHM_AREA_SIZE, &h->area) != 0) {
        return errno == EEXIST ? -1 : errno == ENOMEM ? -13 : -12;
    }
    attach_view(h);
    *h->length_word = 0;
    n.unlink_sync();  // the area was free, so objects of its other names are stale
    if (PL_shm_mutex_create(n.lock.c_str(), &h->lock) != 0 ||
        PL_shm_event_create(n.client_write.c_str(), 1, &h->own_can_write) != 0 ||
        PL_shm_event_create(n.client_read.c_str(), 0, &h->own_data_ready) != 0 ||
        PL_shm_event_create(n.server_write.c_str(), 1, &h->peer_can_write) != 0 ||
        PL_shm_event_create(n.server_read.c_str(), 1, &h->peer_data_ready) != 0) {
        return -109;
    }
    return 0;
}

int32_t open_event(const std::string& name, const char* label, PL_SHM_EVENT** event)
{
    if (PL_shm_event_open(name.c_str(), event) == 0) {
        return 0;
    }
    if (label != nullptr) {
        char text[SHM_ERROR_TEXT_SIZE];
        SHM_format_error(errno, text);
        std::fprintf(stderr,
                     "SHM_server_init() - error opening \t\t                    %s event\n%s\n",
                     label, text);
    }
    return -109;
}

int32_t open_server(SHM_HANDLE* h, const Names& n)
{
    if (PL_shm_open(n.area.c_str(), SHM_AREA_SIZE, &h->area) != 0) {
        return errno == ENOMEM ? -13 : -12;
    }
    attach_view(h);
    if (PL_shm_mutex_open(n.lock.c_str(), &h->lock) != 0) {
        char text[SHM_ERROR_TEXT_SIZE];
        SHM_format_error(errno, text);
        std::fprintf(stderr,
                     "SHM_server_init() - error opening \t\t                    buf_lock mutex "
                     "event\n%s\n",
                     text);
        return -109;
    }
    if (const int32_t rc = open_event(n.client_write, "read_buffer.ok_to_write", &h->peer_can_write))
        return rc;
    if (const int32_t rc = open_event(n.client_read, "read_buffer.ok_to_read", &h->peer_data_ready))
        return rc;
    if (const int32_t rc = open_event(n.server_write, "write_buffer.ok_to_write", &h->own_can_write))
        return rc;
    if (const int32_t rc = open_event(n.server_read, nullptr, &h->own_data_ready))
        return rc;
    return PL_shm_event_wait(h->own_data_ready, -1) == 0 ? 0 : -1;
}

int32_t port_write(void* handle, const void* bytes, int32_t n)
{
    return SHM_write_bytes(static_cast<SHM_HANDLE*>(handle), bytes, n);
}

int32_t port_read(void* handle, void* destination, int32_t n)
{
    return SHM_read_bytes(static_cast<SHM_HANDLE*>(handle), destination, n);
}

}  // namespace

namespace {

// The common frame of both set-ups: the checks, a new handle, and nothing kept on failure.
template <typename Setup>
int32_t make_handle(SHM_HANDLE** handle, const char* connection_id, Setup setup)
{
    if (handle == nullptr) {
        return -13;
    }
    if (!usable_id(connection_id)) {
        return -12;
    }
    auto* h = new (std::nothrow) SHM_HANDLE;
    if (h == nullptr) {
        return -13;
    }
    const int32_t rc = setup(h, Names(connection_id));
    if (rc != 0) {
        close_objects(h);
        delete h;
        return rc;
    }
    h->id = connection_id;
    *handle = h;
    return 0;
}

}  // namespace

int32_t SHM_client_init(SHM_HANDLE** handle, const char* connection_id)
{
    return make_handle(handle, connection_id, [](SHM_HANDLE* h, const Names& names) {
        const int32_t rc = create_client(h, names);
        if (rc != 0 && rc != -1) {
            names.unlink_all();  // what we made; a name that existed before is not ours
        }
        return rc;
    });
}

int32_t SHM_server_init(SHM_HANDLE** handle, const char* connection_id)
{
    return make_handle(handle, connection_id, [](SHM_HANDLE* h, const Names& names) {
        const int32_t rc = open_server(h, names);
        if (rc == 0) {
            names.unlink_all();  // both sides have them open: nothing needs the names any more
        }
        return rc;
    });
}

int32_t SHM_set_peer_process(SHM_HANDLE* handle, int32_t process_id)
{
    if (handle == nullptr) {
        return -1;
    }
    PL_process_close(&handle->peer);
    if (PL_process_open(static_cast<pid_t>(process_id), &handle->peer) != 0) {
        handle->peer_state = peer_gone;
        return -1;
    }
    handle->peer_state = peer_watched;
    return 0;
}

void SHM_destroy(SHM_HANDLE* handle)
{
    if (handle == nullptr) {
        return;
    }
    close_objects(handle);
    Names(handle->id).unlink_all();
    delete handle;
}

int32_t SHM_data_waiting(SHM_HANDLE* handle)
{
    if (handle == nullptr || !take_lock(handle)) {
        return -1;
    }
    // A piece this side wrote is in the area until the reader signals this side's can-write.
    if (handle->piece_out && PL_shm_event_is_set(handle->own_can_write) == 1)
        handle->piece_out = false;
    const int32_t waiting = *handle->length_word > 0 && !handle->piece_out ? 1 : 0;
    PL_shm_mutex_unlock(handle->lock);
    return waiting;
}

int32_t SHM_write_bytes(SHM_HANDLE* handle, const void* bytes, int32_t n)
{
    if (handle == nullptr || bytes == nullptr || n <= 0) {
        return 0;
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (int32_t left = n; left > 0;) {
        const int32_t piece = left < SHM_DATA_SIZE ? left : SHM_DATA_SIZE;
        if (!wait_turn(handle, handle->own_can_write)) {
            return 0;
        }
        std::memcpy(handle->data, p, static_cast<size_t>(piece));
        *handle->length_word = piece;
        handle->piece_out = true;
        const int signalled = PL_shm_event_set(handle->own_data_ready);
        if (PL_shm_mutex_unlock(handle->lock) != 0 || signalled != 0) {
            return 0;
        }
        // The writer goes on at once (see NOTES): the reader signals our can-write once it has
        // taken the piece, and our next piece waits for that.
        p += piece;
        left -= piece;
    }
    return n;
}

int32_t SHM_read_bytes(SHM_HANDLE* handle, void* destination, int32_t n)
{
    if (handle == nullptr || destination == nullptr || n <= 0) {
        return 0;
    }
    auto* d = static_cast<unsigned char*>(destination);
    for (int32_t missing = n; missing > 0;) {
        if (!wait_turn(handle, handle->peer_data_ready)) {
            return 0;
        }
        const int32_t want = missing < SHM_DATA_SIZE ? missing : SHM_DATA_SIZE;
        const int32_t have = *handle->length_word;
        if (have == 0) {
            // A signal without a piece (the server's initial one, not yet taken): wait on.
            if (PL_shm_mutex_unlock(handle->lock) != 0) {
                return 0;
            }
            continue;
        }
        if (have < 0 || have > SHM_DATA_SIZE - handle->read_position) {
            PL_shm_mutex_unlock(handle->lock);
            return 0;  // the peer broke the area
        }
        const int32_t take = want <= have ? want : have;
        std::memcpy(d, handle->data + handle->read_position, static_cast<size_t>(take));
        *handle->length_word = have - take;
        handle->read_position = have - take == 0 ? 0 : handle->read_position + take;
        d += take;
        missing -= take;
        // A piece taken whole lets the writer go on; the rest of one taken in part stays in the
        // area for the next read, which finds its data-ready set again.
        const int signalled =
            PL_shm_event_set(have - take == 0 ? handle->peer_can_write : handle->peer_data_ready);
        if (PL_shm_mutex_unlock(handle->lock) != 0 || signalled != 0) {
            return 0;
        }
    }
    return n;
}

void SHM_format_error(int32_t error, char* text)
{
    if (text == nullptr) {
        return;
    }
    char message[256];
    const std::string words = strerror_r(error, message, sizeof message);
    std::string out, line;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(' ', start);
        if (end == std::string::npos) {
            end = words.size();
        }
        const std::string word = words.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > 40) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    out += line;
    std::snprintf(text, SHM_ERROR_TEXT_SIZE, "%s", out.c_str());
}

SO_PORT SHM_port(SHM_HANDLE* handle)
{
    return SO_PORT{handle, port_write, port_read, 0};
}
