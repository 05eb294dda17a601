// Uvo opening a patient file: the workbook read, "Table To Form", then Fill Chart when the record
// holds test data. Any file gives the record on the form or a WorkbookError that names the reason.
#include <QFile>

#include "dump_decoder.h"
#include "demonstration_dump.h"
#include "support/fuzz_target.h"
#include "support/uvo_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TForm1& form = fuzz::UvoForm();
  static const QString path = fuzz::UvoWorkPath("fuzz.uvo");
  {
    QFile file(path);
    fuzz::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == qint64(size),
                "the input could not be written as a file");
  }
  form.F1Book1 = form.BlankRecord();
  try {
    short fileType = 2;
    form.F1Book1.ReadWorkbook(path, fileType);
  } catch (const WorkbookError&) {
    fuzz::Check(form.F1Book1 == form.BlankRecord(), "a refused file changed the record");
    return 0;
  }
  form.SpeedButton4Click();  // Table To Form
  if (!form.F1Book1.GetCellText(3, 1).isEmpty()) fuzz::ShowRecord(form, false);
  return 0;
}

namespace fuzz {

// Patient files as Uvo writes them, ended by a bare END line so that mutations are not all refused
// for their checksum.
std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  const auto add = [&](const TF1Book& record) {
    const QString path = UvoWorkPath("seed.uvo");
    record.WriteWorkbook(path, 2);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    std::string bytes = file.readAll().toStdString();
    bytes.erase(bytes.rfind("END"));
    seeds.push_back(bytes + "END\n");
  };
  TF1Book record;
  record.SetCellText(1, 1, "Uvo (Alfa3.4)");
  record.SetCellText(1, 2, "Zoë Müller");
  add(record);
  const audiometer_sim::DumpBytes demonstration = audiometer_sim::DemonstrationDump();
  ResultDump dump;
  std::copy(demonstration.begin(), demonstration.end(), dump.begin());
  WriteDumpToWorkbook(dump, record);
  add(record);
  return seeds;
}

}  // namespace fuzz
