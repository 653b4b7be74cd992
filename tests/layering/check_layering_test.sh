#!/usr/bin/env bash
# The layering check on a small tree of its own: what its table allows passes; an include the
# table doesn't allow, and a file no row covers, fail and are named.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
git init -q .
mkdir -p low high high/inner tests/support tests/unit fuzz
cat > README.md <<'TABLE'
<!-- layering -->
| folder | may include |
|---|---|
| `low/` | — |
| `high/` | `low/` |
| `high/inner/` | — |
| `fuzz/` | everything but `tests/`; and `tests/support/` |
| `tests/` | everything |
<!-- /layering -->
TABLE
echo '#include "beside.hpp"' > low/a.cpp
printf '#include "low/a.hpp"\n#include "high/b.hpp"\n#include <vector>\n' > high/b.cpp
printf '#include "high/inner/c.hpp"\n' > high/inner/c.cpp
printf '#include "tests/support/s.hpp"\n#include "high/b.hpp"\n' > fuzz/f.cpp
printf '#include "fuzz/f.hpp"\n' > tests/unit/t.cpp
git add -A
"$check" "$tree" || { echo "FAIL: a tree within its table was refused" >&2; exit 1; }

expect_refusal() {  # what it should say, then the file to add and its line
  local said=$1 file=$2 line=$3
  mkdir -p "$(dirname "$file")"
  echo "$line" > "$file"
  git add -A
  local out
  if out=$("$check" "$tree" 2>&1); then echo "FAIL: $file ($line) passed" >&2; exit 1; fi
  grep -qF "$said" <<<"$out" || { echo "FAIL: $file: expected '$said', got: $out" >&2; exit 1; }
  git rm -qf "$file"
}
expect_refusal "low/x.cpp: includes high/b.hpp" low/x.cpp '#include "high/b.hpp"'
expect_refusal "high/inner/y.cpp: includes low/a.hpp" high/inner/y.cpp '#include "low/a.hpp"'
expect_refusal "fuzz/z.cpp: includes tests/unit/t.hpp" fuzz/z.cpp '#include "tests/unit/t.hpp"'
expect_refusal "other/w.cpp: no row" other/w.cpp '#include "low/a.hpp"'
echo "layering check: all cases as expected"
