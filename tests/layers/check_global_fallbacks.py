#!/usr/bin/env python3
"""Fails when code stands in a global or a real system object for a
dependency it was not given.

Objects get what they use from whoever makes them, and the application shell
makes them all. A fallback hides that: `clock ? clock : MonotonicClock::instance()`,
`if (!m_queue) m_queue = &Queue::shared();` or
`feed ? std::move(feed) : std::make_unique<HttpUpdateFeed>()`. Qt's own
application object is no dependency of ours and may be asked for anywhere.
The shell itself is where objects are made, each on first use, so it is not
checked.
"""
import os
import re
import sys

# A process-wide object of ours, or one of the system's own services.
GLOBAL = r'(?<![\w:])(?!QCoreApplication::|QGuiApplication::|QApplication::)\w+(?:::\w+)*::(?:instance|standard|shared)\s*\(\s*\)'
SYSTEM_OBJECT = r'(?:new\s+|make_(?:unique|shared)\s*<\s*)(?:Linux|Gio|Libsecret|Systemd|Http|Xdg|DBus|Autostart)\w*'
STAND_IN = re.compile(f'(?:{GLOBAL})|(?:{SYSTEM_OBJECT})')

# `a ? b : c` up to the end of its expression: `?`, then anything but the
# end of a statement, with `::` allowed, then the `:` of the conditional and
# what follows up to a `;`, `{`, `}` or `,` outside brackets (good enough for
# the one-line conditionals these are).
CONDITIONAL = re.compile(r'\?(?:[^;{}?:]|::)*(?<!:):(?!:)[^;{}]*')
# `if (!x) x = <stand-in>;` and `if (!x) { x = <stand-in>; }`
MISSING_THEN = re.compile(r'if\s*\(\s*!\s*([\w.\->]+)\s*\)\s*\{?\s*\1\s*=\s*([^;]*);')

SHELL = {os.path.join('app', 'AppShell.cpp'), os.path.join('app', 'main.cpp')}


def code_only(text):
    """The text with comments, string and character literals blanked, line
    breaks kept so that line numbers stay right."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + re.sub(r'[^\n]', ' ', text[i + 1:j]) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def faults_in(path):
    with open(path, encoding='utf-8') as f:
        code = code_only(f.read())
    found = []
    for m in CONDITIONAL.finditer(code):
        stand_in = STAND_IN.search(m.group(0))
        if stand_in:
            found.append((code.count('\n', 0, m.start()) + 1, stand_in.group(0)))
    for m in MISSING_THEN.finditer(code):
        stand_in = STAND_IN.search(m.group(2))
        if stand_in:
            found.append((code.count('\n', 0, m.start()) + 1, stand_in.group(0)))
    return found


def main(src):
    faults = []
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            if os.path.relpath(path, src) in SHELL:
                continue
            for line, stand_in in faults_in(path):
                faults.append(f'{path}:{line}: a missing dependency is replaced by {stand_in}; '
                              'let the maker pass it')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} fallback(s) to a global or a system object')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
