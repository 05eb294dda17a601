// The registry store's file: any bytes give the whole tree or a RegistryFormatError with its line,
// and the tree written back reads as the same tree.
#include "registry_codec.h"
#include "registry_file_sample.h"
#include "support/fuzz_target.h"

using winsys::detail::DecodeRegistry;
using winsys::detail::EncodeRegistry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<winsys::detail::KeyNode> root;
  try {
    root = DecodeRegistry(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const winsys::detail::RegistryFormatError&) {
    return 0;
  }
  const std::string written = EncodeRegistry(*root);
  fuzz::Check(EncodeRegistry(*DecodeRegistry(written)) == written, "the tree changed when written and read again");
  return 0;
}

namespace fuzz {

// The good file of the codec tests, a value of each form, and the smallest file.
std::vector<std::string> Seeds() {
  return {
      std::string(winsys::detail::kGoodRegistryFile),
      "norsuite registry 1\n"
      "key \"HKEY_LOCAL_MACHINE\"\n"
      "key \"HKEY_LOCAL_MACHINE\" \"SOFTWARE\"\n"
      "key \"HKEY_LOCAL_MACHINE\" \"SOFTWARE\" \"NotifyRemove\"\n"
      "value \"Remove\" binary 01\n"
      "value \"\" raw 7 41000000\n"
      "end 3 2\n",
      "norsuite registry 1\nend 0 0\n",
  };
}

}  // namespace fuzz
