#!/usr/bin/env python3
"""The overlay compiler the runtime runs in the background: reads the capture store,
translates each captured window that has dispatch entries into a native module with the
generator (varngen's module command: a C source that reaches the runtime only through
its service table) and builds it with gcc, or tcc for the tcc tier, into the module
cache. Each module it places there is announced as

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


def module_compile_command(args, source, out):
    """The argument vector that builds a module's C source into a shared object: gcc (or
    the configured compiler, always told the source is C) for the gcc tier, tcc for the
    tcc tier; None when the tier's compiler is not there. A module includes only the
    module headers of the runtime include folder."""
    inc = args.runtime_include
    if args.compiler == "tcc":
        tcc = args.tcc if args.tcc and os.path.isfile(args.tcc) else shutil.which("tcc")
        return [tcc, "-shared", "-I", inc, source, "-o", out] if tcc else None
    cc = args.gcc or shutil.which("gcc") or shutil.which("cc")
    if not cc:
        return None
    return [cc, "-x", "c", "-std=gnu99", "-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-I", inc, source, "-o", out]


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
    sources = [n[:-2] for n in os.listdir(src) if n.endswith(".c")]
    if len(sources) != 1:
        say(f"error: window 0x{load:08X}: the generator wrote {len(sources)} module sources")
        return "failed"
    stem = sources[0]
    if already_cached(out_dir, os.path.join(src, stem + ".ranges")):
        say(f"skip: {stem} is in the cache")
        return "skipped"
    cc = module_compile_command(args, os.path.join(src, stem + ".c"), os.path.join(src, stem + ".so"))
    if cc is None:
        say(f"error: no {args.compiler} compiler")
        return "failed"
    say(f"compile: {stem} ({args.compiler})")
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
