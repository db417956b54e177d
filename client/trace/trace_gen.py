#!/usr/bin/env python3
"""Writes the trace wrappers of the client library from the rows of client/trace/rows/.

    trace_gen.py --rows DIR --out DIR --headers H... --sources S...

For each rows file MODULE.rows it writes OUT/MODULE_trace.cpp, and OUT/trace_impl.h declares
the implementations. A row gets its wrapper when the public headers declare the function and
the sources define its implementation under its internal name (client/trace/trace_rename does
the renaming); a row of a function that does not exist yet writes nothing. Files are rewritten
only when their text changes.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trace_rows  # noqa: E402

# Type word: (printer, the C type of a scalar's value or None, base types of the parameter).
TYPES = {
    "BOOL": ("trace_print_bool", "int32_t", {"int32_t", "int", "bool", "int16_t"}),
    "SHORT": ("trace_print_short", "int16_t", {"int16_t", "short", "int32_t"}),
    "LONG": ("trace_print_long", "int32_t", {"int32_t", "int", "uint32_t", "int16_t", "time_t",
                                             "uint8_t", "VX_LOG"}),
    "ULONG": ("trace_print_ulong", "uint32_t", {"uint32_t", "int32_t", "uint8_t", "uint16_t", "char"}),
    "VX_LOG": ("trace_print_log", "int32_t", {"int32_t", "VX_LOG"}),
    "FLOAT": ("trace_print_float", "float", {"float"}),
    "LFLOAT": ("trace_print_lfloat", "double", {"double"}),
    "VX_BUILD_MODE": ("trace_print_build_mode", "int32_t", {"VX_BUILD_MODE", "int32_t"}),
    "VX_ROTATION_TYPE": ("trace_print_rotation", "int32_t", {"VX_ROTATION_TYPE", "int32_t"}),
    "STRING": ("trace_print_string", None, {"char"}),
    "CHAR": ("trace_print_char", None, {"char"}),
    "VOID": ("trace_print_void", None, None),
    "FUNCTION": ("trace_print_function_ptr", None, None),
    "FILE": ("trace_print_file", None, {"FILE"}),
    "VX_CAD": ("trace_print_cad", None, {"VX_CAD", "CAD_STRUCT"}),
    "VX_ERROR": ("trace_print_error", None, {"VX_ERROR"}),
    "VX_ENVELOPE": ("trace_print_envelope", None, {"VX_ENVELOPE"}),
    "VX_POINT": ("trace_print_point", None, {"VX_POINT"}),
    "VX_ZYLPOINT": ("trace_print_zylpoint", None, {"VX_ZYLPOINT"}),
    "STRUCT_TM": ("trace_print_tm", None, {"tm"}),
    "VX_STATS": ("trace_print_stats", None, {"VX_STATS"}),
    "VX_RELEASE": ("trace_print_release", None, {"VX_RELEASE"}),
    "VX_STREAM_SPEC": ("trace_print_stream_spec", None, {"VX_STREAM_SPEC"}),
    "VX_COLUMN_DEF": ("trace_print_column_def", None, {"VX_COLUMN_DEF"}),
    "VX_INPUT_DESC": ("trace_print_input_desc", None, {"VX_INPUT_DESC"}),
    "VX_BLOB_INFO": ("trace_print_blob_info", None, {"VX_BLOB_INFO"}),
    "VX_CONNECTION": ("trace_print_connection", None, {"VX_CONNECTION"}),
    "VX_STREAM": ("trace_print_stream", None, {"VX_STREAM"}),
    "VX_ANNO": ("trace_print_anno", None, {"VX_ANNO"}),
    "VX_SHAPE": ("trace_print_shape", None, {"VX_SHAPE", "FEATURE_STRUCT"}),
    "VX_COORDREF": ("trace_print_coordref", None, {"VX_COORDREF", "COORDREF"}),
    "KV_COORDSYS": ("trace_print_coordsys", None, {"KV_COORDSYS", "kv_object"}),
    "KV_GEOGTRAN": ("trace_print_geogtran", None, {"KV_GEOGTRAN", "kv_object"}),
    "VX_CBM_INFO": ("trace_print_cbm_info", None, {"VX_CBM_INFO"}),
    "VX_FILTER": ("trace_print_filter", None, {"VX_FILTER"}),
    "VX_LAYERINFO": ("trace_print_layerinfo", None, {"VX_LAYERINFO", "LAYER"}),
    "VX_LAYER_INFO": ("trace_print_layerinfo", None, {"VX_LAYERINFO", "LAYER"}),
    "VX_LOGFILE": ("trace_print_loginfo", None, {"VX_LOGINFO", "LOGFILE"}),
    "VX_REGINFO": ("trace_print_reginfo", None, {"VX_REGINFO", "REGISTRATION"}),
    "VX_STATEINFO": ("trace_print_stateinfo", None, {"VX_STATEINFO", "STATE"}),
    "VX_VERSIONINFO": ("trace_print_versioninfo", None, {"VX_VERSIONINFO", "VERSION"}),
    "VX_SPATIALREF": ("trace_print_spatialref", None, {"VX_SPATIALREF", "VX_SPATIALREFINFO"}),
    "VX_LOCATORINFO": ("trace_print_locatorinfo", None, {"VX_LOCATORINFO"}),
    "VX_METADATAINFO": ("trace_print_metadatainfo", None, {"VX_METADATAINFO", "VX_METADATA"}),
    "VX_OBJECTLOCKINFO": ("trace_print_objectlockinfo", None, {"VX_OBJECTLOCKINFO"}),
    "VX_QUERYINFO": ("trace_print_queryinfo", None, {"VX_QUERYINFO"}),
    "VX_SQL_CONSTRUCT": ("trace_print_sql_construct", None, {"VX_SQL_CONSTRUCT"}),
    "VX_INDEX_DEF": ("trace_print_index_def", None, {"VX_INDEX_DEF"}),
    "VX_LAYER_LOCKS": ("trace_print_layer_locks", None, {"VX_LAYER_LOCKS"}),
    "VX_TABLE_LOCK": ("trace_print_table_lock", None, {"VX_TABLE_LOCK"}),
    "VX_VERSION_LOCK": ("trace_print_version_lock", None, {"VX_VERSION_LOCK"}),
    "VX_INSTANCE_LOCK": ("trace_print_instance_lock", None, {"VX_INSTANCE_LOCK"}),
    "VX_INSTANCE_STATE_LOCK": ("trace_print_instance_state_lock", None, {"VX_INSTANCE_STATE_LOCK"}),
    "VX_INSTANCE_TABLE_LOCK": ("trace_print_instance_table_lock", None, {"VX_INSTANCE_TABLE_LOCK"}),
    "VX_INSTANCE_VERSION_LOCK": ("trace_print_instance_version_lock", None,
                                 {"VX_INSTANCE_VERSION_LOCK"}),
    "VX_INSTANCE_STATS": ("trace_print_instance_stats", None, {"VX_INSTANCE_STATS"}),
    "VX_INSTANCE_STATUS": ("trace_print_instance_status", None, {"VX_INSTANCE_STATUS"}),
    "VX_INSTANCE_USER": ("trace_print_instance_user", None, {"VX_INSTANCE_USER"}),
    "VX_INSTANCE_CONFIG": ("trace_print_instance_config", None, {"VX_INSTANCE_CONFIG"}),
    "VX_LAYER_STATS": ("trace_print_layer_stats", None, {"VX_LAYER_STATS"}),
    "VX_SI_STATS": ("trace_print_si_stats", None, {"VX_SI_STATS"}),
    "VX_SNAPPED_POINT": ("trace_print_snapped_point", None, {"VX_SNAPPED_POINT"}),
    "VX_PTABLE": ("trace_print_ptable", None, {"VX_PTABLE"}),
    "VX_STABLE": ("trace_print_stable", None, {"VX_STABLE"}),
    "VX_FILEINFO": ("trace_print_fileinfo", None, {"VX_FILEINFO"}),
}

KIND = {"I": "zyltrace::TRACE_IV", "O": "zyltrace::TRACE_OV", "IA": "zyltrace::TRACE_IA",
        "OA": "zyltrace::TRACE_OA"}


class GenError(Exception):
    pass


def depth(param, handles):
    """Pointer levels of a parameter, a handle counting as one: the printers take depth 1."""
    if param.function_pointer:
        return 1
    return param.stars + (1 if param.base in handles else 0)


def element_pointer_like(param, handles):
    return param.base in handles or param.base in ("char", "void") or param.function_pointer


def compatible(item, param):
    accepted = TYPES[item.type_word][2]
    return accepted is None or param.base in accepted


def bind_labels(row, proto):
    """{label name: Param} for the row's items."""
    names = []
    for item in row.before + row.after:
        for name in (item.param, item.count):
            if name and name not in names:
                names.append(name)
    params = proto.params
    if row.args is not None:
        if len(row.args) != len(params):
            raise GenError("%s: %s: args names %d parameters, the prototype has %d" %
                           (row.where, row.name, len(row.args), len(params)))
        return dict(zip(row.args, params)), row.args
    binding = {n: p for p in params for n in names if p.name == n}
    free_params = [p for p in params if p not in binding.values()]
    free_names = [n for n in names if n not in binding]
    if len(free_names) > len(free_params):
        raise GenError("%s: %s: labels %s match no parameter of (%s); give the labels with "
                       "'| args ...'" % (row.where, row.name, " ".join(free_names),
                                         ", ".join(p.text for p in params)))
    if free_names and len(free_names) != len(free_params):
        raise GenError("%s: %s: labels %s cannot be placed among (%s); give the labels with "
                       "'| args ...'" % (row.where, row.name, " ".join(free_names),
                                         ", ".join(p.text for p in free_params)))
    binding.update(zip(free_names, free_params))
    labels = [next(n for n, p in binding.items() if p is q) if q in binding.values() else q.name
              for q in params]
    return binding, labels


