# bash completion for tollcaller: its four options, with one or two dashes. Their values are
# URLs, hashes, addresses and network names, so nothing is completed for them (no file names).
_tollcaller() {
  local cur="${COMP_WORDS[COMP_CWORD]}" i word
  local options="-url -tx-hash -from -network --url --tx-hash --from --network"
  COMPREPLY=()
  # Parsing stops at "--" and at the first argument that is not an option; a value given as
  # the next argument is skipped over.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="${COMP_WORDS[i]}"
    case "$word" in
      --) return 0 ;;
      -url | -tx-hash | -from | -network | --url | --tx-hash | --from | --network)
        if [ $((i + 1)) -eq "$COMP_CWORD" ]; then return 0; fi
        if [ "${COMP_WORDS[i + 1]}" = "=" ]; then ((i += 1)); fi
        ((i += 1))
        ;;
      -*) ;;
      *) return 0 ;;
    esac
  done
  case "$cur" in
    -*=* | =*) return 0 ;;
    -*) mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur") ;;
  esac
  return 0
}
complete -F _tollcaller tollcaller
