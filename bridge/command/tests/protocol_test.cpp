// The bytes on the cable: requests as A's Command writes them, replies as B's Command writes them,
// and what each side does with packets that break the rules.
#include <filesystem>
#include <fstream>

#include "bridge_fixture.h"

namespace command {
namespace {

namespace fs = std::filesystem;
using transfer::LogEntry;

// These sizes are part of the packet format: a find-first reply is 8 + 320 = 328 bytes, and a
// MULTIFILE_HEADER is 2 bytes followed by the 320-byte record. A change of packing or of a field
// type stops the build here instead of shifting bytes on the cable.
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
static_assert(sizeof(MULTIFILE_HEADER) == 322);
static_assert(sizeof(MULTIFILE_CHECK) == 324);

std::vector<BYTE> Text(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end() + 1); }

// The lengths of the packets one end sent, in order.
std::vector<std::uint32_t> SentLengths(const std::shared_ptr<transfer::Hooks>& hooks) {
  std::vector<std::uint32_t> lengths;
  for (const auto& entry : hooks->Log()) {
    // The log holds other kinds of entries too, so without this test received or delivered packets
    // would be counted as sent.
    if (entry.kind == LogEntry::Kind::PacketSent) lengths.push_back(entry.length);
  }
  return lengths;
}

class Wire : public Bridge {};

TEST_F(Wire, RequestsAreAsLongAsTheirPayloads) {
  fs::create_directories(OnB("d"));
  WIN32_FIND_DATAA record{};
  DWORD total = 0, count = 0;
  BYTE states[1];
  struct Case {
    const char* what;
    std::function<void()> call;
    std::uint32_t length;
  };
  // Each request starts with a 4-byte code, and each string carries its ending zero, so a request
  // with one path and nothing else is path length + 5. Code 13 adds a handle and a count: 4
  // letters + 4 + 4 + 4 + 1 = 17. In code 11 the 330 is 6 for the second path, 320 for the record
  // and 4 for the total.
  const Case cases[] = {
      {"0", [] { USBCMD_GetLogicalDrives(); }, 4},
      {"14", [] { USBCMD_BeginSession(); }, 4},
      {"15", [] { USBCMD_EndSession(); }, 4},
      {"3", [&] { USBCMD_FindNextFile(5, &record); }, 8},
      {"4", [] { USBCMD_FindClose(5); }, 8},
      {"12", [&] { USBCMD_FindNextNFiles(5, 1, &count, &record); }, 12},
      {"1", [] { USBCMD_GetDriveType("C:\\"); }, 3 + 5},
      {"2", [&] { USBCMD_FindFirstFile("C:\\d\\*.*", &record); }, 8 + 5},
      {"5", [] { USBCMD_FolderInside("C:\\d"); }, 4 + 5},
      {"6", [] { USBCMD_CreateFolder("C:\\d"); }, 4 + 5},
      {"9", [] { USBCMD_DeleteFile("C:\\none"); }, 7 + 5},
      {"10", [] { USBCMD_RemoveDirectory("C:\\none"); }, 7 + 5},
      {"7", [] { USBCMD_ReadFile("C:\\a", "C:\\bb"); }, 4 + 5 + 6},
      {"8", [] { USBCMD_RemoteToRemote("C:\\a", "C:\\bb"); }, 4 + 5 + 6},
      {"18", [] { USBCMD_MoveFile("C:\\a", "C:\\bb"); }, 4 + 5 + 6},
      {"11", [&] { USBCMD_CalcTheFileSize("C:\\a", "C:\\bb", &record, &total); }, 4 + 5 + 330},
      {"13", [&] { USBCMD_FindNextNStates(5, 1, &count, &record, "C:\\d", states); }, 4 + 13},
      {"16", [] { USBCMD_RefreshDirectory(1, "C:\\a", "bb"); }, 4 + 2 + 10},
      {"17", [] { USBCMD_SetFileAttributes("C:\\a", 0); }, 4 + 9},
  };
  for (const auto& c : cases) {
    pcs.hooksA()->ClearLog();
    c.call();
    // The braces make a list of one length, so a call that sent a second packet would fail as
    // well. Results are ignored: handle 5 and several of the paths do not exist on B, yet the
    // request still has to go out in full.
    EXPECT_EQ(SentLengths(pcs.hooksA()), std::vector<std::uint32_t>{c.length}) << "code " << c.what;
  }
}

TEST_F(Wire, RepliesHaveTheirFixedShapes) {
  fs::create_directories(OnB("one"));
  std::ofstream(OnB("one/x"));
  WIN32_FIND_DATAA record{};
  DWORD count = 0;
  // Cleared before the first search, so the list at the end starts with the reply to find-first.
  pcs.hooksB()->ClearLog();
  const DWORD handle = USBCMD_FindFirstFile("C:\\one\\*.*", &record);  // "."
  USBCMD_FindNextFile(handle, &record);                                // ".."
  WIN32_FIND_DATAA batch[60];
  ASSERT_TRUE(USBCMD_FindNextNFiles(handle, 60, &count, batch));       // "x"
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(batch[0].cFileName, "x");
  ASSERT_TRUE(USBCMD_FindNextNFiles(handle, 60, &count, batch));
  EXPECT_EQ(count, 0u);
  USBCMD_FindClose(handle);
  USBCMD_DeleteFile("C:\\none");
  // In order: find-first is status, handle and record (4 + 4 + 320); find-next is status and
  // record (4 + 320); the batch is status, count, 36 fixed bytes and "x" with its zero; the empty
  // batch is status and count; find-close is a bare status; the failed delete is status and error.
  EXPECT_EQ(SentLengths(pcs.hooksB()), (std::vector<std::uint32_t>{328, 324, 8 + 36 + 2, 8, 4, 8}));
}

TEST_F(Wire, BatchRepliesPackEntriesAndStateBytes) {
  fs::create_directories(OnB("many/sub0/deeper"));
  for (int i = 1; i < 60; ++i) std::ofstream(OnB("many/f" + std::to_string(i)));  // names of 2 or 3 letters
  WIN32_FIND_DATAA record{};
  const DWORD handle = USBCMD_FindFirstFile("C:\\many\\*.*", &record);
  // Takes "..", after find-first took ".", so that exactly the 60 created entries are left for the
  // batch.
  USBCMD_FindNextFile(handle, &record);
  pcs.hooksB()->ClearLog();
  WIN32_FIND_DATAA batch[60];
  BYTE states[60];
  DWORD count = 0;
  ASSERT_TRUE(USBCMD_FindNextNStates(handle, 60, &count, batch, "C:\\many\\", states));
  ASSERT_EQ(count, 60u);
  std::size_t names = 0;
  for (DWORD i = 0; i < count; ++i) {
    names += std::strlen(batch[i].cFileName) + 1;
    EXPECT_EQ(states[i], std::strcmp(batch[i].cFileName, "sub0") == 0 ? 1 : 0) << batch[i].cFileName;
  }
  // With states an entry costs 37 bytes plus its name: 36 fixed and 1 for the state. Here the
  // names with their zeros take 9 * 3 + 50 * 4 + 5 = 232 bytes, so the reply is 8 + 2220 + 232 =
  // 2460 bytes and fits in a single packet.
  EXPECT_EQ(SentLengths(pcs.hooksB()), std::vector<std::uint32_t>{std::uint32_t(8 + 37 * 60 + names)});
  USBCMD_FindClose(handle);
}

// A's end without Command, so the test writes requests B's Command must judge.
class BadRequests : public ::testing::Test {
 protected:
  transfer::testing::TwoPcs pcs;
};

// The cases share one connection, so each correct answer also shows that the bad packet before it
// did not stop B from serving. A reply is read after each write, which keeps requests and answers
// paired.
TEST_F(BadRequests, AreAnsweredWithAFailureNeverServed) {
  ASSERT_TRUE(Bind(pcs.b()));
  RawPeer a(pcs.a());
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  fs::create_directories(pcs.driveB() / "keep");
  const std::string tooLong(260, 'a');
  struct Case {
    const char* what;
    std::vector<BYTE> request;
    DWORD error;
  };
  // The failures differ by what is wrong: an unknown code, a packet whose fields do not fill their
  // places, a path that breaks the naming rules, or a well-formed request for a handle B never
  // gave out. Code 19 is the first one past the highest request, 18.
  const Case cases[] = {
      {"code 19", Le32({19}), ERROR_INVALID_FUNCTION},
      {"code 0xFFFFFFFD", Le32({0xFFFFFFFD}), ERROR_INVALID_FUNCTION},
      {"a packet too short for a code", {1, 0}, ERROR_INVALID_PARAMETER},
      {"a handle cut short", Concat(Le32({3}), {1, 0}), ERROR_INVALID_PARAMETER},
      {"a string without its end", Concat(Le32({9}), {'C', ':', '\\', 'k'}), ERROR_INVALID_PARAMETER},
      {"a path over 259", Concat(Le32({9}), Text("C:\\" + tooLong)), ERROR_FILENAME_EXCED_RANGE},
      {"a wildcard outside find-first", Concat(Le32({10}), Text("C:\\ke?p")), ERROR_INVALID_NAME},
      {"a wildcard in a move", Concat(Le32({18}), Concat(Text("C:\\keep"), Text("C:\\*"))), ERROR_INVALID_NAME},
      {"a second string missing", Concat(Le32({8}), Text("C:\\keep")), ERROR_INVALID_PARAMETER},
      {"a size record cut short", Concat(Le32({11}), Concat(Text("C:\\a"), Text("C:\\b"))), ERROR_INVALID_PARAMETER},
      {"a handle never given", Le32({12, 0x1234, 60}), ERROR_INVALID_HANDLE},
      {"a handle never given, states", Concat(Le32({13, 0x1234, 60}), Text("C:\\")), ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(a.Write(c.request)) << c.what;
    const auto reply = a.Read();
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(*reply, Le32({USBCMD_REPLY_FAILED, c.error})) << c.what;
  }
  // The folder would have matched the pattern C:\ke?p, so its survival shows that the wildcard was
  // refused and not expanded.
  EXPECT_TRUE(fs::is_directory(pcs.driveB() / "keep"));
  Release(pcs.b());
}

TEST_F(BadRequests, BatchSizesAreClampedAndZeroAsksNothing) {
  ASSERT_TRUE(Bind(pcs.b()));
  RawPeer a(pcs.a());
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  fs::create_directories(pcs.driveB() / "many");
  for (int i = 0; i < 300; ++i) std::ofstream(pcs.driveB() / "many" / std::to_string(i));
  ASSERT_TRUE(a.Write(Concat(Le32({2}), Text("C:\\many\\*.*"))));
  const auto first = a.Read();
  ASSERT_TRUE(first && first->size() == 328);
  // The handle follows the 4-byte status, lowest byte first. It has to be taken from the packet by
  // hand, as no Command runs on this end.
  const DWORD handle = DWORD((*first)[4]) | DWORD((*first)[5]) << 8 | DWORD((*first)[6]) << 16 | DWORD((*first)[7]) << 24;
  for (DWORD n : {0u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(a.Write(Le32({12, handle, n})));
    const auto reply = a.Read();
    ASSERT_TRUE(reply);
    EXPECT_LE(reply->size(), 6144u);
    // Two of the four count bytes are enough, as a reply within 6144 bytes cannot hold more than
    // 161 entries.
    const DWORD count = DWORD((*reply)[4]) | DWORD((*reply)[5]) << 8;
    if (n == 0) {
      EXPECT_EQ(*reply, Le32({USBCMD_REPLY_OK, 0}));
    } else {
      // More than 60, so B's limit is the room in the packet and not the usual batch size. The
      // smallest entry is 36 fixed bytes and a one-letter name with its zero, 38 in all, and (6144
      // - 8) / 38 gives 161.
      EXPECT_GT(count, 60u);
      EXPECT_LE(count, 161u);
    }
  }
  Release(pcs.b());
}

// B's end without Command: the test answers A's requests with replies that break the rules.
TEST_F(BadRequests, RepliesOfTheWrongShapeAreNotUsed) {
  ASSERT_TRUE(Bind(pcs.a()));
  RawPeer b(pcs.b());
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
  WIN32_FIND_DATAA record{}, batch[2]{};
  DWORD count = 0;
  // Status, a count of 1, the 36 fixed bytes and then "ab" with no zero after it: reading the name
  // as a string would run past the end of the packet.
  std::vector<BYTE> unterminated = Le32({USBCMD_REPLY_OK, 1});
  unterminated.resize(unterminated.size() + 36, 0);
  unterminated.insert(unterminated.end(), {'a', 'b'});
  struct Case {
    const char* what;
    std::function<DWORD()> call;
    std::vector<BYTE> reply;
  };
  // Each call must yield 0 for the shared check below. Find-first reports failure as
  // USBCMD_INVALID_FIND, so 1 is added to wrap that to 0. Replies that are too long are refused
  // like short ones: drives must be exactly 8 bytes, a failure exactly 8 and a session reply
  // exactly 4.
  const Case cases[] = {
      {"drives cut short", [] { return USBCMD_GetLogicalDrives(); }, Le32({USBCMD_REPLY_OK}) },
      {"drives too long", [] { return USBCMD_GetLogicalDrives(); }, Le32({USBCMD_REPLY_OK, 4, 4})},
      {"a failure of 12 bytes", [] { return USBCMD_GetLogicalDrives(); }, Le32({USBCMD_REPLY_FAILED, 2, 0})},
      {"find-first without its record", [&] { return USBCMD_FindFirstFile("C:\\*", &record) + 1; },
       Le32({USBCMD_REPLY_OK, 7})},
      {"more entries than asked", [&] { return USBCMD_FindNextNFiles(7, 2, &count, batch); },
       Le32({USBCMD_REPLY_OK, 3})},
      {"an entry without its name's end", [&] { return USBCMD_FindNextNFiles(7, 2, &count, batch); }, unterminated},
      {"a session reply with a result", [] { return USBCMD_BeginSession(); }, Le32({USBCMD_REPLY_OK, 1})},
  };
  for (const auto& c : cases) {
    // The call blocks until its reply comes, so it runs on the side while the test plays B: read
    // the request, write the reply, then collect the result. CallThenError fetches the error
    // together with the value.
    auto result = RunAs(pcs.a(), [&] { return CallThenError(c.call); });
    ASSERT_TRUE(b.Read()) << c.what;
    ASSERT_TRUE(b.Write(c.reply)) << c.what;
    const auto [value, error] = result.get();
    EXPECT_EQ(value, 0u) << c.what;
    EXPECT_EQ(error, USBCMD_ERR_BAD_REPLY) << c.what;
  }
  Release(pcs.a());
}

TEST_F(BadRequests, GoldenRequests) {
  ASSERT_TRUE(Bind(pcs.a()));
  RawPeer b(pcs.b());
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
  WIN32_FIND_DATAA batch[60];
  DWORD count = 0;
  struct Case {
    const char* what;
    std::function<DWORD()> call;
    std::vector<BYTE> request, reply;
  };
  // The requests are spelled out byte by byte and not built with Le32 and Text, so a mistake in
  // those helpers cannot hide the same mistake in Command. Numbers go lowest byte first: handle
  // 0x55 is 55 00 00 00.
  const Case cases[] = {
      {"drive type of C:\\", [] { return USBCMD_GetDriveType("C:\\"); },
       {0x01, 0x00, 0x00, 0x00, 0x43, 0x3A, 0x5C, 0x00}, Le32({USBCMD_REPLY_OK, 3})},
      {"a batch of 60", [&] { return USBCMD_FindNextNFiles(0x55, 60, &count, batch); },
       {0x0C, 0x00, 0x00, 0x00, 0x55, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00}, Le32({USBCMD_REPLY_OK, 0})},
  };
  for (const auto& c : cases) {
    auto result = RunAs(pcs.a(), c.call);
    const auto request = b.Read();
    ASSERT_TRUE(request) << c.what;
    // A mismatch does not end the test here, so the reply below is still written and the waiting
    // call can return.
    EXPECT_EQ(*request, c.request) << c.what;
    ASSERT_TRUE(b.Write(c.reply));
    // The batch call succeeds even though its reply holds no entries.
    EXPECT_NE(result.get(), 0u) << c.what;
  }
  Release(pcs.a());
}

}  // namespace
}  // namespace command
