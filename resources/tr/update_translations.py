#!/usr/bin/env python3
"""Refreshes the download tools' translation sources from the code.

    python3 resources/tr/update_translations.py

Runs lupdate over the sources that show texts to the user, then
  - files the texts of the hand-written forms under the form's context
    ("SetupDialog", not "Ui_SetupDialog"), as the forms translate them;
  - adds the texts that sources pass through a file-local tr() helper
    (lupdate cannot tell their context);
and writes download_chs.ts (the catalogue of both download tools), keeping every translation
the old files hold (matched by context, source and comment). Texts that are no
longer in the code are dropped.
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUTPUTS = ["download_chs.ts"]
SOURCE_DIRS = ["dltool", "dialogs", "dlconfig", "download", "link", "platform"]

# Forms declare their translation context with Q_DECLARE_TR_FUNCTIONS(<form name>).
CONTEXT_RENAMES = {
    "Ui_MainWindow": "MainWindow",
    "Ui_SetupDialog": "SetupDialog",
    "Ui_PasswordDlg": "PasswordDlg",
}

# Sources whose texts go through a file-local tr() helper, and its context.
FREE_TR_FILES = {
    "download/firmwarecheck.cpp": "MainWindow",
    "download/lodheader.cpp": "LodHeader",
    "link/lodimage.cpp": "LodImage",
}

LITERAL = r'"(?:[^"\\]|\\.)*"'
FREE_TR_CALL = re.compile(r'(?<![\w:.>])tr\(\s*((?:' + LITERAL + r'\s*)+)[,)]')


def lupdate_path():
    try:
        bins = subprocess.run(["qmake6", "-query", "QT_INSTALL_BINS"], capture_output=True, text=True,
                              check=True).stdout.strip()
        candidate = os.path.join(bins, "lupdate")
        if os.path.exists(candidate):
            return candidate
    except (OSError, subprocess.CalledProcessError):
        pass
    for candidate in ("/usr/lib/qt6/bin/lupdate", "lupdate"):
        if os.path.exists(candidate) or candidate == "lupdate":
            return candidate
    return "lupdate"


def c_unescape(literals):
    text = ""
    for lit in re.findall(LITERAL, literals):
        body = lit[1:-1]
        text += re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body)
    return text


def read_ts(path):
    """{(context, source, comment): translation or None} in file order."""
    messages = {}
    if not os.path.exists(path):
        return messages
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            source = message.findtext("source", "")
            comment = message.findtext("comment", "")
            node = message.find("translation")
            done = node is not None and node.text and node.get("type") != "unfinished"
            messages[(name, source, comment)] = node.text if done else None
    return messages


def extracted_messages():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "all.ts")
        dirs = [d for d in SOURCE_DIRS if os.path.isdir(os.path.join(ROOT, d))]
        run = subprocess.run([lupdate_path(), "-silent", "-locations", "none", "-no-obsolete", "-I", ".", *dirs,
                              "-ts", out], cwd=ROOT, check=True, capture_output=True, text=True)
        for line in (run.stdout + run.stderr).splitlines():
            # The file-local tr() helpers are read below; the rest is worth seeing.
            if not any(path in line for path in FREE_TR_FILES):
                print(line, file=sys.stderr)
        found = read_ts(out)
    messages = {}
    for (context, source, comment) in found:
        messages[(CONTEXT_RENAMES.get(context, context), source, comment)] = None
    for path, context in FREE_TR_FILES.items():
        full = os.path.join(ROOT, path)
        if not os.path.exists(full):
            continue
        with open(full, encoding="utf-8") as f:
            code = f.read()
        for match in FREE_TR_CALL.finditer(code):
            messages[(context, c_unescape(match.group(1)), "")] = None
    return messages


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def write_ts(path, messages):
    contexts = {}
    for (context, source, comment), translation in messages.items():
        contexts.setdefault(context, []).append((source, comment, translation))
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>", '<TS version="2.1" language="zh_CN">']
    for context in sorted(contexts):
        lines += ["<context>", "    <name>%s</name>" % escape(context)]
        for source, comment, translation in sorted(contexts[context], key=lambda m: (m[0], m[1])):
            lines.append("    <message>")
            lines.append("        <source>%s</source>" % escape(source))
            if comment:
                lines.append("        <comment>%s</comment>" % escape(comment))
            if translation:
                lines.append("        <translation>%s</translation>" % escape(translation))
            else:
                lines.append('        <translation type="unfinished"></translation>')
            lines.append("    </message>")
        lines.append("</context>")
    lines.append("</TS>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    known = {}
    for name in OUTPUTS:
        for key, translation in read_ts(os.path.join(HERE, name)).items():
            if translation and key not in known:
                known[key] = translation
    messages = extracted_messages()
    for key in messages:
        messages[key] = known.get(key)
    for name in OUTPUTS:
        write_ts(os.path.join(HERE, name), messages)
    missing = sum(1 for t in messages.values() if not t)
    print("%d texts, %d without translation" % (len(messages), missing))
    return 0


if __name__ == "__main__":
    sys.exit(main())
