/*
 * tests/fuzz/cl_replies_fuzz.cpp
 *    The client's readers of the server's replies on an open connection: the database list
 *    (VX_database_list), the cached name lists of the functions and reserved keywords
 *    (VX_connection_get_sql_info, VX_connection_get_keyword_info), the extended-error reply
 *    (VX_connection_get_ext_error), the DBMS information (VX_connection_get_dbms_info), the
 *    handshake of a new connection (either generation's) and the DBTUNE import's failing entry
 *    (VX_connection_import_dbtune).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    6), k call selectors, then the server's bytes; the calls run one after the other on one
 *    connection. A call that fails hands out no list; every list handed out is freed.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"
#include "vx_connection.h"
#include "vx_constants.h"

namespace {

void database_list(VX_CONNECTION c)
{
    int32_t count = -1;
    char** names = nullptr;
    const int32_t rc = VX_database_list(c, &count, &names);
    if (rc != 0) {
        zylfuzz::check(names == nullptr && count == 0, "a failed database list hands out nothing");
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        zylfuzz::check(names[i] != nullptr, "every database name is there");
    VX_database_free_list(count, names);
}

void keyword_info(VX_CONNECTION c)
{
    int32_t count = -1;
    char** words = nullptr;
    const int32_t rc = VX_connection_get_keyword_info(c, &count, &words);
    if (rc != 0) {
        zylfuzz::check(words == nullptr && count == 0, "a failed keyword list hands out nothing");
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        zylfuzz::check(::strnlen(words[i], VX_NAME_LENGTH) < VX_NAME_LENGTH,
                       "a keyword ends inside its buffer");
    VX_connection_free_keyword_info(count, words);
}

void sql_info(VX_CONNECTION c, uint8_t index)
{
    char name[VX_NAME_LENGTH];
    if (VX_connection_get_sql_info(c, index % 8, name) == 0)
        zylfuzz::check(::strnlen(name, sizeof name) < sizeof name, "a name ends inside its buffer");
}

void ext_error(VX_CONNECTION c)
{
    c->error.zyl_error = VX_NETWORK_IO_ERROR; /* a failure the server is asked about */
    VX_ERROR e;
    if (VX_connection_get_ext_error(c, &e) == 0) {
        zylfuzz::check(::strnlen(e.err_msg1, sizeof e.err_msg1) < sizeof e.err_msg1,
                       "the first message ends inside its buffer");
        zylfuzz::check(::strnlen(e.err_msg2, sizeof e.err_msg2) < sizeof e.err_msg2,
                       "the second message ends inside its buffer");
    }
}

void dbms_info(VX_CONNECTION c)
{
    int32_t id = 0, properties = 0;
    VX_connection_get_dbms_info(c, &id, &properties);
}

void handshake(VX_CONNECTION c, uint8_t older)
{
    c->older_protocol = older % 2;
    clnt_read_handshake(c);
}

void dbtune_import(VX_CONNECTION c)
{
    c->release.release = 81100; /* a server that has the command */
    VX_DBTUNE_ENTRY entry;
    const int32_t rc = VX_connection_import_dbtune(c, "dbtune.zyl", &entry);
    zylfuzz::check(::strnlen(entry.keyword, sizeof entry.keyword) < sizeof entry.keyword &&
                       ::strnlen(entry.parameter_name, sizeof entry.parameter_name) <
                           sizeof entry.parameter_name &&
                       ::strnlen(entry.config_string, sizeof entry.config_string) <
                           sizeof entry.config_string,
                   "the failing entry's texts end inside their buffers");
    if (rc == 0)
        zylfuzz::check(entry.keyword[0] == '\0', "a successful import names no entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    const std::vector<uint8_t> calls = in.selectors(6);
    zylfuzz::PeerSocket peer(in.data(), in.size());
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    for (const uint8_t call : calls) {
        switch (call % 7) {
        case 0: database_list(c); break;
        case 1: sql_info(c, call / 7); break;
        case 2: keyword_info(c); break;
        case 3: ext_error(c); break;
        case 4: dbms_info(c); break;
        case 5: handshake(c, call / 7); break;
        default: dbtune_import(c); break;
        }
    }
    return 0;
}
