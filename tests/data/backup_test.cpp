// Backup and restore, the copy rule, copies of single files, reorganisation,
// the processes Copy and Reorg, choosing a folder and starting viewers.
#include "data/records/backup.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/folders.h"
#include "core/message_box.h"
#include "core/process.h"
#include "core/startup_services.h"
#include "core/text.h"
#include "data/io/choices.h"
#include "data/io/viewer.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "platform/fault_env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "relup_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class BackupTest : public RelupFixture {
 protected:
  void SetUp() override {
    RelupFixture::SetUp();
    ResetStartupServices();
    InstallBackupProcesses();
    ASSERT_EQ(platform::CurrentFolder(&home_), 0);
    // The data folder is "..\data" from the default folder: the test's own,
    // never the one beside the fixtures in the source tree.
    fs::create_directories(dir_ + "/app");
    for (const auto& e : fs::directory_iterator(fixtures_)) {
      fs::copy(e.path(), dir_ + "/app/" + e.path().filename().string());
    }
    ASSERT_EQ(SetEnvironment(kEnvDefaultFolder, Slice::Of(dir_ + "/app")), Status::kOk);
    fs::create_directories(dir_ + "/work");
    ASSERT_EQ(platform::ChangeFolder(dir_ + "/work"), 0);
  }
  void TearDown() override {
    if (stream_ != 0) service::CloseInput(stream_);
    SetWord(kInHnd, 0);
    ClearProcessHandlers();
    (void)platform::ChangeFolder(home_);
    RelupFixture::TearDown();
  }

  // The batch INPUT file's next lines: the answers of the headless choices.
  void Answer(const std::string& lines) {
    if (stream_ != 0) service::CloseInput(stream_);
    const std::string path = dir_ + "/answers.txt";
    std::ofstream(path, std::ios::binary) << lines;
    Status s;
    stream_ = service::OpenInput(Slice::Of(path), &s);
    ASSERT_GT(stream_, 0) << s.code();
    SetWord(kInHnd, static_cast<uint16_t>(stream_));
  }
  // The Linux path of a data file's part, and of its copy in a backup.
  static std::string Own(int file, DataFilePart part) {
    return platform::TranslatePath(DataFilePath(file, part));
  }
  static std::string CopyOf(const std::string& folder, int file, DataFilePart part) {
    return platform::TranslatePath(folder + DataFilePath(file, part));
  }
  static ino_t Inode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static std::vector<std::string> Codes(int file, int key = 1) {
    std::vector<std::string> out;
    EXPECT_EQ(DataFileSetKey(file, key), Status::kOk);
    for (Status s = DataFileMove(file, kMoveFirst); s == kResultFound;
         s = DataFileMove(file, kMoveNext)) {
      AreaMark mark;
      out.push_back(Trim(FieldFetch(file, file == kLinesFile ? 3 : 1)).str());
    }
    return out;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : boxes_.boxes) out.push_back(b.text);
    return out;
  }

  std::string home_;
  int stream_ = 0;
  RecordingMessageBoxUi boxes_;
  ScopedMessageBoxUi use_boxes_{&boxes_};
};

TEST_F(BackupTest, ASecondBackupWithTheCopyRuleCopiesNothingAndCounts) {
  OpenAll();
  AddCustomer("C1");
  AddArticle("A1", "10");
  SetWord(kAuxStat, kAuxCopyChanged);
  const std::string folder = dir_ + "/keep/monday/early";  // not there yet

  Answer(folder + "\r\n" + folder + "\r\n" + folder + "\r\n" + folder + "\r\n");
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kOk);
  EXPECT_TRUE(fs::is_directory(dir_ + "/work/Backups"));  // the backup folder
  for (int f = 1; f <= 3; ++f) {
    for (DataFilePart part : {DataFilePart::kRecords, DataFilePart::kIndex}) {
      EXPECT_EQ(ReadFile(CopyOf(folder, f, part)), ReadFile(Own(f, part))) << f;
    }
  }
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Process Completed Succesfully"}));
  const ino_t first = Inode(CopyOf(folder, kArticlesFile, DataFilePart::kRecords));

  // Nothing was copied: no completion to report.
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kUndefWarning);
  EXPECT_EQ(Word(kCount), 3);
  EXPECT_EQ(Word(kHCount), 0);
  EXPECT_EQ(Inode(CopyOf(folder, kArticlesFile, DataFilePart::kRecords)), first);
  EXPECT_EQ(Boxes().size(), 1u);

  // Only what changed is copied, with its index; the last file, unchanged,
  // still says that it was not copied.
  AddCustomer("C2");
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kUndefWarning);
  EXPECT_EQ(Word(kCount), 5);
  for (DataFilePart part : {DataFilePart::kRecords, DataFilePart::kIndex}) {
    EXPECT_EQ(ReadFile(CopyOf(folder, kCustomersFile, part)), ReadFile(Own(kCustomersFile, part)));
  }
  EXPECT_EQ(Inode(CopyOf(folder, kArticlesFile, DataFilePart::kRecords)), first);

  // A copy newer than its source is left alone too.
  const std::string articles = CopyOf(folder, kArticlesFile, DataFilePart::kRecords);
  fs::last_write_time(articles, fs::last_write_time(articles) + std::chrono::hours(1));
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kUndefWarning);
  EXPECT_EQ(Word(kHCount), 1);
  EXPECT_EQ(Word(kCount), 7);
}

