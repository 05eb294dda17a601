// Machine B as a program of its own: A lists, pushes, pulls, uploads and downloads over the real
// cable, and a B that dies ends A's waiting request at once.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "bridge_fixture.h"
#include "testing/child_process.h"

namespace command {
namespace {

namespace fs = std::filesystem;
using transfer::testing::ReadHostFile;

class TwoPrograms : public ::testing::Test {
 protected:
  // Starts B and binds A; true once each sees the other.
  void Start(std::vector<std::string> args = {}) {
    // B is a separate process, so its hooks cannot be read from here. Its settings name a log file
    // instead, and the tests follow B's side of the cable through that.
    suite::ChildOptions options;
    options.args = std::move(args);
    options.machineSettings = pcs.WriteSettingsForB("log=" + peerLog().string() + "\n");
    options.timeout = std::chrono::seconds(60);
    peer.emplace("command_peer", options);
    ASSERT_TRUE(Bind(pcs.a()));
    ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
    onA.emplace(pcs.a());
  }
  // A lets go first, then B is asked to stop. Exit code 0 shows that B handled SIGTERM and ended
  // by itself, as a program killed by a signal reports 128 plus the signal number. A test that has
  // already waited for B resets peer, so no signal goes to a process that is gone.
  void TearDown() override {
    onA.reset();
    Release(pcs.a());
    if (peer) {
      ::kill(peer->pid(), SIGTERM);
      EXPECT_EQ(peer->wait().exitCode, 0);
    }
  }

  std::filesystem::path peerLog() { return pcs.pcB().folder() / "cable-log.txt"; }

  transfer::testing::TwoPcs pcs;
  // Empty until Start, because the arguments differ from test to test.
  std::optional<suite::ChildProcess> peer;
  std::optional<win32::MachineScope> onA;
};

// Builds the header sent ahead of each folder or file, and the one that ends an upload. The record
// starts zeroed and at most MAX_PATH - 1 letters are copied, so the path keeps its ending zero. It
// is copied in as bytes because it lies 2 bytes into the header, where its 32-bit fields are not
// aligned.
MULTIFILE_HEADER FileHeader(BYTE kind, const std::string& path, DWORD size) {
  MULTIFILE_HEADER header{};
  header.kind = kind;
  WIN32_FIND_DATAA record{};
  record.nFileSizeLow = size;
  std::strncpy(record.cFileName, path.c_str(), MAX_PATH - 1);
  std::memcpy(&header.findData, &record, sizeof record);
  return header;
}

TEST_F(TwoPrograms, AListsPushesPullsUploadsAndDownloads) {
  fs::create_directories(pcs.driveB() / "share" / "sub");
  std::ofstream(pcs.driveB() / "share" / "sub" / "deep.txt") << "deep";
  std::ofstream(pcs.driveB() / "share" / "top.txt") << "top";
  transfer::testing::WritePatternFile(pcs.driveA() / "mine.bin", 100000, 4);
  Start();

  WIN32_FIND_DATAA record{};
  const DWORD handle = USBCMD_FindFirstFile("C:\\share\\*.*", &record);
  ASSERT_NE(handle, USBCMD_INVALID_FIND);
  // The batch does not repeat the entry find-first returned, so it has to be put in by hand.
  std::set<std::string> names{record.cFileName};
  WIN32_FIND_DATAA batch[60];
  DWORD count = 0;
  ASSERT_TRUE(USBCMD_FindNextNFiles(handle, 60, &count, batch));
  for (DWORD i = 0; i < count; ++i) names.insert(batch[i].cFileName);
  USBCMD_FindClose(handle);
  EXPECT_TRUE(names.count("sub") && names.count("top.txt"));

  HANDLE search = FindFirstFileA("C:\\mine.bin", &record);
  FindClose(search);
  ASSERT_TRUE(USBCMD_WriteFile("C:\\mine.bin", "C:\\share\\mine.bin", &record));
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "share" / "mine.bin"), ReadHostFile(pcs.driveA() / "mine.bin"));
  ASSERT_EQ(USBCMD_ReadFile("C:\\share\\top.txt", "C:\\pulled.txt"), 1u);
  EXPECT_EQ(ReadHostFile(pcs.driveA() / "pulled.txt"), "top");

