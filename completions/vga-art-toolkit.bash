# bash completion for the VGA art toolkit: vnxview, selfshow, pcxconv, selfpack and vnxmake.
# Installed once under each program's name, since bash-completion loads a command's completion
# from the file of that name.

# Each program's options; a trailing "=" marks one that takes a value.
_vga_art_toolkit_options() {
  local host="--keys= --frames= --state= --far-heap= --view= --window --aspect --pixels --symbol-colours= --help --version"
  case $1 in
    vnxview) echo "$host --png= --scale= --info --json" ;;
    selfshow) echo "--art= $host --png= --scale= --info --json" ;;
    pcxconv) echo "--show $host" ;;
    selfpack) echo "--status= --stub= --dos --extract --help --version" ;;
    vnxmake) echo "--input-scale= --glyphs= --keep-text --colours= --dither= --exact --help --version" ;;
  esac
}

# The key names of a --keys script: the named keys, each also after Shift+, Ctrl+ and Alt+ (in
# any combination), a letter or digit after Alt+ alone, ^A to ^Z, and 0xNN.
_vga_art_toolkit_named_keys="Esc Up Down Left Right PgUp PgDn Home End Ins Del Enter Tab Backspace
  F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12"

# The names a key may go on with after its modifiers $1 ("Ctrl+Alt+"): the named keys and the
# modifiers not given yet; without one, also ^A to ^Z and 0x; after Alt+ alone, letters and digits.
_vga_art_toolkit_key_names() {
  local modifiers=$1 names=$_vga_art_toolkit_named_keys modifier
  for modifier in Shift+ Ctrl+ Alt+; do
    [[ $modifiers == *"$modifier"* ]] || names+=" $modifier"
  done
  case $modifiers in
    "") names+=" ^A ^B ^C ^D ^E ^F ^G ^H ^I ^J ^K ^L ^M ^N ^O ^P ^Q ^R ^S ^T ^U ^V ^W ^X ^Y ^Z 0x" ;;
    Alt+) names+=" $(echo {a..z} {0..9})" ;;
  esac
  echo "$names"
}

# Completes the value $2 of option $1.
_vga_art_toolkit_value() {
  local option=$1 cur=$2
  case $option in
    --keys)
      # A script is several names in one word: complete its last name, keeping the ones before.
      local script=${cur#[\"\']} last before
      last=${script##* }
      before=${cur%"$last"}
      # The modifiers already typed stay as they are; the name after them is completed.
      local modifiers=""
      while [[ $last =~ ^(Shift\+|Ctrl\+|Alt\+)(.*)$ ]]; do
        modifiers+=${BASH_REMATCH[1]}
        last=${BASH_REMATCH[2]}
      done
      local IFS=$'\n'
      COMPREPLY=($(IFS=$' \t\n' compgen -P "$before$modifiers" -W "$(_vga_art_toolkit_key_names "$modifiers")" -- "$last"))
      compopt -o nospace
      ;;
    --view) COMPREPLY=($(compgen -W "auto kitty sixel iterm symbols cells window" -- "$cur")) ;;
    --symbol-colours) COMPREPLY=($(compgen -W "frame blended" -- "$cur")) ;;
    --frames) _filedir -d ;;
    --state | --art | --stub | --png | --colours) _filedir ;;
    --dither) COMPREPLY=($(compgen -W "none ordered" -- "$cur")) ;;
    --scale) COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8" -- "$cur")) ;;
    --far-heap | --status | --input-scale | --glyphs) ;;  # free text, numbers
  esac
}

_vga_art_toolkit() {
  local cur prev words cword split
  _init_completion -s || return

  local program=${words[0]##*/} options
  options=$(_vga_art_toolkit_options "$program")

  # The value of an option, given as --option=VALUE or as the next word.
  if [[ " $options " == *" $prev= "* ]]; then
    _vga_art_toolkit_value "$prev" "$cur"
    return
  fi
  $split && return

  # The DOS programs take their options before their own arguments, the tools anywhere; "--"
  # ends the options of every program.
  local i word
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ $word == -- ]] ||
      [[ $program != selfpack && $program != vnxmake && $word != -* && " $options " != *" ${words[i - 1]}= "* ]]; then
      _filedir
      return
    fi
  done

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
}
complete -F _vga_art_toolkit vnxview selfshow pcxconv selfpack vnxmake
