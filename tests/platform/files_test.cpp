/*
 * Exercises the file operations that take runtime paths (drive letter, backslashes) and resolve
 * them inside a temporary folder mapped to drive T. That folder is prepared with folders and files
 * whose spelling differs in case from the paths the tests use. Lookup matches each component
 * without regard to case. New names keep the spelling as written inside the folder that matched. A
 * FaultEnv installed for each test lets chosen writes or opens fail, so the partial-failure paths
 * of copy, replace and tree copy can be checked.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fault_env.h"
#include "platform/paths.h"
#include "tests/support/temp_folder.h"

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears remembered matches so each test resolves against the disk and not against spellings
    // found by an earlier test.
    ForgetAllPaths();
    env_.SetVariable("TESSALY_DRIVE_T", folder_.path());
  }
  // Names in the folder, for checking that nothing was left behind.
  std::vector<std::string> Entries(const std::string& sub) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_ / sub)) {
      names.push_back(e.path().filename().string());
    }
    // directory_iterator yields entries in no set order, so the names are sorted before being
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are built in declaration order, so the folder exists before use_ installs env_, and
  // use_ is destroyed first.
  TempFolder folder_{"mixedcase"};
  FaultEnv env_;
  ScopedEnv use_{&env_};
};

TEST_F(FilesTest, OpenCreatesInsideTheMatchedFolder) {
  std::unique_ptr<File> file;
  // DATA matches the existing "data" folder, while NEW.DAT keeps its spelling. No DATA folder may
  // appear.
  ASSERT_EQ(OpenFile("T:\\DATA\\NEW.DAT", kOpenRead | kOpenWrite | kOpenCreate, &file), 0);
  ASSERT_EQ(file->WriteAt(0, "abc", 3), 3);
  file.reset();
  EXPECT_EQ(Contents(folder_ / "data/NEW.DAT"), "abc");
  EXPECT_FALSE(fs::exists(folder_ / "DATA"));
  // Reading finds it under any spelling.
  ASSERT_EQ(OpenFile("t:\\Data\\new.dat", kOpenRead, &file), 0);
  char buffer[8];
  // From offset 1 of "abc" only two bytes remain, so an 8-byte buffer gets 2.
  EXPECT_EQ(file->ReadAt(1, buffer, sizeof buffer), 2);
  EXPECT_EQ(OpenFile("T:\\DATA", kOpenRead, &file), EISDIR);
}

TEST_F(FilesTest, RenameNeverOverwrites) {
  // The target exists under another spelling, so the rename is refused and the target keeps its
  // contents.
  EXPECT_EQ(RenameFile("T:\\DATA\\CUSTOMERS.DIR", "T:\\DATA\\invoices.ndx"), EEXIST);
  EXPECT_EQ(Contents(folder_ / "data/Invoices.NDX"), "index");
  // Another spelling of the same name changes the spelling.
  EXPECT_EQ(RenameFile("T:\\DATA\\CUSTOMERS.DIR", "T:\\DATA\\CUSTOMERS.DIR"), 0);
  EXPECT_TRUE(fs::exists(folder_ / "data/CUSTOMERS.DIR"));
  EXPECT_EQ(RenameFile("T:\\DATA\\CUSTOMERS.DIR", "T:\\REPORTS\\OLD.DIR"), 0);
  EXPECT_TRUE(fs::exists(folder_ / "Reports/OLD.DIR"));
  // The source was moved by the previous rename, so it is no longer found.
  EXPECT_EQ(RenameFile("T:\\DATA\\CUSTOMERS.DIR", "T:\\X"), ENOENT);
}

TEST_F(FilesTest, ListingsAndPatterns) {
  std::vector<std::string> names;
  ASSERT_EQ(ListFiles("T:\\DATA\\*.*", &names), 0);
  // Listings give the names as stored on disk, in sorted order, with patterns matched without
  // regard to case.
  EXPECT_EQ(names, (std::vector<std::string>{"Customers.dir", "Invoices.NDX"}));
  ASSERT_EQ(ListFiles("T:\\REPORTS\\*.TXT", &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"A\xF1o.txt", "Sales.txt"}));
  ASSERT_EQ(ListFiles("T:\\DATA\\CUSTOMERS.DIR", &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"Customers.dir"}));
  ASSERT_EQ(ListFiles("T:\\DATA\\*.XYZ", &names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(ListFiles("T:\\NOWHERE\\*.*", &names), ENOENT);

  EXPECT_TRUE(FileExists("T:\\DATA\\*.ndx"));
  EXPECT_FALSE(FileExists("T:\\DATA\\*.txt"));
  FileInfo info;
  std::string name;
  // With a pattern, StatFile reports the first matching name and that file's size.
  ASSERT_EQ(StatFile("T:\\REPORTS\\S*.TXT", &info, &name), 0);
  EXPECT_EQ(name, "Sales.txt");
  EXPECT_EQ(info.size, 8);
}

TEST_F(FilesTest, MakeFoldersReusesMatchedParents) {
  ASSERT_EQ(MakeFolders("T:\\DATA\\BACKUPS\\2024"), 0);
  EXPECT_TRUE(fs::is_directory(folder_ / "data/BACKUPS/2024"));
  // Folders that already exist under another spelling count as made. A file met on the way gives
  // ENOTDIR.
  EXPECT_EQ(MakeFolders("t:\\data\\backups"), 0);
  EXPECT_EQ(MakeFolders("T:\\DATA\\CUSTOMERS.DIR"), ENOTDIR);
}

TEST_F(FilesTest, CurrentFolderInRuntimeForm) {
  std::string before;
  ASSERT_EQ(CurrentFolder(&before), 0);
  ASSERT_EQ(ChangeFolder("T:\\REPORTS"), 0);
  std::string now;
  ASSERT_EQ(CurrentFolder(&now), 0);
  // The folder is reported in runtime form, built from its canonical native path.
  EXPECT_EQ(now, RuntimeFormOf(fs::canonical(folder_ / "Reports").string()));
  // A relative path now starts from the new folder.
  EXPECT_TRUE(FileExists("SALES.TXT"));
  // The working folder is process-wide, so it is put back for the tests that follow.
  ASSERT_EQ(ChangeFolder(before), 0);
}

// A copy or replace that fails part-way leaves the target as it was and no
// stray file beside it.
TEST_F(FilesTest, FailedCopyAndReplaceKeepTheTarget) {
  std::string big(200000, 'x');
  std::ofstream(folder_ / "data/big.bin", std::ios::binary) << big;
  auto before = Entries("data");

  // Only the second write fails, with ENOSPC by default. A copy that reaches it must already have
  // written once.
  env_.FailNth(FaultEnv::kWrite, 2);
  EXPECT_EQ(CopyFile("T:\\DATA\\BIG.BIN", "T:\\DATA\\CUSTOMERS.DIR"), ENOSPC);
  EXPECT_EQ(Contents(folder_ / "data/Customers.dir"), "Ana Lopez\r\nBeatriz Ruiz\r\n");
  EXPECT_EQ(Entries("data"), before);

  env_.Reset();
  env_.set_torn_writes(true);
  env_.FailNth(FaultEnv::kWrite, 3, ENOSPC, /*sticky=*/true);
  int64_t written = 0;
  EXPECT_EQ(ReplaceFile("T:\\DATA\\CUSTOMERS.DIR", big, 512, &written), ENOSPC);
  // Writes go in 512-byte pieces. The first two land (1024), and the torn third, failing from then
  // on, still lands 256 of its 512 bytes, giving 1280.
  EXPECT_EQ(written, 512 * 2 + 256);
  EXPECT_EQ(Contents(folder_ / "data/Customers.dir"), "Ana Lopez\r\nBeatriz Ruiz\r\n");
  EXPECT_EQ(Entries("data"), before);

  env_.Reset();
  EXPECT_EQ(CopyFile("T:\\DATA\\BIG.BIN", "T:\\REPORTS\\COPY.BIN"), 0);
  EXPECT_EQ(Contents(folder_ / "Reports/COPY.BIN"), big);
  // A replaced file keeps its permissions.
  fs::permissions(folder_ / "data/Customers.dir", fs::perms(0664));
  EXPECT_EQ(ReplaceFile("T:\\DATA\\CUSTOMERS.DIR", "new", 512, &written), 0);
  EXPECT_EQ(Contents(folder_ / "data/Customers.dir"), "new");
  EXPECT_EQ(fs::status(folder_ / "data/Customers.dir").permissions(), fs::perms(0664));
}

