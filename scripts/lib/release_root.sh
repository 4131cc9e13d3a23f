#!/usr/bin/env bash
# Run by scripts/release inside the release's build root, never by hand: writes the manifest of
# the root, then per architecture builds the lean libcurl (or takes it from the cache), the
# static binary from a clean build folder, its version probe, the .deb (checked by the root's
# lintian), the notices and the archive of assets.
#
#   release_root.sh <out folder> <dpkg arch...>
#
# From the environment: SOURCE_DATE_EPOCH, TOLLCALLER_COMMIT, TOLLCALLER_CACHE_DIR (the curl
# cache), TOLLCALLER_LEAN_CURL_VERSION (empty: the archive's newest).
set -euo pipefail
shopt -s inherit_errexit
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/common.sh"
. "$here/debian_root.sh"
. "$here/lean_curl.sh"
. "$here/release.sh"

out="$1"
shift
version="$(release_version)"
build_arch="$(dpkg --print-architecture)"
export SOURCE_DATE_EPOCH TOLLCALLER_COMMIT

# The manifest: every package of the root, as Debian's .buildinfo lists them, and the curl
# source taken. One curl version for every architecture of the release.
packages="$(dpkg-query -W -f='${Package} ${Architecture} ${Version}\n' | LC_ALL=C sort)"
TOLLCALLER_LEAN_CURL_TAG="$(printf '%s\n' "$packages" | sha256sum | cut -c1-16)"
export TOLLCALLER_LEAN_CURL_TAG
# curl_source_version: the newest curl source the archive lists and really serves. An index
# may list a version whose files are gone (or not there yet); that is said, and the next one
# taken, so the manifest names what was built.
curl_source_version() {
  local newest v scratch
  newest="$(lean_curl_current_version)"
  [ -n "$newest" ] || { note "the archive serves no curl source"; return 1; }
  scratch="$(mktemp -d)" || return 1
  for v in $(lean_curl_apt_cache showsrc --only-source curl 2>/dev/null |
      awk '/^Package: /{p=$2} /^Version: /{ if (p == "curl") print $2 }' | sort -u | sort -rV); do
    # shellcheck disable=SC2310 # one command: its status is apt-get's
    if (cd "$scratch" && lean_curl_apt source --download-only "curl=$v" >"$scratch/log" 2>&1); then
      rm -rf "$scratch"
      # the notes say which version was passed over (the newest listed), and which was built
      if [ -s "$curl_note" ]; then sed -i "s/^curl NEXT, /curl $v, /" "$curl_note"; fi
      echo "$v"
      return 0
    fi
    note "the archive lists curl $v but does not serve its files; trying the next version"
    if [ ! -s "$curl_note" ]; then
      printf 'curl %s, not %s: the archive lists that one but does not serve its files\n' \
        NEXT "$v" >"$curl_note"
    fi
  done
  rm -rf "$scratch"
  note "the archive serves no curl source"
  return 1
}

# When the newest listed curl was passed over, the notes say so (release_finish reads this).
curl_note="$TOLLCALLER_ROOT/build/release-curl-source.txt"
mkdir -p "$TOLLCALLER_ROOT/build"
rm -f "$curl_note"
if [ -z "${TOLLCALLER_LEAN_CURL_VERSION:-}" ]; then
  TOLLCALLER_LEAN_CURL_VERSION="$(curl_source_version)"
fi
export TOLLCALLER_LEAN_CURL_VERSION
{
  echo "Format: 1 (tollcaller build manifest)"
  echo "Source: tollcaller"
  echo "Version: $version"
  echo "Commit: $TOLLCALLER_COMMIT"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Suite: $(. /etc/os-release && echo "$VERSION_CODENAME")"
  echo "Build-Architecture: $build_arch"
  echo "Foreign-Architectures: $(dpkg --print-foreign-architectures | tr '\n' ' ' | sed 's/ $//')"
  echo "Curl-Source: curl $TOLLCALLER_LEAN_CURL_VERSION"
  echo "Installed-Packages:"
  printf '%s\n' "$packages" | sed 's/^/ /'
} >"$out/$(release_manifest_name)"

