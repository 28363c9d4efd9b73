"""The same WAV copy with a ring buffer between the trigger and the sink, against sox."""
import wavcopy


def setup(work, build):
    spec = wavcopy.setup(work, build)
    if spec:
        spec["ours"].append("ring")
    return spec
