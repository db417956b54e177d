/*
 * db/oracle/dbsref_io.cpp
 *    Spatial references (see dbsref_io.h).
 *
 * INTERFACE ROUTINES
 *    DB_spatial_ref_create, DB_spatial_ref_alter, DB_spatial_ref_delete,
 *    DB_spatial_ref_get_info, DB_spatial_ref_get_info_list, DB_spatial_ref_free_info_list,
 *    db_count_layers_with_srid, db_sref_find_or_insert,
 *    db_sref_exists, db_sref_in_use
 *
 * NOTES
 *    Rows are read in batches of 100 into one growing array of records. Writes are the
 *    package's procedures, each given the twelve values of a record as one sref_record_t.
 */
#include "db/oracle/dbsref_io.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dblayer_cache.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbget_layer.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

constexpr const char* kPackage = "sref_util";
constexpr int32_t kBatch = 100;
constexpr int32_t kDescriptionSize = 64 + 1;
constexpr int32_t kAuthNameSize = 256 + 1;
/* a stored text of 1024 characters in up to four bytes each, and its end */
constexpr int32_t kTextSize = 4 * DB_SREF_TEXT_MAX + 1;
constexpr int32_t kNoRow = VX_OPERATION_FAILED; /* db_find_srid_by_coordref: none equal */

/* text into dst of size bytes, cut to fit, always terminated. */
void copy_cut(char* dst, size_t size, const char* text)
{
    const size_t n = strnlen(text, size - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

struct CoordrefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};
using OwnedCoordref = std::unique_ptr<COORDREF, CoordrefFree>;

std::string table_of(DB_CONTEXT* ctx, void (*name)(DB_CONTEXT*, char*))
{
    char buffer[DB_NAME_TEXT_SIZE];
    name(ctx, buffer);
    return buffer;
}

/* The checks a call that writes a record starts with, the connection's last error cleared
 * between them. */
int start_record_call(DB_CONTEXT* ctx, const VX_SPATIALREF* r)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    return db_sref_check_record(r);
}

/* A failure the statement layer left unrecorded is recorded; -51. */
int dbms_failure(DB_CONTEXT* ctx, DB_SDA* sda)
{
    if (ctx->error.zyl_error == 0)
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda));
    return VX_DBMS_ERROR;
}

/* A lost connection is -69 for the caller as for the connection. */
int connection_rule(DB_CONTEXT* ctx, int rc)
{
    if (rc == VX_DBMS_ERROR && ctx->error.ext_error == -DB_ORA_CONNECTION_LOST) {
        ctx->error.zyl_error = VX_DBMS_CONNECTION_LOST;
        return VX_DBMS_CONNECTION_LOST;
    }
    return rc;
}

/* The first column of the one row of text, whose only placeholder (when has_srid) is :srid;
 * 0 without a row or for a NULL. 0 or -51. */
int one_int(DB_CONTEXT* ctx, const std::string& text, bool has_srid, int32_t srid, int32_t* out)
{
    *out = 0;
    ScopedSda q(ctx, has_srid ? 1 : 0, 1);
    int32_t value = 0;
    int16_t indicator = 0;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0 && has_srid)
        rc = db_sda_bind_by_name(q.get(), ":srid", &srid, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &value, sizeof value, DB_ORA_INTEGER, &indicator,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0)
        return connection_rule(ctx, dbms_failure(ctx, q.get()));
    *out = indicator == -1 ? 0 : value;
    return 0;
}

/* The package call text of procedure with a record argument built from the placeholders. */
int record_call_text(DB_CONTEXT* ctx, const char* procedure, std::string* out)
{
    std::string bare;
    const int rc = db_package_call_text(ctx, kPackage, procedure, {}, &bare);
    if (rc != 0)
        return rc;
    const std::string type = std::string(ctx->admin_schema) + "_" + kPackage + ".sref_record_t";
    bare.pop_back(); /* the ")" of the empty argument list */
    *out = bare +
           "CAST(ROW(CAST(:srid AS integer), CAST(:description AS varchar), CAST(:auth_name AS "
           "varchar), CAST(:auth_srid AS integer), CAST(:falsex AS float8), CAST(:falsey AS "
           "float8), CAST(:xyunits AS float8), CAST(:falsez AS float8), CAST(:zunits AS float8), "
           "CAST(:falsem AS float8), CAST(:munits AS float8), CAST(:srtext AS varchar)) AS " +
           type + "))";
    return 0;
}

