"""The same 5-track image through the batch in mode 3 (WAV only) against cd-paranoia -B."""
import os

from _inputs import program
from batch_mode0 import make_image, tool


def setup(work, build):
    ours = program(build, "bench_batch")
    if not ours:
        return None
    cue = make_image(work)
    return {
        "ours": [ours, cue, "3", os.path.join(work, "ours"), os.path.join(work, "home")],
        "tool": tool(cue, os.path.join(work, "tool"), False),
        "tool_name": "cd-paranoia -B",
    }
