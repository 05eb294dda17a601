// Two PCs whose receivers serve each other's remote commands, with client calls run on a PC's
// user-interface thread and helpers to set up and read the files of a PC's drive C:.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine_rig.h"
#include "norvalis/frame_io.h"
#include "norvalis/remote_commands.h"

namespace norvalis::testing {

class CommandPair {
 public:
  CommandPair(std::shared_ptr<cablelib::CableEnd> endA, std::shared_ptr<cablelib::CableEnd> endB, bool arbitrate = true)
      : a_("PC-A", std::move(endA), Serving(1000, arbitrate, slots_[0])),
        b_("PC-B", std::move(endB), Serving(2000, arbitrate, slots_[1])) {
    Attach(a_, 0);
    Attach(b_, 1);
  }
  ~CommandPair() {
    a_.Shutdown();
    b_.Shutdown();
  }

  TestPc& a() { return a_; }
  TestPc& b() { return b_; }

  // Runs `call` with a client of `pc`'s engine on its user-interface thread.
  template <class Call>
  auto Ask(TestPc& pc, Call call) {
    return pc.ui().Run([&] {
      RemoteCommands client(pc.engine());
      return call(client);
    });
  }

 private:
  using Slot = std::shared_ptr<std::atomic<RemoteCommandServer*>>;
  static PcOptions Serving(std::uint32_t clock, bool arbitrate, const Slot& slot) {
    PcOptions options = WithClock(clock);
    options.arbitrate = arbitrate;
    options.serve = [slot](std::uint8_t code) {
      if (RemoteCommandServer* server = slot->load()) server->ExecMB(code);
    };
    return options;
  }
  void Attach(TestPc& pc, int index) {
    servers_[index] = std::make_unique<RemoteCommandServer>(pc.engine());
    slots_[index]->store(servers_[index].get());
  }

  Slot slots_[2] = {std::make_shared<std::atomic<RemoteCommandServer*>>(nullptr),
                    std::make_shared<std::atomic<RemoteCommandServer*>>(nullptr)};
  std::unique_ptr<RemoteCommandServer> servers_[2];
  TestPc a_;
  TestPc b_;
};

// The host folder behind C: of `pc`.
inline std::filesystem::path DriveC(TestPc& pc) { return *pc.machine().driveRoot('C'); }

inline void WriteFile(const std::filesystem::path& file, const std::string& content = "x") {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// The bytes of a StringFrame holding `text`.
inline std::vector<std::uint8_t> FrameBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(8, 0);
  const std::string length = std::to_string(text.size());
  std::copy(length.begin(), length.end(), bytes.begin());
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The texts of the StringFrames in `bytes`, in order.
std::vector<std::string> FrameTexts(const std::vector<std::uint8_t>& bytes);

}  // namespace norvalis::testing
