# Sourced by .ci/run: runs CI's stages, keeps their times (wall time, or processor time for those
# in the background), prints them as a table when the run ends (also when a stage fails), and
# holds each stage to its budget in .ci/budgets, so that a change that makes a stage slow fails in
# the submission that makes it, not when CI runs out of time on a two-core machine.
#
# The budgets are one machine's figures, and machines differ: ci_speed times a fixed compile
# (.ci/speed) on this machine, and every budget is scaled by how much slower or faster it ran
# here than on the machine the budgets were measured on (the reference row of .ci/budgets).

ci_cores=$(nproc)
ci_names=()
ci_times=()
ci_started=$SECONDS
ci_factor=""        # this machine's time for the reference compile over the budgets' machine's
ci_measured=""      # the reference compile's seconds here, each measurement
# CI stops a run after 90 minutes; one that comes this close fails with its table rather than
# being cut off without one.
ci_limit=$((80 * 60))

ci_dir=$(mktemp -d)   # the background stages' logs, processor times and exit statuses
ci_lane=""            # the process group of the background stages
ci_waited=0           # seconds the foreground waited for background stages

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

# ci_background FUNCTION: runs FUNCTION's stages (ci_step NAME COMMAND...) one after the other
# in the background, at idle priority for the processor and the disk: they take a core only
# while the foreground leaves one idle, so that they slow no stage there (the guest tests' QEMU,
# the fuzzing's fixed time), and fill the cores that the tests and the guests leave idle.
ci_background() {
  set -m   # its own process group, so that a failed run stops it whole
  (
    chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null
    ionice -c 3 -p "$BASHPID" 2>/dev/null || true
    "$@"
  ) &
  ci_lane=$!
  set +m
}

# ci_step NAME COMMAND...: one background stage; its output goes to a log that ci_join prints.
# What it is judged by is its processor time, user and system, of all its processes: its wall
# time depends on how much the foreground leaves it.
ci_step() {
  local name=$1 status=0 before after
  shift
  echo "$*" >"$ci_dir/$name.command"
  times >"$ci_dir/$name.times-before"
  "$@" >"$ci_dir/$name.log" 2>&1 || status=$?
  times >"$ci_dir/$name.times-after"
  echo $(($(ci_cpu "$ci_dir/$name.times-after") - $(ci_cpu "$ci_dir/$name.times-before"))) \
    >"$ci_dir/$name.seconds"
  echo "$status" >"$ci_dir/$name.status"
  [ "$status" -eq 0 ]
}

# ci_cpu FILE: the processor seconds of the shell's finished children in FILE, the output of the
# builtin times (which must run in the stage's shell itself, not in a command substitution).
ci_cpu() {
  awk 'NR == 2 {
         split($1, u, /[ms]/); split($2, s, /[ms]/)
         printf "%d\n", u[1] * 60 + u[2] + s[1] * 60 + s[2]
       }' "$1"
}

# ci_join NAME: waits for a background stage, prints its output and records its processor time;
# fails when it failed, or when the background stages ended without it.
ci_join() {
  local name=$1 begin=$SECONDS status
  while [ ! -f "$ci_dir/$name.status" ] && kill -0 "$ci_lane" 2>/dev/null; do
    sleep 1
  done
  ci_waited=$((ci_waited + SECONDS - begin))
  echo "==== CI stage $name (in the background; waited $((SECONDS - begin)) s for it):" \
       "$(cat "$ci_dir/$name.command" 2>/dev/null)"
  cat "$ci_dir/$name.log" 2>/dev/null || true
  if [ ! -f "$ci_dir/$name.status" ]; then
    echo "CI: the background stages ended before $name" >&2
    return 1
  fi
  ci_names+=("$name*")
  ci_times+=("$(cat "$ci_dir/$name.seconds")")
  status=$(cat "$ci_dir/$name.status")
  return "$status"
}

ci_budget() {
  awk -v stage="$1" '$1 == stage { print $2 }' .ci/budgets
}

