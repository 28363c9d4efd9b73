"""The same WAV copy through the chain against `cp` of the file: the floor."""
import os
import subprocess


def setup(work, build):
    ours = os.path.join(build, "bench", "bench_wavcopy")
    if not os.path.exists(ours):
        return None
    wav = os.path.join(work, "in.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", "sine", "440", "sine", "660", "gain", "-6"], check=True)
    return {
        "ours": [ours, wav, os.path.join(work, "ours.wav")],
        "tool": ["cp", wav, os.path.join(work, "cp.wav")],
        "tool_name": "cp",
    }