// Every file under a folder and its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// A backup that fails at its nth write, for every n until one succeeds:
// the previous set stays whole (never new copies of the first files beside
// old copies of the rest), nothing staged is left behind, and the backup
// that finally succeeds replaces the set whole.
TEST_F(BackupTest, ABackupThatFailsPartWayLeavesThePreviousSetWhole) {
  OpenAll();
  AddCustomer("C1");
  AddArticle("A1", "10");
  const std::string folder = dir_ + "/sets/tuesday";
  std::string answers;
  for (int i = 0; i < 200; ++i) answers += folder + "\r\n";
  Answer(answers);
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kOk);
  const auto previous = Snapshot(folder);
  AddCustomer("C2");
  AddArticle("A2", "5");

  platform::FaultEnv env;
  platform::ScopedEnv use(&env);
  Status s;
  int n = 1;
  for (; n < 200; ++n) {
    SCOPED_TRACE(n);
    env.Reset();
    env.FailNth(platform::FaultEnv::kWrite, n, ENOSPC, /*sticky=*/true);
    s = BackupRun(kBackupCopy);
    if (s.ok()) break;
    EXPECT_EQ(s, Status::kFileIo);
    EXPECT_EQ(Snapshot(folder), previous);
  }
  ASSERT_EQ(s, Status::kOk);
  EXPECT_GT(n, 4);  // one failing write for each file's copies at least
  for (int f = 1; f <= 3; ++f) {
    for (DataFilePart part : {DataFilePart::kRecords, DataFilePart::kIndex}) {
      EXPECT_EQ(ReadFile(CopyOf(folder, f, part)), ReadFile(Own(f, part))) << f;
    }
  }
  EXPECT_EQ(Snapshot(folder).size(), previous.size());
}

TEST_F(BackupTest, ABackupTakesTheSettingsBesideTheDataToo) {
  // The parameters and the document counters of the data folder go into
  // the backup with the data files, each under its own path.
  OpenAll();
  AddCustomer("C1");
  std::string data_folder;
  {
    AreaMark mark;
    data_folder = Folder(kFolderData).str();
  }
  const std::string data = platform::TranslatePath(data_folder);
  fs::create_directories(data);
  std::ofstream(data + "/TYPARINI.DAT", std::ios::binary) << "EMPRESA$='Tienda'\r\n";
  std::ofstream(data + "/TYCOUNT.DAT", std::ios::binary) << "A25=17\r\n";
  const std::string folder = dir_ + "/keep";
  Answer(folder + "\r\n");
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kOk) << GetDetail().str();
  for (const char* name : {"TYPARINI.DAT", "TYCOUNT.DAT"}) {
    SCOPED_TRACE(name);
    std::string copy;
    {
      AreaMark mark;
      copy = JoinPath(Slice::Of(folder), JoinPath(Slice::Of(data_folder), Slice(name))).str();
    }
    EXPECT_EQ(ReadFile(platform::TranslatePath(copy)), ReadFile(data + "/" + name));
  }
  EXPECT_EQ(ReadFile(CopyOf(folder, kCustomersFile, DataFilePart::kRecords)),
            ReadFile(Own(kCustomersFile, DataFilePart::kRecords)));
}

