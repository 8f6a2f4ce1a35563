"""The generator's inputs from files: seed lists, the game's game.toml ([game] and the
code-generation table [varniler]) and BIOS profiles."""
import os
import re
import tomllib

from .common import GenError, c_identifier, derive_out_stem, parse_hex, read_file

KSEG_MASK = 0x1FFFFFFF
# Largest game.toml or BIOS profile read, as the runtime's configuration loader.
TOML_LIMIT = 1 << 20


def read_seed_list(path):
    """A seed list: one guest address per line (hexadecimal, optionally followed by a
    name), or "restore ADDRESS" for a JR that returns from a routine which reloads a
    saved register context. '#' starts a comment. Returns (seeds, restore points,
    {name: address})."""
    seeds, restore, names = [], [], {}
    try:
        lines = read_file(path, "seed list").decode("utf-8").splitlines()
    except UnicodeDecodeError as e:
        raise GenError(f"cannot read seed list {path}: {e}") from None
    for n, raw in enumerate(lines, 1):
        text = raw.split("#", 1)[0].split()
        if not text:
            continue
        target = restore if text[0] == "restore" else seeds
        word = text[1] if text[0] == "restore" and len(text) > 1 else text[0]
        try:
            value = int(word, 16)
        except ValueError:
            raise GenError(f"{path}:{n}: '{raw.strip()}' is not a guest address") from None
        if value > 0xFFFFFFFF or value & 3:
            raise GenError(f"{path}:{n}: 0x{value:X} is not a word-aligned 32-bit address")
        target.append(value)
        if target is seeds and len(text) > 1:
            names.setdefault(text[1], value)
    return seeds, restore, names


def resolve_hot_funcs(entries, names, where):
    """A profile's hot functions, each a function's name in the seed list or its
    hexadecimal address (a name wins: the list outlives the addresses of an image built
    from source)."""
    out = []
    for e in entries:
        if e in names:
            out.append(names[e])
            continue
        if not re.fullmatch(r"(0[xX])?[0-9A-Fa-f]{1,8}", e):
            raise GenError(f"{where}: '{e}' is neither a function of the seed list nor a hexadecimal address")
        out.append(int(e, 16))
    return out


HOT_BLOCK = re.compile(r"([A-Za-z_.$][\w.$]*|(?:0[xX])?[0-9A-Fa-f]{1,8})([+-])(?:0[xX])?([0-9A-Fa-f]{1,6})", re.ASCII)


def parse_hot_blocks(entries, where):
    """A profile's hot blocks, each "FUNCTION+OFFSET" (or "-OFFSET": a function's code
    can lie before its entry): the function as in hot_funcs (a name of the seed list or a
    hexadecimal address) and the block's start as a hexadecimal byte offset from the
    function's entry, so an entry outlives a move of its function. Returns [(function
    text, offset, entry text)]."""
    if not isinstance(entries, list):
        raise GenError(f"{where}: 'hot_blocks' has the wrong type")
    out = []
    for e in entries:
        m = HOT_BLOCK.fullmatch(e) if isinstance(e, str) else None
        if not m:
            raise GenError(f"{where}: hot block {e!r} is not FUNCTION+OFFSET (a function of the seed list or a "
                           "hexadecimal address, '+' or '-', a hexadecimal byte offset)")
        offset = int(m.group(3), 16) * (-1 if m.group(2) == "-" else 1)
        if offset & 3:
            raise GenError(f"{where}: hot block '{e}': the offset {m.group(2)}0x{abs(offset):X} is not a whole "
                           "instruction")
        out.append((m.group(1), offset, e))
    return out


def resolve_hot_blocks(entries, names, where):
    """{function address: {block offset: entry text}} of parse_hot_blocks' entries, the
    functions resolved as resolve_hot_funcs does; an entry listed twice is an error."""
    out = {}
    for fn, offset, text in entries:
        (addr,) = resolve_hot_funcs([fn], names, f"{where} '{text}'")
        blocks = out.setdefault(addr, {})
        if offset in blocks:
            raise GenError(f"{where}: hot block '{text}' is listed twice (as '{blocks[offset]}')")
        blocks[offset] = text
    return out


