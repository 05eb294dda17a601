// The one way Orvex calls Command's request and pass-through exports: CallCommand. A test may turn
// on a log of the calls made on its machine and read it back in order (export, first path,
// result, and for the multi-file calls the record carried), and may act just before a chosen call,
// for example to pull the cable out. With the log off a call costs one look at a flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace orvex {

struct CommandCall {
  std::string exportName;  // "USBCMD_FindFirstFile", ...
  std::string path;        // the first path the call carries; empty for calls without one
  DWORD result = 0;        // the export's result (a find handle, a count, 1/0, ...)
  // What a multi-file call carried, as bytes (transfer_calls.h says which); empty for the others.
  std::vector<std::uint8_t> record;
};

// Runs before call number `index` (from 0) of the log; `next.result` is not known yet.
using BeforeCommandCall = std::function<void(const CommandCall& next, std::size_t index)>;

class CommandCallLog {
 public:
  // From now on, calls on the calling thread's machine are logged (the log starts empty).
  static void Start(BeforeCommandCall before = {});
  static void Stop();
  // The calls logged on the calling thread's machine, oldest first.
  static std::vector<CommandCall> Calls();

  // Used by CallCommand.
  static bool On();
  static std::size_t Before(std::string_view exportName, std::string_view path);
  static void After(std::size_t index, DWORD result, std::vector<std::uint8_t> record = {});
};

// Logs `record()`, made once the call returned, with the call.
template <class Call, class Record>
auto CallCommand(std::string_view exportName, std::string_view path, Call call, Record record) -> decltype(call()) {
  if (!CommandCallLog::On()) return call();
  const std::size_t index = CommandCallLog::Before(exportName, path);
  const auto result = call();
  CommandCallLog::After(index, static_cast<DWORD>(result), record());
  return result;
}

template <class Call>
auto CallCommand(std::string_view exportName, std::string_view path, Call call) -> decltype(call()) {
  return CallCommand(exportName, path, call, [] { return std::vector<std::uint8_t>{}; });
}

}  // namespace orvex
