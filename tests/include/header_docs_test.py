#!/usr/bin/env python3
"""tests/include/header_docs_test.py
    The documentation check of the public headers (scripts/header_docs) on small headers.

    cases: one header per case, the names the check must report and those it must pass
    exports: an exported function no header declares is reported, a server service is not
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "header_docs"

# (what the case shows, header text, names reported as undocumented)
CASES = [
    ("a comment directly above documents",
     """
     /* Opens the thing. */
     API int32_t X_open(const char* name, X_THING* thing);
     """, []),
    ("no comment",
     """
     API int32_t X_open(const char* name);
     """, ["X_open"]),
    ("a blank line between comment and declaration",
     """
     /* Opens the thing. */

     API int32_t X_open(const char* name);
     """, ["X_open"]),
    ("a section divider is no documentation",
     """
     /* ---- things ---- */
     API int32_t X_open(const char* name);
     /* ======= more ======= */
     API void X_close(int32_t thing);
     """, ["X_open", "X_close"]),
    ("a run shares a comment that names each",
     """
     /* The thing's width (X_get_width) and height (X_get_height). */
     API int32_t X_get_width(int32_t thing, int32_t* width);
     API int32_t X_get_height(int32_t thing, int32_t* height);
     """, []),
    ("a declaration added to a run whose comment does not name it",
     """
     /* The thing's width (X_get_width) and height (X_get_height). */
     API int32_t X_get_width(int32_t thing, int32_t* width);
     API int32_t X_get_height(int32_t thing, int32_t* height);
     API int32_t X_get_depth(int32_t thing, int32_t* depth);
     """, ["X_get_depth"]),
    ("a name inside a longer name is not a mention",
     """
     /* Frees X_thing_list. */
     API void X_thing_list(void);
     API void X_thing(void);
     """, ["X_thing"]),
    ("declarations over several lines, a macro line and extern C",
     """
     #ifdef __cplusplus
     extern "C" {
     #endif
     BEGIN_DECLS

     /* Reads n values
        into out. */
     API int32_t X_read(int32_t n,
                        double* out);
     API int32_t X_write(int32_t n,
                         const double* in);
     #ifdef __cplusplus
     }
     #endif
     """, ["X_write"]),
    ("types, callbacks and variables are not functions",
     """
     typedef int32_t (*X_CALLBACK)(void* data);
     typedef struct X_REC { int32_t (*fn)(int32_t); int32_t a; } X_REC;
     extern int32_t X_flag;
     struct X_OPAQUE;
     """, []),
    ("an empty comment says nothing",
     """
     /* */
     API void X_close(int32_t thing);
     """, ["X_close"]),
]


def run(headers, exports=None):
    args = [sys.executable, str(SCRIPT)]
    if exports is not None:
        args += ["--exports", exports]
    proc = subprocess.run(args + headers, capture_output=True, text=True)
    return proc.returncode, proc.stdout


def reported(output):
    return [line.split(": ")[1].split()[0] for line in output.splitlines()
            if "has no documentation line" in line]


class HeaderDocsCases(unittest.TestCase):
    def test_each_case_reports_exactly_its_undocumented_functions(self):
        with tempfile.TemporaryDirectory() as tmp:
            for title, text, expected in CASES:
                with self.subTest(title):
                    header = os.path.join(tmp, "case.h")
                    pathlib.Path(header).write_text(textwrap.dedent(text))
                    status, output = run([header])
                    self.assertEqual(reported(output), expected, output)
                    self.assertEqual(status, 1 if expected else 0, output)


class HeaderDocsExports(unittest.TestCase):
    def test_an_export_no_header_declares_is_reported_but_a_service_is_not(self):
        with tempfile.TemporaryDirectory() as tmp:
            header = pathlib.Path(tmp, "x.h")
            header.write_text("/* Opens. */\nAPI int32_t VX_open(void);\n")
            exports = pathlib.Path(tmp, "exports")
            exports.write_text("VX_open\nVX_hidden\nVXS_service\nCH_channel\nSHM_map\nCMEM_get\n")
            status, output = run([str(header)], str(exports))
            self.assertEqual(status, 1, output)
            gaps = [l for l in output.splitlines() if "which no header declares" in l]
            self.assertEqual(len(gaps), 1, output)
            self.assertIn("VX_hidden", gaps[0])

    def test_a_directory_stands_for_its_headers(self):
        with tempfile.TemporaryDirectory() as tmp:
            pathlib.Path(tmp, "sub").mkdir()
            pathlib.Path(tmp, "sub", "y.h").write_text("API void Y_undocumented(void);\n")
            status, output = run([tmp])
            self.assertEqual((status, reported(output)), (1, ["Y_undocumented"]), output)


if __name__ == "__main__":
    unittest.main()
