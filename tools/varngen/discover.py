"""Function discovery and block splitting over one code space.

A code space (see spaces.py) says which guest addresses hold translatable code and in
which form. Discovery starts from seed addresses and grows the set of function entries
with every call target (JAL, BLTZAL, BGEZAL), every code pointer found in data and, in
"whole-image" mode, every JAL target in the text and every stretch of text no function
reached. Each function is traced by following its control flow: conditional branches
both ways, jumps to addresses that are no other function's entry, and the instruction
after every call (the resume point the dispatcher re-enters after the callee returns).
A trace stops at returns, indirect jumps, tail jumps to other entries, running into
another function's entry (a fall-through) and instructions the generator cannot
translate; new entries inside an existing trace split it, so tracing is repeated until
nothing changes. Blocks start at the entry, at branch targets, after every conditional
branch, at resume points and at the instruction sites that must stand alone.
"""
import bisect
from collections import deque

from . import mips


# The most instructions of straight-line code one generated function holds: past it the
# run continues in a function of its own (the C compiler's time grows faster than the
# function's length; each instruction's ordinary form also carries its precise-geometry
# report).
MAX_STRAIGHT = 960


class FunctionTrace:
    """What one function covers: decoded instructions (delay slots included), the
    addresses its flow reaches, block starts and dispatchable resume points."""

    def __init__(self, entry):
        self.entry = entry
        self.insns = {}         # address -> Insn (flow and delay slots)
        self.flow = set()       # addresses reached as straight-line flow
        self.starts = {entry}   # block starts
        self.resume = set()     # resume points (dispatchable addresses inside)
        self.calls = set()      # call targets
        self.exits = set()      # jump and branch targets outside the function
        self.bad = set()        # flow stops here: untranslatable instruction (or branch pair)

    @property
    def translatable(self):
        return self.entry not in self.bad

    def code_ranges(self):
        """The function's bytes as (address, length) runs, ascending."""
        out = []
        for a in sorted(self.insns):
            if out and out[-1][0] + out[-1][1] == a:
                out[-1][1] += 4
            else:
                out.append([a, 4])
        return [tuple(r) for r in out]