# linked_packages <build folder>: the packages whose files the binary's link really took in
# (the linker's own trace of the final link, run again into /dev/null), one per line.
linked_packages() {
  local folder="$1" link
  link="$(cd "$folder" && ninja -t commands src/cli/tollcaller | tail -n 1)"
  link="${link#: && }"
  link="${link% && :}"
  (cd "$folder" && sh -c "$link -Wl,--trace -o /dev/null") 2>/dev/null |
    grep -o '\(^\|(\)/[^():]*\.\(a\|o\)' | sed 's/^(//' | sort -u | while read -r f; do
      case "$f" in "$folder"/* | "$TOLLCALLER_CACHE_DIR"/*) continue ;; esac
      dpkg -S "$(realpath -s "$f")" 2>/dev/null || dpkg -S "$(realpath "$f")" 2>/dev/null ||
        note "no package holds $f, which the binary links"
    done | sed 's/: .*//; s/, .*//' | sort -u
}

# notices <prefix> <package...>: THIRD-PARTY-NOTICES, the copyright files of what the binary
# holds besides its own code.
notices() {
  local prefix="$1" pkg
  shift
  echo "The static tollcaller binary holds these libraries besides its own code (see LICENSE),"
  echo "each under its own licence. What follows are the copyright files of the Debian packages"
  echo "they were built from, as they came with the build root."
  echo
  echo "==== curl $TOLLCALLER_LEAN_CURL_VERSION (libcurl, Debian source package) ===="
  echo
  cat "$prefix/COPYRIGHT"
  for pkg in "$@"; do
    echo
    echo "==== $pkg $(dpkg-query -W -f='${Version}' "$pkg") ===="
    echo
    cat "/usr/share/doc/${pkg%%:*}/copyright"
  done
}

