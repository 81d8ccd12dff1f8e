#!/usr/bin/env bash
# Installs what the build needs on Debian 12. Idempotent: a second run only checks.
#
#  1. Debian 12 packages, system-wide (compiler, JUCE's Linux libraries, STK, SQLite, SQLiteCpp,
#     FFTW3, GoogleTest, ccache, Xvfb for the GUI checks).
#  2. From the newer Debian release, through a private apt configuration in build-deps/apt
#     (/etc/apt is not touched), the JUCE 8.0.x modules and the header-only tuning library,
#     extracted with dpkg-deb into build-deps/. Nothing of the newer release is installed.
#  3. Steinberg's VST3 validator, built from the newer release's vst3sdk source package.
#  4. The Work Sans fonts that the program embeds, with their licence, from the npm package
#     @expo-google-fonts/work-sans (npm uses its own configuration to reach its registry).
#
# Run as root. With --check (any user) it installs nothing and only says whether anything is
# missing (exit 1) or not (exit 0). Environment: BUILD_DEPS_DIR (default: <project>/build-deps).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="${BUILD_DEPS_DIR:-$ROOT/build-deps}"
NEWER=trixie

CHECK=""; [ "${1:-}" = "--check" ] && CHECK=1
if [ -z "$CHECK" ] && [ "$(id -u)" != 0 ]; then echo "setup: run as root (it installs Debian packages)" >&2; exit 1; fi
# check_only WHAT: in --check mode, reports what is missing and stops.
check_only() { if [ -n "$CHECK" ]; then echo "setup: missing $1" >&2; exit 1; fi; }
export DEBIAN_FRONTEND=noninteractive
[ -n "$CHECK" ] || mkdir -p "$DEPS"

# ---------------------------------------------------------------- 1. Debian 12 packages
PKGS=(
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils debian-archive-keyring ccache clang-format-14
  # JUCE on Linux; Debian's JUCE links the system flac/vorbis/ogg/png/jpeg/zlib
  libasound2-dev libfreetype-dev libfontconfig-dev libgl-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev libxcomposite-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev fonts-dejavu-core
  # the project's libraries
  libstk-dev libsqlite3-dev libsqlitecpp-dev libfftw3-dev libgtest-dev
  # the store client: HTTPS through the framework's libcurl back end; the session keyring
  libcurl4-openssl-dev libsecret-1-dev
  # headless window checks
  xvfb xauth x11-utils
)
# npm fetches the fonts; a machine whose Node.js already brings it needs no Debian npm
command -v npm > /dev/null || PKGS+=(npm)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  check_only "${missing[*]}"
  echo "setup: installing ${missing[*]}"
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ---------------------------------------------------------------- 2. private apt for the newer release
JUCE_DIR="$DEPS/juce"; TUN_DIR="$DEPS/tuning-library"; VAL_DIR="$DEPS/vst3-validator"
if [ -n "$CHECK" ]; then
  [ -f "$JUCE_DIR/.version" ] && [ -f "$JUCE_DIR/cmake/JUCEUtils.cmake" ] || check_only "JUCE in $JUCE_DIR"
  [ -f "$TUN_DIR/.version" ] && [ -f "$TUN_DIR/include/Tunings.h" ] || check_only "the tuning library in $TUN_DIR"
  [ -x "$VAL_DIR/bin/validator" ] || check_only "the VST3 validator in $VAL_DIR"
  exit 0
fi
APTDIR="$DEPS/apt"
mkdir -p "$APTDIR/lists/partial" "$APTDIR/archives/partial" "$APTDIR/debs"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
# The mirror is whatever this machine's apt already uses.
MIRROR=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v -- '-security' | grep -i debian | head -1 || true)
[ -n "$MIRROR" ] || MIRROR=$(grep -h -E '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{for (i=2;i<=NF;i++) if ($i ~ /^https?:/) {print $i; exit}}' | grep -v -- '-security' | head -1 || true)
[ -n "$MIRROR" ] || { echo "setup: no Debian mirror found in the apt configuration" >&2; exit 1; }
want="deb [signed-by=$KEYRING] $MIRROR $NEWER main
deb-src [signed-by=$KEYRING] $MIRROR $NEWER main"
if [ ! -f "$APTDIR/sources.list" ] || [ "$(cat "$APTDIR/sources.list")" != "$want" ]; then
  printf '%s\n' "$want" > "$APTDIR/sources.list"