def _read_toml(path, what):
    text = read_file(path, what, limit=TOML_LIMIT)
    try:
        return tomllib.loads(text.decode("utf-8"))
    except UnicodeDecodeError as e:
        raise GenError(f"TOML syntax error in {path}: not UTF-8 text ({e.reason} at byte {e.start})") from None
    except tomllib.TOMLDecodeError as e:
        raise GenError(f"TOML syntax error in {path}: {e}") from None
    except RecursionError:
        # The library parses arrays and inline tables recursively.
        raise GenError(f"TOML syntax error in {path}: arrays or inline tables nest too deeply") from None


def _typed(table, key, kind, where, default=None):
    value = table.get(key, default)
    if (value is not None and not isinstance(value, kind)) or (isinstance(value, bool) and kind is int):
        raise GenError(f"{where}: '{key}' has the wrong type")
    return value


def _required(table, key, kind, where):
    """A key the table must hold (a missing one is the loader's "malformed entry")."""
    if key not in table:
        raise KeyError(key)
    return _typed(table, key, kind, where)


def _hex_list(table, key, field):
    items = _typed(table, key, list, field, [])
    return [parse_hex(v, field) for v in items]


def _resolve(root, text):
    return text if os.path.isabs(text) else os.path.normpath(os.path.join(root, text))


def _malformed_as_errors(loader):
    """A missing key or a value of the wrong shape inside a table becomes one message
    naming the file, not a traceback."""
    def load(path, project_root=None):
        try:
            return loader(path, project_root)
        except (KeyError, TypeError, ValueError, AttributeError, RecursionError) as e:
            raise GenError(f"{os.path.abspath(path)}: malformed entry ({type(e).__name__}: {e})") from None
    load.__doc__ = loader.__doc__
    return load


def _program_table(doc, path, first, second, image_keys):
    """The table naming the image ([game] or [program], whichever the file has first)
    and the image's path text (the first of `image_keys` present)."""
    table = doc.get(first, doc.get(second))
    if not isinstance(table, dict):
        raise GenError(f"{path}: missing [{first}] (or [{second}]) block")
    image = table.get(image_keys[0], table.get(image_keys[1]))
    if not isinstance(image, str):
        raise GenError(f"{path}: [{first}] missing '{image_keys[0]}' or '{image_keys[1]}' field")
    return table, image


@_malformed_as_errors
def load_game_config(path, project_root=None):
    """The parts of game.toml the generator uses, validated as the configuration loader
    validates them."""
    path = os.path.abspath(path)
    root = project_root or os.path.dirname(path)
    doc = _read_toml(path, "game configuration")
    game, exe_text = _program_table(doc, path, "game", "program", ("exe", "rom"))
    cfg = {
        "path": path,
        "root": root,
        "name": _typed(game, "name", str, path, ""),
        "exe": _resolve(root, exe_text),
        "exe_name": os.path.basename(exe_text.replace("\\", "/")),
        "load_address": parse_hex(game["load_address"], "game.load_address") if "load_address" in game else None,
        "entry_pc": parse_hex(game["entry_pc"], "game.entry_pc") if "entry_pc" in game else None,
        "text_size": parse_hex(game["text_size"], "game.text_size") if "text_size" in game else None,
        "disc_serials": _typed(game, "disc_serials", list, path, []),
        "disc_crc": parse_hex(game["disc_crc"], "game.disc_crc") if "disc_crc" in game else None,
        "disc_sha1": str(_typed(game, "disc_sha1", str, path, "")).lower(),
    }
    v = doc.get("varniler")
    if not isinstance(v, dict):
        raise GenError(f"{path}: missing [varniler] block")
    if not isinstance(v.get("seeds"), str):
        raise GenError(f"{path}: [varniler] missing 'seeds' field")
    discovery = _typed(v, "discovery", str, path, "whole-image")
    if discovery not in ("whole-image", "reachable"):
        raise GenError(f"{path}: [varniler].discovery must be 'whole-image' or 'reachable'")
    cfg.update({
        "seeds": _resolve(root, v["seeds"]),
        "bios_config": _resolve(root, v["bios_config"]) if isinstance(v.get("bios_config"), str) else None,
        "out_dir": _resolve(root, _typed(v, "out_dir", str, path, "generated")),
        "strict": _typed(v, "strict", bool, path, True),
        "discovery": discovery,
        "out_stem": _typed(v, "out_stem", str, path, None) or derive_out_stem(cfg["exe_name"]),
        "patches": _patches(path, v),
        "mod_function_entry_funcs": _hex_list(v, "mod_function_entry_funcs", "dadavera.mod_function_entry_funcs"),
        "mod_instruction_sites": _hex_list(v, "mod_instruction_sites", "dadavera.mod_instruction_sites"),
        "hot_funcs": _hex_list(v, "hot_funcs", "dadavera.hot_funcs"),
        "hot_blocks": parse_hot_blocks(v.get("hot_blocks", []), f"{path}: [varniler].hot_blocks"),
    })
    for site in cfg["mod_instruction_sites"]:
        if site & 0x1F800003:
            raise GenError("mod instruction site must be aligned main RAM")
    # The widescreen sprite-submission, tiled-strip and margin-fill functions ask the same entry hooks
    # as the mods' ones.
    ws = doc.get("widescreen", {})
    cfg["sprite_tag_funcs"] = (_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs")
                               if isinstance(ws, dict) else [])
    for table in ("tiled_strip", "margin_fill"):
        entries = _typed(ws, table, list, "widescreen." + table, []) if isinstance(ws, dict) else []
        cfg["sprite_tag_funcs"] += [parse_hex(e["func"], f"widescreen.{table}.func")
                                    for e in entries if isinstance(e, dict) and "func" in e]
    # So do the background engine's stage start and layer brackets.
    bg2d = ws.get("bg2d", {}) if isinstance(ws, dict) else {}
    for key in ("init_func", "layer_begin_func", "layer_end_func"):
        if isinstance(bg2d, dict) and key in bg2d:
            cfg["sprite_tag_funcs"].append(parse_hex(bg2d[key], f"widescreen.bg2d.{key}"))
    shards = doc.get("data_shards", {})
    cfg["data_shard_funcs"] = _hex_list(shards, "funcs", "data_shards.funcs") if isinstance(shards, dict) else []
    return cfg


