// Small helpers for the file tests: host-side set-up and Windows-side listing and tree removal.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win32/windows.h"

inline void WriteHostFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string ReadHostFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every name a search for `pattern` returns, in order; empty when the search finds nothing.
inline std::vector<std::string> ListNames(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(data.cFileName);
  while (FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(search);
  return names;
}

// The record a search for exactly `path` returns.
inline WIN32_FIND_DATAA FindOne(const std::string& path) {
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(path.c_str(), &data);
  EXPECT_NE(search, INVALID_HANDLE_VALUE) << path;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  return data;
}

// Removes a tree the way a Windows program does: walk with find, recurse into every entry marked
// as a folder, delete files, remove folders bottom-up.
inline void DeleteTreeWithWin32(const std::string& folder) {
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(win32::JoinPath(folder, "*.*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = win32::JoinPath(folder, name);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        DeleteTreeWithWin32(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

inline HANDLE OpenForWriting(const char* path, DWORD disposition = CREATE_ALWAYS) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
