#!/usr/bin/env python3
"""The overlay compiler the runtime runs in the background: reads the capture store,
translates each captured window that has dispatch entries into a native module with the
generator (varngen's module command) and builds it with the system compiler into the
module cache. Each module it places there is announced as

  PSX_SHARD_PUBLISHED <path of the .so>

and the run ends with "PSX_SHARD_RESULT ok=N failed=N skipped=N". A window whose module
is already in the cache (the same functions from the same bytes) is skipped. Exit status
0 when nothing failed, 1 otherwise, 2 for a bad command line.

Every program it runs gets an argument vector; nothing goes through a shell.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile

RESULT = "PSX_SHARD_RESULT ok={ok} failed={failed} skipped={skipped}"


def say(text):
    print(text, flush=True)


def function_records(path):
    """The F lines of a manifest: what makes two modules the same."""
    try:
        with open(path, encoding="utf-8") as f:
            return sorted(line.strip() for line in f if line.startswith("F "))
    except OSError:
        return None


def already_cached(out_dir, ranges):
    want = function_records(ranges)
    if not want:
        return False
    for name in os.listdir(out_dir):
        if name.endswith(".ranges") and function_records(os.path.join(out_dir, name)) == want:
            return os.path.isfile(os.path.join(out_dir, name[:-len(".ranges")] + ".so"))
    return False


def publish(src, out_dir, name):
    """Into the cache by rename, the manifest first: the loader sees whole files only."""
    for ext in (".ranges", ".so"):
        tmp = os.path.join(out_dir, f".{name}{ext}.{os.getpid()}.tmp")
        shutil.copyfile(os.path.join(src, name + ext), tmp)
        os.replace(tmp, os.path.join(out_dir, name + ext))
    return os.path.join(out_dir, name + ".so")


def compile_window(args, window, out_dir, work):
    load = int(window["load_addr"], 16)
    seeds = window.get("seeds") or window.get("dispatch_entry_pcs") or []
    if not seeds:
        return "skipped"
    blob = base64.b64decode(window["bytes_b64"])
    blob = blob[:len(blob) - int(window.get("guard_bytes", 0))]
    image = os.path.join(work, f"{load:08X}.bin")
    with open(image, "wb") as f:
        f.write(blob)
    src = os.path.join(work, f"{load:08X}")
    os.makedirs(src, exist_ok=True)
    cmd = [sys.executable, args.varniler, "module", "--image", f"{image}@{load:08X}", "--out-dir", src]
    for s in seeds:
        cmd += ["--entry", s]
    say(f"emit: window 0x{load:08X} ({len(blob)} bytes, {len(seeds)} entries)")
    gen = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if gen.returncode != 0:
        say(gen.stdout.rstrip())
        say(f"error: window 0x{load:08X}: the generator exited {gen.returncode}")
        return "failed"
    sources = [n[:-4] for n in os.listdir(src) if n.endswith(".cpp")]
    if len(sources) != 1:
        say(f"error: window 0x{load:08X}: the generator wrote {len(sources)} module sources")
        return "failed"
    stem = sources[0]
    if already_cached(out_dir, os.path.join(src, stem + ".ranges")):
        say(f"skip: {stem} is in the cache")
        return "skipped"
    if args.compiler == "tcc":
        say("error: the tcc tier cannot build the generator's C++ modules")
        return "failed"
    cxx = args.gcc or shutil.which("g++") or shutil.which("c++")
    if not cxx:
        say("error: no C++ compiler")
        return "failed"
    inc = args.runtime_include
    # The generated code's level and passes, as the linked units take them (PsxCodegen.cmake).
    cc = [cxx, "-std=c++20", "-O1", "-fexpensive-optimizations", "-fno-gcse", "-fno-exceptions", "-fno-tree-pta",
          "-fPIC", "-shared", "-fvisibility=hidden", "-I", inc,
          os.path.join(src, stem + ".cpp"), "-o", os.path.join(src, stem + ".so")]
    say(f"compile: {stem}")
    built = subprocess.run(cc, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if built.returncode != 0:
        say(built.stdout.rstrip())
        say(f"error: {stem}: the compiler exited {built.returncode}")
        return "failed"
    say("PSX_SHARD_PUBLISHED " + publish(src, out_dir, stem))
    return "ok"


def main(argv=None):
    ap = argparse.ArgumentParser(prog="compile_overlays")
    ap.add_argument("--captures", required=True)
    ap.add_argument("--game-toml")
    ap.add_argument("--varniler", required=True)
    ap.add_argument("--runtime-include", required=True)
    ap.add_argument("--project-root")
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--cps", action="store_true")
    ap.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    args = ap.parse_args(argv)
    # The runtime names the folder it reads modules from; standing alone, --out-dir.
    out_dir = os.environ.get("PSX_OVERLAY_CACHE_DIR") or args.out_dir
    counts = {"ok": 0, "failed": 0, "skipped": 0}
    try:
        with open(args.captures, encoding="utf-8") as f:
            windows = json.load(f)
        if not isinstance(windows, list):
            raise ValueError("not a list of windows")
        os.makedirs(out_dir, exist_ok=True)
    except (OSError, ValueError) as e:
        say(f"error: cannot read the capture store {args.captures}: {e}")
        counts["failed"] += 1
        say(RESULT.format(**counts))
        return 1
    with tempfile.TemporaryDirectory(prefix="psx-overlays-") as work:
        for w in windows:
            try:
                counts[compile_window(args, w, out_dir, work)] += 1
            except (KeyError, ValueError, OSError) as e:
                say(f"error: a window could not be compiled: {e}")
                counts["failed"] += 1
    say(RESULT.format(**counts))
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
