# shellcheck shell=bash
# The release stage of scripts/test: scripts/release builds the release in a fresh root; the
# same sources, copied to another folder, are rebuilt from its manifest in a second root
# (scripts/release --verify) and must give the same bytes; the end-to-end suite runs through
# ctest against both static binaries (the arm64 one under the emulator); the artifact checks
# run. Sourced after common.sh, debian_root.sh and release.sh, not run.

TOLLCALLER_RELEASE_STAGE_DIR="${TOLLCALLER_RELEASE_STAGE_DIR:-$TOLLCALLER_ROOT/build/release-stage}"

# The interpreter of the artifact checks: Debian's own, with the h2 module ensure_packages
# installed (python3-h2), never whatever else a PATH finds first.
release_stage_python() {
  local python=/usr/bin/python3
  ensure_packages python3 python3-h2 >&2 || return 1
  if ! "$python" -c 'import h2' 2>/dev/null; then
    note "release stage: $python has no h2 module"
    return 1
  fi
  echo "$python"
}

# release_stage_suite <binary> <folder>: the end-to-end suite against the binary, through ctest
# (tests/e2e configured on its own in the folder), as many modules at once as there are jobs.
release_stage_suite() {
  local bin="$1" dir="$2"
  rm -rf "$dir"
  cmake -S "$TOLLCALLER_ROOT/tests/e2e" -B "$dir" -DTOLLCALLER_E2E_BINARY="$bin" \
    >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; return 1; }
  ctest --test-dir "$dir" -j "$TOLLCALLER_JOBS" --output-on-failure --no-tests=error
}

# A wrapper that runs the arm64 binary under the emulator, called by name (binfmt may be
# missing), for tests that run TOLLCALLER_BIN as a program.
release_stage_emulated() {
  local bin="$1" wrapper="$2" qemu
  qemu="$(command -v qemu-aarch64-static || command -v qemu-aarch64 || true)"
  [ -n "$qemu" ] || return 1
  printf '#!/bin/sh\nexec %s %s "$@"\n' "$qemu" "$bin" >"$wrapper"
  chmod +x "$wrapper"
}

run_release_stage() {
  local stage="$TOLLCALLER_RELEASE_STAGE_DIR" version
  version="$(release_version)"
  mkdir -p "$stage" || return 1
  stage="$(cd "$stage" && pwd)" || return 1
  # A run that was stopped may have left the sources' disorderfs view mounted.
  root_unmount_all "$stage/copy" || return 1
  rm -rf "$stage/out-a" "$stage/out-b" "$stage/out-b.diffoscope.txt" "$stage/copy" \
    "$stage/copy-src" "$stage/e2e-x86_64" "$stage/e2e-aarch64" || return 1
  note "release stage: building the release in a fresh build root"
  TOLLCALLER_RELEASE_ROOT="$TOLLCALLER_ROOTS_DIR/release-stage-a" \
    "$TOLLCALLER_ROOT/scripts/release" --out "$stage/out-a" || return 1

  if git -C "$TOLLCALLER_ROOT" rev-parse HEAD >/dev/null 2>&1; then
    note "release stage: the same sources in another folder, listed in a shuffled order, rebuilt"
    note "  from the manifest in another root, varied (docs/releases.md)"
    ensure_packages disorderfs fuse3 || return 1
    mkdir -p "$stage/copy-src" "$stage/copy" || return 1
    (cd "$TOLLCALLER_ROOT" && git ls-files -z --cached --others --exclude-standard |
      tar --null -T - -cf -) | tar -xf - -C "$stage/copy-src" || return 1
    disorderfs --multi-user=yes --shuffle-dirents=yes "$stage/copy-src" "$stage/copy" >/dev/null ||
      { note "release stage: disorderfs cannot show $stage/copy-src"; return 1; }
    local verified=0
    # TOLLCALLER_RELEASE_VARY=0 rebuilds in the other folder and root only.
    TOLLCALLER_VERIFY_SOURCE="$stage/copy" TOLLCALLER_RELEASE_VARY="${TOLLCALLER_RELEASE_VARY:-1}" \
      TOLLCALLER_VERIFY_ROOT="$TOLLCALLER_ROOTS_DIR/release-stage-b" \
      "$TOLLCALLER_ROOT/scripts/release" --verify "$stage/out-a" --out "$stage/out-b" || verified=$?
    root_unmount_all "$stage/copy" || return 1
    if [ "$verified" -ne 0 ]; then
      note "release stage: the varied rebuild failed or differs"
      return 1
    fi
  else
    note "release stage: not a git checkout, the second build is left out"
  fi

  local failed=0
  note "release stage: the end-to-end suite against the static binary"
  release_stage_suite "$stage/out-a/tollcaller-$version-x86_64-linux" "$stage/e2e-x86_64" || failed=1
  if release_stage_emulated "$stage/out-a/tollcaller-$version-aarch64-linux" \
      "$stage/tollcaller-aarch64"; then
    note "release stage: the end-to-end suite against the arm64 binary under the emulator"
    TOLLCALLER_EMULATED=1 release_stage_suite "$stage/tollcaller-aarch64" "$stage/e2e-aarch64" ||
      failed=1
  else
    note "release stage: no qemu-user here, the arm64 suite is left out"
  fi
  note "release stage: the artifacts"
  local python
  python="$(release_stage_python)" || return 1
  (cd "$TOLLCALLER_ROOT/tests/release" && TOLLCALLER_RELEASE_OUT="$stage/out-a" \
    PYTHONDONTWRITEBYTECODE=1 "$python" -B -m unittest -v test_artifacts) ||
    failed=1
  [ "$failed" -eq 0 ]
}
