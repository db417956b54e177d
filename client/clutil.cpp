/*
 * client/clutil.cpp
 *    Client utilities: console password entry.
 *
 * INTERFACE ROUTINES
 *    see clutil.h
 */
#include "client/clutil.h"

#include "vx_codes.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "client/clcref.h"
#include "client/clstream.h"
#include "geom/qmgeom.h"

namespace {

constexpr char kCtrlC = 3;

// The mode to put back when a signal ends the process during the read.
struct termios saved_mode;
volatile sig_atomic_t mode_saved = 0;
struct sigaction previous_term, previous_hup;

void restore_and_reraise(int sig)
{
    if (mode_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
    raise(sig);
}

void install_restorers()
{
    struct sigaction sa{};
    sa.sa_handler = restore_and_reraise;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, &previous_term);
    sigaction(SIGHUP, &sa, &previous_hup);
}

void remove_restorers()
{
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
}

} // namespace

int32_t VXS_get_password(char* buffer, int32_t length)
{
    if (buffer == nullptr || length < 1)
        return -1;
    struct termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) {
        std::fprintf(stderr, "Couldn't set console mode to hide password\n");
        return -1;
    }
    saved_mode = mode;
    mode_saved = 1;
    install_restorers();
    struct termios hidden = mode;
    hidden.c_lflag &= ~(ECHO | ICANON | ISIG);
    hidden.c_cc[VMIN] = 1;
    hidden.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &hidden) != 0) {
        mode_saved = 0;
        remove_restorers();
        std::fprintf(stderr, "Couldn't set console mode to hide password\n");
        return -1;
    }
    int32_t taken = 0;
    char key = 0;
    while (taken < length) {
        const ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer[taken++] = key;
        if (key == kCtrlC || key == '\n' || key == '\r')
            break;
    }
    const bool restored = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
    mode_saved = 0;
    remove_restorers();
    if (!restored) {
        std::fprintf(stderr, "Couldn't reset console mode\n");
        explicit_bzero(buffer, static_cast<size_t>(length));
        return -1;
    }
    if (taken > 0 && buffer[taken - 1] == kCtrlC) {
        explicit_bzero(buffer, static_cast<size_t>(length));
        std::printf("\nQuit\n");
        std::fflush(stdout);
        std::exit(1);
    }
    if (taken == 0) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[taken - 1] = '\0';
    return taken;
}

int32_t VXS_get_dbms_id(VX_CONNECTION c, int32_t* kind)
{
    if (kind == nullptr)
        return VX_INVALID_POINTER;
    *kind = -1;
    VX_RELEASE release{};
    const int32_t rc = VX_connection_get_release(c, &release);
    if (rc != 0)
        return rc;
    std::string text(release.desc, ::strnlen(release.desc, sizeof release.desc));
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
    if (has("ORACLE"))
        *kind = 1;
    else if (has("INFORMIX/UDO"))
        *kind = 7;
    else if (has("INFORMIX"))
        *kind = 2;
    else if (has("SYBASE"))
        *kind = 3;
    else if (has("SQL SERVER") || has("SQLSERVER"))
        *kind = 5;
    else if (has("INGRES"))
        *kind = -1;
    else if (has("DB2/6000 EXTENDED") || has("DB2/NT EXTENDED") || has("DB2/EXTENDED") ||
             (has("DB2") && has("EXTENDED")))
        *kind = 8;
    else if (has("DB2"))
        *kind = 4;
    else if (has("MAPQUILL"))
        *kind = 6;
    return 0;
}

const char* VXS_clntgetchar(const char* name)
{
    return name != nullptr && name[0] != '\0' ? std::getenv(name) : nullptr;
}

int32_t VXS_copy_env_var(char* buffer, const char* name)
{
    const char* value = VXS_clntgetchar(name);
    if (buffer == nullptr || value == nullptr)
        return VX_INVALID_POINTER;
    std::strcpy(buffer, value);
    return 0;
}

int32_t VXS_alloc_and_copy_env_var(char** out, const char* name)
{
    const char* value = VXS_clntgetchar(name);
    if (out == nullptr || *out != nullptr || value == nullptr)
        return VX_INVALID_POINTER;
    *out = strdup(value);
    return *out != nullptr ? 0 : VX_OUT_OF_CLMEM;
}