def _patches(path, v):
    out, ids, phys = [], set(), set()
    entries = v.get("patch", [])
    if not isinstance(entries, list):
        raise GenError(f"{path}: [[varniler.patch]] must be an array of tables")
    for e in entries:
        if not isinstance(e, dict) or not all(k in e for k in ("id", "address", "expected", "replacement")):
            raise GenError(f"{path}: a [[varniler.patch]] entry needs id, address, expected and replacement")
        pid = str(e["id"])
        address = parse_hex(e["address"], "dadavera.patch.address")
        expected = parse_hex(e["expected"], "dadavera.patch.expected")
        replacement = parse_hex(e["replacement"], "dadavera.patch.replacement")
        if not pid:
            raise GenError("dadavera.patch.id must not be empty")
        if address & 3:
            raise GenError(f"{path}: varniler patch '{pid}' address 0x{address:08X} is not instruction-aligned")
        if pid in ids:
            raise GenError(f"{path}: duplicate [[dadavera.patch]] id '{pid}'")
        if address & KSEG_MASK in phys:
            raise GenError(f"{path}: duplicate [[dadavera.patch]] physical address 0x{address & KSEG_MASK:08X} "
                           "(KUSEG/KSEG aliases are one site)")
        ids.add(pid)
        phys.add(address & KSEG_MASK)
        out.append({"id": pid, "address": address, "expected": expected, "replacement": replacement})
    return out


# The layout the core's dispatcher knows, for a profile that lists no copies: the kernel runs from its RAM copy at 0x500
# (dispatched by RAM address), the shell from its copy at 0x30000 (run at KSEG0,
# dispatched by the ROM address it came from).
DEFAULT_COPIES = [
    {"name": "kernel", "rom_lo": 0x1FC1E4D4, "rom_hi": 0x1FC22B73, "ram_lo": 0x500, "runtime_base": 0x500,
     "dispatch_ram": True, "kernel_bless": True},
    {"name": "shell", "rom_lo": 0x1FC0A500, "rom_hi": 0x1FC1E243, "ram_lo": 0x30000, "runtime_base": 0x80030000,
     "dispatch_ram": False, "kernel_bless": False},
]


def default_bios_profile():
    return {"path": None, "root": None, "name": "OpenBIOS", "id": "OPENBIOS", "rom": None, "load_address": 0xBFC00000,
            "entry_pc": 0xBFC00000, "text_size": None, "image_sha256": "", "redistributable": False, "seeds": None,
            "out_dir": None, "out_stem": None, "vectors": [], "aliases": [], "copies": [], "install_slots": [], "shell_entry_phys": 0,
            "deliver_event_ret": 0, "kernel_patch_ranges": [], "strict": True, "hot_funcs": None}


