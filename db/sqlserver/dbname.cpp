/*
 * db/sqlserver/dbname.cpp
 *    Builders, parsers and matchers of database object names.
 *
 * INTERFACE ROUTINES
 *    See dbname.h.
 *
 * NOTES
 *    The reserved words are those PostgreSQL 15 lists as reserved (pg_get_keywords() catcodes
 *    R and T): such a word cannot name a table or column unquoted.
 */
#include "db/sqlserver/dbname.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/zylmisc.h"
#include "db/sqlserver/dbgetid.h" /* DB_check_identifier */
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// Builds the qualified names of system, layer, raster and versioning tables, and takes names given
// by callers apart into upper-cased database, owner, table and column parts. Builders format into
// a caller's buffer of DB_NAME_TEXT_SIZE bytes and mostly fall back to a shorter name when the
// owner cannot be found. The parsers split at the dots, check the parts from the database down,
// and write their results after the checks have passed. Two things are kept on the context: parsed
// names, valid for one current database, and the database and owner of the raster column looked up
// last.
constexpr size_t kOwnerLength = 31;     /* owner and database parts */
// The part limits leave room for the terminator in the output buffers: 31 bytes in char[32], 159
// in char[160]. Changing one means changing the sizes passed to copy_part and the callers' arrays
// as well.
constexpr size_t kColumnLength = 31;
constexpr size_t kTableLength = 159;
constexpr size_t kPostgresNameBytes = kDbPostgresNameBytes;
constexpr size_t kParseLimit = kDbNameParseLimit;

// The format attribute lets the compiler check the arguments against the format, as it does for
// printf.
void write(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The bound is the constant, not the real size of the buffer, so a buffer handed to a builder
    // must hold DB_NAME_TEXT_SIZE bytes. A longer name is cut and the cut is not reported.
    std::vsnprintf(buffer, DB_NAME_TEXT_SIZE, format, args);
    va_end(args);
}

const char* admin_of(const DB_CONTEXT* ctx)
{
    // A null context or one without an admin schema yet gives the default schema "zyl", so the
    // result can be formatted in either case.
    return ctx != nullptr && ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "zyl";
}

/* The instance's database as it must be written: unquoted when PostgreSQL would fold it to
 * itself, else in double quotes. */
std::string instance_database(const DB_CONTEXT* ctx)
{
    const char* name = ctx != nullptr && ctx->current_database[0] != '\0'
                           ? ctx->current_database
                           : "zyl";
    // A name is plain when it passes the identifier check and has no upper-case letter, since
    // PostgreSQL folds unquoted names to lower case. So geo stays geo, while Geo becomes "Geo" in
    // double quotes.
    bool plain = db_check_name(const_cast<DB_CONTEXT*>(ctx), name, kPostgresNameBytes) == 0;
    for (const char* p = name; plain && *p != '\0'; ++p)
        plain = !std::isupper(static_cast<unsigned char>(*p));
    if (plain)
        return name;
    std::string quoted = "\"";
    for (const char* p = name; *p != '\0'; ++p) {
        // A quote inside a quoted identifier is written twice: a"b becomes "a""b".
        if (*p == '"')
            quoted += '"';
        quoted += *p;
    }
    return quoted + "\"";
}

void system_table(DB_CONTEXT* ctx, const char* table, char* buffer)
{
    // Without a context the database is unknown, so the name has two parts, such as
    // zyl.ZYL_layers.
    if (ctx == nullptr) {
        write(buffer, "%s.%s", admin_of(ctx), table);
        return;
    }
    write(buffer, "%s.%s.%s", instance_database(ctx).c_str(), admin_of(ctx), table);
}

bool empty(const char* s)
{
    return s == nullptr || *s == '\0';
}

void registered_table(DB_CONTEXT* ctx, int32_t id, const char* database, const char* owner,
                      char prefix, char* buffer)
{
    REGISTRATION reg;
    // Zeroed so that a database name the callback leaves unset reads as empty and the current
    // database is used below.
    std::memset(&reg, 0, sizeof reg);
    // The registration is looked up first, and its own owner and database win over those passed
    // in. The arguments count when the context is null, no callback is set or the look-up fails.
    const bool found = ctx != nullptr && ctx->callbacks.registration_find_by_id != nullptr &&
                       ctx->callbacks.registration_find_by_id(ctx->callbacks.server_connection, id,
                                                              &reg) == 0;
    if (found) {
        const char* db = reg.database_name[0] != '\0' ? reg.database_name : ctx->current_database;
        write(buffer, "%s.%s.%c%d", db, reg.owner, prefix, id);
    } else if (!empty(owner)) {
        // The database falls back from the argument to the context's current one, then to none.
        // For id 12, prefix 'a' and owner GIS this gives geo.GIS.a12 or GIS.a12.
        const char* db = !empty(database) ? database : (ctx != nullptr ? ctx->current_database : "");
        if (*db != '\0')
            write(buffer, "%s.%s.%c%d", db, owner, prefix, id);
        else
            write(buffer, "%s.%c%d", owner, prefix, id);
    } else {
        // With neither a registration nor an owner the bare name, such as a12, is left to the
        // server's search path.
        write(buffer, "%c%d", prefix, id);
    }
}

