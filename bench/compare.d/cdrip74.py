"""The burst rip of cdrip on a whole 74-minute disc (333000 sectors, 783 MB): the size of
a real rip, where the writes, not the start of the programs, take the time."""
import importlib.util
import os

_spec = importlib.util.spec_from_file_location("cdrip", os.path.join(os.path.dirname(os.path.abspath(__file__)), "cdrip.py"))
_cdrip = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_cdrip)


def setup(work, build):
    spec = _cdrip.setup(work, build, minutes=74)
    if spec:
        spec["runs"] = 7
    return spec
