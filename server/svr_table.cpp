/*
 * server/svr_table.cpp
 *    Entry points of the table commands: each reads its arguments, checks every name it will
 *    hand to SQL, calls its worker and writes the return code and the results.
 *
 * INTERFACE ROUTINES
 *    see svr_table.h
 *
 * NOTES
 *    Names are read whole before any is checked, so a refusal (-322, DB_check_identifier)
 *    leaves the channel at the next command. The arguments are read as SvrArgReader reads
 *    them: a value that cannot be allocated is answered -12 after the others are read, any
 *    other failed read broke the channel and ends the server as a lost client.
 */
#include "server/svr_table.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "comm/sock_io.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmvtable_io.h"
#include "server/svr_args.h"
#include "server/svr_buf.h"
#include "server/svr_entrypts.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_funcs_table.h"
#include "server/svr_registry.h"
#include "server/svr_stream_stats.h"
#include "vx_codes.h"
#include "vx_signals.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kNameSize = 1024; // any name the client sends fits: the channel refuses more
constexpr int32_t kKeywordSize = 32;
constexpr int16_t kMaxViewColumns = 256;
// The bits combine freely: flags 0x15 asks for the minimum, the maximum and the count.
// write_stats_reply tests each bit and sends the figures in its own fixed order, so these values
// and that order together form the reply's layout.
constexpr int32_t kStatsMin = 0x1, kStatsAverage = 0x2, kStatsMax = 0x4, kStatsStdDev = 0x8,
                  kStatsCount = 0x10, kStatsDistinct = 0x20;
// String values of a distinct list share one allocation per run of 50, owned by the first value of
// the run. free_distinct steps by this number, so it has to match the block size used where the
// list is built.
constexpr int32_t kDistinctBlock = 50;

