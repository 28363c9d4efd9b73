"""WAV -> MP2 of a 10-minute file through the host stand-in and embrel (format index 3:
Layer II, 128 kbit/s, stereo) against twolame with the same settings on the same file."""
import os

from _inputs import PINK_NOISE, sox_input


def setup(work, build):
    host = os.path.join(build, "bin", "vellor-host")
    if not os.path.exists(host):
        return None
    wav = sox_input(work, PINK_NOISE)
    return {
        "ours": [host, "--record", "--format-index", "3", "EMBREL.DLL", wav,
                 os.path.join(work, "ours.mp2")],
        "tool": ["twolame", "--quiet", "-b", "128", "-m", "s", wav,
                 os.path.join(work, "twolame.mp2")],
        "tool_name": "twolame",
    }
