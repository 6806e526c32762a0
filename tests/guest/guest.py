#!/usr/bin/env python3
"""Boots a real Linux kernel under QEMU with a small busybox initramfs and runs one shell script
in it: the guest half of the tests of the Linux build.

The kernel is Debian's, booted as an uncompressed ELF vmlinux through PVH (extracted from the
bzImage once and kept in the build folder), which reaches /init in a few seconds under TCG. The
initramfs holds busybox, the static vbflash when there is one, and an /init that mounts the
kernel's file systems, runs /cmd.sh on the serial console, prints a result marker and hands
the script's status to the host through isa-debug-exit. A simulated adapter can be plugged in
as QEMU's multi-process PCI device, served by vbflash-card on a socket pair.

Used as a module by guest_tests.py; run directly it boots one script and prints the outcome:
    tests/guest/guest.py --build=build [--card=MACHINE_DIR] [--machine=pc|q35]
                         [--firmware-view] [--reboot] 'cmd; cmd'
"""

import argparse
import glob
import json
import lzma
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

QEMU = "qemu-system-x86_64"
INIT_MARKER = "VBGUEST-INIT"
STATUS_MARKER = "VBGUEST-STATUS"
DEBUG_EXIT_PORT = 0xF4
ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[=>78]")

# /init: busybox's applets, the kernel's file systems, then the test's script on the serial
# console as its controlling terminal. Its status goes out twice: as a marker on the console
# and as the byte written to isa-debug-exit (QEMU then exits with (status << 1) | 1).
INIT_SCRIPT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /tmp /work
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo "VBGUEST-INIT $(cut -d' ' -f1 /proc/uptime)"
cd /work
setsid cttyhack sh /cmd.sh
status=$?
echo "VBGUEST-STATUS $status"
printf "\\$(printf %o $((status & 255)))" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
poweroff -f
"""

# Shell helpers the scripts may use, sourced from /lib.sh.
LIB_SCRIPT = r"""
# Every PCI function as BB:DD.F VVVV:DDDD class, from the kernel's view.
pcilist() {
  for d in /sys/bus/pci/devices/*; do
    v=$(cat $d/vendor); i=$(cat $d/device); c=$(cat $d/class)
    echo "${d##*/} ${v#0x}:${i#0x} ${c#0x}"
  done
}
# The configuration space of every function, as the kernel reads it.
pciconfig() {
  for d in /sys/bus/pci/devices/*; do echo "${d##*/}"; hexdump -C $d/config; done
}
# The number of this boot of the guest (1 at QEMU's start), counted in a CMOS byte that no
# firmware uses and a reset keeps.
boot_number() {
  printf '\176' | dd of=/dev/port bs=1 seek=112 count=1 2>/dev/null
  n=$(($(dd if=/dev/port bs=1 skip=113 count=1 2>/dev/null | hexdump -e '1/1 "%u"') + 1))
  printf '\176' | dd of=/dev/port bs=1 seek=112 count=1 2>/dev/null
  printf "\\$(printf %o $n)" | dd of=/dev/port bs=1 seek=113 count=1 2>/dev/null
  echo $n
}
# A step of a script: its name, its output, and its status in a marker.
step() {
  name=$1; shift
  echo "VBGUEST-STEP-BEGIN $name"
  "$@"
  echo "VBGUEST-STEP-END $name $?"
}
"""


def qemu_available():
    return shutil.which(QEMU) is not None


def kernel_images():
    return sorted(glob.glob("/boot/vmlinuz-*"))


def extract_vmlinux(bzimage, cache_dir):
    """The ELF kernel inside a bzImage: its xz stream unpacked, cached beside the build."""
    os.makedirs(cache_dir, exist_ok=True)
    target = os.path.join(cache_dir, "vmlinux-" + os.path.basename(bzimage))
    if os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(bzimage):
        return target
    data = open(bzimage, "rb").read()
    start = data.find(b"\xfd7zXZ\x00")
    while start >= 0:
        try:
            elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[start:])
        except lzma.LZMAError:
            elf = b""
        if elf.startswith(b"\x7fELF"):
            partial = "%s.%d.part" % (target, os.getpid())  # tests may unpack side by side
            with open(partial, "wb") as out:
                out.write(elf)
            os.replace(partial, target)
            return target
        start = data.find(b"\xfd7zXZ\x00", start + 1)
    raise RuntimeError(bzimage + ": no xz-packed ELF kernel inside")


class Cpio:
    """An initramfs archive in the newc format, built in memory (device nodes need no root)."""

    def __init__(self):
        self.data = bytearray()
        self.inode = 1

    def _entry(self, name, mode, body=b"", rdev=(0, 0)):
        name_bytes = name.encode() + b"\0"
        header = "070701" + "".join("%08X" % v for v in (
            self.inode, mode, 0, 0, 1, 0, len(body), 0, 0, rdev[0], rdev[1], len(name_bytes), 0))
        self.inode += 1
        self.data += header.encode() + name_bytes
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += body
        self.data += b"\0" * (-len(self.data) % 4)

    def directory(self, name):
        self._entry(name, 0o040755)

    def file(self, name, body, executable=False):
        self._entry(name, 0o100755 if executable else 0o100644, body)

    def char_device(self, name, major, minor):
        self._entry(name, 0o020600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        self.data += b"\0" * (-len(self.data) % 512)
        return bytes(self.data)


def build_initramfs(path, script, vbflash=None, files=None, busybox=None):
    """Writes an initramfs that runs script (shell text) as /cmd.sh, with files (guest path
    relative to /work -> bytes) beside it and /bin/vbflash when given; busybox is the host's
    unless named."""
    archive = Cpio()
    for directory in ("bin", "dev", "proc", "sys", "tmp", "work"):
        archive.directory(directory)
    archive.char_device("dev/console", 5, 1)
    busybox = busybox or shutil.which("busybox") or "/bin/busybox"
    archive.file("bin/busybox", open(busybox, "rb").read(), True)
    if vbflash:
        archive.file("bin/vbflash", open(vbflash, "rb").read(), True)
    archive.file("init", INIT_SCRIPT.encode(), True)
    archive.file("lib.sh", LIB_SCRIPT.encode())
    archive.file("cmd.sh", (". /lib.sh\n" + script + "\n").encode(), True)
    made = set()
    for name, body in (files or {}).items():
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):  # the kernel makes no folder a file needs
            folder = "/".join(parts[:depth])
            if folder not in made:
                archive.directory("work/" + folder)
                made.add(folder)
        archive.file("work/" + name, body)
    with open(path, "wb") as out:
        out.write(archive.finish())


class Outcome:
    def __init__(self):
        self.output = ""          # the serial console, escape sequences removed
        self.raw = b""            # the serial console as sent
        self.status = None        # the script's status from the marker, None without one
        self.qemu_exit = None     # QEMU's exit status
        self.debug_exit = None    # the byte the guest wrote to isa-debug-exit
        self.reset = False        # QMP saw SHUTDOWN or RESET with reason guest-reset
        self.shutdown_reasons = []
        self.reset_reasons = []   # QMP's RESET events, when a reset does not end QEMU
        self.timed_out = False
        self.seconds = 0.0        # QEMU's whole run, real time
        self.boot_seconds = None  # from QEMU's start to /init
        self.leds = []            # (host time, LED byte) the keyboard controller received
        self.matched_at = []      # host time each expectation was met
        self.card_exit = None
        self.card_signalled_at = None  # seconds from QEMU's start, when card_signal was sent
        self.card_err = ""
        self.qemu_err = ""        # QEMU's own complaints
        self.pending_keys = []    # expectations never met
        self.debug_lines = []     # (seconds from QEMU's start, line) of the debug console
        self.cards = []           # (exit status, stderr) of each vbflash-card, in order
        self.qmp_returns = []     # answers to the commands sent once /init had started

    def steps(self):
        """{name: (output, status)} of the script's step markers."""
        found = {}
        for match in re.finditer(r"VBGUEST-STEP-BEGIN (\S+)\r?\n(.*?)VBGUEST-STEP-END \1 (\d+)",
                                 self.output, re.S):
            found[match.group(1)] = (match.group(2), int(match.group(3)))
        return found

    def describe(self):
        return ("status=%s qemu_exit=%s reset=%s timed_out=%s seconds=%.1f boot=%s card_exit=%s"
                % (self.status, self.qemu_exit, self.reset, self.timed_out, self.seconds,
                   "%.1f" % self.boot_seconds if self.boot_seconds else None, self.card_exit))


