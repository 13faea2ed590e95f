// Feeds arbitrary bytes to the hook runner as its standard input, against a fixed last-paste
// record that a prompt holding "please fix the login bug" matches. After every run the inbox must
// hold no temporary file, and at most the one entry that run published (then removed again).
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENClaudeHookRunner.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Instant.h"
#include "fuzz/ScratchFolder.h"

namespace {

std::string recordPath;
std::string inboxPath;
// 2026-01-01T00:00:00Z, the record's date; the runs happen 30 seconds later.
const Foundation::Instant kPasteDate(1767225600, 0);

std::vector<std::string> inboxNames() {
  std::vector<std::string> names;
  if (DIR* directory = opendir(inboxPath.c_str())) {
    while (dirent* item = readdir(directory)) {
      std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = FuzzSupport::makeScratchFolder("hook-fuzz");
  recordPath = Foundation::Files::joinPath(folder, "last-paste.json");
  inboxPath = Foundation::Files::joinPath(folder, "inbox");
  const char* record =
      R"({"id":"0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","text":"please fix the login bug","date":"2026-01-01T00:00:00Z"})";
  if (!Foundation::Files::writeFile(recordPath, record)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool published = KORVENClaudeHookRunner::run(input, recordPath, inboxPath, Foundation::Instant(kPasteDate.secondsSinceEpoch() + 30, 0));
  std::vector<std::string> names = inboxNames();
  if (names.size() != (published ? 1u : 0u)) abort();
  for (const std::string& name : names) {
    if (name.rfind(".tmp-", 0) == 0 || name.size() != 41) abort();
    unlink(Foundation::Files::joinPath(inboxPath, name).c_str());
  }
  return 0;
}