/* Runs a prepared package call of procedure: 0, the package's refusal, -49 for its lock held
 * elsewhere, -69 for a lost connection, else -51. */
int execute_call(DB_CONTEXT* ctx, DB_SDA* sda, const char* procedure)
{
    const int rc = db_package_execute(sda, kPackage, procedure, 1);
    if (rc == VX_DBMS_ERROR && ctx->error.ext_error == -DB_ORA_RESOURCE_BUSY) {
        ctx->error.zyl_error = VX_LOCK_CONFLICT;
        return VX_LOCK_CONFLICT;
    }
    return connection_rule(ctx, rc);
}

/* The package's lock on the spatial references, held until the transaction ends. */
int lock_spatial_references(DB_CONTEXT* ctx)
{
    ScopedSda q(ctx, 0, 0);
    std::string text;
    int rc = db_package_call_text(ctx, kPackage, "lock_spatial_references", {}, &text);
    if (rc == 0)
        rc = db_sda_prepare_stmt(q.get(), text.c_str());
    return rc != 0 ? rc : execute_call(ctx, q.get(), "lock_spatial_references");
}

/* The srid the package's sequence gives next (it takes the lock itself). */
int next_srid_from_sequence(DB_CONTEXT* ctx, int32_t* srid)
{
    ScopedSda q(ctx, 0, 1);
    int16_t indicator = 0;
    std::string text;
    int rc = db_package_call_text(ctx, kPackage, "next_srid", {}, &text);
    if (rc == 0)
        rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc =
            db_sda_define_by_pos(q.get(), 1, srid, 4, DB_ORA_INTEGER, &indicator, nullptr, nullptr);
    if (rc == 0)
        rc = execute_call(ctx, q.get(), "next_srid");
    if (rc == 0 && (indicator == -1 || *srid <= 0))
        rc = VX_DBMS_ERROR;
    return rc;
}

/* The values of a write, as bound. */
struct RecordValues {
    int32_t srid = 0;
    int32_t auth_srid = 0;
    double numbers[7] = {};
    std::string description, auth_name, srtext;
    int16_t description_null = 0, auth_name_null = 0;
};

RecordValues values_of(int32_t srid, const COORDREF* cr, const VX_SPATIALREF* names)
{
    RecordValues v;
    v.srid = srid;
    v.numbers[0] = cr->falsex;
    v.numbers[1] = cr->falsey;
    v.numbers[2] = cr->xyunits;
    v.numbers[3] = cr->falsez;
    v.numbers[4] = cr->zunits;
    v.numbers[5] = cr->falsem;
    v.numbers[6] = cr->munits;
    v.srtext = db_sref_text(cr);
    if (names != nullptr) {
        v.description = names->description;
        v.auth_name = names->auth_name;
        v.auth_srid = names->auth_srid;
    }
    v.description_null = v.description.empty() ? -1 : 0;
    v.auth_name_null = v.auth_name.empty() ? -1 : 0;
    return v;
}

int bind_text(DB_SDA* sda, const char* name, std::string& text, int16_t* indicator)
{
    return db_sda_bind_by_name(sda, name, text.data(), static_cast<int32_t>(text.size() + 1),
                               DB_ORA_STRING, indicator, nullptr);
}

/* insert_spatial_references or alter_spatial_references with the record's values. */
int write_record(DB_CONTEXT* ctx, const char* procedure, RecordValues v)
{
    static const char* const kNumberNames[7] = {":falsex", ":falsey", ":xyunits", ":falsez",
                                                ":zunits", ":falsem", ":munits"};
    ScopedSda q(ctx, 12, 0);
    std::string text;
    int rc = record_call_text(ctx, procedure, &text);
    if (rc == 0)
        rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc != 0)
        return rc;
    rc = db_sda_bind_by_name(q.get(), ":srid", &v.srid, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":auth_srid", &v.auth_srid, 4, DB_ORA_INTEGER, nullptr,
                                 nullptr);
    for (int i = 0; rc == 0 && i < 7; ++i)
        rc = db_sda_bind_by_name(q.get(), kNumberNames[i], &v.numbers[i], 8, DB_ORA_FLOAT, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = bind_text(q.get(), ":description", v.description, &v.description_null);
    if (rc == 0)
        rc = bind_text(q.get(), ":auth_name", v.auth_name, &v.auth_name_null);
    if (rc == 0)
        rc = bind_text(q.get(), ":srtext", v.srtext, nullptr);
    if (rc != 0)
        return dbms_failure(ctx, q.get());
    return execute_call(ctx, q.get(), procedure);
}

