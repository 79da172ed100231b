#!/usr/bin/env python3
"""Checks the includes between folders against the folder order in docs/architecture.md.

Fails when the folders include each other in a cycle, when a folder includes
one above it in the order, when a core folder includes a ui folder or a Qt
Widgets header, when a file builds into a library of the other layer than its
folder's, when a folder is missing from the order, or when a file anywhere in
the tree includes one of ours by a relative path rather than from the tree's
root (only the build's own generated .moc and .inc files are named alone).
"""
import fnmatch
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(ROOT, 'docs', 'architecture.md')
TOPS = ('app', 'host', 'runtime', 'nolk_system_audio', 'nolk_diagram_renderer')
# Folders whose includes are checked for relative paths too, though outside the order.
OTHER_TOPS = ('tests', 'bench', 'tools')
GENERATED_ALONE = ('.moc', '.inc')
SOURCE_SUFFIXES = ('.h', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def read_order(doc_path):
    """Levels bottom up: a list of (kind, [pattern, ...]) from the ```folder-order block."""
    with open(doc_path, encoding='utf-8') as doc:
        text = doc.read()
    block = re.search(r'^```folder-order\n(.*?)^```', text, re.M | re.S)
    if not block:
        sys.exit(f'check_folder_order: no ```folder-order block in {os.path.relpath(doc_path, ROOT)}')
    levels = []
    for number, line in enumerate(block.group(1).splitlines(), 1):
        line = line.split('#', 1)[0].split()
        if not line:
            continue
        kind, patterns = line[0], line[1:]
        if kind not in ('core', 'ui') or not patterns:
            sys.exit(f'check_folder_order: folder-order line {number}: "core" or "ui", then folders')
        levels.append((kind, patterns))
    return levels


def matches(folder, pattern):
    if pattern.endswith('/**'):
        return folder == pattern[:-3] or folder.startswith(pattern[:-2])
    if pattern.endswith('/*'):
        return folder == pattern[:-2] or fnmatch.fnmatchcase(folder, pattern)
    return folder == pattern


def place(folder, levels):
    """(level, kind) of the most specific pattern naming the folder, or None."""
    best = None
    for level, (kind, patterns) in enumerate(levels):
        for pattern in patterns:
            if matches(folder, pattern):
                rank = (not pattern.endswith(('/*', '/**')), len(pattern))
                if best is None or rank > best[0]:
                    best = (rank, level, kind)
    return None if best is None else best[1:]


def read_includes(root):
    """{(from folder, to folder): [example "file -> include", ...]}, the folders seen, Widgets users."""
    edges, folders, widgets = {}, set(), {}
    for top in TOPS:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                source = os.path.relpath(path, root)
                folder = os.path.dirname(source)
                folders.add(folder)
                with open(path, encoding='utf-8', errors='replace') as file:
                    text = file.read()
                for bracket, included in INCLUDE.findall(text):
                    if bracket == '<':
                        if included.startswith('QtWidgets/'):
                            widgets.setdefault(folder, []).append(f'{source} -> <{included}>')
                        continue
                    if '/' not in included or included.split('/', 1)[0] not in TOPS:
                        continue
                    target = os.path.dirname(included)
                    folders.add(target)
                    if target != folder:
                        edges.setdefault((folder, target), []).append(f'{source} -> {included}')
    return edges, folders, widgets


CMAKE_COMMAND = re.compile(r'\b(nolk_add_library|nolk_add_executable|target_sources)\s*\(([^)]*)\)', re.S)


def read_targets(root):
    """{source file: (target, layer)} from the CMake lists of the checked folders."""
    layers, listed = {}, []
    for top in TOPS:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name != 'CMakeLists.txt' and not name.endswith('.cmake'):
                    continue
                path = os.path.join(directory, name)
                # An area file (app/cmake/.../x.cmake) lists sources relative to the folder including it.
                base = directory
                if name.endswith('.cmake'):
                    parts = directory.split(os.sep)
                    if 'cmake' in parts:
                        base = os.sep.join(parts[:len(parts) - parts[::-1].index('cmake') - 1])
                with open(path, encoding='utf-8') as file:
                    text = re.sub(r'#[^\n]*', '', file.read())
                for command, arguments in CMAKE_COMMAND.findall(text):
                    words = arguments.split()
                    if not words:
                        continue
                    target = words[0]
                    if command == 'nolk_add_library' and 'LAYER' in words:
                        layers[target] = words[words.index('LAYER') + 1].lower()
                    elif command == 'nolk_add_executable':
                        layers[target] = 'ui'
                    for word in words[1:]:
                        if word.endswith(SOURCE_SUFFIXES) and '$' not in word:
                            listed.append((os.path.relpath(os.path.join(base, word), root), target))
    return {source: (target, layers.get(target)) for source, target in listed}


def cycles(edges):
    """The strongly connected groups of more than one folder."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
        graph.setdefault(b, [])
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def relative_includes(root):
    """Every "file -> include" that does not name its file from the tree's root."""
    found = []
    for top in TOPS + OTHER_TOPS:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding='utf-8', errors='replace') as file:
                    text = file.read()
                for bracket, included in INCLUDE.findall(text):
                    if bracket == '<' or included.endswith(GENERATED_ALONE):
                        continue
                    if included.split('/', 1)[0] not in TOPS + OTHER_TOPS or '/./' in included or '/../' in included:
                        found.append(f'{os.path.relpath(path, root)} -> "{included}"')
    return found


