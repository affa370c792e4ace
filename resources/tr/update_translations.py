#!/usr/bin/env python3
"""Refreshes the programs' translation sources from the code.

    python3 resources/tr/update_translations.py

For each catalogue (download_chs.ts of both download tools, zarov_chs.ts of the IMEI
writer, vevuz_chs.ts and zuve_chs.ts of the serial-number writers) runs lupdate over
the sources of the texts its program shows, then
  - files the texts of the hand-written forms under the form's context
    ("SetupDialog", not "Ui_SetupDialog"), as the forms translate them;
  - adds the texts that sources pass through a file-local helper such as tr()
    (lupdate cannot tell their context);
and writes the catalogue, keeping every translation the old files hold (matched by
context, source and comment; a text without one in its own catalogue takes the
translation another catalogue has for it). Texts that are no longer in the code are
dropped.
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
# Forms declare their translation context with Q_DECLARE_TR_FUNCTIONS(<form name>).
CONTEXT_RENAMES = {
    "Ui_MainWindow": "MainWindow",
    "Ui_SetupDialog": "SetupDialog",
    "Ui_PasswordDlg": "PasswordDlg",
}

# Each catalogue: the folders of its program's texts, and the sources whose texts go
# through a file-local helper, with the helper's name (or a pattern of the call up to
# the text) and context; a list where a file has more than one.
CATALOGUES = {
    "download_chs.ts": {
        "dirs": ["dltool", "dialogs", "dlconfig", "download", "link", "platform"],
        "helpers": {
            "download/firmwarecheck.cpp": ("tr", "MainWindow"),
            "download/lodheader.cpp": ("tr", "LodHeader"),
            "link/lodimage.cpp": ("tr", "LodImage"),
            "dlconfig/settingskeys.cpp": ("tr", "MainWindow"),
        },
    },
    "zarov_chs.ts": {
        "dirs": ["writer", "dialogs", "dlconfig", "link", "platform"],
        "helpers": {
            "link/lodimage.cpp": ("tr", "LodImage"),
            "dlconfig/settingskeys.cpp": ("tr", "MainWindow"),
            "writer/imeisource.cpp": ("tr", "MainWindow"),
            "writer/writersettingsfile.cpp": [("tr", "MainWindow"),
                                              (r"fault\(\s*CustomNumberCheck::\w+\s*,", "QImeiSetupDialog")],
            "writer/imeimainwindow.cpp": ("trMain", "MainWindow"),
            "writer/imeimainwindowform.cpp": ("trMain", "MainWindow"),
            "writer/writerwindow.cpp": ("trMain", "MainWindow"),
            "writer/writerwindowform.cpp": ("trMain", "MainWindow"),
        },
    },
}
# The serial-number writers show the texts of the writers' common code and their own.
for _name in ("vevuz_chs.ts", "zuve_chs.ts"):
    CATALOGUES[_name] = {
        "dirs": ["snwriter", "writer", "dialogs", "dlconfig", "link", "platform"],
        "helpers": dict(CATALOGUES["zarov_chs.ts"]["helpers"], **{
            "snwriter/snedition.cpp": [("SN_MAIN", "MainWindow"), ("SN_THREAD", "QWIMEIThread")],
            "snwriter/snwritersettings.cpp": ("tr", "MainWindow"),
            "snwriter/snmainwindow.cpp": ("trMain", "MainWindow"),
            "snwriter/snsetupedition.cpp": ("trSetup", "QImeiSetupDialog"),
        }),
    }

LITERAL = r'"(?:[^"\\]|\\.)*"'


def helper_call(name):
    """A call of the helper (a plain name) or a call matched by a pattern, up to its text."""
    start = r'(?<![\w:.>])' + re.escape(name) + r'\(' if re.fullmatch(r'\w+', name) else name
    return re.compile(start + r'\s*((?:' + LITERAL + r'\s*)+)[,)]')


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


def extracted_messages(catalogue):
    helpers = catalogue["helpers"]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "all.ts")
        # The files with a file-local helper are read below, not by lupdate, which
        # would file their texts under whatever class it thinks they belong to.
        files = []
        for d in catalogue["dirs"]:
            for name in sorted(os.listdir(os.path.join(ROOT, d))) if os.path.isdir(os.path.join(ROOT, d)) else []:
                path = d + "/" + name
                if name.endswith((".cpp", ".h")) and path not in helpers:
                    files.append(path)
        run = subprocess.run([lupdate_path(), "-silent", "-locations", "none", "-no-obsolete", "-I", ".", *files,
                              "-ts", out], cwd=ROOT, check=True, capture_output=True, text=True)
        for line in (run.stdout + run.stderr).splitlines():
            print(line, file=sys.stderr)
        found = read_ts(out)
    messages = {}
    for (context, source, comment) in found:
        messages[(CONTEXT_RENAMES.get(context, context), source, comment)] = None
    for path, wrappers in helpers.items():
        full = os.path.join(ROOT, path)
        if not os.path.exists(full):
            continue
        with open(full, encoding="utf-8") as f:
            code = f.read()
        for helper, context in (wrappers if isinstance(wrappers, list) else [wrappers]):
            for match in helper_call(helper).finditer(code):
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
    own = {name: read_ts(os.path.join(HERE, name)) for name in CATALOGUES}
    # A text the other catalogue has translated is taken over where its own has none.
    anywhere = {}
    for translations in own.values():
        for key, translation in translations.items():
            if translation and key not in anywhere:
                anywhere[key] = translation
    for name, catalogue in CATALOGUES.items():
        messages = extracted_messages(catalogue)
        for key in messages:
            messages[key] = own[name].get(key) or anywhere.get(key)
        write_ts(os.path.join(HERE, name), messages)
        missing = [key for key, t in messages.items() if not t]
        print("%s: %d texts, %d without translation" % (name, len(messages), len(missing)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
