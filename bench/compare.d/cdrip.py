"""Rip of a 10-minute CD image through CD reader -> trigger -> wave file, in the main
window's burst mode, against cd-paranoia -Z (plain reads, no overlap checks) of the same
track. Both write a new output file each run."""
import os
import subprocess

from _inputs import program


def make_image(work):
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    # 10 minutes: 45000 sectors in one track.
    subprocess.run(["/usr/bin/python3", os.path.join(top, "tests", "fixtures", "make_disc_image.py"),
                    work, "disc", "--tracks", "45000", "--patterns", "tone"], check=True)
    return os.path.join(work, "disc.cue")


def fresh_output(argv, out):
    """The tool writing a new file each run, as bench_cdrip does."""
    return ["/bin/sh", "-c", 'rm -f "$0" && exec "$@" "$0"', out] + argv


def setup(work, build):
    ours = program(build, "bench_cdrip")
    if not ours:
        return None
    cue = make_image(work)
    return {
        "ours": [ours, cue, "1", os.path.join(work, "ours.wav"), "burst"],
        "tool": fresh_output(["cd-paranoia", "-Z", "-d", cue, "-w", "1"], os.path.join(work, "paranoia.wav")),
        "tool_name": "cd-paranoia -Z",
    }