void generator_prefix(const char* database, const char* owner, std::string* prefix)
{
    // The prefix carries its trailing dot, so callers append the object name directly: geo.GIS. or
    // GIS. or nothing.
    if (!empty(database))
        *prefix = std::string(database) + "." + (owner != nullptr ? owner : "") + ".";
    else if (!empty(owner))
        *prefix = std::string(owner) + ".";
    else
        prefix->clear();
}

void copy_part(char* out, size_t size, std::string_view part)
{
    db_name_copy_part(out, size, part);
}

/* A part as a terminated string, in the caller's buffer of kParseLimit + 1 bytes (the parsers
 * refuse longer names, so nothing is cut there). */
const char* terminated(std::string_view part, char* buffer)
{
    copy_part(buffer, kParseLimit + 1, part);
    return buffer;
}

/* Checks a produced part; an empty part is refused too. */
int check_part(DB_CONTEXT* ctx, std::string_view part, size_t max_length)
{
    // Tested on the view, before the part is copied into the fixed buffer, so an overlong part is
    // refused by its full length.
    if (part.size() > kPostgresNameBytes)
        return VX_INVALID_IDENTIFIER;
    char buffer[kParseLimit + 1];
    return db_check_name(ctx, terminated(part, buffer), max_length);
}

using Part = DbNamePart;
using SplitName = DbNameSplit;

bool split_parts(std::string_view s, SplitName* out)
{
    return db_name_split_parts(s, out);
}

/* A database part must name the instance's own database; written in quotes, letter for
 * letter. */
int check_database(DB_CONTEXT* ctx, const Part& database, int32_t options)
{
    // This option lifts the comparison with the instance's database; an unquoted part must still
    // be a well-formed name.
    const bool any = (options & DB_NAME_ANY_DATABASE) != 0;
    // The condition groups as (any or equal) ? 0 : error. A quoted part is compared byte for byte
    // and does not go through the identifier check, since quoting permits characters that check
    // may refuse.
    if (database.quoted)
        return any || database.text == ctx->current_database ? 0 : VX_INVALID_DATABASE;
    // An omitted database is accepted here; copy_database later fills in the instance's own.
    if (database.text.empty())
        return 0;
    char buffer[kParseLimit + 1];
    // The view need not end in a zero byte, so it is copied into a terminated buffer for the
    // comparison.
    if (!any && db_name_compare(ctx, terminated(database.text, buffer), ctx->current_database) != 0)
        return VX_INVALID_DATABASE;
    return check_part(ctx, database.text, kOwnerLength);
}

/* Owners, tables and columns are written unquoted: a quoted one is refused. */
int check_plain_part(DB_CONTEXT* ctx, const Part& part, size_t max_length)
{
    // The quote test comes first because the part's text alone no longer shows that it was quoted.
    return part.quoted ? VX_INVALID_IDENTIFIER : check_part(ctx, part.text, max_length);
}

void upper(DB_CONTEXT* ctx, std::string* part)
{
    // The string passes through a fixed buffer of kParseLimit + 1 bytes; its caller has already
    // held the owner to kOwnerLength, far from being cut here.
    char buf[kParseLimit + 1];
    copy_part(buf, sizeof buf, *part);
    db_upper_name(ctx, buf, sizeof buf);
    *part = buf;
}

void copy_upper(DB_CONTEXT* ctx, char* out, size_t size, std::string_view part)
{
    // Upper-cased at full length first and then copied into the smaller output, so the folding
    // works on the whole part.
    char buf[kParseLimit + 1];
    copy_part(buf, sizeof buf, part);
    db_upper_name(ctx, buf, sizeof buf);
    copy_part(out, size, buf);
}

/* The database part as given (a quoted one letter for letter), else the instance's. */
void copy_database(DB_CONTEXT* ctx, char* out, const Part& database)
{
    // A quoted database keeps its letters because check_database compared it letter for letter;
    // folding it would name a different database.
    if (database.quoted)
        copy_part(out, 32, database.text);
    else
        copy_upper(ctx, out, 32, database.text.empty() ? ctx->current_database : database.text);
}

void split_last_dot(const std::string& s, std::string* before, std::string* after, bool* dot)
{
    // For "a.b.c" this gives "a.b" and "c"; without a dot the whole string is in after and before
    // is empty. The flag tells a missing owner from an empty one: ".c" also leaves before empty,
    // but sets it.
    const size_t at = s.rfind('.');
    *dot = at != std::string::npos;
    *before = *dot ? s.substr(0, at) : std::string();
    *after = *dot ? s.substr(at + 1) : s;
}

}  // namespace

int db_check_name(DB_CONTEXT* ctx, const char* name, size_t max_length)
{
    // A dot is refused because the caller passes one part; a name with two would otherwise shift
    // the meaning of the parts it is joined with.
    if (name == nullptr || *name == '\0' || std::strchr(name, '.') != nullptr)
        return VX_INVALID_IDENTIFIER; /* one part, not empty */
    const size_t n = std::strlen(name);
    // Both limits apply and the smaller one decides, so a table part within kTableLength can still
    // be too long for PostgreSQL.
    if (n > max_length || n > kPostgresNameBytes)
        return VX_INVALID_IDENTIFIER;
    return DB_check_identifier(ctx, name);
}

