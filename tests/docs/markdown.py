"""What the document tests read of a Markdown page: its fenced blocks, its
headings' anchors and its relative links."""
import re
import unicodedata

FENCE = re.compile(r"^( *)(`{3,})(.*)$")


def blocks(text):
    """The fenced blocks of a page: (line of the opening fence, info string,
    lines inside, with the fence's indentation removed)."""
    out = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, ticks, info = len(m.group(1)), m.group(2), m.group(3).strip()
        start, body = i + 1, []
        i += 1
        while i < len(lines) and not re.match(r"^ *" + ticks + r"\s*$", lines[i]):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        if i == len(lines):
            raise ValueError(f"line {start}: the block opened here is never closed")
        out.append((start, info, body))
        i += 1
    return out


def prose(text, spans=True):
    """The page without its fenced blocks and (spans) its code spans,
    blanked so that line numbers stay: where links and headings are read."""
    lines = text.split("\n")
    inside, ticks = False, ""
    for k, line in enumerate(lines):
        m = FENCE.match(line)
        if not inside and m:
            inside, ticks = True, m.group(2)
            lines[k] = ""
        elif inside:
            if re.match(r"^ *" + ticks + r"\s*$", line):
                inside = False
            lines[k] = ""
        elif spans:
            lines[k] = re.sub(r"(`+)(.+?)\1", lambda s: " " * len(s.group(0)), line)
    return "\n".join(lines)


def slug(heading):
    """GitHub's anchor of a heading: lower case, the text of links and code
    kept, punctuation dropped, each blank a hyphen."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.strip()).replace("`", "").lower()
    kept = []
    for ch in text:
        cat = unicodedata.category(ch)
        if ch in "-_ " or cat[0] in "LN" or cat == "Mn":
            kept.append("-" if ch == " " else ch)
    return "".join(kept)


def anchors(text):
    """The anchors of every heading of a page (a repeated one gets -1, -2...)."""
    seen = {}
    out = set()
    for line in prose(text, spans=False).split("\n"):
        m = re.match(r"^#{1,6} +(.*?) *#* *$", line)
        if not m:
            continue
        base = slug(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        out.add(base if n == 0 else f"{base}-{n}")
    return out


def links(text):
    """The inline links and images of a page outside code: (line, target)."""
    body = prose(text)
    out = []
    for m in re.finditer(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)", body):
        out.append((body.count("\n", 0, m.start()) + 1, m.group(1)))
    return out


def relative(target):
    """Whether a link target is a path of the tree (or an anchor of the page),
    not an address elsewhere."""
    return not re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) and not target.startswith("//")
