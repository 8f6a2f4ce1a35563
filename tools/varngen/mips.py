"""MIPS I (R3000A) instruction decoding as the generator needs it: what an instruction
is, which registers it touches, and where it can send control.

Decoding follows the R3000A rather than the architecture manual where they differ:
reserved fields are not checked (the processor ignores them), REGIMM decodes every rt
value (bit 0 selects BGEZ over BLTZ, rt & 0x1E = 0x10 links), and COP1/COP3 and the
MIPS II additions are not instructions at all.
"""

# Instruction classes.
ALU = "alu"            # register result from registers and immediates
LOAD = "load"
STORE = "store"
BRANCH = "branch"      # conditional, PC-relative (REGIMM links are calls)
JUMP = "jump"          # J / JAL
JUMP_REG = "jump_reg"  # JR / JALR
MULDIV = "muldiv"
HILO_READ = "hilo_read"
HILO_WRITE = "hilo_write"
SYSCALL = "syscall"
BREAK = "break"
COP0 = "cop0"
COP2 = "cop2"
INVALID = "invalid"

REG_NAMES = ("zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
             "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra")

_SPECIAL = {
    0x00: "sll", 0x02: "srl", 0x03: "sra", 0x04: "sllv", 0x06: "srlv", 0x07: "srav",
    0x08: "jr", 0x09: "jalr", 0x0C: "syscall", 0x0D: "break",
    0x10: "mfhi", 0x11: "mthi", 0x12: "mflo", 0x13: "mtlo",
    0x18: "mult", 0x19: "multu", 0x1A: "div", 0x1B: "divu",
    0x20: "add", 0x21: "addu", 0x22: "sub", 0x23: "subu",
    0x24: "and", 0x25: "or", 0x26: "xor", 0x27: "nor", 0x2A: "slt", 0x2B: "sltu",
}
_PRIMARY = {
    0x02: "j", 0x03: "jal", 0x04: "beq", 0x05: "bne", 0x06: "blez", 0x07: "bgtz",
    0x08: "addi", 0x09: "addiu", 0x0A: "slti", 0x0B: "sltiu", 0x0C: "andi", 0x0D: "ori", 0x0E: "xori",
    0x0F: "lui",
    0x20: "lb", 0x21: "lh", 0x22: "lwl", 0x23: "lw", 0x24: "lbu", 0x25: "lhu", 0x26: "lwr",
    0x28: "sb", 0x29: "sh", 0x2A: "swl", 0x2B: "sw", 0x2E: "swr",
    0x32: "lwc2", 0x3A: "swc2",
}
_LOADS = {"lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", "lwc2"}
_STORES = {"sb", "sh", "swl", "sw", "swr", "swc2"}


class Insn:
    """One decoded instruction at a guest address."""
    __slots__ = ("addr", "word", "op", "cls", "rs", "rt", "rd", "sa", "imm", "uimm", "target", "code", "reads",
                 "writes", "mask")

    def __init__(self, addr, word):
        self.addr = addr
        self.word = word
        self.rs = (word >> 21) & 31
        self.rt = (word >> 16) & 31
        self.rd = (word >> 11) & 31
        self.sa = (word >> 6) & 31
        self.uimm = word & 0xFFFF
        self.imm = self.uimm - 0x10000 if self.uimm & 0x8000 else self.uimm
        self.code = (word >> 6) & 0xFFFFF
        self.target = None
        self.op, self.cls = _classify(word, self.rs, self.rt)
        if self.cls == BRANCH:
            self.target = (addr + 4 + (self.imm << 2)) & 0xFFFFFFFF
        elif self.cls == JUMP:
            self.target = ((addr + 4) & 0xF0000000) | ((word & 0x03FFFFFF) << 2)
        self.reads, self.writes = _registers(self)
        # Bit r for every general register read or written, implicit ones included.
        self.mask = sum(1 << r for r in self.reads | self.writes)

    @property
    def is_control(self):
        return self.cls in (BRANCH, JUMP, JUMP_REG)

    @property
    def always_taken(self):
        """A conditional branch whose condition cannot fail (B, BAL and their kin)."""
        return (self.op == "beq" and self.rs == self.rt) or (self.op in ("bgez", "blez", "bgezal") and self.rs == 0)

    @property
    def links(self):
        """Writes a return address (a call): JAL, JALR, BLTZAL, BGEZAL."""
        return self.op in ("jal", "jalr", "bltzal", "bgezal")

    @property
    def link_reg(self):
        return self.rd if self.op == "jalr" else 31

    def text(self):
        """Assembly text for comments in the generated code."""
        r = REG_NAMES
        op, cls = self.op, self.cls
        if cls == INVALID:
            return f".word 0x{self.word:08X}"
        if self.word == 0:
            return "nop"
        if op in ("sll", "srl", "sra"):
            return f"{op} {r[self.rd]}, {r[self.rt]}, {self.sa}"
        if op in ("sllv", "srlv", "srav"):
            return f"{op} {r[self.rd]}, {r[self.rt]}, {r[self.rs]}"
        if op == "jr":
            return f"jr {r[self.rs]}"
        if op == "jalr":
            return f"jalr {r[self.rd]}, {r[self.rs]}"
        if op in ("syscall", "break"):
            return f"{op} 0x{self.code:X}"
        if op in ("mfhi", "mflo"):
            return f"{op} {r[self.rd]}"
        if op in ("mthi", "mtlo"):
            return f"{op} {r[self.rs]}"
        if cls == MULDIV:
            return f"{op} {r[self.rs]}, {r[self.rt]}"
        if cls == ALU and self.word >> 26 == 0:
            return f"{op} {r[self.rd]}, {r[self.rs]}, {r[self.rt]}"
        if op == "lui":
            return f"lui {r[self.rt]}, 0x{self.uimm:X}"
        if op in ("andi", "ori", "xori"):
            return f"{op} {r[self.rt]}, {r[self.rs]}, 0x{self.uimm:X}"
        if cls == ALU:
            return f"{op} {r[self.rt]}, {r[self.rs]}, {self.imm}"
        if cls in (LOAD, STORE):
            dest = f"${self.rt}" if op in ("lwc2", "swc2") else r[self.rt]
            return f"{op} {dest}, {self.imm}({r[self.rs]})"
        if cls == JUMP:
            return f"{op} 0x{self.target:08X}"
        if op in ("beq", "bne"):
            return f"{op} {r[self.rs]}, {r[self.rt]}, 0x{self.target:08X}"
        if cls == BRANCH:
            return f"{op} {r[self.rs]}, 0x{self.target:08X}"
        if op in ("mfc0", "mtc0", "mfc2", "mtc2", "cfc2", "ctc2"):
            return f"{op} {r[self.rt]}, ${self.rd}"
        if op == "cop2":
            return f"cop2 0x{self.word & 0x1FFFFFF:07X}"
        return op