/* ---- system objects ---- */

/* One builder per system table: <database>.<admin schema>.<table>. */
#define DB_SYSTEM_TABLE(builder, table) \
    void builder(DB_CONTEXT* ctx, char* buffer) { system_table(ctx, table, buffer); }

// For database geo and schema zyl the first builder writes geo.zyl.ZYL_layers. The database part
// is quoted when it needs to be, and a null context leaves it out.
DB_SYSTEM_TABLE(db_layers_table_name, "ZYL_layers")
DB_SYSTEM_TABLE(db_geometry_columns_table_name, "ZYL_geometry_columns")
DB_SYSTEM_TABLE(db_spatial_references_table_name, "ZYL_spatial_references")
DB_SYSTEM_TABLE(db_metadata_table_name, "ZYL_metadata")
DB_SYSTEM_TABLE(db_locators_table_name, "ZYL_locators")
DB_SYSTEM_TABLE(db_raster_columns_table_name, "ZYL_raster_columns")
DB_SYSTEM_TABLE(db_table_registry_table_name, "ZYL_table_registry")
DB_SYSTEM_TABLE(db_mvtables_modified_table_name, "ZYL_mvtables_modified")
DB_SYSTEM_TABLE(db_states_table_name, "ZYL_states")
DB_SYSTEM_TABLE(db_state_lineages_table_name, "ZYL_state_lineages")
DB_SYSTEM_TABLE(db_version_table_name, "ZYL_version")
DB_SYSTEM_TABLE(db_versions_table_name, "ZYL_versions")
DB_SYSTEM_TABLE(db_dbtune_table_name, "ZYL_dbtune")
DB_SYSTEM_TABLE(db_object_ids_table_name, "ZYL_object_ids")
DB_SYSTEM_TABLE(db_process_information_table_name, "ZYL_process_information")
DB_SYSTEM_TABLE(db_layer_locks_table_name, "ZYL_layer_locks")
DB_SYSTEM_TABLE(db_state_locks_table_name, "ZYL_state_locks")
DB_SYSTEM_TABLE(db_table_locks_table_name, "ZYL_table_locks")
DB_SYSTEM_TABLE(db_object_locks_table_name, "ZYL_object_locks")
DB_SYSTEM_TABLE(db_tables_modified_table_name, "ZYL_tables_modified")
DB_SYSTEM_TABLE(db_compress_log_table_name, "ZYL_compress_log")
DB_SYSTEM_TABLE(db_old_version_table_name, "version")
DB_SYSTEM_TABLE(db_old_layers_table_name, "layers")
#undef DB_SYSTEM_TABLE

void db_get_primary_oid_procedure_name(DB_CONTEXT* ctx, char* buffer)
{
    // Unlike the table builders, which keep the schema, this one drops to the bare procedure name
    // when there is no context.
    if (ctx == nullptr)
        write(buffer, "ZYL_get_primary_oid");
    else
        system_table(ctx, "ZYL_get_primary_oid", buffer);
}

void db_admin_object_name(DB_CONTEXT* ctx, const char* name, int32_t parts, char* buffer)
{
    // The argument works as a switch, not as a count: 1 asks for the name with the database, and
    // other values, or a null context, give schema and name.
    if (parts == 1 && ctx != nullptr)
        write(buffer, "%s.%s.%s", instance_database(ctx).c_str(), admin_of(ctx), name);
    else
        write(buffer, "%s.%s", admin_of(ctx), name);
}

void db_logfiles_table_name(const char* owner, char* buffer)
{
    write(buffer, "%s.ZYL_logfiles", owner);
}

void db_logfile_data_table_name(const char* owner, char* buffer)
{
    write(buffer, "%s.ZYL_logfile_data", owner);
}

/* ---- layer and raster tables ---- */

void db_layer_feature_table_name(const LAYER* layer, char* buffer, int32_t qualified)
{
    // A null layer yields an empty string, so the buffer is always terminated but may hold no
    // usable name.
    if (layer == nullptr)
        write(buffer, "%s", "");
    else if (qualified)
        write(buffer, "%s.%s.f%d", layer->database_name, layer->owner, layer->layer_id);
    else
        write(buffer, "f%d", layer->layer_id);
}

namespace {

/* <database>.<owner>.<prefix><id> of a cached layer, or the bare <prefix><id> when the layer
 * cannot be read. */
void layer_table(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, char prefix,
                 char* buffer)
{
    LAYER* layer = nullptr;
    // A failed look-up is not reported to the caller, which sees it only as a missing qualifier:
    // f17 in place of geo.GIS.f17.
    if (ctx != nullptr && DB_layer_get_info(ctx, stream, layer_id, &layer) == 0 &&
        layer != nullptr)
        write(buffer, "%s.%s.%c%d", layer->database_name, layer->owner, prefix, layer_id);
    else
        write(buffer, "%c%d", prefix, layer_id);
}

}  // namespace

