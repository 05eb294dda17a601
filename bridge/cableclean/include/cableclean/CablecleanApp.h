// The driver remover's application object: removes the bridge cable's USB driver from this PC
// (device entries, registry keys, the stored INF file and the driver file), by one procedure for
// Windows 95/98 and one for the NT family. It shows nothing and may be run again at any time.
#pragma once

#include <string>

#include "win32/types.h"

class CCablecleanApp {
 public:
  // Runs RemoveDriver and returns FALSE, so the program ends.
  BOOL InitInstance();

  // Each → 1 done, 0 failed.
  int RemoveDriver();
  int RemoveDriver9x();
  int CleanRegistry9x();
  int RemoveDriverNT();
  int FindInfName();
  int RemoveDevices();
  // `hardwareIds` ends with a null entry.
  int RemoveDevicesByHardwareId(const GUID* classGuid, const char* const* hardwareIds);

  BOOL m_bWin9x = FALSE;
  std::string m_strInfName;

 private:
  // The remover has no windows: the control container and 3-D controls have nothing to do.
  void AfxEnableControlContainer() {}
  void Enable3dControls() {}
  // The Windows folder + `relative` ("\inf\...").
  static std::string WindowsPath(const char* relative);
  // Deletes the NT family's INF file when it is one Windows stored for the cable's driver.
  void DeleteStoredInf();
};
