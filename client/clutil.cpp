/*
 * client/clutil.cpp
 *    Client utilities: console password entry, the DBMS kind of a server, envelope checks and
 *    the transmission text of coordinate systems.
 *
 * INTERFACE ROUTINES
 *    see clutil.h
 */
#include "client/clutil.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/clcref.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_connection.h"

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

int32_t VXS_get_dbms_id(VX_CONNECTION connection, int32_t* kind)
{
    if (kind == nullptr)
        return VX_INVALID_POINTER;
    *kind = -1;
    VX_RELEASE release{};
    const int32_t rc = VX_connection_get_release(connection, &release);
    if (rc != 0)
        return rc;
    std::string d(release.desc, strnlen(release.desc, sizeof release.desc));
    for (char& ch : d)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto has = [&d](const char* word) { return d.find(word) != std::string::npos; };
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
    else if (has("DB2/6000 EXTENDED") || has("DB2/NT EXTENDED") || has("DB2/EXTENDED"))
        *kind = 8;
    else if (has("DB2"))
        *kind = has("EXTENDED") ? 8 : 4;
    else if (has("MAPQUILL"))
        *kind = 6;
    return 0;
}

int32_t VXS_verify_envelope(const VX_ENVELOPE* e)
{
    if (e == nullptr)
        return VX_INVALID_POINTER;
    return e->minx > e->maxx || e->miny > e->maxy ? VX_INVALID_ENVELOPE : 0;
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
