// A machine's cables: settings from its cable.ini, plug state, hooks, and the open links that hear
// of plugging.
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "cable_state.h"
#include "link.h"
#include "win32/machine.h"

namespace transfer {
namespace detail {
namespace {

// Hooks the settings file asks for; every end of the machine starts with them.
struct HookSettings {
  // Zero or empty leaves a hook off: HooksFor arms only the values that are set.
  std::uint32_t dropAfterPackets = 0, dropBeforeReply = 0, shortBlock = 0;
  std::string failWrite;
  std::filesystem::path log;
};

// One mutex guards all the other fields. Links are held weakly, so an entry here never keeps a
// closed link alive. Cable 1 counts as plugged until the settings or a plug call say otherwise.
struct CableState {
  std::mutex mutex;
  bool loaded = false;
  std::filesystem::path folder;
  std::set<int> plugged{1};
  HookSettings hookSettings;
  std::map<int, std::shared_ptr<Hooks>> hooks;
  std::map<int, std::vector<std::weak_ptr<Link>>> links;
};

// An XDG_RUNTIME_DIR that is unset or relative is passed over. The fallback carries the effective
// user id, so two users get different folders under /tmp.
std::filesystem::path DefaultFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    return std::filesystem::path(runtime) / "norsuite-cables";
  }
  return "/tmp/norsuite-cables-" + std::to_string(::geteuid());
}

// '\r' is trimmed too, so CRLF line ends do no harm. For " ab " first is 1 and the last kept index
// is 2, which gives a length of 2 - 1 + 1 = 2.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// The whole text must be digits that fit 32 bits. from_chars stops at the first character it
// cannot use, so "12x" fails the end test, while "", "+5" and "4294967296" fail with an error.
bool ReadNumber(std::string_view text, std::uint32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The set is built aside and handed over only when every item is good, so a bad item leaves the
// earlier set in place. "3, 1,3" gives {1, 3}, "1,,2" fails on its empty middle item, and an empty
// value means that no cable is plugged.
bool ReadCables(std::string_view text, std::set<int>& cables) {
  std::set<int> result;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::uint32_t value = 0;
    if (!ReadNumber(Trim(text.substr(0, comma)), value) || value < 1 || value > 9999) return false;
    result.insert(int(value));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  cables = std::move(result);
  return true;
}

// A line the machine cannot use is reported and skipped; the rest still applies.
void Load(const win32::Machine& machine, CableState& state) {
  state.folder = DefaultFolder();
  const auto file = machine.settings().dataFolder / "cable.ini";
  // If the file cannot be opened, the loop ends at once and the defaults stand.
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    const auto equals = text.find('=');
    const std::string key = equals == std::string::npos ? text : Trim(text.substr(0, equals));
    const std::string value = equals == std::string::npos ? std::string() : Trim(text.substr(equals + 1));
    bool ok = equals != std::string::npos;
    auto& hooks = state.hookSettings;
    if (!ok) {
    } else if (key == "folder") {
      ok = !value.empty() && value[0] == '/';
      if (ok) state.folder = value;
    } else if (key == "plugged") {
      ok = ReadCables(value, state.plugged);
    } else if (key == "log") {
      ok = !value.empty();
      hooks.log = value;
    } else if (key == "drop_after_packets") {
      ok = ReadNumber(value, hooks.dropAfterPackets);
    } else if (key == "drop_before_reply") {
      ok = ReadNumber(value, hooks.dropBeforeReply);
    } else if (key == "short_block") {
      ok = ReadNumber(value, hooks.shortBlock);
    } else if (key == "fail_write") {
      hooks.failWrite = value;
    } else {
      ok = false;
    }
    if (!ok) std::fprintf(stderr, "%s:%d: ignored: %s\n", file.c_str(), number, text.c_str());
  }
}

// The mutex is held across the load, so a second thread waits for complete settings instead of
// reading half of them. It is free again on return, and callers lock for themselves.
CableState& StateOf(win32::Machine& machine) {
  auto& state = machine.local<CableState>();
  std::lock_guard lock(state.mutex);
  if (!state.loaded) {
    state.loaded = true;
    Load(machine, state);
  }
  return state;
}

void Notify(win32::Machine& machine, int cable, bool plugged) {
  auto& state = StateOf(machine);
  std::vector<std::shared_ptr<Link>> links;
  {
    // Strong references are taken under the lock and used after its release: each link stays alive
    // through its notice, and code it runs can take this non-recursive mutex again without
    // deadlock.
    std::lock_guard lock(state.mutex);
    if (plugged) {
      state.plugged.insert(cable);
    } else {
      state.plugged.erase(cable);
    }
    for (auto& weak : state.links[cable]) {
      if (auto link = weak.lock()) links.push_back(std::move(link));
    }
  }
  for (auto& link : links) link->NotifyPlugged(plugged);
}

}  // namespace