TEST_F(BackupTest, RestoreReplacesOneFileFromItsBackup) {
  OpenAll();
  AddCustomer("C1");
  AddArticle("A1", "10");
  const std::string folder = dir_ + "/keep";
  const std::string backup = CopyOf(folder, kCustomersFile, DataFilePart::kRecords);
  Answer(folder + "\r\n\"" + backup + "\"\r\n");
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kOk);
  AddCustomer("C2");
  AddArticle("A2", "20");

  ASSERT_EQ(BackupRun(kBackupRestore), Status::kOk);
  EXPECT_TRUE(DataFileIsOpen(kCustomersFile));  // opened again on the restored files
  EXPECT_EQ(Codes(kCustomersFile), (std::vector<std::string>{"C1"}));
  EXPECT_EQ(Codes(kArticlesFile), (std::vector<std::string>{"A1", "A2"}));

  // A backup without its index: the index is rebuilt from the records.
  fs::remove(CopyOf(folder, kCustomersFile, DataFilePart::kIndex));
  AddCustomer("C3");
  Answer(backup + "\r\n");
  ASSERT_EQ(BackupRun(kBackupRestore), Status::kOk);
  EXPECT_EQ(Codes(kCustomersFile), (std::vector<std::string>{"C1"}));

  // Bad choices change nothing.
  std::ofstream(folder + "/short.DIR", std::ios::binary) << "C9";
  const std::string damaged = folder + "/damaged/CUSTOMERS.DIR";
  fs::create_directories(folder + "/damaged");
  std::ofstream(damaged, std::ios::binary) << "C9   ";
  struct Case {
    std::string answer;
    Status status;
  } cases[] = {
      {CopyOf(folder, kCustomersFile, DataFilePart::kIndex), Status::kBadInputData},
      {folder + "/short.DIR", Status::kBadInputData},  // no such data file
      {damaged, Status::kBadInputData},                // not whole records
      {folder + "/gone/ARTICLES.DIR", Status::kFileNotFound},
      {"", Status::kUserCanceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Answer(c.answer + "\r\n");
    EXPECT_EQ(BackupRun(kBackupRestore), c.status);
    EXPECT_EQ(Codes(kCustomersFile), (std::vector<std::string>{"C1"}));
    EXPECT_EQ(Codes(kArticlesFile), (std::vector<std::string>{"A1", "A2"}));
  }
}

