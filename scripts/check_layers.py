#!/usr/bin/env python3
"""Checks that the layers of the tree stay one-way: a library source includes only headers of its own
layer or the layers below it. Sources of tests and test helpers may reach higher. Usage:
check_layers.py [ROOT]; prints every include that reaches up and exits 1 when there is one."""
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


def test_only(path):
    parts = path.split(os.sep)
    return "tests" in parts or "testing" in parts or os.path.basename(path).endswith("_test.cc")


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
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes reach up a layer")
        return 1
    print("layers one-way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
