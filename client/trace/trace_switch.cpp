/*
 * client/trace/trace_switch.cpp
 *    The trace state, the switch and the frame of the wrappers.
 *
 * INTERFACE ROUTINES
 *    VX_trace_on, VX_trace_off (vx_trace.h); the frame and line writers of trace.h
 */
#include "client/trace/trace.h"
#include "client/trace/trace_wrap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "client/clutil.h"
#include "vx_codes.h"
#include "vx_connection.h"

namespace zyltrace {

std::atomic<int32_t> g_mode{0};

namespace {

constexpr int32_t kInProcessMutex = 2;
constexpr int32_t kEnvironmentDefaultMode =
    VX_TRACE_API_VERBOSE | VX_TRACE_TIME_HMS | VX_TRACE_FLUSH;

// The trace lock: made once, never destroyed (a wrapper may still wait on it).
std::atomic<VXS_MUTEX*> g_lock{nullptr};
// Written only under the trace lock with the mode 0.
std::FILE* g_file = nullptr;
// Serialises the switch itself, and the making of the lock.
std::mutex g_switch;

bool take(Block& block)
{
    VXS_MUTEX* lock = g_lock.load(std::memory_order_acquire);
    if (lock == nullptr || VXS_Mutex_Lock(lock) != 0) {
        block.held = false;
        return false;
    }
    block.held = true;
    block.mode = g_mode.load(std::memory_order_acquire);
    if (block.mode == 0) {
        VXS_Mutex_UnLock(lock);
        block.held = false;
        return false;
    }
    return true;
}

int32_t mode_from_letters(const char* letters)
{
    int32_t mode = 0;
    for (const char* c = letters; *c != '\0'; ++c) {
        switch (std::toupper(static_cast<unsigned char>(*c))) {
        case 'B': mode |= VX_TRACE_API_BRIEF; break;
        case 'V': mode |= VX_TRACE_API_VERBOSE; break;
        case 'M': mode |= VX_TRACE_TIME_MS; break;
        case 'H': mode |= VX_TRACE_TIME_HMS; break;
        case 'F': mode |= VX_TRACE_FLUSH; break;
        default: break;
        }
    }
    return mode;
}

// Opens for appending, creating the file readable by its owner only.
std::FILE* open_trace_file(const char* path)
{
    int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "a+");
    if (file == nullptr)
        ::close(fd);
    return file;
}

} // namespace

bool begin_call_locked(Block& block, const char* function)
{
    if (!take(block))
        return false;
    trace_print_function(function);
    return (block.mode & VX_TRACE_API_VERBOSE) != 0;
}

bool begin_after_locked(Block& block, int32_t wanted_bits)
{
    if (!take(block))
        return false;
    return (block.mode & wanted_bits) != 0;
}

void trace_after_void_locked(Block& block)
{
    if (take(block) && (block.mode & (VX_TRACE_TIME_MS | VX_TRACE_TIME_HMS)))
        trace_print_time();
}

void end_block_locked(Block& block, bool flush)
{
    if (flush && (block.mode & VX_TRACE_FLUSH))
        std::fflush(g_file);
    VXS_Mutex_UnLock(g_lock.load(std::memory_order_acquire));
    block.held = false;
}

// Within a block: the mode that the block saw. The printers and line writers run only inside
// one, so the mode cannot change under them.
int32_t mode_in_block()
{
    return g_mode.load(std::memory_order_acquire);
}

std::FILE* file_in_block()
{
    return g_file;
}

int32_t trace_on(const char* path, int32_t mode)
{
    if (path == nullptr)
        return VX_INVALID_POINTER;
    if (mode == 0)
        return VX_INVALID_PARAM_VALUE;
    std::lock_guard<std::mutex> guard(g_switch);
    if (g_mode.load(std::memory_order_acquire) != 0)
        return VX_TRACE_ON;
    std::FILE* file = open_trace_file(path);
    if (file == nullptr)
        return VX_FILE_IO_ERROR;
    VXS_MUTEX* lock = g_lock.load(std::memory_order_acquire);
    if (lock == nullptr) {
        int32_t rc = VXS_Mutex_Create(kInProcessMutex, nullptr, &lock);
        if (rc != 0) {
            std::fprintf(stderr, "Unable to create trace mutex, error = %d\n", rc);
            std::fclose(file);
            return -1;
        }
        g_lock.store(lock, std::memory_order_release);
    }
    // The file is set under the lock: a wrapper still finishing a block of an earlier session
    // holds it.
    VXS_Mutex_Lock(lock);
    g_file = file;
    g_mode.store(mode, std::memory_order_release);
    VXS_Mutex_UnLock(lock);
    return 0;
}

