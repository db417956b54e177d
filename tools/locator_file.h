/*
 * tools/locator_file.h
 *    The locator template files ("*.lot") of the home's geocode/templates folder, read whole
 *    into a record, and the build versions that decide whether a template replaces a stored
 *    locator.
 *
 * INTERFACE ROUTINES
 *    read_locator_file        - one template file: name, description, category, type, build
 *                               version and its properties
 *    parse_revision           - the revision of a "$ Revision: 1.5 $" text
 *    compare_build_versions   - two dotted build versions, part by part
 *
 * NOTES
 *    A line holds at most 573 characters (the rest of a longer line is dropped, not read as a
 *    line of its own). Lines whose first character is ';' and blank lines are skipped; every
 *    other line is a key, '=' and a value, each trimmed and then stripped of one pair of
 *    enclosing double quotes. Keys are compared without case; the type's values exactly.
 *    Name, description, category and the text given to the revision parser keep at most 254
 *    characters. A template of more than 2048 properties is refused whole.
 *
 *    A reader that fails hands nothing out: the record is left empty.
 */
#ifndef TOOLS_LOCATOR_FILE_H
#define TOOLS_LOCATOR_FILE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int32_t kLocatorTypeUnset = -1;
constexpr size_t kLocatorTextMax = 254;
constexpr size_t kLocatorLineMax = 573;
constexpr size_t kLocatorPropertiesMax = 2048;

/* What one template file holds. type: 0 template, 1 validated, 2 defined, -1 unset. */
struct LocatorTemplate {
    std::string name;
    std::string description;
    std::string category;
    std::string build_version;
    int32_t type = kLocatorTypeUnset;
    std::vector<std::pair<std::string, std::string>> properties; /* in file order */
};

/* Reads path into *out. 0; -65 for a null argument; -1 when the file cannot be opened, a line
 * has no '=', or it holds more than 2048 properties (after "\tWarning: file %s has too much
 * properties\n" on standard error). */
int read_locator_file(const char* path, LocatorTemplate* out);

/* The revision of text of the form "$ Revision: <revision> $" (white space after the first '$'
 * optional) into *revision. 0; -1 when text has not that form; -65 for a null argument. */
int parse_revision(const char* text, std::string* revision);

/* Positive when a is the greater, negative when b is, 0 when equal: the first parts that differ
 * decide (each read as a decimal number up to the next '.', a missing part counting 0), so 1.10
 * is greater than 1.9. */
int compare_build_versions(const char* a, const char* b);

#endif /* TOOLS_LOCATOR_FILE_H */
