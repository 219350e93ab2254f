#!/usr/bin/env python3
"""The release packages, byte for byte the same from every clean build of a
commit: files in a fixed order, every date the commit's date, no owner, no
build folder.

  package.py win32 --source DIR --version V --plugins DIR --program EXE --out DIR
  package.py linux --source DIR --version V --stage DIR --out DIR

win32 writes <name>-<version>-win32.zip (the DLLs, modhost.exe, README.txt,
the license, the changelog and SHA256SUMS); linux writes
<name>-<version>-linux-<machine>.tar.gz from an installed tree (modhost, the
deliverables, the LV2 bundles, the documents) with the same extras. Both
print the package's path.

The date is SOURCE_DATE_EPOCH when set, else the date of the source's last
commit, else 1980-01-01 (the earliest a zip can hold).
"""

import argparse
import gzip
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import time
import zipfile

PROJECT = "se_modules"
EARLIEST_ZIP_DATE = 315532800  # 1980-01-01 00:00:00 UTC


def source_date(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                             check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return EARLIEST_ZIP_DATE


def deliverable_names(source):
    text = open(os.path.join(source, "cmake", "Deliverables.cmake"), encoding="utf-8").read()
    return re.findall(r'^\s*"([a-z0-9_]+)\|', text, re.M)


def readme_descriptions(source):
    """What each deliverable does, from the README's table of deliverables."""
    found = {}
    for line in open(os.path.join(source, "README.md"), encoding="utf-8"):
        if not line.startswith("| ["):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        for name in re.findall(r"`([a-z0-9_]+)`", cells[0]):
            found[name] = cells[-1]
    return found


def text_file(path, crlf):
    data = open(path, encoding="utf-8").read().replace("\r\n", "\n")
    if crlf:
        data = data.replace("\n", "\r\n")
    return data.encode("utf-8")


def windows_readme(source, version, names):
    what = readme_descriptions(source)
    width = max(len(n) for n in names) + 6
    modules = "\n".join("  {:<{w}}{}".format(n + ".dll", what.get(n, ""), w=width) for n in names)
    template = open(os.path.join(source, "cmake", "dist", "README-win32.txt"), encoding="utf-8").read()
    text = template.replace("@VERSION@", version).replace("@MODULES@", modules)
    return text.replace("\n", "\r\n").encode("utf-8")


def extras(source, crlf):
    """The license and the changelog, which every package carries."""
    files = []
    for name, shipped in (("LICENSE", "LICENSE.txt" if crlf else "LICENSE"),
                          ("CHANGELOG.md", "CHANGELOG.md")):
        path = os.path.join(source, name)
        if not os.path.isfile(path):
            sys.exit("package.py: %s is missing; every package carries it" % path)
        files.append((shipped, text_file(path, crlf), False))
    return files


def with_checksums(files, crlf):
    """The files and SHA256SUMS of them all, sorted by path."""
    files = sorted(files, key=lambda f: f[0])
    eol = "\r\n" if crlf else "\n"
    sums = "".join("%s  %s%s" % (hashlib.sha256(data).hexdigest(), path, eol) for path, data, _ in files)
    return sorted(files + [("SHA256SUMS", sums.encode("ascii"), False)], key=lambda f: f[0])


def write_zip(path, root, files, epoch):
    date = time.gmtime(max(epoch, EARLIEST_ZIP_DATE))[:6]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name in sorted({root + "/" + os.path.dirname(p) + "/" for p, _, _ in files if "/" in p}):
            info = zipfile.ZipInfo(name, date)
            info.create_system = 0
            info.external_attr = 0x10  # a folder, for MS-DOS
            z.writestr(info, b"")
        for name, data, _ in files:
            info = zipfile.ZipInfo(root + "/" + name, date)
            info.create_system = 0
            info.external_attr = 0
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
    write_file(path, buffer.getvalue())


def write_tar_gz(path, root, files, epoch):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        folders = set()
        for name, _, _ in files:
            parts = name.split("/")[:-1]
            for k in range(1, len(parts) + 1):
                folders.add("/".join(parts[:k]))
        entries = [(f, None, True) for f in folders] + files
        for name, data, executable in sorted(entries, key=lambda e: e[0]):
            info = tarfile.TarInfo(root + "/" + name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if data is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            else:
                info.size = len(data)
                info.mode = 0o755 if executable else 0o644
                tar.addfile(info, io.BytesIO(data))
    packed = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=packed, mtime=0, compresslevel=9) as gz:
        gz.write(buffer.getvalue())
    write_file(path, packed.getvalue())


def write_file(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)
    print(path)


def package_win32(args, epoch):
    names = deliverable_names(args.source)
    files = []
    for n in names:
        dll = os.path.join(args.plugins, n + ".dll")
        if not os.path.isfile(dll):
            sys.exit("package.py: %s has not been built" % dll)
        files.append(("plugins/" + n + ".dll", open(dll, "rb").read(), False))
    files.append(("bin/modhost.exe", open(args.program, "rb").read(), False))
    files.append(("README.txt", windows_readme(args.source, args.version, names), False))
    files += extras(args.source, crlf=True)
    root = "%s-%s-win32" % (PROJECT, args.version)
    write_zip(os.path.join(args.out, root + ".zip"), root, with_checksums(files, crlf=True), epoch)


def is_elf(data):
    return data[:4] == b"\x7fELF"


def without_build_traces(path):
    """An ELF file without its debugging information (which names the build
    folder) and its build id (a hash over that information)."""
    stripped = path + ".stripped"
    subprocess.run(["objcopy", "--strip-debug", "--remove-section=.note.gnu.build-id", path, stripped], check=True)
    data = open(stripped, "rb").read()
    os.remove(stripped)
    return data


def package_linux(args, epoch):
    files = []
    for folder, _, entries in os.walk(args.stage):
        for entry in entries:
            path = os.path.join(folder, entry)
            name = os.path.relpath(path, args.stage).replace(os.sep, "/")
            data = open(path, "rb").read()
            executable = os.access(path, os.X_OK)
            if is_elf(data):
                data = without_build_traces(path)
                executable = True
            files.append((name, data, executable))
    files += extras(args.source, crlf=False)
    machine = os.uname().machine if not args.machine else args.machine
    root = "%s-%s-linux-%s" % (PROJECT, args.version, machine)
    write_tar_gz(os.path.join(args.out, root + ".tar.gz"), root, with_checksums(files, crlf=False), epoch)


def main():
    parser = argparse.ArgumentParser(description="Writes a reproducible release package.")
    parser.add_argument("kind", choices=["win32", "linux"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--plugins")
    parser.add_argument("--program")
    parser.add_argument("--stage")
    parser.add_argument("--machine")
    args = parser.parse_args()
    epoch = source_date(args.source)
    if args.kind == "win32":
        package_win32(args, epoch)
    else:
        package_linux(args, epoch)


if __name__ == "__main__":
    main()