_CLASS = dict({op: LOAD for op in _LOADS}, **{op: STORE for op in _STORES}, **{
    "jr": JUMP_REG, "jalr": JUMP_REG, "mult": MULDIV, "multu": MULDIV, "div": MULDIV, "divu": MULDIV,
    "mfhi": HILO_READ, "mflo": HILO_READ, "mthi": HILO_WRITE, "mtlo": HILO_WRITE, "syscall": SYSCALL,
    "break": BREAK, "j": JUMP, "jal": JUMP, "beq": BRANCH, "bne": BRANCH, "blez": BRANCH, "bgtz": BRANCH})


def _classify(word, rs, rt):
    primary = word >> 26
    if primary == 0:
        op = _SPECIAL.get(word & 0x3F)
    elif primary == 1:
        link = (rt & 0x1E) == 0x10
        return ("bgez" if rt & 1 else "bltz") + ("al" if link else ""), BRANCH
    elif primary == 0x10:
        op = {0: "mfc0", 4: "mtc0"}.get(rs)
        if rs & 0x10 and (word & 0x3F) == 0x10:
            op = "rfe"
        return (op, COP0) if op else ("invalid", INVALID)
    elif primary == 0x12:
        op = "cop2" if rs & 0x10 else {0: "mfc2", 2: "cfc2", 4: "mtc2", 6: "ctc2"}.get(rs)
        return (op, COP2) if op else ("invalid", INVALID)
    else:
        op = _PRIMARY.get(primary)
    if op is None:
        return "invalid", INVALID
    return op, _CLASS.get(op, ALU)


def _registers(i):
    """(registers read, registers written) by the instruction, r0 left out."""
    op, cls, rs, rt, rd = i.op, i.cls, i.rs, i.rt, i.rd
    r_type = i.word >> 26 == 0
    if cls == INVALID or op in ("syscall", "break", "rfe", "cop2", "j", "mfhi", "mflo"):
        reads = set()
    elif op in ("sll", "srl", "sra", "mtc0", "mtc2", "ctc2"):
        reads = {rt}
    elif op in ("jr", "jalr", "mthi", "mtlo", "lwc2", "swc2") or cls == LOAD and op not in ("lwl", "lwr"):
        reads = {rs}
    elif cls == BRANCH and op not in ("beq", "bne"):
        reads = {rs}
    elif op in ("lui", "jal", "mfc0", "mfc2", "cfc2"):
        reads = set()
    elif cls == ALU and not r_type:
        reads = {rs}
    else:
        reads = {rs, rt}
    if op in ("mfhi", "mflo", "jalr") or (cls == ALU and r_type):
        writes = {rd}
    elif (cls == ALU and not r_type) or op in ("mfc0", "mfc2", "cfc2") or (cls == LOAD and op != "lwc2"):
        writes = {rt}
    elif op in ("jal", "bltzal", "bgezal"):
        writes = {31}
    else:
        writes = set()
    return reads - {0}, writes - {0}


def decode(addr, word):
    return Insn(addr, word)
