# bash completion for kelvaro-cli: the program itself says what may follow
# the words typed so far (kelvaro-cli --complete WORD...), so a new operation
# or control completes without a change here. Where it offers nothing, a file
# or a value goes, and readline completes a file name.

_kelvaro_cli() {
  local IFS=$'\n'
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=($("$1" --complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null))
  # After the operation a control pair or a file may come: both are offered,
  # and a pair's value follows its "=" without a space.
  if [[ ${COMPREPLY[0]-} == *= ]]; then
    compopt -o nospace
    COMPREPLY+=($(compgen -f -- "$cur"))
  fi
}
complete -o default -F _kelvaro_cli kelvaro-cli
