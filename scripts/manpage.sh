#!/usr/bin/env bash
# Writes the manual page of a program from its --help text, so that the two
# never differ: the help text is the page's description, line for line.
#
#   manpage.sh PROGRAM_BINARY VERSION SUMMARY OUTPUT
set -eu
bin=$1 version=$2 summary=$3 output=$4
name=$(basename "$bin")
help=$("$bin" --help)

# roff: a backslash is written \e, a minus sign \- (so that "--help" stays
# ASCII), and a line that begins with a dot or an apostrophe is protected by \&.
escape() {
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}

upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
{
  printf '.TH %s 1 "" "polfit %s" "polfit"\n' "$upper" "$version"
  printf '.SH NAME\n%s \\- %s\n' "$name" "$(printf '%s' "$summary" | escape)"
  printf '.SH SYNOPSIS\n.B %s\n.br\n.B %s \\-\\-help\n.br\n.B %s \\-\\-version\n' "$name" "$name" "$name"
  printf '.SH DESCRIPTION\n'
  printf 'Run without arguments in the directory of its files. What %s \\-\\-help prints:\n' "$name"
  printf '.PP\n.nf\n'
  printf '%s\n' "$help" | escape
  printf '.fi\n'
  printf '.SH EXIT STATUS\n'
  printf '0: the run ended normally. 1: bad input (a missing or unreadable file, a value\n'
  printf 'the program cannot use, and the stops on its own checks such as a count above\n'
  printf 'its limit or a bad multiplicity in modes.id, whose record ends standard output).\n'
  printf '2: a result could not be written. 3: a fault of the program itself.\n'
  printf 'Every failure prints one line on standard error.\n'
  printf '.SH SEE ALSO\n'
  printf 'README.md and examples/README.md in share/doc/polfit/ of the installation.\n'
} >"$output.tmp"
mv "$output.tmp" "$output"
