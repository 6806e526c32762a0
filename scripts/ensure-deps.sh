#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are installed: installs the missing ones
# when run as root, and names them otherwise. With --ci it also checks the fuzzing toolchain,
# flashrom (which the serprog tests drive the flash models with) and the guest tests' packages;
# with --guest only the latter are added: QEMU, a kernel, a static busybox and Python to boot
# the Linux build inside a guest (tests/guest/). --ci adds clang-tidy, lintian (which checks
# the Debian packages) and qemu-user (the i386 package on older processors) too. --medium adds
# only the tools that make the boot medium (scripts/make-boot-medium.sh), which --guest and --ci
# add as well: its own tests boot it.
set -euo pipefail

packages=(g++ make cmake libgtest-dev libgmock-dev googletest libbenchmark-dev
          nlohmann-json3-dev pciutils seabios g++-i686-linux-gnu python3 ccache dpkg-dev man-db)
guest_packages=()
# The boot medium's own contents are fetched with apt-get download, never installed.
medium_packages=(syslinux mtools dosfstools xorriso cpio xz-utils kmod)
case "${1:-}" in
  --ci)
    packages+=(clang libclang-rt-14-dev flashrom)
    packages+=(clang-tidy lintian qemu-user)
    guest_packages=(qemu-system-x86 seabios linux-image-amd64 busybox-static python3
                    "${medium_packages[@]}")
    ;;
  --guest)
    guest_packages=(qemu-system-x86 seabios linux-image-amd64 busybox-static python3
                    "${medium_packages[@]}")
    ;;
  --medium)
    guest_packages=("${medium_packages[@]}")
    ;;
esac

missing_of() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      echo "$package"
    fi
  done
}

mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_guest < <(missing_of "${guest_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_guest[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if [ ${#missing_guest[@]} -gt 0 ]; then
    # The kernel's and QEMU's recommendations (firmware, GUI front ends) are not needed.
    echo "Installing for the guest tests: ${missing_guest[*]}"
    apt-get install -y -qq --no-install-recommends "${missing_guest[@]}" >/dev/null
  fi
else
  all=("${missing[@]}" "${missing_guest[@]}")
  echo "These Debian packages are missing: ${all[*]}" >&2
  echo "Install them with: sudo apt-get install ${all[*]}" >&2
  exit 1
fi
