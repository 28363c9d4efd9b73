"""WAV -> MP3 of a 10-minute file through wave file -> trigger -> MP3 encoder against lame with the same
settings (128 kbit/s CBR, stereo, not original, no Info frame) on the same file."""
import os

from _inputs import PINK_NOISE, program, sox_input


def setup(work, build):
    ours = program(build, "bench_mp3encode")
    if not ours:
        return None
    wav = sox_input(work, PINK_NOISE)
    return {
        "ours": [ours, wav, os.path.join(work, "ours.mp3"), "128"],
        "tool": ["lame", "--quiet", "-t", "--cbr", "-b", "128", "-m", "s", "-o", wav,
                 os.path.join(work, "lame.mp3")],
        "tool_name": "lame",
    }
