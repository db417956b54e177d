#!/usr/bin/env python3
"""tests/db/interface/db_interface_check_test.py
    The database interface: what scripts/db_interface_check reports on a small tree, that the
    project's own tree passes it, and that both database libraries export the calls through
    which the server reads a stream and a handle.

    cases: one server file per case, the lines the check must report (both libraries' headers
           and both forms of the records in the tree)
    libraries: with a library per --library, each one lacking a declared call is named
    tree: the project's server, tools and client pass; every interface call is exported by
          each library
    accessors: each accessor of the stream and of the handle is exported by each library

    The libraries come in the environment as ZYL_DB_LIBRARIES, separated by ':' (set by the
    CTest entry).
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOP = pathlib.Path(__file__).resolve().parents[3]
SCRIPT = TOP / "scripts" / "db_interface_check"
LIBRARIES = [p for p in os.environ.get("ZYL_DB_LIBRARIES", "").split(":") if p]

# What the server reads of the database library's records, now through the library.
ACCESSORS = [
    "DB_stream_get_layer",
    "DB_stream_get_error",
    "DB_stream_get_feature_array_rows",
    "DB_stream_get_update_where",
    "DB_stream_get_user_name",
    "DB_stream_get_no_area_autolock",
    "DB_stream_get_row_lock_registration",
    "SM_shared_mutex_exists",
    "SM_layer_stamp_expire",
]

LIBRARY_HEADERS = {
    "dbstream.h": """
        typedef struct DB_STREAM {
            const char* user_name;       /* borrowed */
            LAYER* current_layer;
            VX_ERROR error;
            char* statement_texts[4];
            struct { int32_t a; } inner;
        } DB_STREAM;
        """,
    "dbinstance_io.h": """
        struct DB_CONTEXT {
            PGconn* conn;
            int32_t autocommit;
        };
        """,
    "shared.h": """
        typedef struct SM_SERVER {
            DB_CONTEXT* ctx;
            PL_NAMED_MUTEX* mutex;
        } SM_SERVER;
        """,
}

# The second library's own forms: fields the first library's records do not have. Its handle
# has no form of its own in the tree, as before its module gives it one.
SECOND_LIBRARY_HEADERS = {
    "dbstream.h": """
        struct DB_STREAM {
            DB_SDA* sda;
            int32_t array_rows;
        };
        """,
    "dbinit.h": """
        typedef struct DB_CONTEXT {
            DbPqSession* session;
            int32_t hold_commits;
        } DB_CONTEXT;
        """,
}

# (what the case shows, server file text, the findings as (line, words in the report))
CASES = [
    ("an include of the library's own header",
     """
     #include "db/sqlserver/dbstream.h"
     #include "db/interface/dbstream.h"
     """, [(1, "db/sqlserver/dbstream.h")]),
    ("an include of the shared foundation inside the libraries, not of the common folder",
     """
     #include "common/zylmisc.h"
     #include "db/common/dbpq.h"
     #include <db/common/sql_string.h>
     """, [(2, "db/common/dbpq.h"), (3, "db/common/sql_string.h")]),
    ("a field read through a declared pointer and through a member",
     """
     int f(DB_STREAM* db, SVR_STREAM* s, SVR_CONNECTION* conn) {
         const DB_STREAM* const other = s->db_stream;
         if (db->current_layer == nullptr) return conn->ctx->autocommit;
         return s->db_stream->error.zyl_error + other->user_name[0];
     }
     """, [(3, "current_layer of DB_STREAM"), (3, "autocommit of DB_CONTEXT"),
           (4, "error of DB_STREAM"), (4, "user_name of DB_STREAM")]),
    ("an include of the second library's own headers",
     """
     #include "db/interface/dbinit.h"
     #include "db/oracle/dbinit.h"
     #include "../db/oracle/dbstream.h"
     """, [(2, "db/oracle/dbinit.h"), (3, "db/oracle/dbstream.h")]),
    ("fields of the second library's forms, through a pointer and through a member",
     """
     int f2(DB_STREAM* db, SVR_CONNECTION* conn) {
         if (db->sda == nullptr) return conn->ctx->hold_commits;
         return db->array_rows + conn->ctx->session->id;
     }
     """, [(2, "sda of DB_STREAM"), (2, "hold_commits of DB_CONTEXT"),
           (3, "array_rows of DB_STREAM"), (3, "session of DB_CONTEXT")]),
    ("the handle's fields",
     """
     bool g(SVR_CONNECTION* conn) { return conn->shared->mutex != nullptr; }
     """, [(1, "mutex of SM_SERVER")]),
    ("accessors, other records' fields of the same names, comments and texts pass",
     """
     int h(SVR_STREAM* s, SVR_CONNECTION* conn) {
         /* s->db_stream->current_layer is the library's */
         const char* t = "db->current_layer";
         LAYER* layer = DB_stream_get_layer(s->db_stream);
         return conn->error.zyl_error + s->user_name[0] + (layer != nullptr) + t[0];
     }
     """, []),
]


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(textwrap.dedent(text).lstrip("\n"), encoding="utf-8")


class CheckCases(unittest.TestCase):
    def run_check(self, server_text):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            for name, text in LIBRARY_HEADERS.items():
                write(root / "db" / "sqlserver" / name, text)
            for name, text in SECOND_LIBRARY_HEADERS.items():
                write(root / "db" / "oracle" / name, text)
            write(root / "server" / "svr_case.cpp", server_text)
            (root / "tools").mkdir()
            (root / "client").mkdir()
            done = subprocess.run([sys.executable, str(SCRIPT), "--root", str(root)],
                                  capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()

    def test_cases(self):
        for what, text, expected in CASES:
            with self.subTest(what):
                status, lines = self.run_check(text)
                self.assertEqual(len(lines), len(expected), lines)
                for (line, words), said in zip(sorted(expected), sorted(lines)):
                    self.assertTrue(said.startswith("server/svr_case.cpp:%d: " % line), said)
                    self.assertIn(words, said)
                self.assertEqual(status, 1 if expected else 0)


class Libraries(unittest.TestCase):
    """Two small libraries of one interface, the second lacking a call: the check names it and
    that library, and passes the first."""

    INTERFACE = """
        #define ZYLSQLSRVR81_API __attribute__((visibility("default")))
        ZYLSQLSRVR81_API int DB_one(void);
        ZYLSQLSRVR81_API int SM_two(int value);
        """

    def build(self, root, name, source):
        path = root / ("lib%s.so" % name)
        write(root / (name + ".c"), source)
        subprocess.run(["cc", "-shared", "-fPIC", "-fvisibility=hidden", "-o", str(path),
                        str(root / (name + ".c"))], check=True)
        return str(path)

    def test_each_library_is_checked(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            for name, text in LIBRARY_HEADERS.items():
                write(root / "db" / "sqlserver" / name, text)
            write(root / "db" / "interface" / "dbcase.h", self.INTERFACE)
            for folder in ("server", "tools", "client"):
                (root / folder).mkdir()
            exports = '__attribute__((visibility("default"))) int %s(int v) { return v; }\n'
            whole = self.build(root, "whole", exports % "DB_one" + exports % "SM_two")
            lacking = self.build(root, "lacking", exports % "DB_one")
            for libraries, findings in (([whole], []), ([whole, lacking], [lacking]),
                                        ([lacking, whole], [lacking])):
                with self.subTest([os.path.basename(p) for p in libraries]):
                    command = [sys.executable, str(SCRIPT), "--root", str(root)]
                    for library in libraries:
                        command += ["--library", library]
                    done = subprocess.run(command, capture_output=True, text=True)
                    lines = done.stdout.splitlines()
                    self.assertEqual(lines, ["db/interface: SM_two is declared but %s does not "
                                             "export it" % p for p in findings])
                    self.assertEqual(done.returncode, 1 if findings else 0)


@unittest.skipUnless(len(LIBRARIES) == 2, "ZYL_DB_LIBRARIES does not name both libraries")
class ProjectTree(unittest.TestCase):
    def test_tree_passes(self):
        command = [sys.executable, str(SCRIPT)]
        for library in LIBRARIES:
            command += ["--library", library]
        done = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_accessors_exported(self):
        for library in LIBRARIES:
            out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                                 capture_output=True, text=True).stdout
            names = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
            for accessor in ACCESSORS:
                with self.subTest(library=os.path.basename(library), accessor=accessor):
                    self.assertIn(accessor, names)


if __name__ == "__main__":
    unittest.main()
