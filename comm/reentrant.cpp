/*
 * comm/reentrant.cpp
 *    Host, service and local-time look-ups that are safe to call from several threads at once.
 *
 * INTERFACE ROUTINES
 *    VXS_GetHostByName - the host record of a host name (IPv4)
 *    VXS_GetHostByAddr - the host record of an IPv4 address
 *    VXS_GetServByName - the service record of a service name, "port:N" or "N"
 *    VXS_localtime     - a time value as broken-down local time in the caller's record
 *
 * NOTES
 *    Host look-ups go through getaddrinfo/getnameinfo and are turned into a hostent kept in a
 *    thread_local record, which owns the name and address storage the hostent points into.
 *    Service look-ups use getservbyname_r with a thread_local record and buffer. Local time uses
 *    localtime_r into a local record that is copied out only on success.
 */
#include "comm/reentrant.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/* One thread's host record: the hostent and the storage it points into. */
struct HostRecord {
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> address_list; /* pointers into addresses, NULL-terminated */
    char* no_aliases[1] = {nullptr};
    hostent entry{};
};

thread_local HostRecord host_record;

/* One thread's service record for the answers of the system. */
struct ServiceRecord {
    servent entry{};
    std::array<char, 4096> storage{};
};

thread_local ServiceRecord service_record;

/* Built service records have no aliases; an empty list rather than NULL for callers that scan. */
char* no_service_aliases[1] = {nullptr};

struct AddrInfoFree {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

/* Fills the thread's host record; returns its hostent. */
hostent* set_host_record(std::string name, std::vector<in_addr> addresses)
{
    HostRecord& r = host_record;
    r.name = std::move(name);
    r.addresses = std::move(addresses);
    r.address_list.clear();
    for (in_addr& a : r.addresses) {
        r.address_list.push_back(reinterpret_cast<char*>(&a));
    }
    r.address_list.push_back(nullptr);
    r.entry = hostent{};
    r.entry.h_name = r.name.data();
    r.entry.h_aliases = r.no_aliases;
    r.entry.h_addrtype = AF_INET;
    r.entry.h_length = sizeof(in_addr);
    r.entry.h_addr_list = r.address_list.data();
    return &r.entry;
}

/* The IPv4 addresses of a name in the system's order, without repeats; empty when none. */
std::vector<in_addr> resolve_ipv4(const char* name, std::string* canonical_name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM; /* one entry per address, not one per socket type */
    hints.ai_flags = AI_CANONNAME;
    addrinfo* raw = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &raw) != 0) {
        return {};
    }
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    std::vector<in_addr> addresses;
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addr == nullptr) {
            continue;
        }
        const in_addr a = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
        const bool seen = std::any_of(addresses.begin(), addresses.end(),
                                      [&](const in_addr& b) { return b.s_addr == a.s_addr; });
        if (!seen) {
            addresses.push_back(a);
        }
    }
    *canonical_name = list->ai_canonname != nullptr ? list->ai_canonname : name;
    return addresses;
}

/*
 * A port number written in decimal digits only, 1 to 65535; 0 when the text is anything else.
 * Ports beyond 16 bits are refused rather than cut to 16 bits.
 */
int parse_port(const char* text)
{
    if (*text == '\0') {
        return 0;
    }
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
        value = value * 10 + (*p - '0');
        if (value > 65535) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

/* The port of a "port:N" name (first four characters any case); 0 when the name has another form. */
int port_prefix_number(const char* name)
{
    if (std::strlen(name) < 6 || name[4] != ':' || strncasecmp(name, "port", 4) != 0) {
        return 0;
    }
    return parse_port(name + 5);
}

servent* build_service(const char* name, const char* protocol, int port, servent* result)
{
    if (result == nullptr) {
        return nullptr;
    }
    *result = servent{};
    result->s_name = const_cast<char*>(name);
    result->s_aliases = no_service_aliases;
    result->s_port = static_cast<int>(htons(static_cast<uint16_t>(port)));
    result->s_proto = const_cast<char*>(protocol);
    return result;
}

servent* system_service(const char* name, const char* protocol)
{
    ServiceRecord& r = service_record;
    servent* found = nullptr;
    if (getservbyname_r(name, protocol, &r.entry, r.storage.data(), r.storage.size(), &found) != 0) {
        return nullptr;
    }
    return found;
}

}  // namespace

extern "C" ZYLSHARED_API hostent* VXS_GetHostByName(const char* name, char*, hostent*)
{
    if (name == nullptr) {
        return nullptr;
    }
    try {
        std::string canonical_name;
        std::vector<in_addr> addresses = resolve_ipv4(name, &canonical_name);
        if (addresses.empty()) {
            return nullptr;
        }
        return set_host_record(std::move(canonical_name), std::move(addresses));
    } catch (...) { /* out of memory: no record */
        return nullptr;
    }
}

extern "C" ZYLSHARED_API hostent* VXS_GetHostByAddr(const void* address, char*, hostent*)
{
    if (address == nullptr) {
        return nullptr;
    }
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    std::memcpy(&socket_address.sin_addr, address, sizeof(in_addr));
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&socket_address), sizeof socket_address,
                    name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        return nullptr;
    }
    try {
        return set_host_record(name, {socket_address.sin_addr});
    } catch (...) { /* out of memory: no record */
        return nullptr;
    }
}

extern "C" ZYLSHARED_API servent* VXS_GetServByName(const char* name, const char* protocol,
                                                    servent* result, char*)
{
    if (name == nullptr || protocol == nullptr) {
        return nullptr;
    }
    if (const int port = port_prefix_number(name); port > 0) {
        return build_service(name, protocol, port, result);
    }
    if (servent* found = system_service(name, protocol); found != nullptr) {
        return found;
    }
    if (const int port = parse_port(name); port > 0) {
        return build_service(name, protocol, port, result);
    }
    return nullptr;
}

extern "C" ZYLSHARED_API tm* VXS_localtime(const time_t* time, tm* out)
{
    if (time == nullptr || out == nullptr) {
        return nullptr;
    }
    tm converted{};
    if (localtime_r(time, &converted) == nullptr) {
        return nullptr;
    }
    *out = converted;
    return out;
}