fi
APT_PRIVATE=(
  -o Dir::Etc::sourcelist="$APTDIR/sources.list"
  -o Dir::Etc::sourceparts=/dev/null
  -o Dir::State::Lists="$APTDIR/lists"
  -o Dir::Cache::Archives="$APTDIR/archives"
  -o APT::Sandbox::User=root
)
private_update() {   # at most once a day
  local stamp="$APTDIR/lists/.stamp"
  if [ ! -f "$stamp" ] || [ "$APTDIR/sources.list" -nt "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440 2>/dev/null)" ]; then
    apt-get "${APT_PRIVATE[@]}" update -q >&2
    touch "$stamp"
  fi
}
candidate() { apt-cache "${APT_PRIVATE[@]}" policy "$1" | awk '/Candidate:/ {print $2}'; }
fetch_deb() {   # fetch_deb PACKAGE VERSION -> path of the .deb
  local f
  f=$(ls "$APTDIR/debs/${1}_${2//:/%3a}_"*.deb 2>/dev/null | head -1 || true)
  if [ -z "$f" ]; then
    (cd "$APTDIR/debs" && apt-get "${APT_PRIVATE[@]}" download "$1=$2") >&2
    f=$(ls "$APTDIR/debs/${1}_${2//:/%3a}_"*.deb | head -1)
  fi
  echo "$f"
}

# ---------------------------------------------------------------- 3. JUCE 8.0.x modules
JUCE_DIR="$DEPS/juce"
if [ -f "$JUCE_DIR/.version" ] && [ -f "$JUCE_DIR/cmake/JUCEUtils.cmake" ]; then
  echo "setup: JUCE $(cat "$JUCE_DIR/.version") in $JUCE_DIR"
else
  private_update
  JV=$(candidate juce-modules-source)
  case "$JV" in
    8.0.*) ;;
    *) echo "setup: the $NEWER archive offers juce-modules-source '${JV:-none}', not JUCE 8.0.x" >&2; exit 1 ;;
  esac
  d1=$(fetch_deb juce-modules-source "$JV")
  d2=$(fetch_deb juce-modules-source-data "$JV")
  tmp="$DEPS/.x-juce"; rm -rf "$tmp" "$JUCE_DIR"; mkdir -p "$tmp" "$JUCE_DIR"
  dpkg-deb -x "$d1" "$tmp"; dpkg-deb -x "$d2" "$tmp"
  mv "$tmp/usr/share/juce/modules" "$JUCE_DIR/modules"
  mv "$(ls -d "$tmp"/usr/lib/*/cmake/JUCE-8.0.* | head -1)" "$JUCE_DIR/cmake"
  rm -rf "$tmp"
  echo "$JV" > "$JUCE_DIR/.version"
  echo "setup: JUCE $JV extracted to $JUCE_DIR"
fi

# ---------------------------------------------------------------- 4. tuning library (header-only)
TUN_DIR="$DEPS/tuning-library"
if [ -f "$TUN_DIR/.version" ] && [ -f "$TUN_DIR/include/Tunings.h" ]; then
  echo "setup: tuning library $(cat "$TUN_DIR/.version") in $TUN_DIR"
else
  private_update
  TV=$(candidate libtuning-library-dev)
  [ -n "$TV" ] && [ "$TV" != "(none)" ] || { echo "setup: libtuning-library-dev not found in $NEWER" >&2; exit 1; }
  d=$(fetch_deb libtuning-library-dev "$TV")
  tmp="$DEPS/.x-tun"; rm -rf "$tmp" "$TUN_DIR"; mkdir -p "$tmp" "$TUN_DIR"
  dpkg-deb -x "$d" "$tmp"
  mv "$tmp/usr/include" "$TUN_DIR/include"
  rm -rf "$tmp"
  echo "$TV" > "$TUN_DIR/.version"
  echo "setup: tuning library $TV extracted to $TUN_DIR"
fi

