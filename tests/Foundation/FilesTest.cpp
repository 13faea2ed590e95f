/*
 * Checks the whole-file helpers in Foundation::Files inside a fresh TemporaryDirectory for each
 * test. It covers writing and reading back binary and empty contents, the error codes for a
 * missing path and for a directory, reading a pipe to its end, creating nested directories,
 * renaming that refuses to overwrite, removing only regular files, and joining path pieces. Where
 * the layout matters, the test ends by comparing the directory listing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/Files.h"
#include "tests/Support/TemporaryDirectory.h"

namespace Files = Foundation::Files;
using TestSupport::TemporaryDirectory;

TEST(Files, WritesAndReadsWholeFiles) {
  TemporaryDirectory folder;
  // The bytes hold an embedded NUL and a 0xff byte, then 200000 filler bytes. A reader that
  // stopped at NUL, decoded text or read one fixed buffer would fail.
  std::string bytes("a\0b\xff", 4);
  bytes += std::string(200000, 'x');
  ASSERT_TRUE(Files::writeFile(folder / "f", bytes));
  EXPECT_EQ(Files::readFile(folder / "f"), bytes);
  // Writing a shorter text over the same file must truncate it, so only "short" is read back and
  // none of the x's remain.
  ASSERT_TRUE(Files::writeFile(folder / "f", "short"));
  EXPECT_EQ(Files::readFile(folder / "f"), "short");
  ASSERT_TRUE(Files::writeFile(folder / "empty", ""));
  EXPECT_EQ(Files::readFile(folder / "empty"), "");
}

TEST(Files, ReadFailures) {
  TemporaryDirectory folder;
  std::error_code error;
  EXPECT_FALSE(Files::readFile(folder / "missing", &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  // Reading a directory must fail with is_a_directory rather than return empty contents.
  EXPECT_FALSE(Files::readFile(folder.path(), &error));
  EXPECT_EQ(error, std::errc::is_a_directory);
}

TEST(Files, ReadsToEndOfAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The write end is closed before reading, so readToEnd sees end of file instead of blocking.
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  close(ends[1]);
  EXPECT_EQ(Files::readToEnd(ends[0]), "abc");
  close(ends[0]);
}

TEST(Files, CreatesDirectoriesWithParents) {
  TemporaryDirectory folder;
  EXPECT_TRUE(Files::createDirectories(folder / "a/b/c"));
  EXPECT_TRUE(Files::createDirectories(folder / "a/b/c"));  // existing counts as success
  // Doubled and trailing slashes are accepted, and only a/b/d is new here.
  EXPECT_TRUE(Files::createDirectories(folder / "a//b/d/"));
  ASSERT_TRUE(Files::writeFile(folder / "file", "x"));
  ASSERT_EQ(symlink((folder / "a").c_str(), (folder / "link").c_str()), 0);
  // A symlink to an existing directory counts as an existing directory.
  EXPECT_TRUE(Files::createDirectories(folder / "link"));
  std::error_code error;
  EXPECT_FALSE(Files::createDirectories(folder / "file", &error));
  EXPECT_EQ(error, std::errc::file_exists);
  // A regular file in the middle of the path gives not_a_directory, while the file itself gives
  // file_exists.
  EXPECT_FALSE(Files::createDirectories(folder / "file/sub", &error));
  EXPECT_EQ(error, std::errc::not_a_directory);
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/d", "file", "link"}));
}

TEST(Files, RenameNeverReplaces) {
  TemporaryDirectory folder;
  ASSERT_TRUE(Files::writeFile(folder / "from", "new"));
  ASSERT_TRUE(Files::writeFile(folder / "taken", "old"));
  std::error_code error;
  EXPECT_FALSE(Files::renameWithoutReplacing(folder / "from", folder / "taken", &error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(Files::readFile(folder / "taken"), "old");
  // The rename to a free name moves the file, so the later rename from the same source finds
  // nothing.
  EXPECT_TRUE(Files::renameWithoutReplacing(folder / "from", folder / "free"));
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"free", "taken"}));
  EXPECT_FALSE(Files::renameWithoutReplacing(folder / "from", folder / "other", &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(Files, RemovesFilesOnly) {
  TemporaryDirectory folder;
  ASSERT_TRUE(Files::writeFile(folder / "f", "x"));
  EXPECT_TRUE(Files::removeFile(folder / "f"));
  EXPECT_FALSE(Files::removeFile(folder / "f"));
  ASSERT_TRUE(Files::createDirectories(folder / "d"));
  // A directory is not removed and the call reports failure; the listing shows it is still there.
  EXPECT_FALSE(Files::removeFile(folder / "d"));
  EXPECT_EQ(folder.listing(), std::vector<std::string>{"d"});
}

TEST(Files, JoinsPaths) {
  EXPECT_EQ(Files::joinPath("a", "b"), "a/b");
  EXPECT_EQ(Files::joinPath("a/", "b"), "a/b");
  EXPECT_EQ(Files::joinPath("/", "b"), "/b");
  // An empty base joins as the current directory, which gives "./b".
  EXPECT_EQ(Files::joinPath("", "b"), "./b");
}
