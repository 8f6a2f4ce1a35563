#!/usr/bin/env python3
"""The project's code generator: translates a PS-X EXE (with its overlays) or a BIOS ROM
image into generated C++ units in the form the runtime links. See varngen/cli.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from varngen.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
