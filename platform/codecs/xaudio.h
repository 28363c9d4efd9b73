// The MPEG audio decoder kit: a decoder object that reads MPEG-1, -2 and -2.5 audio files
// through a file input module and writes what it decodes through a file output module.
// "wav:<path>" names the WAV writer, which writes a 16-byte PCM fmt chunk and the data
// and sets both sizes, to what the file took, when the output is closed. Output is always
// in the format the output control asks for: the stream is decoded at its own rate and
// resampled (libswresample), channels mixed by libmpg123. The input is a regular file,
// read in large blocks. Over libmpg123; one decoder is used by one thread at a time.
#pragma once

#include <cstdint>

namespace xaudio {

// Results of the kit's operations.
constexpr int XA_SUCCESS = 0;
constexpr int XA_FAILURE = -1;
constexpr int XA_ERROR_OUT_OF_MEMORY = -2;
constexpr int XA_ERROR_NO_MODULE = -3;    // no registered module takes the name
constexpr int XA_ERROR_OPEN_FAILED = -4;  // the file can't be opened or created
constexpr int XA_ERROR_NO_INPUT = -102;   // a step without an open input
constexpr int XA_ERROR_TRY_AGAIN = -103;  // nothing decoded this step; go on
constexpr int XA_ERROR_END_OF_INPUT = -110;
constexpr int XA_ERROR_WRITE_FAILED = -120;
constexpr int XA_ERROR_INVALID_FRAME = -600;  // a frame failed its sync test; go on

// What the output is asked to be; Mask tells which fields are set.
struct TXaOutputControl {
  uint32_t BytesPerSample;
  uint32_t SampleRate;
  uint32_t Stereo;
};
constexpr uint32_t XA_CONTROL_BYTES_PER_SAMPLE = 1;
constexpr uint32_t XA_CONTROL_SAMPLE_RATE = 2;
constexpr uint32_t XA_CONTROL_STEREO = 4;

struct TXaModule;
extern const TXaModule xa_file_input_module;
extern const TXaModule xa_file_output_module;

constexpr int XA_MODULE_AUTOSELECT = -1;

struct TXaDecoder;

int xa_decoder_new(TXaDecoder** Decoder);
// Frees the decoder; an open input and output are closed first (the WAV's sizes set).
void xa_decoder_delete(TXaDecoder* Decoder);
// Closes input and output; XA_ERROR_WRITE_FAILED when the output did not take every byte.
int xa_decoder_close(TXaDecoder* Decoder);

int xa_decoder_input_module_register(TXaDecoder* Decoder, const TXaModule* Module);
int xa_decoder_output_module_register(TXaDecoder* Decoder, const TXaModule* Module);

int xa_decoder_output_new(TXaDecoder* Decoder, const char* Name, int Module);
int xa_decoder_output_open(TXaDecoder* Decoder);
int xa_decoder_output_set_control(TXaDecoder* Decoder, const TXaOutputControl* Control,
                                  uint32_t Mask);

int xa_decoder_input_new(TXaDecoder* Decoder, const char* Name, int Module);
int xa_decoder_input_open(TXaDecoder* Decoder);

// The stream's length in whole seconds; 0 while it is not known.
uint32_t xa_decoder_input_duration(const TXaDecoder* Decoder);
// The playing position: whole minutes (not wrapped at 60) and seconds.
void xa_decoder_position(const TXaDecoder* Decoder, uint32_t* Minutes, uint32_t* Seconds);

// Sample frames given to the output since the input was opened.
uint64_t xa_decoder_output_frames(const TXaDecoder* Decoder);

// Decodes one frame and writes it to the output. Damaged stretches are passed over;
// past the length that the stream's Info frame announces, junk ends the input.
int xa_decoder_decode(TXaDecoder* Decoder);

}  // namespace xaudio
