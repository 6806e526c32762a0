#!/usr/bin/env python3
"""The guest tests: the real static vbflash inside a real Linux kernel under QEMU, among QEMU's
stock devices and with the simulated adapter served by vbflash-card as a PCI device.

    tests/guest/guest_tests.py --build=BUILD [--kernel=686] CASE

Each case boots as few times as it can, running several commands per boot. A case prints its
measurements (boot time, its own time, device accesses) as "measure: ..." lines. Exit status 0
passed, 1 failed, 77 skipped (QEMU or the kernel is not installed, or vbflash is not built).
The boot-medium case makes the boot medium in BUILD/boot-medium; the medium-* cases boot it on
QEMU's Pentium II, and --kernel=686 runs a case on its 32-bit kernel and busybox there.
"""

import argparse
import filecmp
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402

SKIP = 77
ADAPTER_ID = "104a:0010"
ROM_WINDOW_OFFSET = 0x03FC0000
SCROLL_LOCK = 1  # bit 0 of the keyboard's LED byte

UPDATE_QUESTION = r"Do you wish to update BIOS now\? \(\[Y\]/N\): "
UPLOAD_KEY = r"Hit any key to Upload the new BIOS \.\.\. "
REBOOT_QUESTION = r"Do you wish to reboot now\? \(Y/\[N\]\): "
COMPLETE = "Programming of card complete."
EXIT_KEY = (r"Hit any key to exit", " ")  # answered whenever a run ends with it
# A multi-card run names the card in its question, and waits for a key between the cards.
CARD_UPDATE_QUESTION = r"Do you wish to update BIOS on card \d\? \(\[Y\]/N\): "
NEXT_CARD_KEY = r"Hit any key to continue"


KERNEL_MESSAGE = re.compile(r"\[\s*\d+\.\d+\] ")  # the kernel's own lines on the console


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, what, outcome=None):
    if not condition:
        detail = ""
        if outcome is not None:
            detail = "\n" + outcome.describe() + "\n--- serial console ---\n" + \
                outcome.output[-6000:] + "\n--- card ---\n" + outcome.card_err + \
                "--- QEMU ---\n" + outcome.qemu_err
        raise Failure(what + detail)


def measure(text):
    print("measure: " + text, flush=True)


class Context:
    def __init__(self, build, case, kernel="amd64"):
        self.build = os.path.abspath(build)
        self.work = os.path.join(self.build, "guest", case + ("" if kernel == "amd64" else
                                                              "-" + kernel))
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.medium = os.path.join(self.build, MEDIUM_FOLDER)
        if kernel == "686":
            # The boot medium's 32-bit kernel and busybox, on the processor class of old PCs.
            parts = os.path.join(self.medium, "parts")
            self.kernel = os.path.join(parts, "vmlinuz")
            self.kind = guest.Kind(QEMU_I386, self.kernel, OLD_CPU, "nokaslr",
                                   os.path.join(parts, "busybox"))
        else:
            images = guest.kernel_images()
            self.kernel = guest.extract_vmlinux(images[-1], os.path.join(self.build, "guest")) \
                if images else None
            self.kind = None
        self.vbflash = os.path.join(self.build, "vbflash")
        self.card_binary = os.path.join(self.build, "vbflash-card")
        self.sim = os.path.join(self.build, "vbflash-sim")
        self.new_image = os.path.join(self.build, "tools", "synthetic_bios.bin")
        self.boots = 0

    def machine_folder(self, name="machine"):
        """A machine folder with the default machine: one adapter, 0x351F, the older BIOS."""
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        subprocess.run([self.sim, "--machine=" + folder, "--dump-pci"], check=True,
                       stdout=subprocess.DEVNULL)
        return folder

    def boot(self, script, name, files=None, card=None, machine="pc", expect=(), timeout=300,
             trace_leds=False, with_vbflash=True, always=(), **firmware):
        """firmware: guest.boot's cards, firmware_view, reboot, qmp_at_init and disk."""
        workdir = os.path.join(self.work, name)
        os.makedirs(workdir, exist_ok=True)
        initrd = os.path.join(workdir, "initrd.cpio")
        guest.build_initramfs(initrd, script, self.vbflash if with_vbflash else None, files,
                              self.kind.busybox if self.kind else None)
        outcome = guest.boot(workdir, self.kernel, initrd, machine, card, expect, timeout,
                             trace_leds, always=always, kind=self.kind, **firmware)
        self.boots += 1
        check(not outcome.timed_out, "the guest did not finish within %d s" % timeout, outcome)
        if outcome.boot_seconds:
            measure("%s: boot to /init %.1f s, whole run %.1f s" %
                    (name, outcome.boot_seconds, outcome.seconds))
        return outcome

    def card(self, folder, faults=(), log=True):
        log_path = os.path.join(folder, "events.jsonl") if log else None
        return guest.Card(self.card_binary, folder, faults, log_path)


def read_events(folder):
    path = os.path.join(folder, "events.jsonl")
    with open(path) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def card_accesses(outcome):
    found = re.search(r"(\d+) device accesses", outcome.card_err)
    return int(found.group(1)) if found else None


def card_location(output):
    found = re.search(r"0000:(\S+) " + ADAPTER_ID, output)
    return found.group(1) if found else None


# --- the cases ------------------------------------------------------------------------------


def case_card_boot(ctx):
    """Busybox only: the guest's kernel finds the served card, and the EEPROM reads through the
    ROM window placed inside BAR0 with the kernel's configuration files and /dev/mem."""
    folder = ctx.machine_folder()
    image = open(os.path.join(folder, "card0.rom"), "rb").read()
    script = r"""
step pci pcilist
d=$(grep -l 0x104a /sys/bus/pci/devices/*/vendor | head -1); d=${d%/vendor}
bar0=$(head -1 $d/resource | cut -d' ' -f1)
window=$(printf 0x%08x $((bar0 + 0x03FC0000)))
echo "window $window"
w=$((window | 1))
printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((w & 255)) $((w >> 8 & 255)) $((w >> 16 & 255)) $((w >> 24 & 255)))" | dd of=$d/config bs=4 seek=12 count=1 2>/dev/null
step rombar hexdump -s 48 -n 4 -e '1/4 "%08x\n"' $d/config
step signature devmem $window 16
step bytes devmem $((window + 0x1234)) 32
printf '\0\0\0\0' | dd of=$d/config bs=4 seek=12 count=1 2>/dev/null
"""
    started = time.monotonic()
    outcome = ctx.boot(script, "card-boot", card=ctx.card(folder), with_vbflash=False)
    steps = outcome.steps()
    check(outcome.status == 0 and outcome.debug_exit == 0, "the script failed", outcome)
    check(ADAPTER_ID in steps.get("pci", ("", 1))[0], "the card is not on the bus", outcome)
    window = int(re.search(r"window (0x[0-9a-f]+)", outcome.output).group(1), 16)
    check(int(steps["rombar"][0].strip(), 16) == window | 1, "ROM BAR not written", outcome)
    check(int(steps["signature"][0].strip(), 16) == 0xAA55, "no ROM signature", outcome)
    word = int.from_bytes(image[0x1234:0x1238], "little")
    check(int(steps["bytes"][0].strip(), 16) == word, "ROM bytes differ from the image", outcome)
    check(outcome.card_exit == 0, "vbflash-card did not end cleanly", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == image,
          "the EEPROM changed", outcome)
    writes = [e for e in read_events(folder) if e["ev"] == "cfg-write" and e["reg"] == 0x30]
    check(any(e["value"] == window | 1 for e in writes), "the ROM BAR write is not in the log")
    measure("card-boot: %s device accesses through the proxy, %.1f s" %
            (card_accesses(outcome), time.monotonic() - started))


STOCK_SCRIPT = r"""
pciconfig > /tmp/before
step identify vbflash -i
pciconfig > /tmp/after
step unchanged cmp /tmp/before /tmp/after
"""


