/*
 * db/common/dbversions_io_lists.cpp
 *    The SQL texts by which versioned reads restrict rows to sets of states: the lineage of a
 *    state, the own part of one state beside another, the lineage from a state on, and a list
 *    of state ids (the formatter's IN list, or for a long list a sub-select over the
 *    connection's state-list logfile).
 *
 * INTERFACE ROUTINES
 *    DB_state_lineage_string, DB_state_lineage_text, DB_state_sublineage_string,
 *    DB_state_partial_lineage_string, DB_state_list_string, DB_state_list_string_free - see
 *    db/interface/dbversions_io.h; the library's part in dbversions_io_lists.h
 *
 * NOTES
 *    The texts are built clause by clause in a growable SQL_STRING; with ZYLPRETTYSQL set a
 *    line feed follows each clause. Only the state-lineages table name, a logfile data table
 *    name of our own and decimal ids enter them.
 *
 *    A lineage text of a state record whose lineage is read is the list of its ids, taken from
 *    the record: the planner then knows the states and their number, where a sub-select of the
 *    lineage rows hides them (a difference read ran at 2.7 times its list form's time). The
 *    record's lineage is the lineage rows' (the state's lock, or the states stamp, keeps it
 *    so), and each list holds exactly the ids its sub-select selects. The placeholder form, an
 *    unreadable lineage and one of kListedLineageMax ancestors or more keep the sub-select.
 *
 *    The state-list logfile is a temporary logfile of row ids (flags 2) of the connection: it
 *    is deleted, with its ids, by the free of its text or by the next long list, else with the
 *    connection's other temporary logfiles when logfile handling ends. A list goes into it
 *    from the library's db_state_list_logfile_min() ids on.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbversions_io_lists.h"

#include "db/common/dblogopen_io.h"
#include "db/common/sql_string.h"
#include "db/interface/dblog_io.h"
#include "vx_codes.h"

namespace {

/* A growable statement buffer, pretty when ZYLPRETTYSQL is set. */
struct Text {
    SQL_STRING sql{nullptr, 0, 0, 1, std::getenv("ZYLPRETTYSQL") != nullptr ? 1 : 0, 0};
    int rc = 0;

    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(sql.text); }

    /* One clause of strings; the first failure sticks. */
    Text& clause(std::initializer_list<std::string> parts)
    {
        for (const std::string& part : parts) {
            if (rc == 0)
                rc = sql_string_append(&sql, part.c_str());
        }
        if (rc == 0)
            rc = sql_string_newline(&sql);
        return *this;
    }

    /* The text for the caller (out untouched on failure). */
    int give(char** out)
    {
        if (rc != 0)
            return rc;
        *out = sql.text;
        sql.text = nullptr;
        return 0;
    }
};

/* The longest lineage written as a list of ids. */
constexpr size_t kListedLineageMax = 2000;

/* The lineage ids of a state and the state itself, base first, into *ids; false when the
 * record's lineage is unreadable or too long to list. */
bool listed_lineage(const STATE& state, std::vector<int32_t>* ids)
{
    if (!db_state_lineage_ids(state, ids) || ids->size() >= kListedLineageMax)
        return false;
    if (ids->empty() && state.state_id != 0)
        return false; /* a record read without its lineage */
    ids->push_back(state.state_id);
    return true;
}

/* The ids, comma-separated. */
int id_list(const std::vector<int32_t>& ids, char** text)
{
    std::string list;
    for (int32_t id : ids)
        list.append(list.empty() ? "" : ",").append(std::to_string(id));
    Text t;
    t.clause({list});
    return t.give(text);
}

/* "SELECT l.lineage_id " / "FROM T l " / "WHERE l.state_id = <id> AND " / "l.lineage_id <op>
 * <bound>", or the list of the state's lineage ids that the comparison keeps. */
