// Norvalis' receiver thread with the input as its peer: control records of any code and value, and
// the arguments of the remote commands it serves (StringFrames on pipe 0), on a machine with a
// small tree of files. Every record is handled or ignored, every command answered, and the peer's
// leaving ends the loop.
#include "norvalis/remote_commands.h"
#include "support/norvalis_pc.h"

using namespace norvalis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<RemoteCommandServer> server;
  EngineOptions options;
  options.serveCommand = [&server](std::uint8_t code) { server->ExecMB(code); };
  fuzz::NorvalisPc pc(fuzz::Input(data, size), std::move(options));
  Engine& engine = pc.engine();
  server = std::make_unique<RemoteCommandServer>(engine);
  engine.LinkOpen = true;
  engine.LinkClosing = true;  // the loop ends with the peer instead of waiting for a new link
  try {
    engine.EasyThread1Exec(engine.EasyThread1);
  } catch (const fuzz::FatalStop&) {
  }
  return 0;
}

namespace fuzz {

// Every remote command with the arguments a client sends, among the other records of a link.
std::vector<std::string> Seeds() {
  const std::vector<TControlRecord> commands = {
      Record(ccGetDrives),    Record(ccDriveType),    Record(ccFolderExists), Record(ccListFolder),
      Record(ccFindFirst),    Record(ccFileExists),   Record(ccCreateFolder), Record(ccFindFile),
      Record(ccFolderTotals), Record(ccDiskSize),     Record(ccDiskFree),     Record(ccFileInfo),
      Record(ccRename),       Record(ccDelete),
  };
  const std::string arguments = StringFrames({
      "C:\\", "C:\\work", "C:\\work\\*.*", "55", "C:\\work\\*.*", "55", "C:\\work\\a.txt", "C:\\work\\new",
      "C:\\work\\b.bin", "55", "C:\\work", "3", "0", "C:\\work\\a.txt", "128", "352", "16896", "C:\\work\\sub",
      "C:\\work\\renamed", "C:\\work\\a.txt;C:\\work\\renamed;",
  });
  const std::string link = ControlRecords({Record(ccPing, kPingValue), Record(ccFloorHello), Record(ccClockValue, 1234),
                                           Record(ccRefreshDone), Record(ccFloorRequest), Record(ccAnswerReady),
                                           Record(ccSessionStep, stPullNext), Record(ccOverwriteVerdict, vdNewFile),
                                           Record(ccCreateResult, crCreated), Record(ccPushRequest),
                                           Record(ccCancelTransfer), Record(ccFloorRelease), Record(ccDisconnect)});
  return {ControlRecords(commands) + arguments, link};
}

}  // namespace fuzz
