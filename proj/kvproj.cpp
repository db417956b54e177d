/*
 * proj/kvproj.cpp
 *    Coordinate systems and geographic transformations of the projection library, over PROJ.
 *
 * INTERFACE ROUTINES
 *    see proj/kvproj.h (kv_factory, kv_coordsys_..., kv_geogtran_..., kv_transform)
 *
 * NOTES
 *    Each thread has its own PJ_CONTEXT (thread_local, destroyed when the thread ends). An object
 *    keeps its PJ and is re-assigned to the calling thread's context before each use, so an
 *    object made on one thread may be used on another (one at a time).
 *    A coordinate system is kept in its visualisation axis order (x east / longitude first);
 *    its authority id (when the source text or id had one) is kept beside it, since the
 *    normalised PJ no longer carries it.
 *    Texts come from outside (clients, files): each thread's context has network access off
 *    and searches only PROJ's own data directory, and a text that names a file or grid by a
 *    path (init=, nadgrids=, geoidgrids= and the like with a "/", a PARAMETERFILE with one)
 *    is refused before PROJ sees it (null, which the geometry library answers as an invalid
 *    coordinate system).
 *    No exception leaves this file: every exported function catches std::bad_alloc and answers
 *    its failure value.
 */
#include "proj/kvproj.h"

#include <proj.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct kv_object {
    enum Kind { coordsys, geogtran } kind;
    PJ* pj;                 // owned
    std::string auth_name;  // authority of the id ("EPSG"), empty when none
    std::string auth_code;  // its code
};

namespace {

// PROJ's own data directory: where its database lies.
std::string own_data_directory(PJ_CONTEXT* ctx)
{
    const char* db = proj_context_get_database_path(ctx);
    if (db == nullptr)
        return std::string();
    std::string dir(db);
    const size_t slash = dir.rfind('/');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

// No network, and no search beyond PROJ's own data: a text from outside never makes PROJ
// fetch a grid or read a file of a user's directories.
void confine(PJ_CONTEXT* ctx)
{
    proj_log_level(ctx, PJ_LOG_NONE);
    proj_context_set_enable_network(ctx, 0);
    const std::string dir = own_data_directory(ctx);
    const char* paths[] = {dir.c_str()};
    if (!dir.empty())
        proj_context_set_search_paths(ctx, 1, paths);
}

// Parameters whose value PROJ takes as a file or grid name.
constexpr const char* kFileKeys[] = {"init", "nadgrids", "geoidgrids", "grids", "file",
                                     "xy_grids", "z_grids", "t_grids", "catalog"};

bool names_a_path(const std::string& value)
{
    return value.find('/') != std::string::npos || value.find('\\') != std::string::npos;
}

// Whether the text names a file or grid by a path (a refused text never reaches PROJ).
bool names_a_file(const char* text)
{
    std::string t(text);
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* key : kFileKeys) {
        const std::string k = std::string(key) + "=";
        for (size_t at = t.find(k); at != std::string::npos; at = t.find(k, at + 1)) {
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(t[at - 1])) || t[at - 1] == '_'))
                continue; // a longer key that ends in this one
            const size_t end = t.find_first_of(" \t\n,\"]", at + k.size());
            if (names_a_path(t.substr(at + k.size(), end == std::string::npos ? end : end - at - k.size())))
                return true;
        }
    }
    for (size_t at = t.find("parameterfile["); at != std::string::npos;
         at = t.find("parameterfile[", at + 1)) {
        const size_t end = t.find(']', at);
        if (names_a_path(t.substr(at, end == std::string::npos ? end : end - at)))
            return true;
    }
    return false;
}

