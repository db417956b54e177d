/*
 * tools/zyllayer.h
 *    The layer command's run settings and the routines its operations share.
 *
 * INTERFACE ROUTINES
 *    lyr_parse_options         - the command line into a LayerSettings record (first checks)
 *    lyr_second_checks         - what each operation needs and refuses (second checks)
 *    lyr_print_usage           - the full usage, optionally with the operation and option lists
 *    lyr_print_operation_usage - the usage of one operation
 *    lyr_report_error          - an error code's text and the step's context
 *    lyr_report_error_with_dbms - lyr_report_error, then the server's DBMS messages
 *    lyr_confirm               - the "Are you sure?" question; true for a yes
 *    lyr_parse_entity_mask     - entity letters of -e into eflags bits (0: invalid)
 *    lyr_parse_storage_type    - storage letters of -t into eflags bits (0: invalid)
 *    lyr_entity_mask_text      - the entity letters of eflags
 *    lyr_privilege_text        - the privilege words of a mask, "<None>" for none
 *    lyr_check_grid            - grid sizes: ratio, largest and smallest in system units
 *    lyr_check_before_connecting - the add checks that need nothing from the server
 *    lyr_prepare_layer         - spatial reference, grid checks and -G for add and alter
 *    lyr_run_change            - add, register, alter, grant, revoke, delete, truncate, I/O mode
 *    lyr_run_report            - describe, describe_long, list, stats, si_stats
 *    lyr_print_si_levels       - the per-level spatial-index statistics report
 *
 * NOTES
 *    One run carries out one operation. The operations return the run's exit status (0 or 1);
 *    the main routine frees what it made. Every text the command prints is its own, kept in
 *    these modules as it stands.
 */
#ifndef TOOLS_ZYLLAYER_H
#define TOOLS_ZYLLAYER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "vx.h"

namespace zyllayer {

enum class Operation { none, add, alter, grant, revoke, del, truncate, load_only_io, normal_io,
                       describe, describe_long, list, stats, si_stats };

enum class EnvelopeMode { none, coordinates, calc, empty };

/* The largest field of each argument, as the layer and connection records hold them. */
constexpr size_t kTableMax = 159, kColumnMax = 31, kUserMax = 31, kPasswordMax = 79,
                 kServerMax = 255;

struct LayerSettings {
    Operation operation = Operation::none;
    bool register_flag = false;
    std::string operation_word;     /* -o as typed */
    std::string table, column;      /* -l */
    std::string server;             /* -s */
    bool has_instance = false, has_database = false;
    std::string instance, database; /* -i, -D */
    std::string user, password;     /* -u, -p */
    bool has_owner = false, has_description = false, has_keyword = false;
    std::string owner, description, keyword; /* -O, -S, -k */
    bool has_entity = false;
    std::string entity_text;        /* -e */
    std::string storage_letters;    /* -t */
    bool has_index = false;
    std::string index_text;         /* -g */
    int32_t index_kind = -5;
    double index_values[3] = {0, 0, 0};
    char index_decoded[1024] = "";
    double grid[3] = {0, 0, 0};
    int32_t srid = 0;               /* -R */
    double xoffset = 0, yoffset = 0, xyscale = 0; /* -x */
    double zoffset = 0, zscale = 0;               /* -z */
    double moffset = 0, mscale = 0;               /* -m */
    bool has_measure = false;
    int32_t projection_id = 0;      /* -G: an id, or -1 with projection_file */
    std::string projection_file;
    EnvelopeMode envelope_mode = EnvelopeMode::none; /* -E */
    double envelope[4] = {0, 0, 0, 0};
    bool has_size = false;
    int32_t init_features = 0, avg_points = 0; /* -f */
    bool has_minimum_id = false;
    int32_t minimum_id = 1;         /* -M */
    bool has_privileges = false;
    int32_t privileges = 0;         /* -A */
    bool has_grant_user = false;
    std::string grant_user;         /* -U */
    bool inherit = false;           /* -I */
    bool has_rowid_column = false;
    std::string rowid_column;       /* -c */
    int32_t rowid_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE; /* -C */
    int32_t shape_id = 0;           /* -v */
    bool quiet = false, verify = true, long_help = false;
    bool for_usage = false;         /* a first check failed, or help was asked */
    bool help_asked = false;        /* -h or -?: the usage is the answer, status 0 */
    bool mistaken = false;          /* a first check failed: the usage ends with status 1 */
    bool any_argument = false;
    int32_t dbms_kind = 1;
    bool config_read = false;
    VX_INSTANCE_CONFIG config{};
};

/* The run's connection, layer record and working coordinate reference. */
struct LayerRun {
    LayerSettings* settings = nullptr;
    VX_CONNECTION connection = nullptr;
    VX_LAYERINFO layer = nullptr;
    VX_COORDREF coordref = nullptr;     /* the working reference */
    bool coordref_owned = false;        /* made here and not yet taken over by the record */
};

/* options */
void lyr_parse_options(int argc, char** argv, LayerSettings* s);
bool lyr_second_checks(const LayerSettings& s);

/* usage */
void lyr_print_usage(const char* program, bool long_help, int32_t dbms_kind);
void lyr_print_operation_usage(const LayerSettings& s);

/* shared routines */
void lyr_report_error(int32_t code, const std::string& context);
void lyr_report_error_with_dbms(VX_CONNECTION connection, int32_t code,
                                const std::string& context);
bool lyr_confirm();
uint32_t lyr_parse_entity_mask(const std::string& letters);
uint32_t lyr_parse_storage_type(const std::string& letters);
std::string lyr_entity_mask_text(uint32_t eflags);
std::string lyr_privilege_text(int32_t privileges);
std::string lyr_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern const char kBuildIdentification[];
void lyr_print_build_identification();

/* operations */
bool lyr_grid_checked(const LayerSettings& s);
int lyr_check_grid(const LayerSettings& s, double scale, uint32_t storage);
int lyr_check_before_connecting(const LayerSettings& s);
int lyr_prepare_layer(LayerRun* run);
int lyr_run_change(LayerRun* run);
int lyr_run_report(LayerRun* run);
void lyr_print_si_levels(const LAYER& layer, const VX_SI_STATS& stats);

}  // namespace zyllayer

#endif /* TOOLS_ZYLLAYER_H */
