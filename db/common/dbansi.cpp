/*
 * db/common/dbansi.cpp
 *    DbCursor over libpq and the memory stream of written-back binary values, shared by the
 *    database libraries; what it needs of a library's context it asks through the calls of
 *    dbansi.h's "library's part".
 *
 * INTERFACE ROUTINES
 *    DbCursor, DbMemStream, db_apply_property_sets, db_cursor_set_commit_preserve,
 *    db_is_out_of_memory, db_open_cursor, db_parse_cursor, db_open_parse_cursor,
 *    db_parse_cursor_with_params, db_close_cursor, db_release_rowset
 *
 * NOTES
 *    See dbansi.h for the execution paths. A cursor's session objects, all named after the
 *    session's counter:
 *      zs<n>  the prepared statement
 *      zu<n>  the prepared statement of an updatable rowset (row identity in front)
 *      zd<n>  the prepared "DECLARE zc<m> NO SCROLL CURSOR [WITH HOLD] FOR ..." of the batch path
 *      zc<m>  the server-side cursor (portal)
 *    Their DEALLOCATE and CLOSE travel with the session's next guarded round trip.
 */
#include "db/common/dbansi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

#include "common/codepage.h"
#include "common/zylmisc.h"
#include "db/common/dbcopy.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

const char* const kDbOutOfMemory = "VX_OUT_OF_SVMEM";

bool db_is_out_of_memory(const char* e)
{
    return e != nullptr && std::strcmp(e, kDbOutOfMemory) == 0;
}

void db_apply_property_sets(DbRowsetProperties* props, int32_t count, const DBPROPSET* sets)
{
    for (int32_t i = 0; i < count; ++i) {
        for (uint32_t k = 0; k < sets[i].count; ++k) {
            const DBPROP& p = sets[i].properties[k];
            switch (p.id) {
            case DBPROP_COMMITPRESERVE:
                props->commit_preserve = p.value != 0;
                break;
            case DBPROP_IRowsetChange:
                props->row_change = p.value != 0;
                break;
            case DBPROP_IRowsetUpdate:
                props->row_update = p.value != 0;
                break;
            default:
                break; /* cursor models of the original provider: no meaning here */
            }
        }
    }
}

namespace {


/* PostgreSQL type of a declared parameter type 1..7. */
Oid declared_type_oid(int32_t type)
{
    switch (type) {
    case VX_SMALLINT_TYPE:
        return kOidInt2;
    case VX_INTEGER_TYPE:
        return kOidInt4;
    case VX_FLOAT_TYPE:
        return kOidFloat4;
    case VX_DOUBLE_TYPE:
        return kOidFloat8;
    case VX_STRING_TYPE:
        return kOidVarchar;
    case VX_BLOB_TYPE:
        return kOidBytea;
    case VX_DATE_TYPE:
        return kOidTimestamp;
    default:
        return 0;
    }
}

/* Whether a parameter of a described statement can be bound (the types the layer's setters
 * know how to give). */
bool bindable_parameter(Oid type)
{
    switch (type) {
    case kOidInt2:
    case kOidBool:
    case kOidChar:
    case kOidInt4:
    case kOidInt8:
    case kOidOid:
    case kOidFloat4:
    case kOidFloat8:
    case kOidNumeric:
    case kOidDate:
    case kOidTime:
    case kOidTimestamp:
    case kOidTimestamptz:
    case kOidUuid:
    case kOidText:
    case kOidVarchar:
    case kOidBpchar:
    case kOidName:
    case kOidUnknown:
    case kOidBytea:
        return true;
    default:
        return false;
    }
}

/* Bytes of s that fit max_bytes - 1, not splitting a character of the code page. */
size_t cut_length(DB_CONTEXT* ctx, const char* s, size_t length, int32_t max_bytes)
{
    if (max_bytes <= 0 || length < static_cast<size_t>(max_bytes))
        return length;
    const size_t limit = static_cast<size_t>(max_bytes) - 1;
    const CODEPAGE_HANDLE* h = ctx != nullptr ? db_ctx_codepage(ctx) : nullptr;
    if (h == nullptr || h->native.kind == CODEPAGE_SINGLE_BYTE)
        return limit;
    size_t i = 0;
    while (i < limit) {
        const int lead = CODEPAGE_isleadbyte(&h->native, static_cast<unsigned char>(s[i]),
                                             static_cast<unsigned char>(s[i + 1]));
        const size_t n = lead == 2 ? 4 : (lead == 1 ? 2 : 1);
        if (i + n > limit)
            break;
        i += n;
    }
    return i;
}

PqSend send_prepare(const std::string& name, const std::string& text, std::vector<Oid> types)
{
    return [name, text, types](PGconn* c) {
        return PQsendPrepare(c, name.c_str(), text.c_str(), static_cast<int>(types.size()),
                             types.empty() ? nullptr : types.data());
    };
}

PqSend send_describe(const std::string& name)
{
    return [name](PGconn* c) { return PQsendDescribePrepared(c, name.c_str()); };
}

PqSend send_prepared(const std::string& name, std::vector<const char*> values,
                     std::vector<int> lengths, std::vector<int> formats, int result_format)
{
    return [name, values, lengths, formats, result_format](PGconn* c) {
        return PQsendQueryPrepared(c, name.c_str(), static_cast<int>(values.size()), values.data(),
                                   lengths.data(), formats.data(), result_format);
    };
}

PqSend send_text(const std::string& sql, int result_format)
{
    return [sql, result_format](PGconn* c) {
        return PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                 result_format);
    };
}

/* The value of a parameter that was never set: zero or empty; false when the type has none. */
bool zero_value(Oid type, PqValue* out)
{
    if (pq_text_like(type) || type == kOidBytea) {
        out->bytes.clear();
        out->format = 1;
        return true;
    }
    switch (type) {
    case kOidInt2:
    case kOidInt4:
    case kOidInt8:
    case kOidBool:
    case kOidFloat4:
    case kOidFloat8:
    case kOidNumeric:
    case kOidOid:
        pq_encode_int(type, 0, out);
        return true;
    default:
        return false;
    }
}

int64_t rows_of(const PGresult* r)
{
    const char* n = r != nullptr ? PQcmdTuples(const_cast<PGresult*>(r)) : "";
    return *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
}

/* The text form of a value sent in text format (a value changed in the row that the getters
 * read back). */
bool decode_text_form(Oid type, const std::string& text, int64_t* i, double* d, DBTIMESTAMP* ts)
{
    if (i != nullptr || d != nullptr) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str())
            return false;
        if (d != nullptr)
            *d = v;
        if (i != nullptr)
            *i = static_cast<int64_t>(v);
        return true;
    }
    if (ts != nullptr) {
        int y = 0;
        unsigned mo = 0, da = 0, h = 0, mi = 0, se = 0, us = 0;
        if (std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u.%u", &y, &mo, &da, &h, &mi, &se, &us) < 6)
            return false;
        *ts = DBTIMESTAMP{static_cast<int16_t>(y),
                          static_cast<uint16_t>(mo),
                          static_cast<uint16_t>(da),
                          static_cast<uint16_t>(h),
                          static_cast<uint16_t>(mi),
                          static_cast<uint16_t>(se),
                          us * 1000};
        return true;
    }
    (void)type;
    return false;
}

} // namespace

/* ---- conversion buffers ---- */

/* ---- DbMemStream ---- */

DbMemStream::~DbMemStream()
{
    std::free(buffer_);
}

int32_t DbMemStream::AddRef()
{
    return ++references_;
}

int32_t DbMemStream::Release()
{
    if (--references_ == 0) {
        delete this;
        return 0;
    }
    return references_;
}

int32_t DbMemStream::Read(void* buffer, uint32_t count, uint32_t* read)
{
    if (read != nullptr)
        *read = 0;
    if (buffer == nullptr)
        return kInvalidPointer;
    if (count == 0)
        return kOk;
    if (position_ >= length_)
        return kFalse;
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(length_ - position_));
    std::memcpy(buffer, buffer_ + position_, n);
    position_ += static_cast<int32_t>(n);
    if (read != nullptr)
        *read = n;
    return n == count ? kOk : kFalse;
}

int32_t DbMemStream::Write(const void* buffer, uint32_t count, uint32_t* written)
{
    if (buffer == nullptr)
        return kInvalidPointer;
    if (written != nullptr)
        *written = 0;
    if (count == 0)
        return kOk;
    if (count > static_cast<uint32_t>(INT32_MAX - length_))
        return kInsufficientMemory;
    char* grown = static_cast<char*>(std::realloc(buffer_, static_cast<size_t>(length_) + count));
    if (grown == nullptr)
        return kInsufficientMemory;
    buffer_ = grown;
    std::memcpy(buffer_ + length_, buffer, count);
    length_ += static_cast<int32_t>(count);
    if (written != nullptr)
        *written = count;
    return kOk;
}

int32_t DbMemStream::SetPosition(int32_t position)
{
    position_ = position;
    return 1;
}

int32_t DbMemStream::Clear()
{
    std::free(buffer_);
    buffer_ = nullptr;
    length_ = 0;
    position_ = 0;
    return 1;
}

int32_t DbMemStream::Equals(const void* bytes) const
{
    if (bytes == nullptr)
        return length_ == 0 ? 1 : 0;
    return length_ == 0 || std::memcmp(bytes, buffer_, static_cast<size_t>(length_)) == 0 ? 1 : 0;
}

/* ---- DbCursor: lifecycle ---- */

DbCursor::DbCursor()
{
    m_Reset();
}

DbCursor::~DbCursor()
{
    m_Reset(); /* closes, and leaves the context's list of cursors */
}

void DbCursor::m_Reset()
{
    m_Close();
    if (ctx_ != nullptr)
        db_ctx_remove_cursor(ctx_, this);
    ctx_ = nullptr;
    stream_ = nullptr;
    kind_ = 0;
    props_ = DbRowsetProperties();
    sets_per_execute_ = 1;
    current_set_ = -1;
}

DbPqSession* DbCursor::session() const
{
    return holder_ != nullptr ? holder_->session : nullptr;
}

bool DbCursor::in_block() const
{
    DbPqSession* s = session();
    if (s != nullptr)
        pq_settle(s); /* another cursor's round trip ahead keeps the connection busy */
    return s != nullptr && s->conn != nullptr &&
           (s->want_transaction || PQtransactionStatus(s->conn) != PQTRANS_IDLE);
}

int DbCursor::fail(int code, const DB_DBMS_ERROR& rec)
{
    db_set_dbms_error(ctx_, stream_, rec);
    return code;
}

int DbCursor::fail_text(const char* sqlstate, const char* message)
{
    DB_DBMS_ERROR rec;
    const int code = db_pq_error_to_dbms(sqlstate, message, nullptr, &rec);
    return fail(code, rec);
}

/* A kept statement that failed on a missing table or column: another connection altered a
 * table since this one described it, so every kept statement of the connection is forgotten
 * (the others may name the same table) and the next set-up describes the table as it is now,
 * failing there with the missing name's own code instead of at every execution. */
int DbCursor::fail_execution(int code, const DB_DBMS_ERROR& rec)
{
    const DbPqSession* s = session();
    if ((kept_ || declare_kept_) && s != nullptr &&
        (std::strcmp(s->last_sqlstate, "42703") == 0 || std::strcmp(s->last_sqlstate, "42P01") == 0))
        db_forget_kept_statements(ctx_);
    return fail(code, rec);
}

void DbCursor::attach(DB_CONTEXT* ctx, DB_STREAM* stream)
{
    if (ctx_ != nullptr && ctx_ != ctx)
        db_ctx_remove_cursor(ctx_, this);
    ctx_ = ctx;
    stream_ = stream;
    if (ctx_ != nullptr)
        db_ctx_add_cursor(ctx_, this);
}

