# shellcheck shell=bash
# The lean libcurl of the release build: fetched as Debian's source package through a private
# apt configuration, built once per version and architecture, and kept in the cache folder.
# Sourced after common.sh, not run; scripts/lean-curl is the command.

TOLLCALLER_CACHE_DIR="${TOLLCALLER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollcaller}"
# The private apt configuration: sources file, lists, cache.
LEAN_CURL_APT="$TOLLCALLER_CACHE_DIR/apt"

# What the client uses and nothing else: HTTP and HTTPS over OpenSSL, HTTP/2, gzip, IPv6,
# proxies (HTTPS proxies too), and c-ares, which reads /etc/hosts and /etc/resolv.conf itself,
# so a static binary never needs the C library's NSS modules. No compiled-in trust paths: the
# client finds the trust store itself, on whichever distribution it runs. No openssl.cnf
# either: its path is compiled in, and another distribution's file is not ours to read. No unit
# tests: they compile the whole library a second time.
LEAN_CURL_CONFIGURE=(
  --disable-shared --enable-static --with-pic --disable-dependency-tracking --disable-silent-rules
  --enable-http --enable-proxy --enable-ipv6 --enable-ares --enable-symbol-hiding
  --with-openssl --with-nghttp2 --with-zlib
  --disable-openssl-auto-load-config --without-ca-bundle --without-ca-path --without-ca-fallback
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp
  --disable-gopher --disable-mqtt --disable-websockets
  --disable-ntlm --disable-ntlm-wb --disable-tls-srp --disable-unix-sockets
  --disable-cookies --disable-hsts --disable-alt-svc --disable-netrc --disable-doh --disable-mime
  --disable-manual --disable-libcurl-option --disable-progress-meter --disable-unittests
  --without-gssapi --without-libidn2 --without-libpsl --without-brotli --without-zstd
  --without-librtmp --without-libssh2 --without-libssh --without-libgsasl --without-hyper
  --without-ngtcp2 --without-nghttp3 --without-quiche --without-msh3
  --without-zsh-functions-dir --without-fish-functions-dir)

# lean_curl_triplet <dpkg arch>
lean_curl_triplet() {
  dpkg-architecture -a "$1" -qDEB_HOST_MULTIARCH 2>/dev/null
}

