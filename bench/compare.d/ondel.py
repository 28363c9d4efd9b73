"""MP3 -> WAV of a 10-minute 128 kbit/s stream at 44.1 kHz through the host stand-in and ondel,
against mpg123 writing the same 44.1 kHz 16-bit stereo WAV."""
import _mp3decode


def setup(work, build):
    return _mp3decode.setup(work, build, "ONDEL.DLL", 44100)