int DbCursor::open_on_session(int32_t kind)
{
    wrote_ = false;
    int32_t served = kind;
    const int code = db_cursor_take_session(ctx_, stream_, kind, &served, &props_, &holder_);
    kind_ = served;
    return code;
}

int DbCursor::m_Open(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t kind)
{
    return db_memory_guard([&]() -> int {
        m_Reset();
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        attach(ctx, stream);
        const int code = open_on_session(kind);
        if (code != 0)
            VXS_print_debug(stderr, "db_open_cursor OLE/DB Open Error.\n");
        return code;
    });
}

void DbCursor::release_statements()
{
    DbPqSession* s = session();
    if (rowset_open_)
        m_CloseRowset();
    if (s != nullptr && s->conn != nullptr) {
        if (prepared_ && kept_)
            pq_statement_release(s, kept_key_, stmt_name_);
        else if (prepared_)
            pq_queue_cleanup(s, "DEALLOCATE " + stmt_name_);
        release_declare();
        release_first();
        if (update_prepared_)
            pq_queue_cleanup(s, "DEALLOCATE " + update_name_);
        if (!portal_.empty()) {
            pq_portal_close(s, portal_);
            pq_portal_name_free(s, portal_); /* its CLOSE, if any, goes first */
        }
    }
    prepared_ = declare_prepared_ = update_prepared_ = false;
    kept_ = declare_kept_ = false;
    kept_key_.clear();
    declare_key_.clear();
    stmt_name_.clear();
    declare_name_.clear();
    update_name_.clear();
    portal_.clear();
    have_statement_ = false;
}

void DbCursor::m_CloseRowset()
{
    DbPqSession* s = session();
    if (s != nullptr)
        pq_drop_ahead(s, this);
    if (s != nullptr && !portal_.empty() && pq_portal_alive(s, portal_))
        pq_portal_close(s, portal_);
    batch_.reset();
    rows_in_batch_ = 0;
    next_row_ = 0;
    batch_size_ = 0;
    ahead_rows_ = 0;
    second_rows_ = 0;
    fetches_in_block_ = false;
    row_bytes_ = 0;
    input_rows_ = 0;
    fetches_ahead_ = 0;
    exhausted_ = false;
    rowset_open_ = false;
    blob_positions_.assign(blob_positions_.size(), 0);
    changes_.clear();
    pending_.clear();
}

void DbCursor::clear_statement_state()
{
    form_ = DbStatementForm();
    params_known_ = false;
    params_.clear();
    described_param_types_.clear();
    param_count_ = 0;
    return_status_ = false;
    blob_param_ = false;
    current_set_ = -1;
    sets_.clear();
    reset_inputs();
    status_ind_ = DBSTATUS_S_OK;
    status_value_ = 0;
    described_ = false;
    returns_rows_ = true;
    column_count_ = 0;
    defs_.clear();
    sizes_.clear();
    dbms_types_.clear();
    column_types_.clear();
    column_mods_.clear();
    column_tables_.clear();
    column_attnums_.clear();
    blob_positions_.clear();
    update_checked_ = false;
    updatable_ = false;
    hidden_ = 0;
    target_table_.clear();
    target_columns_.clear();
    copy_table_.clear();
    copy_columns_.clear();
    copy_state_ = 0;
    direct_lever_ = false;
    direct_rows_ = 0;
    reads_only_ = false;
    read_ahead_ = false;
    wide_fetches_ = false;
    batch_fetches_ = false;
    batch_bytes_ = 0;
    batch_column_ = batch_overhead_ = 0;
    mean_value_ = 0;
    first_batch_ = first_only_ = false;
    take_input_ = false;
    input_rows_ = 0;
    window_choice_ = false;
    all_rows_plan_ = false;
    window_key_.clear();
    window_area_ = 0;
}

int DbCursor::m_Close()
{
    m_CloseRowset();
    release_statements();
    clear_statement_state();
    int result = 0;
    if (holder_ != nullptr)
        result = db_cursor_give_session(ctx_, stream_, &holder_, !wrote_);
    return result;
}

void DbCursor::detach()
{
    /* The context is closing: its sessions go away with it, nothing more is sent. */
    batch_.reset();
    rowset_open_ = false;
    prepared_ = declare_prepared_ = update_prepared_ = false;
    kept_ = declare_kept_ = false;
    portal_.clear();
    if (holder_ != nullptr && !holder_->default_session)
        std::free(holder_);
    else if (holder_ != nullptr && !holder_->transaction)
        std::free(holder_); /* a shared-session holder; pool entries belong to the context */
    holder_ = nullptr;
    ctx_ = nullptr;
    stream_ = nullptr;
}

/* ---- DbCursor: statements ---- */

int DbCursor::set_statement(const char* statement)
{
    release_statements();
    clear_statement_state();
    if (statement == nullptr)
        return VX_INVALID_POINTER;
    db_translate_statement(statement, &form_);
    have_statement_ = true;
    stmt_name_ = pq_new_name(session(), "zs");
    return 0;
}

bool DbCursor::keepable() const
{
    /* definitions and settings are not kept; neither are texts too long to be used again */
    return form_.kind != DbStatementKind::kOther && form_.text.size() <= 16384;
}

int DbCursor::prepare_and_describe(bool record_all)
{
    std::vector<Oid> types;
    if (params_known_)
        for (const auto& p : params_)
            types.push_back(p.type);
    DbPqSession* s = session();
    const bool keep = keepable();
    const std::string key = keep ? pq_statement_key(form_.text, types) : std::string();
    if (keep) {
        if (const PqKeptStatement* k = pq_statement_take(s, key)) {
            stmt_name_ = k->name;
            prepared_ = kept_ = true;
            kept_key_ = key;
            return describe_kept(k->description);
        }
    }
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    PqOptions opt;
    opt.may_write = false;
    /* a prepare and its description need none: while no block is open the BEGIN waits for
     * the execution, which opens one unless the statement may go without (m_ReadsOnly, a
     * pooled session's look-up), so a search whose statement is prepared first leaves no
     * block open behind it */
    opt.block_optional = true;
    const int code =
        pq_round_trip(s, {send_prepare(stmt_name_, form_.text, types), send_describe(stmt_name_)},
                      opt, &results, &rec);
    if (code != 0) {
        VXS_print_debug(stderr, "db_parse_cursor::Error parsing SQL statement: %s.\n",
                        form_.text.c_str());
        if (record_all || code == VX_DBMS_ERROR || code == VX_INVALID_SQL)
            db_set_dbms_error(ctx_, stream_, rec);
        return code;
    }
    prepared_ = true;
    if (!keep)
        return describe_from(results[1].get());
    const PGresult* description = results[1].get();
    pq_statement_keep(s, key, stmt_name_, std::move(results[1]));
    kept_ = true;
    kept_key_ = key;
    return describe_from(description);
}

/* The rows of a batch against the description of a kept statement: 0 when their columns are
 * the described ones (a table column's type modifier too: a widened varchar would otherwise
 * come cut to its described width); else the batch fails, and every kept statement of the
 * connection is forgotten (see renew_kept_statement). */
int DbCursor::check_kept_shape(const PGresult* rows)
{
    if (!kept_ || rows == nullptr)
        return 0;
    bool same = PQnfields(rows) == column_count_ + hidden_;
    for (int i = 0; same && i < column_count_; ++i) {
        const auto k = static_cast<size_t>(i);
        same = PQftype(rows, i + hidden_) == column_types_[k] &&
               (column_tables_[k] == InvalidOid || PQfmod(rows, i + hidden_) == column_mods_[k]);
    }
    if (same)
        return 0;
    db_forget_kept_statements(ctx_);
    return fail_text("0A000", "the result columns of the statement changed since it was described");
}

/* Prepares the kept statement afresh after PostgreSQL refused it (its result columns
 * changed): *same_shape tells whether the new columns are the described ones. Another
 * connection changed a table: every kept statement of this one is forgotten, as a definition
 * of its own makes them be, since the others' descriptions may name the old columns too (a
 * query's statement that only describes its columns and never runs is refused by nobody). */
int DbCursor::renew_kept_statement(bool* same_shape)
{
    *same_shape = false;
    const std::vector<Oid> old_types = column_types_;
    const std::vector<int> old_mods = column_mods_;
    const int16_t old_count = column_count_;
    db_forget_kept_statements(ctx_);
    pq_statement_release(session(), kept_key_, stmt_name_);
    prepared_ = kept_ = false;
    stmt_name_ = pq_new_name(session(), "zs");
    const int code = prepare_and_describe(true);
    if (code != 0)
        return code;
    *same_shape =
        column_count_ == old_count && column_types_ == old_types && column_mods_ == old_mods;
    return 0;
}

int DbCursor::describe_from(const PGresult* description)
{
    described_param_types_.clear();
    for (int i = 0; i < PQnparams(description); ++i)
        described_param_types_.push_back(PQparamtype(description, i));
    described_ = true;
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* widths = nullptr;
    int32_t* types = nullptr;
    const int code = db_describe_select(ctx_, stream_, description, &count, &defs, &widths, &types);
    if (code == VX_NOT_A_SELECT) {
        column_count_ = 0;
        return 0;
    }
    if (code != 0)
        return code;
    column_count_ = count;
    defs_.assign(defs, defs + count);
    sizes_.assign(widths, widths + count);
    dbms_types_.assign(types, types + count);
    std::free(defs);
    std::free(widths);
    std::free(types);
    column_types_.clear();
    column_mods_.clear();
    column_tables_.clear();
    column_attnums_.clear();
    for (int i = 0; i < count; ++i) {
        column_types_.push_back(PQftype(description, i));
        column_mods_.push_back(PQfmod(description, i));
        column_tables_.push_back(PQftable(description, i));
        column_attnums_.push_back(PQftablecol(description, i));
    }
    blob_positions_.assign(count, 0);
    return 0;
}

namespace {

/* Kept descriptions a context holds before those whose statements are gone are dropped. */
constexpr size_t kKeptDescriptions = 256;

void drop_gone_descriptions(DbKeptDescriptions* memo)
{
    for (auto i = memo->begin(); i != memo->end();)
        i = i->second.of.expired() ? memo->erase(i) : std::next(i);
}

} // namespace

/* A kept statement's description is its columns' as first described: the statement is
 * forgotten, and its description with it, whenever they may have changed (a definition of
 * this connection, a refusal by PostgreSQL), so each kept statement is described once. */
int DbCursor::describe_kept(const std::shared_ptr<const PGresult>& description)
{
    DbKeptDescriptions* kept = ctx_ != nullptr ? db_ctx_kept_descriptions(ctx_) : nullptr;
    if (kept == nullptr || description == nullptr || VXS_lever_off("kept_description") != 0)
        return describe_from(description.get());
    auto& memo = *kept;
    const auto found = memo.find(description.get());
    if (found != memo.end() && !found->second.of.expired()) {
        const DbKeptDescription& d = found->second;
        described_param_types_ = d.param_types;
        described_ = true;
        column_count_ = static_cast<int16_t>(d.defs.size());
        defs_ = d.defs;
        sizes_ = d.sizes;
        dbms_types_ = d.dbms_types;
        column_types_ = d.column_types;
        column_mods_ = d.column_mods;
        column_tables_ = d.column_tables;
        column_attnums_ = d.column_attnums;
        blob_positions_.assign(d.defs.size(), 0);
        return 0;
    }
    const int code = describe_from(description.get());
    if (code != 0 || column_count_ <= 0)
        return code;
    if (memo.size() >= kKeptDescriptions)
        drop_gone_descriptions(&memo);
    DbKeptDescription& d = memo[description.get()];
    d.of = description;
    d.param_types = described_param_types_;
    d.defs = defs_;
    d.sizes = sizes_;
    d.dbms_types = dbms_types_;
    d.column_types = column_types_;
    d.column_mods = column_mods_;
    d.column_tables = column_tables_;
    d.column_attnums = column_attnums_;
    return 0;
}