# ---------------------------------------------------------------- 5. VST3 validator
VAL_DIR="$DEPS/vst3-validator"
if [ -x "$VAL_DIR/bin/validator" ]; then
  echo "setup: VST3 validator in $VAL_DIR/bin"
else
  private_update
  src="$DEPS/vst3sdk-src"; mkdir -p "$src"
  # The archive serves the upstream tarballs but may not serve this package's .dsc, so the
  # multi-tarball source is put together by hand; the validator needs none of Debian's patches.
  (cd "$src" && apt-get "${APT_PRIVATE[@]}" source --download-only vst3sdk >&2) || true
  orig=$(ls "$src"/vst3sdk_*.orig.tar.gz | head -1)
  sdk="$src/sdk"
  if [ ! -f "$sdk/public.sdk/samples/vst-hosting/validator/CMakeLists.txt" ]; then
    rm -rf "$sdk"; mkdir -p "$sdk"
    tar xf "$orig" -C "$sdk" --strip-components=1
    for c in base cmake pluginterfaces vstgui4; do
      mkdir -p "$sdk/$c"; tar xf "${orig%.tar.gz}-$c.tar.gz" -C "$sdk/$c" --strip-components=1
    done
    mkdir -p "$sdk/public.sdk"; tar xf "${orig%.tar.gz}-public-sdk.tar.gz" -C "$sdk/public.sdk" --strip-components=1
  fi
  cmake -S "$sdk" -B "$VAL_DIR/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ADD_VSTGUI=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF -DSMTG_CREATE_PLUGIN_LINK=OFF >&2
  cmake --build "$VAL_DIR/build" --target validator -j"$(nproc)" >&2
  mkdir -p "$VAL_DIR/bin"
  cp "$(find "$VAL_DIR/build" -type f -name validator -perm -u+x | head -1)" "$VAL_DIR/bin/validator"
  echo "setup: VST3 validator built in $VAL_DIR/bin"
fi

# ---------------------------------------------------------------- 6. embedded fonts
# Pinned to one release and checked by content, so every build embeds the same faces.
FONT_DIR="$DEPS/fonts/work-sans"
FONT_PKG=@expo-google-fonts/work-sans
FONT_VERSION=0.4.2
FONT_SUMS="e67985a843df0d3cdee51a3d0f329eb1774a344ad9ff0c9ab923751f1577e2a4  WorkSans_400Regular.ttf
240d125fc9f8561363dc1ea3f513501253bd70942f41468f48f0b0cafb0c82e2  WorkSans_700Bold.ttf
fc39e61d74a716a0b0ee638f0cf7924a7e942d57ab365e820e547920b78cc780  WorkSans_300Light.ttf
749aca05078664ce682dce1b1b10096ac397cb088c1a6df4e1bb56f0092a9272  LICENSE_FONT"
if [ -f "$FONT_DIR/.version" ] && [ "$(cat "$FONT_DIR/.version")" = "$FONT_VERSION" ] \
   && (cd "$FONT_DIR" && echo "$FONT_SUMS" | sha256sum --check --quiet --status); then
  echo "setup: Work Sans $FONT_VERSION in $FONT_DIR"
else
  tmp="$DEPS/.x-fonts"; rm -rf "$tmp" "$FONT_DIR"; mkdir -p "$tmp" "$FONT_DIR"
  tgz=$(cd "$tmp" && npm pack --silent "$FONT_PKG@$FONT_VERSION" | tail -1)
  tar xzf "$tmp/$tgz" -C "$tmp"
  for f in 400Regular/WorkSans_400Regular.ttf 700Bold/WorkSans_700Bold.ttf 300Light/WorkSans_300Light.ttf LICENSE_FONT; do
    cp "$tmp/package/$f" "$FONT_DIR/"
  done
  rm -rf "$tmp"
  (cd "$FONT_DIR" && echo "$FONT_SUMS" | sha256sum --check --quiet) \
    || { rm -rf "$FONT_DIR"; echo "setup: $FONT_PKG@$FONT_VERSION does not hold the expected font files" >&2; exit 1; }
  echo "$FONT_VERSION" > "$FONT_DIR/.version"
  echo "setup: Work Sans $FONT_VERSION extracted to $FONT_DIR"
fi