bool WatchPlugs(win32::Machine& machine, int cable, std::weak_ptr<Link> link) {
  auto& state = StateOf(machine);
  std::lock_guard lock(state.mutex);
  auto& watchers = state.links[cable];
  // Entries for links that are gone or closing are cleared first, so they do not block a
  // reopening. Whatever is left is an open link, and the new one is refused.
  std::erase_if(watchers, [](const std::weak_ptr<Link>& weak) {
    auto open = weak.lock();
    return !open || open->closing();
  });
  if (!watchers.empty()) return false;
  watchers.push_back(std::move(link));
  return true;
}

}  // namespace detail

using detail::StateOf;

// "pipedev-12" gives 12. More than four characters after the prefix are refused, and so is a
// leading zero as in "PIPEDEV-012", so one cable does not get two spellings.
std::optional<int> ParseCableName(std::string_view deviceName) {
  constexpr std::string_view prefix = "PIPEDEV-";
  if (deviceName.size() <= prefix.size() || deviceName.size() > prefix.size() + 4) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(deviceName[i])) != prefix[i]) return std::nullopt;
  }
  const auto digits = deviceName.substr(prefix.size());
  if (digits[0] == '0') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::filesystem::path CableFolder(win32::Machine& machine) {
  auto& state = StateOf(machine);
  std::lock_guard lock(state.mutex);
  return state.folder;
}

// StateOf has loaded cable.ini by now, so the file cannot overwrite a folder set here.
void SetCableFolder(win32::Machine& machine, std::filesystem::path folder) {
  auto& state = StateOf(machine);
  std::lock_guard lock(state.mutex);
  state.folder = std::move(folder);
}

bool CablePlugged(win32::Machine& machine, int cable) {
  auto& state = StateOf(machine);
  std::lock_guard lock(state.mutex);
  return state.plugged.count(cable) > 0;
}

void PlugCable(win32::Machine& machine, int cable) { detail::Notify(machine, cable, true); }
void UnplugCable(win32::Machine& machine, int cable) { detail::Notify(machine, cable, false); }

std::shared_ptr<Hooks> HooksFor(win32::Machine& machine, int cable) {
  auto& state = StateOf(machine);
  std::lock_guard lock(state.mutex);
  // Made at the first request for a cable and shared afterwards, so every caller for that cable
  // works on the same object.
  auto& hooks = state.hooks[cable];
  if (!hooks) {
    hooks = std::make_shared<Hooks>();
    const auto& from = state.hookSettings;
    if (from.dropAfterPackets) hooks->DropAfterPackets(from.dropAfterPackets);
    if (from.dropBeforeReply) hooks->DropBeforeReply(from.dropBeforeReply);
    if (from.shortBlock) hooks->ShortBlock(from.shortBlock);
    if (!from.failWrite.empty()) hooks->FailWriteOf(from.failWrite);
    if (!from.log.empty()) hooks->LogTo(from.log);
  }
  return hooks;
}

}  // namespace transfer
