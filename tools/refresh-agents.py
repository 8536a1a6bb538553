#!/usr/bin/env python3
"""Refreshes the list of known user agents that hitcove compiles in.

    python3 tools/refresh-agents.py            fetch the newest crawler-user-agents
                                               from the npm registry, then regenerate
    python3 tools/refresh-agents.py --offline  regenerate from the committed data only

The list is crawler-user-agents (MIT licence), kept as it comes in
data/crawler-user-agents/ with its licence. loginput/agentlist.inc is made
from it: one entry per pattern with the kind of program its tags say and a
short name for the tallies. The build reads only the generated file, so
building needs neither Python nor Node and never fetches anything.

Tags to kinds (the first tag of this order that an entry has decides):
    ai-crawler                        ai-crawler
    search-engine                     search
    social-preview                    preview
    feed-reader                       feed
    monitoring                        monitor
    http-library, browser-automation,
    scanner                           tool
    seo, advertising, archiver,
    academic, anything else           other
The agents that fetch a page because a person asked an assistant to
(loginput/agentrule.cc keeps that table) are ai-assistant whatever the list's
tags say.
"""

import json
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "data" / "crawler-user-agents"
OUTPUT = ROOT / "loginput" / "agentlist.inc"

KIND_BY_TAG = [
    ("ai-crawler", "AGENT_AI_CRAWLER"),
    ("search-engine", "AGENT_SEARCH"),
    ("social-preview", "AGENT_PREVIEW"),
    ("feed-reader", "AGENT_FEED"),
    ("monitoring", "AGENT_MONITOR"),
    ("http-library", "AGENT_TOOL"),
    ("browser-automation", "AGENT_TOOL"),
    ("scanner", "AGENT_TOOL"),
]

TOKEN = re.compile(r"[A-Za-z0-9_.+-]")


def fetch():
    """Puts the newest package's list and licence into data/."""
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run(["npm", "pack", "crawler-user-agents", "--silent"], cwd=tmp,
                             check=True, capture_output=True, text=True).stdout.split()
        with tarfile.open(pathlib.Path(tmp) / out[-1]) as tar:
            tar.extractall(tmp, filter="data")
        package = pathlib.Path(tmp) / "package"
        DATA.mkdir(parents=True, exist_ok=True)
        shutil.copy(package / "crawler-user-agents.json", DATA / "crawler-user-agents.json")
        shutil.copy(package / "LICENSE", DATA / "LICENSE")
        version = json.loads((package / "package.json").read_text())["version"]
        (DATA / "VERSION").write_text(version + "\n")


def kind_of(tags):
    for tag, kind in KIND_BY_TAG:
        if tag in tags:
            return kind
    return "AGENT_OTHER"


def literal_of(pattern):
    """The pattern's text without its regular-expression syntax."""
    text = re.sub(r"\[([A-Za-z0-9])[^\]]*\]", r"\1", pattern)
    text = re.sub(r"\[[^\]]*\]", " ", text)
    text = re.sub(r"\\([^a-zA-Z0-9])", r"\1", text)
    text = re.sub(r"[\^$()|?*+{}\[\]]|\\[sSdDwWb]", " ", text)
    return " ".join(text.split())


def product_at(instance, begin, end, versioned):
    """The product token around instance[begin:end], or None."""
    if begin == end:
        return None
    while begin > 0 and TOKEN.match(instance[begin - 1]):
        begin -= 1
    while end < len(instance) and TOKEN.match(instance[end]):
        end += 1
    # A match inside an address ("www.bing.com/bingbot.htm",
    # "claudebot@anthropic.com") names no product.
    if begin > 0 and instance[begin - 1] in "/@:":
        return None
    if end < len(instance) and instance[end] == "@":
        return None
    if versioned and not instance.startswith("/", end):
        return None
    name = instance[begin:end].split("/")[0].strip(" ;,+-")
    return name if 0 < len(name) <= 48 and "." not in name.rstrip(".") else None


def name_of(entry):
    """A short name for the tally: the product token of the first instance
    that the pattern matches, without its version ("Googlebot/2.1" gives
    "Googlebot"); the pattern's literal text when no instance matches, or ""
    when that is an address (the classifier then names the agent by its own
    product token)."""
    pattern = re.compile(entry["pattern"])
    # A token with a version ("ClaudeBot/1.0") is preferred to a bare one.
    for versioned in (True, False):
        for instance in entry.get("instances", []):
            for m in pattern.finditer(instance):
                name = product_at(instance, m.start(), m.end(), versioned)
                if name:
                    return name
    name = literal_of(entry["pattern"]).split("/")[0].strip(" ;,+-")
    return "" if "." in name else name[:48]


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in "\\\"":
            out.append("\\" + ch)
        elif 32 <= byte < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def generate():
    entries = json.loads((DATA / "crawler-user-agents.json").read_text(encoding="utf-8"))
    version = (DATA / "VERSION").read_text().strip()
    lines = [
        "// Generated by tools/refresh-agents.py from data/crawler-user-agents/",
        f"// (crawler-user-agents {version}, MIT licence); do not edit: run the script.",
        "// { pattern, kind, name } for each of the list's "
        f"{len(entries)} patterns, in the list's order.",
    ]
    for entry in entries:
        lines.append("{%s, %s, %s}," % (c_string(entry["pattern"]), kind_of(entry["tags"]),
                                         c_string(name_of(entry))))
    OUTPUT.write_text("\n".join(lines) + "\n")
    print(f"{OUTPUT.relative_to(ROOT)}: {len(entries)} patterns of crawler-user-agents {version}")


def main():
    if "--offline" not in sys.argv[1:]:
        fetch()
    generate()


if __name__ == "__main__":
    main()
