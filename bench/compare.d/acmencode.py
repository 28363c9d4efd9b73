"""WAV -> MP3 of a 10-minute file through wave file -> trigger -> ACM converter -> wave file
against lame with the codec's settings (128 kbit/s CBR, joint stereo, no Info frame)."""
import os
import subprocess


def setup(work, build):
    ours = os.path.join(build, "bench", "bench_acm")
    if not os.path.exists(ours):
        return None
    wav = os.path.join(work, "in.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", "pinknoise", "gain", "-6"], check=True)
    return {
        "ours": [ours, "encode", wav, os.path.join(work, "ours.wav")],
        "tool": ["lame", "--quiet", "-t", "--cbr", "-b", "128", "-m", "j", wav,
                 os.path.join(work, "lame.mp3")],
        "tool_name": "lame",
    }
