#!/usr/bin/env python3
"""The project's SDK command line, as the program's code-generation host runs it.

  generate          regenerate the game's (and the BIOS's) units from the user's disc into
                    the project (the code generator tools/varngen, JSON progress lines)
  ensure-toolchain  check that cmake and a C/C++ compiler are usable
  rebuild           configure and build the program from those units with cmake; with
                    --force-pgo an instrumented build trained headless on --disc first, then
                    a profile-guided build (a plain build when training fails)

Exit codes: 0 success; for generate 3 when the disc is not this game's; 1 otherwise."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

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


def _configure(cmake, root, build_dir, generated, flags=""):
    """Configures the build folder; `flags` are the profile flags (empty for a plain build:
    every configure sets them, so a plain rebuild after a profiled one drops them)."""
    configure = [cmake, "-S", root, "-B", build_dir, f"-DPSX_GENERATED_DIR={generated}",
                 "-DPSX_BUILD_BENCHMARKS=OFF", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 # the build's optimisation without debug information: a third of the compile time
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG", "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
                 f"-DCMAKE_CXX_FLAGS={flags}", f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_EXE_LINKER_FLAGS={flags}"]
    if shutil.which("ninja") and not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    if shutil.which("ccache"):
        configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    _say("configuring " + build_dir)
    return subprocess.run(configure).returncode == 0


def _build(cmake, args):
    build = [cmake, "--build", args.build_dir, "--target", args.target]
    # cmake --build honours CMAKE_BUILD_PARALLEL_LEVEL by itself; otherwise every processor.
    if args.jobs or not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
        build += ["-j", str(args.jobs or os.cpu_count() or 1)]
    _say(f"building {args.target}")
    return subprocess.run(build).returncode == 0


def _compiler_id(build_dir):
    """The compiler family as cmake found it ("GNU", "Clang"; "" when unknown): the C++
    compiler's, else the C compiler's in a project without C++."""
    for lang in ("CXX", "C"):
        pattern = os.path.join(glob.escape(build_dir), "CMakeFiles", "*", f"CMake{lang}Compiler.cmake")
        for found in glob.glob(pattern):
            try:
                with open(found, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        if line.startswith(f"set(CMAKE_{lang}_COMPILER_ID "):
                            return line.split('"')[1] if '"' in line else ""
            except OSError:
                pass
    return ""


def _train(exe, disc, frames, profile_dir, work):
    """Runs the instrumented program headless on the disc for a bounded number of frames
    (its cards and settings in a private folder); true when it ran and left profiles."""
    env = dict(os.environ, PSX_FRAME_LIMIT=str(frames))
    argv = [exe, "--headless", "--disc", disc, "--memcard-dir", work]
    _say(f"training {os.path.basename(exe)} on {disc} for {frames} frames")
    try:
        ran = subprocess.run(argv, env=env, cwd=work, stdout=subprocess.DEVNULL, timeout=max(120, frames))
    except (OSError, subprocess.TimeoutExpired) as e:
        _say(f"training could not finish: {e}")
        return False
    if ran.returncode != 0:
        _say(f"training ended with exit code {ran.returncode}")
        return False
    for _folder, _dirs, files in os.walk(profile_dir):
        if any(name.endswith((".gcda", ".profraw")) for name in files):
            return True
    _say("training left no profile data")
    return False


def _merge_clang_profiles(profile_dir):
    """clang's raw profiles merged into the one file its profile-use build reads."""
    tool = shutil.which("llvm-profdata")
    if not tool:
        _say("llvm-profdata is not on PATH")
        return None
    raw = [os.path.join(folder, name) for folder, _d, files in os.walk(profile_dir)
           for name in files if name.endswith(".profraw")]
    merged = os.path.join(profile_dir, "merged.profdata")
    if subprocess.run([tool, "merge", "-output=" + merged] + raw).returncode != 0:
        return None
    return merged


