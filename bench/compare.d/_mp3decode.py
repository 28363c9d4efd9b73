"""What the MP3 decoding plug-ins' comparisons share: a 10-minute 128 kbit/s MP3 of two
tones at 44.1 or 48 kHz, and the comparison of a plug-in through the host stand-in against
mpg123 writing a 44.1 kHz WAV (for 48 kHz with its own resampler, -r 44100)."""
import os
import subprocess

from _inputs import TWO_TONES


def setup(work, build, library, rate):
    host = os.path.join(build, "bin", "vellor-host")
    if not os.path.exists(host):
        return None
    wav = os.path.join(work, "in.wav")
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "2", "-b", "16", wav,
                    "synth", "600", *TWO_TONES], check=True)
    mp3 = os.path.join(work, "in.mp3")
    subprocess.run(["lame", "--quiet", "--cbr", "-b", "128", "--resample", str(rate / 1000),
                    wav, mp3], check=True)
    os.remove(wav)
    tool = ["mpg123", "-q"] + ([] if rate == 44100 else ["-r", "44100"])
    return {
        "ours": [host, "--record", library, mp3, os.path.join(work, "ours.wav")],
        "tool": tool + ["-w", os.path.join(work, "mpg123.wav"), mp3],
        "tool_name": " ".join(tool[:1] + tool[2:] + ["-w"]),
    }
