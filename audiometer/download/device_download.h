// Fetching the result dump from the audiometer: open the port, send the request, read the 16,277
// bytes one counted read at a time, check the sum. A dump that did not arrive whole or fails its
// sum is never written into the record.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "result_dump.h"

class TF1Book;

enum class DownloadOutcome {
  Received,          // whole, with a good sum
  PortNotOpened,     // OpenPort failed (see openResult and reason)
  RequestNotSent,    // the request byte could not be written
  NoAnswer,          // not one byte arrived within the read bound
  DumpCutShort,      // some bytes arrived, then the device stopped
  ChecksumFailure,   // all bytes arrived but the sum does not match
};

struct DownloadResult {
  DownloadOutcome outcome = DownloadOutcome::Received;
  std::int32_t openResult = 0;  // OpenPort's code
  std::uint32_t received = 0;   // bytes that arrived
  std::string reason;           // the port layer's words for an open or transfer failure

  bool ok() const { return outcome == DownloadOutcome::Received; }
};

// Called before byte `position` (0 to 16276) is read, so a caller can show the bytes already in.
using DownloadProgress = std::function<void(int position)>;

// Requests the dump on `portName` (9600 baud, 8 data bits, no parity, one stop bit) and receives it
// into `dump`. The bytes of `dump` are undefined unless the result is ok.
DownloadResult ReceiveResultDump(const QString& portName, ResultDump& dump, const DownloadProgress& progress);

// ReceiveResultDump into DumpBuffer, then, only when it is ok, WriteDumpToWorkbook into `record`.
DownloadResult DownloadTestResult(const QString& portName, TF1Book& record, const DownloadProgress& progress);

// The message box that tells the user why nothing was stored.
struct DownloadMessage {
  std::string text;
  std::string caption;
  unsigned flags;  // MB_* buttons and icon
};
DownloadMessage DownloadFailureMessage(const DownloadResult& result, const QString& portName);
