/*
 * bench/layout_floor.h
 *    The floor of a layer's layout under any loader: the rows one load wrote into a layer's
 *    business, feature and grid-index tables, read back once and COPYed again into copies of
 *    the three tables with the same indexes, in one COPY per table or one per batch.
 */
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/feature_load.h"

namespace featureload {

/* The least the layer's layout costs: the rows our load wrote, COPYed back in one binary COPY per
 * table into copies of the business, feature and grid-index tables with the same indexes, in
 * one transaction. No writer of these tables can do with less (the business table's
 * shape-uniqueness trigger is not copied: the floor leaves it out). */
struct LayoutFloor {
    Conn c;
    std::vector<std::string> tables, rows;

    /* names: the business, feature and grid-index tables, as the login's search path finds
     * them */
    explicit LayoutFloor(std::vector<std::string> names)
        : c(PQconnectdb("")), tables(std::move(names))
    {
        PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    }

    /* The rows of the layer's tables, read once after our load filled them. */
    bool take_rows()
    {
        rows.clear();
        for (const std::string& t : tables) {
            if (!exec(c.get(), "DROP TABLE IF EXISTS floor_" + t + "; CREATE TABLE floor_" + t +
                                   " (LIKE " + t + " INCLUDING ALL)"))
                return false;
            PGresult* r = PQexec(c.get(), ("COPY " + t + " TO STDOUT (FORMAT binary)").c_str());
            const bool started = PQresultStatus(r) == PGRES_COPY_OUT;
            PQclear(r);
            if (!started)
                return false;
            std::string data;
            char* chunk = nullptr;
            int n = 0;
            while ((n = PQgetCopyData(c.get(), &chunk, 0)) > 0) {
                data.append(chunk, static_cast<size_t>(n));
                PQfreemem(chunk);
            }
            while ((r = PQgetResult(c.get())) != nullptr)
                PQclear(r);
            if (n != -1)
                return false;
            rows.push_back(std::move(data));
        }
        return true;
    }

    bool copy_in(const std::string& table, const std::string& data)
    {
        PGresult* r = PQexec(c.get(), ("COPY " + table + " FROM STDIN (FORMAT binary)").c_str());
        const bool started = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!started || PQputCopyData(c.get(), data.data(), static_cast<int>(data.size())) != 1 ||
            PQputCopyEnd(c.get(), nullptr) != 1)
            return false;
        bool ok = true;
        while ((r = PQgetResult(c.get())) != nullptr) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok)
            std::fprintf(stderr, "COPY %s: %s", table.c_str(), PQerrorMessage(c.get()));
        return ok;
    }

    bool empty()
    {
        return exec(c.get(), "TRUNCATE floor_" + tables[0] + ", floor_" + tables[1] + ", floor_" +
                                 tables[2]);
    }

    /* The offsets of the rows of a binary COPY stream: after the 19-byte header, each row is
     * a 16-bit field count and per field a 32-bit length (-1 for NULL) and its bytes; the
     * trailer is a count of -1. */
    static std::vector<size_t> row_offsets(const std::string& data)
    {
        std::vector<size_t> at;
        size_t p = 19;
        auto be32 = [&data](size_t i) {
            uint32_t v = 0;
            std::memcpy(&v, data.data() + i, 4);
            return static_cast<int32_t>(__builtin_bswap32(v));
        };
        while (p + 2 <= data.size()) {
            const int16_t fields = static_cast<int16_t>((static_cast<uint8_t>(data[p]) << 8) |
                                                        static_cast<uint8_t>(data[p + 1]));
            if (fields < 0)
                break;
            at.push_back(p);
            p += 2;
            for (int16_t f = 0; f < fields; ++f) {
                const int32_t n = be32(p);
                p += 4 + (n > 0 ? static_cast<size_t>(n) : 0);
            }
        }
        at.push_back(p);
        return at;
    }

    /* One COPY per table, or with batch > 0 one COPY per table for each batch rows, as the
     * stream's executes write them. */
    bool load(int64_t batch)
    {
        bool ok = exec(c.get(), "BEGIN");
        if (batch <= 0) {
            for (size_t k = 0; ok && k < tables.size(); ++k)
                ok = copy_in("floor_" + tables[k], rows[k]);
            return exec(c.get(), ok ? "COMMIT" : "ROLLBACK") && ok;
        }
        std::vector<std::vector<size_t>> at;
        for (const std::string& d : rows)
            at.push_back(row_offsets(d));
        const std::string header = rows[0].substr(0, 19), trailer("\xff\xff", 2);
        /* every table in as many COPYs as the business table: the grid-index rows of a batch
         * of features go with it */
        const size_t batches =
            (at[0].size() - 1 + static_cast<size_t>(batch) - 1) / static_cast<size_t>(batch);
        for (size_t b = 0; ok && b < batches; ++b) {
            for (size_t k = 0; ok && k < tables.size(); ++k) {
                const size_t count = at[k].size() - 1;
                const size_t first = count * b / batches, last = count * (b + 1) / batches;
                const std::string part =
                    header + rows[k].substr(at[k][first], at[k][last] - at[k][first]) + trailer;
                ok = copy_in("floor_" + tables[k], part);
            }
        }
        return exec(c.get(), ok ? "COMMIT" : "ROLLBACK") && ok;
    }
};

} // namespace featureload
