#!/usr/bin/env bash
# Checks the bash completions: check_completions.sh COMPLETIONS_DIR
# Each case gives the words of a command line as readline splits them ("=" a word of its own,
# the last word the one completed) and the candidates expected, in order.
set -uo pipefail
completions=$1
source /usr/share/bash-completion/bash_completion
compopt() { :; }  # only meaningful inside a real completion
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir shots
touch art.vnx picture.pcx

failed=0
# check "EXPECTED CANDIDATES" WORD...
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=""
  local i
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    [[ $i -gt 0 && ${COMP_WORDS[i]} != = && ${COMP_WORDS[i - 1]} != = ]] && COMP_LINE+=" "
    COMP_LINE+=${COMP_WORDS[i]}
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local command=${COMP_WORDS[0]}
  # bash-completion loads a command's completion from the file of that name
  source "$completions/$command"
  local function
  function=$(complete -p "$command" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got="${COMPREPLY[*]}"
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$COMP_LINE' completes to '$got', expected '$expected'" >&2
    failed=1
  fi
}

host="--keys= --frames= --state= --far-heap= --view= --window --aspect --pixels --symbol-colours= --help --version"
share="--png= --scale= --info --json"
check "$host $share" vnxview --
check "--art= $host $share" selfshow --
check "--show $host" pcxconv --
check "--status= --stub= --dos --extract --help --version" selfpack --
check "--input-scale= --glyphs= --keep-text --colours= --dither= --exact --help --version" vnxmake --
check "none ordered" vnxmake --dither = ""
check "art.vnx" vnxmake --colours = a
check "--exact" vnxmake picture.png --e                 # so does vnxmake
check "--keys=" vnxview --ke
check "--show --state= --symbol-colours=" pcxconv --s
check "--pixels --png=" vnxview --keys Esc --p         # a value given as the next word
check "sixel symbols" vnxview --view = s
check "blended" vnxview --symbol-colours = b
check "2" vnxview --scale = 2
check "art.vnx" vnxview --png = a
check "PgUp PgDn" vnxview --keys = Pg
check "\"PgDn Esc" vnxview --keys = '"PgDn Es'           # the last name of a quoted script
check "F1 F10 F11 F12" vnxview --keys F1
check "Ctrl+PgUp Ctrl+PgDn" vnxview --keys = Ctrl+Pg     # after a modifier, the named keys
check "Shift+Ctrl+Alt+" vnxview --keys = Shift+Ctrl+A    # modifiers combined
check "Alt+x" vnxview --keys = Alt+x                     # a letter after Alt+ alone
check "0x" vnxview --keys = 0                            # a key by its code
check "Alt+" vnxview --keys = A
check "shots" vnxview --frames = ""                      # directories only
check "shots" pcxconv --frames ""
check "art.vnx" selfshow --art = a
check "art.vnx" selfpack --stub = a
check "" vnxview --far-heap = ""
check "" vnxview art.vnx --                              # the program's own arguments began
check "" vnxview -- --
check "art.vnx" vnxview a
check "picture.pcx" pcxconv --show p
check "--extract" selfpack art.vnx --e                   # selfpack takes options anywhere
exit "$failed"
