// The remote commands between two engines: every command against the peer's drive, listings in
// batches, the exact bytes of one exchange, bad arguments, both PCs asking at once and a peer that
// goes away before it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "cablelib/memory_cable.h"
#include "command_rig.h"
#include "formkit/file_routines.h"
#include "norvalis/wire_text.h"
#include "win32/files.h"

namespace norvalis {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Gives "?" for a call that was not answered, so a lost link cannot pass for a plain "0".
std::string Show(const Answer<bool>& answer) { return answer.status == CallStatus::Answered ? BoolText(answer.value) : "?"; }

class OverSocket : public ::testing::Test {
 protected:
  // EXPECT is used because a fatal assertion returns from its function, which a constructor does
  // not allow.
  OverSocket() { EXPECT_TRUE(BothUp(pcs.a(), pcs.b())); }
  // Must stay above `pcs`: members are built in the order of declaration, and the pair takes both
  // its ends from this cable. It is also destroyed after the pair.
  SocketCable cable;
  CommandPair pcs{cable.End(), cable.End()};
};

TEST_F(OverSocket, EachCommandAnswersFromThePeersDrive) {
  const fs::path c = DriveC(pcs.b());
  WriteFile(c / "Box" / "file.txt", "12345");
  WriteFile(c / "Box" / "gone.txt");
  WriteFile(c / "Box" / "old.txt");
  WriteFile(c / "Box" / "taken.txt");
  fs::create_directories(c / "Box" / "Folder");
  WriteFile(c / "Huge" / "sparse.bin", "");
  // Gives the file a size past 32 bits without writing its content, for the cases that must carry
  // 5,000,000,000 unchanged.
  fs::resize_file(c / "Huge" / "sparse.bin", 5'000'000'000);
  struct Case {
    const char* what;
    // Turns each answer into text, so commands with different result types fit one table.
    std::function<std::string(RemoteCommands&)> call;
    std::string expected;
  };
  // The order matters, because later cases build on earlier ones: New is created, refused the
  // second time and found again by the find-file case, and gone.txt is deleted before the delete
  // that must fail. Drives are counted from A as 1, so 3 is C and 17 is Q, while the mask 4 has
  // just the bit for C set. Drive type 3 is a fixed drive and 1 a root that does not exist.
  const Case cases[] = {
      {"folder exists: a folder", [](auto& r) { return Show(r.RemoteFolderExists("C:\\Box\\Folder")); }, "1"},
      {"folder exists: a file", [](auto& r) { return Show(r.RemoteFolderExists("C:\\Box\\file.txt")); }, "0"},
      {"file exists: a file", [](auto& r) { return Show(r.RemoteFileExists("c:\\box\\FILE.TXT")); }, "1"},
      {"file exists: a folder", [](auto& r) { return Show(r.RemoteFileExists("C:\\Box\\Folder")); }, "0"},
      {"create a folder", [](auto& r) { return Show(r.RemoteCreateFolder("C:\\Box\\New")); }, "1"},
      {"create it again", [](auto& r) { return Show(r.RemoteCreateFolder("C:\\Box\\New")); }, "0"},
      {"create two levels", [](auto& r) { return Show(r.RemoteCreateFolder("C:\\Box\\A\\B")); }, "0"},
      {"delete", [](auto& r) { return Show(r.RemoteDelete("C:\\Box\\gone.txt;")); }, "1"},
      {"delete a missing file", [](auto& r) { return Show(r.RemoteDelete("C:\\Box\\gone.txt;")); }, "0"},
      {"rename", [](auto& r) { return Show(r.RemoteRename("C:\\Box\\old.txt", "C:\\Box\\new.txt;")); }, "1"},
      {"rename onto a taken name", [](auto& r) { return Show(r.RemoteRename("C:\\Box\\new.txt", "C:\\Box\\taken.txt;")); }, "0"},
      {"drive mask", [](auto& r) { return std::to_string(r.RemoteDrives().value); }, "4"},
      {"drive type of C:", [](auto& r) { return std::to_string(r.RemoteDriveType("C:\\").value); }, "3"},
      {"drive type of Q:", [](auto& r) { return std::to_string(r.RemoteDriveType("Q:\\").value); }, "1"},
      {"disk size of Q:", [](auto& r) { return std::to_string(r.RemoteDiskSize(17).value); }, "-1"},
      {"disk free of Q:", [](auto& r) { return std::to_string(r.RemoteDiskFree(17).value); }, "-1"},
      {"disk size of C: is there", [](auto& r) { return std::to_string(r.RemoteDiskSize(3).value > 0); }, "1"},
      {"find first: missing",
       [](auto& r) {
         // Starting at 99 shows that a miss sets the size to 0. The code 2 is the Windows error
         // for a file that was not found.
         std::int64_t size = 99;
         const int code = r.RemoteFindFirst("C:\\Box\\missing.txt", 63, size).value;
         return std::to_string(size) + "," + std::to_string(code);
       },
       "0,2"},
      {"find first: a file",
       [](auto& r) {
         std::int64_t size = 0;
         const int code = r.RemoteFindFirst("C:\\Box\\file.txt", 63, size).value;
         return std::to_string(size) + "," + std::to_string(code);
       },
       "5,0"},
      {"find first: past 32 bits",
       [](auto& r) {
         // A size cut to 32 bits would come back as 705,032,704.
         std::int64_t size = 0;
         const int code = r.RemoteFindFirst("C:\\Huge\\sparse.bin", 63, size).value;
         return std::to_string(size) + "," + std::to_string(code);
       },
       "5000000000,0"},
      {"a listing past 32 bits",
       [](auto& r) {
         std::int64_t size = 0;
         // One file matches the pattern, so the size kept from the loop is that file's.
         r.RemoteListFolder("C:\\Huge\\*.bin", kListingMask, [&](std::vector<ListingEntry>&& batch) {
           for (const auto& entry : batch) size = entry.size;
         });
         return std::to_string(size);
       },
       "5000000000"},
      {"folder totals past 32 bits",
       [](auto& r) {
         FolderTotals totals;
         r.RemoteFolderTotals("C:\\Huge", totals);
         return std::to_string(totals.bytes);
       },
       "5000000000"},
      {"find file: the new folder",
       [](auto& r) {
         ListingEntry found;
         const int code = r.RemoteFindFile("C:\\Box\\New", kListingMask, found).value;
         // The folder is made during the test, so its time is not known in advance. Just the
         // length of the text is checked: ten characters of date, two blanks and five of time make
         // 17.
         return std::to_string(code) + "," + found.name + "," + std::to_string(found.attributes) + "," +
                std::to_string(found.time.size());
       },
       "0,New,16,17"},
      {"file info of the drive",
       [](auto& r) {
         SHFILEINFOA info{};
         r.RemoteFileInfo("C:\\", 0, info);
         return std::string(info.szDisplayName) + "," + info.szTypeName + "," + std::to_string(info.iIcon);
       },
       "Local Disk (C:),Local Disk," + std::to_string(win32::iconFixedDrive)},
      {"folder totals",
       [](auto& r) {
         // By now gone.txt is deleted and old.txt is renamed, so file.txt, new.txt and taken.txt
         // remain with 5 + 1 + 1 bytes, beside the folders Folder and New.
         FolderTotals totals;
         r.RemoteFolderTotals("C:\\Box", totals);
         return std::to_string(totals.files) + "," + std::to_string(totals.folders) + "," + std::to_string(totals.bytes);
       },
       "3,2,7"},
  };
  // PC-A asks each time, while the files were written on PC-B's drive, so the answers have to come
  // across the cable.
  for (const auto& c : cases) EXPECT_EQ(pcs.Ask(pcs.a(), c.call), c.expected) << c.what;
  // Looks at B's drive directly, so a command that answers "1" without doing the work is noticed.
  EXPECT_FALSE(fs::exists(c / "Box" / "gone.txt"));
  EXPECT_TRUE(fs::exists(c / "Box" / "new.txt"));
  EXPECT_TRUE(pcs.a().reporter().reports().empty());
  EXPECT_TRUE(pcs.b().reporter().reports().empty());
}

TEST_F(OverSocket, FolderTotalsMakeTheFolderThePeersCurrentOneForDiskSizeZero) {
  WriteFile(DriveC(pcs.b()) / "Box" / "a.txt");
  FolderTotals totals;
  ASSERT_TRUE(pcs.Ask(pcs.a(), [&](auto& r) { return r.RemoteFolderTotals("C:\\Box", totals); }).value);
  // Serving the totals moves the peer's current folder, unlike ScanFolderTotals by itself. Drive 0
  // means the current drive, so the size asked for next must match that of drive 3, which is C.
  EXPECT_EQ(pcs.b().machine().currentDirectory(), "C:\\Box");
  const auto size = pcs.Ask(pcs.a(), [](auto& r) { return r.RemoteDiskSize(0); });
  EXPECT_EQ(size.value, pcs.b().OnMachine([] { return formkit::DiskSize(3); }));
  // `totals` still holds the figures of the first call, so the zero sum below shows that they are
  // overwritten and not left alone.
  const auto missing = pcs.Ask(pcs.a(), [&](auto& r) { return r.RemoteFolderTotals("C:\\Missing", totals); });
  EXPECT_EQ(missing.status, CallStatus::Answered) << "three zeros come back";
  EXPECT_EQ(totals.files + totals.folders + totals.bytes, 0);
}

TEST_F(OverSocket, ListingsArriveInBatchesEachEntryOnce) {
  // The entries . and .. are listed too, so these folders give 2, 501, 502 and 1003 entries, in 1,
  // 2, 2 and 3 batches.
  for (const std::size_t entries : {0u, 499u, 500u, 1001u}) {
    const std::string folder = "List" + std::to_string(entries);
    fs::create_directories(DriveC(pcs.b()) / folder);
    for (std::size_t i = 0; i < entries; ++i) WriteFile(DriveC(pcs.b()) / folder / ("n" + std::to_string(i)));
    std::vector<std::size_t> batches;
    std::set<std::string> names;
    const auto listed = pcs.Ask(pcs.a(), [&](auto& r) {
      return r.RemoteListFolder("C:\\" + folder + "\\*.*", kListingMask, [&](std::vector<ListingEntry>&& batch) {
        batches.push_back(batch.size());
        // A set drops repeated names, so its size equals the number of entries only when none of
        // them arrives twice.
        for (auto& entry : batch) names.insert(entry.name);
      });
    });
    ASSERT_EQ(listed.status, CallStatus::Answered) << entries;
    EXPECT_EQ(listed.value, entries + 2) << "with . and ..";
    EXPECT_EQ(names.size(), entries + 2) << entries;
    EXPECT_EQ(batches.size(), (entries + 2) / 500 + 1) << entries;
  }
  // Starts at 9 so that the 0 below proves the callback ran with an empty batch, even for a folder
  // that cannot be listed.
  std::size_t count = 9;
  const auto unlistable = pcs.Ask(pcs.a(), [&](auto& r) {
    return r.RemoteListFolder("C:\\Missing\\*.*", kListingMask, [&](auto&& batch) { count = batch.size(); });
  });
  EXPECT_EQ(unlistable.value, 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(OverSocket, BothPcsAskingAtOnceEachGetTheirOwnAnswers) {
  WriteFile(DriveC(pcs.a()) / "onlyA.txt");
  WriteFile(DriveC(pcs.b()) / "onlyB.txt");
  for (int round = 0; round < 60; ++round) {
    // Both threads wait on this promise, so the two PCs send their first commands at nearly the
    // same moment in every round.
    std::promise<void> go;
    std::shared_future<void> together = go.get_future().share();
    const auto ask = [&](TestPc& pc, const char* theirs, const char* mine) {
      return std::async(std::launch::async, [&pc, together, theirs, mine, this] {
        together.wait();
        return pcs.Ask(pc, [&](auto& r) {
          // The three answers form one text. The peer has its own file, lacks the asker's and has
          // C:\WINDOWS, which gives "101"; a PC that answered from its own drive would give "011".
          return Show(r.RemoteFileExists(theirs)) + Show(r.RemoteFileExists(mine)) + Show(r.RemoteFolderExists("C:\\WINDOWS"));
        });
      });
    };
    auto fromA = ask(pcs.a(), "C:\\onlyB.txt", "C:\\onlyA.txt");
    auto fromB = ask(pcs.b(), "C:\\onlyA.txt", "C:\\onlyB.txt");
    go.set_value();
    ASSERT_EQ(fromA.wait_for(kBound), std::future_status::ready) << round;
    ASSERT_EQ(fromB.wait_for(kBound), std::future_status::ready) << round;
    EXPECT_EQ(fromA.get(), "101") << round;
    EXPECT_EQ(fromB.get(), "101") << round;
  }
}

TEST_F(OverSocket, ThePeersDeletesAndTheWindowsOwnRunAtOnceEachOnItsOwnList) {
  const fs::path c = DriveC(pcs.b());
  constexpr int kRounds = 30;
  for (int i = 0; i < kRounds; ++i) {
    WriteFile(c / ("remote" + std::to_string(i)));
    WriteFile(c / ("local" + std::to_string(i)));
  }
  // The window's deletes use this operator and its own source list, while the peer's deletes are
  // served by the engine at the same time. With a shared list, one side could replace the other's
  // path between SetSourceFiles and Execute.
  TFileOperator fileOperator1 = MakeFileOperator1();
  auto local = std::async(std::launch::async, [&] {
    // Runs on B's window thread, where the window's own file operations belong.
    return pcs.b().ui().Run([&] {
      int done = 0;
      for (int i = 0; i < kRounds; ++i) {
        fileOperator1.SetSourceFiles("C:\\local" + std::to_string(i) + ";");
        fileOperator1.SetOperation(foDelete);
        // Execute gives true on success, so the sum is the number of deletes that worked.
        done += fileOperator1.Execute();
      }
      return done;
    });
  });
  int remote = 0;
  for (int i = 0; i < kRounds; ++i)
    remote += pcs.Ask(pcs.a(), [&](auto& r) { return r.RemoteDelete("C:\\remote" + std::to_string(i) + ";"); }).value;
  // Both counts must be complete and the files must be gone as well, because a delete that took
  // the wrong path could still report success.
  EXPECT_EQ(remote, kRounds);
  EXPECT_EQ(local.get(), kRounds);
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_FALSE(fs::exists(c / ("remote" + std::to_string(i))));
    EXPECT_FALSE(fs::exists(c / ("local" + std::to_string(i))));
  }
}

// The client side written out by hand, to send what no client call would.
std::vector<std::string> RawExchange(TestPc& pc, std::uint8_t code, const std::vector<std::string>& arguments,
                                     std::size_t answers) {
  // Follows the steps of a client call: the command record, its arguments as texts, the wait for
  // the answer and then the answer texts. `answers` must match what the peer sends for that
  // command, since a text left unread would be taken for the start of the next answer.
  return pc.ui().Run([&] {
    std::vector<std::string> got;
    // Goes through the floor like any other local command, so it does not collide with one from
    // the peer.
    pc.engine().floor().RunLocal([&] {
      // Held until the last answer is read, so no other command can put its frames between these.
      // It is released on the early return too.
      MutexHold hold(pc.engine().sync().CommandMutex, 990, pc.engine().fatal());
      FrameIo io(pc.engine().link(), pc.engine().fatal(), {991, 992, 993});
      io.SendRecord(code);
      for (const auto& argument : arguments) io.SendText(argument);
      // With the link lost the list stays empty, which differs from the expected answers of every
      // case.
      if (!pc.engine().WaitForPeer(pc.engine().sync().AnswerEvent)) return;
      // A text that cannot be read becomes "<bad>", so it shows up in the comparison instead of
      // shortening the list.
      for (std::size_t i = 0; i < answers; ++i) got.push_back(io.ReceiveText(kBlockLimits[0]).value_or("<bad>"));
    });
    return got;
  });
}

TEST_F(OverSocket, BadArgumentsGetTheCommandsFailureAnswerAndTouchNothing) {
  const fs::path c = DriveC(pcs.b());
  WriteFile(c / "a.txt", "a");
  WriteFile(c / "b.txt", "b");
  // One byte over the limit, the shortest path that must be refused for its length.
  const std::string tooLong(kValueLimit + 1, 'x');
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::uint8_t code;
    V arguments;
    V answers;
  };
  // Every case gets the full number of answers for its command, so both sides stay in step.
  // 4294967299 is 2^32 + 3 and would mean drive C if it were cut to 32 bits. 87 is the Windows
  // error for an invalid parameter. The refused listing is still one whole batch: count 0, four
  // lengths of 1 and four blocks of just the closing byte. The delete lists begin with a valid
  // C:\a.txt, so they show that one bad piece refuses the whole list.
  const Case cases[] = {
      {"disk size of no number", ccDiskSize, {"3x"}, {"-1"}},
      {"disk size beyond 32 bits", ccDiskSize, {"4294967299"}, {"-1"}},
      {"find first with no mask", ccFindFirst, {"C:\\a.txt", "6 3"}, {"0", "87"}},
      {"find file with no mask", ccFindFile, {"C:\\a.txt", ""}, {"87"}},
      {"file info with no attributes", ccFileInfo, {"C:\\", "x", "352", "18177"}, {"0", "", "", "0"}},
      {"file info with odd flags and size", ccFileInfo, {"C:\\a.txt", "0", "7", "4294967295"},
       {"1", "a.txt", "TXT File", std::to_string(win32::kSystemSmallImageList)}},
      {"a listing with no mask", ccListFolder, {"C:\\*.*", "all"}, {"0", "1", "1", "1", "1", "\x02", "\x02", "\x02", "\x02"}},
      {"a delete list with a relative piece", ccDelete, {"C:\\a.txt;b.txt;"}, {"0"}},
      {"a delete list with an empty piece", ccDelete, {"C:\\a.txt;;C:\\b.txt;"}, {"0"}},
      {"a delete list on an unmapped drive", ccDelete, {"C:\\a.txt;Q:\\b.txt;"}, {"0"}},
      {"a rename to two names", ccRename, {"C:\\a.txt", "C:\\c.txt;C:\\d.txt;"}, {"0"}},
      {"a rename of a relative path", ccRename, {"a.txt", "C:\\c.txt;"}, {"0"}},
      {"totals of a folder that cannot be entered", ccFolderTotals, {"C:\\a.txt"}, {"0", "0", "0"}},
      {"a path too long to be one", ccFolderExists, {tooLong}, {"0"}},
      {"a drive type of a path too long", ccDriveType, {tooLong}, {"0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RawExchange(pcs.a(), c.code, c.arguments, c.answers.size()), c.answers) << c.what;
  // Also shows that a.txt survived the three delete lists and the renames that named it.
  EXPECT_EQ(pcs.Ask(pcs.a(), [](auto& r) { return Show(r.RemoteFileExists("C:\\a.txt")); }), "1") << "still in step";
  EXPECT_TRUE(fs::exists(c / "b.txt"));
  EXPECT_FALSE(fs::exists(c / "c.txt"));
  EXPECT_TRUE(pcs.b().reporter().reports().empty());
}

TEST_F(OverSocket, ACallWithoutTheLinkReturnsAtOnceMarkedLinkLost) {
  pcs.b().Shutdown();
  // Waits until A itself has seen the loss, so the call below starts without a link instead of
  // losing it halfway.
  ASSERT_TRUE(Eventually([&] { return !pcs.a().engine().LinkUp; }));
  const auto answer = pcs.Ask(pcs.a(), [](auto& r) { return r.RemoteDiskSize(3); });
  EXPECT_EQ(answer.status, CallStatus::LinkLost);
  // The value is the command's usual failure answer, so the status is what tells a lost link from
  // a drive that is not there.
  EXPECT_EQ(answer.value, -1);
  EXPECT_TRUE(pcs.a().reporter().reports().empty());
}

class InMemory : public ::testing::Test {
 protected:
  std::shared_ptr<cablelib::MemoryCable> cable = cablelib::MemoryCable::Create();
};

TEST_F(InMemory, OneExchangeByteForByte) {
  CommandPair pcs(cable->End(0), cable->End(1));
  ASSERT_TRUE(BothUp(pcs.a(), pcs.b()));
  // Removes the bytes of the handshake, so the tap starts with this exchange.
  cable->ClearTap();
  SHFILEINFOA info{};
  ASSERT_EQ(pcs.Ask(pcs.a(), [&](auto& r) { return r.RemoteFileInfo("C:\\", 0, info); }).status, CallStatus::Answered);
  // Keeps just the command and answer records, because pings go on crossing the control stream
  // during the exchange.
  const auto commandRecords = [&](int side) {
    std::vector<std::pair<int, int>> records;
    for (const auto& record : cable->TappedRecords(side))
      if (record.Code == ccAnswerReady || IsRemoteCommand(record.Code)) records.emplace_back(record.Code, record.Value);
    return records;
  };
  EXPECT_EQ(commandRecords(0), (std::vector<std::pair<int, int>>{{ccFileInfo, 0}}));
  EXPECT_EQ(commandRecords(1), (std::vector<std::pair<int, int>>{{ccAnswerReady, 0}}));
  std::vector<std::uint8_t> request;
  for (const char* text : {"C:\\", "0", "352", "18177"}) {
    const auto frame = FrameBytes(text);
    request.insert(request.end(), frame.begin(), frame.end());
  }
  // The request is compared as raw bytes, so the framing and the order of the four arguments are
  // both fixed here. The answer below is compared as texts, after its frames are taken apart.
  EXPECT_EQ(cable->Tapped(0, cablelib::Stream::Pipe0), request);
  EXPECT_EQ(FrameTexts(cable->Tapped(1, cablelib::Stream::Pipe0)),
            (std::vector<std::string>{std::to_string(win32::iconFixedDrive), "Local Disk (C:)", "Local Disk",
                                      std::to_string(win32::kSystemSmallImageList)}));
  EXPECT_TRUE(cable->Tapped(0, cablelib::Stream::Pipe1).empty());
}

TEST_F(InMemory, EveryBatchSendsItsBlocksExactlyAsAnnounced) {
  CommandPair pcs(cable->End(0), cable->End(1));
  ASSERT_TRUE(BothUp(pcs.a(), pcs.b()));
  // Names 0 to 498 are over 200 bytes long and the last two are short. With . and .. there are 503
  // entries, so the batches hold 500 and 3 and their blocks differ widely in size.
  for (int i = 0; i < 501; ++i) WriteFile(DriveC(pcs.b()) / "Box" / (i < 499 ? std::string(200, 'n') + std::to_string(i) : "s" + std::to_string(i)));
  cable->ClearTap();
  // No callback is passed, since the test looks at the frames on the cable and not at the entries.
  pcs.Ask(pcs.a(), [](auto& r) { return r.RemoteListFolder("C:\\Box\\*.*", kListingMask, {}); });
  const auto texts = FrameTexts(cable->Tapped(1, cablelib::Stream::Pipe0));
  ASSERT_EQ(texts.size(), 18u) << "two batches of nine frames";
  for (std::size_t batch = 0; batch < 2; ++batch) {
    // A batch takes nine frames: the count, four block lengths, then the four blocks in the same
    // order. The second one therefore starts at text 9.
    const std::size_t at = batch * 9;
    EXPECT_EQ(texts[at], batch == 0 ? "500" : "3");
    // Each announced length must equal the size of the block four frames later, in the small last
    // batch as well, where a length kept from the first batch would not fit.
    for (std::size_t block = 0; block < 4; ++block)
      EXPECT_EQ(texts[at + 1 + block], std::to_string(texts[at + 5 + block].size())) << batch << "/" << block;
  }
  // Text 14 is the names block of the second batch (9 + 5) and text 5 that of the first.
  EXPECT_LT(texts[14].size(), texts[5].size()) << "the last batch's names are fewer bytes";
}

TEST_F(InMemory, APeerGoneBeforeItsAnswerGivesTheFailureAnswerMarkedLinkLost) {
  // Arbitration is off because the floor's own records use the control stream too. They would be
  // held along with the command, and the call might not get as far as its wait for the answer.
  CommandPair pcs(cable->End(0), cable->End(1), /*arbitrate=*/false);
  ASSERT_TRUE(BothUp(pcs.a(), pcs.b()));
  cable->HoldStream(0, cablelib::Stream::Control, true);  // the command record never arrives
  auto answer = std::async(std::launch::async, [&] { return pcs.Ask(pcs.a(), [](auto& r) { return r.RemoteDiskSize(3); }); });
  const SyncObjects& syncA = pcs.a().engine().sync();
  // Dropping the link only after the wait is counted makes sure that the loss hits a call already
  // waiting for its answer, not one that is still sending.
  ASSERT_TRUE(Eventually([&] { return syncA.PeerWaits(syncA.AnswerEvent) == 1; })) << "it waits for the peer";
  cable->DropLink();
  // The bounded wait comes before get, which would block without limit if the loss did not end the
  // call.
  ASSERT_EQ(answer.wait_for(kBound), std::future_status::ready);
  const auto got = answer.get();
  EXPECT_EQ(got.status, CallStatus::LinkLost);
  EXPECT_EQ(got.value, -1);
  EXPECT_TRUE(pcs.a().reporter().reports().empty());
  EXPECT_TRUE(pcs.b().reporter().reports().empty());
}

TEST_F(InMemory, AFailedWriteOfACommandStaysFatal) {
  CommandPair pcs(cable->End(0), cable->End(1));
  ASSERT_TRUE(BothUp(pcs.a(), pcs.b()));
  cable->FailBulkTransfer(0, 0, 1);
  // Unlike a link lost while waiting, which comes back as a LinkLost answer, a write that fails
  // while the command is being sent stops the caller with an exception and leaves exactly one
  // report.
  EXPECT_THROW(pcs.Ask(pcs.a(), [](auto& r) { return r.RemoteFolderExists("C:\\WINDOWS"); }), FatalStop);
  const auto reports = pcs.a().reporter().reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "BulkWrite Error 303 !!");
}

}  // namespace
}  // namespace norvalis
