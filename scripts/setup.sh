#!/usr/bin/env bash
# Installs what building, running and testing Quillora needs on Debian 12, and
# nothing that is already there. Run as root (or with sudo available).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    clang clang-format libclang-rt-14-dev
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
    mdbtools mdbtools-dev libglib2.0-dev libicu-dev libopencc-dev libopencc-data libssl-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth x11-utils xdotool xclip imagemagick
    fonts-arphic-uming fonts-wqy-zenhei fonts-noto-cjk fonts-dejavu-core fonts-urw-base35
    libpoppler-qt6-dev libtesseract-dev libleptonica-dev tesseract-ocr-chi-sim unicode-data
    qt6-image-formats-plugins
    poppler-utils
    librsvg2-bin dpkg-dev file adduser man-db groff-base lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# node and npm may come from outside Debian's packages; only fill the gap.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
