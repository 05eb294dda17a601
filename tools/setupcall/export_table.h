// The exports of nicsetup as the front end calls them: by name, with their arguments from words.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace setupcall {

struct ExportEntry {
  const char* name;
  const char* arguments;  // "text id", "index", ... for --help
  std::size_t count;      // how many words it takes
  std::function<int(const std::vector<std::string>&)> call;
};

const std::vector<ExportEntry>& Exports();
const ExportEntry* FindExport(const std::string& name);

}  // namespace setupcall
