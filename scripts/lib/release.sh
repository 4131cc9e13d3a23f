# shellcheck shell=bash
# The release build, for scripts/release and the release stage of scripts/test. Everything that
# reaches an artifact is built inside a Debian root made fresh for the release (debian_root.sh):
# Debian's current stable release at the archive's newest packages, holding only what the build
# needs, both architectures' libraries included (arm64 through the root's own multiarch). The
# host only makes the root, runs the version probes and writes the notes and checksums.
# Sourced after common.sh and debian_root.sh, not run.

TOLLCALLER_RELEASE_SUITE=trixie
TOLLCALLER_RELEASE_ROOT="${TOLLCALLER_RELEASE_ROOT:-$TOLLCALLER_ROOTS_DIR/release-$TOLLCALLER_RELEASE_SUITE}"
# The lean libcurl builds, kept between releases (by curl version, architecture and the build
# root's package set).
TOLLCALLER_RELEASE_CURL_CACHE="${TOLLCALLER_RELEASE_CURL_CACHE:-$TOLLCALLER_CACHE_DIR/release-curl}"

# What the build root holds besides Debian's minimal base: the toolchains, the static libraries
# of both architectures, the tools of the lean libcurl's build and of the packaging, and the
# lintian that judges the package.
TOLLCALLER_RELEASE_ROOT_PACKAGES=(build-essential cmake ninja-build pkg-config file dpkg-dev
  autoconf automake libtool debian-archive-keyring lintian
  libssl-dev zlib1g-dev libzstd-dev libnghttp2-dev libc-ares-dev
  crossbuild-essential-arm64 libssl-dev:arm64 zlib1g-dev:arm64 libzstd-dev:arm64
  libnghttp2-dev:arm64 libc-ares-dev:arm64)
TOLLCALLER_RELEASE_FOREIGN_ARCHES=arm64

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

release_commit() {
  if [ -n "${TOLLCALLER_COMMIT:-}" ]; then
    echo "$TOLLCALLER_COMMIT"
  else
    git -C "$TOLLCALLER_ROOT" rev-parse HEAD 2>/dev/null || echo unknown
  fi
}

release_manifest_name() { echo "tollcaller-$(release_version)-buildinfo.txt"; }

# release_manifest_field <manifest> <field>
release_manifest_field() {
  sed -n "s/^$2: //p" "$1" | head -n 1
}

# release_manifest_packages <manifest>: "name arch version" for every package listed.
release_manifest_packages() {
  awk '/^Installed-Packages:/ { on = 1; next } on && /^ / { print $1, $2, $3 }' "$1" | LC_ALL=C sort
}

# release_make_root <root> [<manifest>]: a root made fresh, with the release's packages at the
# archive's newest versions, or with exactly the packages and versions a manifest lists.
release_make_root() {
  local root="$1" manifest="${2:-}"
  root_remove "$root" || return 1
  export TOLLCALLER_ROOT_FOREIGN_ARCHES="$TOLLCALLER_RELEASE_FOREIGN_ARCHES"
  if [ -z "$manifest" ]; then
    root_ensure "$root" "$TOLLCALLER_RELEASE_SUITE" "${TOLLCALLER_RELEASE_ROOT_PACKAGES[@]}"
    return
  fi
  local wanted native have
  native="$(release_manifest_field "$manifest" Build-Architecture)"
  # apt's names: the foreign architecture's packages qualified, the others not.
  mapfile -t wanted < <(release_manifest_packages "$manifest" | awk -v native="$native" '
    { print ($2 == native || $2 == "all") ? $1 "=" $3 : $1 ":" $2 "=" $3 }')
  note "making the root with the ${#wanted[@]} packages of $(basename "$manifest") at their listed versions"
  if ! root_ensure "$root" "$(release_manifest_field "$manifest" Suite)" "${wanted[@]}"; then
    note "the archive may no longer serve every version the manifest lists"
    return 1
  fi
  # shellcheck disable=SC2016 # dpkg-query's format fields
  have="$(root_run "$root" dpkg-query -W -f='${Package} ${Architecture} ${Version}\n' |
    LC_ALL=C sort)" || return 1
  if ! diff <(release_manifest_packages "$manifest") <(printf '%s\n' "$have") \
      >"$root.pinned.diff"; then
    cat "$root.pinned.diff" >&2
    note "the root's packages differ from the manifest's (< manifest, > root)"
    return 1
  fi
}

