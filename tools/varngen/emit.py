"""Emission of generated functions in the contract form.

A full function increments the nesting depth, selects its block from `pc` (0 = fresh
entry), and runs blocks of straight-line code. Each block may first hand itself to
precise slicing (game and overlay code), fetches through the instruction-cache model at
its start and at every 16-byte line (every instruction for uncached code), and charges
each instruction with its register-use mask. Branches flush the cycle batch and check
interrupts at the address they continue at; calls, returns and jumps out of the function
leave it with the next guest address in `pc`.

Each block is emitted twice: a timed form, taken when the runtime's checks (psx_cpu.h)
show that nothing on its way needs a call, which runs the instructions' effects alone
and charges the block's timing, worked out here (timing.py), once; and the ordinary
form, which runs otherwise, and from any instruction at which the timed form cannot go
on (a load outside RAM, a store a hook watches, an overflow, an instruction whose effect
is a call), from the time and scoreboard the timed form writes out there. The ordinary
form, seldom the hot path, calls the runtime's helpers out of line (the _cold copies in
psx_cpu.h): inlined at every instruction they were most of a unit's compile time.
"""
import copy

from . import mips, timing

# GTE registers whose plain 32-bit word is what a move stores or reads back.
GTE_DATA_DIRECT_WRITE = {0, 2, 4, 6, 20, 21, 22, 25, 26, 27}
GTE_DATA_DIRECT_READ = {0, 2, 12, 13, 14, 24, 25, 26, 27}
GTE_CTRL_INDIRECT = {4, 12, 20, 26, 27, 29, 30, 31}

REG_WINDOW = (0x1F801000, 0x1F803FFF)

# By structure the generator takes for hot the loops that call nothing and the functions
# of at most this many instructions that call nothing (taken to be called from loops);
# for a program no one profiled, only those small functions and innermost loops of at
# most this size, smallest first ...
LEAF_TIMED_LIMIT = 64
# ... until they hold one instruction in this many of the image's (at least one small
# function's worth): a timed form costs several times an ordinary row to compile, and the
# budget keeps such a program near the compile-time policy.
UNIT_TIMED_SHARE = 8

# The most instructions a loop run as a region has, and the most a function with regions
# has (find_regions): a region's copies add ways through the function, and the compiler's
# time on a function grows faster than its body.
REGION_LIMIT = 48
REGION_FUNCTION_LIMIT = 160
# The most bytes one span of a region's bounded accesses covers (region_spans): past that
# the accesses keep their own checks (a span that wide would seldom pass the one at entry).
SPAN_LIMIT = 0x10000

# Widths of the loads and stores a region's copies may reach through a span.
SPAN_WIDTHS = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "lw": 4, "sb": 1, "sh": 2, "sw": 4}

# ALU instructions: register-register (and shifts), and immediate.
ALU_OPS = {"sll", "srl", "sra", "sllv", "srlv", "srav", "addu", "subu", "and", "or", "xor", "nor", "slt", "sltu"}
IMM_OPS = {"addiu", "slti", "sltiu", "andi", "ori", "xori", "lui"}

# The instructions the ordinary forms' routine runs from the tables (PSX_ORD_<op> in
# psx_cpu.h): every instruction the generator translates.
ORD_OPS = ALU_OPS | IMM_OPS | {
    "add", "addi", "sub", "lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr", "lwc2", "sb", "sh", "sw", "swl", "swr",
    "swc2", "mult", "multu", "div", "divu", "mfhi", "mflo", "mthi", "mtlo", "mfc0", "mtc0", "rfe", "mfc2",
    "cfc2", "mtc2", "ctc2", "cop2", "syscall", "break", "beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal",
    "bgezal", "j", "jal", "jr", "jalr"}


