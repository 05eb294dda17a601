// Norvalis receiving a file of the peer in a push or a pull: the input sends the header texts, the
// choice after an overwrite verdict, the DataFrames and the date and attribute texts. The file
// comes whole to a destination inside the drive (inside the puller's folder in a pull) or not at
// all, and no temporary file stays behind.
//
// Input: one byte (bit 0: a pull), then the peer's streams (scripted_cable.h).
#include <filesystem>

#include "norvalis/file_exchange.h"
#include "norvalis/frames.h"
#include "support/norvalis_pc.h"
#include "testing/temp_machine.h"
#include "win32/files.h"

using namespace norvalis;

namespace {

// The host folder behind C:, as the machine maps it.
std::filesystem::path DriveC() { return *win32::Machine::current().driveRoot('C'); }

void CheckNoTemporaryFile(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    fuzz::Check(!FileExchange::IsTemporaryName(it->path().filename().string()), "a temporary file stayed behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const bool pull = input.Byte() & 1;
  {
    fuzz::NorvalisPc pc(input);
    Engine& engine = pc.engine();
    engine.LinkOpen = true;
    engine.LinkUp = true;
    SessionVariables session;
    FileExchange exchange(engine, session);
    exchange.StartSession(pull, pull ? "C:\\work" : "");
    session.OverwriteAll = true;  // a pull asks no one
    try {
      exchange.ReceiveFile();
    } catch (const fuzz::FatalStop&) {
    }
  }
  CheckNoTemporaryFile(DriveC());
  return 0;
}

namespace fuzz {

// Files as a sending Norvalis sends them: new and existing, empty, of one frame and of several,
// missing at the source, stopped midway, and pulled into the puller's folder.
std::vector<std::string> Seeds() {
  const std::string push(1, '\0'), pull(1, '\1');
  const std::string frame = FrameRecord('x', kFrameData), zeros = FrameRecord(0, kFrameData);
  const std::string tail = StringFrames({"1482175843", "33"});
  return {
      push + StringFrames({"266", "10", "C:\\work\\new.txt"}) + frame + tail,
      push + StringFrames({"266", "0", "C:\\work\\empty.txt"}) + tail,
      push + StringFrames({"266", "140000", "C:\\work\\a.txt", "88"}) + frame + zeros + frame + tail,
      push + StringFrames({"266", "140000", "C:\\work\\a.txt", "77"}),
      push + StringFrames({"266", "70000", "C:\\work\\b.bin", "88"}) + frame + FrameRecord('x', kFrameCancelled),
      push + StringFrames({"299", "C:\\work\\gone.txt"}),
      pull + StringFrames({"266", "10", "C:\\work\\sub\\pulled.txt"}) + frame + tail,
      pull + StringFrames({"266", "10", "C:\\elsewhere.txt"}) + frame + tail,
  };
}

}  // namespace fuzz
