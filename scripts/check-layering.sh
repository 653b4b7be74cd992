#!/usr/bin/env bash
# Checks every project include against the README's table of what may include what (between the
# <!-- layering --> marks): prints each include outside it, and each file no row covers, and
# fails if there is any. Checks the tree it sits in, or the git work tree named.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
exec python3 - <<'PYTHON'
import pathlib, re, subprocess, sys

readme = pathlib.Path("README.md").read_text()
table = readme.split("<!-- layering -->", 1)[1].split("<!-- /layering -->", 1)[0]

def names(text):
    return re.findall(r"`([^`]+)`", text)

# rows: the paths a row is for -> [(prefix, allowed)], the longest matching prefix deciding.
rows = {}
for line in table.splitlines():
    cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
    if len(cells) != 2 or not cells[0].startswith("`"):
        continue
    who, may = cells
    rules = []
    if may.startswith("everything"):
        everything, _, extra = may.partition(";")
        rules.append(("", True))
        if " but " in everything:
            rules += [(name, False) for name in names(everything.split(" but ", 1)[1])]
        rules += [(name, True) for name in names(extra)]
    elif may != "—":
        rules += [(name, True) for name in names(may)]
    for path in names(who):
        rows[path] = rules

def row_of(path):
    matches = [row for row in rows if path.startswith(row)]
    return max(matches, key=len) if matches else None

def allowed(row, include):
    rules = rows[row] + [(row if row.endswith("/") else "", row.endswith("/"))]
    best = max((rule for rule in rules if include.startswith(rule[0]) and rule[0]), key=lambda r: len(r[0]), default=None)
    if best is None:
        best = next((rule for rule in rules if rule[0] == ""), ("", False))
    return best[1]

files = subprocess.run(["git", "ls-files", "*.cpp", "*.hpp", "*.inc", "*.h"], capture_output=True, text=True,
                       check=True).stdout.split()
faults = []
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for path in files:
    if not pathlib.Path(path).exists():
        continue
    row = row_of(path)
    if row is None:
        faults.append(f"{path}: no row of the table covers it")
        continue
    for target in include.findall(pathlib.Path(path).read_text(errors="replace")):
        if "/" not in target:
            continue  # a file beside it
        if not allowed(row, target):
            faults.append(f"{path}: includes {target}, which the row for {row} doesn't allow")
for fault in faults:
    print(fault, file=sys.stderr)
sys.exit(1 if faults else 0)
PYTHON