class Discovery:
    def __init__(self, space, whole_image=False, log=None):
        self.space = space
        self.whole_image = whole_image
        self.log = log or (lambda msg: None)
        self.entries = set()
        self.extras = {}        # entry -> pointer targets inside it (extra resume points)
        self.traces = {}
        self.owners = {}        # address -> entries whose flow reaches it
        self.pending = deque()
        self.queued = set()
        self.forced = set()     # instruction sites that start a block of their own
        self._sorted_flow = None
        self._sorted_entries = None

    # -- entries -------------------------------------------------------------------------
    def valid_start(self, addr):
        if addr is None or addr & 3 or self.space.home(addr) != addr:
            return False
        word = self.space.word(addr)
        return word is not None

    def add_entry(self, addr):
        if addr in self.entries:
            return
        self.entries.add(addr)
        self._sorted_entries = None
        for f in self.extras.values():
            f.discard(addr)
        self._queue(addr)
        for owner in self.owners.get(addr, ()):
            if owner != addr:
                self._queue(owner)

    def _queue(self, entry):
        if entry not in self.queued:
            self.queued.add(entry)
            self.pending.append(entry)

    # -- tracing -------------------------------------------------------------------------
    def _internal(self, entry, target):
        """A jump or branch target that stays inside the function being traced."""
        if target == entry:
            return True
        return target not in self.entries and self.space.home(target) == target and \
            self.space.word(target) is not None

    def trace(self, entry):
        space = self.space
        t = FunctionTrace(entry)
        extra = sorted(self.extras.get(entry, ()))
        t.starts.update(extra)
        t.resume.update(extra)
        work = [entry] + extra
        while work:
            a = work.pop()
            while True:
                if a in t.flow or (a != entry and a in self.entries):
                    break
                word = space.word(a)
                if word is None or space.home(a) != a:
                    break
                ins = mips.decode(a, word)
                t.flow.add(a)
                t.insns[a] = ins
                if ins.cls == mips.INVALID:
                    t.bad.add(a)
                    break
                if ins.is_control:
                    slot_word = space.word(a + 4)
                    slot = mips.decode(a + 4, slot_word) if slot_word is not None else None
                    if slot is None or space.home(a + 4) != a + 4 or slot.cls == mips.INVALID or slot.is_control:
                        t.bad.add(a)
                        break
                    t.insns[a + 4] = slot
                    nxt = a + 8
                    if ins.links:
                        t.calls.add(ins.target if ins.cls != mips.JUMP_REG else None)
                    if (ins.cls == mips.BRANCH and not ins.links) or ins.op == "j":
                        if self._internal(entry, ins.target):
                            t.starts.add(ins.target)
                            work.append(ins.target)
                        else:
                            t.exits.add(ins.target)
                    if ins.op in ("j", "jr") or (ins.always_taken and not ins.links):
                        break
                    if nxt in self.entries:
                        break
                    t.starts.add(nxt)
                    if ins.links:
                        t.resume.add(nxt)
                    a = nxt
                    continue
                if ins.cls == mips.SYSCALL and a + 4 not in self.entries:
                    # The exception handler hands its continuation back through pc.
                    t.starts.add(a + 4)
                    t.resume.add(a + 4)
                a += 4
        t.calls.discard(None)
        t.starts &= t.flow
        t.resume &= t.flow
        t.starts.update(s for s in self.forced if s in t.flow)
        return t

    def _retrace(self, entry):
        old = self.traces.get(entry)
        if old:
            for a in old.flow:
                self.owners[a].discard(entry)
        t = self.trace(entry)
        self.traces[entry] = t
        self._sorted_flow = None
        for a in t.flow:
            self.owners.setdefault(a, set()).add(entry)
        # Whatever the function calls or jumps to elsewhere is a function entry, under
        # the address its code runs at.
        for c in sorted(t.calls | t.exits):
            home = self.space.home(c)
            if self.valid_start(home):
                self.add_entry(home)

    def converge(self):
        while self.pending:
            entry = self.pending.popleft()
            self.queued.discard(entry)
            self._retrace(entry)

    # -- code found outside the flow ------------------------------------------------------
    def covered(self):
        cov = set()
        for t in self.traces.values():
            cov.update(t.insns)
        return cov

    def _enclosing(self, addr):
        """The function whose flow surrounds addr in a gap with no other entry inside:
        code reached only through data there (a jump table's cases) belongs to it."""
        if self._sorted_flow is None:
            self._sorted_flow = sorted(a for a, o in self.owners.items() if o)
        if self._sorted_entries is None:
            self._sorted_entries = sorted(self.entries)
        flow, entries = self._sorted_flow, self._sorted_entries
        i = bisect.bisect_left(flow, addr)
        if i == 0 or i >= len(flow):
            return None
        lo, hi = flow[i - 1], flow[i]
        common = self.owners[lo] & self.owners[hi]
        j = bisect.bisect_right(entries, lo)
        if not common or (j < len(entries) and entries[j] < hi):
            return None
        return self.traces[min(common)]

    def add_pointer_target(self, addr):
        """A code address found in data: a resume point of the function that holds it,
        else a function of its own. Returns True when something changed."""
        if addr in self.entries:
            return False
        owners = self.owners.get(addr)
        holder = self.traces[min(owners)] if owners else self._enclosing(addr)
        if holder is None:
            self.add_entry(addr)
            return True
        if addr in holder.resume:
            return False
        self.extras.setdefault(holder.entry, set()).add(addr)
        self._queue(holder.entry)
        return True

    def scan_pointers(self):
        cov = self.covered()
        changed = False
        for addr, word in self.space.data_words():
            if addr in cov:
                continue
            target = self.space.pointer_home(word)
            if target is not None and self.valid_start(target) and \
                    mips.decode(target, self.space.word(target)).cls != mips.INVALID:
                changed |= self.add_pointer_target(target)
        return changed

    @staticmethod
    def _used_as_data(insns, order, i, reg):
        """Whether the address built in `reg` at order[i] is first used as data: as the
        base of a load or store, or in address arithmetic (a table index). Any other
        first use (a call, a move, a store of the value) counts as a code pointer."""
        for a in order[i + 1:i + 33]:
            ins = insns[a]
            if reg in ins.reads:
                if ins.cls in (mips.LOAD, mips.STORE):
                    return ins.rs == reg
                if ins.op in ("addu", "subu", "add", "sub"):
                    return (ins.rt if ins.rs == reg else ins.rs) != 0
                if ins.op in ("addiu", "addi"):
                    return ins.imm != 0
                return False
            if reg in ins.writes or ins.is_control:
                return False
        return False

    def scan_formed_addresses(self):
        """Code addresses built in registers (LUI then ADDIU or ORI of the same register)
        and not used as the base of a data access: function pointers handed to calls."""
        changed = False
        for t in list(self.traces.values()):
            upper = {}
            order = sorted(t.insns)
            for i, a in enumerate(order):
                ins = t.insns[a]
                value, reg = None, ins.rt
                if ins.op == "lui":
                    upper[ins.rt] = ins.uimm << 16
                    value = upper[ins.rt]
                elif ins.op in ("addiu", "ori") and ins.rs in upper:
                    hi = upper[ins.rs]
                    value = (hi + ins.imm if ins.op == "addiu" else hi | ins.uimm) & 0xFFFFFFFF
                    upper.pop(ins.rt, None)
                else:
                    for r in ins.writes:
                        upper.pop(r, None)
                target = None if value is None else self.space.pointer_home(value)
                if target is None or not self.valid_start(target) or target in self.entries or \
                        mips.decode(target, self.space.word(target)).cls == mips.INVALID or \
                        self._used_as_data(t.insns, order, i, reg):
                    continue
                changed |= self.add_pointer_target(target)
        return changed

    def scan_text(self):
        """Whole-image discovery: JAL targets anywhere in the text, then every stretch
        of text that no function reached."""
        changed = False
        for addr, word in self.space.text_words():
            ins = mips.decode(addr, word)
            if ins.op == "jal" and self.valid_start(ins.target) and ins.target not in self.entries:
                self.add_entry(ins.target)
                changed = True
        self.converge()
        cov = self.covered()
        for addr, word in self.space.text_words():
            if addr in cov or word == 0 or addr in self.entries:
                continue
            if mips.decode(addr, word).cls == mips.INVALID:
                continue
            self.add_entry(addr)
            changed = True
            self.converge()
            cov |= set(self.traces[addr].insns)
        return changed

    # -- bounded functions ------------------------------------------------------------------
    @staticmethod
    def _split_point(t, a):
        """Straight code may be cut before `a` when the instruction before it leaves
        nothing in flight: no delay slot follows it and no load or coprocessor read
        delays its result into `a`."""
        prev = t.insns.get(a - 4)
        return a - 4 in t.flow and prev.cls in (mips.ALU, mips.STORE) and prev.op not in ("mfc0", "mfc2", "cfc2")

    def split_straight(self):
        """Cuts every straight run of more than MAX_STRAIGHT instructions into functions
        of its own, each falling through into the next, so that no generated function
        grows without bound. Returns True when an entry was added."""
        changed = False
        for t in list(self.traces.values()):
            run = 0
            for a in sorted(t.flow):
                if a in t.starts or t.insns[a].is_control or a - 4 not in t.flow:
                    run = 0
                run += 1
                if run > MAX_STRAIGHT and self._split_point(t, a):
                    self.add_entry(a)
                    changed = True
                    run = 0
        return changed

    def run(self, seeds, forced_sites=()):
        self.forced = {a for a in forced_sites if self.space.home(a) == a}
        for s in seeds:
            self.add_entry(s)
        rounds = 0
        while True:
            self.converge()
            changed = self.scan_pointers()
            self.converge()
            changed |= self.scan_formed_addresses()
            if self.whole_image:
                self.converge()
                changed |= self.scan_text()
            rounds += 1
            if not changed:
                break
        self.converge()
        while self.split_straight():
            self.converge()
        self.log(f"{len(self.entries)} functions after {rounds} discovery rounds")
        return [self.traces[e] for e in sorted(self.entries)]
