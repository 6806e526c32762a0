# What the boot medium's init and menu share: where the working folder is, sourced from
# /lib/vbflash-medium.sh. The working folder is a writable FAT file system: the boot medium's
# own (label VBFLASH) when it is one, else the first writable FAT found, removable disks
# (USB sticks, floppies) before fixed ones. Its findings go to /run/vbflash-medium/state.

MEDIUM_LABEL=VBFLASH
CD_LABEL=VBFLASH_CD
STATE=/run/vbflash-medium/state
# Only root reads and writes the files: the rules vbflash keeps for the files it writes as root.
FAT_OPTIONS=rw,noatime,flush,uid=0,gid=0,fmask=0177,dmask=0077

WORK=
WORK_DEVICE=
WORK_KIND=
CDROM=
[ -r "$STATE" ] && . "$STATE"

SaveState() {
  {
    echo "WORK='$WORK'"
    echo "WORK_DEVICE='$WORK_DEVICE'"
    echo "WORK_KIND='$WORK_KIND'"
    echo "CDROM='$CDROM'"
  } >"$STATE.new" && mv "$STATE.new" "$STATE"
}

VbflashRunning() {
  pidof vbflash >/dev/null
}

SerialPortPresent() {
  grep -q '^0: uart:' /proc/tty/driver/serial 2>/dev/null &&
    ! grep -q '^0: uart:unknown' /proc/tty/driver/serial
}

# The block devices that may hold a file system: partitions, and disks without any (a floppy,
# a stick formatted whole). CD-ROMs are never writable. (/proc/partitions leaves the floppy out.)
Candidates() {
  local path name
  for path in /sys/class/block/*; do
    name=${path##*/}
    case $name in
      sr* | loop* | ram*) continue ;;
    esac
    if [ -e "$path/partition" ]; then
      echo "$name"
    elif ! ls -d "$path/$name"* >/dev/null 2>&1; then
      echo "$name"
    fi
  done
}

IsRemovable() {
  local disk=$1
  if [ -e "/sys/class/block/$1/partition" ]; then
    disk=$(basename "$(dirname "$(readlink -f "/sys/class/block/$1")")")
  fi
  [ "$(cat "/sys/class/block/$disk/removable" 2>/dev/null)" = 1 ]
}

# MountWritableFat DEVICE KIND: mounts DEVICE on /medium when it holds a FAT file system that
# takes writes, and makes it the working folder.
MountWritableFat() {
  local device=$1 kind=$2
  [ "$(cat "/sys/class/block/$device/ro" 2>/dev/null)" = 0 ] || return 1
  mkdir -p /medium
  mount -t vfat -o "$FAT_OPTIONS" "/dev/$device" /medium 2>/dev/null || return 1
  if ! grep -q "^/dev/$device /medium vfat rw," /proc/mounts; then
    umount /medium
    return 1
  fi
  WORK=/medium
  WORK_DEVICE=$device
  WORK_KIND=$kind
}

MountCd() {
  local device
  [ -n "$CDROM" ] && return 0
  device=$(findfs "LABEL=$CD_LABEL" 2>/dev/null) || return 1
  mkdir -p /cdrom
  mount -t iso9660 -o ro "$device" /cdrom 2>/dev/null || return 1
  CDROM=/cdrom
}

BlockDevices() {
  ls /sys/class/block | tr '\n' ' '
}

# FindWorkingFolder [wait]: the working folder, found before or looked for now; with "wait" the
# disks get up to 15 seconds to appear (USB sticks come last) while the boot medium has not been
# found.
FindWorkingFolder() {
  local tries=0 status=0
  # One search at a time: the menus of both consoles share /medium.
  until mkdir /run/vbflash-medium/searching 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || break
    sleep 0.1
  done
  [ -r "$STATE" ] && . "$STATE"
  SearchWorkingFolder "$@" || status=$?
  rmdir /run/vbflash-medium/searching 2>/dev/null
  return "$status"
}

SearchWorkingFolder() {
  local device waited=0 seen= now stable=0 name
  if [ -n "$WORK" ] && grep -q " $WORK vfat rw," /proc/mounts; then
    return 0
  fi
  grep -q " /medium " /proc/mounts && umount /medium 2>/dev/null
  WORK= WORK_DEVICE= WORK_KIND=
  while :; do
    device=$(findfs "LABEL=$MEDIUM_LABEL" 2>/dev/null) &&
      MountWritableFat "${device#/dev/}" "the boot medium" && break
    MountCd
    now=$(BlockDevices)
    if [ "$now" = "$seen" ]; then stable=$((stable + 1)); else stable=0; fi
    seen=$now
    # From a CD the disks are settled when their list has not changed for two seconds.
    [ "$1" = wait ] || break
    [ -n "$CDROM" ] && [ "$stable" -ge 4 ] && break
    [ "$waited" -ge 30 ] && break
    sleep 0.5
    waited=$((waited + 1))
  done
  if [ -z "$WORK" ]; then
    for name in $(Candidates); do
      IsRemovable "$name" && MountWritableFat "$name" "a removable disk" && break
    done
  fi
  if [ -z "$WORK" ]; then
    for name in $(Candidates); do
      IsRemovable "$name" || { MountWritableFat "$name" "a fixed disk" && break; }
    done
  fi
  SaveState
  [ -n "$WORK" ]
}
