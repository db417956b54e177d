/*
 * client/clinstan.cpp
 *    Instance administration: the listener's administration protocol from the client's side.
 *
 * INTERFACE ROUTINES
 *    see include/vx_instance.h
 *
 * NOTES
 *    One exchange per call: connect, the administration request and its command, the code-page
 *    prelude for 500, 501, 502 and 506, the reply, close. Counts from the listener are bounded
 *    before anything is allocated; a list that cannot be read whole is freed and the call fails.
 *    The configuration is asked for in the current layout, then in the two older ones. For a
 *    direct-connect instance ("zyl:" and a DBMS word) the configuration comes from the local
 *    file and the status from the release of the instance's database library.
 */
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cldirect.h"
#include "client/clinstan.h"
#include "comm/buffer_alloc.h"
#include "comm/conn.h"
#include "comm/read_config.h"
#include "comm/xdr_io.h"
#include "common/zylcrypt.h"
#include "vx_codes.h"
#include "vx_instance.h"

namespace {

// Asks a server's listener for its status, configuration, users, statistics, locks and variables,
// and sends it control commands. A call settles the instance name, opens an Exchange on the stack,
// reads the reply from its stream, and lets the destructor close the connection. List replies go
// through read_records, read_variables or read_object_locks, which clinstan_read_list also runs on
// a stream its caller supplies. These three build differently shaped blocks, so a list must go
// back to the free function of its own kind. The code keeps no state from one call to the next.
constexpr int32_t kMaxListed = 1 << 20;
// Returned when the answer to the code-page question cannot be written or flushed. A question that
// cannot be read gives VX_NETWORK_IO_ERROR instead, so the two directions can be told apart.
constexpr int32_t kCodepageFailed = -1006;

// Owns the socket and the stream built on it for one command and its reply. Use it as a local and
// do not copy it: the destructor of each copy would destroy the same stream and close the same
// socket. The stream() pointer is good only while the object lives, so a reply must be read before
// the function returns.
class Exchange {
public:
    ~Exchange()
    {
        // The stream goes first because it was created over the socket. Both tests are needed
        // because open can stop after either step, leaving stream_ null or socket_ at -1.
        if (stream_ != nullptr)
            XDR_destroy(stream_, 0);
        if (socket_ >= 0)
            close(socket_);
    }
    // Connect and send the command (and the code-page prelude when asked). 0 or a code.
    int32_t open(const char* server, const char* instance, int32_t command, bool codepage)
    {
        // A connect failure is passed on with its own code. From here on an early return needs no
        // cleanup, because the destructor releases whatever was obtained.
        int32_t rc = VXS_connect_to_portmgr(server, instance, &socket_);
        if (rc != 0)
            return rc;
        stream_ = XDR_create(&socket_, 1024, 2048);
        if (stream_ == nullptr)
            return VX_OUT_OF_CLMEM;
        // The command goes straight to the socket, while what follows it passes through the
        // stream.
        rc = VXS_portmgr_command(socket_, command);
        // Running out of memory in this step is reported as the client's shortage. Other failures
        // become a network error, whatever their code was.
        if (rc != 0)
            return rc == VX_OUT_OF_SVMEM ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
        return codepage ? prelude() : 0;
    }
    XDR_STREAM* stream() const { return stream_; }

private:
    // The listener sends the name of an environment variable and waits for this client's value of
    // it. It can send the VXS_PORTMGR_NOT_RUNNING text in place of a name, which ends the
    // exchange.
    int32_t prelude()
    {
        char variable[256] = "";
        if (XDR_read_string(stream_, variable, sizeof variable) != 0)
            return VX_NETWORK_IO_ERROR;
        if (std::strcmp(variable, VXS_PORTMGR_NOT_RUNNING) == 0)
            return VX_ZYL_NOT_RUNNING;
        // An empty name is not looked up. An empty name, an unset variable and an empty value are
        // all answered with "none", so the listener gets a text in each case.
        const char* value = variable[0] != '\0' ? std::getenv(variable) : nullptr;
        // The flush belongs to the answer: without it the text could stay in the stream's buffer
        // while the client goes on to wait for the reply.
        if (XDR_write_string(stream_, value != nullptr && value[0] != '\0' ? value : "none") != 0 ||
            XDR_flush(stream_) != 0)
            return kCodepageFailed;
        return 0;
    }
    int socket_ = -1;
    XDR_STREAM* stream_ = nullptr;
};

// Takes the argument first, then ZYLINSTANCE, then the built-in default; an empty text counts as
// missing at both steps. The result is never null and is not the caller's to free, since it may
// point into the environment.
const char* instance_or_default(const char* instance)
{
    if (instance != nullptr && instance[0] != '\0')
        return instance;
    const char* env = std::getenv("ZYLINSTANCE");
    return env != nullptr && env[0] != '\0' ? env : VXS_DEFAULT_INSTANCE;
}

// The DBMS word of a direct-connect instance ("zyl:<word>[:...]"), or empty; the parse's code.
int32_t direct_word(const char* instance, std::string* word)
{
    // Parses the instance text just for its DBMS part and the direct flag. An ordinary instance
    // gives 0 with an empty word, so callers test the code first and then the word.
    char dbms[VXS_URL_PART_SIZE] = "";
    int32_t direct = 0;
    const int32_t rc = VXS_parse_url_string(instance, dbms, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, &direct, 0);
    *word = rc == 0 && direct != 0 ? dbms : "";
    return rc;
}

// The function that decodes one record from the stream, returning 0 on success. Its type ties the
// record size used for the allocation to the reader that fills it.
template <typename Record>
using RecordReader = int32_t (*)(XDR_STREAM*, Record*);

// The list reply on stream: count, then count records. negative_is_code: a negative count is
// the listener's error code. A failure hands out nothing.
template <typename Record>
int32_t read_records(XDR_STREAM* stream, bool negative_is_code, RecordReader<Record> reader,
                     Record** list, int32_t* count)
{
    int32_t n = 0;
    // A count that cannot be read at all is reported as a command the server does not support;
    // once a count has arrived, later trouble is a network error.
    if (XDR_read_long(stream, &n) != 0)
        return VX_UNSUPPORTED_BY_SERVER;
    if (n < 0)
        return negative_is_code ? n : VX_NETWORK_IO_ERROR;
    if (n > kMaxListed)
        return VX_NETWORK_IO_ERROR;
    // An empty reply still gets a block of one record, because calloc of zero items may return
    // null and would then pass for a lack of memory. The caller receives a non-null list with
    // count 0 and has to free it.
    auto* records = static_cast<Record*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(Record)));
    if (records == nullptr)
        return VX_OUT_OF_CLMEM;
    for (int32_t i = 0; i < n; ++i) {
        // One failed record discards the whole list. The caller's list and count are assigned
        // after the loop, so they keep the values they had before the call.
        if (reader(stream, &records[i]) != 0) {
            std::free(records);
            return VX_NETWORK_IO_ERROR;
        }
    }
    *list = records;
    *count = n;
    return 0;
}

