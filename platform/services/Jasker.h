// The diagnostics library (libJasker.so) that the plug-in loads at run time by path: WAV capture
// objects made by NewAudioCapturerImpl, and raw text loggers that write plain files. Every file
// goes under the host's capture root (ORVEX_CAPTURE_ROOT, a relative one below the current folder,
// else ~/.orvex/AudioCapture) in place of the "/tmp/AudioCapture" the plug-in names; folders are
// made with mode 0700 and files with O_EXCL | O_NOFOLLOW and mode 0600, and no link on the way
// below the root is followed.
// Threads: the writes (WriteBufferList, WriteBufferListAtTime, RawTextLogger_Write) are for host IO
// threads: they copy into a ring made with the object and never block, lock or allocate; the
// library's own thread moves the rings into the files, a WAV file's header kept within a second of
// audio of what the file holds. A capture that cannot be made or written says so in one error line
// of the platform log ("jasker", "capture"). Making and destroying objects take the library's lock
// and must not be done on an IO thread.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

namespace jasker {

// The capture object the factory makes; the caller owns it and destroys it through the virtual
// destructor, which writes what its ring still holds and closes the file.
class AudioCapturer {
 public:
  virtual ~AudioCapturer() = default;
  // Realtime: 0, or 'full' when the ring had no room (the frames are dropped).
  virtual int32_t WriteBufferList(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t inFlags) = 0;
  virtual int32_t WriteBufferListAtTime(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t inFlags,
                                        int64_t inSampleTime) = 0;
};

}  // namespace jasker

extern "C" {

// A WAV capture "<name>.wav" in the folder (under "/tmp/AudioCapture"), of linear PCM in the
// given format; null for another format, another folder, or a file that cannot be made.
__attribute__((visibility("default"))) jasker::AudioCapturer* NewAudioCapturerImpl(
    uint64_t inOptions, const char* inDirectory, const char* inName, uint32_t inFileType, uint64_t inReserved,
    const CorvailStreamBasicDescription* inFormat);

// A plain file at the path ("file://" and a path under "/tmp/AudioCapture"); inSize is the largest
// block the caller writes at once. Null when the file cannot be made.
__attribute__((visibility("default"))) void* RawTextLogger_CreateNewFile(const char* inFileURL, uint32_t inSize);
// Realtime: appends the bytes; false for a null logger or when the ring has no room.
__attribute__((visibility("default"))) bool RawTextLogger_Write(void* inLogger, const void* inData, uint32_t inCount);
__attribute__((visibility("default"))) void RawTextLogger_Teardown(void* inLogger);
}
