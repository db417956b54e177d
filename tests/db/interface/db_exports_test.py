#!/usr/bin/env python3
"""tests/db/interface/db_exports_test.py
    The two database libraries export the same names: the interface's calls and the common
    archives' (zylcomm, zylcommon) that the server library and the programs import, so that a
    server library or program links with either. The names one library exports and the other
    does not are listed below, each with why.

    same: the dynamic symbols `nm -D --defined-only` lists of both are the same, but for the
          lists below, and those lists are up to date (each name exported by its library only)
    common: both carry every family of the common archives, in equal numbers
    interface: every DB_ and SM_ name the second library exports is declared in db/interface/

    The libraries come in the environment (set by the CTest entry): ZYL_SQLSRVR_LIBRARY (the
    first) and ZYL_ORA_LIBRARY (the second).
"""
import os
import pathlib
import re
import subprocess
import unittest

TOP = pathlib.Path(__file__).resolve().parents[3]
FIRST = os.environ.get("ZYL_SQLSRVR_LIBRARY", "")
SECOND = os.environ.get("ZYL_ORA_LIBRARY", "")

# Exported by the first library alone. Each is declared in one of the first library's own
# headers with the export macro, not in db/interface/, and called by no importer: only by the
# first library's own tests, which link its archive. The second library exports the interface
# alone, so it has none of them (it keeps the calls it has of these among its own, unexported).
# A call of these that a caller outside the library comes to need moves into db/interface/, and
# so into both libraries.
ONLY_FIRST = {
    # instance counts and number bitmaps of the system tables (dbinstance_tables.h)
    "DB_instance_get_metadata_count", "DB_instance_get_layer_number_bitmap",
    "DB_instance_get_rascol_number_bitmap",
    # raster-column grants (dbrastercolumn_io.h)
    "DB_rastercolumn_grant_access", "DB_rastercolumn_revoke_access",
    # row edits of multiversioned tables (dbmvtable_rows.h)
    "DB_registered_table_delete_adds_row", "DB_registered_table_get_row_state",
    "DB_registered_table_insert_delete_row",
    # the registry scan and writes (dbregistry_io.h)
    "DB_registration_scan", "DB_registry_def_change_table_name", "DB_registry_def_delete",
    "DB_registry_def_insert", "DB_registry_def_update",
    # the versioned SQL generator's constraint clause (sql_gen.h)
    "DB_sql_append_constraint",
    # states and versions rows, and their obsolete entry points (dbversions_io.h)
    "DB_states_def_insert", "DB_states_def_delete", "DB_states_def_update",
    "DB_states_def_trim_lineage", "DB_versions_def_insert", "DB_versions_def_change_state",
    "DB_versions_def_delete", "DB_versions_def_rename", "DB_versions_def_update",
    # a stream's id list for the layer query (dbquery_io.h)
    "DB_stream_set_id_list",
    # the in-process shared state, which this back end does not have (shared.h)
    "SM_local_server_open",
}
# Exported by the second library alone: none.
ONLY_SECOND = set()

# Each library's version node is a symbol of its own (its name): not a function.
NODES = {"ZYLSQLSRVR81", "ZYLORA8ISRVR81"}

# The families of the common archives, as cmake/exports/zylsqlsrvr81.map lists them.
COMMON_FAMILIES = ("CH_", "LO_", "SB_", "RB_", "VXS_", "CODEPAGE_", "SubPrograms_", "Etc_",
                   "SO_", "XDR_", "xdr_", "XDRMEM_", "SHM_", "CMEM_")
COMMON_NAMES = ("read_configuration", "get_home_path", "get_log_path", "get_tmp_path",
                "validate_path", "validate_read_only_path", "read_message", "free_message",
                "initialize_temporary_files", "open_temporary_file", "cleanup_temporary_file")


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    # A name at a version node reads NAME@@NODE.
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()} - NODES


def interface_functions():
    names = set()
    for header in sorted((TOP / "db" / "interface").glob("*.h")):
        code = re.sub(r"/\*.*?\*/|//[^\n]*", " ", header.read_text(encoding="utf-8"), flags=re.S)
        names.update(re.findall(r"\b((?:DB|SM)_\w+)\s*\(", code))
    return names


@unittest.skipUnless(FIRST and SECOND, "ZYL_SQLSRVR_LIBRARY and ZYL_ORA_LIBRARY not set")
class SameExports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.first = exported(FIRST)
        cls.second = exported(SECOND)

    def test_the_same_names_but_the_listed(self):
        self.assertEqual(sorted(self.first - ONLY_FIRST - self.second), [])
        self.assertEqual(sorted(self.second - ONLY_SECOND - self.first), [])

    def test_the_lists_are_up_to_date(self):
        self.assertEqual(sorted(ONLY_FIRST - (self.first - self.second)), [])
        self.assertEqual(sorted(ONLY_SECOND - (self.second - self.first)), [])

    def test_the_common_archives_in_both(self):
        for family in COMMON_FAMILIES:
            with self.subTest(family=family):
                first = {n for n in self.first if n.startswith(family)}
                second = {n for n in self.second if n.startswith(family)}
                self.assertGreater(len(first), 0)
                self.assertEqual(first, second)
        for name in COMMON_NAMES:
            with self.subTest(name=name):
                self.assertIn(name, self.first)
                self.assertIn(name, self.second)

    def test_the_second_library_exports_the_interface_alone(self):
        calls = {n for n in self.second if re.match(r"(?:DB|SM)_", n)}
        self.assertEqual(sorted(calls - interface_functions()), [])
        self.assertEqual(sorted(interface_functions() - calls), [])


if __name__ == "__main__":
    unittest.main()
