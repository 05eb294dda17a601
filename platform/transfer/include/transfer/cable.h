// A machine's bridge cables: where their rendezvous live, which are plugged in, and the test hooks
// on their ends.
//
// A machine reads "<data folder>/cable.ini" on first use, one "key=value" a line (';' or '#'
// starts a comment; every key optional):
//   folder=/run/user/1000/norsuite-cables   ; rendezvous folder, kept 0700
//   plugged=1,2                             ; cables plugged in at start (default: 1)
//   log=/tmp/cable-log.txt                  ; append the request log here (hooks below)
//   drop_after_packets=5
//   drop_before_reply=3
//   fail_write=name.bin
//   short_block=100
// Without a folder setting the cables meet in $XDG_RUNTIME_DIR/norsuite-cables, else in
// /tmp/norsuite-cables-<uid>.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/multifile.h"

namespace win32 {
class Machine;
}

namespace transfer {

// "PIPEDEV-<n>" (any case) → n, for n from 1 to 9999.
std::optional<int> ParseCableName(std::string_view deviceName);

std::filesystem::path CableFolder(win32::Machine& machine);
void SetCableFolder(win32::Machine& machine, std::filesystem::path folder);
bool CablePlugged(win32::Machine& machine, int cable);
// Plugging raises event 1 on an open connection of that cable; unplugging raises 4 (when a peer was
// there) and then 2, on both this end and, as 4, on the peer.
void PlugCable(win32::Machine& machine, int cable);
void UnplugCable(win32::Machine& machine, int cable);

// What the request log records of one end.
struct LogEntry {
  enum class Kind { PacketSent, PacketRefused, PacketDelivered, PushSent, PushReceived };
  Kind kind;
  std::uint32_t firstWord = 0;  // of a packet (its request code or reply status)
  std::uint32_t length = 0;     // of a packet
  std::string path;             // of a push: the destination
  bool ok = true;               // of a push
};

// Scripted answers of a download server: each header request takes the next header step, each data
// request the next block step, whatever the file system holds.
struct DownloadStep {
  std::optional<MULTIFILE_HEADER> header;
  std::vector<std::uint8_t> block;
};

// Test hooks on one end of a cable. Set in-process, or from the machine's cable.ini.
class Hooks {
 public:
  // Drop the link once this end sent `n` packets (the n-th is delivered).
  void DropAfterPackets(std::uint32_t n);
  // Drop the link instead of sending this end's k-th reply packet: the request was served, its
  // reply never arrives.
  void DropBeforeReply(std::uint32_t k);
  // Writes of a file of this name (last path component, any case) fail on this end as a full disk.
  void FailWriteOf(std::string name);
  // This end's download server sends blocks of at most `bytes`.
  void ShortBlock(std::uint32_t bytes);
  // This end's download server answers from `steps` instead of its file system.
  void ScriptDownload(std::vector<DownloadStep> steps);
  // This end's upload server answers the next headers that ask with `checks`, in order, instead of
  // looking at its file system.
  void ScriptUploadChecks(std::vector<MULTIFILE_CHECK> checks);
  // Also append every log entry to a host file (for a second program).
  void LogTo(std::filesystem::path file);
  // Keep the log in memory for Log(). Off by default: a long-lived link would grow it without end.
  void KeepLog();

  std::vector<LogEntry> Log() const;
  void ClearLog();

  // Used by the transport. A packet's send and its log entry happen under OrderLog(), so a test
  // that saw the packet arrive also sees it logged.
  std::unique_lock<std::mutex> OrderLog() { return std::unique_lock(logOrder_); }
  void Record(LogEntry entry);
  enum class PacketFate { Send, SendThenDrop, DropInstead };
  PacketFate BeforePacket(std::uint32_t firstWord);
  bool WriteFails(std::string_view windowsPath) const;
  std::uint32_t BlockLimit() const;
  std::optional<DownloadStep> NextScriptedHeader();
  std::optional<DownloadStep> NextScriptedBlock();
  bool Scripted() const;
  std::optional<MULTIFILE_CHECK> NextScriptedCheck();

 private:
  mutable std::mutex logOrder_;
  mutable std::mutex mutex_;
  std::vector<LogEntry> log_;
  std::filesystem::path logFile_;
  bool keepLog_ = false;
  std::uint32_t dropAfterPackets_ = 0, packetsSent_ = 0;
  std::uint32_t dropBeforeReply_ = 0, repliesSent_ = 0;
  std::string failWriteName_;
  std::uint32_t blockLimit_ = 0;
  bool scripted_ = false;
  std::vector<DownloadStep> headerSteps_, blockSteps_;
  std::vector<MULTIFILE_CHECK> checks_;
};

// The hooks of one end: this machine's end of cable `cable`.
std::shared_ptr<Hooks> HooksFor(win32::Machine& machine, int cable);

// How many USB_ReadConnect calls on `connection` found no packet and wait now: tests act on a
// waiting read once they see it here.
std::size_t ReadsWaiting(HANDLE connection);

}  // namespace transfer
