#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers follow the libraries' link order: platform <- core <- core/system
<- engine <- editor, settings <- app; widgets stands beside them and Brisvane
stands alone. A file may include its own layer and the ones it builds on.
"""
import os
import re
import sys

BELOW = {
    'platform': set(),
    'platform/fake': {'platform'},
    'core': {'platform'},
    'core/system': {'core', 'platform'},
    'engine': {'core/system', 'core', 'platform'},
    'widgets': set(),
    'editor': {'engine', 'core/system', 'core', 'platform', 'widgets'},
    'settings': {'engine', 'core/system', 'core', 'platform', 'widgets'},
    'app': {'editor', 'settings', 'engine', 'core/system', 'core', 'platform', 'widgets'},
    'helper': set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    """The layer a path under src/ belongs to (app/login is part of app)."""
    parts = path.split('/')
    if len(parts) > 2 and '/'.join(parts[:2]) in BELOW:
        return '/'.join(parts[:2])
    return parts[0] if parts[0] in BELOW else None


def main(src):
    faults = []
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp', '.in')):
                continue
            path = os.path.join(folder, name)
            own = layer_of(os.path.relpath(path, src))
            if own is None:
                continue
            with open(path, encoding='utf-8') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(2)
                    if m.group(1) == '"':
                        # Quotes are for the file's own folder only.
                        if '/' in target or not os.path.exists(os.path.join(folder, target)):
                            faults.append(f'{path}:{number}: "{target}" is not in this folder: write <layer/{target}>')
                        continue
                    theirs = layer_of(target)
                    if theirs is None or not os.path.exists(os.path.join(src, target)):
                        continue  # a system or Qt header
                    if theirs != own and theirs not in BELOW[own]:
                        faults.append(f'{path}:{number}: {own} includes {target} of the layer {theirs} above it')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} include(s) across layers')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