# What the varied rebuild (TOLLCALLER_RELEASE_VARY=1) changes besides the path and the root, as
# Debian's reprotest does: the clock (a year and a month ahead, through libfaketime), the time
# zone, the locale, the umask, the host and domain name (a UTS namespace of its own), the
# kernel version uname tells, the user (not root) and the number of jobs. The directory order
# is the caller's: the release stage hands in sources seen through disorderfs.
TOLLCALLER_RELEASE_VARY_USER=tcbuild
TOLLCALLER_RELEASE_VARY_UID=1234
TOLLCALLER_RELEASE_VARY_FAKETIME=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1

# release_vary_prepare <root> <folder...>: the build user in the root, owning the folders the
# build writes, and libfaketime copied in. Prints the command words that run the build varied,
# each ended by a NUL.
release_vary_prepare() {
  local root="$1" user="$TOLLCALLER_RELEASE_VARY_USER" id="$TOLLCALLER_RELEASE_VARY_UID"
  shift
  ensure_packages faketime >&2 || return 1
  if ! printf '%s:x:%s:%s::/home/%s:/bin/sh\n' "$user" "$id" "$id" "$user" >>"$root/etc/passwd" ||
      ! printf '%s:x:%s:\n' "$user" "$id" >>"$root/etc/group" ||
      ! mkdir -p "$root/home/$user" "$root/usr/local/lib/faketime" ||
      ! cp "$TOLLCALLER_RELEASE_VARY_FAKETIME" "$root/usr/local/lib/faketime/" ||
      ! chown -R "$id:$id" "$root/home/$user" "$@"; then
    note "cannot prepare the build user $user in $root"
    return 1
  fi
  # The folders are bound at their own paths, below folders of the root (its /root among them)
  # the user must be let through.
  local folder up
  for folder in "$@"; do
    up="$root$folder"
    mkdir -p "$up" || return 1
    while [ "$up" != "$root" ] && [ "$up" != / ]; do
      up="$(dirname "$up")"
      chmod o+x "$up" || return 1
    done
  done
  # shellcheck disable=SC2016 # expanded by the shell inside the root
  printf '%s\0' unshare -u sh -c 'echo tollcaller-rebuild >/proc/sys/kernel/hostname &&
echo rebuild.invalid >/proc/sys/kernel/domainname && umask 0002 &&
exec setarch "$(uname -m)" --uname-2.6 setpriv --reuid="$0" --regid="$0" --clear-groups "$@"' \
    "$id" env TZ=AEST-14 LANG=fr_CH.UTF-8 LANGUAGE=fr_CH:fr LC_ALL=C HOME="/home/$user" \
    USER="$user" LOGNAME="$user" LD_PRELOAD=/usr/local/lib/faketime/libfaketime.so.1 \
    FAKETIME=+398d FAKETIME_DONT_FAKE_MONOTONIC=1
}

# release_build_in_root <root> <out> <arch...>: the artifacts of each architecture, built inside
# the root from the checkout at TOLLCALLER_ROOT (bound at the same path), and the manifest.
release_build_in_root() {
  local root="$1" out="$2" jobs="$TOLLCALLER_JOBS" vary=()
  shift 2
  mkdir -p "$TOLLCALLER_RELEASE_CURL_CACHE" || return 1
  if [ "${TOLLCALLER_RELEASE_VARY:-0}" = 1 ]; then
    mapfile -d '' -t vary < <(release_vary_prepare "$root" "$TOLLCALLER_ROOT" "$out" \
      "$TOLLCALLER_RELEASE_CURL_CACHE")
    [ "${#vary[@]}" -gt 0 ] || return 1
    jobs=$((jobs + 1))
    note "the build varied: user $TOLLCALLER_RELEASE_VARY_USER, $jobs jobs, host tollcaller-rebuild," \
      "TZ AEST-14, LC_ALL=C, umask 0002, clock +398 days, uname 2.6"
  fi
  local binds="$TOLLCALLER_ROOT $out $TOLLCALLER_RELEASE_CURL_CACHE"
  TOLLCALLER_ROOT_BINDS="$binds" TOLLCALLER_ROOT_ENV="SOURCE_DATE_EPOCH=$(release_epoch) \
TOLLCALLER_COMMIT=$(release_commit) TOLLCALLER_JOBS=$jobs \
TOLLCALLER_CACHE_DIR=$TOLLCALLER_RELEASE_CURL_CACHE \
TOLLCALLER_LEAN_CURL_VERSION=${TOLLCALLER_LEAN_CURL_VERSION:-}" \
    root_run "$root" ${vary[@]+"${vary[@]}"} bash "$TOLLCALLER_ROOT/scripts/lib/release_root.sh" "$out" "$@"
}