def find_project_root(config_path):
    """The folder relative paths of a configuration file resolve against: its own when it
    holds the packaged licence marker, else the first of it and up to seven folders above
    holding .gitignore, .git or CMakeLists.txt, else its own (the runtime's rule)."""
    start = os.path.dirname(os.path.abspath(config_path))
    if os.path.lexists(os.path.join(start, "licenses", "psxvarn-LICENSE")):
        return start
    folder = start
    for _ in range(8):
        if any(os.path.lexists(os.path.join(folder, m)) for m in (".gitignore", ".git", "CMakeLists.txt")):
            return folder
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    return start


def _bios_model_token(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.rsplit("-", 1)[-1].upper()


def resolve_bios_rom(path):
    """The image itself when it is a file, else the first .bin/.rom file of its console
    model (the upper-case stem after its last "-") beside it, then in the "bios" folder
    beside it; else the path unchanged (the runtime's rule)."""
    if not path or (os.path.exists(path) and not os.path.isdir(path)):
        return path
    token = _bios_model_token(path)
    folder = os.path.dirname(path) or "."
    for where in (folder, os.path.join(folder, "bios")):
        try:
            names = os.listdir(where)
        except OSError:
            continue
        for name in names:
            entry = os.path.join(where, name)
            if (token and os.path.splitext(name)[1].lower() in (".bin", ".rom") and os.path.isfile(entry)
                    and _bios_model_token(name) == token):
                return entry
    return path


RESUME_CODES = {"jalr": 0, "fallthrough": 1, "none": 2}


@_malformed_as_errors
def load_bios_profile(path, project_root=None):
    """A BIOS profile: the image's identity and layout and the generator's inputs for it,
    read as the runtime's PSXVarnV4::load_bios_config reads it (one format; a test holds
    the two together). [varniler] kernel_patch_ranges = [["start", "end"], ...] lists RAM
    ranges the BIOS patches in its own kernel after copying it. `project_root` replaces
    the root the profile's place gives."""
    path = os.path.abspath(path)
    if not os.path.exists(path):
        raise GenError(f"config file not found: {path}")
    root = project_root or find_project_root(path)
    doc = _read_toml(path, "BIOS profile")
    if "runtime" in doc:
        raise GenError(f"{path}: a BIOS profile has no [runtime] block — it describes an image, not a preference. "
                       "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
                       "expressed by [varniler.runtime_exports]: shell_entry_phys enables the boot-skip, "
                       "deliver_event_ret enables the kernel-call HLE tier.)")
    prog, rom_text = _program_table(doc, path, "program", "game", ("rom", "exe"))
    load = parse_hex(prog["load_address"], "program.load_address")
    prof = default_bios_profile()
    image = _typed(prog, "image", dict, path, {})
    prof.update({
        "path": path,
        "root": root,
        "name": _required(prog, "name", str, path),
        "id": _typed(prog, "id", str, path, ""),
        "rom": resolve_bios_rom(_resolve(root, rom_text)),
        "load_address": load,
        "entry_pc": parse_hex(prog["entry_pc"], "program.entry_pc") if "entry_pc" in prog else load,
        "text_size": parse_hex(prog["text_size"], "program.text_size"),
        "image_sha256": _typed(image, "sha256", str, path, ""),
        "redistributable": _typed(image, "redistributable", bool, path, False),
    })
    v = doc.get("varniler")
    if not isinstance(v, dict):
        raise GenError(f"{path}: missing [varniler] block")
    if "seeds" not in v:
        raise GenError(f"{path}: [varniler] missing 'seeds' field")
    prof["seeds"] = _resolve(root, _required(v, "seeds", str, path))
    prof["out_dir"] = _resolve(root, _typed(v, "out_dir", str, path, "generated"))
    prof["strict"] = _typed(v, "strict", bool, path, True)
    prof["out_stem"] = _typed(v, "out_stem", str, path, None)
    # The functions that get timed forms, from a profile of the real run: when given, the
    # whole list (every other block is an ordinary row); names resolve in the seed list.
    hot = _typed(v, "hot_funcs", list, path, None)
    if hot is not None:
        if not all(isinstance(e, str) and e for e in hot):
            raise GenError(f"{path}: [varniler].hot_funcs lists function names or hexadecimal addresses")
        prof["hot_funcs"] = hot
    if prof["out_stem"] is None:
        prof["out_stem"] = derive_out_stem(os.path.basename(rom_text))
    for t in _typed(v, "bios_vectors", list, path, []):
        prof["vectors"].append({
            "ram_addr": parse_hex(t["ram_addr"], "bios_vectors.ram_addr"),
            "index_reg": _required(t, "index_reg", int, path),
            "table_rom_addr": parse_hex(t["table_rom_addr"], "bios_vectors.table_rom_addr"),
            "table_count": _required(t, "table_count", int, path),
            "table_ram_addr": parse_hex(t["table_ram_addr"], "bios_vectors.table_ram_addr")
            if "table_ram_addr" in t else 0})
    for t in _typed(v, "bios_aliases", list, path, []):
        prof["aliases"].append((parse_hex(t["ram_addr"], "bios_aliases.ram_addr"),
                                parse_hex(t["target_key"], "bios_aliases.target_key")))
    model = _typed(v, "address_model", dict, path, None)
    if model is not None:
        if "normalize_mask" in model and parse_hex(model["normalize_mask"], "address_model.normalize_mask") != KSEG_MASK:
            raise GenError(f"{path}: address_model.normalize_mask must be 0x1FFFFFFF")
        if "copy" in model:
            for c in _typed(model, "copy", list, path, []):
                name = _required(c, "name", str, path)
                entry = {
                    "name": name,
                    "rom_lo": parse_hex(c["rom_lo"], "address_model.copy.rom_lo"),
                    "rom_hi": parse_hex(c["rom_hi"], "address_model.copy.rom_hi"),
                    "ram_lo": parse_hex(c["ram_lo"], "address_model.copy.ram_lo"),
                    "runtime_base": parse_hex(c["runtime_base"], "address_model.copy.runtime_base")}
                key = _required(c, "dispatch_key", str, path)
                if key not in ("ram", "rom"):
                    raise GenError(f"{path}: address_model.copy '{name}': dispatch_key must be \"ram\" or \"rom\", "
                                   f"got '{key}'")
                entry["dispatch_ram"] = key == "ram"
                entry["kernel_bless"] = _typed(c, "kernel_bless", bool, path, False)
                prof["copies"].append(entry)
    for s in _typed(v, "install_slots", list, path, []):
        addr = parse_hex(s["ram_addr"], "install_slots.ram_addr")
        length = parse_hex(s["len"], "install_slots.len") if "len" in s else 16
        resume = _typed(s, "resume", str, path, "jalr")
        if resume not in RESUME_CODES:
            raise GenError(f"{path}: install_slots 0x{addr:08X}: resume must be \"jalr\", \"fallthrough\" or "
                           f"\"none\", got '{resume}'")
        prof["install_slots"].append({"ram_addr": addr, "len": length, "resume": RESUME_CODES[resume]})
    exports = _typed(v, "runtime_exports", dict, path, {})
    if "shell_entry_phys" in exports:
        prof["shell_entry_phys"] = parse_hex(exports["shell_entry_phys"], "runtime_exports.shell_entry_phys")
    if "deliver_event_ret" in exports:
        prof["deliver_event_ret"] = parse_hex(exports["deliver_event_ret"], "runtime_exports.deliver_event_ret")
    for r in _typed(v, "kernel_patch_ranges", list, path, []):
        if not isinstance(r, list) or len(r) != 2:
            raise GenError(f"{path}: kernel_patch_ranges entries are [start, end] pairs")
        lo, hi = parse_hex(r[0], "kernel_patch_ranges"), parse_hex(r[1], "kernel_patch_ranges")
        if hi <= lo:
            raise GenError(f"{path}: kernel patch range 0x{lo:08X}-0x{hi:08X} is empty")
        prof["kernel_patch_ranges"].append((lo, hi))
    return prof


def check_symbol_prefix(prefix):
    if not prefix or c_identifier(prefix) != prefix:
        raise GenError(f"symbol prefix '{prefix}' is not a C identifier")
    return prefix


def check_image_id(image_id):
    if not image_id or len(image_id) > 64 or any(ch in '"\\' or not 32 <= ord(ch) < 127 for ch in image_id):
        raise GenError(f"image id '{image_id}' must be 1-64 printable ASCII characters without quotes or backslashes")
    return image_id
