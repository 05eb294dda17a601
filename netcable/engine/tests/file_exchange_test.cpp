// One file across the cable between two engines: sizes at every frame boundary both ways, the exact
// sequence, overwrite answers, cancels, a lost link, huge sparse files, write failures, a source
// that changes under the sender, and what a bad peer sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "cablelib/memory_cable.h"
#include "exchange_rig.h"
#include "formkit/file_routines.h"
#include "norvalis/frames.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// 14 July 2021, 13:45:30 in DOS form: the date in the upper 16 bits, the time in the lower. Years
// count from 1980 and seconds are stored halved, so only an even second survives a round trip.
constexpr int kAge = (((2021 - 1980) << 9 | 7 << 5 | 14) << 16) | (13 << 11 | 45 << 5 | 30 / 2);
constexpr DWORD kReadOnlyHidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Gives repeatable bytes from 1 to 251, never zero, so a block left unwritten cannot pass for
// content. The i / 977 term shifts the pattern as it goes, which keeps it from repeating every 251
// bytes and lets swapped or repeated frames show. Another seed gives another content for the same
// size.
std::string Content(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) % 251 + 1);
  return bytes;
}

fs::path Host(TestPc& pc, const std::string& windowsPath) { return HostPath(pc, windowsPath); }

// Differs from MakeFile in its default date, kAge, which the tests compare with the date that
// arrives.
void Prepare(TestPc& pc, const std::string& path, const std::string& content, DWORD attributes = 0, int age = kAge) {
  MakeFile(pc, path, content, attributes, age);
}

struct Kept {
  std::string content;
  int age;
  int attributes;
};

Kept Look(TestPc& pc, const std::string& path) {
  // The content is read from the host, but date and attributes go through the Win32 layer and so
  // need this PC's machine as the current one.
  return pc.OnMachine([&] { return Kept{ReadHost(Host(pc, path)), formkit::FileAge(path), formkit::FileGetAttr(path)}; });
}

// Does not follow links, so a link that points nowhere still counts as existing.
bool Exists(TestPc& pc, const std::string& path) { return fs::exists(fs::symlink_status(Host(pc, path))); }

// Two PCs joined by a socket cable, with both up and the folders Out and In made on each before a
// test starts. The cable is declared before the PCs, so its rendezvous folder is still there while
// they shut down.
class OverSocket : public ::testing::Test {
 protected:
  OverSocket() {
    // A constructor cannot use ASSERT, which returns from the function, so a PC that does not come
    // up is recorded as a failure and the test body still runs.
    EXPECT_TRUE(BothUp(pcs.a(), pcs.b()));
    for (auto* pc : {&pcs.a(), &pcs.b()}) {
      fs::create_directories(Host(*pc, "C:\\Out"));
      fs::create_directories(Host(*pc, "C:\\In"));
    }
  }
  // The sender and the receiver of a push (A to B) or of a pull (B to A, which started it).
  TestPc& Sender(bool pull) { return pull ? pcs.b() : pcs.a(); }
  // A is the user's PC both ways: it sends in a push and receives in a pull.
  TestPc& Receiver(bool pull) { return pull ? pcs.a() : pcs.b(); }
  ExchangePcs::Outcome Copy(bool pull, const std::string& source, const std::string& destination) {
    return pcs.Exchange(Sender(pull), source, destination);
  }

  SocketCable cable;
  ExchangePcs pcs{cable.End(), cable.End()};
};

