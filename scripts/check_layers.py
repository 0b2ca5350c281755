#!/usr/bin/env python3
"""Checks that the layers of the tree stay one-way: a library source includes only headers of its own
layer or the layers below it; within the local server and within the core only headers of its own
library or one below it, which it also links no library above; and no libraries of the tree link each
other round in a circle. In the page (ui/src) a module imports only modules of its own folder's layer
or the layers below, no modules import each other round in a circle, and no sub-folders of blocks/
import each other round (two folders both ways, or more in a ring). Tests and test helpers of
the tree hold to the same layers: a test source or test helper includes only headers of its own layer or
below, and a test program or test library links only libraries of those layers; inside a stack a test may
reach above its own library (see stack_include_faults). The page's tests and test helpers may import higher. Usage:
check_layers.py [ROOT]; prints every include, import or link that reaches up and every circle, and exits 1
when there is one."""
import os
import re
import sys

# Layer of each top-level folder; a higher number may include a lower one.
LAYERS = {"platform": 0, "contract": 1, "data": 2, "core": 3, "orchestrator": 3,
          "shell": 4, "tools": 4, "bench": 5, "fuzz": 5}
# Folders of one layer that must not include each other.
APART = {("core", "orchestrator"), ("orchestrator", "core")}
# The programs that put the core and the server together.
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
HEADER = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The libraries of a stack, bottom to top: each includes and links only itself and those before it. A
# library is named by its folder, or by a file stem inside a folder where the folder holds a second
# library; the longest match decides. Every library a stack's folder builds (tests aside) is listed.
SERVER = [
    ("qv_orchestrator_db", ["orchestrator/db/"]),
    ("qv_app_records", ["orchestrator/apps/records/"]),
    ("qv_server_http", ["orchestrator/http/"]),
    ("qv_layout_checks", ["orchestrator/devices/layout_checks."]),
    ("qv_device_sessions", ["orchestrator/sessions/"]),
    ("qv_storage", ["orchestrator/storage/"]),
    ("qv_workers", ["orchestrator/workers/"]),
    ("qv_storage_http", ["orchestrator/storage/app_storage_http."]),
    ("qv_connections", ["orchestrator/connections/"]),
    ("qv_apps", ["orchestrator/apps/"]),
    ("qv_app_values", ["orchestrator/app_values/"]),
    ("qv_comments", ["orchestrator/comments/"]),
    ("qv_preview", ["orchestrator/preview/"]),
    ("qv_devices", ["orchestrator/devices/"]),
    ("qv_orchestrator_server", ["orchestrator/server/"]),
    ("qv_orchestrator_mcp", ["orchestrator/mcp/"]),
    ("qv_local_server", ["orchestrator/server/embedded."]),
]
# The core: the runtimes that know nothing of a core first, then the core's state and what it holds, the
# concerns on top of it, the entry (request dispatch and start-up, qv_core) and the features that attach
# to a started core.
CORE = [
    ("qv_data_runtime", ["core/data_runtime/"]),
    ("qv_media_image", ["core/media/image_codec.", "core/media/media_cache.", "core/media/media_transform."]),
    ("qv_core_web_control", ["core/web_control/"]),
    ("qv_core_profiler", ["core/profiler/"]),
    ("qv_core_registry", ["core/registry/"]),
    ("qv_core_state", ["core/state/"]),
    ("qv_core_apps", ["core/apps/"]),
    ("qv_core_state_files", ["core/state_files/"]),
    ("qv_core_storage", ["core/storage/"]),
    ("qv_core_desktop", ["core/desktop/"]),
    ("qv_core_comments", ["core/comments/"]),
    ("qv_core_link", ["core/link/"]),
    ("qv_core_realtime", ["core/realtime/"]),
    ("qv_core", ["core/entry/"]),
    ("qv_store_client", ["core/store_client/"]),
    ("qv_files", ["core/files/"]),
    ("qv_store_client_core", ["core/store_client/core_store_client.", "core/store_client/install_consent.",
                              "core/store_client/install_plan.", "core/store_client/store_action_context.",
                              "core/store_client/store_actions.", "core/store_client/store_feature.",
                              "core/store_client/store_server_consent.", "core/store_client/store_update."]),
    ("qv_core_linking", ["core/linking/"]),
    ("qv_data_runtime_feature", ["core/data_runtime/feature/"]),
    ("qv_core_connections", ["core/connections/"]),
    ("qv_core_conversations", ["core/conversations/"]),
    ("qv_core_sharing", ["core/sharing/"]),
    ("qv_media", ["core/media/"]),
    ("qv_core_processes", ["core/processes/"]),
    ("qv_core_web_views", ["core/web_views/"]),
    ("qv_core_features", ["core/features/"]),
]
STACKS = {"orchestrator": SERVER, "core": CORE}
RANK = {name: rank for stack in STACKS.values() for rank, (name, _) in enumerate(stack)}
STACK_OF = {name: top for top, stack in STACKS.items() for name, _ in stack}
# What a server library may not reach even though it lies in a lower layer: the database holds the
# database alone, not the HTTP server its features answer with.
BARRED = {"qv_orchestrator_db": (["platform/http/", "platform/mcp/", "platform/https/"],
                                 ["qv_http", "qv_mcp", "qv_http_client"])}
