"""The generator's command line.

  varngen.py game --exe EXE --out-dir DIR [--stem STEM] [--config game.toml] [--seeds FILE]
                  [--overlay FILE[@ADDR] ...] [--namespace NS] [--shards N] [--text-size HEX]
                  [--discovery whole-image|reachable] [--dispatch-name NAME] [--timed-forms hot|all]
                  [--json-progress]
  varngen.py bios --rom ROM --out-dir DIR [--stem STEM] [--profile bios.toml] [--seeds FILE]
                  [--prefix PREFIX] [--image-id ID] [--bundled] [--loadable] [--namespace NS] [--shards N]
                  [--discovery whole-image|reachable] [--timed-forms hot|all] [--json-progress]
  varngen.py module --image FILE[@ADDR] --out-dir DIR [--entry HEX ...]
  varngen.py generate --project-root ROOT --config game.toml --disc DISC [--bios BIOS]
                  [--gen-marker NAME] [--shards N] [--json-progress]

Exit status: 0 done, 1 failed (the message says why), 2 bad command line, 3 the disc is
not the one the game was built for.
"""
import argparse
import hashlib
import os
import struct
import sys
import zlib

from . import config, disc, images, units
from .common import DiscVerifyError, GenError, c_identifier, derive_out_stem, open_regular, write_atomic
from .progress import Progress
from .spaces import BiosSpace, Copy, ImageSpace

OPENBIOS_FILE = os.path.join("bios", "openbios.bin")


def _hex(text):
    try:
        value = int(text, 16)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a hexadecimal value") from None
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"'{text}' does not fit 32 bits")
    return value


def _overlay(text):
    path, _, addr = text.rpartition("@") if "@" in text else (text, "", "")
    return path, _hex(addr) if addr else None


def _seed_home(space, addr):
    """Where a listed guest address runs; a KUSEG or KSEG1 form of KSEG0 code counts."""
    home = space.home(addr)
    if home is None:
        home = space.home((addr & 0x1FFFFFFF) | 0x80000000)
    return home if home is not None and space.word(home) is not None else None


def _checked_seeds(space, seeds, strict, progress, what):
    out = []
    for s in seeds:
        home = _seed_home(space, s)
        if home is None:
            msg = f"{what} 0x{s:08X} is not in the translated image"
            if strict:
                raise GenError(msg)
            progress.log(msg + " (ignored)")
            continue
        out.append(home)
    return out


def translate_game(exe, cfg, o, progress):
    """Translates the game executable (and its overlays) into a unit; returns the files.
    `o` holds seeds (file or None), out_dir, stem, namespace, shards, discovery (None:
    the configuration's), overlays ((path, load) pairs), text_size and dispatch_name."""
    strict = cfg["strict"] if cfg else True
    seeds, restore, names = config.read_seed_list(o["seeds"]) if o["seeds"] else ([], [], {})
    text_size = o["text_size"] if o["text_size"] is not None else (cfg or {}).get("text_size")
    space = ImageSpace(exe, text_size)
    overlays = [images.load_program(p, a) for p, a in o["overlays"]]
    for ov in overlays:
        if ov.load & 0x1FFFFFFF < exe.end & 0x1FFFFFFF and exe.load & 0x1FFFFFFF < ov.end & 0x1FFFFFFF:
            raise GenError(f"{ov.path}: the overlay overlaps the executable")
    if cfg:
        images.apply_patches([exe] + overlays, cfg["patches"], strict, progress.log)
    # The function lists name guest functions wherever they are; those in no image are
    # left out. Seeds must be in an image (strict) or are reported and left out.
    entry_hooked = cfg["mod_function_entry_funcs"] + cfg["sprite_tag_funcs"] if cfg else []
    lists = entry_hooked + cfg["hot_funcs"] + cfg["data_shard_funcs"] if cfg else []
    ov_seeds = [a for a in seeds + lists if any(ov.load <= a < ov.end for ov in overlays)]
    exe_seeds = _checked_seeds(space, [a for a in seeds if a not in ov_seeds], strict, progress, "seed")
    exe_seeds += [h for h in (_seed_home(space, a) for a in lists) if h is not None]
    # Hooked functions ask the hooks under the address the function is translated at.
    hooked = [(_seed_home(space, a) if a not in ov_seeds else a) for a in entry_hooked]
    discovery = o["discovery"] or (cfg["discovery"] if cfg else "whole-image")
    # The hot blocks' functions are not seeds: one the translation does not find has
    # moved, and its entries are stale.
    hot_blocks = config.resolve_hot_blocks(cfg["hot_blocks"], names, "[varniler].hot_blocks") if cfg else {}
    hot_blocks = {a if any(ov.load <= a < ov.end for ov in overlays) else _seed_home(space, a): b
                  for a, b in hot_blocks.items()}
    if None in hot_blocks:
        raise GenError(f"hot block '{next(iter(hot_blocks[None].values()))}': the function is not in the "
                       "translated image")
    opts = {
        "out_dir": o["out_dir"], "stem": o["stem"], "namespace": o["namespace"], "shards": o["shards"],
        "whole_image": discovery == "whole-image", "forced": cfg["mod_instruction_sites"] if cfg else [],
        "hooked": [h for h in hooked if h is not None],
        "restore": restore, "overlay_seeds": ov_seeds, "dispatch_name": o["dispatch_name"],
        "source": os.path.basename(exe.path), "timed_all": o.get("timed_forms") == "all",
        "hot": [a if a in ov_seeds else _seed_home(space, a) for a in (cfg["hot_funcs"] if cfg else [])],
        "hot_blocks": hot_blocks,
        # A profile's hot blocks are the whole hot set (with its hot functions); hot
        # functions alone name the busy functions the structural choice misses, beside it
        # that choice is whole; a program no one profiled gets it within a budget.
        "structure": "none" if hot_blocks else "whole" if cfg and cfg["hot_funcs"] else "bounded",
    }
    progress.phase("game", 0.3, f"Translating {os.path.basename(exe.path)} ({discovery} discovery)")
    writer, files, stats = units.build_game(exe, space, overlays, exe_seeds, opts, progress.log)
    progress.log(f"game unit {o['stem']}: {stats['functions']} functions, {stats['records']} dispatch records, "
                 f"{stats['overlay_entries']} overlay entries with {stats['overlay_variants']} variants, "
                 f"{stats['timed'][0]} of {stats['timed'][1]} instructions with timed forms")
    return writer.write(files)


