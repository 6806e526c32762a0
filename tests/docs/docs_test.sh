#!/usr/bin/env bash
# Runs the examples of the README and of the man page vbflash(8) as they are written there, taken
# from the documents themselves, and checks what the text around them says they do.
#   tests/docs/docs_test.sh SOURCE_DIR BUILD_DIR
# The README's commands run in a scratch folder whose build/ holds the programs of BUILD_DIR.
# The commands of the hardware program (vbflash ...) run the same program on the simulated PC:
# "vbflash" is a shell function that hands its arguments to vbflash-sim, with the keys a person
# would press.
set -euo pipefail
source_dir=$1
build_dir=$2
readme=$source_dir/README.md
manual=$source_dir/doc/vbflash.8
new_image=$build_dir/tools/synthetic_bios.bin
old_image=$build_dir/tools/older_bios.bin

work=$(mktemp -d "$build_dir/docs-test.XXXXXX")
serprog_pid=""
cleanup() {
  [ -z "$serprog_pid" ] || kill "$serprog_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/build"
ln -s "$build_dir/vbflash-sim" "$build_dir/vbflash-serprog" "$build_dir/tools" "$build_dir/tests" \
  "$work/build/"
cd "$work"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
passed() { echo "ok: $*"; }

# The indented lines of the README block that follows the line holding TEXT.
readme_block() {
  awk -v text="$1" 'found && /^    / { print substr($0, 5); seen = 1; next }
                    found && seen && !/^    / { exit }
                    index($0, text) { found = 1 }' "$readme"
}
# A command line as written: run by bash in the scratch folder; it must end with status 0.
run_as_written() {
  echo "\$ $1"
  local status=0
  bash -c "$1" </dev/null >"$work/out" 2>&1 || status=$?
  [ $status -eq 0 ] || { cat "$work/out"; fail "$1 ended with status $status"; }
}
dos_files() { ls -A build/dos; }

# --- vbflash-sim's examples ------------------------------------------------------------------
mapfile -t examples < <(readme_block 'Examples (their files land under `build/`):')
[ ${#examples[@]} -eq 4 ] || fail "the README's vbflash-sim examples are not the four expected"
run_as_written "${examples[0]}"
run_as_written "${examples[1]}"
[ -z "$(dos_files)" ] || fail "a successful run left $(dos_files) in build/dos"
grep -q 'Programming of card complete.' "$work/out" || fail "the programming run did not complete"
passed "a programming run: build/dos empty again"
run_as_written "${examples[2]}"
grep -q 'BIOS on card has a revision of 01.50.' "$work/out" || fail "-i on build/pc1 shows no revision"
run_as_written "${examples[3]}"
[ -z "$(dos_files)" ] || fail "a failure mended by the old BIOS left $(dos_files) in build/dos"
cmp -s build/pc1/card0.rom "$old_image" || fail "build/pc1 does not hold the old BIOS after the fault"
passed "a page that fails twice: the old BIOS written back, build/dos empty"

# A script tells failure from success by the exit record's summary, as the README shows.
script_line=$(grep -m1 '^    tail -n 1 build/run.jsonl' "$readme" | cut -c5-)
[ -n "$script_line" ] || fail "the README shows no script line over build/run.jsonl"
run_as_written "${examples[1]}"
run_as_written "$script_line"
grep -qx 'the new BIOS is in' "$work/out" || fail "the success was not told"
run_as_written "${examples[3]/--cwd=build\/dos/--cwd=build/dos --log=build/run.jsonl}"
echo "\$ $script_line"
if bash -c "$script_line"; then fail "a failure was told as a success"; fi
passed "the exit record's summary tells success from failure"

# The README's table of exit statuses and exit records, row by row: the run's arguments, the
# status vbflash-sim ends with, and what the last record of its event log holds.
exit_record_row() {
  local what=$1 want_status=$2 want_record=$3 status=0
  shift 3
  rm -rf exits && mkdir -p exits/dos
  "$build_dir/vbflash-sim" --machine=exits/pc --cwd=exits/dos --log=exits/run.jsonl "$@" \
    </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" -eq "$want_status" ] || fail "$what: vbflash-sim ended with $status, not $want_status"
  tail -n 1 exits/run.jsonl | grep -q "$want_record" ||
    fail "$what: the exit record $(tail -n 1 exits/run.jsonl) lacks $want_record"
  passed "$what: status $want_status, $want_record"
}
grep -q '| the update declined | 0 | `"summary":8388705` (0x00800061) |' "$readme" ||
  fail "the README's table of exit records changed: update this test"
exit_record_row "every card's job ended well" 0 '"summary":0}' --keys='\r \r'
exit_record_row "a card failed" 0 '"summary":[1-9]' --keys='\r \r' --fault=page-fail:0x4000:always
exit_record_row "-c found a difference" 0 '"summary":[1-9]' --keys=' ' -- -c
exit_record_row "the update declined" 0 '"summary":8388705}' --keys='n '
exit_record_row "the machine reset" 0 '"reset":true' --keys='\r y'
exit_record_row "power lost" 3 '"powerLoss":true' --keys='\r \r' --fault=power-off:100

# --- where VBXXXXXX is after each outcome, as the README's table and the man page say -------
sim=$build_dir/vbflash-sim
outcome() {
  local what=$1 expect=$2 keys=$3
  shift 3
  rm -rf outcome && mkdir -p outcome/dos
  "$sim" --machine=outcome/pc --cwd=outcome/dos --keys="$keys" "$@" </dev/null >"$work/out" 2>&1 ||
    fail "$what: vbflash-sim ended with status $?"
  case "$expect" in
    deleted | "not written") [ ! -e outcome/dos/VBXXXXXX ] || fail "$what: VBXXXXXX is there" ;;
    kept-old)
      cmp -s outcome/dos/VBXXXXXX "$old_image" || fail "$what: VBXXXXXX is not the old BIOS"
      grep -q 'Old BIOS image has been stored in file VBXXXXXX.' "$work/out" ||
        fail "$what: the run does not name VBXXXXXX"
      ;;
    kept-card)
      cmp -s outcome/dos/VBXXXXXX outcome/pc/card0.rom || fail "$what: VBXXXXXX is not the card's"
      ;;
  esac
  passed "$what: VBXXXXXX $expect"
}
outcome "installed and verified" deleted '\r \r'
outcome "written back after a failure" deleted '\r \r' --fault=page-fail:0x4000:2
outcome "not written back" kept-old '\r \r' --fault=page-fail:0x4000:always
outcome "declined" kept-card 'n '
outcome "-i" "not written" ' ' -- -i
outcome "-c" "not written" ' ' -- -c