// The variables reply on stream: count, then count texts, into a list ended by a null entry.
int32_t read_variables(XDR_STREAM* stream, char*** variables, int32_t* count)
{
    int32_t n = 0;
    if (XDR_read_long(stream, &n) != 0)
        return VX_UNSUPPORTED_BY_SERVER;
    if (n < 0 || n > kMaxListed)
        return VX_NETWORK_IO_ERROR;
    // The extra zeroed entry ends the list, and calloc makes each entry not yet filled an end mark
    // too. If three texts are due and the second fails, entry 0 is freed and the null in entry 1
    // stops VX_instance_free_variables.
    auto** list = static_cast<char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    if (list == nullptr)
        return VX_OUT_OF_CLMEM;
    // One buffer of the largest text size is reused for each read, and strdup then keeps just the
    // length needed.
    std::vector<char> text(XDR_MAX_STRING + 1);
    for (int32_t i = 0; i < n; ++i) {
        if (XDR_read_string(stream, text.data(), static_cast<int32_t>(text.size())) != 0) {
            VX_instance_free_variables(list, n);
            return VX_NETWORK_IO_ERROR;
        }
        list[i] = strdup(text.data());
        if (list[i] == nullptr) {
            VX_instance_free_variables(list, n);
            return VX_OUT_OF_CLMEM;
        }
    }
    *variables = list;
    *count = n;
    return 0;
}

