// The main of a fuzz target outside the fuzz preset: runs the target once on every file named on
// the command line or lying in a folder named there (its committed corpus), so that the test
// command builds each target and replays the inputs that once found a fault. An input that
// crashes ends the program (the sanitizers of the build report it); otherwise it prints how many
// inputs ran and exits 0. A folder with no files fails, so a corpus that went missing is noticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined by the targets that set something up before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> inputFiles(const std::filesystem::path& argument) {
  if (!std::filesystem::is_directory(argument)) return {argument};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argument))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool replay(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = Foundation::Files::readFile(file);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  // A buffer of exactly the input's size, as libFuzzer gives it, so that a read past the end is
  // caught by AddressSanitizer.
  const auto copy = std::make_unique<std::uint8_t[]>(bytes->size());
  std::copy(bytes->begin(), bytes->end(), copy.get());
  std::fprintf(stderr, "replaying %s\n", file.c_str());
  LLVMFuzzerTestOneInput(copy.get(), bytes->size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <input file or corpus folder>...\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t count = 0;
  for (int index = 1; index < argc; ++index) {
    const std::vector<std::filesystem::path> files = inputFiles(argv[index]);
    if (files.empty()) {
      std::fprintf(stderr, "%s holds no inputs\n", argv[index]);
      return 1;
    }
    for (const auto& file : files) {
      if (!replay(file)) return 1;
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