TEST_F(OverSocket, FilesOfEveryFrameBoundaryCrossBothWaysWithDateAndAttributes) {
  for (const bool pull : {false, true}) {
    // A frame holds up to 65,535 bytes of data. The sizes are an empty file, a single byte, one
    // byte under a full frame, one full frame, one byte over, two full frames and one byte over
    // those.
    for (const std::size_t size : {0u, 1u, 65'534u, 65'535u, 65'536u, 131'070u, 131'071u}) {
      const std::string name = std::to_string(size) + (pull ? "-pulled" : "-pushed");
      const std::string source = "C:\\Out\\" + name, destination = "C:\\In\\" + name;
      const std::string content = Content(size, static_cast<unsigned>(size));
      // Odd sizes travel with read-only and hidden set, even ones with no attributes asked for.
      // Both kinds occur on either side of a frame boundary: 65,535 is odd, 65,534 and 65,536 are
      // even.
      Prepare(Sender(pull), source, content, size % 2 ? kReadOnlyHidden : 0);
      pcs.StartSession(pull, "C:\\In\\");
      const auto outcome = Copy(pull, source, destination);
      pcs.FinishSession();
      ASSERT_FALSE(outcome.senderStopped || outcome.receiverStopped) << name;
      const Kept kept = Look(Receiver(pull), destination);
      EXPECT_EQ(kept.content, content) << name;
      EXPECT_EQ(kept.age, kAge) << name;
      // A source made without attributes is expected to arrive with just the archive bit.
      EXPECT_EQ(static_cast<DWORD>(kept.attributes), size % 2 ? kReadOnlyHidden : FILE_ATTRIBUTE_ARCHIVE) << name;
      EXPECT_FALSE(pcs.side(Sender(pull)).session.SessionAborted) << name;
      EXPECT_FALSE(pcs.side(Receiver(pull)).session.SessionAborted) << name;
    }
  }
  // Pushed files land on B and pulled ones on A, so both folders are searched for leftovers.
  EXPECT_TRUE(TemporaryFiles(Host(pcs.a(), "C:\\In")).empty());
  EXPECT_TRUE(TemporaryFiles(Host(pcs.b(), "C:\\In")).empty());
}

// Two PCs on an in-memory cable, whose tap lets a test read what each side sent. Side 0 is A and
// side 1 is B, as the ends are handed out below.
class InMemory : public ::testing::Test {
 protected:
  InMemory() {
    EXPECT_TRUE(BothUp(pcs.a(), pcs.b()));
    for (auto* pc : {&pcs.a(), &pcs.b()}) {
      fs::create_directories(Host(*pc, "C:\\Out"));
      fs::create_directories(Host(*pc, "C:\\In"));
    }
    // Drops what the PCs sent while coming up, so the tap starts with the test's own traffic.
    cable->ClearTap();
  }
  // What `side` sent on pipe 0 since the tap was cleared, as texts.
  std::vector<std::string> Texts(int side) { return FrameTexts(cable->Tapped(side, cablelib::Stream::Pipe0)); }
  // The verdict, create and cancel records `side` sent.
  std::vector<std::pair<int, int>> ExchangeRecords(int side) {
    std::vector<std::pair<int, int>> records;
    for (const auto& record : cable->TappedRecords(side))
      if (record.Code == ccOverwriteVerdict || record.Code == ccCreateResult || record.Code == ccCancelTransfer)
        records.emplace_back(record.Code, record.Value);
    return records;
  }
  ExchangePcs::Outcome Push(const std::string& source, const std::string& destination) {
    return pcs.Exchange(pcs.a(), source, destination);
  }
  SessionVariables& A() { return pcs.side(pcs.a()).session; }
  SessionVariables& B() { return pcs.side(pcs.b()).session; }

  // Declared before the PCs, which take their ends from it and are destroyed first.
  std::shared_ptr<cablelib::MemoryCable> cable = cablelib::MemoryCable::Create();
  ExchangePcs pcs{cable->End(0), cable->End(1)};
};

using Records = std::vector<std::pair<int, int>>;
using TextList = std::vector<std::string>;

// The flag sits at the index equal to the count of data bytes in its frame. A file of 65,536 bytes
// makes two frames: the first has its flag at 65,535, the second holds one byte and has its flag
// at 1. An empty file sends no frame at all.
TEST_F(InMemory, FramesCarryTheirFlagRightAfterTheirData) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> flagAt;  // per frame
  };
  const Case cases[] = {{0, {}}, {65'535, {65'535}}, {65'536, {65'535, 1}}, {131'071, {65'535, 65'535, 1}}};
  for (const auto& c : cases) {
    const std::string name = "C:\\Out\\f" + std::to_string(c.size);
    Prepare(pcs.a(), name, Content(c.size, 3));
    cable->ClearTap();
    pcs.StartSession(false);
    ASSERT_FALSE(Push(name, "C:\\In\\f" + std::to_string(c.size)).receiverStopped);
    const auto frames = cable->Tapped(0, cablelib::Stream::Pipe1);
    // A short last frame still takes kDataFrameSize bytes on the pipe, so the total is a whole
    // number of frames and frame i starts at i * kDataFrameSize.
    ASSERT_EQ(frames.size(), c.flagAt.size() * kDataFrameSize) << c.size;
    for (std::size_t i = 0; i < c.flagAt.size(); ++i) EXPECT_EQ(frames[i * kDataFrameSize + c.flagAt[i]], kFrameData) << c.size;
  }
}

TEST_F(InMemory, APushRunsTheExactSequence) {
  Prepare(pcs.a(), "C:\\Out\\abc.txt", "abc", FILE_ATTRIBUTE_READONLY);
  pcs.StartSession(false);
  ASSERT_FALSE(Push("C:\\Out\\abc.txt", "C:\\In\\abc.txt").receiverStopped);
  // The texts in order: the token, the size, the destination, then date and attributes, where 1 is
  // the read-only bit. The file's data travels on the other pipe and does not show here.
  EXPECT_EQ(Texts(0), (TextList{"266", "3", "C:\\In\\abc.txt", std::to_string(kAge), "1"}));
  EXPECT_EQ(ExchangeRecords(1), (Records{{ccOverwriteVerdict, vdNewFile}, {ccCreateResult, crCreated}}));
  const auto frames = cable->Tapped(0, cablelib::Stream::Pipe1);
  ASSERT_EQ(frames.size(), kDataFrameSize);
  // Three data bytes with the flag straight after them; the rest of the frame is not compared.
  EXPECT_EQ(std::string(frames.begin(), frames.begin() + 4), std::string("abc\x01"));
}

// For a source that is not there the sender sends one token and the destination's name. The
// receiver answers with no record, makes no file and neither session is aborted, so a copy of
// several files can go on.
TEST_F(InMemory, AMissingSourceIsSkippedWithoutAWord) {
  pcs.StartSession(false);
  ASSERT_FALSE(Push("C:\\Out\\missing.txt", "C:\\In\\missing.txt").receiverStopped);
  EXPECT_EQ(Texts(0), (TextList{"299", "C:\\In\\missing.txt"}));
  EXPECT_TRUE(ExchangeRecords(1).empty());
  EXPECT_FALSE(Exists(pcs.b(), "C:\\In\\missing.txt"));
  EXPECT_FALSE(A().SessionAborted || B().SessionAborted);
  EXPECT_EQ(pcs.a().Count(noteAccessError) + pcs.b().Count(noteAccessError), 0);
}

