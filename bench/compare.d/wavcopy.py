"""WAV -> WAV of a 10-minute file through wave file -> trigger -> wave file against
`sox in.wav out.wav` on the same file."""
import os

from _inputs import TWO_TONES, program, sox_input


def setup(work, build):
    ours = program(build, "bench_wavcopy")
    if not ours:
        return None
    wav = sox_input(work, TWO_TONES)
    return {
        "ours": [ours, wav, os.path.join(work, "ours.wav")],
        "tool": ["sox", wav, os.path.join(work, "sox.wav")],
        "tool_name": "sox",
    }