  // Upload a folder with one file.
  ASSERT_TRUE(USBCMD_SendXferMultiFileRequest());
  // The order matters: the folder's header goes before the file inside it, each file's data
  // follows its own header, and an END header closes the list before the transfer is completed.
  // Paths are full paths on B.
  auto folder = FileHeader(MULTIFILE_KIND_FOLDER, "C:\\share\\up", 0);
  ASSERT_TRUE(USBCMD_SendFileHeader(&folder));
  auto file = FileHeader(MULTIFILE_KIND_FILE, "C:\\share\\up\\one.txt", 3);
  ASSERT_TRUE(USBCMD_SendFileHeader(&file));
  auto data = std::make_unique<MULTIFILE_DATA>();
  // The length counts 5 bytes more than the content: 8 for the 3 letters of "one".
  data->length = 8;
  data->status = MULTIFILE_WRITE;
  std::memcpy(data->data, "one", 3);
  ASSERT_TRUE(USBCMD_SendFileData(data.get()));
  auto end = FileHeader(MULTIFILE_KIND_END, "", 0);
  ASSERT_TRUE(USBCMD_SendFileHeader(&end));
  ASSERT_TRUE(USBCMD_SendXferMultiFileComplete());
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "share" / "up" / "one.txt"), "one");

  // Download B's sub folder.
  ASSERT_TRUE(USBCMD_SendReadMultiFileRequest());
  ASSERT_TRUE(USBCMD_SendReadMulFileParameters(MULTIFILE_PARAM_REQUEST, "C:\\share\\sub", "sub", "C:\\got"));
  std::vector<std::string> paths;
  std::string content;
  // A failed read ends the loop just as the END header does; the comparison of paths below then
  // shows what is missing.
  for (MULTIFILE_HEADER header{}; USBCMD_ReadFileHeader(&header) && header.kind != MULTIFILE_KIND_END;) {
    WIN32_FIND_DATAA item;
    std::memcpy(&item, reinterpret_cast<BYTE*>(&header) + 2, sizeof item);
    paths.push_back(item.cFileName);
    // Folders are complete with their header. For a file B first needs the check result, and sends
    // the data after it.
    if (header.kind != MULTIFILE_KIND_FILE) continue;
    ASSERT_TRUE(USBCMD_SendCheckResult(MULTIFILE_WRITE));
    char block[MULTIFILE_MAX_BLOCK];
    DWORD got = 0;
    ASSERT_TRUE(USBCMD_ReadFileData(block, sizeof block, &got));
    content.assign(block, got);
  }
  ASSERT_TRUE(USBCMD_SendReadMulFileParameters(MULTIFILE_PARAM_END, " ", " ", " "));
  ASSERT_TRUE(USBCMD_SendReadMultiFileComplete());
  // B has already placed its names under the target folder, so C:\share\sub arrives as C:\got\sub.
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\got\\sub", "C:\\got\\sub\\deep.txt"}));
  EXPECT_EQ(content, "deep");
  const std::string log = ReadHostFile(peerLog());  // B's request log, from its settings
  EXPECT_NE(log.find("push-received 0x00000000 0 ok C:\\share\\mine.bin"), std::string::npos) << log;
  EXPECT_NE(log.find("packet-delivered 0x00000002"), std::string::npos) << log;
}

TEST_F(TwoPrograms, KillingThePeerEndsAWaitingRequestAtOnce) {
  Start({"--hang-on-begin-session"});
  // Runs on the side, since the call blocks and the test has to go on to kill B.
  auto request = RunAs(pcs.a(), [] { return CallThenError(USBCMD_BeginSession); });
  // Waits until B has the request, code 14 or 0x0E. Killing B sooner could test a failed send
  // instead of a call waiting for its reply.
  ASSERT_TRUE(suite::Eventually([&] {
    return ReadHostFile(peerLog()).find("packet-delivered 0x0000000E") != std::string::npos;
  })) << "B holds it";
  const auto killed = std::chrono::steady_clock::now();
  ::kill(peer->pid(), SIGKILL);
  const auto [result, error] = request.get();
  // The limit lies below the time-out, so a call that merely timed out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2)) << "well before the 3 s time-out";
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(error, USBCMD_ERR_NO_REPLY);
  EXPECT_EQ(peer->wait().exitCode, 128 + SIGKILL);
  // B has been waited for, so TearDown must not signal it again.
  peer.reset();
}

// B's callback never returns from event 3, as when it writes to an output nobody reads: the cable
// still serves A, and B still ends on SIGTERM once its release gives up on the callback.
TEST_F(TwoPrograms, ACallbackThatNeverReturnsHoldsUpNoRequestAndTheProgramStillEnds) {
  std::ofstream(pcs.driveB() / "seen.txt") << "seen";
  Start({"--hang-on-peer"});
  WIN32_FIND_DATAA record{};
  const DWORD handle = USBCMD_FindFirstFile("C:\\seen.txt", &record);
  ASSERT_NE(handle, USBCMD_INVALID_FIND) << std::hex << USBCMD_GetLastError();
  EXPECT_STREQ(record.cFileName, "seen.txt");
  EXPECT_TRUE(USBCMD_FindClose(handle));
  ::kill(peer->pid(), SIGTERM);
  // The wait is limited by the 60 seconds set in Start, so a B that never ends shows up as
  // timedOut and does not hang the test.
  const auto ended = peer->wait();
  peer.reset();
  EXPECT_FALSE(ended.timedOut);
  EXPECT_EQ(ended.exitCode, 0);
  // Without this the test would also pass if the callback had never been called and so had never
  // hung.
  EXPECT_NE(ended.out.find("peer\n"), std::string::npos) << "the callback was entered: " << ended.out;
}

}  // namespace
}  // namespace command
