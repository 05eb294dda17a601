// The files Uvo keeps in its working folder (AppDir): the five chart background bitmaps and the
// blank template, written hidden at start and deleted at the end. Nothing reads them back: the
// program uses its copies in memory, so a second copy of Uvo in the same folder, a read-only
// folder or left-over files of any kind change nothing.
#pragma once

#include <QString>
#include <array>

namespace formkit {
class Picture;
}

namespace uvo {

enum class WorkBitmap { Arl, Arl2, Brl, Crl, Drl };
inline constexpr std::array<const char*, 5> kWorkBitmapNames = {"ARL.bmp", "ARL2.bmp", "BRL.bmp", "CRL.bmp", "DRL.bmp"};
inline constexpr const char* kTemplateName = "NORM.UVO";
inline constexpr const char* kSettingsName = "uvoset.ini";
inline constexpr const char* kHelpName = "uvo.hlp";

// Deletes each of the six work files that exists (left over from a run that did not end normally,
// or the files of this run at its end). Results are not checked: what stays is never read.
void DeleteWorkFiles(const QString& appDir);
// Saves `picture` as `name` in `appDir` when no file of that name exists there.
void WriteWorkBitmap(const QString& appDir, const char* name, const formkit::Picture& picture);
// Gives a work file the hidden attribute alone.
void HideWorkFile(const QString& appDir, const char* name);

}  // namespace uvo
