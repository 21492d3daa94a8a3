#!/usr/bin/python3
"""Every relative link of the documents leads to a file of the tree, and
every #anchor to a heading of its page.

    links.py ROOT PAGE...

ROOT is the folder the links may lead into (the source tree, or an
installed share/doc/polfit); each PAGE a Markdown file under it. A link
that leaves ROOT is a fault too. Exit status 0 when every link resolves,
1 otherwise, with one line per fault."""
import os
import sys
import urllib.parse

import markdown

faults = []
root = os.path.realpath(sys.argv[1])
pages = sys.argv[2:]
if not pages:
    sys.exit("links.py: no page given")
anchors_of = {}


def page_anchors(path):
    if path not in anchors_of:
        with open(path, encoding="utf-8") as f:
            anchors_of[path] = markdown.anchors(f.read())
    return anchors_of[path]


for page in pages:
    page = os.path.realpath(page)
    name = os.path.relpath(page, root)
    with open(page, encoding="utf-8") as f:
        text = f.read()
    for line, target in markdown.links(text):
        if not markdown.relative(target):
            continue
        path, _, anchor = target.partition("#")
        path = urllib.parse.unquote(path)
        where = os.path.realpath(os.path.join(os.path.dirname(page), path)) if path else page
        if os.path.commonpath([root, where]) != root:
            faults.append(f"{name}:{line}: {target}: leads out of {root}")
        elif not os.path.exists(where):
            faults.append(f"{name}:{line}: {target}: no such file")
        elif anchor and not where.endswith(".md"):
            faults.append(f"{name}:{line}: {target}: an anchor of a file that is not a page")
        elif anchor and urllib.parse.unquote(anchor) not in page_anchors(where):
            faults.append(f"{name}:{line}: {target}: {os.path.relpath(where, root)} has no heading #{anchor}")

for f in faults:
    print(f)
print(f"links: {len(pages)} pages, {len(faults)} faults")
sys.exit(1 if faults else 0)
