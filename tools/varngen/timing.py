"""Guest time of a block worked out at translation time.

The runtime charges every instruction through a small model (psx_cpu.h): one cycle per
step unless a load's credit absorbs it, a load's wait (7 cycles after an instruction that
was no load, 5 after one that was), and a scoreboard in the context that the steps drain
and retire into. Inside a block that runs without a call, that model depends on its
entry state through two values only, once the entry is one where no load is pending
(the load_pending_reg of the context is 32): the register R that holds load credit
(load_slack_reg) and the credit c it holds. Until the block's first load every step is
free while credit lasts, and the credit is gone after the first step that uses R; from
the first load on, everything is known: the load zeroes R's credit and the scoreboard
afterwards holds only what the block's own loads put there (entry 0, which the step
after a load reads, is required to be 0 at entry unless R is 0 and the load zeroes it).

So a block's cycles are a constant less `free` = min(c, the step that first uses R, the
steps before the first load), and its scoreboard at any point is a set of constant
writes plus one write to R's entry. BlockTiming follows the model through a block and
describes the state before each instruction and at the end (a Point), which the emitter
turns into code that touches the context and the counter once.
"""

NO_USE = 255   # the first use of a register the block's credit phase never uses

PL = "PL"      # min(load_pending_latency at entry, 255): what a retire of no load writes


class Point:
    """Guest time and scoreboard at one place in a block's timed form, against its entry.

    steps1:   steps of the credit phase run so far (each one free while credit lasts)
    phase1:   no load has run yet (R's credit may still be there)
    loaded:   a load has run; its wait flushed everything before it into the counter
    upto:     cycles up to the last load's wait (credit-phase steps counted as 1)
    after:    cycles since the last load (or since entry, credit-phase steps as 1)
    writes:   scoreboard entries written: index -> value (an int or PL)
    sr, lr, pr: load_slack_reg, load_last_reg, load_pending_reg (None: as at entry)
    stores:   stores made; last_store: the address of the last store instruction
    """

    __slots__ = ("steps1", "phase1", "loaded", "upto", "after", "writes", "sr", "lr", "pr", "stores",
                 "last_store")

    @property
    def cycles(self):
        return self.upto + self.after


