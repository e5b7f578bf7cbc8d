// Type and creator codes of ordinary files, kept in their AppleDouble companions
// (platform/apple_double.h), and the step that resolves a path to an existing item, which
// other jobs use.
//
// A file has codes only when its companion's Finder information says so; a file without a
// companion has none, and one is made only when there is something to record. A companion
// that is damaged, a link or unreadable is never written over: the routine prints one
// console line naming it and why, and fails.
#pragma once

#include <cstdint>
#include <string>

// A four-character code such as 'TEXT', most significant byte first
// (platform::resource_type("TEXT") makes one).
using OSType = uint32_t;

// The platform's result codes these routines give.
constexpr int kFileInfoNotFound = -43;    // the path names nothing
constexpr int kFileInfoIOError = -36;     // the companion cannot be read or written (said why)
constexpr int kFileInfoNotAFile = -1302;  // a folder has no codes of its own here

// An existing item, named by its absolute path with links resolved.
struct FileSpec {
  std::string path;
};

// 0 and the resolved item (and whether it is a folder) when path names an existing item;
// else kFileInfoNotFound.
int FSPathMakeFSSpec(const char* path, FileSpec* spec, bool* is_directory = nullptr);

// 1 and the file's creator and type when its companion holds Finder information; else 0
// (no such file, a folder, no companion, no Finder information, or a companion refused).
int get_full_info(const char* path, OSType* creator, OSType* type);

// Sets the file's creator and type, keeping the rest of its Finder information and every
// other part of its companion, which is replaced whole or not at all; 0, or an error code.
int set_file_info(const char* path, OSType creator, OSType type);