// One exchange of a list command, its reply read by read_records.
template <typename Record>
int32_t read_list(const char* server, const char* instance, int32_t command, bool codepage,
                  bool negative_is_code, RecordReader<Record> reader, Record** list,
                  int32_t* count)
{
    // The instance may be null, as instance_or_default replaces it, but the server may not. The
    // outputs are cleared before connecting, so a later failure leaves null and 0.
    if (server == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *list = nullptr;
    *count = 0;
    Exchange x;
    const int32_t rc = x.open(server, instance_or_default(instance), command, codepage);
    // The reply is read while x is still in scope; its destructor closes the connection after the
    // result has been computed.
    return rc != 0 ? rc : read_records(x.stream(), negative_is_code, reader, list, count);
}

// Fills the public configuration from the local settings. The fixed values come after
// VXS_instance_config_from_settings so that they replace whatever it stored in those fields.
void copy_config(const SERVER_CONFIG& f, const std::string& word, VX_INSTANCE_CONFIG* c)
{
    VXS_instance_config_from_settings(&f, c);
    c->max_mem_dissolve = 0;
    c->client_count = 1;
    static const struct {
        const char* word;
        int32_t id;
    } kIds[] = {{"oracle", 1}, {"informix", 2}, {"sybase", 3}, {"sqlserver", 5}, {"mapquill", 6}, {"db2", 8}};
    // The word is compared whole and without regard to case, so "SQLServer" gives 5. A word that
    // is not in the table leaves -1.
    c->dbms_id = -1;
    for (const auto& k : kIds)
        if (strcasecmp(word.c_str(), k.word) == 0)
            c->dbms_id = k.id;
}

int32_t local_configuration(const std::string& word, VX_INSTANCE_CONFIG* config)
{
    // ZYLHOME decides the directory when it is set and not empty; otherwise the installation
    // directory is looked up. The path has to be in f before read_configuration is called with it.
    SERVER_CONFIG f{};
    const char* home = std::getenv("ZYLHOME");
    if (home != nullptr && home[0] != '\0')
        std::snprintf(f.home_path, sizeof f.home_path, "%s", home);
    else if (get_installation_directory(f.home_path, sizeof f.home_path) != 0)
        return VX_NO_ZYLHOME;
    const int32_t rc = read_configuration(&f, 1);
    if (rc != 0)
        return rc;
    copy_config(f, word, config);
    return 0;
}

// The release of a direct-connect instance: asked of its database library, which is loaded and
// unloaded again.
int32_t local_status(const std::string& word, VX_INSTANCE_STATUS* status)
{
    static const struct {
        const char* word;
        const char* file;
    } kLibraries[] = {{"oracle", "libzylora8isrvr81.so"}, {"oracle80", "libzylorasrvr81.so"},
                      {"informix", "libzylinfsrvr81.so"}, {"db2", "libzyldb2srvr81.so"},
                      {"sqlserver", "libzylsqlsrvr81.so"}};
    // The library used when the DBMS word matches no entry of the table.
    const char* file = "libzylsrvr81.so";
    for (const auto& l : kLibraries)
        if (strcasecmp(word.c_str(), l.word) == 0)
            file = l.file;
    char home[SERVER_CONFIG_PATH_SIZE] = "";
    const char* env = std::getenv("ZYLHOME");
    if (env != nullptr && env[0] != '\0')
        std::snprintf(home, sizeof home, "%s", env);
    else if (get_installation_directory(home, sizeof home) != 0)
        return VX_NO_ZYLHOME;
    const std::string path = std::string(home) + "/lib/" + file;
    // RTLD_NOW resolves the library's undefined functions during the load, so a missing dependency
    // shows up here as VX_INVALID_ZYLHOME rather than in the middle of a call. RTLD_LOCAL keeps
    // its symbols from resolving those of libraries loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return VX_INVALID_ZYLHOME;
    using GetRelease = int32_t (*)(VX_RELEASE*);
    // A library without this entry point is treated like one whose call failed. The function must
    // run before dlclose, since its address is no longer valid once the library is unloaded.
    const auto get_release = reinterpret_cast<GetRelease>(dlsym(module, "VXS_get_release"));
    const int32_t rc = get_release != nullptr ? get_release(&status->release) : VX_OPERATION_FAILED;
    dlclose(module);
    // There is no listener to ask here, so a direct connection is reported as accepting with one
    // connection. Both fields are set even when the release could not be obtained.
    status->system_mode = VX_INSTANCE_ACCEPTING;
    status->connections = 1;
    return rc == 0 ? 0 : VX_OPERATION_FAILED;
}

} // namespace

