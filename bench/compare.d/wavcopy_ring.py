"""The same WAV copy with a ring buffer between the trigger and the sink, against sox."""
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
        "ours": [ours, wav, os.path.join(work, "ours.wav"), "ring"],
        "tool": ["sox", wav, os.path.join(work, "sox.wav")],
        "tool_name": "sox",
    }
