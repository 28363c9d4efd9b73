"""WAV -> MP3 of a 10-minute file through wave file -> trigger -> MP3 encoder against lame with the same
settings (128 kbit/s CBR, stereo, not original, no Info frame) on the same file."""
import os
import subprocess


def setup(work, build):
    ours = os.path.join(build, "bench", "bench_mp3encode")
    if not os.path.exists(ours):
        return None
    wav = os.path.join(work, "in.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", "pinknoise", "gain", "-6"], check=True)
    return {
        "ours": [ours, wav, os.path.join(work, "ours.mp3"), "128"],
        "tool": ["lame", "--quiet", "-t", "--cbr", "-b", "128", "-m", "s", "-o", wav,
                 os.path.join(work, "lame.mp3")],
        "tool_name": "lame",
    }
