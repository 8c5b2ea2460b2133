/*
 * Tests ReadFileText's three outcomes. It returns the whole text for a regular file within the
 * byte limit, kMissing with an empty problem when nothing is at the path, and kRefused with the
 * message "<path> <reason>" and no text for anything else. Each test gets its own temporary
 * directory from the fixture, and Write places files in it.
 */
#include "base/file_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class FileTextTest : public ::testing::Test {
 protected:
  // Writes in binary mode so CRLF pairs reach the file unchanged. The temporary stream closes at
  // the end of the statement, before the caller reads the file.
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path file = dir_.path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  testsupport::TempDir dir_{"file_text"};
};

TEST_F(FileTextTest, AFileWithinTheLimitIsReadWhole) {
  const std::string text = "a=1\r\nb=2\r\n" + std::string(10000, 'x');
  // The limit equals the text's size exactly, so a file of limit bytes is accepted; the just-over
  // case below refuses limit plus one.
  const FileText read = ReadFileText(Write("f", text), text.size());
  ASSERT_TRUE(read.ok()) << read.problem;
  EXPECT_EQ(read.text, text);
  // An empty file read with a zero limit still counts as ok.
  EXPECT_TRUE(ReadFileText(Write("empty", ""), 0).ok());
}

TEST_F(FileTextTest, AMissingFileIsMissingAndSaysNothing) {
  const fs::path dangling = dir_.path() / "dangling";
  fs::create_symlink(dir_.path() / "nowhere", dangling);
  // A plain absent name, a symlink whose target does not exist, and a path whose parent directory
  // is absent all report kMissing.
  for (const fs::path& file : {dir_.path() / "absent", dangling, dir_.path() / "absent" / "x"}) {
    const FileText read = ReadFileText(file, 100);
    EXPECT_EQ(read.outcome, FileText::Outcome::kMissing) << file;
    EXPECT_TRUE(read.problem.empty());
  }
}

// None of these may block or fill memory: each is refused at once, with its
// path and the reason.
TEST_F(FileTextTest, WhatIsNotASmallRegularFileIsRefused) {
  const fs::path fifo = dir_.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir_.path() / "zero";
  // The reader must follow the link to see a device; /dev/zero never reaches end of file, so
  // reading it would fill memory.
  fs::create_symlink("/dev/zero", zero);
  const fs::path sparse = dir_.path() / "sparse";
  {
    std::ofstream(sparse).put('x');
    // Only the reported size may trigger this refusal, since reading the file would produce
    // gigabytes of zeros.
    fs::resize_file(sparse, std::uintmax_t{8} << 30);  // 8 GiB, no blocks used
  }
  const fs::path folder = dir_.path() / "folder";
  fs::create_directory(folder);
  const fs::path just_over = Write("just-over", std::string(101, 'x'));
  const struct {
    fs::path file;
    const char* reason;
  } cases[] = {
      {fifo, "is not a regular file"},         {zero, "is not a regular file"},
      {folder, "is not a regular file"},       {sparse, "is larger than 100 bytes"},
      {just_over, "is larger than 100 bytes"},
  };
  for (const auto& c : cases) {
    const FileText read = ReadFileText(c.file, 100);
    EXPECT_EQ(read.outcome, FileText::Outcome::kRefused) << c.file;
    EXPECT_EQ(read.problem, c.file.string() + " " + c.reason);
    EXPECT_TRUE(read.text.empty());
  }
}

// /proc files report a size of 0, so the text must be read to its end. With a limit of 16 bytes,
// the text read runs past the limit and is refused.
TEST_F(FileTextTest, ASystemTableWithoutASizeIsReadToItsEnd) {
  const FileText read = ReadFileText("/proc/self/status", 1 << 20);
  ASSERT_TRUE(read.ok()) << read.problem;
  EXPECT_NE(read.text.find("Pid:"), std::string::npos);
  EXPECT_EQ(ReadFileText("/proc/self/status", 16).outcome, FileText::Outcome::kRefused);
}

}  // namespace
}  // namespace base