int32_t trace_off()
{
    std::lock_guard<std::mutex> guard(g_switch);
    if (g_mode.load(std::memory_order_acquire) == 0)
        return VX_TRACE_OFF;
    VXS_MUTEX* lock = g_lock.load(std::memory_order_acquire);
    VXS_Mutex_Lock(lock);
    g_mode.store(0, std::memory_order_release);
    std::fclose(g_file);
    g_file = nullptr;
    VXS_Mutex_UnLock(lock);
    return 0;
}

int32_t init_from_env()
{
    const char* location = std::getenv("ZYLTRACELOC");
    if (location == nullptr)
        return 0;
    if (*location == '\0')
        return VX_ZYLTRACELOC_NOT_SET;
    const char* letters = std::getenv("ZYLTRACEMODE");
    int32_t mode = kEnvironmentDefaultMode;
    if (letters != nullptr && *letters != '\0') {
        mode = mode_from_letters(letters);
        if (mode == 0) {
            std::fputs("Invalid trace mode...setting to VX_TRACE_API_BRIEF\n", stderr);
            mode = VX_TRACE_API_BRIEF;
        }
    }
    return VX_trace_on(location, mode);
}

} // namespace zyltrace

std::FILE* trace_file()
{
    return zyltrace::file_in_block();
}

int32_t trace_mode_in_block()
{
    return zyltrace::mode_in_block();
}

int32_t trace_init_from_env()
{
    return zyltrace::init_from_env();
}

void trace_start_from_env()
{
    int32_t rc = trace_init_from_env();
    if (rc == 0)
        return;
    char text[512] = "";
    VX_error_get_string(rc, text);
    std::fprintf(stderr, "Could not open trace: %s\n", text);
}

void trace_print_time()
{
    int32_t mode = trace_mode_in_block();
    if (!(mode & (VX_TRACE_TIME_MS | VX_TRACE_TIME_HMS)))
        return;
    std::time_t now = std::time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    if (mode & VX_TRACE_TIME_HMS)
        std::fprintf(trace_file(), "\n[%d:%d:%d]\n", local.tm_hour, local.tm_min, local.tm_sec);
    else
        std::fprintf(trace_file(), "\n[%d:%d]\n", local.tm_min, local.tm_sec);
}

void trace_print_function(const char* function)
{
    trace_print_time();
    std::fprintf(trace_file(), "\nFunction:               %s\n", function);
}

void trace_print_return_line(long long result)
{
    std::fprintf(trace_file(), "Return:                 %lld \n", result);
}

void trace_print_record_end()
{
    if (trace_mode_in_block() & (VX_TRACE_TIME_MS | VX_TRACE_TIME_HMS))
        trace_print_time();
    else
        std::fputc('\n', trace_file());
}

void trace_print_return(long long result)
{
    trace_print_return_line(result);
    trace_print_record_end();
}

const char* trace_label(int32_t kind, char* buffer)
{
    const char* text = "Unknown I/O Type:";
    switch (kind) {
    case zyltrace::TRACE_NONE: text = " "; break;
    case zyltrace::TRACE_IV: text = "Input Value:"; break;
    case zyltrace::TRACE_OV: text = "Output Value:"; break;
    case zyltrace::TRACE_IA: text = "Input Address:"; break;
    case zyltrace::TRACE_OA: text = "Output Address:"; break;
    default: break;
    }
    std::strcpy(buffer, text);
    return buffer;
}

int32_t VX_trace_on(const char* path, int32_t mode)
{
    return zyltrace::trace_on(path, mode);
}

int32_t VX_trace_off(void)
{
    return zyltrace::trace_off();
}
