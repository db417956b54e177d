/*
 * db/common/dbtable_copy.cpp
 *    The business table's indexes recreated on its adds table.
 *
 * INTERFACE ROUTINES
 *    See dbtable_copy.h.
 */
#include "db/common/dbtable_copy.h"

#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/interface/dbname.h"
#include "comm/sock_io.h"
#include "vx_codes.h"

namespace {

/* One index of a source table read for copying. */
struct SourceIndex {
    std::string name;
    bool unique = false;
    // Column names joined by commas in index order, the form DB_table_create_index is given; empty
    // when the description lists no columns.
    std::string columns;
};

/* Index names are compared without regard to case, as the catalogue folds them. */
bool named_in(const std::string& name, const char (*list)[DB_INDEX_TABLE_NAME_SIZE],
              int32_t count)
{
    // A null list names nothing, whatever its count says.
    for (int32_t i = 0; list != nullptr && i < count; ++i)
        if (strcasecmp(name.c_str(), list[i]) == 0)
            return true;
    return false;
}

// Appends to *out and leaves it untouched when the description fails. The entries hold their own
// strings, so the library's array can be freed here.
int source_indexes(DB_CONTEXT* ctx, const char* source, std::vector<SourceIndex>* out)
{
    int16_t count = 0;
    VX_INDEX_DEF* defs = nullptr;
    const int rc = DB_table_describe_indexes(ctx, source, &count, &defs);
    if (rc != 0)
        return rc;
    for (int16_t i = 0; i < count; ++i) {
        SourceIndex s{defs[i].index_name, defs[i].unique != 0, ""};
        // The comma goes before every column but the first: columns A and B give "A,B".
        for (int16_t k = 0; k < defs[i].num_columns; ++k)
            s.columns.append(k > 0 ? "," : "").append(defs[i].column_names[k]);
        out->push_back(s);
    }
    SO_free_index_defs(count, defs);
    return 0;
}

/* The indexes to copy, or -195 at the first unique one not allowed. */
int indexes_to_copy(const std::vector<SourceIndex>& indexes,
                    const char (*skip)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_skip,
                    const char (*allowed)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_unique,
                    std::vector<const SourceIndex*>* out)
{
    // *out receives pointers into indexes, so that vector must outlive *out and must not grow or
    // shrink while they are in use.
    for (const SourceIndex& s : indexes) {
        // The skip list is tested before uniqueness, so a unique index named in it is passed over
        // and never causes the refusal.
        if (named_in(s.name, skip, count_skip) || s.columns.empty())
            continue;
        if (s.unique && !named_in(s.name, allowed, count_unique))
            return VX_MULTIVERSION_UNIQUE_INDEX;
        out->push_back(&s);
    }
    return 0;
}

}  // namespace

// Runs the same reading and selection as db_copy_table_indexes and drops the selected list, so
// both refuse by one rule. An index name already in use on the target is not detected here.
int db_copy_table_indexes_check(DB_CONTEXT* ctx, const char* source,
                                const char (*skip)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_skip,
                                const char (*allowed)[DB_INDEX_TABLE_NAME_SIZE],
                                int32_t count_unique)
{
    std::vector<SourceIndex> indexes;
    std::vector<const SourceIndex*> copied;
    int rc = source_indexes(ctx, source, &indexes);
    if (rc == 0)
        rc = indexes_to_copy(indexes, skip, count_skip, allowed, count_unique, &copied);
    return rc;
}

// table_oid enters the text unquoted: "$1" gives "conrelid = $1". pg_get_expr turns the stored
// condition back into SQL, with conrelid telling it whose columns the condition names, and contype
// 'c' keeps CHECK constraints only.
std::string db_check_constraints_query(const char* table_oid)
{
    return std::string("SELECT conname, '(' || pg_catalog.pg_get_expr(conbin, conrelid) || ')' "
                       "FROM pg_catalog.pg_constraint WHERE conrelid = ") +
           table_oid + " AND contype = 'c' ORDER BY conname";
}

int db_copy_table_indexes(DB_CONTEXT* ctx, const char* source, const char* target,
                          const char (*skip)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_skip,
                          const char (*allowed)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_unique,
                          const char* keyword, int32_t kind)
{
    std::vector<SourceIndex> indexes;
    int rc = source_indexes(ctx, source, &indexes);
    if (rc != 0)
        return rc;
    // The whole selection is settled before the first index is made, so a refused unique index
    // leaves the target unchanged.
    std::vector<const SourceIndex*> copied;
    if ((rc = indexes_to_copy(indexes, skip, count_skip, allowed, count_unique, &copied)) != 0)
        return rc;
    for (const SourceIndex* s : copied) {
        char copy[DB_NAME_TEXT_SIZE];
        db_adds_index_name(s->name.c_str(), copy);
        rc = DB_table_create_index(ctx, target, s->columns.c_str(), 0, 1, copy, keyword, kind);
        // Only the name decides here; the existing index's columns are not compared. Passing over
        // it lets a copy that stopped halfway be run again: the indexes made the first time are
        // reported and the remaining ones created.
        if (rc == VX_INDEX_EXISTS) {
            std::fprintf(stderr,
                         "Unable to duplicate index %s for table %s onto table %s because index "
                         "%s already exists.\n",
                         s->name.c_str(), source, target, copy);
            continue;
        }
        // Any other failure ends the copy at once, and indexes made earlier in the loop stay on
        // the target, as nothing here drops them.
        if (rc != 0)
            return rc;
    }
    return 0;
}
