/*
 * client/clmisc.cpp
 *    Shapes against a column's entity flags, coordinate systems in transmission, and the SQL
 *    construct of a query.
 *
 * INTERFACE ROUTINES
 *    see clmisc.h; VX_sql_construct_alloc, VX_sql_construct_free
 */
#include "client/clmisc.h"

#include <cstdlib>
#include <cstring>

#include "client/clcref.h"
#include "client/clnt.h"
#include "vx_codes.h"
#include "vx_stream.h"

namespace {

constexpr int32_t kNil = 0x1, kPoint = 0x2, kLine = 0x4, kSimpleLine = 0x8, kArea = 0x10;
constexpr int32_t kZ = 0x10000, kMultipart = 0x40000, kMeasures = 0x80000, kAnno = 0x200000;
constexpr int32_t kNormalized = 0x800000;
constexpr size_t kTableSlot = 259;

// The flags a shape needs; 0 for a kind outside the known ones.
int32_t needed_flags(const FEATURE_STRUCT* shape, bool normalized)
{
    const bool multi = QM_ENTITY_IS_MULTIPART(shape->entity);
    int32_t flag = 0;
    switch (QM_ENTITY_KIND(shape->entity)) {
    case QM_ENTITY_NIL: return kNil;
    case QM_ENTITY_POINT: flag = kPoint; break;
    case QM_ENTITY_LINE: flag = kLine; break;
    case QM_ENTITY_SIMPLE_LINE: flag = normalized ? kLine : kSimpleLine; break;
    case QM_ENTITY_AREA: flag = kArea; break;
    default: return 0;
    }
    return multi && !normalized ? flag | kMultipart : flag;
}

} // namespace

int32_t VXS_verify_allowable_features(void*, const FEATURE_STRUCT* shape, int32_t eflags)
{
    if (shape == nullptr)
        return VX_INVALID_POINTER;
    const bool normalized = (eflags & kNormalized) != 0;
    const int32_t needed = needed_flags(shape, normalized);
    if (needed == 0)
        return VX_INVALID_ENTITY_TYPE;
    if ((eflags & needed) != needed) {
        const bool simple = (needed & kSimpleLine) != 0;
        const int32_t as_line = (needed & ~kSimpleLine) | kLine;
        if (normalized || !simple || (eflags & as_line) != as_line)
            return VX_ENTITY_TYPE_NOT_ALLOWED;
    }
    if ((shape->z != nullptr && (eflags & kZ) == 0) ||
        (shape->measures != nullptr && (eflags & kMeasures) == 0) ||
        (shape->anno != nullptr && (eflags & kAnno) == 0))
        return VX_ENTITY_TYPE_NOT_ALLOWED;
    return 0;
}

int32_t zyl_impl_sql_construct_alloc(int32_t num_tables, VX_SQL_CONSTRUCT** construct)
{
    if (VXS_any_connections() != 0)
        return VX_ZYL_NOT_STARTED;
    if (construct == nullptr)
        return VX_INVALID_POINTER;
    *construct = nullptr;
    auto* c = static_cast<VX_SQL_CONSTRUCT*>(std::calloc(1, sizeof(VX_SQL_CONSTRUCT)));
    if (c == nullptr)
        return VX_OUT_OF_CLMEM;
    c->num_tables = num_tables;
    if (num_tables > 0) {
        const size_t n = static_cast<size_t>(num_tables);
        void* block = std::calloc(1, n * sizeof(char*) + n * kTableSlot);
        if (block == nullptr) {
            std::free(c);
            return VX_OUT_OF_CLMEM;
        }
        c->tables = static_cast<char**>(block);
        char* slots = static_cast<char*>(block) + n * sizeof(char*);
        for (size_t i = 0; i < n; ++i)
            c->tables[i] = slots + i * kTableSlot;
    }
    *construct = c;
    return 0;
}

void zyl_impl_sql_construct_free(VX_SQL_CONSTRUCT* construct)
{
    if (construct == nullptr)
        return;
    std::free(construct->tables);
    std::free(construct);
}