struct ThreadContext {
    PJ_CONTEXT* ctx = nullptr;
    ThreadContext() : ctx(proj_context_create()) { confine(ctx); }
    ~ThreadContext() { proj_context_destroy(ctx); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
};

PJ_CONTEXT* thread_ctx()
{
    thread_local ThreadContext tc;
    return tc.ctx;
}

struct PjFree {
    void operator()(PJ* p) const noexcept { proj_destroy(p); }
};
using PjPtr = std::unique_ptr<PJ, PjFree>;

PJ* bind(const kv_object* o)
{
    proj_assign_context(o->pj, thread_ctx());
    return o->pj;
}

bool is_crs_type(PJ* pj)
{
    return pj != nullptr && proj_is_crs(pj) != 0;
}

bool is_operation_type(PJ* pj)
{
    if (pj == nullptr) return false;
    switch (proj_get_type(pj)) {
    case PJ_TYPE_CONVERSION:
    case PJ_TYPE_TRANSFORMATION:
    case PJ_TYPE_CONCATENATED_OPERATION:
    case PJ_TYPE_OTHER_COORDINATE_OPERATION:
        return true;
    default:
        return false;
    }
}

// Takes ownership of `raw` (a CRS in authority axis order) and makes the normalised object.
kv_object* make_coordsys(PJ* raw)
{
    PjPtr src(raw);
    if (!is_crs_type(src.get())) return nullptr;
    PjPtr norm(proj_normalize_for_visualization(thread_ctx(), src.get()));
    if (!norm) return nullptr;
    auto* o = new kv_object{kv_object::coordsys, norm.release(), {}, {}};
    const char* auth = proj_get_id_auth_name(src.get(), 0);
    const char* code = proj_get_id_code(src.get(), 0);
    if (auth != nullptr && code != nullptr) {
        o->auth_name = auth;
        o->auth_code = code;
    }
    return o;
}

kv_object* make_geogtran(PJ* raw)
{
    PjPtr op(raw);
    if (!is_operation_type(op.get())) return nullptr;
    auto* o = new kv_object{kv_object::geogtran, op.release(), {}, {}};
    return o;
}

kv_object* clone_object(const kv_object* o)
{
    PjPtr copy(proj_clone(thread_ctx(), bind(o)));
    if (!copy) return nullptr;
    auto* c = new kv_object{o->kind, copy.release(), o->auth_name, o->auth_code};
    return c;
}

void delete_object(kv_object* o)
{
    proj_destroy(o->pj);
    delete o;
}

// Source or target CRS of an operation, normalised; NULL when it has none.
PJ* operation_crs(PJ* op, bool source)
{
    PjPtr crs(source ? proj_get_source_crs(thread_ctx(), op) : proj_get_target_crs(thread_ctx(), op));
    if (!crs) return nullptr;
    return proj_normalize_for_visualization(thread_ctx(), crs.get());
}

// Projects with PROJ's own choice of operation between two normalised CRSs.
int32_t transform_crs(PJ* from, PJ* to, int32_t count, double* x, double* y)
{
    PjPtr op(proj_create_crs_to_crs_from_pj(thread_ctx(), from, to, nullptr, nullptr));
    if (!op) return -2;
    PjPtr norm(proj_normalize_for_visualization(thread_ctx(), op.get()));
    if (!norm) return -2;
    proj_errno_reset(norm.get());
    size_t done = proj_trans_generic(norm.get(), PJ_FWD, x, sizeof(double), static_cast<size_t>(count), y,
                                     sizeof(double), static_cast<size_t>(count), nullptr, 0, 0, nullptr, 0, 0);
    if (done != static_cast<size_t>(count) || proj_errno(norm.get()) != 0) return -3;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return -3;
    }
    return 0;
}

int32_t transform_via(const kv_object* from, const kv_object* to, const kv_object* tran, int32_t count,
                      double* x, double* y)
{
    PjPtr src(operation_crs(bind(tran), true));
    PjPtr tgt(operation_crs(bind(tran), false));
    if (!src || !tgt) return -2;
    int32_t rc = transform_crs(bind(from), src.get(), count, x, y);
    if (rc == 0) rc = transform_crs(src.get(), tgt.get(), count, x, y);
    if (rc == 0) rc = transform_crs(tgt.get(), bind(to), count, x, y);
    return rc;
}

}  // namespace

