/*
 * Makes the exports of nicsetup callable by name with arguments given as words. Small factories
 * wrap the common function shapes into an ExportEntry, which carries the name, the help text, the
 * number of words and a lambda that converts them and makes the call. The lambdas index the words
 * unchecked, so a caller finds the entry with FindExport and compares the number of words with
 * count before calling.
 */
#include "export_table.h"

#include <cstdlib>

#include "nicsetup/nicsetup.h"

namespace setupcall {
namespace {

// Reads leading digits and ignores the rest: "2x" gives 2, and a word without digits gives 0
// instead of an error.
int Number(const std::string& word) { return static_cast<int>(std::strtol(word.c_str(), nullptr, 10)); }

// The function pointer is captured by value, as the lambda outlives this call. The text passed on
// belongs to the caller's words and is valid for the duration of the call.
ExportEntry Text(const char* name, const char* argument, int (*call)(LPCSTR)) {
  return {name, argument, 1, [call](const std::vector<std::string>& a) { return call(a[0].c_str()); }};
}

ExportEntry TwoTexts(const char* name, const char* arguments, int (*call)(LPCSTR, LPCSTR)) {
  return {name, arguments, 2, [call](const std::vector<std::string>& a) { return call(a[0].c_str(), a[1].c_str()); }};
}

ExportEntry TextAndIndex(const char* name, const char* arguments, int (*call)(LPCSTR, int)) {
  return {name, arguments, 2, [call](const std::vector<std::string>& a) { return call(a[0].c_str(), Number(a[1])); }};
}

ExportEntry Plain(const char* name, int (*call)()) {
  return {name, "", 0, [call](const std::vector<std::string>&) { return call(); }};
}

// The three pointers are passed as null, since words cannot express them.
ExportEntry Hook(const char* name, int (*call)(void*, void*, void*)) {
  return {name, "", 0, [call](const std::vector<std::string>&) { return call(nullptr, nullptr, nullptr); }};
}

}  // namespace

// Built on the first call and not changed afterwards, so pointers to its entries stay valid until
// the program ends.
const std::vector<ExportEntry>& Exports() {
  static const std::vector<ExportEntry> exports = {
      {"LibMain", "", 0, [](const std::vector<std::string>&) { return LibMain(nullptr, 1, nullptr); }},
      {"HrInstallNetComponent", "ID CLASS(0-3)", 2,
       [](const std::vector<std::string>& a) { return HrInstallNetComponent(a[0].c_str(), static_cast<DWORD>(Number(a[1]))); }},
      Text("HrUninstallNetComponent", "ID", HrUninstallNetComponent),
      Text("HrIsComponentInstalled", "ID", HrIsComponentInstalled),
      Text("HrUnbindAllComponents", "ID", HrUnbindAllComponents),
      Text("HrUnbindAllAdapters", "ID", HrUnbindAllAdapters),
      TwoTexts("HrIsBoundTo", "UPPER LOWER", HrIsBoundTo),
      TwoTexts("HrBindProtocolToAdapter", "PROTOCOL ADAPTER", HrBindProtocolToAdapter),
      TwoTexts("HrUnbindProtocolFromAdapter", "PROTOCOL ADAPTER", HrUnbindProtocolFromAdapter),
      TextAndIndex("HrBindProtocolByIndex", "PROTOCOL INDEX", HrBindProtocolByIndex),
      TextAndIndex("HrDetectProtocolBindingByIndex", "PROTOCOL INDEX", HrDetectProtocolBindingByIndex),
      Text("HrIsProtocolBound", "PROTOCOL", HrIsProtocolBound),
      Plain("HrGetAdapterCount", HrGetAdapterCount),
      Plain("HrSelectAdapter", HrSelectAdapter),
      Text("HrInstallNetAdapter", "HARDWARE-ID", HrInstallNetAdapter),
      Text("HrRemoveNetAdapter", "HARDWARE-ID", HrRemoveNetAdapter),
      Plain("HrDeleteUnknownUsbDevice", HrDeleteUnknownUsbDevice),
      Text("HrUpdateUsbPnp", "INF-PATH", HrUpdateUsbPnp),
      TwoTexts("HrCopyInfOem", "FOLDER NAME", HrCopyInfOem),
      Plain("HrDetectFileTransfer", HrDetectFileTransfer),
      Plain("HrRemoveFileTransfer", HrRemoveFileTransfer),
      Plain("HrDeleteOemInf2k", HrDeleteOemInf2k),
      Hook("UninstInitialize", UninstInitialize),
      Hook("UninstUnInitialize", UninstUnInitialize),
  };
  return exports;
}

// Compares text, with case, since one side is a std::string; null when no entry matches.
const ExportEntry* FindExport(const std::string& name) {
  for (const auto& entry : Exports())
    if (name == entry.name) return &entry;
  return nullptr;
}

}  // namespace setupcall
