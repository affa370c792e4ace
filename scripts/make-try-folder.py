#!/usr/bin/env python3
"""Fills a program folder in which one of the tools runs against simulated handsets.

    make-try-folder.py <program> <folder of the built programs> <program folder> [--handsets N]

The program folder receives what the program finds beside itself and in its working
directory (the tools run with the program folder as working directory):

  <program>            a copy of the program: the tools take their program folder from
                       the executable's real location, so a link would lead them back
                       to the build folder
  lib*.so              links to the build's libraries (the programs load them from
                       their own folder)
  xlsread              a link to the build's workbook reader, which the programs start
                       from their own folder to read an .xls list
  tr                   a link to the build's translations (the Chinese builds)
  cfg/                 the shipped flash and LCD lists and the program's settings file,
                       made from the default settings of tests/data with the changes below
  ramrun/              the flash programmers that the flash list names for the flash type
                       in use: copies of tests/data/lod/programmer.lod, which the
                       simulated handset takes like any programmer
  erase/B341, erase/B347, doc
  firmware.lod         (download tools) a 256 KB firmware image whose header describes
                       the simulated handset's flash (4 MB of 4 KB sectors at 0x02000000)

Settings: the download tools work with their COM-port table, rows 1..N ticked on COM1..COMn
(the rest unticked) and firmware.lod as the program file; the writers write over COM1 with
numbers typed by hand and read them back. The settings password stays "5820".
"""

import argparse
import hashlib
import os
import shutil
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DATA = REPO / "tests" / "data"
FLASH_TYPE = "flsh_spi32m"  # what the simulated handset reports for its 4 MB flash
PASSWORD = "5820"

# program -> (kind, settings file, template in tests/data)
PROGRAMS = {}
for _chs in ("", "_chs"):
    PROGRAMS["dltool_usb" + _chs] = ("download", "download_usb.cfg", "settings/default_usb.cfg")
    PROGRAMS["dltool" + _chs] = ("download", "download.cfg", "settings/default_nousb.cfg")
    PROGRAMS["imeiwriter" + _chs] = ("writer", "zarov.cfg", "writer/default_zarov.cfg")
    PROGRAMS["mbsnwriter" + _chs] = ("writer", "vevuz.cfg", "snwriter/default_vevuz.cfg")
    PROGRAMS["psnwriter" + _chs] = ("writer", "zuve.cfg", "snwriter/default_zuve.cfg")

FIRMWARE_BASE = 0x02000000
FIRMWARE_WORDS = 64 * 1024   # 256 KB: a few seconds per handset at 921600 baud
SECTION_WORDS = 4 * 1024     # 16 KB
MAGIC_WORD = 0xD9EF0045      # the first word of a bootable image, checked after a download


def fail(text):
    print(f"make-try-folder.py: {text}", file=sys.stderr)
    sys.exit(1)


def password_hash(text):
    """The form in which the tools keep a password: pbkdf2-sha256$<iterations>$<salt>$<key>."""
    salt = os.urandom(16)
    iterations = 10000
    key = hashlib.pbkdf2_hmac("sha256", text.encode("utf-8"), salt, iterations, 32)
    return f"pbkdf2-sha256${iterations}${salt.hex()}${key.hex()}"


def flash_entry(flashlist, name):
    root = ET.parse(flashlist).getroot()
    for entry in root.findall("TYPE"):
        if (entry.findtext("NAME") or "") == name:
            return {child.tag: (child.text or "").strip() for child in entry}
    fail(f"{flashlist} has no flash type {name}")


def set_text(root, path, value):
    element = root.find(path)
    if element is None:
        fail(f"the settings template has no {path}")
    element.text = value


def write_settings(template, target, folder, edit):
    text = template.read_text(encoding="utf-8")
    text = text.replace("@PROGRAM_FOLDER@", str(folder)).replace("@PASSWORD_HASH@", password_hash(PASSWORD))
    root = ET.fromstring(text)
    edit(root)
    ET.indent(root, space="    ")
    tree = ET.ElementTree(root)
    with open(target, "wb") as out:
        out.write(b'<?xml version="1.0" encoding="utf-8"?>\n')
        tree.write(out, encoding="utf-8", xml_declaration=False)
        out.write(b"\n")


