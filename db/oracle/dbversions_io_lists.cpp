/*
 * db/oracle/dbversions_io_lists.cpp
 *    This library's part of the lineage and state-list texts (db/common/dbversions_io_lists.h):
 *    its lineage decoding, the admin schema's state_lineages, the connection's state-list
 *    logfile, and ZYLTHRESHOLD, which moves the length from which a list goes into that
 *    logfile.
 *
 * INTERFACE ROUTINES
 *    db_state_lineage_ids, db_state_lineages_table, db_state_list_slot,
 *    db_state_lineage_placeholder, db_state_list_logfile_min - see
 *    db/common/dbversions_io_lists.h
 *    db_threshold_from_text, db_versioned_sql_free - see dbversions_io.h
 *
 * NOTES
 *    ZYLTHRESHOLD is read once per process, at the first list (a static's initialisation, so
 *    two threads reading it at once agree). A list of fewer than max(150, threshold) ids is
 *    the formatter's; a longer one the logfile's. Lineages are written as the first library
 *    writes them (the record's ids as a list, else the sub-select), whatever the threshold:
 *    the rows are the same and PostgreSQL plans the list better.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "db/common/dbversions_io_lists.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbversions_io.h"
#include "db/oracle/dbversions_io_int.h"

struct DB_VERSIONED_SQL {
    LOGFILE state_list_logfile{};
    int32_t state_list_logfile_present = 0;
};

namespace {

constexpr int32_t kListLogfileMin = 150;
constexpr int32_t kThresholdMax = 999;

int32_t threshold()
{
    static const int32_t value = db_threshold_from_text(std::getenv("ZYLTHRESHOLD"));
    return value;
}

}  // namespace

int32_t db_threshold_from_text(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* digits = p + (*p == '+' || *p == '-' ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return 0;
    for (const char* d = digits; *d != '\0'; ++d)
        if (!std::isdigit(static_cast<unsigned char>(*d)))
            return 0; /* "1e9", "12abc": not an integer */
    if (*p == '-')
        return 0;
    errno = 0;
    const long long value = std::strtoll(digits, nullptr, 10);
    if (errno == ERANGE || value > kThresholdMax)
        return kThresholdMax;
    return static_cast<int32_t>(value);
}

bool db_state_lineage_ids(const STATE& state, std::vector<int32_t>* ids)
{
    return dbversions::lineage_ids(state, ids);
}

std::string db_state_lineages_table(DB_CONTEXT* ctx)
{
    return dbversions::table(ctx, "state_lineages");
}

DB_STATE_LIST_SLOT db_state_list_slot(DB_CONTEXT* ctx)
{
    if (ctx->versioned_sql == nullptr)
        ctx->versioned_sql = new (std::nothrow) DB_VERSIONED_SQL;
    if (ctx->versioned_sql == nullptr)
        return {nullptr, nullptr};
    return {&ctx->versioned_sql->state_list_logfile,
            &ctx->versioned_sql->state_list_logfile_present};
}

const char* db_state_lineage_placeholder()
{
    return ":state_id1"; /* a named parameter: bound once, however often the text holds it */
}

int32_t db_state_list_logfile_min()
{
    return std::max(kListLogfileMin, threshold());
}

void db_versioned_sql_free(DB_CONTEXT* ctx)
{
    delete ctx->versioned_sql;
    ctx->versioned_sql = nullptr;
}