class Writer:
    def __init__(self, row, proto, handles):
        self.row, self.proto, self.handles = row, proto, handles
        self.binding, self.labels = bind_labels(row, proto)
        self.lines = []
        for item in row.before + row.after:
            if item.type_word not in TYPES:
                raise GenError("%s: %s: no printer for the type word %s" %
                               (row.where, row.name, item.type_word))
            param = self.param(item.param)
            if not item.count and not compatible(item, param):
                raise GenError("%s: %s: %s %s does not fit the parameter '%s'" %
                               (row.where, row.name, item.label, item.type_word, param.text))

    def param(self, name):
        if name not in self.binding:
            raise GenError("%s: %s: no parameter %s" % (self.row.where, self.row.name, name))
        return self.binding[name]

    def out(self, indent, text):
        self.lines.append("    " * indent + text)

    def printer(self, item):
        if "masked" in item.flags:
            return "trace_print_password"
        return TYPES[item.type_word][0]

    def value_path(self, name, extra_derefs):
        """(guards, expression at printer depth) of a parameter dereferenced extra_derefs more."""
        param = self.param(name)
        d = depth(param, self.handles) - extra_derefs
        guards, expr = [], name
        for _ in range(extra_derefs):
            guards.append(expr)
            expr = "(*%s)" % expr
        return d, guards, expr

    def emit_scalar(self, indent, item, label_expr, expr, d, guards):
        """Writes one item of depth d reached by expr; guards must all be non-null."""
        kind = KIND[item.kind]
        printer = self.printer(item)
        scalar = TYPES[item.type_word][1]
        address = item.kind in ("IA", "OA")
        if d == 0:
            expr, d = "&" + expr, 1
        while d > 1:
            if address:
                break
            guards = guards + [expr]
            expr, d = "(*%s)" % expr, d - 1
        if scalar and not address:
            # The value travels in a variable of the printer's own type.
            value = "zyltrace::scalar<%s>(%s)" % (scalar, expr)
            call = "%s(%s, %s, %s);" % (printer, label_expr, value, kind)
        else:
            call = "%s(%s, zyltrace::as_ptr(%s), %s);" % (printer, label_expr, expr, kind)
        if guards:
            self.out(indent, "if (%s)" % " && ".join("%s != nullptr" % g for g in guards))
            self.out(indent + 1, call)
        else:
            self.out(indent, call)

    def emit_item(self, indent, item):
        label = '"%s"' % item.label
        if "ifnull" in item.flags:
            self.out(indent, "if (%s == nullptr)" % item.param)
            self.out(indent + 1, "%s(%s, nullptr, %s);" % (self.printer(item), label,
                                                             KIND[item.kind]))
            return
        d, guards, expr = self.value_path(item.param, 1 if item.starred else 0)
        self.emit_scalar(indent, item, label, expr, d, guards)

    def list_access(self, item):
        """(guards, array expression, element depth) of a list item."""
        param = self.param(item.param)
        d = depth(param, self.handles)
        array_depth = 2 if element_pointer_like(param, self.handles) else 1
        derefs = item.deref if item.deref is not None else max(0, d - array_depth)
        guards, expr = [], item.param
        for _ in range(derefs):
            guards.append(expr)
            expr = "(*%s)" % expr
        guards.append(expr)
        return guards, expr, d - derefs - 1

    def emit_list(self, indent, group):
        """Writes the lists of group (a list item and the items zipped to it) in one loop."""
        first = group[0]
        count = self.param(first.count)
        count_expr = first.count if depth(count, self.handles) == 0 else "*" + first.count
        count_guards = [first.count] if depth(count, self.handles) >= 1 else []
        accesses = [self.list_access(item) for item in group]
        shared = count_guards + (accesses[0][0] if len(group) == 1 else [])
        if shared:
            self.out(indent, "if (%s) {" % " && ".join("%s != nullptr" % g for g in shared))
        else:
            self.out(indent, "{")
        self.out(indent + 1, "for (int32_t i = 0; i < static_cast<int32_t>(%s); ++i) {" %
                 count_expr)
        for item, (guards, expr, element_depth) in zip(group, accesses):
            inner = indent + 2
            if len(group) > 1:
                self.out(inner, "if (%s) {" % " && ".join("%s != nullptr" % g for g in guards))
                inner += 1
            if "%d" in item.label:
                self.out(inner, "{")
                self.out(inner + 1, "char label[96];")
                self.out(inner + 1, 'std::snprintf(label, sizeof label, "%s", i);' % item.label)
                label = "label"
            else:
                self.out(inner, "{")
                label = '"%s"' % item.label
            element = "%s[i]" % expr
            if "skipnull" in item.flags and element_depth >= 1:
                self.out(inner + 1, "if (%s != nullptr)" % element)
                self.emit_scalar(inner + 2, item, label, element, element_depth, [])
            else:
                self.emit_scalar(inner + 1, item, label, element, element_depth, [])
            self.out(inner, "}")
            if len(group) > 1:
                self.out(inner - 1, "}")
        self.out(indent + 1, "}")
        self.out(indent, "}")

    def emit_items(self, indent, items, after):
        i = 0
        while i < len(items):
            item = items[i]
            group = [item]
            while item.count and i + len(group) < len(items) and "zip" in items[i + len(group)].flags:
                group.append(items[i + len(group)])
            condition = self.after_condition(item) if after else None
            if condition:
                self.out(indent, "if (%s) {" % condition)
            inner = indent + (1 if condition else 0)
            if item.count and "ifnull" not in item.flags:
                self.emit_list(inner, group)
            else:
                self.emit_item(inner, item)
            if condition:
                self.out(indent, "}")
            i += len(group)

    def after_condition(self, item):
        """The condition under which an item after the call is written, or None."""
        if "failed" in item.flags:
            return "!ok"
        reads_through = (item.starred or item.count or item.type_word == "STRING" or
                         "ok" in item.flags)
        return "ok" if reads_through else None

    def generate(self):
        row, proto = self.row, self.proto
        void = proto.result == "void"
        notes = row.notes
        params = ", ".join(p.typed(n) for p, n in zip(proto.params, self.labels)) or "void"
        args = ", ".join(self.labels)
        self.out(0, "%s %s(%s)" % (proto.result, proto.name, params))
        self.out(0, "{")
        if "envstart" in notes:
            self.out(1, "trace_start_from_env();")
        self.out(1, "zyltrace::Block block;")
        if row.before or "before" in row.helpers:
            self.out(1, 'if (zyltrace::trace_begin_call(block, "%s")) {' % proto.name)
            self.emit_items(2, row.before, False)
            if "before" in row.helpers:
                self.out(2, "trace_items_%s_before(%s);" % (proto.name, args))
            self.out(1, "}")
        else:
            self.out(1, 'zyltrace::trace_begin_call(block, "%s");' % proto.name)
        flush_before = "true" if not (notes & {"noflush", "flushafter"}) else "false"
        flush_after = "false" if "noflush" in notes else "true"
        self.out(1, "zyltrace::trace_end_block(block, %s);" % flush_before)
        call = "%s(%s)" % (trace_rows.impl_name(proto.name), args)
        if void:
            self.out(1, "%s;" % call)
            if "notimestamp" in notes:
                self.out(0, "}")
                return self.lines
            if "outputonly" in notes:
                self.out(1, "if (zyltrace::trace_begin_result(block)) {")
                self.out(2, "const bool ok = true;")
                self.emit_items(2, row.after, True)
                self.out(2, "static_cast<void>(ok);")
                self.out(1, "}")
            else:
                self.out(1, "zyltrace::trace_begin_void(block);")
            self.out(1, "zyltrace::trace_end_block(block, %s);" % flush_after)
            self.out(0, "}")
            return self.lines
        self.out(1, "const %s result = %s;" % (proto.result, call))
        self.out(1, "if (zyltrace::trace_begin_result(block)) {")
        success = "result >= 0" if "count" in notes else "result == 0"
        self.out(2, "const bool ok = %s;" % success)
        self.out(2, "static_cast<void>(ok);")
        if "returnfirst" in notes:
            self.out(2, "trace_print_return_line(static_cast<long long>(result));")
        self.emit_items(2, row.after, True)
        if "after" in row.helpers:
            self.out(2, "trace_items_%s_after(ok, %s);" % (proto.name, args))
        if "returnfirst" in notes:
            self.out(2, "trace_print_record_end();")
        else:
            self.out(2, "trace_print_return(static_cast<long long>(result));")
        self.out(1, "}")
        self.out(1, "zyltrace::trace_end_block(block, %s);" % flush_after)
        self.out(1, "return result;")
        self.out(0, "}")
        return self.lines


