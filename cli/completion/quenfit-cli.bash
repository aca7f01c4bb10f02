# bash completion for quenfit-cli. The commands, options and formats come
# from the program's own --help and messages, so they follow its table.
_quenfit_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local prog=${COMP_WORDS[0]}
  if ((COMP_CWORD == 1)); then
    local commands
    commands=$("$prog" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} help
  help=$("$prog" "$command" --help 2>/dev/null) || return

  # An option that takes a value: FORMAT from the list the program gives,
  # OUT and FILE from the file system, anything else left to the user.
  local value
  # bash splits --format=js at the "=" when "=" breaks words (the default):
  # the words are then --format, = and js, and just after the "=" the word
  # being completed is the "=" itself. Where it does not, the option and its
  # value are one word, and so is the reply.
  local keep=
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*} keep=${cur%%=*}= cur=${cur#*=}
  fi
  value=$(printf '%s\n' "$help" | sed -n "s/^  \(-[a-z], \)\{0,1\}\(--[a-z-]*\) \([A-Z-]*\) .*/\2 \3/p" |
    awk -v o="$prev" '$1 == o { print $2 }')
  if [[ -z $value && $prev == -? ]]; then
    value=$(printf '%s\n' "$help" | sed -n "s/^  $prev, --[a-z-]* \([A-Z-]*\) .*/\1/p")
  fi
  case $value in
    FORMAT)
      # The program names its formats when it refuses one; every required
      # operand is given as "-" so that the refusal is what it reports.
      local formats operands=() word
      for word in $(printf '%s\n' "$help" | sed -n 's/^Usage: [^ ]* [^ ]* \[OPTIONS\]//p'); do
        [[ $word == \[* ]] || operands+=(-)
      done
      formats=$("$prog" "$command" --format=? "${operands[@]}" 2>&1 </dev/null |
        sed -n "s/.*unknown format '?' (\(.*\))$/\1/p")
      mapfile -t COMPREPLY < <(compgen -P "$keep" -W "${formats//,/}" -- "$cur")
      return
      ;;
    NAME)
      # The section names of the last file named on the line, from the
      # program's own JSON (a section a line).
      local i file=
      for ((i = 2; i < ${#COMP_WORDS[@]}; i++)); do
        ((i == COMP_CWORD)) && continue
        [[ ${COMP_WORDS[i]} != -* && -f ${COMP_WORDS[i]} ]] && file=${COMP_WORDS[i]}
      done
      [[ -n $file ]] || return
      mapfile -t COMPREPLY < <(compgen -W "$("$prog" sections --format=json "$file" 2>/dev/null |
        sed -n 's/^{"name":"\([^"]*\)","virtual_address".*/\1/p')" -- "$cur")
      return
      ;;
    OUT | FILE)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    ?*) return ;;
  esac

  if [[ $cur == -* ]]; then
    local options
    options=$(printf '%s\n' "$help" | grep -oE -- '(^| )--?[a-z][a-z-]*' | tr -d ' ' | sort -u)
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # One name a line: a name with blanks stays one reply.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _quenfit_cli quenfit-cli
