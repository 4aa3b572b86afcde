#!/usr/bin/env python3
"""Fails when the English translation does not match the texts of the code.

lupdate reads the sources into a copy of translations/kestrium_en.ts: a text the code has and
the file lacks comes back unfinished, a text the file has and the code lost disappears, and a
translation must keep the source's %1, %2... Usage: check_translation.py LUPDATE SOURCE_DIR WORK_DIR
"""

import pathlib
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%\d")


def messages(ts):
    found = {}
    for context in ET.parse(ts).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            found[(name, message.findtext("source"))] = message.find("translation")
    return found


def main():
    lupdate, source, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    original = source / "translations" / "kestrium_en.ts"
    work.mkdir(parents=True, exist_ok=True)
    copy = work / original.name
    shutil.copyfile(original, copy)
    subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete", "-I", str(source),
                    str(source / "servo_manager"), str(source / "launcher"), "-ts", str(copy)],
                   check=True)
    faults = []
    before, after = messages(original), messages(copy)
    for key in before.keys() - after.keys():
        faults.append("%s: %r is in the translation, no longer in the code" % key)
    for (context, text), translation in sorted(after.items()):
        english = translation.text or ""
        if translation.get("type") == "unfinished" or not english:
            faults.append(f"{context}: {text!r} has no finished translation")
        elif sorted(PLACEHOLDER.findall(english)) != sorted(PLACEHOLDER.findall(text)):
            faults.append(f"{context}: {english!r} does not keep the placeholders of {text!r}")
    for fault in faults:
        print(fault)
    print(f"{len(after)} texts, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