def case_stock(ctx):
    """QEMU's stock machines, no supported card: vbflash -i says so as on a simulated PC
    without one, and writes no configuration register (the kernel's view through sysfs)."""
    sim_folder = os.path.join(ctx.work, "sim-none")
    os.makedirs(sim_folder)
    with open(os.path.join(sim_folder, "machine.json"), "w") as out:
        json.dump({"devices": [{"id": "0x12378086", "class": "0x060000"}]}, out)
    sim_lines, _ = simulate(ctx, sim_folder, ["-i"], " ")
    for machine in ("pc", "q35"):
        started = time.monotonic()
        outcome = ctx.boot(STOCK_SCRIPT, "stock-" + machine, machine=machine,
                           always=[EXIT_KEY], timeout=120)
        steps = outcome.steps()
        check("identify" in steps and "unchanged" in steps, "a step did not run", outcome)
        text, status = steps["identify"]
        check(status != 0, "vbflash -i succeeded without a supported adapter", outcome)
        same_lines(text, sim_lines, "vbflash -i on " + machine, outcome)
        check(steps["unchanged"][1] == 0, "the configuration space changed", outcome)
        measure("stock-%s: %.1f s" % (machine, time.monotonic() - started))


def shown_line(line):
    """A line as the terminal shows it: what follows a carriage return overwrites its start
    (vbflash's progress line rewrites itself so, and blanks itself at the end)."""
    shown = ""
    for part in line.split("\r"):
        shown = part + shown[len(part):]
    return shown


def lines_of(text):
    """The lines a person reads: escape sequences gone, carriage returns done, blank lines and
    margins dropped."""
    text = guest.ANSI_ESCAPE.sub("", text)
    lines = [shown_line(line).strip() for line in text.split("\n")]
    lines = [line for line in lines if line]
    return [line for line in lines if not KERNEL_MESSAGE.match(line)]


def simulate(ctx, folder, arguments, keys, faults=()):
    """vbflash-sim on a machine folder: its output lines and the virtual seconds of the run."""
    log = os.path.join(folder, "sim-events.jsonl")
    command = [ctx.sim, "--machine=" + folder, "--cwd=" + folder, "--log=" + log,
               "--keys=" + keys] + ["--fault=" + f for f in faults] + ["--"] + arguments
    run = subprocess.run(command, stdout=subprocess.PIPE, check=False)
    events = [json.loads(line) for line in open(log) if line.strip()]
    return lines_of(run.stdout.decode("latin-1")), events[-1]["t"] / 1e9


def same_lines(guest_text, sim_lines, what, outcome, linux_lines=None):
    """The guest's lines are the simulator's; with linux_lines (a list), the lines the Linux
    entry adds of its own ("vbflash: ...") are left out of the comparison and put there."""
    got = lines_of(guest_text)
    if linux_lines is not None:
        linux_lines.extend(line for line in got if line.startswith("vbflash: "))
        got = [line for line in got if not line.startswith("vbflash: ")]
    check(got == sim_lines, "%s: the guest shows\n  %s\nthe simulator\n  %s" %
          (what, "\n  ".join(got), "\n  ".join(sim_lines)), outcome)


def program_keys(reboot):
    return [(UPDATE_QUESTION, "Y"), (UPLOAD_KEY, " "), (REBOOT_QUESTION, "Y" if reboot else "N")]


def case_card_program(ctx):
    """The served adapter: -i and -c as on the simulator; a whole programming run answered on
    the serial console, the EEPROM file checked byte for byte, the Scroll Lock LED toggled
    during the backup and off at the end, and the final reboot a guest reset."""
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    old_image = open(os.path.join(folder, "card0.rom"), "rb").read()
    files = {"NEW.ROM": new_image}

    started = time.monotonic()
    script = "step info vbflash -i\nstep compare vbflash -c -f=NEW.ROM\n"
    outcome = ctx.boot(script, "card-info", files, ctx.card(folder), always=[EXIT_KEY])
    steps = outcome.steps()
    check("info" in steps and "compare" in steps, "a step did not run", outcome)
    sim_folder = ctx.machine_folder("sim-info")
    shutil.copy(ctx.new_image, os.path.join(sim_folder, "NEW.ROM"))
    sim_info, _ = simulate(ctx, sim_folder, ["-i"], " ")
    sim_compare, _ = simulate(ctx, sim_folder, ["-c", "-f=NEW.ROM"], " ")
    # The Linux build carries no built-in image: the simulator's line about it (wrapped at
    # the 80th column) is not shown there.
    built_in = [i for i, line in enumerate(sim_info) if "to be uploaded (from file" in line]
    for i in reversed(built_in):
        del sim_info[i:i + (2 if i + 1 < len(sim_info) and sim_info[i + 1] == "." else 1)]
    info_lines, compare_lines = [], []
    same_lines(steps["info"][0], sim_info, "vbflash -i", outcome, info_lines)
    same_lines(steps["compare"][0], sim_compare, "vbflash -c -f=NEW.ROM", outcome, compare_lines)
    # The Linux entry names the EEPROM part under -i, and says how much a -c difference is.
    check(len(info_lines) == 1 and re.match(r"^vbflash: [0-9a-f:.]+: EEPROM 351Fh \(AT29LV010A, "
                                            r"128 KB\)$", info_lines[0]) is not None,
          "-i does not name the EEPROM part: %r" % info_lines, outcome)
    check(len(compare_lines) == 1 and re.search(r": [0-9,]+ of 131,072 bytes differ from NEW.ROM, "
                                                r"the first at offset 0x[0-9A-F]{5}$",
                                                compare_lines[0]) is not None,
          "-c does not say how much differs: %r" % compare_lines, outcome)
    check(steps["compare"][1] == 4, "-c with a difference ended with %d, not 4" %
          steps["compare"][1], outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == old_image,
          "-i or -c changed the EEPROM", outcome)
    measure("card-info (-i, -c): %.1f s, %s device accesses" %
            (time.monotonic() - started, card_accesses(outcome)))

    started = time.monotonic()
    outcome = ctx.boot("step program vbflash -f=NEW.ROM\n", "card-program", files,
                       ctx.card(folder), expect=program_keys(reboot=True), trace_leds=True,
                       always=[EXIT_KEY])
    seconds = time.monotonic() - started
    check(not outcome.pending_keys, "the run never asked %s" % outcome.pending_keys, outcome)
    check(COMPLETE in outcome.output, "no \"%s\"" % COMPLETE, outcome)
    check(outcome.reset, "the final Y did not reset the guest (QMP: %s)" %
          outcome.shutdown_reasons, outcome)
    check(outcome.card_exit == 0, "vbflash-card did not end cleanly", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == new_image,
          "the EEPROM file is not the new image byte for byte", outcome)
    # The LED: toggled on and off before the update question (the backup is all that runs
    # before it), off in the last state the keyboard controller received.
    question_at = outcome.matched_at[0]
    before = [state & SCROLL_LOCK for at, state in outcome.leds if at and at < question_at]
    check(1 in before and before.count(0) >= 1, "Scroll Lock did not toggle during the backup: "
          "%s" % outcome.leds, outcome)
    check(outcome.leds and outcome.leds[-1][1] & SCROLL_LOCK == 0,
          "Scroll Lock is on at the end: %s" % outcome.leds, outcome)

    sim_folder = ctx.machine_folder("sim-program")
    shutil.copy(ctx.new_image, os.path.join(sim_folder, "NEW.ROM"))
    sim_lines, virtual = simulate(ctx, sim_folder, ["-f=NEW.ROM"], "Y Y")
    # The reset ends the step before its end marker: its output runs to the end.
    same_lines(outcome.output.split("VBGUEST-STEP-BEGIN program", 1)[-1], sim_lines,
               "vbflash -f=NEW.ROM", outcome)
    guest_run = seconds - (outcome.boot_seconds or 0)
    measure("card-program: %.1f s, %s device accesses in the boot (the firmware's and kernel's "
            "about 260 of them), %d LED changes" %
            (seconds, card_accesses(outcome), len(outcome.leds)))
    measure("card-program: simulator %.2f virtual s, guest %.1f real s after /init: ratio %.1f" %
            (virtual, guest_run, guest_run / virtual))