release_build() {
  local arch="$1" machine triplet name prefix build extra=() strip=strip
  machine="$(release_machine "$arch")"
  triplet="$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH)"
  name="tollcaller-$version-$machine-linux"
  if [ "$arch" != "$build_arch" ]; then
    extra=(-DCMAKE_TOOLCHAIN_FILE="$TOLLCALLER_ROOT/cmake/toolchain-$machine-linux-gnu.cmake")
    strip="$triplet-strip"
  fi
  prefix="$(lean_curl_build "$arch")"
  build="$TOLLCALLER_ROOT/build/static-$arch"
  # Always from nothing: a kept folder would not relink when a system library changed.
  rm -rf "$build"
  mkdir -p "$build"
  note "release build for $arch in $build"
  (cd "$TOLLCALLER_ROOT" && cmake --preset static -B "$build" -DTOLLCALLER_WERROR=ON \
    -DTOLLCALLER_LEAN_CURL_PREFIX="$prefix" -DTOLLCALLER_COMMIT="$TOLLCALLER_COMMIT" \
    -DTOLLCALLER_COPYRIGHT_FILE="$build/copyright" ${extra[@]+"${extra[@]}"}) \
    >"$build/release-configure.log" 2>&1 || { cat "$build/release-configure.log" >&2; return 1; }
  # The program, what its package holds besides, and the probe of the library versions in it.
  cmake --build "$build" -j "$TOLLCALLER_JOBS" \
    --target tollcaller tollcaller_compressed_docs tollcaller_version_probe \
    >"$build/release-build.log" 2>&1 || { tail -n 40 "$build/release-build.log" >&2; return 1; }
  "$strip" --strip-all -o "$out/$name" "$build/src/cli/tollcaller"
  touch -d "@$SOURCE_DATE_EPOCH" "$out/$name"
  if ! file "$out/$name" | grep -Eq 'static-pie linked|statically linked'; then
    note "$name is not statically linked: $(file -b "$out/$name")"
    return 1
  fi

  local linked built_using
  mapfile -t linked < <(linked_packages "$build")
  [ "${#linked[@]}" -gt 0 ] || { note "the linker's trace named no package"; return 1; }
  built_using="$( {
    echo "curl (= $TOLLCALLER_LEAN_CURL_VERSION)"
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "${linked[@]}"
  } | LC_ALL=C sort -u | paste -sd, | sed 's/,/, /g')"
  # The C library's build as the manifest lists it: the native libc6-dev, or the cross
  # toolchain's own for another architecture; the notes name it.
  local libc
  libc="$(printf '%s\n' "${linked[@]}" | grep -m 1 '^libc6-dev')" ||
    { note "the linker's trace named no C library package"; return 1; }
  dpkg-query -W -f='${Package} ${Architecture} ${Version}\n' "$libc" >"$build/c-library.txt"
  notices "$prefix" "${linked[@]}" >"$build/THIRD-PARTY-NOTICES"
  # The package's copyright file stays machine-readable: the notices continue the Comment of
  # its header paragraph.
  awk -v notices="$build/THIRD-PARTY-NOTICES" '
    !done && /^$/ {
      print " ."
      while ((getline line < notices) > 0) print (line ~ /^[ \t]*$/ ? " ." : " " line)
      done = 1
    }
    { print }' "$TOLLCALLER_ROOT/packaging/copyright" >"$build/copyright"

  note "packaging $name"
  rm -rf "$build/package"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >"$build/package.log" 2>&1 ||
    { cat "$build/package.log" >&2; return 1; }
  # cpack has no field for Built-Using: the package is opened and built again with it.
  local deb="tollcaller-static_${version}_$arch.deb" tree="$build/package/tree"
  dpkg-deb -R "$build/package/$deb" "$tree"
  # The modes the umask gave cpack's tree are not the package's: none is writable but by root.
  chmod -R go-w "$tree"
  sed -i "/^Description:/i Built-Using: $built_using" "$tree/DEBIAN/control"
  find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$out/$deb" >/dev/null
  note "lintian on $deb"
  lintian --pedantic --info --display-experimental --no-tag-display-limit "$out/$deb" \
    >"$build/lintian.log" 2>&1 || true
  # What --pedantic --info shows may not show at all; experimental tags are only looked at.
  if grep -E '^[EWIP]: ' "$build/lintian.log" >&2; then
    note "lintian shows tags for $deb"
    return 1
  fi
  sed 's/^/    /' "$build/lintian.log" >&2

  # The archive a user unpacks anywhere: the binary and everything that goes with it.
  local dir="tollcaller-$version-$machine-linux" stage="$build/archive"
  # The documents keep the checkout's layout, so every link between them resolves.
  mkdir -p "$stage/$dir/completions" "$stage/$dir/man" "$stage/$dir/docs" "$stage/$dir/bench"
  cp "$out/$name" "$stage/$dir/tollcaller"
  cp "$TOLLCALLER_ROOT/man/tollcaller.1" "$stage/$dir/man/"
  cp "$TOLLCALLER_ROOT"/docs/*.md "$stage/$dir/docs/"
  cp "$TOLLCALLER_ROOT/bench/README.md" "$stage/$dir/bench/"
  cp "$TOLLCALLER_ROOT/README.md" "$TOLLCALLER_ROOT/CHANGELOG.md" "$TOLLCALLER_ROOT/SECURITY.md" \
    "$TOLLCALLER_ROOT/CONTRIBUTING.md" "$TOLLCALLER_ROOT/LICENSE" "$build/THIRD-PARTY-NOTICES" \
    "$stage/$dir/"
  cp "$TOLLCALLER_ROOT/completions/tollcaller.bash" "$TOLLCALLER_ROOT/completions/_tollcaller" \
    "$TOLLCALLER_ROOT/completions/tollcaller.fish" "$stage/$dir/completions/"
  chmod -R u=rwX,go=rX "$stage/$dir"
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -C "$stage" -cf - "$dir" | gzip -9n >"$out/$name.tar.gz"
  cp "$build/THIRD-PARTY-NOTICES" "$out/$name-THIRD-PARTY-NOTICES"
  touch -d "@$SOURCE_DATE_EPOCH" "$out/$name-THIRD-PARTY-NOTICES" "$out/$name.tar.gz" "$out/$deb"
  note "built $name with curl $TOLLCALLER_LEAN_CURL_VERSION"
}

for arch in "$@"; do
  release_build "$arch"
done
