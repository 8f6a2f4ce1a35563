#!/usr/bin/env python3
"""The project's SDK command line, as the program's code-generation host runs it.

  generate          regenerate the game's (and the BIOS's) units from the user's disc into
                    the project (the code generator tools/varngen, JSON progress lines)
  ensure-toolchain  check that cmake and a C/C++ compiler are usable
  rebuild           configure and build the program from those units with cmake

Exit codes: 0 success; for generate 3 when the disc is not this game's; 1 otherwise."""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

from varngen import cli as varngen_cli  # noqa: E402
from varngen import config as varngen_config  # noqa: E402
from varngen.common import write_atomic  # noqa: E402

# Units are split so that the rebuild compiles them in parallel.
SHARDS = "8"


def _say(text):
    print(f"psxvarn: {text}", flush=True)


def _builtin_bios(root):
    """The bundled BIOS image and its function entries: in the project's bios/ folder, else
    as one of its build folders made them."""
    for image, seeds in (("bios/openbios.bin", "bios/openbios.seeds"),
                         ("build-release/bios/openbios.bin", "build-release/guest/openbios.seeds"),
                         ("build/bios/openbios.bin", "build/guest/openbios.seeds")):
        if os.path.isfile(os.path.join(root, image)):
            seeds = os.path.join(root, seeds)
            return os.path.join(root, image), seeds if os.path.isfile(seeds) else None
    return None, None


def cmd_generate(args, rest):
    argv = ["generate", "--project-root", args.project_root, "--shards", SHARDS] + rest
    builtin, seeds = _builtin_bios(os.path.abspath(args.project_root))
    if builtin and "--bios" not in rest:
        argv += ["--builtin-bios", builtin] + (["--builtin-bios-seeds", seeds] if seeds else [])
    return varngen_cli.main(argv)


def _compiler():
    for name in ("c++", "g++", "clang++"):
        if shutil.which(name):
            return name
    return None


def cmd_ensure_toolchain(args, rest):
    cmake = shutil.which("cmake")
    if not cmake or subprocess.run([cmake, "--version"], stdout=subprocess.DEVNULL).returncode != 0:
        _say("error: cmake is not usable")
        return 1
    if not _compiler():
        _say("error: no C++ compiler (c++, g++ or clang++) on PATH")
        return 1
    _say(f"toolchain ready: {cmake}, {_compiler()}")
    return 0


def _prune_intermediates(build_dir):
    """Object files only: the configuration and the products stay."""
    for folder, _dirs, files in os.walk(build_dir):
        for name in files:
            if name.endswith(".o"):
                os.remove(os.path.join(folder, name))


def cmd_rebuild(args, rest):
    if args.force_pgo or args.pgo_video:
        _say("error: profile-guided rebuilds are not supported by this SDK")
        return 1
    root = os.path.abspath(args.project_root)
    config = args.config if os.path.isabs(args.config) else os.path.join(root, args.config)
    try:
        generated = varngen_config.load_game_config(config, root)["out_dir"]
    except Exception as e:  # noqa: BLE001 - the reason goes to the user
        _say(f"error: {config}: {e}")
        return 1
    cmake = shutil.which("cmake")
    if not cmake:
        _say("error: cmake is not usable")
        return 1
    configure = [cmake, "-S", root, "-B", args.build_dir, f"-DPSX_GENERATED_DIR={generated}",
                 "-DPSX_BUILD_BENCHMARKS=OFF", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 # the build's optimisation without debug information: a third of the compile time
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG", "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"]
    if shutil.which("ninja") and not os.path.isfile(os.path.join(args.build_dir, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    if shutil.which("ccache"):
        configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    _say("configuring " + args.build_dir)
    if subprocess.run(configure).returncode != 0:
        _say("error: cmake configure failed")
        return 1
    build = [cmake, "--build", args.build_dir, "--target", args.target]
    # cmake --build honours CMAKE_BUILD_PARALLEL_LEVEL by itself; otherwise every processor.
    if args.jobs or not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
        build += ["-j", str(args.jobs or os.cpu_count() or 1)]
    _say(f"building {args.target}")
    if subprocess.run(build).returncode != 0:
        _say("error: build failed")
        return 1
    write_atomic(os.path.join(args.build_dir, f"psxvarn_exe_name-{args.target}.txt"),
                 (args.exe_basename + "\n").encode())
    if args.prune_after == "build-intermediates":
        _prune_intermediates(args.build_dir)
    _say("rebuild complete")
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(prog="psxvarn_cli", description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--project-root", required=True)
    t = sub.add_parser("ensure-toolchain")
    t.add_argument("--project-root", required=True)
    r = sub.add_parser("rebuild")
    r.add_argument("--project-root", required=True)
    r.add_argument("--config", required=True)
    r.add_argument("--build-dir", required=True)
    r.add_argument("--target", required=True)
    r.add_argument("--exe-basename", required=True)
    r.add_argument("--disc")
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--prune-after", choices=("build-intermediates",))
    r.add_argument("--jobs", type=int, help="parallel build jobs (default: every processor)")
    args, rest = ap.parse_known_args(argv)
    if args.command != "generate" and rest:
        ap.error("unrecognized arguments: " + " ".join(rest))
    return {"generate": cmd_generate, "ensure-toolchain": cmd_ensure_toolchain, "rebuild": cmd_rebuild}[
        args.command](args, rest)


if __name__ == "__main__":
    sys.exit(main())
