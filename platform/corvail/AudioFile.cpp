/*
 * Turns audio files into interleaved float samples and such samples into 32-bit float WAV bytes.
 * Reading opens the path once, checks that descriptor's kind and, for RIFF WAVE, its declared
 * sizes, then hands it to libsndfile; the caller's data is filled after the whole file has passed.
 * Encoding lets libsndfile write into a growing string through the Memory callbacks, and Write
 * finishes encoding before it opens the path, so data that cannot be encoded leaves an existing
 * file untouched.
 */
#include "corvail/AudioFile.h"

#include "tellix/ProfileKeys.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace corvail {
namespace {

struct SndfileCloser {
  // The result of sf_close is dropped here, which is why Encode closes its file by hand.
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The bytes 24 08 00 00 (hex) give 0x824, or 2084.
uint32_t Little32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A RIFF WAVE file's own sizes against the file: the RIFF size is the file's (one pad byte
// allowed), every chunk lies inside it, and the sample width of integer or float samples is a
// whole number of bytes. libsndfile reads what it finds and would take such a file quietly.
// Empty when the file is not RIFF WAVE or agrees; otherwise what disagrees.
std::string WavSizeFault(int fd, uint64_t fileSize) {
  unsigned char header[12];
  // pread leaves the descriptor's offset at 0, where libsndfile starts afterwards. A file shorter
  // than 12 bytes counts as not RIFF and is left for libsndfile to judge.
  if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return {};
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return {};
  // The RIFF size leaves out its own 8 bytes of tag and size: a field of 36 means a file of 44
  // bytes. The sum is 64-bit so that a field near 4 GiB cannot wrap.
  const uint64_t riffEnd = uint64_t{Little32(header + 4)} + 8;
  if (riffEnd != fileSize && riffEnd + 1 != fileSize) {
    return "its RIFF size says " + std::to_string(riffEnd) + " bytes, the file has " + std::to_string(fileSize);
  }
  for (uint64_t at = 12; at + 8 <= fileSize;) {
    unsigned char chunk[8 + 16];
    const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(at));
    if (got < 8) break;
    const uint64_t size = Little32(chunk + 4);
    // With a chunk at 36 and a size of 100, the end is 144, so a file of 120 bytes is refused.
    if (at + 8 + size > fileSize) {
      return "its '" + std::string(reinterpret_cast<const char*>(chunk), 4) + "' chunk ends at byte " +
             std::to_string(at + 8 + size) + " of " + std::to_string(fileSize);
    }
    // The sample width sits in bytes 22 and 23 of the buffer, so a read of fewer than 24 bytes
    // must not get here.
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && got >= 24) {
      const uint32_t format = uint32_t{chunk[8]} | uint32_t{chunk[9]} << 8;
      const uint32_t bits = uint32_t{chunk[22]} | uint32_t{chunk[23]} << 8;
      // Integer PCM, float and the extensible format. Other formats, such as ADPCM with its 4
      // bits, may rightly have a width that is no whole number of bytes.
      const bool sampled = format == 1 || format == 3 || format == 0xFFFE;
      if (sampled && (bits == 0 || bits % 8 != 0)) {
        return "its samples are " + std::to_string(bits) + " bits wide, not a whole number of bytes";
      }
    }
    // Chunks start at even offsets: a chunk at 36 with a size of 5 is followed by one pad byte,
    // and the next starts at 50.
    at += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace

bool AudioFile::Read(const std::string& path, AudioData* out, std::string* error) {
  *out = AudioData{};
  // Non-blocking, so that a FIFO in the file's place cannot hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot read audio file " + tellix::SingleQuoted(path) + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(error, "audio file " + tellix::SingleQuoted(path) + " is not a regular file");
  }
  const std::string fault = WavSizeFault(fd, static_cast<uint64_t>(st.st_size));
  if (!fault.empty()) {
    ::close(fd);
    return Fail(error, "audio file " + tellix::SingleQuoted(path) + " is malformed: " + fault);
  }
  SF_INFO info{};
  // SF_TRUE passes the descriptor on: sf_close closes it with the file, so the returns after a
  // successful open must not close it again.
  SndfilePtr file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
  if (!file) return Fail(error, "cannot read audio file " + tellix::SingleQuoted(path) + ": " + sf_strerror(nullptr));
  // Checked before the block is sized: 64 channels make it 262144 floats at most.
  if (info.channels <= 0 || info.channels > static_cast<int>(kMaxChannels) || info.samplerate <= 0 || info.frames < 0) {
    return Fail(error, "audio file " + tellix::SingleQuoted(path) + " has no usable layout");
  }
  AudioData data;
  data.sampleRate = info.samplerate;
  data.channels = static_cast<uint32_t>(info.channels);
  // Read block by block up to the bound: a header's frame count is not trusted for the allocation.
  std::vector<float> block(size_t{4096} * data.channels);
  for (;;) {
    // libsndfile counts in frames here, so 4096 stereo frames fill 8192 floats.
    const sf_count_t got = sf_readf_float(file.get(), block.data(), 4096);
    if (got <= 0) break;
    // Tested before the block is appended, so the samples never pass the bound; a file of exactly
    // kMaxSamples is taken.
    if (data.samples.size() + static_cast<size_t>(got) * data.channels > kMaxSamples) {
      return Fail(error, "audio file " + tellix::SingleQuoted(path) + " is longer than " + std::to_string(kMaxSamples) +
                             " samples");
    }
    data.samples.insert(data.samples.end(), block.begin(), block.begin() + got * data.channels);
  }
  // The loop ends alike on an error and at the end of the file; this tells them apart, and also
  // catches a header that promises more frames than were decoded.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR || data.Frames() != static_cast<uint64_t>(info.frames)) {
    return Fail(error, "audio file " + tellix::SingleQuoted(path) + " is truncated: read " +
                           std::to_string(data.Frames()) + " of " + std::to_string(info.frames) + " frames");
  }
  *out = std::move(data);
  return true;
}

namespace {

// A file in memory for libsndfile's virtual IO: it seeks back to finish the header.
struct MemoryFile {
  std::string* bytes;
  sf_count_t at = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size()); }

// A position past the end is allowed, and a later write there fills the gap with zeros. A position
// before the start is refused and leaves the old one in place.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? MemoryLength(user) : 0;
  if (base + offset < 0) return -1;
  file->at = base + offset;
  return file->at;
}

