"""The synchronised rip of cdrip_sync on a whole 74-minute disc."""
import importlib.util
import os

_spec = importlib.util.spec_from_file_location("cdrip_sync", os.path.join(os.path.dirname(os.path.abspath(__file__)), "cdrip_sync.py"))
_sync = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_sync)


def setup(work, build):
    return _sync.setup(work, build, minutes=74)