// The restore a shop owner runs from the menu: the folder a backup went to
// brings back every data file and the settings beside the data, after a
// question naming the backup's moment; a restore that cannot finish leaves
// everything as it was.
TEST_F(BackupTest, RestoreBringsBackTheWholeBackupOrNothing) {
  OpenAll();
  AddCustomer("C1");
  AddArticle("A1", "10");
  std::string data_folder;
  {
    AreaMark mark;
    data_folder = Folder(kFolderData).str();
  }
  const std::string data = platform::TranslatePath(data_folder);
  fs::create_directories(data);
  std::ofstream(dir_ + "/app/RUCLCFIX.DAT", std::ios::binary) << "";  // the application's own
  StartupServices services;  // the parameter files are read again
  services.evaluate_for_errors = &EvaluateForErrors;
  services.evaluate_to_text = &EvaluateToText;
  services.assign_text = &AssignText;
  InstallStartupServices(services);
  std::ofstream(data + "/RUPARINI.DAT", std::ios::binary) << "EMPRESA$='Tienda'\r\n";
  std::ofstream(data + "/TYCOUNT.DAT", std::ios::binary) << "A25=17\r\n";
  const std::string folder = dir_ + "/keep";
  Answer(folder + "\r\n");
  ASSERT_EQ(BackupRun(kBackupCopy), Status::kOk) << GetDetail().str();
  auto today = [&] {
    auto all = Snapshot(dir_);
    std::erase_if(all, [&](const auto& e) {
      return e.first.starts_with(folder) || e.first.ends_with("log.txt") ||
             e.first.ends_with("answers.txt");
    });
    return all;
  };
  const auto at_backup = today();

  // Today's work after the backup.
  AddCustomer("C2");
  AddArticle("A2", "20");
  std::ofstream(data + "/RUPARINI.DAT", std::ios::binary) << "EMPRESA$='Otra'\r\n";
  std::ofstream(data + "/TYCOUNT.DAT", std::ios::binary) << "A25=18\r\n";
  ASSERT_EQ(DataFileCommit(kCustomersFile), Status::kOk);
  ASSERT_EQ(DataFileCommit(kArticlesFile), Status::kOk);
  const auto before = today();

  // Not confirmed, a folder without a backup, a copy cut short: nothing
  // changes.
  boxes_.Answer(BoxButton::kNo);
  Answer(folder + "\r\n");
  EXPECT_EQ(BackupRun(kBackupRestore), Status::kUserCanceled);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_NE(boxes_.boxes[1].text.find("Restore the backup of "), std::string::npos);
  EXPECT_NE(boxes_.boxes[1].text.find(" kept in " + folder + "?"), std::string::npos)
      << boxes_.boxes[1].text;
  EXPECT_TRUE(std::regex_search(boxes_.boxes[1].text,
                                std::regex(R"(of \d\d/\d\d/20\d\d \d\d:\d\d kept)")));
  fs::create_directories(dir_ + "/empty");
  Answer(dir_ + "/empty\r\n");
  EXPECT_EQ(BackupRun(kBackupRestore), Status::kFileNotFound);
  EXPECT_NE(GetDetail().str().find("There is no backup of this application's data in " + dir_ +
                                   "/empty"),
            std::string::npos)
      << GetDetail().str();
  EXPECT_EQ(today(), before);

  // Each failing write of the copies, then each failing rename that puts
  // them in place: the data stays as it was.
  SetHeadlessAnswer(HeadlessAnswer::kYes);
  for (auto op : {platform::FaultEnv::kWrite, platform::FaultEnv::kRename}) {
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE(std::to_string(op) + " " + std::to_string(n));
      platform::FaultEnv env;
      platform::ScopedEnv use(&env);
      // A full disk stays full; a rename refused once can be undone.
      env.FailNth(op, n, ENOSPC, /*sticky=*/op == platform::FaultEnv::kWrite);
      Answer(folder + "\r\n");
      Status s = BackupRun(kBackupRestore);
      if (s.ok()) break;
      EXPECT_EQ(s.code() >= 128, true) << s.code() << " " << GetDetail().str();
      platform::ScopedEnv plain(nullptr);
      // Either nothing changed, or every file came back and what failed
      // was opening them again.
      const auto now = today();
      EXPECT_TRUE(now == before || now == at_backup);
      EXPECT_TRUE(DataFileIsOpen(kCustomersFile));
    }
    // The last run went through: back to today for the next kind of fault.
    if (op == platform::FaultEnv::kWrite) {
      ASSERT_EQ(DataFileCloseAll(), Status::kOk);
      for (const auto& [path, bytes] : before) {
        std::ofstream(path, std::ios::binary) << bytes;
      }
      OpenAll();
      ASSERT_EQ(today(), before);
    }
  }
  EXPECT_EQ(Codes(kCustomersFile), (std::vector<std::string>{"C1"}));
  EXPECT_EQ(Codes(kArticlesFile), (std::vector<std::string>{"A1"}));
  EXPECT_TRUE(DataFileIsOpen(kArticlesFile));  // opened again on the restored files
  EXPECT_EQ(ReadFile(data + "/RUPARINI.DAT"), "EMPRESA$='Tienda'\r\n");
  EXPECT_EQ(ReadFile(data + "/TYCOUNT.DAT"), "A25=17\r\n");
  EXPECT_NE(boxes_.boxes.back().text.find("has been restored: 8 files put back"), std::string::npos)
      << boxes_.boxes.back().text;
  EXPECT_EQ(Eval("EMPRESA$"), "Tienda");  // the settings read again
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    EXPECT_EQ(e.path().string().find(".old"), std::string::npos) << e.path();
  }
  SetHeadlessAnswer(HeadlessAnswer::kFromEnvironment);
}

