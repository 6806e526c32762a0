#!/usr/bin/env bash
# Builds everything and runs every test: the native build (Release, as a packager makes it) and
# its tests, then the static 32-bit build that old PCs boot, its tests, and on it the guest tests
# (label "guest": the Linux build inside a Linux kernel under QEMU), which are skipped when QEMU
# or a kernel is missing (scripts/ensure-deps.sh --guest installs them).
#
# One line per stage while it runs; at the end the skipped tests with their reasons, the
# failures in full, the total time, where the full log is, and as the last line the totals
# "N passed, N failed, N skipped". Arguments go to scripts/ensure-deps.sh.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh "$@"

jobs=$(nproc)
mkdir -p build
log="$PWD/build/test-log.txt"
: >"$log"
junit_files=()
report_args=()
stage_times=()
broken=0   # ctest runs that failed without a failed test to show for it
started=$SECONDS

# stage LABEL COMMAND...: runs COMMAND with its output in the log, and sets took (seconds).
stage() {
  local label=$1 begin=$SECONDS status=0
  shift
  printf '%-22s' "$label"
  printf '\n==== %s: %s\n' "$label" "$*" >>"$log"
  "$@" >>"$log" 2>&1 || status=$?
  took=$((SECONDS - begin))
  stage_times+=("$(printf '%-22s %5d s' "$label" "$took")")
  return $status
}

build_tree() {
  local label="$1 build" dir=$2
  shift 2
  if ! stage "$label" bash -c 'cmake -S . -B "$0" "${@:2}" >/dev/null &&
        cmake --build "$0" -j"$1"' "$dir" "$jobs" "$@"; then
    echo "FAILED; the build's messages (the whole output is in $log):"
    sed -n "/^==== $label: /,\$p" "$log" | grep -v -E '^\[ *[0-9]+%\]' | tail -n 100
    echo "0 passed, 1 failed, 0 skipped"
    exit 1
  fi
  echo "built in $took s"
}

# run_tests LABEL DIR CTEST-ARGUMENTS...: a failing test does not stop the other stages.
run_tests() {
  local label=$1 dir=$2 status=0
  shift 2
  local junit="$PWD/$dir/ctest-$label.xml"
  rm -f "$junit"
  stage "$label" ctest --test-dir "$dir" --output-on-failure --output-junit "$junit" "$@" ||
    status=$?
  junit_files+=("$junit")
  report_args+=("$label=$junit")
  local counted
  counted=$(scripts/test-report.py count "$junit")
  if [ "$status" -ne 0 ] && [[ "$counted" == *" 0 failed,"* ]]; then
    broken=$((broken + 1))
    counted="$counted; ctest itself failed (status $status): see the log"
  fi
  echo "$counted in $took s"
}

have_guest() {
  command -v qemu-system-x86_64 >/dev/null && compgen -G "/boot/vmlinuz-*" >/dev/null
}

# The unit tests wait on pseudo-terminals, child processes and real-time pacing about as much as
# they compute: twice as many at once as there are cores keep the cores busy.
test_jobs=$((jobs * 2))

build_tree native build -DCMAKE_BUILD_TYPE=Release -DVBFLASH_WERROR=ON
run_tests native-tests build -j"$test_jobs" -LE guest

# The static 32-bit build for older PCs, the unit tests once more on it, and the guest tests.
# It is the tree the i386 package is made from (scripts/make-packages.sh configures it alike):
# -O2, without debug information, which the package and the boot medium strip anyway.
build_tree i686 build-i686 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i686-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVBFLASH_WERROR=ON
run_tests i686-tests build-i686 -j"$test_jobs" -LE guest
if have_guest; then
  # Each guest is a QEMU process and a card server: three at once keep two cores busy, and a
  # machine with more cores takes one for every two.
  guest_jobs=$((jobs / 2 > 3 ? jobs / 2 : 3))
  run_tests guest-tests build-i686 -j"$guest_jobs" -L guest
else
  echo "guest-tests           SKIPPED: QEMU (qemu-system-x86) or a kernel" \
       "(linux-image-amd64) is not installed; scripts/ensure-deps.sh --guest installs them."
fi

scripts/test-report.py final "${report_args[@]}"
printf '\nStage times:\n'
printf '  %s\n' "${stage_times[@]}"
printf '%s\n' "${stage_times[@]}" >build/test-stage-times.txt
echo "Total time $((SECONDS - started)) s; the full log is $log"
read -r passed _ failed _ skipped _ <<<"$(scripts/test-report.py count "${junit_files[@]}" |
  tr -d ',')"
failed=$((failed + broken))
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
