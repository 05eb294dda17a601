// Cables for the contract tests: ends of a fresh socket cable or of an in-memory pair, and bounds
// that turn a hang into a failure.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cablelib/cable_end.h"
#include "cablelib/memory_cable.h"
#include "cablelib/socket_cable.h"
#include "testing/eventually.h"

namespace cablelib {

constexpr auto kBound = std::chrono::seconds(20);

template <class Body>
auto Bounded(Body body) {
  return std::async(std::launch::async, std::move(body));
}

template <class T>
bool Finished(std::future<T>& result) {
  return result.wait_for(kBound) == std::future_status::ready;
}

// A private folder that goes away with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cable-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class CableRig {
 public:
  virtual ~CableRig() = default;
  // End 0, 1 or a third one.
  virtual std::shared_ptr<CableEnd> end(int index) = 0;
};

class SocketRig : public CableRig {
 public:
  std::shared_ptr<CableEnd> end(int) override { return MakeSocketCableEnd(folder_.path() / "netcable"); }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  TempFolder folder_;
};

class MemoryRig : public CableRig {
 public:
  // The third end is a second plug for side 0.
  std::shared_ptr<CableEnd> end(int index) override { return cable_->End(index == 1 ? 1 : 0); }

 private:
  std::shared_ptr<MemoryCable> cable_ = MemoryCable::Create(64 * 1024);
};

struct CableKind {
  std::string name;
  std::function<std::unique_ptr<CableRig>()> make;
};

inline std::vector<CableKind> CableKinds() {
  return {{"Sockets", [] { return std::make_unique<SocketRig>(); }},
          {"Memory", [] { return std::make_unique<MemoryRig>(); }}};
}

// Opens `first` then `second` and waits, bounded, until records cross both ways.
inline void OpenAndPair(CableEnd& first, CableEnd& second) {
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  const std::vector<std::uint8_t> hello(8, 0xAA);
  for (CableEnd* writer : {&first, &second}) {
    ASSERT_TRUE(suite::Eventually([&] { return writer->Write(Stream::Control, hello); }, kBound))
        << "the ends never paired";
    CableEnd* reader = writer == &first ? &second : &first;
    std::vector<std::uint8_t> got(8);
    ASSERT_TRUE(reader->Read(Stream::Control, got));
    ASSERT_EQ(got, hello);
  }
}

}  // namespace cablelib