# ci_speed: times the reference compile on this machine and sets ci_factor from the slowest
# measurement so far (a machine that got busier during the run is judged by its busier figure).
ci_speed() {
  local seconds reference
  reference=$(ci_budget reference)
  seconds=$(.ci/speed) || return 1
  ci_measured="${ci_measured:+$ci_measured, }$seconds s"
  ci_factor=$(awk -v s="$seconds" -v r="$reference" -v f="${ci_factor:-0}" \
    'BEGIN { x = s / r; if (f > x) x = f; printf "%.2f", x }')
  echo "Reference compile: $seconds s here, $reference s on the budgets' machine:" \
       "factor $ci_factor"
}

# ci_allowed NAME: the seconds a stage may take on this machine: twice its two-core time from
# .ci/budgets, times the machine's factor, scaled down by the cores beyond two but by no more
# than 60% (fuzzing time, guests and links do not shorten with more cores), plus a minute for a
# busy host. A background stage (NAME*) is judged by its processor seconds, which more cores do
# not shorten, and so is the fuzzing, whose time is a set number of seconds on any machine.
ci_allowed() {
  local budget scale
  budget=$(ci_budget "${1%\*}")
  [ -n "$budget" ] && [ "$1" != reference ] || return 1
  scale=$((200 / ci_cores))            # percent of the two-core time
  [ "$scale" -ge 40 ] || scale=40
  [[ "$1" != *"*" && "$1" != fuzz ]] || scale=100
  awk -v b="$budget" -v f="${ci_factor:-1}" -v s="$scale" \
    'BEGIN { printf "%d\n", 2 * b * f * s / 100 + 60 }'
}

# ci_over: the stages over their allowance, one a line.
ci_over() {
  local i allowed
  for i in "${!ci_names[@]}"; do
    allowed=$(ci_allowed "${ci_names[$i]}") || continue
    if [ "${ci_times[$i]}" -gt "$allowed" ]; then
      echo "${ci_names[$i]} took ${ci_times[$i]} s, allowed $allowed s"
    fi
  done
}

ci_table() {
  local status=$? i total=$((SECONDS - ci_started)) allowed over
  if [ -n "$ci_lane" ] && kill -0 "$ci_lane" 2>/dev/null; then
    kill -- "-$ci_lane" 2>/dev/null || true
  fi
  rm -rf "$ci_dir"
  over=$(ci_over)
  # A stage over its allowance is judged again with the machine measured once more, in case it
  # got busier after the first measurement.
  if [ -n "$over" ] && [ -n "$ci_factor" ] && [ "$status" -eq 0 ]; then
    echo "A stage took longer than allowed; measuring the machine again"
    ci_speed || true
    over=$(ci_over)
  fi
  echo
  printf 'CI stage times on %d cores, machine factor %s (reference compile %s; budgets: %s s)\n' \
    "$ci_cores" "${ci_factor:-unmeasured}" "${ci_measured:-not run}" "$(ci_budget reference)"
  echo "allowed: twice the budget of .ci/budgets, times the factor, scaled to the cores"
  printf '  %-16s %7s %9s\n' stage seconds allowed
  for i in "${!ci_names[@]}"; do
    allowed=$(ci_allowed "${ci_names[$i]}") || allowed="-"
    printf '  %-16s %7d %9s\n' "${ci_names[$i]}" "${ci_times[$i]}" "$allowed"
  done
  printf '  %-16s %7d %9d\n' "whole run" "$total" "$ci_limit"
  if [[ " ${ci_names[*]} " == *"* "* ]]; then
    echo "  * in the background at idle priority: processor seconds, not wall time; the run" \
         "waited $ci_waited s for them"
  fi
  if [ -f build/test-stage-times.txt ]; then
    echo "./test.sh's own stages:"
    sed 's/^/  /' build/test-stage-times.txt
  fi
  if [ -n "$over" ]; then
    sed 's/^/  over its budget: /' <<<"$over" >&2
  fi
  if [ "$total" -gt "$ci_limit" ]; then
    echo "CI: the whole run took $total s, close to CI's limit of 90 minutes" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  if [ "$status" -eq 0 ] && [ -n "$over" ]; then
    echo "CI: a stage took far longer than its budget on this machine; see .ci/budgets" >&2
    status=1
  fi
  exit "$status"
}
trap ci_table EXIT