extern "C" {

KVPROJ81_API KV_OBJECT* kv_factory(int32_t id)
{
    try {
        if (id <= 0) return nullptr;
        std::string code = std::to_string(id);
        PJ* crs = proj_create_from_database(thread_ctx(), "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
        if (crs != nullptr) return make_coordsys(crs);
        PJ* op = proj_create_from_database(thread_ctx(), "EPSG", code.c_str(), PJ_CATEGORY_COORDINATE_OPERATION,
                                           0, nullptr);
        if (op != nullptr) return make_geogtran(op);
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KVPROJ81_API KV_COORDSYS* kv_coordsys_from_string(const char* text)
{
    try {
        if (text == nullptr || *text == '\0' || names_a_file(text)) return nullptr;
        std::string definition(text);
        // a PROJ string names a coordinate system only with +type=crs
        if (definition[0] == '+' && definition.find("+type=crs") == std::string::npos) definition += " +type=crs";
        return make_coordsys(proj_create(thread_ctx(), definition.c_str()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KVPROJ81_API int32_t kv_coordsys_p(const KV_OBJECT* object)
{
    return object != nullptr && object->kind == kv_object::coordsys ? 1 : 0;
}

KVPROJ81_API int32_t kv_coordsys_eq(const KV_COORDSYS* first, const KV_COORDSYS* second)
{
    if (!kv_coordsys_p(first) || !kv_coordsys_p(second)) return 0;
    if (first == second) return 1;
    return proj_is_equivalent_to_with_ctx(thread_ctx(), bind(first), bind(second), PJ_COMP_EQUIVALENT) ? 1 : 0;
}

KVPROJ81_API KV_COORDSYS* kv_coordsys_clone(const KV_COORDSYS* coordsys)
{
    try {
        return kv_coordsys_p(coordsys) ? clone_object(coordsys) : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KVPROJ81_API void kv_coordsys_del(KV_COORDSYS* coordsys)
{
    if (kv_coordsys_p(coordsys)) delete_object(coordsys);
}

KVPROJ81_API int32_t kv_coordsys_get_id(const KV_COORDSYS* coordsys)
{
    if (!kv_coordsys_p(coordsys) || coordsys->auth_name != "EPSG") return 0;
    long code = std::strtol(coordsys->auth_code.c_str(), nullptr, 10);
    return code > 0 && code <= INT32_MAX ? static_cast<int32_t>(code) : 0;
}

KVPROJ81_API int32_t kv_coordsys_to_string(const KV_COORDSYS* coordsys, char* buf, int32_t size)
{
    if (!kv_coordsys_p(coordsys) || buf == nullptr || size <= 0) return -1;
    try {
        std::vector<std::string> candidates;
        if (!coordsys->auth_name.empty()) candidates.push_back(coordsys->auth_name + ":" + coordsys->auth_code);
        PJ* pj = bind(coordsys);
        const char* wkt_opts[] = {"MULTILINE=NO", nullptr};
        if (const char* wkt = proj_as_wkt(thread_ctx(), pj, PJ_WKT2_2019, wkt_opts)) candidates.emplace_back(wkt);
        if (const char* wkt1 = proj_as_wkt(thread_ctx(), pj, PJ_WKT1_GDAL, wkt_opts)) candidates.emplace_back(wkt1);
        if (const char* p4 = proj_as_proj_string(thread_ctx(), pj, PJ_PROJ_5, nullptr)) candidates.emplace_back(p4);
        for (const std::string& s : candidates) {
            if (s.size() < static_cast<size_t>(size)) {
                std::memcpy(buf, s.c_str(), s.size() + 1);
                return 0;
            }
        }
        return -2;
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

KVPROJ81_API KV_GEOGTRAN* kv_geogtran_from_string(const char* text)
{
    try {
        if (text == nullptr || *text == '\0' || names_a_file(text)) return nullptr;
        return make_geogtran(proj_create(thread_ctx(), text));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KVPROJ81_API int32_t kv_geogtran_p(const KV_OBJECT* object)
{
    return object != nullptr && object->kind == kv_object::geogtran ? 1 : 0;
}

KVPROJ81_API KV_GEOGTRAN* kv_geogtran_clone(const KV_GEOGTRAN* geogtran)
{
    try {
        return kv_geogtran_p(geogtran) ? clone_object(geogtran) : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KVPROJ81_API void kv_geogtran_del(KV_GEOGTRAN* geogtran)
{
    if (kv_geogtran_p(geogtran)) delete_object(geogtran);
}

KVPROJ81_API int32_t kv_transform(const KV_COORDSYS* from, const KV_COORDSYS* to, const KV_GEOGTRAN* geogtran,
                                  int32_t count, double* x, double* y)
{
    if (!kv_coordsys_p(from) || !kv_coordsys_p(to) || count < 0 || (count > 0 && (x == nullptr || y == nullptr)))
        return -1;
    if (geogtran != nullptr && !kv_geogtran_p(geogtran)) return -1;
    if (count == 0) return 0;
    try {
        if (geogtran != nullptr) return transform_via(from, to, geogtran, count, x, y);
        return transform_crs(bind(from), bind(to), count, x, y);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // extern "C"