class Card:
    """vbflash-card serving one adapter of a machine folder to the guest."""

    def __init__(self, binary, machine_dir, faults=(), log=None, card=None):
        self.binary = binary
        self.machine_dir = machine_dir
        self.faults = list(faults)
        self.log = log
        self.card = card


def _qmp_lines(sock, buffer):
    try:
        chunk = sock.recv(65536)
    except BlockingIOError:
        return buffer, [], False
    if not chunk:
        return buffer, [], True
    buffer += chunk
    *lines, rest = buffer.split(b"\n")
    return rest, [json.loads(line) for line in lines if line.strip()], False


def _start_card(card, index):
    """Starts vbflash-card for one adapter; returns its process and QEMU's end of the socket."""
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    command = [card.binary, "--machine=" + card.machine_dir, "--fd=%d" % ours.fileno()]
    command += ["--fault=" + f for f in card.faults]
    if card.log:
        command.append("--log=" + card.log)
    if card.card:
        command.append("--card=" + card.card)
    process = subprocess.Popen(command, pass_fds=(ours.fileno(),), stderr=subprocess.PIPE)
    ours.close()
    return process, theirs, ["-device", "x-pci-proxy-dev,id=card%d,fd=%d" % (index, theirs.fileno())]


def _debug_console_lines(path, offset, started, lines, partial):
    """Reads what the debug console file gained since offset, timing each completed line."""
    try:
        with open(path, "rb") as console:
            console.seek(offset)
            chunk = console.read()
    except FileNotFoundError:
        return offset, partial
    now = time.monotonic() - started
    partial += chunk.decode("latin-1")
    *complete, partial = partial.split("\n")
    lines += [(now, line) for line in complete]
    return offset + len(chunk), partial