// The installed program's shared files copied into a user's folder: new
// files arrive, the user's own are never replaced, and a copy that fails
// half-way leaves no half-written file under a real name.
TEST_F(FilesTest, NativeTreeCopyKeepsWhatTheTargetHolds) {
  TempFolder from, to;
  fs::create_directories(from / "app/help");
  std::ofstream(from / "app/TYDICC.DAT") << "shipped dictionary";
  std::ofstream(from / "app/help/index.html") << "<p>help</p>";
  fs::create_directories(to / "copy/app");
  std::ofstream(to / "copy/app/TYDICC.DAT") << "the user's dictionary";

  // Existing target files are left alone, while files in new subfolders are copied.
  EXPECT_EQ(CopyNativeTree(from.path() + "/app", to / "copy/app"), 0);
  EXPECT_EQ(Contents(to / "copy/app/TYDICC.DAT"), "the user's dictionary");
  EXPECT_EQ(Contents(to / "copy/app/help/index.html"), "<p>help</p>");

  std::string big(300000, 'y');
  std::ofstream(from / "app/big.bin", std::ios::binary) << big;
  // Every write from the second on fails, so the large file cannot be completed. The listing that
  // follows shows it left no file under any name.
  env_.FailNth(FaultEnv::kWrite, 2, ENOSPC, /*sticky=*/true);
  EXPECT_EQ(CopyNativeTree(from / "app", to / "copy/app"), ENOSPC);
  env_.Reset();
  EXPECT_FALSE(fs::exists(to / "copy/app/big.bin"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(to / "copy/app")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"TYDICC.DAT", "help"}));

  EXPECT_EQ(CopyNativeTree(from / "missing", to / "copy/other"), ENOENT);
  EXPECT_EQ(RemoveNativeTree(to / "copy"), 0);
  EXPECT_FALSE(fs::exists(to / "copy"));
  // Removing a tree that is already gone still succeeds.
  EXPECT_EQ(RemoveNativeTree(to / "copy"), 0);
}

