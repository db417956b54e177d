/*
 * common/getopt.cpp
 *    The option parser of the command-line programs.
 *
 * INTERFACE ROUTINES
 *    zyl::getopt, zyl::getopt_reset
 *
 * NOTES
 *    State: the index of the argument being parsed (from 1), the position inside it (from 0) and
 *    the group of the option parsed last within the current argument (-1 none). An argument that
 *    follows an option and does not look like an option ("-" followed by a letter) is skipped
 *    when the option's argument ends: it is the option's argument, or a value after it.
 */
#include "common/getopt.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zyl {

char* optarg = nullptr;

namespace {

int arg_index = 1;
int position = 0;
int last_group = -1;

void next_argument()
{
    ++arg_index;
    position = 0;
    last_group = -1;
}

int error(const char* format, ...) __attribute__((format(printf, 1, 2)));

int error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    next_argument();
    return '?';
}

bool is_option_argument(const char* arg)
{
    return arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
}

}  // namespace

int getopt(int argc, char* const argv[], const char* option_letters)
{
    while (arg_index < argc) {
        const char* arg = argv[arg_index];
        optarg = arg_index + 1 < argc ? argv[arg_index + 1] : nullptr;
        const bool at_start = position == 0;
        char letter = arg[position++];
        if (at_start && (letter == '\0' || (letter == '-' && arg[1] == '\0'))) {
            return -1;
        }
        if (at_start) {
            if (letter != '-') {
                return error("illegal option -- %s \n\n", arg);
            }
            letter = arg[position++];
        }
        const char* found = letter != ':' && letter != '\0' ? std::strchr(option_letters, letter)
                                                             : nullptr;
        if (found == nullptr) {
            return error("illegal option -- %c \n\n", letter);
        }
        int group = 0;
        for (const char* p = option_letters; p < found; ++p) {
            group += *p == ':' ? 1 : 0;
        }
        // A letter of another group than the one before it in this argument ends the options,
        // before its own argument is looked for.
        if (last_group != -1 && group != last_group) {
            return -1;
        }
        if (found[1] != ':') {
            optarg = nullptr;
        } else if (arg_index + 1 >= argc) {
            return error("%s:option requires an argument -- %c \n", argv[0], letter);
        }
        if (arg[position] != '\0') {
            last_group = group;
            return letter;
        }
        next_argument();
        if (arg_index < argc && !is_option_argument(argv[arg_index])) {
            ++arg_index;
        }
        return letter;
    }
    return -1;
}

void getopt_reset()
{
    arg_index = 1;
    position = 0;
    last_group = -1;
    optarg = nullptr;
}

}  // namespace zyl
