"""The native module form of a generated function: C (gcc and tcc compile it) that
reaches the runtime only through the service table a module is handed at load time
(runtime/include/psx_module.h), never through a symbol of the program.

Each instruction is written out in the order the interpreter performs it: its fetch
through the cache model, its step into the module's own cycle batch, its effect and its
report to precise geometry. Traps the table has no service for (an address error, an
overflow, BREAK, a GTE instruction while SR forbids the GTE) stop the function at the
instruction, which the runtime then interprets (pm_trap); in a delay slot they are tested
before the branch.

Every block is written twice. Its known form (b_) runs where the load scoreboard is
known at translation time: entered with no load pending and no load credit, its steps
charge a cycle each until a load; after a RAM load the runtime's load service leaves the
scoreboard in one state (checked after the call), so the steps after it are known too.
Guest time and the scoreboard are then constants the form writes into the context and
the batch only before something reads them (a runtime service, a store, a transfer).
Where that knowledge ends (an entry with credit or a load pending, a load that was not
the plain RAM load, a cache miss that stalled the pipeline) it goes on in the block's
stepped form (d_) at the same instruction, which keeps the scoreboard in locals between
calls: the credit register (sb_r), its credit (sb_c), the latency a retire writes (sb_l)
and the cycles run (sb_b). Its first step, and the one after a load, is made on the
context itself: it retires what may be pending.
"""
import re

from . import emit, mips
from .emit import hx, g

SIZES = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "lw": 4, "lwc2": 4, "sb": 1, "sh": 2, "sw": 4, "swc2": 4}
RAM_LOAD_LATENCY = 5  # what the runtime's timed RAM load leaves as the pending latency
GTE_OPS = {"mfc2", "cfc2", "mtc2", "ctc2", "cop2", "lwc2", "swc2"}
GTE_DENIED = "!(cpu->cop0[12] & 0x40000000u)"  # SR forbids the GTE: Coprocessor Unusable


class Known:
    """The scoreboard at a point of a known form, against the context as last written:
    the credit register (None: not known, which matters only while there is no credit),
    its credit, the pending load (32: none), the latency a retire writes ("sb_l": the
    context's at the form's entry), the steps' cycles not yet in the batch, and the
    context's fields whose values the context does not hold yet (index 0-32, "reg",
    "last", "pend"). Those are written only where something reads them: the fields a
    runtime service reads before the call, everything before a transfer or where the
    stepped form goes on."""

    def __init__(self, r=None, c=0, pend=32, lat="sb_l"):
        self.r, self.c, self.pend, self.lat = r, c, pend, lat
        self.cycles = 0
        self.writes = {}
        self.checked = False  # a load's result was checked: the runtime times loads (the model is on)
        self.zero0 = False    # register 0's credit is known to be 0

    def step(self, mask):
        if self.c:
            self.c -= 1
            self.writes[self.r] = self.c
            if self.r == 0:
                self.zero0 = not self.c
        else:
            self.cycles += 1
        for reg in range(1, 32):
            if mask >> reg & 1:
                self.writes[reg] = 0
                if reg == self.r:
                    self.c = 0
        if self.pend != 32:
            p = self.pend
            self.writes[p] = self.lat
            if p == 0:
                self.zero0 = False
            self.writes["last"] = p
            self.r = self.r | (p & 31)
            self.writes["reg"] = self.r
            self.c = self.lat
            self.pend = 32
            self.writes["pend"] = 32
        else:
            self.writes[32] = self.lat
            self.writes["last"] = 32

    @staticmethod
    def field_line(k, v):
        if isinstance(k, int):
            return f"cpu->load_slack[{k}] = {v if isinstance(v, str) else f'{v}u'};"
        name = {"reg": "load_slack_reg", "last": "load_last_reg", "pend": "load_pending_reg"}[k]
        return f"cpu->{name} = {v}u;"

    def lines(self, cycles=True, scoreboard=True, only=None, exclude=()):
        """The writes the context lacks (of the fields in `only`, when given, less those in
        `exclude`) and the cycles."""
        out = []
        if scoreboard:
            ints = sorted((k for k in self.writes if isinstance(k, int)), reverse=True)
            for k in ints + [f for f in ("reg", "last", "pend") if f in self.writes]:
                if (only is None or k in only) and k not in exclude:
                    out.append(self.field_line(k, self.writes[k]))
        if cycles and self.cycles:
            out.append(f"pm_batch += {self.cycles}u;")
        return out

    def written(self, cycles=True, scoreboard=True, only=None):
        if scoreboard:
            if only is None:
                self.writes = {}
            else:
                for k in only:
                    self.writes.pop(k, None)
        if cycles:
            self.cycles = 0

    def credit_fields(self):
        """What a service that takes or eats the credit reads: the credit register and its
        credit."""
        return {"reg", self.r}

    def load_fields(self):
        """What the timed load reads before it writes: the credit register, its credit and
        the pending load."""
        return {"reg", self.r, "pend"}

    def loaded(self, rt, mask):
        """The state the plain RAM load into `rt` leaves (checked after the call): its step,
        the retire of what was pending, the credit register reset, `rt` pending. The
        fields it writes hold their values in the context now; the others keep what they
        lacked. The form hands the service no registers to drain (`mask`, those the load
        uses): their credits (0 after the drain) join the fields the context lacks.
        Returns whether the call's result needs the check: the first load of a form (which
        shows that the runtime times loads at all) and one after which register 0's
        credit could be other than 0."""
        assert self.r is not None or (self.pend == 32 and not self.c)
        q = 0 if self.pend == rt else self.pend
        z = None if self.r is None else self.r | (q & 31)
        check = not (self.checked and (z == 0 or (q != 0 and self.zero0)))
        self.checked = self.zero0 = True
        clean = {"reg", "last", "pend"}
        if self.c:
            clean.add(self.r)
        clean.add(q)
        if z is not None:
            clean.add(z)
        for k in clean:
            self.writes.pop(k, None)
        for reg in range(1, 32):
            if mask >> reg & 1 and reg not in (q, z):
                self.writes[reg] = 0
        self.r, self.c, self.pend, self.lat = 0, 0, rt, RAM_LOAD_LATENCY
        return check


