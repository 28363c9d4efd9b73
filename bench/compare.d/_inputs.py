"""What the comparisons share: our programs and their 10-minute inputs. Not a comparison
itself (bench/compare passes over names starting with "_")."""
import os
import subprocess

PINK_NOISE = ("pinknoise", "gain", "-6")
TWO_TONES = ("sine", "440", "sine", "660", "gain", "-6")


def program(build, name):
    """Our benchmark program, or None when it is not built."""
    path = os.path.join(build, "bench", name)
    return path if os.path.exists(path) else None


def sox_input(work, synth):
    """work/in.wav: 600 s of 44,100 Hz 16-bit stereo made by sox's synth effect."""
    wav = os.path.join(work, "in.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", *synth], check=True)
    return wav