def write_firmware(path, entry):
    """A firmware image for the simulated handset: magic word first, then a pattern."""
    words = [MAGIC_WORD]
    x = 0x12345678
    while len(words) < FIRMWARE_WORDS:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        words.append(x)
    lines = [
        f"#$mode={FLASH_TYPE}",
        "#$sectormap=(1024x4k)",
        f"#$base=0x{FIRMWARE_BASE:08X}",
        f"#$CALIB_BASE=0x{int(entry['CALIBADDR'], 16) & 0xFFFFFF:X}",
        f"#$FACT_SETTINGS_BASE=0x{int(entry['FACTADDR'], 16) & 0xFFFFFF:X}",
        "#$USER_DATA_BASE=0x3C0000",
        "#$USER_DATA_SIZE=0x20000",
    ]
    # One section per 16 KB, as a linker lays out a real image: the rows show their
    # progress section by section.
    for first in range(0, len(words), SECTION_WORDS):
        lines.append(f"@{FIRMWARE_BASE + first * 4:08X}")
        lines += [f"{w:08X}" for w in words[first:first + SECTION_WORDS]]
    lines.append(f"#checksum={sum(words) & 0xFFFFFFFF:08X}")
    path.write_text("\n".join(lines) + "\n", encoding="ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", choices=sorted(PROGRAMS))
    parser.add_argument("bin", type=Path, help="the folder of the built programs (build/bin)")
    parser.add_argument("folder", type=Path, help="the program folder to fill (made when missing)")
    parser.add_argument("--handsets", type=int, default=4, help="download tools: COM rows in use (1..16)")
    args = parser.parse_args()
    if not 1 <= args.handsets <= 16:
        fail("--handsets takes 1..16")

    kind, settings_name, template = PROGRAMS[args.program]
    bin_dir = args.bin.resolve()
    folder = args.folder.resolve()
    executable = bin_dir / args.program
    reader = bin_dir / "xlsread"
    for needed in (executable, reader):
        if not os.access(needed, os.X_OK):
            fail(f"{needed} is not built")
    folder.mkdir(parents=True, exist_ok=True)

    # The program and what it loads from its own folder.
    shutil.copy2(executable, folder / args.program)
    for library in sorted(bin_dir.glob("lib*.so*")):
        (folder / library.name).symlink_to(library)
    (folder / reader.name).symlink_to(reader)
    if (bin_dir / "tr").is_dir():
        (folder / "tr").symlink_to(bin_dir / "tr")

    # The lists that ship with the tools.
    cfg = folder / "cfg"
    cfg.mkdir(exist_ok=True)
    for name in ("flashlist.cfg", "lcdlist.cfg"):
        source = bin_dir / "cfg" / name
        if not source.is_file():
            source = REPO / "resources" / "cfg" / name
        shutil.copy2(source, cfg / name)
    entry = flash_entry(cfg / "flashlist.cfg", FLASH_TYPE)

    # The working directory's folders, with the flash programmers of the flash type.
    for sub in ("ramrun", "erase/B341", "erase/B347", "doc"):
        (folder / sub).mkdir(parents=True, exist_ok=True)
    for key in ("HSTRAMRUN", "USBRAMRUN"):
        if entry.get(key):
            shutil.copy2(DATA / "lod" / "programmer.lod", folder / "ramrun" / entry[key])

    if kind == "download":
        firmware = folder / "firmware.lod"
        write_firmware(firmware, entry)

        def edit(root):
            if root.find("USE_USB/Text") is not None:
                set_text(root, "USE_USB/Text", "No")
            for row, port in enumerate(root.findall("PORT_LIST/PORT")):
                set_text(port, "USED", "Yes" if row < args.handsets else "No")
                set_text(port, "COM", f"COM{row + 1}")
                set_text(port, "BAUD", "921600")
            set_text(root, "FILEPATH/DOWNLOAD_FILE", str(firmware))
            set_text(root, "FLASH/TYPE", FLASH_TYPE)
    else:
        def edit(root):
            set_text(root, "PORT/USEUSB", "No")
            set_text(root, "PORT/COM", "COM1")
            set_text(root, "PORT/BAUD", "921600")
            set_text(root, "FLASH/TYPE", FLASH_TYPE)
            set_text(root, "SOURCE/SOURCE_TYPE", "0")
            set_text(root, "VERIFY/READ", "Yes")

    write_settings(DATA / template, cfg / settings_name, folder, edit)


if __name__ == "__main__":
    main()