def case_card_fault(ctx):
    """A page that fails twice: the old BIOS is written back and verified, and the run ends as
    it ends on the simulator with the same fault."""
    fault = "page-fail:0x4000:2"
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    old_image = open(os.path.join(folder, "card0.rom"), "rb").read()
    started = time.monotonic()
    outcome = ctx.boot("step program vbflash -f=NEW.ROM\n", "card-fault", {"NEW.ROM": new_image},
                       ctx.card(folder, [fault]), expect=program_keys(reboot=False)[:2],
                       always=[EXIT_KEY, (REBOOT_QUESTION, "N")])
    steps = outcome.steps()
    check(not outcome.pending_keys, "the run never asked %s" % outcome.pending_keys, outcome)
    check("program" in steps, "the run did not end", outcome)
    check(outcome.card_exit == 0, "vbflash-card did not end cleanly", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == old_image,
          "the old BIOS is not back on the card", outcome)
    sim_folder = ctx.machine_folder("sim-fault")
    shutil.copy(ctx.new_image, os.path.join(sim_folder, "NEW.ROM"))
    sim_lines, _ = simulate(ctx, sim_folder, ["-f=NEW.ROM"], "Y N", [fault])
    check("Upload of old BIOS successful." in sim_lines, "the simulator did not restore")
    same_lines(steps["program"][0], sim_lines, "vbflash -f=NEW.ROM with " + fault, outcome)
    faults = [e for e in read_events(folder) if e["ev"] == "fault"]
    check(len(faults) == 2, "the page did not fail twice: %s" % faults, outcome)
    measure("card-fault: %.1f s, %s device accesses" %
            (time.monotonic() - started, card_accesses(outcome)))


# --- the firmware's view: SeaBIOS runs the ROM the card's EEPROM holds ----------------------

SEABIOS = "/usr/share/seabios/bios-256k.bin"
ROM_SLOT = 6  # the expansion ROM among QEMU's regions of a PCI device
ROM_SIZE = 0x20000
# Flags of the kernel's resource file (include/linux/ioport.h).
RESOURCE_IO = 0x100
RESOURCE_MEM = 0x200
RESOURCE_PREFETCH = 0x2000
# The card's ROM line on the debug console, and the firmware's own line before it runs one.
VBIOS_LINE = re.compile(r"VBIOS (\S+)$")
RUNNING_VGA_ROM = "Running option rom at c000:0003"

# The served card's sysfs folder, for the scripts.
CARD_FOLDER = r"""
d=$(grep -l 0x104a /sys/bus/pci/devices/*/vendor | head -1); d=${d%/vendor}
"""
# The ROM as the guest's kernel reads it through the ROM BAR (the sysfs rom file).
KERNEL_ROM_READ = r"""
echo 1 > $d/rom; cat $d/rom > /tmp/rom; echo 0 > $d/rom
"""


def vbios_lines(outcome):
    """(seconds from QEMU's start, revision) of each ROM line on the debug console."""
    found = []
    for at, line in outcome.debug_lines:
        match = VBIOS_LINE.match(line.strip())
        if match:
            found.append((at, match.group(1)))
    return found


def firmware_boots(outcome):
    """The debug console's lines cut into the firmware's boots (SeaBIOS looks for a VGA ROM
    once in each), each as the ROM revisions that ran in it."""
    boots = []
    for _, line in outcome.debug_lines:
        if "Scan for VGA option rom" in line:
            boots.append([])
        match = VBIOS_LINE.match(line.strip())
        if match and boots:
            boots[-1].append(match.group(1))
    return boots


def firmware_boot(ctx, script, name, folders, **options):
    """A boot with the served cards as the only VGA devices and the debug console captured."""
    cards = [ctx.card(folder) for folder in folders]
    return ctx.boot(script, name, card=cards[0], cards=cards[1:], firmware_view=True,
                    **options)


def revisions(outcome):
    return [revision for _, revision in vbios_lines(outcome)]


def rom_region(outcome, qdev_id="card0"):
    """The ROM region QEMU registered for a served card (query-pci), or None."""
    for answer in outcome.qmp_returns:
        for bus in answer if isinstance(answer, list) else ():
            for device in bus.get("devices", []):
                if device.get("qdev_id") != qdev_id:
                    continue
                for region in device.get("regions", []):
                    if region.get("bar") == ROM_SLOT:
                        return region
    return None


# QEMU's own listing of the devices (the monitor's info pci).
INFO_PCI = {"execute": "human-monitor-command", "arguments": {"command-line": "info pci"}}
# SeaBIOS's line for the ROM BAR it placed.
ROM_PLACED = re.compile(r"PCI: map device bdf=\S+\s+bar 6, addr ([0-9a-f]+), size ([0-9a-f]+)")


def case_boot_rom(ctx):
    """QEMU registers the card's ROM BAR (its BAR6), SeaBIOS sizes and places it, copies the ROM
    the EEPROM holds to 0xC0000 and runs it; the guest's kernel finds that copy as the boot VGA
    device's ROM."""
    folder = ctx.machine_folder()
    image = open(os.path.join(folder, "card0.rom"), "rb").read()
    copied = image[2] * 512  # what the firmware copies: the size byte's blocks
    script = CARD_FOLDER + "step resource sed -n 7p $d/resource\n" + \
        "step regions head -3 $d/resource\nstep subsystem cat $d/subsystem_vendor " \
        "$d/subsystem_device\nstep config hexdump -C $d/config\n" + KERNEL_ROM_READ + \
        "head -c %d /tmp/rom > /tmp/copied\nstep rom cmp /tmp/copied /work/COPIED\n" % copied
    outcome = firmware_boot(ctx, script, "boot-rom", [folder], files={"COPIED": image[:copied]},
                            qmp_at_init=["query-pci", INFO_PCI], with_vbflash=False,
                            timeout=120)
    steps = outcome.steps()
    check(outcome.status == 0 and "rom" in steps, "the script failed", outcome)
    check(revisions(outcome) == ["01.50"], "the debug console shows %s, not one VBIOS 01.50" %
          vbios_lines(outcome), outcome)
    check(any(RUNNING_VGA_ROM in line for _, line in outcome.debug_lines),
          "the firmware did not run a VGA ROM", outcome)
    region = rom_region(outcome)
    check(region is not None and region.get("size") == ROM_SIZE,
          "QEMU's query-pci has no 128 KB BAR6: %s" % region, outcome)
    monitor = "".join(answer for answer in outcome.qmp_returns if isinstance(answer, str))
    check(re.search(r"BAR6: 32 bit memory at 0x[0-9a-f]+ \[0x[0-9a-f]*1fffe\]", monitor),
          "QEMU's info pci shows no 128 KB BAR6:\n%s" % monitor, outcome)
    placed = [ROM_PLACED.search(line) for _, line in outcome.debug_lines]
    placed = [match for match in placed if match]
    check(len(placed) == 1 and int(placed[0].group(2), 16) == ROM_SIZE,
          "SeaBIOS did not place one 128 KB ROM BAR", outcome)
    start, end, _ = (int(v, 16) for v in steps["resource"][0].split())
    check((start, end) == (0xC0000, 0xDFFFF), "the kernel's ROM resource is not the firmware's "
          "copy at 0xC0000: %s" % steps["resource"][0], outcome)
    check(steps["rom"][1] == 0, "the firmware's copy differs from the EEPROM", outcome)
    # The kernel's view of the adapter's layout: BAR0 128 MB and BAR1 512 KB, both memory and
    # prefetchable, BAR2 256 I/O ports; the subsystem ids.
    regions = [tuple(int(v, 16) for v in line.split())
               for line in steps["regions"][0].split("\n") if line.strip()]
    kinds = [(end - start + 1, flags & (RESOURCE_IO | RESOURCE_MEM | RESOURCE_PREFETCH))
             for start, end, flags in regions]
    check(kinds == [(0x8000000, RESOURCE_MEM | RESOURCE_PREFETCH),
                    (0x80000, RESOURCE_MEM | RESOURCE_PREFETCH), (0x100, RESOURCE_IO)],
          "the kernel sees the regions %s" % steps["regions"][0], outcome)
    check(steps["subsystem"][0].split() == ["0x104a", "0x4990"],
          "the kernel sees the subsystem %s" % steps["subsystem"][0], outcome)
    measure("boot-rom: VBIOS 01.50 %.2f s after QEMU's start; BAR6 of 0x%x bytes placed at "
            "0x%s" % (vbios_lines(outcome)[0][0], region["size"], placed[0].group(1)))


