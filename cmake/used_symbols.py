#!/usr/bin/env python3
"""Writes a linker version script that exports, of a library's own symbols,
only those another binary of the build refers to.

used_symbols.py NM OUTPUT LIBRARY OTHER_LIST...: LIBRARY is the library linked
with every symbol (its own objects and the static libraries it takes in); each
OTHER_LIST names the objects of another target, one a line. Exported:
what the others leave undefined, and shared data they define too (static locals
of inline functions, inline variables), so that one copy serves the process.
The script is written only when it changes, so that a build whose exports stay
the same links nothing again.

used_symbols.py --check NM FOLDER LIBRARY...: fails when a binary in FOLDER
takes a symbol from one of the libraries there that the shipped library does
not export.
"""
import os
import subprocess
import sys

# Vague-linkage data whose copies must stay one: weak objects and unique
# objects. Tables and type names are compared by content, not address.
SHARED_DATA = set('Vu')
COMPARED_BY_NAME = ('_ZTV', '_ZTI', '_ZTS')


def objects(list_files):
    paths = []
    for list_file in list_files:
        with open(list_file, encoding='utf-8') as listing:
            # A precompiled header is listed with the objects of its target.
            paths.extend(line.strip() for line in listing if line.strip().endswith('.o'))
    return paths


def defined_by(nm, library):
    out = subprocess.run([nm, '-D', '--defined-only', '--format=posix', library], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[0].split('@')[0] for line in out.splitlines() if line.split()}


def symbols(nm, paths):
    """(kind, name) pairs from every object, read in batches."""
    found = set()
    for start in range(0, len(paths), 400):
        batch = paths[start:start + 400]
        out = subprocess.run([nm, '--format=posix', '--no-sort', *batch], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split()
            # "name kind [value size]"; file headers end with a colon.
            if len(fields) >= 2 and len(fields[1]) == 1 and not fields[0].endswith(':'):
                found.add((fields[1], fields[0]))
    return found


def loads_link_stage_first(path):
    """Whether a binary looks in link/ before its own folder (the tests do)."""
    out = subprocess.run(['readelf', '-d', path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if '(RUNPATH)' in line or '(RPATH)' in line:
            paths = line.split('[', 1)[1].rstrip(']').split(':')
            # An absolute folder (clang's sanitizer runtime) holds none of ours.
            ours = [path for path in paths if path.startswith('$ORIGIN')]
            return bool(ours) and ours[0] == '$ORIGIN/link'
    return False


def check(nm, folder, libraries):
    """Whether every binary in the folder finds in the shipped libraries each
    symbol it takes from them, as linked with every symbol in folder/link/."""
    full = {name: defined_by(nm, os.path.join(folder, 'link', name)) for name in libraries}
    shipped = {name: defined_by(nm, os.path.join(folder, name)) for name in libraries}
    missing = []
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if not os.path.isfile(path):
            continue
        with open(path, 'rb') as binary:
            if binary.read(4) != b'\x7fELF':
                continue
        if loads_link_stage_first(path):
            continue
        out = subprocess.run([nm, '-D', '--undefined-only', '--format=posix', path], check=True,
                             capture_output=True, text=True).stdout
        undefined = {line.split()[0].split('@')[0] for line in out.splitlines() if line.split()}
        for name in libraries:
            if entry != name:
                missing += [f'{entry}: {symbol} (from {name})' for symbol in sorted((undefined & full[name]) - shipped[name])]
    print('\n'.join(missing) if missing else f'every binary in {folder} finds what it takes from {", ".join(libraries)}')
    return 1 if missing else 0


def main():
    if sys.argv[1] == '--check':
        nm, folder, *libraries = sys.argv[2:]
        sys.exit(check(nm, folder, libraries))
    nm, output, library, *other_lists = sys.argv[1:]
    own = defined_by(nm, library)
    wanted = set()
    for kind, name in symbols(nm, objects(other_lists)):
        if kind == 'U' or (kind in SHARED_DATA and not name.startswith(COMPARED_BY_NAME)):
            wanted.add(name)
    exported = sorted(own & wanted)
    text = '{\n  global:\n' + ''.join(f'    {name};\n' for name in exported) + '  local: *;\n};\n'
    if not exported:
        text = '{\n  local: *;\n};\n'
    try:
        with open(output, encoding='utf-8') as current:
            if current.read() == text:
                return
    except OSError:
        pass
    temporary = output + '.new'
    with open(temporary, 'w', encoding='utf-8') as written:
        written.write(text)
    os.replace(temporary, output)


if __name__ == '__main__':
    main()
