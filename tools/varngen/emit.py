"""Emission of generated functions in the contract form.

A full function increments the nesting depth, selects its block from `pc` (0 = fresh
entry), and runs blocks of straight-line code. Each block may first hand itself to
precise slicing (game and overlay code), fetches through the instruction-cache model at
its start and at every 16-byte line (every instruction for uncached code), and charges
each instruction with its register-use mask. Branches flush the cycle batch and check
interrupts at the address they continue at; calls, returns and jumps out of the function
leave it with the next guest address in `pc`.

Each block is emitted twice: a fast form, taken when the runtime's checks (psx_cpu.h)
show that nothing on its way needs a call, which runs the same helpers on their inline
paths only and so compiles to straight-line code; and the ordinary form, which runs
otherwise, and from any instruction at which the fast form cannot go on (a load outside
RAM, a store a hook watches, an overflow, an instruction whose effect is a call).
"""
from . import mips

# GTE registers whose plain 32-bit word is what a move stores or reads back.
GTE_DATA_DIRECT_WRITE = {0, 2, 4, 6, 20, 21, 22, 25, 26, 27}
GTE_DATA_DIRECT_READ = {0, 2, 12, 13, 14, 24, 25, 26, 27}
GTE_CTRL_INDIRECT = {4, 12, 20, 26, 27, 29, 30, 31}

REG_WINDOW = (0x1F801000, 0x1F803FFF)


def hx(v):
    return f"0x{v & 0xFFFFFFFF:08X}u"


def g(r):
    return "0u" if r == 0 else f"cpu->gpr[{r}]"


