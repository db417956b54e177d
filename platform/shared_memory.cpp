/*
 * platform/shared_memory.cpp
 *    Named shared areas, robust process-shared mutexes and futex-based auto-reset events.
 *
 * INTERFACE ROUTINES
 *    PL_shm_create, PL_shm_open, PL_shm_close, PL_shm_unlink, PL_shm_mutex_create,
 *    PL_shm_mutex_open, PL_shm_mutex_lock, PL_shm_mutex_unlock, PL_shm_mutex_close,
 *    PL_shm_event_create, PL_shm_event_open, PL_shm_event_set, PL_shm_event_wait,
 *    PL_shm_event_close
 *
 * NOTES
 *    A mutex or event object is one small area:
 *      OFFSET  SIZE  DESCRIPTION
 *         0      4   ready word: the kind's magic once the creator has initialised the rest
 *         4      4   event: state (0 clear, 1 signalled)
 *         8      4   event: number of sleeping waiters
 *        16     40   mutex: pthread_mutex_t (process-shared, robust)
 *    The ready word is stored with release order after initialisation and read with acquire
 *    order by an open.
 *
 *    Event protocol: a waiter takes the signal by exchanging 1 for 0; failing that, it counts
 *    itself among the sleepers and sleeps on the state word while it reads 0. A setter stores 1
 *    and wakes one sleeper when there are any. Both sides use sequentially consistent order,
 *    so a setter either sees the sleeper's count or the sleeper sees the 1 before it sleeps.
 */
#include "platform/shared_memory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t max_name = 200;
constexpr uint32_t mutex_magic = 0x5a4d5458;  // "ZMTX"
constexpr uint32_t event_magic = 0x5a455654;  // "ZEVT"
constexpr int spin_rounds = 20;  // tries before a waiter sleeps (longer spins lose on a busy host)

struct SyncBlock {
    uint32_t ready;
    uint32_t state;
    uint32_t sleepers;
    uint32_t reserved;
    pthread_mutex_t mutex;
};
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

using Word = std::atomic_ref<uint32_t>;

int fail(int error)
{
    errno = error;
    return -1;
}

bool posix_name(const char* name, std::string* out)
{
    if (name == nullptr || *name == '\0' || std::strlen(name) > max_name ||
        std::strchr(name, '/') != nullptr) {
        return false;
    }
    *out = std::string("/") + name;
    return true;
}

int map_fd(int fd, size_t size, PL_SHM* shm)
{
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        return -1;
    }
    shm->base = base;
    shm->size = size;
    return 0;
}

struct timespec deadline_after(int timeout_ms)
{
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += timeout_ms / 1000;
    t.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Time left until deadline; false when it has passed.
bool remaining(const struct timespec& deadline, struct timespec* left)
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    left->tv_sec = deadline.tv_sec - now.tv_sec;
    left->tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (left->tv_nsec < 0) {
        left->tv_sec -= 1;
        left->tv_nsec += 1000000000L;
    }
    return left->tv_sec >= 0;
}

long futex(uint32_t* word, int op, uint32_t value, const struct timespec* timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Maps the sync block of name, created (initialised by init) or opened (checked by magic).
template <typename Init>
int create_block(const char* name, PL_SHM* shm, Init init)
{
    if (PL_shm_create(name, sizeof(SyncBlock), shm) != 0) {
        return -1;
    }
    auto* block = static_cast<SyncBlock*>(shm->base);
    if (init(block) != 0) {
        const int error = errno;
        PL_shm_close(shm);
        PL_shm_unlink(name);
        return fail(error);
    }
    return 0;
}

int open_block(const char* name, uint32_t magic, PL_SHM* shm)
{
    if (PL_shm_open(name, sizeof(SyncBlock), shm) != 0) {
        return -1;
    }
    auto* block = static_cast<SyncBlock*>(shm->base);
    if (Word(block->ready).load(std::memory_order_acquire) != magic) {
        PL_shm_close(shm);
        return fail(EAGAIN);
    }
    return 0;
}

SyncBlock* block_of(const PL_SHM& shm)
{
    return static_cast<SyncBlock*>(shm.base);
}

}  // namespace

struct PL_SHM_MUTEX {
    PL_SHM shm;
};

struct PL_SHM_EVENT {
    PL_SHM shm;
};

int PL_shm_create(const char* name, size_t size, PL_SHM* shm)
{
    std::string n;
    if (shm == nullptr || size == 0 || !posix_name(name, &n)) {
        return fail(EINVAL);
    }
    const int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || map_fd(fd, size, shm) != 0) {
        const int error = errno;
        close(fd);
        shm_unlink(n.c_str());
        return fail(error);
    }
    close(fd);
    return 0;
}

