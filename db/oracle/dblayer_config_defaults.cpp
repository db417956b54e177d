/*
 * db/oracle/dblayer_config_defaults.cpp
 *    The built-in DBTUNE rows and their insert.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_builtins, db_dbtune_builtin_value, db_dbtune_group_complete,
 *    S_insert_dbtuneTab_defaults_data - see dblayer_config_defaults.h
 */
#include "db/oracle/dblayer_config_defaults.h"

#include "common/zylmisc.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dblayer_config_table.h"

namespace {

/* Value numbers 1 to 22. */
constexpr const char* kValues[] = {
    "",
    "",                     /* 1 */
    "ZYLBINARY",            /* 2 */
    "LONGRAW",              /* 3 */
    "WITH (fillfactor=90)", /* 4: tables with 10 percent free */
    "WITH (fillfactor=90)", /* 5: their indexes */
    "WITH (fillfactor=90)", /* 6: raster tables */
    "WITH (fillfactor=90)", /* 7: their indexes */
    "WITH (fillfactor=90)", /* 8: network tables */
    "WITH (fillfactor=90)", /* 9: their indexes */
    "WITH (fillfactor=90)", /* 10 */
    "The network default configuration",
    "The base system initialization parameters for NETWORK_DEFAULTS",
    "WITH (fillfactor=90)", /* 13 */
    "WITH (fillfactor=90)", /* 14: system tables */
    "WITH (fillfactor=90)", /* 15: their keys */
    "WITH (fillfactor=90)", /* 16: state lineages */
    "",                     /* 17-22: extent sizes only */
    "",
    "",
    "",
    "",
    "",
};

constexpr DbtuneBuiltin kBuiltins[] = {
    {"DEFAULTS", "UI_TEXT", 0, 1, 1},
    {"DEFAULTS", "GEOMETRY_STORAGE", 20, 2, 1},
    {"DEFAULTS", "ATTRIBUTE_BINARY", 21, 3, 1},
    {"DEFAULTS", "B_STORAGE", 1, 4, 1},
    {"DEFAULTS", "B_INDEX_ROWID", 2, 5, 1},
    {"DEFAULTS", "B_INDEX_SHAPE", 3, 5, 2},
    {"DEFAULTS", "B_INDEX_USER", 4, 5, 1},
    {"DEFAULTS", "F_STORAGE", 5, 4, 1},
    {"DEFAULTS", "F_INDEX_FID", 6, 5, 1},
    {"DEFAULTS", "F_INDEX_AREA", 7, 5, 1},
    {"DEFAULTS", "F_INDEX_LEN", 8, 5, 1},
    {"DEFAULTS", "S_STORAGE", 9, 4, 1},
    {"DEFAULTS", "S_INDEX_ALL", 10, 5, 1},
    {"DEFAULTS", "S_INDEX_SP_FID", 11, 5, 1},
    {"DEFAULTS", "A_STORAGE", 12, 4, 1},
    {"DEFAULTS", "A_INDEX_ROWID", 13, 5, 1},
    {"DEFAULTS", "A_INDEX_SHAPE", 14, 5, 1},
    {"DEFAULTS", "A_INDEX_STATEID", 15, 5, 1},
    {"DEFAULTS", "A_INDEX_USER", 16, 5, 1},
    {"DEFAULTS", "D_STORAGE", 17, 4, 1},
    {"DEFAULTS", "D_INDEX_STATE_ROWID", 18, 5, 1},
    {"DEFAULTS", "D_INDEX_DELETED_AT", 19, 5, 1},
    {"DEFAULTS", "RAS_STORAGE", 22, 6, 3},
    {"DEFAULTS", "RAS_INDEX_ID", 23, 7, 3},
    {"DEFAULTS", "BND_STORAGE", 24, 6, 3},
    {"DEFAULTS", "BND_INDEX_COMPOSITE", 26, 7, 3},
    {"DEFAULTS", "BND_INDEX_ID", 25, 7, 3},
    {"DEFAULTS", "AUX_STORAGE", 27, 6, 3},
    {"DEFAULTS", "AUX_INDEX_COMPOSITE", 28, 7, 3},
    {"DEFAULTS", "BLK_STORAGE", 29, 6, 3},
    {"DEFAULTS", "BLK_INDEX_COMPOSITE", 30, 7, 3},
    {"LOGFILE_DEFAULTS", "UI_TEXT", 31, 1, 1},
    {"LOGFILE_DEFAULTS", "LF_STORAGE", 32, 4, 1},
    {"LOGFILE_DEFAULTS", "LF_INDEXES", 33, 5, 1},
    {"LOGFILE_DEFAULTS", "LD_STORAGE", 34, 4, 1},
    {"LOGFILE_DEFAULTS", "LD_INDEX_DATA_ID", 35, 5, 1},
    {"LOGFILE_DEFAULTS", "LD_INDEX_ROWID", 36, 5, 1},
    {"NETWORK_DEFAULTS", "B_STORAGE", 37, 8, 1},
    {"NETWORK_DEFAULTS", "B_INDEX_ROWID", 38, 9, 1},
    {"NETWORK_DEFAULTS", "B_INDEX_SHAPE", 39, 9, 1},
    {"NETWORK_DEFAULTS", "B_INDEX_USER", 40, 10, 1},
    {"NETWORK_DEFAULTS", "A_STORAGE", 41, 8, 1},
    {"NETWORK_DEFAULTS", "A_INDEX_ROWID", 42, 9, 1},
    {"NETWORK_DEFAULTS", "A_INDEX_SHAPE", 43, 9, 1},
    {"NETWORK_DEFAULTS", "A_INDEX_STATEID", 44, 9, 1},
    {"NETWORK_DEFAULTS", "A_INDEX_USER", 45, 9, 1},
    {"NETWORK_DEFAULTS", "D_STORAGE", 46, 8, 1},
    {"NETWORK_DEFAULTS", "D_INDEX_STATE_ROWID", 47, 9, 1},
    {"NETWORK_DEFAULTS", "D_INDEX_DELETED_AT", 48, 9, 1},
    {"NETWORK_DEFAULTS", "UI_NETWORK_TEXT", 56, 11, 1},
    {"NETWORK_DEFAULTS", "COMMENT", 57, 12, 1},
    {"NETWORK_DEFAULTS", "F_STORAGE", 49, 4, 1},
    {"NETWORK_DEFAULTS", "F_INDEX_FID", 50, 5, 1},
    {"NETWORK_DEFAULTS", "F_INDEX_AREA", 51, 5, 1},
    {"NETWORK_DEFAULTS", "F_INDEX_LEN", 52, 5, 1},
    {"NETWORK_DEFAULTS", "S_STORAGE", 53, 4, 1},
    {"NETWORK_DEFAULTS", "S_INDEX_ALL", 54, 5, 1},
    {"NETWORK_DEFAULTS", "S_INDEX_SP_FID", 55, 5, 1},
    {"NETWORK_DEFAULTS::NETWORK", "B_STORAGE", 58, 8, 1},
    {"NETWORK_DEFAULTS::NETWORK", "B_INDEX_ROWID", 59, 9, 1},
    {"NETWORK_DEFAULTS::NETWORK", "B_INDEX_USER", 60, 9, 1},
    {"NETWORK_DEFAULTS::NETWORK", "A_STORAGE", 61, 8, 1},
    {"NETWORK_DEFAULTS::NETWORK", "A_INDEX_ROWID", 62, 9, 1},
    {"NETWORK_DEFAULTS::NETWORK", "A_INDEX_STATEID", 63, 9, 1},
    {"NETWORK_DEFAULTS::NETWORK", "A_INDEX_USER", 64, 9, 1},
    {"NETWORK_DEFAULTS::NETWORK", "D_STORAGE", 65, 8, 1},
    {"NETWORK_DEFAULTS::NETWORK", "D_INDEX_STATE_ROWID", 66, 9, 1},
    {"NETWORK_DEFAULTS::NETWORK", "D_INDEX_DELETED_AT", 67, 9, 1},
    {"NETWORK_DEFAULTS::DESC", "B_STORAGE", 68, 13, 1},
    {"NETWORK_DEFAULTS::DESC", "B_INDEX_ROWID", 69, 9, 1},
    {"NETWORK_DEFAULTS::DESC", "B_INDEX_USER", 70, 9, 1},
    {"NETWORK_DEFAULTS::DESC", "A_STORAGE", 71, 13, 1},
    {"NETWORK_DEFAULTS::DESC", "A_INDEX_ROWID", 72, 9, 1},
    {"NETWORK_DEFAULTS::DESC", "A_INDEX_STATEID", 73, 9, 1},
    {"NETWORK_DEFAULTS::DESC", "A_INDEX_USER", 74, 9, 1},
    {"NETWORK_DEFAULTS::DESC", "D_STORAGE", 75, 13, 1},
    {"NETWORK_DEFAULTS::DESC", "D_INDEX_STATE_ROWID", 76, 9, 1},
    {"NETWORK_DEFAULTS::DESC", "D_INDEX_DELETED_AT", 77, 9, 1},
    {"DATA_DICTIONARY", "B_STORAGE", 78, 14, 1},
    {"DATA_DICTIONARY", "B_INDEX_ROWID", 80, 15, 1},
    {"DATA_DICTIONARY", "B_INDEX_USER", 79, 15, 1},
    {"DATA_DICTIONARY", "STATE_LINEAGES_TABLE", 81, 16, 1},
    {"DATA_DICTIONARY", "STATES_TABLE", 82, 17, 1},
    {"DATA_DICTIONARY", "STATES_INDEX", 83, 18, 1},
    {"DATA_DICTIONARY", "VERSIONS_TABLE", 84, 19, 1},
    {"DATA_DICTIONARY", "VERSIONS_INDEX", 85, 20, 1},
    {"DATA_DICTIONARY", "MVTABLES_MODIFIED_TABLE", 86, 21, 2},
    {"DATA_DICTIONARY", "MVTABLES_MODIFIED_INDEX", 87, 22, 2},
};

constexpr int kGroupFirst[DBTUNE_DEFAULT_GROUPS + 1] = {0, 31, 37, 58, 68, 78, 88};

int group_of(int flag)
{
    int g = 0;
    while (flag >= kGroupFirst[g + 1])
        ++g;
    return g;
}

void warn(const DbtuneBuiltin& b, const char* source)
{
    if (b.warning == 3)
        VXS_print_debug(stderr,
                        "WARNING: File %s does not contain %s config parameter '%s'. \n\t "
                        "Inserting the default values.\n",
                        source, b.keyword, b.name);
    else
        VXS_print_debug(stderr,
                        b.warning == 2 ? "WARNING: %s does not contain %s config parameter "
                                         "'%s'.\n\t Inserting the default values.\n"
                                       : "WARNING: %s does not contain %s config parameter "
                                         "'%s'. \n\t Inserting the default values.\n",
                        source, b.keyword, b.name);
}

} // namespace

