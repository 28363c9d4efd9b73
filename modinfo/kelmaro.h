// kelmaro: module versions and the time as text, for the Tembrio jukebox.
// C entries exported by name; 8-bit texts end with a zero byte. Any thread.
#pragma once

#include <stdint.h>

#if defined(__i386__)
#define KELMARO_CALL __attribute__((stdcall))
#else
#define KELMARO_CALL
#endif
#define KELMARO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// The file version of a module (a Windows module's version resource, or the version block
// of one of this system's ELF modules): 1 and the two version words, else 0 and both words
// 0. With use_jukebox nonzero a module without a version gives the version of the jukebox
// program instead, found through its preferences. file_name names a file as it stands.
KELMARO_API int32_t KELMARO_CALL kmGetModuleVersion(const char* file_name, uint32_t* version_ms,
                                                    uint32_t* version_ls, int32_t use_jukebox);

// Seconds since 1970-01-01 00:00:00 UTC. A signed 32-bit count: it wraps after
// 2038-01-19 03:14:07 UTC.
KELMARO_API int32_t KELMARO_CALL kmGetCurrentTime(void);

// Writes time as local text, "Thu Jan 01 00:00:00 1970\n" (25 characters), into buffer the
// way strncpy does: exactly length bytes, the text's terminator and zeros only when length is
// above 25. A null buffer or a length of 0 or less writes nothing. Returns buffer.
KELMARO_API char* KELMARO_CALL kmGetFormatedTime(int32_t time, char* buffer, int32_t length);

#ifdef __cplusplus
}
#endif
