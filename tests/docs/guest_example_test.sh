#!/usr/bin/env bash
# Runs the README's example of one guest by hand as it is written there, from the source folder,
# with the README's build-i686 standing for this build tree; it must answer the program's
# last key itself and end with status 0. Status 77 (skipped) without QEMU or a kernel.
#   tests/docs/guest_example_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
line=$(grep -m1 '^    tests/guest/guest.py ' "$source_dir/README.md" | cut -c5- | sed 's/ *#.*//')
[ -n "$line" ] || { echo "FAILED: the README shows no guest example" >&2; exit 1; }
command -v qemu-system-x86_64 >/dev/null && compgen -G "/boot/vmlinuz-*" >/dev/null || exit 77
rm -rf "$build_dir/pc1"
echo "\$ $line"
cd "$source_dir"
status=0
bash -c "${line//build-i686/$build_dir}" || status=$?
[ $status -eq 0 ] || { echo "FAILED: the guest example ended with status $status" >&2; exit 1; }
