# Debian roots made with debootstrap from the archive this machine's apt already uses, checked
# against Debian's archive keyring: the Debian 13 root of the platform matrix and the release's
# build roots. A root is kept between runs under the cache folder and brought to the archive's
# newest packages every time it is used. Sourced after common.sh, not run.
#
#   root_ensure <dir> <suite> [package...]   make the root if it is not there (or was left half
#                                            made), refresh it, install the packages
#   root_run <dir> <command...>              run a command inside, with /proc and /dev mounted
#                                            and the folders of TOLLCALLER_ROOT_BINDS (host
#                                            paths, space separated) bound at the same paths;
#                                            every mount is undone on every way out
#   root_remove <dir>                        undo any mount left inside, then delete the root
#
# TOLLCALLER_DEBIAN_ARCHIVE and TOLLCALLER_DEBIAN_SECURITY_ARCHIVE name other archives (base
# URLs: the folders holding dists/ and pool/). TOLLCALLER_ROOT_FOREIGN_ARCHES (space separated)
# are added to the root's dpkg before it is refreshed, so packages may name them (libssl-dev:arm64
# for a cross build); the host's own dpkg is never touched.

TOLLCALLER_CACHE_DIR="${TOLLCALLER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollcaller}"
TOLLCALLER_ROOTS_DIR="${TOLLCALLER_ROOTS_DIR:-$TOLLCALLER_CACHE_DIR/roots}"
TOLLCALLER_DEBIAN_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

# debian_archive main|security: the base URL of Debian's archive, or of its security archive,
# as the machine's own apt sources name it (deb822 .sources and one-line .list files alike).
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
  local f
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk '
        function flush(   n, m, i, j, U, S) {
          if (types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no") {
            n = split(uris, U, /[ \t]+/); m = split(suites, S, /[ \t]+/)
            for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) if (U[i] != "") print S[j], U[i]
          }
          types = uris = suites = enabled = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ || /^[ \t]/ { next }
        {
          key = tolower($1); sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
          if (key == "types") types = val; else if (key == "uris") uris = val
          else if (key == "suites") suites = val; else if (key == "enabled") enabled = val
        }
        END { flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" {
        line = $0; sub(/^deb[ \t]+/, "", line)
        if (line ~ /^\[/) line = substr(line, index(line, "]") + 1)
        n = split(line, W, /[ \t]+/); k = 1; while (W[k] == "") k++
        print W[k + 1], W[k] }' "$f"
    done
  } | awk -v which="$which" '
    # Debian archives only: their folder is named debian or debian-security.
    {
      uri = $2; sub(/\/+$/, "", uri)
      security = ($1 ~ /-security$/)
      if ((which == "security") != security) next
      if (uri !~ (security ? "/debian-security$" : "/debian$")) next
      print uri; exit
    }'
}

# root_unmount_all <dir>: undoes every mount below the root, innermost first (a run that was
# killed leaves its mounts behind).
root_unmount_all() {
  local dir="$1" target
  command -v findmnt >/dev/null 2>&1 || return 0
  findmnt -rn -o TARGET | awk -v d="$dir/" 'index($0, d) == 1' | sort -r |
    while read -r target; do umount -l "$target" 2>/dev/null || true; done
}

root_remove() {
  local dir="$1"
  [ -n "$dir" ] && [ "$dir" != / ] || return 1
  root_unmount_all "$dir"
  rm -rf --one-file-system "$dir"
}

root_run() {
  local dir="$1"
  shift
  (
    set -eu
    mounted=()
    undo() {
      local i
      for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[i]}" 2>/dev/null || true
      done
    }
    trap undo EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    mount -t proc proc "$dir/proc"
    mounted+=("$dir/proc")
    mount --rbind /dev "$dir/dev"
    mount --make-rslave "$dir/dev"
    mounted+=("$dir/dev")
    local bind
    for bind in ${TOLLCALLER_ROOT_BINDS:-}; do
      mkdir -p "$dir$bind"
      mount --bind "$bind" "$dir$bind"
      mounted+=("$dir$bind")
    done
    # apt inside needs to find the archive the host finds; the client's tests need localhost.
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
    cp /etc/hosts "$dir/etc/hosts"
    chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
      ${TOLLCALLER_ROOT_ENV:-} "$@"
  )
}

# root_is_unstable <suite>: Debian unstable, which has no updates or security suites, and whose
# Release file a dated mirror serves long past its Valid-Until.
root_is_unstable() { [ "$1" = sid ] || [ "$1" = unstable ]; }

# root_write_sources <dir> <suite>: the root's apt sources, the release, its updates and its
# security updates, from the same archives debootstrap used.
root_write_sources() {
  local dir="$1" suite="$2" main security suites="$2 $2-updates"
  main="$(debian_archive main)"
  security="$(debian_archive security)"
  if root_is_unstable "$suite"; then
    suites="$suite"
    security=
    echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/99tollcaller-unstable"
  fi
  {
    echo "Types: deb"
    echo "URIs: $main"
    echo "Suites: $suites"
    echo "Components: main"
    echo "Signed-By: $TOLLCALLER_DEBIAN_KEYRING"
    if [ -n "$security" ]; then
      echo
      echo "Types: deb"
      echo "URIs: $security"
      echo "Suites: $suite-security"
      echo "Components: main"
      echo "Signed-By: $TOLLCALLER_DEBIAN_KEYRING"
    fi
  } >"$dir/etc/apt/sources.list.d/debian.sources"
  rm -f "$dir/etc/apt/sources.list"
}

root_ensure() {
  local dir="$1" suite="$2"
  shift 2
  ensure_packages debootstrap debian-archive-keyring
  root_unmount_all "$dir"
  if [ ! -f "$dir/.tollcaller-root" ] || [ "$(cat "$dir/.tollcaller-root")" != "$suite" ]; then
    local main
    main="$(debian_archive main)"
    if [ -z "$main" ]; then
      note "no Debian archive among this machine's apt sources; set TOLLCALLER_DEBIAN_ARCHIVE"
      return 1
    fi
    note "making a Debian $suite root in $dir (debootstrap from $main)"
    root_remove "$dir"
    mkdir -p "$(dirname "$dir")"
    local log="$dir.debootstrap.log"
    if ! debootstrap --variant=minbase --keyring="$TOLLCALLER_DEBIAN_KEYRING" "$suite" "$dir" \
      "$main" >"$log" 2>&1; then
      tail -n 30 "$log" >&2
      note "debootstrap failed (log in $log)"
      return 1
    fi
    root_write_sources "$dir" "$suite"
    printf '%s\n' "$suite" >"$dir/.tollcaller-root"
  fi
  local arch
  for arch in ${TOLLCALLER_ROOT_FOREIGN_ARCHES:-}; do
    root_run "$dir" dpkg --add-architecture "$arch"
  done
  note "refreshing the $suite root in $dir"
  # dpkg --configure -a first: a run stopped in the middle of an upgrade leaves dpkg half done.
  root_run "$dir" sh -c 'dpkg --configure -a && apt-get update -q && apt-get full-upgrade -y -q' >"$dir.refresh.log" 2>&1 ||
    { tail -n 30 "$dir.refresh.log" >&2; return 1; }
  if [ "$#" -gt 0 ]; then
    root_run "$dir" apt-get install -y -q --no-install-recommends "$@" >"$dir.install.log" 2>&1 ||
      { tail -n 30 "$dir.install.log" >&2; return 1; }
  fi
}