LINK = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
LIBRARY = re.compile(r"add_library\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
# Folders that hold no CMake of the tree: build folders, packages, and the fixtures of this check.
FOREIGN = {"build", "node_modules", ".git"}
FIXTURES = os.path.join("scripts", "tests")


def test_only(path):
    parts = path.split(os.sep)
    return "tests" in parts or "testing" in parts or os.path.basename(path).endswith("_test.cc")


def stack_library(rel):
    """The library of a stack a path of the tree belongs to, or None."""
    rel = rel.replace(os.sep, "/")
    stack = STACKS.get(rel.split("/", 1)[0])
    best = None
    for name, prefixes in stack or []:
        for prefix in prefixes:
            if rel.startswith(prefix) and (best is None or len(prefix) > best[1]):
                best = (name, len(prefix))
    return best[0] if best else None


def stack_include_faults(rel, text):
    """Includes of a stack's source that reach a library of its stack above its own, or a barred one.

    The one rule tests keep apart from the libraries: inside a stack, a test (or a test helper in a tests/ or
    testing/ folder) of a lower library may include and link the libraries of the same stack above it, since
    it drives its library through the started core or server those make up. It reaches no other layer above
    its own and not the folder its own is kept apart from: a test that needs both a real core and a real
    server lives above both (tools/linked/)."""
    own = stack_library(rel)
    if own is None or test_only(rel):
        return []
    faults = []
    for header in HEADER.findall(text):
        other = stack_library(header)
        if other is not None and STACK_OF[other] == STACK_OF[own] and RANK[other] > RANK[own]:
            faults.append(f"{rel}: includes {header} ({other} above {own})")
        for barred in BARRED.get(own, ([], []))[0]:
            if header.startswith(barred):
                faults.append(f"{rel}: includes {header} ({own} may not reach {barred})")
    return faults


def cmake_files(root):
    """Every CMakeLists.txt of the tree with its comments taken out, by path relative to the root."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in FOREIGN and not d.startswith("build")
                         and os.path.relpath(os.path.join(folder, d), root) != FIXTURES)
        if "CMakeLists.txt" in files:
            path = os.path.join(folder, "CMakeLists.txt")
            with open(path, encoding="utf-8") as f:
                yield os.path.relpath(path, root), re.sub(r"#[^\n]*", "", f.read())


def test_library(sources):
    """Whether a library is built from test sources only (a test helper, not a layer)."""
    words = [w for w in sources.split() if w not in ("STATIC", "SHARED", "OBJECT", "INTERFACE")]
    return bool(words) and all("tests/" in w or "testing/" in w for w in words)


def stack_link_faults(root, cmakes):
    """Link lines of a stack's libraries that name a library of the stack above them or a barred one, and
    libraries a stack's folder builds that its list leaves out."""
    faults = []
    for rel, text in cmakes:
        top = rel.split(os.sep, 1)[0]
        if top not in STACKS or test_only(os.path.dirname(rel) + os.sep):
            continue
        for name, sources in LIBRARY.findall(text):
            if name not in RANK and not test_library(sources):
                faults.append(f"{rel}: {name} is not in the list of {top}/'s libraries")
        for target, rest in LINK.findall(text):
            if target not in RANK:
                continue
            for linked in rest.split():
                if linked in RANK and STACK_OF[linked] == STACK_OF[target] and RANK[linked] > RANK[target]:
                    faults.append(f"{rel}: {target} links {linked} (above it)")
                if linked in BARRED.get(target, ([], []))[1]:
                    faults.append(f"{rel}: {target} links {linked} (barred)")
    return faults


QV_TEST = re.compile(r"qv_test\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
SET = re.compile(r"\bset\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
EXECUTABLE = re.compile(r"add_executable\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)


def test_link_faults(cmakes):
    """Libraries a test program or a test library links that lie in a layer above the folder it is built in,
    or in the folder that folder is kept apart from."""
    home, variables = {}, {}
    for rel, text in cmakes:
        for name, _ in LIBRARY.findall(text):
            home[name] = rel.split(os.sep, 1)[0]
        for name, words in SET.findall(text):
            variables.setdefault(name, []).extend(words.split())
    faults = []
    for rel, text in cmakes:
        top = rel.split(os.sep, 1)[0]
        if top not in LAYERS:
            continue
        support = test_only(os.path.dirname(rel) + os.sep)
        tests = {name: [] for name, _ in EXECUTABLE.findall(text) if support}
        for name, sources in LIBRARY.findall(text):
            if support or test_library(sources):
                tests[name] = []
        for name, rest in QV_TEST.findall(text):
            words = rest.split()
            libs = words[words.index("LIBS") + 1:] if "LIBS" in words else []
            stop = [i for i, w in enumerate(libs) if w in ("SOURCES", "ENV", "LOCK")]
            tests.setdefault(name, []).extend(libs[:stop[0]] if stop else libs)
        for target, rest in LINK.findall(text):
            if target in tests:
                tests[target].extend(rest.split())
        for target in sorted(tests):
            for word in tests[target]:
                named = re.fullmatch(r"\$\{([A-Za-z0-9_]+)\}", word)
                for linked in variables.get(named.group(1), []) if named else [word]:
                    other = home.get(linked)
                    if other not in LAYERS or other == top:
                        continue
                    if LAYERS[other] > LAYERS[top]:
                        faults.append(f"{rel}: {target} links {linked} ({other}/ above {top}/)")
                    elif (top, other) in APART:
                        faults.append(f"{rel}: {target} links {linked} ({other}/ kept apart from {top}/)")
    return faults


def link_circles(cmakes):
    """Every set of the tree's libraries that link each other round in a circle, as one line each."""
    libraries, edges = set(), {}
    for _, text in cmakes:
        libraries.update(name for name, _ in LIBRARY.findall(text))
    for _, text in cmakes:
        for target, rest in LINK.findall(text):
            edges.setdefault(target, set()).update(w for w in rest.split() if w in libraries)
    return [f"link circle of {len(c)} libraries: {' '.join(c)}" for c in circles(libraries, edges)]


# The page's layers, bottom to top, by folder of ui/src (the entry main.tsx and the kind list kinds.ts are
# the top): a module imports only its own layer and those below it, and no modules import each other round.
# runtime: transport, store, records, frame channel; control: agents acting on windows; widgets: the shared
# controls the blocks and the shell are built of (buttons, notices, menus, dialogs, inputs, choices, icons,
# virtual rows); blocks: the block renderer and registry and the block kinds, one sub-folder per family, the
# families importing each other one way only; client: apps' own code in frames (with the sandbox block);
# comments: the comment layer over windows; shell: the desktop.
PAGE_LAYERS = ["runtime", "control", "widgets", "blocks", "client", "comments", "shell", "."]
# The layer whose sub-folders may not import each other round.
PAGE_FAMILIES = "blocks"
PAGE_ROOT = os.path.join("ui", "src")
# Import and export statements start their line, so a statement quoted in a comment is not read.
PAGE_IMPORT = re.compile(
    r"""(?:^|\n)\s*(?:import|export)\b[^;'"]*?\bfrom\s*["']([^"']+)["']"""
    r"""|(?:^|\n)\s*import\s*["']([^"']+)["']|\bimport\(\s*["']([^"']+)["']\s*\)""")


def page_test_only(rel):
    parts = rel.split("/")
    return "testing" in parts or re.search(r"\.test\.tsx?$", rel) is not None or rel.endswith(".d.ts")


def page_modules(root):
    """The page's modules (tests and test helpers aside), by path relative to ui/src, with their text."""
    base = os.path.join(root, PAGE_ROOT)
    out = {}
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d not in FOREIGN)
        for name in sorted(files):
            if not name.endswith((".ts", ".tsx")):
                continue
            rel = os.path.relpath(os.path.join(folder, name), base).replace(os.sep, "/")
            if page_test_only(rel):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                out[rel] = f.read()
    return out


def page_imports(modules):
    """The modules each module imports (relative imports that name a module of the page, types included)."""
    edges = {}
    for rel, text in modules.items():
        targets = set()
        for match in PAGE_IMPORT.finditer(text):
            spec = next(g for g in match.groups() if g)
            if not spec.startswith("."):
                continue
            path = os.path.normpath(os.path.join(os.path.dirname(rel), spec)).replace(os.sep, "/")
            for candidate in (path, path + ".ts", path + ".tsx", path + "/index.ts", path + "/index.tsx"):
                if candidate in modules:
                    targets.add(candidate)
                    break
        edges[rel] = targets
    return edges


def page_layer(rel):
    top = rel.split("/", 1)[0] if "/" in rel else "."
    return PAGE_LAYERS.index(top) if top in PAGE_LAYERS else None


def circles(nodes, edges):
    """Every strongly connected set of more than one node (or a node reaching itself), sorted (Tarjan's
    strongly connected components, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = len(index)
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                member = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    member.append(top)
                    if top == node:
                        break
                if len(member) > 1 or node in edges.get(node, ()):
                    found.append(sorted(member))
    return sorted(found)


def page_faults(root):
    """Imports of the page that reach a higher layer, folders of ui/src without a layer, and circles."""
    modules = page_modules(root)
    if not modules:
        return []
    faults = []
    edges = page_imports(modules)
    for rel in sorted(modules):
        layer = page_layer(rel)
        if layer is None:
            faults.append(f"ui/src/{rel}: its folder has no page layer")
            continue
        for target in sorted(edges[rel]):
            other = page_layer(target)
            if other is not None and other > layer:
                faults.append(f"ui/src/{rel}: imports {target} ({PAGE_LAYERS[other]} above {PAGE_LAYERS[layer]})")
    for member in circles(modules, edges):
        faults.append(f"page import circle of {len(member)} modules: {' '.join(member)}")
    faults.extend(family_faults(edges))
    return faults


def family_of(rel):
    """The sub-folder of blocks/ a module lies in, or None for the folder's own modules and other layers."""
    parts = rel.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == PAGE_FAMILIES else None


def family_faults(edges):
    """Sub-folders of blocks/ that import each other round: each ring once, with one import of each step."""
    ties = {}
    for rel in sorted(edges):
        for target in sorted(edges[rel]):
            a, b = family_of(rel), family_of(target)
            if a and b and a != b:
                ties.setdefault((a, b), f"{rel} imports {target}")
    families = {f for pair in ties for f in pair}
    graph = {}
    for a, b in ties:
        graph.setdefault(a, set()).add(b)
    faults = []
    for ring in circles(families, graph):
        steps = [ties[(a, b)] for a in ring for b in ring if (a, b) in ties]
        faults.append(f"{PAGE_FAMILIES}/ sub-folders import each other round: {' '.join(ring)} ({'; '.join(steps)})")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = []
    for top, layer in LAYERS.items():
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cc", ".in")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    if included not in LAYERS:
                        continue
                    if LAYERS[included] > layer:
                        faults.append(f"{rel}: includes {included}/ (layer {LAYERS[included]} above {top}/)")
                    elif (top, included) in APART:
                        faults.append(f"{rel}: includes {included}/ (kept apart from {top}/)")
                faults.extend(stack_include_faults(rel, text))
    cmakes = list(cmake_files(root))
    faults.extend(stack_link_faults(root, cmakes))
    faults.extend(test_link_faults(cmakes))
    faults.extend(link_circles(cmakes))
    faults.extend(page_faults(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes, imports or links reach up a layer or go round")
        return 1
    print("layers one-way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