class BlockTiming:
    """The model run over one block from an entry with no load pending."""

    def __init__(self):
        self.phase1 = True
        self.steps1 = 0
        self.first = {}       # register -> credit-phase step (1-based) that first uses it
        self.upto = 0
        self.after = 0
        self.loaded = False
        self.known = {}       # scoreboard entries whose value is known: index -> int
        self.writes = {}      # entries written: index -> int or PL
        self.sr = None        # R until the first load
        self.lr = None
        self.pr = 32
        self.pl = None        # the entry latency until the first load
        self.stores = 0
        self.last_store = None
        self.needs_s0 = False  # the block reads entry 0 after a load, assuming it was 0
        self.s0_given = False  # entry 0 is known from the entry state
        self.given = set()     # entries known from the entry state
        self.n1 = None         # steps of the credit phase, once it has ended
        self.deadline = 0      # cycles (credit-phase steps as 1) at the last point that may reach the device deadline

    @classmethod
    def known_entry(cls, sr, known, lr, pl):
        """The model from an entry whose state is known whole: the credit register, the
        scoreboard entries in `known` (entry 0 among them when it is known), the last
        retired load and the pending latency; no load is pending."""
        bt = cls()
        bt.phase1 = False
        bt.n1 = 0
        bt.sr = sr
        bt.known = dict(known)
        bt.lr = lr
        bt.pl = pl
        bt.given = set(known)
        bt.s0_given = 0 in known
        return bt

    # -- the model ---------------------------------------------------------------------------
    def _write(self, index, value):
        self.writes[index] = value
        if value == PL:
            self.known.pop(index, None)
        else:
            self.known[index] = value

    def _credit(self):
        if self.phase1:
            self.steps1 += 1
            self.after += 1
            return
        if self.sr == 0 and 0 not in self.writes and not self.s0_given:
            self.needs_s0 = True
        credit = self.known[self.sr]
        if credit:
            self._write(self.sr, credit - 1)
        else:
            self.after += 1

    def _drain(self, mask):
        for r in range(1, 32):
            if mask >> r & 1:
                if self.phase1:
                    self.first.setdefault(r, self.steps1)
                self._write(r, 0)

    def _retire(self, p):
        self._write(p, PL if self.pl is None else min(self.pl, 255))
        self.lr = p
        if self.sr is not None:
            self.sr |= p & 31
        elif p & 31:
            raise AssertionError("a pending load in the credit phase")
        self.pr = 32

    def step(self, mask):
        """One instruction that is no load (stores, branches and jumps included)."""
        self._credit()
        self._drain(mask)
        self._retire(self.pr)

    def store(self, mask, addr):
        self.step(mask)
        self.stores += 1
        self.last_store = addr

    def load(self, rt, mask):
        """A RAM load into rt: its step, then the wait (base 2 + 3 wait states)."""
        self._credit()
        self._drain(mask)
        self._retire(0 if self.pr == rt else self.pr)
        if self.phase1:
            # R's credit goes (the emitter writes that entry); entry 0 is 0 from here on.
            self.phase1 = False
            self.n1 = self.steps1
            self.known[0] = 0
        else:
            self._write(self.sr, 0)
        self.sr = 0
        self.pl = 5
        wait = 7 if self.lr == 32 else 5
        self.upto += self.after + wait
        self.after = 0
        self.loaded = True
        self.pr = rt
        self.deadline = self.upto

    def muldiv(self, mask):
        """A multiply, divide or HI/LO read: a step whose end flushes guest time (and so
        may reach the device deadline); a read's wait for HI/LO the emitter charges itself."""
        self.step(mask)
        self.deadline = self.upto + self.after

    def credit_now(self):
        """The credit register's credit as a constant; None in the credit phase or where
        it is not known."""
        return None if self.phase1 else self.known.get(self.sr)

    # -- what the emitter reads --------------------------------------------------------------
    def point(self):
        p = Point()
        p.steps1 = self.steps1
        p.phase1 = self.phase1
        p.loaded = self.loaded
        p.upto = self.upto
        p.after = self.after
        p.writes = dict(self.writes)
        p.sr = self.sr
        p.lr = self.lr
        p.pr = self.pr
        p.stores = self.stores
        p.last_store = self.last_store
        return p

    def exit_known(self):
        """At the end, when everything is known: the scoreboard entries whose values
        memory holds (the block's writes, and entry 0 when it was checked or given), or
        None when a load is still pending or R's credit is not known."""
        if self.exit_entry() is None:
            return None
        known = {i: v for i, v in self.known.items() if i in self.writes or i in self.given}
        if 0 in self.writes or self.needs_s0 or self.s0_given:
            known[0] = self.known[0]
        return known

    def credit_steps(self):
        """Steps of the credit phase (all the block's steps when it has no load)."""
        return self.steps1 if self.n1 is None else self.n1

    def first_use(self, r):
        return self.first.get(r, NO_USE)

    def free_at(self, r, c):
        """The free steps for an entry with credit c in register r."""
        return min(c, self.first_use(r), self.credit_steps())

    def exit_entry(self):
        """At the end, when everything is known: (R, c, entry 0) as a next block's entry
        sees them (entry 0 None when only the block's guard could have told it), or None
        when a load is still pending or R's credit is not known."""
        if self.phase1 or self.pr != 32:
            return None
        s0 = self.known[0] if 0 in self.writes or self.needs_s0 or self.s0_given else None
        if self.sr == 0 and s0 is None:
            return None
        return self.sr, s0 if self.sr == 0 else self.known[self.sr], s0