def _pgo_build(cmake, root, generated, args):
    """Instrumented build, training run, profile-use build; false (with the reason said)
    when any step fails, and the caller then builds without profile guidance."""
    # configure once plain to learn the compiler
    if not _configure(cmake, root, args.build_dir, generated):
        return False
    compiler = _compiler_id(args.build_dir)
    if compiler not in ("GNU", "Clang"):
        _say(f"profile guidance needs gcc or clang, not {compiler or 'an unknown compiler'}")
        return False
    os.makedirs(args.build_dir, exist_ok=True)
    # Profiles and the training run's files stay in a private folder of the build folder.
    private = tempfile.mkdtemp(prefix="pgo-", dir=args.build_dir)
    try:
        profile_dir = os.path.join(private, "profile")
        work = os.path.join(private, "run")
        os.mkdir(profile_dir)
        os.mkdir(work)
        _say("PGO: instrumented build")
        if not _configure(cmake, root, args.build_dir, generated, f"-fprofile-generate={profile_dir}") or \
                not _build(cmake, args):
            _say("PGO: the instrumented build failed")
            return False
        exe = os.path.join(args.build_dir, args.exe_basename)
        if not _train(exe, args.disc, args.pgo_frames, profile_dir, work):
            return False
        if compiler == "GNU":
            # Code the training did not run keeps its normal optimisation; a source without
            # a profile, or changed since the run, is only noted.
            use = (f"-fprofile-use={profile_dir} -fprofile-partial-training -Wno-missing-profile "
                   "-Wno-coverage-mismatch")
        else:
            merged = _merge_clang_profiles(profile_dir)
            if not merged:
                _say("PGO: the profiles could not be merged")
                return False
            use = (f"-fprofile-use={merged} -Wno-profile-instr-unprofiled -Wno-profile-instr-out-of-date "
                   "-Wno-profile-instr-missing")
        _say("PGO: profile-guided build")
        if not _configure(cmake, root, args.build_dir, generated, use) or not _build(cmake, args):
            _say("PGO: the profile-guided build failed")
            return False
        return True
    finally:
        shutil.rmtree(private, ignore_errors=True)


def cmd_rebuild(args, rest):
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
    pgo = (args.force_pgo or args.pgo_video) and not args.no_pgo
    if pgo and (not args.disc or not os.path.isfile(args.disc)):
        _say("error: a profile-guided rebuild needs --disc naming a disc image")
        return 1
    built = pgo and _pgo_build(cmake, os.path.abspath(root), generated, args)
    if pgo and not built:
        _say("PGO training or build failed; building without profile guidance instead")
    if not built:
        if not _configure(cmake, root, args.build_dir, generated):
            _say("error: cmake configure failed")
            return 1
        if not _build(cmake, args):
            _say("error: build failed")
            return 1
    write_atomic(os.path.join(args.build_dir, f"psxvarn_exe_name-{args.target}.txt"),
                 (args.exe_basename + "\n").encode())
    if args.prune_after == "build-intermediates":
        _prune_intermediates(args.build_dir)
    _say("rebuild complete" + (" (profile-guided)" if built and pgo else ""))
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
    r.add_argument("--pgo-video", action="store_true", help="train on the disc's opening (video) frames")
    r.add_argument("--pgo-frames", type=int, default=1800,
                   help="frames the profile training runs (default 1800, about 30 s of play)")
    r.add_argument("--prune-after", choices=("build-intermediates",))
    r.add_argument("--jobs", type=int, help="parallel build jobs (default: every processor)")
    args, rest = ap.parse_known_args(argv)
    if args.command != "generate" and rest:
        ap.error("unrecognized arguments: " + " ".join(rest))
    return {"generate": cmd_generate, "ensure-toolchain": cmd_ensure_toolchain, "rebuild": cmd_rebuild}[
        args.command](args, rest)


if __name__ == "__main__":
    sys.exit(main())