TEST_F(BackupTest, ChoicesComeFromTheInstalledDialogsOrCancel) {
  struct Scripted : Choices {
    Slice ChooseFolder(Slice start, Slice title) override {
      asked.push_back(start.str() + "|" + title.str());
      return Slice::Of(folder);
    }
    Slice ChooseFile(Slice, Slice, Slice) override { return Slice(); }
    int ChooseItem(Slice title, Slice items) override {
      asked.push_back(title.str() + "|" + items.str());
      return 0;
    }
    void ProgressOpen(Slice, int64_t steps) override {
      asked.push_back("open " + std::to_string(steps));
    }
    bool ProgressStep(int64_t done, int64_t total) override {
      asked.push_back(std::to_string(done) + "/" + std::to_string(total));
      return done < 2;  // stops after the second file
    }
    void ProgressClose() override { asked.push_back("close"); }
    std::string folder;
    std::vector<std::string> asked;
  } scripted;
  scripted.folder = dir_ + "/keep";
  Choices* old = InstallChoices(&scripted);
  OpenAll();
  EXPECT_EQ(BackupRun(kBackupCopy), Status::kUserCanceled);
  EXPECT_EQ(ReorganizeChosen(), Status::kUserCanceled);
  (void)InstallChoices(old);
  std::string backups;
  {
    AreaMark mark;
    backups = Folder(kFolderBackRel).str();
  }
  EXPECT_EQ(scripted.asked,
            (std::vector<std::string>{backups + "|Choose Selection", "open 3", "1/3", "2/3",
                                      "close", "Table Selection|customers,articles,salelines"}));
  EXPECT_TRUE(Boxes().empty());

  // Headless without an INPUT file: nothing is chosen.
  EXPECT_EQ(BackupRun(kBackupCopy), Status::kUserCanceled);
  EXPECT_EQ(BackupRun(kBackupRestore), Status::kUserCanceled);
  EXPECT_EQ(ReorganizeChosen(), Status::kUserCanceled);
  AreaMark mark;
  EXPECT_EQ(FolderChoose(Slice(), Slice()), Slice(""));
}

TEST_F(BackupTest, ReorganisationDropsDeletedRecordsAndKeepsEqualKeys) {
  OpenAll();
  const char* items[] = {"X", "Y", "X"};
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(DataFileMove(kLinesFile, kMoveClear), kResultCleared);
    Set(kLinesFile, "DOC", "D1");
    Set(kLinesFile, "N_LINE", std::to_string(n));
    Set(kLinesFile, "ITEM", items[n - 1]);
    ASSERT_EQ(DataFileInsert(kLinesFile), Status::kOk);
  }
  ASSERT_EQ(DataFileFind(kLinesFile, 1, Slice::Of(LineKey("D1", 2)), 0), kResultFound);
  ASSERT_EQ(DataFileDelete(kLinesFile, 0), Status::kOk);
  ASSERT_EQ(DataFileCommit(kLinesFile), Status::kOk);
  const std::string records = Own(kLinesFile, DataFilePart::kRecords);
  ASSERT_EQ(fs::file_size(records), 3u * RecordLength(kLinesFile));

  // By name, any letter case, and by the headless selection.
  Answer("SaleLines\r\n");
  for (const char* request : {"Reorg SALELINES", "Reorg 3", "Reorg"}) {
    SCOPED_TRACE(request);
    ASSERT_EQ(RunProcess(request), Status::kOk);
    EXPECT_TRUE(DataFileIsOpen(kLinesFile));
    EXPECT_EQ(fs::file_size(records), 2u * RecordLength(kLinesFile));
    EXPECT_EQ(Codes(kLinesFile, 2), (std::vector<std::string>{"X", "X"}));
    EXPECT_EQ(DataFileRecordCount(kLinesFile), 2);
  }
  EXPECT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(RunProcess("Reorg stock"), Status::kBadInputData);
}

TEST_F(BackupTest, ProcessesAndModes) {
  struct Case {
    const char* request;
    Status status;
  } cases[] = {
      {"Copy 2", Status::kFeatureRemoved},
      {"Copy 7", Status::kBadInputData},
      {"Copy x", Status::kBadInputData},
      {"Copy", Status::kUserCanceled},  // mode 0, nobody answers
      {"Copy 1", Status::kUserCanceled},
  };
  for (const Case& c : cases) EXPECT_EQ(RunProcess(c.request), c.status) << c.request;
  EXPECT_TRUE(Boxes().empty());  // failures are shown by whoever asked
}

class FileCopyTest : public BackupTest {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Names in the folder other than the test's own.
  std::vector<std::string> Leftovers(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      if (name.find(".part") != std::string::npos) out.push_back(name);
    }
    return out;
  }
};

