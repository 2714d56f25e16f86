#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks it: its control
# data and files (modes, links, nothing from the tests), lintian when present,
# and then installs it for real with dpkg inside a throwaway copy of this
# system (a private mount namespace with an overlay over /, discarded at the
# end; nothing reaches the machine): the group, the modes and owners the
# postinst sets, the installed commands through the /usr/bin links against the
# installed sample database, an upgrade that keeps an edited settings file and
# a replaced database, removal and purge.
set -euo pipefail
build=$1   # the build tree (plain, not sanitized)
version=$2 # the project's version
model=${3:-} # the standard OCR model the build found and the package ships (empty: none)
ppocr=${4:-} # the folder of the PP-OCRv4 files the build found and the package ships (empty: none)
ppocr_files=(ppocr_keys_v1.txt rec_320.onnx rec_640.onnx rec_960.onnx rec_1280.onnx)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ ${1:-} == --inside ]]; then
    # Inside the namespace: $2 the private folder, $3 the package, $4 the build tree,
    # $5 the standard OCR model shipped, $6 the folder of the PP-OCRv4 files shipped (empty: none).
    ns=$2 deb=$3 build=$4 model=${5:-} ppocr=${6:-}
    mount -t tmpfs tmpfs "$ns"
    mkdir "$ns/upper" "$ns/work" "$ns/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$ns/upper,workdir=$ns/work" "$ns/root"
    root=$ns/root
    for fs in proc dev sys; do mount --rbind "/$fs" "$root/$fs"; done
    mount -t tmpfs tmpfs "$root/tmp"
    cp "$deb" "$root/tmp/quillora.deb"
    in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
    # The build tree's list, read in place: what the installed tools must print.
    env -u QUILLORA_DATABASE_PASSWORD "$build/bin/quillora-words" list >"$root/tmp/expected"
    first=$(head -n 1 "$root/tmp/expected")
    printf 'label text with %s inside\n' "$first" >"$root/tmp/label.txt"

    # A machine where the package was installed and purged keeps the group; then
    # the postinst uses it.
    had_group=no
    in_root getent group quillora >/dev/null && had_group=yes
    in_root dpkg -i /tmp/quillora.deb >"$root/tmp/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$root/tmp/dpkg.log")"

    in_root getent group quillora >/dev/null || fail "postinst did not create the group quillora (it had: $had_group)"
    owner() { in_root stat -c '%U:%G %a' "$1"; }
    [[ $(owner /etc/quillora/quillora.ini) == "root:quillora 640" ]] ||
        fail "installed settings: $(owner /etc/quillora/quillora.ini), want root:quillora 640"
    [[ $(owner /var/lib/quillora/check.mdb) == "root:quillora 640" ]] ||
        fail "installed database: $(owner /var/lib/quillora/check.mdb), want root:quillora 640"
    in_root cmp -s /usr/share/quillora/check.mdb /var/lib/quillora/check.mdb ||
        fail "the installed database is not the sample"

    # The commands on the PATH, from another folder, as a user of the group and as one outside it.
    as_member() { in_root setpriv --reuid=nobody --regid=nogroup --groups=quillora sh -c "cd /tmp && $1"; }
    as_other() { in_root setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c "cd /tmp && $1"; }
    as_member 'quillora-words list' >"$root/tmp/got" 2>"$root/tmp/err" ||
        fail "installed quillora-words list: $(cat "$root/tmp/err")"
    cmp -s "$root/tmp/expected" "$root/tmp/got" || fail "installed quillora-words list differs from the build's list"
    status=0
    as_member 'quillora-check label.txt' >"$root/tmp/out" 2>"$root/tmp/err" || status=$?
    [[ $status -eq 1 ]] || fail "installed quillora-check on a label with a listed word: status $status: $(cat "$root/tmp/err")"
    grep -qF -- "$first" "$root/tmp/out" || fail "installed quillora-check does not name the word"
    status=0
    as_other 'quillora-words list' >/dev/null 2>"$root/tmp/err" || status=$?
    [[ $status -ne 0 ]] || fail "a user outside the group quillora read the word list (settings readable by everyone?)"
    as_other 'cat /etc/quillora/quillora.ini' >/dev/null 2>&1 && fail "a user outside the group quillora read the settings"
    in_root man -w quillora-check >/dev/null || fail "man does not find quillora-check(1)"
    if [[ -n $ppocr ]]; then
        for file in "${ppocr_files[@]}"; do
            cmp -s "$ppocr/$file" "$root/usr/share/quillora/ppocr/$file" ||
                fail "the installed /usr/share/quillora/ppocr/$file is not the build's"
        done
    fi

    # A picture through the installed quillora-check: the listed word is
    # recognised, with the shipped standard model when there is one (no note
    # that the fast model stood in).
    if command -v convert >/dev/null && fc-list :lang=zh file | grep -q 'wqy-zenhei'; then
        font=$(fc-list :lang=zh file | grep -m 1 'wqy-zenhei' | cut -d: -f1)
        convert -background white -fill black -font "$font" -pointsize 12 -density 300 \
            -bordercolor white -border 40 label:"本品是同类产品中${first}的保湿霜" "$root/tmp/label.png"
        status=0
        as_member 'quillora-check label.png' >"$root/tmp/out" 2>"$root/tmp/err" || status=$?
        [[ $status -eq 1 ]] || fail "installed quillora-check on a picture: status $status: $(cat "$root/tmp/err")"
        grep -qF -- "$first" "$root/tmp/out" || fail "installed quillora-check does not read the word in a picture"
        if [[ -n $model ]] && grep -q '快速模型' "$root/tmp/err"; then
            fail "the installed helper did not find the shipped model: $(cat "$root/tmp/err")"
        fi
    fi

    # The README's way to store a deployment's password: through the link beside
    # the programs into /etc, keeping the owner and mode.
    password=$(sed -n 's/^DatabasePassword=//p' "$root/etc/quillora/quillora.ini")
    printf '%s\n' "$password" | in_root quillora-words set-password >/dev/null 2>"$root/tmp/err" ||
        fail "quillora-words set-password: $(cat "$root/tmp/err")"
    [[ -L $root/usr/lib/quillora/quillora.ini ]] || fail "set-password replaced the settings link with a file"
    [[ $(owner /etc/quillora/quillora.ini) == "root:quillora 640" ]] ||
        fail "settings after set-password: $(owner /etc/quillora/quillora.ini)"

    # Upgrade (the same package again): an edited settings file and a replaced database stay.
    printf '; edited by the deployment\n' >>"$root/etc/quillora/quillora.ini"
    cp "$root/etc/quillora/quillora.ini" "$root/tmp/settings.edited"
    printf 'a deployment database\n' >"$root/var/lib/quillora/check.mdb"
    in_root dpkg -i --force-confdef --force-confold /tmp/quillora.deb >"$root/tmp/dpkg.log" 2>&1 ||
        fail "dpkg -i over an installed package: $(cat "$root/tmp/dpkg.log")"
    cmp -s "$root/tmp/settings.edited" "$root/etc/quillora/quillora.ini" || fail "an upgrade replaced the edited settings"
    [[ $(cat "$root/var/lib/quillora/check.mdb") == "a deployment database" ]] ||
        fail "an upgrade replaced the deployment's database"
    [[ $(owner /etc/quillora/quillora.ini) == "root:quillora 640" ]] ||
        fail "settings after an upgrade: $(owner /etc/quillora/quillora.ini)"

    # Remove: the deployment's settings and database stay, the programs go.
    in_root dpkg -r quillora >"$root/tmp/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$root/tmp/dpkg.log")"
    for gone in /usr/bin/quillora /usr/bin/quillora-check /usr/bin/quillora-words /usr/lib/quillora \
        /usr/share/quillora /usr/share/applications/io.github.quillora.Quillora.desktop; do
        [[ ! -e $root$gone && ! -L $root$gone ]] || fail "$gone is left after dpkg -r"
    done
    [[ -f $root/etc/quillora/quillora.ini && -f $root/var/lib/quillora/check.mdb ]] ||
        fail "dpkg -r removed the deployment's settings or database"

    # Purge: nothing of the package is left.
    in_root dpkg -P quillora >"$root/tmp/dpkg.log" 2>&1 || fail "dpkg -P: $(cat "$root/tmp/dpkg.log")"
    for gone in /etc/quillora /var/lib/quillora; do
        [[ ! -e $root$gone ]] || fail "$gone is left after dpkg -P"
    done
    echo "installed, upgraded, removed and purged in a throwaway root"
    exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$tmp/cpack.log")"
