// Files: the few file-system operations the components need, over POSIX calls. Paths are plain
// byte strings, absolute or relative to the current working directory. Failures come back as a
// false or absent result, with the system's error in `error` when one is given.
// Any thread may call these; they share no state (the file system itself is shared, of course).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace Foundation::Files {

// The whole content of the file at `path`, read in one go; nothing when it cannot be opened or
// read (no such file, a directory, no permission).
std::optional<std::string> readFile(const std::string& path, std::error_code* error = nullptr);

// Everything that remains to be read from the open file descriptor `fd`, read with plain read()
// calls up to end of file; nothing when a read fails. Does not close `fd`.
std::optional<std::string> readToEnd(int fd, std::error_code* error = nullptr);

// Creates the directory `path` and any missing parents, with default permissions. A directory
// that already exists (or a link to one) counts as success; any other file there is a failure.
bool createDirectories(const std::string& path, std::error_code* error = nullptr);

// Writes `bytes` to the file at `path`, creating it or replacing its content. A plain write, not
// an atomic one: a failure may leave a partial file behind.
bool writeFile(const std::string& path, std::string_view bytes, std::error_code* error = nullptr);

// Renames `from` to `to` without ever replacing an existing `to` (fails with EEXIST then). Uses
// renameat2 with RENAME_NOREPLACE, or link-then-unlink where the file system lacks it.
bool renameWithoutReplacing(const std::string& from, const std::string& to, std::error_code* error = nullptr);

// Removes the file (not a directory) at `path`.
bool removeFile(const std::string& path, std::error_code* error = nullptr);

// `directory` and `name` joined with one "/"; an empty directory stands for the current one.
std::string joinPath(std::string_view directory, std::string_view name);

}  // namespace Foundation::Files
