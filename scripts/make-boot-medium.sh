#!/usr/bin/env bash
# Makes the boot medium for the old PCs the adapters sit in: a disk image for a USB stick or a
# hard disk, and a hybrid ISO for a CD, each booting Debian's i386 kernel (686 flavour) into a
# menu with the static 32-bit vbflash on it. The medium's contents come from Debian packages
# fetched with apt-get download into a cache and unpacked with dpkg -x (nothing is installed on
# this machine), and from the static vbflash of the i686 build, stripped.
#
#   scripts/make-boot-medium.sh [--build=DIR] [--cache=DIR] [--rom=FILE]... OUTDIR
#
# --build=DIR   the static i686 build tree holding vbflash (default build-i686)
# --cache=DIR   where the fetched packages are kept between runs (default
#               $XDG_CACHE_HOME/vbflash/boot-medium, or ~/.cache/vbflash/boot-medium)
# --rom=FILE    a ROM file to put into the medium's ROMS folder (repeatable)
#
# Writes OUTDIR/vbflash-boot.img, OUTDIR/vbflash-boot.iso and OUTDIR/vbflash-boot.txt (the
# package versions used, the sizes and the sha256 of both images), and OUTDIR/parts/ (the
# kernel, the initramfs, the i386 busybox and the table of modules the medium may load, for
# tests). Needs no root and no loop device.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
medium_files=$repo/packaging/boot-medium

build=$repo/build-i686
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vbflash/boot-medium
roms=()
out=
for argument in "$@"; do
  case $argument in
    --build=*) build=${argument#--build=} ;;
    --cache=*) cache=${argument#--cache=} ;;
    --rom=*) roms+=("${argument#--rom=}") ;;
    -h | --help)
      sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
      exit 0
      ;;
    -*)
      echo "make-boot-medium.sh: unknown option $argument (--help lists them)" >&2
      exit 2
      ;;
    *)
      [ -z "$out" ] || { echo "make-boot-medium.sh: one OUTDIR only" >&2; exit 2; }
      out=$argument
      ;;
  esac
done
if [ -z "$out" ]; then
  echo "usage: make-boot-medium.sh [--build=DIR] [--cache=DIR] [--rom=FILE]... OUTDIR" >&2
  exit 2
fi

fail() {
  echo "make-boot-medium.sh: $*" >&2
  exit 1
}

# The tools of this machine that make the medium, and the Debian package of each.
missing=()
for pair in apt-get:apt dpkg-deb:dpkg depmod:kmod mkfs.vfat:dosfstools mcopy:mtools \
            syslinux:syslinux xorriso:xorriso cpio:cpio xz:xz-utils readelf:binutils; do
  command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "make-boot-medium.sh: these Debian packages are missing: ${missing[*]}" >&2
  echo "(scripts/ensure-deps.sh --medium installs them)" >&2
  exit 1
fi
strip=$(command -v i686-linux-gnu-strip || command -v strip) || fail "no strip (binutils)"

# The static i686 vbflash: anything else would not run on the medium.
vbflash=$build/vbflash
[ -f "$vbflash" ] || fail "$vbflash is not built: cmake --build $build"
header=$(od -An -tx1 -N20 "$vbflash" | tr -d ' \n')
[ "${header:0:10}" = 7f454c4601 ] && [ "${header:36:4}" = 0300 ] ||
  fail "$vbflash is not a 32-bit x86 program: use the i686 build (cmake/i686-linux-gnu.cmake)"
! readelf -lW "$vbflash" | grep -q INTERP || fail "$vbflash is not linked statically"
for rom in "${roms[@]}"; do
  [ -f "$rom" ] || fail "$rom: no such file"
done

# --- the packages: apt-get with a state of its own for i386, so that this machine's apt (its
# architectures, its installed packages) is left as it is; the sources are this machine's.
mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" "$cache/debs"
touch "$cache/apt/status"
apt_options=(-o APT::Architecture=i386 -o APT::Architectures::=i386
             -o Dir::State="$cache/apt" -o Dir::State::Lists="$cache/apt/lists"
             -o Dir::State::status="$cache/apt/status" -o Dir::Cache="$cache/apt/cache")
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)

update_lists() {
  echo "Fetching the i386 package lists into $cache"
  apt-get "${apt_options[@]}" -qq update >"$cache/update.log" 2>&1 || true
}
if [ -z "$(find "$cache/apt/lists" -maxdepth 1 -name '*_Packages*' -mmin -1440 2>/dev/null)" ]; then
  update_lists
