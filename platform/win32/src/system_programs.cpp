// Markers of system programs: one line, "norsuite system program: <name>", in a plain file.
#include "win32/system_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "host_errors.h"
#include "host_text_file.h"
#include "win32/paths.h"

namespace win32 {
namespace {

// Writes and recognises small marker files that stand for programs, finds the folder of the
// running executable, and splits a parameter string into words. MarkSystemProgram and
// MarkedProgram share the lead text and the name check, so a marker written by one is accepted by
// the other.
constexpr std::string_view kMarkerLead = "norsuite system program: ";
// A marker is one short line; anything longer is some other file.
constexpr std::size_t kMarkerLimit = 128;

// The 64-character cap keeps markers within kMarkerLimit: 25 bytes of lead, 64 of name and a
// newline make 90.
bool IsProgramName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
         });
}

}  // namespace

BOOL MarkSystemProgram(std::string_view windowsPath, std::string_view program) {
  if (!IsProgramName(program)) return detail::Fail(ERROR_INVALID_NAME);
  const auto host = ResolvePath(windowsPath);
  if (!host) return FALSE;
  const DWORD error = detail::ReplaceTextFile(*host, std::string(kMarkerLead) + std::string(program) + "\n");
  return error == ERROR_SUCCESS ? TRUE : detail::Fail(error);
}

std::optional<std::string> MarkedProgram(const std::filesystem::path& hostPath) {
  // O_NONBLOCK keeps the open from hanging on a pipe, and O_NOFOLLOW refuses a path that ends in a
  // symbolic link.
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  char buffer[kMarkerLimit + 1];
  ssize_t size = -1;
  // The check is made on the open descriptor, so it describes the very file that is read. On
  // failure `size` stays -1 and the descriptor is still closed below.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= kMarkerLimit)
    size = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (size <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(size));
  if (text.substr(0, kMarkerLead.size()) != kMarkerLead) return std::nullopt;
  text.remove_prefix(kMarkerLead.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // The file may come from elsewhere, so its name must pass the same test as on writing.
  if (!IsProgramName(text)) return std::nullopt;
  return std::string(text);
}

// Gives an empty path when the link cannot be read, instead of throwing.
std::filesystem::path SuiteProgramFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// Quotes group text and are dropped: one "two three" "" yields three words, the last one empty. A
// quote left open runs to the end of the string.
std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word.
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace win32
