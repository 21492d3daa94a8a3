#!/usr/bin/env bash
# Writes the manual page of a program from its --help text, so that the two
# never differ: the help text is the page's description, line for line.
# A program run without arguments says so on its usage line; one that takes
# arguments names them there ("usage: NAME [options] FILE..."), and its help
# then gives its exit statuses in a paragraph that begins "exit status:".
#
#   manpage.sh PROGRAM_BINARY VERSION SUMMARY OUTPUT
set -eu
bin=$1 version=$2 summary=$3 output=$4
name=$(basename "$bin")
help=$("$bin" --help)
usage=$(printf '%s\n' "$help" | sed -n '1s/^usage: [^ ]* *//p')
case $usage in
  "(run without arguments"*) arguments= ;;
  *)
    arguments=$usage
    exit_status=$(printf '%s\n' "$help" | sed -n '/^exit status:/,/^$/p' | sed -e 's/^exit status: *//' -e '/^$/d')
    [ -n "$exit_status" ] || { echo "manpage.sh: $name --help gives no \"exit status:\" paragraph" >&2; exit 1; }
    ;;
esac

# roff: a backslash is written \e, a minus sign \- (so that "--help" stays
# ASCII), and a line that begins with a dot or an apostrophe is protected by \&.
escape() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}

upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
{
  printf '.TH %s 1 "" "polfit %s" "polfit"\n' "$upper" "$version"
  printf '.SH NAME\n%s \\- %s\n' "$name" "$(printf '%s' "$summary" | escape)"
  if [ -n "$arguments" ]; then
    printf '.SH SYNOPSIS\n.B %s\n%s\n.br\n' "$name" "$(printf '%s' "$arguments" | escape)"
  else
    printf '.SH SYNOPSIS\n.B %s\n.br\n' "$name"
  fi
  printf '.B %s \\-\\-help\n.br\n.B %s \\-\\-version\n' "$name" "$name"
  printf '.SH DESCRIPTION\n'
  if [ -z "$arguments" ]; then
    printf 'Run without arguments in the directory of its files. '
  fi
  printf 'What %s \\-\\-help prints:\n' "$name"
  printf '.PP\n.nf\n'
  printf '%s\n' "$help" | escape
  printf '.fi\n'
  printf '.SH EXIT STATUS\n'
  if [ -n "$arguments" ]; then
    printf '%s\n' "$exit_status" | escape
  else
    printf '0: the run ended normally. 1: bad input (a missing or unreadable file, a value\n'
    printf 'the program cannot use, and the stops on its own checks such as a count above\n'
    printf 'its limit or a bad multiplicity in modes.id, whose record ends standard output).\n'
    printf '2: a result could not be written. 3: a fault of the program itself.\n'
    printf 'Every failure prints one line on standard error.\n'
  fi
  printf '.SH SEE ALSO\n'
  printf 'README.md, doc/README.md (the index of the pages) and doc/%s.md in share/doc/polfit/ of the\ninstallation.\n' "$name"
} >"$output.tmp"
mv "$output.tmp" "$output"
