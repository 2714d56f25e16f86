#!/usr/bin/env bash
# The files the desktop and man read: every command's manual page, as the build
# makes it from its Markdown source, formats without a warning, the menu entry and the AppStream metadata validate, and
# the metadata and the copyright file give the licence and no address the
# project does not have.
set -euo pipefail
src=$1     # the source tree
man_dir=$2 # the manual pages the build made
packaging=$src/packaging

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for command in quillora quillora-check quillora-words quillora-wordlist; do
    page=$man_dir/$command.1
    [[ -f $page ]] || fail "no manual page for $command"
    [[ ! -e $packaging/$command.1 ]] || fail "a hand-written roff page $packaging/$command.1 beside its Markdown source"
    # As a terminal shows it: pages may name the window's Chinese controls.
    warnings=$(groff -Tutf8 -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $warnings"
    [[ -z $warnings ]] || fail "groff warns on $page: $warnings"
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"${TMPDIR:-/tmp}/man-warnings.$$") ||
        fail "man -l failed on $page"
    warnings=$(cat "${TMPDIR:-/tmp}/man-warnings.$$")
    rm -f "${TMPDIR:-/tmp}/man-warnings.$$"
    [[ -z $warnings ]] || fail "man warns on $page: $warnings"
    for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
        grep -q "^$section" <<<"$rendered" || fail "$page has no section $section"
    done
    grep -q QUILLORA_DATABASE_PASSWORD <<<"$rendered" || fail "$page does not name QUILLORA_DATABASE_PASSWORD"
done

for desktop in "$packaging"/io.github.quillora.Quillora.desktop "$packaging"/io.github.quillora.Wordlist.desktop; do
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [[ -z $out ]] || fail "desktop-file-validate $desktop: $out"
done

metainfo=$packaging/io.github.quillora.Quillora.metainfo.xml
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"

# The licence is the project's; the metadata names no web address the project
# does not have (no homepage, no screenshot address yet).
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "the metadata does not name the licence GPL-3.0-or-later"
if grep -Eq '<url|<screenshot|https?://' "$metainfo"; then
    fail "the metadata names a web address"
fi
grep -q '^License: GPL-3+$' "$packaging/copyright" || fail "the copyright file does not give Quillora's licence"
if grep -q '^Source:' "$packaging/copyright"; then
    fail "the copyright file names a source address"
fi
echo "manual pages, menu entry and AppStream metadata are valid"
