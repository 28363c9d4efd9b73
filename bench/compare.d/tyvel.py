"""VQF -> WAV of a 10-minute file (44.1 kHz, 96 kbit/s, stereo) through the host stand-in
and tyvel against ffmpeg's decode of the same file to 44.1 kHz 16-bit stereo WAV. tyvel's
run includes its two fixed 1000 ms waits around the decoder."""
import os
import subprocess

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def setup(work, build):
    host = os.path.join(build, "bin", "vellor-host")
    if not os.path.exists(host):
        return None
    vqf = os.path.join(work, "in.vqf")
    frames = 600 * 44100 // 2048
    subprocess.run(["/usr/bin/python3", os.path.join(TOP, "tests", "fixtures", "make_vqf.py"),
                    vqf, str(frames), "--kbps", "96"], check=True)
    return {
        "ours": [host, "--record", "TYVEL.DLL", vqf, os.path.join(work, "ours.wav")],
        "tool": ["ffmpeg", "-v", "quiet", "-y", "-i", vqf, "-ar", "44100", "-ac", "2",
                 "-c:a", "pcm_s16le", os.path.join(work, "ffmpeg.wav")],
        "tool_name": "ffmpeg",
    }