int32_t zyl_impl_instance_status(const char* server, const char* instance, VX_INSTANCE_STATUS* status)
{
    if (status == nullptr)
        return VX_INVALID_POINTER;
    // The direct-connect case is settled before the server is checked, so such an instance can be
    // queried with a null server.
    const char* name = instance_or_default(instance);
    std::string word;
    if (const int32_t rc = direct_word(name, &word); rc != 0)
        return rc;
    if (!word.empty())
        return local_status(word, status);
    if (server == nullptr)
        return VX_INVALID_POINTER;
    Exchange x;
    const int32_t rc = x.open(server, name, VXS_ADMIN_STATUS, true);
    if (rc != 0)
        return rc;
    // The status structure is filled by the reader itself, so its contents count only when the
    // call returns 0.
    return XDR_read_vx_instance_status(x.stream(), status) == 0 ? 0 : VX_UNSUPPORTED_BY_SERVER;
}

int32_t zyl_impl_instance_configuration(const char* server, const char* instance,
                                  VX_INSTANCE_CONFIG* config)
{
    if (config == nullptr)
        return VX_INVALID_POINTER;
    std::memset(config, 0, sizeof *config);
    const char* name = instance_or_default(instance);
    std::string word;
    if (const int32_t rc = direct_word(name, &word); rc != 0)
        return rc;
    if (!word.empty())
        return local_configuration(word, config);
    if (server == nullptr)
        return VX_INVALID_POINTER;
    using Reader = int32_t (*)(XDR_STREAM*, VX_INSTANCE_CONFIG*);
    // Tried in this order, newest layout first. A reply that one reader cannot decode leads to the
    // next one.
    const Reader readers[] = {XDR_read_vx_instance_config, XDR_read_vx_instance_config_801,
                              XDR_read_vx_instance_config_30};
    int32_t rc = VX_UNSUPPORTED_BY_SERVER;
    for (Reader read : readers) {
        // Each attempt needs a connection of its own, because the failed reader has already
        // consumed part of the previous reply.
        Exchange x;
        rc = x.open(server, name, VXS_ADMIN_CONFIGURATION, true);
        // A failure to open says nothing about the layout, so it ends the search instead of trying
        // an older one.
        if (rc != 0)
            return rc;
        // Removes the fields a previous reader may have filled before it failed.
        std::memset(config, 0, sizeof *config);
        if (read(x.stream(), config) == 0)
            return 0;
        // rc is 0 here from the successful open. Without this line the loop could end with no
        // layout matching and still report success.
        rc = VX_UNSUPPORTED_BY_SERVER;
    }
    return rc;
}

int32_t zyl_impl_instance_get_users(const char* server, const char* instance, VX_INSTANCE_USER** users,
                              int32_t* count)
{
    // This command needs the code-page prelude, and a negative count is a network error here. The
    // statistics and lock queries below pass the opposite pair of flags, and a wrong flag would
    // put the two sides out of step.
    return read_list(server, instance, VXS_ADMIN_USERS, true, false, XDR_read_vx_instance_user,
                     users, count);
}

int32_t zyl_impl_instance_get_statistics(const char* server, const char* instance,
                                   VX_INSTANCE_STATS** stats, int32_t* count)
{
    return read_list(server, instance, VXS_ADMIN_STATISTICS, false, true,
                     XDR_read_vx_instance_stats, stats, count);
}

int32_t zyl_impl_instance_get_locks(const char* server, const char* instance, VX_INSTANCE_LOCK** locks,
                              int32_t* count)
{
    return read_list(server, instance, VXS_ADMIN_LAYER_LOCKS, false, true,
                     XDR_read_vx_instance_lock, locks, count);
}

