#!/usr/bin/env python3
"""Writes the byte tables of the single-byte code pages (<name>.txt in this folder).

Each table has 128 lines, one per byte 0x80 to 0xFF: the byte as two hexadecimal digits and its
UCS-2 value as four. The values come from the C library's iconv (the command-line converter);
the one page it lacks (720) comes from Python's codec of the same standard table. A byte that a
code page leaves undefined gets a value no other page uses, so it maps to "?" in every other
page: U+0080 + n for the bytes 0x80 to 0x9F (the C1 control of that byte, as the system's own
conversions give it) and U+F700 + byte above that (private use).

Run it from anywhere: python3 make_tables.py. The tables are committed; the build only copies
them into the home directory.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# canonical name -> iconv code set (None: Python codec below)
PAGES = {
    "88591": "ISO-8859-1", "88592": "ISO-8859-2", "88593": "ISO-8859-3", "88594": "ISO-8859-4",
    "88595": "ISO-8859-5", "88596": "ISO-8859-6", "88597": "ISO-8859-7", "88598": "ISO-8859-8",
    "88599": "ISO-8859-9", "885910": "ISO-8859-10", "885913": "ISO-8859-13",
    "885915": "ISO-8859-15", "roman8": "HP-ROMAN8",
    "437": "IBM437", "850": "IBM850", "851": "IBM851", "852": "IBM852", "855": "IBM855",
    "857": "IBM857", "860": "IBM860", "861": "IBM861", "862": "IBM862", "863": "IBM863",
    "864": "IBM864", "865": "IBM865", "866": "IBM866", "869": "IBM869",
    "708": "ASMO-708", "720": None, "737": "CP737", "775": "CP775",
    "1250": "CP1250", "1251": "CP1251", "1252": "CP1252", "1253": "CP1253", "1254": "CP1254",
    "1255": "CP1255", "1256": "CP1256", "1257": "CP1257", "1258": "CP1258",
    "th": "WINDOWS-874",
}
PYTHON_CODECS = {"720": "cp720"}


def decode_with_iconv(code_set, byte):
    """The character of one byte, or None when the code page leaves it undefined."""
    done = subprocess.run(["iconv", "-f", code_set, "-t", "UTF-16BE"], input=bytes([byte]),
                          capture_output=True)
    if done.returncode != 0 or len(done.stdout) != 2:
        return None
    return int.from_bytes(done.stdout, "big")


def decode_with_python(codec, byte):
    try:
        text = bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 and ord(text) <= 0xFFFF else None


def undefined_value(byte):
    return byte if byte < 0xA0 else 0xF700 + byte


def table(name):
    code_set = PAGES[name]
    lines = []
    for byte in range(0x80, 0x100):
        if code_set is not None:
            value = decode_with_iconv(code_set, byte)
        else:
            value = decode_with_python(PYTHON_CODECS[name], byte)
        if value is None:
            value = undefined_value(byte)
        lines.append("%02X %04X\n" % (byte, value))
    return "".join(lines)


def main():
    for name in PAGES:
        with open(os.path.join(HERE, name + ".txt"), "w", encoding="ascii") as out:
            out.write(table(name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