int DbCursor::m_Parse(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement, int32_t kind)
{
    return db_memory_guard([&]() -> int {
        if (ctx == nullptr || statement == nullptr)
            return VX_INVALID_POINTER;
        if (holder_ == nullptr) {
            const int code = m_Open(ctx, stream, kind);
            if (code != 0)
                return code;
        }
        attach(ctx, stream);
        set_statement(statement);
        return prepare_and_describe(false);
    });
}

int DbCursor::m_ParseDefault(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement)
{
    return m_Parse(ctx, stream, statement, DB_CURSOR_DEFAULT_SERVER);
}

int DbCursor::declare_parameters(int32_t count, const DB_PARAM_TYPE* types, int32_t with_status)
{
    return_status_ = with_status != 0;
    param_count_ = count + (return_status_ ? 1 : 0);
    params_.clear();
    for (int32_t i = 0; i < count; ++i) {
        Param p;
        p.type = declared_type_oid(types[i].type);
        if (types[i].type == VX_STRING_TYPE)
            p.max_bytes = (std::max(types[i].size, 1) + 7) / 8 * 8; /* rounded up to 8 */
        if (types[i].type == VX_BLOB_TYPE)
            blob_param_ = true;
        params_.push_back(p);
    }
    params_known_ = true;
    sets_.assign(count > 0 ? sets_per_execute_ : 0, std::vector<Slot>(params_.size()));
    reset_inputs();
    return 0;
}

int DbCursor::parameters_from_description()
{
    if (!prepared_) {
        const int code = prepare_and_describe(true);
        if (code != 0)
            return code;
    }
    params_.clear();
    for (Oid t : described_param_types_) {
        if (!bindable_parameter(t)) {
            VXS_print_debug(stderr, "S_allocate_input_bindings::Error binding DBMS type = %u\n", t);
            params_.clear();
            return VX_ATTR_CONVERSION_ERROR;
        }
        Param p;
        p.type = t;
        if (t == kOidBytea)
            blob_param_ = true;
        params_.push_back(p);
    }
    param_count_ = static_cast<int32_t>(params_.size());
    params_known_ = true;
    sets_.assign(params_.empty() ? 0 : sets_per_execute_, std::vector<Slot>(params_.size()));
    reset_inputs();
    return 0;
}

int DbCursor::m_ParseParams(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                            int32_t count, const DB_PARAM_TYPE* types, int32_t returns_rows,
                            int32_t with_status, int32_t prepare)
{
    return db_memory_guard([&]() -> int {
        if (ctx == nullptr || statement == nullptr || (count > 0 && types == nullptr))
            return VX_INVALID_POINTER;
        if (count < 0)
            return VX_INVALID_PARAM_VALUE;
        for (int32_t i = 0; i < count; ++i)
            if (declared_type_oid(types[i].type) == 0)
                return VX_INVALID_PARAM_VALUE;
        if (holder_ == nullptr) {
            const int code = m_Open(ctx, stream, DB_CURSOR_POOLED);
            if (code != 0)
                return code;
        }
        attach(ctx, stream);
        set_statement(statement);
        declare_parameters(count, types, with_status);
        returns_rows_ = returns_rows != 0;
        if (prepare) {
            const int code = prepare_and_describe(true);
            if (code != 0)
                return code;
        }
        if (!returns_rows_)
            described_ = true;
        return 0;
    });
}

int DbCursor::m_ParseWithParams(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                                int32_t count, const DB_PARAM_TYPE* types, int32_t returns_rows)
{
    return m_ParseParams(ctx, stream, statement, count, types, returns_rows, 0, 0);
}

int DbCursor::m_ParseCallWithStatus(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                                    int32_t count, const DB_PARAM_TYPE* types, int32_t returns_rows)
{
    return m_ParseParams(ctx, stream, statement, count, types, returns_rows, 1, 0);
}

int DbCursor::m_PrepareWithParams(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                                  int32_t count, const DB_PARAM_TYPE* types)
{
    return m_ParseParams(ctx, stream, statement, count, types, 1, 0, 1);
}

/* ---- DbCursor: parameters ---- */

DbCursor::Slot* DbCursor::slot_for(int32_t k, int* code)
{
    *code = 0;
    if (!params_known_) {
        if (!have_statement_) {
            *code = VX_INVALID_PARAM_VALUE;
            return nullptr;
        }
        *code = parameters_from_description();
        if (*code != 0)
            return nullptr;
    }
    if (k < 1 || k > static_cast<int32_t>(params_.size()) || sets_.empty()) {
        *code = VX_INVALID_PARAM_VALUE;
        return nullptr;
    }
    if (current_set_ < 0)
        current_set_ = 0;
    return &sets_[static_cast<size_t>(current_set_)][static_cast<size_t>(k - 1)];
}

template <class Fill, class Put>
int DbCursor::set_value(int32_t k, int32_t ind, const Fill& fill, const Put& put)
{
    return db_memory_guard([&]() -> int {
        /* a batch written straight has its parameters and its set: no slot is looked up */
        if (direct_ && k >= 1 && k <= static_cast<int32_t>(params_.size()) &&
            put_direct(k, ind, put))
            return 0;
        int code = 0;
        Slot* slot = slot_for(k, &code);
        if (slot == nullptr)
            return code;
        if (!batch_open_) {
            begin_batch();
            if (direct_ && put_direct(k, ind, put))
                return 0;
        }
        slot->status = ind;
        slot->set = true;
        if (ind != DBSTATUS_S_OK)
            return 0;
        slot->ref = nullptr;
        slot->ref_length = 0;
        return fill(params_[static_cast<size_t>(k - 1)], slot);
    });
}

template <class T, class Encode, class Append>
int DbCursor::set_typed(int32_t k, int32_t ind, const T& value, Encode encode, Append append)
{
    return set_value(
        k, ind,
        [&value, encode](const Param& p, Slot* s) {
            encode(p.type, value, &s->value);
            return 0;
        },
        [&value, append](const Param& p, std::string* out) { return append(p.type, value, out); });
}

int DbCursor::m_SetInt(int32_t k, int32_t ind, int32_t value)
{
    return set_typed(k, ind, int64_t{value}, pq_encode_int, pq_append_int);
}

int DbCursor::m_SetLong(int32_t k, int32_t ind, int32_t value)
{
    return m_SetInt(k, ind, value);
}

int DbCursor::m_SetShort(int32_t k, int32_t ind, int16_t value)
{
    return m_SetInt(k, ind, value);
}

int DbCursor::m_SetFloat(int32_t k, int32_t ind, float value)
{
    return m_SetDouble(k, ind, value);
}

int DbCursor::m_SetDouble(int32_t k, int32_t ind, double value)
{
    return set_typed(k, ind, value, pq_encode_double, pq_append_double);
}

int DbCursor::m_SetString(int32_t k, int32_t ind, const char* value)
{
    if (ind == DBSTATUS_S_OK && value == nullptr)
        return VX_INVALID_POINTER;
    /* the value in the database code page, cut to the parameter's size */
    auto native = [this, value](const Param& p, size_t* n) {
        const char* text = db_tonative_copy(ctx_, value, 1);
        *n = cut_length(ctx_, text, std::strlen(text), p.max_bytes);
        return text;
    };
    return set_value(
        k, ind,
        [&native](const Param& p, Slot* s) {
            size_t n = 0;
            const char* text = native(p, &n);
            pq_encode_bytes(p.type, text, n, &s->value);
            return 0;
        },
        [&native](const Param& p, std::string* out) {
            size_t n = 0;
            const char* text = native(p, &n);
            return pq_append_bytes(p.type, text, n, out);
        });
}

int DbCursor::m_SetDate(int32_t k, int32_t ind, DBTIMESTAMP value)
{
    return set_typed(k, ind, value, pq_encode_timestamp, pq_append_timestamp);
}

int DbCursor::m_SetBlob(int32_t k, int32_t ind, const VX_BLOB_INFO* value)
{
    if (ind == DBSTATUS_S_OK &&
        (value == nullptr || (value->blob_buffer == nullptr && value->blob_length > 0)))
        return VX_INVALID_POINTER;
    if (ind == DBSTATUS_S_OK && value->blob_length < 0)
        return VX_INVALID_PARAM_VALUE;
    const char* bytes = value != nullptr && value->blob_buffer != nullptr ? value->blob_buffer : "";
    const size_t length =
        value != nullptr ? static_cast<size_t>(std::max(value->blob_length, 0)) : 0;
    return set_value(
        k, ind,
        [this, bytes, length](const Param& p, Slot* s) {
            slot_blobs_ = true;
            if (sets_per_execute_ > 1) {
                /* several sets are buffered: the bytes must outlive the caller's buffer */
                pq_encode_bytes(p.type, bytes, length, &s->value);
            } else {
                s->value.bytes.clear();
                s->value.format = (p.type == kOidBytea || pq_text_like(p.type)) ? 1 : 0;
                s->ref = bytes;
                s->ref_length = static_cast<int32_t>(length);
            }
            return 0;
        },
        [bytes, length](const Param& p, std::string* out) {
            return pq_append_bytes(p.type, bytes, length, out); /* copied: outlives the caller's */
        });
}

/* ---- DbCursor: direct rows ----
 *
 * A batch of a cursor whose executions go out as a binary COPY (copy_state_ > 0, several sets
 * per execute, lever "direct_rows" on) is written row by row straight into inputs_[building_]
 * while each set's values come as 1, 2, ..., n: each value encoded once, in place, no slot
 * touched, the input's buffer reused from batch to batch. The first value that breaks the order
 * (a parameter skipped or set twice, a set left incomplete or empty, a value only text can
 * carry) spills the batch: its rows so far go into their sets' slots, and the batch goes on
 * as a parameter buffer (copy_data, or the statements).
 *
 * Sets persist between executions: after a direct batch, each set it wrote keeps its values
 * in that batch's input, which becomes inputs_[building_ ^ 1] (kept_at_); before that input
 * is reused, or whenever the slots are read, a set that still keeps its values there gets
 * them back into its slots (bytea values emptied, as forget_copied_blobs empties a buffered
 * batch's blobs). An input lent to a COPY run ahead (pq_copy_in_all_ahead) is the one built
 * before by then: it is changed only after pq_copy_ahead_disown.
 */

void DbCursor::begin_batch()
{
    batch_open_ = true;
    direct_ = direct_lever_ && copy_state_ > 0 && sets_per_execute_ > 1 && !params_.empty() &&
              !sets_.empty();
    if (!direct_) {
        settle_kept(); /* this batch writes slots */
        return;
    }
    std::string& in = inputs_[building_];
    in.clear();
    db_copy_begin(&in);
    row_at_.clear();
    next_param_ = 0;
    input_ended_ = false;
}