def bios_seeds(rom, space, prof, seeds, progress):
    found = [prof["entry_pc"]] + seeds
    for vec in prof["vectors"]:
        off = (vec["table_rom_addr"] & 0x1FFFFFFF) - 0x1FC00000
        if vec["table_count"] < 0 or off < 0 or off + 4 * vec["table_count"] > len(rom):
            raise GenError(f"bios_vectors 0x{vec['ram_addr']:X}: table at 0x{vec['table_rom_addr']:08X} "
                           "is not inside the image")
        found += [w for w in struct.unpack_from(f"<{vec['table_count']}I", rom, off) if w]
    return _checked_seeds(space, found, prof["strict"], progress, "BIOS seed")


def translate_bios(rom_path, prof, o, progress):
    """Translates a BIOS image into a unit; returns the files. `o` holds seeds (file or
    None: the profile's), out_dir, stem, namespace, shards, discovery (None: reachable),
    prefix, image_id, bundled and loadable (no static constructor registers the backend:
    a native BIOS module's loader does, once it has checked the module)."""
    rom = images.load_bios(rom_path)
    copies = [Copy(c["name"], c["rom_lo"], c["rom_hi"], c["ram_lo"], c["runtime_base"], c["dispatch_ram"],
                   c["kernel_bless"]) for c in prof["copies"] or config.DEFAULT_COPIES]
    space = BiosSpace(rom, copies, prof["text_size"])
    seed_file = o["seeds"] or prof["seeds"]
    seeds, restore, names = config.read_seed_list(seed_file) if seed_file else ([], [], {})
    discovery = o["discovery"] or "reachable"
    if prof["install_slots"]:
        progress.log(f"{len(prof['install_slots'])} handler install slots are left to the interpreter")
    opts = {"out_dir": o["out_dir"], "stem": o["stem"], "namespace": o["namespace"], "shards": o["shards"],
            "whole_image": discovery == "whole-image", "restore": restore, "source": os.path.basename(rom_path),
            "timed_all": o.get("timed_forms") == "all"}
    if prof["hot_funcs"] is not None:
        # The profile's list is the whole hot set: the BIOS's structure adds nothing.
        hot = config.resolve_hot_funcs(prof["hot_funcs"], names, "[varniler].hot_funcs")
        opts["hot"] = _checked_seeds(space, hot, prof["strict"], progress, "hot function")
        opts["structure"] = "none"
    unit_profile = {"prefix": config.check_symbol_prefix(o["prefix"]), "image_id": config.check_image_id(o["image_id"]),
                    "bundled": o["bundled"], "loadable": o.get("loadable", False), "aliases": prof["aliases"],
                    "kernel_patch_ranges": prof["kernel_patch_ranges"],
                    "shell_entry_phys": prof["shell_entry_phys"], "deliver_event_ret": prof["deliver_event_ret"]}
    progress.phase("bios", 0.7, f"Translating BIOS {os.path.basename(rom_path)} as {o['image_id']}")
    writer, files, stats = units.build_bios(rom, space, bios_seeds(rom, space, prof, seeds, progress), unit_profile,
                                            opts, progress.log)
    progress.log(f"BIOS unit {o['stem']}: {stats['functions']} functions, {stats['dispatch_entries']} dispatch "
                 f"entries, {stats['kernel_bodies']} kernel bodies, {stats['timed'][0]} of {stats['timed'][1]} "
                 "instructions with timed forms")
    return writer.write(files)


