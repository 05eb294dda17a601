// The frame pipelines of the file exchange: the sender reads a file's frames, and the receiver
// writes them, beside the cable thread, so disk and cable work overlap on a large file.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "norvalis/frames.h"
#include "spinwait/spin_wait.h"
#include "win32/files.h"
#include "win32/threads.h"

namespace norvalis::exchange {

// Reads up to `count` bytes; the number read, short at the end of the file or on an error.
inline std::uint32_t ReadUpTo(HANDLE file, std::uint8_t* buffer, std::uint32_t count) {
  DWORD read = 0;
  if (!ReadFile(file, buffer, count, &read, nullptr)) return 0;
  return read;
}

// The thread of a frame pipeline beside the cable thread, its lock and its wake-up. Stop() ends
// the thread; what is still queued is dropped and the file is free for its owner afterwards. An
// owner stops the pipeline in its destructor, before the members the thread uses go.
class FramePipeline {
 public:
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    Changed();
    if (thread_.joinable()) thread_.join();
  }

 protected:
  // Frames in flight; a file shorter than kThreadedFrom is handled without a thread, as one would
  // cost more than it saves.
  static constexpr std::size_t kSlots = 4;
  static constexpr std::uint64_t kThreadedFrom = 1024 * 1024;

  FramePipeline() = default;
  ~FramePipeline() = default;

  // Wakes the other side, after a change made under the lock.
  void Changed() {
    changes_.Bump();
    changed_.notify_all();
  }
  // Waits under `lock` until `ready`. Frames follow each other within tens of microseconds, and
  // waking a sleeping thread costs about as much: the wait looks a while before it sleeps.
  template <class Ready>
  void Await(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
      if (!changes_.SpinUnlocked(lock)) return changed_.wait(lock, ready);
    }
  }

  std::mutex mutex_;
  bool stopping_ = false;
  std::thread thread_;

 private:
  std::condition_variable changed_;
  spinwait::ChangeCount changes_;
};

// Where a FrameWriter's frames go, in order.
class FrameSink {
 public:
  virtual bool Write(const std::uint8_t* data, std::uint32_t count) = 0;

 protected:
  ~FrameSink() = default;
};

// Reads a sent file's frames in order, for a large file on a thread of its own so the disk read of
// the next frame overlaps the cable write of this one; a small file is read as each frame is due.
// Each frame is as long as the announced size implies; after a short read nothing more is read.
class FrameReader : public FramePipeline {
 public:
  FrameReader(HANDLE file, std::uint64_t size) : file_(file), left_(size), threaded_(size >= kThreadedFrom) {
    for (std::size_t i = 0; i < (threaded_ ? kSlots : 1); ++i) slots_[i].bytes.resize(kDataFrameSize);
    if (threaded_) thread_ = win32::StartThread([this] { Run(); });
  }
  ~FrameReader() { Stop(); }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // The next frame's buffer (room for the payload and the flag byte) and the bytes read into it,
  // fewer than the frame holds at an early end of the file or on a failed read. Hands back the
  // buffer of the frame before, which was sent.
  std::uint8_t* Next(std::uint32_t& got) {
    if (!threaded_) {
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left_, kMaxFramePayload));
      got = ReadUpTo(file_, slots_[0].bytes.data(), want);
      left_ -= want;
      return slots_[0].bytes.data();
    }
    std::unique_lock lock(mutex_);
    if (taken_) {
      first_ = (first_ + 1) % kSlots;
      --filled_;
      Changed();
    }
    Await(lock, [this] { return filled_ > 0 || stopping_; });
    taken_ = filled_ > 0;
    if (!taken_) {
      got = 0;
      return slots_[first_].bytes.data();
    }
    got = slots_[first_].count;
    return slots_[first_].bytes.data();
  }

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (std::size_t next = 0; left_ > 0; next = (next + 1) % kSlots) {
      Await(lock, [this] { return filled_ < kSlots || stopping_; });
      if (stopping_) return;
      Slot& slot = slots_[next];
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left_, kMaxFramePayload));
      lock.unlock();
      slot.count = ReadUpTo(file_, slot.bytes.data(), want);
      lock.lock();
      left_ = slot.count == want ? left_ - want : 0;
      ++filled_;
      Changed();
    }
  }

  const HANDLE file_;
  std::uint64_t left_;  // the reading thread's, once it runs
  const bool threaded_;
  std::array<Slot, kSlots> slots_;
  std::size_t first_ = 0;   // the frame handed out last, or the next to hand out
  std::size_t filled_ = 0;  // frames read and not yet sent
  bool taken_ = false;      // whether slots_[first_] is out with the sender
};

// Writes a received file's frames in order, for a large file on a thread of its own so the disk
// write of one frame overlaps the cable read of the next (the write into the page cache is the larger
// half of a receiver's work); a small file is written at once, as a thread would cost more than it
// saves. After the first failed write nothing more is written.
class FrameWriter : public FramePipeline {
 public:
  FrameWriter(FrameSink& file, std::uint64_t size) : file_(file), threaded_(size >= kThreadedFrom) {
    for (std::size_t i = 0; i < (threaded_ ? kSlots : 1); ++i) slots_[i].bytes.resize(kDataFrameSize);
    if (threaded_) thread_ = win32::StartThread([this] { Run(); });
  }
  ~FrameWriter() { Stop(); }
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // The buffer for the next frame; waits while every buffer waits to be written.
  std::uint8_t* Next() {
    std::unique_lock lock(mutex_);
    Await(lock, [this] { return queued_ < kSlots || failed_ || stopping_; });
    return slots_[(first_ + queued_) % kSlots].bytes.data();
  }

  // Queues the `count` bytes just received into Next()'s buffer.
  void Queue(std::uint32_t count, bool last) {
    if (!threaded_) {
      if (!failed_ && !file_.Write(slots_[0].bytes.data(), count)) {
        failed_ = true;
        failedLast_ = last;
      }
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (failed_ || stopping_) return;
      Slot& slot = slots_[(first_ + queued_) % kSlots];
      slot.count = count;
      slot.last = last;
      ++queued_;
    }
    Changed();
  }

  // Waits until everything queued is written.
  void Drain() {
    std::unique_lock lock(mutex_);
    Await(lock, [this] { return queued_ == 0 || failed_ || stopping_; });
  }

  // Whether a write failed, and whether that was the file's last frame.
  bool Failed(bool& last) {
    std::lock_guard lock(mutex_);
    last = failedLast_;
    return failed_;
  }

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;
    bool last = false;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Await(lock, [this] { return queued_ > 0 || stopping_; });
      if (stopping_) return;
      Slot& slot = slots_[first_];
      lock.unlock();
      const bool written = file_.Write(slot.bytes.data(), slot.count);
      lock.lock();
      if (!written) {
        failed_ = true;
        failedLast_ = slot.last;
      }
      first_ = (first_ + 1) % kSlots;
      --queued_;
      Changed();
      if (failed_) return;
    }
  }

  FrameSink& file_;
  const bool threaded_;
  std::array<Slot, kSlots> slots_;
  std::size_t first_ = 0;
  std::size_t queued_ = 0;
  bool failed_ = false;
  bool failedLast_ = false;
};

}  // namespace norvalis::exchange
