#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libpff-dev libbfio-dev libpff1 pff-tools pst-utils
  wkhtmltopdf libqpdf-dev qpdf
  libraw-dev libheif-examples heif-thumbnailer libavif-bin webp libwebp-dev libexif-dev libimage-exiftool-perl
  libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev libopenjp2-7-dev libmng-dev zlib1g-dev
  libboost-date-time-dev libboost-regex-dev
  libgsf-1-dev libcurl4-openssl-dev libfreetype-dev libfontconfig-dev
  libwxgtk3.2-dev libwxgtk-webview3.2-dev
  xvfb xauth x11-apps imagemagick poppler-utils
  fonts-dejavu-core fonts-wqy-microhei
  python3 python3-olefile libemail-outlook-message-perl libemail-address-perl
  libpython3.11-testsuite clang
  libvips-tools openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
