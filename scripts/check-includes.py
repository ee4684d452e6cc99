#!/usr/bin/env python3
"""Every library source includes what it uses.

A library is compiled as unity batches: a source then also sees what the sources before it in its
batch included or declared, and one that leans on that compiles in one batch size and not in
another (or not alone). Compiling each source alone (`make check-sources`) finds it for sure, at a
cost of minutes; this check finds the same slips in seconds, in two steps.

Names: every name of the project's own (a type, a prefixed function, constant or macro) that a
source uses must be mentioned by the source itself or by a project header it includes, directly or
through other headers. A header that mentions a name declares it or includes what does, since each
header compiles alone (the header checks of the test build).

Whole types: a header may only forward-declare a class ("class TZVBitmap;"), which is enough for
pointers and references and not for a use that needs the whole type. Where a source uses one of
the project's classes or enums whole, a header it includes, directly or through other headers,
must define it (or the source itself). A use that needs the whole type is one of:
  - a qualified name, T::Member (a member function's definition, a nested name, an enumerator);
  - a base class, class X : public T;
  - an object by value: a variable, member or range-for variable of type T, a by-value parameter
    or return type of a function defined here, std::vector/array/optional/deque/list of T by value;
  - new T, T(...) and T{...} (a construction or a functional cast), sizeof(T), alignof(T);
  - member access, x->M or x.M, or delete x, where x is a name declared as a T (or a pointer or
    reference to one) in the source, or a member of that type of a class in the source or in its
    included headers (when one type is declared for that name there).
Member access through a call or an expression (F()->M, (*p).M, a[i].M) and a name whose type is
`auto` are not followed: the compile of each source alone finds those.

Usage: check-includes.py [ROOT]   (exit 1 and one line per slip when a source leans on its batch)
"""
import bisect
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SKIP = re.compile(r"(^|/)(tests|fuzz|bench|build|scripts|cmake)/")

