#!/usr/bin/env python3
"""The guest tests: the real static vbflash inside a real Linux kernel under QEMU, among QEMU's
stock devices and with the simulated adapter served by vbflash-card as a PCI device.

    tests/guest/guest_tests.py --build=BUILD CASE

Each case boots as few times as it can, running several commands per boot. A case prints its
measurements (boot time, its own time, device accesses) as "measure: ..." lines. Exit status 0
passed, 1 failed, 77 skipped (QEMU or the kernel is not installed, or vbflash is not built).
"""

import argparse
import filecmp
import json
import os
import re
import shutil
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


class Failure(Exception):
    pass


def check(condition, what, outcome=None):
    if not condition:
        detail = ""
        if outcome is not None:
            detail = "\n" + outcome.describe() + "\n--- serial console ---\n" + \
                outcome.output[-6000:] + "\n--- card ---\n" + outcome.card_err
        raise Failure(what + detail)


def measure(text):
    print("measure: " + text, flush=True)


class Context:
    def __init__(self, build, case):
        self.build = os.path.abspath(build)
        self.work = os.path.join(self.build, "guest", case)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.kernel = guest.extract_vmlinux(guest.kernel_images()[-1],
                                            os.path.join(self.build, "guest"))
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
             trace_leds=False, with_vbflash=True):
        workdir = os.path.join(self.work, name)
        os.makedirs(workdir, exist_ok=True)
        initrd = os.path.join(workdir, "initrd.cpio")
        guest.build_initramfs(initrd, script, self.vbflash if with_vbflash else None, files)
        outcome = guest.boot(workdir, self.kernel, initrd, machine, card, expect, timeout,
                             trace_leds)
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


def stock_script():
    return r"""
pciconfig > /tmp/before
step identify vbflash -i
pciconfig > /tmp/after
step unchanged cmp /tmp/before /tmp/after
"""


def case_stock(ctx):
    """QEMU's stock machines, no supported card: vbflash -i says so and writes nothing."""
    for machine in ("pc", "q35"):
        started = time.monotonic()
        outcome = ctx.boot(stock_script(), "stock-" + machine, machine=machine)
        steps = outcome.steps()
        check("identify" in steps and "unchanged" in steps, "a step did not run", outcome)
        text, status = steps["identify"]
        check(status != 0, "vbflash -i succeeded without a supported adapter", outcome)
        check("No supported" in text or "no supported" in text.lower(),
              "vbflash -i does not say that no supported adapter was found", outcome)
        check(steps["unchanged"][1] == 0, "the configuration space changed", outcome)
        measure("stock-%s: %.1f s" % (machine, time.monotonic() - started))


def case_card_program(ctx):
    raise Failure("not written yet")


def case_card_fault(ctx):
    raise Failure("not written yet")


CASES = {
    "card-boot": (case_card_boot, False),
    "stock": (case_stock, True),
    "card-program": (case_card_program, True),
    "card-fault": (case_card_fault, True),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    run, needs_vbflash = CASES[args.case]
    if not guest.qemu_available():
        print("SKIPPED: %s is not installed (scripts/ensure-deps.sh --guest installs it)"
              % guest.QEMU)
        return SKIP
    if not guest.kernel_images():
        print("SKIPPED: no kernel in /boot (the linux-image-amd64 package)")
        return SKIP
    ctx = Context(args.build, args.case)
    if needs_vbflash and not os.path.exists(ctx.vbflash):
        print("SKIPPED: %s is not built" % ctx.vbflash)
        return SKIP
    started = time.monotonic()
    try:
        run(ctx)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    measure("%s: %d boots, %.1f s in all" % (args.case, ctx.boots, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