# Loads and stores whose operand is the sign-extended offset.
MEM_OPS = {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr", "lwc2", "sb", "sh", "sw", "swl", "swr", "swc2"}


def ordinary_row(ins):
    """An instruction's row in the ordinary forms' table, decoded here so the routine
    decodes nothing: its kind, the registers it reads as its first and second operand
    (a, b: 0 reads as zero), the register it writes (d) and its operand (the immediate as
    the instruction extends it, the shift amount, the coprocessor register, the code or
    the transfer's target). An ALU result into register 0 is a step alone ("nop")."""
    op = ins.op
    if op not in ORD_OPS:
        raise AssertionError(f"no ordinary form for {op}")
    simm = ins.imm & 0xFFFFFFFF
    if op in ALU_OPS:
        if ins.rd == 0:
            return "nop", 0, 0, 0, 0
        return op, ins.rs, ins.rt, ins.rd, ins.sa
    if op in IMM_OPS:
        if ins.rt == 0:
            return "nop", 0, 0, 0, 0
        extra = ins.uimm << 16 if op == "lui" else ins.uimm if op in ("andi", "ori", "xori") else simm
        return op, ins.rs, 0, ins.rt, extra
    if op in MEM_OPS:
        return op, ins.rs, ins.rt, ins.rt, simm
    if op in ("add", "sub"):
        return op, ins.rs, ins.rt, ins.rd, 0
    if op == "addi":
        return op, ins.rs, 0, ins.rt, simm
    if op in ("mult", "multu", "div", "divu"):
        return op, ins.rs, ins.rt, 0, 0
    if op in ("mfhi", "mflo"):
        return op, 0, 0, ins.rd, 0
    if op in ("mthi", "mtlo", "jr"):
        return op, ins.rs, 0, 0, 0
    if op in ("mfc0", "mfc2", "cfc2"):
        return op, 0, 0, ins.rt, ins.rd
    if op in ("mtc0", "mtc2", "ctc2"):
        return op, 0, ins.rt, 0, ins.rd
    if op in ("syscall", "break"):
        return op, 0, 0, 0, ins.code
    if op == "jalr":
        return op, ins.rs, 0, ins.rd, 0
    if ins.is_control:
        return op, ins.rs, ins.rt, 31 if ins.links else 0, ins.target
    return op, 0, 0, 0, 0


def hx(v):
    return f"0x{v & 0xFFFFFFFF:08X}u"


def cell_type(largest):
    """The narrowest unsigned type a table whose largest cell is `largest` fits in: a
    long straight block has first-use steps past what a byte holds."""
    for bits in (8, 16):
        if largest < 1 << bits:
            return f"uint{bits}_t"
    return "uint32_t"


# The guest registers the region copy being emitted holds in host locals (rg_<n>): its
# code reads and writes those, and writes them back wherever it leaves (reg_flush).
_held = frozenset()


def g(r):
    if r == 0:
        return "0u"
    return f"rg_{r}" if r in _held else f"cpu->gpr[{r}]"


_ANY = 1 << 32  # the alignment of an exact value


def _lowbit(v):
    return v & -v if v else _ANY


def _plus(v, lo, hi, al):
    """`v` (base register, lo, hi, alignment) plus an amount in [lo, hi] congruent to lo
    modulo `al`: None where an absolute value (base 0) would wrap around part of its
    range only, or an offset grows past what two guest addresses can differ by."""
    if v is None:
        return None
    base, lo, hi, al = v[0], v[1] + lo, v[2] + hi, min(v[3], al)
    if base == 0:
        wrap = (lo >> 32) << 32
        if (hi >> 32) << 32 != wrap:
            return None
        return 0, lo - wrap, hi - wrap, al
    return (base, lo, hi, al) if -(1 << 31) <= lo and hi < 1 << 31 else None


def bounded_accesses(insns, fixed):
    """The loads and stores of `insns` (a block's timed form, in order) whose address is a
    register in `fixed` (one nothing in the region writes; 0 for none) plus an offset
    known to lie in a range: {address: (base register, lo, hi, alignment, width,
    store)}, every offset in [lo, hi] and congruent to lo modulo the alignment, only
    where that keeps the access aligned. Other registers hold such values where the
    block made them so (base 0: the value itself), and are unknown at its start."""
    vals = {}

    def val(r):
        if r == 0:
            return 0, 0, 0, _ANY
        if r in vals:
            return vals[r]
        return (r, 0, 0, _ANY) if r in fixed else None

    def absolute(v):
        return v is not None and v[0] == 0

    out = {}
    for ins in insns:
        op, rs, rt = ins.op, val(ins.rs), val(ins.rt)
        if op in SPAN_WIDTHS:
            width = SPAN_WIDTHS[op]
            a = _plus(rs, ins.imm, ins.imm, _lowbit(ins.imm & 0xFFFFFFFF))
            if a is not None and a[1] % width == 0 and a[3] % width == 0:
                out[ins.addr] = a + (width, ins.cls == mips.STORE)
        v = None
        if op == "lui":
            v = 0, ins.uimm << 16, ins.uimm << 16, _lowbit(ins.uimm << 16)
        elif op in ("addiu", "addi"):
            v = _plus(rs, ins.imm, ins.imm, _lowbit(ins.imm & 0xFFFFFFFF))
        elif op in ("addu", "or") and 0 in (ins.rs, ins.rt):
            v = rt if ins.rs == 0 else rs
        elif op == "addu" and (absolute(rs) or absolute(rt)):
            x, y = (rs, rt) if absolute(rs) else (rt, rs)
            v = _plus(y, x[1], x[2], x[3])
        elif op == "subu" and absolute(rt) and rt[1] == rt[2]:
            v = _plus(rs, -rt[1], -rt[1], rt[3])
        elif op == "andi":
            # At most the mask (and the value), its low zero bits kept.
            v = 0, 0, min(ins.uimm, rs[2]) if absolute(rs) else ins.uimm, _lowbit(ins.uimm)
        elif op == "and" and (absolute(rs) or absolute(rt)):
            x = min((u for u in (rs, rt) if absolute(u)), key=lambda u: u[2])
            v = 0, 0, x[2], x[3] if x[1] % x[3] == 0 else 1
        elif op == "srl":
            hi = rt[2] if absolute(rt) else 0xFFFFFFFF
            v = 0, (rt[1] if absolute(rt) else 0) >> ins.sa, hi >> ins.sa, 1
        elif op == "sll" and absolute(rt) and rt[2] << ins.sa < 1 << 32:
            v = 0, rt[1] << ins.sa, rt[2] << ins.sa, min(rt[3] << ins.sa, _ANY)
        for w in ins.writes:
            vals[w] = v
    return out

class Flavor:
    """What differs between game, overlay and BIOS functions."""

    def __init__(self, kind, space, names):
        self.kind = kind            # "game", "overlay" or "bios"
        self.space = space
        self.names = names          # home address -> C name of the full function
        self.restore_points = set() # JR addresses that return from a context restore
        self.hooked = set()         # entries whose fresh entry asks the mod function-entry hooks
        self.hot = set()            # entries the profile names hot: every block gets a timed form
        self.hot_blocks = {}        # entry -> {block offset: entry text}: the profile's hot blocks
        self.structure = "bounded"  # the choice by structure: "bounded" (no profile), "whole" (beside a
                                    # profile of what it misses) or "none" (the profile lists all)
        self.timed_all = False      # every block of every function gets one (the timing tests' units)
        self.timed = {}             # entry -> the blocks structure chose (choose_timed)

    @property
    def slices(self):
        return self.kind != "bios"


class EntryState:
    """What a timed form's entry knows at translation time: the credit register, the
    scoreboard entries it knows (the credit register's among them), the last retired load
    and the pending latency (None: not known)."""

    def __init__(self, sr, known, lr, pl):
        self.sr, self.known, self.lr, self.pl = sr, dict(known), lr, pl

    def __eq__(self, other):
        return isinstance(other, EntryState) and (self.sr, self.known, self.lr, self.pl) == \
            (other.sr, other.known, other.lr, other.pl)

    @staticmethod
    def merge(states):
        """What every one of `states` knows (None when one is not known, or the credit
        differs)."""
        if not states or any(x is None for x in states):
            return None
        first = states[0]
        if any(x.sr != first.sr or x.known.get(x.sr) != first.known.get(first.sr) for x in states):
            return None
        known = {i: v for i, v in first.known.items() if all(x.known.get(i) == v for x in states)}
        same = lambda f: f(first) if all(f(x) == f(first) for x in states) else None
        return EntryState(first.sr, known, same(lambda x: x.lr), same(lambda x: x.pl))

    def minimal(self, s0=False):
        """The credit alone (and entry 0 where `s0` and it is known): what a region's
        header is made for, so that every way in that leaves the credit can take it."""
        known = {i: v for i, v in self.known.items() if i == self.sr or (s0 and i == 0)}
        return EntryState(self.sr, known, None, self.pl)

    def covers(self, want):
        """This state gives all a copy made for `want` takes for granted."""
        return self.sr == want.sr and all(self.known.get(i) == v for i, v in want.known.items()) and \
            want.lr in (None, self.lr) and want.pl in (None, self.pl)


def call_free_loops(trace):
    """The function's loops that call nothing (a backward branch or jump inside the
    function to a block, no call or SYSCALL from its target to it), as (instructions,
    blocks, whether no other such loop lies inside)."""
    t = trace
    blocks = t.starts - t.bad
    insns = t.insns.values()
    calls = [i.addr for i in insns if i.links or i.op == "syscall"]
    loops = sorted({(i.target, i.addr) for i in insns
                    if (i.cls == mips.BRANCH or i.op == "j") and not i.links and i.target in blocks
                    and i.target <= i.addr and not any(i.target <= c <= i.addr for c in calls)})
    out = []
    for lo, hi in loops:
        size = sum(1 for a in t.insns if lo <= a <= hi + 4)
        inner = not any((lo, hi) != (a, b) and lo <= a and b <= hi for a, b in loops)
        out.append((size, frozenset(b for b in blocks if lo <= b <= hi), inner))
    return out


def structural_candidates(trace):
    """A function's candidates for timed forms by structure, as (instructions, blocks,
    whether a budget may take it): the whole function when it calls nothing and is small,
    else each loop that calls nothing (call_free_loops). A loop that calls spends its
    time in what it calls; a budget takes only innermost loops of a small function's size."""
    t = trace
    if not any(i.links or i.op == "syscall" for i in t.insns.values()) and len(t.insns) <= LEAF_TIMED_LIMIT:
        return [(len(t.insns), frozenset(t.starts - t.bad), True)]
    return [(size, blocks, inner and size <= LEAF_TIMED_LIMIT) for size, blocks, inner in call_free_loops(t)]


def choose_timed(flavor, traces):
    """The unit's choice by structure (Flavor.timed), for the functions the profile does
    not name: every candidate beside a profile made against it (game.toml's hot_funcs
    names the busy functions structure misses), none when the profile's list is the
    whole hot set, else, for a program no one profiled, the candidates a budget may take,
    smallest first, while they fit the unit's budget."""
    flavor.timed = {}
    if flavor.structure == "none" or flavor.timed_all:
        return
    traces = [t for t in traces if t.translatable and t.entry not in flavor.hot]
    cands = sorted((size, t.entry, sorted(b)) for t in traces for size, b, bounded in structural_candidates(t)
                   if bounded or flavor.structure == "whole")
    budget = max(LEAF_TIMED_LIMIT, sum(len(t.insns) for t in traces) // UNIT_TIMED_SHARE)
    for size, entry, blocks in cands:
        if flavor.structure == "bounded":
            if size > budget:
                break
            budget -= size
        flavor.timed.setdefault(entry, set()).update(blocks)


class FunctionEmitter:
    def __init__(self, flavor, trace, entries, translatable, forced_precise):
        self.f = flavor
        self.t = trace
        self.entries = entries            # every function entry of the unit
        self.translatable = translatable  # entries that have a full function
        self.forced = forced_precise
        self.out = []
        self.consts = {}
        self.blocks = trace.starts - trace.bad
        self.fast = False        # emitting a timed form
        self.bt = None           # the timed form's guest time so far (timing.BlockTiming)
        self.cur = None          # the timed form's guest time run to its end
        self.slot_fail = None    # a timed delay slot that fails goes on with this ordinary end
        self.bail_labels = set() # instructions the timed form of the block leaves to the ordinary one
        self.fast_blocks = set() # blocks that have a timed form
        self.timing = {}         # block -> its timed form's guest time run to the end
        self.first_tables = {}   # a first-use table's cells -> its C name
        self.exits = {}          # a side exit's descriptor (its initializer) -> its C name
        self.ff_cop0 = False     # the timed form writes a coprocessor 0 register
        self.copy_entry = None   # emitting a copy of a timed form in place: the entry state it knows
        self.form_start = None   # the block whose timed form (or copy) is being emitted
        self.stalled = False     # the timed form waited for HI/LO: its later deadline points check the room
        self.ord_table = []      # the ordinary form's constants: runs of steps, loads' and stores' words
        self.run = None          # the open run of steps: [line index, table offset, next address, depth]
        self.fetch_at = None     # the fetch the next step (or load or store) makes first
        self.slice_at = None     # the block's slicing check, its ordinary form's: (start, length, force)
        self.regions = {}        # a region's header -> its blocks, in address order (find_regions)
        self.region_of = {}      # a block -> the header of the region it belongs to
        self.region_need = {}    # a region block -> (room, quiet checks) its region copy needs at entry
        self.in_region = None    # emitting a region copy: the region's header
        self.region_entry = {}   # a region block -> the entry state its region copy is made for (EntryState)
        self.minimal_heads = set()  # region headers made for the credit alone (region_states)
        self.uncovered = set()   # region headers a way in could have entered, made for the credit alone
        self.covered = set()     # region headers a way in enters
        self.region_regs = {}    # a region's header -> (registers its copies hold in locals, those they write)
        self.spans = []          # per span of a region's bounded accesses (rh_<k>): (header, base, lo, length,
                                 # alignment mask, whether it holds stores)
        self.span_of = {}        # a bounded access's address -> its span's index (region_spans)
        self.windows = []        # per window of a region's other accesses (rw_<k>): (header, register, stores,
                                 # the alignment mask its entry checks for them)
        self.window_of = {}      # such an access's address -> its window's index (region_windows)
        self.region_pass = {}    # a region's header -> the fewest cycles its copies take to go round once
        self.region_depth = {}   # a region block -> the quiet checks every way from its header counts before it
        self.polls_pending = None  # emitting a copy with a depth: the checks of the pass not yet off ch.polls

    # -- helpers -------------------------------------------------------------------------
    def line(self, text, depth=1):
        """A line that may call the runtime or read what a step changes: the open run of
        steps ends before it, and a fetch still waiting for its step is made first."""
        self.run = None
        if self.fetch_at is not None:
            self.out.append("  " * depth + f"psx_icache_fetch_cold(cpu, {hx(self.fetch_at)});")
            self.fetch_at = None
        self.out.append("  " * depth + text)

    def pure(self, text, depth):
        """A line of the ordinary form that only reads and writes guest registers (a
        result, a branch's operands): the steps of the instructions on both sides of it
        may still be charged by one call, since no step reads or writes a register."""
        if self.fast:
            self.line(text, depth)
        else:
            self.out.append("  " * depth + text)

    def fetch_flag(self, addr):
        """1 when the instruction at `addr` makes the fetch waiting for it (bit 0 of a
        table mask: register 0's bit, which no step uses)."""
        if self.fetch_at is None:
            return 0
        assert self.fetch_at == addr
        self.fetch_at = None
        return 1

    def ord_entry(self, ins):
        """C pointer to a load's or store's constants: its mask (with the fetch flag), its
        address and its word."""
        off = len(self.ord_table)
        self.ord_table += [ins.mask | self.fetch_flag(ins.addr), ins.addr, ins.word]
        return f"ord_tab + {off}"

    def leave(self, depth):
        self.line("psx_fn_epilogue();" if self.fast else "psx_fn_epilogue_cold();", depth)
        self.line("return;", depth)

    def uncached(self, addr):
        return (addr & 0xE0000000) == 0xA0000000

    def fetch(self, addr, block_start, depth=1):
        """The ordinary form's fetch of the instruction at `addr`, made with its step (or
        its load or store) when there is one."""
        if block_start or self.uncached(addr) or (addr & 0xF) == 0:
            assert self.fetch_at is None
            self.fetch_at = addr

    def step(self, ins, depth, report=False):
        """The instruction's cycle step; in the ordinary form one item of a run of steps
        (with its fetch, and with its word when precise geometry hears of its result), all
        of which one call charges where the run starts."""
        if self.fast:
            self.bt.step(ins.mask)
            return
        item = [ins.mask | self.fetch_flag(ins.addr), ins.word if report else 0]
        r = self.run
        if r is None or r[2] != ins.addr:
            r = self.run = [len(self.out), len(self.ord_table), ins.addr, depth]
            self.out.append("")
            self.ord_table += [ins.addr, 0]
        self.ord_table += item
        r[2] += 4
        n = self.ord_table[r[1] + 1] = self.ord_table[r[1] + 1] + 1
        if n == 1 and not item[0] & 1:
            # One step alone needs no table.
            text = (f"psx_cyc_step_alu_cold(cpu, {hx(item[0])}, {hx(item[1])});" if report
                    else f"psx_cyc_step_cold(cpu, {hx(item[0])});")
        else:
            text = f"psx_run_cold(cpu, ord_tab + {r[1]});"
        self.out[r[0]] = "  " * r[3] + text

    def fn_exit(self, target, depth):
        self.line(f"psx_fn_exit_cold(cpu, {target});", depth)
        self.line("return;", depth)

    def pgxp(self, call, depth):
        """Precise geometry's report of the instruction just run (psx_cpu.h): only the
        ordinary form makes it, as the interpreter does; the timed forms do not run while
        precise geometry follows the CPU. `call` is a short form's name and argument
        ("ALU(...)") or the report function's ("cop2(...)")."""
        if not self.fast:
            self.line(f"PSX_PGXP_{call};" if call[:1].isupper() else f"PSX_PGXP(psx_geometry_{call});", depth)

    def setg_reported(self, r, expr, ins, depth):
        """A register result that precise geometry hears of before it is written (the
        report reads the operands from the registers)."""
        if r:
            self.pgxp(f"ALU({hx(ins.word)})", depth)
        self.setg(r, expr, depth)

    def setg(self, r, expr, depth, side_effects=False):
        if r:
            self.line(f"{g(r)} = {expr};", depth)
        elif side_effects:
            self.line(f"(void)({expr});", depth)

    def known(self, r):
        return 0 if r == 0 else self.consts.get(r)

    def track(self, ins):
        """Registers known to hold a constant within the block (for addresses the
        generator can prove aligned or in the register window)."""
        op = ins.op
        a, b = self.known(ins.rs), self.known(ins.rt)
        value = None
        if op == "lui":
            value = ins.uimm << 16
        elif op in ("addiu", "addi", "ori", "andi", "xori") and a is not None:
            value = {"addiu": a + ins.imm, "addi": a + ins.imm, "ori": a | ins.uimm,
                     "andi": a & ins.uimm, "xori": a ^ ins.uimm}[op]
        elif op in ("addu", "or") and a is not None and b is not None:
            value = a + b if op == "addu" else a | b
        for r in ins.writes:
            self.consts.pop(r, None)
            if value is not None:
                self.consts[r] = value & 0xFFFFFFFF

    def address(self, ins):
        base = self.known(ins.rs)
        const = None if base is None else (base + ins.imm) & 0xFFFFFFFF
        expr = g(ins.rs) if ins.imm == 0 else (f"{g(ins.rs)} + {hx(ins.imm)}" if ins.rs else hx(ins.imm))
        return expr, const

    def align_check(self, ins, size, const, depth):
        if size == 1 or (const is not None and const % size == 0):
            return
        if const is not None:
            self.line(f"psx_unaligned_access(cpu, address, {hx(ins.addr)});", depth)
            self.leave(depth)
            return
        self.line(f"if (address & {size - 1}u) {{", depth)
        self.line(f"psx_unaligned_access(cpu, address, {hx(ins.addr)});", depth + 1)
        self.leave(depth + 1)
        self.line("}", depth)

    # -- instructions --------------------------------------------------------------------
    def insn(self, ins, depth):
        """One non-control instruction; its cycle step, then its effect."""
        op, cls = ins.op, ins.cls
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
        if self.fast and cls == mips.LOAD:
            self.timed_load(ins, depth)
        elif self.fast and cls == mips.STORE:
            self.timed_store(ins, depth)
        elif self.fast and cls in (mips.MULDIV, mips.HILO_READ):
            self.timed_muldiv(ins, depth)
        elif cls == mips.LOAD:
            self.load(ins, depth)
        elif cls == mips.STORE:
            self.store(ins, depth)
        elif op in ("add", "addi", "sub"):
            self.overflow_checked(ins, depth)
        elif not self.fast and self.reports_alu(ins):
            # The step and the report go into the run; the result follows.
            self.step(ins, depth, report=True)
            self.pure(f"cpu->gpr[{ins.rt if op in IMM_OPS else ins.rd}] = {self.alu_expr(ins)};", depth)
        else:
            self.step(ins, depth)
            self.plain(ins, depth)
        self.track(ins)

    @staticmethod
    def reports_alu(ins):
        """An ALU instruction whose result precise geometry hears of (one with a register to write)."""
        return (ins.op in IMM_OPS and ins.rt != 0) or (ins.op in ALU_OPS and ins.rd != 0)

    @staticmethod
    def alu_expr(ins):
        """The C expression of an ALU instruction's result."""
        op, rs, rt, sa = ins.op, ins.rs, ins.rt, ins.sa
        a, b = g(rs), g(rt)
        if op in IMM_OPS:
            return {
                "addiu": f"{a} + {hx(ins.imm)}", "slti": f"(int32_t){a} < {ins.imm} ? 1u : 0u",
                "sltiu": f"{a} < {hx(ins.imm)} ? 1u : 0u" if ins.imm else "0u", "andi": f"{a} & {hx(ins.uimm)}",
                "ori": f"{a} | {hx(ins.uimm)}", "xori": f"{a} ^ {hx(ins.uimm)}", "lui": hx(ins.uimm << 16),
            }[op]
        return {
            "sll": f"{b} << {sa}", "srl": f"{b} >> {sa}", "sra": f"(uint32_t)((int32_t){b} >> {sa})",
            "sllv": f"{b} << ({a} & 31u)", "srlv": f"{b} >> ({a} & 31u)",
            "srav": f"(uint32_t)((int32_t){b} >> ({a} & 31u))",
            "addu": f"{a} + {b}", "subu": f"{a} - {b}", "and": f"{a} & {b}", "or": f"{a} | {b}",
            "xor": f"{a} ^ {b}", "nor": f"~({a} | {b})",
            "slt": f"(int32_t){a} < (int32_t){b} ? 1u : 0u", "sltu": f"{a} < {b} ? 1u : 0u" if rt else "0u",
        }[op]

    def plain(self, ins, depth):
        op, cls, rt, rd = ins.op, ins.cls, ins.rt, ins.rd
        a, b = g(ins.rs), g(rt)
        if op in ALU_OPS:
            self.setg_reported(rd, self.alu_expr(ins), ins, depth)
        elif op in IMM_OPS:
            self.setg_reported(rt, self.alu_expr(ins), ins, depth)
        elif cls == mips.MULDIV:
            self.line(f"psx_{op}(cpu, {a}, {b});", depth)
            self.pgxp(f"muldiv({hx(ins.word)}, cpu->hi, cpu->lo, {a}, {b})", depth)
        elif cls == mips.HILO_READ:
            self.line("psx_muldiv_stall_cold(cpu);", depth)
            self.setg_reported(rd, "cpu->hi" if op == "mfhi" else "cpu->lo", ins, depth)
        elif cls == mips.HILO_WRITE:
            self.pgxp(f"ALU({hx(ins.word)})", depth)
            self.line(f"cpu->{'hi' if op == 'mthi' else 'lo'} = {a};", depth)
        elif op == "mfc0":
            self.setg(rt, f"cpu->cop0[{rd}]", depth)
        elif op == "mtc0":
            self.line(f"cpu->cop0[{rd}] = {b};", depth)
            if self.fast:
                self.ff_cop0 = True
                self.line("psx_tf_cop0_written(&ch);", depth)
        elif op == "rfe":
            self.line("psx_rfe(cpu);", depth)
        elif op in ("mfc2", "cfc2"):
            self.gte_allowed(ins, depth)
            self.line(f"psx_gte_read(cpu, {rt});", depth)
            self.line("{", depth)
            self.line(f"const uint32_t v = {self.gte_read_expr(op == 'mfc2', rd)};", depth + 1)
            self.setg(rt, "v", depth + 1)
            self.pgxp(f"cop2({hx(ins.word)}, v, 0u)", depth + 1)
            self.line("}", depth)
        elif op in ("mtc2", "ctc2"):
            self.gte_allowed(ins, depth)
            self.line("psx_gte_stall(cpu);", depth)
            self.gte_write(op == "mtc2", rd, b, depth)
            self.pgxp(f"cop2({hx(ins.word)}, {b}, 0u)", depth)
        elif op == "cop2":
            self.gte_allowed(ins, depth)
            self.line(f"gte_execute(cpu, {hx(ins.word)});", depth)
        elif op == "syscall":
            # The SYSCALL's own address is the exception's EPC; a delivered exception
            # hands its continuation back in pc, which is a resume point here.
            self.line(f"cpu->pc = {hx(ins.addr)};", depth)
            self.line(f"if (psx_syscall(cpu, {hx(ins.code)})) {{", depth)
            self.leave(depth + 1)
            self.line("}", depth)
            self.line("cpu->pc = 0;", depth)
        elif op == "break":
            self.line(f"psx_break(cpu, {hx(ins.code)}, {hx(ins.addr)});", depth)
        else:
            raise AssertionError(f"no form for {op}")

    def gte_allowed(self, ins, depth):
        """A GTE instruction raises Coprocessor Unusable instead while SR forbids the GTE."""
        self.line(f"if (psx_gte_unusable_leave(cpu, {hx(ins.addr)})) return;", depth)

    @staticmethod
    def gte_read_expr(data, reg):
        if data:
            return f"cpu->gte_data[{reg}]" if reg in GTE_DATA_DIRECT_READ else f"gte_read_data(cpu, {reg})"
        return f"gte_read_ctrl(cpu, {reg})" if reg in GTE_CTRL_INDIRECT else f"cpu->gte_ctrl[{reg}]"

    def gte_write(self, data, reg, value, depth):
        if data:
            direct = reg in GTE_DATA_DIRECT_WRITE
            text = f"cpu->gte_data[{reg}] = {value};" if direct else f"gte_write_data(cpu, {reg}, {value});"
        else:
            direct = reg not in GTE_CTRL_INDIRECT
            text = f"cpu->gte_ctrl[{reg}] = {value};" if direct else f"gte_write_ctrl(cpu, {reg}, {value});"
        self.line(text, depth)

    def overflow_checked(self, ins, depth):
        op = ins.op
        if not self.fast:
            self.step(ins, depth)
        other = hx(ins.imm) if op == "addi" else g(ins.rt)
        dest = ins.rt if op == "addi" else ins.rd
        sign = "-" if op == "sub" else "+"
        test = "(a ^ b) & (a ^ r)" if op == "sub" else "~(a ^ b) & (a ^ r)"
        self.line("{", depth)
        self.line(f"const uint32_t a = {g(ins.rs)}, b = {other}, r = a {sign} b;", depth + 1)
        self.line(f"if (({test}) >> 31) {{", depth + 1)
        if self.fast:
            self.bail(ins, depth + 2)
        else:
            self.line("psx_arith_overflow(cpu);", depth + 2)
            self.leave(depth + 2)
        self.line("}", depth + 1)
        if self.fast:
            self.step(ins, depth + 1)
        self.setg_reported(dest, "r", ins, depth + 1)
        self.line("}", depth)

    def load(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2}.get(op, 4)
        window = const is not None and REG_WINDOW[0] <= (const & 0x1FFFFFFF) <= REG_WINDOW[1]
        if not window and op in ("lb", "lbu", "lh", "lhu", "lw"):
            # The alignment check, the load, its register's write and its report in one call.
            self.line(f"if (psx_load_cold(cpu, {expr}, {self.ord_entry(ins)})) return;", depth)
            return
        if op == "lwc2":
            self.gte_allowed(ins, depth)
        self.line("{", depth)
        self.line(f"const uint32_t address = {expr};", depth + 1)
        if op not in ("lwl", "lwr"):
            self.align_check(ins, size, const, depth + 1)
        m = hx(ins.mask)
        if op == "lwc2":
            self.line("psx_gte_stall(cpu);", depth + 1)
            self.line("const uint32_t v = psx_cyc_lwc2_read(cpu, address);", depth + 1)
            self.gte_write(True, rt, "v", depth + 1)
            self.pgxp(f"cop2({hx(ins.word)}, v, address)", depth + 1)
        elif op in ("lwl", "lwr"):
            self.setg(rt, f"psx_{op}(cpu, address, {g(rt)}, {rt}, {m})", depth + 1, side_effects=True)
        else:
            call = {"lw": f"psx_cyc_load_word_slow(cpu, address, {rt}, {m})",
                    "lh": f"(uint32_t)(int32_t)(int16_t)psx_cyc_load_half_slow(cpu, address, {rt}, {m})",
                    "lhu": f"psx_cyc_load_half_slow(cpu, address, {rt}, {m})",
                    "lb": f"(uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, address, {rt}, {m})",
                    "lbu": f"psx_cyc_load_byte(cpu, address, {rt}, {m})"}[op]
            self.setg(rt, call, depth + 1, side_effects=True)
        if op != "lwc2" and rt:
            self.pgxp(f"LOAD({hx(ins.word)})", depth + 1)
        self.line("}", depth)

    def store(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"sb": 1, "sh": 2}.get(op, 4)
        if op in ("sb", "sh", "sw"):
            # The alignment check, the step, the store and its report in one call.
            self.line(f"if (psx_store_cold(cpu, {expr}, {self.ord_entry(ins)})) return;", depth)
            return
        if op == "swc2":
            self.gte_allowed(ins, depth)
        self.line("{", depth + 0)
        self.line(f"const uint32_t address = {expr};", depth + 1)
        if op not in ("swl", "swr"):
            self.align_check(ins, size, const, depth + 1)
        self.step(ins, depth + 1)
        if op == "swc2":
            self.line("psx_gte_stall(cpu);", depth + 1)
        self.line(f"g_debug_last_store_pc = {hx(ins.addr)};", depth + 1)
        if op in ("swl", "swr"):
            self.line(f"psx_{op}(cpu, address, {g(rt)});", depth + 1)
            self.pgxp(f"STORE({hx(ins.word)})", depth + 1)
        elif op == "swc2":
            self.line(f"const uint32_t v = {self.gte_read_expr(True, rt)};", depth + 1)
            self.line("psx_store_word(cpu, address, v);", depth + 1)
            self.line(f"gte_precision_store_word(address, {rt});", depth + 1)
            self.pgxp(f"cop2({hx(ins.word)}, v, address)", depth + 1)
        self.line("}", depth)

    # -- timed forms ------------------------------------------------------------------------
    def fast_ok(self, ins):
        """Instructions the timed form runs: their ordinary form calls the runtime only on
        paths that the timed form's own checks send back to the ordinary form."""
        op, cls = ins.op, ins.cls
        if cls in (mips.LOAD, mips.STORE):
            if op in ("lwc2", "swc2", "swl", "swr"):
                return False
            _, const = self.address(ins)
            size = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "sb": 1, "sh": 2}.get(op, 4)
            if const is None:
                return True
            in_window = REG_WINDOW[0] <= (const & 0x1FFFFFFF) <= REG_WINDOW[1]
            return not (cls == mips.LOAD and in_window) and (op in ("lwl", "lwr") or const % size == 0)
        return cls in (mips.ALU, mips.HILO_WRITE, mips.MULDIV, mips.HILO_READ) or op in ("mfc0", "mtc0")

    def tf_settle(self, p, depth, end=False):
        """Writes out the scoreboard and the stores as they stand at point `p` of the timed
        form, and adds its cycles to the chain's. At the end of a form that made no load
        the credit left goes into tf_c too, for a next form entered at w_."""
        if self.copy_entry is not None:
            self.copy_settle(p, depth)
            return
        free = self.tf_free_at(p)
        # The credit register's entry first: the block's own writes may land on it.
        if not p.phase1:
            self.line("cpu->load_slack[tf_r] = 0;", depth)
        elif p.steps1:
            left = f"psx_tf_credit_left(tf_c, tf_first, {free}, {p.steps1}u)"
            if end:
                self.line(f"tf_c = {left};", depth)
                left = "tf_c"
            self.line(f"cpu->load_slack[tf_r] = (uint8_t){left};", depth)
        self.slack_writes(p.writes, depth)
        if p.sr is not None:
            self.line(f"cpu->load_slack_reg = {p.sr};", depth)
        if p.lr is not None:
            self.line(f"cpu->load_last_reg = {p.lr};", depth)
        if p.pr != 32:
            self.line(f"cpu->load_pending_reg = {p.pr};", depth)
        if p.loaded:
            self.line("cpu->load_pending_latency = 5;", depth)
        if p.stores:
            self.line(f"g_guest_store_count += {p.stores}u;", depth)
            self.line(f"g_debug_last_store_pc = {hx(p.last_store)};", depth)
        if p.cycles:
            self.line(f"ch.room -= (int32_t)({p.cycles}u{f' - {free}' if free else ''});", depth)

    def slack_writes(self, writes, depth):
        """Scoreboard entries written with constants (index -> value, or PL for the pending
        latency): a run of neighbouring entries that take one value is one memset, which
        the compiler stores in a word or two; one statement per entry was a good part of
        a unit's compile time."""
        order = sorted(writes)
        i = 0
        while i < len(order):
            index, value = order[i], writes[order[i]]
            n = 1
            while value != timing.PL and i + n < len(order) and order[i + n] == index + n \
                    and writes[order[i + n]] == value:
                n += 1
            if n > 1:
                self.line(f"memset(&cpu->load_slack[{index}], {value}, {n});", depth)
            else:
                self.line(f"cpu->load_slack[{index}] = {'psx_tf_latency(cpu)' if value == timing.PL else value};",
                          depth)
            i += n

    def timed_exit(self, p, depth):
        """Writes out the scoreboard, the stores and the cycles at point `p` and ends the
        chain, out of line (psx_tf_exit): the form leaves for its ordinary form here."""
        self.reg_flush(depth)
        writes, r = p.writes, "tf_r"
        if self.copy_entry is not None:
            # A copy made for a known entry: the writes it made since, and the credit
            # register's entry as it stands (psx_tf_exit empties that one first).
            known, sr, _, _ = self.copy_entry
            writes = {i: v for i, v in p.writes.items() if known.get(i) != v}
            writes[sr] = self.bt.known[sr]
            r = f"{sr}u"
        written, values = 0, [0] * 33
        for index, value in writes.items():
            if value == timing.PL:
                assert index == 32, "only a step that retires no load writes the pending latency"
            else:
                written |= 1 << index
                values[index] = value
        while values and not values[-1]:
            values.pop()
        keep = lambda v: 0xFF if v is None else v
        init = (f"{{{written:#x}u, {p.cycles}u, {p.stores}u, {hx(p.last_store or 0)}, {p.steps1}u, {int(p.phase1)}, "
                f"{int(p.writes.get(32) == timing.PL)}, {keep(p.sr)}, {keep(p.lr)}, {0xFF if p.pr == 32 else p.pr}, "
                f"{int(p.loaded)}, {{{', '.join(map(str, values))}}}}}")
        name = self.exits.setdefault(init, f"tf_x{len(self.exits)}")
        # The entry values the exit reads: the credit register's, while the credit phase lasts.
        credit = "tf_c, tf_first" if p.phase1 and p.steps1 else "0u, 0u"
        free = "tf_free" if p.steps1 else "0u"
        self.line(f"psx_tf_exit(cpu, &{name}, {r}, {credit}, {free}, ch.room, ch.polls);", depth)

    def tf_free_at(self, p):
        """C expression of the steps the entry's credit absorbed up to point `p` (None: none)."""
        if not p.steps1:
            return None
        return "tf_free" if p.steps1 >= self.cur.credit_steps() else f"psx_tf_min(tf_free, {p.steps1}u)"

    def tf_elapsed(self, p):
        """C expression of the cycles the timed form has run up to point `p`."""
        free = self.tf_free_at(p)
        return f"{p.cycles}u - {free}" if free else f"{p.cycles}u"

    def room_check(self, ins, cycles, depth):
        """After a wait for HI/LO the entry's time check no longer covers what follows: a
        point that may reach the device deadline at `cycles` checks the room itself."""
        if self.stalled:
            self.line(f"if (ch.room <= {cycles}) {{", depth)
            self.bail(ins, depth + 1)
            self.line("}", depth)

    def timed_muldiv(self, ins, depth):
        """A multiply or divide sets when HI/LO are ready from the form's own time; an HI/LO
        read waits for them, leaving the form where the wait would eat load credit or reach
        the device deadline. Both flush guest time in their ordinary form: the entry's time
        check covers them (timing.BlockTiming.muldiv)."""
        assert self.copy_entry is None, "copies in place hold no multiplies"
        after = copy.deepcopy(self.bt)
        after.muldiv(ins.mask)
        p = after.point()
        a, b = g(ins.rs), g(ins.rt)
        self.line("{", depth)
        d = depth + 1
        if ins.cls == mips.MULDIV:
            self.room_check(ins, p.cycles, d)
            self.bt.muldiv(ins.mask)
            self.line(f"cpu->hilo_ready_cycle = psx_tf_now(&ch, {self.tf_elapsed(p)}) + psx_{ins.op}_value(cpu, {a}, {b});", d)
        else:
            credit = after.credit_now()
            if after.phase1:
                credit = f"psx_tf_credit_left(tf_c, tf_first, {self.tf_free_at(p) or '0u'}, {p.steps1}u)"
            self.line(f"const uint64_t now = psx_tf_now(&ch, {self.tf_elapsed(p)});", d)
            self.line("const uint64_t wait = cpu->hilo_ready_cycle > now ? cpu->hilo_ready_cycle - now : 0;", d)
            if isinstance(credit, str):
                leave = f"left <= 0 || wait >= (uint64_t)left || {credit}"
            elif credit == 0:
                leave = "left <= 0 || wait >= (uint64_t)left"
            else:
                leave = "1"  # the wait would eat credit the form does not follow
            test = f"wait > 1 && ({leave})"
            if self.stalled:
                test = f"left <= 0 || ({test})"
            if "left" in test:
                self.line(f"const int64_t left = (int64_t)ch.room - (int64_t)({self.tf_elapsed(p)});", d)
            self.line(f"if ({test}) {{", d)
            self.bail(ins, d + 1)
            self.line("}", d)
            self.line("if (wait == 1) cpu->hilo_ready_cycle = now;  // the read's own cycle covers it", d)
            self.line("else ch.room -= (int32_t)wait;", d)
            self.stalled = True
            self.bt.muldiv(ins.mask)
            self.setg(ins.rd, "cpu->hi" if ins.op == "mfhi" else "cpu->lo", d)
        self.line("}", d - 1)

    def copy_settle(self, p, depth):
        """tf_settle for a copy in place: its writes are constants, and those that leave
        an entry as the entry state had it are left out."""
        known, sr, lr, pl = self.copy_entry
        self.slack_writes({i: v for i, v in p.writes.items() if known.get(i) != v}, depth)
        if p.sr != sr:
            self.line(f"cpu->load_slack_reg = {p.sr};", depth)
        if p.lr != lr:
            self.line(f"cpu->load_last_reg = {p.lr};", depth)
        if p.pr != 32:
            self.line(f"cpu->load_pending_reg = {p.pr};", depth)
        if p.loaded and pl != 5:
            self.line("cpu->load_pending_latency = 5;", depth)
        if p.stores:
            self.line(f"g_guest_store_count += {p.stores}u;", depth)
            self.line(f"g_debug_last_store_pc = {hx(p.last_store)};", depth)
        if p.cycles:
            self.line(f"ch.room -= {p.cycles};", depth)

    def bail(self, ins, depth):
        """Leaves the timed form before `ins` has done anything: the ordinary form runs it
        from the state the timed form has reached, written out."""
        self.timed_exit(self.bt.point(), depth)
        if self.slot_fail is not None:
            # A delay slot: its ordinary form runs here, then the transfer's ordinary end.
            saved, held = dict(self.consts), self.hold(False)
            self.fast = False
            self.fetch(ins.addr, False, depth)
            self.insn(ins, depth)
            self.slot_fail(depth)
            self.fast = True
            self.consts = saved
            self.hold(held)
            return
        self.bail_labels.add(ins.addr)
        self.line(f"goto i_{ins.addr:08X};", depth)

    def aligned_test(self, size, const):
        """C test that the access is aligned ("" when that is known)."""
        if size == 1 or const is not None:
            return ""
        return f"!(address & {size - 1}u) && "

    def timed_load(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2}.get(op, 4)
        word_at = "address & ~3u" if op in ("lwl", "lwr") else "address"
        check = "" if op in ("lwl", "lwr") else self.aligned_test(size, const)
        value = {"lw": "psx_cyc_ram_word(address)",
                 "lh": "(uint32_t)(int32_t)(int16_t)psx_cyc_ram_half(address)",
                 "lhu": "psx_cyc_ram_half(address)",
                 "lb": "(uint32_t)(int32_t)(int8_t)psx_cyc_ram_byte(address)",
                 "lbu": "psx_cyc_ram_byte(address)",
                 "lwl": f"psx_lwl_merge(address, psx_cyc_ram_word(address & ~3u), {g(rt)})",
                 "lwr": f"psx_lwr_merge(address, psx_cyc_ram_word(address & ~3u), {g(rt)})"}[op]
        self.line("{", depth)
        if self.stalled:
            after = copy.deepcopy(self.bt)
            after.load(rt, ins.mask)
            self.room_check(ins, after.upto, depth + 1)
        self.line(f"const uint32_t address = {expr};", depth + 1)
        host = self.span_host(ins)
        window = self.window_test(ins, check)
        if window is not None:
            # In the window, or checked as anywhere else.
            self.line("const uint8_t *at;", depth + 1)
            self.line(f"if (!(({window}) || ({check}psx_cyc_ram_address(address) && "
                      f"(at = psx_cyc_ram_at(address)) != 0))) {{", depth + 1)
            self.bail(ins, depth + 2)
            self.line("}", depth + 1)
            host = "at"
        if host is not None:
            width = SPAN_WIDTHS[op]
            value = {"lh": f"(uint32_t)(int32_t)(int16_t)psx_tf_span_load({host}, 2)",
                     "lb": f"(uint32_t)(int32_t)(int8_t)psx_tf_span_load({host}, 1)"}.get(
                         op, f"psx_tf_span_load({host}, {width})")
        else:
            self.line(f"if (!({check}psx_cyc_ram_address({word_at}))) {{", depth + 1)
            self.bail(ins, depth + 2)
            self.line("}", depth + 1)
        self.setg(rt, value, depth + 1)
        self.line("}", depth)
        self.bt.load(rt, ins.mask)

    def timed_store(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"sb": 1, "sh": 2}[op] if op in ("sb", "sh") else 4
        self.line("{", depth)
        self.line(f"const uint32_t address = {expr};", depth + 1)
        self.line("uint8_t *host;", depth + 1)
        span = self.span_host(ins)
        check = self.aligned_test(size, const)
        plain = f"psx_tf_span_stores({size}, {hx(ins.addr)})"
        window = self.window_test(ins, check, "host", plain)
        if span is not None:
            self.line(f"if (!({plain} && (host = {span}, 1))) {{", depth + 1)
        elif window is not None:
            self.line(f"if (!(({window}) || ({check}(host = psx_store_direct_at(address, {size}, {hx(ins.addr)})) != 0))) {{",
                      depth + 1)
        else:
            self.line(f"if (!({self.aligned_test(size, const)}"
                      f"(host = psx_store_direct_at(address, {size}, {hx(ins.addr)})) != 0)) {{", depth + 1)
        self.bail(ins, depth + 2)
        self.line("}", depth + 1)
        self.line(f"psx_store_write(host, {g(rt)}, {size});", depth + 1)
        self.line("}", depth)
        self.bt.store(ins.mask, ins.addr)

    def span_host(self, ins):
        """C expression of the host address a region copy's bounded access reaches through
        its span (None: the access checks for itself)."""
        k = self.span_of.get(ins.addr)
        if k is None or self.copy_entry is None or self.in_region != self.spans[k][0] or not _held:
            return None
        _, base, lo, _, _, _ = self.spans[k]
        origin = hx(lo) if base == 0 else g(base) if lo == 0 else f"({g(base)} + {hx(lo)})"
        return f"rh_{k} + (address - {origin})"

    def window_test(self, ins, check, name="at", also="1"):
        """The C test that a region copy's access lies in its register's window (and
        `also` holds), setting `name` to its host address; None where it has none."""
        k = self.window_of.get(ins.addr)
        if k is None or self.copy_entry is None or self.in_region != self.windows[k][0] or not _held:
            return None
        if self.windows[k][3]:
            check = ""  # the window's entry made sure of the alignment
        return f"{check}__builtin_expect(address - rl_{k} < rn_{k}, 1) && ({name} = rw_{k} + (address - rl_{k}), {also})"

    def fast_span(self, start):
        """The instructions the block's timed form runs, the fetch addresses it checks, and
        how it ends: ("control", addr), ("bail", addr) or ("target", addr)."""
        t = self.t
        saved = self.consts
        self.consts = {}
        fetches, a = [], start
        try:
            while True:
                if (a != start and a in t.starts) or a not in t.flow:
                    return fetches, ("target", a)
                ins = t.insns[a]
                if a in t.bad or not (ins.is_control or self.fast_ok(ins)):
                    return fetches, ("bail", a)
                if a == start or self.uncached(a) or (a & 0xF) == 0:
                    fetches.append(a)
                self.track(ins)
                if ins.is_control:
                    slot = a + 4
                    if self.uncached(slot) or (slot & 0xF) == 0:
                        fetches.append(slot)
                    return fetches, ("control", a)
                a += 4
        finally:
            self.consts = saved

    def has_fast_form(self, start):
        _, (kind, end) = self.fast_span(start)
        return not (kind == "bail" and end == start)

    def span_insns(self, start):
        """The instructions the timed form of `start` runs when nothing leaves it."""
        t = self.t
        _, (kind, end) = self.fast_span(start)
        out = [t.insns[a] for a in range(start, end, 4)]
        if kind == "control":
            out.append(t.insns[end])
            saved = self.consts
            self.consts = {}
            for ins in out:
                self.track(ins)
            if self.fast_ok(t.insns[end + 4]):
                out.append(t.insns[end + 4])
            self.consts = saved
        return out

    def simulate(self, start, bt=None):
        """The model run over the timed form of `start` (from an unknown entry unless `bt`
        gives one)."""
        bt = timing.BlockTiming() if bt is None else bt
        for ins in self.span_insns(start):
            if ins.cls == mips.LOAD:
                bt.load(ins.rt, ins.mask)
            elif ins.cls == mips.STORE:
                bt.store(ins.mask, ins.addr)
            elif ins.cls in (mips.MULDIV, mips.HILO_READ):
                bt.muldiv(ins.mask)
            else:
                bt.step(ins.mask)
        return bt

    def timed_checks(self, start, fetches):
        """What must hold at entry for the timed form to run to its end without a call."""
        insns = self.span_insns(start)
        checks = self.gate_checks(insns, fetches)
        if any(i.cls in (mips.LOAD, mips.MULDIV, mips.HILO_READ) for i in insns):
            checks.append(f"ch.room > {self.timing[start].deadline}")
        return checks

    def gate_checks(self, insns, fetches):
        """The gates `insns` need and the fetches at `fetches` hitting: what neither the
        chain's time nor anything it does can change. Past the all-open gate, each way
        through is one mask test, with the cache model off or (then the fetches' tags) on:
        a test per gate and per cache state was a good part of a unit's compile time."""
        need = []
        if any(i.cls == mips.LOAD for i in insns):
            need.append("PSX_TF_LOADS")
            if any(i.op in ("lb", "lbu") for i in insns):
                need.append("PSX_TF_BYTE_LOADS")
        if any(i.cls == mips.STORE for i in insns):
            need.append("PSX_TF_STORES")
        if not fetches:
            return [f"psx_tf_gates_open(ch.gates, {' | '.join(need)})"] if need else []
        hits = " && ".join(f"psx_icache_hit({hx(a)})" for a in fetches)
        off, on = (" | ".join(need + [cache]) for cache in ("PSX_TF_NO_CACHE", "PSX_TF_CACHE"))
        return [f"((ch.gates & PSX_TF_FREE) || psx_tf_gates_open(ch.gates, {off}) || "
                f"(psx_tf_gates_open(ch.gates, {on}) && {hits}))"]

    def first_table(self, start):
        """The C name of the block's first-use table: blocks whose tables are equal share one."""
        uses = tuple(self.timing[start].first_use(r) for r in range(32))
        return self.first_tables.setdefault(uses, f"tf_first_{start:08X}")

    def static_entry(self, target):
        """The entry values of `target`'s timed form when this block's end tells them all."""
        ex = self.bt.exit_entry()
        if ex is None:
            return None
        r, c, s0 = ex
        nxt = self.timing[target]
        if nxt.needs_s0 and r != 0 and s0 != 0:
            return None
        first = nxt.first_use(r)
        return r, c, first, min(c, first, nxt.credit_steps())

    def chain(self, target, depth, region=False):
        """Straight on to `target`'s timed form, past its time check: nothing was called.
        Its entry values are given when this block's end tells them all (and a small one
        runs in place, see inline_copy), passed on when this block made no load (so no
        load is pending), and read at t_ otherwise. `region`: to its region copy (K_),
        whose entry the region's own check covers, where this end leaves the state the
        copy is made for; elsewhere the timed form checks for itself."""
        entry = self.static_entry(target)
        # Within a region's copies only a small block of the region itself runs in place.
        in_copies = self.copy_entry is None or (region and self.in_region is not None and
                                                self.region_of.get(target) == self.in_region)
        if entry is not None and in_copies and self.inlinable(target):
            self.inline_copy(target, depth)
        elif region and target in self.region_entry and self.enters_copy(target):
            if self.in_region != self.region_of[target]:
                # Into the region: its copies take the registers they hold from the context.
                for r in self.region_regs[self.region_of[target]][0]:
                    self.line(f"rg_{r} = cpu->gpr[{r}];", depth)
            self.line(f"goto K_{target:08X};", depth)
        elif region and self.in_region is not None:
            self.reg_flush(depth)  # out of the region's copies: its timed form checks for itself
            self.chain(target, depth)
        elif entry is not None:
            self.chain_static(target, entry, depth)
        elif self.bt.phase1:
            self.line(f"goto w_{target:08X};", depth)
        else:
            self.line(f"goto t_{target:08X};", depth)

    def hold(self, on):
        """The region copy being emitted holds its registers in locals (on) or not; what
        was held before."""
        global _held
        before = bool(_held)
        regs = self.region_regs.get(self.in_region) if on and self.in_region is not None else None
        _held = frozenset(regs[0]) if regs else frozenset()
        return before

    def reg_flush(self, depth):
        """Out of the region's copies: the registers they wrote go back to the context, and
        the quiet checks the pass counted so far to the chain."""
        if self.polls_pending:
            self.line(f"ch.polls -= {self.polls_pending};", depth)
        if _held:
            for r in self.region_regs[self.in_region][1]:
                self.line(f"cpu->gpr[{r}] = rg_{r};", depth)

    def enters_copy(self, target):
        """The state this form's end leaves is one `target`'s region copy is made for."""
        state = self.edge_state(self.bt)
        return state is not None and state.covers(self.region_entry[target])

    def chain_static(self, target, entry, depth):
        for name, value in zip(("tf_r", "tf_c", "tf_first", "tf_free"), entry):
            self.line(f"{name} = {value}u;", depth)
        if target == self.form_start and self.spins(target):
            self.spin(target, entry, depth)
        self.line(f"goto v_{target:08X};", depth)

    def spins(self, start):
        """A polling loop: a block whose timed form runs whole and goes back to its own
        start, made of computations and RAM loads alone, that reads no register it writes
        before writing it. Each run of it from one entry state then does exactly what the
        one before did: nothing it reads changes while nothing is called."""
        if start not in self.fast_blocks:
            return False
        _, (kind, end) = self.fast_span(start)
        if kind != "control":
            return False
        ctl = self.t.insns[end]
        if ctl.links or not (ctl.cls == mips.BRANCH or ctl.op == "j") or ctl.target != start:
            return False
        insns = self.span_insns(start)
        if len(insns) != (end - start) // 4 + 2:
            return False  # the delay slot leaves the timed form
        read_first, written = set(), set()
        for ins in insns:
            if ins is not ctl and ins.cls not in (mips.ALU, mips.LOAD):
                return False
            read_first |= ins.reads - written
            written |= ins.writes
        return not (read_first & written)

    def spin(self, start, entry, depth):
        """At the back edge of a polling loop, about to run it from a known entry: the
        runs of it from there that would all pass its checks are charged at once
        (psx_tf_spin), the last one is left to run."""
        tm = self.timing[start]
        cycles = tm.upto + tm.after - entry[3]
        if cycles <= 0:
            return
        fetches, _ = self.fast_span(start)
        checks = [c for c in self.timed_checks(start, fetches) if not c.startswith("ch.room")]
        upto = tm.upto if any(i.cls == mips.LOAD for i in self.span_insns(start)) else 0
        call = f"psx_tf_spin(&ch, {cycles}, {upto});"
        if checks:
            self.line(f"if ({' && '.join(checks)}) {call}", depth)
        else:
            self.line(call, depth)

    def inlinable(self, target):
        """A block whose timed form is a few computations and a transfer within the
        function: nothing in it can leave it."""
        if target not in self.fast_blocks:
            return False
        _, (kind, end) = self.fast_span(target)
        insns = self.span_insns(target)
        if kind != "control" or len(insns) > 4 or insns[-1].addr != end + 4:
            return False
        ctl = self.t.insns[end]
        if not (ctl.cls == mips.BRANCH or (ctl.op == "j" and ctl.target in self.blocks)):
            return False
        return all(i.cls in (mips.ALU, mips.HILO_WRITE) and i.op not in ("add", "addi", "sub")
                   for i in insns if i is not ctl)

    def inline_copy(self, target, depth):
        """`target`'s timed form in place, at the end of one that leaves its whole entry
        state known: its timing is a constant, it writes only what it changes, and its
        own end knows the state it leaves in turn. It falls back on the timed form itself
        when an instruction fetch would miss."""
        t = self.t
        before = self.bt
        fetches, (_, end) = self.fast_span(target)
        self.line(f"// {target:08X}: the timed form of this block's successor, run in place", depth)
        if fetches and not (self.in_region is not None and self.region_of.get(target) == self.in_region):
            # (Within a region its entry made sure of the fetches.)
            self.line(f"if (!{self.gate_checks([], fetches)[0]}) {{", depth)
            self.chain_static(target, self.static_entry(target), depth + 1)
            self.line("}", depth)
        saved = self.bt, self.cur, self.consts, self.ff_cop0, self.form_start, self.in_region, self.copy_entry
        self.form_start = target
        held = _held
        if self.region_of.get(target) != self.in_region:
            # A copy in place of a block outside the region runs as its timed form.
            self.reg_flush(depth)
            self.hold(False)
            self.in_region = None
        known = before.exit_known()
        self.copy_entry = known, before.sr, before.lr, before.pl
        self.bt = self.cur = timing.BlockTiming.known_entry(before.sr, known, before.lr, before.pl)
        self.consts = {}
        a = target
        while a != end:
            self.insn(t.insns[a], depth)
            a += 4
        ins = t.insns[a]
        if ins.cls == mips.BRANCH:
            self.timed_branch(ins, t.insns[a + 4], depth)
        else:
            self.timed_jump(ins, t.insns[a + 4], depth)
        self.bt, self.cur, self.consts, self.ff_cop0, self.form_start, self.in_region, self.copy_entry = saved
        self.hold(held)

    def transfer(self, target, depth, links=False):
        """The end of a timed form going on at `target`: the interrupt check there, then
        on to its timed form while the chain goes on, or the ordinary way. Inside a region
        copy a transfer on into the region counts its quiet check alone (the region's
        entry made sure of the room and the checks); its back edge makes the region's
        check instead, and goes the ordinary way where that fails."""
        call = f"psx_tf_check(cpu, &ch, {hx(target)})"
        head = self.in_region
        if head is not None and not links and self.region_of.get(target) == head:
            if target > self.form_start:
                if self.polls_pending is None:
                    self.line("ch.polls--;", depth)
                    self.chain(target, depth, region=True)
                else:
                    self.polls_pending += 1
                    self.chain(target, depth, region=True)
                    self.polls_pending -= 1
                return
            if target == head and self.enters_copy(target):
                room, polls = self.region_need[head]
                if head in self.region_pass:
                    # The floor set at entry covers the polls too.
                    self.line(f"if (__builtin_expect(ch.room > rp_{head:08X}, 1)) {{", depth)
                else:
                    self.line(f"if (ch.room > {room} && ch.polls > {polls}) {{", depth)
                self.line(f"ch.polls -= {(self.polls_pending or 0) + 1};", depth + 1)
                self.chain(target, depth + 1, region=True)
                self.line("}", depth)
        if head is not None:
            self.reg_flush(depth)  # the check may poll what reads the context
        if target in self.fast_blocks and not links:
            self.line(f"if ({call}) {{", depth)
            # The region is entered from the timed forms of its own blocks going round
            # (not from before the loop: a loop entered for a pass or two would pay the
            # region's check for nothing), or from its copies' back edge.
            from_loop = head != target and self.region_of.get(self.form_start) == target
            if from_loop and target in self.regions and target in self.region_entry and not self.enters_copy(target):
                state = self.edge_state(self.bt)
                want = self.region_entry[target].minimal()
                if state is not None and state.covers(want.minimal(not self.copy_made(target, want))):
                    self.uncovered.add(target)
            if (from_loop or head == target) and target in self.region_entry and target in self.regions and \
                    self.enters_copy(target):
                if from_loop:
                    self.covered.add(target)
                room, polls = self.region_need[target]
                tests = [f"ch.room > {room}"] + ([f"ch.polls >= {polls}"] if polls else []) + \
                    self.region_gates(target) + self.span_tests(target)
                self.line(f"if ({' && '.join(tests)}) {{", depth + 1)
                self.window_setup(target, depth + 2)
                if target in self.region_pass:
                    self.line(f"rp_{target:08X} = psx_tf_region_floor(&ch, {room}, {polls}u, {self.region_pass[target]}u);",
                              depth + 2)
                self.chain(target, depth + 2, region=True)
                self.line("}", depth + 1)
            self.chain(target, depth + 1)
            self.line("}", depth)
        else:
            self.line(f"if ({call}) psx_tf_chain_end(&ch);", depth)
        if links:
            self.line(f"cpu->pc = {hx(target)};", depth)
            self.leave(depth)
        else:
            self.to_target(target, depth, True, None)

    def timed_slot(self, slot, depth, ordinary_end):
        """The delay slot in the timed form; False when it had to run in its ordinary form
        (and the transfer's ordinary end followed)."""
        if self.fast_ok(slot):
            self.slot_fail = ordinary_end
            self.insn(slot, depth)
            self.slot_fail = None
            return True
        self.timed_exit(self.bt.point(), depth)
        held = self.hold(False)
        self.fast = False
        self.fetch(slot.addr, False, depth)
        self.insn(slot, depth)
        ordinary_end(depth)
        self.fast = True
        self.hold(held)
        return False

    def timed_block(self, start):
        """The block's timed form, when its first instruction allows one. The timed form
        before may go on to it at t_ (past the time check), at w_ (giving the credit
        register and its credit) or at v_ (giving all its entry values)."""
        if start not in self.fast_blocks:
            return
        self.line(f"if (!psx_tf_chain_start(&ch, cpu)) goto o_{start:08X};")
        self.timed_body(start, None)
        if start in self.region_entry:
            self.timed_body(start, self.region_of[start])
        self.out.append(f"n_{start:08X}:")
        self.line("psx_tf_chain_close(ch.room, ch.polls);")
        self.out.append(f"o_{start:08X}:")
        self.consts = {}

    def timed_body(self, start, region):
        """The timed form from its entries on; `region` (its header), the block's region
        copy (K_): entered only from its region, whose check covered its own, and made
        for the one entry state the region leaves there: its timing and scoreboard are
        constants (copy_settle)."""
        _, (kind, end) = self.fast_span(start)
        self.form_start = start
        self.in_region = region
        if region is None:
            self.bt = timing.BlockTiming()
            self.timed_entry(start)
        else:
            known = self.region_entry[start]
            self.out.append(f"K_{start:08X}:")
            self.copy_entry = known.known, known.sr, known.lr, known.pl
            self.bt = self.cur = timing.BlockTiming.known_entry(known.sr, known.known, known.lr, known.pl)
        self.hold(region is not None)
        self.polls_pending = self.region_depth.get(start) if region is not None else None
        self.fast = True
        self.ff_cop0 = False
        self.stalled = False
        self.timed_run(start, kind, end, region)
        self.copy_entry = None
        self.polls_pending = None
        self.hold(False)

    def timed_entry(self, start):
        """A timed form's entries: t_ reads the entry values, w_ takes the credit register
        and its credit, v_ all of them; then the checks."""
        fetches, _ = self.fast_span(start)
        tm = self.cur = self.timing[start]
        leave = f"goto n_{start:08X};"
        self.out.append(f"t_{start:08X}:")
        self.line(f"if (cpu->load_pending_reg != 32) {leave}")  # a load is pending
        self.line("tf_r = cpu->load_slack_reg;")
        self.line("tf_c = cpu->load_slack[tf_r];")
        self.out.append(f"w_{start:08X}:")
        if tm.needs_s0:
            # The block reads entry 0 after a load: it must hold no credit (unless the credit
            # register is 0, which that load clears).
            self.line(f"if (tf_r && cpu->load_slack[0]) {leave}")
        self.line(f"tf_first = {self.first_table(start)}[tf_r];" if tm.first else f"tf_first = {timing.NO_USE}u;")
        self.line(f"tf_free = psx_tf_free(tf_c, tf_first, {tm.credit_steps()}u);")
        self.out.append(f"v_{start:08X}:")
        checks = self.timed_checks(start, fetches)
        if checks:
            self.line(f"if (!({' && '.join(checks)})) {leave}")

    def timed_run(self, start, kind, end, region):
        """A timed form's instructions and its end."""
        t = self.t
        a = start
        while a != end:
            self.insn(t.insns[a], 1)
            a += 4
        if kind == "control":
            ins = t.insns[a]
            if ins.cls == mips.BRANCH:
                self.timed_branch(ins, t.insns[a + 4], 1)
            else:
                self.timed_jump(ins, t.insns[a + 4], 1)
        elif kind == "bail":
            self.bail(t.insns[a], 1)
        else:
            self.tf_settle(self.bt.point(), 1, end=True)
            inside = region is not None and self.region_of.get(a) == region and a > start
            if region is not None and not inside:
                self.reg_flush(1)
            if a in self.fast_blocks and not self.ff_cop0:
                self.chain(a, 1, region=inside)
            else:
                self.line("psx_tf_chain_end(&ch);")
                self.fast = False
                self.to_target(a, 1, False, None)
        self.fast = False
        self.in_region = None
        self.consts = {}

    # -- control transfers ----------------------------------------------------------------
    def to_target(self, target, depth, checked, next_block):
        """Continue at `target`: a block of this function, the next function (game code
        falls through into it), or anywhere else through the dispatcher."""
        if target in self.blocks:
            if target != next_block:
                self.line(f"goto b_{target:08X};", depth)
            return
        if self.f.kind == "game" and target in self.entries:
            if target in self.translatable:
                self.line(f"if (psx_game_text_native_ok({hx(target)})) {self.f.names[target]}(cpu);", depth)
                self.line(f"else cpu->pc = {hx(target)};", depth)
            else:
                self.line(f"cpu->pc = {hx(target)};", depth)
            self.leave(depth)
            return
        if checked:
            self.line(f"cpu->pc = {hx(target)};", depth)
            self.leave(depth)
        else:
            self.fn_exit(hx(target), depth)

    def branch_head(self, ins, depth):
        """A branch's operands, taken before the delay slot runs, its step and link; the
        condition to test."""
        op = ins.op
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
        self.pure("{", depth)
        d = depth + 1
        if op in ("beq", "bne"):
            self.pure(f"const uint32_t lhs = {g(ins.rs)}, rhs = {g(ins.rt)};", d)
            cond = f"lhs {'==' if op == 'beq' else '!='} rhs"
        else:
            self.pure(f"const int32_t lhs = (int32_t){g(ins.rs)};", d)
            cond = {"blez": "lhs <= 0", "bgtz": "lhs > 0", "bltz": "lhs < 0", "bgez": "lhs >= 0",
                    "bltzal": "lhs < 0", "bgezal": "lhs >= 0"}[op]
        self.step(ins, d)
        if ins.links:
            self.setg(31, hx(ins.addr + 8), d)
        self.track(ins)
        return cond

    def branch_end(self, ins, cond, depth, explicit):
        """The ordinary end of a branch after its delay slot; the fall-through goes on
        after the branch's braces unless `explicit`. One call flushes guest time and
        checks interrupts at the address the branch goes on at."""
        self.line(f"psx_flush_check_cold(cpu, ({cond}) ? {hx(ins.target)} : {hx(ins.addr + 8)});", depth)
        self.line(f"if ({cond}) {{", depth)
        if ins.links:
            self.line(f"cpu->pc = {hx(ins.target)};", depth + 1)
            self.leave(depth + 1)
        else:
            self.to_target(ins.target, depth + 1, True, None)
        self.line("}", depth)
        if explicit:
            self.to_target(ins.addr + 8, depth, True, None)

    def timed_branch(self, ins, slot, depth):
        cond = self.branch_head(ins, depth)
        d = depth + 1
        if self.timed_slot(slot, d, lambda dd: self.branch_end(ins, cond, dd, True)):
            self.tf_settle(self.bt.point(), d, end=True)
            self.line(f"if ({cond}) {{", d)
            self.transfer(ins.target, d + 1, links=ins.links)
            self.line("}", d)
            self.transfer(ins.addr + 8, d)
        self.line("}", depth)

    def jump_head(self, ins, depth):
        """A jump's target, read before the delay slot runs, its step and link."""
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
        self.pure("{", depth)
        d = depth + 1
        if ins.cls == mips.JUMP_REG:
            self.pure(f"const uint32_t target = {g(ins.rs)};", d)
            target = "target"
        else:
            target = hx(ins.target)
        self.step(ins, d)
        if ins.links:
            self.setg(ins.link_reg, hx(ins.addr + 8), d)
        self.track(ins)
        return target

    def jump_end(self, ins, target, depth):
        """The ordinary end of a jump after its delay slot."""
        if ins.op == "j" and ins.target in self.blocks:
            self.line(f"psx_flush_check_cold(cpu, {target});", depth)
            self.line(f"goto b_{ins.target:08X};", depth)
        elif ins.op == "jr" and ins.addr in self.f.restore_points:
            # A return that reloads a saved context: inside an exception handler it
            # goes back to where the exception was delivered.
            self.line(f"psx_flush_check_cold(cpu, {target});", depth)
            self.line(f"cpu->pc = {target};", depth)
            self.line("psx_restore_state_escape();", depth)
            self.leave(depth)
        else:
            self.fn_exit(target, depth)

    def timed_jump(self, ins, slot, depth):
        target = self.jump_head(ins, depth)
        d = depth + 1
        if self.timed_slot(slot, d, lambda dd: self.jump_end(ins, target, dd)):
            self.tf_settle(self.bt.point(), d, end=True)
            if ins.op == "j" and ins.target in self.blocks:
                self.transfer(ins.target, d)
            else:
                self.reg_flush(d)
                self.line(f"if (psx_tf_check(cpu, &ch, {target})) psx_tf_chain_end(&ch);", d)
                self.line(f"cpu->pc = {target};", d)
                if ins.op == "jr" and ins.addr in self.f.restore_points:
                    self.line("psx_restore_state_escape();", d)
                self.leave(d)
        self.line("}", depth)

    # -- blocks and the function ----------------------------------------------------------
    def timed_candidates(self, blocks):
        """The blocks given a timed form: all those of a function the profile names hot
        (or of every function, when asked), else those choose_timed picked for it. The
        rest run their ordinary form alone, which charges the same time; the timed forms
        are most of a unit's compile time."""
        t, f = self.t, self.f
        if f.timed_all or t.entry in f.hot:
            return set(blocks)
        return f.timed.get(t.entry, set())

    def find_regions(self):
        """Loops run as regions: the blocks from a back edge's target (the header) to the
        back edge, all with timed forms that call nothing, wait for no HI/LO and write no
        coprocessor 0 register, at most REGION_LIMIT instructions, in a function of at
        most REGION_FUNCTION_LIMIT; the innermost where loops nest. Its blocks get a
        second timed form, their region copy (region_states), that checks nothing at
        entry: the header's entry from the loop going round checks once that the room and
        the quiet checks left cover the longest way through the region to its back edge
        or an exit (worked out here, region_need), and that every gate and fetch of the
        region is open, neither of which a chain changes."""
        t = self.t
        if len(t.insns) > REGION_FUNCTION_LIMIT:
            return
        ends = {}
        for ins in t.insns.values():
            if (ins.cls == mips.BRANCH or ins.op == "j") and not ins.links and ins.target in self.fast_blocks \
                    and ins.target <= ins.addr:
                ends[ins.target] = max(ends.get(ins.target, 0), ins.addr)
        found = []
        for head, last in ends.items():
            members = sorted(b for b in self.blocks if head <= b <= last)
            insns = [i for b in members if b in self.fast_blocks for i in self.span_insns(b)]
            if len(insns) > REGION_LIMIT or self.spins(head) or not all(self.region_ok(b) for b in members):
                continue
            found.append((len(members), head, members))
        taken = set()
        for _, head, members in sorted(found):
            if taken.intersection(members):
                continue
            taken.update(members)
            self.regions[head] = members
            for b in members:
                self.region_of[b] = head
            self.region_plan(head, members)
            self.region_states(head, members)
            if head in self.region_regs:
                self.region_spans(head)
                self.region_windows(head)
                self.region_pass_cycles(head)

    def region_spans(self, head):
        """The spans the region's bounded accesses lie in, one per base register (or zero):
        the loads and stores of its copies whose address is a register none of them
        writes plus an offset known at translation time to lie in a range (bounded_accesses).
        The region's entry checks once that each span is plain RAM, aligned for its
        accesses, within one window and below the mirror boundary, and where it holds
        stores in pages no hook watches (psx_tf_ram_span); its copies then reach them at
        host addresses with no check of their own. Nothing a chain does changes any of
        that, nor the base registers."""
        fixed = set(range(32)) - set(self.region_regs[head][1])
        by_base = {}
        for b in self.regions[head]:
            if b not in self.region_entry:
                continue
            for addr, (base, lo, hi, _, width, store) in bounded_accesses(self.span_insns(b), fixed).items():
                if hi + width - lo <= SPAN_LIMIT:
                    by_base.setdefault(base, []).append((addr, lo, hi + width, width, store))
        for base, accesses in sorted(by_base.items()):
            lo, end = min(a[1] for a in accesses), max(a[2] for a in accesses)
            if end - lo > SPAN_LIMIT:
                continue
            for a in accesses:
                self.span_of[a[0]] = len(self.spans)
            self.spans.append((head, base, lo, end - lo, max(a[3] for a in accesses) - 1, any(a[4] for a in accesses)))

    def region_windows(self, head):
        """The windows of the region's loads and stores that no span holds, one per base
        register: found where the region is entered, around where the register points
        then (psx_tf_window), so that an access in it makes one test. Where the copies
        change the register only by steps of the accesses' widest width and their offsets
        keep to it, the entry checks the register's alignment once for them too."""
        found, insns = {}, []
        for b in self.regions[head]:
            if b in self.region_entry:
                insns += self.span_insns(b)
        for ins in insns:
            if ins.op in SPAN_WIDTHS and ins.rs and ins.addr not in self.span_of:
                found.setdefault(ins.rs, []).append(ins)
        for reg, accesses in sorted(found.items()):
            for ins in accesses:
                self.window_of[ins.addr] = len(self.windows)
            width = max(SPAN_WIDTHS[i.op] for i in accesses)
            steps = all(i.op == "addiu" and i.rs == reg and i.imm % width == 0 for i in insns if reg in i.writes)
            aligned = width > 1 and steps and all(i.imm % width == 0 for i in accesses)
            self.windows.append((head, reg, any(i.cls == mips.STORE for i in accesses), width - 1 if aligned else 0))

    def region_pass_cycles(self, head):
        """The fewest cycles a pass through the region's copies charges, on any way from
        its header's copy to a back edge: with at most one quiet check more than its
        header needs in a pass, the room at entry then tells how many passes the polls
        allow, and the back edge tests the room alone (psx_tf_region_floor)."""
        members = self.regions[head]
        least = {}
        for b in reversed(members):
            if b not in self.region_entry:
                continue
            ways = [least[s] for s, _ in self.region_succs(b) if s > b and s in least]
            if any(s == head for s, _ in self.region_succs(b)):
                ways.append(0)
            if ways:
                least[b] = self.copy_run(b, self.region_entry[b]).point().cycles + min(ways)
        if least.get(head, 0) > 0:
            self.region_pass[head] = least[head]
            self.region_depths(head)

    def region_depths(self, head):
        """Where every way from the header's copy to a block of the region counts the same
        quiet checks, its copies count them off ch.polls only where they leave or go
        round (reg_flush, transfer): the floor the header set covers the back edge."""
        depth = {head: 0}
        for b in self.regions[head]:
            if b not in depth:
                continue
            for s, checked in self.region_succs(b):
                if s > b and s in self.region_entry and self.region_of.get(s) == head:
                    if depth.setdefault(s, depth[b] + int(checked)) != depth[b] + int(checked):
                        return
        self.region_depth.update(depth)

    def window_setup(self, head, depth):
        """Where the region is entered: its windows found."""
        for k, (h, reg, stores, align) in enumerate(self.windows):
            if h == head:
                self.line(f"rw_{k} = psx_tf_window(cpu->gpr[{reg}], {int(stores)}, {align}u, &rl_{k}, &rn_{k});", depth)

    def span_tests(self, head):
        """The region's entry tests of its spans, each setting its host address."""
        return [f"(rh_{k} = psx_tf_ram_span({'0u' if base == 0 else f'cpu->gpr[{base}]'}, {hx(lo)}, {length}u, "
                f"{mask}u, {int(stores)})) != 0"
                for k, (h, base, lo, length, mask, stores) in enumerate(self.spans) if h == head]

    def region_ok(self, start):
        if start not in self.fast_blocks:
            return False
        return not any(i.links or i.op in ("mtc0", "syscall") or i.cls in (mips.MULDIV, mips.HILO_READ)
                       for i in self.span_insns(start))

    def region_succs(self, start):
        """Where the timed form of `start` goes on: (address, whether a transfer's
        interrupt check comes first)."""
        _, (kind, end) = self.fast_span(start)
        if kind == "target":
            return [(end, False)]
        if kind != "control":
            return []
        ins = self.t.insns[end]
        if ins.links:
            return []
        if ins.cls == mips.BRANCH:
            return [(ins.target, True), (end + 8, True)]
        if ins.op == "j" and ins.target in self.blocks:
            return [(ins.target, True)]
        return []

    def region_plan(self, head, members):
        """Per block of the region, what its region copy needs at entry: more room than
        the cycles (every step charged, none absorbed) to its last load's wait and, on
        every way forward through the region, to each next block's need; and the quiet
        checks its transfers forward through the region count. Back edges and exits make
        their own checks."""
        for b in reversed(members):
            tm = self.timing[b]
            room = tm.deadline if any(i.cls == mips.LOAD for i in self.span_insns(b)) else 0
            polls = 0
            for s, checked in self.region_succs(b):
                if s > b and s in self.region_need and self.region_of.get(s) == head:
                    need, n = self.region_need[s]
                    room = max(room, tm.upto + tm.after + need)
                    polls = max(polls, n + int(checked))
            self.region_need[b] = room, polls

    def edge_state(self, bt):
        """The entry state a block's end leaves to the next when the model tells it all:
        None when a load is pending or the credit is not known."""
        ex = bt.exit_entry()
        if ex is None:
            return None
        return EntryState(ex[0], bt.exit_known(), bt.lr, bt.pl)

    def region_states(self, head, members):
        """The entry state each region copy is made for, where every way into it within the
        region leaves one: the merge of what those ways know. The header's ways are the
        back edges, whose state follows from the header's own: found by running the
        region from what the back edges leave until that repeats, all they know, or the
        credit alone (and entry 0) where a way in from outside the region knows less
        (minimal_heads). A copy made for a state runs without the entry values, and
        writes only the scoreboard entries it changes."""
        def run(head_state):
            states, ends = {head: head_state}, {}
            for b in members:
                if b != head:
                    ins = [ends.get(p) for p in members if p < b and any(
                        s == b for s, _ in self.region_succs(p))]
                    states[b] = EntryState.merge(ins) if ins else None
                if states[b] is not None and not self.copy_made(b, states[b]):
                    states[b] = None
                # Only a copy goes on to copies (the header's timed form from an unknown
                # entry gives the first guess).
                ends[b] = None if states[b] is None and b != head else self.copy_end(b, states[b])
            backs = [ends[p] for p in members if any(s == head for s, _ in self.region_succs(p))]
            return states, EntryState.merge(backs)
        states, back = run(None)
        for _ in range(3):
            want = back
            if back is not None and head in self.minimal_heads:
                # Entry 0 too where the header reads it.
                want = back.minimal(not self.copy_made(head, back.minimal()))
            if want is None or want == states[head]:
                break
            states, back = run(want)
        if states[head] is None or back is None or not back.covers(states[head]):
            return  # no state the region keeps: no copies
        held, written = set(), set()
        for b in members:
            if states[b] is not None:
                self.region_entry[b] = states[b]
                for ins in self.span_insns(b):
                    held |= ins.reads | ins.writes
                    written |= ins.writes
        self.region_regs[head] = sorted(held - {0}), sorted(written - {0})

    def copy_run(self, start, state):
        """The model run over the region copy of `start` made for `state` (None: an
        unknown entry); None where the copy would read an entry `state` does not know."""
        if state is None:
            return self.simulate(start)
        bt = timing.BlockTiming.known_entry(state.sr, state.known, state.lr, state.pl)
        try:
            self.simulate(start, bt)
        except KeyError:
            return None
        return None if bt.needs_s0 else bt

    def copy_made(self, start, state):
        """A copy of `start` can be made for `state`: it reads no entry it does not know."""
        return self.copy_run(start, state) is not None

    def copy_end(self, start, state):
        """The state the region copy of `start` made for `state` leaves (None: not all
        known)."""
        bt = self.copy_run(start, state)
        return None if bt is None else self.edge_state(bt)

    def region_gates(self, head):
        """The gates and fetches the region's copies take for granted."""
        members = self.regions[head]
        fetches = [a for b in members for a in self.fast_span(b)[0]]
        return self.gate_checks([i for b in members for i in self.span_insns(b)], fetches)

    def block_length(self, start):
        n, a = 0, start
        while True:
            ins = self.t.insns.get(a)
            if ins is None or a in self.t.bad:
                return max(n, 1)
            n += 1
            if ins.is_control:
                return n + 1
            a += 4
            if a in self.t.starts or a not in self.t.flow:
                return n

    def block(self, start, next_block):
        f = self.f
        self.consts = {}
        self.run = None
        self.out.append(f"b_{start:08X}:")
        self.bail_labels = set()
        self.timed_block(start)
        if f.slices:
            # The routine running the ordinary form from the block's start makes the check:
            # no timed form starts while precise slicing is on (its gate shuts them).
            self.slice_at = (start, self.block_length(start), 1 if start in self.forced else 0)
        self.ordinary(start, next_block)
        assert self.slice_at is None

    def ordinary(self, start, next_block):
        """The block's ordinary form: its instructions as data in the function's table, run
        by the runtime's one routine (psx_ordinary_run) from the block's start and from
        each of the timed form's bail labels; only the control transfers stay C++."""
        t = self.t
        insns, a = [], start
        while True:
            if (a != start and a in t.starts) or a not in t.flow or a in t.bad:
                end = None
                break
            ins = t.insns[a]
            insns.append(ins)
            if ins.is_control:
                insns.append(t.insns[a + 4])
                end = ins
                break
            a += 4
        kind, tail = self.ordinary_end(end, a)
        self.run = None
        for ins in insns:
            self.out.append(f"  // {ins.addr:08X}: {ins.text()}")
        if a in t.bad:
            self.out.append(f"  // {a:08X}: {t.insns[a].text()} (not translated)")
        off = self.ordinary_record(start, insns, kind)
        if off is None:
            # A block whose first instruction cannot be translated, with no slicing check.
            tail(next_block)
            return
        # The entries: the block's start, then each instruction its timed form leaves at.
        entries = [start] + sorted(b for b in self.bail_labels if b != start)
        index = {ins.addr: k for k, ins in enumerate(insns)}
        for k, e in enumerate(entries):
            if k or start in self.bail_labels:
                self.out.append(f"i_{e:08X}:")
            self.out.append(f"  ord_r = psx_ordinary_run(cpu, ord_tab + {off}, {index.get(e, len(insns))}u);")
            if k + 1 < len(entries):
                self.out.append(f"  goto e_{start:08X};")
        if len(entries) > 1:
            self.out.append(f"e_{start:08X}:")
        self.out.append("  if (ord_r < 0) return;")
        tail(next_block)

    def ordinary_end(self, end, a):
        """How a block's ordinary form ends after the routine: its end kind (the routine
        does what it can of the transfer itself) and the C++ that follows it."""
        if end is None:
            if a in self.t.bad:
                # Nothing here can run translated: the dispatcher takes it from here.
                return "PSX_ORD_FALL", lambda nb: (self.line(f"psx_fn_exit_cold(cpu, {hx(a)});"),
                                                  self.line("return;"))
            return "PSX_ORD_FALL", lambda nb: self.to_target(a, 1, False, nb)
        if end.cls == mips.BRANCH:
            def tail(nb):
                self.line("if (ord_r) {")
                if end.links:
                    self.line(f"cpu->pc = {hx(end.target)};", 2)
                    self.leave(2)
                else:
                    self.to_target(end.target, 2, True, None)
                self.line("}")
                self.to_target(end.addr + 8, 1, True, nb)
            return "PSX_ORD_BRANCH", tail
        if end.op == "j" and end.target in self.blocks:
            return "PSX_ORD_GOTO", lambda nb: self.line(f"goto b_{end.target:08X};")
        restore = end.op == "jr" and end.addr in self.f.restore_points
        return ("PSX_ORD_RESTORE" if restore else "PSX_ORD_EXIT"), lambda nb: self.line("return;")

    def ordinary_record(self, start, insns, kind):
        """Appends the block's ordinary form to the table: its header (the block's start,
        its count and end kind with the slicing check's flags, its length for the check),
        then per instruction its row (ordinary_row: the kind with its register fields, the
        mask with the fetch flag in bit 0, the operand, the word). Its offset, or None when
        there is nothing to run."""
        flags = [str(len(insns)), kind]
        length = 0
        if self.slice_at is not None:
            _, length, force = self.slice_at
            self.slice_at = None
            flags.append("PSX_ORD_SLICE")
            if force:
                flags.append("PSX_ORD_SLICE_FORCED")
        if not insns and length == 0:
            return None
        off = len(self.ord_table)
        self.ord_table += [start, " | ".join(flags), length]
        for ins in insns:
            # The fetches the ordinary form makes: at the block's start, at each cache line,
            # and at every instruction of uncached code (an entry at a bail label makes the
            # block start's fetch no more: the timed form made it).
            fetch = ins.addr == start or self.uncached(ins.addr) or (ins.addr & 0xF) == 0
            kind, a, b, d, extra = ordinary_row(ins)
            self.ord_table += [f"PSX_ORD_{kind.upper()} | {hx(a << 8 | b << 16 | d << 24)}", ins.mask | int(fetch),
                               extra, ins.word]
        return off

    def function(self, name):
        t, f = self.t, self.f
        space = f.space
        entry = t.entry
        blocks = sorted(self.blocks)
        timed = self.timed_candidates(blocks)
        self.fast_blocks = {b for b in blocks if b in timed and self.has_fast_form(b)}
        self.timing = {b: self.simulate(b) for b in self.fast_blocks}
        self.find_regions()
        self.out.append(f"void {name}(CPUState *cpu) {{")
        self.line("g_psx_cyc_bb_defer++;")
        if f.kind == "bios":
            self.line(f"psx_note_fn_entry({hx(space.entry_mark(entry))});")
        locals_at = len(self.out)
        self.line("if (cpu->pc) {")
        self.line("const uint32_t resume = cpu->pc;", 2)
        self.line("cpu->pc = 0;", 2)
        self.line("switch (resume) {", 2)
        # A BIOS function resumes at any block (its interrupt checks name the blocks they
        # go on at); game and overlay code only where the dispatcher's records and the
        # continuation functions enter it. Every case is an entry the compiler must
        # assume into its block, so the fewer the cheaper.
        for b in blocks if f.kind == "bios" else [b for b in blocks if b in t.resume]:
            self.line(f"case {hx(space.selector(b))}: goto b_{b:08X};", 3)
        if f.kind == "overlay":
            self.line("default:", 3)
            self.line("cpu->pc = resume;", 4)
            self.line(f"psx_native_bad_entry(cpu, {hx(entry)}, resume);", 4)
            self.leave(4)
        else:
            self.line("default: break;", 3)
        self.line("}", 2)
        self.line("}")
        if f.kind != "bios":
            self.line(f"psx_note_fn_entry({hx(space.entry_mark(entry))});")
        if entry in f.hooked:
            # A hook that skips the function leaves its return address in pc.
            self.line(f"if (g_psx_mod_function_entry_hooks && psx_mod_function_entry_hook(cpu, {hx(entry)})) {{")
            self.leave(2)
            self.line("}")
        # The fresh entry runs the entry block first; the rest follow in address order.
        order = [entry] + [b for b in blocks if b != entry]
        for i, b in enumerate(order):
            self.block(b, order[i + 1] if i + 1 < len(order) else None)
        self.out.append("}")
        if self.uncovered - self.covered - self.minimal_heads:
            # Region headers no way in enters that one could if they were made for the
            # credit alone: once more so.
            again = FunctionEmitter(self.f, self.t, self.entries, self.translatable, self.forced)
            again.minimal_heads = self.minimal_heads | (self.uncovered - self.covered)
            return again.function(name)
        # Timed forms: the entry values (the credit register, its credit, the step that first
        # uses it, the steps it absorbs) and each block's first-use table.
        head = []
        held = sorted({r for regs, _ in self.region_regs.values() for r in regs})
        if held:
            head.append(f"  uint32_t {', '.join(f'rg_{r} = 0' for r in held)};  // registers the region copies hold")
        if self.spans:
            head.append(f"  uint8_t {', '.join(f'*rh_{k} = 0' for k in range(len(self.spans)))};  "
                        "// host addresses of the region copies' spans")
        if self.region_pass:
            head.append(f"  int32_t {', '.join(f'rp_{h:08X} = 0' for h in sorted(self.region_pass))};  "
                        "// the room above which a region goes round")
        for k in range(len(self.windows)):
            head.append(f"  uint8_t *rw_{k} = 0;  // a window of the region copies: its host address, first address and length")
            head.append(f"  uint32_t rl_{k} = 0, rn_{k} = 0;")
        if self.fast_blocks:
            head.append("  PsxTfChain ch = {0, 0, 0};  // the timed forms run without a call since its start")
            head.append("  uint32_t tf_r = 0, tf_c = 0, tf_first = 0, tf_free = 0;  // the timed form's entry")
        if self.ord_table:
            cells = ", ".join(v if isinstance(v, str) else hx(v) for v in self.ord_table)
            head.append(f"  static const uint32_t ord_tab[{len(self.ord_table)}] = {{{cells}}};")
            head.append("  int ord_r;  // what the ordinary form's routine answers (psx_ordinary_run)")
        for init, name in self.exits.items():
            head.append(f"  static const PsxTfExit {name} = {init};")
        for uses, table in self.first_tables.items():
            cells = ", ".join(str(u) for u in uses)
            head.append(f"  static const {cell_type(max(uses))} {table}[32] = {{{cells}}};")
        self.out[locals_at:locals_at] = head
        # Blocks and timed-form entries no transfer uses get no label.
        used = {text.split("goto ")[1][:10] for text in self.out if "goto " in text}
        return [text for text in self.out
                if not (text[:2] in ("b_", "t_", "w_", "v_", "n_", "K_") and text[:10] not in used)]
