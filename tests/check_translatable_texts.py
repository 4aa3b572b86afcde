#!/usr/bin/env python3
"""Fails on a Russian string literal of the window code that no translation function takes.

lupdate sees only the texts given to tr(), QT_TR_NOOP() or QT_TRANSLATE_NOOP() (and
QCoreApplication::translate()); a Russian literal anywhere else would stay Russian in every
language. Usage: check_translatable_texts.py SOURCE_DIR [FILE...]; with no files, every .h and
.cpp of servo_manager/ and launcher/ is read.
"""

import pathlib
import re
import sys

# The calls whose arguments lupdate reads.
TRANSLATING = {"tr", "translate", "QT_TR_NOOP", "QT_TRANSLATE_NOOP"}

# Russian literals that must stay as they are, whatever the language, each with its reason:
# (file, start of the literal) -> why.
EXCEPTIONS = {
    # Qt's own English words of the details button, answered in Russian by a translator of ours:
    # they are the Russian side of a translation already.
    ("details_button_words.cpp", "Подробнее"): "Qt's details button, in Russian",
    ("details_button_words.cpp", "Скрыть подробности"): "Qt's details button, in Russian",
    # The language menu reads the same in every language, or a reader who chose the one they
    # cannot read would not find the way back.
    ("ui_components.cpp", "Язык / Language"): "the language menu, in both languages",
    ("ui_components.cpp", "Русский"): "each language in its own words",
}

CYRILLIC = re.compile("[\u0400-\u04ff]")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def literals_outside(text):
    """Yields (line, literal) for every Cyrillic string literal not inside a translating call."""
    calls = []  # the name before each open parenthesis, innermost last
    last_word = None
    line = 1
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "R" and text.startswith('R"', i) and not IDENTIFIER.match(text[i - 1 : i] or " "):
            delim_end = text.index("(", i)
            closing = ")" + text[i + 2 : delim_end] + '"'
            end = text.index(closing, delim_end) + len(closing)
            literal = text[i:end]
            if CYRILLIC.search(literal) and not (set(calls) & TRANSLATING):
                yield line, literal
            line += literal.count("\n")
            i = end
            last_word = None
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            literal = text[i : j + 1]
            if c == '"' and CYRILLIC.search(literal) and not (set(calls) & TRANSLATING):
                yield line, literal
            i = j + 1
            last_word = None
        elif c == "(":
            calls.append(last_word)
            last_word = None
            i += 1
        elif c == ")":
            if calls:
                calls.pop()
            last_word = None
            i += 1
        else:
            word = IDENTIFIER.match(text, i)
            if word and (i == 0 or not re.match(r"[A-Za-z0-9_]", text[i - 1])):
                last_word = word.group(0)
                i = word.end()
            else:
                if not c.isspace():
                    last_word = None
                i += 1


def main():
    root = pathlib.Path(sys.argv[1])
    if len(sys.argv) > 2:
        files = [pathlib.Path(f) for f in sys.argv[2:]]
    else:
        files = sorted(
            f for d in ("servo_manager", "launcher") for f in (root / d).iterdir()
            if f.suffix in (".h", ".cpp")
        )
    found = 0
    for path in files:
        name = path.name
        for line, literal in literals_outside(path.read_text(encoding="utf-8")):
            if any(name == f and literal[1:].startswith(start) for f, start in EXCEPTIONS):
                continue
            print(f"{path}:{line}: Russian text outside tr(): {literal}")
            found += 1
    if found:
        print(f"{found} text(s) would stay Russian in every language")
        return 1
    print(f"{len(files)} files read, every Russian text translatable")
    return 0


if __name__ == "__main__":
    sys.exit(main())