class Flavor:
    """What differs between game, overlay and BIOS functions."""

    def __init__(self, kind, space, names):
        self.kind = kind            # "game", "overlay" or "bios"
        self.space = space
        self.names = names          # home address -> C name of the full function
        self.restore_points = set() # JR addresses that return from a context restore

    @property
    def slices(self):
        return self.kind != "bios"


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
        self.fast = False        # emitting a fast form
        self.slot_bail = False   # a fast delay slot falls back to its ordinary code in place
        self.ff_pending = False  # the fast form's ff_cycles may hold cycles not in the batch
        self.ff_retires = 2      # the fast form's steps until a retire changes nothing (a load's, then none)
        self.bail_labels = set() # instructions the fast form of the block leaves to the ordinary one
        self.fast_blocks = set() # blocks that have a fast form
        self.ff_clean = False    # the fast form has run no ordinary code (so made no call) yet
        self.ff_cop0 = False     # the fast form writes a coprocessor 0 register
        self.ff_entry = False    # the fast form has made no load yet

    # -- helpers -------------------------------------------------------------------------
    def line(self, text, depth=1):
        self.out.append("  " * depth + text)

    def leave(self, depth):
        self.line("psx_fn_epilogue();", depth)
        self.line("return;", depth)

    def uncached(self, addr):
        return (addr & 0xE0000000) == 0xA0000000

    def fetch(self, addr, block_start, depth=1):
        if block_start or self.uncached(addr) or (addr & 0xF) == 0:
            self.line(f"psx_icache_fetch_inline(cpu, {hx(addr)});", depth)

    def step(self, ins, depth):
        if not self.fast:
            self.line(f"psx_cyc_step(cpu, {hx(ins.mask)});", depth)
            return
        if self.ff_retires and self.ff_entry:
            # A chain of fast forms may have settled the scoreboard (ff_chain bit 2).
            self.line(f"ff_cycles += psx_ff_tick_settled(cpu, {hx(ins.mask)}, ff_chain & 2);", depth)
        else:
            tick = "psx_ff_tick_retire" if self.ff_retires else "psx_ff_tick"
            self.line(f"ff_cycles += {tick}(cpu, {hx(ins.mask)});", depth)
        self.ff_retires = max(self.ff_retires - 1, 0)
        self.ff_pending = True

    def settle(self, depth):
        """The fast form's cycles so far into the batch, before anything looks at it."""
        if self.ff_pending:
            self.line("g_psx_cyc_batch += ff_cycles;", depth)
            self.line("ff_cycles = 0;", depth)

    def flush(self, depth):
        """The batch flush before a transfer's interrupt checks; returns how to emit the
        check at `at` (then a block of this function may follow: `block`)."""
        if not (self.fast and self.ff_clean):
            self.line("psx_cyc_batch_flush();", depth)
            return lambda at, d, block=None: self.line(f"psx_check_interrupts_at_inline(cpu, {at});", d)
        self.line("const int ff_serviced = psx_ff_flush();", depth)
        chained = "0" if self.ff_cop0 else "ff_chain & 1"

        def check(at, d, block=None):
            call = f"psx_ff_check_interrupts_at(cpu, {at}, ff_serviced, {chained})"
            if block not in self.fast_blocks:
                self.line(f"{call};", d)
                return
            # Nothing was called: straight on to the block's fast form, past its time check.
            slice_test = " && !g_psx_precise_slice" if self.f.slices else ""
            self.line(f"if ({call}{slice_test}) {{", d)
            # 1: the check was quiet; 2: the scoreboard is settled (two retires since the
            # last load).
            self.line(f"ff_chain = {1 if self.ff_retires else 3};", d + 1)
            self.line(f"goto t_{block:08X};", d + 1)
            self.line("}", d)
        return check

    def fall_through(self, target, depth):
        """A fast form that ran to the next block's start, having made no call, goes on to
        that block's fast form past its time check: time is still plain, only the batch
        has grown. What a quiet check it was entered from established still holds unless
        it wrote a coprocessor register."""
        if not (self.ff_clean and target in self.fast_blocks):
            return
        slice_test = "!g_psx_precise_slice && " if self.f.slices else ""
        self.line(f"if ({slice_test}psx_ff_batch_ok()) {{", depth)
        quiet = "0" if self.ff_cop0 else "(ff_chain & 1)"
        self.line(f"ff_chain = {quiet} | {0 if self.ff_retires else 2};", depth + 1)
        self.line(f"goto t_{target:08X};", depth + 1)
        self.line("}", depth)

    def fn_exit(self, target, depth):
        exit_fn = "psx_ff_fn_exit" if self.fast and self.ff_clean else "psx_fn_exit"
        self.line(f"{exit_fn}(cpu, {target});", depth)
        self.line("return;", depth)

    def setg(self, r, expr, depth, side_effects=False):
        if r:
            self.line(f"cpu->gpr[{r}] = {expr};", depth)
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
        self.line(f"// {ins.addr:08X}: {ins.text()}", depth)
        if self.fast and cls == mips.LOAD:
            self.fast_load(ins, depth)
        elif self.fast and cls == mips.STORE:
            self.fast_store(ins, depth)
        elif cls == mips.LOAD:
            self.load(ins, depth)
        elif cls == mips.STORE:
            self.store(ins, depth)
        elif op in ("add", "addi", "sub"):
            self.overflow_checked(ins, depth)
        else:
            self.step(ins, depth)
            self.plain(ins, depth)
        self.track(ins)

    def plain(self, ins, depth):
        op, cls, rs, rt, rd, sa = ins.op, ins.cls, ins.rs, ins.rt, ins.rd, ins.sa
        a, b = g(rs), g(rt)
        alu = {
            "sll": f"{b} << {sa}", "srl": f"{b} >> {sa}", "sra": f"(uint32_t)((int32_t){b} >> {sa})",
            "sllv": f"{b} << ({a} & 31u)", "srlv": f"{b} >> ({a} & 31u)",
            "srav": f"(uint32_t)((int32_t){b} >> ({a} & 31u))",
            "addu": f"{a} + {b}", "subu": f"{a} - {b}", "and": f"{a} & {b}", "or": f"{a} | {b}",
            "xor": f"{a} ^ {b}", "nor": f"~({a} | {b})",
            "slt": f"(int32_t){a} < (int32_t){b} ? 1u : 0u", "sltu": f"{a} < {b} ? 1u : 0u" if rt else "0u",
        }
        imm = {
            "addiu": f"{a} + {hx(ins.imm)}", "slti": f"(int32_t){a} < {ins.imm} ? 1u : 0u",
            "sltiu": f"{a} < {hx(ins.imm)} ? 1u : 0u" if ins.imm else "0u", "andi": f"{a} & {hx(ins.uimm)}",
            "ori": f"{a} | {hx(ins.uimm)}", "xori": f"{a} ^ {hx(ins.uimm)}", "lui": hx(ins.uimm << 16),
        }
        if op in alu:
            self.setg(rd, alu[op], depth)
        elif op in imm:
            self.setg(rt, imm[op], depth)
        elif cls == mips.MULDIV:
            self.line(f"psx_{op}(cpu, {a}, {b});", depth)
        elif cls == mips.HILO_READ:
            self.line("psx_muldiv_stall(cpu);", depth)
            self.setg(rd, "cpu->hi" if op == "mfhi" else "cpu->lo", depth)
        elif cls == mips.HILO_WRITE:
            self.line(f"cpu->{'hi' if op == 'mthi' else 'lo'} = {a};", depth)
        elif op == "mfc0":
            self.setg(rt, f"cpu->cop0[{rd}]", depth)
        elif op == "mtc0":
            self.ff_cop0 |= self.fast
            self.line(f"cpu->cop0[{rd}] = {b};", depth)
        elif op == "rfe":
            self.line("psx_rfe(cpu);", depth)
        elif op in ("mfc2", "cfc2"):
            self.line(f"psx_gte_read(cpu, {rt});", depth)
            self.setg(rt, self.gte_read_expr(op == "mfc2", rd), depth, side_effects=True)
        elif op in ("mtc2", "ctc2"):
            self.line("psx_gte_stall(cpu);", depth)
            self.gte_write(op == "mtc2", rd, b, depth)
        elif op == "cop2":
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
        self.setg(dest, "r", depth + 1)
        self.line("}", depth)

    def load(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2}.get(op, 4)
        window = const is not None and REG_WINDOW[0] <= (const & 0x1FFFFFFF) <= REG_WINDOW[1]
        self.line("{", depth)
        self.line(f"const uint32_t address = {expr};", depth + 1)
        if op not in ("lwl", "lwr"):
            self.align_check(ins, size, const, depth + 1)
        m = hx(ins.mask)
        slow = "_slow" if window else ""
        if op == "lwc2":
            self.line("psx_gte_stall(cpu);", depth + 1)
            self.gte_write(True, rt, "psx_cyc_lwc2_read(cpu, address)", depth + 1)
        elif op in ("lwl", "lwr"):
            self.setg(rt, f"psx_{op}(cpu, address, {g(rt)}, {rt}, {m})", depth + 1, side_effects=True)
        else:
            call = {"lw": f"psx_cyc_load_word{slow}(cpu, address, {rt}, {m})",
                    "lh": f"(uint32_t)(int32_t)(int16_t)psx_cyc_load_half{slow}(cpu, address, {rt}, {m})",
                    "lhu": f"psx_cyc_load_half{slow}(cpu, address, {rt}, {m})",
                    "lb": f"(uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, address, {rt}, {m})",
                    "lbu": f"psx_cyc_load_byte(cpu, address, {rt}, {m})"}[op]
            self.setg(rt, call, depth + 1, side_effects=True)
        self.line("}", depth)

    def store(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"sb": 1, "sh": 2}.get(op, 4)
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
        elif op == "swc2":
            self.line(f"psx_store_word(cpu, address, {self.gte_read_expr(True, rt)});", depth + 1)
            self.line(f"gte_precision_store_word(address, {rt});", depth + 1)
        else:
            store = {"sb": "psx_store_byte", "sh": "psx_store_half", "sw": "psx_store_word"}[op]
            self.line(f"{store}(cpu, address, {g(rt)});", depth + 1)
        self.line("}", depth)

    # -- fast forms -----------------------------------------------------------------------
    def fast_ok(self, ins):
        """Instructions the fast form runs: their ordinary form calls the runtime only on
        paths that the fast form's own checks send back to the ordinary form."""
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
        return cls in (mips.ALU, mips.HILO_WRITE) or op in ("mfc0", "mtc0")

    def bail(self, ins, depth):
        """Leaves the fast form before `ins` has done anything: the ordinary form runs it."""
        self.settle(depth)
        if self.slot_bail:
            saved = dict(self.consts)
            self.ff_clean = self.ff_entry = False
            self.fast = False
            self.fetch(ins.addr, False, depth)
            self.insn(ins, depth)
            self.fast = True
            self.ff_retires = 2
            self.consts = saved
            return
        self.bail_labels.add(ins.addr)
        self.line(f"goto i_{ins.addr:08X};", depth)

    def aligned_test(self, size, const):
        """C test that the access is aligned ("" when that is known)."""
        if size == 1 or const is not None:
            return ""
        return f"!(address & {size - 1}u) && "

    def fast_load(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2}.get(op, 4)
        m = hx(ins.mask)
        word_at = "address & ~3u" if op in ("lwl", "lwr") else "address"
        ok = "psx_ff_load_byte_ok" if size == 1 else "psx_ff_load_ok"
        check = "" if op in ("lwl", "lwr") else self.aligned_test(size, const)
        value = {"lw": "psx_cyc_ram_word(address)",
                 "lh": "(uint32_t)(int32_t)(int16_t)psx_cyc_ram_half(address)",
                 "lhu": "psx_cyc_ram_half(address)",
                 "lb": "(uint32_t)(int32_t)(int8_t)psx_cyc_ram_byte(address)",
                 "lbu": "psx_cyc_ram_byte(address)",
                 "lwl": f"psx_lwl_merge(address, psx_cyc_ram_word(address & ~3u), {g(rt)})",
                 "lwr": f"psx_lwr_merge(address, psx_cyc_ram_word(address & ~3u), {g(rt)})"}[op]
        self.settle(depth)
        self.ff_pending = False
        self.line("{", depth)
        self.line(f"const uint32_t address = {expr};", depth + 1)
        self.line(f"if ({check}{ok}({word_at})) {{", depth + 1)
        self.line(f"psx_ff_load_timing(cpu, {rt}, {m});", depth + 2)
        self.ff_retires = 2
        self.ff_entry = False
        self.setg(rt, value, depth + 2)
        self.line("} else {", depth + 1)
        self.bail(ins, depth + 2)
        self.line("}", depth + 1)
        self.line("}", depth)

    def fast_store(self, ins, depth):
        op, rt = ins.op, ins.rt
        expr, const = self.address(ins)
        size = {"sb": 1, "sh": 2}[op] if op in ("sb", "sh") else 4
        self.line("{", depth)
        self.line(f"const uint32_t address = {expr};", depth + 1)
        self.line("uint8_t *host;", depth + 1)
        self.line(f"if ({self.aligned_test(size, const)}"
                  f"(host = psx_store_direct_host(cpu, address, {size}, {hx(ins.addr)})) != 0) {{", depth + 1)
        self.step(ins, depth + 2)
        self.line(f"g_debug_last_store_pc = {hx(ins.addr)};", depth + 2)
        self.line(f"psx_store_direct(host, {g(rt)}, {size});", depth + 2)
        self.line("} else {", depth + 1)
        self.bail(ins, depth + 2)
        self.line("}", depth + 1)
        self.line("}", depth)

    def fast_span(self, start):
        """The instructions the block's fast form runs, the fetch addresses it checks, and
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

    def fast_block(self, start):
        """The block's fast form, when its first instruction allows one. A fast form that
        made no call may enter it at t_ (past the time check)."""
        t = self.t
        if start not in self.fast_blocks:
            return
        fetches, (kind, end) = self.fast_span(start)
        self.line(f"if (!psx_ff_time_ok()) goto o_{start:08X};")
        self.line("ff_chain = 0;")
        self.out.append(f"t_{start:08X}:")
        checks = " && ".join(f"psx_ff_fetch_ok({hx(a)})" for a in fetches)
        self.line(f"if ({checks}) {{")
        declare = len(self.out)
        self.fast = True
        self.ff_clean, self.ff_cop0, self.ff_entry = True, False, True
        self.ff_pending, self.ff_retires = False, 2
        a = start
        while a != end:
            self.insn(t.insns[a], 2)
            a += 4
        if kind == "control":
            ins = t.insns[a]
            if ins.cls == mips.BRANCH:
                self.branch(ins, t.insns[a + 4], 2, None)
            else:
                self.jump(ins, t.insns[a + 4], 2)
        elif kind == "bail":
            self.bail(t.insns[a], 2)
        else:
            self.settle(2)
            self.fall_through(a, 2)
            self.to_target(a, 2, False, None)
        self.fast = False
        self.line("}")
        if any("ff_cycles" in text for text in self.out[declare:]):
            self.out.insert(declare, "    uint32_t ff_cycles = 0;  // the steps' cycles not yet in the batch")
        self.out.append(f"o_{start:08X}:")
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

    def branch(self, ins, slot, depth, next_block):
        op = ins.op
        self.line(f"// {ins.addr:08X}: {ins.text()}", depth)
        self.line("{", depth)
        d = depth + 1
        # Operands are taken before the delay slot runs.
        if op in ("beq", "bne"):
            self.line(f"const uint32_t lhs = {g(ins.rs)}, rhs = {g(ins.rt)};", d)
            cond = f"lhs {'==' if op == 'beq' else '!='} rhs"
        else:
            self.line(f"const int32_t lhs = (int32_t){g(ins.rs)};", d)
            cond = {"blez": "lhs <= 0", "bgtz": "lhs > 0", "bltz": "lhs < 0", "bgez": "lhs >= 0",
                    "bltzal": "lhs < 0", "bgezal": "lhs >= 0"}[op]
        self.step(ins, d)
        if ins.links:
            self.setg(31, hx(ins.addr + 8), d)
        self.track(ins)
        self.delay_slot(slot, d)
        if self.fast:
            self.settle(d)
        check = self.flush(d)
        self.line(f"if ({cond}) {{", d)
        check(hx(ins.target), d + 1, None if ins.links else ins.target)
        if ins.links:
            self.line(f"cpu->pc = {hx(ins.target)};", d + 1)
            self.leave(d + 1)
        else:
            self.to_target(ins.target, d + 1, True, None)
        self.line("}", d)
        check(hx(ins.addr + 8), d, ins.addr + 8)
        self.line("}", depth)
        self.to_target(ins.addr + 8, depth, True, next_block)

    def jump(self, ins, slot, depth):
        op = ins.op
        self.line(f"// {ins.addr:08X}: {ins.text()}", depth)
        self.line("{", depth)
        d = depth + 1
        if ins.cls == mips.JUMP_REG:
            self.line(f"const uint32_t target = {g(ins.rs)};", d)
            target = "target"
        else:
            target = hx(ins.target)
        self.step(ins, d)
        if ins.links:
            self.setg(ins.link_reg, hx(ins.addr + 8), d)
        self.track(ins)
        self.delay_slot(slot, d)
        if self.fast:
            self.settle(d)
        if op == "j" and ins.target in self.blocks:
            self.flush(d)(target, d, ins.target)
            self.line(f"goto b_{ins.target:08X};", d)
        elif op == "jr" and ins.addr in self.f.restore_points:
            # A return that reloads a saved context: inside an exception handler it
            # goes back to where the exception was delivered.
            self.flush(d)(target, d)
            self.line(f"cpu->pc = {target};", d)
            self.line("psx_restore_state_escape();", d)
            self.leave(d)
        else:
            self.fn_exit(target, d)
        self.line("}", depth)

    def delay_slot(self, slot, depth):
        if not self.fast:
            self.fetch(slot.addr, False, depth)
            self.insn(slot, depth)
        elif self.fast_ok(slot):
            self.slot_bail = True
            self.insn(slot, depth)
            self.slot_bail = False
        else:
            self.settle(depth)
            self.ff_clean = self.ff_entry = False
            self.fast = False
            self.delay_slot(slot, depth)
            self.fast = True
            self.ff_retires = 2

    # -- blocks and the function ----------------------------------------------------------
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
        t, f = self.t, self.f
        self.consts = {}
        self.out.append(f"b_{start:08X}:")
        if f.slices:
            force = 1 if start in self.forced else 0
            self.line(f"if (g_psx_precise_slice && psx_slice_block_impl(cpu, {hx(start)}, "
                      f"{self.block_length(start)}, {force})) {{")
            self.leave(2)
            self.line("}")
        self.bail_labels = set()
        self.fast_block(start)
        a = start
        while True:
            if a in self.bail_labels:
                self.out.append(f"i_{a:08X}:")
            if a != start and a in t.starts:
                self.to_target(a, 1, False, next_block)
                return
            if a not in t.flow:
                self.to_target(a, 1, False, next_block)
                return
            if a in t.bad:
                # Nothing here can run translated: the dispatcher takes it from here.
                self.line(f"// {a:08X}: {t.insns[a].text()} (not translated)")
                self.line(f"psx_fn_exit(cpu, {hx(a)});")
                self.line("return;")
                return
            ins = t.insns[a]
            self.fetch(a, a == start)
            if ins.cls == mips.BRANCH:
                self.branch(ins, t.insns[a + 4], 1, next_block)
                return
            if ins.cls in (mips.JUMP, mips.JUMP_REG):
                self.jump(ins, t.insns[a + 4], 1)
                return
            self.insn(ins, 1)
            a += 4

    def function(self, name):
        t, f = self.t, self.f
        space = f.space
        entry = t.entry
        blocks = sorted(self.blocks)
        self.fast_blocks = {b for b in blocks if self.has_fast_form(b)}
        self.out.append(f"void {name}(CPUState *cpu) {{")
        self.line("g_psx_cyc_bb_defer++;")
        if f.kind == "bios":
            self.line(f"g_psx_last_fn_entry = {hx(space.entry_mark(entry))};")
        self.line("int ff_chain = 0;  // entered past its time check: 1 after a quiet interrupt check, | 2 settled")
        self.line("if (cpu->pc) {")
        self.line("const uint32_t resume = cpu->pc;", 2)
        self.line("cpu->pc = 0;", 2)
        self.line("switch (resume) {", 2)
        for b in blocks:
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
            self.line(f"g_psx_last_fn_entry = {hx(space.entry_mark(entry))};")
        # The fresh entry runs the entry block first; the rest follow in address order.
        order = [entry] + [b for b in blocks if b != entry]
        for i, b in enumerate(order):
            self.block(b, order[i + 1] if i + 1 < len(order) else None)
        self.out.append("}")
        # Fast-form entries no transfer uses get no label, and ff_chain is left out where
        # no check reads it.
        used = {text.split("goto ")[1][:10] for text in self.out if "goto t_" in text}
        chain = any("ff_chain" in text and "ff_chain = " not in text for text in self.out)
        return [text for text in self.out if not (text.startswith("t_") and text[:10] not in used)
                and (chain or "ff_chain = " not in text)]
