#!/usr/bin/env python3
"""Fails when a folder of the program includes a header of a folder above it
or of one it does not build on, or when the program's files include each other
in a circle. Usage: scripts/layers-check.py [SOURCE_DIR]"""
import os
import re
import sys

# Each folder and the folders it builds on (directly or not).
LAYERS = {
    "base": [],
    "platform": ["base"],
    "pe": ["base", "platform"],
    "arm": ["base"],
    "device": ["base", "platform"],
    "analysis": ["base", "platform", "pe", "arm"],
    "listing": ["base", "platform", "pe", "arm", "analysis"],
    "document": ["base", "platform", "pe", "arm", "listing", "analysis"],
    "workspace": ["base", "platform", "pe", "arm", "device", "listing", "analysis", "document"],
    "app": ["base", "platform", "pe", "arm", "device", "listing", "analysis", "document", "workspace"],
    "cli": ["base", "platform", "pe", "arm", "device", "listing", "analysis", "document", "workspace"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    graph = {}
    faults = []
    for folder, allowed in LAYERS.items():
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    includes = INCLUDE.findall(f.read())
                graph[path] = [i for i in includes if i.split("/")[0] in LAYERS]
                for inc in graph[path]:
                    top = inc.split("/")[0]
                    if top != folder and top not in allowed:
                        faults.append(f"{path}: includes {inc} ({folder} does not build on {top})")
    # Circles of headers that include each other.
    edges = {path: set(incs) for path, incs in graph.items() if path.endswith(".h")}
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                faults.append("include circle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"layers: {len(graph)} files, no include across the layers, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
