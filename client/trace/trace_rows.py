"""Reading the wrapper rows (client/trace/rows/*.rows) and the public prototypes.

A rows file holds one line per public function of one client module:

    FUNCTION | ITEMS BEFORE THE CALL | ITEMS AFTER THE CALL | NOTES [| args LABEL ...]

Items are separated by ';'. An item is `LABEL TYPE KIND [OPTIONS]`:
  LABEL   a parameter name; `*name` the value the pointer parameter holds after the call;
          `name[%d]` one line per list element (the label a format of the index)
  TYPE    the type word of the printer (STRUCT_TM is written STRUCT TM)
  KIND    I, O (values) or IA, OA (addresses), before or after the call
  OPTIONS each COUNT  the item is a list bounded by the parameter COUNT
          of PARAM    the list (or value) is that of PARAM, when the label differs
          ifnull      the line is written only when its parameter is null (for a list)
          masked      a password: the text never reaches the trace
          skipnull    null list elements are left out
          failed      written only after a call that failed
          ok          written only after a call that succeeded (the default for texts, starred
                      items and list elements after the call)
          deref N     the list is reached through N dereferences of its parameter
          zip         a list written in the loop of the list item before it: for each index
                      the element of the first list, then that of this one
Notes: noflush, flushafter (flush after the call only), notimestamp (nothing after the call),
outputonly (a function without result that writes its output items under V), returnfirst (the
Return line before the output items), count (the result is a count, a time or an id: negative
is a failure), envstart (tracing may start from the environment), item:NAME (the whole item list
of that side is written by the hand-written helper trace_items_NAME of trace_items.h).
`args` names the labels of the parameters in their order, where the rows' labels cannot be
matched to the prototype by name and position.
"""
import glob
import os
import re

NOTE_WORDS = {"noflush", "flushafter", "notimestamp", "outputonly", "returnfirst", "count",
              "envstart"}


class Item:
    def __init__(self, text, where):
        words = text.split()
        if len(words) < 3:
            raise ValueError("%s: item '%s' needs a label, a type word and a kind" % (where, text))
        self.label, self.type_word, self.kind = words[0], words[1], words[2]
        if self.kind not in ("I", "O", "IA", "OA"):
            raise ValueError("%s: item '%s': kind %s" % (where, text, self.kind))
        self.count = None
        self.of = None
        self.deref = None
        self.flags = set()
        rest = words[3:]
        while rest:
            word = rest.pop(0)
            if word in ("each", "of", "deref"):
                if not rest:
                    raise ValueError("%s: item '%s': %s needs a value" % (where, text, word))
                value = rest.pop(0)
                if word == "each":
                    self.count = value
                elif word == "of":
                    self.of = value
                else:
                    self.deref = int(value)
            elif word in ("ifnull", "masked", "skipnull", "failed", "ok", "zip"):
                self.flags.add(word)
            else:
                raise ValueError("%s: item '%s': unknown option %s" % (where, text, word))
        self.starred = self.label.startswith("*")
        self.param = self.of or re.sub(r"\[.*\]$", "", self.label.lstrip("*"))


class Row:
    def __init__(self, line, where):
        cells = [c.strip() for c in line.split("|")]
        if len(cells) < 4:
            raise ValueError("%s: a row has four cells separated by '|'" % where)
        self.name = cells[0]
        self.where = where
        self.before = [Item(t.strip(), where) for t in cells[1].split(";") if t.strip()]
        self.after = [Item(t.strip(), where) for t in cells[2].split(";") if t.strip()]
        self.notes = set(cells[3].split())
        self.helpers = {n[5:] for n in self.notes if n.startswith("item:")}
        unknown = {n for n in self.notes if not n.startswith("item:")} - NOTE_WORDS
        if unknown:
            raise ValueError("%s: unknown notes %s" % (where, " ".join(sorted(unknown))))
        self.args = None
        for cell in cells[4:]:
            if cell.startswith("args "):
                self.args = cell.split()[1:]