# Strings, characters and comments go first: a name in a message or a remark is no use of it.
TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
IDENT = re.compile(r"\b[A-Za-z_]\w*\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# The project's own names: its prefixes, and the types it declares in its headers.
PREFIXED = re.compile(r"^(?:[TE]?ZV[A-Z0-9]\w*|TRadudiz\w*|zv[A-Z0-9]\w*)$")
TYPE_DECL = re.compile(
    r"\b(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Z]\w*)\s*(?:final\s*)?(?=[{:])"
    r"|\busing\s+([A-Z]\w*)\s*="
    r"|\btypedef\b[^;{}]*?\b([A-Z]\w*)\s*;"
    r"|^\s*#\s*define\s+([A-Z]\w*)", re.M)
# Of the types a header declares, the project's own follow its house names: T for a type, E for an
# exception, I for an interface (a toolkit's forward-declared classes are not ours).
HOUSE_TYPE = re.compile(r"^[TE][A-Z]\w*$")
WHOLE_TYPE = re.compile(r"^[TEI][A-Z]\w*$")


# What a source declares itself: its types, aliases and macros, and the functions and variables it
# defines at the start of a line (a use never starts a line with a type and ends with "{" or "=").
OWN_DEF = re.compile(
    r"^[\w:<>,\s\*&]*?\b([A-Za-z_]\w*)\s*\([^;]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->[^{;]*)?\{?\s*$"
    r"|^\s*(?:extern\s*\"\"\s*)?(?:(?:static|constexpr|const|inline|thread_local|extern)\s+)*"
    r"[\w:]+(?:<[^;{}()]*>)?[\s\*&]+([A-Za-z_]\w*)\s*(?:\[[^\]]*\])*\s*(?:=|\{|;)",
    re.M)


def own_names(stripped_text):
    own = set()
    for m in TYPE_DECL.finditer(stripped_text):
        own.update(g for g in m.groups() if g)
    for m in OWN_DEF.finditer(stripped_text):
        own.update(g for g in m.groups() if g)
    return own


def strip(text):
    return TOKENS.sub(lambda m: " " if m.group(0).startswith("/") else '""', text)


# ---- whole types -------------------------------------------------------------------------------

# As strip, keeping every line in its place (a slip is reported with its line), and without the
# preprocessor's lines: a macro's body is no use in the source.
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\.\.\.|\d[\w.']*|\"\"|\S")


def strip_lines(text):
    def blank(m):
        s = m.group(0)
        return ("\n" * s.count("\n")) + (" " if s.startswith("/") else '""')

    return DIRECTIVE.sub(lambda m: "\n" * m.group(0).count("\n"), TOKENS.sub(blank, text))


# Words that start a statement or an expression, never a declaration's type.
NOT_A_TYPE = frozenset("""
    alignas alignof and asm break case catch co_await co_return co_yield continue decltype default
    delete do else explicit export friend goto if new noexcept not operator or private protected
    public return sizeof static_assert switch template this throw try typedef typeid typename using
    while xor namespace class struct union enum override final mutable""".split())
DECL_WORDS = frozenset("const volatile static extern inline constexpr constinit thread_local mutable "
                       "virtual explicit friend register".split())
BY_VALUE_TEMPLATES = frozenset(["vector", "array", "optional", "deque", "list"])
ACCESS = frozenset(["public", "private", "protected", "virtual"])


class Scope:
    """A brace block: a namespace, a class, a function body or block, or a braced initializer."""

    def __init__(self, kind, names=None):
        self.kind = kind
        self.names = dict(names or {})  # declared name -> its type's last word
        self.head = []  # the tokens of the statement so far, at this level
        self.paren = 0
        self.pending = {}  # names declared in the statement's parentheses (parameters)
        self.pending_needs = []  # by-value parameters and results: needed where a body follows
        self.lambda_body = False
        self.owner = None  # the class whose members the block sees


class Walk:
    """One pass over a file's tokens: the classes and enums it defines, the members its classes
    declare, and each use of a type that needs the whole type."""

    def __init__(self, text):
        s = strip_lines(text)
        self.lines = [m.start() for m in re.finditer("\n", s)]
        found = list(TOKEN.finditer(s))
        self.pos = [m.start() for m in found]
        # Blank words past the end: a look at a neighbour needs no bounds check (index -1 is one).
        self.toks = [m.group(0) for m in found] + [""] * 4
        self.count = len(found)
        self.defined = set()  # classes and enums defined with a body
        self.template_params = set()
        self.declared = set()  # names declared at file or class level
        self.classes = {}  # class name -> (its members: name -> type, its bases)
        self.needs = []  # (type, line, how)
        self.accesses = []  # (name, line, how, class) of names not declared in an enclosing block
        self.run()

    def line(self, i):
        return bisect.bisect_right(self.lines, self.pos[i]) + 1

    def skip_angles(self, i):
        """From a "<" at i, the index after its ">"; i itself when none closes it in reach."""
        depth = 0
        for j in range(i, min(self.count, i + 200)):
            t = self.toks[j]
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
                if depth == 0:
                    return j + 1
            elif t in (";", "{", "}"):
                return i
        return i

    def need(self, name, i, how):
        self.needs.append((name, self.line(i), how))

    def block_kind(self, scope, prev):
        h = scope.head
        if not h:  # a block of its own
            return "func" if scope.kind == "func" else "init"
        if "namespace" in h or (h[0] == "extern" and len(h) > 1 and h[1] == '""'):
            return "ns"
        k = 0
        if h[0] == "template" and len(h) > 1 and h[1] == "<":
            k = self.skip_list_end(h, 1)
        while k < len(h) and h[k] in ("typedef", "inline", "static", "constexpr"):
            k += 1
        if k < len(h) and h[k] in ("class", "struct", "union", "enum") and "=" not in h[k:] and "(" not in h[k:]:
            return "enum" if h[k] == "enum" else "class"
        if prev in (")", "const", "noexcept", "override", "final", "mutable", "try", "else", "do", "]", "}"):
            return "func"
        if prev == ":" and scope.kind == "func":
            return "func"
        # A trailing return type: ") -> T {".
        if "->" in h and ")" in h and max(i for i, t in enumerate(h) if t == "->") > h.index(")"):
            last = max(i for i, t in enumerate(h) if t == "->")
            if h[last - 1] == ")" or h[last - 1] in ("const", "noexcept", "mutable"):
                return "func"
        return "init"

    @staticmethod
    def skip_list_end(h, k):
        depth = 0
        for j in range(k, len(h)):
            if h[j] == "<":
                depth += 1
            elif h[j] == ">":
                depth -= 1
                if depth == 0:
                    return j + 1
        return len(h)

    def class_opened(self, h, i):
        """The head of a class or enum definition: its name, and its bases as whole-type uses."""
        k = 0
        if h and h[0] == "template":
            k = self.skip_list_end(h, 1)
        while k < len(h) and h[k] not in ("class", "struct", "union", "enum"):
            k += 1
        k += 1
        if k < len(h) and h[k] in ("class", "struct"):
            k += 1
        name = None
        while k < len(h):
            t = h[k]
            if t == "[":  # an attribute
                while k < len(h) and h[k] != "]":
                    k += 1
                k += 2
                continue
            if t == "alignas":
                depth = 0
                k += 1
                while k < len(h):
                    depth += h[k] == "("
                    depth -= h[k] == ")"
                    k += 1
                    if depth == 0:
                        break
                continue
            if re.match(r"[A-Za-z_]", t) and t != "final":
                name = t
                k += 1
                if k < len(h) and h[k] == "<":  # a specialization
                    k = self.skip_list_end(h, k)
                if k < len(h) and h[k] == "::":
                    k += 1
                    continue
            break
        if name:
            self.defined.add(name)
        bases = self.classes.setdefault(name, ({}, []))[1] if name else []
        while k < len(h) and h[k] != ":":
            k += 1
        # The bases: each name after ":" or "," at the top level, past the access words.
        depth = 0
        at_start = True
        for j in range(k + 1, len(h)):
            t = h[j]
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
            elif depth == 0 and t == ",":
                at_start = True
                continue
            if depth == 0 and at_start and t not in ACCESS and t != "::":
                if j + 1 < len(h) and h[j + 1] == "::":
                    continue  # a qualifier: the base is the last word
                if re.match(r"[A-Za-z_]", t):
                    self.need(t, i, "a base class")
                    bases.append(t)
                at_start = False
        return name

    @staticmethod
    def method_owner(h):
        """The class of a member function defined outside it: "T C::F(...)" gives C."""
        depth = 0
        for j, t in enumerate(h):
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
            elif t == "(" and depth <= 0:
                if "operator" in h[:j]:
                    at = h.index("operator")
                    return h[at - 2] if at >= 2 and h[at - 1] == "::" else None
                if j >= 3 and h[j - 2] == "::":
                    return h[j - 3]
                if j >= 4 and h[j - 3] == "::" and h[j - 2] == "~":
                    return h[j - 4]
                return None
        return None

    def lookup(self, scopes, name):
        top = scopes[-1]
        if name in top.pending:
            return top.pending[name]
        for s in reversed(scopes):
            if name in s.names:
                return s.names[name]
        return None

    def declare(self, scopes, name, type_name, by_value, i, follower):
        top = scopes[-1]
        if top.kind in ("ns", "class") and top.paren == 0:
            self.declared.add(name)
        if top.paren > 0:
            top.pending[name] = type_name
            if by_value:
                if follower == ":":  # a range-for variable
                    if top.kind == "func":
                        self.need(type_name, i, "an object by value")
                else:
                    top.pending_needs.append((type_name, self.line(i), "a parameter by value"))
            return
        if follower == "(":
            # A function: its result by value is needed where its body follows.
            if top.kind == "func":
                top.names[name] = type_name
                if by_value:
                    self.need(type_name, i, "an object by value")
            elif by_value:
                top.pending_needs.append((type_name, self.line(i), "a result by value"))
            return
        top.names[name] = type_name
        if top.kind == "class" and top.owner:
            self.classes.setdefault(top.owner, ({}, []))[0][name] = type_name
        if by_value and top.kind in ("func", "ns", "class"):
            head = set(top.head)
            if "extern" in head or (top.kind == "class" and "static" in head and not {"inline", "constexpr"} & head):
                return  # a declaration only: the definition is elsewhere
            if "typedef" in head or "using" in head or "friend" in head:
                return
            self.need(type_name, i, "an object by value")

    def type_use(self, scopes, i):
        """At a word that may be a declaration's type: the name it declares, if any."""
        toks = self.toks
        t = toks[i]
        prev = self.toks[i - 1]
        if prev in (".", "->", "new", "<", "sizeof", "alignof", "decltype", "goto", "enum", "~", "operator"):
            return
        elaborated = prev in ("class", "struct", "union", "typename")
        j = i + 1
        template_args = []
        if self.toks[j] == "<":
            end = self.skip_angles(j)
            if end == j:
                return
            template_args = [toks[k] for k in range(j + 1, end - 1)]
            j = end
        if self.toks[j] == "::":
            return  # a qualifier: the type is a later word
        by_value = True
        while self.toks[j] in ("const", "volatile", "*", "&", "&&"):
            if self.toks[j] in ("*", "&", "&&"):
                by_value = False
            j += 1
        name_at = j
        name = self.toks[j]
        if not re.match(r"[A-Za-z_]\w*$", name) or name in NOT_A_TYPE and name != "operator":
            # No name: a by-value parameter left unnamed, "f(T)", "f(T, U)".
            top = scopes[-1]
            if (by_value and top.paren > 0 and name in (")", ",") and self.toks[i - 1] in ("(", ",")
                    and not elaborated and not template_args):
                top.pending_needs.append((t, self.line(i), "a parameter by value"))
            return
        if name == "operator":
            follower = "("
        else:
            while self.toks[j + 1] == "::" and re.match(r"[A-Za-z_~]", self.toks[j + 2]):
                j += 2
                if self.toks[j] == "operator":
                    break
            name = self.toks[j]
            follower = "(" if name == "operator" else self.toks[j + 1]
        if follower not in (";", "=", "(", "{", "[", ",", ")", ":"):
            return
        if t in ("const", "volatile", "return", "else", "case", "throw", "delete", "new", "co_return", "goto"):
            return
        if elaborated and by_value:
            return
        self.declare(scopes, name, t, by_value, name_at, follower)
        if by_value and t in BY_VALUE_TEMPLATES and template_args and follower != "(":
            first = template_args[0]
            inner_ptr = any(a in ("*", "&") for a in template_args[1:2])
            if not inner_ptr and not (len(template_args) > 1 and template_args[1] == "::"):
                top = scopes[-1]
                if top.paren == 0 and top.kind in ("func", "ns", "class"):
                    self.need(first, i, f"an element by value of std::{t}")

    def run(self):
        toks = self.toks
        scopes = [Scope("ns")]
        for i in range(self.count):
            t = toks[i]
            top = scopes[-1]
            if t == "{":
                kind = self.block_kind(top, self.toks[i - 1])
                s = Scope(kind)
                if kind == "func":
                    s.names = dict(top.pending)
                    s.owner = top.owner if top.kind != "ns" else self.method_owner(top.head)
                    for need in top.pending_needs:
                        self.needs.append(need)
                    s.lambda_body = top.paren > 0 or "=" in top.head or "return" in top.head
                elif kind in ("class", "enum"):
                    s.owner = self.class_opened(top.head, i)
                if kind != "init":
                    top.pending = {}
                    top.pending_needs = []
                scopes.append(s)
                continue
            if t == "}":
                if len(scopes) > 1:
                    done = scopes.pop()
                    top = scopes[-1]
                    if done.kind in ("func", "ns") and not done.lambda_body and top.paren == 0:
                        top.head = []
                    else:
                        top.head.append("}")
                continue
            if t in ("(", "["):
                top.paren += 1
            elif t in (")", "]"):
                top.paren = max(0, top.paren - 1)
            elif t == ";" and top.paren == 0:
                top.head = []
                top.pending = {}
                top.pending_needs = []
                continue
            if t == "template" and self.toks[i + 1] == "<":
                end = self.skip_angles(i + 1)
                for k in range(i + 2, end):
                    if toks[k] in ("class", "typename") and re.match(r"[A-Za-z_]", self.toks[k + 1]):
                        self.template_params.add(toks[k + 1])
            if t == ":" and len(top.head) == 1 and top.head[0] in ACCESS:
                top.head = []  # "public:"
                continue
            if (top.kind in ("ns", "class") and top.paren == 0 and top.head and top.head[-1] == ")"
                    and re.match(r"[A-Za-z_]", t) and t not in DECL_WORDS and t not in (
                        "noexcept", "override", "final", "try", "throw", "requires", "__attribute__")):
                # A word after a closed list at file or class level: a macro's use ended the statement.
                top.head = []
                top.pending = {}
                top.pending_needs = []
            top.head.append(t)
            if not (t[0].isalpha() or t[0] == "_"):
                continue
            prev, nxt = self.toks[i - 1], self.toks[i + 1]
            if nxt == "::" and prev not in (".", "->"):
                self.need(t, i, "a qualified name")
            if prev == "new" and nxt != "*":
                self.need(t, i, "new")
            class_head = ({"class", "struct", "union"} & set(top.head)) and not {"=", "("} & set(top.head)
            if nxt in ("(", "{") and not class_head and prev not in (
                    "::", "~", "operator", "class", "struct", "union", "enum", "friend", ".", "->", "<", "new"):
                self.need(t, i, "a construction")
            if prev == "(" and self.toks[i - 2] in ("sizeof", "alignof") and nxt == ")":
                self.need(t, i, self.toks[i - 2])
            if nxt in (".", "->") and prev not in (".", "->", "::"):
                known = self.lookup(scopes, t)
                if known is not None:
                    self.needs.append((known, self.line(i), f"{t}{nxt}"))
                else:
                    self.accesses.append((t, self.line(i), f"{t}{nxt}", top.owner))
            if prev == "delete" or (prev == "]" and self.toks[i - 2] == "[" and self.toks[i - 3] == "delete"):
                known = self.lookup(scopes, t)
                if known is not None:
                    self.needs.append((known, self.line(i), f"delete {t}"))
                else:
                    self.accesses.append((t, self.line(i), f"delete {t}", top.owner))
            if t not in NOT_A_TYPE and t not in DECL_WORDS:
                self.type_use(scopes, i)


# ---- the check ---------------------------------------------------------------------------------


def tracked_files():
    try:
        out = subprocess.run(["git", "-C", ROOT, "ls-files", "-co", "--exclude-standard"],
                             capture_output=True, text=True, check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        # Not a checkout (an unpacked copy): every file below the root.
        out = [os.path.relpath(os.path.join(d, n), ROOT) for d, _, names in os.walk(ROOT) for n in names]
    return [f for f in out if not SKIP.search(f) and os.path.isfile(os.path.join(ROOT, f))]


def main():
    files = tracked_files()
    texts = {}
    for f in files:
        if f.endswith((".h", ".cpp", ".c", ".inc")):
            with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as fh:
                texts[f] = fh.read()
    headers = [f for f in texts if not f.endswith((".cpp", ".c"))]
    by_name = {}
    for h in headers:
        by_name.setdefault(os.path.basename(h), []).append(h)

    stripped = {f: strip(t) for f, t in texts.items()}
    mentioned = {f: set(IDENT.findall(s)) for f, s in stripped.items()}
    # The project's names: prefixed ones anywhere, and the types, aliases and macros that its
    # headers declare.
    ours = set()
    for f, s in stripped.items():
        ours.update(n for n in mentioned[f] if PREFIXED.match(n))
        if f in headers:
            for m in TYPE_DECL.finditer(s):
                ours.update(g for g in m.groups() if g and HOUSE_TYPE.match(g))

    walks = {f: Walk(t) for f, t in texts.items()}
    # The project's classes and enums, by the headers that define them whole.
    whole = set()
    for h in headers:
        whole.update(n for n in walks[h].defined if WHOLE_TYPE.match(n) or PREFIXED.match(n))

    def resolve(includer, name):
        local = os.path.normpath(os.path.join(os.path.dirname(includer), name))
        if local in texts:
            return local
        found = by_name.get(os.path.basename(name), [])
        # The same file name in two folders: the one whose path ends as the include says, nearest
        # to the includer first.
        found = [h for h in found if h.endswith(name)]
        found.sort(key=lambda h: (not h.startswith(includer.split("/")[0] + "/"), h))
        return found[0] if found else None

    closure_cache = {}

    def closure(header):
        if header in closure_cache:
            return closure_cache[header]
        closure_cache[header] = set()  # a cycle ends here
        seen = {header}
        for inc in INCLUDE.findall(texts[header]):
            r = resolve(header, inc)
            if r:
                seen |= closure(r)
        closure_cache[header] = seen
        return seen

    slips = []
    for src in sorted(f for f in texts if f.endswith((".cpp", ".c"))):
        visible = set()
        included = set()
        for inc in INCLUDE.findall(texts[src]):
            r = resolve(src, inc)
            if r:
                included |= closure(r)
        for h in included:
            visible |= mentioned[h]
        missing = sorted((mentioned[src] & ours) - visible - own_names(stripped[src]) - walks[src].declared)
        if missing:
            slips.append(f"{src}: uses {', '.join(missing[:6])}{' ...' if len(missing) > 6 else ''} "
                         "without including a header that declares it")

        w = walks[src]
        defined = set(w.defined)
        classes = {}
        for h in included:
            defined |= walks[h].defined
            for cls, (members, bases) in walks[h].classes.items():
                classes.setdefault(cls, []).append((members, bases))
        for cls, (members, bases) in w.classes.items():
            classes.setdefault(cls, []).append((members, bases))

        def member_type(cls, name, seen):
            # The member's type in the class or else in its bases, nearest first.
            if cls in seen:
                return None
            seen.add(cls)
            for members, _ in classes.get(cls, []):
                if name in members:
                    return members[name]
            for _, bases in classes.get(cls, []):
                for base in bases:
                    found = member_type(base, name, seen)
                    if found:
                        return found
            return None

        own = w.defined | w.template_params
        uses = list(w.needs)
        for name, line, how, cls in w.accesses:
            found = member_type(cls, name, set()) if cls else None
            if found:
                uses.append((found, line, how))
        reported = set()
        for type_name, line, how in sorted(uses, key=lambda u: u[1]):
            if type_name in whole and type_name not in defined and type_name not in own and type_name not in reported:
                reported.add(type_name)
                slips.append(f"{src}:{line}: needs the whole {type_name} ({how}) without including the header "
                             "that defines it")
    for line in slips:
        print(line)
    print(f"{len(texts)} files read; {len(slips)} slips where a source leans on what other sources include")
    return 1 if slips else 0


if __name__ == "__main__":
    sys.exit(main())
