/*
 * server/svr_args.h
 *    The argument reads of an entry point. Every argument is read whatever an earlier one gave,
 *    so a refused value leaves the channel at the next command: a value that cannot be
 *    allocated is passed over and remembered (-12), a count that cannot be right is read and
 *    remembered (-66); only a broken channel stops the reads (-10). finish() answers the first
 *    code remembered (a broken channel as S_argument_failed does: the server ends).
 */
#ifndef SERVER_SVR_ARGS_H
#define SERVER_SVR_ARGS_H

#include <cstdlib>
#include <new>
#include <vector>

#include "comm/chanl_io.h"
#include "comm/zyl_xdr.h"
#include "server/svr_entrypts.h"
#include "vx_codes.h"
#include "vx_signals.h"

struct SvrArgReader {
    static constexpr int32_t kMaxFidArray = 1 << 24; /* ids of one array held at once */
    SVR_CONNECTION* conn;
    int32_t rc = 0;

    bool ok() const { return rc == 0; }
    bool broken() const { return rc == VX_NETWORK_IO_ERROR; }
    // The code of a failed read: memory is remembered (the first code stays), anything else
    // broke the channel.
    void note(int32_t r)
    {
        if (r == 0 || broken())
            return;
        if (r != VXS_OUT_OF_MEMORY && r != VX_OUT_OF_SVMEM)
            rc = VX_NETWORK_IO_ERROR;
        else if (rc == 0)
            rc = VX_OUT_OF_SVMEM;
    }
    // A value read whole that the command refuses.
    void refuse(int32_t code)
    {
        if (rc == 0)
            rc = code;
    }
    void read_long(int32_t* v)
    {
        *v = 0;
        if (!broken())
            note(CH_read_long(conn->channel, v));
    }
    void read_ulong(uint32_t* v)
    {
        *v = 0;
        if (!broken())
            note(CH_read_ulong(conn->channel, v));
    }
    void read_short(int16_t* v)
    {
        *v = 0;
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
    void read_registration(REGISTRATION* reg)
    {
        *reg = REGISTRATION{};
        if (!broken())
            note(CH_read_registration(conn->channel, reg) == 0 ? 0 : VX_NETWORK_IO_ERROR);
    }
    // A column count: a negative one is refused (-66).
    void read_count(int16_t* n)
    {
        read_short(n);
        if (*n < 0) {
            *n = 0;
            refuse(VX_INVALID_PARAM_VALUE);
        }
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
            note(VX_OUT_OF_SVMEM);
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
    // An id list: a long count k and a fid array of k ids. A negative count is refused (-66).
    // The ids are kept as they arrive, a piece at a time, so a count the bytes do not bear out
    // holds no memory; ids that cannot be kept are read and dropped (-12). An XDR array comes
    // whole and holds at most XDR_MAX_FID_ARRAY ids: a larger count broke the channel.
    void read_ids(std::vector<int32_t>* ids)
    {
        ids->clear();
        int32_t count = 0;
        read_long(&count);
        if (broken() || count == 0)
            return;
        if (count < 0)
            return refuse(VX_INVALID_PARAM_VALUE);
        if (CH_is_xdr_type(conn->channel))
            return read_xdr_ids(count, ids);
        constexpr int32_t kPiece = 4096;
        for (int32_t done = 0; done < count && !broken();) {
            const int32_t n = count - done < kPiece ? count - done : kPiece;
            try {
                ids->resize(static_cast<size_t>(done + n));
            } catch (const std::bad_alloc&) {
                std::vector<int32_t>().swap(*ids);
                return drop_ids(count - done);
            }
            note(CH_read_fid_array(conn->channel, ids->data() + done, n) == 0
                     ? 0
                     : VX_NETWORK_IO_ERROR);
            done += n;
        }
    }
    // The end of the reads: 0 to go on, or the answer already given.
    int32_t finish()
    {
        if (rc == 0)
            return 0;
        if (broken() || rc == VX_OUT_OF_SVMEM)
            return S_argument_failed(conn, rc);
        S_write_return_code(conn, rc);
        return rc;
    }

private:
    void read_xdr_ids(int32_t count, std::vector<int32_t>* ids)
    {
        if (count > XDR_MAX_FID_ARRAY)
            return note(VX_NETWORK_IO_ERROR);
        try {
            ids->resize(static_cast<size_t>(count));
        } catch (const std::bad_alloc&) {
            return note(VX_NETWORK_IO_ERROR); /* the array cannot be passed over */
        }
        note(CH_read_fid_array(conn->channel, ids->data(), count) == 0 ? 0 : VX_NETWORK_IO_ERROR);
    }
    void drop_ids(int32_t count)
    {
        int32_t piece[256];
        for (int32_t left = count; left > 0 && !broken();) {
            const int32_t n = left < 256 ? left : 256;
            note(CH_read_fid_array(conn->channel, piece, n) == 0 ? 0 : VX_NETWORK_IO_ERROR);
            left -= n;
        }
        note(VX_OUT_OF_SVMEM);
    }
};

inline void svr_free_names(int16_t n, char** names)
{
    for (int16_t i = 0; names != nullptr && i < n; ++i)
        std::free(names[i]);
    std::free(names);
}

#endif /* SERVER_SVR_ARGS_H */
