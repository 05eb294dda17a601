// File > Make Disk: the installation disk written onto a temporary A: from the program folder, the
// notice while it copies and the message at the end, for a good disk and for each way it fails.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "dialogs/notice_dialogs.h"
#include "orvex_fixture.h"
#include "orvex_resources.h"
#include "win32/files.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using testing::OrvexTest;
using transfer::testing::ReadHostFile;
using transfer::testing::WritePatternFile;

constexpr const char* kProgramFolder = "C:\\Program Files\\Orvex";
constexpr const char* kAsk =
    "This will make an installation disk for you.\nPlease insert a formated floppy disk into drive A:\n";
constexpr const char* kCompleted = "Make disk completed.\nNow you can use this disk as an installation disk.";
constexpr const char* kFailed =
    "Make disk failed.\nPlease make sure there is enough space on the floppy disk and it is not write protected.";

// The program folder's files in the order they are copied, and where each lands on the disk.
const std::pair<const char*, const char*> kDiskFiles[] = {
    {"setup.exe", "setup.exe"},         {"KVRMX.ini", "KVRMX.ini"},
    {"KVRMX.sys", "Win98/KVRMX.sys"},   {"KVRMX.inf", "Win98/KVRMX.inf"},
    {"KVRMX95.sys", "Win95/KVRMX95.sys"}, {"KVRMX95.inf", "Win95/KVRMX95.inf"},
    {"KVRMX20.sys", "Win2000/KVRMX20.sys"}, {"KVRMX20.inf", "Win2000/KVRMX20.inf"},
};
const std::set<std::string> kWholeDisk = {"setup.exe",         "KVRMX.ini",         "Win98/",
                                          "Win98/KVRMX.sys",   "Win98/KVRMX.inf",   "Win95/",
                                          "Win95/KVRMX95.sys", "Win95/KVRMX95.inf", "Win2000/",
                                          "Win2000/KVRMX20.sys", "Win2000/KVRMX20.inf"};

enum class DriveA { Mapped, Unmapped, MissingFolder };

class MakeDiskTest : public OrvexTest {
 protected:
  MakeDiskTest() {
    WriteProgramFiles(1);
    fs::create_directories(floppy);
  }

  // The program folder's disk files, each of its own size, content and last-write time.
  void WriteProgramFiles(unsigned firstSeed) {
    unsigned seed = firstSeed;
    for (const auto& [source, destination] : kDiskFiles) {
      WritePatternFile(program / source, 700 + 100 * seed, seed);
      fs::last_write_time(program / source, fs::file_time_type::clock::now() - std::chrono::hours(24 * seed));
      ++seed;
    }
  }

  // Starts Orvex on PC A with A: as `drive` says and the program in kProgramFolder, runs Make Disk
  // with `answer` to the question, and lets the posted close of the notice arrive. The notice's
  // state just after the command is kept.
  void MakeDisk(DriveA drive, int answer) {
    win32::MachineSettings settings = pcs.a().settings();
    if (drive != DriveA::Unmapped) settings.drives['A'] = drive == DriveA::Mapped ? floppy : floppy / "no disk";
    settings.driveTypes['A'] = DRIVE_REMOVABLE;
    settings.programDirectory = kProgramFolder;
    win32::Machine machine(settings);
    win32::MachineScope onMachine(machine);
    Start();
    TestRecord::OpenInMemory();
    ui::DialogScript script;
    script.answerMessage(answer);
    if (answer == IDOK) script.answerMessage(IDOK);
    app->OnFileMakeDisk();

    QPointer<QDialog> info = Frame().findChild<InfoDialog*>();
    infoAfterCommand.reset();
    if (info) infoAfterCommand = NoticeState{info->isVisible(), info->pos(), info->windowTitle().toStdString()};
    EXPECT_TRUE(PumpUntil([&] { return info.isNull(); }));
    shown = script.shown();
    Frame().close();
    app->ExitInstance();
    app.reset();
  }

  // What A: holds: files by path, folders with a trailing "/".
  std::set<std::string> DiskEntries() const {
    std::set<std::string> entries;
    if (!fs::exists(floppy)) return entries;
    for (const auto& entry : fs::recursive_directory_iterator(floppy)) {
      const std::string name = fs::relative(entry.path(), floppy).generic_string();
      if (entry.path().filename().string().starts_with(".norsuite")) continue;
      entries.insert(entry.is_directory() ? name + "/" : name);
    }
    return entries;
  }

