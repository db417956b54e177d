#!/usr/bin/env python3
"""tests/db/interface/db_version_node_test.py
    The database library's exports carry its own version node, and what the server library
    and the programs import from it asks for that node, so each binds to its own database
    library in a process that holds another one of the same names.

    exports: every name the database library exports is defined at its node, as the default
    imports: every name the server library, the listener and the setup program import that the
             database library exports is asked for at that node

    The files come in the environment (set by the CTest entry, one per database library):
    ZYL_SQLSRVR_LIBRARY, the database library, and ZYL_DB_IMPORTERS, the importers separated
    by ':'. The node is ZYL_DB_VERSION_NODE.
"""
import os
import re
import subprocess
import unittest

LIBRARY = os.environ.get("ZYL_SQLSRVR_LIBRARY", "")
IMPORTERS = [p for p in os.environ.get("ZYL_DB_IMPORTERS", "").split(":") if p]
NODE = os.environ.get("ZYL_DB_VERSION_NODE", "")

# objdump -T: address, flags, section, [alignment,] version, name
LINE = re.compile(r"^[0-9a-f]+\s.*?\s(\*UND\*|\.\S+|\*ABS\*)\s+[0-9a-f]+\s+(\S+)\s+(\S+)\s*$")


def dynamic_symbols(path):
    """(section, version, name) of each dynamic symbol of path."""
    out = subprocess.run(["objdump", "-T", path], check=True, capture_output=True,
                         text=True).stdout
    symbols = []
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            symbols.append(m.groups())
    return symbols


class VersionNode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not LIBRARY or not NODE:
            raise unittest.SkipTest("ZYL_SQLSRVR_LIBRARY and ZYL_DB_VERSION_NODE not set")
        cls.exports = {}
        for section, version, name in dynamic_symbols(LIBRARY):
            if section != "*UND*" and name != NODE:
                cls.exports[name] = version

    def test_every_export_is_defined_at_the_librarys_node(self):
        self.assertGreater(len(self.exports), 1000)  # the interface and the common archives'
        wrong = {n: v for n, v in self.exports.items() if v != NODE}
        self.assertEqual(wrong, {})
        for name in ("DB_instance_open", "SM_autolock_add", "CH_command_name", "VXS_verbose"):
            self.assertEqual(self.exports.get(name), NODE, name)

    def test_importers_ask_for_the_node(self):
        self.assertEqual(len(IMPORTERS), 3)
        for importer in IMPORTERS:
            with self.subTest(importer=os.path.basename(importer)):
                imports = {name: version for section, version, name in dynamic_symbols(importer)
                           if section == "*UND*" and name in self.exports}
                self.assertGreater(len(imports), 10)
                wrong = {n: v for n, v in imports.items() if v != "(%s)" % NODE}
                self.assertEqual(wrong, {})


if __name__ == "__main__":
    unittest.main()