# --- the recovery: the README's commands and the man page's are the same, and they work --------
mapfile -t readme_recovery < <(grep -A1 '^    cp VBXXXXXX' "$readme" | cut -c5-)
mapfile -t manual_recovery < <(sed -n '/^cp VBXXXXXX/,/^vbflash/p' "$manual" | sed 's/\\-/-/g')
[ ${#readme_recovery[@]} -eq 2 ] || fail "the README shows no recovery"
[ "${readme_recovery[*]}" = "${manual_recovery[*]}" ] ||
  fail "the README's recovery (${readme_recovery[*]}) is not the man page's (${manual_recovery[*]})"
vbflash() { "$sim" --machine=../pc --keys="$keys" -- "$@"; }
export -f vbflash
export sim
rm -rf recovery && mkdir -p recovery/dos
"$sim" --machine=recovery/pc --cwd=recovery/dos --keys='\r \r' --fault=page-fail:0x4000:always \
  </dev/null >/dev/null
cmp -s recovery/pc/card0.rom "$old_image" && fail "the failed run left the old BIOS on the card"
(
  cd recovery/dos
  export keys='\r \r'
  vbflash -f=VBXXXXXX </dev/null >"$work/out" 2>&1 || true
  cmp -s ../pc/card0.rom "$old_image" && fail "-f=VBXXXXXX was programmed"
  for line in "${readme_recovery[@]}"; do
    run_as_written "$line"
  done
)
cmp -s recovery/pc/card0.rom "$old_image" || fail "the recovery did not bring the old BIOS back"
passed "the recovery brings the old BIOS back; -f=VBXXXXXX is refused"

# --- the hardware program's examples: README and man page ------------------------------------
hardware_example() {
  local line=$1
  rm -rf hardware && mkdir -p hardware/dos
  cp "$new_image" hardware/dos/NEW.ROM
  cp "$old_image" hardware/dos/OLD.ROM  # as the session's --save kept it
  (
    cd hardware/dos
    export keys='Y N'
    run_as_written "$line"
    grep -q 'Error\|failure' "$work/out" && fail "$line: $(cat "$work/out")"
    [[ "$line" == *-i* ]] || grep -q 'Programming of card complete.' "$work/out" ||
      fail "$line did not program the card"
  )
  passed "$line"
}
# The Linux entry's long options (--list, --save, ...) do not reach the program, so the
# simulator cannot run them; the guest test card-tools runs them on a real kernel.
mapfile -t readme_hardware < <(grep '^    vbflash -' "$readme" | grep -v -e 'OLD.ROM' -e '^    vbflash --' |
                               cut -c5- | sed 's/ *#.*//')
mapfile -t manual_hardware < <(sed -n 's/^# \(vbflash .*\)/\1/p' "$manual" | sed 's/\\-/-/g' |
                               grep -v '^vbflash --')
[ ${#readme_hardware[@]} -ge 2 ] && [ ${#manual_hardware[@]} -ge 2 ] ||
  fail "the hardware examples were not found"
for line in "${readme_hardware[@]}" "${manual_hardware[@]}"; do
  hardware_example "$line"
done

# --- the archive, the history, the way back and --json: the Linux entry's own options --------
# tree_vbflash runs the executable's whole run over a machine of files (tests/platform/linux/
# device_tree.h): a 104a:0010 card at 01:00.0 holding the older BIOS, NEW.ROM beside it, and the
# state folder in the tree. Its window is plain memory, which keeps the program command's bytes
# at the unlock offsets: the images hold them, so that what is written verifies.
tree_vbflash=$build_dir/tests/tree_vbflash
make_tree() {
  python3 - "$1" "$new_image" "$old_image" <<'PY'
import os, struct, sys
root, new, old = sys.argv[1:]
card = os.path.join(root, "devices", "0000:01:00.0")
os.makedirs(card)
os.makedirs(os.path.join(root, "cwd"))
config = bytearray(256)
struct.pack_into("<III", config, 0, 0x0010104A, 0x0007, 0x03000001)
struct.pack_into("<II", config, 0x10, 0x10000008, 0x14000000)
open(os.path.join(card, "config"), "wb").write(config)
def as_uploaded(path):
    image = bytearray(open(path, "rb").read())
    image[0x02], image[0x2AAA], image[0x5555], image[0x17] = 0x10, 0x55, 0xA0, 0
    image[0x17] = -sum(image[:0x10 * 512]) & 0xFF
    return bytes(image)
with open(os.path.join(root, "mem"), "wb") as memory:
    memory.truncate(0x20000000)
    memory.seek(0x13FC0000)
    memory.write(as_uploaded(old))
open(os.path.join(root, "cwd", "NEW.ROM"), "wb").write(as_uploaded(new))
open(os.path.join(root, "old.bin"), "wb").write(as_uploaded(old))
PY
}
card_holds_old() { cmp -s <(dd if="$1/mem" bs=4096 skip=$((0x13FC0000 / 4096)) count=32 2>/dev/null) "$1/old.bin"; }
# One line as written, in a copy of the tree where one programming run has been made: a restore
# that asks is declined (no key: status 3), anything else ends with 0; a JSON document parses.
linux_example() {
  local line=$1 want=0 status=0
  [[ "$line" == *--restore* && "$line" != *--yes* ]] && want=3
  rm -rf linux && cp -a --sparse=always "$work/tree" linux
  echo "\$ $line"
  (cd linux && vbflash_tree=$PWD tree_vbflash=$tree_vbflash bash -c \
    'vbflash() { "$tree_vbflash" "$vbflash_tree" "$@"; }; '"$line" </dev/null >"$work/out" 2>&1) ||
    status=$?
  [ "$status" -eq "$want" ] || { cat "$work/out"; fail "$line ended with $status, not $want"; }
  if [[ "$line" == *--json* ]]; then
    local document="$work/out"
    [[ "$line" == *">"* ]] && document="linux/${line##*> }"
    grep '^{' "$document" | python3 -c 'import json, sys; json.loads(sys.stdin.readline())' ||
      fail "$line: no JSON document"
  fi
  if [[ "$line" == "vbflash --history" ]]; then
    grep -q '01.50     01.69     0x00000000  the new BIOS installed and verified' "$work/out" ||
      fail "$line does not show the run"
  fi
  if [[ "$line" == *--restore* ]]; then
    grep -q 'holds BIOS 01.69; it gets back BIOS 01.50, archived' "$work/out" ||
      fail "$line does not name the BIOS that goes back"
    [ "$want" -ne 0 ] || card_holds_old linux || fail "$line did not bring 01.50 back"
  fi
  passed "$line"
}
make_tree "$work/tree"
mapfile -t readme_archive < <(readme_block 'are in the man page, and the exit status is the same.' |
                              sed 's/ *#.*//')
[ ${#readme_archive[@]} -eq 5 ] || fail "the README's archive examples are not the five expected"
# The first one makes the run the others start from.
(cd "$work/tree" && "$tree_vbflash" "$work/tree" --yes -f=NEW.ROM </dev/null >"$work/out" 2>&1) ||
  fail "${readme_archive[0]}: $(cat "$work/out")"
compgen -G "$work/tree/state/archive/01-00.0_104a-0010_*_rev01.50_*.rom" >/dev/null ||
  fail "${readme_archive[0]} archived no 01.50"
grep -q 'the new BIOS installed and verified' "$work/tree/state/history.jsonl" ||
  fail "${readme_archive[0]} left no record in the history"
passed "${readme_archive[0]}: 01.50 archived first, the run in the history"
for line in "${readme_archive[@]:1}"; do
  linux_example "$line"
done
mapfile -t manual_archive < <(sed -n 's/^# \(vbflash --.*\)/\1/p' <(sed 's/\\-/-/g' "$manual") |
                              grep -e --history -e --restore -e --json)
[ ${#manual_archive[@]} -ge 5 ] || fail "the man page's archive examples were not found"
for line in "${manual_archive[@]}"; do
  linux_example "$line"
done

# --- the hardware program's --info: no card needed, so the real vbflash runs it -------------
mapfile -t readme_info < <(grep '^    vbflash --info' "$readme" | cut -c5- | sed 's/ *#.*//')
[ ${#readme_info[@]} -ge 1 ] || fail "the README shows no vbflash --info"
rm -rf info && mkdir info && cp "$new_image" info/NEW.ROM
for line in "${readme_info[@]}"; do
  (cd info && run_as_written "$build_dir/$line")
  grep -q '^NEW.ROM: a BIOS image for 104a:0010, revision 01.69$' "$work/out" ||
    fail "$line: $(cat "$work/out")"
  passed "$line"
done

# --- vbflash-sim(1)'s example, with vbflash-sim on the PATH as the package installs it --------
sim_example=$(sed -n '/^\.SH EXAMPLE/,/^\.fi/p' "$source_dir/doc/vbflash-sim.1" | grep '^vbflash' |
              sed 's/\\-/-/g')
[ -n "$sim_example" ] || fail "vbflash-sim(1) shows no example"
PATH="$work/build:$PATH" run_as_written "$sim_example"
grep -q 'BIOS on card has a revision of 01.50.' "$work/out" || fail "$sim_example shows no revision"
passed "$sim_example: the default adapter's revision and the built-in image's"

# --- the benchmark ----------------------------------------------------------------------------
bench_line=$(grep -m1 '^    ./build/tests/bench/bench_programming' "$readme" | cut -c5-)
[ -n "$bench_line" ] || fail "the README shows no benchmark line"
if [ -x "$build_dir/tests/bench/bench_programming" ]; then
  run_as_written "$bench_line"
  grep -q 'over_floor_pct=' "$work/out" || fail "the benchmark reports no over_floor_pct"
  passed "the benchmark"
fi

# --- the flashrom example --------------------------------------------------------------------
if ! command -v flashrom >/dev/null; then
  echo "skipped: the flashrom example (flashrom is not installed)"
  exit 0
fi
mapfile -t flashrom_block < <(readme_block "so that flashrom can drive the simulator's flash models:")
[ ${#flashrom_block[@]} -eq 4 ] || fail "the README's flashrom example is not the four lines expected"
run_as_written "${flashrom_block[0]}"
run_as_written "${flashrom_block[1]}"
echo "\$ ${flashrom_block[2]}"
serve=${flashrom_block[2]%%&*}
bash -c "exec $serve" >"$work/serprog.out" 2>&1 &
serprog_pid=$!
for _ in $(seq 50); do
  grep -q 'listening on' "$work/serprog.out" && break
  sleep 0.1
done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serprog.out")
[ -n "$port" ] || fail "vbflash-serprog printed no port: $(cat "$work/serprog.out")"
run_as_written "${flashrom_block[3]//PORT/$port}"
wait "$serprog_pid" || fail "vbflash-serprog ended with status $?"
serprog_pid=""
cmp -s build/OLD.ROM build/pc2/card0.rom || fail "flashrom read something else than the EEPROM"
passed "flashrom reads the 0x08BF EEPROM of build/pc2"
