#!/usr/bin/env python3
"""Every library source includes what it uses.

A library is compiled as unity batches: a source then also sees what the sources before it in its
batch included or declared, and one that leans on that compiles in one batch size and not in
another (or not alone). Compiling each source alone (`make check-sources`) finds it for sure, at a
cost of minutes; this check finds the same slips in seconds, in two steps.

Names: every name of the project's own that a source uses must be mentioned by the source itself
or by a project header it includes, directly or through other headers. The project's names are
its prefixed ones (a ZV, zv or TRadudiz name, a T or E type its headers declare), wherever they
appear, and every other name its headers declare at file level (a function, variable, constant,
namespace, alias, macro, or enumerator of a plain enum), where the source uses it unqualified (not
after ".", "->" or "X::") and does not declare it itself (a parameter or a local of that name). A
header that mentions a name declares it or includes what does, since each header compiles alone
(the header checks of the test build).

Whole types: a header may only forward-declare a class ("class TZVBitmap;"), which is enough for
pointers and references and not for a use that needs the whole type. Where a source uses one of
the project's classes or enums whole, a header it includes, directly or through other headers,
must define it (or the source itself). A use that needs the whole type is one of:
  - a qualified name, T::Member (a member function's definition, a nested name, an enumerator);
  - a base class, class X : public T;
  - an object by value: a variable, member or range-for variable of type T, a by-value parameter
    or return type of a function defined here, std::vector/array/optional/deque/list of T by value;
  - new T, T(...) and T{...} (a construction or a functional cast), sizeof(T), alignof(T);
  - std::make_unique<T> and std::make_shared<T>; a constructor or destructor defined here (a
    body or "= default") of a class with a std::unique_ptr<T> member;
  - member access, x->M or x.M, or delete x, where x is a name declared as a T (or a pointer or
    reference to one, or a std::unique_ptr or shared_ptr of one, through "->") in the source, or a
    field of that type of the class whose member function the use is in (or of one of its bases),
    or a file-level variable; and so along a chain: F()->M, x->F().M, this->A->B, static_cast<T*>(
    p)->M, where a function's result type is that of its declaration in the class (or its bases)
    or at file level, when one type is declared for the name there.
Member access through other expressions ((*p).M, a[i].M, a name whose type is `auto`), what a
template asks of its argument elsewhere, standard-library and generated headers are not followed:
the compile of each source alone finds those.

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
MACRO = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)", re.M)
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


def own_types(stripped_text):
    return {g for m in TYPE_DECL.finditer(stripped_text) for g in m.groups() if g}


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
        self.parent_kind = None
        self.scoped = False  # an enum class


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
        self.file_scope = set()  # functions, variables, namespaces and enumerators at file level
        self.bare = set()  # words used unqualified (no ".", "->" or "X::" before them)
        self.classes = {}  # class name -> its fields and methods (name -> type) and its bases
        self.globals = {}  # file-level variables and functions: name -> type ("" for several)
        self.needs = []  # (type, line, how)
        self.lifetimes = []  # (class, line) of its constructors and destructors defined here
        self.chains = []  # member accesses: (line, base kind, base name, its type if local, class, steps)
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
        bases = self.class_table(name)["bases"] if name else []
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

    def class_table(self, name):
        return self.classes.setdefault(name, {"fields": {}, "methods": {}, "bases": [], "owned": []})

    @staticmethod
    def keep(table, name, type_name):
        # Two types for one name (overloads, or two classes of one name): none of them is known.
        table[name] = type_name if table.get(name, type_name) == type_name else ""

    def close_paren(self, k):
        """From a "(" at k, the index of its ")"; None when none closes it in reach."""
        depth = 0
        for j in range(k, min(self.count, k + 400)):
            x = self.toks[j]
            if x in ("(", "["):
                depth += 1
            elif x in (")", "]"):
                depth -= 1
                if depth == 0:
                    return j
            elif x in (";", "{", "}"):
                return None
        return None

    def chain(self, scopes, i):
        """A chain of member accesses from the word at i: "x->A.B()", "F()->A", "this->A"."""
        toks = self.toks
        t = toks[i]
        top = scopes[-1]
        k = i
        base_type = None
        if t in ("static_cast", "dynamic_cast", "reinterpret_cast", "const_cast") and toks[i + 1] == "<":
            end = self.skip_angles(i + 1)
            words = [x for x in toks[i + 2:end - 1] if x[:1].isalpha() or x[:1] == "_"]
            if end == i + 1 or toks[end] != "(" or not words:
                return
            close = self.close_paren(end)
            if close is None:
                return
            kind, base_type, k = "cast", words[-1], close
        elif toks[k + 1] == "(":
            close = self.close_paren(k + 1)
            if close is None:
                return
            kind, k = "call", close
        elif t == "this":
            kind, base_type = "cast", top.owner
        else:
            kind, base_type = "var", self.lookup(scopes, t)
        steps = []
        while toks[k + 1] in (".", "->") and (toks[k + 2][:1].isalpha() or toks[k + 2][:1] == "_"):
            op, member = toks[k + 1], toks[k + 2]
            k += 2
            if toks[k + 1] == "(":
                close = self.close_paren(k + 1)
                if close is None:
                    break
                steps.append((op, "methods", member))
                k = close
            else:
                steps.append((op, "fields", member))
        if steps:
            self.chains.append((self.line(i), kind, t, base_type, top.owner, steps))

    def declare(self, scopes, name, type_name, by_value, i, follower, qualified=False, owned=None):
        top = scopes[-1]
        if top.kind in ("ns", "class") and top.paren == 0:
            self.declared.add(name)
            if top.kind == "ns" and not qualified and name != "operator":
                self.file_scope.add(name)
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
            if top.kind == "class" and top.owner:
                self.keep(self.class_table(top.owner)["methods"], name, type_name)
            elif top.kind == "ns" and not qualified:
                self.keep(self.globals, name, type_name)
            if top.kind == "func":
                top.names[name] = type_name
                if by_value:
                    self.need(type_name, i, "an object by value")
            elif by_value:
                top.pending_needs.append((type_name, self.line(i), "a result by value"))
            return
        top.names[name] = type_name
        if top.kind == "class" and top.owner:
            self.keep(self.class_table(top.owner)["fields"], name, type_name)
            if owned:
                self.class_table(top.owner)["owned"].append(owned)
        elif top.kind == "ns" and not qualified:
            self.keep(self.globals, name, type_name)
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
        qualified = False
        if name == "operator":
            follower = "("
        else:
            while self.toks[j + 1] == "::" and re.match(r"[A-Za-z_~]", self.toks[j + 2]):
                j += 2
                qualified = True
                if self.toks[j] == "operator":
                    break
            name = self.toks[j]
            follower = "(" if name == "operator" else self.toks[j + 1]
        if follower not in (";", "=", "(", "{", "[", ",", ")", ":"):
            return
        if follower == "(" and scopes[-1].paren > 0:
            return  # "A && B(...)" in a condition is no declaration
        if t in ("const", "volatile", "return", "else", "case", "throw", "delete", "new", "co_return", "goto"):
            return
        if elaborated and by_value:
            return
        type_name = t
        if t in ("unique_ptr", "shared_ptr") and template_args and by_value:
            # Reached through "->", a smart pointer's object is needed whole; "." is its own.
            type_name = template_args[0] + "*" if len(template_args) == 1 else ""
        owned = template_args[0] if t == "unique_ptr" and len(template_args) == 1 and by_value else None
        self.declare(scopes, name, type_name, by_value, name_at, follower, qualified, owned)
        top = scopes[-1]
        if top.paren == 0 and not (follower == "(" and top.kind in ("ns", "class")):
            self.more_declarators(scopes, t, j)
        if by_value and t in BY_VALUE_TEMPLATES and template_args and follower != "(":
            first = template_args[0]
            inner_ptr = any(a in ("*", "&") for a in template_args[1:2])
            if not inner_ptr and not (len(template_args) > 1 and template_args[1] == "::"):
                top = scopes[-1]
                if top.paren == 0 and top.kind in ("func", "ns", "class"):
                    self.need(first, i, f"an element by value of std::{t}")

    def more_declarators(self, scopes, type_name, j):
        """The names after the first of one declaration: "T *A = nullptr, *B, C;"."""
        toks = self.toks
        depth = 0
        k = j + 1
        while k < min(self.count, j + 400):
            x = toks[k]
            if x in ("(", "[", "{"):
                depth += 1
            elif x in (")", "]", "}"):
                depth -= 1
                if depth < 0:
                    return
            elif depth == 0 and x == ";":
                return
            elif depth == 0 and x == ",":
                m = k + 1
                by_value = True
                while toks[m] in ("*", "&", "&&", "const"):
                    by_value = by_value and toks[m] == "const"
                    m += 1
                name = toks[m]
                if (name[:1].isalpha() or name[:1] == "_") and name not in NOT_A_TYPE and toks[m + 1] in (
                        ";", "=", "(", "{", "[", ","):
                    self.declare(scopes, name, type_name, by_value, m, toks[m + 1])
                k = m
                continue
            k += 1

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
                    if top.kind in ("ns", "class") and s.owner and s.owner in top.head:
                        # A constructor or destructor defined here destroys the members.
                        at = top.head.index("(") if "(" in top.head else 0
                        if at and top.head[at - 1] == s.owner:
                            self.lifetimes.append((s.owner, self.line(i)))
                    for need in top.pending_needs:
                        self.needs.append(need)
                    s.lambda_body = top.paren > 0 or "=" in top.head or "return" in top.head
                elif kind in ("class", "enum"):
                    s.owner = self.class_opened(top.head, i)
                    if kind == "enum":
                        at = top.head.index("enum")
                        s.scoped = top.head[at + 1:at + 2] in (["class"], ["struct"])
                elif kind == "ns" and "namespace" in top.head:
                    at = top.head.index("namespace") + 1
                    if at < len(top.head):
                        self.file_scope.add(top.head[at])
                        self.declared.add(top.head[at])
                s.parent_kind = top.kind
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
                if top.kind == "ns" and top.head[-2:] == ["=", "default"] and "(" in top.head:
                    owner = self.method_owner(top.head)
                    at = top.head.index("(")
                    if owner and top.head[at - 1] == owner:
                        self.lifetimes.append((owner, self.line(i)))  # "C::~C() = default;"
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
            before = self.toks[i - 2]
            if (prev not in (".", "->") and not (prev == "::" and before and (before[0].isalnum() or before[0] in "_>"))
                    and self.lookup(scopes, t) is None):
                self.bare.add(t)  # not a parameter or a local in reach
            if top.kind == "enum" and top.paren == 0 and prev in ("{", ","):
                self.declared.add(t)
                if top.parent_kind == "ns" and not top.scoped:
                    self.file_scope.add(t)  # an enumerator of a plain enum at file level
            if nxt == "::" and prev not in (".", "->"):
                self.need(t, i, "a qualified name")
            if prev == "new" and nxt != "*":
                self.need(t, i, "new")
            class_head = ({"class", "struct", "union"} & set(top.head)) and not {"=", "("} & set(top.head)
            if nxt in ("(", "{") and not class_head and prev not in (
                    "::", "~", "operator", "class", "struct", "union", "enum", "friend", ".", "->", "<", "new"):
                self.need(t, i, "a construction")
            if t in ("make_unique", "make_shared") and nxt == "<" and self.toks[i + 3] in (">", "["):
                self.need(self.toks[i + 2], i, t)
            if prev == "(" and self.toks[i - 2] in ("sizeof", "alignof") and nxt == ")":
                self.need(t, i, self.toks[i - 2])
            if nxt in (".", "->", "(", "<") and prev not in (".", "->", "::"):
                self.chain(scopes, i)
            if prev == "delete" or (prev == "]" and self.toks[i - 2] == "[" and self.toks[i - 3] == "delete"):
                known = self.lookup(scopes, t)
                if known:
                    self.needs.append((known, self.line(i), f"delete {t}"))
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
    # Every other name its headers declare at file level: functions, variables, constants,
    # namespaces, enumerators, aliases and macros.
    wide = set()
    for h in headers:
        wide |= walks[h].file_scope
        wide.update(g for m in TYPE_DECL.finditer(stripped[h]) for g in m.groups() if g)
        wide.update(MACRO.findall(stripped[h]))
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
        w = walks[src]
        # What the source declares itself: its own declarations at file or class level (a use that
        # ends a line with "{" is none, "F(A, [&] {"), and its own types, aliases and macros.
        own = w.declared | w.defined | w.template_params | own_types(stripped[src])
        missing = sorted(((mentioned[src] & ours) | (w.bare & wide)) - visible - own)
        if missing:
            slips.append(f"{src}: uses {', '.join(missing[:6])}{' ...' if len(missing) > 6 else ''} "
                         "without including a header that declares it")

        defined = set(w.defined)
        classes = {}
        globals_ = {}
        for walk in [walks[h] for h in sorted(included)] + [w]:
            defined |= walk.defined
            for cls, table in walk.classes.items():
                classes.setdefault(cls, []).append(table)
            for name, type_name in walk.globals.items():
                Walk.keep(globals_, name, type_name)

        def member_type(cls, table, name, seen):
            # The member's type in the class or else in its bases, nearest first.
            if not cls or cls in seen:
                return None
            seen.add(cls)
            for t in classes.get(cls, []):
                if name in t[table]:
                    return t[table][name]
            for t in classes.get(cls, []):
                for base in t["bases"]:
                    found = member_type(base, table, name, seen)
                    if found is not None:
                        return found
            return None

        own = w.defined | w.template_params
        uses = list(w.needs)
        for cls, line in w.lifetimes:
            for table in classes.get(cls, []):
                uses.extend((owned, line, f"{cls}'s std::unique_ptr member") for owned in table["owned"])
        for line, kind, name, type_name, cls, steps in w.chains:
            if kind == "var" and type_name is None:
                type_name = member_type(cls, "fields", name, set())
                if type_name is None:
                    type_name = globals_.get(name)
            elif kind == "call":
                type_name = member_type(cls, "methods", name, set())
                if type_name is None:
                    type_name = globals_.get(name)
            how = name + ("()" if kind == "call" else "")
            for op, table, member in steps:
                if not type_name:
                    break
                if type_name.endswith("*"):  # a smart pointer
                    if op != "->":
                        break
                    type_name = type_name[:-1]
                uses.append((type_name, line, how + op))
                type_name = member_type(type_name, table, member, set())
                how += op + member + ("()" if table == "methods" else "")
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
