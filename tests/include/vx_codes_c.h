/*
 * tests/include/vx_codes_c.h
 *    What the C translation unit vx_codes_c.c hands to the C++ tests.
 */
#ifndef TESTS_INCLUDE_VX_CODES_C_H
#define TESTS_INCLUDE_VX_CODES_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum vx_code_kind { VX_CODE_KIND_ERROR, VX_CODE_KIND_UNUSED, VX_CODE_KIND_WARNING };

struct vx_code_entry {
    int code;              /* the code as written in the table */
    int constant;          /* the value of its named constant (the code itself when unused) */
    const char* name;      /* the constant's name; NULL for an unused code */
    const char* text;      /* the error text */
    enum vx_code_kind kind;
};

/* The entries of vx_codes.def in file order; *count receives their number. */
const struct vx_code_entry* vx_code_table_from_c(size_t* count);

extern const int vx_signals_from_c[];
extern const size_t vx_signal_count_from_c;
extern const int vx_constants_from_c[];

#ifdef __cplusplus
}
#endif

#endif /* TESTS_INCLUDE_VX_CODES_C_H */