TEST_F(InMemory, ADestinationThatCannotBeCreatedStopsTheSessionOnBothSides) {
  Prepare(pcs.a(), "C:\\Out\\a.txt", "a");
  fs::create_directories(Host(pcs.b(), "C:\\In\\Folder"));
  // The first destination is an existing folder, the second lies in a folder that does not exist.
  // Both must end in the same refusal, with the flags set on the two sides and no data frame sent.
  for (const char* destination : {"C:\\In\\Folder", "C:\\Nowhere\\a.txt"}) {
    cable->ClearTap();
    pcs.StartSession(false);
    pcs.side(pcs.a()).Answer({kAnswerYes});  // the folder exists: overwrite it, says the user
    ASSERT_FALSE(Push("C:\\Out\\a.txt", destination).receiverStopped);
    // The create result is the last record, because the verdict on the destination goes out before
    // it.
    EXPECT_EQ(ExchangeRecords(1).back(), std::pair(int{ccCreateResult}, int{crCannotCreate})) << destination;
    EXPECT_TRUE(A().SessionAborted && A().CreateFailed) << destination;
    EXPECT_TRUE(B().SessionAborted && B().CreateFailed) << destination;
    EXPECT_EQ(pcs.a().engine().Notes.NoteFileName(), destination);
    EXPECT_EQ(cable->Tapped(0, cablelib::Stream::Pipe1).size(), 0u) << destination;
  }
  EXPECT_TRUE(fs::is_directory(Host(pcs.b(), "C:\\In\\Folder")));
  EXPECT_EQ(Look(pcs.b(), "C:\\In\\Folder").attributes, FILE_ATTRIBUTE_DIRECTORY) << "a folder's attributes stay";
  EXPECT_FALSE(Exists(pcs.b(), "C:\\Nowhere"));
}

// In a push the receiver only reports that the file exists, with vdStopAll. The sender then asks
// its user and sends the choice as a fourth text after token, size and name: 88 to overwrite, 77
// to skip, 99 to stop. The case with All must stay last, since the push after the loop relies on
// its session.
TEST_F(InMemory, ThePusherDecidesOverAnExistingDestination) {
  struct Case {
    int answer;
    const char* token;
    bool overwritten;
    bool aborted;
  };
  const Case cases[] = {{kAnswerYes, "88", true, false},
                        {kAnswerNo, "77", false, false},
                        {kAnswerCancel, "99", false, true},
                        {kAnswerAll, "88", true, false}};
  for (const auto& c : cases) {
    // Both files are made anew in each round, because a round that overwrites leaves "new" in the
    // destination.
    Prepare(pcs.a(), "C:\\Out\\new.txt", "new");
    Prepare(pcs.b(), "C:\\In\\old.txt", "old", FILE_ATTRIBUTE_READONLY);
    cable->ClearTap();
    pcs.StartSession(false);
    pcs.side(pcs.a()).Answer({c.answer});
    ASSERT_FALSE(Push("C:\\Out\\new.txt", "C:\\In\\old.txt").receiverStopped);
    EXPECT_EQ(ExchangeRecords(1).front(), std::pair(int{ccOverwriteVerdict}, int{vdStopAll})) << c.answer;
    EXPECT_EQ(Texts(0).at(3), c.token) << c.answer;
    const Kept kept = Look(pcs.b(), "C:\\In\\old.txt");
    EXPECT_EQ(kept.content, c.overwritten ? "new" : "old") << c.answer;
    EXPECT_EQ(static_cast<DWORD>(kept.attributes), c.overwritten ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY)
        << c.answer << ": the source's attributes on the overwritten file";
    EXPECT_EQ(A().SessionAborted.load(), c.aborted) << c.answer;
    EXPECT_EQ(B().SessionAborted.load(), c.aborted) << c.answer;
    // After No and Cancel the file is still read-only, and Prepare could not open it for writing
    // in the next round.
    pcs.b().OnMachine([] { SetFileAttributesA("C:\\In\\old.txt", FILE_ATTRIBUTE_NORMAL); });
  }
  // After All, the next existing file of the session goes without a question.
  const int prompts = pcs.side(pcs.a()).prompts;
  Prepare(pcs.b(), "C:\\In\\old.txt", "old");
  // No new session is started and no answer is queued. If a question did come, the script would
  // answer Cancel, the count would rise and the old content would stay.
  ASSERT_FALSE(Push("C:\\Out\\new.txt", "C:\\In\\old.txt").receiverStopped);
  EXPECT_EQ(pcs.side(pcs.a()).prompts, prompts);
  EXPECT_EQ(Look(pcs.b(), "C:\\In\\old.txt").content, "new");
}

// In a pull the receiver has the user, so it settles the question itself and its verdict record
// already carries the outcome. Here vdStopAll means the user cancelled, while in a push the same
// value means the sender has to decide.
TEST_F(InMemory, ThePullerDecidesAndTellsTheSender) {
  struct Case {
    int answer;
    int verdict;
    bool overwritten;
    bool aborted;
  };
  const Case cases[] = {{kAnswerYes, vdOverwrite, true, false},
                        {kAnswerNo, vdSkip, false, false},
                        {kAnswerCancel, vdStopAll, false, true}};
  for (const auto& c : cases) {
    Prepare(pcs.b(), "C:\\Out\\new.txt", "new");
    Prepare(pcs.a(), "C:\\In\\old.txt", "old");
    cable->ClearTap();
    pcs.StartSession(true, "C:\\In\\");
    pcs.side(pcs.a()).Answer({c.answer});
    ASSERT_FALSE(pcs.Exchange(pcs.b(), "C:\\Out\\new.txt", "C:\\In\\old.txt").receiverStopped);
    EXPECT_EQ(ExchangeRecords(0).front(), std::pair(int{ccOverwriteVerdict}, c.verdict)) << c.answer;
    EXPECT_EQ(Look(pcs.a(), "C:\\In\\old.txt").content, c.overwritten ? "new" : "old") << c.answer;
    EXPECT_EQ(A().SessionAborted.load(), c.aborted) << c.answer;
    EXPECT_EQ(B().SessionAborted.load(), c.aborted) << c.answer;
    // After No the next exchange runs as usual.
    Prepare(pcs.b(), "C:\\Out\\next.txt", "next");
    // The same session goes on, also in the round where Cancel has just aborted it: a single
    // exchange still runs when it is called.
    ASSERT_FALSE(pcs.Exchange(pcs.b(), "C:\\Out\\next.txt", "C:\\In\\next.txt").receiverStopped);
    EXPECT_EQ(Look(pcs.a(), "C:\\In\\next.txt").content, "next") << c.answer;
    // The name must be new again in the next round, or the puller would be asked about it.
    fs::remove(Host(pcs.a(), "C:\\In\\next.txt"));
  }
}

