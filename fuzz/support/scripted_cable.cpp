/*
 * Splits the whole input into three queues when the end is constructed, then serves reads from
 * them; the seed builders at the bottom write the same record layout. Open, Close, Write and Read
 * take one mutex, which guards the open flag and the queues. Reads do not wait for data: when it
 * is missing they fail at once.
 */
#include "support/scripted_cable.h"

#include <algorithm>

#include "norvalis/frames.h"

namespace fuzz {
namespace {

std::string Record(std::uint8_t stream, std::span<const std::uint8_t> bytes) {
  std::string record(1, static_cast<char>(stream));
  record += PacketInput({{bytes.begin(), bytes.end()}});
  return record;
}

}  // namespace

ScriptedEnd::ScriptedEnd(Input input) {
  // A record cut off by the end of the input keeps the bytes that remain, and its stream byte
  // wraps, so 4 counts as 1.
  while (!input.empty()) {
    const std::uint8_t stream = input.Byte() % cablelib::kStreamCount;
    const auto bytes = input.Packet(0xFFFF);
    if (stream == 0) control_.insert(control_.end(), bytes.begin(), bytes.end());
    if (stream == 1) pipe0_.insert(pipe0_.end(), bytes.begin(), bytes.end());
    if (stream == 2) pipe1_.emplace_back(bytes.begin(), bytes.end());
  }
}

bool ScriptedEnd::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  return true;
}

void ScriptedEnd::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

bool ScriptedEnd::Write(cablelib::Stream, std::span<const std::uint8_t>) {
  std::lock_guard lock(mutex_);
  return open_;
}

bool ScriptedEnd::Read(cablelib::Stream stream, std::span<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  if (stream == cablelib::Stream::Pipe1) {
    if (pipe1_.empty()) return false;
    const std::vector<std::uint8_t> record = std::move(pipe1_.front());
    pipe1_.pop_front();
    const std::size_t copied = std::min(record.size(), bytes.size());
    std::copy_n(record.begin(), copied, bytes.begin());
    // A record 07 01 read into five bytes gives 07 01 01 01 01.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(copied), bytes.end(), record.empty() ? 0 : record.back());
    return true;
  }
  auto& queue = stream == cablelib::Stream::Control ? control_ : pipe0_;
  // Control and pipe 0 reads are all or nothing. Dropping the leftover bytes keeps a later,
  // shorter read from succeeding after the link has been lost.
  if (queue.size() < bytes.size()) {
    queue.clear();  // the peer is gone
    return false;
  }
  std::copy_n(queue.begin(), bytes.size(), bytes.begin());
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(bytes.size()));
  return true;
}

std::string ControlRecords(const std::vector<TControlRecord>& records) {
  std::string input;
  for (const TControlRecord& record : records) input += Record(0, cablelib::EncodeControlRecord(record));
  return input;
}

std::string StringFrames(const std::vector<std::string>& texts) {
  std::string input;
  for (const std::string& text : texts) {
    std::vector<std::uint8_t> frame;
    const auto field = norvalis::EncodeLengthField(text.size());
    // The length counts the text alone, not the zero byte appended after it.
    frame.insert(frame.end(), field->begin(), field->end());
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(0);
    input += Record(1, frame);
  }
  return input;
}

std::string FrameRecord(std::uint8_t fill, std::uint8_t flag) {
  const std::uint8_t bytes[] = {fill, flag};
  return Record(2, bytes);
}

}  // namespace fuzz
