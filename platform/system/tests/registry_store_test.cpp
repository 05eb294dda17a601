// The registry store: values of every type survive a reopen, names ignore case and keep it, a damaged
// file is refused whole and left as it was, and one opener owns a file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "win32/machine.h"
#include "winsys/machine_registry.h"
#include "winsys/registry_store.h"

namespace winsys {
namespace {

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests that run side by side, in one process
    // or several, out of each other's files.
    folder_ = std::filesystem::temp_directory_path() /
              ("winsys-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, and a later process may get the same id; its
    // old file must not be read here.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path file() const { return folder_ / "registry.txt"; }

  std::string fileText() const {
    // Binary mode, so that a comparison of two readings is one of exact bytes.
    std::ifstream in(file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
};

TEST_F(RegistryStoreTest, FourTypesSurviveAReopen) {
  const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\netbulk";
  const std::vector<std::pair<std::string, RegistryValue>> values{
      {"Sz", RegistryValue::String(u"0012AB34CD56")},
      {"Multi", RegistryValue::MultiString({u"one", u"two"})},
      {"Dword", RegistryValue::Dword(0xDEADBEEF)},
      {"Binary", RegistryValue::Binary({0x00, 0x01, 0xFF})},
  };
  {
    // The first store lives in this inner scope so that it gives the file up before the next Open,
    // which throws while another store owns it. What is compared below was therefore read from the
    // file, not kept in memory.
    auto store = RegistryStore::Open(file());
    ASSERT_EQ(store->createKey(key), RegistryStatus::Ok);
    for (const auto& [name, value] : values) ASSERT_EQ(store->setValue(key, name, value), RegistryStatus::Ok);
  }
  auto store = RegistryStore::Open(file());
  for (const auto& [name, value] : values) EXPECT_EQ(store->value(key, name), value) << name;
  // The names come back sorted, not in the order they were set, which began with Sz.
  EXPECT_EQ(store->valueNames(key), (std::vector<std::string>{"Binary", "Dword", "Multi", "Sz"}));
}

TEST_F(RegistryStoreTest, NamesIgnoreCaseAndKeepTheFirstSpelling) {
  auto store = RegistryStore::InMemory();
  ASSERT_EQ(store->createKey("HKLM\\Software\\NotifyRemove"), RegistryStatus::Ok);
  // The root is spelled in three ways in this test, and all of them reach the key made above. The
  // second setValue finds Remove under another case and replaces its data, so one value is left,
  // holding 2.
  ASSERT_EQ(store->setValue("\\REGISTRY\\MACHINE\\SOFTWARE\\notifyremove", "Remove", RegistryValue::Binary({1})),
            RegistryStatus::Ok);
  ASSERT_EQ(store->setValue("hkey_local_machine\\software\\NOTIFYREMOVE", "REMOVE", RegistryValue::Binary({2})),
            RegistryStatus::Ok);
  EXPECT_EQ(store->value("HKLM\\SOFTWARE\\NotifyRemove", "remove"), RegistryValue::Binary({2}));
  // The spelling is the one createKey was given, although setValue has since named the key
  // SOFTWARE.
  EXPECT_EQ(store->subkeyNames("HKLM"), std::vector<std::string>{"Software"});
  EXPECT_EQ(store->valueNames("HKLM\\Software\\NotifyRemove"), std::vector<std::string>{"Remove"});
}

TEST_F(RegistryStoreTest, KeyOperationsReportWhatWentWrong) {
  auto store = RegistryStore::InMemory();
  ASSERT_EQ(store->createKey("HKLM\\A\\B"), RegistryStatus::Ok);
  // Setting a value does not make the key it belongs to.
  EXPECT_EQ(store->setValue("HKLM\\Missing", "x", RegistryValue::Dword(1)), RegistryStatus::NotFound);
  EXPECT_EQ(store->createKey("HKCU\\X"), RegistryStatus::BadPath);
  // The root cannot be deleted, and the answer is the one for a bad path, not for a key with
  // subkeys.
  EXPECT_EQ(store->deleteKey("HKLM"), RegistryStatus::BadPath);
  EXPECT_EQ(store->deleteKey("HKLM\\A"), RegistryStatus::HasSubkeys);
  EXPECT_EQ(store->deleteValue("HKLM\\A", "x"), RegistryStatus::NotFound);
  // deleteKey refused this key because of B; deleteTree takes both, and finds A by its lower-case
  // name.
  EXPECT_EQ(store->deleteTree("HKLM\\a"), RegistryStatus::Ok);
  EXPECT_FALSE(store->keyExists("HKLM\\A\\B"));
  EXPECT_EQ(store->deleteKey("HKLM\\A"), RegistryStatus::NotFound);
}

TEST_F(RegistryStoreTest, DamagedFileIsRefusedWholeAndLeftAsItWas) {
  {
    auto store = RegistryStore::Open(file());
    ASSERT_EQ(store->createKey("HKLM\\SOFTWARE\\X"), RegistryStatus::Ok);
  }
  std::string text = fileText();
  text.replace(text.find("end 3 0"), 7, "end 4 0");  // a record lost
  // The stream is a temporary, closed at the end of this statement, so the whole text is in the
  // file before Open reads it.
  std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
  try {
    RegistryStore::Open(file());
    ADD_FAILURE() << "damaged file accepted";
  } catch (const RegistryError& error) {
    EXPECT_NE(std::string(error.what()).find(file().string()), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("line 5"), std::string::npos) << error.what();
  }
  EXPECT_EQ(fileText(), text);
}

TEST_F(RegistryStoreTest, SecondOpenerIsRefusedWhileTheFirstOwnsTheFile) {
  auto first = RegistryStore::Open(file());
  EXPECT_THROW(RegistryStore::Open(file()), RegistryError);
  // Destroying the store is what gives the file up; there is no separate close.
  first.reset();
  EXPECT_NO_THROW(RegistryStore::Open(file()));
}

TEST_F(RegistryStoreTest, ChangeThatCannotBeWrittenIsUndone) {
  auto store = RegistryStore::Open(file());
  ASSERT_EQ(store->createKey("HKLM\\Kept"), RegistryStatus::Ok);
  // A folder in the way stops the write even for a user whom permission bits would not stop.
  std::filesystem::create_directory(folder_ / "registry.txt.new");  // the temporary file cannot be made
  EXPECT_EQ(store->createKey("HKLM\\Lost"), RegistryStatus::WriteFailed);
  // The failed key is gone from memory too, so the store does not answer with something the file
  // lacks.
  EXPECT_FALSE(store->keyExists("HKLM\\Lost"));
  EXPECT_TRUE(store->keyExists("HKLM\\Kept"));
}

TEST_F(RegistryStoreTest, EachMachineHasItsOwnRegistryFile) {
  win32::MachineSettings settingsA;
  settingsA.dataFolder = folder_ / "a";
  win32::MachineSettings settingsB;
  settingsB.dataFolder = folder_ / "b";
  win32::Machine a(settingsA);
  win32::Machine b(settingsB);
  {
    // MachineRegistry() follows the machine that is current on this thread, so the scope must end
    // before b becomes current.
    win32::MachineScope scope(a);
    ASSERT_EQ(MachineRegistry().createKey("HKLM\\OnlyA"), RegistryStatus::Ok);
  }
  win32::MachineScope scope(b);
  EXPECT_FALSE(MachineRegistry().keyExists("HKLM\\OnlyA"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "a" / "registry.txt"));
}

}  // namespace
}  // namespace winsys
