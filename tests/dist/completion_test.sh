#!/usr/bin/env bash
# The bash completion as the shell runs it: the words typed so far, split at
# "=" as bash splits them, give the candidates the program names.
#   completion_test.sh COMPLETION_FILE KELVARO_CLI
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
cli=$2
failed=0
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch tail.txt txtUnite-old.txt

# complete WORD... EXPECTED: completes the last WORD, as typed after the program.
expect() {
  local expected=$1
  shift
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kelvaro_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  local got
  got=""
  [ ${#COMPREPLY[@]} -gt 0 ] && got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$expected" ]; then
    echo "completing '$*': got '$got', expected '$expected'" >&2
    failed=1
  fi
}

expect "--backup --crlf --help --version " --
expect "--backup " --crlf --
expect "merge " me
expect "decorate dedupe delete-columns delete-lines " --backup de
# After the operation: controls, and the files that begin the same.
expect "TxtDelLineKeyCount= TxtUniteBlankLines= " merge Txt
expect "txtUnite-old.txt txtUniteFile= " merge a.txt txtUnite
# No control begins so: left to readline's file names.
expect "" merge ta
# A value or a file after "--": left to readline's file names.
expect "" merge txtUniteFile = ""
expect "" merge txtUniteFile = ta
expect "" merge -- ta
expect "" undo ""
exit $failed
