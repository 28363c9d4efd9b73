"""The same WAV copy through the chain against `cp` of the file: the floor."""
import os

import wavcopy


def setup(work, build):
    comparison = wavcopy.setup(work, build)
    if comparison:
        wav = comparison["ours"][1]
        comparison.update(tool=["cp", wav, os.path.join(work, "cp.wav")], tool_name="cp")
    return comparison