void db_feature_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, char* buffer)
{
    // The feature table and the spatial index table of a layer differ only in the letter: layer 17
    // has f17 and s17, in the same database and under the same owner.
    layer_table(ctx, stream, layer_id, 'f', buffer);
}

void db_spatial_index_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                                 char* buffer)
{
    layer_table(ctx, stream, layer_id, 's', buffer);
}

void db_layer_business_table_name(const LAYER* layer, char* buffer)
{
    // Reads the layer directly, so the layer must not be null; DB_get_qualify_table_name tests
    // that before it comes here.
    write(buffer, "%s.%s.%s", layer->database_name, layer->owner, layer->table_name);
}

void DB_get_qualify_table_name(const LAYER* layer, char* buffer)
{
    // Returns without touching the buffer, which then keeps its former content.
    if (layer == nullptr || buffer == nullptr)
        return;
    // A table name that contains a dot is taken as already qualified and is copied whole; adding
    // database and owner would qualify it twice.
    if (std::strchr(layer->table_name, '.') != nullptr)
        write(buffer, "%s", layer->table_name);
    else
        db_layer_business_table_name(layer, buffer);
}

void db_rastercolumn_block_table_name(const VX_RASCOLINFO* column, char* buffer)
{
    // Takes database and owner from the given description and so needs no look-up, in contrast to
    // db_raster_block_table_name, which has just the id.
    write(buffer, "%s.%s.ZYL_blk_%d", column->database_name, column->owner,
          column->rastercolumn_id);
}

namespace {

/* <database>.<owner>.<name><n> of a raster column that can be read, else <name><n>. The
 * raster column's database and owner are looked up once per transaction of the main session
 * (the context keeps them; db_forget_raster_names drops them). */
void raster_table(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, const char* name,
                  char* buffer)
{
    // Id 0 marks "nothing noted", so it is excluded here; otherwise a request for raster column 0
    // would match an emptied note and be given stale names.
    if (ctx != nullptr && id != 0 && ctx->raster_names_id == id) {
        write(buffer, "%s.%s.%s%d", ctx->raster_names_database, ctx->raster_names_owner, name,
              id);
        return;
    }
    VX_RASCOLINFO column;
    // Zeroed so that the coordinate reference freed below is null when no look-up was made or it
    // failed before filling the structure.
    std::memset(&column, 0, sizeof column);
    const int code =
        ctx != nullptr ? DB_rastercolumn_get_info_by_id(ctx, stream, id, &column) : -65;
    // Freed on every path at once, because the names are all this function needs from the
    // description.
    QmCoordRefFree(column.coordref);
    // Missing permissions still count as found, since a table's name may be needed by a user who
    // may not read it. Any other failure gives the bare name, such as ZYL_ras_5.
    if (code == 0 || code == VX_NO_PERMISSIONS) { /* the look-up noted the names */
        write(buffer, "%s.%s.%s%d", ctx->raster_names_database, ctx->raster_names_owner, name,
              id);
    } else {
        write(buffer, "%s%d", name, id);
    }
}

}  // namespace

void db_note_raster_names(DB_CONTEXT* ctx, int32_t id, const VX_RASCOLINFO* column)
{
    // Id 0 must not be noted, because db_forget_raster_names uses it to mean that nothing is kept.
    if (ctx == nullptr || column == nullptr || id == 0)
        return;
    // The names are noted complete, with an empty database replaced by the current one, so
    // raster_table can print them without further tests.
    const char* db =
        column->database_name[0] != '\0' ? column->database_name : ctx->current_database;
    // There is room for one raster column: noting another id replaces the names held so far.
    ctx->raster_names_id = id;
    std::snprintf(ctx->raster_names_database, sizeof ctx->raster_names_database, "%s", db);
    std::snprintf(ctx->raster_names_owner, sizeof ctx->raster_names_owner, "%s", column->owner);
}

void db_forget_raster_names(DB_CONTEXT* ctx)
{
    // Resetting the id is enough. The stored strings stay but are not used before a new look-up
    // has noted fresh ones.
    if (ctx != nullptr)
        ctx->raster_names_id = 0;
}

void db_raster_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    // The four builders for a raster column share one look-up: after the name ZYL_ras_5 has been
    // built, those of ZYL_bnd_5, ZYL_aux_5 and ZYL_blk_5 come from the noted database and owner.
    raster_table(ctx, stream, id, "ZYL_ras_", buffer);
}

void db_rasterband_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    raster_table(ctx, stream, id, "ZYL_bnd_", buffer);
}

void db_raster_aux_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    raster_table(ctx, stream, id, "ZYL_aux_", buffer);
}

void db_raster_block_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t id, char* buffer)
{
    raster_table(ctx, stream, id, "ZYL_blk_", buffer);
}

/* ---- registered tables and id generators ---- */

void db_adds_table_name(DB_CONTEXT* ctx, int32_t id, const char* database, const char* owner,
                        char* buffer)
{
    // Adds, deletes and equivalence tables of a registration differ in the letter only:
    // registration 12 has a12, d12 and e12. The database and owner passed are a fallback for when
    // the registration cannot be looked up.
    registered_table(ctx, id, database, owner, 'a', buffer);
}

