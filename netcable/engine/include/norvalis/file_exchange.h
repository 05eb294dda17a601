// One file crossing the cable: SendFile on the PC that has it, ReceiveFile on the PC that writes it,
// each on its user-interface thread inside a copy session. The receiver writes into a hidden
// temporary file beside the destination and puts it in the destination's place in one step once
// the whole file, its date and its attributes are there; every early end leaves the destination as
// it was.
//
// The exchange: "266", the size (64-bit decimal) and the destination, or "299" and the destination
// when the source cannot be opened; the receiver's ccOverwriteVerdict (and in a push after verdict
// 33 the sender's "88", "77" or "99"); the receiver's ccCreateResult; the DataFrames (flag 2 on the
// frame where the sender stopped); the source's DOS date-time and attributes as decimal texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "win32/types.h"

namespace norvalis {
namespace exchange {
class FrameWriter;
}

class Engine;
class FrameIo;

// Call-site numbers of the exchange's fatal reports.
enum ExchangeSite : int {
  siteExchangeSendText = 401,
  siteExchangeSendFrame = 402,
  siteExchangeReceiveText = 403,
  siteExchangeReceiveFrame = 404,
  siteExchangeSendRecord = 405,
  // A token, size, choice or frame flag that is none of the protocol's, read as a failed read.
  siteExchangeProtocol = 406,
};

// Session tokens of the exchange.
inline constexpr char tkFileFollows[] = "266";
inline constexpr char tkFileMissing[] = "299";
inline constexpr char tkChoiceOverwrite[] = "88";
inline constexpr char tkChoiceSkip[] = "77";
inline constexpr char tkChoiceStop[] = "99";

// Answers of the overwrite prompt.
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerAll = 8;

// The session's state that the exchange reads and writes; the same values on both PCs' sides of one
// session where they are shared (PullSession).
struct SessionVariables {
  std::atomic<bool> PullSession{false};
  std::atomic<bool> SessionAborted{false};
  std::atomic<bool> OverwriteAll{false};
  std::atomic<bool> WriteFailed{false};
  std::atomic<bool> CreateFailed{false};
  std::atomic<std::uint32_t> FrameTick{0};

  // In a pull, on the puller: the folder the files go to. The peer's destinations must lie in it.
  void SetTargetFolder(std::string folder);
  std::string TargetFolder() const;

 private:
  mutable std::mutex mutex_;
  std::string targetFolder_;
};

class FileExchange {
 public:
  // `progressShowing` tells whether the copy dialog shows (progress notes go out only then).
  FileExchange(Engine& engine, SessionVariables& session, std::function<bool()> progressShowing = {});
  ~FileExchange();
  FileExchange(const FileExchange&) = delete;
  FileExchange& operator=(const FileExchange&) = delete;

  // A session starts or ends on this PC: nothing of an earlier session, nor a cancel that came
  // after a file was complete, carries over.
  void StartSession(bool pull, std::string targetFolder = {});
  void FinishSession();

  void SendFile(const std::string& source, const std::string& destination);
  void ReceiveFile();

  // The temporary files the receiver makes are named "~nvx" + 8 hex digits + ".tmp".
  static bool IsTemporaryName(const std::string& name);

 private:
  class Destination;
  // What the sender announces of a file it sends.
  struct Announced {
    std::uint64_t size;
    std::string destination;
  };

  // ReceiveFile's steps; a step that returns nothing or false ended the file (the session's notes set,
  // the sender told where the exchange asks for it).
  std::optional<Announced> ReceiveAnnouncement(FrameIo& io);
  // The overwrite verdict for a destination with attributes `existing`: the user's in a pull, the
  // sender's choice after verdict 33 in a push.
  bool AgreeOverwrite(FrameIo& io, const std::string& destination, DWORD existing);
  // Makes the temporary file; a destination refused, a folder or a file that cannot be made is
  // reported as crCannotCreate.
  bool CreateTemporary(FrameIo& io, Destination& file, const std::string& destination, bool acceptable,
                       DWORD existing);
  // The data frames into `writer`; false when the sender stopped the file. `cancelSent` tells
  // whether this side asked it to.
  bool ReceiveFrames(FrameIo& io, exchange::FrameWriter& writer, Destination& file, const Announced& announced,
                     bool& cancelSent);
  // The date and attributes, always read, then the file put in place when it is whole.
  void FinishFile(FrameIo& io, Destination& file, const Announced& announced, bool cancelSent);
  bool Pull() const { return session_.PullSession; }
  // Asks the user through note 801; false when the link went meanwhile (nothing more is sent).
  bool AskOverwrite(const std::string& file, int& answer);
  bool LinkLost() const;
  // The peer's verdict or create result; nothing when the link went first.
  bool WaitForReply(HANDLE event, std::uint8_t code, std::int32_t& value);
  void Progress(std::uint64_t fileBytes, std::uint32_t frameBytes);
  bool AcceptableDestination(const std::string& destination) const;

  Engine& engine_;
  SessionVariables& session_;
  std::function<bool()> progressShowing_;
  std::vector<std::uint8_t> frame_;
  std::mt19937 names_;
};

}  // namespace norvalis