# The kernel modules of a virtio disk with an ext2 file system (ext4's driver), in the order
# insmod takes them.
DISK_MODULES = ["drivers/virtio/virtio_ring", "drivers/virtio/virtio",
                "drivers/virtio/virtio_pci_legacy_dev", "drivers/virtio/virtio_pci_modern_dev",
                "drivers/virtio/virtio_pci", "drivers/block/virtio_blk", "lib/crc16",
                "crypto/crc32c_generic", "fs/mbcache", "fs/jbd2/jbd2", "fs/ext4/ext4"]
# vbflash's state folder on the disk, so that the archive and the history outlive a reboot as
# they do on a PC's disk; the first boot makes the file system.
STATE_ON_DISK = r"""
for m in %s; do insmod /work/modules/$m.ko; done
for i in 1 2 3 4 5 6 7 8 9 10; do [ -b /dev/vda ] && break; sleep 0.2; done
mkdir -p /var/lib/vbflash
mount -t ext2 /dev/vda /var/lib/vbflash 2>/dev/null ||
  { mke2fs -q /dev/vda >/dev/null && mount -t ext2 /dev/vda /var/lib/vbflash; }
""" % " ".join(os.path.basename(m) for m in DISK_MODULES)


def state_disk(ctx, name):
    """A blank disk for the guest's /var/lib/vbflash, and the modules that reach it."""
    release = os.path.basename(guest.kernel_images()[-1])[len("vmlinuz-"):]
    files = {}
    for module in DISK_MODULES:
        path = "/lib/modules/%s/kernel/%s.ko" % (release, module)
        if not os.path.exists(path):
            raise Skip("no %s for the guest's kernel (the linux-image-amd64 package)" % path)
        files["modules/%s.ko" % os.path.basename(module)] = open(path, "rb").read()
    disk = os.path.join(ctx.work, name + ".disk")
    with open(disk, "wb") as out:
        out.truncate(16 * 1024 * 1024)
    return disk, files


REBOOT_SCRIPT = STATE_ON_DISK + r"""
n=$(boot_number)
if [ "$n" = 1 ]; then
  step program vbflash -f=NEW.ROM
elif [ "$n" = 2 ]; then
  step info vbflash -i
  step history vbflash --history
  step archived sha256sum /var/lib/vbflash/archive/*
  step restore vbflash --restore --yes
  sync
  reboot -f
else
  step after vbflash --history --json
fi
"""


def json_line(text):
    """The JSON document among a step's lines (the kernel may write its own beside it)."""
    for line in text.splitlines():
        if line.strip().startswith("{"):
            return json.loads(line.strip())
    return None


def case_flash_and_reboot(ctx):
    """The whole point: vbflash programs the card, its reboot resets the guest, and SeaBIOS then
    runs the new ROM; the second boot's vbflash -i reads the new revision. The archive (on a
    disk, as on a PC) holds the old BIOS, the history tells the run, and --restore --yes writes
    the old BIOS back, which SeaBIOS runs after the third boot's reset."""
    if ctx.kind is not None:
        raise Skip("the 32-bit kernel's initramfs has no disk modules for the archive; "
                   "medium-disk programs the card and reboots on that kernel")
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    old_image = open(os.path.join(folder, "card0.rom"), "rb").read()
    disk, modules = state_disk(ctx, "flash-and-reboot")
    outcome = firmware_boot(ctx, REBOOT_SCRIPT, "flash-and-reboot", [folder],
                            files=dict(modules, **{"NEW.ROM": new_image}),
                            expect=program_keys(reboot=True), always=[EXIT_KEY], reboot=True,
                            disk=disk)
    steps = outcome.steps()
    check(not outcome.pending_keys, "the run never asked %s" % outcome.pending_keys, outcome)
    check(COMPLETE in outcome.output, "no \"%s\"" % COMPLETE, outcome)
    check(outcome.reset, "the reboot did not reset the guest (QMP: %s)" %
          outcome.shutdown_reasons, outcome)
    check(outcome.status == 0 and "info" in steps, "the second boot did not run", outcome)
    check("BIOS on card has a revision of 01.69." in lines_of(steps["info"][0]),
          "the second boot's vbflash -i does not read 01.69", outcome)
    old_hash = hashlib.sha256(old_image).hexdigest()
    archived = steps.get("archived", ("", 1))[0]
    check(re.search(old_hash + r"  /var/lib/vbflash/archive/[0-9a-f]{2}-[0-9a-f]{2}\.\d_104a-0010_"
                    r"351F_rev01\.50_\d{8}T\d{4}Z_" + old_hash[:8] + r"\.rom", archived),
          "the archive does not hold the old BIOS under its name:\n%s" % archived, outcome)
    history = lines_of(steps.get("history", ("", 1))[0])
    check(len(history) == 3 and re.search(r"104a:0010  351F    01\.50     01\.69     0x00000000  "
                                          r"the new BIOS installed and verified$", history[1]),
          "the history does not show the run:\n%s" % "\n".join(history), outcome)
    restore = steps.get("restore", ("", 1))
    check(restore[1] == 0 and "holds BIOS 01.69; it gets back BIOS 01.50, archived" in restore[0]
          and COMPLETE in restore[0], "--restore --yes did not write 01.50 back", outcome)
    check(firmware_boots(outcome) == [["01.50"], ["01.69"], ["01.50"]],
          "the debug console shows %s, not VBIOS 01.50, after the reboot 01.69, after the restore "
          "01.50" % vbios_lines(outcome), outcome)
    after = json_line(steps.get("after", ("", 1))[0]) or {}
    records = after.get("records", [])
    check(len(records) == 2 and records[1]["job"] == "restore" and
          records[1]["after"]["revision"] == "01.50" and records[1]["before"]["revision"] == "01.69",
          "the third boot's history holds %s" % records, outcome)
    check(outcome.card_exit == 0, "vbflash-card did not end cleanly", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == old_image,
          "the card's image is not the old BIOS again", outcome)
    for at, line in outcome.debug_lines:
        if VBIOS_LINE.match(line.strip()) or RUNNING_VGA_ROM in line:
            measure("flash-and-reboot: %6.2f s  %s" % (at, line.strip()))


def case_recover_blank(ctx):
    """An erased EEPROM: SeaBIOS runs no ROM and the guest boots all the same; the recovery the
    README gives (a copy of VBXXXXXX programmed with -o -f=) restores the old BIOS, which SeaBIOS
    runs after the reboot."""
    old_image = open(os.path.join(ctx.build, "tools", "older_bios.bin"), "rb").read()
    folder = ctx.machine_folder()
    with open(os.path.join(folder, "card0.rom"), "wb") as out:
        out.write(b"\xff" * ROM_SIZE)
    script = r"""
if [ "$(boot_number)" = 1 ]; then
  cp VBXXXXXX OLD.ROM
  step recover vbflash -o -f=OLD.ROM
else
  step info vbflash -i
fi
"""
    outcome = firmware_boot(ctx, script, "recover-blank", [folder],
                            files={"VBXXXXXX": old_image}, expect=program_keys(reboot=True),
                            always=[EXIT_KEY], reboot=True)
    steps = outcome.steps()
    check(not outcome.pending_keys, "the run never asked %s" % outcome.pending_keys, outcome)
    check(outcome.reset and outcome.status == 0 and "info" in steps,
          "the recovery's reboot did not lead to a second boot", outcome)
    check(firmware_boots(outcome) == [[], ["01.50"]],
          "the debug console shows %s, not VBIOS 01.50 after the reboot only" %
          vbios_lines(outcome), outcome)
    first_boot = []
    for _, line in outcome.debug_lines:
        if "Scan for VGA option rom" in line and first_boot:
            break
        first_boot.append(line)
    check(not any(RUNNING_VGA_ROM in line for line in first_boot),
          "the firmware ran a ROM from the erased EEPROM", outcome)
    check("BIOS on card has a revision of 01.50." in lines_of(steps["info"][0]),
          "the second boot's vbflash -i does not read 01.50", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == old_image,
          "the card's image is not the old BIOS", outcome)


