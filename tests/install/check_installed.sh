#!/usr/bin/env bash
# Checks an installed toolkit from its installed paths alone:
#   check_installed.sh DIR PREFIX VERSION [--packaged]
# DIR is where the tree was installed (a scratch prefix, or the usr/ of a scratch root), PREFIX
# the prefix it was configured for (the paths the man pages name), VERSION the release.
# --packaged also checks what only the Debian package promises: stripped programs.
# Every failure is reported; the status is 1 if any check failed.
set -uo pipefail
dir=$(realpath "$1") prefix=$2 version=$3 packaged=${4:-}
here=$(dirname "$(realpath "$0")")
programs=(vnxview selfshow pcxconv selfpack vnxmake)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The files, and nothing else.
expected=(
  bin/pcxconv bin/selfpack bin/selfshow bin/vnxmake bin/vnxview
  lib/vga-art-toolkit/vga-art-symbols.so lib/vga-art-toolkit/vga-art-window.so
  share/bash-completion/completions/pcxconv share/bash-completion/completions/selfpack
  share/bash-completion/completions/selfshow share/bash-completion/completions/vnxmake
  share/bash-completion/completions/vnxview
  share/doc/vga-art-toolkit/FONT-LICENSE share/doc/vga-art-toolkit/LICENSE
  share/doc/vga-art-toolkit/README.md share/doc/vga-art-toolkit/changelog.gz
  share/doc/vga-art-toolkit/copyright
  share/man/man1/pcxconv.1.gz share/man/man1/selfpack.1.gz share/man/man1/selfshow.1.gz
  share/man/man1/vnxmake.1.gz share/man/man1/vnxview.1.gz
  share/vga-art-toolkit/demo.vnx
  share/vga-art-toolkit/dos/PCXCONV.EXE share/vga-art-toolkit/dos/SELFSHOW.EXE
  share/vga-art-toolkit/dos/VNXVIEW.EXE
)
actual=$(cd "$dir" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [[ $actual != "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]]; then
  fail "installed files differ from the expected list:"
  diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) <(echo "$actual") >&2
fi

# gzip -9n: no name and no time stamp in the header, so the files are the same in every build,
# and the best compression.
for file in "$dir"/share/man/man1/*.gz "$dir"/share/doc/vga-art-toolkit/changelog.gz; do
  gzip -t "$file" || fail "$file is not a whole gzip file"
  header=$(od -An -tx1 -j3 -N6 "$file" | tr -d ' \n')
  [[ $header == 000000000002 ]] || fail "$file is not made by gzip -9n (header bytes 3..8: $header)"
done
# Whole texts go into each grep: under pipefail, a reader that stops early (head, grep -q) would
# make the writer before it die of SIGPIPE and the check fail at random.
[[ $(zcat "$dir/share/doc/vga-art-toolkit/changelog.gz") == "vga-art-toolkit ($version) "* ]] ||
  fail "the changelog's newest entry is not $version"
grep -q "^License: OFL-1.1" "$dir/share/doc/vga-art-toolkit/copyright" || fail "the copyright file lacks the font's licence"

for program in "${programs[@]}"; do
  bin=$dir/bin/$program
  [[ -x $bin ]] || { fail "$bin is not an executable"; continue; }
  if [[ $packaged == --packaged ]]; then
    [[ $(file -b "$bin") == *", stripped"* ]] || fail "$program is not stripped"
  fi

  # --version and --help in the GNU form; a write error on standard output is status 1.
  out=$("$bin" --version) || fail "$program --version exits with $?"
  [[ $(head -1 <<<"$out") == "$program (vga-art-toolkit) $version" ]] || fail "$program --version says: $(head -1 <<<"$out")"
  grep -q "^License MIT" <<<"$out" || fail "$program --version names no licence"
  help=$("$bin" --help) || fail "$program --help exits with $?"
  [[ $help == "Usage: $program "* ]] || fail "$program --help doesn't start with its usage line"
  for option in --help --version; do
    "$bin" "$option" >/dev/full 2>"$work/error"
    status=$?
    [[ $status -eq 1 ]] || fail "$program $option >/dev/full exits with $status, not 1"
    grep -q "write error" "$work/error" || fail "$program $option >/dev/full says: $(cat "$work/error")"
  done

  # The man page renders without a warning and describes every option --help lists.
  page=$dir/share/man/man1/$program.1.gz
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1; zcat "$page" | groff -t -man -ww -z 2>&1
             man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$program(1) renders with warnings: $warnings"
  text=$(MANWIDTH=80 man -E UTF-8 -l -Tutf8 "$page" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "FILE FORMAT" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" <<<"$text" || fail "$program(1) has no $section section"
  done
  [[ $program == selfpack || $program == vnxmake ]] || grep -q "NO_COLOR is not honoured" <<<"$text" || fail "$program(1) doesn't say NO_COLOR is not honoured"
  options=$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help")
  [[ -n $options ]] || fail "$program --help lists no options"
  for option in $options; do
    grep -qE "^ +$option(\$|=)" <<<"$text" || fail "$program(1) doesn't describe $option"
  done
  # ... and the completion offers every one of them.
  (
    source /usr/share/bash-completion/bash_completion
    source "$dir/share/bash-completion/completions/$program"
    COMP_WORDS=("$program" --) COMP_CWORD=1 COMP_LINE="$program --" COMP_POINT=${#COMP_LINE}
    compopt() { :; }
    _vga_art_toolkit
    printf '%s\n' "${COMPREPLY[@]%=}"
  ) >"$work/completed"
  for option in $options; do
    grep -qx -- "$option" "$work/completed" || fail "the completion of $program doesn't offer $option"
  done
done
"$here/check_completions.sh" "$dir/share/bash-completion/completions" || fail "completions"

# The pages name the installed paths.
for page in vnxview selfpack vnxmake; do
  [[ $(MANWIDTH=200 man -E UTF-8 -l -Tutf8 "$dir/share/man/man1/$page.1.gz" 2>/dev/null | col -b) == \
       *"$prefix/share/vga-art-toolkit/demo.vnx"* ]] ||
    fail "$page(1) doesn't name the installed demo, $prefix/share/vga-art-toolkit/demo.vnx"
done

# vnxview shows the installed demo headless; selfpack, with the stub it finds beside itself,
# makes a file that shows the same art (its top 24 rows; row 25 is the status line), and takes
# the art back out.
demo=$dir/share/vga-art-toolkit/demo.vnx
cd "$work" || exit 1
"$dir/bin/vnxview" --keys=PgDn --frames=viewed "$demo" >/dev/null || fail "vnxview on the demo exits with $?"
"$dir/bin/vnxview" --keys=Esc "$demo" >/dev/full 2>/dev/null
status=$?
[[ $status -eq 1 ]] || fail "vnxview whose banner can't be written exits with $status, not 1"
"$dir/bin/selfpack" "$demo" demo-show || fail "selfpack on the demo exits with $?"
cmp -s -n "$(stat -c %s "$dir/bin/selfshow")" demo-show "$dir/bin/selfshow" || fail "selfpack didn't use the installed stub"
./demo-show --keys=Esc --frames=shown >/dev/null || fail "the self-displaying demo exits with $?"
"$dir/bin/selfpack" --extract demo-show extracted.vnx || fail "selfpack --extract exits with $?"
cmp -s <(tail -c +2 "$demo") <(tail -c +2 extracted.vnx) || fail "the extracted art is not the demo's"
# vnxmake makes the viewer's picture of the demo back into art that shows the same.
"$dir/bin/vnxview" --png=demo.png "$demo" || fail "vnxview --png of the demo exits with $?"
"$dir/bin/vnxmake" --exact demo.png made.vnx 2>/dev/null || fail "vnxmake --exact of the demo's picture exits with $?"
"$dir/bin/vnxview" --png=made.png made.vnx || fail "vnxview --png of the made art exits with $?"
/usr/bin/python3 - <<'PY' || fail "the art vnxmake made shows another picture than the demo"
from PIL import Image
assert Image.open("demo.png").convert("RGB").tobytes() == Image.open("made.png").convert("RGB").tobytes()
PY
# --dos takes the installed DOS stub.
"$dir/bin/selfpack" --dos "$demo" DEMO.EXE || fail "selfpack --dos on the demo exits with $?"
dos_stub=$dir/share/vga-art-toolkit/dos/SELFSHOW.EXE
cmp -s -n "$(stat -c %s "$dos_stub")" DEMO.EXE "$dos_stub" || fail "selfpack --dos didn't use the installed DOS stub"
/usr/bin/python3 - <<'PY' || fail "the demo's screens"
from PIL import Image
viewed = [Image.open(f"viewed/000{n}.png").convert("RGB") for n in (1, 2)]
shown = Image.open("shown/0001.png").convert("RGB")
for frame in viewed + [shown]:
    assert frame.size == (640, 400), frame.size
assert len(viewed[0].getcolors(65536)) > 4, "the first screen shows no art"
assert viewed[0].tobytes() != viewed[1].tobytes(), "Page Down didn't move"
top = (0, 0, 640, 24 * 16)
assert shown.crop(top).tobytes() == viewed[0].crop(top).tobytes(), "the self-displaying file shows other art"
PY

# pcxconv converts a picture saved by Pillow: its pixels, then its palette divided by 4.
/usr/bin/python3 - <<'PY' || fail "making the PCX picture"
from PIL import Image
picture = Image.new("P", (320, 200))
picture.putdata([(x * 7 + y * 3) % 256 for y in range(200) for x in range(320)])
picture.putpalette([(i * k) % 256 for i in range(256) for k in (1, 3, 5)])
picture.save("picture.pcx")
PY
"$dir/bin/pcxconv" picture.pcx picture.vga >/dev/null || fail "pcxconv exits with $?"
/usr/bin/python3 - <<'PY' || fail "the converted picture"
data = open("picture.vga", "rb").read()
assert len(data) == 64768, len(data)
assert data[:64000] == bytes((x * 7 + y * 3) % 256 for y in range(200) for x in range(320)), "pixels"
assert data[64000:] == bytes(((i * k) % 256) >> 2 for i in range(256) for k in (1, 3, 5)), "palette"
PY

exit "$failed"
