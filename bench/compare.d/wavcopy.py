"""WAV -> WAV of a 10-minute file through wave file -> trigger -> wave file against
`sox in.wav out.wav` on the same file."""
import os
import subprocess


def make_input(work):
    wav = os.path.join(work, "in.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", "sine", "440", "sine", "660", "gain", "-6"], check=True)
    return wav


def setup(work, build):
    ours = os.path.join(build, "bench", "bench_wavcopy")
    if not os.path.exists(ours):
        return None
    wav = make_input(work)
    return {
        "ours": [ours, wav, os.path.join(work, "ours.wav")],
        "tool": ["sox", wav, os.path.join(work, "sox.wav")],
        "tool_name": "sox",
    }