int32_t VXS_copy_env_var_from_list(char* buffer, const char* name, int32_t count,
                                   char* const* list)
{
    if (buffer == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    if (count <= 0 || list == nullptr)
        return VX_INVALID_PARAM_VALUE;
    constexpr size_t kNameMax = 31;
    for (int32_t i = 0; i < count; ++i) {
        const char* entry = list[i];
        const char* eq = entry != nullptr ? std::strchr(entry, '=') : nullptr;
        if (eq == nullptr)
            continue;
        const size_t length = static_cast<size_t>(eq - entry) < kNameMax
                                  ? static_cast<size_t>(eq - entry)
                                  : kNameMax;
        if (std::strlen(name) == length && strncasecmp(entry, name, length) == 0) {
            std::strcpy(buffer, eq + 1);
            return 0;
        }
    }
    return -1;
}

namespace {

constexpr size_t kSpatialIndexTextMax = 1023;

struct IndexKeyword {
    const char* word;
    int32_t kind;
};

// In this order: the first keyword that the text begins wins.
constexpr IndexKeyword kIndexKeywords[] = {
    {"GRID", VXS_SPIDX_GRID},           {"MULTI_GRID", VXS_SPIDX_GRID},
    {"DBTUNE", VXS_SPIDX_DBTUNE},       {"NONE", VXS_SPIDX_NONE},
    {"RTREE", VXS_SPIDX_RTREE},         {"FIXED", VXS_SPIDX_FIXED_QUADTREE},
    {"FIXED_QUADTREE", VXS_SPIDX_FIXED_QUADTREE}, {"HYBRID", VXS_SPIDX_HYBRID_QUADTREE},
    {"HYBRID_QUADTREE", VXS_SPIDX_HYBRID_QUADTREE},
};

// The elements of a comma-separated text; runs of commas count as one separator.
std::vector<std::string> elements_of(const char* text)
{
    std::vector<std::string> out;
    std::string current;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current += *p;
        }
    }
    return out;
}

// A whole element as a finite number.
bool read_number(const std::string& element, double* value)
{
    errno = 0;
    char* end = nullptr;
    *value = std::strtod(element.c_str(), &end);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    return end != element.c_str() && end != nullptr && *end == '\0' && errno != ERANGE &&
           std::isfinite(*value);
}

int32_t keyword_kind(std::string word)
{
    for (const char* prefix : {"SPIDX_", "SP_IDX_", "SPATIAL_INDEX_"}) {
        if (strncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0) {
            word.erase(0, std::strlen(prefix));
            break;
        }
    }
    if (word.empty())
        return VXS_SPIDX_INVALID;
    for (const IndexKeyword& k : kIndexKeywords)
        if (word.size() <= std::strlen(k.word) &&
            strncasecmp(k.word, word.c_str(), word.size()) == 0)
            return k.kind;
    return VXS_SPIDX_INVALID;
}

// How many numbers a kind takes after its first element: [least, most].
void numbers_allowed(int32_t kind, bool by_size, int* least, int* most)
{
    *least = 0;
    *most = 0;
    if (kind == VXS_SPIDX_GRID) {
        *least = by_size ? 0 : 1;
        *most = by_size ? 2 : 3;
    } else if (kind == VXS_SPIDX_DBTUNE) {
        *most = 2;
    } else if (kind == VXS_SPIDX_FIXED_QUADTREE) {
        *least = *most = 1;
    } else if (kind == VXS_SPIDX_HYBRID_QUADTREE) {
        *least = *most = 2;
    }
}

}  // namespace

int32_t VXS_parse_spatial_index_parameters(void* /*unused*/, const char* text, int32_t* kind,
                                           double* first, double* second, double* third)
{
    if (text == nullptr || text[0] == '\0' || std::strlen(text) > kSpatialIndexTextMax)
        return VX_INVALID_PARAM_VALUE;
    if (kind == nullptr || first == nullptr || second == nullptr || third == nullptr)
        return VX_INVALID_POINTER;
    *kind = VXS_SPIDX_INVALID;
    *first = *second = *third = 0;
    const std::vector<std::string> parts = elements_of(text);
    if (parts.empty())
        return VX_INVALID_PARAM_VALUE;
    double* slots[3] = {first, second, third};
    int next_slot = 0;
    double leading = 0;
    const bool by_number = read_number(parts[0], &leading);
    int32_t found = VXS_SPIDX_INVALID;
    bool by_size = false;
    if (!by_number) {
        found = keyword_kind(parts[0]);
    } else if (leading > 0) {
        found = VXS_SPIDX_GRID;
        by_size = true;
        *slots[next_slot++] = leading;
    } else {
        const double whole = std::trunc(leading);
        if (whole >= -4 && whole <= 0)
            found = static_cast<int32_t>(whole);
    }
    if (found == VXS_SPIDX_INVALID)
        return VX_INVALID_INDEX_TYPE;
    *kind = found;
    int least = 0, most = 0;
    numbers_allowed(found, by_size, &least, &most);
    const int given = static_cast<int>(parts.size()) - 1;
    if (given < least || given > most)
        return VX_INVALID_INDEX_PARAM;
    for (size_t i = 1; i < parts.size(); ++i) {
        double value = 0;
        if (!read_number(parts[i], &value))
            return VX_INVALID_INDEX_PARAM;
        *slots[next_slot++] = value;
    }
    return 0;
}