TWO_CARDS_SCRIPT = r"""
step program vbflash -f=NEW.ROM
step refused vbflash --restore --yes
b=$(grep -l 0x104a /sys/bus/pci/devices/*/vendor | sed -n 2p); b=${b%/vendor}
step restore vbflash --restore --yes --card=${b##*/}
step list vbflash --list --json
"""


def case_two_cards(ctx):
    """Two served adapters in one guest: one run programs both. Then the way back for the one
    that is not the firmware's, as a card that shows no picture is restored from another
    adapter: --restore asks which card, and --card= the second gets its old BIOS back."""
    new_image = open(ctx.new_image, "rb").read()
    folders = [ctx.machine_folder("machine-a"), ctx.machine_folder("machine-b")]
    old_image = open(os.path.join(folders[1], "card0.rom"), "rb").read()
    outcome = firmware_boot(ctx, TWO_CARDS_SCRIPT, "two-cards", folders,
                            files={"NEW.ROM": new_image},
                            always=[(CARD_UPDATE_QUESTION, "Y"), (UPLOAD_KEY, " "),
                                    (NEXT_CARD_KEY, " "), (REBOOT_QUESTION, "N"), EXIT_KEY])
    steps = outcome.steps()
    check("program" in steps and "list" in steps, "the runs did not end", outcome)
    text = lines_of(steps["program"][0])
    check("Multi-card programming mode" in text, "not in multi-card mode", outcome)
    done = [line for line in text if re.fullmatch(r"Programming of card [01] complete\.", line)]
    check(len(done) == 2, "not both cards were programmed", outcome)
    check(revisions(outcome) == ["01.50"], "the firmware ran %s" % vbios_lines(outcome), outcome)
    check(steps["refused"][1] == 2 and "2 adapters found: choose the one to restore with --card"
          in steps["refused"][0], "--restore without --card was not refused", outcome)
    # The card keeps its number in the program's texts, as --card= leaves it.
    check(steps["restore"][1] == 0 and "Programming of card 1 complete." in steps["restore"][0],
          "--restore --card= did not program the second card", outcome)
    listed = (json_line(steps["list"][0]) or {}).get("cards", [])
    check([card["bios"]["revision"] for card in listed] == ["01.69", "01.50"],
          "--list --json shows %s" % listed, outcome)
    check(open(os.path.join(folders[0], "card0.rom"), "rb").read() == new_image,
          "the first card's image is not NEW.ROM", outcome)
    check(open(os.path.join(folders[1], "card0.rom"), "rb").read() == old_image,
          "the second card's image is not its old BIOS again", outcome)


def pci_stub_module(kernel_image):
    release = os.path.basename(kernel_image)[len("vmlinuz-"):]
    path = "/lib/modules/%s/kernel/drivers/pci/pci-stub.ko" % release
    return path if os.path.exists(path) else None


def case_driver_bound(ctx):
    """pci-stub holds the card: vbflash refuses it, naming the unbind command, and the kernel's
    read of the ROM shows the array untouched; after the unbind it programs the card."""
    module = pci_stub_module(guest.kernel_images()[-1])
    if module is None:
        raise Skip("no pci-stub module for the guest's kernel (the linux-image-amd64 package)")
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    script = CARD_FOLDER + r"""
insmod /work/pci-stub.ko
echo "104a 0010" > /sys/bus/pci/drivers/pci-stub/new_id
step where echo ${d##*/}
step driver basename $(readlink $d/driver)
step refused vbflash -f=NEW.ROM
printf '\100' | dd of=$d/config bs=1 seek=13 count=1 2>/dev/null
echo ${d##*/} > $d/driver/unbind
step program vbflash -f=NEW.ROM
"""
    outcome = ctx.boot(script, "driver-bound", {"NEW.ROM": new_image,
                                                "pci-stub.ko": open(module, "rb").read()},
                       ctx.card(folder), expect=program_keys(reboot=False), always=[EXIT_KEY],
                       firmware_view=True)
    steps = outcome.steps()
    check(outcome.status == 0 and "program" in steps, "the script did not end", outcome)
    check(steps["driver"][0].strip() == "pci-stub", "pci-stub does not hold the card", outcome)
    name = steps["where"][0].strip()
    refusal = "echo %s > /sys/bus/pci/devices/%s/driver/unbind" % (name, name)
    check(refusal in " ".join(lines_of(steps["refused"][0])),
          "the refusal does not name \"%s\"" % refusal, outcome)
    check(steps["refused"][1] != 0, "the refused run succeeded", outcome)
    # The script's write of the latency timer marks, in the card's log, where the refused run
    # ended: no EEPROM command came before it.
    events = read_events(folder)
    marker = [i for i, e in enumerate(events) if e["ev"] == "cfg-write" and e["reg"] == 0x0D]
    check(len(marker) == 1, "no marker in the card's log", outcome)
    before = [e for e in events[:marker[0]] if e["ev"] == "flash"]
    check(not before, "the refused run sent EEPROM commands: %s" % before[:3], outcome)
    check(COMPLETE in steps["program"][0], "the run after the unbind did not program", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == new_image,
          "the card's image is not NEW.ROM", outcome)


def case_card_tools(ctx):
    """The long options on the served adapter: --list names it by its address with its EEPROM
    part and BIOS, --save keeps the EEPROM byte for byte and refuses to replace the file, --card
    treats the card named and refuses one that is no supported adapter, a path where an option
    was meant is refused by name, and none writes the EEPROM; then --yes programs the card with
    no key pressed, its progress on standard error, and a second --yes leaves it alone."""
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    image_path = os.path.join(folder, "card0.rom")
    old_image = open(image_path, "rb").read()
    script = r"""
step list vbflash --list
a=$(vbflash --list | cut -d' ' -f1)
step save vbflash --save=OLD.ROM
step sum md5sum OLD.ROM
step again vbflash --save=OLD.ROM
step card vbflash --card=$a -i
step other vbflash --card=00:00.0 -i
step slash vbflash -f=NEW.ROM /nfs/x
vbflash --save=AFTER.ROM
step after md5sum AFTER.ROM
step yes vbflash --yes -f=NEW.ROM
step again-yes vbflash --yes -f=NEW.ROM
"""
    outcome = ctx.boot(script, "card-tools", {"NEW.ROM": new_image}, ctx.card(folder),
                       always=[EXIT_KEY])
    steps = outcome.steps()
    for name in ("list", "save", "sum", "again", "card", "other", "slash", "after", "yes",
                 "again-yes"):
        check(name in steps, "the step %s did not run" % name, outcome)
    listed = [line for line in lines_of(steps["list"][0]) if ADAPTER_ID in line]
    check(len(listed) == 1 and re.match(r"^[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]  104a:0010  EEPROM "
                                        r"351Fh \(AT29LV010A, 128 KB\)  BIOS 01\.50$",
                                        listed[0]) is not None and
          steps["list"][1] == 0, "--list: %r, status %d" % (listed, steps["list"][1]), outcome)
    check(steps["save"][1] == 0, "--save failed", outcome)
    check(hashlib.md5(old_image).hexdigest() in steps["sum"][0],
          "OLD.ROM is not the card's EEPROM", outcome)
    check(steps["again"][1] == 2 and "exists; --force replaces it" in steps["again"][0],
          "a second --save did not refuse the file", outcome)
    check(steps["card"][1] == 0 and "Single-card information mode" in steps["card"][0],
          "--card with -i failed", outcome)
    check(steps["other"][1] == 2 and "is not a supported adapter" in steps["other"][0],
          "--card of the host bridge was not refused", outcome)
    # A path where an option was meant is refused by name, and nothing is touched.
    check(steps["slash"][1] == 2 and "vbflash: /nfs/x: a file is given with -f=FILE" in
          steps["slash"][0] and "Flash BIOS" not in steps["slash"][0],
          "-f=NEW.ROM /nfs/x was not refused: %r" % steps["slash"][0], outcome)
    check(hashlib.md5(old_image).hexdigest() in steps["after"][0],
          "--list, --save, --card with -i or the refused run changed the EEPROM", outcome)
    check(steps["yes"][1] == 0 and COMPLETE in steps["yes"][0],
          "--yes did not program the card", outcome)
    check("uploading page 1024 of 1024 (100%)" in steps["yes"][0],
          "no progress line for the upload", outcome)
    # The second --yes finds the image on the card and leaves the card alone.
    again = steps["again-yes"]
    check(again[1] == 0 and "already holds NEW.ROM byte for byte: left alone" in again[0] and
          COMPLETE not in again[0] and "uploading page" not in again[0],
          "the second --yes did not leave the card alone: %r" % again[0], outcome)
    check(open(image_path, "rb").read() == new_image,
          "the EEPROM file is not the new image byte for byte", outcome)
    check(outcome.card_exit == 0, "vbflash-card did not end cleanly", outcome)