const DbtuneBuiltin* db_dbtune_builtins(size_t* count)
{
    if (count != nullptr)
        *count = sizeof kBuiltins / sizeof *kBuiltins;
    return kBuiltins;
}

const char* db_dbtune_builtin_value(int number)
{
    return number >= 1 && number <= 22 ? kValues[number] : "";
}

int db_dbtune_group_complete(const DBTUNE_DEFAULT_FLAGS* flags, int group)
{
    if (flags == nullptr || group < 0 || group >= DBTUNE_DEFAULT_GROUPS)
        return 0;
    for (int i = kGroupFirst[group]; i < kGroupFirst[group + 1]; ++i)
        if (flags->flag[i] == 0)
            return 0;
    return 1;
}

int S_insert_dbtuneTab_defaults_data(DB_CONTEXT* ctx, const char* source,
                                     const int32_t complete[DBTUNE_DEFAULT_GROUPS],
                                     DB_DBTUNE_ROW* row, const DBTUNE_DEFAULT_FLAGS* flags)
{
    if (ctx == nullptr || complete == nullptr || flags == nullptr)
        return -65;
    DB_SDA sda{};
    int rc = db_dbtune_prepare_insert(ctx, &sda);
    if (rc != 0) {
        VXS_print_debug(stderr, "S_insert_dbtuneTab_defaults_data OCI oparse error.\n");
        db_sda_free(&sda);
        return rc;
    }
    for (const DbtuneBuiltin& b : kBuiltins) {
        if (complete[group_of(b.flag)] != 0 || flags->flag[b.flag] != 0)
            continue;
        warn(b, source != nullptr ? source : "");
        rc = db_dbtune_insert_row(ctx, &sda, b.keyword, b.name, db_dbtune_builtin_value(b.value),
                                  row);
        if (rc != 0) {
            VXS_print_debug(stderr, "S_insert_dbtuneTab_defaults_data(): Error insert data to "
                                    "DBTUNE table.\n");
            break;
        }
    }
    db_sda_free(&sda);
    return rc;
}
