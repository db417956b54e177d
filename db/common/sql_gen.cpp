/*
 * db/common/sql_gen.cpp
 *    The versioned read of a multiversioned table and the statement-text helpers around it,
 *    as both database libraries write them.
 *
 * INTERFACE ROUTINES
 *    See sql_gen.h.
 */
#include "db/common/sql_gen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <strings.h>

#include "common/zylmisc.h"
#include "db/common/sql_gen_diff.h"
#include "db/interface/dbinstance_io.h"
#include "vx_codes.h"

namespace {

// Bit tested in a logfile's flags by logfile_on: when it is set, the logfile's row ids are matched
// against the spatial column instead of the registered row id column.
constexpr int32_t kLogfileOfFeatures = 4;
// Size of the first try in db_version_filter_length. A text that does not fit is built a second
// time in a growable buffer, so this bounds stack use and not the length of a filter.
constexpr int32_t kScratch = 4096;
constexpr int32_t kBaseStateExtra = 828;
constexpr size_t kUserNameSize = 160; /* room for any library's user name */

// Compares without case. The loop stops at the end of the shorter word, so the last test is true
// just when both ended together: "zyl_state_id" equals "ZYL_STATE_ID", while "ZYL_STATE" does not.
bool same_word(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Lowers the text but not the word, so word must be given in lower case. A text shorter than the
// word fails at its terminator, which differs from every character of the word, so nothing past
// its end is read.
bool begins_with_word(const char* text, const char* word)
{
    for (; *word != '\0'; ++text, ++word)
        if (std::tolower(static_cast<unsigned char>(*text)) != *word)
            return false;
    return true;
}

bool name_char(char c)
{
    // The cast comes first because isalnum is undefined for a negative char, which bytes above 127
    // are where char is signed.
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || c == '#';
}

/* First character not a digit nor a quote, every character a letter, digit, _, $ or #. */
bool is_plain_column_name(const char* c)
{
    // An empty name also counts as not plain, so db_make_select_list writes it without an alias
    // prefix.
    if (*c == '\0' || std::isdigit(static_cast<unsigned char>(*c)) || *c == '\'' || *c == '"')
        return false;
    for (; *c != '\0'; ++c)
        if (!name_char(*c))
            return false;
    return true;
}

/* A builder's text: the clause appends of one SQL_STRING. */
struct Text {
    SQL_STRING* s;
    // The first failure stays here and turns later appends into no-ops. A builder can therefore
    // write its whole text without checking each step and return rc once at the end.
    int rc = 0;
    Text& piece(const std::string& p)
    {
        if (rc == 0)
            rc = sql_string_append(s, p.c_str());
        return *this;
    }
    Text& clause(const std::string& p)
    {
        piece(p);
        if (rc == 0)
            rc = sql_string_newline(s);
        return *this;
    }
};

// What one build needs about its entry. The three pointers are borrowed from the caller and must
// outlive it; the table names are its own copies.
struct Entry {
    DB_CONTEXT* ctx;
    const STATE_FILTER* filter;
    const STATE_FILTER_ENTRY* e;
    std::string base, adds, deletes;
};

Entry entry_of(DB_CONTEXT* ctx, const STATE_FILTER* filter, const char* base, int32_t index)
{
    // The index is not checked here: db_make_version_filter has tested it against num_entries
    // before calling.
    Entry out{ctx, filter, &filter->entries[index], base, "", ""};
    DB_VERSIONING_TABLES t = db_versioning_tables(ctx, base, out.e->registration_id);
    out.adds = std::move(t.adds);
    out.deletes = std::move(t.deletes);
    return out;
}

/* The logfile data table joined in front of a branch, not nested. */
void logfile_from(DB_CONTEXT* ctx, Text* t, const LOGFILE* logfile)
{
    // Ends in an open join, so the caller must write the branch's table next and then call
    // logfile_on to supply the ON condition.
    t->clause(db_filter_logfile_data_table(ctx, logfile) + " LF_ INNER JOIN ");
}

void logfile_on(Text* t, const LOGFILE* logfile, const char* alias, const char* rowid)
{
    const bool features = (logfile->flags & kLogfileOfFeatures) != 0;
    const char* column = features ? logfile->spatial_column : logfile->registration.rowid_column;
    // An empty column name in the logfile falls back to the entry's own row id column, so the ON
    // condition is never left without a column.
    if (column[0] == '\0')
        column = rowid;
    t->clause(std::string(" ON LF_.zyl_row_id = ") + alias + "." + column + " ");
}

void logfile_where(Text* t, const LOGFILE* logfile)
{
    // Starts with AND, so it must follow a WHERE that already holds a condition.
    t->clause("AND LF_.logfile_data_id = " + std::to_string(logfile->logfile_data_id) + " ");
}

// Writes the row versions removed by a state of the lineage, as pairs of row id and state. With
// base_only just the versions of state 0 are taken, which are the rows of the base table. The
// lineage is written once here, hence the single step of count.
void deletes_subselect(Text* t, const Entry& e, const std::string& lineage, bool base_only,
                       int32_t* count)
{
    t->clause("( ");
    t->clause("SELECT ZYL_DELETES_ROW_ID,ZYL_STATE_ID");
    t->clause(" FROM " + e.deletes + " WHERE ");
    if (base_only)
        t->clause("ZYL_STATE_ID = 0 AND ");
    t->clause("DELETED_AT IN (" + lineage + ") ");
    ++*count;
    t->clause(") ");
}

// Reads the table as one state sees it: base rows not removed in the lineage, then adds rows
// written in the lineage and not removed in it. Say the lineage is "0,5" and state 5 updated row
// 10, leaving a delete (10, state 0, deleted at 5) and an adds row (10, state 5). The first branch
// drops the base row because the delete matches; the second returns the new version because no
// delete names (10, 5). The lineage is written three times, so count ends at 3.
int standard_read(Text* t, const Entry& e, int32_t* count)
{
    const STATE_FILTER* f = e.filter;
    const LOGFILE* log = f->logfile;
    const std::string rowid = e.e->rowid_column;
    const std::string lineage = f->lineage != nullptr ? f->lineage : "";
    // Without a lineage the text would hold "IN ()", which is not valid SQL. A null lineage is
    // treated like an empty one.
    if (lineage.empty())
        return VX_INVALID_POINTER;
    t->piece("(SELECT ");
    // db_make_select_list appends to the same buffer but returns its own code, so it runs only
    // while nothing has failed and its result becomes the sticky one.
    t->rc = t->rc == 0 ? db_make_select_list(e.ctx, t->s, e.e, "b", "0 ", nullptr) : t->rc;
    t->piece("FROM ");
    if (log != nullptr)
        logfile_from(e.ctx, t, log);
    t->clause(" " + e.base + " b ");
    if (log != nullptr)
        logfile_on(t, log, "b", rowid.c_str());
    t->clause(" LEFT JOIN ");
    deletes_subselect(t, e, lineage, true, count);
    t->clause("d ON b." + rowid + " = d.ZYL_DELETES_ROW_ID ");
    // Together with the LEFT JOIN this is the anti-join: a row without a matching delete gets
    // nulls for d and is kept.
    t->clause("WHERE d.ZYL_STATE_ID IS NULL ");
    if (log != nullptr)
        logfile_where(t, log);
    // Both branches take their columns from the same entry in the same order, as a union needs.
    // The base branch writes the constant 0 where the adds branch has its state column.
    t->clause("UNION ALL ");
    t->piece("SELECT ");
    t->rc = t->rc == 0 ? db_make_select_list(e.ctx, t->s, e.e, "a", "0 ", nullptr) : t->rc;
    t->piece("FROM ");
    if (log != nullptr)
        logfile_from(e.ctx, t, log);
    t->clause(" " + e.adds + " a ");
    if (log != nullptr)
        logfile_on(t, log, "a", rowid.c_str());
    t->clause(" LEFT JOIN ");
    deletes_subselect(t, e, lineage, false, count);
    // Row id and state must both match. On the row id alone, the removal of an older version would
    // also hide the newer version that replaced it.
    t->clause("d ON (a." + rowid + " = d.ZYL_DELETES_ROW_ID) AND ");
    t->clause("(a.ZYL_STATE_ID = d.ZYL_STATE_ID) ");
    t->clause("WHERE a.ZYL_STATE_ID IN (" + lineage + ") AND ");
    // Counts the lineage written in the WHERE just above; the other two are counted in
    // deletes_subselect.
    ++*count;
    t->clause("d.ZYL_STATE_ID IS NULL ");
    if (log != nullptr)
        logfile_where(t, log);
    t->clause(std::string(") ") + e.e->alias);
    if (t->rc == 0)
        VXS_print_debug(stderr, "S_make_standard_version_filter,SQL = %s\n", t->s->text);
    return t->rc;
}

// Keeps the select list and the alias of a normal read, so the surrounding statement still finds
// its columns, while the false condition yields no row. No lineage is written, so the caller's
// count stays 0.
int returns_no_rows(Text* t, const Entry& e)
{
    t->piece("(SELECT ");
    t->rc = t->rc == 0 ? db_make_select_list(e.ctx, t->s, e.e, "a", "0 ", nullptr) : t->rc;
    t->piece("FROM ");
    t->clause(e.adds + " a ");
    t->clause("WHERE 1 = 2 ");
    t->clause(std::string(") ") + e.e->alias);
    if (t->rc == 0)
        VXS_print_debug(stderr, "S_make_returns_no_rows_filter,SQL = %s\n", t->s->text);
    return t->rc;
}

bool pretty()
{
    // Being set is enough, even to an empty value. It is read again for each new buffer.
    return std::getenv("ZYLPRETTYSQL") != nullptr;
}

/* The buffer of a capacity mode; *text is the caller's buffer in the bounded modes. */
SQL_STRING buffer_of(int32_t capacity, char* text)
{
    SQL_STRING s{};
    s.pretty = pretty() ? 1 : 0;
    // The growable mode starts with a null text and ignores the text argument.
    if (capacity <= 0) {
        s.growable = 1;
        return s;
    }
    s.text = text;
    s.text[0] = '\0';
    // The count includes the terminator, so an empty text has used 1.
    // db_sql_append_constraint_unbounded sets up its buffer by the same rule.
    s.used = 1;
    s.capacity = capacity;
    s.unbounded = capacity == DB_SQL_UNBOUNDED ? 1 : 0;
    return s;
}

}  // namespace

// For columns OBJECTID and ZYL_STATE_ID and replacement "0 ", alias "a" gives
// "a.OBJECTID,a.ZYL_STATE_ID " and alias "b" gives "b.OBJECTID,0 ZYL_STATE_ID ". In the second the
// name after the constant serves as its column alias.
int db_make_select_list(DB_CONTEXT* ctx, SQL_STRING* text, const STATE_FILTER_ENTRY* entry,
                        const char* alias, const char* replacement, const char* suppressed)
{
    if (text == nullptr || entry == nullptr || alias == nullptr)
        return VX_INVALID_POINTER;
    Text t{text};
    // Only the first letter of the alias decides, in either case, so an alias for anything but a
    // base table must not begin with b.
    const bool base = std::tolower(static_cast<unsigned char>(alias[0])) == 'b';
    for (int16_t i = 0; i < entry->num_columns; ++i) {
        const char* c = entry->columns[i];
        // Tested before the plain-name case, because ZYL_STATE_ID is itself a plain name and would
        // otherwise be written as a column of the base table.
        if (base && same_word(c, "ZYL_STATE_ID")) {
            t.piece(replacement != nullptr ? replacement : "").piece(c);
        } else if (is_plain_column_name(c)) {
            t.piece(std::string(alias) + ".");
            // The column's name is still appended after this, giving "a.X + 0 X": an expression
            // that keeps X as its output name.
            if (suppressed != nullptr &&
                db_versioned_same_column(ctx, suppressed, c))
                t.clause(std::string(suppressed) + " + 0 ");
            t.piece(c);
        } else {
            t.piece(c);
        }
        t.piece(i + 1 < entry->num_columns ? "," : " ");
    }
    t.clause("");
    return t.rc;
}

int db_make_alias_column_list(DB_CONTEXT* ctx, const STATE_FILTER_ENTRY* entry,
                              const char* alias, char** text)
{
    if (text == nullptr)
        return VX_INVALID_POINTER;
    SQL_STRING s = buffer_of(0, nullptr);
    // A null entry is refused inside this call before anything is appended, which leaves *text
    // null. Otherwise the text is handed out whatever the code, so the caller frees it after a
    // failure too.
    const int rc = db_make_select_list(ctx, &s, entry, alias, "0 ", nullptr);
    *text = s.text;
    return rc;
}

int db_make_version_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter, const char* base_table,
                           int32_t entry, int32_t capacity, int32_t hints, char** text,
                           int32_t* lineage_count)
{
    (void)hints; /* the planner picks the row-id indexes: no hints on this DBMS */
    // *text is looked at only in the modes that use the caller's buffer; in the growable mode it
    // may be uninitialized. The lineage is not checked here, since each builder that needs it
    // refuses an empty one.
    if (filter == nullptr || base_table == nullptr || text == nullptr ||
        lineage_count == nullptr || entry < 0 || entry >= filter->num_entries ||
        filter->entries == nullptr || (capacity > 0 && *text == nullptr))
        return VX_INVALID_POINTER;
    *lineage_count = 0;
    // The builders join std::string pieces, which can throw. The exception is turned into a return
    // code here.
    try {
        SQL_STRING s = buffer_of(capacity, capacity > 0 ? *text : nullptr);
        Text t{&s};
        const Entry e = entry_of(ctx, filter, base_table, entry);
        int rc = 0;
        switch (filter->kind) {
        case 2:
        case 3:
            rc = standard_read(&t, e, lineage_count);
            break;
        case 10:
            rc = returns_no_rows(&t, e);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            // Takes the base table name and not the resolved names in e, because the difference
            // builder looks up the versioning tables itself, including the equivalence table.
            rc = db_make_difference_filter(ctx, filter, base_table, entry, &s, lineage_count);
            break;
        case 11:
            rc = db_make_equivalence_trim_filter(ctx, filter, e.e, e.adds.c_str(),
                                                 e.deletes.c_str(), &s, lineage_count);
            break;
        default:
            rc = VX_DBMS_NOT_SUPPORTED; /* no filter of that kind */
        }
        if (capacity <= 0)
            *text = s.text;
        return rc;
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

// Writes the same rows as the adds branch of standard_read, with the join turned round: deletes
// RIGHT JOIN adds keeps each adds row, and the IS NULL test drops those removed in the lineage.
// Base rows are not read.
int db_make_equivalence_trim_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                                    const STATE_FILTER_ENTRY* entry, const char* adds,
                                    const char* deletes, SQL_STRING* text,
                                    int32_t* lineage_count)
{
    if (filter == nullptr || entry == nullptr || text == nullptr || lineage_count == nullptr ||
        filter->lineage == nullptr || filter->lineage[0] == '\0')
        return VX_INVALID_POINTER;
    const std::string lineage = filter->lineage;
    const std::string rowid = entry->rowid_column;
    int rc = sql_string_append(text, "(SELECT ");
    if (rc == 0)
        rc = db_make_select_list(ctx, text, entry, "a", "0 ", nullptr);
    // One clause per element. The lineage appears in two of them, which is the count reported
    // below; a change here must keep both in step.
    const std::string pieces[] = {
        "FROM ",
        "( ",
        "SELECT ZYL_DELETES_ROW_ID,ZYL_STATE_ID",
        std::string(" FROM ") + deletes + " WHERE ",
        "DELETED_AT IN (" + lineage + ") ",
        ") ",
        std::string(" d RIGHT JOIN ") + adds + " a ",
        "ON (a." + rowid + " = d.ZYL_DELETES_ROW_ID) AND ",
        "(a.ZYL_STATE_ID = d.ZYL_STATE_ID) ",
        "WHERE d.ZYL_STATE_ID IS NULL AND",
        " a.ZYL_STATE_ID IN (" + lineage + ") ",
        std::string(") ") + entry->alias,
    };
    for (const std::string& p : pieces) {
        if (rc == 0)
            rc = sql_string_append(text, p.c_str());
        if (rc == 0)
            rc = sql_string_newline(text);
    }
    *lineage_count = 2;
    if (rc == 0)
        VXS_print_debug(stderr, "S_make_equivalence_trim_filter,SQL = %s\n", text->text);
    return rc;
}

int32_t db_version_filter_length(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                                 const char* base_table, int32_t entry)
{
    char scratch[kScratch];
    char* text = scratch;
    int32_t count = 0;
    size_t length = 0;
    int rc = db_make_version_filter(ctx, filter, base_table, entry, kScratch, 1, &text, &count);
    // Just this code leads to a second build; any other failure would come back again and ends in
    // the 0 returned below.
    if (rc == VX_SQL_TOO_LONG) {
        char* grown = nullptr;
        rc = db_make_version_filter(ctx, filter, base_table, entry, 0, 1, &grown, &count);
        length = grown != nullptr ? std::strlen(grown) : 0;
        std::free(grown);
    } else {
        length = std::strlen(scratch);
    }
    if (rc != 0)
        return 0;
    // One byte is for the terminator. A text of 100 characters gives 101, or 929 for a filter of
    // state 0.
    return static_cast<int32_t>(length) + 1 + (filter->state_id == 0 ? kBaseStateExtra : 0);
}

// Scans once from left to right and takes a quoted part, a matching reference, a whole name or a
// single character at each step. With reference "own.t" and alias "a", "OWN.T.x = 'own.t.x'"
// becomes "a.x = 'own.t.x'".
std::string db_sql_rewrite_table_reference(const std::string& text, const std::string& reference,
                                           const std::string& alias)
{
    std::string out;
    out.reserve(text.size());
    const size_t n = reference.size();
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            /* a quoted literal or name, doubled quotes inside */
            size_t end = i + 1;
            // A doubled quote is stepped over as a pair, so 'it''s' is one literal. A quote that
            // is never closed takes the rest of the text, which is copied unchanged.
            while (end < text.size()) {
                if (text[end] != c) {
                    ++end;
                } else if (end + 1 < text.size() && text[end + 1] == c) {
                    end += 2;
                } else {
                    ++end;
                    break;
                }
            }
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        // A preceding dot means the name is qualified further: in "db.own.t.x" the reference
        // "own.t" is left alone, since it may be another database's table.
        const bool at_start = i == 0 || (!name_char(text[i - 1]) && text[i - 1] != '.');
        // The length test comes before text[i + n] is read, and n > 0 keeps an empty reference
        // from matching in front of any dot.
        if (at_start && n > 0 && i + n < text.size() && text[i + n] == '.' &&
            strncasecmp(text.c_str() + i, reference.c_str(), n) == 0) {
            out += alias;
            out += '.';
            i += n + 1;
            continue;
        }
        if (name_char(c)) {
            /* copy the whole name: a reference never starts inside it */
            size_t end = i;
            while (end < text.size() && name_char(text[end]))
                ++end;
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Splits at the first and last dot: "db.own.t" has them at 2 and 6, so the owner is the 3
// characters from position 3. *database is written only when there are two different dots, so
// callers pass it in empty.
void db_table_name_parts(DB_CONTEXT* ctx, const char* name, std::string* database,
                         std::string* owner)
{
    const std::string n = name;
    const size_t last = n.rfind('.');
    const size_t first = n.find('.');
    if (last == std::string::npos) {
        char user[kUserNameSize] = "";
        // Without a context the user stays empty, and so does the owner.
        if (ctx != nullptr)
            DB_instance_get_current_user(ctx, user);
        *owner = user;
    } else if (first == last) {
        *owner = n.substr(0, last);
    } else {
        *database = n.substr(0, first);
        *owner = n.substr(first + 1, last - first - 1);
    }
}

std::vector<std::string> db_table_reference_forms(DB_CONTEXT* ctx, const char* table)
{
    std::string database, owner;
    db_table_name_parts(ctx, table, &database, &owner);
    const char* dot = std::strrchr(table, '.');
    const std::string bare = dot != nullptr ? dot + 1 : table;
    std::vector<std::string> forms = {table};
    if (!database.empty())
        forms.push_back(database + "." + owner + "." + bare);
    forms.push_back(owner + "." + bare);
    forms.push_back(bare);
    std::vector<std::string> out;
    // Keeps the first of forms equal without case. "own.t" yields itself twice and then "t", so
    // the result is "own.t" and "t".
    for (const std::string& f : forms) {
        bool seen = false;
        for (const std::string& o : out)
            seen = seen || strcasecmp(o.c_str(), f.c_str()) == 0;
        if (!seen)
            out.push_back(f);
    }
    // entry_of_table relies on this order: the front is the most qualified form, with the default
    // owner filled in.
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return out;
}

bool db_filter_reads_state(const STATE_FILTER* filter)
{
    return filter != nullptr && filter->kind >= 2 && filter->entries != nullptr &&
           filter->num_entries > 0;
}

namespace {

/* The entry of the filter that reads table (written in any of its forms), or -1. */
int32_t entry_of_table(DB_CONTEXT* ctx, const STATE_FILTER* filter, const char* table)
{
    // The guard sits in the loop condition, so a null filter or one without entries skips the loop
    // and gives -1.
    for (int32_t i = 0; db_filter_reads_state(filter) && i < filter->num_entries; ++i) {
        // An entry without a positive registration id has no versioned read, so its table keeps
        // its plain name in the FROM list.
        if (filter->entries[i].registration_id <= 0)
            continue;
        // Comparing the full form as well as the text given lets "t" match an entry named "user.t"
        // when user is the current one.
        const std::vector<std::string> mine = db_table_reference_forms(ctx, table);
        for (const std::string& f : db_table_reference_forms(ctx, filter->entries[i].table_name))
            if (strcasecmp(f.c_str(), mine.front().c_str()) == 0 ||
                strcasecmp(f.c_str(), table) == 0)
                return i;
    }
    return -1;
}

// Placeholder for an entry's read in a FROM list. The closing byte keeps entry 1 from being found
// inside the mark of entry 12, and as no dot follows the digits, the reference rewrite leaves a
// mark unchanged.
std::string mark_of(int32_t entry)
{
    return std::string("\x01").append(std::to_string(entry)) + "\x01";
}

}  // namespace

std::string db_versioned_from_item(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                                   const char* table)
{
    const int32_t i = entry_of_table(ctx, filter, table);
    return i >= 0 ? mark_of(i) : std::string(table);
}

// For each versioned entry, moves the table's references to the alias and then swaps the mark for
// the derived table. The read closes with that same alias, which is what makes the moved
// references resolve. On a failure *sql may already be partly rewritten.
int db_versioned_statement(DB_CONTEXT* ctx, const STATE_FILTER* filter, std::string* sql)
{
    if (!db_filter_reads_state(filter))
        return 0;
    try {
        // A shallow copy, so that the logfile can be cleared without changing the caller's filter;
        // the entries and lineages stay shared.
        STATE_FILTER build = *filter;
        build.logfile = nullptr; /* the statement joins a logfile itself */
        for (int32_t i = 0; i < filter->num_entries; ++i) {
            const STATE_FILTER_ENTRY& e = filter->entries[i];
            if (e.registration_id <= 0)
                continue;
            for (const std::string& form : db_table_reference_forms(ctx, e.table_name))
                *sql = db_sql_rewrite_table_reference(*sql, form, e.alias);
            const std::string mark = mark_of(i);
            const size_t at = sql->find(mark);
            // No mark means the statement does not read this table in its FROM list, so no read is
            // built.
            if (at == std::string::npos)
                continue;
            char* text = nullptr;
            int32_t count = 0;
            // Capacity 0 lets the builder allocate the text. The count is dropped because the
            // lineage itself is written in and leaves nothing to bind.
            const int rc = db_make_version_filter(ctx, &build, e.table_name, i, 0, 0, &text,
                                                  &count);
            // After a failure the text may be partial, so it is not put in, but it is freed in
            // both cases.
            if (rc == 0)
                sql->replace(at, mark.size(), text);
            std::free(text);
            if (rc != 0)
                return rc;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

// The "and" form assumes the statement already ends in a WHERE condition that it can extend.
int db_sql_append_constraint(SQL_STRING* statement, const char* clause)
{
    if (statement == nullptr)
        return VX_INVALID_POINTER;
    if (clause == nullptr)
        return 0;
    const char* p = clause;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (*p == '\0')
        return 0;
    try {
        // The whole addition is put together first and appended in one call, which is what makes
        // it all or nothing.
        std::string piece = " ";
        // The 6 skips "where " itself: "  WHERE a = 1" is appended as " and a = 1".
        if (begins_with_word(p, "where "))
            piece += std::string("and ") + (p + 6);
        else if (begins_with_word(p, "order") || begins_with_word(p, "group") ||
                 begins_with_word(p, "union"))
            piece += clause;
        else
            piece += std::string("and ") + clause;
        return sql_string_append(statement, piece.c_str());
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

// Wraps the caller's buffer in a temporary SQL_STRING positioned at its terminator, so the append
// continues the existing text in place. The 6 extra bytes asked of the caller are the 5 of " and "
// and the terminator.
int db_sql_append_constraint_unbounded(char* statement, const char* clause)
{
    if (statement == nullptr)
        return VX_INVALID_POINTER;
    SQL_STRING s{};
    s.text = statement;
    s.used = static_cast<uint32_t>(std::strlen(statement)) + 1;
    s.capacity = DB_SQL_UNBOUNDED;
    s.unbounded = 1;
    return db_sql_append_constraint(&s, clause);
}