def check(root, doc_path):
    levels = read_order(doc_path)
    edges, folders, widgets = read_includes(root)
    problems = []
    for example in relative_includes(root):
        problems.append(f'{example}: a relative include; name the file from the tree\'s root')
    placed = {}
    for folder in sorted(folders):
        where = place(folder, levels)
        if where is None:
            problems.append(f'{folder}: not in the folder order of docs/architecture.md')
        else:
            placed[folder] = where
    units = [p[:-3] for _, patterns in levels for p in patterns if p.endswith('/**')]

    def unit(folder):
        for u in units:
            if folder == u or folder.startswith(u + '/'):
                return u
        return folder

    unit_edges = {}
    for (a, b), examples in edges.items():
        if unit(a) != unit(b):
            unit_edges.setdefault((unit(a), unit(b)), examples)
    for group in cycles(unit_edges):
        inside = [f'  {unit_edges[(a, b)][0]}' for a in group for b in group if (a, b) in unit_edges]
        problems.append('cycle: ' + ' <-> '.join(group) + '\n' + '\n'.join(inside))
    for (a, b), examples in sorted(edges.items()):
        if a not in placed or b not in placed:
            continue
        (level_a, kind_a), (level_b, kind_b) = placed[a], placed[b]
        if level_b > level_a:
            problems.append(f'{a} -> {b}: against the order ({b} is above {a})\n  ' + '\n  '.join(examples))
        elif kind_a == 'core' and kind_b == 'ui':
            problems.append(f'{a} -> {b}: a core folder includes a ui folder\n  ' + '\n  '.join(examples))
    for source, (target, layer) in sorted(read_targets(root).items()):
        folder = os.path.dirname(source)
        if folder in placed and layer and layer != placed[folder][1]:
            problems.append(f'{source}: builds into {target} ({layer}), but {folder} is {placed[folder][1]}')
    for folder, examples in sorted(widgets.items()):
        if folder in placed and placed[folder][1] == 'core':
            problems.append(f'{folder}: a core folder includes Qt Widgets\n  ' + '\n  '.join(examples))
    return problems, len(placed), len(edges)


def main():
    problems, folder_count, edge_count = check(ROOT, DOC)
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        print(f'check_folder_order: {len(problems)} problem(s)', file=sys.stderr)
        return 1
    print(f'check_folder_order: {folder_count} folders, {edge_count} edges between them, '
          'no cycle, none against the order')
    return 0


if __name__ == '__main__':
    sys.exit(main())