void db_deletes_table_name(DB_CONTEXT* ctx, int32_t id, const char* database, const char* owner,
                           char* buffer)
{
    registered_table(ctx, id, database, owner, 'd', buffer);
}

void db_equivalence_table_name(DB_CONTEXT* ctx, int32_t id, const char* database,
                               const char* owner, char* buffer)
{
    registered_table(ctx, id, database, owner, 'e', buffer);
}

void db_versioned_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbVersionedTables* out)
{
    // One buffer serves three names in turn, so each is stored in the result before the next
    // builder overwrites it.
    char name[DB_NAME_TEXT_SIZE];
    // The business name is made without a database, as GIS.ROADS, while the adds and deletes names
    // carry the database when one is known.
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    out->business = name;
    db_adds_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    out->adds = name;
    db_deletes_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    out->deletes = name;
}

int db_checked_versioned_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                DbVersionedTables* out)
{
    // The check comes before any name is built. On a failure the result is not written, and the
    // code of the check is returned as it is.
    const int rc = db_registration_check_names(ctx, reg);
    if (rc == 0)
        db_versioned_tables(ctx, reg, out);
    return rc;
}

void db_adds_index_name(const char* index, char* buffer)
{
    if (empty(index))
        write(buffer, "%s", "");
    else
        write(buffer, "%.28s_a", index);
}

void db_rowid_unique_index_name(int32_t id, const char* owner, char* buffer)
{
    // For registration 12 of owner GIS this is GIS.R12_ZYL_ROWID_UK, and without an owner
    // R12_ZYL_ROWID_UK.
    if (!empty(owner))
        write(buffer, "%s.R%d_ZYL_ROWID_UK", owner, id);
    else
        write(buffer, "R%d_ZYL_ROWID_UK", id);
}

void db_imv_trigger_name(int32_t id, int32_t kind, char* buffer)
{
    static const char* const kKinds[] = {"insert", "delete", "update"};
    // Kinds 0, 1 and 2 are insert, delete and update, so id 12 with kind 1 gives v12_delete.
    // Another kind writes nothing, and the buffer keeps what it held.
    if (kind >= 0 && kind <= 2)
        write(buffer, "v%d_%s", id, kKinds[kind]);
}

void db_get_ids_procedure_name(const char* database, const char* owner, int32_t id, char* buffer)
{
    std::string prefix;
    generator_prefix(database, owner, &prefix);
    // With database geo, owner GIS and id 5 the name is geo.GIS.i5_get_ids; the companion
    // procedure that takes ids back ends in _return_ids.
    write(buffer, "%si%d_get_ids", prefix.c_str(), id);
}

void db_return_ids_procedure_name(const char* database, const char* owner, int32_t id,
                                  char* buffer)
{
    std::string prefix;
    generator_prefix(database, owner, &prefix);
    write(buffer, "%si%d_return_ids", prefix.c_str(), id);
}

void db_id_generator_table_name(int32_t id, const char* database, const char* owner, char* buffer)
{
    // The database is used only together with an owner. Without an owner the name is the bare i5,
    // whatever database was given.
    if (!empty(database) && !empty(owner))
        write(buffer, "%s.%s.i%d", database, owner, id);
    else if (!empty(owner))
        write(buffer, "%s.i%d", owner, id);
    else
        write(buffer, "i%d", id);
}

/* ---- joiners ---- */

void db_three_part_name(const char* database, const char* owner, const char* table, char* buffer)
{
    // Joins the three parts as they are, so none may be null and an empty one would leave a bare
    // dot; DB_table_make_name is the variant that drops an empty database.
    write(buffer, "%s.%s.%s", database, owner, table);
}

void DB_table_make_name(const char* database, const char* owner, const char* table, char* buffer)
{
    // On a null argument nothing is written, not even a terminator, so the buffer must not be read
    // unless owner and table were given.
    if (buffer == nullptr || owner == nullptr || table == nullptr)
        return;
    if (!empty(database))
        write(buffer, "%s.%s.%s", database, owner, table);
    else
        write(buffer, "%s.%s", owner, table);
}

/* ---- parsers ---- */

int db_table_parse_name_with_default(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                     char* database, char* owner, char* table)
{
    // Options 0 is the strict form: a database part must be the instance's own, and an owner must
    // come from the name or from the default.
    return db_table_parse_name_with_options(ctx, name, default_owner, 0, database, owner, table);
}

