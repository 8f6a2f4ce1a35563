#!/usr/bin/env python3
"""The native BIOS module builder the runtime runs once per BIOS image: translates the
image with the BIOS code generator (psxvarn-bios, as a loadable unit in the module form:
C that reaches the runtime only through the tables the module's init receives, with the
module's four exports) and builds a shared object with the system compiler or tcc, then
places it at --out by rename. Its lines tell the runtime how far it is:

  dump: ...                      the image was read
  emit: ...                      the generator runs
  compile: ...                   the compiler runs (the long step)
  self-check: ...                the module's exports are checked
  PSX_BIOS_MODULE_PUBLISHED <so> the module is in place

Exit status 0 when the module was placed, 1 when a step failed, 2 for a bad command
line. Every program it runs gets an argument vector; nothing goes through a shell.
PSX_BIOS_MODULE_OPT (0..3, default 2) is the optimisation level; PSX_BIOS_MODULE_JOBS
the number of compilers run at once (default: up to 4).
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

IMAGE_BYTES = 0x80000

EXPORTS = ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init", "psx_bios_module_backend")


def say(text):
    print(text, flush=True)


def run(cmd):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def opt_level():
    text = os.environ.get("PSX_BIOS_MODULE_OPT", "2").strip()
    return text if text in ("0", "1", "2", "3") else "2"


def jobs():
    try:
        n = int(os.environ.get("PSX_BIOS_MODULE_JOBS", "0"))
    except ValueError:
        n = 0
    return n if n > 0 else max(1, min(4, os.cpu_count() or 1))


def build(args, work):
    try:
        with open(args.dump, "rb") as f:
            rom = f.read()
    except OSError as e:
        say(f"error: cannot read {args.dump}: {e}")
        return 1
    say(f"dump: {os.path.basename(args.dump)} ({len(rom)} bytes, CRC {zlib.crc32(rom) & 0xFFFFFFFF:08X})")
    if len(rom) != IMAGE_BYTES:
        say(f"error: a BIOS image is {IMAGE_BYTES} bytes, not {len(rom)}")
        return 1
    if args.compiler == "tcc":
        cc = args.tcc or shutil.which("tcc")
    else:
        cc = args.gcc or shutil.which("gcc") or shutil.which("cc") or shutil.which("g++")
    if not cc:
        say(f"error: no {'tcc' if args.compiler == 'tcc' else 'C compiler'}")
        return 1

    profiles = os.path.join(args.toolchain, "bios_profiles")
    profile = os.path.join(profiles, args.stem + ".toml")
    seeds = os.path.join(profiles, args.stem + ".seeds")
    prefix = "BiosModule_" + "".join(ch if ch.isalnum() else "_" for ch in args.stem)
    src = os.path.join(work, "src")
    os.makedirs(src)
    shards = max(1, jobs()) * 4
    cmd = [sys.executable, os.path.join(args.toolchain, "psxvarn-bios"), "bios", "--rom", args.dump,
           "--out-dir", src, "--stem", "bios", "--prefix", prefix, "--image-id", args.stem, "--loadable",
           "--shards", str(shards)]
    if os.path.isfile(profile):
        cmd += ["--profile", profile]
    if os.path.isfile(seeds):
        cmd += ["--seeds", seeds]
    say(f"emit: {args.stem} into {shards} units" + (" (shipped profile)" if os.path.isfile(profile) else ""))
    code, out = run(cmd)
    if code != 0:
        say(out.rstrip())
        say(f"error: the generator exited {code}")
        return 1
    sources = sorted(n for n in os.listdir(src) if n.endswith(".c"))
    inc = os.path.join(args.toolchain, "include")
    if args.compiler == "tcc":
        flags = ["-fPIC", "-I", inc, "-I", src]
    else:
        # C whatever the driver (a C++ driver too), position-independent, only the exports
        # visible.
        flags = ["-x", "c", "-std=gnu99", "-O" + opt_level(), "-fPIC", "-fvisibility=hidden", "-fno-var-tracking",
                 "-I", inc, "-I", src]
    say(f"compile: {len(sources)} sources with {os.path.basename(cc)}"
        + ("" if args.compiler == "tcc" else f" at -O{opt_level()}") + f", {jobs()} at once")

    def compile_one(name):
        obj = os.path.join(src, name[:-2] + ".o")
        return name, run([cc] + flags + ["-c", os.path.join(src, name), "-o", obj])

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs()) as pool:
        for name, (code, out) in pool.map(compile_one, sources):
            if code != 0:
                say(out.rstrip())
                say(f"error: {name}: the compiler exited {code}")
                return 1
    so = os.path.join(work, "module.so")
    code, out = run([cc, "-shared", "-o", so] + [os.path.join(src, n[:-2] + ".o") for n in sources])
    if code != 0:
        say(out.rstrip())
        say(f"error: linking the module: the compiler exited {code}")
        return 1
    nm = shutil.which("nm")
    if nm:
        code, out = run([nm, "-D", "--defined-only", so])
        missing = [e for e in EXPORTS if code != 0 or f" {e}\n" not in out + "\n"]
        if missing:
            say(f"error: the module lacks {', '.join(missing)}")
            return 1
        say("self-check: the module's exports are there")
    else:
        say("self-check: skipped (no nm)")
    out_dir = os.path.dirname(os.path.abspath(args.out))
    os.makedirs(out_dir, exist_ok=True)
    tmp = os.path.join(out_dir, f".{os.path.basename(args.out)}.{os.getpid()}.tmp")
    shutil.copyfile(so, tmp)
    os.replace(tmp, args.out)
    say("PSX_BIOS_MODULE_PUBLISHED " + args.out)
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(prog="bios_module_build")
    ap.add_argument("--dump", required=True)
    ap.add_argument("--toolchain", required=True)
    ap.add_argument("--stem", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--flavor", default="0")
    ap.add_argument("--arch-abi", default="linux-x64")
    ap.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    args = ap.parse_args(argv)
    if args.flavor != "0" or args.arch_abi != "linux-x64":
        say(f"error: this builder makes flavour 0 linux-x64 modules, not flavour {args.flavor} {args.arch_abi}")
        return 1
    with tempfile.TemporaryDirectory(prefix="psx-bios-module-") as work:
        return build(args, work)


if __name__ == "__main__":
    sys.exit(main())
