#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need
# (pandoc, unrtf, python3-pil, librsvg2-bin, libtiff-tools, libvips-tools, imagemagick, gifsicle, giflib-tools, libjpeg-turbo-progs and libopenjp2-tools, qpdf, poppler-utils, ghostscript, dcmtk, python3-pydicom with python3-numpy, dicom3tools, libgdcm-tools, ffmpeg, libheif-examples, webp, libjxr-tools, libraw-bin, libimage-exiftool-perl and libtiff-dev (libtiff in process beside the TIFF benchmark) only serve the tests and benchmarks, as independent peers; x11-utils gives the start-up benchmark its watch on the virtual display; xdotool moves the real pointer for the on-screen drag between two programs).
# Skips apt entirely when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libdeflate-dev libtiff-dev libpng-dev libjpeg62-turbo-dev liblcms2-dev libopenjp2-7-dev libcurl4-openssl-dev
  libgdcm-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libheif-dev libwebp-dev libjxr-dev libraw-dev
  qt6-base-dev libxcb1-dev qt6-translations-l10n libgl-dev adwaita-icon-theme
  fonts-dejavu-core fonts-liberation2 fonts-wqy-microhei fontconfig
  icc-profiles-free libgs-common
  xvfb xauth x11-utils xdotool
  python3-pil librsvg2-bin libtiff-tools libvips-tools imagemagick gifsicle giflib-tools libjpeg-turbo-progs libopenjp2-tools qpdf poppler-utils ghostscript
  dcmtk python3-pydicom python3-numpy dicom3tools libgdcm-tools ffmpeg
  libheif-examples webp libjxr-tools libraw-bin libimage-exiftool-perl
  pandoc unrtf
  locales
)
# `install-deps.sh fuzz` also installs what the libFuzzer build needs.
if [ "${1:-}" = "fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi
# `install-deps.sh tools` also installs the formatter and the linter (.clang-format, .clang-tidy).
if [ "${1:-}" = "tools" ]; then
  PACKAGES+=(clang-format clang-tidy)
fi

# A machine on which everything was found present, and whose package database, locales and
# this list have not changed since, has nothing to check again: every `make run` and `make test`
# starts here, and the check below took a fifth of a second or more of a run with nothing to build.
# (Removing or installing any package rewrites dpkg's status file; locale-gen rewrites the
# locale archive.)
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
stamp="$here/../build/.install-deps-done${1:+-$1}"
if [ "$stamp" -nt "$0" ] && [ "$stamp" -nt /var/lib/dpkg/status ] &&
   [ "$stamp" -nt /usr/lib/locale/locale-archive ] && [ "$stamp" -nt /etc/locale.gen ]; then
  exit 0
fi

# One dpkg-query for all packages (one call per package took seconds on a machine where
# nothing is missing). It names each installed package once per architecture; a package it does
# not know prints nothing (its complaint goes to stderr and its exit status is ignored).
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locales the tests run under (a decimal comma: numbers in stored texts keep their ".";
# a right-to-left desktop for the dialogs), one "name charset" line of /etc/locale.gen each.
LOCALES=(
  "de_DE.UTF-8 UTF-8"
  "ar_EG.UTF-8 UTF-8"
)
# `locale -a` lists "de_DE.UTF-8" as "de_DE.utf8".
locale_listed() {
  local name=$1
  local listed="${name%%.*}.$(printf '%s' "${name#*.}" | tr 'A-Z' 'a-z' | tr -d '-')"
  locale -a 2>/dev/null | grep -qxF "$listed"
}
# locale-gen rebuilds the locale archive from /etc/locale.gen alone: a locale made another way
# (by hand with localedef) and not uncommented there is removed by it. So every locale the tests
# need stands uncommented there, listed or not, and locale-gen runs only when one is missing.
locales_missing=0
for l in "${LOCALES[@]}"; do
  pattern="^#[[:space:]]*$(printf '%s' "$l" | sed 's/[.]/\\./g')[[:space:]]*\$"
  if [ -f /etc/locale.gen ] && grep -qxF "$l" /etc/locale.gen; then
    :
  elif [ -f /etc/locale.gen ] && grep -q "$pattern" /etc/locale.gen; then
    $SUDO sed -i "s/$pattern/$l/" /etc/locale.gen
  else
    echo "$l" | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  locale_listed "${l%% *}" || locales_missing=1
done
if [ "$locales_missing" -ne 0 ]; then
  $SUDO locale-gen
fi
for l in "${LOCALES[@]}"; do
  if ! locale_listed "${l%% *}"; then
    echo "install-deps.sh: the locale ${l%% *} that the tests need is not installed after locale-gen" \
         "(\`locale -a\` does not list it; check the line \"$l\" in /etc/locale.gen)." >&2
    exit 1
  fi
done

mkdir -p "$(dirname "$stamp")" && touch "$stamp"
