/*
 * common/getopt.h
 *    The option parser of the command-line programs, with the system's own rules.
 *
 * INTERFACE ROUTINES
 *    zyl::getopt         - the next option letter of an argument vector
 *    zyl::getopt_reset   - start again at the first argument of a (new) vector
 *
 * NOTES
 *    The option letters are grouped by ":" characters: a letter's group is the number of ":"
 *    before it, and a ":" right after a letter means that the option takes an argument. Letters
 *    of one group may be combined in one argument ("-ab"); an option's argument is the argument
 *    after the current one. Messages go to standard output.
 *
 *    The parser and its optarg are the project's own (namespace zyl), so they neither clash with
 *    nor replace the C library's getopt and optarg. Its state is process-wide: one parse at a
 *    time.
 */
#ifndef COMMON_GETOPT_H
#define COMMON_GETOPT_H

#ifdef __cplusplus

namespace zyl {

// The argument of the option returned last; null for an option without one.
extern char* optarg;

// Returns the next option letter, '?' (63) after an error (its message printed), or -1 at the
// end of the options.
int getopt(int argc, char* const argv[], const char* option_letters);

// Makes the next getopt call start at argv[1] again.
void getopt_reset();

}  // namespace zyl

#endif /* __cplusplus */

#endif /* COMMON_GETOPT_H */
