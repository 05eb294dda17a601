/*
 * Fetches one dump over a serial port and words the result for the user. DownloadTestResult
 * receives into the shared DumpBuffer and passes it to the decoder only when ReceiveResultDump
 * returns ok, so a failed transfer may overwrite the buffer but leaves the record alone.
 * ReceiveResultDump returns at the first step that fails, and DownloadFailureMessage later turns
 * that outcome, the open code and the byte count into text.
 */
#include "device_download.h"

#include "Tserial.h"
#include "dump_decoder.h"
#include "serial/port_map.h"
#include "ui/message_box.h"

namespace {

constexpr std::int32_t kLinkBaudRate = 9600;
constexpr std::uint8_t kNoParity = 0;

DownloadResult Outcome(DownloadOutcome outcome, std::uint32_t received = 0, std::string reason = {}) {
  DownloadResult result;
  result.outcome = outcome;
  result.received = received;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

DownloadResult ReceiveResultDump(const QString& portName, ResultDump& dump, const DownloadProgress& progress) {
  Tserial port;
  const std::string name = portName.toStdString();
  if (const std::int32_t opened = port.OpenPort(name.c_str(), kLinkBaudRate, kNoParity); opened != Tserial::kOpened) {
    // The open code travels with the result because DownloadFailureMessage uses it to tell a port
    // that did not open from one that rejected its settings.
    DownloadResult result = Outcome(DownloadOutcome::PortNotOpened, 0, serial::LastFailureReason());
    result.openResult = opened;
    return result;
  }
  const std::uint8_t request = kDumpRequestByte;
  if (!port.PutBytes(&request, 1)) return Outcome(DownloadOutcome::RequestNotSent, 0, serial::LastFailureReason());

  for (std::uint32_t i = 0; i < kDumpSize; ++i) {
    // Reported before the read, so when byte i never comes the last position shown is i, and a
    // full transfer ends at 16276.
    if (progress) progress(static_cast<int>(i));
    // Here i equals the number of bytes already stored: failing at i = 1000 means 1,000 arrived,
    // while failing at 0 means the device never answered.
    if (port.GetBytes(&dump[i], 1) != 1)
      return Outcome(i == 0 ? DownloadOutcome::NoAnswer : DownloadOutcome::DumpCutShort, i, serial::LastFailureReason());
  }
  port.ClosePort();
  if (!DumpChecksumIsGood(dump)) return Outcome(DownloadOutcome::ChecksumFailure, kDumpSize);
  return Outcome(DownloadOutcome::Received, kDumpSize);
}

DownloadResult DownloadTestResult(const QString& portName, TF1Book& record, const DownloadProgress& progress) {
  DownloadResult result = ReceiveResultDump(portName, DumpBuffer, progress);
  if (result.ok()) WriteDumpToWorkbook(DumpBuffer, record);
  return result;
}

DownloadMessage DownloadFailureMessage(const DownloadResult& result, const QString& portName) {
  const std::string port = portName.toStdString();
  // The separator is part of the reason, so an empty reason leaves the sentence without a dangling
  // colon.
  const std::string reason = result.reason.empty() ? std::string() : ": " + result.reason;
  const unsigned warning = MB_OK | MB_ICONWARNING;
  switch (result.outcome) {
    case DownloadOutcome::Received:
      return {"", "Rescive Report", MB_OK};
    case DownloadOutcome::ChecksumFailure:
      return {"Checksum Failure", "Rescive Report", MB_OK};
    case DownloadOutcome::PortNotOpened:
      if (result.openResult == Tserial::kOpenFailed)
        return {"The port " + port + " could not be opened" + reason + ".\nNothing was downloaded.",
                "Download Test Result", warning};
      return {"The port " + port + " could not be set to 9600 baud, 8 data bits, no parity" + reason +
                  ".\nNothing was downloaded.",
              "Download Test Result", warning};
    case DownloadOutcome::RequestNotSent:
      return {"The request could not be sent on " + port + reason + ".\nNothing was downloaded.",
              "Download Test Result", warning};
    case DownloadOutcome::NoAnswer:
      return {"The audiometer did not answer on " + port + reason +
                  ".\nCheck that it is connected to this port and switched on, then try again.",
              "Download Test Result", warning};
    case DownloadOutcome::DumpCutShort:
      return {"The audiometer on " + port + " stopped sending after " + std::to_string(result.received) + " of " +
                  std::to_string(kDumpSize) + " bytes" + reason + ".\nNothing was stored; please try again.",
              "Download Test Result", warning};
  }
  // Reached only if outcome holds a value outside the enumerators handled above.
  return {"", "Download Test Result", warning};
}
