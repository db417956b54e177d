/*
 * tools/zyladm.cpp
 *    The object-model tables of an instance: their definitions, creation with grants,
 *    constraints and row-id registrations, the upgrades of older model releases, the row-id
 *    allocation fix, the re-creation of the unique constraints, the owner change and the repair
 *    of the id objects.
 *
 * INTERFACE ROUTINES
 *    setup_build_schema, adm_schema_admin, adm_exec_sql, setup_fix_qrb_id_objects
 *
 * NOTES
 *    The tables are made under the connected user and then moved to the admin schema "zyl":
 *    ALTER TABLE ... SET SCHEMA for the 26 tables and the id tables, ALTER FUNCTION ... SET
 *    SCHEMA for their id procedures. The whole owner change is one transaction: on an upgrade
 *    the tables hold the applications' rows, so a failed move rolls every move back and deletes
 *    nothing; the next run moves them again.
 *
 *    Only fixed names and names that DB_check_identifier passed reach statement text. Grants
 *    go to the instance role, as every grant of the system does.
 */
#include "tools/zyladm.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/shared.h"

namespace {

// create_table_if_missing returns this code when the table is already there. schema_create and
// upgrade_100_to_110 count it as success, so a repeated run goes past the tables of an earlier
// one.
constexpr int kTableExists = -62;
constexpr int kTableMissing = -37;
constexpr int kNotRegistered = -220;
// read_release reports this code itself, so schema_upgrade returns it without printing it a second
// time.
constexpr int kNoRow = -4;
constexpr int kGrantMask = 30;
// OR-ed into the registry's object_flags by fix_rowid_allocation. It reaches the statement text in
// decimal, as 4096.
constexpr int32_t kAllocationSingleFlag = 0x1000;
constexpr const char* kAdmin = "zyl";
constexpr const char* kKeyword = "DATA_DICTIONARY";

// Set by adm_schema_admin at the start of each call and read by log_line alone. While it is null,
// log output is dropped, so helpers may log without checking it.
FILE* g_log = nullptr;

// The attribute lets the compiler check each call's arguments against its format string. It needs
// a declaration of its own, ahead of the definition.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...)
{
    if (g_log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_log, format, args);
    va_end(args);
    // Flushed after each message, so the log shows which step was under way if a long statement
    // hangs or the process ends.
    std::fflush(g_log);
}

/* ---- the model ---- */

struct Column {
    // Describes one column as create_table_if_missing hands it to VX_table_create. size is given
    // for strings and left 0 elsewhere; for doubles it is replaced there.
    const char* name;
    int32_t type;
    int32_t size;
    bool nulls;
    // True only for columns built by id_col. The owning table must name the same column in
    // row_id_column, since registration goes by that name and not by this flag.
    bool row_id;
};

struct Constraint {
    // Chooses between the primary key call and the unique call in create_constraint.
    bool primary;
    // recreate_unique_constraints finds a constraint by an exact, case-sensitive match on this
    // name, so it must agree with the entry in kRecreatedConstraints.
    const char* name;
    std::vector<const char*> columns;
};

struct ModelTable {
    const char* name;
    std::vector<Column> columns;
    std::vector<Constraint> constraints;
    // Also decides whether the table has id objects: the owner change and drop_id_objects look for
    // an "i<registration id>" table and its two functions only where this is set.
    const char* row_id_column; /* null: none */
};

// Short names that keep the rows of the model table below narrow. D is also compared in
// create_table_if_missing to pick the size and scale of doubles.
constexpr int32_t I = VX_INTEGER_TYPE, S = VX_STRING_TYPE, B = VX_BLOB_TYPE, D = VX_DOUBLE_TYPE;

// A column that refuses nulls unless told otherwise; null_col is the same with nulls allowed.
Column col(const char* name, int32_t type, int32_t size = 0, bool nulls = false)
{
    return {name, type, size, nulls, false};
}
// An integer key that refuses nulls and whose values the system hands out, because row_id becomes
// the ZYL row-id type when the table is created.
Column id_col(const char* name)
{
    return {name, I, 0, false, true};
}
Column null_col(const char* name, int32_t type, int32_t size = 0)
{
    return {name, type, size, true, false};
}

// Single source for creation, constraint renewal, the owner change and the dropping of id objects.
// A table added here takes part in a fresh creation, but an existing schema gets it only if an
// upgrade step creates it, as upgrade_100_to_110 does for QRB_Extensions.
const std::vector<ModelTable>& model_tables()
{
    // Built on the first call and kept until the process ends, so the pointers find_model_table
    // returns into it stay valid.
    static const std::vector<ModelTable> kTables = {
        {"QRB_Release", {col("Major", I), col("Minor", I), col("Bugfix", I)},
         {{false, "QRB_RELEASE_UC", {"Major", "Minor", "Bugfix"}}}, nullptr},
        {"QRB_FeatureDataset",
         {id_col("ID"), col("DatabaseName", S, 32), col("Owner", S, 32), col("Name", S, 160),
          col("SRID", I)},
         {{true, "QRB_FD_PKC", {"ID"}}, {false, "QRB_FD_UC", {"DatabaseName", "Owner", "Name"}}},
         "ID"},
        {"QRB_ObjectClasses",
         {id_col("ID"), col("DatabaseName", S, 32), col("Owner", S, 32), col("Name", S, 160),
          null_col("AliasName", S, 160), null_col("ModelName", S, 160), col("CLSID", S, 38),
          null_col("EXTCLSID", S, 38), null_col("EXTPROPS", B), null_col("SubtypeField", S, 32),
          null_col("DatasetID", I)},
         {{true, "QRB_OC_PKC", {"ID"}}, {false, "QRB_OC_UC", {"DatabaseName", "Owner", "Name"}}},
         "ID"},
        {"QRB_FeatureClasses",
         {col("ObjectClassID", I), col("FeatureType", I), col("GeometryType", I),
          col("ShapeField", S, 32), null_col("GeomNetworkID", I), null_col("GraphID", I)},
         {{false, "QRB_FC_UC", {"ObjectClassID"}}}, nullptr},
        {"QRB_RelClasses",
         {id_col("ID"), col("DatabaseName", S, 32), col("Owner", S, 32), col("Name", S, 160),
          col("OriginClassID", I), col("DestClassID", I), null_col("ForwardLabel", S, 255),
          null_col("BackwardLabel", S, 255), col("Cardinality", I), col("Notification", I),
          col("IsComposite", I), col("IsAttributed", I), col("OriginPrimaryKey", S, 32),
          col("DestPrimaryKey", S, 32), col("OriginForeignKey", S, 32),
          col("DestForeignKey", S, 32), null_col("DatasetID", I)},
         {{true, "QRB_RC_PKC", {"ID"}}, {false, "QRB_RC_UC", {"DatabaseName", "Owner", "Name"}}},
         "ID"},
        {"QRB_Subtypes",
         {id_col("ID"), col("ClassID", I), col("SubtypeCode", I), col("SubtypeName", S, 160)},
         {{true, "QRB_ST_PKC", {"ID"}}}, "ID"},
        {"QRB_ValidRules",
         {id_col("ID"), col("RuleType", I), col("ClassID", I), col("RuleCategory", I),
          null_col("HelpString", S, 160)},
         {{true, "QRB_VR_PKC", {"ID"}}}, "ID"},
        {"QRB_AttrRules",
         {col("RuleID", I), col("Subtype", I), col("FieldName", S, 32), col("DomainName", S, 160)},
         {{true, "QRB_AR_PKC", {"RuleID"}}}, nullptr},
        {"QRB_SpatialRules",
         {col("RuleID", I), col("Subtype", I), col("SpatialRel", I), col("Distance", D),
          col("RefClassID", I), col("RefSubtype", I)},
         {{true, "QRB_SR_PKC", {"RuleID"}}}, nullptr},
        {"QRB_RelRules",
         {col("RuleID", I), col("OriginSubtype", I), col("OriginMinCard", I),
          col("OriginMaxCard", I), col("DestSubtype", I), col("DestMinCard", I),
          col("DestMaxCard", I)},
         {{true, "QRB_RR_PKC", {"RuleID"}}}, nullptr},
        {"QRB_EdgeConnRules",
         {col("RuleID", I), col("FromClassID", I), col("FromSubtype", I), col("ToClassID", I),
          col("ToSubtype", I), col("Junctions", B)},
         {{true, "QRB_ECR_PKC", {"RuleID"}}}, nullptr},
        {"QRB_JnConnRules",
         {col("RuleID", I), col("EdgeClassID", I), col("EdgeSubtype", I), col("EdgeMinCard", I),
          col("EdgeMaxCard", I), col("JunctionClassID", I), col("JunctionSubtype", I),
          col("JunctionMinCard", I), col("JunctionMaxCard", I), null_col("IsDefault", I)},
         {{true, "QRB_JCR_PKC", {"RuleID"}}}, nullptr},
        {"QRB_Domains",
         {id_col("ID"), col("Owner", S, 32), col("DomainName", S, 160),
          null_col("Description", S, 160), col("DomainType", I), col("FieldType", I),
          col("MergePolicy", I), col("SplitPolicy", I)},
         {{true, "QRB_DOM_PKC", {"ID"}}, {false, "QRB_DOM_UC", {"DomainName"}}}, "ID"},
        {"QRB_RangeDomains", {col("DomainID", I), col("MinValue", D), col("MaxValue", D)},
         {{true, "QRB_RDOM_PKC", {"DomainID"}}}, nullptr},
        {"QRB_CodedDomains", {col("DomainID", I), col("CodedValues", B)},
         {{true, "QRB_CVDOM_PKC", {"DomainID"}}}, nullptr},
        {"QRB_StringDomains", {col("DomainID", I), col("Format", S, 32)},
         {{true, "QRB_SDOM_PKC", {"DomainID"}}}, nullptr},
        {"QRB_DefaultValues",
         {col("ClassID", I), col("FieldName", S, 32), col("Subtype", I),
          null_col("DefaultString", S, 160), null_col("DefaultNumber", D)},
         {}, nullptr},
        {"QRB_AnnoSymbols", {id_col("ID"), null_col("Symbol", B)}, {{true, "QRB_AS_PKC", {"ID"}}},
         "ID"},
        {"QRB_GeomNetworks",
         {id_col("ID"), col("DatabaseName", S, 32), col("Owner", S, 32), col("Name", S, 160),
          col("NetworkType", I), col("DatasetID", I)},
         {{true, "QRB_GN_PKC", {"ID"}}, {false, "QRB_GN_UC", {"DatabaseName", "Owner", "Name"}}},
         "ID"},
        {"QRB_Networks",
         {id_col("ID"), col("DatabaseName", S, 32), col("Owner", S, 32), col("Name", S, 160),
          col("NetworkType", I), col("IndexType", I), col("Normalized", I)},
         {{true, "QRB_NET_PKC", {"ID"}},
          {false, "QRB_NET_UC", {"DatabaseName", "Owner", "Name"}}},
         "ID"},
        {"QRB_NetClasses",
         {col("ClassID", I), col("NetworkID", I), null_col("EnabledField", S, 32),
          null_col("AncillaryRole", I), null_col("AncillaryField", S, 32)},
         {{true, "QRB_NCLS_PKC", {"ClassID"}}}, nullptr},
        {"QRB_NetWeights",
         {id_col("OID"), col("NetworkID", I), col("Name", S, 160), col("WeightID", I),
          col("WeightType", I), null_col("BitGateSize", I)},
         {{true, "QRB_NW_PKC", {"OID"}}, {false, "QRB_NW_UC", {"NetworkID", "WeightID"}}}, "OID"},
        {"QRB_NetWeightAsocs",
         {col("NetworkID", I), col("WeightID", I), col("TableName", S, 160),
          col("FieldName", S, 32)},
         {{false, "QRB_NWA_UC", {"NetworkID", "WeightID", "TableName"}}}, nullptr},
        {"QRB_UserMetadata",
         {id_col("ID"), col("DatabaseName", S, 32), col("Owner", S, 32), col("Name", S, 160),
          col("DatasetType", I), col("Xml", B)},
         {{true, "QRB_UM_PKC", {"ID"}},
          {false, "QRB_UM_UC", {"DatabaseName", "Owner", "Name", "DatasetType"}}},
         "ID"},
        {"QRB_FieldInfo",
         {col("ClassID", I), col("FieldName", S, 160), null_col("AliasName", S, 160),
          null_col("ModelName", S, 160), null_col("DefaultDomainName", S, 160),
          null_col("DefaultValueString", S, 160), null_col("DefaultValueNumber", D),
          col("IsRequired", I), col("IsSubtypeFixed", I), col("IsEditable", I)},
         {}, nullptr},
        {"QRB_Extensions", {id_col("ID"), col("Name", S, 160), col("CLSID", S, 38)},
         {{true, "QRB_EX_PKC", {"ID"}}, {false, "QRB_EX_UC1", {"Name"}},
          {false, "QRB_EX_UC2", {"CLSID"}}},
         "ID"},
    };
    return kTables;
}

// Looks a table up without regard to case. The callers here dereference the result at once, so the
// names they pass must be in the model; an unknown name gives null.
const ModelTable* find_model_table(const char* name)
{
    for (const ModelTable& t : model_tables())
        if (strcasecmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

/* The eight unique constraints made again by every upgrade, in order. */
const char* const kRecreatedConstraints[][2] = {
    {"QRB_FeatureDataset", "QRB_FD_UC"}, {"QRB_ObjectClasses", "QRB_OC_UC"},
    {"QRB_RelClasses", "QRB_RC_UC"},     {"QRB_GeomNetworks", "QRB_GN_UC"},
    {"QRB_Networks", "QRB_NET_UC"},      {"QRB_UserMetadata", "QRB_UM_UC"},
    {"QRB_Extensions", "QRB_EX_UC1"},    {"QRB_Extensions", "QRB_EX_UC2"},
};

// Puts the admin schema in front of a name: "QRB_Release" becomes "zyl.QRB_Release". The result is
// a temporary, so a c_str() taken from it lasts only to the end of the calling expression.
std::string admin_name(const char* table)
{
    return std::string(kAdmin) + "." + table;
}

/* ---- statements and errors ---- */

void print_error(VX_CONNECTION c, int rc)
{
    char text[512] = "";
    VX_error_get_string(rc, text);
    log_line("\nERROR INFO: %s", text);
    // Only for this code is the connection asked for the database's own message; other codes are
    // described by the text above alone.
    if (rc == -51) {
        VX_ERROR e{};
        VX_connection_get_ext_error(c, &e);
        if (e.err_msg1[0] != '\0')
            log_line("Extended Error: %s(%d)", e.err_msg1, e.ext_error);
    }
    log_line("\n");
}

int exec_sql(VX_CONNECTION c, const std::string& sql)
{
    VX_ERROR e{};
    // The extended error comes back in e because adm_exec_sql frees its stream before returning,
    // and the details could not be fetched from it afterwards.
    const int rc = adm_exec_sql(c, sql.c_str(), &e);
    if (rc == -51 && e.err_msg1[0] != '\0')
        log_line("Extended Error: %s(%d)", e.err_msg1, e.ext_error);
    return rc;
}

/* A query of one text column: its first row's value. */
int query_text(VX_CONNECTION c, const char* column, const char* table, const char* where,
               std::string* out)
{
    // Each step below runs only while rc is 0, and the frees at the end run whatever happened. The
    // first failure is therefore the one returned, with nothing left allocated.
    VX_STREAM s = nullptr;
    int rc = VX_stream_create(c, &s);
    if (rc != 0)
        return rc;
    VX_SQL_CONSTRUCT* construct = nullptr;
    rc = VX_sql_construct_alloc(1, &construct);
    if (rc == 0) {
        // Writes at most 226 bytes with the terminator, so a longer table name would be cut to 225
        // characters.
        std::snprintf(construct->tables[0], 226, "%s", table);
        construct->where = const_cast<char*>(where);
        const char* columns[] = {column};
        rc = VX_stream_query(s, 1, columns, construct);
        if (rc == 0)
            rc = VX_stream_execute(s);
        if (rc == 0)
            rc = VX_stream_fetch(s);
        char value[256] = "";
        if (rc == 0)
            rc = VX_stream_get_string(s, 1, value);
        // Stored only after every step succeeded; on an error or an empty result the caller's
        // string keeps its old value.
        if (rc == 0)
            *out = value;
        VX_sql_construct_free(construct);
    }
    VX_stream_free(s);
    return rc;
}

/* ---- creation ---- */

int create_table_if_missing(VX_CONNECTION c, const ModelTable& t)
{
    // The check looks under zyl, where finished tables live, while VX_table_create below gets the
    // bare name and makes the table under the connected user. change_schema_owner joins the two
    // places afterwards.
    const std::string qualified = admin_name(t.name);
    int16_t count = 0;
    VX_COLUMN_DEF* described = nullptr;
    int rc = VX_table_describe(c, qualified.c_str(), &count, &described);
    if (rc == 0) {
        log_line("%s already exists!\n", qualified.c_str());
        VX_table_free_descriptions(described);
        return kTableExists;
    }
    // Only a definite "missing" leads to creation. Any other failure of the look-up is passed on,
    // since it does not tell whether the table exists.
    if (rc != kTableMissing) {
        log_line("\nFailed checking existance of table!\n");
        return rc;
    }
    log_line("Creating table %s...\n", qualified.c_str());
    std::vector<VX_COLUMN_DEF> defs;
    for (const Column& column : t.columns) {
        VX_COLUMN_DEF d{};
        std::snprintf(d.column_name, sizeof d.column_name, "%s", column.name);
        d.zyl_type = column.type;
        // Doubles get size 32 with 8 decimal digits whatever the model says: Distance in
        // QRB_SpatialRules has size 0 there and is created as 32 with 8. Other types keep the
        // model's size and no digits.
        d.size = column.type == D ? 32 : column.size;
        d.decimal_digits = column.type == D ? 8 : 0;
        d.nulls_allowed = column.nulls ? 1 : 0;
        d.row_id_type = column.row_id ? VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL
                                      : VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        defs.push_back(d);
    }
    // Zeroed first because the result of the next call is not looked at. If the release cannot be
    // read it stays 0, which is below 81000, and the table is created without the keyword.
    VX_RELEASE release{};
    VX_connection_get_release(c, &release);
    rc = VX_table_create(c, t.name, static_cast<int16_t>(defs.size()), defs.data(),
                         release.release >= 81000 ? kKeyword : nullptr);
    if (rc != 0)
        return rc;
    // Announces the grant that create_model_table makes right after this function returns 0.
    log_line("Granting permissions...\n");
    return 0;
}

// table may be bare or qualified: create_model_table passes the bare name while the table is still
// the connected user's, and recreate_unique_constraints passes the name under zyl.
int create_constraint(VX_CONNECTION c, const char* table, const Constraint& k)
{
    const int32_t n = static_cast<int32_t>(k.columns.size());
    // A copy, because data() of the const model vector would give a read-only array; this one can
    // be changed without touching the shared model.
    std::vector<const char*> columns = k.columns;
    return k.primary ? VX_table_create_primarykey_constraint(c, table, n, columns.data(), k.name,
                                                             kKeyword)
                     : VX_table_create_unique_constraint(c, table, n, columns.data(), k.name,
                                                         kKeyword);
}

// Expects the table to be registered already, so it has to follow VX_table_create; otherwise the
// first look-up fails and its code is returned.
int register_row_id_column(VX_CONNECTION c, const ModelTable& t)
{
    log_line("Registering OID column %s on table %s\n", t.row_id_column, t.name);
    VX_REGINFO reg = nullptr;
    int rc = VX_reginfo_create(&reg);
    if (rc != 0)
        return rc;
    // The stored registration is read first and then changed, so that the alteration starts from
    // its present settings. The chain stops at the first failure, and nothing is written back
    // unless every setter succeeded.
    if ((rc = VX_registration_get_info(c, t.name, reg)) == 0 &&
        (rc = VX_reginfo_set_rowid_column(reg, t.row_id_column,
                                          VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL)) == 0 &&
        (rc = VX_reginfo_set_minimum_id(reg, 1)) == 0 &&
        (rc = VX_reginfo_set_rowid_allocation(reg, VX_REGISTRATION_ROWID_ALLOCATION_SINGLE)) == 0)
        rc = VX_registration_alter(c, reg);
    VX_reginfo_free(reg);
    return rc;
}

/* The role that holds the instance users' rights: "<database>_users". */
std::string instance_role(VX_CONNECTION c)
{
    // Both start empty because the free call below is also reached when the list could not be
    // read.
    int32_t count = 0;
    char** names = nullptr;
    if (VX_database_list(c, &count, &names) != 0 || count < 1) {
        VX_database_free_list(count, names);
        return "";
    }
    std::string role = std::string(names[0]) + "_users";
    VX_database_free_list(count, names);
    // Lower-cased to match the way PostgreSQL folds an unquoted name: a first database "GIS" gives
    // the role "gis_users".
    for (char& ch : role)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The role goes into statement text unquoted, so one that fails the identifier check becomes
    // "", and callers take that as a sign to leave out the grants.
    return DB_check_identifier(nullptr, role.c_str()) == 0 ? role : "";
}

/* The administrator: the owner of the admin schema's tables ("" when it cannot be read). */
std::string administrator(VX_CONNECTION c)
{
    // The owner is read from a table that already belongs to the instance. When it is unknown,
    // owner_change_statements moves the objects without setting a new owner.
    std::string owner;
    if (query_text(c, "tableowner", "pg_catalog.pg_tables",
                   "schemaname = 'zyl' AND tablename = 'zyl_layers'", &owner) != 0 ||
        DB_check_identifier(nullptr, owner.c_str()) != 0)
        return "";
    return owner;
}

/* One table of the model: made, granted, constrained, its release row or row-id column. */
int create_model_table(VX_CONNECTION c, const ModelTable& t, const std::string& role)
{
    // kTableExists leaves here as well, so a table that was already present gets no grant,
    // constraint, release row or registration from this call.
    int rc = create_table_if_missing(c, t);
    if (rc != 0)
        return rc;
    if (!role.empty() && (rc = VX_table_grant_access(c, t.name, kGrantMask, 1, role.c_str())) != 0)
        return rc;
    log_line("Permissions Granted...\n");
    for (const Constraint& k : t.constraints)
        if ((rc = create_constraint(c, t.name, k)) != 0)
            return rc;
    // The row must agree with the current release in schema_upgrade: 1, 1, 0 gives 110 there,
    // which counts as up to date. The name is bare because the table has not yet been moved to
    // zyl.
    if (std::strcmp(t.name, "QRB_Release") == 0 &&
        (rc = exec_sql(c, std::string("INSERT INTO ") + t.name + " VALUES (1, 1, 0)")) != 0)
        return rc;
    if (t.row_id_column != nullptr)
        rc = register_row_id_column(c, t);
    return rc;
}

int schema_create(VX_CONNECTION c)
{
    log_line("\nCreating Quorabase Schema\n---------------------------\n");
    // Looked up once for the whole run and not for each table, as it depends only on the instance.
    const std::string role = instance_role(c);
    for (const ModelTable& t : model_tables()) {
        const int rc = create_model_table(c, t, role);
        // A table already present does not stop the run; any other code does. No transaction is
        // opened here, so the tables made before a failure are not undone by this function.
        if (rc != 0 && rc != kTableExists) {
            print_error(c, rc);
            return rc;
        }
    }
    return 0;
}

/* ---- upgrades ---- */

bool column_exists(VX_CONNECTION c, const char* table, const char* column)
{
    // A table that cannot be described also gives false, so upgrade_100_to_110 then tries the
    // ALTER TABLE and reports that statement's error.
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    if (VX_table_describe(c, table, &count, &defs) != 0)
        return false;
    bool found = false;
    // Compared without case because the database may return the name folded, "isdefault" for
    // IsDefault.
    for (int16_t i = 0; i < count && !found; ++i)
        found = strcasecmp(defs[i].column_name, column) == 0;
    VX_table_free_descriptions(defs);
    return found;
}

int upgrade_100_to_110(VX_CONNECTION c)
{
    log_line("Upgrading release 100 to 110...\n");
    const std::string jn = admin_name("QRB_JnConnRules");
    int rc = 0;
    // Asked first so that the step can be repeated: a run that failed after adding the column
    // would otherwise stop here with a duplicate column.
    if (!column_exists(c, jn.c_str(), "IsDefault") &&
        (rc = exec_sql(c, "ALTER TABLE " + jn + " ADD IsDefault INTEGER NULL")) != 0)
        return rc;
    // Made under the connected user like any new table, and moved to zyl by the owner change that
    // follows a successful upgrade.
    rc = create_model_table(c, *find_model_table("QRB_Extensions"), instance_role(c));
    if (rc != 0 && rc != kTableExists)
        return rc;
    // The delete and the insert belong together: an empty release table makes read_release return
    // kNoRow, and every later upgrade would end there.
    if ((rc = VX_connection_start_transaction(c)) != 0)
        return rc;
    const std::string release = admin_name("QRB_Release");
    // The release number is written last, after the column and the table exist. If something
    // earlier fails, the schema still says 1.0.0 and the next run repeats the whole step.
    if ((rc = exec_sql(c, "DELETE FROM " + release)) != 0 ||
        (rc = exec_sql(c, "INSERT INTO " + release + " VALUES(1, 1, 0)")) != 0 ||
        (rc = VX_connection_commit_transaction(c)) != 0) {
        // Reached after a failed commit too, so the connection is not left inside the open
        // transaction.
        VX_connection_rollback_transaction(c);
        return rc;
    }
    return 0;
}

// Fails in every case, so schema_upgrade ends with -1 for release 0.0.2 and does not go on to the
// next step.
int upgrade_002_to_100(VX_CONNECTION)
{
    log_line("This upgrade is not supported on SQL Server, you must REMOVE then CREATE.\n");
    return -1;
}

/* Every model table of the administrator whose system-kept row ids allocate in blocks gets
 * single allocation. */
int fix_rowid_allocation(VX_CONNECTION c)
{
    // Holds the owner whose tables are considered; registrations of other owners are left alone
    // even if their names begin with QRB_.
    char dba[64] = "";
    VX_connection_get_zyldba_name(c, dba);
    VX_REGINFO* list = nullptr;
    int32_t count = 0;
    int rc = VX_registration_get_info_list(c, &list, &count);
    if (rc != 0)
        return rc;
    // Stops at the first failed parse or update; the list is freed after the loop on either way
    // out.
    for (int32_t i = 0; i < count && rc == 0; ++i) {
        char qualified[256] = "", database[64] = "", owner[64] = "", table[256] = "",
             column[64] = "";
        VX_reginfo_get_table_name(list[i], qualified);
        if ((rc = VX_table_parse_qualified_name(c, qualified, database, owner, table, column,
                                                0)) != 0)
            break;
        char row_id[64] = "";
        int32_t type = 0, allocation = 0, id = 0;
        // All of these must hold for an update: a QRB_ table, owned by the administrator, with a
        // system-kept row id whose allocation is not yet single. A getter that fails only skips
        // the registration, and rc stays 0.
        if (strncasecmp(table, "QRB_", 4) != 0 || strcasecmp(owner, dba) != 0 ||
            VX_reginfo_get_rowid_column(list[i], row_id, &type) != 0 ||
            type != VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL ||
            VX_reginfo_get_rowid_allocation(list[i], &allocation) != 0 ||
            allocation == VX_REGISTRATION_ROWID_ALLOCATION_SINGLE)
            continue;
        VX_reginfo_get_id(list[i], &id);
        // The OR keeps the other flags: 5 becomes 5 | 4096 = 4101, and applying it again changes
        // nothing.
        rc = exec_sql(c, "update " + admin_name("ZYL_table_registry") +
                             " set object_flags = object_flags | " +
                             std::to_string(kAllocationSingleFlag) +
                             " where registration_id = " + std::to_string(id));
    }
    VX_registration_free_info_list(count, list);
    return rc;
}

int recreate_unique_constraints(VX_CONNECTION c)
{
    // All eight are removed before any is made again. The results are ignored, so a constraint or
    // table that is not there does not end the upgrade.
    for (const auto& k : kRecreatedConstraints)
        VX_table_delete_constraint(c, admin_name(k[0]).c_str(), k[1]);
    for (const auto& k : kRecreatedConstraints) {
        // The columns come from the model, so the renewed constraint has the current definition.
        // QRB_Extensions has three constraints and two pairs in the list; the name test below
        // makes each pair create just its own.
        for (const Constraint& constraint : find_model_table(k[0])->constraints) {
            if (std::strcmp(constraint.name, k[1]) != 0)
                continue;
            const int rc = create_constraint(c, admin_name(k[0]).c_str(), constraint);
            /* a table this run made is not under zyl before the owner change, and was made
             * with its constraints */
            if (rc != 0 && rc != kTableMissing)
                return rc;
        }
    }
    return 0;
}

int read_release(VX_CONNECTION c, int32_t release[3])
{
    VX_STREAM s = nullptr;
    int rc = VX_stream_create(c, &s);
    if (rc != 0)
        return rc;
    VX_SQL_CONSTRUCT* construct = nullptr;
    if ((rc = VX_sql_construct_alloc(1, &construct)) != 0) {
        VX_stream_free(s);
        return rc;
    }
    std::snprintf(construct->tables[0], 226, "%s", admin_name("QRB_Release").c_str());
    const char* columns[] = {"Major", "Minor", "Bugfix"};
    rc = VX_stream_query(s, 3, columns, construct);
    if (rc == 0) {
        // Only the first row counts, and the three numbers are complete only when 0 is returned.
        if ((rc = VX_stream_execute(s)) == 0 && (rc = VX_stream_fetch(s)) == 0) {
            // Stream columns count from 1 while the array counts from 0, hence i + 1.
            for (int16_t i = 0; i < 3 && rc == 0; ++i)
                rc = VX_stream_get_integer(s, static_cast<int16_t>(i + 1), &release[i]);
        }
        if (rc == kNoRow) {
            log_line("\nUnable to determine current release from the QRB_Release table!\n");
            print_error(c, rc);
        }
    }
    VX_sql_construct_free(construct);
    VX_stream_free(s);
    return rc;
}

int schema_upgrade(VX_CONNECTION c)
{
    /* the table asked for first (a catalogue look-up): a new instance has none, and a query
       of it would leave an ERROR line in the server's log */
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    const int described = VX_table_describe(c, admin_name("QRB_Release").c_str(), &count, &defs);
    if (described == 0)
        VX_table_free_descriptions(defs);
    // Only a table known to be missing starts a creation. If the look-up failed otherwise,
    // read_release below meets the problem and its code is reported, so an existing schema is not
    // mistaken for a new instance.
    if (described == kTableMissing)
        return schema_create(c);
    int32_t release[3] = {0, 0, 0};
    const int rc = read_release(c, release);
    if (rc != 0 && rc != kNoRow)
        print_error(c, rc);
    if (rc != 0)
        return rc;
    // Folds the release into one number: 1.0.0 gives 100, 1.1.0 gives 110 and 0.0.2 gives 2. Minor
    // and Bugfix have to stay below 10 for this to be unique, as 1.0.10 would also give 110.
    const int number = release[0] * 100 + release[1] * 10 + release[2];
    int step = 0;
    if (number == 2) {
        // The steps are chained, each taking the schema to the start of the next.
        if ((step = upgrade_002_to_100(c)) == 0)
            step = upgrade_100_to_110(c);
    } else if (number == 100) {
        step = upgrade_100_to_110(c);
    } else if (number != 110) {
        log_line("Unknown upgrade path: %d.%d.%d to 1.1.0\n", release[0], release[1], release[2]);
        return -1;
    }
    // Runs for a schema that is already at 110 as well, so every upgrade call repairs the
    // allocation and renews the unique constraints.
    if (step == 0 && (step = fix_rowid_allocation(c)) == 0)
        step = recreate_unique_constraints(c);
    if (step != 0) {
        print_error(c, step);
        return step;
    }
    if (number == 110)
        log_line("Quorabase Schema is up to date.\n");
    return 0;
}

/* ---- owner change ---- */

bool has_lower_case(const char* text)
{
    // One lower-case letter is enough: "Gis" gives true, "GIS" false. The cast is needed because
    // islower is undefined for negative char values.
    for (const char* p = text; *p != '\0'; ++p)
        if (std::islower(static_cast<unsigned char>(*p)))
            return true;
    return false;
}

/* The statements that move one registered table's id objects and grant them. */
void id_object_moves(const std::string& user, int32_t id, const std::string& owner,
                     const std::string& role, std::vector<std::string>* out)
{
    // The id objects are named after the registration: id 42 gives the table i42 and the functions
    // i42_get_ids and i42_return_ids.
    const std::string n = std::string("i").append(std::to_string(id));
    // The move has to come first, since the owner and grant statements after it already name the
    // object under zyl.
    out->push_back("ALTER TABLE " + user + "." + n + " SET SCHEMA " + kAdmin);
    if (!owner.empty())
        out->push_back("ALTER TABLE " + admin_name(n.c_str()) + " OWNER TO " + owner);
    if (!role.empty())
        out->push_back("GRANT SELECT, INSERT, UPDATE, DELETE ON " + admin_name(n.c_str()) +
                       " TO " + role + " WITH GRANT OPTION");
    for (const char* suffix : {"_get_ids", "_return_ids"}) {
        // No argument list is given, which PostgreSQL accepts only while a single function in the
        // schema has that name.
        out->push_back("ALTER FUNCTION " + user + "." + n + suffix + " SET SCHEMA " + kAdmin);
        if (!owner.empty())
            out->push_back("ALTER FUNCTION " + admin_name((n + suffix).c_str()) + " OWNER TO " +
                           owner);
        if (!role.empty())
            out->push_back("GRANT EXECUTE ON FUNCTION " + admin_name((n + suffix).c_str()) +
                           " TO " + role);
    }
}

/* The moves of the whole model, in order; the registration look-ups' failures end it. */
int owner_change_statements(VX_CONNECTION c, const std::string& user, bool lower,
                            std::vector<std::string>* out)
{
    // Nothing is changed in this function. All look-ups finish before the first statement runs, so
    // they still see the tables and registrations under the connected user.
    const std::string role = instance_role(c);
    const std::string owner = administrator(c);
    VX_REGINFO reg = nullptr;
    int rc = VX_reginfo_create(&reg);
    if (rc != 0)
        return rc;
    // Pass 0 collects the id tables and functions, pass 1 the model tables and their registry
    // rows, so the id objects move ahead of the tables they serve.
    for (int pass = 0; pass < 2 && rc == 0; ++pass) {
        for (const ModelTable& t : model_tables()) {
            if (pass == 0 && t.row_id_column == nullptr)
                continue;
            const int found = VX_registration_get_info(c, t.name, reg);
            // Not an error: there is nothing to move for a table without a registration, and the
            // remaining tables are still handled.
            if (found == kNotRegistered)
                continue;
            if (found != 0) {
                // The break leaves only the inner loop; the rc set here is what keeps the second
                // pass from starting.
                rc = found;
                break;
            }
            if (pass == 0) {
                int32_t id = 0;
                VX_reginfo_get_id(reg, &id);
                id_object_moves(user, id, owner, role, out);
                continue;
            }
            out->push_back("ALTER TABLE " + user + "." + t.name + " SET SCHEMA " + kAdmin);
            if (!owner.empty())
                out->push_back("ALTER TABLE " + admin_name(t.name) + " OWNER TO " + owner);
            // The registry's owner has to follow the table. It is written as 'zyl' if the
            // connected user's name has a lower-case letter and as 'ZYL' otherwise, to keep the
            // case the registry uses.
            out->push_back(std::string("update ") + admin_name("ZYL_table_registry") +
                           " set owner = " + (lower ? "'zyl'" : "UPPER('zyl')") +
                           " where upper(table_name) = upper('" + t.name + "')");
            if (!role.empty())
                out->push_back("GRANT SELECT, INSERT, UPDATE, DELETE ON " + admin_name(t.name) +
                               " TO " + role + " WITH GRANT OPTION");
        }
    }
    VX_reginfo_free(reg);
    return rc;
}

int change_schema_owner(VX_CONNECTION c)
{
    char user[64] = "";
    // A session of zyl itself already created everything in the right place, so there is nothing
    // to move. A user name that cannot be read ends the step here too, also with 0.
    if (VX_connection_get_user_name(c, user) != 0 || strcasecmp(user, kAdmin) == 0)
        return 0;
    // The name is put unquoted into each ALTER statement, so it is checked before any text is
    // built.
    if (DB_check_identifier(nullptr, user) != 0)
        return -322;
    std::vector<std::string> statements;
    int rc = owner_change_statements(c, user, has_lower_case(user), &statements);
    if (rc != 0)
        return rc;
    // Opened only after the list is complete, so a failed look-up returns with no transaction to
    // undo. PostgreSQL rolls back ALTER and GRANT statements like ordinary changes.
    if ((rc = VX_connection_start_transaction(c)) != 0)
        return rc;
    for (const std::string& sql : statements)
        if ((rc = exec_sql(c, sql)) != 0)
            break;
    if (rc == 0 && (rc = VX_connection_commit_transaction(c)) == 0)
        return 0;
    // Printed before the rollback, because print_error asks the connection for the details of its
    // latest error and a further call could replace them.
    print_error(c, rc);
    log_line("\nZYL or QRB system tables or stored procedures may already exist.\n");
    log_line("Check zyl database and documention dbms error code\n");
    VX_connection_rollback_transaction(c);
    return rc;
}

}  // namespace

int adm_exec_sql(VX_CONNECTION connection, const char* sql, VX_ERROR* error)
{
    *error = VX_ERROR{};
    VX_STREAM s = nullptr;
    int rc = VX_stream_create(connection, &s);
    if (rc != 0)
        return rc;
    rc = VX_stream_prepare_sql(s, sql);
    if (rc == 0)
        rc = VX_stream_execute(s);
    // Must be read before the stream is freed. For any other failure *error stays as cleared
    // above, so callers have to go by the return code and not by this record.
    if (rc == -51)
        VX_stream_get_ext_error(s, error);
    VX_stream_free(s);
    return rc;
}

int adm_schema_admin(const char* word, VX_CONNECTION connection, FILE* log)
{
    // Comes before anything that can fail, since print_error below already writes to it.
    g_log = log;
    int32_t dbms = 0, properties = 0;
    int rc = VX_connection_get_dbms_info(connection, &dbms, &properties);
    if (rc != 0) {
        print_error(connection, rc);
        return rc;
    }
    // "upgrade", in any case, is the one word accepted. It covers a new instance too, because
    // schema_upgrade turns to creation when QRB_Release is missing.
    if (strcasecmp(word, "upgrade") != 0)
        return -66;
    rc = schema_upgrade(connection);
    // Runs only after the schema step succeeded, for a fresh creation as well as an upgrade, as
    // new tables are still under the connected user at that point.
    if (rc == 0 && dbms == 5)
        rc = change_schema_owner(connection);
    return rc;
}

int setup_build_schema(const AdmSchemaSetup* setup, VX_CONNECTION* connection)
{
    // Joins the parts with colons: a dbms_word of "db" and a data_source of "host1" give
    // "zyl:db:host1".
    const std::string instance =
        std::string("zyl:") + setup->dbms_word + ":" + setup->data_source;
    VX_ERROR error{};
    const int rc = VX_connection_create("local", instance.c_str(), setup->database, setup->user,
                                        setup->password, &error, connection);
    if (rc != 0) {
        // Goes to standard error and not through log_line, because g_log is not set until
        // adm_schema_admin is called.
        std::fprintf(stderr, "\nConnection to zyl failed(%d)\n", error.zyl_error);
        if (error.err_msg1[0] != '\0')
            std::fprintf(stderr, "Extended error: %s\n", error.err_msg1);
        *connection = nullptr;
        return -1;
    }
    // The connection stays open whatever this returns, so the caller has to close it even when the
    // schema step failed.
    return adm_schema_admin("upgrade", *connection, stdout);
}

namespace {

int drop_id_objects(DB_CONTEXT* ctx, SM_SERVER* server, const char* database, const char* admin)
{
    DB_STREAM* stream = nullptr;
    const VX_STREAM_SPEC spec = {16000, 64000, 100, 1, 50000, 50000, 0, 0, 1, 0};
    char user[64] = "";
    DB_instance_get_current_user(ctx, user);
    int rc = DB_stream_init(&stream, ctx, user, "1_1", spec);
    if (rc != 0)
        return rc;
    // Goes by the model and not by the schema's contents, so only id objects that belong to a
    // registered model table are dropped.
    for (const ModelTable& t : model_tables()) {
        if (t.row_id_column == nullptr)
            continue;
        REGISTRATION reg{};
        if (SM_registration_find(server, database, admin, t.name, &reg) != 0 ||
            reg.registration_id <= 0)
            continue; /* not registered: there is no id object of it */
        // With admin "zyl" and registration 42 this is "zyl.i42", and the two function names are
        // made from it by adding the suffixes.
        const std::string n = std::string(admin) + ".i" + std::to_string(reg.registration_id);
        if ((rc = DB_table_drop(ctx, n.c_str())) != 0)
            break;
        for (const char* suffix : {"_get_ids", "_return_ids"}) {
            const std::string sql = "DROP FUNCTION " + n + suffix;
            if ((rc = DB_stream_prepare_sql(stream, sql.c_str())) == 0)
                rc = DB_stream_execute_query(stream, 0, 0, nullptr);
            // Closed before rc is looked at, so the one stream is ready for the next statement
            // after a success and is not left open after a failure.
            DB_stream_close(stream, 0, 0);
            if (rc != 0)
                break;
        }
        // The break above leaves only the loop over suffixes; this second test ends the loop over
        // tables.
        if (rc != 0)
            break;
    }
    DB_stream_free(stream);
    std::free(stream);
    // The conversion is started only when every drop succeeded, and its result then becomes the
    // result of the whole call.
    return rc != 0 ? rc : SM_convert(ctx, 1);
}

}  // namespace

int setup_fix_qrb_id_objects(const AdmSchemaSetup* setup)
{
    DB_CONTEXT* ctx = nullptr;
    int rc = DB_instance_open(setup->database, setup->user, setup->password, setup->callbacks,
                              &ctx);
    if (rc != 0) {
        // ctx may still be null here, or may have been set by the failed open; it is handed to the
        // close call in both cases.
        DB_instance_close(ctx);
        return rc;
    }
    SM_SERVER* server = nullptr;
    rc = SM_server_open(ctx, "", "", 1, nullptr, &server);
    char admin[64] = "", user[64] = "", database[64] = "";
    if (rc == 0) {
        DB_instance_get_admin_user(ctx, admin);
        DB_instance_get_current_user(ctx, user);
        DB_instance_get_admin_database(ctx, database);
        // A login as the admin user itself drops nothing and returns 0; only for another user are
        // the id objects in the admin schema removed.
        if (strcasecmp(admin, user) != 0)
            rc = drop_id_objects(ctx, server, database, admin);
        // Closed only if it was opened, and before the instance whose context it was opened on.
        SM_server_close(server);
    }
    DB_instance_close(ctx);
    return rc;
}
