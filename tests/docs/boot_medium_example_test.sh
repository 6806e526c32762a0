#!/usr/bin/env bash
# Runs the README's and the man page's lines that write the boot medium's disk image to a stick
# and compare the stick with it, as they are written there, with a scratch file for /dev/sdX and
# this build tree for build-i686; the comparison must pass, and fail once a byte of the "stick"
# differs. Status 77 (skipped) when the test guest_boot-medium made no medium.
#   tests/docs/boot_medium_example_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
medium=$build_dir/boot-medium
[ -f "$medium/vbflash-boot.img" ] || { echo "SKIPPED: no boot medium in $medium"; exit 77; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

work=$(mktemp -d "$build_dir/docs-medium.XXXXXX")
trap 'rm -rf "$work"' EXIT
stick=$work/stick
# The lines that name /dev/sdX, without their comments, from the README's indented blocks and
# from the man page.
mapfile -t readme < <(grep -E '^    (dd|cmp) .*/dev/sdX' "$source_dir/README.md" | cut -c5- |
                      sed 's/ *#.*//')
mapfile -t manual < <(grep -E '^(dd|cmp) .*/dev/sdX' "$source_dir/doc/vbflash.8" | sed 's/\\-/-/g')
[ ${#readme[@]} -eq 2 ] || fail "the README's dd and cmp lines were not found"
[ ${#manual[@]} -eq 2 ] || fail "the man page's dd and cmp lines were not found"
[ "${readme[*]//build-i686\/boot-medium\//}" = "${manual[*]}" ] ||
  fail "the README's lines (${readme[*]}) are not the man page's (${manual[*]})"

as_written() {  # FOLDER LINE: LINE run in FOLDER with the scratch stick for /dev/sdX
  local line=${2//\/dev\/sdX/$stick}
  echo "\$ $2"
  (cd "$1" && bash -c "$line")
}
for lines in readme manual; do
  if [ "$lines" = readme ]; then
    folder=$work/source
    mkdir -p "$folder"
    ln -sfn "$build_dir" "$folder/build-i686"
  else
    folder=$medium
  fi
  declare -n block=$lines
  # A stick that held something else: every byte of it is written.
  head -c $((80 << 20)) /dev/urandom >"$stick"
  as_written "$folder" "${block[0]}" || fail "$lines: ${block[0]} failed"
  as_written "$folder" "${block[1]}" || fail "$lines: the stick differs from the image"
  printf '\x5a' | dd of="$stick" bs=1 seek=$((3 << 20)) conv=notrunc status=none
  if as_written "$folder" "${block[1]}" >/dev/null 2>&1; then
    fail "$lines: ${block[1]} does not see a changed byte"
  fi
  echo "ok: $lines: the image written, the stick compared, a changed byte seen"
done
