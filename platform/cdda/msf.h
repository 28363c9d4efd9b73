// Disc positions: frames (CD sectors) and packed MSF words, and the CD constants.
//
// A packed MSF word holds minutes in byte 0, seconds (0-59) in byte 1 and frames (0-74)
// in byte 2. Table-of-contents addresses are absolute (they include the 150-frame
// lead-in); sector numbers given to the library are those addresses minus 150.
#pragma once

#include <cstdint>

constexpr int32_t CDFrameSize = 2352;  // bytes of audio a frame: 588 stereo 16-bit samples
constexpr int32_t CDFramesPerSecond = 75;
constexpr int32_t CDFramesPerMinute = 60 * CDFramesPerSecond;  // 4500
constexpr int32_t CDLeadIn = 150;                              // frames before sector 0

// frame + 75 * second + 4500 * minute.
constexpr uint32_t MSFToFrames(uint32_t MSF) {
  return (MSF & 0xFF) * CDFramesPerMinute + ((MSF >> 8) & 0xFF) * CDFramesPerSecond +
         ((MSF >> 16) & 0xFF);
}

// Minutes beyond 255 keep their low byte.
constexpr uint32_t FramesToMSF(uint32_t Frames) {
  const uint32_t m = Frames / CDFramesPerSecond / 60;
  const uint32_t s = (Frames / CDFramesPerSecond) % 60;
  const uint32_t f = Frames % CDFramesPerSecond;
  return (m & 0xFF) | (s << 8) | (f << 16);
}

// 60 * minute + second; the frames are dropped.
constexpr uint32_t MSFToSeconds(uint32_t MSF) { return (MSF & 0xFF) * 60 + ((MSF >> 8) & 0xFF); }

// Any of the outputs may be null.
constexpr void SplitMSF(uint32_t MSF, int* Minutes, int* Seconds, int* Frames) {
  if (Minutes) *Minutes = static_cast<int>(MSF & 0xFF);
  if (Seconds) *Seconds = static_cast<int>((MSF >> 8) & 0xFF);
  if (Frames) *Frames = static_cast<int>((MSF >> 16) & 0xFF);
}

// minute * 65536 + second * 256 + frame of an address in frames: the word that the CD
// player's disc identifiers add up (not the packed MSF word, whose minutes are low).
constexpr uint32_t PlayerPosition(uint32_t Frames) {
  const uint32_t minute = Frames / CDFramesPerMinute;
  const uint32_t second = (Frames / CDFramesPerSecond) % 60;
  const uint32_t frame = Frames % CDFramesPerSecond;
  return minute * 65536u + second * 256u + frame;
}

static_assert(MSFToFrames(FramesToMSF(18770)) == 18770);
static_assert(PlayerPosition(18770) == 4 * 65536 + 10 * 256 + 20);