# --- the boot medium: its disk image and ISO booted by the firmware on a Pentium II -----------

MEDIUM_FOLDER = "boot-medium"  # make-boot-medium.sh's OUTDIR in the build folder
QEMU_I386 = "qemu-system-i386"
OLD_CPU = "pentium2"
MEDIUM_MEMORY_MB = 64
LEAST_MEMORY_MB = 35
FAT_OFFSET = 1 << 20  # the disk image's FAT partition starts at 1 MiB
BOOT_PROMPT = r"(?m)^boot: "  # the loader's (the kernel's "reboot: " is not)
MENU_PROMPT = r"Choose 1-9: "
SHELL_PROMPT = r"/medium # "
NO_WORKING_FOLDER = "No writable FAT disk was found"
LISTED_CARD = "EEPROM 351Fh (AT29LV010A, 128 KB)  BIOS 01.50"  # the default card in --list
MEDIUM_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                             "make-boot-medium.sh")


def mtools(*arguments, data=None):
    """An mtools command (mcopy, mdir, ...) on a FAT image; its standard output as bytes."""
    run = subprocess.run(list(arguments), input=data, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"),
                         check=False)
    check(run.returncode == 0,
          "%s: %s" % (" ".join(arguments), run.stderr.decode(errors="replace")))
    return run.stdout


def fat_file(image, path, offset=0):
    """A file of the FAT file system in image (at offset), or None when it is not there."""
    where = "%s@@%d" % (image, offset)
    listing = mtools("mdir", "-a", "-b", "-i", where, "::/" + os.path.dirname(path)).decode()
    names = [line.rsplit("/", 1)[-1].upper() for line in listing.split("\n") if line.strip()]
    if os.path.basename(path).upper() not in names:
        return None
    return mtools("mcopy", "-n", "-i", where, "::/" + path, "-")


def shell_command(command, tag):
    """Keys that run command at the medium's shell and then print a marker with its status."""
    return "%s; echo VBSHELL-%s $?\r" % (command, tag)


def shell_status(outcome, tag):
    found = re.search(r"VBSHELL-%s (\d+)" % tag, outcome.output)
    return int(found.group(1)) if found else None


def shell_output(outcome, tag, previous=None):
    """What the console showed from the previous command's status marker (or the start) to this
    command's: the keys may be echoed before the prompt too, the status line only once."""
    text = outcome.output
    start = re.search(r"VBSHELL-%s \d+" % previous, text).end() if previous else 0
    return text[start:start + re.search(r"VBSHELL-%s \d+" % tag, text[start:]).start()]