TEST_F(FileCopyTest, CopiesInUnitsAndNeverLeavesAHalfTarget) {
  std::string source(30000, 's');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
  Write("source", source);
  Write("target", std::string(40000, 'o'));

  std::vector<std::string> calls;
  auto progress = [&](int64_t total, int64_t unit) {
    calls.push_back(std::to_string(total) + ":" + std::to_string(unit));
    return 0;
  };
  ASSERT_EQ(FileCopy(Slice::Of(Path("source")), Slice::Of(Path("target")), progress), Status::kOk);
  EXPECT_EQ(ReadFile(Path("target")), source);  // exactly the source's size
  EXPECT_EQ(calls, (std::vector<std::string>{"30000:12288", "30000:12288", "30000:5424"}));
  using std::chrono::floor;
  using std::chrono::seconds;
  EXPECT_EQ(floor<seconds>(fs::last_write_time(Path("target"))),
            floor<seconds>(fs::last_write_time(Path("source"))));

  // Stopped by its progress, or failing on the disk: the old target stays.
  Write("target", "old");
  int units = 0;
  EXPECT_EQ(FileCopy(Slice::Of(Path("source")), Slice::Of(Path("target")),
                     [&](int64_t, int64_t) { return ++units == 2 ? 1 : 0; }),
            Status::kUserCanceled);
  {
    platform::FaultEnv env;
    platform::ScopedEnv use(&env);
    env.FailNth(platform::FaultEnv::kWrite, 2, ENOSPC);
    EXPECT_EQ(FileCopy(Slice::Of(Path("source")), Slice::Of(Path("target")), progress),
              Status::kFileIo);
  }
  EXPECT_EQ(ReadFile(Path("target")), "old");
  EXPECT_TRUE(Leftovers(dir_).empty());

  // Missing names and sources, new folders.
  EXPECT_EQ(FileCopy(Slice::Of(Path("none")), Slice::Of(Path("target"))), Status::kFileNotFound);
  EXPECT_NE(GetDetail().view().find("/none"), std::string_view::npos);
  EXPECT_EQ(FileCopy("", Slice::Of(Path("target"))), Status::kBadInputData);
  ASSERT_EQ(FileCopy(Slice::Of(Path("source")), Slice::Of(Path("a/b/c/copy"))), Status::kOk);
  EXPECT_EQ(ReadFile(Path("a/b/c/copy")), source);

  // The copy rule: the copy keeps its source's time, so a second copy is
  // not made.
  SetWord(kAuxStat, kAuxCopyChanged);
  EXPECT_EQ(FileCopy(Slice::Of(Path("source")), Slice::Of(Path("a/b/c/copy"))),
            Status::kUndefWarning);
  EXPECT_EQ(Word(kCount), 1);

  // A range lands in place at its offset.
  Write("range", "0123456789");
  ASSERT_EQ(FileCopyRange(Slice::Of(Path("source")), 2, Slice::Of(Path("range")), 4, 3),
            Status::kOk);
  EXPECT_EQ(ReadFile(Path("range")), "0123cde789");
}

// Spawns nothing: records what would have been started.
class SpawnRecorder : public platform::FaultEnv {
 public:
  int Spawn(const std::vector<std::string>& argv, bool wait, int*) override {
    started.push_back(argv);
    waited = waited || wait;
    return fail;
  }
  std::vector<std::vector<std::string>> started;
  bool waited = false;
  int fail = 0;
};

TEST_F(FileCopyTest, ViewersStartWithoutAShellAndWithoutWaiting) {
  Write("report.pdf", "%PDF");
  SpawnRecorder env;
  platform::ScopedEnv use(&env);
  env.SetVariable("TESSALY_VIEWER3", "/opt/reader/bin/reader");
  env.SetVariable("TESSALY_VIEWER1", std::nullopt);

  EXPECT_EQ(ViewerStart(3, Slice::Of("\"" + Path("report.pdf") + "\"")), 0);
  EXPECT_EQ(ViewerStart(1, "https://example.org/a b;rm -rf"), 0);
  EXPECT_EQ(ViewerStart(6, "x"), -1);
  env.fail = ENOENT;
  EXPECT_EQ(ViewerStart(2, "x"), -1);
  EXPECT_EQ(env.started,
            (std::vector<std::vector<std::string>>{{"/opt/reader/bin/reader", Path("report.pdf")},
                                                   {"xdg-open", "https://example.org/a b;rm -rf"},
                                                   {"xdg-open", "x"}}));
  EXPECT_FALSE(env.waited);
}

}  // namespace
}  // namespace tessaly