template <class Put> bool DbCursor::put_direct(int32_t k, int32_t ind, const Put& put)
{
    std::string& in = inputs_[building_];
    if (next_param_ == 0) {
        if (k != 1 || row_at_.size() != static_cast<size_t>(current_set_)) {
            spill_direct();
            return false;
        }
        row_at_.push_back(in.size());
        db_copy_begin_row(&in, static_cast<int>(params_.size()));
        next_param_ = 1;
    } else if (k != next_param_) {
        spill_direct();
        return false;
    }
    if (ind != DBSTATUS_S_OK) {
        db_copy_add_null(&in);
    } else {
        const size_t at = db_copy_begin_field(&in);
        bool put_binary = false;
        try {
            put_binary = put(params_[static_cast<size_t>(k - 1)], &in);
        } catch (...) {
            in.resize(at); /* the row stays as it was (out of memory in a conversion) */
            throw;
        }
        if (!put_binary) {
            in.resize(at);
            spill_direct();
            return false;
        }
        db_copy_end_field(&in, at);
    }
    ++next_param_;
    return true;
}

/* The first fields of the row at `at` of input into the set's slots. */
void DbCursor::restore_set(size_t set, const std::string& input, size_t at, size_t fields,
                           bool executed)
{
    std::vector<Slot>& slots = sets_[set];
    size_t pos = at + 2; /* after the field count */
    for (size_t i = 0; i < fields && i < slots.size(); ++i) {
        const char* value = nullptr;
        int32_t length = 0;
        if (!db_copy_next_field(input, &pos, &value, &length))
            return;
        Slot& s = slots[i];
        s.set = true;
        s.ref = nullptr;
        s.ref_length = 0;
        s.status = value != nullptr ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL;
        s.value.format = 1;
        if (value == nullptr || (executed && params_[i].type == kOidBytea)) {
            s.value.bytes.clear();
        } else {
            s.value.bytes.assign(value, static_cast<size_t>(length));
            slot_blobs_ = slot_blobs_ || params_[i].type == kOidBytea;
        }
    }
}

/* Each set from first on that keeps its values in the input built before gets them back into
 * its slots. */
void DbCursor::restore_kept_from(size_t first)
{
    const std::string& before = inputs_[building_ ^ 1];
    for (size_t i = first; kept_rows_ > 0 && i < kept_at_.size(); ++i)
        if (kept_at_[i] >= 0) {
            restore_set(i, before, static_cast<size_t>(kept_at_[i]), params_.size(), true);
            kept_at_[i] = -1;
            --kept_rows_;
        }
}

void DbCursor::settle_kept()
{
    restore_kept_from(0);
}

void DbCursor::spill_direct()
{
    direct_ = false;
    settle_kept();
    const std::string& in = inputs_[building_];
    for (size_t r = 0; r < row_at_.size(); ++r) {
        const bool open_row = r + 1 == row_at_.size() && next_param_ > 0;
        const size_t fields = open_row ? static_cast<size_t>(next_param_ - 1) : params_.size();
        restore_set(r, in, row_at_[r], fields, false);
    }
    row_at_.clear();
    next_param_ = 0;
}

/* The execution of the first sets is over (sent, failed or dropped): the input built becomes
 * the one built before, and the other one is reused. */
void DbCursor::rotate_inputs(int32_t sets)
{
    const int32_t whole = static_cast<int32_t>(params_.size()) + 1;
    if (direct_ && (sets <= 1 || (next_param_ != 0 && next_param_ != whole)))
        spill_direct(); /* a set alone keeps its blobs, a row begun keeps the rest of its
                         * values: in their slots, as a parameter buffer */
    const size_t written = direct_ ? row_at_.size() : 0;
    restore_kept_from(written); /* the input before is reused: sets this batch did not write
                                 * take their values back first */
    std::string& before = inputs_[building_ ^ 1];
    for (size_t i = 0; i < written && i < kept_at_.size(); ++i) {
        kept_rows_ += kept_at_[i] < 0 ? 1 : 0;
        kept_at_[i] = static_cast<int64_t>(row_at_[i]);
    }
    direct_rows_ += static_cast<int64_t>(written);
    pq_copy_ahead_disown(session(), &before);
    before.clear();
    building_ ^= 1;
    row_at_.clear();
    next_param_ = 0;
    direct_ = false;
    batch_open_ = false;
    input_ended_ = false;
}

/* A new statement or parameter layout: no set keeps values in an input any more. */
void DbCursor::reset_inputs()
{
    for (std::string& in : inputs_) {
        pq_copy_ahead_disown(session(), &in);
        in.clear();
    }
    row_at_.clear();
    kept_at_.assign(sets_.size(), -1);
    kept_rows_ = 0;
    next_param_ = 0;
    direct_ = false;
    batch_open_ = false;
    input_ended_ = false;
}

int DbCursor::m_SetParamSetCount(int32_t n)
{
    if (direct_)
        spill_direct();
    settle_kept();
    sets_per_execute_ = std::max(n, 1);
    if (params_known_ && !params_.empty())
        sets_.resize(static_cast<size_t>(sets_per_execute_), std::vector<Slot>(params_.size()));
    kept_at_.assign(sets_.size(), -1);
    return 0;
}

int DbCursor::m_NextParamSet()
{
    if (direct_ && next_param_ != static_cast<int32_t>(params_.size()) + 1)
        spill_direct(); /* the set is left incomplete: the rest of it is in its slots */
    if (current_set_ >= sets_per_execute_ - 1)
        return m_Execute(1, nullptr);
    ++current_set_;
    next_param_ = 0;
    return 0;
}

void DbCursor::m_CopyWhenBatched()
{
    copy_state_ = 0;
    direct_lever_ = VXS_lever_off("direct_rows") == 0;
    if (!db_copy_target_of_insert(form_.text, &copy_table_, &copy_columns_)) {
        copy_table_.clear();
        copy_columns_.clear();
    }
}

/* Whether each parameter's declared type is its column's type: asked once per statement. */
int DbCursor::copy_fits()
{
    if (copy_state_ != 0)
        return 0;
    copy_state_ = -1;
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    PqOptions opt;
    opt.may_write = false;
    const std::string probe = "SELECT " + copy_columns_ + " FROM " + copy_table_ + " LIMIT 0";
    const int code = pq_round_trip(session(), {send_text(probe, 0)}, opt, &results, &rec);
    if (code != 0)
        return fail(code, rec);
    const PGresult* r = results[0].get();
    if (r == nullptr || PQnfields(r) != static_cast<int>(params_.size()) || return_status_)
        return 0;
    for (int i = 0; i < PQnfields(r); ++i)
        if (!db_copy_type_fits(params_[static_cast<size_t>(i)].type, PQftype(r, i)))
            return 0;
    copy_state_ = 1;
    return 0;
}

/* The COPY input of the first sets, built; null when a value is in text form. */
const std::string* DbCursor::copy_input(int32_t sets)
{
    std::string& in = inputs_[building_];
    if (direct_ && (row_at_.size() != static_cast<size_t>(sets) ||
                    next_param_ != static_cast<int32_t>(params_.size()) + 1))
        spill_direct();
    if (!direct_)
        return copy_data(sets, &in) ? &in : nullptr;
    if (!input_ended_)
        db_copy_end(&in);
    input_ended_ = true;
    return &in;
}

/* The COPY input of the first sets from their slots; false when a value is in text form. */
bool DbCursor::copy_data(int32_t sets, std::string* data)
{
    data->clear();
    db_copy_begin(data);
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (int32_t i = 0; i < sets; ++i) {
        params_of_set(i, &values, &lengths, &formats);
        for (size_t k = 0; k < formats.size(); ++k)
            if (formats[k] != 1 && values[k] != nullptr)
                return false;
        db_copy_add_row(data, static_cast<int>(values.size()), values.data(), lengths.data());
    }
    db_copy_end(data);
    return true;
}

int DbCursor::execute_copy(int32_t sets, int32_t* rows_affected)
{
    const std::string* data = copy_input(sets);
    if (data == nullptr)
        return execute_statement(Path::kNoRows, sets, rows_affected); /* a text form */
    int64_t rows = 0;
    DB_DBMS_ERROR rec;
    const int code =
        pq_copy_in(session(), db_copy_statement(copy_table_, copy_columns_), *data, &rows, &rec);
    if (code != 0)
        return fail(code, rec);
    if (rows_affected != nullptr)
        *rows_affected = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
    return 0;
}

int32_t DbCursor::pending_sets() const
{
    if (holder_ == nullptr || !have_statement_ || !params_known_ || sets_.empty())
        return 0;
    return current_set_ + 1;
}

int DbCursor::m_ExecuteTogether(DbCursor* const* cursors, int32_t count, int32_t* failed)
{
    uint32_t sent = 0;
    return m_ExecuteTogetherAhead(cursors, count, nullptr, &sent, failed);
}

int DbCursor::m_ExecuteTogetherAhead(DbCursor* const* cursors, int32_t count, const void* owner,
                                     uint32_t* sent, int32_t* failed)
{
    *sent = 0;
    *failed = -1;
    std::vector<int32_t> pending;
    for (int32_t i = 0; i < count; ++i)
        if (cursors[i] != nullptr && cursors[i]->pending_sets() > 0)
            pending.push_back(i);
    /* a failure drops the sets of every cursor: none may go out later with another batch */
    auto drop_all = [&]() {
        for (int32_t i : pending)
            cursors[i]->finish_execution(cursors[i]->pending_sets());
    };
    const int code = db_memory_guard([&]() -> int {
        bool together = !pending.empty();
        DbPqSession* session = together ? cursors[pending[0]]->session() : nullptr;
        for (int32_t i : pending) {
            DbCursor* c = cursors[i];
            together = together && session != nullptr && c->session() == session &&
                       !c->copy_table_.empty();
            if (const int rc = together ? c->copy_fits() : 0; rc != 0) {
                *failed = i;
                return rc;
            }
            together = together && c->copy_state_ > 0;
        }
        std::vector<std::string> sqls;
        std::vector<const std::string*> inputs; /* each cursor's own, lent to the COPYs */
        for (size_t k = 0; together && k < pending.size(); ++k) {
            DbCursor* c = cursors[pending[k]];
            inputs.push_back(c->copy_input(c->pending_sets()));
            together = inputs.back() != nullptr;
            sqls.push_back(db_copy_statement(c->copy_table_, c->copy_columns_));
        }
        if (!together) {
            for (int32_t i : pending)
                if (const int rc = cursors[i]->m_ExecuteOne(); rc != 0) {
                    *failed = i;
                    return rc;
                }
            return 0;
        }
        if (owner != nullptr && count <= 32 && pq_copy_in_all_ahead(session, sqls, inputs, owner)) {
            for (int32_t i : pending)
                *sent |= 1u << i;
            return 0;
        }
        int at = 0;
        DB_DBMS_ERROR rec;
        const int rc = pq_copy_in_all(session, sqls, inputs, &at, &rec);
        if (rc == 0)
            return 0;
        *failed = pending[at >= 0 && static_cast<size_t>(at) < pending.size() ? at : 0];
        return cursors[*failed]->fail(rc, rec);
    });
    drop_all();
    return code;
}

int DbCursor::m_CollectTogether(DbCursor* const* cursors, int32_t count, const void* owner,
                                uint32_t sent, int32_t* failed)
{
    *failed = -1;
    std::vector<int32_t> went; /* the cursors whose COPYs went out, in order */
    for (int32_t i = 0; i < count && i < 32; ++i)
        if ((sent & (1u << i)) != 0 && cursors[i] != nullptr)
            went.push_back(i);
    int at = -1, code = 0;
    DB_DBMS_ERROR rec;
    if (went.empty() ||
        !pq_copy_ahead_collect(cursors[went[0]]->session(), owner, &at, &rec, &code) || code == 0)
        return 0;
    *failed = went[at >= 0 && static_cast<size_t>(at) < went.size() ? static_cast<size_t>(at) : 0];
    return cursors[*failed]->fail(code, rec);
}

void DbCursor::m_AdvanceAhead()
{
    if (DbPqSession* s = session(); s != nullptr)
        pq_copy_ahead_advance(s);
}

