// Copy sessions between two engines: whole selections pushed and pulled, the exact records and
// tokens, the edge cases of the selection, overwrite answers across items, cancel, a lost link,
// two PCs that start at once, links in the selection and a server that names places outside the
// target.
#include <gtest/gtest.h>

#include <algorithm>

#include "cablelib/memory_cable.h"
#include "formkit/file_routines.h"
#include "session_rig.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr DWORD kReadOnlyHidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Gives a repeatable pattern, so a test can rebuild the expected bytes instead of storing them.
// Values run from 1 to 253 and are never zero; the first byte for seed 2 is 14 % 253 + 1 = 15. The
// i / 1013 term shifts the otherwise repeating pattern by one every 1013 bytes, which helps to
// show blocks that arrive in the wrong place.
std::string Content(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 1013) % 253 + 1);
  return bytes;
}

// symlink_status looks at the entry itself and does not follow it, so a link counts as existing
// even when its target is gone.
bool Exists(TestPc& pc, const std::string& path) { return fs::exists(fs::symlink_status(HostPath(pc, path))); }

// The session's own records (requests, steps, verdicts, create results), in order.
std::vector<std::pair<int, int>> SessionRecords(const std::vector<TControlRecord>& records) {
  std::vector<std::pair<int, int>> kept;
  // Filters by code and keeps the order, so other control records that crossed the cable meanwhile
  // cannot upset an exact comparison.
  for (const auto& record : records)
    if (record.Code == ccPullRequest || record.Code == ccPushRequest || record.Code == ccSessionStep ||
        record.Code == ccOverwriteVerdict || record.Code == ccCreateResult)
      kept.emplace_back(record.Code, record.Value);
  return kept;
}

// `texts` from the first `first` on (what came before belongs to remote commands).
std::vector<std::string> From(const std::vector<std::string>& texts, const std::string& first) {
  const auto at = std::find(texts.begin(), texts.end(), first);
  // When `first` is absent this is an empty list, so the comparison in the test fails instead of
  // reading past the end.
  return {at, texts.end()};
}

// Two linked PCs on which A starts every copy made through Copy, and `pull` only decides which PC
// holds the files. The link is up and C:\Dst exists on both before a test body runs, so a test
// only has to make its sources.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest(std::shared_ptr<cablelib::CableEnd> a, std::shared_ptr<cablelib::CableEnd> b)
      : pcs(std::move(a), std::move(b)) {
    EXPECT_TRUE(BothUp(pcs.a(), pcs.b()));
    for (auto* pc : {&pcs.a(), &pcs.b()}) fs::create_directories(HostPath(*pc, "C:\\Dst"));
  }
  // A push from A (`pull` false) or a pull by A (`pull` true) of `items` between the folder
  // `source` on the PC that has them and C:\Dst\ on the other.
  std::future<bool> Copy(bool pull, const std::string& source, std::vector<PaneItem> items) {
    if (pull) {
      // SetPanes takes the initiator's local pane first and its remote pane second, so for a pull
      // the selection goes into the second one and the empty target into the first.
      pcs.SetPanes(pcs.a(), {"C:\\Dst\\", {}}, {source, std::move(items)});
      return pcs.Pull(pcs.a());
    }
    pcs.SetPanes(pcs.a(), {source, std::move(items)}, {"C:\\Dst\\", {}});
    return pcs.Push(pcs.a());
  }
  // A initiates in both directions, so a push has its sources on A and a pull has them on B;
  // Receiver is the mirror image.
  TestPc& Holder(bool pull) { return pull ? pcs.b() : pcs.a(); }
  TestPc& Receiver(bool pull) { return pull ? pcs.a() : pcs.b(); }

  SessionPcs pcs;
};

// The cables come first, so they are there when the PCs plug in.
struct SocketHolder {
  SocketCable cable;
};
struct MemoryHolder {
  std::shared_ptr<cablelib::MemoryCable> cable = cablelib::MemoryCable::Create();
};

// Base classes are built in the order they are listed, so the cable exists before its ends are
// passed to SessionTest, and it is destroyed after the PCs. Listing SessionTest first would take
// ends from a cable that is not yet built.
class OverSocket : protected SocketHolder, public SessionTest {
 protected:
  OverSocket() : SessionTest(cable.End(), cable.End()) {}
};

class InMemory : protected MemoryHolder, public SessionTest {
 protected:
  // The base constructor has already waited for the link, so clearing here removes the start-up
  // traffic from what the tests compare.
  InMemory() : SessionTest(cable->End(0), cable->End(1)) { cable->ClearTap(); }
  // Side 0 is A and side 1 is B, and a side's tap holds what that side sent: in a push the file
  // frames show up under 0.
  std::vector<std::string> Texts(int side) { return FrameTexts(cable->Tapped(side, cablelib::Stream::Pipe0)); }
  std::vector<std::pair<int, int>> Records(int side) { return SessionRecords(cable->TappedRecords(side)); }
};

