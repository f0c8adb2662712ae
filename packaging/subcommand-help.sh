#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Writes a help2man include with a SUBCOMMANDS section: every subcommand the program's --help
# lists, each with its own --help (usage, arguments, options), so that the manual page says
# what the parser says.
# Usage: subcommand-help.sh PROGRAM OUTPUT
set -eu
program=$1
output=$2
name=$(basename "$program")

# Roff: a backslash doubled, a line starting with a dot or a quote kept as text, options bold.
to_roff='
function escape(text) { gsub(/\\/, "\\e", text); gsub(/-/, "\\-", text); return text }
function plain(text) { text = escape(text); if (text ~ /^[.'"'"']/) text = "\\&" text; return text }
/^[A-Za-z][A-Za-z ]*:$/ { example = ($0 ~ /^Examples?:$/); printf ".PP\n\\fB%s\\fR\n", plain($0); next }
example && /^  / { printf ".IP\n%s\n", plain(substr($0, 3)); next }
/^Usage: / { sub(/^Usage: /, ""); printf ".PP\n\\fBUsage:\\fR %s\n", plain($0); next }
/^  [^ ]/ {
    line = substr($0, 3)
    split_at = match(line, /   */)
    if (split_at > 0 && RLENGTH >= 2) {
        printf ".TP\n\\fB%s\\fR\n%s\n", escape(substr(line, 1, split_at - 1)),
               plain(substr(line, split_at + RLENGTH))
    } else {
        printf ".TP\n\\fB%s\\fR\n", escape(line)
    }
    next
}
/^$/ { next }
{ printf ".PP\n%s\n", plain($0) }
'

# The subcommands a --help lists (nothing when it lists none).
listed() {
    "$@" --help | awk '
        /^Subcommands:$/ { listing = 1; next }
        listing && /^$/ { exit }
        listing { print $1 }'
}

subcommands=$(listed "$program")
[ -n "$subcommands" ] || { echo "$program --help lists no subcommands" >&2; exit 1; }

{
    echo "[SUBCOMMANDS]"
    echo "Each subcommand takes the options above before it and its own after it."
    for subcommand in $subcommands; do
        printf '.SS "%s %s"\n' "$name" "$subcommand"
        "$program" "$subcommand" --help | awk "$to_roff"
        # A subcommand of its own subcommands (records list, ...): each with its options.
        for inner in $(listed "$program" "$subcommand"); do
            printf '.SS "%s %s %s"\n' "$name" "$subcommand" "$inner"
            "$program" "$subcommand" "$inner" --help | awk "$to_roff"
        done
    done
} > "$output.new"
mv "$output.new" "$output"
