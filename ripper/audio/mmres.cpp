/*
 * Turns the resource numbers declared in mmres.h into fixed English texts through a single switch.
 * It keeps no state, so calls need no particular order, and a number without a case yields an
 * empty text instead of an exception.
 */
#include "ripper/audio/mmres.h"

std::string LoadResString(int Id) {
  switch (Id) {
    case SSelect:
      return "Select...";
    case SACMNotInstalled:
      return "The Audio Compression Manager (ACM) is not installed on this system. Most "
             "features of this application will not be available.";
    // A printf pattern, returned unfilled: the caller supplies the two parts of the version as
    // unsigned numbers. %.02u pads the second to two digits, so 2 and 1 read 2.01.
    case SACMBadVersion:
      return "This application requires Version 2.00 or greater of the Audio Compression "
             "Manager (ACM). The version installed on this system is Version %u.%.02u. Most "
             "features of this application will not be available.";
    // The MP3 encoder raises this when its file name or type is changed while it is open.
    case SChangePropertyWhileOpen:
      return "Change to property while device was open";
    case SInvalidDeviceID:
      return "Invalid DeviceID";
    case SNoHeaderMemory:
      return "Unable to allocate memory for wave header";
    case SFreeHeaderMemory:
      return "Unable to free header memory";
    case SErrorOutOfRange:
      return "Specified error number is out of range (unknown error)";
    case SCantRecordFormat:
      return "The actual device can't record this format";
    case SCouldNotCreateThread:
      return "Could not create thread";
    case SInvalidWaveFormat:
      return "Invalid wave format";
    case SNoRecordingDevice:
      return "No wave audio recording device found";
    case SUnableToOpenDevice:
      return "Unable to open device";
    case SCDDANotLoaded:
      return "Unable to load MMCDDA32.DLL";
    case SCDDABadVersion:
      return "Invalid CDDA DLL version";
    case SCDWaveFormatFixed:
      return "It's not allowed to change the WaveFormat";
    case SCDSpeedDefault:
      return "Default";
    default:
      return std::string();
  }
}
