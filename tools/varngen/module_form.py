"""The native module form of a generated function: C (gcc and tcc compile it) that
reaches the runtime only through the service table a module is handed at load time
(runtime/include/psx_module.h), never through a symbol of the program.

Each instruction is written out in the order the interpreter performs it: its fetch
through the cache model, its step into the module's own cycle batch, its effect and its
report to precise geometry. There are no timed forms and no ordinary-form tables: both
read the runtime's state and routines directly. Traps the table has no service for (an
address error, an overflow, BREAK) stop the function at the instruction, which the
runtime then interprets (pm_trap); in a delay slot they are tested before the branch.
"""
from . import emit, mips
from .emit import hx, g

SIZES = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "lw": 4, "lwc2": 4, "sb": 1, "sh": 2, "sw": 4, "swc2": 4}


class ModuleEmitter(emit.FunctionEmitter):
    """A function of a native module (overlay flavor)."""

    def __init__(self, flavor, trace, entries, translatable, forced_precise):
        super().__init__(flavor, trace, entries, translatable, forced_precise)
        self.in_slot = False  # emitting a delay slot whose traps the branch tested

    # -- helpers -------------------------------------------------------------------------
    def line(self, text, depth=1):
        if self.fetch_at is not None:
            self.out.append("  " * depth + f"pm_fetch(cpu, {hx(self.fetch_at)});")
            self.fetch_at = None
        self.out.append("  " * depth + text)

    def leave(self, depth):
        # Whatever could have left time in the batch charged it already (a SYSCALL, a
        # slicing check, a trap); the loader commits the rest after every call.
        self.line("return;", depth)

    def fn_exit(self, target, depth):
        self.line(f"pm_exit(cpu, {target});", depth)
        self.line("return;", depth)

    def step(self, ins, depth, report=False):
        self.line(f"pm_step(cpu, {hx(ins.mask)});", depth)

    def trap(self, ins, depth):
        self.line(f"pm_trap(cpu, {hx(ins.addr)});", depth)
        self.line("return;", depth)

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
        self.line(f"PM_PGXP_ALU({hx(ins.word)}, {r}, {a}, {b});", depth + 1)
        self.line(f"cpu->gpr[{dest}] = r;", depth + 1)
        self.line("}", depth)

    # -- instructions --------------------------------------------------------------------
    def insn(self, ins, depth):
        op, cls = ins.op, ins.cls
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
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

    def plain(self, ins, depth):
        op, cls, rt, rd = ins.op, ins.cls, ins.rt, ins.rd
        a, b = g(ins.rs), g(rt)
        w = hx(ins.word)
        if op in emit.ALU_OPS:
            self.result(rd, self.alu_expr(ins), ins, depth)
        elif op in emit.IMM_OPS:
            self.result(rt, self.alu_expr(ins), ins, depth)
        elif cls == mips.MULDIV:
            self.line(f"pm_muldiv(cpu, psx_{op}_value(cpu, {a}, {b}));", depth)
            self.line(f"PM_PGXP_MULDIV({w}, cpu->hi, cpu->lo, {a}, {b});", depth)
        elif cls == mips.HILO_READ:
            self.line("pm_muldiv_stall(cpu);", depth)
            if rd:
                v = "cpu->hi" if op == "mfhi" else "cpu->lo"
                self.line(f"PM_PGXP_ALU({w}, {v}, 0u, 0u);", depth)
                self.line(f"cpu->gpr[{rd}] = {v};", depth)
        elif cls == mips.HILO_WRITE:
            self.line(f"PM_PGXP_ALU({w}, {a}, {a}, 0u);", depth)
            self.line(f"cpu->{'hi' if op == 'mthi' else 'lo'} = {a};", depth)
        elif op == "mfc0":
            self.setg(rt, f"cpu->cop0[{rd}]", depth)
        elif op == "mtc0":
            self.line(f"cpu->cop0[{rd}] = {b};", depth)
        elif op == "rfe":
            self.line("pm_rfe(cpu);", depth)
        elif op in ("mfc2", "cfc2"):
            self.line(f"pm_gte_read(cpu, {rt});", depth)
            self.line("{", depth)
            self.line(f"const uint32_t v = {self.gte_read_expr(op == 'mfc2', rd)};", depth + 1)
            self.setg(rt, "v", depth + 1)
            self.line(f"PM_PGXP_COP2({w}, v, 0u);", depth + 1)
            self.line("}", depth)
        elif op in ("mtc2", "ctc2"):
            self.line("pm_gte_stall(cpu);", depth)
            self.gte_write(op == "mtc2", rd, b, depth)
            self.line(f"PM_PGXP_COP2({w}, {b}, 0u);", depth)
        elif op == "cop2":
            self.line(f"pm_gte_execute(cpu, {w});", depth)
        elif op == "syscall":
            self.line(f"if (pm_syscall(cpu, {hx(ins.addr)}, {hx(ins.code)})) return;", depth)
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
            self.line("pm_gte_stall(cpu);", d)
            self.line("const uint32_t v = pm_lwc2_read(cpu, address);", d)
            self.gte_write(True, rt, "v", d)
            self.line(f"PM_PGXP_COP2({w}, v, address);", d)
        else:
            if op in ("lwl", "lwr"):
                value = f"psx_{op}_merge(address, pm_load_word(cpu, address & ~3u, {rt}, {m}), {g(rt)})"
            else:
                value = {"lw": f"pm_load_word(cpu, address, {rt}, {m})",
                         "lh": f"(uint32_t)(int32_t)(int16_t)pm_load_half(cpu, address, {rt}, {m})",
                         "lhu": f"pm_load_half(cpu, address, {rt}, {m})",
                         "lb": f"(uint32_t)(int32_t)(int8_t)pm_load_byte(cpu, address, {rt}, {m})",
                         "lbu": f"pm_load_byte(cpu, address, {rt}, {m})"}[op]
            self.setg(rt, value, d, side_effects=True)
            if rt:
                self.line(f"PM_PGXP_LOAD({w}, address, cpu->gpr[{rt}]);", d)
        self.line("}", depth)

    def store(self, ins, depth):
        op, rt, w, pc = ins.op, ins.rt, hx(ins.word), hx(ins.addr)
        expr, const = self.address(ins)
        self.line("{", depth)
        d = depth + 1
        self.line(f"const uint32_t address = {expr};", d)
        if op not in ("swl", "swr"):
            self.align_check(ins, SIZES[op], const, d)
        self.step(ins, d)
        if op == "swc2":
            self.line("pm_gte_stall(cpu);", d)
            self.line(f"const uint32_t v = {self.gte_read_expr(True, rt)};", d)
            self.line(f"pm_store(cpu, address, v, 4u, {pc});", d)
            self.line(f"pm_gte_store_precision(address, {rt});", d)
            self.line(f"PM_PGXP_COP2({w}, v, address);", d)
        elif op in ("swl", "swr"):
            self.line(f"pm_store_merged(cpu, address, {g(rt)}, {1 if op == 'swl' else 0}, {pc});", d)
            self.line(f"PM_PGXP_STORE({w}, address, {g(rt)});", d)
        else:
            self.line(f"pm_store(cpu, address, {g(rt)}, {SIZES[op]}u, {pc});", d)
            self.line(f"PM_PGXP_STORE({w}, address, {g(rt)});", d)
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
        if slot.op in ("add", "addi", "sub"):
            other = hx(slot.imm) if slot.op == "addi" else reg(slot.rt)
            return self.overflow_condition(slot, reg(slot.rs), other)
        size = SIZES.get(slot.op, 1)
        if slot.cls in (mips.LOAD, mips.STORE) and size > 1:
            if slot.rs == 0:
                return "1" if slot.imm % size else None
            base = reg(slot.rs)
            return f"(({base} + {hx(slot.imm)}) & {size - 1}u)"
        return None

    def slot_test(self, ins, slot, depth):
        test = self.slot_trap_test(ins, slot)
        if test is None:
            return
        self.line(f"if ({test}) {{", depth)
        self.trap(ins, depth + 1)
        self.line("}", depth)

    def delay_slot(self, slot, depth):
        self.fetch(slot.addr, False, depth)
        self.in_slot = True
        self.insn(slot, depth)
        self.in_slot = False

    def branch(self, ins, slot, depth):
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
        self.slot_test(ins, slot, d)
        self.step(ins, d)
        if ins.links:
            self.setg(31, hx(ins.addr + 8), d)
        self.track(ins)
        self.delay_slot(slot, d)
        self.line(f"pm_branch(cpu, ({cond}) ? {hx(ins.target)} : {hx(ins.addr + 8)});", d)
        self.line(f"if ({cond}) {{", d)
        if ins.links:
            self.line(f"cpu->pc = {hx(ins.target)};", d + 1)
            self.leave(d + 1)
        else:
            self.to_target(ins.target, d + 1, True, None)
        self.line("}", d)
        self.to_target(ins.addr + 8, d, True, None)
        self.line("}", depth)

    def jump(self, ins, slot, depth):
        self.pure(f"// {ins.addr:08X}: {ins.text()}", depth)
        self.pure("{", depth)
        d = depth + 1
        if ins.cls == mips.JUMP_REG:
            self.pure(f"const uint32_t target = {g(ins.rs)};", d)
            target = "target"
        else:
            target = hx(ins.target)
        self.slot_test(ins, slot, d)
        self.step(ins, d)
        if ins.links:
            self.setg(ins.link_reg, hx(ins.addr + 8), d)
        self.track(ins)
        self.delay_slot(slot, d)
        if ins.op == "j" and ins.target in self.blocks:
            self.line(f"pm_branch(cpu, {target});", d)
            self.line(f"goto b_{ins.target:08X};", d)
        elif ins.op == "jr" and ins.addr in self.f.restore_points:
            # A return that reloads a saved context: inside an exception handler it goes
            # back to where the exception was delivered.
            self.line(f"pm_branch(cpu, {target});", d)
            self.line(f"cpu->pc = {target};", d)
            self.line("pm_restore_state_escape();", d)
            self.leave(d)
        else:
            self.fn_exit(target, d)
        self.line("}", depth)

    # -- blocks and the function ----------------------------------------------------------
    def block(self, start, next_block):
        t = self.t
        self.consts = {}
        self.out.append(f"b_{start:08X}:")
        if self.f.slices:
            force = 1 if start in self.forced else 0
            self.line(f"if (pm_slice(cpu, {hx(start)}, {self.block_length(start)}u, {force})) return;")
        a = start
        while True:
            if (a != start and a in t.starts) or a not in t.flow or a in t.bad:
                break
            ins = t.insns[a]
            self.fetch(a, a == start)
            if ins.is_control:
                slot = t.insns[a + 4]
                if ins.cls == mips.BRANCH:
                    self.branch(ins, slot, 1)
                else:
                    self.jump(ins, slot, 1)
                return
            self.insn(ins, 1)
            a += 4
        if a in t.bad:
            # Nothing here can run translated: the dispatcher takes it from here.
            self.out.append(f"  // {a:08X}: {t.insns[a].text()} (not translated)")
            self.fn_exit(hx(a), 1)
            return
        self.to_target(a, 1, False, next_block)

    def function(self, name):
        t = self.t
        entry = t.entry
        blocks = sorted(self.blocks)
        self.out.append(f"static void {name}(CPUState *cpu) {{")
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
        if entry in self.f.hooked:
            # A hook that skips the function leaves its return address in pc.
            self.line(f"if (pm_mod_entry(cpu, {hx(entry)})) return;")
        order = [entry] + [b for b in blocks if b != entry]
        for i, b in enumerate(order):
            self.block(b, order[i + 1] if i + 1 < len(order) else None)
        self.out.append("}")
        used = {text.split("goto ")[1][:10] for text in self.out if "goto " in text}
        return [text for text in self.out if not (text[:2] == "b_" and text[:10] not in used)]
