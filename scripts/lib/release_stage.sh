# The release stage of scripts/test: scripts/release builds the release in a fresh root; the
# same sources, copied to another folder, are rebuilt from its manifest in a second root
# (scripts/release --verify) and must give the same bytes; the end-to-end suite runs through
# ctest against both static binaries (the arm64 one under the emulator); the artifact checks
# run. Sourced after common.sh, debian_root.sh and release.sh, not run.

TOLLCALLER_RELEASE_STAGE_DIR="${TOLLCALLER_RELEASE_STAGE_DIR:-$TOLLCALLER_ROOT/build/release-stage}"

# The interpreter of the artifact checks: the one the main build's tests use (Debian's own, with
# its h2 module, on Debian).
release_stage_python() {
  local found=""
  if [ -f "$TOLLCALLER_BUILD_DIR/CMakeCache.txt" ]; then
    # CMake keeps the interpreter it found as an internal entry.
    found="$(sed -n 's/^_\{0,1\}Python3_EXECUTABLE:[A-Z]*=//p' "$TOLLCALLER_BUILD_DIR/CMakeCache.txt" |
      head -n 1)"
  fi
  echo "${found:-python3}"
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
  mkdir -p "$stage"
  stage="$(cd "$stage" && pwd)"
  rm -rf "$stage/out-a" "$stage/out-b" "$stage/copy" "$stage/e2e-x86_64" "$stage/e2e-aarch64"
  note "release stage: building the release in a fresh build root"
  TOLLCALLER_RELEASE_ROOT="$TOLLCALLER_ROOTS_DIR/release-stage-a" \
    "$TOLLCALLER_ROOT/scripts/release" --out "$stage/out-a"

  if git -C "$TOLLCALLER_ROOT" rev-parse HEAD >/dev/null 2>&1; then
    note "release stage: the same sources in another folder, rebuilt from the manifest in another root"
    mkdir -p "$stage/copy"
    (cd "$TOLLCALLER_ROOT" && git ls-files -z --cached --others --exclude-standard |
      tar --null -T - -cf -) | tar -xf - -C "$stage/copy"
    TOLLCALLER_VERIFY_SOURCE="$stage/copy" \
      TOLLCALLER_VERIFY_ROOT="$TOLLCALLER_ROOTS_DIR/release-stage-b" \
      "$TOLLCALLER_ROOT/scripts/release" --verify "$stage/out-a" --out "$stage/out-b"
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
  (cd "$TOLLCALLER_ROOT/tests/release" && TOLLCALLER_RELEASE_OUT="$stage/out-a" \
    PYTHONDONTWRITEBYTECODE=1 "$(release_stage_python)" -B -m unittest -v test_artifacts) ||
    failed=1
  [ "$failed" -eq 0 ]
}