  // The texts the notice showed, in order.
  static std::vector<std::string> NoticeTexts() {
    std::vector<std::string> texts;
    const std::string prefix = "text InfoDialog 1022 ";
    for (const std::string& line : TestRecord::Lines())
      if (line.starts_with(prefix)) texts.push_back(line.substr(prefix.size()));
    return texts;
  }
  static std::string Recorded(const char* name) {
    return TestRecord::Escape(std::string(kProgramFolder) + "\\" + name);
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const ui::ShownDialog& dialog : shown) texts.push_back(dialog.text);
    return texts;
  }

  // The program folder's file of that name, in whatever case it is spelled there.
  fs::path SourceFile(const std::string& name) const {
    for (const auto& entry : fs::directory_iterator(program))
      if (QString::fromStdString(entry.path().filename().string()).compare(QString::fromStdString(name),
                                                                             Qt::CaseInsensitive) == 0)
        return entry.path();
    return program / name;
  }

  // The first `count` files of the disk are the program folder's, byte for byte and with their
  // last-write times.
  void ExpectCopiesMatch(std::size_t count = std::size(kDiskFiles)) const {
    for (std::size_t i = 0; i < count; ++i) {
      const auto& [source, destination] = kDiskFiles[i];
      ASSERT_TRUE(fs::is_regular_file(floppy / destination)) << destination;
      EXPECT_EQ(ReadHostFile(floppy / destination), ReadHostFile(SourceFile(source))) << destination;
      EXPECT_EQ(fs::last_write_time(floppy / destination), fs::last_write_time(SourceFile(source))) << destination;
    }
  }

  struct NoticeState {
    bool visible;
    QPoint position;
    std::string title;
  };
  std::optional<NoticeState> infoAfterCommand;
  std::vector<ui::ShownDialog> shown;
  fs::path program = pcs.pcA().driveC() / "Program Files" / "Orvex";
  fs::path floppy = pcs.pcA().folder() / "floppy";
};