int lineage_rows_from(DB_CONTEXT* ctx, const STATE& state, const char* op, int32_t bound,
                      char** text)
{
    std::vector<int32_t> ids, kept;
    if (listed_lineage(state, &ids)) {
        const bool from = op[1] == '=';
        for (int32_t id : ids)
            if (from ? id >= bound : id > bound)
                kept.push_back(id);
        if (!kept.empty()) /* else the sub-select, which selects nothing */
            return id_list(kept, text);
    }
    const int32_t state_id = state.state_id;
    Text t;
    t.clause({"SELECT l.lineage_id "})
        .clause({"FROM ", db_state_lineages_table(ctx), " l "})
        .clause({"WHERE l.state_id = ", std::to_string(state_id), " AND "})
        .clause({"l.lineage_id ", op, " ", std::to_string(bound)});
    return t.give(text);
}

/* The ids of a STATE lineage; an unreadable buffer counts as an empty lineage. */
std::vector<int32_t> ancestors(const STATE& state)
{
    std::vector<int32_t> ids;
    if (!db_state_lineage_ids(state, &ids))
        ids.clear();
    return ids;
}

/* The logfile data table of the state-list logfile's owner. */
int list_data_table(DB_CONTEXT* ctx, const LOGFILE& logfile, std::string* out)
{
    char owner[32], name[160];
    if (db_log_split_name(ctx, logfile.logfile_name, nullptr, owner, name) != 0)
        return VX_INVALID_PARAM_VALUE;
    *out = db_log_data_table(owner);
    return 0;
}

/* The state-list logfile of the connection is gone (or never was), and so are its ids: a
 * deleted logfile leaves them until logfile handling ends, and the text of the list must
 * select nothing from now on. */
int delete_list_logfile(DB_CONTEXT* ctx, const DB_STATE_LIST_SLOT& slot)
{
    if (!*slot.present)
        return 0;
    std::string data;
    int rc = list_data_table(ctx, *slot.logfile, &data);
    if (rc == 0)
        rc = DB_log_delete(ctx, slot.logfile->logfile_name);
    if (rc == 0)
        rc = db_log_run(ctx, "DELETE FROM " + data + " WHERE logfile_data_id = " +
                                 std::to_string(slot.logfile->logfile_data_id));
    if (rc != 0)
        return rc;
    *slot.present = 0;
    return 0;
}

/* Writes the ids into a fresh state-list logfile; on failure after its creation the logfile is
 * closed and deleted. */
int write_list_logfile(DB_CONTEXT* ctx, const DB_STATE_LIST_SLOT& slot, const int32_t* ids,
                       int32_t count)
{
    LOGFILE& lf = *slot.logfile;
    lf = LOGFILE{};
    std::memcpy(lf.tag, "LoG", 4);
    int rc = DB_log_make_name(ctx, lf.logfile_name);
    if (rc != 0)
        return rc;
    lf.flags = 2; /* a temporary logfile of row ids */
    lf.registration_id = -1;
    lf.registration.registration_id = -1;
    std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column, "%s",
                  "ZYL_STATE_ID");
    int32_t descriptor = 0;
    rc = DB_log_open(ctx, &lf, 1, &descriptor);
    if (rc != 0)
        return rc;
    rc = DB_log_add_id_list(ctx, descriptor, ids, count);
    const int closed = DB_log_close(ctx, descriptor);
    if (rc == 0)
        rc = closed;
    if (rc != 0) {
        DB_log_delete(ctx, lf.logfile_name);
        return rc;
    }
    *slot.present = 1;
    return 0;
}

}  // namespace

int DB_state_lineage_string(DB_CONTEXT* ctx, const STATE* state,
                            DB_STATE_LINEAGE_FORMATTER /*formatter*/, int32_t /*key*/,
                            char** text, int32_t placeholder, int32_t /*include_self*/)
{
    int32_t subselect = 0;
    return DB_state_lineage_text(ctx, state, text, placeholder, &subselect);
}

