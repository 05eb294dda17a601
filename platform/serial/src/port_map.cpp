// COM names, their mapping to host devices, and the registration of the names with CreateFileA.
#include "serial/port_map.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

#include "failure_reason.h"
#include "machine_state.h"
#include "registration.h"
#include "serial_port.h"
#include "win32/machine.h"

namespace serial {
namespace {

// The casts matter: toupper is undefined for negative values, which a plain char above 127 can be.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsMappable(int portNumber) { return portNumber >= kFirstPort && portNumber <= kLastPort; }

// Runs when CreateFileA is given a name the registered test accepts. The open is logged before the
// name is checked, so refused opens are in the log too. The port's name is rebuilt from its
// number, so "\\.\com03" appears as COM3 in messages.
std::shared_ptr<win32::DeviceFile> OpenComName(const win32::DeviceOpenRequest& request) {
  detail::RecordCall(CommCall::Open);
  const std::string name(request.name);
  if (!CheckPortName(name.c_str())) return nullptr;
  const int number = *ComPortNumber(name);
  return detail::SerialPort::Open("COM" + std::to_string(number), *DevicePathOf(number));
}

// Registered from a static initialiser in every translation unit a caller of the layer links, and
// again from the entry points, so CreateFileA knows the names before the first COM port opens.
const bool registeredAtStart = (detail::EnsureComNamesRegistered(), true);

}  // namespace

namespace detail {

void EnsureComNamesRegistered() {
  // The name test accepts numbers beyond COM8 as well, so COM9 comes to OpenComName and fails with
  // a reason of this layer.
  win32::RegisterDeviceNames("serial:COM", [](std::string_view name) { return ComPortNumber(name).has_value(); },
                             OpenComName);
}

}  // namespace detail

std::optional<int> ComPortNumber(std::string_view name) {
  // The prefix is four characters long; a name that is nothing but the prefix is left whole and
  // fails the next test.
  if (name.size() > 4 && name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
  if (name.size() < 4 || !EqualsIgnoringCase(name.substr(0, 3), "COM")) return std::nullopt;
  const std::string_view digits = name.substr(3);
  // At most three digits are accepted: "COM008" gives 8, while "COM0008" gives nothing.
  if (digits.size() > 3) return std::nullopt;
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The digits must run to the end of the name, so "COM1:" is refused. from_chars does read a
  // minus sign, and the lower limit then drops "COM-1" along with "COM0".
  if (error != std::errc() || end != digits.data() + digits.size() || number < 1) return std::nullopt;
  return number;
}

std::optional<std::filesystem::path> DevicePathOf(int portNumber) {
  if (!IsMappable(portNumber)) return std::nullopt;
  // An unset optional means no level has spoken yet, while an empty path is an answer and ends the
  // search. MapPort(2, "") therefore unmaps COM2 even if SUITE_COM2 names a device, and so does
  // setting SUITE_COM2 to nothing.
  std::optional<std::filesystem::path> device;
  {
    auto& state = detail::CurrentMachineState();
    std::lock_guard lock(state.mutex);
    if (auto it = state.mappedPorts.find(portNumber); it != state.mappedPorts.end()) device = it->second;
  }
  if (!device) {
    const std::string variable = "SUITE_COM" + std::to_string(portNumber);
    if (const char* value = std::getenv(variable.c_str())) device = std::filesystem::path(value);
  }
  if (!device) {
    const auto& configured = win32::Machine::current().settings().comPorts;
    if (auto it = configured.find(portNumber); it != configured.end()) device = it->second;
  }
  if (!device) device = "/dev/ttyS" + std::to_string(portNumber - 1);
  if (device->empty()) return std::nullopt;
  return device;
}

void MapPort(int portNumber, std::filesystem::path device) {
  detail::EnsureComNamesRegistered();
  // A number outside 1 to 8 is ignored without an error; DevicePathOf would not look it up anyway.
  if (!IsMappable(portNumber)) return;
  auto& state = detail::CurrentMachineState();
  std::lock_guard lock(state.mutex);
  state.mappedPorts[portNumber] = std::move(device);
}

void ForgetPortMapping(int portNumber) {
  auto& state = detail::CurrentMachineState();
  std::lock_guard lock(state.mutex);
  state.mappedPorts.erase(portNumber);
}

bool CheckPortName(const char* name) {
  detail::EnsureComNamesRegistered();
  // A null name is told apart from a wrong one: it gives ERROR_INVALID_PARAMETER.
  if (!name) return detail::Fail(ERROR_INVALID_PARAMETER, "no port was named");
  const auto number = ComPortNumber(name);
  if (!number) {
    std::string reason = "\"";
    reason.append(name).append("\" is not a serial port (COM1 to COM8)");
    return detail::Fail(ERROR_FILE_NOT_FOUND, std::move(reason));
  }
  // Being mapped is all that is asked here. Whether the device exists shows when SerialPort::Open
  // tries it.
  if (!DevicePathOf(*number))
    return detail::Fail(ERROR_FILE_NOT_FOUND, "COM" + std::to_string(*number) + " is not mapped to a device");
  return detail::Succeed();
}

}  // namespace serial
