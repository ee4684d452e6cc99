#!/usr/bin/env python3
"""Every library source names only what its own includes declare.

A library is compiled as unity batches: a source then also sees what the sources before it in its
batch included or declared, and one that leans on that compiles in one batch size and not in
another (or not alone). Compiling each source alone (`make check-sources`) finds it for sure, at a
cost of minutes; this check finds the same slip in seconds, by names: every name of the project's
own (a type, a prefixed function, constant or macro) that a source uses must be mentioned by the
source itself or by a project header it includes, directly or through other headers. A header that
mentions a name declares it or includes what does, since each header compiles alone (the header
checks of the test build).

Usage: check-includes.py [ROOT]   (exit 1 and one line per slip when a source leans on its batch)
"""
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
# exception (a toolkit's forward-declared classes are not ours).
HOUSE_TYPE = re.compile(r"^[TE][A-Z]\w*$")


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
        for inc in INCLUDE.findall(texts[src]):
            r = resolve(src, inc)
            if r:
                for h in closure(r):
                    visible |= mentioned[h]
        missing = sorted((mentioned[src] & ours) - visible - own_names(stripped[src]))
        if missing:
            slips.append(f"{src}: uses {', '.join(missing[:6])}{' ...' if len(missing) > 6 else ''} "
                         "without including a header that declares it")
    for line in slips:
        print(line)
    print(f"{len(texts)} files read; {len(slips)} sources lean on what other sources include")
    return 1 if slips else 0


if __name__ == "__main__":
    sys.exit(main())
