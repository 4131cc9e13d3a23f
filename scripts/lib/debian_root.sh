# shellcheck shell=bash
# Debian roots made with mmdebstrap from the archive this machine's apt already uses, checked
# against Debian's archive keyring: the Debian 13 root of the platform matrix and the release's
# build roots. A root is kept between runs under the cache folder and brought to the archive's
# newest packages every time it is used. Only one run uses a root at a time (a lock beside it).
# Sourced after common.sh, not run. Every function returns its first failure, named.
#
#   root_ensure <dir> <suite> [package...]   make the root if it is not there (or was left half
#                                            made) with the packages (name, name:arch, or
#                                            name=version for exact versions); else refresh it
#                                            and install the packages
#   root_run <dir> <command...>              run a command inside, with /proc and /dev mounted
#                                            and the folders of TOLLCALLER_ROOT_BINDS (host
#                                            paths, space separated) bound at the same paths;
#                                            every mount is undone on every way out
#   root_remove <dir>                        undo every mount left inside, check that none
#                                            stays, then delete the root
#
# TOLLCALLER_DEBIAN_ARCHIVE and TOLLCALLER_DEBIAN_SECURITY_ARCHIVE name other archives (base
# URLs: the folders holding dists/ and pool/). TOLLCALLER_ROOT_FOREIGN_ARCHES (space separated)
# are given to the root's dpkg when it is made, so packages may name them (libssl-dev:arm64
# for a cross build); the host's own dpkg is never touched.

TOLLCALLER_CACHE_DIR="${TOLLCALLER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollcaller}"
TOLLCALLER_ROOTS_DIR="${TOLLCALLER_ROOTS_DIR:-$TOLLCALLER_CACHE_DIR/roots}"
TOLLCALLER_DEBIAN_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

# debian_archive main|security: the base URL of Debian's archive, or of its security archive,
# as the machine's own apt names it.
debian_archive() {
  local which="$1" wanted
  if [ "$which" = security ]; then
    wanted="${TOLLCALLER_DEBIAN_SECURITY_ARCHIVE:-}"
  else
    wanted="${TOLLCALLER_DEBIAN_ARCHIVE:-}"
  fi
  if [ -n "$wanted" ]; then
    printf '%s\n' "${wanted%/}"
    return 0
  fi
  # Debian archives only: their folder is named debian or debian-security.
  # shellcheck disable=SC2016 # apt's format fields, not the shell's
  apt-get indextargets --no-release-info --format '$(RELEASE) $(SITE)' 'Created-By: Packages' | awk -v which="$which" '
    {
      uri = $2; sub(/\/+$/, "", uri)
      security = ($1 ~ /-security$/)
      if ((which == "security") != security) next
      if (uri !~ (security ? "/debian-security$" : "/debian$")) next
      if (!found) print uri
      found = 1
    }'
}

# root_sources <suite>: the root's apt sources (deb822), the release, its updates and its
# security updates.
root_sources() {
  local suite="$1" main security
  main="$(debian_archive main)" || return 1
  security="$(debian_archive security)" || return 1
  if [ -z "$main" ]; then
    note "no Debian archive among this machine's apt sources; set TOLLCALLER_DEBIAN_ARCHIVE"
    return 1
  fi
  if root_is_unstable "$suite"; then
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
      "$main" "$suite" "$TOLLCALLER_DEBIAN_KEYRING"
    return 0
  fi
  printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n' \
    "$main" "$suite" "$suite" "$TOLLCALLER_DEBIAN_KEYRING"
  if [ -n "$security" ]; then
    printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: %s\n' \
      "$security" "$suite" "$TOLLCALLER_DEBIAN_KEYRING"
  fi
}

# root_is_unstable <suite>: Debian unstable, which has no updates or security suites, and whose
# Release file a dated mirror serves long past its Valid-Until.
root_is_unstable() { [ "$1" = sid ] || [ "$1" = unstable ]; }

# root_apt_options <suite>: apt options the root keeps for the suite, one per line.
root_apt_options() {
  if root_is_unstable "$1"; then echo 'Acquire::Check-Valid-Until "false"'; fi
}

# root_lock <dir>: holds the root's lock (the file <dir>.lock) until this process ends; a
# second run asking for the same root fails at once rather than pull mounts from under the
# first. Taking it again in the same process is a no-op.
declare -A TOLLCALLER_ROOT_LOCKS=()
root_lock() {
  local dir="$1" fd
  [ -z "${TOLLCALLER_ROOT_LOCKS[$dir]:-}" ] || return 0
  if ! mkdir -p "$(dirname "$dir")" || ! exec {fd}>>"$dir.lock"; then
    note "cannot open the lock $dir.lock"
    return 1
  fi
  if ! flock -n "$fd"; then
    note "the root $dir is in use by another run (lock $dir.lock)"
    return 1
  fi
  TOLLCALLER_ROOT_LOCKS[$dir]="$fd"
}

# root_mounts <dir>: every mount point at or below the root, innermost first.
root_mounts() {
  findmnt -rn -o TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1' | sort -r
}

