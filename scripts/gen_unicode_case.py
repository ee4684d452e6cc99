#!/usr/bin/env python3
"""Writes platform/core/UnicodeCaseTables.inc: the Unicode case mappings the text helpers use
(full upper and lower case, simple case folding, the lower-case letter class of the basic
plane), from Python's own Unicode database. Run it again after a Unicode update:

    python3 scripts/gen_unicode_case.py > platform/core/UnicodeCaseTables.inc
"""
import sys
import unicodedata


def simple_fold(ch):
    # Python gives the full folding; the simple one keeps one character per character: where the
    # full folding is longer, a single-character lower case stands in, otherwise the character.
    f = ch.casefold()
    if len(f) == 1:
        return f
    low = ch.lower()
    return low if len(low) == 1 else ch


def runs(pairs):
    """(code, delta) sorted by code -> runs (first, count, stride, delta) of equal delta and step.
    A run steps over no code of the table, so the runs' spans never overlap (binary search)."""
    codes = {code for code, _ in pairs}
    out = []
    for code, delta in pairs:
        if out:
            first, count, stride, d = out[-1]
            last = first + (count - 1) * stride
            step = code - last
            if (d == delta and (step == 1 or (step == 2 and last + 1 not in codes))
                    and (count == 1 or step == stride) and count < 0xFFFF):
                out[-1] = (first, count + 1, step, d)
                continue
        out.append((code, 1, 1, delta))
    return out


def code_points():
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        yield cp, chr(cp)


def main():
    upper, lower, fold, special_upper, special_lower, ll = [], [], [], [], [], []
    for cp, ch in code_points():
        u, l, f = ch.upper(), ch.lower(), simple_fold(ch)
        for mapped, simple, special in ((u, upper, special_upper), (l, lower, special_lower)):
            if len(mapped) > 1:
                special.append((cp, [ord(x) for x in mapped]))
            elif mapped != ch:
                simple.append((cp, ord(mapped) - cp))
        if f != ch:
            fold.append((cp, ord(f) - cp))
        if cp < 0x10000 and unicodedata.category(ch) == 'Ll':
            ll.append((cp, 0))

    w = sys.stdout.write
    w('// Written by scripts/gen_unicode_case.py from Unicode %s; do not edit.\n' % unicodedata.unidata_version)
    w('// Runs: Count code points from First, Stride apart, each mapped to itself + Delta.\n\n')
    for name, table in (('kUpperRuns', upper), ('kLowerRuns', lower), ('kFoldRuns', fold)):
        r = runs(table)
        w('constexpr TCaseRun %s[] = {\n' % name)
        for first, count, stride, delta in r:
            w('    {0x%04X, %d, %d, %d},\n' % (first, count, stride, delta))
        w('};\n\n')
    for name, table in (('kUpperSpecial', special_upper), ('kLowerSpecial', special_lower)):
        w('constexpr TCaseSpecial %s[] = {\n' % name)
        for cp, to in table:
            to = to + [0] * (3 - len(to))
            w('    {0x%04X, {0x%04X, 0x%04X, 0x%04X}},\n' % (cp, *to))
        w('};\n\n')
    w('// The lower-case letters (Ll) of the basic plane.\n')
    w('constexpr TCaseRun kLowerLetterRuns[] = {\n')
    for first, count, stride, _ in runs(ll):
        w('    {0x%04X, %d, %d, 0},\n' % (first, count, stride))
    w('};\n')


if __name__ == '__main__':
    main()
