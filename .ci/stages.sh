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

# ci_allowed NAME: the seconds a stage may take on this machine: twice its two-core time from
# .ci/budgets, scaled down by the cores beyond two but by no more than 60% (fuzzing time, guests
# and links do not shorten with more cores), plus a minute for a busy host.
ci_allowed() {
  local budget scale
  budget=$(awk -v stage="$1" '$1 == stage { print $2 }' .ci/budgets)
  [ -n "$budget" ] || return 1
  scale=$((200 / ci_cores))            # percent of the two-core time
  [ "$scale" -ge 40 ] || scale=40
  echo $((2 * budget * scale / 100 + 60))
}

ci_table() {
  local status=$? i total=0 allowed over=0
  echo
  printf 'CI stage times on %d cores (allowed: twice the two-core budget of .ci/budgets, scaled)\n' \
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
