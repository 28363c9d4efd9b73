"""The same WAV copy with a ring buffer between the trigger and the sink, against sox."""
import wavcopy


def setup(work, build):
    comparison = wavcopy.setup(work, build)
    if comparison:
        comparison["ours"].append("ring")
    return comparison