void DbCursor::params_of_set(int32_t set, std::vector<const char*>* values,
                             std::vector<int>* lengths, std::vector<int>* formats)
{
    values->clear();
    lengths->clear();
    formats->clear();
    if (direct_)
        spill_direct(); /* the slots are read: the batch's rows so far go into them */
    settle_kept();
    if (sets_.empty())
        return;
    auto& slots = sets_[static_cast<size_t>(set)];
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        if (!s.set) {
            /* a parameter never set holds the zero value of its type, or NULL where the
             * type has none */
            if (!zero_value(params_[i].type, &s.value))
                s.status = DBSTATUS_S_ISNULL;
            s.set = true;
        }
        if (s.status != DBSTATUS_S_OK) {
            values->push_back(nullptr);
            lengths->push_back(0);
            formats->push_back(1);
        } else if (s.ref != nullptr) {
            values->push_back(s.ref);
            lengths->push_back(s.ref_length);
            formats->push_back(s.value.format);
        } else {
            values->push_back(s.value.bytes.data());
            lengths->push_back(static_cast<int>(s.value.bytes.size()));
            formats->push_back(s.value.format);
        }
    }
}

void DbCursor::forget_copied_blobs()
{
    if (!slot_blobs_)
        return; /* every bytea slot is empty already (a batch written straight) */
    slot_blobs_ = false;
    for (auto& set : sets_)
        for (size_t i = 0; i < set.size(); ++i)
            if (params_[i].type == kOidBytea) {
                set[i].value.bytes.clear();
                set[i].value.bytes.shrink_to_fit();
                set[i].ref = nullptr;
            }
}

/* ---- DbCursor: execution ---- */

std::vector<Oid> DbCursor::param_types() const
{
    std::vector<Oid> types;
    for (const auto& p : params_)
        types.push_back(p.type);
    return types;
}

std::string DbCursor::select_text() const
{
    if (!updatable_)
        return form_.text;
    /* the row identity of the rowset's table goes in front of the selected columns */
    const char* text = form_.text.c_str();
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    const size_t after_select = static_cast<size_t>(p - text) + 6;
    return form_.text.substr(0, after_select) + " " + target_table_ + ".ctid," +
           form_.text.substr(after_select);
}

void DbCursor::read_return_status(const PGresult* r)
{
    if (!return_status_)
        return;
    status_ind_ = DBSTATUS_S_ISNULL;
    if (r == nullptr || PQntuples(r) < 1 || PQnfields(r) < 1 || PQgetisnull(r, 0, 0))
        return;
    int64_t v = 0;
    if (pq_decode_int(PQftype(r, 0), PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0), &v)) {
        status_ind_ = DBSTATUS_S_OK;
        status_value_ = static_cast<int32_t>(v);
    } else {
        status_ind_ = DBSTATUS_E_CANTCONVERTVALUE;
    }
}

int DbCursor::first_row()
{
    rowset_open_ = true;
    if (rows_in_batch_ == 0)
        return VX_STREAM_FINISHED;
    next_row_ = 1;
    row_changed();
    return 0;
}

void DbCursor::row_changed()
{
    std::fill(blob_positions_.begin(), blob_positions_.end(), 0);
    changes_.clear();
}

void DbCursor::finish_execution(int32_t sets)
{
    current_set_ = -1;
    rotate_inputs(sets); /* first: rows it moves into their slots lose their blobs below */
    if (sets > 1 && blob_param_)
        forget_copied_blobs();
}

/* The first set of a failed pipeline without a result (its sets from results[first]): the
 * one that failed, or the first that may not have run when the connection was lost. */
static int32_t first_unanswered(const std::vector<PgResult>& results, size_t first)
{
    for (size_t i = first; i < results.size(); ++i)
        if (results[i] == nullptr)
            return static_cast<int32_t>(i - first);
    return -1; /* every set answered, or none went out: no set's own failure */
}

int DbCursor::execute_statement(Path path, int32_t sets, int32_t* rows_affected)
{
    DbPqSession* s = session();
    const bool prepare_update = updatable_ && !update_prepared_;
    const size_t first = prepare_update ? 1 : 0;
    auto commands = [&]() {
        std::vector<PqSend> cmds;
        if (prepare_update)
            cmds.push_back(send_prepare(update_name_, select_text(), param_types()));
        const std::string& name = updatable_ ? update_name_ : stmt_name_;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (int32_t i = 0; i < sets; ++i) {
            params_of_set(i, &values, &lengths, &formats);
            cmds.push_back(send_prepared(name, values, lengths, formats, 1));
        }
        return cmds;
    };
    PqOptions opt;
    opt.guard = (form_.kind == DbStatementKind::kRowData || sets > 1) ? PqGuard::kNone
                                                                      : PqGuard::kSavepoint;
    /* A pooled session's block only keeps its cursors and is committed when the cursor
     * closes: a query read whole at once needs none, and then no commit follows it. On
     * another session only a statement that reads nothing but tables may go without. */
    opt.block_optional = (s->role == DbSessionRole::kPooled || reads_only_) &&
                         path == Path::kLookUp && form_.kind == DbStatementKind::kQuery &&
                         !form_.call && sets == 1 && !updatable_;
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    int code = pq_round_trip(s, commands(), opt, &results, &rec);
    if (code != 0 && kept_ && !updatable_ && std::strcmp(s->last_sqlstate, "0A000") == 0 &&
        PQtransactionStatus(s->conn) != PQTRANS_INERROR) {
        /* the kept statement's result columns changed: once more, freshly prepared */
        bool same_shape = false;
        const int renewed = renew_kept_statement(&same_shape);
        if (renewed != 0)
            return renewed;
        if (same_shape)
            code = pq_round_trip(s, commands(), opt, &results, &rec);
    }
    if (prepare_update && results[0] != nullptr)
        update_prepared_ = true;
    if (code != 0) {
        failed_set_ = first_unanswered(results, first);
        return fail_execution(code, rec);
    }
    int64_t rows = 0;
    for (size_t i = first; i < results.size(); ++i)
        rows += rows_of(results[i].get());
    if (rows_affected != nullptr)
        *rows_affected = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
    read_return_status(results[first].get());
    if (path == Path::kNoRows)
        return 0;
    batch_ = std::move(results[first]);
    rows_in_batch_ = PQntuples(batch_.get());
    batch_size_ = rows_in_batch_;
    exhausted_ = true; /* a look-up reads its whole result */
    return first_row();
}

void DbCursor::release_declare()
{
    DbPqSession* s = session();
    if (declare_prepared_ && declare_kept_)
        pq_statement_release(s, declare_key_, declare_name_);
    else if (declare_prepared_)
        pq_queue_cleanup(s, "DEALLOCATE " + declare_name_);
    declare_prepared_ = declare_kept_ = false;
    declare_key_.clear();
}

void DbCursor::release_first()
{
    if (first_prepared_)
        pq_statement_release(session(), first_key_, first_name_);
    first_prepared_ = false;
    first_key_.clear();
    first_name_.clear();
}

bool DbCursor::tries_first_batch() const
{
    return (read_ahead_ || first_only_) && first_batch_ && kept_ && !updatable_ && !form_.call &&
           form_.kind == DbStatementKind::kQuery && !return_status_;
}

void DbCursor::m_SetWindow(const std::string& key, double area)
{
    window_key_ = window_choice_ ? key : std::string();
    window_area_ = area;
}

/* Whether the window holds more rows than the batch at the rows per area its key's last
 * execution found: its first-batch form would only be run again by the DECLARE. */
bool DbCursor::window_outgrows(int32_t batch) const
{
    if (window_key_.empty())
        return false;
    const DbPqSession* s = session();
    const auto it = s->rows_per_area.find(window_key_);
    return it != s->rows_per_area.end() && it->second * window_area_ > batch;
}

/* rows found in the window: all of them, or a lower bound when more than a batch came. An
 * empty window says nothing of larger ones: it counts as one row when nothing was seen yet,
 * else it changes nothing. */
void DbCursor::note_window_rows(int64_t rows)
{
    if (window_key_.empty() || window_area_ <= 0)
        return;
    auto& seen = session()->rows_per_area;
    if (rows == 0 && seen.count(window_key_) != 0)
        return;
    seen[window_key_] = static_cast<double>(std::max<int64_t>(rows, 1)) / window_area_;
}

/* The search's query with LIMIT batch + 1 through its kept statement, unless that outgrew
 * its batch before (a window's search: see m_SetWindow). *done when the result fit the batch: it is
 * then the cursor's whole result. Otherwise (more rows, or a failure, which the DECLARE then meets
 * and reports as before) nothing of it is kept. */
int DbCursor::execute_first_batch(int32_t batch, bool* done)
{
    *done = false;
    DbPqSession* s = session();
    if (first_prepared_ && first_limit_ != batch + 1)
        release_first();
    std::vector<PqSend> cmds;
    bool prepare = false;
    if (!first_prepared_) {
        first_limit_ = batch + 1;
        const std::string text = db_first_batch_text(form_.text, first_limit_);
        first_key_ = pq_statement_key(text, param_types());
        first_prepared_ = pq_statement_take_or_prepare(s, first_key_, "zf", text, param_types(),
                                                       &first_name_, &cmds);
        prepare = !first_prepared_;
    }
    if (!prepare && window_key_.empty() && pq_statement_outgrown(s, first_key_))
        return 0;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    params_of_set(0, &values, &lengths, &formats);
    cmds.push_back(send_prepared(first_name_, values, lengths, formats, 1));
    PqOptions opt;
    opt.may_write = false;
    /* the caller's query may call a function that writes: inside a block it answers for it */
    opt.report_writes = reports_writes();
    opt.block_optional = s->role == DbSessionRole::kPooled || reads_only_;
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    const int code = pq_round_trip(s, cmds, opt, &results, &rec);
    if (prepare && results[0] != nullptr) {
        pq_statement_keep(s, first_key_, first_name_, PgResult());
        first_prepared_ = true;
    }
    if (code != 0) {
        /* not kept for the next execution: a statement PostgreSQL refused stays refused */
        /* a form refused at its prepare, or whose columns changed, leaves it to the cursor */
        const bool to_cursor = (prepare && results[0] == nullptr) || pq_failed_on_changed_columns(s);
        pq_statement_forget(s, first_key_);
        release_first();
        if (!first_only_ || to_cursor)
            return 0;
        /* the query's own failure: run again it might not fail alike (a cancel) */
        *done = true;
        return fail_execution(code, rec);
    }
    note_window_rows(PQntuples(results.back().get()));
    if (PQntuples(results.back().get()) > batch) {
        pq_statement_set_outgrown(s, first_key_, true);
        return 0;
    }
    *done = true;
    batch_ = std::move(results.back());
    if (const int changed = check_kept_shape(batch_.get()); changed != 0)
        return changed;
    rows_in_batch_ = PQntuples(batch_.get());
    batch_size_ = batch;
    exhausted_ = true;
    return first_row();
}