# Writes one deb-src line for each index the machine's own apt fetches for its release (apt's
# own answer, whatever the format of its sources files), Debian's archives checked against
# Debian's keyring. Third-party sources are left out.
lean_curl_write_sources() {
  local out="$1" codename
  # shellcheck disable=SC1091 # the machine's own file
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  if [ -z "$codename" ]; then
    note "cannot tell this machine's release (no VERSION_CODENAME in /etc/os-release)"
    return 1
  fi
  # Security entries first: where two archives list one version, apt fetches from the first,
  # and the security archive is the one sure to hold its own updates.
  # shellcheck disable=SC2016 # apt's format fields, not the shell's
  apt-get indextargets --no-release-info --format '$(SITE) $(RELEASE) $(COMPONENT)' \
    'Created-By: Packages' | sort -u | awk -v codename="$codename" -v keyring="$LEAN_CURL_FALLBACK_KEYRING" '
    $2 == codename || index($2, codename "-") == 1 {
      opt = ($1 ~ /\/debian(-security)?\/*$/) ? "[signed-by=" keyring "] " : ""
      line = "deb-src " opt $1 " " $2 " " $3
      if ($2 ~ /-security$/) print line; else rest = rest line "\n"
    }
    END { printf "%s", rest }' >"$out" || return 1
  if [ ! -s "$out" ]; then
    note "no entry of this machine's apt sources is for $codename"
    return 1
  fi
}

# Runs apt-get on the private configuration in $LEAN_CURL_APT (sources file, lists, cache). In
# the varied rebuild the clock runs a year ahead (FAKETIME), where every Release file looks
# expired: apt then skips only that date check; the signatures are checked as always.
lean_curl_apt() {
  local clock=()
  if [ -n "${FAKETIME:-}" ]; then clock=(-o Acquire::Check-Valid-Until=false); fi
  apt-get -q -o "Dir::Etc::SourceList=$LEAN_CURL_APT/sources.list" -o Dir::Etc::SourceParts=- \
    -o "Dir::State::Lists=$LEAN_CURL_APT/lists" -o "Dir::Cache=$LEAN_CURL_APT/cache" \
    -o "Dir::State::status=$LEAN_CURL_APT/status" -o APT::Sandbox::User=root \
    ${clock[@]+"${clock[@]}"} "$@"
}

lean_curl_apt_cache() {
  apt-cache -o "Dir::Etc::SourceList=$LEAN_CURL_APT/sources.list" -o Dir::Etc::SourceParts=- \
    -o "Dir::State::Lists=$LEAN_CURL_APT/lists" -o "Dir::Cache=$LEAN_CURL_APT/cache" \
    -o "Dir::State::status=$LEAN_CURL_APT/status" "$@"
}

# The oldest curl the client builds on; a release that serves an older one (Debian 11,
# Ubuntu 22.04) takes the source of Debian 12's backports instead, from the Debian archive
# that TOLLCALLER_DEBIAN_ARCHIVE names (its base URL: the folder holding dists/ and pool/; the
# security archive is taken to sit beside it with "-security" appended), checked against
# Debian's archive keyring (package debian-archive-keyring).
LEAN_CURL_MINIMUM=8.14
LEAN_CURL_FALLBACK_SUITES=(bookworm bookworm-updates bookworm-backports)
LEAN_CURL_FALLBACK_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

lean_curl_write_fallback_sources() {
  local out="$1" suite archive="${TOLLCALLER_DEBIAN_ARCHIVE%/}"
  : >"$out"
  for suite in "${LEAN_CURL_FALLBACK_SUITES[@]}"; do
    echo "deb-src [signed-by=$LEAN_CURL_FALLBACK_KEYRING] $archive $suite main" >>"$out"
  done
  echo "deb-src [signed-by=$LEAN_CURL_FALLBACK_KEYRING] $archive-security bookworm-security main" >>"$out"
}

# The newest curl source version the archive serves now, or nothing when it cannot be asked.
lean_curl_current_version() {
  local version
  version="$(lean_curl_version_from lean_curl_write_sources)"
  if [ -n "$version" ] && dpkg --compare-versions "${version%%-*}" lt "$LEAN_CURL_MINIMUM"; then
    note "lean libcurl: this release serves curl $version, older than $LEAN_CURL_MINIMUM;" \
      "taking Debian 12's source instead"
    if [ ! -f "$LEAN_CURL_FALLBACK_KEYRING" ]; then
      note "lean libcurl: install debian-archive-keyring to check Debian's archive"
      return 0
    fi
    if [ -z "${TOLLCALLER_DEBIAN_ARCHIVE:-}" ]; then
      note "lean libcurl: set TOLLCALLER_DEBIAN_ARCHIVE to the base URL of a Debian archive"
      return 0
    fi
    version="$(lean_curl_version_from lean_curl_write_fallback_sources)"
  fi
  printf '%s' "$version"
}

# lean_curl_version_from <function writing the sources file>
lean_curl_version_from() {
  mkdir -p "$LEAN_CURL_APT/lists/partial" "$LEAN_CURL_APT/cache/archives/partial"
  : >"$LEAN_CURL_APT/status"
  "$1" "$LEAN_CURL_APT/sources.list" || return 0
  if ! lean_curl_apt update >"$LEAN_CURL_APT/update.log" 2>&1 ||
     grep -q '^[WE]:' "$LEAN_CURL_APT/update.log"; then
    note "apt could not refresh the curl source lists (see $LEAN_CURL_APT/update.log)"
    grep '^[WE]:' "$LEAN_CURL_APT/update.log" >&2 || true
    return 0
  fi
  lean_curl_apt_cache showsrc --only-source curl 2>/dev/null |
    awk '/^Package: /{p=$2} /^Version: /{ if (p == "curl") print $2 }' |
    while read -r v; do printf '%s\n' "$v"; done |
    sort -u | {
      best=""
      while read -r v; do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
      done
      printf '%s' "$best"
    }
}

# lean_curl_step <what> <log> <command...>: runs one step of the build, its output in the log;
# on a failure, shows the log's end and names the step.
lean_curl_step() {
  local what="$1" log="$2"
  shift 2
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    note "lean libcurl: $what failed (log in $log)"
    return 1
  fi
}

# lean_curl_compile <work> <version> <dpkg arch> <triplet>: fetches, patches, configures and
# builds the source in <work>, installing into <work>/prefix; returns its first failure.
lean_curl_compile() {
  local work="$1" version="$2" arch="$3" triplet="$4" src p
  cd "$work" || return 1
  lean_curl_step "fetching the curl $version source" "$work/source.log" \
    lean_curl_apt source --only-source "curl=$version" || return 1
  src="$(find "$work" -maxdepth 1 -type d -name 'curl-*' | head -n 1)"
  if [ -z "$src" ] || ! cd "$src"; then
    note "lean libcurl: the curl source unpacked no folder"
    return 1
  fi
  # Debian's series ends with the renames for its GnuTLS and NSS flavours; the OpenSSL
  # flavour is built with them taken off again, as Debian's own rules do.
  for p in 99_nss.patch 90_gnutls.patch; do
    if grep -qx "$p" debian/patches/series; then
      lean_curl_step "taking off Debian's $p" "$work/patch.log" \
        patch -R -p1 -i "debian/patches/$p" || return 1
    fi
  done
  # Key logging is a debugging aid that writes session secrets to a file an environment
  # variable names; this client has no use for it.
  lean_curl_step "the key-log patch" "$work/patch.log" \
    patch -p1 --forward --no-backup-if-mismatch -r - \
    -i "$TOLLCALLER_ROOT/scripts/lib/lean-curl-no-keylog.patch" || return 1
  lean_curl_step autoreconf "$work/autoreconf.log" autoreconf -fi || return 1
  local host=() build_triplet env=()
  build_triplet="$(dpkg-architecture -qDEB_BUILD_MULTIARCH)" || return 1
  if [ "$triplet" != "$build_triplet" ]; then
    host=(--host="$triplet")
    env=(CC="$triplet-gcc" PKG_CONFIG_LIBDIR="/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig")
  fi
  env+=(CFLAGS="-O2 -fPIC -fstack-protector-strong -fstack-clash-protection \
-ffile-prefix-map=$PWD=curl" CPPFLAGS="-D_FORTIFY_SOURCE=2")
  lean_curl_step configure "$work/configure.log" env "${env[@]}" \
    ./configure --prefix="$work/prefix" ${host[@]+"${host[@]}"} "${LEAN_CURL_CONFIGURE[@]}" ||
    return 1
  lean_curl_step make "$work/make.log" make -C lib -j "$TOLLCALLER_JOBS" || return 1
  lean_curl_step "make install" "$work/make.log" make -C lib install || return 1
  lean_curl_step "make install" "$work/make.log" make -C include install || return 1
  lean_curl_step "make install" "$work/make.log" make install-pkgconfigDATA || return 1
  rm -f "$work/prefix/lib/libcurl.la"
  grep -A40 'Configured to build curl/libcurl' "$work/configure.log" >"$work/prefix/FEATURES"
  cp debian/copyright "$work/prefix/COPYRIGHT" || return 1
  printf 'curl %s (Debian source package, %s)\n' "$version" "$arch" >"$work/prefix/VERSION.tmp"
}

# lean_curl_build <dpkg arch>: prints the prefix holding include/, lib/libcurl.a, VERSION and
# COPYRIGHT (the source package's debian/copyright). TOLLCALLER_LEAN_CURL_VERSION asks for one
# source version instead of the newest; TOLLCALLER_LEAN_CURL_TAG is added to the cache key (the
# release build names the package set of its build root with it).
lean_curl_build() {
  local arch="$1" triplet version base
  triplet="$(lean_curl_triplet "$arch")"
  if [ -z "$triplet" ]; then
    note "unknown architecture $arch"
    return 1
  fi
  base="$TOLLCALLER_CACHE_DIR/lean-curl"
  mkdir -p "$base"
  version="$(lean_curl_current_version)"
  if [ -n "${TOLLCALLER_LEAN_CURL_VERSION:-}" ]; then
    version="$TOLLCALLER_LEAN_CURL_VERSION"
  fi
  if [ -z "$version" ]; then
    # Offline: the newest build already here for this architecture, if any.
    local cached
    cached="$(find "$base" -mindepth 2 -maxdepth 2 -path "$base/*-$arch/VERSION" -printf '%h\n' |
      sort -V | tail -n 1)"
    if [ -n "$cached" ]; then
      note "lean libcurl: archive not reachable, using the cached $(cat "$cached/VERSION")"
      printf '%s\n' "$cached"
      return 0
    fi
    note "lean libcurl: no curl source version found in the archive and none cached"
    return 1
  fi
  local prefix="$base/$version-$arch${TOLLCALLER_LEAN_CURL_TAG:+-$TOLLCALLER_LEAN_CURL_TAG}"
  if [ -f "$prefix/VERSION" ]; then
    note "lean libcurl: $(cat "$prefix/VERSION") (cached in $prefix)"
    printf '%s\n' "$prefix"
    return 0
  fi

  note "lean libcurl: building Debian's curl $version for $arch in $base"
  local work
  work="$(mktemp -d "$base/build.XXXXXX")" || return 1
  if ! (lean_curl_compile "$work" "$version" "$arch" "$triplet"); then
    note "lean libcurl: the build failed (logs in $work)"
    return 1
  fi
  if ! rm -rf "$prefix" || ! mv "$work/prefix" "$prefix" ||
      ! mv "$prefix/VERSION.tmp" "$prefix/VERSION"; then
    note "lean libcurl: cannot move the build into $prefix"
    return 1
  fi
  rm -rf "$work"
  note "lean libcurl: $(cat "$prefix/VERSION") built into $prefix"
  printf '%s\n' "$prefix"
}
