"""Rip of a 10-minute CD image (the 74-minute variants ask for a whole disc) through CD
reader -> trigger -> wave file, in the main window's burst mode, against cd-paranoia -Z
(plain reads, no overlap checks) of the same track. Both write a new output file each run."""
import os
import subprocess

from _inputs import program


def make_image(work, minutes=10):
    """A disc of one tone track of that many minutes (75 sectors a second)."""
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    subprocess.run(["/usr/bin/python3", os.path.join(top, "tests", "fixtures", "make_disc_image.py"),
                    work, "disc", "--tracks", str(minutes * 60 * 75), "--patterns", "tone"], check=True)
    return os.path.join(work, "disc.cue")


def fresh_output(argv, out):
    """The tool writing a new file each run, as bench_cdrip does."""
    return ["/bin/sh", "-c", 'rm -f "$0" && exec "$@" "$0"', out] + argv


def setup(work, build, minutes=10):
    ours = program(build, "bench_cdrip")
    if not ours:
        return None
    cue = make_image(work, minutes)
    return {
        "ours": [ours, cue, "1", os.path.join(work, "ours.wav"), "burst"],
        "tool": fresh_output(["cd-paranoia", "-Z", "-d", cue, "-w", "1"], os.path.join(work, "paranoia.wav")),
        "tool_name": "cd-paranoia -Z",
    }
