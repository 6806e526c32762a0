# Sourced by .ci/run: runs CI's stages, keeps their wall times, prints them as a table when the run
# ends (also when a stage fails), and holds each stage to its budget in .ci/budgets, so that a
# change that makes a stage slow fails in the submission that makes it, not when CI runs out of
# time on a two-core machine.

ci_cores=$(nproc)
ci_names=()
ci_times=()
ci_started=$SECONDS

# ci_stage NAME COMMAND...: runs one stage and records its wall time.
ci_stage() {
  local name=$1 begin=$SECONDS status=0
  shift
  echo "==== CI stage $name: $*"
  "$@" || status=$?
  ci_names+=("$name")
  ci_times+=($((SECONDS - begin)))
  return $status
}

# ci_allowed NAME: the seconds a stage may take on this machine. A budget is the stage's measured
# time on two cores as a part that no core count shortens (fixed fuzzing time, serial links,
# guests) and a part that divides among the cores; a stage fails only when it takes 1.5 times
# that on this machine, plus a minute for a busy host.
ci_allowed() {
  local serial parallel
  read -r serial parallel < <(awk -v stage="$1" '$1 == stage { print $2, $3 }' .ci/budgets)
  [ -n "${serial:-}" ] || return 1
  echo $(((3 * (serial + parallel * 2 / ci_cores)) / 2 + 60))
}

ci_table() {
  local status=$? i total=0 allowed over=0
  echo
  printf 'CI stage times on %d cores (budget: 1.5 x the two-core measurement scaled to them, + 60 s)\n' \
    "$ci_cores"
  printf '  %-12s %7s %9s\n' stage seconds allowed
  for i in "${!ci_names[@]}"; do
    allowed=$(ci_allowed "${ci_names[$i]}") || allowed="-"
    printf '  %-12s %7d %9s\n' "${ci_names[$i]}" "${ci_times[$i]}" "$allowed"
    total=$((total + ci_times[i]))
    if [ "$allowed" != "-" ] && [ "${ci_times[$i]}" -gt "$allowed" ]; then
      over=1
      echo "  ^ over its budget: ${ci_names[$i]} took ${ci_times[$i]} s, allowed $allowed s" \
           "(.ci/budgets)" >&2
    fi
  done
  printf '  %-12s %7d\n' total "$total"
  if [ -f build/test-stage-times.txt ]; then
    echo "./test.sh's own stages:"
    sed 's/^/  /' build/test-stage-times.txt
  fi
  if [ "$status" -eq 0 ] && [ "$over" -ne 0 ]; then
    echo "CI: a stage took far longer than its budget; see .ci/budgets" >&2
    exit 1
  fi
  exit "$status"
}
trap ci_table EXIT
