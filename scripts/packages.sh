#!/usr/bin/env bash
# The one list of Debian packages Lumarin Text builds and tests with. Sourced by the set-up
# scripts; installs only what is missing, so a machine that has everything spends seconds here.
set -euo pipefail

LUMARIN_PACKAGES=(
    cmake ninja-build pkg-config ccache g++ clang clang-format-14 libclang-rt-14-dev lld python3
    libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev locales
    libpcre2-dev libre2-dev ripgrep fzf
    libboost-regex-dev libonig-dev
    libglib2.0-dev libgtk-3-dev xvfb xauth xdotool xclip openbox wmctrl
    zlib1g-dev libminizip-dev zip unzip
    libyaml-cpp-dev librapidxml-dev python3-yaml python3-tinycss2
    libhunspell-dev hunspell hunspell-en-us unicode-data python3-regex
    libxml2-dev
    libcairo2-dev libpixman-1-dev libpng-dev libjpeg62-turbo-dev libgif-dev imagemagick adwaita-icon-theme
    x11-common x11-xserver-utils
    libfreetype-dev libfontconfig-dev fontconfig libharfbuzz-dev libharfbuzz-bin libfribidi-dev pango1.0-tools python3-cairo
    fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji fonts-firacode
)

lumarin_install_packages() {
    local missing=()
    local p
    for p in "${LUMARIN_PACKAGES[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
