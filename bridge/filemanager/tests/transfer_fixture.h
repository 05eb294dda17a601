// The multi-file transfer engine on PC A, PC B with only Command bound: the file-access fixture
// plus a progress dialog, the transfer buffer, the driver's bracket of a transfer, and readers of
// what the call log kept of each multi-file call.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <cstring>
#include <map>

#include "dialogs/progress_dialog.h"
#include "file_access_fixture.h"
#include "transfer_calls.h"

namespace orvex::testing {

class TransferTest : public FileAccessTest {
 protected:
  void SetUp() override {
    FileAccessTest::SetUp();
    progress = new ProgressDialog(state);
  }
  void TearDown() override {
    delete progress.data();
    FileAccessTest::TearDown();
  }

  // What the drivers do around the engine: open, one call per item, end.
  void Upload(const std::string& folder, const std::vector<std::string>& names, const std::string& destination) {
    state.TransferError = 0;
    ASSERT_TRUE(SendXferMultiFileRequest());
    for (const std::string& name : names) {
      if (state.TransferError || state.PasteStopFlag) break;
      const std::string path = JoinPath(folder, name);
      engine.SendItemToRemote(kLocalSide, path, name, destination, Record(kLocalSide, path));
    }
    if (state.TransferError) return;
    EXPECT_TRUE(engine.SendEndOfList());
    EXPECT_TRUE(SendXferMultiFileComplete());
  }
  void Download(const std::string& folder, const std::vector<std::string>& names, const std::string& destination) {
    state.TransferError = 0;
    ASSERT_TRUE(SendReadMultiFileRequest());
    for (const std::string& name : names) {
      if (!state.TransferError) engine.ReceiveItemsFromRemote(JoinPath(folder, name), name, destination);
      if (state.CancelFlag) break;
    }
    engine.SendEndOfRequests();
    SendReadMultiFileComplete();
  }

  // Starts a fresh operation: state, failed files, prompts and the call log.
  void Fresh(BeforeCommandCall before = {}) {
    state = OperationState{};
    failed.Clear();
    questions.clear();
    engine.YesToAllOverwrite = 0;
    CommandCallLog::Start(std::move(before));
  }

  // The progress dialog's Cancel, pressed while the engine runs: it arrives with the messages the
  // engine dispatches.
  void PressCancelSoon() {
    QMetaObject::invokeMethod(progress.data(), [p = progress] { if (p) p->OnCancel(); }, Qt::QueuedConnection);
  }

  // ---- what the call log kept ----
  static std::vector<CommandCall> CallsOf(const std::string& exportName) {
    std::vector<CommandCall> calls;
    for (const CommandCall& call : CommandCallLog::Calls())
      if (call.exportName == exportName) calls.push_back(call);
    return calls;
  }
  static MULTIFILE_HEADER HeaderOf(const CommandCall& call) {
    MULTIFILE_HEADER header{};
    if (call.record.size() == sizeof header) std::memcpy(&header, call.record.data(), sizeof header);
    return header;
  }
  static WIN32_FIND_DATAA FindDataOf(const MULTIFILE_HEADER& header) {
    WIN32_FIND_DATAA record;
    std::memcpy(&record, reinterpret_cast<const BYTE*>(&header) + offsetof(MULTIFILE_HEADER, findData), sizeof record);
    return record;
  }
  static DWORD WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    DWORD value = 0;
    for (int i = 0; i < 4; ++i) value |= DWORD(bytes.at(offset + i)) << (8 * i);
    return value;
  }
  // The upload data packets' length fields, by the destination of the header they followed.
  static std::map<std::string, std::vector<DWORD>> PacketLengths() {
    std::map<std::string, std::vector<DWORD>> lengths;
    std::string file;
    for (const CommandCall& call : CommandCallLog::Calls()) {
      if (call.exportName == "USBCMD_SendFileHeader") file = call.path;
      if (call.exportName == "USBCMD_SendFileData") lengths[file].push_back(WordAt(call.record, 0));
    }
    return lengths;
  }
  // The status byte of each upload data packet.
  static std::vector<BYTE> PacketStatuses() {
    std::vector<BYTE> statuses;
    for (const CommandCall& call : CallsOf("USBCMD_SendFileData")) statuses.push_back(call.record.at(4));
    return statuses;
  }
  static std::vector<BYTE> Decisions() {
    std::vector<BYTE> decisions;
    for (const CommandCall& call : CallsOf("USBCMD_SendCheckResult")) decisions.push_back(call.record.at(0));
    return decisions;
  }
  // (maximum asked, count received) of each download data read.
  static std::vector<std::pair<DWORD, DWORD>> Reads() {
    std::vector<std::pair<DWORD, DWORD>> reads;
    for (const CommandCall& call : CallsOf("USBCMD_ReadFileData"))
      reads.emplace_back(WordAt(call.record, 0), WordAt(call.record, 4));
    return reads;
  }

  // ---- a scripted download server on B ----
  static transfer::DownloadStep HeaderStep(BYTE kind, BYTE flag, const std::string& path, DWORD size = 0,
                                           DWORD sizeHigh = 0) {
    WIN32_FIND_DATAA record{};
    record.nFileSizeLow = size;
    record.nFileSizeHigh = sizeHigh;
    record.dwFileAttributes = kind == MULTIFILE_KIND_FOLDER ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    std::memcpy(record.cFileName, path.data(), std::min(path.size(), sizeof record.cFileName));
    MULTIFILE_HEADER header{};
    header.kind = kind;
    header.flag = flag;
    std::memcpy(reinterpret_cast<BYTE*>(&header) + offsetof(MULTIFILE_HEADER, findData), &record, sizeof record);
    return {header, {}};
  }
  static transfer::DownloadStep BlockStep(std::size_t bytes, char fill = 'x') {
    return {std::nullopt, std::vector<std::uint8_t>(bytes, std::uint8_t(fill))};
  }

  // Every file below a host folder: relative path → content (the layer's attribute store left out).
  static std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".norsuite"))
        files[fs::relative(entry.path(), folder).string()] = transfer::testing::ReadHostFile(entry.path());
    return files;
  }

  std::vector<BYTE> buffer;
  QPointer<ProgressDialog> progress;
  FileAccess engine{OperationContext{state, failed, &progress, nullptr, &buffer}};
};

}  // namespace orvex::testing