TEST_F(MakeDiskTest, OkWritesTheWholeDiskWhileTheNoticeNamesEachSource) {
  MakeDisk(DriveA::Mapped, IDOK);

  EXPECT_EQ(DiskEntries(), kWholeDisk);
  ExpectCopiesMatch();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, kAsk);
  EXPECT_EQ(shown[0].buttons, (std::vector<int>{IDOK, IDCANCEL}));
  EXPECT_EQ(shown[1].text, kCompleted);
  EXPECT_EQ(shown[1].buttons, std::vector<int>{IDOK});

  std::vector<std::string> sources;
  for (const auto& [source, destination] : kDiskFiles) sources.push_back(Recorded(source));
  EXPECT_EQ(NoticeTexts(), sources);
  // Shown, placed centred two thirds down, and still up when the last copy is done; the close is
  // posted, so it goes once the completed message runs the event loop.
  ASSERT_TRUE(infoAfterCommand);
  EXPECT_TRUE(infoAfterCommand->visible);
  EXPECT_EQ(infoAfterCommand->title, "Copying");
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const InfoDialog probe;
  EXPECT_EQ(infoAfterCommand->position,
            QPoint((screen.width() - probe.width()) / 2, (screen.height() - probe.height()) * 2 / 3));

  // The driver remover finds the Windows 98 driver by its own spelling.
  win32::MachineSettings settings = pcs.a().settings();
  settings.drives['A'] = floppy;
  win32::Machine machine(settings);
  win32::MachineScope onMachine(machine);
  EXPECT_NE(GetFileAttributesA("A:\\Win98\\kvrmx.sys"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MakeDiskTest, ASecondRunOverwritesEveryFile) {
  MakeDisk(DriveA::Mapped, IDOK);
  WriteProgramFiles(20);
  MakeDisk(DriveA::Mapped, IDOK);

  EXPECT_EQ(DiskEntries(), kWholeDisk);
  ExpectCopiesMatch();
  EXPECT_EQ(Messages(), (std::vector<std::string>{kAsk, kCompleted}));
}

TEST_F(MakeDiskTest, EachFailureEndsAtItsStepAndKeepsWhatWasWritten) {
  struct Case {
    const char* what;
    DriveA drive;
    int answer;
    std::function<void(const fs::path& program, const fs::path& floppy)> prepare;
    std::size_t noticeTexts;  // 0: no notice at all
    const char* lastMessage;  // nullptr: only the question
    std::set<std::string> disk;
  };
  auto nothing = [](const fs::path&, const fs::path&) {};
  const Case cases[] = {
      {"cancel", DriveA::Mapped, IDCANCEL, nothing, 0, nullptr, {}},
      {"A: not mapped", DriveA::Unmapped, IDOK, nothing, 1, kFailed, {}},
      {"no disk in A:", DriveA::MissingFolder, IDOK, nothing, 1, kFailed, {}},
      {"read-only settings file on the disk", DriveA::Mapped, IDOK,
       [](const fs::path&, const fs::path& floppy) {
         WritePatternFile(floppy / "KVRMX.ini", 10);
         fs::permissions(floppy / "KVRMX.ini", fs::perms::owner_write, fs::perm_options::remove);
       },
       2, kFailed, {"setup.exe", "KVRMX.ini"}},
      {"a file named Win98 on the disk", DriveA::Mapped, IDOK,
       [](const fs::path&, const fs::path& floppy) { WritePatternFile(floppy / "Win98", 10); },
       3, kFailed, {"setup.exe", "KVRMX.ini", "Win98"}},
      {"Windows 98 driver missing", DriveA::Mapped, IDOK,
       [](const fs::path& program, const fs::path&) { fs::remove(program / "KVRMX.sys"); },
       3, kFailed, {"setup.exe", "KVRMX.ini", "Win98/"}},
      {"a folder where the Windows 98 INF file belongs", DriveA::Mapped, IDOK,
       [](const fs::path& program, const fs::path&) {
         fs::remove(program / "KVRMX.inf");
         fs::create_directory(program / "KVRMX.inf");
       },
       4, kFailed, {"setup.exe", "KVRMX.ini", "Win98/", "Win98/KVRMX.sys"}},
      {"Windows 95 driver missing", DriveA::Mapped, IDOK,
       [](const fs::path& program, const fs::path&) { fs::remove(program / "KVRMX95.sys"); },
       5, kFailed, {"setup.exe", "KVRMX.ini", "Win98/", "Win98/KVRMX.sys", "Win98/KVRMX.inf", "Win95/", "Win2000/"}},
      {"source names in another case", DriveA::Mapped, IDOK,
       [](const fs::path& program, const fs::path&) {
         fs::rename(program / "KVRMX20.inf", program / "kvrmx20.INF");
         fs::rename(program / "setup.exe", program / "SETUP.EXE");
       },
       8, kCompleted, kWholeDisk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    suite::RemoveTree(floppy);
    fs::create_directories(floppy);
    suite::RemoveTree(program);
    WriteProgramFiles(1);
    c.prepare(program, floppy);

    MakeDisk(c.drive, c.answer);

    std::vector<std::string> messages{kAsk};
    if (c.lastMessage) messages.push_back(c.lastMessage);
    EXPECT_EQ(Messages(), messages);
    EXPECT_EQ(NoticeTexts().size(), c.noticeTexts);
    EXPECT_EQ(RecordCount("shown dialog InfoDialog \"Copying\""), c.noticeTexts ? 1 : 0);
    EXPECT_EQ(DiskEntries(), c.disk);
    if (c.disk.contains("Win98")) {
      EXPECT_EQ(fs::file_size(floppy / "Win98"), 10u);
    }
    // What was copied before a failure stays; the failed step left nothing under its name.
    ExpectCopiesMatch(c.lastMessage == kCompleted ? std::size(kDiskFiles) : c.noticeTexts ? c.noticeTexts - 1 : 0);
    EXPECT_FALSE(fs::exists(floppy / "no disk"));
  }
  // Destination names are written as the disk's table spells them, whatever the source's case.
  EXPECT_TRUE(fs::exists(floppy / "Win2000" / "KVRMX20.inf"));
  EXPECT_TRUE(fs::exists(floppy / "setup.exe"));
}

TEST_F(MakeDiskTest, TheCommandIsReachedOnlyWithoutAMachineWindow) {
  Start();
  ASSERT_EQ(Frame().CurrentMenuId(), IDR_ORVEXTYPE);
  EXPECT_EQ(Frame().MenuAction(ID_FILE_MAKE_DISK), nullptr);
  EXPECT_EQ(Frame().ToolBarAction(ID_FILE_MAKE_DISK), nullptr);
  for (const formkit::AcceleratorEntry& key : Accelerators()) EXPECT_NE(key.id, ID_FILE_MAKE_DISK) << key.keys;

  Frame().ChildFrames().front()->close();
  ASSERT_EQ(Frame().CurrentMenuId(), IDR_MAINFRAME);
  ASSERT_NE(Frame().MenuAction(ID_FILE_MAKE_DISK), nullptr);
  EXPECT_TRUE(Frame().QueryFrameCommand(ID_FILE_MAKE_DISK).enabled);
  dialogs.answerMessage(IDCANCEL);
  EXPECT_TRUE(Frame().RunFrameCommand(ID_FILE_MAKE_DISK));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, kAsk);
}

}  // namespace
}  // namespace orvex