namespace {

int parse_table_name(DB_CONTEXT* ctx, const char* name, const char* default_owner, int32_t options,
                     char* database, char* owner, char* table)
{
    // The outputs are emptied before the first test, and filled only after the last, so a failed
    // parse leaves empty strings and not half a name.
    copy_part(database, 32, "");
    copy_part(owner, 32, "");
    copy_part(table, 160, "");
    if (ctx == nullptr || name == nullptr || owner == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    const std::string_view text(name);
    // This bound is what lets the fixed buffers of the helpers hold any part without cutting it.
    if (text.size() > kParseLimit)
        return VX_INVALID_IDENTIFIER;
    SplitName split;
    if (!split_parts(text, &split))
        return VX_INVALID_IDENTIFIER;
    // Too many parts is reported as a database error rather than as a bad identifier, so callers
    // can tell the two apart.
    if (split.count > 3)
        return VX_INVALID_DATABASE; /* the leading parts name no database of the instance */
    const size_t n = split.count;
    const Part* p = split.parts;
    // Parts are taken from the end, since the leading ones are optional: in geo.gis.roads p[2] is
    // the table, p[1] the owner, p[0] the database; for roads alone the owner comes from the
    // default. The parts are views into the caller's strings and are copied out before returning.
    const Part t = p[n - 1];
    const Part o = n >= 2 ? p[n - 2] : Part{default_owner != nullptr ? default_owner : "", false};
    const Part d = n == 3 ? p[0] : Part{};
    // Holds for a one-part name with no default owner. Such a name is then accepted with an empty
    // owner, which check_plain_part would refuse.
    const bool any_owner = (options & DB_NAME_ANY_OWNER) != 0 && o.text.empty() && n == 1;
    // The order of the checks fixes which error is returned when several parts are bad: database
    // first, then owner, then table.
    int code = check_database(ctx, d, options);
    if (code == 0 && !any_owner)
        code = check_plain_part(ctx, o, kOwnerLength);
    if (code == 0)
        code = check_plain_part(ctx, t, kTableLength);
    if (code != 0)
        return code;
    copy_upper(ctx, owner, 32, o.text);
    copy_upper(ctx, table, 160, t.text);
    // With no database part the output is the instance's database in upper case, so a successful
    // parse gives the database even when the name did not.
    copy_database(ctx, database, d);
    return 0;
}

int parse_column_name(DB_CONTEXT* ctx, const char* name, const char* default_owner, int32_t options,
                      char* database, char* owner, char* table, char* column)
{
    // As in the table parser, the outputs stay empty unless the whole name is accepted.
    copy_part(database, 32, "");
    copy_part(owner, 32, "");
    copy_part(table, 160, "");
    copy_part(column, 32, "");
    if (ctx == nullptr || name == nullptr || owner == nullptr || table == nullptr ||
        column == nullptr)
        return VX_INVALID_POINTER;
    const std::string_view text(name);
    if (text.size() > kParseLimit)
        return VX_INVALID_IDENTIFIER;
    SplitName split;
    if (!split_parts(text, &split))
        return VX_INVALID_IDENTIFIER;
    if (split.count > kDbNameMaxParts)
        return VX_INVALID_DATABASE;
    const size_t n = split.count;
    const Part* p = split.parts;
    // Counted from the end again: geo.gis.roads.shape has column, table, owner and database;
    // roads.shape has column and table and takes the default owner.
    Part c = p[n - 1];
    Part t = n >= 2 ? p[n - 2] : Part{};
    // The default owner is applied only when a table is named. A bare column keeps both table and
    // owner empty, and db_column_name_matches recognises it by the empty table.
    Part o = n >= 3 ? p[n - 3]
                    : Part{n == 2 && default_owner != nullptr ? default_owner : "", false};
    const Part d = n == 4 ? p[0] : Part{};
    /* Names PostgreSQL would cut are refused; shorter ones are cut to the parts' widths. */
    for (const Part* part : {&d, static_cast<const Part*>(&o), static_cast<const Part*>(&t),
                             static_cast<const Part*>(&c)})
        if (part->text.size() > kPostgresNameBytes)
            return VX_INVALID_IDENTIFIER;
    // Differs from the table parser, which refuses such parts: a column longer than 31 bytes but
    // within PostgreSQL's limit is cut to 31 and goes on. The database part is not cut, so an
    // unquoted one over 31 bytes fails its check.
    c.text = c.text.substr(0, kColumnLength);
    t.text = t.text.substr(0, kTableLength);
    o.text = o.text.substr(0, kOwnerLength);
    // The star is accepted only unquoted and only under the option. It skips the identifier check,
    // which is made for names.
    const bool star = (options & DB_NAME_STAR_COLUMN) != 0 && !c.quoted && c.text == "*";
    int code = check_database(ctx, d, options);
    if (code == 0 && !star)
        code = check_plain_part(ctx, c, kColumnLength);
    // Table and owner are checked only when the name has a table. For a bare column both are
    // empty, and an empty part would be refused.
    if (code == 0 && n >= 2)
        code = check_plain_part(ctx, t, kTableLength);
    if (code == 0 && n >= 2)
        code = check_plain_part(ctx, o, kOwnerLength);
    if (code != 0)
        return code;
    copy_upper(ctx, column, 32, c.text);
    copy_upper(ctx, table, 160, t.text);
    copy_upper(ctx, owner, 32, o.text);
    // Filled in for a bare column too: shape gives an empty table and owner but the instance's
    // database.
    copy_database(ctx, database, d);
    return 0;
}

/* The parse of a name through the context's memo: a name parsed before under the same
 * current database takes the parts found then. kind tells the parser (table 't', column
 * 'c'). Null when the name cannot be kept. */
const DbParsedName* memo_parse(DB_CONTEXT* ctx, char kind, const char* name,
                               const char* default_owner, int32_t options)
{
    // Null tells the caller to parse directly, which also covers the lever that turns the memo
    // off.
    if (ctx == nullptr || name == nullptr || VXS_lever_off("name_cache") != 0)
        return nullptr;
    const size_t length = std::strlen(name);
    const char* owner = default_owner != nullptr ? default_owner : "";
    if (length > kParseLimit || std::strlen(owner) > kParseLimit)
        return nullptr;
    DbNameMemo& memo = ctx->parsed_names;
    // Results contain the current database and were checked against it, so a change of database
    // makes all of them stale at once.
    if (memo.database != ctx->current_database) {
        memo.names.clear();
        memo.database = ctx->current_database;
    }
    std::string key;
    key.reserve(length + std::strlen(owner) + 8);
    key.push_back(kind);
    // The sign keeps a null default owner apart from an empty one in the key.
    key.push_back(default_owner != nullptr ? '+' : '-');
    // Options belong in the key because they change the outcome for the same name. Zero bytes
    // separate the fields and cannot occur inside a C string, so owner "ab" with name "c" and
    // owner "a" with name "bc" get different keys.
    key.append(std::to_string(options)).append(1, '\0').append(owner).append(1, '\0').append(name);
    // Failed parses are kept as well: the entry holds their code, so a refused name is refused
    // again without another parse. The pointer stays good until the memo is next cleared, so
    // callers copy from it at once.
    if (const auto found = memo.names.find(key); found != memo.names.end())
        return &found->second;
    DbParsedName parsed;
    parsed.code = kind == 't'
                      ? parse_table_name(ctx, name, default_owner, options, parsed.database,
                                         parsed.owner, parsed.table)
                      : parse_column_name(ctx, name, default_owner, options, parsed.database,
                                          parsed.owner, parsed.table, parsed.column);
    /* the parse may have read the current database: the memo is under the one it used */
    if (memo.database != ctx->current_database) {
        memo.names.clear();
        memo.database = ctx->current_database;
    }
    // A full memo is emptied as a whole, which bounds its size without tracking use. It has to
    // happen before the insertion, because clearing afterwards would destroy the entry being
    // returned.
    if (memo.names.size() >= kDbNameMemoNames)
        memo.names.clear();
    return &memo.names.emplace(std::move(key), parsed).first->second;
}

void copy_parsed(const DbParsedName& p, char* database, char* owner, char* table, char* column)
{
    // Copied for failed parses too, where the kept parts are empty, so the caller's buffers end up
    // as after a direct parse.
    copy_part(database, 32, p.database);
    copy_part(owner, 32, p.owner);
    copy_part(table, 160, p.table);
    copy_part(column, 32, p.column);
}

} // namespace

int db_table_parse_name_with_options(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                     int32_t options, char* database, char* owner, char* table)
{
    // Null outputs go straight to the parser, which reports VX_INVALID_POINTER. Through the memo
    // the parse would use the entry's own buffers, and the missing output would go unnoticed.
    if (owner == nullptr || table == nullptr)
        return parse_table_name(ctx, name, default_owner, options, database, owner, table);
    const DbParsedName* p = memo_parse(ctx, 't', name, default_owner, options);
    if (p == nullptr)
        return parse_table_name(ctx, name, default_owner, options, database, owner, table);
    // Copied before anything else can parse a name and clear the memo. The null stands for the
    // column, which a table name does not have.
    copy_parsed(*p, database, owner, table, nullptr);
    return p->code;
}

int db_column_parse_name_with_options(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                      int32_t options, char* database, char* owner, char* table,
                                      char* column)
{
    // The column is a required output here as well, so it joins the test that keeps null outputs
    // away from the memo.
    if (owner == nullptr || table == nullptr || column == nullptr)
        return parse_column_name(ctx, name, default_owner, options, database, owner, table, column);
    const DbParsedName* p = memo_parse(ctx, 'c', name, default_owner, options);
    if (p == nullptr)
        return parse_column_name(ctx, name, default_owner, options, database, owner, table, column);
    copy_parsed(*p, database, owner, table, column);
    return p->code;
}

int db_column_parse_name_with_default(DB_CONTEXT* ctx, const char* name,
                                      const char* default_owner, char* database, char* owner,
                                      char* table, char* column)
{
    // With options 0 a star is refused and a database part must be the instance's own.
    return db_column_parse_name_with_options(ctx, name, default_owner, 0, database, owner, table,
                                             column);
}

int db_split_table_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                        DB_SPLIT_NAME* out)
{
    *out = DB_SPLIT_NAME{};
    // Splits without tying the name to this instance: other.gis.roads is accepted, and roads with
    // no default owner succeeds with an empty owner.
    return db_table_parse_name_with_options(ctx, name, default_owner,
                                            DB_NAME_ANY_DATABASE | DB_NAME_ANY_OWNER,
                                            out->database, out->owner, out->table);
}