def read_rows(rows_dir):
    """{module: [Row]} from every rows file, in file order."""
    modules = {}
    for path in sorted(glob.glob(os.path.join(rows_dir, "*.rows"))):
        module = os.path.splitext(os.path.basename(path))[0]
        rows = []
        for number, line in enumerate(open(path, encoding="utf-8"), 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            rows.append(Row(line, "%s:%d" % (path, number)))
        modules[module] = rows
    return modules


class Param:
    def __init__(self, text):
        text = " ".join(text.split())
        self.text = text
        m = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", text)
        if m:
            self.name = m.group(1)
            self.function_pointer = True
            self.type = text
            self.base = "FUNCTION"
            self.stars = 1
            return
        self.function_pointer = False
        # An array parameter is a pointer.
        arrays = len(re.findall(r"\[[^\]]*\]", text))
        text = re.sub(r"\s*\[[^\]]*\]", "", text) + ""
        m = re.fullmatch(r"(.*?[\s*])(\w+)", text)
        if not m:
            raise ValueError("cannot read the parameter '%s'" % text)
        self.type = m.group(1).strip() + "*" * arrays
        self.name = m.group(2)
        self.stars = self.type.count("*")
        words = [w for w in re.findall(r"\w+", self.type) if w not in ("const", "struct",
                                                                      "unsigned", "volatile")]
        self.base = words[-1] if words else "int"

    def typed(self, name):
        """The parameter's declaration with another name."""
        if self.function_pointer:
            return re.sub(r"\(\s*\*\s*\w+\s*\)", "(*%s)" % name, self.text, count=1)
        return self.type + " " + name


class Prototype:
    def __init__(self, result, name, params, header):
        self.result = " ".join(result.split())
        self.name = name
        self.header = header
        self.params = [] if params.strip() in ("", "void") else [Param(p) for p in split_params(params)]


class UnreadPrototype:
    """A declaration the reader could not take apart; a row that needs it reports why."""

    def __init__(self, name, header, why):
        self.name, self.header, self.why = name, header, why


def split_params(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    return [p.strip() for p in parts]


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def read_prototypes(headers):
    """({name: Prototype}, {pointer typedef names}) of the ZYL81_API declarations."""
    prototypes, handles = {}, set()
    for header in headers:
        text = strip_comments(open(header, encoding="utf-8").read())
        for m in re.finditer(r"typedef\s+[\w\s]*?\*\s*(\w+)\s*;", text):
            handles.add(m.group(1))
        for m in re.finditer(r"typedef\s+[\w\s*]*\(\s*\*\s*(\w+)\s*\)", text):
            handles.add(m.group(1))
        for m in re.finditer(r"ZYL81_API\s+([\w\s*]+?)\s*\b(VXS?_\w+)\s*\(([^;]*)\)\s*;", text):
            result, name, params = m.groups()
            try:
                prototypes[name] = Prototype(result, name, params, header)
            except ValueError as e:
                prototypes[name] = UnreadPrototype(name, header, str(e))
    return prototypes, handles


def impl_name(public):
    """The internal name of a public function's implementation."""
    return "zyl_impl_" + public[3:] if public.startswith("VX_") else "zyl_impl_" + public


def definitions(text, prefix):
    """(name, start, end) of every function definition whose name starts with prefix: a name at
    the start of a declaration line whose parameter list is followed by a body."""
    found = []
    pattern = re.compile(r"^[A-Za-z_][\w \t*]*?\b(%s\w+)\s*\(" % prefix, re.M)
    for m in pattern.finditer(text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        rest = text[i:].lstrip()
        if rest.startswith("{"):
            found.append((m.group(1), m.start(1), m.end(1)))
    return found


def defined_functions(sources):
    """Names of the public and internal functions that the sources define."""
    found = set()
    for source in sources:
        text = open(source, encoding="utf-8").read()
        for prefix in ("VX_", "zyl_impl_"):
            found.update(name for name, _, _ in definitions(text, prefix))
    return found
