// A process that records through the diagnostics library and is killed while it does: it makes a
// capture of 8 kHz mono floats of the name given under the capture root, hands it a ramp of the
// frames asked (each frame its index / 2^16), says "written" on its output and waits for its end.
// A block the ring has no room for yet is handed again once the writer thread made room.
// jasker_capture_child <library> <frames> <name>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "services/Jasker.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  void* const library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 3;
  const auto make = reinterpret_cast<decltype(&NewAudioCapturerImpl)>(dlsym(library, "NewAudioCapturerImpl"));
  if (make == nullptr) return 3;
  CorvailStreamBasicDescription format{};
  format.mSampleRate = 8000;
  format.mFormatID = kCorvailFormatLinearPCM;
  format.mFormatFlags = kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked;
  format.mBitsPerChannel = 32;
  format.mChannelsPerFrame = 1;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4;
  format.mBytesPerPacket = 4;
  jasker::AudioCapturer* const capture = make(0, "/tmp/AudioCapture/OX", argv[3], 0, 0, &format);
  if (capture == nullptr) return 4;
  const unsigned long frames = std::strtoul(argv[2], nullptr, 10);
  std::vector<float> block(512);
  std::vector<uint64_t> storage(1 + 2);
  auto* const list = reinterpret_cast<CorvailBufferList*>(storage.data());
  list->mNumberBuffers = 1;
  for (unsigned long done = 0; done < frames;) {
    const uint32_t count = static_cast<uint32_t>(std::min<unsigned long>(block.size(), frames - done));
    for (uint32_t i = 0; i < count; ++i) block[i] = static_cast<float>(done + i) / 65536.0f;
    list->mBuffers[0] = {1, static_cast<uint32_t>(count * sizeof(float)), block.data()};
    int32_t status = 0;
    while ((status = capture->WriteBufferList(count, list, 0)) == static_cast<int32_t>(corvail::FourCC("full"))) {
      usleep(1000);
    }
    if (status != 0) return 5;
    done += count;
  }
  std::printf("written\n");
  std::fflush(stdout);
  for (;;) pause();
}