deb=$tmp/out/quillora_${version}_amd64.deb
[[ -f $deb ]] || fail "cpack made no $(basename "$deb"): $(ls "$tmp/out")"

# Control data.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in adduser libc6 libqt6widgets6 libicu libpoppler-qt6 libtesseract tesseract-ocr-chi-sim; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Every shared library the packaged programs load comes from a package in
# Depends (dpkg-shlibdeps), OpenCV's for the helper's line reader among them.
dpkg-deb -x "$deb" "$tmp/files"
depends_names=$(sed -E 's/ *\([^)]*\)//g; s/ *[,|] */\n/g' <<<"$depends")
for program in "$tmp"/files/usr/lib/quillora/quillora*; do
    [[ -f $program && ! -L $program ]] || continue
    while read -r soname; do
        owners=$(dpkg-query -S "*/$soname" 2>/dev/null | cut -d: -f1 | sort -u)
        [[ -n $owners ]] || fail "no installed package holds $soname, which $(basename "$program") loads"
        found=no
        for owner in $owners; do
            grep -qxF "$owner" <<<"$depends_names" && found=yes
        done
        [[ $found == yes ]] || fail "Depends lacks $owners for $soname of $(basename "$program"): $depends"
    done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
[[ -n $(dpkg-deb -f "$deb" Section) && -n $(dpkg-deb -f "$deb" Description) ]] || fail "no Section or Description"
mkdir "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control"
[[ $(cat "$tmp/control/conffiles") == /etc/quillora/quillora.ini ]] ||
    fail "conffiles: $(cat "$tmp/control/conffiles")"
