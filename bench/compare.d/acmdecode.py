"""MP3 -> PCM of a 10-minute stream through an ACM conversion against mpg123 -s of the
same stream."""
import os
import subprocess

from _inputs import PINK_NOISE, program, sox_input


def setup(work, build):
    ours = program(build, "bench_acm")
    if not ours:
        return None
    wav = sox_input(work, PINK_NOISE)
    mp3 = os.path.join(work, "in.mp3")
    subprocess.run(["lame", "--quiet", "-t", "--cbr", "-b", "128", wav, mp3], check=True)
    out = os.path.join(work, "mpg123.raw")
    return {
        "ours": [ours, "decode", mp3, os.path.join(work, "ours.raw")],
        "tool": ["/bin/sh", "-c", 'exec mpg123 -q -s "$0" > "$1"', mp3, out],
        "tool_name": "mpg123 -s",
    }