// ---- cancels and a lost link

constexpr std::size_t kFortyFrames = 40 * 65'535 + 17;

// The first parameter chooses pull or push, the second whether the destination already exists.
class CancelMidFile : public OverSocket, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(CancelMidFile, NothingIsKeptAndBothSidesStayInStep) {
  const auto [pull, existing] = GetParam();
  // 40 full frames and 17 bytes more, 2,621,417 bytes in 41 frames, which leaves many frames to go
  // when the first progress note arrives.
  Prepare(Sender(pull), "C:\\Out\\big.bin", Content(kFortyFrames, 1));
  if (existing) Prepare(Receiver(pull), "C:\\In\\big.bin", "old");
  // The PC that shows progress is the one where the user presses Cancel.
  TestPc& user = pull ? Receiver(pull) : Sender(pull);
  // Used only when the destination exists; for a new file the answer stays in the script.
  pcs.side(user).Answer({kAnswerYes});
  pcs.side(user).onNote = [&](int note) {
    if (note == noteProgress) user.engine().CancelRequested = true;
  };
  pcs.StartSession(pull, "C:\\In\\");
  const auto outcome = Copy(pull, "C:\\Out\\big.bin", "C:\\In\\big.bin");
  // Taken away before the second copy, which the callback could otherwise cancel as well.
  pcs.side(user).onNote = nullptr;
  ASSERT_FALSE(outcome.senderStopped || outcome.receiverStopped);
  EXPECT_TRUE(pcs.side(user).session.SessionAborted);
  // After a push the receiver's session must be aborted too; for a pull only the user's own side
  // is checked.
  if (!pull) {
    EXPECT_TRUE(pcs.side(Receiver(pull)).session.SessionAborted);
  }
  // The old content must survive although the user had agreed to overwrite it: a broken-off copy
  // may not touch the destination.
  if (existing) {
    EXPECT_EQ(Look(Receiver(pull), "C:\\In\\big.bin").content, "old");
  } else {
    EXPECT_FALSE(Exists(Receiver(pull), "C:\\In\\big.bin"));
  }
  EXPECT_TRUE(TemporaryFiles(Host(Receiver(pull), "C:\\In")).empty());
  pcs.FinishSession();
  // The next session's first file goes through whole.
  Prepare(Sender(pull), "C:\\Out\\next.bin", Content(70'000, 2));
  // 70,000 bytes make two frames, 65,535 and 4,465. A frame left over from the cancelled file, or
  // a cancel still pending, would show as wrong or missing content.
  pcs.StartSession(pull, "C:\\In\\");
  ASSERT_FALSE(Copy(pull, "C:\\Out\\next.bin", "C:\\In\\next.bin").receiverStopped);
  EXPECT_EQ(Look(Receiver(pull), "C:\\In\\next.bin").content, Content(70'000, 2));
}

// Combines both parameters into four tests, with names such as PushOfANewFile and
// PullOntoAnExistingFile.
INSTANTIATE_TEST_SUITE_P(PushAndPull, CancelMidFile, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Pull" : "Push") +
                                  (std::get<1>(info.param) ? "OntoAnExistingFile" : "OfANewFile");
                         });

TEST_F(OverSocket, ACancelThatCameAfterTheLastFrameDoesNotStopTheNextSession) {
  Prepare(pcs.a(), "C:\\Out\\one.txt", "one");
  pcs.StartSession(false);
  ASSERT_FALSE(Copy(false, "C:\\Out\\one.txt", "C:\\In\\one.txt").receiverStopped);
  pcs.FinishSession();
  // The receiver's cancel reaches the sender only now, after its session ended.
  pcs.b().OnMachine([&] { pcs.b().engine().link().SendControl(Record(ccCancelTransfer)); });
  // Waits until the cancel is really pending at the sender; without this the next session could
  // start before it and the test would prove nothing.
  ASSERT_TRUE(Eventually([&] { return pcs.a().engine().CancelRequested.load(); }));
  pcs.StartSession(false);
  ASSERT_FALSE(Copy(false, "C:\\Out\\one.txt", "C:\\In\\two.txt").receiverStopped);
  EXPECT_EQ(Look(pcs.b(), "C:\\In\\two.txt").content, "one");
  EXPECT_FALSE(pcs.side(pcs.a()).session.SessionAborted);
}

class LinkLossMidFile : public OverSocket, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkLossMidFile, TheReceiverCleansUpBeforeItsFatalReport) {
  const bool pull = GetParam();
  Prepare(Sender(pull), "C:\\Out\\big.bin", Content(kFortyFrames, 5));
  Prepare(Receiver(pull), "C:\\In\\old.bin", "old");
  Prepare(Receiver(pull), "C:\\In\\.keep", "");
  // The PC that gets progress notes, which is A in both directions. In a pull it therefore unplugs
  // the other PC's cable, in a push its own.
  TestPc& shower = pull ? Receiver(pull) : Sender(pull);
  TestPc& sender = Sender(pull);
  pcs.side(shower).Answer({kAnswerYes});
  bool pulled = false;
  pcs.side(shower).onNote = [&](int note) {
    // Further progress notes may follow, but the cable is to be replaced once only.
    if (note != noteProgress || pulled) return;
    pulled = true;
    cablelib::PlugIn(sender.machine(), cable.End());  // the sender's end goes away under it
  };
  // What the program would leave if it ended at the report.
  std::vector<std::string> temporaryAtReport = {"<no report>"};
  std::string oldAtReport;
  // Runs inside Report before FatalStop is thrown, so no destructor of the exchange has run yet
  // through unwinding. An empty list here proves that the temporary file was removed before the
  // report. The list starts with a dummy entry, so the test also fails if no report came.
  Receiver(pull).reporter().onReport = [&] {
    temporaryAtReport = TemporaryFiles(Host(Receiver(pull), "C:\\In"));
    oldAtReport = ReadHost(Host(Receiver(pull), "C:\\In\\old.bin"));
  };
  pcs.StartSession(pull, "C:\\In\\");
  const auto outcome = Copy(pull, "C:\\Out\\big.bin", "C:\\In\\old.bin");
  // The callbacks refer to locals of this test, while the PCs belong to the fixture and live
  // longer.
  pcs.side(shower).onNote = nullptr;
  Receiver(pull).reporter().onReport = nullptr;
  // Only the receiver must stop with a fatal report; how the sender ends is left open here.
  EXPECT_TRUE(outcome.receiverStopped);
  EXPECT_TRUE(temporaryAtReport.empty());
  EXPECT_EQ(oldAtReport, "old");
  const auto reports = Receiver(pull).reporter().reports();
  // One report only: the clean-up and the stop must not cause a second.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "BulkRead Error 404 !!");
  EXPECT_EQ(Look(Receiver(pull), "C:\\In\\old.bin").content, "old");
  EXPECT_TRUE(TemporaryFiles(Host(Receiver(pull), "C:\\In")).empty());
}

INSTANTIATE_TEST_SUITE_P(PushAndPull, LinkLossMidFile, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Pull" : "Push"); });

TEST_F(OverSocket, APullerWhoseDialogWasHiddenGetsProgressOnceItShows) {
  Prepare(pcs.b(), "C:\\Out\\twenty.bin", Content(20 * 65'535, 8));
  // The file has 20 full frames, so plenty remain after the four hidden looks for a progress note
  // to go out.
  pcs.side(pcs.a()).hiddenLooks = 4;  // hidden while the tick passes 3, 4, 5 and 6
  pcs.StartSession(true, "C:\\In\\");
  ASSERT_FALSE(Copy(true, "C:\\Out\\twenty.bin", "C:\\In\\twenty.bin").receiverStopped);
  EXPECT_GE(pcs.a().Count(noteProgress), 1);
  // Shows that the exchange did look four times while hidden, so the note above came after the
  // dialog showed again.
  EXPECT_EQ(pcs.side(pcs.a()).hiddenLooks, 0);
}

// ---- sizes past 32 bits

class SparseFile : public OverSocket, public ::testing::WithParamInterface<bool> {};

// Runs alone (it moves 4 GiB through the cable): see CMakeLists.txt.
TEST_P(SparseFile, OverFourGibibytesCrossesWithItsExactSize) {
  const bool pull = GetParam();
  const std::uint64_t size = kHugeSize;
  WriteHuge(Host(Sender(pull), "C:\\Out\\huge.bin"));
  UiNoteValues& notes = pcs.a().engine().Notes;  // A shows progress both ways
  // Starts from zero so that the sum at the end is this file's size alone.
  notes.BytesCopied = 0;
  pcs.StartSession(pull, "C:\\In\\");
  // 4 GiB through the sockets: on a busy machine it takes a while, within the test's deadline.
  const auto outcome = pcs.Exchange(Sender(pull), "C:\\Out\\huge.bin", "C:\\In\\huge.bin", std::chrono::seconds(55));
  ASSERT_FALSE(outcome.senderStopped || outcome.receiverStopped);
  const fs::path received = Host(Receiver(pull), "C:\\In\\huge.bin");
  EXPECT_EQ(fs::file_size(received), size);
  // The texts cross 2 GiB and 4 GiB and end at the last byte, so an offset cut to 32 bits would
  // put one in the wrong place.
  EXPECT_EQ(MarkersIn(received), HugeMarkers());
  struct stat info {};
  ASSERT_EQ(stat(received.c_str(), &info), 0);
  // st_blocks counts units of 512 bytes. A file written in full would take over 4 GiB; the limit
  // of 64 MiB leaves room for the marked blocks and the file system's own.
  EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512, std::uint64_t{64} << 20) << "zero frames became holes";
  // Cut to 32 bits the size would read 70,000, since it is 2^32 plus that number.
  EXPECT_EQ(notes.CopyFileSize, size) << "the size text was the whole 64-bit number";
  EXPECT_EQ(notes.FileProgress, size);
  EXPECT_EQ(notes.BytesCopied, size);
}

INSTANTIATE_TEST_SUITE_P(PushAndPull, SparseFile, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Pull" : "Push"); });

// ---- the receiver's disk refuses a write

// Files of this process may grow to `bytes` only, while the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Passing the limit raises SIGXFSZ, which ends the process by default. Once it is ignored, the
    // write fails with an error instead, so this comes before the limit is set.
    previousSignal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes first and the signal second, so the default action is not back while the low
    // limit still holds.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousSignal_);
  }

 private:
  rlimit previous_{};
  sighandler_t previousSignal_;
};

// The limits fall inside a chosen frame. With 3 * 65,535 + 100 bytes allowed, the fourth of ten
// frames fails and the user sees an access error. With 3 * 65,535 + 500 allowed for a file of 3 *
// 65,535 + 1,000, the fourth frame is the last one and the note is disk full. The two large cases,
// 2,621,400 and 1,311,700 bytes, do the same above 1 MiB, where a separate thread writes.
TEST_F(OverSocket, AWriteFailureTellsTheUserCancelsTheSenderAndKeepsNothing) {
  struct Case {
    const char* where;
    std::size_t size;
    rlim_t limit;
    int note;
  };
  // A file of 1 MiB or more is written on a thread of its own.
  const Case cases[] = {{"a middle frame", 10 * 65'535, 3 * 65'535 + 100, noteAccessError},
                        {"the last frame", 3 * 65'535 + 1000, 3 * 65'535 + 500, noteDiskFull},
                        {"a middle frame of a large file", 40 * 65'535, 20 * 65'535 + 100, noteAccessError},
                        {"the last frame of a large file", 20 * 65'535 + 1000, 20 * 65'535 + 500, noteDiskFull}};
  for (const auto& c : cases) {
    // Written before the limit is in force: it holds for the whole process, so for both PCs, and
    // the source is larger than it allows.
    Prepare(pcs.a(), "C:\\Out\\w.bin", Content(c.size, 9));
    pcs.StartSession(false);
    // Two cases expect the same note from the same PC, so the wait below is for one more than
    // before.
    const int notesBefore = pcs.b().Count(c.note);
    ExchangePcs::Outcome outcome;
    {
      // Ends with this block, so the second copy of the file can be written in full.
      FileSizeLimit limit(c.limit);
      outcome = Copy(false, "C:\\Out\\w.bin", "C:\\In\\w.bin");
    }
    ASSERT_FALSE(outcome.senderStopped || outcome.receiverStopped) << c.where;
    ASSERT_TRUE(pcs.b().WaitForNote(c.note, notesBefore + 1)) << c.where;
    EXPECT_EQ(pcs.b().engine().Notes.NoteFileName(), "C:\\In\\w.bin") << c.where;
    EXPECT_FALSE(Exists(pcs.b(), "C:\\In\\w.bin")) << c.where;
    EXPECT_TRUE(TemporaryFiles(Host(pcs.b(), "C:\\In")).empty()) << c.where;
    EXPECT_TRUE(pcs.side(pcs.b()).session.SessionAborted) << c.where;
    // The cancel may reach the sender during its frames and abort the session, or after the last
    // one and stay pending. Either shows that it was told.
    EXPECT_TRUE(Eventually([&] {
      return pcs.side(pcs.a()).session.SessionAborted || pcs.a().engine().CancelRequested;
    })) << c.where << ": the sender was asked to cancel";
    // The next file of the same session is written again: only the sender's pending cancel is
    // put aside, as its session's end would.
    EXPECT_TRUE(pcs.side(pcs.b()).session.WriteFailed);
    pcs.a().engine().CancelRequested = false;
    ASSERT_FALSE(Copy(false, "C:\\Out\\w.bin", "C:\\In\\w.bin").receiverStopped) << c.where;
    // The flag belongs to one file: a good write has to clear it within the same session.
    EXPECT_FALSE(pcs.side(pcs.b()).session.WriteFailed) << c.where;
    EXPECT_EQ(Look(pcs.b(), "C:\\In\\w.bin").content, Content(c.size, 9)) << c.where << ": in step again";
    // The next round must find no destination, or the sender's user would be asked and the empty
    // script would cancel.
    fs::remove(Host(pcs.b(), "C:\\In\\w.bin"));
  }
}

// ---- a source that changes between its size and its reads

TEST_F(OverSocket, ASourceThatShrinksEndsWithACancelFrameAndTheUserIsTold) {
  for (const bool pull : {false, true}) {
    const std::size_t size = 5 * 65'535;
    Prepare(Sender(pull), "C:\\Out\\shrinks.bin", Content(size, 4));
    // The file is cut as soon as its exchange starts, before any frame is read.
    TestPc& shower = pull ? Receiver(pull) : Sender(pull);
    const fs::path source = Host(Sender(pull), "C:\\Out\\shrinks.bin");
    pcs.side(shower).onNote = [&](int note) {
      // Cuts 327,675 bytes to 109,225. The first frame can still be read whole, the second finds
      // only 43,690 bytes and no more follow.
      if (note == noteFileStarts) fs::resize_file(source, size / 3);
    };
    // A shows the notes in both rounds, so the second round must not take the first round's note
    // for its own.
    const int before = shower.Count(noteAccessError);
    pcs.StartSession(pull, "C:\\In\\");
    ASSERT_FALSE(Copy(pull, "C:\\Out\\shrinks.bin", "C:\\In\\shrinks.bin").receiverStopped);
    pcs.side(shower).onNote = nullptr;
    ASSERT_TRUE(shower.WaitForNote(noteAccessError, before + 1)) << pull;
    // The user is told the name on their own PC: the destination in a pull, the source in a push.
    EXPECT_EQ(shower.engine().Notes.NoteFileName(), pull ? "C:\\In\\shrinks.bin" : "C:\\Out\\shrinks.bin");
    EXPECT_FALSE(Exists(Receiver(pull), "C:\\In\\shrinks.bin")) << pull;
    EXPECT_TRUE(pcs.side(Sender(pull)).session.SessionAborted) << pull;
    EXPECT_TRUE(pcs.side(Receiver(pull)).session.SessionAborted) << pull;
    pcs.FinishSession();
  }
}

// The size is announced as 131,080 bytes, then 70,000 more are appended. If the extra bytes were
// sent too, the receiver would take them for the next file's traffic, which the second copy would
// show.
TEST_F(OverSocket, ASourceThatGrowsSendsExactlyTheAnnouncedBytes) {
  const std::string content = Content(2 * 65'535 + 10, 6);
  Prepare(pcs.a(), "C:\\Out\\grows.bin", content);
  const fs::path source = Host(pcs.a(), "C:\\Out\\grows.bin");
  pcs.side(pcs.a()).onNote = [&](int note) {
    // The note arrives after the size was taken, so the sender meets a file longer than it
    // announced.
    if (note == noteFileStarts) std::ofstream(source, std::ios::binary | std::ios::app) << std::string(70'000, 'g');
  };
  pcs.StartSession(false);
  ASSERT_FALSE(Copy(false, "C:\\Out\\grows.bin", "C:\\In\\grows.bin").receiverStopped);
  pcs.side(pcs.a()).onNote = nullptr;
  EXPECT_EQ(Look(pcs.b(), "C:\\In\\grows.bin").content, content);
  Prepare(pcs.a(), "C:\\Out\\after.txt", "after");
  ASSERT_FALSE(Copy(false, "C:\\Out\\after.txt", "C:\\In\\after.txt").receiverStopped);
  EXPECT_EQ(Look(pcs.b(), "C:\\In\\after.txt").content, "after");
}

// ---- what a bad peer sends

TEST_F(InMemory, DestinationsOutsideWhatTheReceiverAllowsGetCannotCreate) {
  Prepare(pcs.a(), "C:\\Out\\a.txt", "a");
  Prepare(pcs.b(), "C:\\Out\\a.txt", "a");
  struct Case {
    const char* why;
    bool pull;
    std::string destination;
  };
  const Case cases[] = {
      {"relative", false, "In\\a.txt"},
      {"longer than 259 characters", false, "C:\\In\\" + std::string(254, 'x')},
      {"a name Windows cannot hold", false, "C:\\In\\a?.txt"},
      {"an unmapped drive", false, "Q:\\a.txt"},
      {"a drive root", false, "C:\\"},
      {"outside the pull's folder", true, "C:\\Out\\a.txt"},
      {"outside it by ..", true, "C:\\In\\..\\Out\\b.txt"},
      {"the pull's folder itself", true, "C:\\In"},
  };
  for (const auto& c : cases) {
    cable->ClearTap();
    pcs.StartSession(c.pull, "C:\\In\\");
    // In a pull A receives and B sends, so the records to look at come from side 0.
    TestPc& receiver = c.pull ? pcs.a() : pcs.b();
    ASSERT_FALSE(pcs.Exchange(c.pull ? pcs.b() : pcs.a(), "C:\\Out\\a.txt", c.destination).receiverStopped) << c.why;
    EXPECT_EQ(ExchangeRecords(c.pull ? 0 : 1).back(), std::pair(int{ccCreateResult}, int{crCannotCreate})) << c.why;
    EXPECT_TRUE(pcs.side(receiver).session.CreateFailed) << c.why;
  }
  EXPECT_EQ(Look(pcs.a(), "C:\\Out\\a.txt").content, "a");
  EXPECT_FALSE(Exists(pcs.b(), "C:\\a.txt"));
  EXPECT_FALSE(Exists(pcs.a(), "C:\\Out\\b.txt"));
}

TEST_F(InMemory, ASenderWaitingForTheVerdictGivesUpWhenTheLinkGoes) {
  Prepare(pcs.a(), "C:\\Out\\a.txt", "a");
  pcs.StartSession(false);
  // B never runs its side of the exchange.
  auto sent = ExchangePcs::RunStopping(pcs.a(), [&] { pcs.side(pcs.a()).exchange->SendFile("C:\\Out\\a.txt", "C:\\In\\a.txt"); });
  const SyncObjects& syncA = pcs.a().engine().sync();
  // Waits until the sender is inside its wait for the verdict, so that the link is dropped under a
  // waiting thread and not before.
  ASSERT_TRUE(Eventually([&] { return syncA.PeerWaits(syncA.VerdictEvent) == 1; }));
  cable->DropLink();
  ASSERT_EQ(sent.wait_for(kBound), std::future_status::ready);
  // Losing the link while waiting for a verdict aborts the session quietly, unlike a loss in the
  // middle of the data, which ends the receiver with a fatal report.
  EXPECT_FALSE(sent.get()) << "no fatal report";
  EXPECT_TRUE(A().SessionAborted);
  EXPECT_TRUE(pcs.a().reporter().reports().empty());
  // No data frame may go out before the receiver has agreed.
  EXPECT_EQ(cable->Tapped(0, cablelib::Stream::Pipe1).size(), 0u);
}

// Sends what `script` writes from A, by hand, while B receives; whether B's exchange was stopped.
bool ByHand(ExchangePcs& pcs, const std::function<void(FrameIo&, Engine&)>& script) {
  // Takes the place of SendFile on A's own thread, so the script can send texts and frames that a
  // real sender would not. B runs its ordinary ReceiveFile against it.
  auto sent = ExchangePcs::RunStopping(pcs.a(), [&] {
    FrameIo io(pcs.a().engine().link(), pcs.a().engine().fatal(), {901, 902, 903});
    script(io, pcs.a().engine());
  });
  auto received = ExchangePcs::RunStopping(pcs.b(), [&] { pcs.side(pcs.b()).exchange->ReceiveFile(); });
  EXPECT_EQ(sent.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(received.wait_for(kBound), std::future_status::ready);
  // Only B's result matters to the callers; whether the script itself was stopped is dropped.
  sent.get();
  return received.get();
}

// Builds a whole frame with zeros after the flag. The data may be at most kDataFrameSize - 1
// bytes, or the flag would fall outside the frame.
void SendFrame(Engine& engine, const std::string& data, std::uint8_t flag) {
  std::vector<std::uint8_t> frame(kDataFrameSize, 0);
  std::copy(data.begin(), data.end(), frame.begin());
  frame[data.size()] = flag;
  engine.link().BulkSend(BulkMode::Raw, static_cast<int>(frame.size()), frame.data());
}

// Waits in the order the receiver sends its replies, verdict first. It suits a new destination
// only: for an existing one the receiver waits for a choice before it creates anything.
void AwaitReplies(Engine& engine) {
  engine.WaitForPeer(engine.sync().VerdictEvent);
  engine.WaitForPeer(engine.sync().CreateResultEvent);
}

TEST_F(InMemory, BadDateAndAttributeTextsSetNothingOnAWholeFile) {
  pcs.StartSession(false);
  // The first pair is no number at all. The second is the largest 32-bit number, which reads as -1
  // in a signed int, the value the age is checked against below.
  for (const auto& texts : {std::pair{"garbage", "x"}, std::pair{"4294967295", "4294967295"}}) {
    const char* date = texts.first;  // plain names: the lambda below captures them
    const char* attributes = texts.second;
    EXPECT_FALSE(ByHand(pcs, [&](FrameIo& io, Engine& a) {
      // The script follows the order of a good push: header texts, both replies, the data, then
      // date and attributes. Only the last two are wrong, so the content must be kept.
      for (const char* text : {"266", "3", "C:\\In\\t.txt"}) io.SendText(text);
      AwaitReplies(a);
      SendFrame(a, "abc", kFrameData);
      io.SendText(date);
      io.SendText(attributes);
    }));
    const Kept kept = Look(pcs.b(), "C:\\In\\t.txt");
    EXPECT_EQ(kept.content, "abc") << date;
    EXPECT_NE(kept.age, -1) << date;
    // Text that is no number leaves the new file's archive bit alone. With all 32 bits set, just
    // read-only, hidden, system and archive are left on the file.
    const DWORD expected = std::string(attributes) == "x" ? FILE_ATTRIBUTE_ARCHIVE
                                                          : FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    EXPECT_EQ(static_cast<DWORD>(kept.attributes), expected) << attributes;
    pcs.b().OnMachine([] {
      // A read-only file cannot be deleted, so the attributes go first. The file has to go because
      // AwaitReplies in the next round counts on a new name.
      SetFileAttributesA("C:\\In\\t.txt", FILE_ATTRIBUTE_NORMAL);
      DeleteFileA("C:\\In\\t.txt");
    });
  }
}

// The parameter is an index into the table of cases inside the test.
class ProtocolErrors : public ::testing::TestWithParam<int> {};

TEST_P(ProtocolErrors, AreAFailedReadAfterTheTemporaryFileIsGone) {
  struct Case {
    const char* why;
    std::function<void(FrameIo&, Engine&)> script;
  };
  // Makes a script that sends these texts and nothing more. They are captured by value, because
  // the script runs after this call has returned.
  const auto header = [](std::vector<std::string> texts) {
    return [texts](FrameIo& io, Engine&) {
      for (const auto& text : texts) io.SendText(text);
    };
  };
  const Case cases[] = {
      {"a header that is no token", header({"123"})},
      {"a size that is no number", header({"266", "12x", "C:\\In\\old.txt"})},
      {"a negative size", header({"266", "-5", "C:\\In\\old.txt"})},
      {"a size beyond 64 bits", header({"266", "99999999999999999999", "C:\\In\\old.txt"})},
      {"a choice that is no choice",
       [](FrameIo& io, Engine& a) {
         for (const char* text : {"266", "3", "C:\\In\\old.txt"}) io.SendText(text);
         // old.txt exists, so the verdict is followed by a wait for the sender's choice. Waiting
         // for a create result here would block, as none comes before the choice.
         a.WaitForPeer(a.sync().VerdictEvent);
         // The choices a real sender makes are 88, 77 and 99.
         io.SendText("55");
       }},
      {"a frame flag that is neither 1 nor 2",
       [](FrameIo& io, Engine& a) {
         for (const char* text : {"266", "70000", "C:\\In\\new.txt"}) io.SendText(text);
         AwaitReplies(a);
         // A good full frame comes first, so the receiver already holds data when the wrong flag
         // arrives. The second frame carries the remaining 4,465 bytes of 70,000 and has 3 where 1
         // or 2 belongs.
         SendFrame(a, std::string(65'535, 'd'), kFrameData);
         SendFrame(a, std::string(70'000 - 65'535, 'd'), 3);
       }},
  };
  const Case& c = cases[GetParam()];
  // Each case has PCs of its own, so a receiver stopped by a fatal report is not used again.
  auto cable = cablelib::MemoryCable::Create();
  ExchangePcs pcs(cable->End(0), cable->End(1));
  ASSERT_TRUE(BothUp(pcs.a(), pcs.b()));
  fs::create_directories(Host(pcs.b(), "C:\\In"));
  Prepare(pcs.b(), "C:\\In\\old.txt", "old");
  pcs.StartSession(false);
  // Not waited for yet: once the receiver has stopped, the script may hang in a send or a wait
  // until the link is dropped at the end.
  auto sent = ExchangePcs::RunStopping(pcs.a(), [&] {
    FrameIo io(pcs.a().engine().link(), pcs.a().engine().fatal(), {901, 902, 903});
    c.script(io, pcs.a().engine());
  });
  // The dummy entry makes the check below fail if no report ran the callback.
  std::vector<std::string> temporaryAtReport = {"<no report>"};
  pcs.b().reporter().onReport = [&] { temporaryAtReport = TemporaryFiles(Host(pcs.b(), "C:\\In")); };
  auto received = ExchangePcs::RunStopping(pcs.b(), [&] { pcs.side(pcs.b()).exchange->ReceiveFile(); });
  ASSERT_EQ(received.wait_for(kBound), std::future_status::ready) << c.why;
  pcs.b().reporter().onReport = nullptr;
  EXPECT_TRUE(temporaryAtReport.empty()) << c.why;
  EXPECT_TRUE(received.get()) << c.why;
  const auto reports = pcs.b().reporter().reports();
  ASSERT_EQ(reports.size(), 1u) << c.why;
  // A breach of the protocol has its own text: a lost link is reported with 404 in place of 406.
  EXPECT_EQ(reports[0].text, "BulkRead Error 406 !!") << c.why;
  // Covers the cases that name old.txt, where a refused header or choice must leave the existing
  // file as it was.
  EXPECT_EQ(Look(pcs.b(), "C:\\In\\old.txt").content, "old") << c.why;
  EXPECT_FALSE(Exists(pcs.b(), "C:\\In\\new.txt")) << c.why;
  EXPECT_TRUE(TemporaryFiles(Host(pcs.b(), "C:\\In")).empty()) << c.why;
  cable->DropLink();  // what the peer still sends or waits for ends here
  EXPECT_EQ(sent.wait_for(kBound), std::future_status::ready);
}

// Gives the indexes 0 to 5, one for each case in the table. A new case runs only when the upper
// bound is raised with it.
INSTANTIATE_TEST_SUITE_P(Each, ProtocolErrors, ::testing::Range(0, 6));

}  // namespace
}  // namespace norvalis
