/*
 * client/clattr_names.cpp
 *    Qualified table and column names: the DBMS's qualification rules, fetched from the
 *    server once per connection (or derived from the DBMS kind of an older server), and the
 *    builders and splitters of names by those rules.
 *
 * INTERFACE ROUTINES
 *    VX_table_make_qualified_name, VX_table_parse_qualified_name, VXS_parse_table_name,
 *    VXS_qualify_rules_by_dbms, VXS_make_qualified_name, clattr_get_rules,
 *    clattr_strip_database
 *
 * NOTES
 *    Part widths: database and owner 31 characters, table 159, column 31; a qualified name
 *    has at most 257 characters. Longer parts are refused with -66, never cut.
 *    VXS_parse_table_name takes no lock and records nothing: the table functions call it
 *    while they hold the connection.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "client/clattr.h"
#include "client/clnt.h"
#include "client/clutil.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_table.h"

namespace {

constexpr int32_t kQualifyRulesCommand = 180;
constexpr size_t kPartWidth = 32;    // database, owner, column
constexpr size_t kTableWidth = 160;
constexpr size_t kMaxNameLength = 227;
constexpr size_t kColumnPartLimit = 32;

struct DbmsRules {
    int32_t rules;
    const char* separators;
};

// Rules by DBMS kind 1 to 10.
constexpr DbmsRules kRulesByKind[] = {
    {0x35, " .."}, {0x3f, ":.."}, {0x3f, "..."}, {0x3f, "..."}, {0x3f, "..."},
    {0x21, "  ."}, {0x3f, ":.."}, {0x3f, "..."}, {0x21, "  ."}, {0x21, "  ."},
};

int32_t fetch_rules(VX_CONNECTION c)
{
    int32_t rc = VXS_srvr_command(c->channel, kQualifyRulesCommand);
    if (rc != 0)
        return rc;
    int32_t code = 0, rules = 0;
    char separators[8] = "";
    if (CH_flush(c->channel) != 0 || CH_read_long(c->channel, &code) != 0 ||
        CH_read_long(c->channel, &rules) != 0 ||
        CH_read_string(c->channel, separators, sizeof separators) != 0)
        return VX_NETWORK_IO_ERROR;
    if (code != 0)
        return code;
    c->qualify_rules = rules | VX_QUALIFY_KNOWN;
    std::memset(c->qualify_separators, ' ', 3);
    std::memcpy(c->qualify_separators, separators, strnlen(separators, 3));
    c->qualify_separators[3] = '\0';
    return 0;
}

// A trimmed copy of a part; false when it is longer than width - 1 characters.
bool trimmed_part(const char* in, size_t width, std::string* out)
{
    out->clear();
    if (in == nullptr)
        return true;
    char buffer[CLATTR_NAME_BUFFER] = "";
    if (strnlen(in, sizeof buffer) >= sizeof buffer)
        return false;
    std::strcpy(buffer, in);
    VXS_RemoveSpaces(buffer);
    *out = buffer;
    return out->size() < width;
}

void copy_out(char* target, const std::string& text)
{
    std::memcpy(target, text.c_str(), text.size() + 1);
}

} // namespace

int32_t VXS_qualify_rules_by_dbms(VX_CONNECTION c)
{
    int32_t kind = -1;
    const int32_t rc = VXS_get_dbms_id(c, &kind);
    if (rc != 0)
        return rc;
    if (kind < 1 || kind > 10) {
        std::fputs("Warning: ZYL does not support this DBMS. \n", stderr);
        return -1;
    }
    c->qualify_rules = kRulesByKind[kind - 1].rules;
    std::memcpy(c->qualify_separators, kRulesByKind[kind - 1].separators, 4);
    return 0;
}

int32_t clattr_get_rules(VX_CONNECTION c)
{
    if ((c->qualify_rules & VX_QUALIFY_KNOWN) != 0)
        return 0;
    return c->release.major > 3 ? fetch_rules(c) : VXS_qualify_rules_by_dbms(c);
}

void clattr_strip_database(VX_CONNECTION c, char* name)
{
    if (VXS_qualify_rules_by_dbms(c) != 0)
        return;
    const char db = c->qualify_separators[0];
    const char owner = c->qualify_separators[1];
    char* first = db == ' ' ? nullptr : std::strchr(name, db);
    if (first == nullptr)
        return;
    if (db == owner && std::strchr(first + 1, owner) == nullptr)
        return; // two parts: owner and table stay whole
    std::memmove(name, first + 1, std::strlen(first + 1) + 1);
}

int32_t VXS_make_qualified_name(VX_CONNECTION c, const char* database, const char* owner,
                                const char* table, const char* column, char* buffer)
{
    if ((c->qualify_rules & VX_QUALIFY_KNOWN) == 0)
        return -1;
    if (buffer == nullptr)
        return VX_INVALID_POINTER;
    std::string d, o, t, col;
    if (!trimmed_part(database, kPartWidth, &d) || !trimmed_part(owner, kPartWidth, &o) ||
        !trimmed_part(table, kTableWidth, &t) || !trimmed_part(column, kPartWidth, &col))
        return VX_INVALID_PARAM_VALUE;
    const int32_t r = c->qualify_rules;
    const char* sep = c->qualify_separators;
    const bool all = !d.empty() && !o.empty() && !t.empty();
    std::string name;
    if (col.empty()) {
        if (all && (r & VX_QUALIFY_TABLE_DATABASE) != 0)
            name += d + sep[0];
        if (!o.empty() && !t.empty() && (r & VX_QUALIFY_TABLE_OWNER) != 0)
            name += o + sep[1];
        name += t;
    } else {
        if (all && (r & VX_QUALIFY_COLUMN_DATABASE) != 0)
            name += d + sep[0];
        if (!o.empty() && !t.empty() && (r & VX_QUALIFY_COLUMN_OWNER) != 0)
            name += o + sep[1];
        if (!t.empty() && (r & VX_QUALIFY_COLUMN_TABLE) != 0)
            name += t + sep[2];
        name += col;
    }
    copy_out(buffer, name);
    return 0;
}

int32_t zyl_impl_table_make_qualified_name(VX_CONNECTION c, const char* database, const char* owner,
                                     const char* table, const char* column,
                                     char* qualified_name)
{
    int32_t rc = clnt_call_begin(c, qualified_name != nullptr);
    if (rc != 0)
        return rc;
    rc = VXS_make_qualified_name(c, database, owner, table, column, qualified_name);
    if (rc == -1) {
        rc = clattr_get_rules(c);
        if (rc == 0)
            rc = VXS_make_qualified_name(c, database, owner, table, column, qualified_name);
    }
    return VXS_connection_return(c, rc);
}

int32_t VXS_parse_table_name(VX_CONNECTION c, const char* name, char* database, char* owner,
                             char* table)
{
    if (c == nullptr || name == nullptr || database == nullptr || owner == nullptr ||
        table == nullptr)
        return VX_INVALID_POINTER;
    database[0] = owner[0] = table[0] = '\0';
    if (strnlen(name, kMaxNameLength) >= kMaxNameLength)
        return VX_INVALID_PARAM_VALUE;
    const int32_t rc = clattr_get_rules(c);
    if (rc != 0)
        return rc;
    const std::string n = name;
    const char db_sep = c->qualify_separators[0];
    const char owner_sep = c->qualify_separators[1];
    if ((c->qualify_rules & VX_QUALIFY_TABLE_OWNER) == 0) {
        if (n.size() >= kTableWidth)
            return VX_INVALID_PARAM_VALUE;
        copy_out(table, n);
    }
    const size_t split = owner_sep == ' ' ? std::string::npos : n.rfind(owner_sep);
    if (split == std::string::npos) {
        if (n.size() >= kTableWidth)
            return VX_INVALID_PARAM_VALUE;
        copy_out(table, n);
        return 0;
    }
    const std::string t = n.substr(split + 1);
    const std::string qualifier = n.substr(0, split);
    if (t.size() >= kTableWidth)
        return VX_INVALID_PARAM_VALUE;
    std::string d, o;
    const size_t db_at = db_sep == ' ' ? std::string::npos : qualifier.rfind(db_sep);
    if (db_sep != ' ' && db_at != std::string::npos) {
        o = qualifier.substr(db_at + 1);
        d = qualifier.substr(0, db_at);
        if (o.size() >= kPartWidth || o.find(owner_sep) != std::string::npos ||
            d.size() >= kPartWidth || d.find(db_sep) != std::string::npos)
            return VX_INVALID_PARAM_VALUE;
    } else {
        o = qualifier;
        if (o.size() >= kPartWidth || (db_sep == ' ' && o.find(owner_sep) != std::string::npos))
            return VX_INVALID_PARAM_VALUE;
    }
    copy_out(database, d);
    copy_out(owner, o);
    copy_out(table, t);
    return 0;
}

namespace {

// The column part of a column name (iscolumn); name is shortened to the table part. 1: the
// whole name was the column; 0: a table part remains; a negative code.
int32_t split_column(char* copy, char sep, char* column)
{
    std::string sub;
    char* p = std::strrchr(copy, sep);
    if (p != nullptr && std::strlen(p + 1) < kColumnPartLimit && p > copy && p[-1] == '.') {
        sub = p + 1;
        p[-1] = '\0';
        p = std::strrchr(copy, sep);
    }
    const std::string tail = sub.empty() ? std::string() : ".." + sub;
    if (p == nullptr || std::strlen(p + 1) >= kColumnPartLimit) {
        if (p != nullptr || std::strlen(copy) >= kColumnPartLimit)
            return VX_INVALID_PARAM_VALUE;
        copy_out(column, copy + tail);
        return 1;
    }
    copy_out(column, std::string(p + 1) + tail);
    *p = '\0';
    return 0;
}

} // namespace

int32_t zyl_impl_table_parse_qualified_name(VX_CONNECTION c, const char* qualified_name,
                                      char* database, char* owner, char* table, char* column,
                                      int32_t iscolumn)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (qualified_name == nullptr || qualified_name[0] == '\0')
        return VXS_connection_return(c, 0);
    if (database == nullptr || owner == nullptr || table == nullptr ||
        (iscolumn && column == nullptr))
        return VXS_connection_return(c, VX_INVALID_POINTER);
    rc = clattr_get_rules(c);
    if (rc != 0)
        return VXS_connection_return(c, rc);
    char copy[CLATTR_NAME_BUFFER] = {};
    if (strnlen(qualified_name, sizeof copy) >= sizeof copy)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    std::strcpy(copy, qualified_name);
    if (iscolumn) {
        column[0] = '\0';
        rc = split_column(copy, c->qualify_separators[2], column);
        if (rc != 0)
            return VXS_connection_return(c, rc < 0 ? rc : 0);
    }
    rc = VXS_parse_table_name(c, copy, database, owner, table);
    if (rc != 0) {
        database[0] = owner[0] = table[0] = '\0';
        if (iscolumn)
            column[0] = '\0';
    }
    return VXS_connection_return(c, rc);
}