int32_t VXS_verify_envelope(const VX_ENVELOPE* envelope)
{
    if (envelope == nullptr)
        return VX_INVALID_POINTER;
    if (envelope->minx > envelope->maxx || envelope->miny > envelope->maxy)
        return VX_INVALID_ENVELOPE;
    return 0;
}

namespace {

constexpr size_t kMaxIdentifierBytes = 63;

bool identifier_byte(unsigned char c, bool first)
{
    if (std::isalpha(c) != 0 || c == '_' || c > 127)
        return true;
    return !first && (std::isdigit(c) != 0 || c == '$');
}

bool identifier_part(const char* begin, const char* end)
{
    const size_t n = static_cast<size_t>(end - begin);
    if (n == 0 || n > kMaxIdentifierBytes)
        return false;
    for (const char* p = begin; p < end; ++p)
        if (!identifier_byte(static_cast<unsigned char>(*p), p == begin))
            return false;
    return true;
}

} // namespace

int32_t VXS_check_identifier(const char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    const char* part = name;
    for (;;) {
        const char* dot = std::strchr(part, '.');
        const char* end = dot != nullptr ? dot : part + std::strlen(part);
        if (!identifier_part(part, end))
            return VX_INVALID_IDENTIFIER;
        if (dot == nullptr)
            return 0;
        part = dot + 1;
    }
}

int32_t VXS_prepare_coordsys_for_transmission(COORDREF* coordref)
{
    if (coordref == nullptr)
        return VX_INVALID_POINTER;
    if (coordref->description == nullptr) {
        coordref->description = static_cast<char*>(std::calloc(QM_DESCRIPTION_MAX + 1, 1));
        if (coordref->description == nullptr)
            return VX_OUT_OF_CLMEM;
    }
    return VXS_map_shape_error_to_client(QmCoordRefGetDescription(coordref, coordref->description));
}

int32_t VXS_rebuild_transmitted_coordsys(COORDREF* coordref)
{
    if (coordref == nullptr)
        return VX_INVALID_POINTER;
    if (coordref->description == nullptr)
        return 0;
    const int32_t rc = QmCoordRefSetByDescription(coordref, coordref->description);
    if (rc != 0)
        return VXS_map_shape_error_to_client(rc);
    std::free(coordref->description);
    coordref->description = nullptr;
    return 0;
}

struct VXS_MUTEX {
    int32_t flags;
    pthread_mutex_t mutex;
};

struct VXS_THREAD_LOCK {
    pthread_mutex_t mutex;
    pthread_t creator;
};

namespace {

// A recursive, robust mutex of the process.
bool init_recursive_robust(pthread_mutex_t* m)
{
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0)
        return false;
    const bool ok = pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(m, &a) == 0;
    pthread_mutexattr_destroy(&a);
    return ok;
}

// The result of a lock or try: an abandoned mutex is made usable and held.
int32_t lock_result(pthread_mutex_t* m, int rc)
{
    if (rc == 0)
        return 0;
    if (rc == EOWNERDEAD)
        return pthread_mutex_consistent(m) == 0 ? VXS_MUTEX_ABANDONED : -1;
    return rc == EBUSY ? VXS_MUTEX_HELD_ELSEWHERE : -1;
}

}  // namespace