class Kind:
    """What a guest runs on: QEMU's binary, the processor, the kernel and what its command line
    adds, and the busybox of the initramfs (None: the host's)."""

    def __init__(self, qemu, kernel, cpu=None, append="", busybox=None):
        self.qemu = qemu
        self.kernel = kernel
        self.cpu = cpu
        self.append = append
        self.busybox = busybox


def boot(workdir, kernel, initrd, machine="pc", card=None, expect=(), timeout=120,
         trace_leds=False, memory_mb=256, echo=False, always=(), cards=(), firmware_view=False,
         reboot=False, qmp_at_init=(), kind=None, drives=(), ready_text=INIT_MARKER,
         disk=None, card_signal=None):
    """Boots the guest and answers its prompts: expect is a list of (regular expression, keys);
    each one's keys are written to the serial console once its text has appeared after the
    previous one's. always lists (regular expression, keys) answered each time the text
    appears (a run that ends early still gets its exit key). cards adds more served adapters
    after card. firmware_view makes the served card the only VGA device and captures the debug
    console at 0x402, where the firmware and the card's ROM write, each line timed from QEMU's
    start; reboot lets a guest reset boot the guest again instead of ending QEMU. qmp_at_init
    lists QMP commands (names, or whole requests) sent when /init first starts, their answers
    in qmp_returns. kind (a Kind) names QEMU, the processor and the kernel's command line
    instead of QEMU's 64-bit PC with kernel; with kernel None the firmware boots from drives
    (QEMU's arguments), and ready_text is the text whose first appearance times the boot. disk
    is a raw image file the guest sees as a virtio disk (/dev/vda), which keeps what the guest
    writes to it across a reboot. card_signal, (regular expression, signal number), sends the
    first served card's vbflash-card that signal once the text has appeared. Returns an
    Outcome."""
    outcome = Outcome()
    os.makedirs(workdir, exist_ok=True)
    served = ([card] if card else []) + list(cards)
    qmp_path = os.path.join(tempfile.mkdtemp(prefix="vbqmp"), "qmp.sock")
    log_path = os.path.join(workdir, "qemu.log")
    debug_path = os.path.join(workdir, "debugcon.log")
    kind = kind or Kind(QEMU, kernel)
    command = [kind.qemu, "-machine", machine + (",memory-backend=ram0" if served else ""),
               "-accel", "tcg", "-m", "%dM" % memory_mb, "-smp", "1"]
    if kind.cpu:
        command += ["-cpu", kind.cpu]
    if kernel:
        command += ["-kernel", kernel, "-initrd", initrd,
                    "-append", ("console=ttyS0 quiet loglevel=3 panic=-1 " + kind.append).strip()]
    command += list(drives)
    command += ["-display", "none", "-serial", "stdio", "-monitor", "none", "-nic", "none",
                "-device", "isa-debug-exit,iobase=0x%x,iosize=1" % DEBUG_EXIT_PORT,
                "-qmp", "unix:%s,server=on,wait=on" % qmp_path, "-D", log_path]
    if not reboot:
        command.append("-no-reboot")
    if disk:
        command += ["-drive", "file=%s,format=raw,if=virtio" % disk]
    if firmware_view:
        if os.path.exists(debug_path):
            os.remove(debug_path)
        command += ["-vga", "none", "-chardev", "file,id=debugcon,path=" + debug_path,
                    "-device", "isa-debugcon,iobase=0x402,chardev=debugcon"]
    if trace_leds:
        command += ["-trace", "ps2_set_ledstate", "-msg", "timestamp=on"]
    pass_fds = []
    card_processes = []
    sockets = []
    if served:
        command += ["-object", "memory-backend-memfd,id=ram0,size=%dM" % memory_mb]
        for index, one in enumerate(served):
            process, theirs, device = _start_card(one, index)
            card_processes.append(process)
            sockets.append(theirs)
            pass_fds.append(theirs.fileno())
            command += device
    started = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, pass_fds=pass_fds)
    for theirs in sockets:
        theirs.close()
    debug_offset, debug_partial = 0, ""
    # QEMU waits for this connection before it starts the guest, so no event is missed.
    qmp = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connected = False
    while not connected and qemu.poll() is None and time.monotonic() < started + 30:
        try:
            qmp.connect(qmp_path)
            connected = True
        except (FileNotFoundError, ConnectionRefusedError):
            time.sleep(0.02)
    if connected:
        qmp.sendall(b'{"execute": "qmp_capabilities"}\n')
        qmp.setblocking(False)
    qmp_buffer = b""
    pending = list(expect)
    searched = 0
    answered = [0] * len(always)
    raw = bytearray()
    stderr = bytearray()
    deadline = started + timeout
    streams = {qemu.stdout.fileno(): "out", qemu.stderr.fileno(): "err"}
    if connected:
        streams[qmp.fileno()] = "qmp"
    while streams:
        left = deadline - time.monotonic()
        if left <= 0:
            outcome.timed_out = True
            qemu.kill()
            break
        ready, _, _ = select.select(list(streams), [], [], min(left, 0.05 if firmware_view
                                                               else 1.0))
        if firmware_view:
            debug_offset, debug_partial = _debug_console_lines(
                debug_path, debug_offset, started, outcome.debug_lines, debug_partial)
        for fd in ready:
            kind = streams[fd]
            if kind == "qmp":
                qmp_buffer, messages, closed = _qmp_lines(qmp, qmp_buffer)
                for message in messages:
                    if "return" in message and message["return"] != {}:
                        outcome.qmp_returns.append(message["return"])
                    if message.get("event") == "RESET":  # a reset QEMU goes on from
                        reason = message.get("data", {}).get("reason")
                        outcome.reset_reasons.append(reason)
                        outcome.reset = outcome.reset or reason == "guest-reset"
                    if message.get("event") == "SHUTDOWN":
                        reason = message.get("data", {}).get("reason")
                        outcome.shutdown_reasons.append(reason)
                        outcome.reset = outcome.reset or reason == "guest-reset"
                if closed:
                    del streams[fd]
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                del streams[fd]
                continue
            if kind == "err":
                stderr += chunk
                continue
            raw += chunk
            if echo:
                sys.stdout.buffer.write(chunk)
                sys.stdout.flush()
            text = ANSI_ESCAPE.sub("", raw.decode("latin-1"))
            if outcome.boot_seconds is None and ready_text in text:
                outcome.boot_seconds = time.monotonic() - started
                for request in qmp_at_init if connected else ():
                    if isinstance(request, str):
                        request = {"execute": request}
                    qmp.sendall(json.dumps(request).encode() + b"\n")
            if card_signal and card_processes and re.search(card_signal[0], text):
                card_processes[0].send_signal(card_signal[1])
                outcome.card_signalled_at = time.monotonic() - started
                card_signal = None
            typed = []
            while pending:
                found = re.compile(pending[0][0]).search(text, searched)
                if not found:
                    break
                searched = found.end()
                outcome.matched_at.append(time.time())
                typed.append(pending.pop(0)[1])
            for i, (pattern, keys) in enumerate(always):
                seen = len(re.findall(pattern, text))
                typed += [keys] * (seen - answered[i])
                answered[i] = seen
            for keys in typed:
                try:
                    qemu.stdin.write(keys.encode("latin-1"))
                    qemu.stdin.flush()
                except BrokenPipeError:
                    pass
    try:
        outcome.qemu_exit = qemu.wait(timeout=10)
    except subprocess.TimeoutExpired:
        qemu.kill()
        outcome.qemu_exit = qemu.wait()
    outcome.seconds = time.monotonic() - started
    qmp.close()
    shutil.rmtree(os.path.dirname(qmp_path), ignore_errors=True)
    outcome.raw = bytes(raw)
    outcome.output = ANSI_ESCAPE.sub("", raw.decode("latin-1")).replace("\r\n", "\n")
    outcome.pending_keys = [pattern for pattern, _ in pending]
    found = re.search(STATUS_MARKER + r" (\d+)", outcome.output)
    if found:
        outcome.status = int(found.group(1))
    if outcome.qemu_exit is not None and outcome.qemu_exit & 1 and outcome.status is not None:
        outcome.debug_exit = outcome.qemu_exit >> 1
    if firmware_view:
        _, debug_partial = _debug_console_lines(debug_path, debug_offset, started,
                                                outcome.debug_lines, debug_partial)
        if debug_partial:
            outcome.debug_lines.append((time.monotonic() - started, debug_partial))
        with open(os.path.join(workdir, "debugcon-timed.log"), "w") as out:
            out.writelines("%7.2f  %s\n" % (at, line) for at, line in outcome.debug_lines)
    for process in card_processes:
        try:
            _, err = process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
        outcome.cards.append((process.returncode, err.decode(errors="replace")))
    if outcome.cards:
        outcome.card_exit = next((status for status, _ in outcome.cards if status != 0), 0)
        outcome.card_err = "".join(err for _, err in outcome.cards)
    qemu_log = open(log_path, errors="replace").read() if os.path.exists(log_path) else ""
    outcome.leds = [(float(t or 0), int(v)) for t, v in re.findall(
        r"(?:\d+@(\d+\.\d+):)?ps2_set_ledstate \S+ ledstate (\d+)", qemu_log)]
    with open(os.path.join(workdir, "serial.log"), "wb") as out:
        out.write(outcome.raw)
    outcome.qemu_err = stderr.decode(errors="replace")
    with open(os.path.join(workdir, "qemu.stderr"), "wb") as out:
        out.write(bytes(stderr))
    return outcome


