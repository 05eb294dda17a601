// The limit for moving blocks between two threads in one process: a bounded ring that the producer
// copies each block into and the consumer copies it out of, with nothing else on the way. The cable's
// benchmarks measure their paths against it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace bench {

// One producer, one consumer. Blocks travel whole, each after its 4-byte length.
class MemcpyRing {
 public:
  explicit MemcpyRing(std::size_t capacity = 64 * 1024) : bytes_(capacity) {}

  // Waits for room, then copies the block in. A block must fit the ring with its length.
  void write(const std::uint8_t* block, std::uint32_t length) {
    const std::size_t needed = sizeof length + length;
    const std::size_t head = head_.load(std::memory_order_relaxed);
    while (head - tail_.load(std::memory_order_acquire) + needed > bytes_.size()) std::this_thread::yield();
    put(head, reinterpret_cast<const std::uint8_t*>(&length), sizeof length);
    put(head + sizeof length, block, length);
    head_.store(head + needed, std::memory_order_release);
  }

  // Waits for a block and copies it out; its length. `room` must hold it.
  std::uint32_t read(std::uint8_t* block) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    while (head_.load(std::memory_order_acquire) == tail) std::this_thread::yield();
    std::uint32_t length;
    get(tail, reinterpret_cast<std::uint8_t*>(&length), sizeof length);
    get(tail + sizeof length, block, length);
    tail_.store(tail + sizeof length + length, std::memory_order_release);
    return length;
  }

 private:
  void put(std::size_t at, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const std::size_t offset = (at + done) % bytes_.size();
      const std::size_t run = std::min(size - done, bytes_.size() - offset);
      std::memcpy(bytes_.data() + offset, data + done, run);
      done += run;
    }
  }
  void get(std::size_t at, std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const std::size_t offset = (at + done) % bytes_.size();
      const std::size_t run = std::min(size - done, bytes_.size() - offset);
      std::memcpy(data + done, bytes_.data() + offset, run);
      done += run;
    }
  }

  std::vector<std::uint8_t> bytes_;
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace bench