class ModuleEmitter(emit.FunctionEmitter):
    """A function of a native module (overlay flavor)."""

    def __init__(self, flavor, trace, entries, translatable, forced_precise):
        super().__init__(flavor, trace, entries, translatable, forced_precise)
        self.in_slot = False  # emitting a delay slot whose traps the branch tested
        self.trap_gte = False  # the trap being written is Coprocessor Unusable
        self.kform = None     # emitting a known form: its scoreboard (Known)
        self.bail = None      # the test after which the known form goes on in the stepped one
        self.targets = set()  # the stepped form's labels a known form goes on at
        self.next_label = None  # where the stepped form goes on after the instruction being emitted
        self.reset_scoreboard()
        self.pgxp_used = set()  # report kinds the block being emitted calls
        self.gdirty = set()     # guest registers a known form wrote into its locals since the last write-back

    # -- the stepped form's scoreboard in locals ---------------------------------------------
    def reset_scoreboard(self):
        """Nothing known: the context holds the scoreboard (a block's start, after a call)."""
        self.synced = False        # sb_r, sb_c and sb_l hold the context's values
        self.pending_none = False  # no load is pending (a step has retired it)
        self.drained = set()       # registers whose credit steps cleared, not yet written out
        self.stepped = False       # a step ran since the last write-out (its retire to write)
        self.cycles = False        # sb_b may hold cycles

    def gpr_lines(self):
        """A known form's guest registers into the context (what it wrote since the last
        write-back)."""
        return [f"cpu->gpr[{r}] = rg_{r};" for r in sorted(self.gdirty)]

    def writeout_lines(self, cycles=True, scoreboard=True, exclude=()):
        """The scoreboard and the cycles into the context and the batch, as the steps left
        them; in a known form with the scoreboard also the guest registers (`exclude`: the
        fields the context holds already)."""
        if self.kform:
            return self.kform.lines(cycles, scoreboard, exclude=exclude) + (self.gpr_lines() if scoreboard else [])
        out = []
        if scoreboard and self.synced and self.stepped:
            out.append("cpu->load_slack[sb_r] = (uint8_t)sb_c;")
            out += [f"cpu->load_slack[{r}] = 0;" for r in sorted(self.drained)]
            out.append("cpu->load_slack[32] = (uint8_t)sb_l;")
            out.append("cpu->load_last_reg = 32;")
        if cycles and self.cycles:
            out.append("pm_batch += sb_b;")
            out.append("sb_b = 0;")
        return out

    def writeout(self, depth, keep=False, scoreboard=True):
        """Writes out before a call; `keep`: on a path that leaves (the state the main
        path goes on with is unchanged); `scoreboard` False: the cycles alone."""
        for text in self.writeout_lines(True, scoreboard):
            self.out.append("  " * depth + text)
        if keep:
            return
        if self.kform:
            self.kform.written(True, scoreboard)
            if scoreboard:
                self.gdirty = set()
            return
        if scoreboard:
            self.drained = set()
            self.stepped = False
        self.cycles = False

    def call(self, text, depth, scoreboard=True, then="keep"):
        """A line that calls the runtime: the scoreboard written out first (only the
        cycles when the call leaves the scoreboard alone), read again after. In a known
        form `then` says what the call leaves: "keep" (a transfer: everything written
        out), "load" (a timed load: it reads only the credit and the pending load, and
        its result is checked, else the stepped form goes on), "credit" (the credit may
        have shrunk: known only while there was none), "unknown" (everything written out;
        the stepped form goes on after it)."""
        k = self.kform
        if k and then in ("load", "credit"):
            # A RAM load does not look at the clock: the steps' cycles stay unwritten.
            only = k.load_fields() if then == "load" else k.credit_fields()
            cycles = then == "credit"
            for text_ in k.lines(cycles, True, only):
                self.out.append("  " * depth + text_)
            k.written(cycles, True, only)
        else:
            self.writeout(depth, scoreboard=scoreboard)
        self.out.append("  " * depth + text)
        if not k:
            if scoreboard:
                self.synced = False
            return
        if then == "load":
            # Checked once the instruction is done (insn): the plain RAM load's state.
            rt = self.load_rt
            if k.loaded(rt, self.load_mask):
                self.bail = (f"cpu->load_pending_reg != {rt}u || cpu->load_pending_latency != {RAM_LOAD_LATENCY}u || "
                             "cpu->load_slack_reg || cpu->load_slack[0]")
        elif then == "unknown" or (then == "credit" and k.c):
            self.bail = "1"
            if then == "credit":
                k.written(True, True, k.credit_fields())

    # -- helpers -------------------------------------------------------------------------
    def flush_fetch(self, depth):
        """The fetch waiting for the next instruction, made now. The cache model leaves the
        scoreboard and the clock's batch alone unless it misses and stalls the pipeline,
        which it says: the shadow register's credit is gone and the shadow register is 0."""
        if self.fetch_at is None:
            return
        addr, self.fetch_at = self.fetch_at, None
        ind = "  " * depth
        k = self.kform
        if k and not k.c and "reg" not in k.writes and k.r in (None, 0):
            # No credit and the shadow register 0 (or not yet read): a stall changes nothing.
            self.out.append(ind + f"pm_fetch(cpu, {hx(addr)});")
        elif k:
            # A stall clears the credit register's credit and the register: those reach
            # the context first; on a stall the rest follows and the stepped form goes on
            # after its own fetch of the instruction (fetched again, an uncached line
            # would cost its time twice).
            only = k.credit_fields()
            self.out += [ind + t for t in k.lines(False, True, only)]
            k.written(False, True, only)
            self.targets |= {f"d_{addr:08X}", f"f_{addr:08X}"}
            self.out.append(ind + f"if (pm_fetch(cpu, {hx(addr)})) {{")
            self.out += [ind + "  " + t for t in self.writeout_lines()]
            self.out.append(ind + f"  goto f_{addr:08X};")
            self.out.append(ind + "}")
        elif self.synced:
            self.out.append(ind + f"if (pm_fetch(cpu, {hx(addr)})) {{")
            self.out.append(ind + "  sb_r = 0;")
            self.out.append(ind + "  sb_c = cpu->load_slack[0];")
            self.out.append(ind + "}")
        else:
            self.out.append(ind + f"pm_fetch(cpu, {hx(addr)});")
            if f"f_{addr:08X}" in self.targets:
                # Where a known form's stalled fetch goes on (mark wrote the locals out).
                self.out.append(f"f_{addr:08X}:;")

    def line(self, text, depth=1):
        self.flush_fetch(depth)
        self.out.append("  " * depth + text)

    def leave(self, depth):
        # Whatever could have left time in the batch charged it already (a SYSCALL, a
        # slicing check, a trap); the loader commits the rest after every call.
        self.line("return;", depth)

    def fn_exit(self, target, depth):
        self.call(f"pm_exit(cpu, {target});", depth)
        self.line("return;", depth)

    def step(self, ins, depth, report=False):
        self.flush_fetch(depth)
        if self.kform:
            self.kform.step(ins.mask)
            return
        if not self.pending_none:
            # A load may be pending: the whole step on the context retires it.
            self.call(f"pm_step(cpu, {hx(ins.mask)});", depth)
            self.pending_none = True
            return
        if not self.synced:
            self.out.append("  " * depth + "sb_r = cpu->load_slack_reg;")
            self.out.append("  " * depth + "sb_c = cpu->load_slack[sb_r];")
            self.out.append("  " * depth + "sb_l = psx_cyc_retire_credit(cpu);")
            self.synced = True
        self.out.append("  " * depth + "if (sb_c) sb_c--; else sb_b++;")
        used = ins.mask & ~1
        if used:
            self.out.append("  " * depth + f"if ((({hx(used)} >> sb_r) & 1u)) sb_c = 0;")
            self.drained |= {r for r in range(1, 32) if used >> r & 1}
        self.stepped = True
        self.cycles = True

    def trap(self, ins, depth):
        """The trap `ins` raises: left to the interpreter; in a BIOS module the runtime's own
        trap (which stops the run, as for the linked translation)."""
        self.writeout(depth, keep=True)
        ind = "  " * depth
        if self.f.kind != "bios":
            self.out.append(ind + f"pm_trap(cpu, {hx(ins.addr)});")
        elif ins.op == "break":
            self.out.append(ind + f"pm_bios_break(cpu, {hx(ins.code)}, {hx(ins.addr)});")
        elif ins.op in ("add", "addi", "sub"):
            self.out.append(ind + f"pm_bios_overflow(cpu, {hx(ins.addr)});")
        elif ins.op in GTE_OPS and self.trap_gte:
            self.out.append(ind + f"pm_bios_gte_unusable(cpu, {hx(ins.addr)});")
        else:
            self.out.append(ind + f"pm_bios_unaligned(cpu, address, {hx(ins.addr)});")
        self.out.append(ind + "return;")

    def pgxp(self, kind, args, depth):
        """A report to precise geometry through the block's copy of its function (only the
        stepped form reports: the known form runs while precise geometry is off)."""
        self.pgxp_used.add(kind)
        if self.kform:
            return
        self.line(f"if (pg_{kind}) PM_PGXP_CALL_{kind.upper()}(pg_{kind}, {args});", depth)

    @staticmethod
    def gte_read_expr(data, reg):
        if data:
            return f"cpu->gte_data[{reg}]" if reg in emit.GTE_DATA_DIRECT_READ else f"pm_gte_read_data(cpu, {reg})"
        return f"pm_gte_read_ctrl(cpu, {reg})" if reg in emit.GTE_CTRL_INDIRECT else f"cpu->gte_ctrl[{reg}]"

    def gte_write(self, data, reg, value, depth):
        if data:
            direct = reg in emit.GTE_DATA_DIRECT_WRITE
            text = f"cpu->gte_data[{reg}] = {value};" if direct else f"pm_gte_write_data(cpu, {reg}, {value});"
        else:
            direct = reg not in emit.GTE_CTRL_INDIRECT
            text = f"cpu->gte_ctrl[{reg}] = {value};" if direct else f"pm_gte_write_ctrl(cpu, {reg}, {value});"
        self.line(text, depth)

    @staticmethod
    def alu_operands(ins, result):
        """What precise geometry hears of an ALU result: (result, a, b) as the interpreter
        reports them."""
        op = ins.op
        if op == "lui":
            return result, "0u", "0u"
        if op in emit.IMM_OPS or op == "addi":
            return result, g(ins.rs), "0u"
        if op in ("sll", "srl", "sra"):
            return result, g(ins.rt), f"{ins.sa}u"
        if op in ("sllv", "srlv", "srav"):
            return result, g(ins.rt), g(ins.rs)
        return result, g(ins.rs), g(ins.rt)

    def result(self, dest, expr, ins, depth):
        """An ALU result: reported, then written (nothing for register 0)."""
        if not dest:
            return
        r, a, b = self.alu_operands(ins, "r")
        self.line("{", depth)
        self.line(f"const uint32_t r = {expr};", depth + 1)
        self.pgxp("alu", f"{hx(ins.word)}, {r}, {a}, {b}", depth + 1)
        self.line(f"{g(dest)} = r;", depth + 1)
        self.line("}", depth)

    # -- instructions --------------------------------------------------------------------
    def insn(self, ins, depth):
        op, cls = ins.op, ins.cls
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
        if op in GTE_OPS and not self.in_slot:
            # Tested before the step, which the interpreter makes again when it raises it.
            self.line(f"if ({GTE_DENIED}) {{", depth)
            self.trap_gte = True
            self.trap(ins, depth + 1)
            self.trap_gte = False
            self.line("}", depth)
        if cls == mips.LOAD:
            self.load(ins, depth)
        elif cls == mips.STORE:
            self.store(ins, depth)
        elif op in ("add", "addi", "sub"):
            self.overflow_checked(ins, depth)
        elif op == "break":
            self.trap(ins, depth)
        else:
            self.step(ins, depth)
            self.plain(ins, depth)
        self.track(ins)
        if self.kform:
            self.gdirty |= set(ins.writes) - {0}
        if self.bail:
            # The known form's state ends here: the stepped form goes on after the
            # instruction, with what the context lacks written first.
            test = self.bail
            self.bail = None
            ind = "  " * depth
            lines = self.writeout_lines()
            if test == "1":
                self.out += [ind + t for t in lines]
                self.out.append(ind + f"goto {self.next_label};")
                self.kform = Known()  # what follows is the stepped form's, never reached here
                self.gdirty = set()
            else:
                self.out.append(ind + f"if ({test}) {{")
                self.out += [ind + "  " + t for t in lines]
                self.out.append(ind + f"  goto {self.next_label};")
                self.out.append(ind + "}")

    def plain(self, ins, depth):
        op, cls, rt, rd = ins.op, ins.cls, ins.rt, ins.rd
        a, b = g(ins.rs), g(rt)
        w = hx(ins.word)
        if op in emit.ALU_OPS:
            self.result(rd, self.alu_expr(ins), ins, depth)
        elif op in emit.IMM_OPS:
            self.result(rt, self.alu_expr(ins), ins, depth)
        elif cls == mips.MULDIV:
            self.call(f"pm_muldiv(cpu, psx_{op}_value(cpu, {a}, {b}));", depth, scoreboard=False)
            self.pgxp("muldiv", f"{w}, cpu->hi, cpu->lo, {a}, {b}", depth)
        elif cls == mips.HILO_READ:
            # The wait eats the credit it overlaps.
            self.call("pm_muldiv_stall(cpu);", depth, then="credit")
            if rd:
                v = "cpu->hi" if op == "mfhi" else "cpu->lo"
                self.pgxp("alu", f"{w}, {v}, 0u, 0u", depth)
                self.line(f"{g(rd)} = {v};", depth)
        elif cls == mips.HILO_WRITE:
            self.pgxp("alu", f"{w}, {a}, {a}, 0u", depth)
            self.line(f"cpu->{'hi' if op == 'mthi' else 'lo'} = {a};", depth)
        elif op == "mfc0":
            self.setg(rt, f"cpu->cop0[{rd}]", depth)
        elif op == "mtc0":
            self.line(f"cpu->cop0[{rd}] = {b};", depth)
        elif op == "rfe":
            self.call("pm_rfe(cpu);", depth, scoreboard=False)
        elif op in ("mfc2", "cfc2"):
            # The read waits for the GTE as a load does: the scoreboard goes on unknown.
            self.call(f"pm_gte_read(cpu, {rt});", depth, then="unknown")
            self.line("{", depth)
            self.line(f"const uint32_t v = {self.gte_read_expr(op == 'mfc2', rd)};", depth + 1)
            self.setg(rt, "v", depth + 1)
            self.pgxp("cop2", f"{w}, v, 0u", depth + 1)
            self.line("}", depth)
        elif op in ("mtc2", "ctc2"):
            self.call("pm_gte_stall(cpu);", depth, scoreboard=False)
            self.gte_write(op == "mtc2", rd, b, depth)
            self.pgxp("cop2", f"{w}, {b}, 0u", depth)
        elif op == "cop2":
            self.call(f"pm_gte_execute(cpu, {w});", depth, scoreboard=False)
        elif op == "syscall":
            self.call(f"if (pm_syscall(cpu, {hx(ins.addr)}, {hx(ins.code)})) return;", depth, then="unknown")
        else:
            raise AssertionError(f"no module form for {op}")

    def overflow_condition(self, ins, a, b):
        sign = "-" if ins.op == "sub" else "+"
        test = "(({a}) ^ ({b})) & (({a}) ^ (({a}) {s} ({b})))" if ins.op == "sub" else \
            "~(({a}) ^ ({b})) & (({a}) ^ (({a}) {s} ({b})))"
        return f"(({test.format(a=a, b=b, s=sign)}) >> 31)"

    def overflow_checked(self, ins, depth):
        """ADD, ADDI, SUB: the trap is tested before the step, which the interpreter makes
        again when it raises it."""
        other = hx(ins.imm) if ins.op == "addi" else g(ins.rt)
        dest = ins.rt if ins.op == "addi" else ins.rd
        if not self.in_slot:
            self.line(f"if ({self.overflow_condition(ins, g(ins.rs), other)}) {{", depth)
            self.trap(ins, depth + 1)
            self.line("}", depth)
        self.step(ins, depth)
        self.result(dest, f"{g(ins.rs)} {'-' if ins.op == 'sub' else '+'} {other}", ins, depth)

    def align_check(self, ins, size, const, depth):
        if size == 1 or self.in_slot or (const is not None and const % size == 0):
            return
        if const is not None:
            self.trap(ins, depth)
            return
        self.line(f"if (address & {size - 1}u) {{", depth)
        self.trap(ins, depth + 1)
        self.line("}", depth)

    def load(self, ins, depth):
        op, rt, w = ins.op, ins.rt, hx(ins.word)
        expr, const = self.address(ins)
        m = hx(ins.mask)
        self.line("{", depth)
        d = depth + 1
        self.line(f"const uint32_t address = {expr};", d)
        if op not in ("lwl", "lwr"):
            self.align_check(ins, SIZES[op], const, d)
        if op == "lwc2":
            self.call("pm_gte_stall(cpu);", d, scoreboard=False)
            self.call("const uint32_t v = pm_lwc2_read(cpu, address);", d, then="unknown")
            self.gte_write(True, rt, "v", d)
            self.pgxp("cop2", f"{w}, v, address", d)
        elif self.kform:
            self.known_load(ins, d)
        else:
            if op in ("lwl", "lwr"):
                value = f"psx_{op}_merge(address, pm_load_word(cpu, address & ~3u, {rt}, {m}), {g(rt)})"
            else:
                value = {"lw": f"pm_load_word(cpu, address, {rt}, {m})",
                         "lh": f"(uint32_t)(int32_t)(int16_t)pm_load_half(cpu, address, {rt}, {m})",
                         "lhu": f"pm_load_half(cpu, address, {rt}, {m})",
                         "lb": f"(uint32_t)(int32_t)(int8_t)pm_load_byte(cpu, address, {rt}, {m})",
                         "lbu": f"pm_load_byte(cpu, address, {rt}, {m})"}[op]
            self.load_rt, self.load_mask = rt, ins.mask
            self.call(f"{g(rt)} = {value};" if rt else f"(void)({value});", d, then="load")
            # The load is pending now: the next step retires it.
            self.pending_none = False
            if rt:
                self.pgxp("load", f"{w}, address, cpu->gpr[{rt}]", d)
        self.line("}", depth)

    @staticmethod
    def load_value(ins, form, mask, old):
        """The C expression of a load's value through the helpers of `form` ("" or
        "known_")."""
        op, rt = ins.op, ins.rt
        args = f"{rt}, {mask}" if not form else f"{rt}"
        if op in ("lwl", "lwr"):
            return f"psx_{op}_merge(address, pm_{form}load_word(cpu, address & ~3u, {args}), {old})"
        return {"lw": f"pm_{form}load_word(cpu, address, {args})",
                "lh": f"(uint32_t)(int32_t)(int16_t)pm_{form}load_half(cpu, address, {args})",
                "lhu": f"pm_{form}load_half(cpu, address, {args})",
                "lb": f"(uint32_t)(int32_t)(int8_t)pm_{form}load_byte(cpu, address, {args})",
                "lbu": f"pm_{form}load_byte(cpu, address, {args})"}[op]

    def known_load(self, ins, d):
        """A load in a known form: outside RAM (where the load looks at the clock) with
        everything written out and the stepped form going on after it; in RAM without the
        steps' cycles and with the form draining the registers itself."""
        rt = ins.rt
        ind = "  " * d
        self.flush_fetch(d)
        self.out.append(ind + "if (PSX_UNLIKELY(!pm_ram(address))) {")
        self.out += [ind + "  " + t for t in self.writeout_lines()]
        value = self.load_value(ins, "", hx(ins.mask), f"cpu->gpr[{rt}]")
        self.out.append(ind + "  " + (f"cpu->gpr[{rt}] = {value};" if rt else f"(void)({value});"))
        self.out.append(ind + f"  goto {self.next_label};")
        self.out.append(ind + "}")
        self.load_rt, self.load_mask = rt, ins.mask
        value = self.load_value(ins, "known_", "", g(rt))
        self.call(f"{g(rt)} = {value};" if rt else f"(void)({value});", d, then="load")

    def store(self, ins, depth):
        op, rt, w, pc = ins.op, ins.rt, hx(ins.word), hx(ins.addr)
        expr, const = self.address(ins)
        self.line("{", depth)
        d = depth + 1
        self.line(f"const uint32_t address = {expr};", d)
        if op not in ("swl", "swr"):
            self.align_check(ins, SIZES[op], const, d)
        self.step(ins, d)
        # The bus leaves the scoreboard alone; a store outside RAM looks at the clock.
        if op == "swc2":
            self.call("pm_gte_stall(cpu);", d, scoreboard=False)
            self.line(f"const uint32_t v = {self.gte_read_expr(True, rt)};", d)
            self.call(f"pm_store(cpu, address, v, 4u, {pc});", d, scoreboard=False)
            self.line(f"pm_gte_store_precision(address, {rt});", d)
            self.pgxp("cop2", f"{w}, v, address", d)
        elif op in ("swl", "swr"):
            self.call(f"pm_store_merged(cpu, address, {g(rt)}, {1 if op == 'swl' else 0}, {pc});", d, scoreboard=False)
            self.pgxp("store", f"{w}, address, {g(rt)}", d)
        else:
            self.call(f"pm_store(cpu, address, {g(rt)}, {SIZES[op]}u, {pc});", d, scoreboard=False)
            self.pgxp("store", f"{w}, address, {g(rt)}", d)
        self.line("}", depth)

    # -- control transfers ----------------------------------------------------------------
    def slot_trap_test(self, ins, slot):
        """The condition under which the delay slot would trap, from the registers as the
        branch finds them (its link register already holds the return address then); None
        when it cannot."""
        link = ins.link_reg if ins.links else None

        def reg(r):
            return hx(ins.addr + 8) if r == link else g(r)
        if slot.op == "break":
            return "1"
        denied = GTE_DENIED if slot.op in GTE_OPS else None
        if slot.op in ("add", "addi", "sub"):
            other = hx(slot.imm) if slot.op == "addi" else reg(slot.rt)
            return self.overflow_condition(slot, reg(slot.rs), other)
        size = SIZES.get(slot.op, 1)
        if slot.cls in (mips.LOAD, mips.STORE) and size > 1:
            if slot.rs == 0:
                misaligned = "1" if slot.imm % size else None
            else:
                misaligned = f"(({reg(slot.rs)} + {hx(slot.imm)}) & {size - 1}u)"
            if misaligned == "1":
                return "1"
            if denied and misaligned:
                return f"({denied} || {misaligned})"
            return denied or misaligned
        return denied

    def slot_test(self, ins, slot, depth):
        if self.f.kind == "bios":
            return  # a BIOS module's traps stop the run where they are raised
        test = self.slot_trap_test(ins, slot)
        if test is None:
            return
        self.line(f"if ({test}) {{", depth)
        self.trap(ins, depth + 1)
        self.line("}", depth)

    def mark(self, addr):
        """The stepped form's entry at an instruction, where a known form goes on with the
        context holding the scoreboard: the stepped form's own locals are written out
        before it (after a call there is nothing to write)."""
        if self.kform:
            return
        if self.fetch_at is not None and f"d_{addr:08X}" in self.targets:
            self.writeout(1)
            self.synced = False
        self.out.append(f"d_{addr:08X}:;")

    def delay_slot(self, slot, end_label, depth):
        self.fetch(slot.addr, False, depth)
        self.mark(slot.addr)
        self.next_label = end_label
        self.in_slot = self.f.kind != "bios"  # a BIOS module tests its slots' traps in place
        self.insn(slot, depth)
        self.in_slot = False

    def branch(self, ins, slot, end_label, depth):
        # The operands and the target live in the function's locals (bl, br, bt), so that a
        # known form can go on in the stepped one inside the delay slot.
        op = ins.op
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
        if op in ("beq", "bne"):
            self.pure(f"bl = {g(ins.rs)}, br = {g(ins.rt)};", depth)
            cond = f"bl {'==' if op == 'beq' else '!='} br"
        else:
            self.pure(f"bl = {g(ins.rs)};", depth)
            cond = {"blez": "(int32_t)bl <= 0", "bgtz": "(int32_t)bl > 0", "bltz": "(int32_t)bl < 0",
                    "bgez": "(int32_t)bl >= 0", "bltzal": "(int32_t)bl < 0", "bgezal": "(int32_t)bl >= 0"}[op]
        self.slot_test(ins, slot, depth)
        self.step(ins, depth)
        if ins.links:
            self.setg(31, hx(ins.addr + 8), depth)
            if self.kform:
                self.gdirty.add(31)
        self.track(ins)
        self.delay_slot(slot, end_label, depth)
        if not self.kform:
            self.out.append(f"{end_label}:;")
        self.call(f"pm_branch(cpu, ({cond}) ? {hx(ins.target)} : {hx(ins.addr + 8)});", depth)
        self.line(f"if ({cond}) {{", depth)
        if ins.links:
            self.line(f"cpu->pc = {hx(ins.target)};", depth + 1)
            self.leave(depth + 1)
        else:
            self.to_target(ins.target, depth + 1, True, None)
        self.line("}", depth)
        self.to_target(ins.addr + 8, depth, True, None)

    def jump(self, ins, slot, end_label, depth):
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
        if ins.cls == mips.JUMP_REG:
            self.pure(f"bt = {g(ins.rs)};", depth)
            target = "bt"
        else:
            target = hx(ins.target)
        self.slot_test(ins, slot, depth)
        self.step(ins, depth)
        if ins.links and ins.link_reg:
            self.setg(ins.link_reg, hx(ins.addr + 8), depth)
            if self.kform:
                self.gdirty.add(ins.link_reg)
        self.track(ins)
        self.delay_slot(slot, end_label, depth)
        if not self.kform:
            self.out.append(f"{end_label}:;")
        if ins.op == "j" and ins.target in self.blocks:
            self.call(f"pm_branch(cpu, {target});", depth)
            self.line(f"goto b_{ins.target:08X};", depth)
        elif ins.op == "jr" and ins.addr in self.f.restore_points:
            # A return that reloads a saved context: inside an exception handler it goes
            # back to where the exception was delivered.
            self.call(f"pm_branch(cpu, {target});", depth)
            self.line(f"cpu->pc = {target};", depth)
            self.line("pm_restore_state_escape();", depth)
            self.leave(depth)
        else:
            self.fn_exit(target, depth)

    # -- blocks and the function ----------------------------------------------------------
    def block_body(self, start):
        """One form of the block from its first instruction to its end (every transfer
        explicit: the forms of the next block do not follow it in the source)."""
        t = self.t
        self.consts = {}
        end_label = f"e_{start:08X}"
        a = start
        while True:
            if (a != start and a in t.starts) or a not in t.flow or a in t.bad:
                break
            ins = t.insns[a]
            self.fetch(a, a == start)
            self.mark(a)
            if ins.is_control:
                slot = t.insns[a + 4]
                self.next_label = end_label
                if ins.cls == mips.BRANCH:
                    self.branch(ins, slot, end_label, 1)
                else:
                    self.jump(ins, slot, end_label, 1)
                return
            last = (a + 4) in t.starts or (a + 4) not in t.flow or (a + 4) in t.bad
            self.next_label = end_label if last else f"d_{a + 4:08X}"
            self.insn(ins, 1)
            a += 4
        if not self.kform:
            self.out.append(f"{end_label}:;")
        if a in t.bad:
            # Nothing here can run translated: the dispatcher takes it from here.
            self.out.append(f"  // {a:08X}: {t.insns[a].text()} (not translated)")
            self.fn_exit(hx(a), 1)
        else:
            self.writeout(1)
            self.to_target(a, 1, False, None)

    def block_addresses(self, start):
        """The block's instructions in order (its delay slot included)."""
        t = self.t
        out = []
        a = start
        while True:
            if (a != start and a in t.starts) or a not in t.flow or a in t.bad:
                break
            out.append(a)
            if t.insns[a].is_control:
                out.append(a + 4)
                break
            a += 4
        return out

    def live_in(self, start):
        """The guest registers the block reads before it writes them (its delay slot
        included)."""
        live, written = set(), set()
        for a in self.block_addresses(start):
            i = self.t.insns[a]
            live |= set(i.reads) - written
            written |= set(i.writes)
        return sorted(live - {0})

    def block(self, start, next_block):
        self.pgxp_used = set()
        self.out.append(f"b_{start:08X}:")
        self.reset_scoreboard()
        if self.f.slices:
            force = 1 if start in self.forced else 0
            self.call(f"if (pm_slice(cpu, {hx(start)}, {self.block_length(start)}u, {force})) return;", 1)
        # The known form, entered with no load pending, no credit and precise geometry off;
        # it holds the guest registers in locals, read at its start.
        check = len(self.out)
        self.out.append("")
        self.out.append("  sb_l = psx_cyc_retire_credit(cpu);")
        live = self.live_in(start)
        self.out += [f"  rg_{r} = cpu->gpr[{r}];" for r in live]
        self.kform = Known()
        self.gdirty = set()
        emit._held = frozenset(range(1, 32))
        self.block_body(start)
        emit._held = frozenset()
        self.kform = None
        self.gdirty = set()
        # The stepped form.
        self.reset_scoreboard()
        self.block_body(start)
        geometry = " || pg_on" if self.pgxp_used else ""
        self.out[check] = (f"  if (cpu->load_pending_reg != 32u || cpu->load_slack[cpu->load_slack_reg]{geometry}) "
                           f"goto d_{start:08X};")
        self.pgxp_all |= self.pgxp_used

    def function(self, name):
        t = self.t
        entry = t.entry
        blocks = sorted(self.blocks)
        self.pgxp_all = set()
        if self.f.kind == "bios":
            # The unit's dispatch table names the function; it resumes at any block (its
            # interrupt checks name the blocks they go on at), by the block's selector.
            # The body runs inside the generated-function nesting the linked translation
            # keeps (the runtime's batch takes the services' charges without a limit), the
            # wrapper entering and leaving it around every way out.
            self.out.append(f"static void {name}_body(CPUState *cpu) {{")
            locals_at = len(self.out)
            self.line("if (cpu->pc) {")
            self.line("const uint32_t resume = cpu->pc;", 2)
            self.line("cpu->pc = 0;", 2)
            self.line("switch (resume) {", 2)
            for b in blocks:
                self.line(f"case {hx(self.f.space.selector(b))}: goto b_{b:08X};", 3)
            self.line("default: break;", 3)
            self.line("}", 2)
            self.line("}")
            return self.body(name, entry, blocks, locals_at) + [
                f"void {name}(CPUState *cpu) {{",
                f"  pm_bios_enter({hx(self.f.space.entry_mark(entry))});",
                f"  {name}_body(cpu);",
                "  pm_bios_leave();",
                "}"]
        self.out.append(f"static void {name}(CPUState *cpu) {{")
        locals_at = len(self.out)
        self.line(f"if (cpu->pc && cpu->pc != {hx(entry)}) {{")
        self.line("const uint32_t resume = cpu->pc;", 2)
        self.line("cpu->pc = 0;", 2)
        self.line(f"if (pm_left_to_interpreter(cpu, {hx(entry)}, resume)) return;", 2)
        self.line("switch (resume) {", 2)
        for b in blocks:
            if b in t.resume and b != entry:
                self.line(f"case {hx(b)}: goto b_{b:08X};", 3)
        self.line("default:", 3)
        self.line(f"pm_bad_entry(cpu, {hx(entry)}, resume);", 4)
        self.line("return;", 4)
        self.line("}", 2)
        self.line("}")
        self.line("cpu->pc = 0;")
        self.line(f"if (pm_left_to_interpreter(cpu, {hx(entry)}, {hx(entry)})) return;")
        return self.body(name, entry, blocks, locals_at)

    def body(self, name, entry, blocks, locals_at):
        """The function from its fresh entry on, and its locals."""
        if entry in self.f.hooked:
            # A hook that skips the function leaves its return address in pc.
            self.line(f"if (pm_mod_entry(cpu, {hx(entry)})) return;")
        order = [entry] + [b for b in blocks if b != entry]
        for b in order:
            self.block(b, None)
        self.out.append("}")
        # The stepped form's scoreboard, the branch operands and the report functions.
        head = ["  uint32_t sb_r = 0, sb_c = 0, sb_l = 0, sb_b = 0, bl = 0, br = 0, bt = 0;"]
        if self.pgxp_all:
            # The precise-geometry report functions the function calls, read where it is
            # entered: they change only while precise geometry is switched on or off
            # (between frames), and native code leaves at every call and return.
            kinds = sorted(self.pgxp_all)
            head += [f"  void *const pg_{k} = PM_PGXP_FN(PSX_PGXP_{k.upper()});" for k in kinds]
            head.append("  const int pg_on = " + " || ".join(f"pg_{k} != 0" for k in kinds) + ";")
        # The guest registers the known forms hold (each form reads those it needs at its start).
        held = sorted({int(m) for text in self.out for m in re.findall(r"\brg_(\d+)\b", text)})
        if held:
            head.append("  uint32_t " + ", ".join(f"rg_{r} = 0" for r in held) + ";")
        head.append("  (void)sb_r, (void)sb_c, (void)sb_l, (void)sb_b, (void)bl, (void)br, (void)bt;")
        self.out[locals_at:locals_at] = head
        used = {text.split("goto ")[1][:10] for text in self.out if "goto " in text}
        return [text for text in self.out if not (text[:2] in ("b_", "d_", "e_", "f_") and text[:10] not in used)]