def include_of(header, root):
    rel = os.path.relpath(header, root)
    return rel[len("include/"):] if rel.startswith("include/") else rel


def write_if_changed(path, text):
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--headers", nargs="+", required=True)
    ap.add_argument("--sources", nargs="+", required=True)
    a = ap.parse_args()
    modules = trace_rows.read_rows(a.rows)
    prototypes, handles = trace_rows.read_prototypes(a.headers)
    defined = trace_rows.defined_functions(a.sources)
    errors = []
    impl_lines = []
    seen = {}
    os.makedirs(a.out, exist_ok=True)
    for module, rows in modules.items():
        headers, bodies = set(), []
        for row in rows:
            if row.name in seen:
                errors.append("%s: %s has a row in %s too" % (row.where, row.name, seen[row.name]))
                continue
            seen[row.name] = row.where
            proto = prototypes.get(row.name)
            if proto is None:
                continue
            if isinstance(proto, trace_rows.UnreadPrototype):
                errors.append("%s: %s: %s (%s)" % (row.where, row.name, proto.why, proto.header))
                continue
            impl_params = ", ".join(p.typed(p.name) for p in proto.params) or "void"
            impl_lines.append("%s %s(%s);" % (proto.result, trace_rows.impl_name(row.name),
                                              impl_params))
            if trace_rows.impl_name(row.name) not in defined:
                continue
            try:
                bodies.append("\n".join(Writer(row, proto, handles).generate()))
            except GenError as e:
                errors.append(str(e))
            headers.add(include_of(proto.header, a.root))
        text = ["/* Generated by client/trace/trace_gen.py from client/trace/rows/%s.rows: edit the "
                "rows, not this file. */" % module,
                '#include "client/trace/trace_wrap.h"']
        text += ['#include "%s"' % h for h in sorted(headers)]
        text += ['#include "trace_impl.h"', ""]
        text += [b + "\n" for b in bodies]
        write_if_changed(os.path.join(a.out, module + "_trace.cpp"), "\n".join(text))
    header = ["/* Generated by client/trace/trace_gen.py: the implementations of the traced public",
              "   functions, reached only through their wrappers. */",
              "#ifndef ZYL_TRACE_IMPL_H", "#define ZYL_TRACE_IMPL_H", '#include "vx.h"',
              '#include "client/clutil.h"', '#include "client/clnt.h"', ""]
    header += impl_lines + ["", "#endif"]
    write_if_changed(os.path.join(a.out, "trace_impl.h"), "\n".join(header) + "\n")
    if errors:
        sys.stderr.write("\n".join(errors) + "\n")
        sys.exit(1)


if __name__ == "__main__":
    main()
