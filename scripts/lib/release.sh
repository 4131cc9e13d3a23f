# The release build: the static binaries, their checksums, the .deb and the notes, for
# scripts/release and the release stage of scripts/test. Sourced after common.sh, not run.

TOLLCALLER_RELEASE_BUILD_DIR="${TOLLCALLER_RELEASE_BUILD_DIR:-$TOLLCALLER_ROOT/build/static}"

# What the cross build for 64-bit ARM needs on top; the emulator runs its tests here.
TOLLCALLER_ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user-static libssl-dev:arm64
  zlib1g-dev:arm64 libnghttp2-dev:arm64 libc-ares-dev:arm64)

release_version() {
  sed -n 's/^project(tollcaller VERSION \([0-9.]*\).*/\1/p' "$TOLLCALLER_ROOT/CMakeLists.txt"
}

# The machine name in the artifacts' names for a Debian architecture.
release_machine() {
  case "$1" in
    amd64) echo x86_64 ;;
    arm64) echo aarch64 ;;
    *) echo "$1" ;;
  esac
}

# The time stamp every output carries: the commit's time, unless one is given.
release_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  elif git -C "$TOLLCALLER_ROOT" rev-parse HEAD >/dev/null 2>&1; then
    git -C "$TOLLCALLER_ROOT" log -1 --format=%ct
  else
    echo 0
  fi
}

ensure_release_packages() {
  TOLLCALLER_PACKAGES=(libc-ares-dev libnghttp2-dev autoconf automake libtool file dpkg-dev
    debian-archive-keyring)
  ensure_packages
}

# Installs the arm64 cross toolchain and libraries (enabling the arm64 architecture in dpkg
# first); false when that cannot be done here.
ensure_arm64_packages() {
  command -v dpkg >/dev/null 2>&1 || return 1
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    note "enabling the arm64 architecture for the cross build's libraries"
    dpkg --add-architecture arm64 || return 1
  fi
  TOLLCALLER_PACKAGES=("${TOLLCALLER_ARM64_PACKAGES[@]}")
  ensure_packages
}

release_can_cross_arm64() {
  ensure_arm64_packages >&2 || return 1
  command -v aarch64-linux-gnu-g++ >/dev/null 2>&1
}

release_notes_begin() {
  local out="$1" version commit
  version="$(release_version)"
  commit="$(git -C "$TOLLCALLER_ROOT" rev-parse HEAD 2>/dev/null || echo "not a git checkout")"
  {
    echo "tollcaller $version"
    echo "commit: $commit"
    echo "SOURCE_DATE_EPOCH: $(release_epoch)"
  } >"$out/tollcaller-$version-NOTES.txt"
}

# release_build <dpkg arch> <out folder>
release_build() {
  local arch="$1" out="$2" version machine build name strip=strip
  version="$(release_version)"
  machine="$(release_machine "$arch")"
  build="$TOLLCALLER_RELEASE_BUILD_DIR-$arch"
  name="tollcaller-$version-$machine-linux"
  local extra=()
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    extra=(-DCMAKE_TOOLCHAIN_FILE="$TOLLCALLER_ROOT/cmake/toolchain-$machine-linux-gnu.cmake")
    strip="$machine-linux-gnu-strip"
  fi
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH="$(release_epoch)"
  note "release build for $arch in $build"
  mkdir -p "$build"
  cmake -S "$TOLLCALLER_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTOLLCALLER_STATIC=ON -DTOLLCALLER_TESTS=OFF -DTOLLCALLER_WERROR=ON ${extra[@]+"${extra[@]}"} \
    >"$build/release-configure.log" 2>&1 || { cat "$build/release-configure.log" >&2; return 1; }
  grep '^-- lean libcurl' "$build/release-configure.log" >&2 || true
  cmake --build "$build" -j "$TOLLCALLER_JOBS" --target tollcaller tollcaller_compressed_docs
  "$strip" --strip-all -o "$out/$name" "$build/src/cli/tollcaller"
  touch -d "@$SOURCE_DATE_EPOCH" "$out/$name"
  if ! file "$out/$name" | grep -Eq 'static-pie linked|statically linked'; then
    note "$name is not statically linked: $(file -b "$out/$name")"
    return 1
  fi
  (cd "$out" && sha256sum "$name" >"$name.sha256")

  note "packaging $name"
  rm -rf "$build/package"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >"$build/package.log" 2>&1 ||
    { cat "$build/package.log" >&2; return 1; }
  cp "$build/package"/*.deb "$out/"

  local prefix curl_note
  prefix="$(sed -n 's/^TOLLCALLER_LEAN_CURL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
  curl_note="$(cat "$prefix/VERSION")"
  {
    echo
    echo "$name ($(file -b "$out/$name" | cut -d, -f1-2))"
    echo "  libcurl: $curl_note, built by scripts/lean-curl"
    local pkg
    for pkg in libssl-dev libnghttp2-dev libc-ares-dev zlib1g-dev libc6-dev; do
      echo "  $pkg: $(dpkg-query -W -f='${Version}' "$pkg:$arch" 2>/dev/null || echo unknown)"
    done
    echo "  sha256: $(cut -d' ' -f1 "$out/$name.sha256")"
  } >>"$out/tollcaller-$version-NOTES.txt"
  note "built $name with $curl_note"
}
