// Where a program's or library's own files lie, found from the file itself, so that an install
// works wherever its prefix put it and the build tree works where it was built. Any thread but an
// IO thread (they read the file system); nothing is kept between calls.
#pragma once

#include <string>

namespace fennick {

// The folder of the program or shared library holding `address` (a function or object of it),
// its links resolved; empty when the loader cannot tell. A library passes an object of internal
// linkage: a program that uses one of its exported objects may hold its own copy of it.
std::string LoadedFileFolder(const void* address);

struct DataFolder {
  std::string folder;      // the program's or library's own folder; empty when unknown
  std::string path;        // its data folder
  bool installed = false;  // whether `path` is where the install puts it
};

// The data folder of the program or library holding `address`: `installed` below its folder when
// that is a folder (the install's layout), else `built` below it (the build tree's), else
// `installed` all the same, so that what is missing is named where the install would have it.
// Both are relative, so that nothing built holds a path of the machine that built it.
DataFolder FindDataFolder(const void* address, const char* installed, const char* built);

// An entry of a data folder (a relative path), its links resolved; empty when the folder is unknown.
std::string DataFolderEntry(const DataFolder& data, const char* entry);

}  // namespace fennick
