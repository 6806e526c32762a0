#!/usr/bin/env bash
# Makes the Debian packages with CPack and checks them with lintian:
#   vbflash_VERSION_amd64.deb, vbflash-sim_VERSION_amd64.deb  from the host build (build/)
#   vbflash_VERSION_i386.deb                                  from the static i686 build
# VERSION is project(VERSION) of CMakeLists.txt.
#
#   scripts/make-packages.sh                 configures and builds build/ and build-i686/, then
#                                            packages both into build/packages/
#   scripts/make-packages.sh --build=DIR...  packages the trees given, already built, only
#   --out=DIR                                where the packages go (default build/packages, or
#                                            DIR/packages for a single --build=DIR)
# lintian (when installed) must report no error, and no warning but the ones explained below.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# Warnings that stay, and why. None is left today; a tag listed here is reported and accepted.
# One error is overridden inside the package, with its reason, which lintian shows as "O:":
#   statically-linked-binary  the i386 vbflash is static on purpose, so that it runs on any
#                             32-bit distribution (packaging/vbflash-static.lintian-overrides).
# What lintian reports for information only (I:) is left as it is:
#   binary-has-unneeded-section .comment   CPack's strip keeps the compiler's version note;
#   hardening-no-bindnow, hardening-no-fortify-functions
#                             the build takes no distribution hardening flags (-z now,
#                             _FORTIFY_SOURCE), as a build from dpkg-buildflags would;
#   spelling-error-in-binary wTH with      a false match inside vbflash-card's machine code.
declare -A explained_warnings=(
)

usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

builds=()
out=""
for argument in "$@"; do
  case "$argument" in
    --build=*) builds+=("${argument#--build=}") ;;
    --out=*) out="${argument#--out=}" ;;
    *) usage ;;
  esac
done

if [ ${#builds[@]} -eq 0 ]; then
  cd "$source_dir"
  # The trees ./test.sh builds, so that neither rebuilds them for the other.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)"
  cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i686-linux-gnu.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  cmake --build build-i686 -j"$(nproc)"
  builds=("$source_dir/build" "$source_dir/build-i686")
  out=${out:-$source_dir/build/packages}
elif [ ${#builds[@]} -eq 1 ]; then
  out=${out:-${builds[0]}/packages}
else
  [ -n "$out" ] || usage
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

packages=()
for build in "${builds[@]}"; do
  # CPack lists the packages it made on lines "CPack: - package: FILE generated."
  log=$(cd "$build" && cpack -G DEB -B "$out/.cpack" 2>&1) || { echo "$log" >&2; exit 1; }
  while read -r made; do
    mv "$made" "$out/"
    packages+=("$out/$(basename "$made")")
  done < <(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
done
rm -rf "$out/.cpack"
printf '%s\n' "${packages[@]}"

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the packages are not checked" >&2
  exit 0
fi
# lintian warns that it runs as root; its checks are the same.
report=$(lintian --display-info "${packages[@]}" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || echo "$report"
failed=0
while read -r severity package tag _; do
  case "$severity" in
    E:) failed=1 ;;
    W:)
      if [ -n "${explained_warnings[$tag]:-}" ]; then
        echo "lintian warning $tag ($package) accepted: ${explained_warnings[$tag]}"
      else
        echo "lintian warning $tag ($package) is not explained in $0" >&2
        failed=1
      fi
      ;;
  esac
done < <(grep -E '^[EW]: ' <<<"$report" || true)
[ $failed -eq 0 ] && echo "lintian: no error, no unexplained warning"
exit $failed
