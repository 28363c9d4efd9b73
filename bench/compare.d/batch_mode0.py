"""A whole 5-track image through the main window's batch in mode 0 (MP3 while ripping,
160 kbit/s) against cd-paranoia -B of the same image followed by lame at the same
settings on each track."""
import os
import subprocess

from _inputs import program

TRACKS = "4500,4477,4523,4501,4488"  # about a minute each


def make_image(work):
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    subprocess.run(["/usr/bin/python3", os.path.join(top, "tests", "fixtures", "make_disc_image.py"),
                    work, "disc", "--tracks", TRACKS, "--patterns", "tone,tone,tone,tone,tone"],
                   check=True)
    return os.path.join(work, "disc.cue")


def tool(cue, out, encode):
    script = ('rm -rf "$1" && mkdir -p "$1" && cd "$1" && cd-paranoia -q -B -d "$0" >/dev/null 2>&1'
              ' && ls *.wav >/dev/null')
    if encode:
        script += ' && for f in *.wav; do lame --quiet --cbr -b 160 -m s "$f" "${f%.wav}.mp3" || exit 1; done'
    return ["/bin/sh", "-c", script, cue, out]


def setup(work, build):
    ours = program(build, "bench_batch")
    if not ours:
        return None
    cue = make_image(work)
    return {
        "ours": [ours, cue, "0", os.path.join(work, "ours"), os.path.join(work, "home")],
        "tool": tool(cue, os.path.join(work, "tool"), True),
        "tool_name": "cd-paranoia -B + lame",
    }
