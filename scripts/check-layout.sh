#!/usr/bin/env bash
# Checks the source layout: portable files include no OS, toolkit or
# platform-library header, and no two folders include each other (directly or
# round a longer cycle). Back ends are the sub-folders named below; everything
# else under src/ and config/ is portable.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PY'
import pathlib, re, sys

BACKENDS = {"x11", "win32", "tesseract", "winrt", "linux", "posix", "gtk", "webview2"}
# Headers of the OS, the toolkits and the libraries only back ends may use.
PLATFORM_HEADER = re.compile(
    r"^(windows|winsock2?|ws2tcpip|shellapi|shlobj|shlwapi|objbase|combaseapi|unknwn|ole2|oleauto|roapi|"
    r"winstring|inspectable|wrl(/.*)?|dwmapi|psapi|tlhelp32|wincrypt|wintrust|softpub|winhttp|winver|"
    r"processthreadsapi|synchapi|versionhelpers|shellscalingapi|commctrl|gdiplus|"
    r"X11/.*|xcb/.*|gtk/.*|gdk/.*|gdk-pixbuf/.*|glib.*|gio/.*|webkit2?/.*|jsc/.*|libsoup/.*|"
    r"tesseract/.*|leptonica/.*|allheaders\.h|curl/.*|openssl/.*|spng\.h|png\.h|"
    r"unistd|fcntl|poll|dlfcn|pthread|signal|pwd|termios|sys/.*|netinet/.*|arpa/.*)(\.h)?$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

root = pathlib.Path(".")
files = [p for top in ("src", "config") for p in (root / top).rglob("*") if p.suffix in (".cpp", ".hpp", ".h")]

def folder(path: pathlib.Path) -> str:
    parts = path.relative_to("src").parts[:-1] if path.parts[0] == "src" else path.parts[:-1]
    return "/".join(parts)

def portable(path: pathlib.Path) -> bool:
    return not any(part in BACKENDS for part in path.parts)

problems = []
edges = {}
for path in files:
    text = path.read_text(encoding="utf-8", errors="replace")
    source = folder(path)
    for kind, name in INCLUDE.findall(text):
        if portable(path) and PLATFORM_HEADER.match(name):
            problems.append(f"{path}: portable file includes <{name}>")
        if kind != '"':
            continue
        for base in (root / "src", root):
            target = base / name
            if target.is_file():
                dest = folder(target.relative_to(root))
                if dest != source:
                    edges.setdefault(source, {}).setdefault(dest, str(path))
                break

# Folder cycles: every strongly connected set of more than one folder.
index, low, stack, on_stack, counter = {}, {}, [], set(), [0]
def visit(node):
    index[node] = low[node] = counter[0]
    counter[0] += 1
    stack.append(node)
    on_stack.add(node)
    for nxt in edges.get(node, {}):
        if nxt not in index:
            visit(nxt)
            low[node] = min(low[node], low[nxt])
        elif nxt in on_stack:
            low[node] = min(low[node], index[nxt])
    if low[node] == index[node]:
        group = []
        while True:
            member = stack.pop()
            on_stack.discard(member)
            group.append(member)
            if member == node:
                break
        if len(group) > 1:
            links = [f"{a} -> {b} ({edges[a][b]})" for a in sorted(group) for b in sorted(edges.get(a, {})) if b in group]
            problems.append("folders include each other: " + "; ".join(links))

sys.setrecursionlimit(10000)
for node in list(edges):
    if node not in index:
        visit(node)

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"layout: {len(files)} files, {sum(len(v) for v in edges.values())} folder dependencies, no cycle, portable files clean")
PY
