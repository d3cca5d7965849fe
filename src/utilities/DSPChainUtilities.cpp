/*
 * Reads a whole file into a buffer and builds a data object from it; a failed open, length query,
 * read or creation throws the same construct error.
 */
#include "utilities/DSPChainUtilities.h"

#include <fstream>
#include <vector>

#include "fennick/QBData.h"

namespace DSPChainUtilities {

TL::QB::DataRef ReadFileToData(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw TL::QB::MakeConstructError();
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  // tellg gives -1 on failure, which must be caught before the cast to size_t turns it into a huge
  // size.
  if (length < 0) throw TL::QB::MakeConstructError();
  file.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // A short read would hand out zeros as file content.
  if (length > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), length)) throw TL::QB::MakeConstructError();
  QBDataRef data = QBDataCreate(kQBAllocatorDefault, bytes.data(), static_cast<QBIndex>(bytes.size()));
  if (data == nullptr) throw TL::QB::MakeConstructError();
  return TL::QB::DataRef(data);
}

}  // namespace DSPChainUtilities
