"""WAV -> MP3 of a 10-minute file through the host stand-in and encbel against lame with the
same settings (128 kbit/s CBR, stereo, no Info frame) on the same file."""
import os

from _inputs import PINK_NOISE, sox_input


def setup(work, build):
    host = os.path.join(build, "bin", "vellor-host")
    if not os.path.exists(host):
        return None
    wav = sox_input(work, PINK_NOISE)
    return {
        "ours": [host, "--record", "--bitrate", "128000", "ENCBEL.DLL", wav,
                 os.path.join(work, "ours.mp3")],
        "tool": ["lame", "--quiet", "-t", "--cbr", "-b", "128", "-m", "s", wav,
                 os.path.join(work, "lame.mp3")],
        "tool_name": "lame",
    }
