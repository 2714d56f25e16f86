#!/usr/bin/env bash
# Makes the pictures of the user guide (docs/images/*.png) from the real
# programs, so that they can be made again whenever a window changes:
#
#   bash scripts/screenshots.sh BUILD_DIR [OUT_DIR]
#
# It builds nothing: BUILD_DIR is a build tree whose bin/ holds the programs
# (cmake --build BUILD_DIR first). It starts its own X server (Xvfb, on a
# display number the server picks), copies the programs into a scratch folder
# with a sample word database (data/words.tsv, and the allowed uses 第一次 and
# 第一时间 for 第一), types a sample label into the checker, drives the windows
# with xdotool and writes the PNGs into OUT_DIR (default docs/images). Windows
# that this build does not have are left out, with a note. Needs Xvfb, xdotool,
# xclip, ImageMagick and poppler-utils (scripts/setup.sh installs them).
set -euo pipefail

usage() {
    echo "usage: bash scripts/screenshots.sh BUILD_DIR [OUT_DIR]" >&2
    exit 2
}
[[ $# -ge 1 && $# -le 2 ]] || usage
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=${2:-$src/docs/images}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for program in quillora quillora-wordlist quillora-jetread quillora-words quillora-check; do
    [[ -x $build/bin/$program ]] || {
        echo "screenshots: $build/bin/$program is missing; build it first" >&2
        exit 1
    }
done

scratch=$(mktemp -d -t quillora.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The X server, on a free display it chooses and reports on a pipe.
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do
    [[ -s $scratch/display ]] && break
    sleep 0.1
done
[[ -s $scratch/display ]] || {
    echo "screenshots: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
}
export DISPLAY=:$(tr -d '\n' <"$scratch/display")
# The tools here read and write UTF-8; the programs run in Chinese, as their
# users run them (Qt's own buttons follow LANG), whatever locales are installed.
export LC_ALL=C.UTF-8
chinese=(env -u LC_ALL LANG=zh_CN.UTF-8 LANGUAGE=zh_CN)
unset QUILLORA_DATABASE_PASSWORD QT_QPA_PLATFORM

# The programs with a word database of their own beside them (the programs find
# system/check.mdb and quillora.ini beside their real executable).
bin=$scratch/bin
mkdir -p "$bin/system"
for program in quillora quillora-wordlist quillora-jetread quillora-extract quillora-words \
    quillora-check; do
    [[ -x $build/bin/$program ]] && cp "$build/bin/$program" "$bin/"
done
cp "$build/bin/quillora.ini" "$bin/"
awk -F'\t' 'BEGIN { OFS = "\t" }
    NR == 1 { print $0, "lw"; next }
    $2 == "第一" { print $0, "第一次；第一时间"; next }
    { print $0, "" }' "$src/data/words.tsv" >"$scratch/words.tsv"
"$bin/quillora-words" build "$scratch/words.tsv" -o "$bin/system/check.mdb" >/dev/null 2>&1

# The sample label: hits, an allowed use (第一次), a word broken by a line
# (最⏎佳) and a traditional one (無副作用).
label=$scratch/label.txt
cat >"$label" <<'EOF'
【产品名称】水润修护精华液
【产品功效】本品采用最新科技，温和不刺激，是敏感肌的首选。
第一次使用即可感受肌肤水润透亮，美白淡斑，無副作用，效果最
佳。
【使用方法】洁面后取适量涂抹于面部，轻轻按摩至吸收。
【注意事项】如有不适请停止使用。
EOF

# The id of a shown window whose title (_NET_WM_NAME, UTF-8: xdotool's own
# search reads the legacy title, which holds no Chinese) contains $1; empty when
# there is none.
find_window() {
    local id
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        if xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qF -- "$1"; then
            echo "$id"
            return 0
        fi
    done
}

# The same, waiting up to 30 s for the window to be shown.
window_named() {
    local id
    for _ in $(seq 60); do
        id=$(find_window "$1")
        [[ -n $id ]] && {
            echo "$id"
            return 0
        }
        sleep 0.5
    done
    echo "screenshots: no window titled $1 was shown" >&2
    return 1
}

# Puts file $2 on the clipboard as type $1, held by an xclip that lives until
# the end.
clip() {
    xclip -quiet -selection clipboard -t "$1" -i "$2" >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
}

# Writes picture $1 as $out/$2 in at most 256 colours (a window's few colours
# and their anti-aliased edges: a third of the bytes, no visible change) and
# without the metadata that changes every run.
save() {
    convert "$1" -strip -colors 256 -define png:compression-level=9 "$out/$2"
    echo "screenshots: $out/$2"
}

# Saves window $1 as $out/$2.
shoot() {
    import -window "$1" "$scratch/shot.png"
    save "$scratch/shot.png" "$2"
}

# Saves the part of the screen at x $1, y $2, width $3, height $4 as $out/$5.
shoot_area() {
    import -window root "$scratch/shot.png"
    convert "$scratch/shot.png" -crop "$3x$4+$1+$2" +repage "$scratch/area.png"
    save "$scratch/area.png" "$5"
}

# Where window $1 is: sets x, y, width, height.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    x=$X y=$Y width=$WIDTH height=$HEIGHT
}

# Closes the message boxes a check shows: the windows titled with the program's
# file name (the main window has the caption of its design).
close_boxes() {
    local box
    for _ in $(seq 20); do
        sleep 0.5
        box=$(find_window '"quillora"')
        [[ -z $box ]] && return 0
        xdotool windowfocus --sync "$box" && xdotool key Return
    done
}

# --- The checker's window --------------------------------------------------
"${chinese[@]}" "$bin/quillora" >"$scratch/quillora.log" 2>&1 &
pids+=($!)
main=$(window_named '"Quillora2018版"')
sleep 1
xdotool windowfocus --sync "$main"
clip text/plain "$label"
geometry "$main"
# The editor takes the middle of the window; the button sits under it.
xdotool mousemove --window "$main" $((width / 2)) $((height / 3)) click 1
xdotool key --window "$main" ctrl+v
sleep 0.5
xdotool mousemove --window "$main" $((width / 2)) $((height - 42)) click 1
close_boxes
xdotool mousemove --window "$main" 5 5
sleep 0.5
shoot "$main" main-window.png

# Hover over the first red word (最新科技 on the second line) and take the
# window with its tool tip (Qt shows tool tips in the window that has the focus).
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 165 104
sleep 0.3
xdotool mousemove --window "$main" 170 104
sleep 2
geometry "$main"
shoot_area "$x" "$y" "$width" "$height" hover.png
xdotool mousemove --window "$main" 5 5

# The findings window, where this build has one.
sleep 1
findings=$(find_window '审查结果')
if [[ -n $findings ]]; then
    shoot "$findings" findings.png
else
    echo "screenshots: this build has no findings window: findings.png not made" >&2
fi

# --- Artwork: a picture of a label pasted into the editor -----------------------
if [[ -x $bin/quillora-extract ]]; then
    font=$(fc-match -f '%{file}' 'WenQuanYi Zen Hei')
    convert -background white -fill black -font "$font" -pointsize 30 -interline-spacing 12 \
        label:"$(printf '%s\n' '本品采用最新科技，温和不刺激，' '是敏感肌的首选。第一次使用即可' \
            '感受肌肤水润透亮，美白淡斑。')" -bordercolor white -border 40 "$scratch/label.png"
    clip image/png "$scratch/label.png"
    xdotool windowfocus --sync "$main"
    xdotool mousemove --window "$main" $((width / 2)) $((height / 3)) click 1
    xdotool key --window "$main" ctrl+a ctrl+v
    if review=$(window_named '图像识别结果核对'); then
        sleep 2
        shoot "$review" ocr-review.png
    else
        echo "screenshots: the artwork side window did not open: ocr-review.png not made" >&2
    fi
fi

# --- The review record ----------------------------------------------------------
# quillora-check's record of the label, named as a reviewer would name its file.
cp "$label" "$scratch/精华液标签.txt"
(cd "$scratch" && "$bin/quillora-check" --report record.pdf 精华液标签.txt >/dev/null) || true
pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$scratch/record.pdf" "$scratch/record"
save "$scratch/record.png" record.png

# --- The word-list workbench ------------------------------------------------
"${chinese[@]}" "$bin/quillora-wordlist" >"$scratch/wordlist.log" 2>&1 &
pids+=($!)
wordlist=$(window_named '词库维护')
sleep 2
shoot "$wordlist" wordlist.png

# 试查: the sample label against the list as the window holds it.
geometry "$wordlist"
xdotool windowfocus --sync "$wordlist"
xdotool mousemove --window "$wordlist" 576 80 click 1
sleep 0.5
clip text/plain "$label"
xdotool mousemove --window "$wordlist" $((width * 3 / 4)) 200 click 1
xdotool key --window "$wordlist" ctrl+v
sleep 2
xdotool mousemove --window "$wordlist" 5 5
shoot "$wordlist" wordlist-try.png