def _unit_options(args, **more):
    o = {k: getattr(args, k, None) for k in ("seeds", "out_dir", "stem", "namespace", "shards", "discovery",
                                         "timed_forms")}
    o.update(more)
    return o


def cmd_game(args, progress):
    cfg = config.load_game_config(args.config) if args.config else None
    exe = images.load_program(args.exe, args.load)
    stem = args.stem or (cfg["out_stem"] if cfg else derive_out_stem(os.path.basename(args.exe)))
    o = _unit_options(args, stem=stem, seeds=args.seeds or (cfg["seeds"] if cfg else None), overlays=args.overlay,
                      text_size=args.text_size, dispatch_name=args.dispatch_name)
    written = translate_game(exe, cfg, o, progress)
    progress.result(f"wrote {len(written)} files to {args.out_dir}", files=written)


def cmd_bios(args, progress):
    prof = config.load_bios_profile(args.profile) if args.profile else config.default_bios_profile()
    stem = args.stem or prof["out_stem"] or derive_out_stem(os.path.basename(args.rom))
    o = _unit_options(args, stem=stem, prefix=args.prefix or c_identifier(prof["name"]),
                      image_id=args.image_id or prof["id"] or stem.upper(), bundled=args.bundled,
                      loadable=args.loadable)
    written = translate_bios(args.rom, prof, o, progress)
    progress.result(f"wrote {len(written)} files to {args.out_dir}", files=written)


def _norm_serial(text):
    return "".join(ch for ch in text.upper() if ch.isalnum())


def _file_digests(path):
    """CRC-32 and SHA-1 of a file, read in pieces."""
    crc, sha = 0, hashlib.sha1()
    try:
        with open_regular(path, "disc image") as f:
            for piece in iter(lambda: f.read(1 << 20), b""):
                crc = zlib.crc32(piece, crc)
                sha.update(piece)
    except OSError as e:
        raise GenError(f"cannot read disc image {path}: {e.strerror or e}") from None
    return crc & 0xFFFFFFFF, sha.hexdigest()


def verify_disc(cfg, disc_path, boot_name, progress):
    """The disc must boot the executable the game was built for (by its file name, or by
    one of the game's disc serials where the configuration names the build's own file),
    carry one of its serials and, when the configuration gives them, have the data track's
    digests."""
    serials = [_norm_serial(s) for s in cfg["disc_serials"] if isinstance(s, str)]
    if boot_name.upper() != cfg["exe_name"].upper() and _norm_serial(boot_name) not in serials:
        raise DiscVerifyError(f"the disc boots {boot_name}, this game is {cfg['exe_name']}")
    if serials and _norm_serial(boot_name) not in serials:
        raise DiscVerifyError(f"the disc's serial {boot_name} is not one of this game's discs")
    if cfg["disc_crc"] is None and not cfg["disc_sha1"]:
        return
    track = disc.open_disc(disc_path)
    track.close()
    progress.phase("verify", 0.15, "Checking the disc image")
    crc, sha1 = _file_digests(track.path)
    name = os.path.basename(track.path)
    if cfg["disc_crc"] is not None and crc != cfg["disc_crc"]:
        raise DiscVerifyError(f"CRC-32 {crc:08X} of {name} does not match {cfg['disc_crc']:08X}")
    if cfg["disc_sha1"] and sha1 != cfg["disc_sha1"]:
        raise DiscVerifyError(f"SHA-1 of {name} does not match")


def cmd_module(args, progress):
    path, load = args.image
    image = images.load_program(path, load)
    entries = args.entry or ([image.entry] if image.entry is not None else [image.load])
    progress.phase("module", 0.3, f"Translating {os.path.basename(path)} into a native module")
    files = units.build_module(image, entries, {}, progress.log)
    for name in sorted(files):
        write_atomic(os.path.join(args.out_dir, name), files[name])
    progress.result(f"module written into {args.out_dir}", files=sorted(files))


