"""WAV -> MP3 of a 10-minute file through wave file -> trigger -> ACM converter -> wave file
against lame with the codec's settings (128 kbit/s CBR, joint stereo, no Info frame)."""
import os

from _inputs import PINK_NOISE, program, sox_input


def setup(work, build):
    ours = program(build, "bench_acm")
    if not ours:
        return None
    wav = sox_input(work, PINK_NOISE)
    return {
        "ours": [ours, "encode", wav, os.path.join(work, "ours.wav")],
        "tool": ["lame", "--quiet", "-t", "--cbr", "-b", "128", "-m", "j", wav,
                 os.path.join(work, "lame.mp3")],
        "tool_name": "lame",
    }
