#!/usr/bin/env python3
"""Moves the providers a header defines inline into its source file.

An inline provider is constructed in every source that includes its header,
which instantiates its holder's whole notifier (coroutines and all) there; a
header that declares it extern costs its includers nothing of that. Re-runnable:
a header without inline providers is left as it is.

    scripts/outline_providers.py app/providers/settings/settings_providers.h ...
"""
import pathlib
import re
import subprocess
import sys

START = re.compile(r"^inline const ((?:Family<|\w*Provider<).*)$")


def split_statement(text):
    """(type, name, initialiser) of `TYPE NAME {INIT}` without the `;`."""
    depth = 0
    for i, ch in enumerate(text):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "{" and depth == 0:
            head, init = text[:i].strip(), text[i:]
            type_, name = head.rsplit(None, 1)
            return type_, name, init
    raise ValueError(f"no initialiser in: {text}")


def outline(header):
    source = header.with_suffix(".cpp")
    lines = header.read_text().splitlines(keepends=True)
    out, moved, i = [], [], 0
    while i < len(lines):
        match = START.match(lines[i].rstrip("\n"))
        if not match:
            out.append(lines[i])
            i += 1
            continue
        statement = match.group(1)
        while not statement.rstrip().endswith("};"):
            i += 1
            statement += " " + lines[i].strip()
        i += 1
        type_, name, init = split_statement(statement.rstrip()[:-1])
        out.append(f"extern const {type_} {name};\n")
        moved.append(f"const {type_} {name} {init};\n")
    if not moved:
        return False
    if not source.exists():
        print(f"{header}: left inline, no {source.name} to hold its providers")
        return False
    text = source.read_text()
    anchor = "\nnamespace nolk {\n"
    at = text.find(anchor)
    if at < 0:
        print(f"{header}: left inline, no top-level `namespace nolk {{` in {source.name}")
        return False
    at += len(anchor)
    text = text[:at] + "\n" + "".join(moved) + "\n" + text[at:]
    header.write_text("".join(out))
    source.write_text(text)
    subprocess.run(["clang-format", "-i", str(header), str(source)], check=True)
    return True


if __name__ == "__main__":
    for path in sys.argv[1:]:
        if outline(pathlib.Path(path)):
            print(f"outlined {path}")