int PL_shm_open(const char* name, size_t min_size, PL_SHM* shm)
{
    std::string n;
    if (shm == nullptr || !posix_name(name, &n)) {
        return fail(EINVAL);
    }
    const int fd = shm_open(n.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    int rc = fstat(fd, &st);
    if (rc == 0 && (st.st_size <= 0 || static_cast<size_t>(st.st_size) < min_size)) {
        rc = fail(EINVAL);
    }
    if (rc == 0) {
        rc = map_fd(fd, static_cast<size_t>(st.st_size), shm);
    }
    const int error = errno;
    close(fd);
    return rc == 0 ? 0 : fail(error);
}

void PL_shm_close(PL_SHM* shm)
{
    if (shm != nullptr && shm->base != nullptr) {
        munmap(shm->base, shm->size);
        shm->base = nullptr;
        shm->size = 0;
    }
}

int PL_shm_unlink(const char* name)
{
    std::string n;
    if (!posix_name(name, &n)) {
        return fail(EINVAL);
    }
    return shm_unlink(n.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

int PL_shm_mutex_create(const char* name, PL_SHM_MUTEX** mutex)
{
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    auto* m = new (std::nothrow) PL_SHM_MUTEX{};
    if (m == nullptr) {
        return fail(ENOMEM);
    }
    const int rc = create_block(name, &m->shm, [](SyncBlock* block) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        const int init = pthread_mutex_init(&block->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        if (init != 0) {
            return fail(init);
        }
        Word(block->ready).store(mutex_magic, std::memory_order_release);
        return 0;
    });
    if (rc != 0) {
        delete m;
        return -1;
    }
    *mutex = m;
    return 0;
}

int PL_shm_mutex_open(const char* name, PL_SHM_MUTEX** mutex)
{
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    auto* m = new (std::nothrow) PL_SHM_MUTEX{};
    if (m == nullptr) {
        return fail(ENOMEM);
    }
    if (open_block(name, mutex_magic, &m->shm) != 0) {
        delete m;
        return -1;
    }
    *mutex = m;
    return 0;
}

int PL_shm_mutex_lock(PL_SHM_MUTEX* mutex, int timeout_ms)
{
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    pthread_mutex_t* m = &block_of(mutex->shm)->mutex;
    int rc;
    if (timeout_ms < 0) {
        rc = pthread_mutex_lock(m);
    } else {
        const struct timespec deadline = deadline_after(timeout_ms);
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
    }
    if (rc == 0) {
        return 0;
    }
    if (rc == ETIMEDOUT) {
        return 1;
    }
    if (rc == EOWNERDEAD) {
        // Abandoned: the caller fails, but the mutex stays usable for an orderly close.
        pthread_mutex_consistent(m);
        pthread_mutex_unlock(m);
    }
    return fail(rc);
}

int PL_shm_mutex_unlock(PL_SHM_MUTEX* mutex)
{
    if (mutex == nullptr) {
        return fail(EINVAL);
    }
    const int rc = pthread_mutex_unlock(&block_of(mutex->shm)->mutex);
    return rc == 0 ? 0 : fail(rc);
}

void PL_shm_mutex_close(PL_SHM_MUTEX* mutex)
{
    if (mutex != nullptr) {
        PL_shm_close(&mutex->shm);
        delete mutex;
    }
}

int PL_shm_event_create(const char* name, int signalled, PL_SHM_EVENT** event)
{
    if (event == nullptr) {
        return fail(EINVAL);
    }
    auto* e = new (std::nothrow) PL_SHM_EVENT{};
    if (e == nullptr) {
        return fail(ENOMEM);
    }
    const int rc = create_block(name, &e->shm, [signalled](SyncBlock* block) {
        Word(block->state).store(signalled ? 1 : 0);
        Word(block->ready).store(event_magic, std::memory_order_release);
        return 0;
    });
    if (rc != 0) {
        delete e;
        return -1;
    }
    *event = e;
    return 0;
}

int PL_shm_event_open(const char* name, PL_SHM_EVENT** event)
{
    if (event == nullptr) {
        return fail(EINVAL);
    }
    auto* e = new (std::nothrow) PL_SHM_EVENT{};
    if (e == nullptr) {
        return fail(ENOMEM);
    }
    if (open_block(name, event_magic, &e->shm) != 0) {
        delete e;
        return -1;
    }
    *event = e;
    return 0;
}

int PL_shm_event_set(PL_SHM_EVENT* event)
{
    if (event == nullptr) {
        return fail(EINVAL);
    }
    SyncBlock* block = block_of(event->shm);
    Word(block->state).store(1);
    if (Word(block->sleepers).load() > 0 && futex(&block->state, FUTEX_WAKE, 1, nullptr) < 0) {
        return -1;
    }
    return 0;
}

int PL_shm_event_wait(PL_SHM_EVENT* event, int timeout_ms)
{
    if (event == nullptr) {
        return fail(EINVAL);
    }
    SyncBlock* block = block_of(event->shm);
    auto take = [block] {
        uint32_t expected = 1;
        return Word(block->state).compare_exchange_strong(expected, 0);
    };
    for (int i = 0; i < spin_rounds; ++i) {
        if (take()) {
            return 0;
        }
        cpu_relax();
    }
    const struct timespec deadline = deadline_after(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (take()) {
            return 0;
        }
        struct timespec left {};
        if (timeout_ms >= 0 && !remaining(deadline, &left)) {
            return 1;
        }
        Word(block->sleepers).fetch_add(1);
        const long rc = futex(&block->state, FUTEX_WAIT, 0, timeout_ms < 0 ? nullptr : &left);
        const int error = errno;
        Word(block->sleepers).fetch_sub(1);
        if (rc != 0 && error != EAGAIN && error != EINTR && error != ETIMEDOUT) {
            return fail(error);
        }
    }
}

int PL_shm_event_is_set(const PL_SHM_EVENT* event)
{
    if (event == nullptr) {
        return fail(EINVAL);
    }
    return Word(block_of(event->shm)->state).load() == 1 ? 1 : 0;
}

void PL_shm_event_close(PL_SHM_EVENT* event)
{
    if (event != nullptr) {
        PL_shm_close(&event->shm);
        delete event;
    }
}
