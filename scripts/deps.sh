#!/bin/sh
# Installs the Debian packages the build needs, only when some are missing.
set -e
PKGS="cmake g++ make pkg-config zlib1g-dev libdeflate-dev libstb-dev libglu1-mesa-dev \
libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev ccache"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

# A decimal-comma locale, for the test that numbers never follow the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if command -v localedef >/dev/null 2>&1 && [ -f /usr/share/i18n/locales/de_DE ]; then
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "could not build the de_DE.UTF-8 locale"
  fi
fi
