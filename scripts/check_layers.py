#!/usr/bin/env python3
"""Checks that the layers of the tree stay one-way: a library source includes only headers of its own
layer or the layers below it, and within the local server only headers of its own library or one below
it, which it also links no library above. Sources of tests and test helpers may reach higher. Usage:
check_layers.py [ROOT]; prints every include or link that reaches up and exits 1 when there is one."""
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

# The libraries of the local server, bottom to top: each includes and links only itself and those before
# it. A library is named by its folder, or by a file stem inside a folder where the folder holds a second
# library; the longest match decides.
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
RANK = {name: rank for rank, (name, _) in enumerate(SERVER)}
# What a server library may not reach even though it lies in a lower layer: the database holds the
# database alone, not the HTTP server its features answer with.
BARRED = {"qv_orchestrator_db": (["platform/http/", "platform/mcp/", "platform/https/"],
                                 ["qv_http", "qv_mcp", "qv_http_client"])}
LINK = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)


def test_only(path):
    parts = path.split(os.sep)
    return "tests" in parts or "testing" in parts or os.path.basename(path).endswith("_test.cc")


def server_library(rel):
    """The server library a path of the tree belongs to, or None."""
    rel = rel.replace(os.sep, "/")
    best = None
    for name, prefixes in SERVER:
        for prefix in prefixes:
            if rel.startswith(prefix) and (best is None or len(prefix) > best[1]):
                best = (name, len(prefix))
    return best[0] if best else None


def server_include_faults(rel, text):
    """Includes of a server source that reach a server library above its own, or a barred one."""
    own = server_library(rel)
    if own is None:
        return []
    faults = []
    for header in HEADER.findall(text):
        other = server_library(header)
        if other is not None and RANK[other] > RANK[own]:
            faults.append(f"{rel}: includes {header} ({other} above {own})")
        for barred in BARRED.get(own, ([], []))[0]:
            if header.startswith(barred):
                faults.append(f"{rel}: includes {header} ({own} may not reach {barred})")
    return faults


def server_link_faults(root):
    """Link lines of server libraries that name a server library above them, or a barred one."""
    faults = []
    for folder, _, files in os.walk(os.path.join(root, "orchestrator")):
        if "CMakeLists.txt" not in files or test_only(os.path.relpath(folder, root) + os.sep):
            continue
        path = os.path.join(folder, "CMakeLists.txt")
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for target, rest in LINK.findall(text):
            if target not in RANK:
                continue
            for linked in rest.split():
                if linked in RANK and RANK[linked] > RANK[target]:
                    faults.append(f"{rel}: {target} links {linked} (above it)")
                if linked in BARRED.get(target, ([], []))[1]:
                    faults.append(f"{rel}: {target} links {linked} (barred)")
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
                if test_only(rel):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    if included not in LAYERS:
                        continue
                    if LAYERS[included] > layer or (top, included) in APART:
                        faults.append(f"{rel}: includes {included}/ (layer {LAYERS[included]} above {top}/)")
                faults.extend(server_include_faults(rel, text))
    faults.extend(server_link_faults(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes or links reach up a layer")
        return 1
    print("layers one-way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