int DbCursor::execute_batch(int32_t batch)
{
    DbPqSession* s = session();
    const int32_t n = std::max(batch, 1);
    if (tries_first_batch() && !window_outgrows(n)) {
        bool done = false;
        const int code = execute_first_batch(n, &done);
        if (done)
            return code;
    }
    /* On the main and the shared session the cursor must outlive the commits of the
     * connection; outside a transaction block it must outlive its own statement. */
    const bool hold = s->role != DbSessionRole::kPooled && (props_.commit_preserve || !in_block());
    if (portal_.empty())
        portal_ = pq_portal_name(s);
    if (declare_prepared_ && declare_hold_ != hold)
        release_declare();
    std::vector<PqSend> cmds;
    bool prepare_declare = false;
    if (!declare_prepared_) {
        /* the DECLARE of a kept query is kept as well: portal names are used again */
        const std::string text = "DECLARE " + portal_ + " NO SCROLL CURSOR " +
                                 (hold ? "WITH HOLD " : "") + "FOR " + select_text();
        const bool keep = kept_ && !updatable_;
        const std::string key = keep ? pq_statement_key(text, param_types()) : std::string();
        declare_hold_ = hold;
        declare_key_ = key;
        if (pq_statement_take_or_prepare(s, key, "zd", text, param_types(), &declare_name_, &cmds))
            declare_prepared_ = declare_kept_ = true;
        else
            prepare_declare = true;
    }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    params_of_set(0, &values, &lengths, &formats);
    /* Local to the transaction: outside a block the round trip's own ends with its Sync
     * (a failure undoes it as well); inside one the session's value comes back after the
     * FETCH, so that later cursors of the block are planned as before. */
    const bool all_rows = read_ahead_ && all_rows_plan_;
    if (all_rows)
        cmds.push_back(send_text("SELECT set_config('zyl.cursor_tuple_fraction', "
                                 "current_setting('cursor_tuple_fraction'), true), "
                                 "set_config('cursor_tuple_fraction', '1', true)",
                                 0));
    cmds.push_back(send_prepared(declare_name_, values, lengths, formats, 0));
    const size_t fetch = cmds.size();
    cmds.push_back(send_fetch(n));
    if (all_rows && in_block())
        cmds.push_back(send_text("SELECT set_config('cursor_tuple_fraction', "
                                 "current_setting('zyl.cursor_tuple_fraction'), true)",
                                 0));
    const PqOptions opt = fetch_options();
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    const int code = pq_round_trip(s, cmds, opt, &results, &rec);
    if (prepare_declare && results[0] != nullptr) {
        declare_prepared_ = true;
        if (!declare_key_.empty()) {
            pq_statement_keep(s, declare_key_, declare_name_, PgResult());
            declare_kept_ = true;
        }
    }
    if (code != 0)
        return fail_execution(code, rec);
    fetches_in_block_ = PQtransactionStatus(s->conn) == PQTRANS_INTRANS;
    pq_portal_register(s, portal_, hold);
    batch_ = std::move(results[fetch]);
    if (const int changed = check_kept_shape(batch_.get()); changed != 0)
        return changed;
    batch_size_ = n;
    window_rows_ = 0;
    take_batch(n);
    if (exhausted_ && first_prepared_)
        pq_statement_set_outgrown(s, first_key_, false); /* the next one may fit again */
    if (!exhausted_)
        note_window_rows(n + 1); /* at least: counted in full when read to its end */
    /* a cursor read to its end asks for its next rows at once */
    if (reads_ahead())
        send_fetch_ahead(s);
    return first_row();
}

void DbCursor::take_batch(int32_t asked)
{
    rows_in_batch_ = PQntuples(batch_.get());
    next_row_ = 0;
    exhausted_ = rows_in_batch_ < asked;
    window_rows_ += rows_in_batch_;
    if (exhausted_) {
        pq_portal_close(session(), portal_); /* read to its end: nothing for a commit to keep */
        note_window_rows(window_rows_);
    }
    if (read_ahead_ && rows_in_batch_ > 0) {
        /* libpq keeps each value with a pointer and a length beside its bytes */
        const PGresult* r = batch_.get();
        const int fields = PQnfields(r);
        int64_t bytes = 0;
        for (int i = 0; i < rows_in_batch_; ++i)
            for (int j = 0; j < fields; ++j)
                bytes += PQgetlength(r, i, j) + 17;
        row_bytes_ = bytes / rows_in_batch_;
        note_mean_value(r);
        input_rows_ = static_cast<int32_t>(
            std::max<int64_t>(kTakeInputBytes / std::max<int64_t>(row_bytes_, 1), 16));
    }
}

void DbCursor::take_ahead_input()
{
    if (!take_input_ || input_rows_ <= 0 || next_row_ % input_rows_ != 0)
        return;
    if (DbPqSession* s = session(); s != nullptr)
        pq_ahead_take_input(s, this);
}

void DbCursor::m_ReadAhead()
{
    read_ahead_ = true;
    wide_fetches_ = VXS_lever_off("read_ahead") == 0;
    two_ahead_ = VXS_lever_off("two_ahead") == 0;
    first_batch_ = VXS_lever_off("first_batch") == 0;
    take_input_ = VXS_lever_off("take_input") == 0;
    window_choice_ = VXS_lever_off("window_choice") == 0;
    all_rows_plan_ = VXS_lever_off("all_rows_plan") == 0;
}

void DbCursor::m_FirstBatch()
{
    if (read_ahead_ || first_only_ || form_.kind != DbStatementKind::kQuery ||
        !db_query_runs_again_alike(form_.text))
        return;
    first_only_ = true;
    first_batch_ = VXS_lever_off("first_batch") == 0;
}

void DbCursor::m_FetchBatches(int64_t bytes, int32_t column, int32_t overhead)
{
    batch_fetches_ = VXS_lever_off("batch_fetches") == 0;
    batch_bytes_ = bytes > 0 && column > 0 ? bytes : 0;
    batch_column_ = column;
    batch_overhead_ = overhead;
    mean_value_ = 0;
}

void DbCursor::note_mean_value(const PGresult* r)
{
    const int col = batch_column_ - 1 + hidden_;
    if (batch_bytes_ <= 0 || col < 0 || col >= PQnfields(r) || rows_in_batch_ <= 0)
        return;
    int64_t bytes = 0;
    for (int i = 0; i < rows_in_batch_; ++i)
        bytes += PQgetlength(r, i, col);
    mean_value_ = bytes / rows_in_batch_;
}

int32_t DbCursor::buffer_fetch_rows() const
{
    const int64_t row = mean_value_ + batch_overhead_;
    if (batch_bytes_ <= 0 || mean_value_ <= 0 || row <= 0)
        return batch_size_;
    const int64_t per_buffer = std::max<int64_t>(batch_bytes_ / row, 1);
    /* the rest of the first buffer, then a buffer a FETCH: blocks of varying sizes (deflated)
     * end their buffers at no multiple of a count */
    const bool first_rest = fetches_ahead_ == 0 && window_rows_ < per_buffer;
    const int64_t rows = first_rest ? per_buffer - window_rows_ : per_buffer;
    return static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
}

bool DbCursor::reads_ahead() const
{
    return read_ahead_ && wide_fetches_;
}

/* Only inside a block can a second FETCH follow the first before its answer (a cursor WITH
 * HOLD read outside one keeps the larger FETCHes, one at a time). */
bool DbCursor::keeps_two_ahead() const
{
    return reads_ahead() && two_ahead_ && !batch_fetches_ && fetches_in_block_;
}

int32_t DbCursor::next_fetch_rows() const
{
    if (batch_fetches_ && reads_ahead())
        return buffer_fetch_rows();
    if (!reads_ahead() || batch_fetches_)
        return batch_size_;
    /* the first FETCH after the first batch stays small: a reader that stops early drops
     * no more than that one */
    const int64_t bytes = keeps_two_ahead()    ? kTwoAheadBytes
                          : fetches_ahead_ == 0 ? kReadAheadBytes
                                                : kReadAheadWideBytes;
    int64_t rows = kReadAheadRows;
    if (row_bytes_ > 0)
        rows = std::min<int64_t>(rows, bytes / row_bytes_);
    return std::max(static_cast<int32_t>(rows), batch_size_);
}

PqSend DbCursor::send_fetch(int32_t rows) const
{
    return send_text("FETCH " + std::to_string(rows) + " FROM " + portal_, 1);
}

PqOptions DbCursor::fetch_options() const
{
    PqOptions opt;
    opt.is_fetch = true;
    opt.report_writes = reports_writes();
    return opt;
}

/* A cursor on a session the connection's own transaction uses: at its end the library asks
 * whether the block wrote before committing it; answered with each FETCH, that question needs
 * no round trip after the last one. */
bool DbCursor::reports_writes() const
{
    const DbPqSession* s = session();
    return s != nullptr && s->role != DbSessionRole::kPooled;
}

void DbCursor::send_fetch_ahead(DbPqSession* s)
{
    if (exhausted_ || updatable_)
        return;
    const PqOptions opt = fetch_options();
    if (ahead_rows_ == 0) {
        const int32_t rows = next_fetch_rows();
        if (!pq_send_ahead(s, {send_fetch(rows)}, opt, this))
            return;
        ahead_rows_ = rows;
        ++fetches_ahead_;
    }
    if (second_rows_ == 0 && keeps_two_ahead()) {
        const int32_t rows = next_fetch_rows();
        if (pq_send_second_ahead(s, {send_fetch(rows)}, opt, this)) {
            second_rows_ = rows;
            ++fetches_ahead_;
        }
    }
}

int DbCursor::fetch_batch()
{
    DbPqSession* s = session();
    if (s == nullptr || !pq_portal_alive(s, portal_)) {
        if (s != nullptr)
            pq_drop_ahead(s, this);
        return fail_text("34000", "the cursor was closed by the rollback of the transaction that "
                                  "opened it");
    }
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    const PqOptions opt = fetch_options();
    int code = 0;
    int32_t asked = ahead_rows_;
    if (pq_collect_ahead(s, this, &results, &rec, &code)) {
        ahead_rows_ = second_rows_; /* the second, if any, is the first now */
        second_rows_ = 0;
    } else {
        ahead_rows_ = second_rows_ = 0;
        asked = next_fetch_rows();
        ++fetches_ahead_;
        code = pq_round_trip(s, {send_fetch(asked)}, opt, &results, &rec);
    }
    if (code != 0) {
        pq_drop_ahead(s, this); /* a FETCH behind the failed one failed with it */
        ahead_rows_ = 0;
        return fail(code, rec);
    }
    batch_ = std::move(results[0]);
    take_batch(asked);
    if (exhausted_ && ahead_rows_ != 0) {
        pq_drop_ahead(s, this); /* the FETCH behind the last rows finds none */
        ahead_rows_ = 0;
    }
    /* A cursor read past its first batch is read on: its next batch is asked for now, so the
     * server computes it while these rows are worked on. */
    if (reads_ahead() || batch_size_ >= kFetchAheadRows)
        send_fetch_ahead(s);
    return 0;
}

int DbCursor::make_updatable()
{
    update_checked_ = true;
    const char* p = form_.text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (form_.kind != DbStatementKind::kQuery || form_.call || strncasecmp(p, "SELECT", 6) != 0 ||
        !(p[6] == ' ' || p[6] == '\t' || p[6] == '\n' || p[6] == '\r'))
        return 0;
    Oid table = 0;
    for (Oid t : column_tables_) {
        if (t == 0)
            continue;
        if (table != 0 && t != table)
            return 0; /* the columns of several tables: no row to write back */
        table = t;
    }
    if (table == 0)
        return 0;
    const std::string oid = std::to_string(table);
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    PqOptions opt;
    opt.may_write = false;
    auto query = [&oid](const char* sql) {
        return [sql, oid](PGconn* c) {
            const char* v[1] = {oid.c_str()};
            return PQsendQueryParams(c, sql, 1, nullptr, v, nullptr, nullptr, 0);
        };
    };
    const int code =
        pq_round_trip(session(),
                      {query("SELECT $1::oid::regclass::text"),
                       query("SELECT attnum, quote_ident(attname) FROM pg_attribute "
                             "WHERE attrelid = $1::oid AND attnum > 0 AND NOT attisdropped")},
                      opt, &results, &rec);
    if (code != 0)
        return fail(code, rec);
    if (PQntuples(results[0].get()) != 1)
        return 0;
    target_oid_ = table;
    target_table_ = PQgetvalue(results[0].get(), 0, 0);
    target_columns_.clear();
    for (int i = 0; i < PQntuples(results[1].get()); ++i) {
        const long attnum = std::strtol(PQgetvalue(results[1].get(), i, 0), nullptr, 10);
        if (attnum <= 0 || attnum > 1600)
            continue;
        if (target_columns_.size() <= static_cast<size_t>(attnum))
            target_columns_.resize(static_cast<size_t>(attnum) + 1);
        target_columns_[static_cast<size_t>(attnum)] = PQgetvalue(results[1].get(), i, 1);
    }
    update_name_ = pq_new_name(session(), "zu");
    updatable_ = true;
    hidden_ = 1;
    return 0;
}

