#!/usr/bin/env python3
"""Checks the language sources of the interface words (translations/zvwords_<key>.cpp).

For each file: the fill routine's name, the entry array's shape, every id of the language's
range exactly once and in order, nothing above it, non-empty texts, the English word's
placeholder sequence ("%d", "%s") kept in order and no other "%" followed by a letter, every
text surviving a round trip through the language's code page, no trigraph-like "??", and the
texts that are given verbatim.

Usage:
  check_words.py                 every language file present in translations/
  check_words.py FILE...         only these files
  check_words.py --all           as the first form, and also fail for a missing language
Exit status 0 when every checked file passes, 1 otherwise.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSLATIONS = os.path.dirname(HERE)
ROOT = os.path.dirname(TRANSLATIONS)
ENGLISH = os.path.join(ROOT, "foundations", "zvenglish.cpp")
WORD_COUNT = 757

# key: (language id, routine, Python codec of the code page, code page, last id)
LANGUAGES = {
    "italian": (2, "FillWordsItalian", "cp1252", 1252, 756),
    "german": (3, "FillWordsGerman", "cp1252", 1252, 756),
    "spanish": (4, "FillWordsSpanish", "cp1252", 1252, 756),
    "french": (5, "FillWordsFrench", "cp1252", 1252, 756),
    "portuguese": (6, "FillWordsPortuguese", "cp1252", 1252, 756),
    "greek": (7, "FillWordsGreek", "cp1253", 1253, 155),
    "russian": (8, "FillWordsRussian", "cp1251", 1251, 756),
    "dutch": (9, "FillWordsDutch", "cp1252", 1252, 756),
    "swedish": (10, "FillWordsSwedish", "cp1252", 1252, 155),
    "polish": (11, "FillWordsPolish", "cp1250", 1250, 136),
    "japanese": (12, "FillWordsJapanese", "cp932", 932, 756),
    "czech": (13, "FillWordsCzech", "cp1250", 1250, 130),
    "finnish": (14, "FillWordsFinnish", "cp1252", 1252, 143),
    "farsi": (15, "FillWordsFarsi", "cp1256", 1256, 136),
    "chinesesimplified": (16, "FillWordsChineseSimplified", "gbk", 936, 756),
    "chinesetraditional": (17, "FillWordsChineseTraditional", "cp950", 950, 756),
    "danish": (18, "FillWordsDanish", "cp1252", 1252, 136),
    "turkish": (19, "FillWordsTurkish", "cp1254", 1254, 756),
    "korean": (20, "FillWordsKorean", "cp949", 949, 756),
    "hungarian": (21, "FillWordsHungarian", "cp1250", 1250, 138),
    "arabic": (22, "FillWordsArabic", "cp1256", 1256, 756),
    "serbian": (23, "FillWordsSerbian", "cp1250", 1250, 154),
    "norwegian": (24, "FillWordsNorwegian", "cp1252", 1252, 155),
}

GIVEN = {
    "italian": {0: "Anteprima", 3: "OK", 155: "Thumbnails", 203: "Ridimensiona tela a %dx%d",
                756: "Angolo iniziale"},
    "german": {0: "Vorschau", 4: "Abbruch", 130: "Alle Dateien", 155: "Vorschaubilder",
               203: "Ändern Sie die Größe des Canvas auf %dx%d", 756: "Winkel beginnen"},
    "russian": {0: "Просмотр", 4: "Отмена", 130: "Все файлы", 155: "Эскизы",
                203: "Изменить размер канвы в %dx%d", 756: "Начальный угол"},
    "japanese": {0: "プレビュー", 4: "キャンセル", 130: "すべてのファイル", 155: "サムネイル",
                 203: "キャンバスのサイズを%dx%dに変更します", 756: "開始角度"},
    "czech": {0: "Náhled", 4: "Storno", 130: "Všechny soubory"},
    "norwegian": {0: "Forhåndsvisning"},
    "polish": {4: "Anuluj"},
    "greek": {155: "Μικρογραφίες"},
}

ESCAPES = {'"': '"', "\\": "\\", "'": "'", "n": "\n", "t": "\t"}
PLACEHOLDER = re.compile(r"%[A-Za-z]")


def unescape(body, where):
    """The text of a C++ string literal's body; raises ValueError for an unknown escape."""
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in ESCAPES:
                raise ValueError("%s: unsupported escape in %r" % (where, body))
            out.append(ESCAPES[body[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


LITERAL = r'"((?:[^"\\\n]|\\.)*)"'


def read_english():
    words = {}
    with open(ENGLISH, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*/\*\s*(\d+)\s*\*/\s*" + LITERAL + r"\s*,", line)
            if m:
                words[int(m.group(1))] = unescape(m.group(2), "zvenglish.cpp")
    if sorted(words) != list(range(WORD_COUNT)):
        sys.exit("check_words: could not read the %d English words from %s" % (WORD_COUNT, ENGLISH))
    return words


ENTRY = re.compile(r"\{\s*(\d+)\s*,\s*" + LITERAL + r"\s*\}\s*,")


def check_file(path, english):
    """Returns the list of faults of one language file (empty when it passes)."""
    faults = []
    name = os.path.basename(path)
    m = re.fullmatch(r"zvwords_([a-z]+)\.cpp", name)
    if not m or m.group(1) not in LANGUAGES:
        return ["%s: not a language file name (zvwords_<key>.cpp with a known key)" % name]
    key = m.group(1)
    lang_id, routine, codec, code_page, last = LANGUAGES[key]
    try:
        with open(path, encoding="utf-8") as f:
            source = f.read()
    except UnicodeDecodeError as e:
        return ["%s: not valid UTF-8 (%s)" % (name, e)]

    if '#include "zvwords.h"' not in source:
        faults.append('%s: does not include "zvwords.h"' % name)
    if not re.search(r"//\s*Glossary", source):
        faults.append("%s: no glossary at the head of the file" % name)
    array = re.search(r"constexpr\s+TZVWordText\s+(\w+)\[\]\s*=\s*\{(.*?)\n\};", source, re.S)
    if not array:
        return faults + ["%s: no 'constexpr TZVWordText k...[] = { ... };' array" % name]
    array_name, body = array.group(1), array.group(2)
    fill = re.search(r"void\s+(\w+)\s*\(\s*\)\s*\{\s*StoreWords\s*\(\s*(\w+)\s*\)\s*;\s*\}", source)
    if not fill:
        faults.append("%s: no 'void %s() { StoreWords(%s); }'" % (name, routine, array_name))
    else:
        if fill.group(1) != routine:
            faults.append("%s: the fill routine is %s, expected %s" % (name, fill.group(1), routine))
        if fill.group(2) != array_name:
            faults.append("%s: %s stores %s, not the array %s" % (name, fill.group(1), fill.group(2), array_name))

    entries = []
    for lineno, line in enumerate(body.split("\n"), start=source[:array.start(2)].count("\n") + 1):
        stripped = line.strip()
        if not stripped or stripped.startswith("//"):
            continue
        em = ENTRY.match(stripped)
        rest = stripped[em.end():].strip() if em else ""
        if not em or (rest and not rest.startswith("//")):
            faults.append("%s:%d: not one '{id, \"text\"},' entry: %s" % (name, lineno, stripped[:80]))
            continue
        where = "%s:%d" % (name, lineno)
        try:
            text = unescape(em.group(2), where)
        except ValueError as e:
            faults.append(str(e))
            continue
        entries.append((int(em.group(1)), text, em.group(2), where))

    expected = 0
    seen = set()
    for wid, text, raw, where in entries:
        if wid in seen:
            faults.append("%s: id %d appears twice" % (where, wid))
        elif wid > last:
            faults.append("%s: id %d is above the language's last id %d" % (where, wid, last))
        elif wid != expected:
            faults.append("%s: id %d where %d was expected (ids in order, none missing)" % (where, wid, expected))
        seen.add(wid)
        expected = max(expected, wid + 1)
        if wid >= WORD_COUNT:
            continue
        if not text.strip():
            faults.append("%s: id %d has an empty text" % (where, wid))
        want = PLACEHOLDER.findall(english[wid])
        got = PLACEHOLDER.findall(text)
        if got != want:
            faults.append("%s: id %d has placeholders %s, the English word %r has %s"
                          % (where, wid, got or "none", english[wid], want or "none"))
        if "??" in raw:
            faults.append("%s: id %d contains '??' (trigraph-like)" % (where, wid))
        try:
            if text.encode(codec).decode(codec) != text:
                faults.append("%s: id %d does not survive code page %d unchanged" % (where, wid, code_page))
        except UnicodeEncodeError as e:
            bad = text[e.start:e.end]
            faults.append("%s: id %d: %r (U+%04X) is not in code page %d"
                          % (where, wid, bad, ord(bad[0]), code_page))
    missing = sorted(set(range(last + 1)) - seen)
    if missing:
        shown = ", ".join(str(i) for i in missing[:20]) + (" ..." if len(missing) > 20 else "")
        faults.append("%s: %d ids missing of 0..%d: %s" % (name, len(missing), last, shown))

    texts = {wid: text for wid, text, _, _ in entries}
    for wid, want in GIVEN.get(key, {}).items():
        if wid in texts and texts[wid] != want:
            faults.append("%s: id %d must be %r, is %r" % (name, wid, want, texts[wid]))
    return faults


def main(argv):
    require_all = "--all" in argv
    files = [a for a in argv if a != "--all"]
    if not files:
        files = [os.path.join(TRANSLATIONS, "zvwords_%s.cpp" % k)
                 for k in LANGUAGES if os.path.exists(os.path.join(TRANSLATIONS, "zvwords_%s.cpp" % k))]
    english = read_english()
    failed = False
    for path in files:
        faults = check_file(path, english)
        if faults:
            failed = True
            for fault in faults[:60]:
                print(fault)
            if len(faults) > 60:
                print("%s: ... %d more faults" % (os.path.basename(path), len(faults) - 60))
            print("FAIL %s (%d faults)" % (os.path.basename(path), len(faults)))
        else:
            print("ok   %s" % os.path.basename(path))
    if require_all:
        for key in LANGUAGES:
            if not os.path.exists(os.path.join(TRANSLATIONS, "zvwords_%s.cpp" % key)):
                print("MISSING zvwords_%s.cpp" % key)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