// 0 when every name is a legal identifier (an empty name passes: its worker refuses it).
int32_t check_names(SVR_CONNECTION* conn, std::initializer_list<const char*> names)
{
    // Stops at the first refused name and returns its code. Null and empty names are passed over,
    // so a command that cannot do without a name has to test for emptiness itself, as
    // SV_table_add_column and check_table_and_user do.
    for (const char* name : names) {
        if (name != nullptr && name[0] != '\0') {
            const int32_t rc = DB_check_identifier(conn->ctx, name);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

// The table name of a command whose only argument it is: true with *rc the name's check;
// false when the read failed (the command has been answered, *rc its code).
bool read_table_only(SVR_CONNECTION* conn, char* table, int32_t* rc)
{
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    // Two kinds of failure leave here. After false the caller returns *rc without writing anything
    // more; after true a nonzero *rc is a refused name, the arguments have all been read, and the
    // caller still owes the client a reply with that code.
    if ((*rc = a.finish()) != 0)
        return false;
    *rc = check_names(conn, {table});
    return true;
}

// A command whose only argument is a table name and whose reply is the code and, after 0, what
// send writes on the channel: work(table) answers the code once the name passed its check.
template <class Work, class Send>
int32_t answer_table(SVR_CONNECTION* conn, Work work, Send send)
{
    char table[kNameSize] = "";
    int32_t rc = 0;
    if (!read_table_only(conn, table, &rc))
        return rc;
    // A refused name skips the worker but still goes out as the return code, so the client gets
    // exactly one code either way.
    if (rc == 0)
        rc = work(table);
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    // The results follow a code of 0 alone. After a nonzero code nothing more may be written, or
    // the client would take the extra bytes for the start of its next reply.
    if (rc == 0 && send(conn->channel) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// The two names of a command whose only arguments they are: as read_table_only.
bool read_two_names(SVR_CONNECTION* conn, char* first, char* second, int32_t* rc)
{
    SvrArgReader a{conn};
    a.read_string(first, kNameSize);
    a.read_string(second, kNameSize);
    if ((*rc = a.finish()) != 0)
        return false;
    *rc = check_names(conn, {first, second});
    return true;
}

// A command whose only arguments are two names and whose reply is the code: work(first,
// second) answers it once both names passed their checks.
template <class Work>
int32_t answer_two_names(SVR_CONNECTION* conn, Work work)
{
    char first[kNameSize] = "", second[kNameSize] = "";
    int32_t rc = 0;
    if (!read_two_names(conn, first, second, &rc))
        return rc;
    // The worker runs only when the name checks gave 0; otherwise their code is the reply.
    return svr_reply(conn, rc != 0 ? rc : work(first, second));
}

// A table name and a long, a command's only arguments: as read_table_only.
bool read_table_and_long(SVR_CONNECTION* conn, char* table, int32_t* value, int32_t* rc)
{
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    // The reads follow the order in which the client sends the arguments, so they cannot be
    // swapped.
    a.read_long(value);
    if ((*rc = a.finish()) != 0)
        return false;
    *rc = check_names(conn, {table});
    return true;
}

// The names of a grant or a revoke: both legal identifiers and a user named.
int32_t check_table_and_user(SVR_CONNECTION* conn, const char* table, const char* user)
{
    const int32_t rc = check_names(conn, {table, user});
    // check_names lets an empty user through, so it is caught here with VX_BAD_LOGIN_USER. An
    // empty table name is left to the worker. A refusal by check_names takes precedence over the
    // missing user.
    return rc == 0 && user[0] == '\0' ? VX_BAD_LOGIN_USER : rc;
}

void to_native(SVR_CONNECTION* conn, char* keyword)
{
    // The keyword is converted in place, and only for a connection whose code page calls for it;
    // otherwise it stays as it was read.
    if (conn->codepage.convert)
        CODEPAGE_tonative(keyword, kKeywordSize, &conn->codepage);
}

// Holder for a construct read from the channel: its two allocations are released on every way out
// of the command. A construct that was never filled holds null pointers, which free ignores. It
// must not be copied, since both copies would free the same memory.
struct Construct {
    VX_SQL_CONSTRUCT c{};
    ~Construct()
    {
        std::free(c.tables);
        std::free(c.where);
    }
};

} // namespace

int32_t SV_table_create(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "", keyword[kNameSize] = "";
    // The client sends the number of columns twice, once as its own argument and once with the
    // list. count takes the first, listed the second, and they are compared after all the
    // arguments are read.
    int16_t count = 0, listed = 0;
    VX_COLUMN_DEF* defs = nullptr;
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    a.read_short(&count);
    // This read goes straight to the channel and not through the reader, so the test for a broken
    // channel has to be made by hand. note hands the result to the reader, which lets finish
    // report it with the others.
    if (!a.broken())
        a.note(CH_read_column_def(conn->channel, &listed, &defs));
    a.read_string(keyword, kNameSize);
    // Ownership is taken once the list has been read, because the pointer is null until then, and
    // before finish, so the early return frees the list too.
    std::unique_ptr<VX_COLUMN_DEF, decltype(&std::free)> owned(defs, &std::free);
    if (int32_t rc = a.finish())
        return rc;
    to_native(conn, keyword);
    // A count of 3 with 2 listed columns is refused, as is a table without columns. The loop below
    // relies on this: it indexes defs by count, which is now known to equal the length of the
    // list.
    if (count != listed || count < 1)
        return svr_reply(conn, VX_INVALID_PARAM_VALUE);
    int32_t rc = check_names(conn, {table});
    for (int16_t i = 0; rc == 0 && i < count; ++i)
        rc = check_names(conn, {defs[i].column_name});
    if (rc == 0)
        rc = S_table_create(conn, table, count, defs, keyword);
    return svr_reply(conn, rc);
}

int32_t SV_table_delete(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "";
    int32_t drop = 0, rc = 0;
    if (!read_table_and_long(conn, table, &drop, &rc))
        return rc;
    // Any nonzero long from the client counts as true.
    return svr_reply(conn, rc != 0 ? rc : S_table_delete(conn, table, drop != 0));
}

int32_t SV_table_describe(SVR_CONNECTION* conn)
{
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    // Keeps a reference to the pointer and not its value: defs is still null here and is set later
    // by the worker inside answer_table. The list is freed when the command returns, which is
    // after it has been sent.
    struct Owned {
        VX_COLUMN_DEF*& d;
        ~Owned() { std::free(d); }
    } owned{defs};
    return answer_table(
        conn, [&](const char* table) { return S_table_describe(conn, table, &count, &defs); },
        [&](CHANLSYS* ch) { return CH_write_column_def(ch, count, defs); });
}

int32_t SV_table_list(SVR_CONNECTION* conn)
{
    int32_t permissions = 0;
    SvrArgReader a{conn};
    a.read_long(&permissions);
    if (int32_t rc = a.finish())
        return rc;
    int32_t count = 0;
    char** names = nullptr;
    const int32_t rc = S_table_list(conn, permissions, &count, &names);
    int32_t sent = S_write_return_code(conn, rc);
    if (sent == 0 && rc == 0) {
        // When the worker gives no array, 0 is sent whatever count says, so the number announced
        // matches the strings that follow.
        sent = CH_write_long(conn->channel, names != nullptr ? count : 0);
        for (int32_t i = 0; sent == 0 && names != nullptr && i < count; ++i)
            sent = CH_write_dynamic_string(conn->channel, names[i]);
    }
    // The names are freed whether or not they were sent; a failed write ends the sending loop
    // early but not this one.
    for (int32_t i = 0; names != nullptr && i < count; ++i)
        std::free(names[i]);
    std::free(names);
    // A worker's refusal that reached the client is returned as it is; only a failed write turns
    // the result into VX_NETWORK_IO_ERROR.
    return sent == 0 ? rc : VX_NETWORK_IO_ERROR;
}

int32_t SV_table_get_permissions(SVR_CONNECTION* conn)
{
    int32_t mask = 0;
    // mask is captured by reference: the first function fills it and the second, called afterwards
    // and only on success, sends it.
    return answer_table(
        conn, [&](const char* table) { return S_table_get_permissions(conn, table, &mask); },
        [&](CHANLSYS* ch) { return CH_write_long(ch, mask); });
}

namespace {

// Shared body of the two index commands. They differ solely in how the column list arrives: as a
// string bounded by kNameSize, or as one allocated to its length. The arguments before and after
// it are the same and come in the same order.
int32_t create_index(SVR_CONNECTION* conn, bool long_form)
{
    char table[kNameSize] = "", index[kNameSize] = "", keyword[kNameSize] = "";
    char short_columns[kNameSize] = "";
    char* long_columns = nullptr;
    int32_t unique = 0, ascending = 0;
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    if (long_form)
        a.read_dynamic(&long_columns);
    else
        a.read_string(short_columns, kNameSize);
    a.read_long(&unique);
    a.read_long(&ascending);
    a.read_string(index, kNameSize);
    a.read_string(keyword, kNameSize);
    std::unique_ptr<char, decltype(&std::free)> owned(long_columns, &std::free);
    if (int32_t rc = a.finish())
        return rc;
    to_native(conn, keyword);
    // A long column list may arrive as no string at all. It is replaced by an empty one, so the
    // worker gets a valid pointer in both forms.
    const char* columns = long_form ? (long_columns != nullptr ? long_columns : "")
                                    : short_columns;
    int32_t rc = check_names(conn, {table, index});
    if (rc == 0)
        rc = S_table_create_index(conn, table, columns, unique, ascending, index, keyword);
    return svr_reply(conn, rc);
}

} // namespace

int32_t SV_table_create_index(SVR_CONNECTION* conn)
{
    return create_index(conn, false);
}

int32_t SV_table_create_long_index(SVR_CONNECTION* conn)
{
    return create_index(conn, true);
}

int32_t SV_table_delete_index(SVR_CONNECTION* conn)
{
    return answer_two_names(conn, [conn](const char* table, const char* index) {
        return S_table_delete_index(conn, table, index);
    });
}

int32_t SV_table_grant_access(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "", user[kNameSize] = "";
    int32_t mask = 0;
    int16_t grant = 0;
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    // The user name comes last on the channel, after the mask and the grant flag, although it is
    // checked together with the table name.
    a.read_long(&mask);
    a.read_short(&grant);
    a.read_string(user, kNameSize);
    if (int32_t rc = a.finish())
        return rc;
    const int32_t rc = check_table_and_user(conn, table, user);
    return svr_reply(conn, rc != 0 ? rc : S_table_grant_access(conn, table, mask, grant, user));
}

int32_t SV_table_revoke_access(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "", user[kNameSize] = "";
    int32_t mask = 0;
    // The arguments are those of a grant without the short between the mask and the user.
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    a.read_long(&mask);
    a.read_string(user, kNameSize);
    if (int32_t rc = a.finish())
        return rc;
    const int32_t rc = check_table_and_user(conn, table, user);
    return svr_reply(conn, rc != 0 ? rc : S_table_revoke_access(conn, table, mask, user));
}

int32_t SV_table_rename(SVR_CONNECTION* conn)
{
    return answer_two_names(conn, [conn](const char* old_name, const char* new_name) {
        // check_names passes an empty new name, so it is refused here; an empty old name goes on
        // to the worker.
        return new_name[0] == '\0' ? VX_TABLE_NOT_FOUND : S_table_rename(conn, old_name, new_name);
    });
}

int32_t SV_table_add_column(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "";
    int16_t count = 0;
    VX_COLUMN_DEF* column = nullptr;
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    if (!a.broken())
        a.note(CH_read_column_def(conn->channel, &count, &column));
    std::unique_ptr<VX_COLUMN_DEF, decltype(&std::free)> owned(column, &std::free);
    if (int32_t rc = a.finish())
        return rc;
    // The column travels as a list, but this command takes exactly one: 0 or 2 are refused. The
    // lines below read column without a null test on the strength of this.
    if (count != 1)
        return svr_reply(conn, VX_INVALID_PARAM_VALUE);
    int32_t rc = check_names(conn, {table, column->column_name});
    // An empty column name passes check_names and has to be caught separately, with a code that
    // tells the client it is the definition that is wrong.
    if (rc == 0 && column->column_name[0] == '\0')
        rc = VX_INVALID_COLUMN_DEF;
    return svr_reply(conn, rc != 0 ? rc : S_table_add_column(conn, table, column));
}

int32_t SV_table_drop_column(SVR_CONNECTION* conn)
{
    return answer_two_names(conn, [conn](const char* table, const char* column) {
        return S_table_drop_column(conn, table, column);
    });
}

int32_t SV_table_create_indexes(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "", keyword[kNameSize] = "";
    int16_t count = 0, listed = 0;
    VX_INDEX_DEF* defs = nullptr;
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    a.read_short(&count);
    if (!a.broken())
        a.note(CH_read_index_def(conn->channel, &listed, &defs));
    a.read_string(keyword, kNameSize);
    // Frees the definitions with the count that came with the list, not with the separate
    // argument. If the client sends 5 but lists 2, the command is refused, and exactly the 2
    // definitions that exist are released. Copies of both values will do, since the reading is
    // over.
    struct Owned {
        int16_t n;
        VX_INDEX_DEF* d;
        ~Owned() { SO_free_index_defs(n, d); }
    } owned{listed, defs};
    if (int32_t rc = a.finish())
        return rc;
    to_native(conn, keyword);
    if (count != listed || count < 1)
        return svr_reply(conn, VX_INVALID_PARAM_VALUE);
    int32_t rc = check_names(conn, {table});
    // Each definition contributes its own name and those of its columns. For two indexes of three
    // columns each, up to eight names are checked after the table's, and the first refusal ends
    // both loops.
    for (int16_t i = 0; rc == 0 && i < count; ++i) {
        rc = check_names(conn, {defs[i].index_name});
        for (int16_t k = 0; rc == 0 && k < defs[i].num_columns; ++k)
            rc = check_names(conn, {defs[i].column_names[k]});
    }
    return svr_reply(conn, rc != 0 ? rc : S_table_create_indexes(conn, table, count, defs, keyword));
}

int32_t SV_table_describe_indexes(SVR_CONNECTION* conn)
{
    int16_t count = 0;
    VX_INDEX_DEF* defs = nullptr;
    // Holds references, unlike the holder in SV_table_create_indexes: count and defs are still
    // empty here and are filled by the worker later, so copies would free nothing.
    struct Owned {
        int16_t& n;
        VX_INDEX_DEF*& d;
        ~Owned() { SO_free_index_defs(n, d); }
    } owned{count, defs};
    return answer_table(
        conn,
        [&](const char* table) { return S_table_describe_indexes(conn, table, &count, &defs); },
        [&](CHANLSYS* ch) { return CH_write_index_def(ch, count, defs); });
}

namespace {

// A list of names with its length, both needed to release it. n has to be set before the list is
// read, since the destructor passes it to svr_free_names on every exit, early returns included.
struct Names {
    int16_t n = 0;
    char** names = nullptr;
    ~Names() { svr_free_names(n, names); }
};

} // namespace

int32_t SV_table_create_view(SVR_CONNECTION* conn)
{
    char view[kNameSize] = "";
    int16_t view_count = 0, count = 0;
    SvrArgReader a{conn};
    a.read_string(view, kNameSize);
    a.read_short(&view_count);
    a.read_short(&count);
    // From 0 to 256 names are accepted in either list; -1 or 257 is not. The counts are tested
    // before anything is read with them, because they decide how many strings are taken from the
    // channel.
    if (a.ok() && (view_count < 0 || view_count > kMaxViewColumns || count < 0 ||
                   count > kMaxViewColumns))
        a.rc = VX_NETWORK_IO_ERROR; // the lists cannot be read: the channel is out of step
    Names view_columns, columns;
    // After a failed read the counts may be anything, so both become 0. That keeps a meaningless
    // number away from read_names and from the destructors that free by it.
    view_columns.n = a.broken() ? 0 : view_count;
    columns.n = a.broken() ? 0 : count;
    a.read_names(view_columns.n, &view_columns.names);
    a.read_names(columns.n, &columns.names);
    Construct construct;
    a.read_construct(&construct.c);
    if (int32_t rc = a.finish())
        return rc;
    // Every name is read; now each is checked before any statement is built.
    int32_t rc = check_names(conn, {view});
    // check_names accepts an empty view name, so it is refused here before the lists are looked
    // at.
    if (rc == 0 && view[0] == '\0')
        rc = VX_INVALID_PARAM_VALUE;
    for (int16_t i = 0; rc == 0 && i < view_columns.n; ++i) {
        // The entry itself may be null, and check_names would let that pass, so null is refused
        // first. An empty entry goes through to the worker.
        const char* t = view_columns.names[i];
        rc = t == nullptr ? VX_INVALID_COLUMN_DEF : check_names(conn, {t});
    }
    for (int16_t i = 0; rc == 0 && i < columns.n; ++i)
        if (columns.names[i] == nullptr || columns.names[i][0] == '\0')
            rc = VX_INVALID_COLUMN_DEF;
    for (int32_t i = 0; rc == 0 && i < construct.c.num_tables; ++i)
        rc = check_names(conn, {construct.c.tables[i]});
    if (rc == 0)
        rc = S_table_create_view(conn, view, view_count, count, view_columns.names,
                                 columns.names, &construct.c);
    return svr_reply(conn, rc);
}

/* ---- multiversioned views ---- */

namespace {

// A multiversioned table's registration as its owner may change its view: -178 not
// multiversioned, -96 another user's table.
int32_t mv_view_registration(SVR_CONNECTION* conn, const char* table, REGISTRATION* reg)
{
    // Tested before the registry is asked, so a read-only connection gets its own code whatever
    // the table is.
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = S_registration_get_info(conn->registry, table, reg);
    if (rc != 0)
        return rc;
    if ((reg->object_flags & 0x8) == 0)
        return VX_TABLE_NOT_MULTIVERSION;
    char user[64] = "";
    DB_instance_get_current_user(conn->ctx, user);
    // The -1 is a private mark for another user's table. Both callers turn it into
    // VX_NOT_TABLE_OWNER, and any new caller has to do the same before the code can go to a
    // client.
    return std::strcmp(user, reg->owner) == 0 ? 0 : -1;
}

}  // namespace

// Works on a local copy of the registration: the name is put into it, the database creates the
// view from it, and the registry is updated last. A failure in the database therefore leaves the
// registered entry as it was.
int32_t S_table_create_mv_view(SVR_CONNECTION* conn, const char* table, const char* view)
{
    REGISTRATION reg{};
    int32_t rc = mv_view_registration(conn, table, &reg);
    // A table has at most one such view: a name already in the registration means it exists. The
    // field is looked at only when the lookup gave 0, since otherwise reg may not have been
    // filled.
    if (rc == -1 || (rc == 0 && reg.imv_view_name[0] != '\0'))
        return rc == -1 ? VX_NOT_TABLE_OWNER : VX_VIEW_EXISTS;
    if (rc != 0)
        return rc;
    // The name has to be in the record before the next call, which is given nothing but the
    // record.
    std::snprintf(reg.imv_view_name, sizeof reg.imv_view_name, "%s", view);
    if ((rc = DB_registered_table_create_imv_view(conn->ctx, &reg)) != 0)
        return svr_copy_db_error(conn, rc);
    return S_registration_update(conn->registry, &reg);
}

// The reverse of the creation, in the same order: first the database, then the registry. An empty
// name in the registration means there is no view to delete.
int32_t S_table_delete_mv_view(SVR_CONNECTION* conn, const char* table)
{
    REGISTRATION reg{};
    int32_t rc = mv_view_registration(conn, table, &reg);
    if (rc == 0 && reg.imv_view_name[0] == '\0')
        return VX_VIEW_NOT_FOUND;
    if (rc != 0)
        return rc == -1 ? VX_NOT_TABLE_OWNER : rc;
    if ((rc = DB_registered_table_delete_imv_view(conn->ctx, &reg)) != 0)
        return svr_copy_db_error(conn, rc);
    // Cleared only now, because the database call above needs the name to know which view to drop.
    // If that call fails, the registration keeps the name.
    reg.imv_view_name[0] = '\0';
    return S_registration_update(conn->registry, &reg);
}

int32_t SV_table_create_mv_view(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "", view[kNameSize] = "";
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    a.read_string(view, kNameSize);
    if (int32_t rc = a.finish())
        return rc;
    int32_t rc = check_names(conn, {table, view});
    return svr_reply(conn, rc != 0 ? rc : S_table_create_mv_view(conn, table, view));
}

int32_t SV_table_delete_mv_view(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "";
    int32_t rc = 0;
    if (!read_table_only(conn, table, &rc))
        return rc;
    return svr_reply(conn, rc != 0 ? rc : S_table_delete_mv_view(conn, table));
}

int32_t SV_table_lock(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "";
    int32_t kind = 0, rc = 0;
    if (!read_table_and_long(conn, table, &kind, &rc))
        return rc;
    return svr_reply(conn, rc != 0 ? rc : S_table_lock(conn, table, kind));
}

int32_t SV_table_free_lock(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "";
    int32_t rc = 0;
    if (!read_table_only(conn, table, &rc))
        return rc;
    return svr_reply(conn, rc != 0 ? rc : S_table_free_lock(conn, table));
}

int32_t SV_table_get_locks(SVR_CONNECTION* conn)
{
    int32_t count = 0;
    VX_TABLE_LOCK* locks = nullptr;
    struct Owned {
        VX_TABLE_LOCK*& l;
        ~Owned() { std::free(l); }
    } owned{locks};
    return answer_table(
        conn, [&](const char* table) { return S_table_get_locks(conn, table, &count, &locks); },
        [&](CHANLSYS* ch) {
            // The count is sent even when it is 0, and the list only when there is something in
            // it, so a table without locks is answered by the code and a single 0. Either failure
            // becomes -1; answer_table only looks for a nonzero value.
            return CH_write_long(ch, count) != 0 ||
                           (count > 0 && CH_write_vx_table_lock_list(ch, locks, count) != 0)
                       ? -1
                       : 0;
        });
}

int32_t SV_table_update_dbms_stats(SVR_CONNECTION* conn)
{
    char table[kNameSize] = "";
    char* index = nullptr;
    char* options = nullptr;
    int32_t mask = 0;
    SvrArgReader a{conn};
    a.read_string(table, kNameSize);
    a.read_dynamic(&index);
    a.read_dynamic(&options);
    a.read_long(&mask);
    std::unique_ptr<char, decltype(&std::free)> owned_index(index, &std::free);
    std::unique_ptr<char, decltype(&std::free)> owned_options(options, &std::free);
    if (int32_t rc = a.finish())
        return rc;
    int32_t rc = check_names(conn, {table});
    // ALL, in any letter case, is a keyword and not an index name, so it skips the identifier
    // check. A missing index is handed to the worker as null.
    if (rc == 0 && index != nullptr && strcasecmp(index, "ALL") != 0)
        rc = check_names(conn, {index});
    return svr_reply(conn, rc != 0 ? rc
                               : S_table_update_dbms_stats(conn, table, index, options, mask));
}

namespace {

// Sends one entry: how often the value occurs, then the value in the form its type calls for. An
// unknown type fails after the occurrences are already out, and the caller reports that as a
// broken channel, since the client could not tell where the reply ends.
int32_t write_distinct_value(CHANLSYS* ch, int32_t type, const VX_STATS_VALUE& e)
{
    if (CH_write_long(ch, e.occurrences) != 0)
        return -1;
    switch (type) {
    case VX_INTEGER_TYPE: return CH_write_long(ch, e.value.ival);
    case VX_DOUBLE_TYPE: return CH_write_lfloat(ch, e.value.dval);
    case VX_STRING_TYPE: return CH_write_string(ch, e.value.sval);
    case VX_DATE_TYPE: return CH_write_date(ch, &e.value.tval);
    default: return -1;
    }
}

// The distinct list as command 14 sends it; string blocks are freed as soon as they are sent.
int32_t write_distinct(CHANLSYS* ch, VX_STATS_DISTINCT* list, int32_t width)
{
    if (list == nullptr) // no list: an empty one, count and type as the client reads them
        return CH_write_long(ch, 0) == 0 && CH_write_long(ch, 0) == 0 ? 0 : -1;
    const bool head_sent =
        CH_write_long(ch, list->num_values) == 0 && CH_write_long(ch, list->value_type) == 0;
    int32_t rc = head_sent ? 0 : -1;
    // The width goes out only ahead of at least one string. An empty string list is just its count
    // and type, and lists of other types never carry a width.
    if (rc == 0 && list->num_values > 0 && list->value_type == VX_STRING_TYPE)
        rc = CH_write_long(ch, width);
    // Two distinct integers thus travel as six longs: 2, the type, then occurrences and value
    // twice.
    for (int32_t i = 0; rc == 0 && i < list->num_values; ++i)
        rc = write_distinct_value(ch, list->value_type, list->values[i]);
    return rc;
}

void free_distinct(VX_STATS_DISTINCT* list)
{
    if (list == nullptr)
        return;
    // Only the first string of each run of 50 is the start of an allocation. With 120 values the
    // pointers at 0, 50 and 100 are freed; freeing the others would pass free addresses inside
    // those blocks.
    if (list->value_type == VX_STRING_TYPE)
        for (int32_t k = 0; k < list->num_values; k += kDistinctBlock)
            std::free(list->values[k].value.sval);
    std::free(list->values);
    std::free(list);
}

} // namespace

namespace {

// The reply of commands 14 and 189: the code and, after 0 or -1003, the figures flags asks for.
// The distinct list is freed here. 0 when everything went out, else -10.
int32_t write_stats_reply(SVR_CONNECTION* conn, int32_t rc, int32_t flags, VX_STATS* stats,
                          int32_t width)
{
    // Releases the list on every return below, also when the code allows no figures or a write
    // fails. The caller's stats->distinct must not be used after this function has returned.
    struct Owned {
        VX_STATS_DISTINCT*& l;
        ~Owned() { free_distinct(l); }
    } owned_list{stats->distinct};
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    // VX_TOO_MANY_DISTINCTS still carries figures, so it passes this test. For any other failure
    // the code alone is the complete reply, which counts as sent: hence 0 and not rc.
    if (rc != 0 && rc != VX_TOO_MANY_DISTINCTS)
        return 0;
    CHANLSYS* ch = conn->channel;
    // The two arrays are paired by index, and their order is the order on the channel. With flags
    // 0x15 the minimum and the maximum go out as doubles, then the count as a long.
    const double values[4] = {stats->min, stats->average, stats->max, stats->std_dev};
    const int32_t bits[4] = {kStatsMin, kStatsAverage, kStatsMax, kStatsStdDev};
    int32_t sent = 0;
    for (int i = 0; sent == 0 && i < 4; ++i)
        if ((flags & bits[i]) != 0)
            sent = CH_write_lfloat(ch, values[i]);
    if (sent == 0 && (flags & kStatsCount) != 0)
        sent = CH_write_long(ch, stats->count);
    if (sent == 0 && (flags & kStatsDistinct) != 0)
        sent = write_distinct(ch, stats->distinct, width);
    return sent == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// The column of a statistics command: an empty one travels as no string, and a row count
// alone needs none.
int32_t check_stats_column(SVR_CONNECTION* conn, const char* column, int32_t flags)
{
    // The flags have to be the count bit and nothing else: 0x10 without a column is accepted, 0x11
    // is refused because a minimum needs a column to read.
    if (column == nullptr)
        return flags == kStatsCount ? 0 : VX_INVALID_POINTER;
    return check_names(conn, {column});
}

} // namespace

int32_t SV_attribute_stats(SVR_CONNECTION* conn)
{
    char* column = nullptr;
    int32_t flags = 0, max_distinct = 0;
    Construct construct;
    SvrArgReader a{conn};
    a.read_dynamic(&column);
    a.read_long(&flags);
    if (!a.broken())
        a.note(CH_read_construct(conn->channel, &construct.c));
    a.read_long(&max_distinct);
    std::unique_ptr<char, decltype(&std::free)> owned(column, &std::free);
    if (int32_t rc = a.finish())
        return rc;
    VX_STATS stats{};
    int32_t width = 0;
    int32_t rc = check_stats_column(conn, column, flags);
    for (int32_t i = 0; rc == 0 && i < construct.c.num_tables; ++i)
        rc = check_names(conn, {construct.c.tables[i]});
    // A missing column has been accepted only for a plain row count; the worker then gets an empty
    // string in place of a null pointer.
    if (rc == 0)
        rc = S_table_calculate_stats(conn, column != nullptr ? column : "", flags,
                                     &construct.c, max_distinct, &width, &stats);
    const int32_t sent = write_stats_reply(conn, rc, flags, &stats, width);
    // A reply that could not be sent outranks the worker's code, because the connection can no
    // longer be used.
    return sent != 0 ? sent : rc;
}

namespace {

// The stream a statistics command names, its and the connection's errors cleared; null when
// the id names no open stream (or the read failed, which a notes).
SVR_STREAM* stats_stream(SVR_CONNECTION* conn, SvrArgReader& a)
{
    int32_t id = 0;
    a.read_long(&id);
    SVR_STREAM* s = nullptr;
    // An unknown id is not noted in the reader. The caller goes on to read the remaining
    // arguments, finds finish at 0 and only then answers VX_STREAM_NOT_FOUND, which leaves the
    // channel at the next command.
    if (a.broken() || S_stream_find(id, conn, &s) != 0)
        return nullptr;
    S_stream_clear_error(s);
    conn->error = VX_ERROR{};
    return s;
}

// The query information of a statistics command, freed with its holder (the query set-up
// keeps copies of what it needs).
struct StatsQuery {
    VX_QUERYINFO q{};
    StatsQuery() = default;
    // A copy would hold the same pointers, and both destructors would free them.
    StatsQuery(const StatsQuery&) = delete;
    StatsQuery& operator=(const StatsQuery&) = delete;
    ~StatsQuery() { SO_free_query_info(&q); }
    void read(SvrArgReader& a)
    {
        if (!a.broken())
            a.note(CH_read_query_info(a.conn->channel, &q));
    }
};

// A statistics query names at least one table (-66); every name it holds passes the name
// checks.
int32_t check_stats_query(SVR_CONNECTION* conn, const VX_QUERYINFO& q)
{
    const VX_SQL_CONSTRUCT* construct = q.construct;
    // over_query and layer_of_query read the construct without testing it for null, so this check
    // has to come before any of the stream workers.
    if (construct == nullptr || construct->num_tables < 1 || construct->tables == nullptr)
        return VX_INVALID_PARAM_VALUE;
    int32_t rc = 0;
    for (int32_t i = 0; rc == 0 && i < construct->num_tables; ++i)
        rc = check_names(conn, {construct->tables[i]});
    // The logfile is optional: null and empty both mean none, just as over_query takes them.
    if (rc == 0 && q.logfile != nullptr && q.logfile[0] != '\0')
        rc = check_names(conn, {q.logfile});
    return rc;
}

} // namespace

int32_t SV_stream_calc_attribute_stats(SVR_CONNECTION* conn)
{
    int32_t flags = 0, max_distinct = 0;
    char* column = nullptr;
    StatsQuery query;
    SvrArgReader a{conn};
    SVR_STREAM* s = stats_stream(conn, a);
    // Read even when the stream was not found, since the client has sent these arguments in any
    // case.
    a.read_dynamic(&column);
    a.read_long(&flags);
    query.read(a);
    a.read_long(&max_distinct);
    std::unique_ptr<char, decltype(&std::free)> owned(column, &std::free);
    if (int32_t rc = a.finish())
        return rc;
    if (s == nullptr)
        return svr_reply(conn, VX_STREAM_NOT_FOUND);
    VX_STATS stats{};
    int32_t width = 0;
    int32_t rc = check_stats_column(conn, column, flags);
    if (rc == 0)
        rc = check_stats_query(conn, query.q);
    if (rc == 0)
        rc = S_stream_calculate_table_statistics(s, column != nullptr ? column : "", flags,
                                                 &query.q, max_distinct, &width, &stats);
    // This also frees the distinct list, whatever the code. When the reply cannot be written the
    // command returns at once, without closing the stream's query.
    if (write_stats_reply(conn, rc, flags, &stats, width) != 0)
        return VX_NETWORK_IO_ERROR;
    // The statistics' own code has already gone to the client, so the command returns the result
    // of closing the query, even after a refused name or a failed worker.
    return stream_close(s, 0);
}

namespace {

// Commands 190 and 191: the stream and the query read, the worker's code written and, after 0,
// its figures (write); the stream's query closed after the reply.
int32_t layer_figures_command(SVR_CONNECTION* conn,
                              const std::function<int32_t(SVR_STREAM*, const VX_QUERYINFO&)>& work,
                              const std::function<int32_t(CHANLSYS*)>& write)
{
    StatsQuery query;
    SvrArgReader a{conn};
    SVR_STREAM* s = stats_stream(conn, a);
    query.read(a);
    if (int32_t rc = a.finish())
        return rc;
    if (s == nullptr)
        return svr_reply(conn, VX_STREAM_NOT_FOUND);
    int32_t rc = check_stats_query(conn, query.q);
    if (rc == 0)
        rc = work(s, query.q);
    // Only 0 is followed by figures here; unlike write_stats_reply, no other code lets them
    // through. write runs after work, so it may send what work has stored.
    if (S_write_return_code(conn, rc) != 0 || (rc == 0 && write(conn->channel) != 0))
        return VX_NETWORK_IO_ERROR;
    return stream_close(s, 0);
}

} // namespace

int32_t SV_stream_calc_layer_envelope(SVR_CONNECTION* conn)
{
    // Both functions below capture these variables by reference: the first fills them, the second
    // sends them. They live in this frame, which outlasts the call.
    VX_ENVELOPE e{};
    double minz = 0, maxz = 0;
    return layer_figures_command(
        conn,
        [&](SVR_STREAM* s, const VX_QUERYINFO& q) {
            return S_stream_calculate_layer_extent(s, &q, &e, &minz, &maxz);
        },
        [&](CHANLSYS* ch) {
            int32_t rc = 0;
            // Six doubles in the order the client reads them. Once a write fails, the remaining
            // ones are skipped and the first failure is kept as the result.
            for (const double v : {e.minx, e.miny, e.maxx, e.maxy, minz, maxz})
                rc = rc != 0 ? rc : CH_write_lfloat(ch, v);
            return rc;
        });
}

int32_t SV_stream_calc_layer_stats(SVR_CONNECTION* conn)
{
    VX_LAYER_STATS stats{};
    return layer_figures_command(
        conn,
        [&](SVR_STREAM* s, const VX_QUERYINFO& q) {
            return S_stream_calculate_layer_statistics(s, &q, &stats);
        },
        [&](CHANLSYS* ch) { return CH_write_vx_layer_stats(ch, &stats); });
}