int32_t zyl_impl_instance_get_state_locks(const char* server, const char* instance,
                                    VX_INSTANCE_STATE_LOCK** locks, int32_t* count)
{
    return read_list(server, instance, VXS_ADMIN_STATE_LOCKS, false, true,
                     XDR_read_vx_instance_state_lock, locks, count);
}

int32_t zyl_impl_instance_get_table_locks(const char* server, const char* instance,
                                    VX_INSTANCE_TABLE_LOCK** locks, int32_t* count)
{
    return read_list(server, instance, VXS_ADMIN_TABLE_LOCKS, false, true,
                     XDR_read_vx_instance_table_lock, locks, count);
}

int32_t zyl_impl_instance_get_version_locks(const char* server, const char* instance,
                                      VX_INSTANCE_VERSION_LOCK** locks, int32_t* count)
{
    return read_list(server, instance, VXS_ADMIN_VERSION_LOCKS, false, true,
                     XDR_read_vx_instance_version_lock, locks, count);
}

int32_t zyl_impl_instance_get_variables(const char* server, const char* instance, char*** variables,
                                  int32_t* count)
{
    // Does the same checks and clearing as read_list, but the reply is a list of texts, so it goes
    // to read_variables.
    if (server == nullptr || variables == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *variables = nullptr;
    *count = 0;
    Exchange x;
    const int32_t rc = x.open(server, instance_or_default(instance), VXS_ADMIN_VARIABLES, true);
    return rc != 0 ? rc : read_variables(x.stream(), variables, count);
}

int32_t zyl_impl_instance_control(const char* server, const char* instance, const char* password,
                            int32_t option, int32_t server_pid)
{
    if (server == nullptr || password == nullptr)
        return VX_INVALID_POINTER;
    // Indexed by the option number, so option 1 sends 602 and option 2 sends 600. Keep the order
    // in step with the VX_INSTANCE_ option values; the range check below guards the index.
    const int32_t commands[] = {0, 602, 600, 601, 603, 604};
    // Starting remotely goes another way and opens no Exchange, so it is handled before the range
    // check.
    if (option == VX_INSTANCE_REMOTE_START)
        return VXS_start_remote_portmgr(server, instance_or_default(instance), password);
    // Stopping a single server needs a process number, and 0 and -1 are refused as such. The other
    // options do not look at server_pid.
    if (option < VX_INSTANCE_RESUME || option > VX_INSTANCE_STOP_SERVERS ||
        (option == VX_INSTANCE_STOP_SERVER && (server_pid == 0 || server_pid == -1)))
        return VX_INVALID_PARAM_VALUE;
    const int32_t command = commands[option];
    // Four bytes for each password character plus 64: a password of 8 characters gets 96. The
    // scrambling is done before connecting, so a failure in it costs no connection.
    std::vector<char> scrambled(std::strlen(password) * 4 + 64);
    if (VXS_string_mem2net(password, scrambled.data()) <= 0)
        return VX_OUT_OF_CLMEM;
    Exchange x;
    int32_t rc = x.open(server, instance_or_default(instance), command, false);
    if (rc == 0) {
        // The listener reads the fields in this order: the scrambled password, then the process
        // number for the stop-server command alone. The flush sends both before the result is
        // awaited.
        rc = XDR_write_string(x.stream(), scrambled.data()) == 0 ? 0 : VX_UNSUPPORTED_BY_SERVER;
        if (rc == 0 && command == VXS_ADMIN_STOP_SERVER &&
            XDR_write_long(x.stream(), server_pid) != 0)
            rc = VX_NETWORK_IO_ERROR;
        if (rc == 0 && XDR_flush(x.stream()) != 0)
            rc = VX_UNSUPPORTED_BY_SERVER;
        int32_t result = 0;
        // The listener's own result becomes the return value, so a non-zero code may come from
        // either side.
        if (rc == 0)
            rc = XDR_read_long(x.stream(), &result) == 0 ? result : VX_NETWORK_IO_ERROR;
    }
    // Runs whether or not the exchange succeeded. explicit_bzero is used because a plain memset of
    // a buffer about to be freed may be optimised away.
    explicit_bzero(scrambled.data(), scrambled.size());
    return rc;
}

int32_t zyl_impl_instance_start(const char* home, const char* password)
{
    // Only the password is checked here; home is handed on as given, null included.
    if (password == nullptr)
        return VX_INVALID_POINTER;
    return VXS_start_portmgr(home, password, nullptr);
}

namespace {
// Frees the lists made by read_records. A count of 0 must still free, because an empty reply owns
// a block as well; a negative count frees nothing.
template <typename T>
void free_array(T* list, int32_t count)
{
    if (list != nullptr && count >= 0)
        std::free(list);
}
} // namespace

void zyl_impl_instance_free_users(VX_INSTANCE_USER* users, int32_t count) { free_array(users, count); }
void zyl_impl_instance_free_statistics(VX_INSTANCE_STATS* stats, int32_t count) { free_array(stats, count); }
void zyl_impl_instance_free_locks(VX_INSTANCE_LOCK* locks, int32_t count) { free_array(locks, count); }
void zyl_impl_instance_free_state_locks(VX_INSTANCE_STATE_LOCK* locks, int32_t count) { free_array(locks, count); }
void zyl_impl_instance_free_table_locks(VX_INSTANCE_TABLE_LOCK* locks, int32_t count) { free_array(locks, count); }
void zyl_impl_instance_free_version_locks(VX_INSTANCE_VERSION_LOCK* locks, int32_t count) { free_array(locks, count); }

uint32_t clinstan_object_lock_block_size(int32_t count)
{
    // Integer division does the rounding: 3 gives 4 / 2 * 2 = 4 slots, and 4 gives 5 / 2 * 2 = 4.
    // The list must be freed with a count that yields the same size.
    const auto slots = static_cast<uint32_t>((count + 1) / 2 * 2);
    return slots * static_cast<uint32_t>(sizeof(VX_OBJECTLOCKINFO*) + sizeof(VX_OBJECTLOCKINFO));
}

// A block of count fresh records with their pointers; null without memory.
VX_OBJECTLOCKINFO** clinstan_new_object_lock_list(int32_t count)
{
    auto** list =
        static_cast<VX_OBJECTLOCKINFO**>(VXS_buffer_alloc(clinstan_object_lock_block_size(count)));
    if (list == nullptr)
        return nullptr;
    const int32_t slots = (count + 1) / 2 * 2;
    // The records start right behind the rounded number of pointers, not behind count pointers.
    // This has to agree with the size computed above.
    auto* records = reinterpret_cast<VX_OBJECTLOCKINFO*>(list + slots);
    // The padding slot of an odd count gets its pointer and tag too. The four bytes copied include
    // the tag's closing zero.
    for (int32_t i = 0; i < slots; ++i) {
        list[i] = &records[i];
        std::memcpy(records[i].tag, "ObL", 4);
    }
    return list;
}

namespace {

// The size of an object-lock list's block: slots for the count rounded up to an even number.
// The object-lock reply on stream: count, then the list in one read.
int32_t read_object_locks(XDR_STREAM* stream, VX_OBJECTLOCKINFO*** locks, int32_t* count)
{
    int32_t n = 0;
    if (XDR_read_long(stream, &n) != 0)
        return VX_UNSUPPORTED_BY_SERVER;
    // A negative count is the listener's error code and is returned as it stands.
    if (n < 0)
        return n;
    if (n > XDR_MAX_LOCK_LIST)
        return VX_NETWORK_IO_ERROR;
    // At least one slot is allocated, so list[0] is a valid address even for an empty reply.
    const int32_t slots = n > 0 ? n : 1;
    VX_OBJECTLOCKINFO** list = clinstan_new_object_lock_list(slots);
    if (list == nullptr)
        return VX_OUT_OF_CLMEM;
    int32_t read = 0;
    // list[0] is the start of the adjoining records, which lets one call fill them. The call
    // reports a count of its own, and a difference from the first count fails the reply.
    int32_t rc = XDR_read_object_lock_list(stream, list[0], n, &read);
    if (rc == 0 && read != n)
        rc = -1;
    // An empty list is released here and the caller keeps null and 0, unlike the lists of
    // read_records. The block is freed with slots rather than n, because for n = 0 the allocation
    // was made for 1.
    if (rc != 0 || n == 0) {
        VXS_buffer_free(list, clinstan_object_lock_block_size(slots));
        return rc == 0 ? 0 : rc == -999 ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
    }
    *locks = list;
    *count = n;
    return 0;
}

} // namespace

int32_t zyl_impl_instance_get_objectlocks(const char* server, const char* instance,
                                    VX_OBJECTLOCKINFO*** locks, int32_t* count)
{
    if (server == nullptr || locks == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *locks = nullptr;
    *count = 0;
    Exchange x;
    const int32_t rc = x.open(server, instance_or_default(instance), VXS_ADMIN_OBJECT_LOCKS, false);
    return rc != 0 ? rc : read_object_locks(x.stream(), locks, count);
}

void zyl_impl_objectlock_free_list(int32_t count, VX_OBJECTLOCKINFO** locks)
{
    // The block's size is worked out again from count, so count must be the one handed out with
    // the list. Nothing is freed for 0, as an empty reply hands out no block.
    if (count > 0 && locks != nullptr)
        VXS_buffer_free(locks, clinstan_object_lock_block_size(count));
}

void zyl_impl_instance_free_variables(char** variables, int32_t count)
{
    (void)count;
    if (variables == nullptr)
        return;
    // The null entry ends the walk, not count. That lets read_variables pass a partly filled list
    // together with the full count.
    for (char** v = variables; *v != nullptr; ++v)
        std::free(*v);
    std::free(variables);
}

int32_t clinstan_read_list(XDR_STREAM* stream, int32_t command, void** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    // The readers and the negative-count flags must match those of the public calls above: false
    // for users, true for the other record lists. No command or prelude is sent here; the stream
    // must stand at the reply's count.
    switch (command) {
    case VXS_ADMIN_USERS:
        return read_records(stream, false, XDR_read_vx_instance_user,
                            reinterpret_cast<VX_INSTANCE_USER**>(list), count);
    case VXS_ADMIN_STATISTICS:
        return read_records(stream, true, XDR_read_vx_instance_stats,
                            reinterpret_cast<VX_INSTANCE_STATS**>(list), count);
    case VXS_ADMIN_LAYER_LOCKS:
        return read_records(stream, true, XDR_read_vx_instance_lock,
                            reinterpret_cast<VX_INSTANCE_LOCK**>(list), count);
    case VXS_ADMIN_STATE_LOCKS:
        return read_records(stream, true, XDR_read_vx_instance_state_lock,
                            reinterpret_cast<VX_INSTANCE_STATE_LOCK**>(list), count);
    case VXS_ADMIN_VARIABLES:
        return read_variables(stream, reinterpret_cast<char***>(list), count);
    case VXS_ADMIN_TABLE_LOCKS:
        return read_records(stream, true, XDR_read_vx_instance_table_lock,
                            reinterpret_cast<VX_INSTANCE_TABLE_LOCK**>(list), count);
    case VXS_ADMIN_OBJECT_LOCKS:
        return read_object_locks(stream, reinterpret_cast<VX_OBJECTLOCKINFO***>(list), count);
    case VXS_ADMIN_VERSION_LOCKS:
        return read_records(stream, true, XDR_read_vx_instance_version_lock,
                            reinterpret_cast<VX_INSTANCE_VERSION_LOCK**>(list), count);
    default:
        return VX_INVALID_PARAM_VALUE;
    }
}

void clinstan_free_list(int32_t command, void* list, int32_t count)
{
    // The texts need freeing one by one, and the object-lock block goes back to VXS_buffer_free
    // with its size. The remaining lists are single calloc blocks.
    if (command == VXS_ADMIN_VARIABLES)
        VX_instance_free_variables(static_cast<char**>(list), count);
    else if (command == VXS_ADMIN_OBJECT_LOCKS)
        VX_objectlock_free_list(count, static_cast<VX_OBJECTLOCKINFO**>(list));
    else
        std::free(list);
}
