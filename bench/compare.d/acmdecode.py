"""MP3 -> PCM of a 10-minute stream through an ACM conversion against mpg123 -s of the
same stream."""
import os
import subprocess


def setup(work, build):
    ours = os.path.join(build, "bench", "bench_acm")
    if not os.path.exists(ours):
        return None
    wav = os.path.join(work, "in.wav")
    mp3 = os.path.join(work, "in.mp3")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", "pinknoise", "gain", "-6"], check=True)
    subprocess.run(["lame", "--quiet", "-t", "--cbr", "-b", "128", wav, mp3], check=True)
    out = os.path.join(work, "mpg123.raw")
    return {
        "ours": [ours, "decode", mp3, os.path.join(work, "ours.raw")],
        "tool": ["/bin/sh", "-c", 'exec mpg123 -q -s "$0" > "$1"', mp3, out],
        "tool_name": "mpg123 -s",
    }
