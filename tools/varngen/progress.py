"""Progress reporting: JSON objects, one per line, for hosts that follow the run
("--json-progress"), or plain lines for people.

JSON lines are compact ("name":"value" without spaces) and keep text on one line,
because hosts pick members out of the line text rather than parse it."""
import json
import sys


def _one_line(text):
    return " ".join(str(text).split())


class Progress:
    def __init__(self, json_mode, stream=None):
        self.json = json_mode
        self.stream = stream or sys.stdout

    def _emit(self, obj):
        self.stream.write(json.dumps(obj, ensure_ascii=False, separators=(",", ":")) + "\n")
        self.stream.flush()

    def phase(self, name, pct, message):
        if self.json:
            self._emit({"event": "phase", "phase": name, "message": _one_line(message), "pct": round(pct, 3)})
        else:
            print(f"varngen: {message}", file=self.stream, flush=True)

    def log(self, message):
        if self.json:
            self._emit({"event": "log", "message": _one_line(message)})
        else:
            print(f"varngen: {message}", file=self.stream, flush=True)

    def error(self, message):
        if self.json:
            self._emit({"event": "error", "message": _one_line(message)})
        else:
            print(f"varngen: error: {message}", file=sys.stderr, flush=True)

    def result(self, message, **members):
        if self.json:
            self._emit(dict({"event": "result", "message": _one_line(message)}, **members))
        else:
            print(f"varngen: {message}", file=self.stream, flush=True)
