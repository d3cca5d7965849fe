// Runs of a program as nobody (user and group 65534), whom permissions hold where they do not hold
// root. Nobody may not reach the build or the source tree (a clone in a folder only its owner may
// enter, as root's home is): what a run names there, the host, the plug-in and its libraries, and
// the files it reads, is run and read from a copy below the program's temporary folder instead, the
// build installed there and each folder of the source tree that a run names.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"

namespace oxtest {

class AsNobody {
 public:
  AsNobody() = default;
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

  // Makes a case's run and its environment entries (those given, and this process's that name a
  // path into the trees) a run as nobody, each path into the trees named in the copy, which the
  // first such run makes; the folder the run works in, and those above it up to the program's
  // temporary folder, let nobody in. Root only. False where no run as nobody can be had here
  // (nobody cannot enter the temporary folder the program's own lies in): Unreachable() says why,
  // and the case skips the row (RowSkips.h).
  bool Make(const std::filesystem::path& inFolder, std::vector<std::string>* ioRun,
            std::vector<std::string>* ioEnvironment);
  // Why no run as nobody can be had here; empty until Make says so.
  const std::string& Unreachable() const { return mUnreachable; }

 private:
  void MakeCopy();
  std::string Named(const std::string& inText);
  std::string InCopy(const std::string& inPath);

  std::optional<TempDir> mCopy;
  std::string mUnreachable;
  std::map<std::string, std::string> mInstalled;  // a file's name, and where the install put it
  std::set<std::string> mCopied;                  // what of the trees is in the copy
};

}  // namespace oxtest
