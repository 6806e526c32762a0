#!/usr/bin/env bash
# Builds everything and runs every test. The guest tests (label "guest": the Linux build inside
# a Linux kernel under QEMU) run when QEMU and a kernel are installed, and are skipped otherwise;
# scripts/ensure-deps.sh --guest installs what they need.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh "$@"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVBFLASH_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE guest
if command -v qemu-system-x86_64 >/dev/null && compgen -G "/boot/vmlinuz-*" >/dev/null; then
  echo "Guest tests: QEMU and a kernel are installed; booting them under QEMU (label guest)."
  ctest --test-dir build --output-on-failure -j3 -L guest
else
  echo "Guest tests SKIPPED: QEMU (qemu-system-x86) or a kernel (linux-image-amd64) is not" \
       "installed; scripts/ensure-deps.sh --guest installs them."
fi

# The static 32-bit build for older PCs, and the unit tests once more on it.
cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVBFLASH_WERROR=ON >/dev/null
cmake --build build-i686 -j"$(nproc)"
ctest --test-dir build-i686 --output-on-failure -j"$(nproc)" -LE guest
if command -v qemu-system-x86_64 >/dev/null && compgen -G "/boot/vmlinuz-*" >/dev/null; then
  ctest --test-dir build-i686 --output-on-failure -j3 -L guest
fi
