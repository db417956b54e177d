/*
 * tools/zyllayer_options.cpp
 *    The layer command's command line: the options into the run's settings with the checks
 *    made while parsing, and the checks of what each operation needs and refuses.
 *
 * INTERFACE ROUTINES
 *    lyr_parse_options - first checks; marks the run for usage on a failure
 *    lyr_second_checks - false when any check failed (each printed its line)
 *
 * NOTES
 *    A value is stored as far as it was read, so that a refused option still counts as given
 *    for the operation's refusals. Arguments longer than their record field are refused among
 *    the second checks rather than cut: a cut table or user name would act on another object.
 */
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/clutil.h"
#include "comm/zyllist.h"
#include "common/getopt.h"
#include "common/zylmisc.h"
#include "tools/zyllayer.h"

namespace zyllayer {
namespace {

// A colon means that the letter takes a value. A new letter needs a case in parse_option, and one
// in given as well if some operation is to refuse it.
constexpr const char* kOptionLetters =
    "qIo:l:O:k:f:A:c:C:p:u:U:v:i:D:g:G:e:E:m:M:R:s:S:t:x:z:Nh?";

// One word of -o and the operation it selects; two words may share an operation.
struct OperationWord {
    const char* word;
    Operation operation;
};
// Words are compared exactly, with case. Register maps to add, and parse_operation records the
// difference in register_flag.
constexpr OperationWord kOperations[] = {
    {"add", Operation::add},
    {"register", Operation::add},
    {"alter", Operation::alter},
    {"grant", Operation::grant},
    {"revoke", Operation::revoke},
    {"delete", Operation::del},
    {"truncate", Operation::truncate},
    {"load_only_io", Operation::load_only_io},
    {"normal_io", Operation::normal_io},
    {"describe", Operation::describe},
    {"describe_long", Operation::describe_long},
    {"list", Operation::list},
    {"stats", Operation::stats},
    {"si_stats", Operation::si_stats},
};

// A whole number filling the text.
bool read_int(const char* text, int32_t* value)
{
    // strtol sets errno on overflow but does not clear it, so an old value would make a good
    // number look bad. The explicit range test is needed where long is wider than 32 bits. Empty
    // text and trailing characters such as "12x" are refused, and on failure *value keeps what it
    // had.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Up to count comma-separated numbers into values, stored as far as they read; true when
// exactly count numbers make up the whole text.
bool read_numbers(const char* text, int count, double* values)
{
    // With count 2, "5,abc" stores 5 and returns false, and "1,2,3" stores 1 and 2 and returns
    // false because text is left over. Callers therefore set the array beforehand and decide
    // themselves what a partial read means.
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p)
            return false;
        values[i] = v;
        p = end;
        // A comma is required between numbers but not after the last one, where the final test
        // expects the end of the text.
        if (i + 1 < count) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    return *p == '\0';
}

void parse_operation(const char* word, LayerSettings* s)
{
    // The word as typed is kept for the messages of refuse, so that register is not reported as
    // add.
    s->operation_word = word;
    for (const OperationWord& o : kOperations) {
        if (std::strcmp(o.word, word) == 0) {
            s->operation = o.operation;
            if (std::strcmp(word, "register") == 0)
                s->register_flag = true;
            return;
        }
    }
    // An unknown word leaves no operation to run and asks for the usage text.
    s->operation = Operation::none;
    std::fprintf(stderr, "Error: Invalid operation.\n");
    s->for_usage = true;
}

void parse_layer(const char* text, LayerSettings* s)
{
    // The text is split at the first comma and stored before the form is judged. "a,b,c" gives
    // table a and column "b,c" and is then refused; text without a comma stores nothing. An empty
    // name passes here and is stopped by lyr_second_checks.
    const char* comma = std::strchr(text, ',');
    if (comma != nullptr) {
        s->table.assign(text, static_cast<size_t>(comma - text));
        s->column = comma + 1;
    }
    if (comma == nullptr || std::strchr(comma + 1, ',') != nullptr) {
        std::fprintf(stderr, "Error, Invalid table,column Specification: \"%s\"\n", text);
        s->for_usage = true;
    }
}

void parse_index(const char* text, LayerSettings* s)
{
    s->has_index = true;
    s->index_text = text;
    // The word NULL, in any case, makes only the readable text. The index kind and the sizes stay
    // as they were.
    if (strcasecmp(text, "NULL") == 0) {
        VXS_decode_spatial_index_parameters(s->index_kind, 0, 0, 0, 1, s->index_decoded);
        return;
    }
    double* v = s->index_values;
    if (VXS_parse_spatial_index_parameters(nullptr, text, &s->index_kind, &v[0], &v[1], &v[2]) !=
        0) {
        std::fprintf(stderr, "Error, Invalid (-g) Spatial Index Specification: \"%s\"\n", text);
        // Replaces whatever the failed call may have left in the kind, so that a half-read
        // specification is not taken for a grid.
        s->index_kind = -5;
        s->for_usage = true;
        return;
    }
    VXS_decode_spatial_index_parameters(s->index_kind, v[0], v[1], v[2],
                                        s->index_kind != VXS_SPIDX_GRID, s->index_decoded);
    // Turns the parsed parameters into the three sizes that add_layer, alter_index and
    // lyr_check_grid work with.
    VXS_spatial_index_params_to_array(s->index_kind, v[0], v[1], v[2], &s->grid[0], &s->grid[1],
                                      &s->grid[2]);
}

void parse_srid(const char* text, LayerSettings* s)
{
    // Only a number of 1 or more is stored, so an srid of 0 reliably means that no valid -R was
    // given. Text that is no number and a number below 1 get different messages.
    int32_t v = 0;
    if (!read_int(text, &v)) {
        std::fprintf(stderr, "Error, Invalid -R option value: \"%s\"\n", text);
        s->for_usage = true;
    } else if (v < 1) {
        std::fprintf(stderr, "Error, Invalid (-R) SRID %d\n", v);
        s->for_usage = true;
    } else {
        s->srid = v;
    }
}

// -x, -z and -m: offsets and a scale of at least 1.
void parse_origin(const char* text, int count, double* values, const char* shape_message,
                  const char* scale_message, bool* for_usage)
{
    // The last value is the scale: three values for -x, two for -z and -m. "0,0,0.5" has the right
    // form but fails on the scale. shape_message is used as a format and must hold one %s for the
    // text, while scale_message is printed as it is.
    if (!read_numbers(text, count, values)) {
        std::fprintf(stderr, shape_message, text);
        *for_usage = true;
    } else if (values[count - 1] < 1) {
        std::fprintf(stderr, "%s", scale_message);
        *for_usage = true;
    }
}

void parse_projection(const char* text, LayerSettings* s)
{
    char* end = nullptr;
    const long id = std::strtol(text, &end, 10);
    // Text that starts with a number is taken as an id, and only then is the file form tried.
    if (end != text && std::isdigit(static_cast<unsigned char>(end[-1]))) {
        // The id is stored without a look at whether it exists; that shows when apply_projection
        // asks the factory.
        s->projection_id = static_cast<int32_t>(id);
    } else if (std::strlen(text) > 5 && std::strncmp(text, "file=", 5) == 0) {
        // The mark -1 tells apply_projection to read the system from the file. The file is not
        // opened while parsing, so a wrong path is reported only during the preparation. The
        // length test above demands at least one character after "file=".
        s->projection_id = -1;
        s->projection_file = text + 5;
    } else {
        std::fprintf(stderr, "Error, Invalid Projection ID specification: \"%s\"\n", text);
        s->for_usage = true;
    }
}

void parse_minimum_id(const char* text, LayerSettings* s)
{
    // Set before the value is read, so that a bad -M still counts as given when refuse looks at
    // it.
    s->has_minimum_id = true;
    int32_t v = 0;
    if (!read_int(text, &v)) {
        std::fprintf(stderr, "Error, Invalid Minimum ID specification: \"%s\"\n", text);
        s->for_usage = true;
        return;
    }
    s->minimum_id = v;
    if (v < 1) {
        std::fprintf(stderr, "Error: Invalid minimum_id value.\n");
        s->for_usage = true;
    }
}

void parse_size(const char* text, LayerSettings* s)
{
    s->has_size = true;
    // -f is refused once -k has been read, and its values are then not looked at.
    if (s->has_keyword) {
        std::fprintf(stderr, "Error, Invalid operation: -f. -k operation is applied.\n");
        s->for_usage = true;
        return;
    }
    double v[2] = {0, 0};
    const bool ok = read_numbers(text, 2, v);
    // The counts are read as doubles and cut to whole numbers. Comparing them back finds
    // fractions: "100,2.5" stores 2, which differs from 2.5, and is refused.
    s->init_features = static_cast<int32_t>(v[0]);
    s->avg_points = static_cast<int32_t>(v[1]);
    if (!ok || v[0] != s->init_features || v[1] != s->avg_points) {
        std::fprintf(stderr, "Error, Invalid init_features,avg_points Specification: \"%s\"\n", text);
        s->for_usage = true;
    }
}

void parse_envelope(const char* text, LayerSettings* s)
{
    // The two words are matched exactly, in lower case. Any other text must be four numbers.
    if (std::strcmp(text, "empty") == 0) {
        s->envelope_mode = EnvelopeMode::empty;
        return;
    }
    if (std::strcmp(text, "calc") == 0) {
        s->envelope_mode = EnvelopeMode::calc;
        return;
    }
    double* e = s->envelope;
    // The order is minimum x, minimum y, maximum x, maximum y. "0,0,10,5" is accepted, "10,0,0,5"
    // is refused because 10 is above 0, and equal values are allowed, so a single point will do.
    // The mode is set only on success, and it is the mode that given looks at.
    if (read_numbers(text, 4, e) && e[0] <= e[2] && e[1] <= e[3]) {
        s->envelope_mode = EnvelopeMode::coordinates;
        return;
    }
    std::fprintf(stderr, "Error, %s is not a valid envelope or envelope option.\n", text);
    s->for_usage = true;
}

// Walks through the comma-separated words and adds one bit for each. Repeating a word changes
// nothing, and a second -A adds to the first. The first bad word ends the walk, with the bits
// before it kept.
void parse_privileges(const char* text, LayerSettings* s)
{
    s->has_privileges = true;
    const std::string all = text;
    size_t start = 0;
    while (true) {
        const size_t comma = all.find(',', start);
        // With no further comma the length is npos, which takes the rest of the text. A trailing
        // comma leaves an empty last word, which matches no privilege and is refused.
        const std::string word = all.substr(start, comma == std::string::npos ? comma
                                                                               : comma - start);
        int32_t bit = 0;
        if (strcasecmp(word.c_str(), "SELECT") == 0)
            bit = VX_SELECT_PRIVILEGE;
        else if (strcasecmp(word.c_str(), "UPDATE") == 0)
            bit = VX_UPDATE_PRIVILEGE;
        else if (strcasecmp(word.c_str(), "INSERT") == 0)
            bit = VX_INSERT_PRIVILEGE;
        else if (strcasecmp(word.c_str(), "DELETE") == 0)
            bit = VX_DELETE_PRIVILEGE;
        if (bit == 0) {
            std::fprintf(stderr, "Error: %s is a bad Access Privilege value.\n", word.c_str());
            std::fprintf(stderr, "Access Privilege must be SELECT, UPDATE, INSERT or DELETE.\n");
            s->for_usage = true;
            return;
        }
        s->privileges |= bit;
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

void parse_rowid_type(const char* text, LayerSettings* s)
{
    // Whether the type fits the presence of -c is left to add_checks, because the two options can
    // come in either order.
    if (strcasecmp(text, "ZYL") == 0) {
        s->rowid_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL;
    } else if (strcasecmp(text, "USER") == 0) {
        s->rowid_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER;
    } else if (strcasecmp(text, "NONE") == 0) {
        s->rowid_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    } else {
        std::fprintf(stderr, "\tError: %s is a bad row_id column type.\n", text);
        std::fprintf(stderr, "\tRow_ID type must be NONE, ZYL or USER.\n");
    }
}

void parse_shape_id(const char* text, LayerSettings* s)
{
    // Zero and negative numbers are accepted here. The rule that list needs a number above 0 is
    // kept in operation_checks.
    if (!read_int(text, &s->shape_id)) {
        std::fprintf(stderr, "Error, Invalid Shape ID specification: \"%s\"\n", text);
        s->for_usage = true;
    }
}

// Stores the value of one option in the settings. A helper that refuses a value prints its own
// message and sets for_usage, which lyr_parse_options watches to learn of the failure.
void parse_option(int letter, const char* arg, LayerSettings* s)
{
    switch (letter) {
    case 'o': parse_operation(arg, s); break;
    case 'l': parse_layer(arg, s); break;
    case 'e': s->has_entity = true; s->entity_text = arg; break;
    case 'g': parse_index(arg, s); break;
    case 'R': parse_srid(arg, s); break;
    case 'x': {
        // Starts at zero so that parts the parser could not read are defined when all three are
        // copied to the settings below.
        double v[3] = {0, 0, 0};
        parse_origin(arg, 3, v, "Error, Invalid xoffset,yoffset,xyscale Specification: \"%s\"\n",
                     "Error: Invalid xyscale value.\n", &s->for_usage);
        s->xoffset = v[0]; s->yoffset = v[1]; s->xyscale = v[2];
        break;
    }
    case 'z': {
        double v[2] = {0, 0};
        parse_origin(arg, 2, v, "Error, Invalid zoffset,zscale Specification: \"%s\"\n",
                     "Error: Invalid zscale value.\n", &s->for_usage);
        s->zoffset = v[0]; s->zscale = v[1];
        break;
    }
    case 'm': {
        double v[2] = {0, 0};
        s->has_measure = true;
        parse_origin(arg, 2, v, "Error, Invalid measure specification: \"%s\"\n",
                     "Error: Invalid mscale value.\n", &s->for_usage);
        s->moffset = v[0]; s->mscale = v[1];
        break;
    }
    case 'G': parse_projection(arg, s); break;
    case 'M': parse_minimum_id(arg, s); break;
    case 'f': parse_size(arg, s); break;
    case 'k': s->has_keyword = true; s->keyword = arg; break;
    case 'E': parse_envelope(arg, s); break;
    case 't': s->storage_letters = arg; break;
    case 'S': s->has_description = true; s->description = arg; break;
    case 'A': parse_privileges(arg, s); break;
    case 'U': s->has_grant_user = true; s->grant_user = arg; break;
    case 'I': s->inherit = true; break;
    case 'O': s->has_owner = true; s->owner = arg; break;
    case 'v': parse_shape_id(arg, s); break;
    case 'c': s->has_rowid_column = true; s->rowid_column = arg; break;
    case 'C': parse_rowid_type(arg, s); break;
    case 's': s->server = arg; break;
    case 'i': s->has_instance = true; s->instance = arg; break;
    case 'D': s->has_database = true; s->database = arg; break;
    case 'u': s->user = arg; break;
    case 'p': s->password = arg; break;
    case 'q': s->quiet = true; break;
    // Switches off the questions in alter_entities, alter_index and remove_layer.
    case 'N': s->verify = false; break;
    case 'h': s->for_usage = true; s->long_help = true; break;
    default: break;
    }
}

// ---- second checks --------------------------------------------------------------------------

bool given(const LayerSettings& s, char letter)
{
    // Answers for the letters used in the refusal lists. Some options have a flag, others are told
    // by a value that differs from its unset state. A letter without a case counts as not given,
    // so adding it to a refusal list alone would have no effect.
    switch (letter) {
    case 'A': return s.has_privileges;
    case 'e': return s.has_entity;
    case 'f': return s.has_size;
    case 'g': return s.has_index;
    case 'I': return s.inherit;
    case 'k': return s.has_keyword;
    case 'm': return s.has_measure;
    case 'M': return s.has_minimum_id;
    case 'N': return !s.verify;
    case 'O': return s.has_owner;
    // Both a real id and the file mark -1 count as given.
    case 'G': return s.projection_id != 0;
    case 'S': return s.has_description;
    case 'U': return s.has_grant_user;
    case 'v': return s.shape_id != 0;
    case 'R': return s.srid > 0;
    case 'x': return s.xyscale > 0;
    case 'z': return s.zscale > 0;
    case 'E': return s.envelope_mode != EnvelopeMode::none;
    default: return false;
    }
}

// Each given option of refused, in order; false when any was given.
bool refuse(const LayerSettings& s, const char* refused)
{
    bool ok = true;
    // Goes on after a hit, so one run names each option that does not belong.
    for (const char* r = refused; *r != '\0'; ++r) {
        if (given(s, *r)) {
            std::fprintf(stderr, "\t Error: the -%c argument is not valid with the %s option.\n", *r,
                        s.operation_word.c_str());
            ok = false;
        }
    }
    return ok;
}

bool index_check(const LayerSettings& s)
{
    // Database kinds 2 and 7 are passed over, as in lyr_grid_checked.
    if (!s.has_index || s.dbms_kind == 2 || s.dbms_kind == 7)
        return true;
    const double* v = s.index_values;
    if (s.index_kind == VXS_SPIDX_GRID) {
        // Zero is allowed because it marks a grid level that is not used. The ratio and the limits
        // in system units are left to lyr_check_grid, which needs the scale.
        if (v[0] < 0 || v[1] < 0 || v[2] < 0) {
            std::fprintf(stderr, "\t Error: Grid size must be zero or more.\n");
            return false;
        }
        return true;
    }
    // Kinds other than a grid have rules of their own, so the library judges their parameters.
    if (VXS_verify_spatial_index_parameters(s.index_kind, v[0], v[1], v[2], nullptr) != 0) {
        std::fprintf(stderr, "\t Error: Invalid spatial index parameters.\n");
        std::fprintf(stderr, "\t        %s  \n", s.index_decoded);
        return false;
    }
    return true;
}

// Covers add and register. Each rule prints its own line and the checks go on, so the user sees
// all problems in one run.
bool add_checks(const LayerSettings& s)
{
    bool ok = true;
    if (!s.has_entity) {
        std::fprintf(stderr, "\t Error: Entity Type Mask must be specified.\n");
        ok = false;
    }
    // The call stands to the left of && on purpose. The other way round, an earlier failure would
    // skip it and its messages would be lost.
    ok = index_check(s) && ok;
    ok = refuse(s, "AINOUv") && ok;
    // calc asks the server for the extent of a layer that exists, and here the layer is still to
    // be made.
    if (s.envelope_mode == EnvelopeMode::calc) {
        std::fprintf(stderr, "\t Error: the -E calc argument is not valid with the add option.\n");
        ok = false;
    }
    // A spatial reference brings its own offsets, scales and coordinate system, so options that
    // set these cannot stand beside it.
    if (s.srid > 0) {
        for (const char letter : {'x', 'z', 'm', 'G'}) {
            if (given(s, letter)) {
                std::fprintf(stderr, "\t Error: the -%c argument is in conflict with the -R option.\n",
                            letter);
                ok = false;
            }
        }
    }
    // The row id type and the column name must agree: NONE goes without -c, and ZYL or USER need
    // it. Plain add does not look at either.
    if (s.register_flag) {
        if (s.rowid_type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE && s.has_rowid_column) {
            std::fprintf(stderr, "\tError: Row ID columns must be of type ZYL or USER.\n");
            ok = false;
        } else if (s.rowid_type != VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE &&
                   !s.has_rowid_column) {
            std::fprintf(stderr, "\tError: Row ID columns types ZYL and USER require a column name.\n");
            ok = false;
        }
    }
    return ok;
}

// Used for grant and revoke alike. Both need a user and at least one privilege bit; -A, -U and -I
// are missing from the refusal list because they belong to these operations.
bool privilege_checks(const LayerSettings& s)
{
    bool ok = true;
    if (!s.has_grant_user) {
        std::fprintf(stderr, "\t You must specify a user.\n");
        ok = false;
    }
    if (s.privileges <= 0) {
        std::fprintf(stderr, "\t You must specify one or more privileges.\n");
        ok = false;
    }
    return refuse(s, "efgkmMNOGSvRxzE") && ok;
}

// Each string lists the letters an operation refuses, so a letter left out is accepted. A new
// option must be added to the string of every operation that should not take it.
bool operation_checks(const LayerSettings& s)
{
    switch (s.operation) {
    case Operation::add: return add_checks(s);
    case Operation::alter: {
        // Kept in a variable and combined after refuse, so that both checks print their lines.
        const bool ok = index_check(s);
        return refuse(s, "AfmOUIvRxz") && ok;
    }
    case Operation::describe:
    case Operation::describe_long: return refuse(s, "AefgIkmMNGSUvRxz");
    case Operation::del:
    // N is not in this list, since these two operations ask for confirmation and -N answers it in
    // advance.
    case Operation::truncate: return refuse(s, "AefgIkmMOGSUvRxzE");
    case Operation::grant:
    case Operation::revoke: return privilege_checks(s);
    // List is the operation that takes -v, and it cannot do without it: an id left at 0 is
    // refused.
    case Operation::list: {
        bool ok = true;
        if (s.shape_id <= 0) {
            std::fprintf(stderr, "\t You must specify a Shape ID greater than 0.\n");
            ok = false;
        }
        return refuse(s, "AefgIkmMNOGSURxzE") && ok;
    }
    // The I/O modes and the two statistics operations take none of the letters that given knows.
    default: return refuse(s, "AefgIkmMNOGSUvRxzE");
    }
}

bool length_checks(const LayerSettings& s)
{
    // One value to measure, with the option letter to name in the message. Table and column both
    // belong to -l.
    struct Field {
        char letter;
        size_t length, limit;
    };
    const Field fields[] = {
        {'l', s.table.size(), kTableMax},   {'l', s.column.size(), kColumnMax},
        {'u', s.user.size(), kUserMax},     {'p', s.password.size(), kPasswordMax},
        {'s', s.server.size(), kServerMax},
    };
    bool ok = true;
    char refused = '\0';
    for (const Field& f : fields) {
        // A length equal to the limit passes. The two entries of -l stand next to each other, so
        // remembering the last letter reported is enough to print one line when both names are too
        // long.
        if (f.length > f.limit && f.letter != refused) {
            std::fprintf(stderr, "\t Error: the -%c argument is too long.\n", f.letter);
            refused = f.letter;
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// Reads all options into the settings and does not stop at a bad one. At the end for_usage tells
// that the usage text is due, help_asked that the user wanted it, and mistaken that an error led
// to it.
void lyr_parse_options(int argc, char** argv, LayerSettings* s)
{
    s->any_argument = argc > 1;
    bool option_read = false;
    // The parser keeps its position outside this routine, so it has to be set back before a new
    // argument list is read.
    zyl::getopt_reset();
    int letter = 0;
    while ((letter = zyl::getopt(argc, argv, kOptionLetters)) != -1) {
        // The parser returns '?' both for a typed -? and for an option it cannot accept. The two
        // are told apart by looking for a question mark anywhere in the arguments: found, it
        // counts as a request for help, otherwise as a mistake.
        if (letter == '?') {
            s->for_usage = true;
            bool asked = false;
            for (int i = 1; i < argc; ++i)
                asked = asked || std::strchr(argv[i], '?') != nullptr;
            s->long_help = s->long_help || asked;
            s->help_asked = s->help_asked || asked;
            s->mistaken = s->mistaken || !asked; /* the parser's own error */
            continue;
        }
        option_read = option_read || letter == 'o';
        // The flag may already be set from an earlier option. Comparing before and after shows
        // whether this option set it, and -h is kept apart since it sets the flag without an
        // error.
        const bool before = s->for_usage;
        parse_option(letter, zyl::optarg, s);
        if (letter == 'h')
            s->help_asked = true;
        else if (s->for_usage && !before)
            s->mistaken = true; /* a check of the option's value failed */
    }
    // An unknown operation word still counts as -o having been read; parse_operation has set the
    // flags for it. Here the option was missing altogether, which is a mistake unless help was
    // asked for.
    if (!option_read)
        s->for_usage = true;
    if (!option_read && !s->help_asked)
        s->mistaken = true;
}

// Runs every group of checks even after a failure, so that all messages appear together. It needs
// the database kind in the settings, so the configuration should have been read first; without it
// the user name is not demanded.
bool lyr_second_checks(const LayerSettings& s)
{
    bool ok = true;
    // Database kinds 5 and 10 can do without a user name.
    if (s.config_read && s.dbms_kind != 5 && s.dbms_kind != 10 && s.user.empty()) {
        std::fprintf(stderr, "\t Error: Data base user name must be specified.\n");
        ok = false;
    }
    // The two describe operations may run without a table and column; all others need both.
    if (s.operation != Operation::describe && s.operation != Operation::describe_long &&
        (s.table.empty() || s.column.empty())) {
        std::fprintf(stderr, "\t Error: Table name and spatial column must be specified.\n");
        ok = false;
    }
    ok = length_checks(s) && ok;
    return operation_checks(s) && ok;
}

}  // namespace zyllayer
