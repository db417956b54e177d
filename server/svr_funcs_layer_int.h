/*
 * server/svr_funcs_layer_int.h
 *    What the layer workers share: the connection's extended error, layer records held with
 *    their own coordinate reference, the layer found by name and the registration of a layer's
 *    table.
 *
 * INTERFACE ROUTINES
 *    svr_take_xerr, svr_set_error, svr_copy_db_error, svr_outside_transaction, svr_update_start,
 *    svr_update_commit, svr_update_rollback, svr_update_as_one_transaction,
 *    SvrLayer, svr_layer_copy, svr_find_layer, svr_find_layer_id
 *    svr_registration_find, svr_registration_needs_application
 */
#ifndef SERVER_SVR_FUNCS_LAYER_INT_H
#define SERVER_SVR_FUNCS_LAYER_INT_H

#include <stdint.h>

#include <functional>

#include "server/svr_main.h"
#include "zyl_records.h"

constexpr uint32_t kSvrEflagView = 0x20000000;
constexpr uint32_t kSvrEflagSpatialTable = 0x20;
constexpr uint32_t kSvrEflagExternal = 0x8000000;
constexpr int32_t kSvrRegMultiversion = 0x8;
constexpr int32_t kSvrRegLayer = 0x4;
constexpr int32_t kSvrRegView = 0x80;
constexpr int32_t kSvrRegRowLocking = 0x20;
constexpr int32_t kSvrRegRowid = 0x1;
constexpr int32_t kSvrRegSystemRowIds = 0x2;
constexpr int32_t kSvrRegProtected = 0x200;
constexpr int32_t kSvrUpdateLock = 1;

/* The database layer's extended error into the connection's record. */
void svr_take_xerr(SVR_CONNECTION* conn);
/* The connection's extended error: code, native 0, empty messages. Returns code. */
int32_t svr_set_error(SVR_CONNECTION* conn, int32_t code);
/* rc not 0: the database layer's extended error taken into the connection's record. rc. */
int32_t svr_copy_db_error(SVR_CONNECTION* conn, int32_t rc);
/* A definition or data deletion runs outside a user transaction, with the database layer's
 * pending requests released: 0, the read-only code, -68 (VX_TRANS_IN_PROGRESS) or the
 * release's failure (its extended error taken). */
int32_t svr_outside_transaction(SVR_CONNECTION* conn);

/* The update transaction of a worker's change, started, committed (a failure's extended
 * error taken into the connection's record) and rolled back only outside a user transaction,
 * which holds the change until the client ends it. */
int32_t svr_update_start(SVR_CONNECTION* conn);
int32_t svr_update_commit(SVR_CONNECTION* conn);
void svr_update_rollback(SVR_CONNECTION* conn);
/* work as one transaction of the main session: its commits held, committed at its end when
 * it succeeds, else undone (the update rolled back too). work's code, or the commit's. */
int32_t svr_update_as_one_transaction(SVR_CONNECTION* conn, const std::function<int32_t()>& work);

/* A layer record that owns its coordinate reference (freed with the holder). */
struct SvrLayer {
    LAYER rec{};
    SvrLayer() = default;
    SvrLayer(const SvrLayer&) = delete;
    SvrLayer& operator=(const SvrLayer&) = delete;
    ~SvrLayer();
};

/* *dst becomes a copy of src with a coordinate reference of its own. 0, -12. */
int32_t svr_layer_copy(const LAYER* src, LAYER* dst);
/* The layer of table (as sent, may be qualified) and column for the connection's user, into
 * out. 0 or the database layer's code (its extended error copied when copy_error). */
int32_t svr_find_layer(SVR_CONNECTION* conn, const char* table, const char* column,
                       SvrLayer* out, bool copy_error = true);
int32_t svr_find_layer_id(SVR_CONNECTION* conn, int32_t layer_id, SvrLayer* out);

/* The registration of the layer's table: 0, -220 not registered, another code. */
int32_t svr_registration_find(SVR_CONNECTION* conn, const LAYER* layer, REGISTRATION* out);
/* 1 when only the registration's own application may change its definition and the
 * connection has set no application ids. */
bool svr_registration_needs_application(const SVR_CONNECTION* conn, const REGISTRATION* reg,
                                        int32_t bit);
#endif /* SERVER_SVR_FUNCS_LAYER_INT_H */
