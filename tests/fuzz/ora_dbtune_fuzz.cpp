/*
 * tests/fuzz/ora_dbtune_fuzz.cpp
 *    The second library's reader of the dbtune file: every section of the file into the three
 *    storage records and a parameter list, as the loader reads it, and one keyword's section as
 *    the system-table storage reads it.
 *
 *    Input: a keyword selector, then the file.
 *
 *    Checked: every listed value is inside its column; every clause value is a stored clause
 *    of the shared grammar; every listed text comes back the same when it is escaped as the
 *    export writes it and read again.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/common/dblayer_config_clause.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_config_file.h"
#include "db/oracle/dblayer_config_params.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const keywords[] = {"DEFAULTS", "LOGFILE_DEFAULTS", "DATA_DICTIONARY", "B_MODULE", "A"};

struct File {
    FILE* f;
    File(const void* bytes, size_t n)
        : f(fmemopen(const_cast<void*>(n > 0 ? bytes : static_cast<const void*>("")), n > 0 ? n : 1,
                     "r"))
    {
        zylfuzz::check(f != nullptr, "a file over the input");
    }
    ~File() { std::fclose(f); }
};

struct Records {
    DB_LAYER_STORAGE_CONFIG layer;
    DB_LOGFILE_STORAGE_CONFIG logfile;
    DB_RASTER_STORAGE_CONFIG raster;
    Records()
    {
        db_layer_storage_config_reset(&layer);
        db_logfile_storage_config_reset(&logfile);
        db_raster_storage_config_reset(&raster);
    }
};

/* A text value written as the export writes it comes back unchanged. */
void check_escape_round_trip(const std::string& value)
{
    const std::string file = "##K\nCOMMENT\t\"" + db_dbtune_escape_value(value) + "\"\nEND\n";
    File f(file.data(), file.size());
    Records r;
    DBTUNE_ROWS list;
    DBTUNE_LINE line;
    zylfuzz::check(db_dbtune_read_line(f.f, &line) == 0 && db_dbtune_read_line(f.f, &line) == 0,
                   "the written section's lines");
    const int rc = db_read_dbtuneFile_paramsForAKeyword(f.f, &r.layer, &r.logfile, &r.raster, 0,
                                                        "K", &list, &line);
    if (rc == -66)
        return; /* an escaped value past the line's limit */
    zylfuzz::check(rc == 0 && list.rows.size() == 1 && list.rows[0].value == value,
                   "an escaped value read back as it was");
}

void read_every_keyword(FILE* f)
{
    Records r;
    DBTUNE_ROWS list;
    DBTUNE_LINE line;
    std::string keyword;
    while (db_dbtune_read_line(f, &line) == 0) {
        if (db_dbtune_keyword_line(line.text, &keyword) != 1)
            continue;
        if (db_dbtune_read_line(f, &line) != 0 ||
            db_read_dbtuneFile_paramsForAKeyword(f, &r.layer, &r.logfile, &r.raster, 0,
                                                 keyword.c_str(), &list, &line) != 0)
            break;
    }
    for (const DbtuneRow& row : list.rows) {
        zylfuzz::check(row.value.size() < 2048, "a listed value inside its column");
        const DbClauseKind kind = db_dbtune_param_clause_kind(row.name.c_str());
        zylfuzz::check(kind == DbClauseKind::kNone ||
                           db_storage_clause_check(row.value.c_str(), kind) == 0,
                       "a listed clause of the grammar");
        if (db_dbtune_find_param(row.name.c_str())->kind == DbtuneKind::kText)
            check_escape_round_trip(row.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const char* keyword = keywords[in.byte() % (sizeof keywords / sizeof keywords[0])];
    const std::vector<uint8_t> text = in.rest();
    {
        File f(text.data(), text.size());
        Records r;
        DBTUNE_LINE line;
        std::string k;
        /* the section of one keyword, as the system-table storage reads it */
        while (db_dbtune_read_line(f.f, &line) == 0) {
            if (db_dbtune_keyword_line(line.text, &k) == 1 &&
                db_dbtune_iequal(k.c_str(), keyword)) {
                if (db_dbtune_read_line(f.f, &line) == 0)
                    db_read_dbtuneFile_paramsForAKeyword(f.f, &r.layer, &r.logfile, &r.raster, 1,
                                                         keyword, nullptr, &line);
                break;
            }
        }
    }
    File f(text.data(), text.size());
    read_every_keyword(f.f);
    return 0;
}