def main():
    parser = argparse.ArgumentParser(description="Runs a shell script in a QEMU guest.")
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--machine", default="pc", help="QEMU machine: pc or q35")
    parser.add_argument("--card", help="serve the adapter of this machine folder")
    parser.add_argument("--fault", action="append", default=[], help="a fault for the card")
    parser.add_argument("--key", action="append", default=[],
                        help="PATTERN=KEYS: type KEYS once PATTERN has appeared")
    parser.add_argument("--firmware-view", action="store_true",
                        help="the card the only VGA device; the debug console in debugcon.log")
    parser.add_argument("--reboot", action="store_true", help="a guest reset boots it again")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("script")
    args = parser.parse_args()
    if not qemu_available():
        print("guest.py: %s is not installed" % QEMU, file=sys.stderr)
        return 77
    build = os.path.abspath(args.build)
    kernel = extract_vmlinux(kernel_images()[-1], os.path.join(build, "guest"))
    workdir = os.path.join(build, "guest", "cli")
    initrd = os.path.join(workdir, "initrd.cpio")
    os.makedirs(workdir, exist_ok=True)
    vbflash = os.path.join(build, "vbflash")
    build_initramfs(initrd, args.script, vbflash if os.path.exists(vbflash) else None)
    card = Card(os.path.join(build, "vbflash-card"), os.path.abspath(args.card),
                args.fault) if args.card else None
    expect = [tuple(k.split("=", 1)) for k in args.key]
    outcome = boot(workdir, kernel, initrd, args.machine, card, expect, args.timeout, echo=True,
                   firmware_view=args.firmware_view, reboot=args.reboot)
    for at, line in outcome.debug_lines:
        if line.startswith("VBIOS "):
            print("%.2f s: %s" % (at, line))
    print("\n" + outcome.describe())
    if outcome.card_err:
        print(outcome.card_err, end="")
    return 0 if outcome.status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
