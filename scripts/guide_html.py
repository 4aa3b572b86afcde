#!/usr/bin/env python3
"""Converts the Markdown user guide to the HTML page of the program's help window.

Usage: guide_html.py GUIDE.md OUT.html

The page keeps the guide's relative links, so its pictures load from a resource tree that
mirrors the source tree. Its headings get the anchors the guide's own links are written
with, those of GitHub; the page names the digest of the text it was made from, so that a
stale page can be told from a current one.
"""

import hashlib
import re
import sys

import markdown


def github_slug(text, separator):
    # Lower case, punctuation dropped, every blank a separator; Cyrillic letters stay.
    return re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", separator)


STYLE = """
body { font-size: 11pt; }
h1 { font-size: 18pt; }
h2 { font-size: 15pt; margin-top: 18px; }
h3 { font-size: 12pt; margin-top: 14px; }
table { border-collapse: collapse; margin-top: 6px; margin-bottom: 6px; }
th, td { border: 1px solid #a0a0a0; padding: 3px; vertical-align: top; }
th { background-color: #ececec; }
pre { background-color: #f4f4f4; }
blockquote { margin-left: 12px; }
"""


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as source:
        # The bytes of an LF checkout, whatever line ends this one has.
        text = source.read().replace(b"\r\n", b"\n")
    digest = hashlib.sha256(text).hexdigest()
    converter = markdown.Markdown(
        extensions=["toc", "tables"],
        extension_configs={"toc": {"slugify": github_slug}},
        output_format="html",
    )
    body = converter.convert(text.decode("utf-8"))
    title_match = re.search(r"<h1[^>]*>(.*?)</h1>", body, re.S)
    title = re.sub(r"<[^>]+>", "", title_match.group(1)) if title_match else ""
    page = (
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n"
        "<meta charset=\"utf-8\">\n"
        f"<meta name=\"source-sha256\" content=\"{digest}\">\n"
        f"<title>{title}</title>\n"
        f"<style>{STYLE}</style>\n</head>\n<body>\n{body}\n</body>\n</html>\n"
    )
    with open(argv[2], "w", encoding="utf-8", newline="\n") as out:
        out.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