int db_split_column_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                         DB_SPLIT_NAME* out)
{
    *out = DB_SPLIT_NAME{};
    // Accepts a star column and any database, but does not lift the owner rule: roads.shape
    // without a default owner is refused, while shape alone is accepted.
    return db_column_parse_name_with_options(ctx, name, default_owner,
                                             DB_NAME_STAR_COLUMN | DB_NAME_ANY_DATABASE,
                                             out->database, out->owner, out->table, out->column);
}

bool db_table_name_equal(const char* owner1, const char* table1, const char* database1,
                         const char* owner2, const char* table2, const char* database2)
{
    // Owners and tables are compared without regard to case and must not be null; the databases
    // may be.
    if (strcasecmp(owner1, owner2) != 0 || strcasecmp(table1, table2) != 0)
        return false;
    const bool has1 = !empty(database1);
    const bool has2 = !empty(database2);
    // A name with a database never equals one without, even when owner and table agree. Two names
    // without a database are equal, whether it is null or empty.
    if (has1 != has2)
        return false;
    return !has1 || strcasecmp(database1, database2) == 0;
}

int DB_table_parse_name(DB_CONTEXT* ctx, const char* name, char* database, char* owner,
                        char* table)
{
    return db_guard([&]() -> int {
        char user[33] = "";
        // Without a context there is no user to ask for; the empty default does no harm, because
        // the parser refuses the null context itself.
        if (ctx != nullptr)
            DB_instance_get_current_user(ctx, user);
        return db_table_parse_name_with_default(ctx, name, user, database, owner, table);
    });
}