TEST(FaultEnv, FailsTheNthWriteOnceOrFromThenOn) {
  TempFolder folder;
  FaultEnv env;
  ScopedEnv use(&env);
  std::unique_ptr<File> file;
  ASSERT_EQ(env.OpenFile(folder / "f", kOpenRead | kOpenWrite | kOpenCreate, &file), 0);
  env.FailNth(FaultEnv::kWrite, 2);
  // Writes are counted from the call that arms the failure. Here the second one fails once and the
  // third goes through again. WriteAt reports errors as negative errno values.
  EXPECT_EQ(file->WriteAt(0, "a", 1), 1);
  EXPECT_EQ(file->WriteAt(1, "b", 1), -ENOSPC);
  EXPECT_EQ(file->WriteAt(1, "c", 1), 1);
  env.FailNth(FaultEnv::kWrite, 1, EIO, /*sticky=*/true);
  EXPECT_EQ(file->WriteAt(2, "d", 1), -EIO);
  EXPECT_EQ(file->WriteAt(2, "e", 1), -EIO);
  // The count includes the failed writes and is not reset by FailNth. Failed writes store nothing,
  // so "c" over offset 1 leaves "ac".
  EXPECT_EQ(env.count(FaultEnv::kWrite), 5);
  EXPECT_EQ(Contents(folder / "f"), "ac");
  env.FailNth(FaultEnv::kOpen, 1, EMFILE);
  EXPECT_EQ(env.OpenFile(folder / "f", kOpenRead, &file), EMFILE);
}

}  // namespace
}  // namespace tessaly::platform
