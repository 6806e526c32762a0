#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are installed: installs the missing ones
# when run as root, and names them otherwise. With --ci it also checks the fuzzing toolchain
# and flashrom, which the serprog tests drive the flash models with.
set -euo pipefail

packages=(g++ make cmake libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          pciutils seabios)
if [ "${1:-}" = "--ci" ]; then
  packages+=(clang libclang-rt-14-dev flashrom)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