def cmd_generate(args, progress):
    root = os.path.abspath(args.project_root)
    cfg_path = args.config if os.path.isabs(args.config) else os.path.join(root, args.config)
    progress.phase("config", 0.02, "Reading the game configuration")
    cfg = config.load_game_config(cfg_path, root)
    prof = config.load_bios_profile(cfg["bios_config"], root) if cfg["bios_config"] else config.default_bios_profile()
    progress.phase("disc", 0.05, f"Reading the disc {os.path.basename(args.disc)}")
    boot_name, blob = disc.boot_executable(args.disc)
    verify_disc(cfg, args.disc, boot_name, progress)
    exe = images.parse_exe(boot_name, blob)
    # The executable lands where the configuration names it; one it names by another file
    # (the build's own) is left alone, and the disc's goes beside the generated units.
    same_name = boot_name.upper() == cfg["exe_name"].upper()
    write_atomic(cfg["exe"] if same_name else os.path.join(cfg["out_dir"], boot_name), blob)
    unit = {"out_dir": cfg["out_dir"], "namespace": None, "shards": args.shards, "discovery": None}
    written = translate_game(exe, cfg, dict(unit, seeds=cfg["seeds"], stem=cfg["out_stem"], overlays=[],
                                            text_size=None, dispatch_name=args.gen_marker), progress)
    builtin = args.builtin_bios or os.path.join(root, OPENBIOS_FILE)
    if args.bios:
        stem = derive_out_stem(os.path.basename(args.bios))
        written += translate_bios(args.bios, prof, dict(unit, seeds=None, stem=stem, prefix=c_identifier(stem),
                                                        image_id=stem.upper(), bundled=False), progress)
    elif os.path.isfile(builtin):
        written += translate_bios(builtin, prof, dict(unit, seeds=args.builtin_bios_seeds, stem="openbios",
                                                      prefix="OpenBIOS",
                                                      image_id="OPENBIOS", bundled=True), progress)
    else:
        progress.log("no BIOS image to translate: only the game code was generated")
    progress.phase("done", 1.0, "Generate complete")
    progress.result(f"generated {len(written)} files into {cfg['out_dir']}", files=written)


def parser():
    ap = argparse.ArgumentParser(prog="varngen", description="Translates MIPS images into generated units.")
    sub = ap.add_subparsers(dest="command", required=True)

    def common(p):
        p.add_argument("--out-dir", required=True)
        p.add_argument("--stem")
        p.add_argument("--seeds")
        p.add_argument("--namespace")
        p.add_argument("--shards", type=int, default=1)
        p.add_argument("--discovery", choices=("whole-image", "reachable"))
        p.add_argument("--timed-forms", choices=("hot", "all"), default="hot",
                       help="which blocks get a timed form: those the profile or structure marks hot, or all")
        p.add_argument("--json-progress", action="store_true")

    g = sub.add_parser("game", help="translate a game executable and its overlays")
    g.add_argument("--exe", required=True)
    g.add_argument("--load", type=_hex, help="load address of a raw image")
    g.add_argument("--config")
    g.add_argument("--overlay", type=_overlay, action="append", default=[])
    g.add_argument("--text-size", type=_hex)
    g.add_argument("--dispatch-name")
    common(g)
    b = sub.add_parser("bios", help="translate a BIOS ROM image")
    b.add_argument("--rom", required=True)
    b.add_argument("--profile")
    b.add_argument("--prefix")
    b.add_argument("--image-id")
    b.add_argument("--bundled", action="store_true")
    b.add_argument("--loadable", action="store_true", help="for a native BIOS module: the loader registers the backend")
    common(b)
    m = sub.add_parser("module", help="translate an overlay image into a native module's source and manifest")
    m.add_argument("--image", type=_overlay, required=True)
    m.add_argument("--out-dir", required=True)
    m.add_argument("--entry", type=_hex, action="append", default=[])
    m.add_argument("--json-progress", action="store_true")
    gen = sub.add_parser("generate", help="translate the game from the user's disc, and the BIOS")
    gen.add_argument("--project-root", required=True)
    gen.add_argument("--config", required=True)
    gen.add_argument("--disc", required=True)
    gen.add_argument("--bios")
    gen.add_argument("--gen-marker")
    gen.add_argument("--builtin-bios", help="the bundled BIOS image (default: bios/openbios.bin in the project)")
    gen.add_argument("--builtin-bios-seeds", help="its function entries (default: the BIOS profile's)")
    gen.add_argument("--shards", type=int, default=1)
    gen.add_argument("--json-progress", action="store_true")
    return ap


def main(argv=None):
    args = parser().parse_args(argv)
    progress = Progress(args.json_progress)
    try:
        {"game": cmd_game, "bios": cmd_bios, "module": cmd_module, "generate": cmd_generate}[args.command](args, progress)
    except DiscVerifyError as e:
        progress.error(str(e))
        return 3
    except GenError as e:
        progress.error(str(e))
        return 1
    except OSError as e:
        progress.error(f"{getattr(e, 'filename', None) or 'output'}: {e.strerror or e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