# release_finish <out> <arch...>: runs each architecture's version probe (the arm64 one under
# the emulator, called by name since binfmt may be missing), writes the notes and SHA256SUMS.
release_finish() {
  local out="$1"
  shift
  local version notes arch
  version="$(release_version)"
  notes="$out/tollcaller-$version-NOTES.txt"
  {
    echo "tollcaller $version"
    echo "commit: $(release_commit)"
    echo "SOURCE_DATE_EPOCH: $(release_epoch)"
    echo "built in: Debian $(release_manifest_field "$out/$(release_manifest_name)" Suite)" \
      "root, every package listed in $(release_manifest_name)"
    # The newest curl listed was passed over (its files were not served): said by the build,
    # or, for a rebuild, by the notes of the release being rebuilt.
    local curl_note="${TOLLCALLER_CURL_SOURCE_NOTE:-}"
    if [ -s "$TOLLCALLER_ROOT/build/release-curl-source.txt" ]; then
      curl_note="$(cat "$TOLLCALLER_ROOT/build/release-curl-source.txt")"
    fi
    if [ -n "$curl_note" ]; then echo "curl source: $curl_note"; fi
  } >"$notes"
  for arch in "$@"; do
    local machine name probe run=()
    machine="$(release_machine "$arch")"
    name="tollcaller-$version-$machine-linux"
    probe="$TOLLCALLER_ROOT/build/static-$arch/version-probe"
    if [ "$arch" != amd64 ]; then
      run=("$(command -v "qemu-$machine-static" || command -v "qemu-$machine")")
    fi
    {
      echo
      echo "$name"
      echo "  compiled in, as the libraries tell it:"
      # the C library's version as it tells it, and its build as the manifest lists it
      ${run[@]+"${run[@]}"} "$probe" |
        sed "s/^glibc .*/& ($(cat "$TOLLCALLER_ROOT/build/static-$arch/c-library.txt"))/; s/^/    /"
      echo "  Built-Using: $(dpkg-deb --field "$out/tollcaller-static_${version}_$arch.deb" Built-Using)"
    } >>"$notes"
  done
  # shellcheck disable=SC2094 # find leaves SHA256SUMS out
  (cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs sha256sum >SHA256SUMS)
}

# release_compare <release> <rebuild>: true when both hold the same files with the same bytes;
# otherwise says which differ and writes diffoscope's report beside the rebuild.
release_compare() {
  local a="$1" b="$2" f bad=0 report="$2.diffoscope.txt"
  for f in $(cd "$a" && LC_ALL=C ls); do
    if ! cmp -s "$a/$f" "$b/$f"; then
      note "$f differs between $a and $b"
      bad=1
    fi
  done
  if [ "$(cd "$a" && LC_ALL=C ls)" != "$(cd "$b" && LC_ALL=C ls)" ]; then
    note "$a and $b hold different files"
    bad=1
  fi
  [ "$bad" -eq 1 ] || return 0
  note "the rebuild in $b differs from $a"
  if ensure_packages diffoscope-minimal && diffoscope --text "$report" "$a" "$b" >/dev/null 2>&1 ||
      [ -s "$report" ]; then
    note "what differs, by diffoscope: $report"
  else
    note "diffoscope could not write its report $report"
  fi
  return 1
}