for script in postinst postrm; do
    sh -n "$tmp/control/$script" || fail "$script is not valid sh"
done

# Files: modes, links, and nothing but what a user needs.
# In a UTF-8 locale, so that the guide's Chinese name is listed as it is.
listing=$(LC_ALL=C.UTF-8 dpkg-deb -c "$deb")
mode_of() { awk -v f="./$1" '$6 == f { print $1 " " $2 }' <<<"$listing"; }
[[ $(mode_of etc/quillora/quillora.ini) == "-rw-r----- root/root" ]] ||
    fail "settings in the package: $(mode_of etc/quillora/quillora.ini)"
link_of() { awk -v f="./$1" '$6 == f { print $8 }' <<<"$listing"; }
for command in quillora quillora-check quillora-words quillora-wordlist; do
    [[ $(link_of "usr/bin/$command") == "../lib/quillora/$command" ]] || fail "usr/bin/$command is no link to ../lib/quillora/$command"
done
[[ $(link_of usr/lib/quillora/quillora.ini) == /etc/quillora/quillora.ini ]] || fail "no settings link beside the programs"
[[ $(link_of usr/lib/quillora/system) == /var/lib/quillora ]] || fail "no database folder link beside the programs"
while read -r program; do
    case $program in
    quillora | quillora-jetread | quillora-words | quillora-check | quillora-wordlist | quillora-extract | quillora.ini | system) ;;
    *) fail "unexpected file in usr/lib/quillora: $program" ;;
    esac
done < <(awk '$6 ~ /^\.\/usr\/lib\/quillora\/./ { sub(".*/", "", $6); print $6 }' <<<"$listing")
if grep -Eiq 'test|bench|fuzz|gtest|gmock' <<<"$(awk '{ print $6 }' <<<"$listing")"; then
    fail "the package holds test, benchmark or fuzz files"
fi
for path in usr/share/man/man1/quillora.1.gz usr/share/man/man1/quillora-check.1.gz \
    usr/share/man/man1/quillora-words.1.gz usr/share/man/man1/quillora-wordlist.1.gz \
    usr/share/doc/quillora/copyright usr/share/doc/quillora/用户指南.md \
    usr/share/doc/quillora/images/main-window.png usr/share/applications/io.github.quillora.Quillora.desktop \
    usr/share/applications/io.github.quillora.Wordlist.desktop \
    usr/share/metainfo/io.github.quillora.Quillora.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/quillora.svg usr/share/icons/hicolor/48x48/apps/quillora.png \
    usr/share/quillora/check.mdb; do
    [[ -n $(mode_of "$path") ]] || fail "the package lacks $path"
done
if [[ -n $(mode_of var/lib/quillora/check.mdb) ]]; then
    fail "the package ships the database itself; an upgrade would replace a deployment's"
fi

if [[ -n $model ]]; then
    [[ $(mode_of usr/share/quillora/tessdata/chi_sim.traineddata) == "-rw-r--r-- root/root" ]] ||
        fail "the package lacks the standard OCR model usr/share/quillora/tessdata/chi_sim.traineddata"
fi
if [[ -n $ppocr ]]; then
    for file in "${ppocr_files[@]}"; do
        [[ $(mode_of "usr/share/quillora/ppocr/$file") == "-rw-r--r-- root/root" ]] ||
            fail "the package lacks the PP-OCRv4 file usr/share/quillora/ppocr/$file"
    done
fi

if command -v lintian >/dev/null; then
    lintian "$deb" >"$tmp/lintian" 2>&1 || true
    if grep -E '^(E|W):' "$tmp/lintian"; then
        fail "lintian reports errors or warnings"
    fi
else
    echo "lintian is not installed: not run"
fi

# The real installation needs root and a private mount namespace.
if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
    echo "package checked; installing it needs root and a mount namespace: skipped"
    exit 77
fi
mkdir "$tmp/ns"
unshare --mount --propagation private bash "$0" --inside "$tmp/ns" "$deb" "$build" "$model" "$ppocr"