/* ---- reading ---- */

/* One batch of rows as defined. */
struct Batch {
    int32_t srid[kBatch] = {};
    int32_t auth_srid[kBatch] = {};
    int16_t auth_srid_null[kBatch] = {};
    char description[kBatch][kDescriptionSize] = {};
    int16_t description_null[kBatch] = {};
    char auth_name[kBatch][kAuthNameSize] = {};
    int16_t auth_name_null[kBatch] = {};
    double numbers[7][kBatch] = {};
    std::vector<char> srtext = std::vector<char>(static_cast<size_t>(kBatch) * kTextSize);
    int16_t srtext_null[kBatch] = {};
};

int define_batch(DB_SDA* sda, Batch* b)
{
    int rc = db_sda_define_by_pos(sda, 1, b->srid, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda, 2, b->description, kDescriptionSize, DB_ORA_STRING,
                                  b->description_null, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda, 3, b->auth_name, kAuthNameSize, DB_ORA_STRING,
                                  b->auth_name_null, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda, 4, b->auth_srid, 4, DB_ORA_INTEGER, b->auth_srid_null,
                                  nullptr, nullptr);
    for (int i = 0; rc == 0 && i < 7; ++i)
        rc = db_sda_define_by_pos(sda, 5 + i, b->numbers[i], 8, DB_ORA_FLOAT, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda, 12, b->srtext.data(), kTextSize, DB_ORA_STRING,
                                  b->srtext_null, nullptr, nullptr);
    return rc;
}

/* Row i of the batch into a zeroed record with a new reference of its own. */
int record_of_row(const Batch& b, int32_t i, VX_SPATIALREF* out)
{
    COORDREF* made = nullptr;
    const int32_t g = QmCoordRefCreate(&made);
    if (g != 0)
        return VXS_map_shape_error_to_zyl(g);
    OwnedCoordref cr(made);
    std::free(cr->description);
    cr->description = nullptr;
    const char* text = &b.srtext[static_cast<size_t>(i) * kTextSize];
    if (b.srtext_null[i] != -1 && text[0] != '\0' && std::strcmp(text, "UNKNOWN") != 0) {
        cr->description = static_cast<char*>(std::calloc(std::strlen(text) + 1, 1));
        if (cr->description == nullptr)
            return VX_OUT_OF_SVMEM;
        std::memcpy(cr->description, text, std::strlen(text));
    }
    cr->srid = b.srid[i];
    cr->falsex = b.numbers[0][i];
    cr->falsey = b.numbers[1][i];
    cr->xyunits = b.numbers[2][i];
    cr->falsez = b.numbers[3][i];
    cr->zunits = b.numbers[4][i];
    cr->falsem = b.numbers[5][i];
    cr->munits = b.numbers[6][i];
    db_coordref_compute_rounding(cr.get());
    VX_SPATIALREF rec{};
    std::memcpy(rec.tag, "SrF", 4);
    rec.srid = b.srid[i];
    if (b.description_null[i] != -1)
        copy_cut(rec.description, sizeof rec.description, b.description[i]);
    if (b.auth_name_null[i] != -1)
        copy_cut(rec.auth_name, sizeof rec.auth_name, b.auth_name[i]);
    rec.auth_srid = b.auth_srid_null[i] == -1 ? 0 : b.auth_srid[i];
    rec.coordref = cr.release();
    *out = rec;
    return 0;
}

/* Appends n records of the batch to *list (count *count). */
int append_rows(const Batch& b, int32_t n, VX_SPATIALREF** list, int32_t* count)
{
    if (n <= 0)
        return 0;
    auto* grown = static_cast<VX_SPATIALREF*>(
        std::realloc(*list, static_cast<size_t>(*count + n) * sizeof(VX_SPATIALREF)));
    if (grown == nullptr)
        return VX_OUT_OF_SVMEM;
    *list = grown;
    for (int32_t i = 0; i < n; ++i) {
        const int rc = record_of_row(b, i, &grown[*count]);
        if (rc != 0)
            return rc;
        ++*count;
    }
    return 0;
}

