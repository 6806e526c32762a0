#!/usr/bin/env bash
# Makes the Debian packages of an already-built tree with scripts/make-packages.sh (lintian
# included), then unpacks each into a scratch root as dpkg would install it and checks it from
# there: its fields, that every file is under /usr, that the programs start, and that man
# renders each manual page without a warning.
#   tests/package/package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

work=$(mktemp -d "$build_dir/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(vbflash VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no project(VERSION) in CMakeLists.txt"
"$source_dir/scripts/make-packages.sh" --build="$build_dir" --out="$work/packages" >"$work/made" ||
  { cat "$work/made"; fail "scripts/make-packages.sh"; }
sed "s|$work/packages/||" "$work/made"
mapfile -t packages < <(grep '\.deb$' "$work/made")
[ ${#packages[@]} -gt 0 ] || fail "no package made"

field() { dpkg-deb -f "$1" "$2"; }

# Each man page renders, with no warning from groff, and has a NAME section.
check_pages() {
  local root=$1 page text
  while read -r page; do
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings") ||
      fail "man -l $page"
    [ ! -s "$work/man-warnings" ] || fail "man -l $page warns: $(cat "$work/man-warnings")"
    grep -q '^NAME' <<<"$text" || fail "man -l $page shows no NAME section"
    echo "  man -l ${page#"$root"}: $(wc -l <<<"$text") lines"
  done < <(find "$root/usr/share/man" -name '*.gz' | sort)
}

# Runs a program of the scratch root: it must end with status 0 and show the banner's version.
check_runs() {
  local output
  output=$(cd "$work/cwd" && "$@" </dev/null 2>&1) || fail "$* ended with status $?: $output"
  grep -qx "Version ${version%.*}" <<<"$output" ||
    fail "$* shows no \"Version ${version%.*}\": $output"
  echo "  ${1#"$work"/*/} ${*:2}: status 0, Version ${version%.*}"
}

# What the README and the man page say of the i386 package's processors: it runs on a Pentium II
# (as on any i686 with cmov) and dies with an illegal instruction on a Pentium, whose libc and
# libstdc++ code from Debian's i686 baseline it cannot run. Checked with qemu-user's CPU models.
check_processors() {
  local program=$1 status
  if ! command -v qemu-i386 >/dev/null; then
    echo "  processors not checked: qemu-i386 (package qemu-user) is not installed"
    return
  fi
  qemu-i386 -cpu pentium2 "$program" -? >/dev/null || fail "vbflash does not run on a Pentium II"
  # In a subshell of its own, so that the shell's report of the signal goes nowhere.
  status=$( (qemu-i386 -cpu pentium "$program" -? >/dev/null 2>&1; echo $?) 2>/dev/null)
  [ $status -eq 132 ] ||
    fail "vbflash on a Pentium ends with status $status, not 132 (SIGILL): update the README"
  echo "  qemu-i386 -cpu pentium2: runs; -cpu pentium: illegal instruction, as documented"
}

for package in "${packages[@]}"; do
  name=$(field "$package" Package)
  architecture=$(field "$package" Architecture)
  depends=$(field "$package" Depends)
  echo "$(basename "$package"): Depends: ${depends:-(none)}"
  [ "$(basename "$package")" = "${name}_${version}_${architecture}.deb" ] ||
    fail "$package is not named ${name}_${version}_${architecture}.deb"
  [ "$(field "$package" Version)" = "$version" ] || fail "$package: Version is not $version"
  [ "$(field "$package" Section)" = admin ] || fail "$package: Section is not admin"
  outside=$(dpkg-deb -c "$package" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
  [ -z "$outside" ] || fail "$package has files outside /usr: $outside"

  root="$work/root-$name-$architecture"
  dpkg -x "$package" "$root"
  rm -rf "$work/cwd" && mkdir "$work/cwd"
  check_pages "$root"
  case "$name" in
    vbflash)
      [ -f "$root/usr/share/doc/vbflash/copyright" ] || fail "$package has no copyright file"
      if [ "$architecture" = i386 ]; then
        # Static: no Depends, no program interpreter, no shared library needed.
        [ -z "$(field "$package" Depends)" ] || fail "$package: a static build depends on nothing"
        if readelf -lW "$root/usr/sbin/vbflash" | grep -q 'INTERP'; then
          fail "$package: /usr/sbin/vbflash is not static"
        fi
        check_processors "$root/usr/sbin/vbflash"
      else
        field "$package" Depends | grep -q 'libc6' || fail "$package: Depends lacks libc6"
      fi
      check_runs "$root/usr/sbin/vbflash" -?
      shown=$("$root/usr/sbin/vbflash" --version </dev/null 2>&1) ||
        fail "vbflash --version ended with status $?: $shown"
      grep -qx "vbflash $version" <<<"$shown" || fail "vbflash --version shows no $version: $shown"
      echo "  usr/sbin/vbflash --version: vbflash $version"
      ;;
    vbflash-sim)
      field "$package" Depends | grep -q 'libc6' || fail "$package: Depends lacks libc6"
      check_runs "$root/usr/bin/vbflash-sim" -- -i
      for server in vbflash-serprog vbflash-card; do
        "$root/usr/bin/$server" --help >/dev/null || fail "$server --help"
      done
      echo "  vbflash-serprog --help, vbflash-card --help: status 0"
      ;;
    *) fail "unexpected package $name" ;;
  esac
done
echo "${#packages[@]} package(s) installed into scratch roots and checked"
