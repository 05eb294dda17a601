// The Win32 communications calls on a COM port handle.
#include <memory>

#include "failure_reason.h"
#include "machine_state.h"
#include "registration.h"
#include "serial/comm.h"
#include "serial_port.h"

namespace {

using serial::CommCall;
using serial::detail::SerialPort;

// Links the COM names in every program that configures a port.
const bool registeredAtStart = (serial::detail::EnsureComNamesRegistered(), true);

// Looks the handle up and keeps it just if the device behind it is a SerialPort, so a handle to
// another kind of device gets the same refusal as no handle at all. The returned shared_ptr keeps
// the port alive until the calling function is done with it.
std::shared_ptr<SerialPort> PortOf(HANDLE handle) {
  auto port = std::dynamic_pointer_cast<SerialPort>(win32::DeviceFromHandle(handle));
  if (!port) serial::detail::Fail(ERROR_INVALID_HANDLE, "the handle is not an open COM port");
  return port;
}

// The port behind `handle`, or nullptr (with the last error set) when the handle is no port or the
// fault seam makes `call` fail.
std::shared_ptr<SerialPort> PortFor(CommCall call, HANDLE handle) {
  // The call is logged before the handle is looked at, so a call on a bad handle is recorded too.
  // The seam's answer counts once a port is found: a bad handle still reports
  // ERROR_INVALID_HANDLE, not ERROR_GEN_FAILURE.
  const bool mustFail = serial::detail::RecordCall(call);
  auto port = PortOf(handle);
  if (port && mustFail) {
    serial::detail::Fail(ERROR_GEN_FAILURE, "the port refused its configuration");
    return nullptr;
  }
  return port;
}

}  // namespace

extern "C" {

BOOL SetCommMask(HANDLE file, DWORD eventMask) {
  serial::detail::RecordArguments([&](serial::CommArguments& kept) { kept.eventMask = eventMask; });
  auto port = PortFor(CommCall::SetCommMask, file);
  return port ? port->SetMask(eventMask) : FALSE;
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
  // A null block leaves the arguments of the previous call in place, though PortFor still logs the
  // call itself.
  if (timeouts) serial::detail::RecordArguments([&](serial::CommArguments& kept) { kept.timeouts = *timeouts; });
  auto port = PortFor(CommCall::SetCommTimeouts, file);
  if (!port) return FALSE;
  if (!timeouts) return serial::detail::Fail(ERROR_INVALID_PARAMETER, "no time-outs were given");
  return port->SetTimeouts(*timeouts);
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
  // Goes through PortOf rather than PortFor: the two getters are neither recorded nor failed by
  // the seam.
  auto port = PortOf(file);
  if (!port) return FALSE;
  if (!timeouts) return serial::detail::Fail(ERROR_INVALID_PARAMETER, "no time-out block was given");
  *timeouts = port->Timeouts();
  return serial::detail::Succeed();
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
  if (dcb) serial::detail::RecordArguments([&](serial::CommArguments& kept) { kept.state = *dcb; });
  auto port = PortFor(CommCall::SetCommState, file);
  if (!port) return FALSE;
  // The handle is judged before the pointer, so with both bad the caller sees
  // ERROR_INVALID_HANDLE.
  if (!dcb) return serial::detail::Fail(ERROR_INVALID_PARAMETER, "no device-control block was given");
  return port->SetState(*dcb);
}

BOOL GetCommState(HANDLE file, LPDCB dcb) {
  auto port = PortOf(file);
  if (!port) return FALSE;
  if (!dcb) return serial::detail::Fail(ERROR_INVALID_PARAMETER, "no device-control block was given");
  return port->GetState(*dcb);
}

}  // extern "C"