/* Every row, or the row of srid when by_srid, in srid order into a new array. */
int read_rows(DB_CONTEXT* ctx, bool by_srid, int32_t srid, VX_SPATIALREF** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    std::string text = "SELECT srid, description, auth_name, auth_srid, falsex, falsey, xyunits, "
                       "falsez, zunits, falsem, munits, srtext FROM " +
                       table_of(ctx, db_spatial_references_table_name);
    text += by_srid ? " WHERE srid = :srid" : " ORDER BY srid";
    ScopedSda q(ctx, by_srid ? 1 : 0, 12);
    auto batch = std::make_unique<Batch>();
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc != 0)
        return rc;
    if (by_srid)
        rc = db_sda_bind_by_name(q.get(), ":srid", &srid, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = define_batch(q.get(), batch.get());
    if (rc != 0)
        return dbms_failure(ctx, q.get());
    int code = db_sda_execute_stmt(q.get(), kBatch, DB_EXEC_DEFAULT);
    int32_t counted = 0;
    while (code == 0 || code == DB_ORA_NO_DATA) {
        const int32_t rows = db_sda_get_row_count(q.get()) - counted;
        rc = append_rows(*batch, rows, list, count);
        counted += rows;
        if (rc != 0 || code == DB_ORA_NO_DATA)
            break;
        code = db_sda_fetch(q.get(), kBatch);
    }
    if (rc == 0 && code != 0 && code != DB_ORA_NO_DATA)
        rc = connection_rule(ctx, dbms_failure(ctx, q.get()));
    if (rc != 0) {
        DB_spatial_ref_free_info_list(*list, *count);
        *list = nullptr;
        *count = 0;
    }
    return rc;
}

/* ---- the changes ---- */

int commit_change(DB_CONTEXT* ctx)
{
    return DB_trans_updt_commit(ctx);
}

} // namespace

int db_count_layers_with_srid(DB_CONTEXT* ctx, int32_t srid, int32_t* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return one_int(ctx,
                       "SELECT count(*) FROM " + table_of(ctx, db_layers_table_name) +
                           " WHERE srid = :srid",
                       true, srid, out);
    });
}

int db_sref_find_or_insert(DB_CONTEXT* ctx, const COORDREF* coordref, const VX_SPATIALREF* names,
                           SridSource source, int32_t* srid, int32_t* found)
{
    if (ctx == nullptr || coordref == nullptr || srid == nullptr || found == nullptr)
        return VX_INVALID_POINTER;
    *srid = 0;
    *found = 1;
    if (coordref->description != nullptr &&
        strnlen(coordref->description, DB_SREF_TEXT_MAX + 1) > DB_SREF_TEXT_MAX)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        int rc = db_find_srid_by_coordref(ctx, coordref, srid);
        if (rc != kNoRow)
            return rc;
        /* Under the lock the reference is looked for again: another connection may have
         * stored it since the first look. */
        if ((rc = lock_spatial_references(ctx)) != 0)
            return rc;
        rc = db_find_srid_by_coordref(ctx, coordref, srid);
        if (rc == 0)
            return commit_change(ctx);
        if (rc != kNoRow)
            return rc;
        *found = 0;
        int32_t next = 0;
        if (source == SridSource::kSequence) {
            rc = next_srid_from_sequence(ctx, &next);
        } else {
            rc = one_int(ctx,
                         "SELECT coalesce(max(srid), 0) + 1 FROM " +
                             table_of(ctx, db_spatial_references_table_name),
                         false, 0, &next);
        }
        if (rc == 0)
            rc = write_record(ctx, "insert_spatial_references", values_of(next, coordref, names));
        if (rc == 0)
            rc = commit_change(ctx);
        if (rc != 0) {
            if (rc != VX_NO_PERMISSIONS)
                db_debug("DB_spatial_ref_create() error: %s\n", ctx->error.err_msg2);
            return rc;
        }
        *srid = next;
        return 0;
    });
}

int db_sref_exists(DB_CONTEXT* ctx, int32_t srid)
{
    int32_t count = 0;
    const int rc =
        one_int(ctx,
                "SELECT count(*) FROM " + table_of(ctx, db_spatial_references_table_name) +
                    " WHERE srid = :srid",
                true, srid, &count);
    return rc != 0 ? rc : count > 0 ? 0 : VX_SPATIALREF_NOT_FOUND;
}