sf_count_t MemoryRead(void* into, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t size = MemoryLength(user);
  // Cut to what is left: at 96 of 100 bytes, a request for 8 gets 4. Past the end the difference
  // is negative and becomes 0.
  const sf_count_t got = std::max<sf_count_t>(0, std::min(count, size - file->at));
  if (got > 0) std::memcpy(into, file->bytes->data() + file->at, static_cast<size_t>(got));
  file->at += got;
  return got;
}

sf_count_t MemoryWrite(const void* from, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto end = static_cast<size_t>(file->at + count);
  // Grows but never shrinks, so rewriting 44 header bytes at 0 in a string of 1000 keeps the other
  // 956.
  if (end > file->bytes->size()) file->bytes->resize(end);
  std::memcpy(file->bytes->data() + file->at, from, static_cast<size_t>(count));
  file->at += count;
  return count;
}

sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

}  // namespace

bool AudioFile::Encode(const AudioData& data, std::string* bytes, std::string* error) {
  bytes->clear();
  if (data.channels == 0) return Fail(error, "no channels");
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(data.sampleRate > 0.0) || !std::isfinite(data.sampleRate)) return Fail(error, "sample rate must be positive");
  if (data.samples.size() % data.channels != 0) return Fail(error, "sample count is not a whole number of frames");
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(data.sampleRate));
  info.channels = static_cast<int>(data.channels);
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (sf_format_check(&info) == 0) {
    return Fail(error, "unsupported layout of " + std::to_string(data.channels) + " channels at " +
                           std::to_string(info.samplerate) + " Hz");
  }
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  // Declared before the file handle and so destroyed after it: on an early return, closing the
  // handle may still call back into this object.
  MemoryFile memory{bytes};
  SndfilePtr file(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
  if (!file) return Fail(error, sf_strerror(nullptr));
  // The peak chunk holds the time of writing: the same samples make the same bytes without it.
  sf_command(file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  const auto frames = static_cast<sf_count_t>(data.Frames());
  if (sf_writef_float(file.get(), data.samples.data(), frames) != frames) return Fail(error, sf_strerror(file.get()));
  // Closing completes the header, so the bytes are whole only after it succeeds. release() keeps
  // the deleter from closing a second time.
  if (sf_close(file.release()) != 0) return Fail(error, "the file could not be finished");
  return true;
}

bool AudioFile::Write(const std::string& path, const AudioData& data, std::string* error) {
  std::string bytes;
  std::string why;
  if (!Encode(data, &bytes, &why)) return Fail(error, "cannot write " + tellix::SingleQuoted(path) + ": " + why);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(error, "cannot write audio file " + tellix::SingleQuoted(path) + ": " + std::strerror(errno));
  // write may take fewer bytes than offered, so each pass goes on from where the last one stopped;
  // an interrupted call took none and is repeated.
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Saved first because close may change errno. A write of 0 bytes sets no errno, so EIO
      // stands for it.
      const int failure = wrote < 0 ? errno : EIO;
      ::close(fd);
      return Fail(error, "cannot write audio file " + tellix::SingleQuoted(path) + ": " + std::strerror(failure));
    }
    at += static_cast<size_t>(wrote);
  }
  // Some file systems report a failed write only at close, so success is not claimed before it.
  if (::close(fd) != 0)
    return Fail(error, "cannot write audio file " + tellix::SingleQuoted(path) + ": " + std::strerror(errno));
  return true;
}

}  // namespace corvail
