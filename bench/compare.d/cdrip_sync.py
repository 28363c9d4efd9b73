"""The same rip in synchronised mode (paranoia reads) against cd-paranoia with its full
checks."""
import importlib.util
import os

from _inputs import program

_spec = importlib.util.spec_from_file_location("cdrip", os.path.join(os.path.dirname(os.path.abspath(__file__)), "cdrip.py"))
_cdrip = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_cdrip)


def setup(work, build, minutes=10):
    ours = program(build, "bench_cdrip")
    if not ours:
        return None
    cue = _cdrip.make_image(work, minutes)
    return {
        "ours": [ours, cue, "1", os.path.join(work, "ours.wav"), "sync"],
        "tool": _cdrip.fresh_output(["cd-paranoia", "-d", cue, "-w", "1"], os.path.join(work, "paranoia.wav")),
        "tool_name": "cd-paranoia",
    }
