/*
 * server/svr_args.h
 *    The argument reads of an entry point: a value that cannot be allocated is passed over and
 *    remembered (-12), a broken channel stops the reads (-10); finish() answers either as
 *    S_argument_failed does.
 */
#ifndef SERVER_SVR_ARGS_H
#define SERVER_SVR_ARGS_H

#include <cstdlib>

#include "comm/chanl_io.h"
#include "server/svr_entrypts.h"
#include "vx_codes.h"
#include "vx_signals.h"

struct SvrArgReader {
    static constexpr int32_t kMaxFidArray = 1 << 24; /* ids of one array held at once */
    SVR_CONNECTION* conn;
    int32_t rc = 0;

    bool ok() const { return rc == 0; }
    bool broken() const { return rc == VX_NETWORK_IO_ERROR; }
    void note(int32_t r)
    {
        if (r == 0 || broken())
            return;
        rc = r == VXS_OUT_OF_MEMORY || r == VX_OUT_OF_SVMEM ? VX_OUT_OF_SVMEM : VX_NETWORK_IO_ERROR;
    }
    void read_long(int32_t* v)
    {
        if (!broken())
            note(CH_read_long(conn->channel, v));
    }
    void read_short(int16_t* v)
    {
        if (!broken())
            note(CH_read_short(conn->channel, v));
    }
    void read_string(char* buffer, int32_t capacity)
    {
        buffer[0] = '\0';
        if (!broken())
            note(CH_read_string(conn->channel, buffer, capacity) == 0 ? 0 : VX_NETWORK_IO_ERROR);
    }
    void read_dynamic(char** text)
    {
        *text = nullptr;
        if (!broken())
            note(CH_read_dynamic_string(conn->channel, text));
    }
    // n dynamic strings into a new array of n slots (null when n is 0 or less).
    void read_names(int16_t n, char*** names)
    {
        *names = nullptr;
        if (n <= 0 || broken())
            return;
        *names = static_cast<char**>(std::calloc(static_cast<size_t>(n), sizeof(char*)));
        for (int16_t i = 0; i < n && !broken(); ++i) {
            char* name = nullptr;
            read_dynamic(&name);
            if (*names != nullptr)
                (*names)[i] = name;
            else
                std::free(name);
        }
        if (*names == nullptr && !broken())
            rc = VX_OUT_OF_SVMEM;
    }
    // count row ids into a new array (null when count is 0 or less); room that cannot be
    // had is passed over on the channel and remembered (-12).
    void read_fid_array(int32_t count, int32_t** ids)
    {
        *ids = nullptr;
        if (count <= 0 || broken())
            return;
        if (count <= kMaxFidArray)
            *ids = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
        if (*ids != nullptr) {
            if (CH_read_fid_array(conn->channel, *ids, count) != 0) {
                std::free(*ids);
                *ids = nullptr;
                rc = VX_NETWORK_IO_ERROR;
            }
            return;
        }
        int32_t id = 0;
        for (int32_t i = 0; i < count && !broken(); ++i)
            if (CH_read_fid_array(conn->channel, &id, 1) != 0)
                rc = VX_NETWORK_IO_ERROR;
        if (!broken())
            rc = VX_OUT_OF_SVMEM;
    }
    void read_construct(VX_SQL_CONSTRUCT* c)
    {
        *c = VX_SQL_CONSTRUCT{};
        if (!broken())
            note(CH_read_construct(conn->channel, c));
    }
    // The end of the reads: 0 to go on, or the answer already given.
    int32_t finish() { return rc == 0 ? 0 : S_argument_failed(conn, rc); }
};

inline void svr_free_names(int16_t n, char** names)
{
    for (int16_t i = 0; names != nullptr && i < n; ++i)
        std::free(names[i]);
    std::free(names);
}

#endif /* SERVER_SVR_ARGS_H */
