#!/usr/bin/env bash
# Installs every build, test and run dependency of the project on Debian 12.
# Fast when everything is already present: apt-get only runs for missing packages,
# npm only when the lockfile changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain
  clang-16 libclang-rt-16-dev lld-16 clang-tidy-19 cmake ninja-build ccache pkg-config git
  # llvm-symbolizer-16: sanitizer reports name file and line, not bare addresses
  llvm-16
  # engine libraries
  libasio-dev libssh-dev libssl-dev libsecret-1-dev libtomlplusplus-dev libfmt-dev nlohmann-json3-dev libutf8proc-dev libicu-dev libc-ares-dev
  libcurl4-openssl-dev
  # desktop program
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  # tests and benchmarks
  libgtest-dev libbenchmark-dev libvterm-dev
  openssh-server openssh-client gnome-keyring dbus dbus-x11 libsecret-tools sudo
  xvfb xauth x11-utils webkit2gtk-driver util-linux procps openssl
  # load for the end-to-end harness check on a busy machine
  stress-ng
  # page build
  nodejs npm
)

# One dpkg query for the whole list (a query per package is slow on a busy machine).
installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$1 == "ii" { printf "%s ", $2 }' || true) "
missing=()
for p in "${PACKAGES[@]}"; do
  case "$installed" in
    *" $p "*) ;;
    *) missing+=("$p") ;;
  esac
done
# node/npm may come from elsewhere than Debian (a preinstalled toolchain): accept those.
filtered=()
for p in "${missing[@]}"; do
  case "$p" in
    nodejs) command -v node >/dev/null || filtered+=("$p") ;;
    npm) command -v npm >/dev/null || filtered+=("$p") ;;
    *) filtered+=("$p") ;;
  esac
done
if [ ${#filtered[@]} -gt 0 ]; then
  echo "deps: installing ${filtered[*]}"
  $SUDO apt-get update -qq
  # --no-install-recommends: gnome-keyring's PAM recommendation edits system files.
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi

# The page's npm packages, pinned by the committed lockfile.
for dir in frontend e2e; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.lock-stamp"
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      echo "deps: npm ci in $dir"
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done
