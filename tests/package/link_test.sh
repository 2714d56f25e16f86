#!/usr/bin/env bash
# Started through symbolic links in another folder, the programs find
# system/check.mdb and quillora.ini beside their real executable, not beside the
# link. The link's folder holds a decoy database and settings file that would
# fail the run if they were read.
set -euo pipefail
bin=$1 # the build tree's program folder

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
unset QUILLORA_DATABASE_PASSWORD

# Decoy beside the links: not a Jet file, and a settings file with another password.
mkdir -p "$tmp/links/system" "$tmp/chain"
printf 'not a word database\n' >"$tmp/links/system/check.mdb"
printf '[database]\nDatabasePassword=wrong\n' >"$tmp/links/quillora.ini"
for program in quillora-words quillora-check; do
    ln -s "$bin/$program" "$tmp/links/$program"
    # A link to the link, relative, as /usr/bin's links are.
    ln -s "../links/$program" "$tmp/chain/$program"
done

"$bin/quillora-words" list >"$tmp/expected" || fail "quillora-words list in the program folder"
[[ -s $tmp/expected ]] || fail "the sample database lists no words"
first=$(head -n 1 "$tmp/expected")
printf 'label text with %s inside\n' "$first" >"$tmp/label.txt"
: >"$tmp/empty.txt"

for dir in "$tmp/links" "$tmp/chain"; do
    # From the decoy's own folder, so a relative lookup would find the decoy too.
    cd "$dir"
    ./quillora-words list >"$tmp/got" 2>"$tmp/err" ||
        fail "$dir/quillora-words list: $(cat "$tmp/err")"
    cmp -s "$tmp/expected" "$tmp/got" || fail "$dir/quillora-words list differs from the program folder's list"
    status=0
    ./quillora-check "$tmp/label.txt" >"$tmp/out" 2>"$tmp/err" || status=$?
    [[ $status -eq 1 ]] || fail "$dir/quillora-check on a label with a listed word: status $status: $(cat "$tmp/err")"
    grep -qF -- "$first" "$tmp/out" || fail "$dir/quillora-check does not name the word: $(cat "$tmp/out")"
    ./quillora-check "$tmp/empty.txt" >/dev/null 2>"$tmp/err" ||
        fail "$dir/quillora-check on an empty label: $(cat "$tmp/err")"
done
echo "links in other folders read $(wc -l <"$tmp/expected") words from $bin/system/check.mdb"