int32_t VXS_Mutex_Create(int32_t flags, void* /*unused*/, VXS_MUTEX** record)
{
    if (record == nullptr)
        return VX_INVALID_POINTER;
    *record = nullptr;
    auto* m = static_cast<VXS_MUTEX*>(std::calloc(1, sizeof(VXS_MUTEX)));
    if (m == nullptr)
        return VX_OUT_OF_CLMEM;
    m->flags = flags;
    if (!(flags & VXS_MUTEX_UNAVAILABLE) && !init_recursive_robust(&m->mutex)) {
        std::free(m);
        return VX_MAX_MUTEXES_EXCEEDED;
    }
    *record = m;
    return 0;
}

int32_t VXS_Mutex_Destroy(VXS_MUTEX* record)
{
    if (record == nullptr)
        return VX_INVALID_POINTER;
    if (!(record->flags & VXS_MUTEX_UNAVAILABLE))
        pthread_mutex_destroy(&record->mutex);
    std::free(record);
    return 0;
}

int32_t VXS_Mutex_Lock(VXS_MUTEX* record)
{
    if (record == nullptr)
        return VX_INVALID_POINTER;
    if (record->flags & VXS_MUTEX_UNAVAILABLE)
        return 0;
    return lock_result(&record->mutex, pthread_mutex_lock(&record->mutex));
}

int32_t VXS_Mutex_TryLock(VXS_MUTEX* record)
{
    if (record == nullptr)
        return VX_INVALID_POINTER;
    if (!(record->flags & VXS_MUTEX_TRYABLE))
        return VX_INVALID_PARAM_VALUE;
    if (record->flags & VXS_MUTEX_UNAVAILABLE)
        return 0;
    return lock_result(&record->mutex, pthread_mutex_trylock(&record->mutex));
}

int32_t VXS_Mutex_UnLock(VXS_MUTEX* record)
{
    if (record == nullptr)
        return VX_INVALID_POINTER;
    if (record->flags & VXS_MUTEX_UNAVAILABLE)
        return 0;
    return pthread_mutex_unlock(&record->mutex) == 0 ? 0 : -1;
}

int32_t VXS_ThreadLock_Create(VXS_THREAD_LOCK** lock)
{
    if (lock == nullptr)
        return VX_INVALID_POINTER;
    *lock = nullptr;
    auto* l = static_cast<VXS_THREAD_LOCK*>(std::calloc(1, sizeof(VXS_THREAD_LOCK)));
    if (l == nullptr)
        return VX_OUT_OF_CLMEM;
    if (!init_recursive_robust(&l->mutex)) {
        std::free(l);
        return VX_MAX_MUTEXES_EXCEEDED;
    }
    if (pthread_mutex_lock(&l->mutex) != 0) {
        pthread_mutex_destroy(&l->mutex);
        std::free(l);
        return VX_MAX_MUTEXES_EXCEEDED;
    }
    l->creator = pthread_self();
    *lock = l;
    return 0;
}

int32_t VXS_ThreadLock_Check(VXS_THREAD_LOCK* lock)
{
    if (lock == nullptr)
        return -2;
    const int32_t rc = lock_result(&lock->mutex, pthread_mutex_trylock(&lock->mutex));
    if (rc == VXS_MUTEX_HELD_ELSEWHERE)
        return 1;
    if (rc == VXS_MUTEX_ABANDONED) {
        pthread_mutex_unlock(&lock->mutex); /* usable again, held by nobody */
        return -1;
    }
    if (rc != 0)
        return -2;
    return pthread_mutex_unlock(&lock->mutex) == 0 ? 0 : -2;
}

int32_t VXS_ThreadLock_Destroy(VXS_THREAD_LOCK* lock)
{
    if (lock == nullptr)
        return VX_INVALID_POINTER;
    const int32_t rc = lock_result(&lock->mutex, pthread_mutex_trylock(&lock->mutex));
    if (rc == VXS_MUTEX_HELD_ELSEWHERE)
        return VX_INVALID_PARAM_VALUE;
    if (rc != 0 && rc != VXS_MUTEX_ABANDONED)
        return -1;
    /* held by this thread now (once more when it is the creator): released all the way */
    while (pthread_mutex_unlock(&lock->mutex) == 0) {
    }
    pthread_mutex_destroy(&lock->mutex);
    std::free(lock);
    return 0;
}

void VXS_init_column_bind_info(int16_t count, CLSTREAM_BINDING* bindings)
{
    for (int16_t i = 0; bindings != nullptr && i < count; ++i) {
        bindings[i].state = 0;
        bindings[i].data = nullptr;
        bindings[i].indicator = nullptr;
    }
}
