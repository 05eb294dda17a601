// Norvalis' remote command calls reading what the input, as the peer, answers: listings in batches
// of blocks, found entries, file information, totals and sizes. Every call returns its answer or
// the lost link; a listing hands on whole batches of at most 500 entries.
//
// Input: one byte choosing the call, then the peer's streams (scripted_cable.h).
#include <cstring>

#include "norvalis/file_time_text.h"
#include "norvalis/remote_commands.h"
#include "support/norvalis_pc.h"
#include "win32/sync.h"

using namespace norvalis;

namespace {

void CallOne(RemoteCommands& commands, std::uint8_t choice) {
  switch (choice % 8) {
    case 0: {
      commands.RemoteListFolder("C:\\work\\*.*", kListingMask, [](std::vector<ListingEntry>&& batch) {
        fuzz::Check(batch.size() <= kBatchEntries, "a batch of more than 500 entries");
      });
      return;
    }
    case 1: {
      ListingEntry found;
      commands.RemoteFindFile("C:\\work\\a.txt", kListingMask, found);
      return;
    }
    case 2: {
      SHFILEINFOA info{};
      commands.RemoteFileInfo("C:\\work\\a.txt", FILE_ATTRIBUTE_NORMAL, info);
      fuzz::Check(std::memchr(info.szDisplayName, 0, sizeof info.szDisplayName) &&
                      std::memchr(info.szTypeName, 0, sizeof info.szTypeName),
                  "a name runs past its field");
      return;
    }
    case 3: {
      FolderTotals totals;
      commands.RemoteFolderTotals("C:\\work", totals);
      return;
    }
    case 4: {
      std::int64_t size = 0;
      commands.RemoteFindFirst("C:\\work\\*.*", kListingMask, size);
      return;
    }
    case 5:
      commands.RemoteDiskSize(3);
      commands.RemoteDiskFree(0);
      return;
    case 6:
      commands.RemoteDrives();
      commands.RemoteDriveType("C:\\");
      return;
    default:
      commands.RemoteFolderExists("C:\\work");
      commands.RemoteRename("C:\\work\\a.txt", "C:\\work\\b.txt");
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t choice = input.Byte();
  fuzz::NorvalisPc pc(input);
  Engine& engine = pc.engine();
  engine.LinkOpen = true;
  engine.LinkUp = true;
  // The receiver's part: every wait for the peer's ccAnswerReady ends at once.
  ReleaseSemaphore(engine.sync().AnswerEvent, 1 << 20, nullptr);
  RemoteCommands commands(engine);
  try {
    CallOne(commands, choice);
  } catch (const fuzz::FatalStop&) {
  }
  return 0;
}

namespace fuzz {

// Answers as a serving Norvalis gives them: a listing of two batches (500 entries, then one), a
// found entry, file information, totals and sizes.
std::vector<std::string> Seeds() {
  const std::string time = FileTimeText(FILETIME{0x12345678, 0x01D9ABCD});
  const auto batch = [&time](std::size_t count) {
    BatchWriter writer;
    for (std::size_t i = 0; i < count; ++i)
      writer.Add("file\x01" + std::to_string(i) + ".txt", std::int64_t(i) * 1000, FILE_ATTRIBUTE_ARCHIVE, time);
    const EncodedBatch encoded = writer.Finish();
    std::vector<std::string> texts = {std::to_string(encoded.count)};
    for (const auto& block : encoded.blocks) texts.push_back(std::to_string(block.size()));
    texts.insert(texts.end(), encoded.blocks.begin(), encoded.blocks.end());
    return StringFrames(texts);
  };
  return {
      std::string(1, '\0') + batch(kBatchEntries) + batch(1),
      std::string(1, '\1') + StringFrames({"0", "a.txt", "10", "32", time}),
      std::string(1, '\2') + StringFrames({"3", "a.txt", "Text Document", "1"}),
      std::string(1, '\3') + StringFrames({"3", "2", "1E15"}),
      std::string(1, '\4') + StringFrames({"70000", "0"}),
      std::string(1, '\5') + StringFrames({"1.23456789012346E18", "-1"}),
      std::string(1, '\6') + StringFrames({"4", "3"}),
      std::string(1, '\7') + StringFrames({"1", "0"}),
  };
}

}  // namespace fuzz
