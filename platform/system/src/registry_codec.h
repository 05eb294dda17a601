// The registry's file format (version 1), one record a line, UTF-8:
//
//   norsuite registry 1
//   key "HKLM"
//   key "HKLM" "SOFTWARE" "NotifyRemove"
//   value "Remove" binary 01
//   value "Name" sz "text"            (also expand_sz)
//   value "List" multi_sz "a" "b"
//   value "Count" dword 0x0000001F
//   value "Odd" raw 2 4100            (any type, any bytes: what the forms above cannot hold exactly)
//   end 2 4                           (the number of key and value lines)
//
// Keys come parent first; a value belongs to the key line above it. Quoted text escapes \\ \" \n \r
// \t and \xHH. Reading checks everything and yields the whole tree or an error with its line.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "registry_tree.h"

namespace winsys::detail {

class RegistryFormatError : public std::runtime_error {
 public:
  RegistryFormatError(std::size_t line, const std::string& reason);
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// `root` holds the hives as its subkeys.
std::string EncodeRegistry(const KeyNode& root);
std::unique_ptr<KeyNode> DecodeRegistry(std::string_view text);

}  // namespace winsys::detail
