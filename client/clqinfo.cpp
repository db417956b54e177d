/*
 * client/clqinfo.cpp
 *    The query information object: columns, tables with aliases, where and by clauses, query
 *    type, entity-type filter and logfile of a query that VX_stream_query_with_info sends.
 *
 * INTERFACE ROUTINES
 *    VX_queryinfo_create, VX_queryinfo_free, VX_queryinfo_set_*, VX_queryinfo_get_*,
 *    VX_queryinfo_free_columns, VX_queryinfo_free_tables, VX_queryinfo_duplicate,
 *    VXS_query_info_ok, VXS_query_info_is_prepared
 *
 * NOTES
 *    All local. Each setter frees what it replaces first, so a failed setter leaves the field
 *    empty. The construct's where clause is the record's own copy.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_stream.h"

namespace {

constexpr char kTagValid[4] = "QuE";
constexpr char kTagFreed[4] = "eUq";
constexpr int32_t kColumnSlot = 260;
constexpr size_t kColumnNameMax = 259;
constexpr size_t kTableSlotMax = 258;
constexpr int32_t kShapeBits = 0x1f;

// The common start: an open connection and a valid record.
int32_t begin(const VX_QUERYINFO* q)
{
    const int32_t rc = VXS_any_connections();
    return rc != 0 ? rc : VXS_query_info_ok(q);
}

char* copy_text(const char* text, bool leading_blank)
{
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(n + (leading_blank ? 2 : 1)));
    if (copy == nullptr)
        return nullptr;
    char* at = copy;
    if (leading_blank)
        *at++ = ' ';
    std::memcpy(at, text, n + 1);
    return copy;
}

void free_construct(VX_QUERYINFO* q)
{
    if (q->construct == nullptr)
        return;
    std::free(q->construct->where);
    VX_sql_construct_free(q->construct);
    q->construct = nullptr;
}

// A copy of `count` names in 260-character slots (one block), or null for none.
int32_t copy_names(int32_t count, char* const* names, char*** out)
{
    *out = nullptr;
    if (count <= 0)
        return 0;
    char** block = nullptr;
    if (VXS_allocate_string_array(&block, count, kColumnSlot) != 0)
        return VX_OUT_OF_CLMEM;
    for (int32_t i = 0; i < count; ++i)
        std::snprintf(block[i], kColumnSlot, "%s", names[i]);
    *out = block;
    return 0;
}

int32_t replace_text(char** field, const char* text, bool leading_blank)
{
    std::free(*field);
    *field = nullptr;
    if (text == nullptr)
        return 0;
    *field = copy_text(text, leading_blank);
    return *field == nullptr ? VX_OUT_OF_CLMEM : 0;
}

void get_text(const char* field, char* text)
{
    std::strcpy(text, field != nullptr ? field : "");
}

} // namespace

int32_t VXS_query_info_ok(const VX_QUERYINFO* q)
{
    return q == nullptr || std::memcmp(q->tag, kTagValid, sizeof q->tag) != 0
               ? VX_QUERYINFO_NOT_INIT
               : 0;
}

int32_t VXS_query_info_is_prepared(const VX_QUERYINFO* q)
{
    if (VXS_query_info_ok(q) != 0 || q->num_columns < 1 || q->columns == nullptr ||
        q->construct == nullptr || q->construct->num_tables < 1 || q->construct->tables == nullptr)
        return 0;
    for (int32_t i = 0; i < q->num_columns; ++i)
        if (q->columns[i] == nullptr || q->columns[i][0] == '\0')
            return 0;
    for (int32_t i = 0; i < q->construct->num_tables; ++i)
        if (q->construct->tables[i] == nullptr || q->construct->tables[i][0] == '\0')
            return 0;
    return 1;
}

int32_t zyl_impl_queryinfo_create(VX_QUERYINFO** query_info)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (query_info == nullptr)
        return VX_INVALID_POINTER;
    auto* q = static_cast<VX_QUERYINFO*>(std::calloc(1, sizeof(VX_QUERYINFO)));
    if (q == nullptr)
        return VX_OUT_OF_CLMEM;
    VXS_initialize_queryinfo(q);
    std::memcpy(q->tag, kTagValid, sizeof q->tag);
    *query_info = q;
    return 0;
}

void zyl_impl_queryinfo_free(VX_QUERYINFO* q)
{
    if (q == nullptr || VXS_query_info_ok(q) != 0)
        return;
    std::memcpy(q->tag, kTagFreed, sizeof q->tag);
    free_construct(q);
    std::free(q->columns);
    std::free(q->by_clause);
    std::free(q->hints);
    std::free(q->logfile);
    std::free(q);
}

int32_t zyl_impl_queryinfo_set_columns(VX_QUERYINFO* q, int32_t num_columns, const char** columns)
{
    int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    std::free(q->columns);
    q->columns = nullptr;
    q->num_columns = 0;
    if (num_columns <= 0)
        return 0;
    if (columns == nullptr)
        return VX_INVALID_POINTER;
    for (int32_t i = 0; i < num_columns; ++i) {
        if (columns[i] == nullptr)
            return VX_INVALID_POINTER;
        if (columns[i][0] == '\0' || std::strlen(columns[i]) > kColumnNameMax)
            return VX_INVALID_PARAM_VALUE;
    }
    if ((rc = copy_names(num_columns, const_cast<char* const*>(columns), &q->columns)) != 0)
        return rc;
    q->num_columns = num_columns;
    return 0;
}

int32_t zyl_impl_queryinfo_set_tables(VX_QUERYINFO* q, int32_t num_tables, const char** tables,
                                const char** aliases)
{
    int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (num_tables <= 0)
        return VX_INVALID_PARAM_VALUE;
    if (tables == nullptr)
        return VX_INVALID_POINTER;
    char* where = nullptr;
    if (q->construct != nullptr) {
        where = q->construct->where;
        q->construct->where = nullptr;
    }
    free_construct(q);
    for (int32_t i = 0; i < num_tables; ++i) {
        if (tables[i] == nullptr || tables[i][0] == '\0') {
            std::free(where);
            return tables[i] == nullptr ? VX_INVALID_POINTER : VX_INVALID_PARAM_VALUE;
        }
    }
    VX_SQL_CONSTRUCT* c = nullptr;
    if ((rc = VX_sql_construct_alloc(num_tables, &c)) != 0) {
        std::free(where);
        return rc;
    }
    for (int32_t i = 0; i < num_tables; ++i) {
        const bool alias = aliases != nullptr && aliases[i] != nullptr && aliases[i][0] != '\0';
        const size_t length = std::strlen(tables[i]) + (alias ? 1 + std::strlen(aliases[i]) : 0);
        if (length > kTableSlotMax) {
            std::free(where);
            VX_sql_construct_free(c);
            return VX_INVALID_PARAM_VALUE;
        }
        std::snprintf(c->tables[i], kTableSlotMax + 1, alias ? "%s %s" : "%s", tables[i],
                      alias ? aliases[i] : "");
    }
    c->where = where;
    q->construct = c;
    return 0;
}

int32_t zyl_impl_queryinfo_set_where_clause(VX_QUERYINFO* q, const char* where_clause)
{
    int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (q->construct == nullptr && (rc = VX_sql_construct_alloc(1, &q->construct)) != 0)
        return rc;
    return replace_text(&q->construct->where, where_clause, false);
}

int32_t zyl_impl_queryinfo_set_query_type(VX_QUERYINFO* q, int32_t query_type)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (query_type < VX_QUERYTYPE_ATTRIBUTE_FIRST || query_type > VX_QUERYTYPE_V3)
        return VX_INVALID_QUERY_TYPE;
    q->query_type = query_type;
    return 0;
}

int32_t zyl_impl_queryinfo_set_by_clause(VX_QUERYINFO* q, const char* by_clause)
{
    const int32_t rc = begin(q);
    return rc != 0 ? rc : replace_text(&q->by_clause, by_clause, true);
}

int32_t zyl_impl_queryinfo_set_logfile(VX_QUERYINFO* q, const char* logfile)
{
    const int32_t rc = begin(q);
    return rc != 0 ? rc : replace_text(&q->logfile, logfile, false);
}

int32_t zyl_impl_queryinfo_set_entity_type(VX_QUERYINFO* q, int32_t entity_type)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (entity_type != 0 && (entity_type & kShapeBits) == 0)
        return VX_INVALID_ENTITY_TYPE;
    q->entity_type = entity_type;
    return 0;
}

int32_t zyl_impl_queryinfo_get_columns(const VX_QUERYINFO* q, int32_t* num_columns, char*** columns)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (num_columns == nullptr || columns == nullptr)
        return VX_INVALID_POINTER;
    *num_columns = q->num_columns;
    return copy_names(q->num_columns, q->columns, columns);
}

int32_t zyl_impl_queryinfo_get_tables(const VX_QUERYINFO* q, int32_t* num_tables, char*** tables)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (num_tables == nullptr || tables == nullptr)
        return VX_INVALID_POINTER;
    *tables = nullptr;
    *num_tables = q->construct != nullptr ? q->construct->num_tables : 0;
    return *num_tables > 0 ? copy_names(*num_tables, q->construct->tables, tables) : 0;
}

void zyl_impl_queryinfo_free_columns(int32_t, char** columns)
{
    std::free(columns);
}

void zyl_impl_queryinfo_free_tables(int32_t, char** tables)
{
    std::free(tables);
}

int32_t zyl_impl_queryinfo_get_where_clause(const VX_QUERYINFO* q, char* text)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (text == nullptr)
        return VX_INVALID_POINTER;
    get_text(q->construct != nullptr ? q->construct->where : nullptr, text);
    return 0;
}

int32_t zyl_impl_queryinfo_get_by_clause(const VX_QUERYINFO* q, char* text)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (text == nullptr)
        return VX_INVALID_POINTER;
    get_text(q->by_clause, text);
    return 0;
}

int32_t zyl_impl_queryinfo_get_logfile(const VX_QUERYINFO* q, char* text)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (text == nullptr)
        return VX_INVALID_POINTER;
    get_text(q->logfile, text);
    return 0;
}

int32_t zyl_impl_queryinfo_get_query_type(const VX_QUERYINFO* q, int32_t* query_type)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (query_type == nullptr)
        return VX_INVALID_POINTER;
    *query_type = q->query_type;
    return 0;
}

int32_t zyl_impl_queryinfo_get_entity_type(const VX_QUERYINFO* q, int32_t* entity_type)
{
    const int32_t rc = begin(q);
    if (rc != 0)
        return rc;
    if (entity_type == nullptr)
        return VX_INVALID_POINTER;
    *entity_type = q->entity_type;
    return 0;
}

int32_t zyl_impl_queryinfo_duplicate(const VX_QUERYINFO* source, VX_QUERYINFO* target)
{
    int32_t rc = begin(source);
    if (rc != 0 || (rc = VXS_query_info_ok(target)) != 0)
        return rc;
    if ((rc = VX_queryinfo_set_columns(target, source->num_columns,
                                       const_cast<const char**>(source->columns))) != 0)
        return rc;
    if (source->construct == nullptr)
        return VX_INVALID_POINTER;
    const VX_SQL_CONSTRUCT* c = source->construct;
    if ((rc = VX_queryinfo_set_tables(target, c->num_tables, const_cast<const char**>(c->tables),
                                      nullptr)) != 0)
        return rc;
    if (c->where != nullptr && (rc = VX_queryinfo_set_where_clause(target, c->where)) != 0)
        return rc;
    target->query_type = source->query_type;
    target->entity_type = source->entity_type;
    target->num_hints = source->num_hints;
    if ((rc = VX_queryinfo_set_by_clause(target, source->by_clause)) != 0)
        return rc;
    return VX_queryinfo_set_logfile(target, source->logfile);
}