int DB_column_parse_name(DB_CONTEXT* ctx, const char* name, char* database, char* owner,
                         char* table, char* column)
{
    return db_guard([&]() -> int {
        char user[33] = "";
        if (ctx != nullptr)
            DB_instance_get_current_user(ctx, user);
        char checked[32];
        /* the database part is checked, but not handed out */
        const int code =
            db_column_parse_name_with_default(ctx, name, user, checked, owner, table, column);
        // The output is emptied after the parse, on success and failure alike, so a caller reads
        // an empty database even for a fully qualified column.
        copy_part(database, 32, "");
        return code;
    });
}

int DB_version_parse_name(DB_CONTEXT* ctx, const char* version, char* owner, char* name)
{
    return db_guard([&]() -> int {
        copy_part(owner, 32, "");
        copy_part(name, 64, "");
        if (ctx == nullptr || version == nullptr || owner == nullptr || name == nullptr)
            return VX_INVALID_POINTER;
        std::string o, n;
        bool dot = false;
        // Split at the last dot, so gis.v1 is version v1 of gis. In a.b.c the owner would be a.b,
        // which the check below refuses for its dot.
        split_last_dot(version, &o, &n, &dot);
        if (!dot) {
            char user[33] = "";
            DB_instance_get_current_user(ctx, user);
            // The current user becomes the owner and is checked and folded like one written in the
            // name.
            o = user;
        }
        if (check_part(ctx, o, kOwnerLength) != 0)
            return VX_INVALID_IDENTIFIER;
        if (n.size() > 63)
            return VX_INVALID_PARAM_VALUE; /* a version name is a value: at most 63 bytes */
        // Only the owner is folded to upper case. The version name is stored data, not an
        // identifier, and keeps its letters.
        upper(ctx, &o);
        copy_part(owner, 32, o);
        copy_part(name, 64, n);
        return 0;
    });
}

/* ---- matchers ---- */

int db_table_name_matches(DB_CONTEXT* ctx, const char* name, const char* database,
                          const char* owner, const char* table)
{
    char d[32], o[32], t[160], user[33] = "";
    DB_instance_get_current_user(ctx, user);
    // A name that cannot be parsed counts as no match, so the caller cannot tell a bad name from a
    // different table. Omitted parts are filled in before the comparison: roads matches only a
    // ROADS table owned by the current user in the current database.
    if (db_table_parse_name_with_default(ctx, name, user, d, o, t) != 0 || database == nullptr ||
        owner == nullptr || table == nullptr)
        return 0;
    return db_name_compare(ctx, d, database) == 0 && db_name_compare(ctx, o, owner) == 0 &&
                   db_name_compare(ctx, t, table) == 0
               ? 1
               : 0;
}

int db_column_name_matches(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                           const char* database, const char* owner, const char* table,
                           const char* column)
{
    char d[32], o[32], t[160], c[32];
    // The column is compared first because it must agree in all cases; the remaining tests depend
    // on how much of the name was written.
    if (db_column_parse_name_with_default(ctx, name, default_owner, d, o, t, c) != 0 ||
        column == nullptr || db_name_compare(ctx, c, column) != 0)
        return 0;
    if (t[0] == '\0')
        return 1; /* a bare column */
    // Reached only when the name gave a table. For a bare column the owner and table arguments may
    // therefore be null.
    if (table == nullptr || owner == nullptr || db_name_compare(ctx, t, table) != 0 ||
        db_name_compare(ctx, o, owner) != 0)
        return 0;
    // An unknown database on either side does not prevent a match; owner, table and column have
    // already agreed.
    if (d[0] == '\0' || empty(database))
        return 1;
    return db_name_compare(ctx, d, database) == 0 ? 1 : 0;
}