// Pushes and then pulls one selection that mixes plain files, a nested tree, an empty folder, an
// empty file and a read-only hidden file, and compares both trees as a whole. The rounds share the
// PCs, so counters that add up over the test need a different expected value in the second round.
TEST_F(OverSocket, AMixedSelectionPushedAndPulledArrivesWhole) {
  for (const bool pull : {false, true}) {
    const std::string src = pull ? "C:\\Pulled" : "C:\\Pushed";
    TestPc& holder = Holder(pull);
    MakeFile(holder, src + "\\a.txt", "alpha");
    MakeFile(holder, src + "\\b.bin", Content(200'000, 2));
    MakeFile(holder, src + "\\Tree\\top.txt", "top");
    MakeFile(holder, src + "\\Tree\\Sub\\inner.txt", Content(70'000, 3));
    fs::create_directories(HostPath(holder, src + "\\Tree\\Empty"));
    MakeFile(holder, src + "\\zero.dat", "");
    MakeFile(holder, src + "\\secret.txt", "hush", kReadOnlyHidden);
    auto session = Copy(pull, src + "\\",
                        {File(src + "\\a.txt"), File(src + "\\b.bin"), Dir(src + "\\Tree"), File(src + "\\zero.dat"),
                         File(src + "\\secret.txt")});
    ASSERT_TRUE(SessionPcs::Done(session)) << pull;
    ASSERT_TRUE(pcs.SettledAfterSessions()) << pull;
    EXPECT_EQ(TreeOf(Receiver(pull), "C:\\Dst"), TreeOf(holder, src)) << pull;
    EXPECT_EQ(TreeOf(Receiver(pull), "C:\\Dst").at("secret.txt").attributes, static_cast<int>(kReadOnlyHidden));
    SessionSide& initiator = pcs.side(pcs.a());
    // Locks add up over the two rounds: one after the push, two after the pull.
    EXPECT_EQ(initiator.locks, pull ? 2 : 1);
    // The target is A's remote pane in a push and its local pane in a pull, so each round looks at
    // a different counter and both expect 1.
    EXPECT_EQ(pull ? initiator.localRefreshes.load() : initiator.remoteRefreshes.load(), 1) << "the target relisted";
    EXPECT_EQ(pcs.side(pcs.b()).servedStops, 0);
    // secret.txt arrives read-only and hidden, so the attributes are reset before the folder is
    // emptied for the next round.
    for (const auto& entry : fs::directory_iterator(HostPath(Receiver(pull), "C:\\Dst")))
      if (entry.is_regular_file()) pcs.a().OnMachine([&] {
          const std::string name = "C:\\Dst\\" + entry.path().filename().string();
          SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        });
    fs::remove_all(HostPath(Receiver(pull), "C:\\Dst"));
    fs::create_directories(HostPath(Receiver(pull), "C:\\Dst"));
  }
}

// Pins the exact frames and control records that each side sends for one folder and one plain
// file, in both directions. A change in order, count or value breaks it, so it has to be updated
// together with any change to the exchange.
TEST_F(InMemory, PushAndPullSendExactlyTheirRecordsAndTokens) {
  for (const bool pull : {false, true}) {
    TestPc& holder = Holder(pull);
    MakeFile(holder, "C:\\Src\\Tree\\Sub\\inner.txt", "in");
    MakeFile(holder, "C:\\Src\\a.txt", "a");
    // The expected age and attributes are read on the PC that holds the files, because the frames
    // carry that machine's values as decimal text.
    const auto [age, inner, plain] = holder.OnMachine([] {
      return std::tuple{std::to_string(formkit::FileAge("C:\\Src\\a.txt")),
                        std::to_string(formkit::FileGetAttr("C:\\Src\\Tree\\Sub\\inner.txt")),
                        std::to_string(formkit::FileGetAttr("C:\\Src\\a.txt"))};
    });
    cable->ClearTap();
    auto session = Copy(pull, "C:\\Src\\", {Dir("C:\\Src\\Tree"), File("C:\\Src\\a.txt")});
    ASSERT_TRUE(SessionPcs::Done(session));
    ASSERT_TRUE(pcs.SettledAfterSessions());
    // 77 comes before a folder's destination. 266 comes before a file's size, destination, age and
    // attributes; the size here is "2" because the file holds "in". The file inside the folder has
    // a 99 ahead of its 266, while the separately selected a.txt below has none.
    const std::vector<std::string> tree = {"77", "C:\\Dst\\Tree\\", "77", "C:\\Dst\\Tree\\Sub\\", "99", "266", "2",
                                           "C:\\Dst\\Tree\\Sub\\inner.txt", age, inner, "88"};
    const std::vector<std::string> file = {"266", "1", "C:\\Dst\\a.txt", age, plain};
    if (!pull) {
      // In a push the items stand between 55 and 57, with 56 between the first and the second.
      std::vector<std::string> expected = {"55"};
      expected.insert(expected.end(), tree.begin(), tree.end());
      expected.push_back("56");
      expected.insert(expected.end(), file.begin(), file.end());
      expected.push_back("57");
      EXPECT_EQ(Texts(0), expected);
      // B answers a push with control records alone, so its text stream stays empty.
      EXPECT_TRUE(Texts(1).empty());
      EXPECT_EQ(Records(0), (std::vector<std::pair<int, int>>{{ccPushRequest, 0}}));
      // Each of the two files costs B one verdict and one create result; the step 0 comes once,
      // after the last file.
      EXPECT_EQ(Records(1), (std::vector<std::pair<int, int>>{
                                {ccOverwriteVerdict, vdNewFile}, {ccCreateResult, crCreated},
                                {ccOverwriteVerdict, vdNewFile}, {ccCreateResult, crCreated}, {ccSessionStep, 0}}));
    } else {
      // In a pull A names each item by its source path and target folder, after 45 for the first
      // and 46 for the second, and finishes with 47. From skips the texts sent earlier by remote
      // commands.
      EXPECT_EQ(From(Texts(0), "45"), (std::vector<std::string>{"45", "C:\\Src\\Tree", "C:\\Dst\\", "46",
                                                                 "C:\\Src\\a.txt", "C:\\Dst\\", "47"}));
      std::vector<std::string> expected = tree;
      expected.insert(expected.end(), file.begin(), file.end());
      EXPECT_EQ(From(Texts(1), "77"), expected);
      // There are three steps 222, one for each of 45, 46 and 47. The receiver's verdict in a pull
      // is vdOverwrite even though the files are new, where the push above expects vdNewFile.
      EXPECT_EQ(Records(0), (std::vector<std::pair<int, int>>{
                                {ccPullRequest, 0}, {ccSessionStep, 222}, {ccOverwriteVerdict, vdOverwrite},
                                {ccCreateResult, crCreated}, {ccSessionStep, 222}, {ccOverwriteVerdict, vdOverwrite},
                                {ccCreateResult, crCreated}, {ccSessionStep, 222}}));
      // B sends one ready step for each of the two requested items and none for the closing 47.
      EXPECT_EQ(Records(1), (std::vector<std::pair<int, int>>{{ccSessionStep, 333}, {ccSessionStep, 333}}));
    }
    // Starting the next round with an empty target keeps files left by this one from being met as
    // existing files.
    fs::remove_all(HostPath(Receiver(pull), "C:\\Dst"));
    fs::create_directories(HostPath(Receiver(pull), "C:\\Dst"));
  }
}

TEST_F(InMemory, AnEmptyFolderArrivesAndASubfolderComesBeforeTheFilesAfterIt) {
  fs::create_directories(HostPath(pcs.a(), "C:\\Src\\Empty"));
  for (const char* name : {"a1", "m2", "z3"}) MakeFile(pcs.a(), std::string("C:\\Src\\Tree\\") + name, name);
  MakeFile(pcs.a(), "C:\\Src\\Tree\\Sub\\s", "s");
  auto session = Copy(false, "C:\\Src\\", {Dir("C:\\Src\\Empty")});
  ASSERT_TRUE(SessionPcs::Done(session));
  // A folder without entries still sends its destination and the closing 88, which is enough for
  // the receiver to make it.
  EXPECT_EQ(Texts(0), (std::vector<std::string>{"55", "77", "C:\\Dst\\Empty\\", "88", "57"}));
  EXPECT_TRUE(fs::is_directory(HostPath(pcs.b(), "C:\\Dst\\Empty")));

  // The destinations in the order the tree's search gives its entries.
  std::vector<std::string> expected = {"C:\\Dst\\Tree\\"};
  // The search order belongs to the file system, so it is read from the same machine instead of
  // being assumed alphabetical. Where the search meets Sub, its own file follows at once, ahead of
  // the entries of Tree that come later.
  pcs.a().OnMachine([&] {
    formkit::TSearchRec found;
    for (int r = formkit::FindFirst("C:\\Src\\Tree\\*.*", formkit::faAnyFile, found); r == 0; r = formkit::FindNext(found)) {
      if (found.Name == "Sub") {
        expected.push_back("C:\\Dst\\Tree\\Sub\\");
        expected.push_back("C:\\Dst\\Tree\\Sub\\s");
      } else if (found.Name != "." && found.Name != "..") {
        expected.push_back("C:\\Dst\\Tree\\" + found.Name);
      }
    }
    // Ends the search begun by FindFirst, which would otherwise stay open on the folder.
    formkit::FindClose(found);
  });
  cable->ClearTap();
  session = Copy(false, "C:\\Src\\", {Dir("C:\\Src\\Tree")});
  ASSERT_TRUE(SessionPcs::Done(session));
  std::vector<std::string> destinations;
  const auto texts = Texts(0);
  // Picks the destinations out of the flat list: one text after 77, two after 266 because the size
  // stands between. For "266", "2", "C:\Dst\Tree\a1" that is the third text. The bounds keep both
  // look-aheads inside the list.
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    if (texts[i] == "77") destinations.push_back(texts[i + 1]);
    if (texts[i] == "266" && i + 2 < texts.size()) destinations.push_back(texts[i + 2]);
  }
  EXPECT_EQ(destinations, expected);
}

// Checks both sides of the limit at which overall progress changes its unit: with 50 items it
// counts items, with 49 it counts bytes.
TEST_F(InMemory, APullOfFiftyItemsCountsItemsAndOfFortyNineBytes) {
  std::vector<PaneItem> items;
  for (int i = 0; i < 50; ++i) {
    const std::string path = "C:\\Many\\f" + std::to_string(i);
    // File i holds i + 1 bytes, so a byte total cannot be mistaken for an item count: the first 49
    // files add up to 49 * 50 / 2 = 1225 bytes, and all 50 would make 1275.
    MakeFile(pcs.b(), path, std::string(static_cast<std::size_t>(i + 1), 'x'));
    items.push_back(File(path));
  }
  for (const std::size_t count : {std::size_t{50}, std::size_t{49}}) {
    auto session = Copy(true, "C:\\Many\\", {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count)});
    ASSERT_TRUE(SessionPcs::Done(session)) << count;
    const UiNoteValues& notes = pcs.a().engine().Notes;
    EXPECT_EQ(notes.OverallMax, count == 50 ? 50u : 49u * 50u / 2u) << count;
    if (count == 50) {
      EXPECT_EQ(notes.ItemCounter, 50u);
    }
    EXPECT_FALSE(notes.CountMode) << "back to bytes after the session";
    fs::remove_all(HostPath(pcs.a(), "C:\\Dst"));
    fs::create_directories(HostPath(pcs.a(), "C:\\Dst"));
  }
}

// Runs the push and pull commands with panes that give nothing to copy or no folder to copy into.
// Each must return without locking the window, and after all of them A must have sent neither a
// session record nor a text.
TEST_F(InMemory, NothingHappensFromOrToTheDriveListOrWithoutASelection) {
  MakeFile(pcs.a(), "C:\\Src\\a.txt", "a");
  MakeFile(pcs.b(), "C:\\Src\\a.txt", "a");
  const PaneSelection some{"C:\\Src\\", {File("C:\\Src\\a.txt")}};
  const PaneSelection none{"C:\\Src\\", {}};
  // This pane shows the list of drives: its folder is not a path, and its one item is a drive.
  const PaneSelection drives{"Drives", {{"drive", "C:\\"}}};
  struct Case {
    const char* what;
    bool pull;
    PaneSelection local;
    PaneSelection remote;
  };
  const Case cases[] = {
      {"push from the drive list", false, drives, none},      {"push onto the drive list", false, some, drives},
      {"push of nothing", false, none, none},                  {"pull from the drive list", true, none, drives},
      {"pull onto the drive list", true, drives, some},        {"pull of nothing", true, none, none},
  };
  for (const auto& c : cases) {
    pcs.SetPanes(pcs.a(), c.local, c.remote);
    auto session = c.pull ? pcs.Pull(pcs.a()) : pcs.Push(pcs.a());
    ASSERT_TRUE(SessionPcs::Done(session)) << c.what;
    EXPECT_EQ(pcs.side(pcs.a()).locks, 0) << c.what;
  }
  EXPECT_TRUE(Records(0).empty());
  EXPECT_TRUE(Texts(0).empty());
  EXPECT_FALSE(Exists(pcs.b(), "C:\\Dst\\a.txt"));
}

// An answer of "all" must last for the rest of its session and no longer. The cases run in order
// on the same files, so each starts from the contents the one before left behind; reordering them
// changes the expected results.
TEST_F(OverSocket, OverwriteAnswersHoldAcrossItemsOfOneSessionOnly) {
  std::vector<PaneItem> items;
  for (const char* name : {"f1", "f2", "f3"}) {
    MakeFile(pcs.a(), std::string("C:\\Src\\") + name, std::string("new ") + name);
    MakeFile(pcs.b(), std::string("C:\\Dst\\") + name, "old");
    items.push_back(File(std::string("C:\\Src\\") + name));
  }
  const auto contents = [&] {
    std::string all;
    for (const char* name : {"f1", "f2", "f3"}) all += ReadHost(HostPath(pcs.b(), std::string("C:\\Dst\\") + name)) + "|";
    return all;
  };
  SessionSide& user = pcs.side(pcs.a());
  struct Case {
    std::initializer_list<int> answers;
    int prompts;
    const char* after;
  };
  // After the cancel all three files are still old. No, yes, no replaces f2 alone. "All" replaces
  // the three after a single prompt. The last case asks three times again, and its refusals leave
  // the new contents in place.
  const Case cases[] = {
      {{kAnswerCancel}, 1, "old|old|old|"},              // stop all on the first: none copied
      {{kAnswerNo, kAnswerYes, kAnswerNo}, 3, "old|new f2|old|"},
      {{kAnswerAll}, 1, "new f1|new f2|new f3|"},          // not asked again in this session
      {{kAnswerNo, kAnswerNo, kAnswerNo}, 3, "new f1|new f2|new f3|"},  // but in the next
  };
  for (const auto& c : cases) {
    // The prompt counter runs on through all cases, so only the difference belongs to this one.
    const int before = user.prompts;
    user.Answer(c.answers);
    auto session = Copy(false, "C:\\Src\\", items);
    ASSERT_TRUE(SessionPcs::Done(session)) << c.after;
    ASSERT_TRUE(pcs.SettledAfterSessions()) << c.after;
    EXPECT_EQ(user.prompts - before, c.prompts) << c.after;
    EXPECT_EQ(contents(), c.after);
  }
}

// Cancels while a large file inside a folder is under way. The folder already made stays, but
// neither the unfinished file, its temporary file nor the next item may be left on the receiver. A
// second session then shows that the cancel does not carry over.
TEST_F(OverSocket, ACancelEndsTheSessionAfterTheFileAndTheNextOneRuns) {
  for (const bool pull : {false, true}) {
    TestPc& holder = Holder(pull);
    MakeFile(holder, "C:\\Src\\Tree\\big.bin", Content(6'000'000, 5));
    MakeFile(holder, "C:\\Src\\later.txt", "later");
    // The initiator's user cancels as soon as the big file starts.
    pcs.side(pcs.a()).onNote = [&](int note) {
      if (note == noteFileStarts) pcs.a().engine().CancelRequested = true;
    };
    auto session = Copy(pull, "C:\\Src\\", {Dir("C:\\Src\\Tree"), File("C:\\Src\\later.txt")});
    ASSERT_TRUE(SessionPcs::Done(session)) << pull;
    // Without this the hook would cancel the second session too, as soon as later.txt starts.
    pcs.side(pcs.a()).onNote = nullptr;
    ASSERT_TRUE(pcs.SettledAfterSessions()) << pull;
    EXPECT_TRUE(fs::is_directory(HostPath(Receiver(pull), "C:\\Dst\\Tree"))) << pull;
    EXPECT_FALSE(Exists(Receiver(pull), "C:\\Dst\\Tree\\big.bin")) << pull;
    EXPECT_TRUE(TemporaryFiles(HostPath(Receiver(pull), "C:\\Dst\\Tree")).empty()) << pull;
    EXPECT_FALSE(Exists(Receiver(pull), "C:\\Dst\\later.txt")) << pull << ": not started";

    session = Copy(pull, "C:\\Src\\", {File("C:\\Src\\later.txt")});
    ASSERT_TRUE(SessionPcs::Done(session)) << pull;
    EXPECT_EQ(ReadHost(HostPath(Receiver(pull), "C:\\Dst\\later.txt")), "later") << pull;
    fs::remove_all(HostPath(Receiver(pull), "C:\\Dst"));
    fs::create_directories(HostPath(Receiver(pull), "C:\\Dst"));
  }
}

TEST_F(InMemory, APeerLostMidFileIsFatalOnlyAfterTheCleanUp) {
  for (const bool pull : {false, true}) {
    MakeFile(Holder(pull), "C:\\Src\\big.bin", Content(4'000'000, 6));
    TestPc& receiver = Receiver(pull);
    // 99 is a mark that the report hook has not run: the hook overwrites it with the real count,
    // and the check below expects 0.
    std::size_t leftAtReport = 99;
    receiver.reporter().onReport = [&] { leftAtReport = TemporaryFiles(HostPath(receiver, "C:\\Dst")).size(); };
    std::atomic<bool> dropped{false};
    pcs.side(pcs.a()).onNote = [&](int note) {
      // Progress is noted many times in a file, and exchange lets only the first note cut the
      // cable; another cut would hit the link while it is coming back.
      if (note == noteProgress && !dropped.exchange(true)) cable->DropLink();
    };
    auto session = Copy(pull, "C:\\Src\\", {File("C:\\Src\\big.bin")});
    ASSERT_EQ(session.wait_for(kBound), std::future_status::ready) << pull;
    session.get();
    ASSERT_TRUE(Eventually([&] { return !receiver.reporter().reports().empty(); })) << pull;
    EXPECT_EQ(receiver.reporter().reports().back().site, siteExchangeReceiveFrame) << pull;
    EXPECT_EQ(leftAtReport, 0u) << pull << ": the temporary file went before the report";
    EXPECT_FALSE(Exists(receiver, "C:\\Dst\\big.bin")) << pull;
    pcs.side(pcs.a()).onNote = nullptr;
    // Both hooks refer to variables of this loop round, so they are taken out before the round
    // ends.
    receiver.reporter().onReport = nullptr;
    ASSERT_TRUE(pcs.SettledAfterSessions()) << pull;
    // The link was first up in the fixture and comes back once in each round, so the first round
    // waits for the second such note and the next for the third.
    ASSERT_TRUE(pcs.a().WaitForNote(noteStatusCleared, pull ? 3 : 2)) << "the link came back";
    ASSERT_TRUE(pcs.b().WaitForNote(noteStatusCleared, pull ? 3 : 2));
  }
}

TEST_F(InMemory, APeerLostWhileTheOtherWaitsForAStepEndsThatSessionAndTheNextRuns) {
  MakeFile(pcs.a(), "C:\\Src\\a.txt", "a");
  MakeFile(pcs.b(), "C:\\Src\\a.txt", "a");
  struct Case {
    const char* what;
    bool pull;
    int goneSide;  // the PC whose step record never goes
  };
  const Case cases[] = {{"the pull's server waits for 222", true, 0}, {"the pusher waits for step 0", false, 1}};
  int ups = 1;
  for (const auto& c : cases) {
    // Armed before the copy starts, so the step record that fails belongs to this session.
    cable->FailNextControlWrite(c.goneSide, ccSessionStep);
    TestPc& survivor = c.goneSide == 0 ? pcs.b() : pcs.a();
    // Both counts are taken before the copy starts. Earlier cases have already left requests and
    // notes, and only an increase proves that this session got there.
    const std::size_t served = pcs.b().copyRequests().size();
    const int finished = survivor.Count(c.pull ? noteServeFinished : noteCopyFinished);
    auto session = Copy(c.pull, "C:\\Src\\", {File("C:\\Src\\a.txt")});
    // The PC whose write failed stops with its fatal report; the other waits until the link goes.
    // The link goes only once B, the server, has taken the copy request: a request still in the
    // cable would go with it, and a pull would leave no served session to end.
    ASSERT_TRUE(Eventually([&] {
      return !(c.goneSide == 0 ? pcs.a() : pcs.b()).reporter().reports().empty();
    })) << c.what;
    ASSERT_TRUE(Eventually([&] { return pcs.b().copyRequests().size() > served; })) << c.what;
    cable->DropLink();
    ASSERT_EQ(session.wait_for(kBound), std::future_status::ready) << c.what;
    // The result is expected to be true just when A is the PC whose write failed; when A is the
    // survivor, its session ends without a fatal stop.
    EXPECT_EQ(session.get(), c.goneSide == 0) << c.what;
    ASSERT_TRUE(survivor.WaitForNote(c.pull ? noteServeFinished : noteCopyFinished, finished + 1)) << c.what;
    ASSERT_TRUE(pcs.SettledAfterSessions()) << c.what;
    // One more link-up for each cable drop: the first case waits for the second cleared status on
    // both PCs, the other case for the third.
    ++ups;
    ASSERT_TRUE(BothUp(pcs.a(), pcs.b()));
    ASSERT_TRUE(pcs.a().WaitForNote(noteStatusCleared, ups) && pcs.b().WaitForNote(noteStatusCleared, ups)) << c.what;
    // Takes away a copy from an earlier push, so that the file found below can only come from the
    // next session. Removing a file that is not there is no error.
    fs::remove(HostPath(pcs.b(), "C:\\Dst\\a.txt"));
    auto next = Copy(false, "C:\\Src\\", {File("C:\\Src\\a.txt")});
    ASSERT_TRUE(SessionPcs::Done(next)) << c.what;
    EXPECT_TRUE(Exists(pcs.b(), "C:\\Dst\\a.txt")) << c.what;
  }
  EXPECT_EQ(pcs.side(pcs.a()).locks, pcs.side(pcs.a()).unlocks);
}

// Lets both PCs push at once, then mixes a listing, a delete and two more pushes. Whole files at
// the end, and answers that still fit their commands, show that the exchanges took turns on the
// shared link.
TEST_F(OverSocket, SessionsAndCommandsOfBothPcsNeverMix) {
  MakeFile(pcs.a(), "C:\\Src\\from-a.bin", Content(3'000'000, 7));
  MakeFile(pcs.b(), "C:\\Src\\from-b.bin", Content(3'000'000, 8));
  MakeFile(pcs.a(), "C:\\Src\\doomed.txt", "d");
  pcs.SetPanes(pcs.a(), {"C:\\Src\\", {File("C:\\Src\\from-a.bin")}}, {"C:\\Dst\\", {}});
  pcs.SetPanes(pcs.b(), {"C:\\Src\\", {File("C:\\Src\\from-b.bin")}}, {"C:\\Dst\\", {}});
  // Both push at the same moment.
  auto pushA = pcs.Push(pcs.a());
  auto pushB = pcs.Push(pcs.b());
  ASSERT_TRUE(SessionPcs::Done(pushA));
  ASSERT_TRUE(SessionPcs::Done(pushB));
  EXPECT_EQ(ReadHost(HostPath(pcs.b(), "C:\\Dst\\from-a.bin")), Content(3'000'000, 7));
  EXPECT_EQ(ReadHost(HostPath(pcs.a(), "C:\\Dst\\from-b.bin")), Content(3'000'000, 8));

  // B lists a folder of A and A pushes meanwhile; B deletes a file of A while that push runs; B's
  // push, asked while A's session runs, is served after it. A command asked while B serves A's
  // push is refused, never sent amid the session's frames.
  fs::remove(HostPath(pcs.b(), "C:\\Dst\\from-a.bin"));
  fs::remove(HostPath(pcs.a(), "C:\\Dst\\from-b.bin"));
  std::future<bool> pushB2;
  pcs.side(pcs.a()).onNote = [&](int note) {
    // Starts B's push from inside A's running copy. The valid() test makes it happen once, because
    // a later file start would otherwise replace the future and ask for another push.
    if (note == noteFileStarts && !pushB2.valid()) pushB2 = pcs.Push(pcs.b());
  };
  std::atomic<int> refused{0};
  pcs.side(pcs.b()).onNote = [&](int note) {
    // The command is issued at the moment B begins to serve, when the link belongs to A's session,
    // so the expected status is Busy and not an answer.
    if (note == noteServeStarts && pcs.side(pcs.b()).client->RemoteDrives().status == CallStatus::Busy) ++refused;
  };
  std::future<bool> pushA2;
  std::size_t listed = 0;
  const auto commands = pcs.b().ui().Run([&] {
    RemoteCommands& client = *pcs.side(pcs.b()).client;
    const auto list = client.RemoteListFolder("C:\\Src\\*.*", kListingMask, [&](std::vector<ListingEntry>&& batch) {
      listed += batch.size();
      // A's push is asked for from the first batch, while the listing is still being delivered;
      // the guard keeps later batches from asking again.
      if (!pushA2.valid()) pushA2 = pcs.Push(pcs.a());
    });
    const auto deleted = client.RemoteDelete("C:\\Src\\doomed.txt;");
    return std::pair{list.status, deleted.value};
  });
  ASSERT_TRUE(pushA2.valid());
  ASSERT_TRUE(SessionPcs::Done(pushA2));
  ASSERT_TRUE(Eventually([&] { return pushB2.valid(); }));
  ASSERT_TRUE(SessionPcs::Done(pushB2));  // asked, and put off while B served A's push
  // B's push was put off, so its future can be ready before the file has crossed; the file itself
  // is what tells that the copy is done.
  ASSERT_TRUE(Eventually([&] { return fs::exists(HostPath(pcs.a(), "C:\\Dst\\from-b.bin")); }));
  ASSERT_TRUE(pcs.SettledAfterSessions());
  pcs.side(pcs.a()).onNote = nullptr;
  pcs.side(pcs.b()).onNote = nullptr;
  EXPECT_EQ(commands.first, CallStatus::Answered);
  EXPECT_TRUE(commands.second);
  EXPECT_GE(listed, 3u);
  EXPECT_GE(refused, 1);
  EXPECT_FALSE(Exists(pcs.a(), "C:\\Src\\doomed.txt"));
  EXPECT_EQ(ReadHost(HostPath(pcs.b(), "C:\\Dst\\from-a.bin")), Content(3'000'000, 7));
  EXPECT_EQ(ReadHost(HostPath(pcs.a(), "C:\\Dst\\from-b.bin")), Content(3'000'000, 8));
  const auto notes = pcs.a().notes();
  const auto lastFinished = std::find(notes.rbegin(), notes.rend(), noteCopyFinished);
  const auto lastServed = std::find(notes.rbegin(), notes.rend(), noteServeStarts);
  // Both positions count from the end of the notes, so the smaller one is the later event.
  EXPECT_LT(lastServed - notes.rbegin(), lastFinished - notes.rbegin()) << "A served B's push after its own";
  EXPECT_TRUE(pcs.SettledAfterSessions());
}

// Puts a folder link and a file link inside a selected tree, and one of each straight into the
// selection. Only the real folder and its real file may arrive, in either direction.
TEST_F(OverSocket, LinksAreNeitherSelectedNorWalked) {
  for (const bool pull : {false, true}) {
    TestPc& holder = Holder(pull);
    MakeFile(holder, "C:\\Src\\Tree\\real.txt", "real");
    // This folder lies beside the one behind C:, so a path on the drive reaches it only through a
    // link.
    const fs::path outside = DriveC(holder).parent_path() / "outside";
    WriteFile(outside / "secret.txt", "secret");
    std::error_code ignored;
    fs::create_directory_symlink(outside, HostPath(holder, "C:\\Src\\Tree\\away"), ignored);
    fs::create_symlink(outside / "secret.txt", HostPath(holder, "C:\\Src\\Tree\\alias.txt"), ignored);
    fs::create_directory_symlink(outside, HostPath(holder, "C:\\Src\\dirlink"), ignored);
    fs::create_symlink(outside / "secret.txt", HostPath(holder, "C:\\Src\\filelink"), ignored);
    auto session = Copy(pull, "C:\\Src\\",
                        {Dir("C:\\Src\\Tree"), Dir("C:\\Src\\dirlink"), File("C:\\Src\\filelink")});
    ASSERT_TRUE(SessionPcs::Done(session)) << pull;
    EXPECT_EQ(TreeOf(Receiver(pull), "C:\\Dst"),
              (std::map<std::string, TreeEntry>{{"Tree", {"dir"}}, {"Tree/real.txt", TreeOf(holder, "C:\\Src").at("Tree/real.txt")}}))
        << pull;
    fs::remove_all(HostPath(Receiver(pull), "C:\\Dst"));
    fs::create_directories(HostPath(Receiver(pull), "C:\\Dst"));
  }
}

// A peer that answers a pull with frames of its own choosing.
class HostileServer : public ::testing::Test {
 protected:
  // Shared with the callbacks, which are built before the engine and the command server exist. The
  // pointers stay null until the fixture's constructor fills them in, and the callbacks do nothing
  // while they are null.
  struct Peer {
    std::atomic<RemoteCommandServer*> server{nullptr};
    std::atomic<Engine*> engine{nullptr};
    std::function<void(Engine&)> script;
  };
  static PcOptions Options(const std::shared_ptr<Peer>& peer) {
    PcOptions options = WithClock(2000);
    options.serve = [peer](std::uint8_t code) {
      if (RemoteCommandServer* server = peer->server.load()) server->ExecMB(code);
    };
    options.onCopyRequest = [peer](int code, std::uint32_t) {
      Engine* engine = peer->engine.load();
      if (code != ccPullRequest || !engine) return;
      try {
        peer->script(*engine);
      } catch (const FatalStop&) {
      }
    };
    return options;
  }
  HostileServer() {
    commands = std::make_unique<RemoteCommandServer>(hostile.engine());
    peer->server = commands.get();
    peer->engine = &hostile.engine();
    EXPECT_TRUE(BothUp(puller.pc(), hostile));
    fs::create_directories(HostPath(puller.pc(), "C:\\Dst"));
    puller.side().local = {"C:\\Dst\\", {}};
    puller.side().remote = {"C:\\Src\\", {Dir("C:\\Src\\Tree")}};
  }
  ~HostileServer() override {
    // The PC is shut down while its command server still exists. `commands` is declared last and
    // so is destroyed first, before `hostile`, which is why the pointer is cleared here.
    hostile.Shutdown();
    peer->server = nullptr;
  }
  // The start of a served pull: the step, the request and its two paths, the ready step.
  static void Begin(Engine& engine, FrameIo& io) {
    // The event only tells that the record is there; Take then fetches its value. The three texts
    // are read before the ready step goes out, in the order the puller sends them.
    engine.WaitForPeer(engine.sync().StepEvent);
    engine.ReplyValue.Take(ccSessionStep);
    for (int i = 0; i < 3; ++i) io.ReceiveText();
    io.SendRecord(ccSessionStep, stPullReady);
  }

  // The declaration order matters: the cable must exist before either PC takes an end, and `peer`
  // before `hostile`, whose options copy the pointer.
  SocketCable cable;
  std::shared_ptr<Peer> peer = std::make_shared<Peer>();
  SessionPc puller{"PC-A", cable.End(), 1000};
  TestPc hostile{"PC-B", cable.End(), Options(peer)};
  std::unique_ptr<RemoteCommandServer> commands;
};

TEST_F(HostileServer, FoldersAndFilesNamedOutsideTheTargetAreNeitherMadeNorWritten) {
  peer->script = [](Engine& engine) {
    FrameIo io(engine.link(), engine.fatal(), {1, 2, 3});
    Begin(engine, io);
    // The first three names lead out of C:\Dst, through another root, a relative path or a parent
    // step. The last is a proper one and must still be made, so the session has to go on after a
    // refusal.
    for (const char* folder : {"C:\\Outside\\", "relative\\dir", "C:\\Dst\\..\\Escape\\", "C:\\Dst\\Tree\\"}) {
      io.SendText(tkFolder);
      io.SendText(folder);
    }
    for (const char* destination : {"C:\\Elsewhere.txt", "plain.txt", "C:\\Dst\\..\\up.txt"}) {
      io.SendText(tkFile);
      for (const std::string text : {"266", "1", destination}) io.SendText(text);
      // Each refused file still gets a verdict and a create result, and the script waits for both
      // before the next name. No content, age or attributes follow, since nothing was created to
      // take them.
      engine.WaitForPeer(engine.sync().VerdictEvent);
      engine.WaitForPeer(engine.sync().CreateResultEvent);
      if (engine.ReplyValue.Take(ccCreateResult) != crCannotCreate) throw std::runtime_error("accepted");
    }
    io.SendText(tkFolderEnd);
    // The puller closes with one more step and one more text; both are taken so that its side can
    // finish normally.
    engine.WaitForPeer(engine.sync().StepEvent);
    io.ReceiveText();
  };
  auto session = ExchangePcs::RunStopping(puller.pc(), [&] { puller.side().sessions->B3Click(); });
  ASSERT_TRUE(SessionPcs::Done(session));
  // These are the places the names would reach if ".." were followed, or if a relative name were
  // resolved against the drive's root or the target folder.
  for (const char* made : {"C:\\Outside", "C:\\Escape", "C:\\relative", "C:\\Dst\\relative", "C:\\Elsewhere.txt",
                           "C:\\plain.txt", "C:\\Dst\\plain.txt", "C:\\up.txt"})
    EXPECT_FALSE(Exists(puller.pc(), made)) << made;
  EXPECT_TRUE(fs::is_directory(HostPath(puller.pc(), "C:\\Dst\\Tree")));
  EXPECT_TRUE(puller.pc().WaitForNote(noteAccessError)) << "reported after the session";
}

TEST_F(HostileServer, ATokenOutOfTheProtocolIsAFailedRead) {
  peer->script = [](Engine& engine) {
    FrameIo io(engine.link(), engine.fatal(), {1, 2, 3});
    Begin(engine, io);
    io.SendText(tkFolder);
    io.SendText("C:\\Dst\\Tree\\");
    // Comes where the receiver expects the folder's next token. The session must stop with a fatal
    // report from the protocol check, which is why Done is told to expect a stop.
    io.SendText("42");
  };
  auto session = ExchangePcs::RunStopping(puller.pc(), [&] { puller.side().sessions->B3Click(); });
  ASSERT_TRUE(SessionPcs::Done(session, true));
  ASSERT_FALSE(puller.pc().reporter().reports().empty());
  EXPECT_EQ(puller.pc().reporter().reports().back().site, siteSessionProtocol);
  EXPECT_EQ(puller.side().locks, puller.side().unlocks) << "the window is unlocked all the same";
}

}  // namespace
}  // namespace norvalis
