// Type and creator codes of ordinary files, kept in their AppleDouble companions
// (platform/apple_double.h), and the path-to-file-specification step other jobs use.
#pragma once

#include <cstdint>
#include <string>

// A four-character code such as 'TEXT', most significant byte first.
using OSType = uint32_t;

// A file specification: an existing item's absolute path.
struct FileSpec {
  std::string path;
};

// 0 and the specification (and whether it is a folder) when path names an existing item;
// else -43 (file not found).
int FSPathMakeFSSpec(const char* path, FileSpec* spec, bool* is_directory = nullptr);

// 1 and the file's creator and type when its Finder information can be read; else 0.
int get_full_info(const char* path, OSType* creator, OSType* type);

// Sets the file's creator and type, keeping the rest of its Finder information and every
// other part of its companion; 0, or an error code.
int set_file_info(const char* path, OSType creator, OSType type);
