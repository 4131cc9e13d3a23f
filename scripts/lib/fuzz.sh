# shellcheck shell=bash
# The fuzz stage of scripts/test: every libFuzzer target built with clang and run briefly from
# a copy of its seed corpus (the unit tests' cases). A broken property or a sanitizer report
# fails the stage and leaves the input that caused it in the target's scratch folder.
# Sourced after common.sh, not run.

# The "fuzz" preset's folder.
TOLLCALLER_FUZZ_BUILD_DIR="$TOLLCALLER_ROOT/build/fuzz"
# Seconds per target.
TOLLCALLER_FUZZ_SECONDS="${TOLLCALLER_FUZZ_SECONDS:-20}"

build_fuzz_targets() {
  run_preset fuzz -DTOLLCALLER_WERROR=ON -DTOLLCALLER_TESTS=OFF -- --target tollcaller_fuzzers
}

# run_fuzz_target <name> <binary> <seed folder> <dictionary or empty>
run_fuzz_target() {
  local name="$1" binary="$2" seeds="$3" dict="$4" scratch
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")"
  mkdir "$scratch/corpus"
  cp -R "$seeds"/. "$scratch/corpus/"
  local args=(-max_total_time="$TOLLCALLER_FUZZ_SECONDS" -timeout=10 -print_final_stats=1
    -artifact_prefix="$scratch/")
  if [ -n "$dict" ]; then args+=(-dict="$dict"); fi
  note "fuzzing $name for ${TOLLCALLER_FUZZ_SECONDS}s"
  if ! "$binary" "${args[@]}" "$scratch/corpus" >"$scratch/log" 2>&1; then
    tail -n 40 "$scratch/log" >&2
    note "$name failed; its log and the input that failed are in $scratch"
    return 1
  fi
  grep -E '^stat::number_of_executed_units' "$scratch/log" | sed "s/^stat::/  $name: /" >&2
  rm -rf "$scratch"
}

run_fuzz_smoke() {
  build_fuzz_targets
  local manifest="$TOLLCALLER_FUZZ_BUILD_DIR/fuzz/fuzz_targets.tsv" failed=0
  local name binary seeds dict
  while IFS=$'\t' read -r name binary seeds dict; do
    run_fuzz_target "$name" "$binary" "$seeds" "$dict" || failed=1
  done <"$manifest"
  return "$failed"
}