int DB_state_lineage_text(DB_CONTEXT* ctx, const STATE* state, char** text, int32_t placeholder,
                          int32_t* subselect)
{
    if (ctx == nullptr || text == nullptr || subselect == nullptr ||
        (state == nullptr && !placeholder))
        return VX_INVALID_POINTER;
    std::vector<int32_t> ids;
    *subselect = 0;
    if (!placeholder && listed_lineage(*state, &ids))
        return id_list(ids, text);
    *subselect = 1;
    Text t;
    t.clause({"SELECT l.lineage_id "}).clause({"FROM ", db_state_lineages_table(ctx), " l "});
    if (placeholder)
        t.clause({"WHERE l.state_id = ", db_state_lineage_placeholder()});
    else
        t.clause({"WHERE l.state_id = ", std::to_string(state->state_id)});
    return t.give(text);
}

int DB_state_sublineage_string(DB_CONTEXT* ctx, const STATE* first, const STATE* second,
                               DB_STATE_SUBLINEAGE_FORMATTER /*formatter*/, int32_t /*key*/,
                               void* /*spare*/, char** text, int32_t /*flag*/)
{
    if (ctx == nullptr || first == nullptr || second == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    *text = nullptr;
    const std::vector<int32_t> mine = ancestors(*first), theirs = ancestors(*second);
    /* The second state's id at position i of a lineage: its ancestors, itself, then none. */
    auto other_at = [&](size_t i) -> int32_t {
        if (i < theirs.size())
            return theirs[i];
        return i == theirs.size() ? second->state_id : -1;
    };
    int32_t last_shared = -1;
    bool differs = false;
    for (size_t i = 0; i < mine.size() && !differs; ++i) {
        if (mine[i] == other_at(i))
            last_shared = mine[i];
        else
            differs = true;
    }
    if (!differs && first->state_id != other_at(mine.size()))
        differs = true;
    if (!differs)
        return 0; /* the first state is the second or one of its ancestors */
    return lineage_rows_from(ctx, *first, ">", last_shared, text);
}

int DB_state_partial_lineage_string(DB_CONTEXT* ctx, const STATE* state, int32_t from_state,
                                    DB_STATE_LINEAGE_FORMATTER /*formatter*/, char** text)
{
    if (ctx == nullptr || state == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    *text = nullptr;
    bool found = false;
    for (int32_t id : ancestors(*state))
        found = found || id == from_state;
    if (!found)
        return VX_DIFFERENT_STATE_BRANCHES;
    return lineage_rows_from(ctx, *state, ">=", from_state, text);
}

int DB_state_list_string(DB_CONTEXT* ctx, const int32_t* ids, int32_t count,
                         DB_STATE_LIST_FORMATTER formatter, char** text)
{
    if (ctx == nullptr || text == nullptr || (ids == nullptr && count > 0))
        return VX_INVALID_POINTER;
    if (count < db_state_list_logfile_min()) {
        if (formatter == nullptr)
            return VX_INVALID_POINTER;
        return formatter(ids, count, text);
    }
    const DB_STATE_LIST_SLOT slot = db_state_list_slot(ctx);
    if (slot.logfile == nullptr)
        return VX_OUT_OF_SVMEM;
    int rc = delete_list_logfile(ctx, slot);
    if (rc == 0)
        rc = write_list_logfile(ctx, slot, ids, count);
    if (rc != 0)
        return rc;
    std::string data;
    if ((rc = list_data_table(ctx, *slot.logfile, &data)) != 0)
        return rc;
    Text t;
    t.clause({"SELECT DISTINCT zyl_row_id "})
        .clause({"FROM ", data})
        .clause({" WHERE ", data, ".logfile_data_id = ",
                 std::to_string(slot.logfile->logfile_data_id)});
    return t.give(text);
}

int DB_state_list_string_free(DB_CONTEXT* ctx, char* text)
{
    std::free(text);
    if (ctx == nullptr)
        return 0;
    const DB_STATE_LIST_SLOT slot = db_state_list_slot(ctx);
    return slot.logfile != nullptr ? delete_list_logfile(ctx, slot) : 0;
}