int db_sref_in_use(DB_CONTEXT* ctx, int32_t srid)
{
    std::string text = "SELECT (SELECT count(*) FROM " + table_of(ctx, db_layers_table_name) +
                       " WHERE srid = :srid) + (SELECT count(*) FROM " +
                       table_of(ctx, db_geometry_columns_table_name) +
                       " WHERE srid = :srid) + (SELECT count(*) FROM " +
                       table_of(ctx, db_raster_columns_table_name) + " WHERE srid = :srid)";
    /* a geometry metadata entry names its srid too (an instance of an older release has no
     * metadata table) */
    const int has_metadata = db_sdo_metadata_table_exists(ctx);
    if (has_metadata < 0)
        return has_metadata;
    if (has_metadata == 1)
        text += std::string(" + (SELECT count(*) FROM ") + ctx->admin_schema +
                ".sdo_geom_metadata_table WHERE srid = :srid)";
    int32_t count = 0;
    const int rc = one_int(ctx, text, true, srid, &count);
    return rc != 0 ? rc : count > 0 ? VX_SPATIALREF_IN_USE : 0;
}

int DB_spatial_ref_create(DB_CONTEXT* ctx, VX_SPATIALREF* spatialref)
{
    int rc = start_record_call(ctx, spatialref);
    if (rc != 0)
        return rc;
    int32_t srid = 0, found = 0;
    rc = db_sref_find_or_insert(ctx, spatialref->coordref, spatialref, SridSource::kLargestPlusOne,
                                &srid, &found);
    return db_sref_created(spatialref, rc, srid, found);
}

int DB_spatial_ref_alter(DB_CONTEXT* ctx, const VX_SPATIALREF* spatialref)
{
    int rc = start_record_call(ctx, spatialref);
    if (rc != 0)
        return rc;
    return db_guard([&]() -> int {
        int code = db_sref_exists(ctx, spatialref->srid);
        if (code == 0)
            code = db_sref_in_use(ctx, spatialref->srid);
        if (code == 0)
            code = lock_spatial_references(ctx);
        if (code == 0)
            code = write_record(ctx, "alter_spatial_references",
                                values_of(spatialref->srid, spatialref->coordref, spatialref));
        return code != 0 ? code : commit_change(ctx);
    });
}

int DB_spatial_ref_delete(DB_CONTEXT* ctx, int32_t srid)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    return db_guard([&]() -> int {
        int rc = db_sref_exists(ctx, srid);
        if (rc == 0)
            rc = db_sref_in_use(ctx, srid);
        if (rc == 0)
            rc = lock_spatial_references(ctx);
        if (rc != 0)
            return rc;
        ScopedSda q(ctx, 1, 0);
        std::string text;
        int32_t id = srid;
        rc = db_package_call_text(ctx, kPackage, "delete_spatial_references", {":sref_id"}, &text);
        if (rc == 0)
            rc = db_sda_prepare_stmt(q.get(), text.c_str());
        if (rc != 0)
            return rc;
        rc = db_sda_bind_by_name(q.get(), ":sref_id", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc != 0)
            return dbms_failure(ctx, q.get());
        rc = execute_call(ctx, q.get(), "delete_spatial_references");
        return rc != 0 ? rc : commit_change(ctx);
    });
}

int DB_spatial_ref_get_info(DB_CONTEXT* ctx, int32_t srid, VX_SPATIALREF* spatialref)
{
    if (ctx == nullptr || spatialref == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    return db_guard([&]() -> int {
        VX_SPATIALREF* list = nullptr;
        int32_t count = 0;
        int rc = read_rows(ctx, true, srid, &list, &count);
        if (rc != 0)
            return rc;
        if (count == 0)
            return VX_SPATIALREF_NOT_FOUND;
        QmCoordRefFree(spatialref->coordref);
        *spatialref = list[0];
        list[0].coordref = nullptr;
        DB_spatial_ref_free_info_list(list, count);
        return 0;
    });
}

int DB_spatial_ref_get_info_list(DB_CONTEXT* ctx, VX_SPATIALREF** list, int32_t* count)
{
    if (ctx == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *list = nullptr;
    *count = 0;
    DB_instance_clear_xerr(ctx);
    return db_guard([&] { return read_rows(ctx, false, 0, list, count); });
}