fi

kernel_of() {
  apt-cache "${apt_options[@]}" depends linux-image-686 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^ ]*-686\)$/\1/p' | head -n 1
}
kernel_package=$(kernel_of)
if [ -z "$kernel_package" ]; then
  update_lists
  kernel_package=$(kernel_of)
fi
[ -n "$kernel_package" ] || fail "no i386 kernel package (linux-image-686) in this machine's" \
  "apt sources (see $cache/update.log)"
packages=("$kernel_package" busybox-static syslinux-common isolinux)

# fetch: each package's candidate .deb in the cache, fetched unless a file of the right sha256
# is there already; their paths in debs.
fetch() {
  local uri name size sum wanted=()
  debs=()
  # (apt-get prints no address for a file that is in its current folder already)
  while read -r uri name size sum; do
    debs+=("$cache/debs/$name")
    if ! [ -f "$cache/debs/$name" ] ||
       [ "$(sha256sum <"$cache/debs/$name" | cut -d' ' -f1)" != "${sum#SHA256:}" ]; then
      wanted+=("${name%%_*}")
    fi
  done < <(cd "$cache" &&
           apt-get "${apt_options[@]}" download --print-uris "${packages[@]}" 2>/dev/null)
  [ ${#debs[@]} -eq ${#packages[@]} ] || return 1
  [ ${#wanted[@]} -eq 0 ] ||
    (cd "$cache/debs" && apt-get "${apt_options[@]}" -qq download "${wanted[@]}" >/dev/null)
}
fetch || { update_lists; fetch; } || fail "cannot fetch ${packages[*]} (see $cache/update.log)"
# Older versions fetched before are not kept.
for deb in "$cache"/debs/*.deb; do
  case " ${debs[*]} " in
    *" $deb "*) ;;
    *) rm -f "$deb" ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vbflash-medium.XXXXXX")
trap 'rm -rf "$work"' EXIT
versions=()
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$work/unpacked"
  versions+=("$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)")
done
unpacked=$work/unpacked

release=$(basename "$(ls -d "$unpacked"/lib/modules/*)")
kernel=$unpacked/boot/vmlinuz-$release
[ -f "$kernel" ] || fail "$kernel_package holds no kernel"

# --- the initramfs
root=$work/root
mkdir -p "$root"/{bin,dev,etc/vbflash-medium,lib,proc,sys,run,tmp,medium,cdrom}
cp "$unpacked/bin/busybox" "$root/bin/busybox"
"$strip" -o "$root/bin/vbflash" "$vbflash"
install -m 0755 "$medium_files/init" "$root/init"
for script in vbflash-menu vbflash-shell vbflash-medium-stop vbflash-ctrlaltdel; do
  install -m 0755 "$medium_files/$script" "$root/bin/$script"
done
install -m 0644 "$medium_files/vbflash-medium.sh" "$root/lib/vbflash-medium.sh"
# --- the modules: those the list names, each after what it depends on (the package ships no
# modules.dep, so depmod makes it for the unpacked tree). A driver of PCI devices is loaded
# only when such a device is there, and the USB ones only with a USB controller: old PCs have
# little memory.
depmod -b "$unpacked" "$release"
moddir=$unpacked/lib/modules/$release
declare -A module_path=() module_deps=() module_aliases=() copied=()
while IFS=: read -r path deps; do
  name=$(basename "$path" .ko)
  name=${name//-/_}
  module_path[$name]=$path
  module_deps[$name]=$deps
done <"$moddir/modules.dep"
while read -r _ alias name; do
  module_aliases[$name]+="${module_aliases[$name]:+,}$alias"
done <"$moddir/modules.alias"
chain=()
add_chain() {  # NAME: NAME's dependencies, then NAME, into chain
  local name=${1//-/_} dep seen
  for seen in "${chain[@]}"; do
    [ "$seen" = "${module_path[$name]}" ] && return 0
  done
  for dep in ${module_deps[$name]}; do
    add_chain "$(basename "$dep" .ko)"
  done
  chain+=("${module_path[$name]}")
}
modules_size=0
listed=0
while read -r line; do
  name=${line%%#*}
  name=${name// /}
  [ -n "$name" ] || continue
  name=${name//-/_}
  [ -n "${module_path[$name]:-}" ] ||
    fail "module $name of packaging/boot-medium/modules is not in the kernel $release"
  aliases=${module_aliases[$name]:-}
  case ",$aliases" in
    *,pci:*) when=$(tr , '\n' <<<"$aliases" | grep '^pci:' | paste -sd,) ;;
    *,usb:* | *,hid:*) when=usb ;;
    *) when=always ;;
  esac
  chain=()
  add_chain "$name"
  for path in "${chain[@]}"; do
    [ -n "${copied[$path]:-}" ] && continue
    copied[$path]=1
    mkdir -p "$root/lib/modules/$release/$(dirname "$path")"
    cp "$moddir/$path" "$root/lib/modules/$release/$path"
    modules_size=$((modules_size + $(stat -c %s "$moddir/$path")))
  done
  listed=$((listed + 1))
  echo "$name $when ${chain[*]}"
done <"$medium_files/modules" >"$root/etc/vbflash-medium/modules"

# /dev/console must be there before the first process: a newc entry of its own (a device node
# in the tree would need root), the kernel reads the archives one after the other.
newc_entry() {  # NAME MODE RDEV-MAJOR RDEV-MINOR
  local name=$1 namesize=$((${#1} + 1))
  printf '070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X' \
    1 "$2" 0 0 1 0 0 0 0 "$3" "$4" "$namesize" 0
  printf '%s\0' "$name"
  head -c $(((4 - (110 + namesize) % 4) % 4)) /dev/zero
}
initramfs=$work/initrd.xz
{
  (cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet)
  { newc_entry dev/console $((0x2180)) 5 1; newc_entry TRAILER!!! 0 0 0; } |
    (cat; head -c 512 /dev/zero) | head -c 512
} | xz --check=crc32 --lzma2=preset=9e,dict=1MiB >"$initramfs"  # as the kernel unpacks it
unpacked_size=$(xz -dc "$initramfs" | wc -c)

vbflash_version=$("$vbflash" --version 2>/dev/null | head -n 1) || vbflash_version="vbflash"
boot_text() {  # the loader's screen
  cat <<EOF

  vbflash boot medium: $vbflash_version, Linux $release

  menu       the vbflash menu (the default, in 5 seconds)
  shell      a shell prompt in the working folder
  menu vbflash="OPTIONS"   vbflash OPTIONS once, then the menu

EOF
}
# The kernel's command line: no KASLR lines; no trace event files (6 MB of a 35 MB PC, and
# nothing here traces); the kernel's messages on the screen and on the first serial port, the
# screen the primary console.
kernel_options="nokaslr quiet initcall_blacklist=tracer_init_tracefs"
kernel_options+=" console=ttyS0,115200 console=tty0"
loader_config() {  # DIR: the loader's configuration, its files in DIR
  local append=$kernel_options
  cat <<EOF
# vbflash boot medium: the screen and the first serial port both take the keys.
SERIAL 0 115200
DISPLAY $1/boot.txt
PROMPT 1
TIMEOUT 50
DEFAULT menu
LABEL menu
  KERNEL $1/vmlinuz
  INITRD $1/initrd.xz
  APPEND $append
LABEL shell
  KERNEL $1/vmlinuz
  INITRD $1/initrd.xz
  APPEND $append shell
EOF
}
dos_text() { sed 's/$/\r/'; }

# --- the disk image: an MBR, and one FAT16 partition from 1 MiB to the end in the fourth
# entry, with the geometry of a ZIP disk (64 heads, 32 sectors), which BIOSes that boot a USB
# stick as a ZIP drive expect; as a hard disk it boots the same.
mkdir -p "$out"
image=$out/vbflash-boot.img
image_mib=64
part_start=2048
part_sectors=$((image_mib * 2048 - part_start))
rm -f "$image" "$image.new"
truncate -s "${image_mib}M" "$image.new"
mkfs.vfat -F 16 -n VBFLASH -g 64/32 -h "$part_start" --offset="$part_start" \
  "$image.new" $((part_sectors / 2)) >/dev/null
fat=("$image.new@@$((part_start * 512))")
export MTOOLS_SKIP_CHECK=1
mmd -i "${fat[0]}" ::/BOOT ::/ROMS
mcopy -i "${fat[0]}" "$kernel" ::/BOOT/VMLINUZ
mcopy -i "${fat[0]}" "$initramfs" ::/BOOT/INITRD.XZ
loader_config /BOOT | sed 's,/vmlinuz,/VMLINUZ,;s,/initrd.xz,/INITRD.XZ,;s,/boot.txt,/BOOT.TXT,' |
  mcopy -i "${fat[0]}" - ::/BOOT/SYSLINUX.CFG
boot_text | mcopy -i "${fat[0]}" - ::/BOOT/BOOT.TXT
dos_text <"$medium_files/README.TXT" | mcopy -i "${fat[0]}" - ::/README.TXT
for rom in "${roms[@]}"; do
  mcopy -i "${fat[0]}" "$rom" "::/ROMS/$(basename "$rom")"
done
# The installed syslinux writes the loader (ldlinux.sys and ldlinux.c32, a matching pair of its
# own); the MBR's code comes from the package.
syslinux --offset $((part_start * 512)) --directory /BOOT --install "$image.new"
dd if="$unpacked/usr/lib/syslinux/mbr/mbr.bin" of="$image.new" bs=440 count=1 conv=notrunc \
  status=none
le32() {
  printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)))"
}
# Active, CHS 1/0/1 to 63/63/32 (the last cylinder of 64 MiB in that geometry), type 06h.
{
  printf '\x80\x00\x01\x01\x06\x3f\x20\x3f'
  le32 "$part_start"
  le32 "$part_sectors"
} | dd of="$image.new" bs=1 seek=$((446 + 3 * 16)) conv=notrunc status=none
printf '\x55\xaa' | dd of="$image.new" bs=1 seek=510 conv=notrunc status=none
mv "$image.new" "$image"

# --- the ISO: isolinux, El Torito without emulation, and an MBR so that a stick written with
# it boots too.
iso=$out/vbflash-boot.iso
tree=$work/iso
mkdir -p "$tree/isolinux" "$tree/ROMS"
cp "$unpacked/usr/lib/ISOLINUX/isolinux.bin" "$unpacked/usr/lib/syslinux/modules/bios/ldlinux.c32" \
  "$tree/isolinux/"
cp "$kernel" "$tree/isolinux/vmlinuz"
cp "$initramfs" "$tree/isolinux/initrd.xz"
loader_config /isolinux >"$tree/isolinux/isolinux.cfg"
boot_text >"$tree/isolinux/boot.txt"
dos_text <"$medium_files/README.TXT" >"$tree/README.TXT"
for rom in "${roms[@]}"; do
  cp "$rom" "$tree/ROMS/"
done
rm -f "$iso"
xorriso -as mkisofs -quiet -o "$iso.new" -V VBFLASH_CD -J -R \
  -b isolinux/isolinux.bin -c isolinux/boot.cat -no-emul-boot -boot-load-size 4 \
  -boot-info-table -isohybrid-mbr "$unpacked/usr/lib/ISOLINUX/isohdpfx.bin" "$tree" 2>&1 |
  grep -v -e '^xorriso .* : RockRidge filesystem manipulator' -e '^$' >&2 || true
[ -s "$iso.new" ] || fail "xorriso made no ISO"
mv "$iso.new" "$iso"

# The parts, for the tests that boot the kernel with a busybox of their own.
mkdir -p "$out/parts"
cp "$kernel" "$out/parts/vmlinuz"
cp "$initramfs" "$out/parts/initrd.xz"
cp "$unpacked/bin/busybox" "$out/parts/busybox"
cp "$root/etc/vbflash-medium/modules" "$out/parts/modules"

size() { stat -c %s "$1"; }
{
  echo "vbflash boot medium, made $(date -u +%Y-%m-%dT%H:%MZ)"
  echo
  echo "$vbflash_version: $vbflash, stripped: $(size "$root/bin/vbflash") bytes"
  echo "Debian packages (fetched, unpacked, not installed):"
  printf '  %s\n' "${versions[@]}"
  echo "  syslinux $(dpkg-query -W -f='${Version}' syslinux 2>/dev/null) (installed here:" \
       "its ldlinux.sys and ldlinux.c32 are the disk image's loader)"
  echo
  echo "kernel $release: $(size "$kernel") bytes"
  echo "initramfs: $(size "$initramfs") bytes (xz), $unpacked_size bytes unpacked"
  echo "modules: ${#copied[@]} ($listed listed and what they need), $modules_size bytes"
  echo
  echo "vbflash-boot.img: $(size "$image") bytes, sha256 $(sha256sum <"$image" | cut -d' ' -f1)"
  echo "vbflash-boot.iso: $(size "$iso") bytes, sha256 $(sha256sum <"$iso" | cut -d' ' -f1)"
} >"$out/vbflash-boot.txt"
cat "$out/vbflash-boot.txt"