# root_unmount_all <dir>: undoes every mount below the root (a run that was killed leaves its
# mounts behind) and fails, naming them, if any stays.
root_unmount_all() {
  local dir="$1" target left
  while read -r target; do
    umount -l "$target" 2>/dev/null || true
  done < <(root_mounts "$dir")
  left="$(root_mounts "$dir")"
  if [ -n "$left" ]; then
    note "still mounted under $dir after unmounting: $(printf '%s' "$left" | paste -sd' ')"
    return 1
  fi
}

root_remove() {
  local dir="$1"
  if [ -z "$dir" ] || [ "$dir" = / ]; then
    note "root_remove: no root named"
    return 1
  fi
  root_lock "$dir" || return 1
  if ! root_unmount_all "$dir"; then
    note "nothing of $dir deleted: a mount inside would be deleted through"
    return 1
  fi
  rm -rf --one-file-system "$dir" || { note "cannot delete $dir"; return 1; }
}

# root_mount <target> <mount arguments...>
root_mount() {
  local target="$1"
  shift
  if ! mount "$@" "$target"; then
    note "root_run: mounting $target failed"
    return 1
  fi
}

root_run() {
  local dir="$1"
  shift
  root_lock "$dir" || return 1
  (
    mounted=()
    # shellcheck disable=SC2317 # run by the EXIT trap
    undo() {
      local i
      for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[i]}" 2>/dev/null || note "root_run: cannot unmount ${mounted[i]}"
      done
    }
    trap undo EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    root_mount "$dir/proc" -t proc proc || exit 1
    mounted+=("$dir/proc")
    root_mount "$dir/dev" --rbind /dev || exit 1
    mounted+=("$dir/dev")
    mount --make-rslave "$dir/dev" || { note "root_run: $dir/dev cannot be made a slave"; exit 1; }
    local bind
    for bind in ${TOLLCALLER_ROOT_BINDS:-}; do
      mkdir -p "$dir$bind" || { note "root_run: cannot make $dir$bind"; exit 1; }
      root_mount "$dir$bind" --bind "$bind" || exit 1
      mounted+=("$dir$bind")
    done
    # apt inside needs to find the archive the host finds; the client's tests need localhost.
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
    cp /etc/hosts "$dir/etc/hosts" || { note "root_run: cannot copy /etc/hosts"; exit 1; }
    # shellcheck disable=SC2086 # TOLLCALLER_ROOT_ENV is a list of NAME=value words
    chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
      ${TOLLCALLER_ROOT_ENV:-} "$@"
  )
}

# root_make <dir> <suite> [package...]: a new root, in one call of mmdebstrap.
root_make() {
  local dir="$1" suite="$2" sources opt arches include=() aptopts=()
  shift 2
  sources="$(root_sources "$suite")" || return 1
  arches="$(dpkg --print-architecture)"
  for opt in ${TOLLCALLER_ROOT_FOREIGN_ARCHES:-}; do arches+=",$opt"; done
  if [ "$#" -gt 0 ]; then include=(--include="$*"); fi
  while read -r opt; do
    [ -z "$opt" ] || aptopts+=(--aptopt="$opt")
  done < <(root_apt_options "$suite")
  note "making a Debian $suite root in $dir (mmdebstrap, $arches)"
  root_remove "$dir" || return 1
  local log="$dir.mmdebstrap.log"
  # A root is a cache, made again when it breaks: dpkg need not sync every file it writes, and
  # apt needs no translated package descriptions.
  if ! printf '%s\n' "$sources" | mmdebstrap --mode=root --variant=minbase \
      --architectures="$arches" ${include[@]+"${include[@]}"} ${aptopts[@]+"${aptopts[@]}"} \
      --dpkgopt=force-unsafe-io --aptopt='Acquire::Languages "none"' \
      "$suite" "$dir" - >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    note "mmdebstrap failed to make the $suite root (log in $log)"
    return 1
  fi
  printf '%s\n' "$suite" >"$dir/.tollcaller-root" || return 1
}

root_ensure() {
  local dir="$1" suite="$2"
  shift 2
  ensure_packages mmdebstrap debian-archive-keyring || return 1
  root_lock "$dir" || return 1
  root_unmount_all "$dir" || return 1
  if [ ! -f "$dir/.tollcaller-root" ] || [ "$(cat "$dir/.tollcaller-root")" != "$suite" ]; then
    root_make "$dir" "$suite" "$@"
    return
  fi
  note "refreshing the $suite root in $dir"
  # dpkg --configure -a first: a run stopped in the middle of an upgrade leaves dpkg half done.
  if ! root_run "$dir" sh -c 'dpkg --configure -a && apt-get update -q && apt-get full-upgrade -y -q' \
      >"$dir.refresh.log" 2>&1; then
    tail -n 30 "$dir.refresh.log" >&2
    note "refreshing the $suite root failed (log in $dir.refresh.log)"
    return 1
  fi
  if [ "$#" -gt 0 ] &&
      ! root_run "$dir" apt-get install -y -q --no-install-recommends "$@" >"$dir.install.log" 2>&1; then
    tail -n 30 "$dir.install.log" >&2
    note "installing packages in the $suite root failed (log in $dir.install.log)"
    return 1
  fi
}
