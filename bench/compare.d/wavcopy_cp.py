"""The same WAV copy through the chain against `cp` of the file: the floor."""
import os

import wavcopy


def setup(work, build):
    spec = wavcopy.setup(work, build)
    if spec:
        wav = spec["ours"][1]
        spec.update(tool=["cp", wav, os.path.join(work, "cp.wav")], tool_name="cp")
    return spec