def case_boot_medium(ctx):
    """scripts/make-boot-medium.sh makes the disk image, the ISO and their description from the
    fetched packages and this build's vbflash; the other medium cases boot what it made."""
    missing = [tool for tool in ("apt-get", "dpkg-deb", "depmod", "mkfs.vfat", "mcopy",
                                 "syslinux", "xorriso", "cpio", "xz") if not shutil.which(tool)]
    shutil.rmtree(ctx.medium, ignore_errors=True)
    started = time.monotonic()
    run = subprocess.run([MEDIUM_SCRIPT, "--build=" + ctx.build, ctx.medium],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    text = run.stdout.decode(errors="replace")
    if missing:
        raise Skip(text.strip().replace("\n", " "))
    check(run.returncode == 0, "make-boot-medium.sh failed:\n" + text)
    seconds = time.monotonic() - started
    print(text, end="")
    image = os.path.join(ctx.medium, "vbflash-boot.img")
    iso = os.path.join(ctx.medium, "vbflash-boot.iso")
    described = open(os.path.join(ctx.medium, "vbflash-boot.txt")).read()
    for path in (image, iso):
        body = open(path, "rb").read()
        line = "%s: %d bytes, sha256 %s" % (os.path.basename(path), len(body),
                                            hashlib.sha256(body).hexdigest())
        check(line in described, "vbflash-boot.txt does not say \"%s\"" % line)
    # The disk image: the boot loader, the kernel, the initramfs, the ROMS folder and the text on
    # the FAT partition labelled VBFLASH, which the MBR's active entry points at.
    mbr = open(image, "rb").read(512)
    entries = [mbr[446 + 16 * i:462 + 16 * i] for i in range(4)]
    active = [entry for entry in entries if entry[0] == 0x80]
    check(mbr[510:] == b"\x55\xaa" and len(active) == 1 and
          int.from_bytes(active[0][8:12], "little") * 512 == FAT_OFFSET,
          "the MBR has no active partition at 1 MiB: %s" % [e.hex() for e in entries])
    label = mtools("mlabel", "-s", "-i", "%s@@%d" % (image, FAT_OFFSET), "::").decode()
    check(label.split() == ["Volume", "label", "is", "VBFLASH"], "the FAT is labelled %r" % label)
    for path in ("BOOT/VMLINUZ", "BOOT/INITRD.XZ", "BOOT/LDLINUX.SYS", "BOOT/SYSLINUX.CFG",
                 "README.TXT"):
        check(fat_file(image, path, FAT_OFFSET) is not None, "the image has no %s" % path)
    stripped = os.path.getsize(os.path.join(ctx.build, "vbflash"))
    measure("boot-medium: made in %.1f s; vbflash %d bytes before stripping" % (seconds, stripped))


def medium_boot(ctx, name, drives, expect, card=None, memory_mb=MEDIUM_MEMORY_MB, timeout=300,
                **options):
    """Boots the firmware from the medium's drives on a Pentium II, the keys typed on the serial
    console (the loader's and the kernel's); a power-off ends it."""
    workdir = os.path.join(ctx.work, name)
    outcome = guest.boot(workdir, None, None, "pc", card, expect, timeout, memory_mb=memory_mb,
                         kind=guest.Kind(QEMU_I386, None, OLD_CPU), drives=drives,
                         ready_text="boot: ", **options)
    ctx.boots += 1
    check(not outcome.timed_out, "the guest did not finish within %d s" % timeout, outcome)
    check(not outcome.pending_keys, "the guest never showed %s" % outcome.pending_keys, outcome)
    check(outcome.card_exit in (None, 0), "vbflash-card did not end cleanly", outcome)
    return outcome


def medium_copy(ctx, name, roms=None):
    """A copy of the disk image to boot, with roms (name -> bytes) in its ROMS folder."""
    image = os.path.join(ctx.work, name)
    shutil.copyfile(os.path.join(ctx.medium, "vbflash-boot.img"), image)
    for rom, body in (roms or {}).items():
        mtools("mcopy", "-i", "%s@@%d" % (image, FAT_OFFSET), "-", "::/ROMS/" + rom, data=body)
    return image


def seconds_between(outcome, first, then):
    return outcome.matched_at[then] - outcome.matched_at[first]


def case_medium_disk(ctx):
    """The disk image as the PC's IDE disk, the card the only VGA device: at the shell, list,
    save to the medium, program NEW.ROM from its ROMS folder and answer the reboot offer; the
    firmware runs 01.50, then after the reboot 01.69, which the menu's vbflash -i reads; the menu
    powers the PC off, and the image then holds the saved file (the old BIOS) and no VBXXXXXX
    (the new BIOS is in)."""
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    old_image = open(os.path.join(folder, "card0.rom"), "rb").read()
    image = medium_copy(ctx, "disk.img", {"NEW.ROM": new_image})
    expect = [(BOOT_PROMPT, "shell\r"),
              (SHELL_PROMPT, shell_command("echo $(cut -d' ' -f1 /proc/modules)", "modules")),
              (r"VBSHELL-modules \d", shell_command("vbflash --list", "list")),
              (r"VBSHELL-list \d", shell_command("vbflash --save=OLD.ROM", "save")),
              (r"VBSHELL-save \d", "vbflash --archive=ARCHIVE -f=ROMS/NEW.ROM\r")]
    expect += program_keys(reboot=True)
    expect += [(BOOT_PROMPT, "\r"), (MENU_PROMPT, "2\r"), (r"Press Enter for the menu\. ", "\r"),
               (MENU_PROMPT, "9\r")]
    outcome = medium_boot(ctx, "disk", ["-drive", "file=%s,format=raw,if=ide" % image], expect,
                          ctx.card(folder), firmware_view=True, reboot=True, always=[EXIT_KEY])
    check(outcome.reset, "the reboot did not reset the PC", outcome)
    check(firmware_boots(outcome) == [["01.50"], ["01.69"]],
          "the debug console shows %s, not VBIOS 01.50 then, after the reboot, 01.69" %
          vbios_lines(outcome), outcome)
    # Only modules of the medium's table are loaded, and none holds the card.
    table = open(os.path.join(ctx.medium, "parts", "modules")).read().split()
    allowed = {os.path.basename(word)[:-3].replace("-", "_") for word in table
               if word.endswith(".ko")}
    loaded = [line for line in shell_output(outcome, "modules").split("\n") if line.strip()]
    loaded = loaded[-1].split()
    check(loaded and set(loaded) <= allowed, "modules not in the medium's table are loaded: %s" %
          sorted(set(loaded) - allowed), outcome)
    listed = [line for line in lines_of(shell_output(outcome, "list", "modules"))
              if ADAPTER_ID in line]
    check(shell_status(outcome, "list") == 0 and len(listed) == 1 and
          listed[0].endswith(LISTED_CARD), "--list on the medium: %s" % listed,
          outcome)
    check(shell_status(outcome, "save") == 0, "--save on the medium failed", outcome)
    check(COMPLETE in outcome.output, "no \"%s\"" % COMPLETE, outcome)
    after_reboot = outcome.output[list(re.finditer(BOOT_PROMPT, outcome.output))[-1].end():]
    check("BIOS on card has a revision of 01.69." in lines_of(after_reboot),
          "the menu's vbflash -i after the reboot does not read 01.69", outcome)
    check("the working folder is /medium, on sda4 (the boot medium)" in outcome.output,
          "the shell does not name the medium's FAT as the working folder", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == new_image,
          "the card's image is not NEW.ROM", outcome)
    check(fat_file(image, "OLD.ROM", FAT_OFFSET) == old_image,
          "OLD.ROM on the medium is not the old BIOS", outcome)
    check(fat_file(image, "VBXXXXXX", FAT_OFFSET) is None,
          "VBXXXXXX is on the medium after a successful run", outcome)
    # The archive the menu's programming runs keep in the working folder, on the FAT.
    archived = [line for line in mtools("mdir", "-b", "-i", "%s@@%d" % (image, FAT_OFFSET),
                                        "::/ARCHIVE").decode().split("\n") if line.strip()]
    check(len(archived) == 1 and "rev01.50" in archived[0] and
          fat_file(image, archived[0][3:], FAT_OFFSET) == old_image,
          "the medium's ARCHIVE does not hold the old BIOS: %s" % archived, outcome)
    measure("medium-disk: boot to the shell %.1f s after QEMU's start (the loader's prompt %.1f s)"
            % (outcome.matched_at[1] - outcome.matched_at[0] + outcome.boot_seconds,
               outcome.boot_seconds))
    measure("medium-disk: after the reboot, from the loader's prompt to the menu %.1f s" %
            seconds_between(outcome, len(expect) - 4, len(expect) - 3))


def case_medium_usb(ctx):
    """The disk image as a USB stick on the emulated UHCI controller, which the firmware boots
    from: vbflash=--save=USB.ROM on the loader's command line runs once (on the serial console,
    made the primary one), in the working folder found on the stick again, then the menu powers
    the PC off; the stick holds the card's BIOS."""
    folder = ctx.machine_folder()
    old_image = open(os.path.join(folder, "card0.rom"), "rb").read()
    image = medium_copy(ctx, "stick.img")
    drives = ["-drive", "if=none,id=stick,format=raw,file=" + image,
              "-device", "piix3-usb-uhci,id=uhci", "-device",
              "usb-storage,bus=uhci.0,drive=stick,bootindex=0"]
    expect = [(BOOT_PROMPT, "menu vbflash=--save=USB.ROM console=ttyS0,115200\r"),
              (r"Press Enter for the menu\. ", "\r"), (MENU_PROMPT, "9\r")]
    outcome = medium_boot(ctx, "usb", drives, expect, ctx.card(folder))
    check("# vbflash --archive=ARCHIVE --save=USB.ROM" in outcome.output,
          "vbflash=--save=USB.ROM did not run in the working folder with its archive",
          outcome)
    found = re.search(r"Working folder: /medium, on (sd[a-z]\d) \(the boot medium\)",
                      outcome.output)
    check(found is not None, "the menu does not name the stick as the working folder", outcome)
    check(fat_file(image, "USB.ROM", FAT_OFFSET) == old_image,
          "USB.ROM on the stick is not the card's BIOS", outcome)
    measure("medium-usb: %s; from the loader's prompt to the menu %.1f s (the firmware reads "
            "the kernel and the initramfs over USB 1.1)" % (found.group(1),
                                                              seconds_between(outcome, 0, 2)))


def case_medium_iso(ctx):
    """The ISO as the PC's CD with a FAT floppy beside it: the menu takes the floppy as its
    working folder, saves the card's BIOS there and powers off."""
    folder = ctx.machine_folder()
    old_image = open(os.path.join(folder, "card0.rom"), "rb").read()
    floppy = os.path.join(ctx.work, "floppy.img")
    if os.path.exists(floppy):
        os.remove(floppy)
    subprocess.run(["mkfs.vfat", "-C", "-n", "FLOPPY", floppy, "1440"], check=True,
                   stdout=subprocess.DEVNULL)
    drives = ["-drive", "file=%s,format=raw,if=floppy" % floppy,
              "-drive", "file=%s,format=raw,if=ide,media=cdrom,readonly=on" %
              os.path.join(ctx.medium, "vbflash-boot.iso"), "-boot", "d"]
    expect = [(BOOT_PROMPT, "\r"), (MENU_PROMPT, "4\r"), (r"Press Enter for the menu\. ", "\r"),
              (MENU_PROMPT, "9\r")]
    outcome = medium_boot(ctx, "iso", drives, expect, ctx.card(folder))
    check("Working folder: /medium, on fd0 (a removable disk)" in outcome.output,
          "the menu does not take the floppy as its working folder", outcome)
    saved = re.search(r"# vbflash --card=\S+ --save=SAVED/(\S+\.ROM)", outcome.output)
    check(saved is not None, "the menu did not save the card's BIOS", outcome)
    check(fat_file(floppy, "SAVED/" + saved.group(1)) == old_image,
          "the saved file on the floppy is not the card's BIOS", outcome)
    measure("medium-iso: from the loader's prompt to the menu %.1f s" %
            seconds_between(outcome, 0, 1))


def case_medium_least_memory(ctx):
    """The least memory the medium boots in, 35 MB: the ISO alone, to the menu, where no
    writable disk is found, so the menu refuses to program and says why."""
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    drives = ["-drive", "file=%s,format=raw,if=ide,media=cdrom,readonly=on" %
              os.path.join(ctx.medium, "vbflash-boot.iso"), "-boot", "d"]
    expect = [(BOOT_PROMPT, "\r"), (MENU_PROMPT, "5\r"), (r"Press Enter for the menu\. ", "\r"),
              (MENU_PROMPT, "9\r")]
    outcome = medium_boot(ctx, "least-memory", drives, expect, ctx.card(folder),
                          memory_mb=LEAST_MEMORY_MB)
    check("Working folder: none" in outcome.output, "the menu found a working folder", outcome)
    check(NO_WORKING_FOLDER in outcome.output and "would not survive the reboot" in outcome.output,
          "the menu did not refuse to program, saying why", outcome)
    check("# vbflash -f=" not in outcome.output, "the menu ran a programming run", outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() != new_image, "the card changed")
    measure("medium-least-memory: %d MB; from the loader's prompt to the menu %.1f s" %
            (LEAST_MEMORY_MB, seconds_between(outcome, 0, 1)))


def case_hostile_io(ctx):
    """What only a real kernel shows, in one boot: standard descriptors closed (with no /run a
    closed 0 would become a terminal, and the first question would wait for ever), --save
    --force over a device node, a --save name of 250 bytes, and SIGTERM to vbflash-card after
    the guest programmed the card: the EEPROM written back as the guest left it."""
    new_image = open(ctx.new_image, "rb").read()
    folder = ctx.machine_folder()
    long_name = "L" * 246 + ".ROM"
    # Each case's start on the guest's clock, for its cost.
    at = "echo \"VBGUEST-AT %s $(cut -d' ' -f1 /proc/uptime)\"\n"
    script = ("mknod K.ROM c 1 7\n" + at % "closed" +
              "step closed-in vbflash -f=NEW.ROM <&-\n"
              "step closed-out sh -c 'vbflash --list >&-'\n" + at % "save-device" +
              "step save-device vbflash --save=K.ROM --force\n"
              "[ -c K.ROM ] && echo STILL-A-DEVICE\n" + at % "save-long" +
              "step save-long vbflash --save=%s\n"
              "cmp -s %s NEW.ROM || echo LONG-SAVED-OLD\n" % (long_name, long_name) +
              at % "program-and-signal" + "step program vbflash -f=NEW.ROM\n"
              "echo VBGUEST-SIGNAL-CARD; sleep 2\n" + at % "end")
    started = time.monotonic()
    outcome = ctx.boot(script, "hostile-io", {"NEW.ROM": new_image}, ctx.card(folder),
                       expect=[("VBGUEST-STEP-BEGIN program[\\s\\S]*" + UPDATE_QUESTION, "Y")] +
                       program_keys(reboot=False)[1:], always=[EXIT_KEY],
                       card_signal=("VBGUEST-SIGNAL-CARD", signal.SIGTERM))
    steps = outcome.steps()
    for name in ("closed-in", "closed-out", "save-device", "save-long", "program"):
        check(name in steps, "the step %s did not end" % name, outcome)
    check(steps["closed-in"][1] == 3, "a closed standard input did not end as a declined "
          "update: %s" % (steps["closed-in"],), outcome)
    check("EEPROM" not in steps["closed-out"][0] and steps["closed-out"][1] == 0,
          "the list reached the console with standard output closed: %s" %
          (steps["closed-out"],), outcome)
    check(steps["save-device"][1] == 2 and "not a regular file" in steps["save-device"][0],
          "--save --force over a device: %s" % (steps["save-device"],), outcome)
    check("STILL-A-DEVICE" in outcome.output, "the device node was replaced", outcome)
    check(steps["save-long"][1] == 0 and "LONG-SAVED-OLD" in outcome.output,
          "a --save name of 250 bytes failed: %s" % (steps["save-long"],), outcome)
    check(COMPLETE in steps["program"][0], "the card was not programmed", outcome)
    check(outcome.card_signalled_at is not None, "vbflash-card was never signalled", outcome)
    check(outcome.card_exit == 128 + signal.SIGTERM and "stopped by SIGTERM" in outcome.card_err,
          "vbflash-card did not end in order on SIGTERM: %s %s" %
          (outcome.card_exit, outcome.card_err), outcome)
    check(open(os.path.join(folder, "card0.rom"), "rb").read() == new_image,
          "the EEPROM the guest programmed was not written back", outcome)
    marks = [(name, float(t)) for name, t in
             re.findall(r"VBGUEST-AT (\S+) (\d+\.\d+)", outcome.output)]
    for (name, begun), (_, ended) in zip(marks, marks[1:]):
        measure("hostile-io: %s %.1f s" % (name, ended - begun))
    measure("hostile-io: closed descriptors, --save over a device and a long name, SIGTERM to "
            "vbflash-card: %.1f s in one boot" % (time.monotonic() - started))


CASES = {
    "hostile-io": (case_hostile_io, True),
    "card-boot": (case_card_boot, False),
    "stock": (case_stock, True),
    "card-program": (case_card_program, True),
    "card-fault": (case_card_fault, True),
    "boot-rom": (case_boot_rom, False),
    "flash-and-reboot": (case_flash_and_reboot, True),
    "recover-blank": (case_recover_blank, True),
    "two-cards": (case_two_cards, True),
    "driver-bound": (case_driver_bound, True),
    "card-tools": (case_card_tools, True),
    "boot-medium": (case_boot_medium, True),
    "medium-disk": (case_medium_disk, True),
    "medium-usb": (case_medium_usb, True),
    "medium-iso": (case_medium_iso, True),
    "medium-least-memory": (case_medium_least_memory, True),
}
FIRMWARE_CASES = {"boot-rom", "flash-and-reboot", "recover-blank", "two-cards", "driver-bound",
                  "medium-disk", "medium-usb", "medium-iso", "medium-least-memory"}
# The cases that boot the boot medium's own 32-bit kernel, on the processor class of old PCs.
MEDIUM_CASES = {"medium-disk", "medium-usb", "medium-iso", "medium-least-memory"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--kernel", choices=("amd64", "686"), default="amd64",
                        help="the guest's kernel: the host's 64-bit one, or the boot medium's "
                        "32-bit one under QEMU's Pentium II")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    run, needs_vbflash = CASES[args.case]
    kernel = "686" if args.case in MEDIUM_CASES else args.kernel
    qemu = QEMU_I386 if kernel == "686" else guest.QEMU
    if args.case != "boot-medium" and not shutil.which(qemu):
        print("SKIPPED: %s is not installed (the qemu-system-x86 package)" % qemu)
        return SKIP
    if args.case in FIRMWARE_CASES and not os.path.exists(SEABIOS):
        print("SKIPPED: no %s (the seabios package)" % SEABIOS)
        return SKIP
    if kernel == "amd64" and args.case != "boot-medium" and not guest.kernel_images():
        print("SKIPPED: no kernel in /boot (the linux-image-amd64 package)")
        return SKIP
    medium = os.path.join(os.path.abspath(args.build), MEDIUM_FOLDER)
    if kernel == "686" and not os.path.exists(os.path.join(medium, "vbflash-boot.txt")):
        print("SKIPPED: no boot medium in %s: the test guest_boot-medium makes it (see why it "
              "did not)" % medium)
        return SKIP
    if args.case in MEDIUM_CASES and not shutil.which("mcopy"):
        print("SKIPPED: mcopy is not installed (the mtools package)")
        return SKIP
    ctx = Context(args.build, args.case, kernel)
    if needs_vbflash and not os.path.exists(ctx.vbflash):
        print("SKIPPED: %s is not built" % ctx.vbflash)
        return SKIP
    started = time.monotonic()
    try:
        run(ctx)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    except Skip as reason:
        print("SKIPPED: %s" % reason)
        return SKIP
    measure("%s: %d boots, %.1f s in all" % (args.case, ctx.boots, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
