// Internal to Runtime/LanguageModel/Model: MappedFile, a whole file mapped read-only into memory,
// unmapped when the object goes away. Opening throws ModelLoadError naming the file. The bytes may
// be read from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace LanguageModel {

class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(data_), size_}; }

  // Gives back the resident pages lying wholly inside `range` of a mapping (for data copied
  // elsewhere); they are read from the file again if touched.
  static void dropPages(std::span<const std::byte> range);

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace LanguageModel