int DbCursor::execute(int32_t batch, int32_t* rows_affected, bool look_up_allowed)
{
    return db_memory_guard([&]() -> int {
        if (holder_ == nullptr || !have_statement_ || session() == nullptr)
            return 0;
        const bool has_params = params_known_ && !sets_.empty();
        if (has_params && current_set_ < 0)
            return 0; /* nothing set since the last execution */
        const int32_t sets = has_params ? current_set_ + 1 : 1;
        failed_set_ = -1;
        if (rowset_open_)
            m_CloseRowset();
        int code = 0;
        if (!prepared_)
            code = prepare_and_describe(true);
        if (code == 0 && props_.row_change && !update_checked_)
            code = make_updatable();
        if (code != 0) {
            finish_execution(sets);
            return code;
        }
        Path path = Path::kBatch;
        if (!returns_rows_ || column_count_ == 0)
            path = Path::kNoRows;
        else if (form_.call || form_.kind != DbStatementKind::kQuery || form_.writes || sets > 1 ||
                 (look_up_allowed && batch <= 1))
            path = Path::kLookUp;
        if (path != Path::kBatch || updatable_)
            wrote_ = true; /* only a cursor over a query is known to read alone */
        if (path == Path::kNoRows && sets > 1 && !copy_table_.empty())
            code = copy_fits();
        if (code == 0 && path == Path::kNoRows && sets > 1 && copy_state_ > 0)
            code = execute_copy(sets, rows_affected);
        else if (code == 0)
            code = path == Path::kBatch ? execute_batch(batch)
                                        : execute_statement(path, sets, rows_affected);
        finish_execution(sets);
        if (form_.kind == DbStatementKind::kOther)
            db_forget_kept_statements(ctx_);
        return code;
    });
}

int DbCursor::m_Execute(int32_t batch, int32_t* rows_affected)
{
    return execute(batch, rows_affected, true);
}

int DbCursor::m_ExecuteOne()
{
    return execute(1, nullptr, true);
}

int DbCursor::m_ExecuteArray(int32_t batch)
{
    return execute(batch, nullptr, false);
}

int DbCursor::m_ExecuteCount(int32_t* rows_affected)
{
    return execute(1, rows_affected, true);
}

int DbCursor::m_ParseExecute(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                             int32_t kind)
{
    const int code = m_Parse(ctx, stream, statement, kind);
    return code != 0 ? code : m_Execute(1, nullptr);
}

int DbCursor::m_ParseExecuteArray(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                                  int32_t kind, int32_t batch)
{
    const int code = m_Parse(ctx, stream, statement, kind);
    return code != 0 ? code : m_ExecuteArray(batch);
}

int DbCursor::m_Query(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement)
{
    return m_ParseExecute(ctx, stream, statement, DB_CURSOR_DEFAULT);
}

int DbCursor::m_Fetch()
{
    return db_memory_guard([&]() -> int {
        if (!rowset_open_)
            return VX_STREAM_FINISHED;
        if (next_row_ >= rows_in_batch_) {
            if (exhausted_)
                return VX_STREAM_FINISHED; /* a short batch ended the result */
            const int code = fetch_batch();
            if (code != 0)
                return code;
        }
        if (rows_in_batch_ == 0)
            return VX_STREAM_FINISHED;
        ++next_row_;
        take_ahead_input();
        row_changed();
        return 0;
    });
}

int DbCursor::m_SetProperties(int32_t count, const DBPROPSET* sets)
{
    return db_memory_guard([&]() -> int {
        if (count > 0 && sets == nullptr)
            return VX_INVALID_POINTER;
        m_CloseRowset();
        db_apply_property_sets(&props_, count, sets);
        update_checked_ = false;
        if (!props_.row_change) {
            updatable_ = false;
            hidden_ = 0;
        }
        return 0;
    });
}

int DbCursor::m_GetColumnInfo(int16_t* count, VX_COLUMN_DEF** defs, int32_t** sizes,
                              int32_t** dbms_types)
{
    if (count == nullptr || defs == nullptr || sizes == nullptr || dbms_types == nullptr)
        return VX_INVALID_POINTER;
    if (column_count_ == 0)
        return VX_NOT_A_SELECT;
    const size_t n = static_cast<size_t>(column_count_);
    auto* d = static_cast<VX_COLUMN_DEF*>(std::malloc(n * sizeof(VX_COLUMN_DEF)));
    auto* s = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    auto* t = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    if (d == nullptr || s == nullptr || t == nullptr) {
        std::free(d);
        std::free(s);
        std::free(t);
        return VX_OUT_OF_SVMEM;
    }
    std::copy(defs_.begin(), defs_.end(), d);
    std::copy(sizes_.begin(), sizes_.end(), s);
    std::copy(dbms_types_.begin(), dbms_types_.end(), t);
    *count = column_count_;
    *defs = d;
    *sizes = s;
    *dbms_types = t;
    return 0;
}

int DbCursor::m_UseDatabase(const char* name)
{
    if (ctx_ == nullptr)
        return VX_INVALID_POINTER;
    return db_cursor_use_database(ctx_, session(), name);
}

/* ---- DbCursor: values of the current row ---- */

bool DbCursor::cell(int32_t column, Cell* c) const
{
    c->status = DBSTATUS_E_CANTCONVERTVALUE;
    if (!rowset_open_ || next_row_ < 1 || next_row_ > rows_in_batch_ || column < 1 ||
        column > column_count_)
        return false;
    const size_t i = static_cast<size_t>(column - 1);
    c->type = column_types_[i];
    c->format = 1;
    if (!changes_.empty() && changes_[i].set) {
        const Change& ch = changes_[i];
        c->status = ch.status;
        if (ch.status != DBSTATUS_S_OK)
            return false;
        if (ch.blob.p != nullptr) {
            c->value = ch.blob.p->GetBuffer() != nullptr ? ch.blob.p->GetBuffer() : "";
            c->length = ch.blob.p->GetSize();
        } else {
            c->value = ch.value.bytes.data();
            c->length = static_cast<int>(ch.value.bytes.size());
            c->format = ch.value.format;
        }
        return true;
    }
    const int r = next_row_ - 1;
    const int col = column - 1 + hidden_;
    if (PQgetisnull(batch_.get(), r, col)) {
        c->status = DBSTATUS_S_ISNULL;
        return false;
    }
    c->value = PQgetvalue(batch_.get(), r, col);
    c->length = PQgetlength(batch_.get(), r, col);
    c->status = DBSTATUS_S_OK;
    return true;
}

int32_t DbCursor::get_integer(int32_t column, int64_t* v) const
{
    Cell c;
    if (!cell(column, &c))
        return c.status;
    const bool ok =
        c.format == 1
            ? pq_decode_int(c.type, c.value, c.length, v)
            : decode_text_form(c.type, std::string(c.value, static_cast<size_t>(c.length)), v,
                               nullptr, nullptr);
    return ok ? DBSTATUS_S_OK : DBSTATUS_E_CANTCONVERTVALUE;
}

int32_t DbCursor::get_double(int32_t column, double* v) const
{
    Cell c;
    if (!cell(column, &c))
        return c.status;
    const bool ok =
        c.format == 1
            ? pq_decode_double(c.type, c.value, c.length, v)
            : decode_text_form(c.type, std::string(c.value, static_cast<size_t>(c.length)), nullptr,
                               v, nullptr);
    return ok ? DBSTATUS_S_OK : DBSTATUS_E_CANTCONVERTVALUE;
}

void DbCursor::m_GetInt(int32_t column, int32_t* ind, int32_t* value)
{
    int64_t v = 0;
    const int32_t st = get_integer(column, &v);
    if (ind != nullptr)
        *ind = st;
    if (st == DBSTATUS_S_OK && value != nullptr)
        *value = static_cast<int32_t>(v);
}

void DbCursor::m_GetLong(int32_t column, int32_t* ind, int32_t* value)
{
    m_GetInt(column, ind, value);
}

void DbCursor::m_GetShort(int32_t column, int32_t* ind, int16_t* value)
{
    int64_t v = 0;
    const int32_t st = get_integer(column, &v);
    if (ind != nullptr)
        *ind = st;
    if (st != DBSTATUS_S_OK || value == nullptr)
        return;
    const bool is_bool = column >= 1 && column <= column_count_ &&
                         column_types_[static_cast<size_t>(column - 1)] == kOidBool;
    *value = is_bool ? static_cast<int16_t>(v != 0 ? 1 : 0) : static_cast<int16_t>(v);
}

void DbCursor::m_GetFloat(int32_t column, int32_t* ind, float* value)
{
    double v = 0;
    const int32_t st = get_double(column, &v);
    if (ind != nullptr)
        *ind = st;
    if (st == DBSTATUS_S_OK && value != nullptr)
        *value = static_cast<float>(v);
}

void DbCursor::m_GetDouble(int32_t column, int32_t* ind, double* value)
{
    double v = 0;
    const int32_t st = get_double(column, &v);
    if (ind != nullptr)
        *ind = st;
    if (st == DBSTATUS_S_OK && value != nullptr)
        *value = v;
}

void DbCursor::m_GetString(int32_t column, int32_t* ind, char* value)
{
    Cell c;
    int32_t st = DBSTATUS_S_OK;
    if (!cell(column, &c)) {
        st = c.status;
    } else if (defs_[static_cast<size_t>(column - 1)].zyl_type != VX_STRING_TYPE ||
               value == nullptr) {
        st = DBSTATUS_E_CANTCONVERTVALUE; /* a long or non-string column: read it otherwise */
    } else {
        std::string text;
        const char* bytes = c.value;
        size_t length = static_cast<size_t>(c.length);
        if (c.format == 1 && !pq_text_like(c.type)) {
            /* uuid and the like: their text form */
            if (pq_decode_text(c.type, c.value, c.length, &text)) {
                bytes = text.data();
                length = text.size();
            } else {
                st = DBSTATUS_E_CANTCONVERTVALUE;
            }
        }
        if (st == DBSTATUS_S_OK) {
            const size_t room = static_cast<size_t>(sizes_[static_cast<size_t>(column - 1)] - 1);
            const size_t n = std::min(length, room);
            std::memcpy(value, bytes, n);
            value[n] = '\0';
            try {
                db_tocpg_inplace(ctx_, value);
            } catch (const char*) {
                st = DBSTATUS_E_CANTCONVERTVALUE;
            }
        }
    }
    if (ind != nullptr)
        *ind = st;
}

void DbCursor::m_GetDate(int32_t column, int32_t* ind, DBTIMESTAMP* value)
{
    Cell c;
    int32_t st = DBSTATUS_S_OK;
    DBTIMESTAMP ts{};
    if (!cell(column, &c))
        st = c.status;
    else if (!(c.format == 1
                   ? pq_decode_timestamp(c.type, c.value, c.length, &ts)
                   : decode_text_form(c.type, std::string(c.value, static_cast<size_t>(c.length)),
                                      nullptr, nullptr, &ts)))
        st = DBSTATUS_E_CANTCONVERTVALUE;
    if (ind != nullptr)
        *ind = st;
    if (st == DBSTATUS_S_OK && value != nullptr)
        *value = ts;
}

void DbCursor::m_GetReturnStatus(int32_t* ind, int32_t* value)
{
    if (ind != nullptr)
        *ind = status_ind_;
    if (status_ind_ == DBSTATUS_S_OK && value != nullptr)
        *value = status_value_;
}

int DbCursor::m_GetBlob(int32_t column, int32_t size, int32_t* ind, int32_t* length, void* buffer)
{
    Cell c;
    const bool present = cell(column, &c);
    if (length != nullptr)
        *length = 0;
    int32_t st = c.status;
    if (present) {
        const int32_t type = defs_[static_cast<size_t>(column - 1)].zyl_type;
        if (type != VX_BLOB_TYPE && type != VX_STRING_TYPE)
            st = DBSTATUS_E_CANTCONVERTVALUE;
    }
    if (ind != nullptr)
        *ind = st;
    if (st != DBSTATUS_S_OK || size <= 0)
        return 0;
    if (buffer == nullptr)
        return VX_INVALID_POINTER;
    const size_t i = static_cast<size_t>(column - 1);
    int32_t n = 0;
    if (sizes_[i] < 0) {
        /* an unbounded value: handed out in pieces from the read position */
        int32_t& position = blob_positions_[i];
        n = std::max(0, std::min(size, c.length - position));
        std::memcpy(buffer, c.value + position, static_cast<size_t>(n));
        position += n;
    } else {
        n = std::min(size, c.length);
        std::memcpy(buffer, c.value, static_cast<size_t>(n));
    }
    if (length != nullptr)
        *length = n;
    return 0;
}

int32_t DbCursor::m_GetValueLength(int32_t column) const
{
    Cell c;
    return cell(column, &c) && c.status == DBSTATUS_S_OK ? c.length : -1;
}

const unsigned char* DbCursor::m_LendBlob(int32_t column, int32_t* length) const
{
    *length = 0;
    Cell c;
    if (!cell(column, &c) || c.status != DBSTATUS_S_OK || c.format != 1 ||
        (!changes_.empty() && changes_[static_cast<size_t>(column - 1)].set))
        return nullptr;
    const int32_t type = defs_[static_cast<size_t>(column - 1)].zyl_type;
    if (type != VX_BLOB_TYPE && type != VX_STRING_TYPE)
        return nullptr;
    *length = c.length;
    return reinterpret_cast<const unsigned char*>(c.value);
}

/* ---- DbCursor: rows changed and written back ---- */

int DbCursor::m_SetColumn(int32_t column, int32_t ind, const void* value)
{
    return db_memory_guard([&]() -> int {
        if (!rowset_open_ || next_row_ < 1 || next_row_ > rows_in_batch_ || column < 1 ||
            column > column_count_)
            return VX_INVALID_PARAM_VALUE;
        if (changes_.empty())
            changes_.resize(static_cast<size_t>(column_count_));
        const size_t i = static_cast<size_t>(column - 1);
        Change ch;
        ch.set = true;
        ch.status = ind;
        if (ind != DBSTATUS_S_OK) {
            changes_[i] = ch;
            return 0;
        }
        if (value == nullptr)
            return VX_INVALID_POINTER;
        const Oid type = column_types_[i];
        switch (defs_[i].zyl_type) {
        case VX_STRING_TYPE: {
            const char* s = static_cast<const char*>(value);
            pq_encode_bytes(type, s, strnlen(s, static_cast<size_t>(std::max(defs_[i].size, 0))),
                            &ch.value);
            break;
        }
        case VX_BLOB_TYPE: {
            const auto* b = static_cast<const VX_BLOB_INFO*>(value);
            if (b->blob_length < 0 || (b->blob_length > 0 && b->blob_buffer == nullptr))
                return VX_INVALID_PARAM_VALUE;
            if (sizes_[i] >= 0) {
                pq_encode_bytes(type, b->blob_buffer,
                                static_cast<size_t>(std::min(b->blob_length, sizes_[i])),
                                &ch.value);
                break;
            }
            auto* stream = new (std::nothrow) DbMemStream();
            if (stream == nullptr)
                return VX_OUT_OF_SVMEM;
            ch.blob = StreamRef(stream);
            if (b->blob_length > 0 &&
                stream->Write(b->blob_buffer, static_cast<uint32_t>(b->blob_length), nullptr) !=
                    DbMemStream::kOk)
                return VX_OUT_OF_SVMEM;
            ch.value.format = 1;
            break;
        }
        case VX_SMALLINT_TYPE:
            pq_encode_int(type, *static_cast<const int16_t*>(value), &ch.value);
            break;
        case VX_INTEGER_TYPE:
            pq_encode_int(type, *static_cast<const int32_t*>(value), &ch.value);
            break;
        case VX_FLOAT_TYPE:
            pq_encode_double(type, *static_cast<const float*>(value), &ch.value);
            break;
        case VX_DOUBLE_TYPE:
            pq_encode_double(type, *static_cast<const double*>(value), &ch.value);
            break;
        case VX_DATE_TYPE:
            pq_encode_timestamp(type, *static_cast<const DBTIMESTAMP*>(value), &ch.value);
            break;
        default:
            return VX_ATTR_CONVERSION_ERROR;
        }
        changes_[i] = ch;
        return 0;
    });
}

int DbCursor::send_rows(const std::vector<PendingRow>& rows)
{
    wrote_ = true;
    std::vector<PqSend> cmds;
    for (const PendingRow& row : rows) {
        std::string sql = "UPDATE " + target_table_ + " SET ";
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        std::vector<Oid> types;
        for (size_t k = 0; k < row.columns.size(); ++k) {
            const size_t i = static_cast<size_t>(row.columns[k]);
            const Change& ch = row.values[k];
            sql += (k > 0 ? ", " : "") + target_columns_[static_cast<size_t>(column_attnums_[i])] +
                   " = $" + std::to_string(k + 1);
            types.push_back(0);
            if (ch.status != DBSTATUS_S_OK) {
                values.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(1);
            } else if (ch.blob.p != nullptr) {
                values.push_back(ch.blob.p->GetBuffer() != nullptr ? ch.blob.p->GetBuffer() : "");
                lengths.push_back(ch.blob.p->GetSize());
                formats.push_back(1);
            } else {
                values.push_back(ch.value.bytes.data());
                lengths.push_back(static_cast<int>(ch.value.bytes.size()));
                formats.push_back(ch.value.format);
            }
        }
        sql += " WHERE ctid = $" + std::to_string(row.columns.size() + 1);
        types.push_back(kOidTid);
        values.push_back(row.identity.data());
        lengths.push_back(static_cast<int>(row.identity.size()));
        formats.push_back(1);
        cmds.push_back([sql, types, values, lengths, formats](PGconn* c) {
            return PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), types.data(),
                                     values.data(), lengths.data(), formats.data(), 0);
        });
    }
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    PqOptions opt;
    opt.guard = PqGuard::kNone; /* a row-data path */
    const int code = pq_round_trip(session(), cmds, opt, &results, &rec);
    if (code != 0)
        return fail(code, rec);
    for (const auto& r : results)
        if (rows_of(r.get()) != 1)
            return fail_text("40001", "a row was changed or deleted by another transaction "
                                      "after it was read; it was not written");
    return 0;
}

int DbCursor::m_UpdateRow()
{
    return db_memory_guard([&]() -> int {
        if (!rowset_open_)
            return 0;
        if (!updatable_)
            return fail_text("55000", "the rowset was not opened for changes");
        if (next_row_ < 1 || next_row_ > rows_in_batch_)
            return VX_STREAM_FINISHED;
        PendingRow row;
        row.identity.assign(PQgetvalue(batch_.get(), next_row_ - 1, 0),
                            static_cast<size_t>(PQgetlength(batch_.get(), next_row_ - 1, 0)));
        for (size_t i = 0; i < changes_.size(); ++i) {
            if (!changes_[i].set)
                continue;
            const int32_t attnum = column_attnums_[i];
            if (column_tables_[i] != target_oid_ || attnum <= 0 ||
                static_cast<size_t>(attnum) >= target_columns_.size() ||
                target_columns_[static_cast<size_t>(attnum)].empty())
                return fail_text("55000", "a changed column is not a column of the rowset's "
                                          "table");
            row.columns.push_back(static_cast<int32_t>(i));
            row.values.push_back(changes_[i]);
        }
        if (row.columns.empty())
            return 0;
        if (props_.row_update) {
            pending_.push_back(std::move(row)); /* sent by m_CommitUpdates */
            return 0;
        }
        return send_rows({row});
    });
}

int DbCursor::m_CommitUpdates()
{
    return db_memory_guard([&]() -> int {
        if (!props_.row_update || pending_.empty())
            return 0;
        const int code = send_rows(pending_);
        pending_.clear();
        return code;
    });
}

int db_cursor_set_commit_preserve(DbCursor* cursor)
{
    static const DBPROP kSet[] = {{DBPROP_COMMITPRESERVE, DBPROPOPTIONS_REQUIRED, 1}};
    const DBPROPSET set = {kSet, 1};
    return cursor->m_SetProperties(1, &set);
}

/* ---- raw commands ---- */

int db_open_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command)
{
    *command = new (std::nothrow) DbCursor();
    if (*command == nullptr)
        return VX_OUT_OF_SVMEM;
    const int code = (*command)->m_Open(ctx, stream, DB_CURSOR_DEFAULT_SERVER);
    if (code != 0)
        db_close_cursor(command);
    return code;
}

int db_parse_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command, const char* statement)
{
    if (command == nullptr || *command == nullptr)
        return VX_INVALID_POINTER;
    const int code = (*command)->m_Parse(ctx, stream, statement, DB_CURSOR_DEFAULT_SERVER);
    if (code != 0)
        db_close_cursor(command);
    return code;
}

int db_open_parse_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command,
                         const char* statement)
{
    const int code = db_open_cursor(ctx, stream, command);
    return code != 0 ? code : db_parse_cursor(ctx, stream, command, statement);
}

int db_parse_cursor_with_params(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command,
                                const char* statement, int32_t count, const DB_PARAM_TYPE* types)
{
    if (command == nullptr || *command == nullptr)
        return VX_INVALID_POINTER;
    for (int32_t i = 0; i < count; ++i)
        if (types == nullptr || declared_type_oid(types[i].type) == 0)
            return VX_INVALID_PARAM_VALUE; /* the command is kept */
    const int code = (*command)->m_ParseWithParams(ctx, stream, statement, count, types, 1);
    if (code != 0)
        db_close_cursor(command);
    return code;
}

void db_close_cursor(DbCursor** command)
{
    if (command == nullptr)
        return;
    delete *command;
    *command = nullptr;
}

void db_release_rowset(DbCursor* command)
{
    if (command != nullptr)
        command->m_CloseRowset();
}

int db_session_ints(DB_CONTEXT* ctx, int32_t kind, const char* sql, int32_t value, int32_t* out,
                    int count)
{
    return db_memory_guard([&]() -> int {
        static const DB_PARAM_TYPE kInt[] = {{VX_INTEGER_TYPE, 4}};
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, kind);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, sql, 1, kInt, 1);
        if (rc == 0)
            rc = c.m_SetInt(1, 0, value);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        for (int i = 0; rc == 0 && i < count; ++i) {
            int32_t ind = 0;
            c.m_GetInt(i + 1, &ind, &out[i]);
        }
        c.m_Close();
        return rc;
    });
}
