// Procedure commands: how arguments reach a dispatcher, the commands whose
// layers come later, and the commands of this layer run from procedures.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "data/definitions/dictionary.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "proc_fixture.h"

namespace tessaly {
namespace {

// ---- Dispatch -------------------------------------------------------------------------------

struct Captured {
  // One argument as the handler saw it, tagged with the command number it came with, so each can
  // be checked against the expected table field by field.
  int command = 0;
  int kind = 0;
  int value = 0;
  int64_t number = 0;
  std::string text, written;
};
// Written by CaptureArguments and read by the tests after a run. Each call clears it first, so it
// holds only the arguments of the last command dispatched.
std::vector<Captured> g_captured;

// Has the shape of a command handler. Each argument's slices are copied into std::string, so the
// record can still be read after RunScript returns.
Status CaptureArguments(int command, int count, const CommandArgument* args) {
  g_captured.clear();
  for (int i = 0; i < count; ++i) {
    g_captured.push_back({command, args[i].kind, args[i].value, args[i].number, args[i].text.str(),
                          args[i].written.str()});
  }
  // Answering kOk lets the script go on to its next line.
  return Status::kOk;
}

TEST_F(ProcedureTest, ArgumentsReachTheHandlerWithKindValueAndText) {
  // WINOPEN is sent to CaptureArguments, so the run records its arguments instead of opening
  // anything.
  ASSERT_EQ(SetCommandHandler(kCmdWinOpen, &CaptureArguments), Status::kOk);
  // Eight arguments, one of them empty between two commas. X$ and N are set first, so the
  // variable, the bracketed expression and the function call each have a value to give.
  ASSERT_EQ(RunScript("X$='v'\nN=4\nWINOPEN 'T',3*2,,X$,[N+1],70000.5,-2,FN$MIDS('abc',2,1)\n"),
            Status::kOk)
      << Detail();
  // Kind 1 is a text argument and 0 a numeric one. For numbers, value is the whole part and number
  // is the value in hundredths: 3*2 gives 6 and 600, -2 gives -2 and -200, and 70000.5 gives
  // 7000050 with value held at 32767. Written is the argument as typed, except that [N+1] shows as
  // 5.
  struct Expected {
    int kind, value;
    int64_t number;
    const char* text;
    const char* written;
  } expected[] = {
      {1, 0, 0, "T", "'T'"},     {0, 6, 600, "6", "3*2"},
      {1, 0, 0, "", ""},         {1, 0, 0, "v", "X$"},
      {0, 5, 500, "5", "5"},     {0, 32767, 7000050, "70000.5", "70000.5"},
      {0, -2, -200, "-2", "-2"}, {1, 0, 0, "b", "FN$MIDS('abc',2,1)"},
  };
  // The empty argument still counts, so all eight arrive.
  ASSERT_EQ(g_captured.size(), std::size(expected));
  for (size_t i = 0; i < g_captured.size(); ++i) {
    const Captured& c = g_captured[i];
    EXPECT_EQ(c.command, kCmdWinOpen);
    EXPECT_EQ(c.kind, expected[i].kind) << i;
    EXPECT_EQ(c.value, expected[i].value) << i;
    EXPECT_EQ(c.number, expected[i].number) << i;
    EXPECT_EQ(c.text, expected[i].text) << i;
    EXPECT_EQ(c.written, expected[i].written) << i;
  }
  // Seventeen arguments are more than the dispatcher takes, and it answers kOutOfMemory.
  EXPECT_EQ(RunScript("WINOPEN 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n"), Status::kOutOfMemory);
  // 'a'+1 fails while the arguments are evaluated, before any handler runs.
  EXPECT_EQ(RunScript("WINOPEN 1,'a'+1\n"), Status::kTypeMismatch);
  // The detail names the failing line as "Line: n (+ remmarks):" followed by CR LF and the line's
  // text.
  EXPECT_NE(Detail().find("Line: 1 (+ remmarks):\r\nWINOPEN 1,'a'+1"), std::string::npos)
      << Detail();
}

TEST_F(ProcedureTest, CommandsOfLaterLayersAnswerWithTheirName) {
  // None of these has a handler in this layer.
  for (const char* name : {"ACCEPT", "BOUNDS", "COLOR", "DEVICE", "DPRINT", "ENDDEVICE", "PRINT",
                           "REPORT", "DOCPRINT", "WINMENU", "WINOPEN", "WINCLOSE", "WINSELECT",
                           "WINPROG", "FILESELECT", "REMOTE", "CONNECT"}) {
    // Cleared on each pass, so Detail holds only this command's message and the exact match below
    // can hold.
    ClearDetail();
    EXPECT_EQ(RunScript(std::string("A=1\n") + name + " 'x'\n"), Status::kFeatureRemoved) << name;
    EXPECT_EQ(Detail(), std::string(name) + "\r\nLine: 2 (+ remmarks):\r\n" + name + " 'x'");
  }
}

TEST_F(ProcedureTest, ADispatcherInAnEarlierSlotTakesEveryCommand) {
  // A dispatcher registered in slot 3 is asked before the standard commands, and it claims every
  // one of them.
  ASSERT_EQ(CommandRegister(3, &CaptureArguments), Status::kOk);
  // MESSAGE and FILESTRUCT both go to CaptureArguments, so no box appears and no structure is
  // made.
  EXPECT_EQ(RunScript("MESSAGE 'hi'\nFILESTRUCT 'w','A;1;A'\n"), Status::kOk);
  EXPECT_EQ(FileCount(), 0) << "FILESTRUCT went to the earlier dispatcher";
  // Since each call clears g_captured, the two entries are FILESTRUCT's two arguments. MESSAGE's
  // one argument has been dropped.
  ASSERT_EQ(g_captured.size(), 2u);
  EXPECT_EQ(g_captured[0].command, kCmdFileStruct);
  // Slot 16 is outside the table.
  EXPECT_EQ(CommandRegister(16, &CaptureArguments), Status::kDataOutBound);
}

// ---- Messages, programs, waiting and progress --------------------------------------------------

TEST_F(ProcedureTest, MessageShowsABoxAndKeepsTheAnswer) {
  // The recording UI hands out its queued answers in order: No, then Yes, then Cancel.
  RecordingMessageBoxUi ui;
  ScopedMessageBoxUi scoped(&ui);
  ui.Answer(BoxButton::kNo);
  ui.Answer(BoxButton::kYes);
  ui.Answer(BoxButton::kCancel);
  // _STAT is read after each box. Kind 5 asks Yes/No. The second box has an empty caption and the
  // third is kind 6. A bare number such as 12.5 is shown as its text, in an information box that
  // takes no answer.
  ASSERT_EQ(RunScript("MESSAGE 'Go on?','Ask',5\nOUT$=FN$TRIM(_STAT)\n"
                      "MESSAGE 'Go on?','',5\nOUT$=OUT$+FN$TRIM(_STAT)\n"
                      "MESSAGE 'Sure?','',6\nOUT$=OUT$+FN$TRIM(_STAT)\nMESSAGE 12.5\n"),
            Status::kOk);
  // Traced: No gives 2, Yes gives 1, Cancel gives 0.
  EXPECT_EQ(Eval("OUT$"), "210");
  ASSERT_EQ(ui.boxes.size(), 4u);
  EXPECT_EQ(ui.boxes[0].text, "Go on?");
  EXPECT_EQ(ui.boxes[0].caption, "Ask");
  EXPECT_EQ(ui.boxes[0].kind, BoxKind::kYesNo);
  EXPECT_EQ(ui.boxes[3].text, "12.5");
  EXPECT_EQ(ui.boxes[3].kind, BoxKind::kInformation);
}

TEST_F(ProcedureTest, ProgramsGetTheirArgumentsAsTheyAre) {
  // Each argument reaches the program as one argv entry, unchanged. The semicolon, $HOME, the
  // quotes and %TEMP% are not expanded by the command itself. Only the inner sh script reads $1
  // and writes it out.
  ASSERT_EQ(RunScript("SYSTEM '/bin/sh','-c','printf %s \"$1\" > out.txt; exit 3','sh',"
                      "'a;b $HOME \"q\" %TEMP%'\n"),
            Status::kOk)
      << Detail();
  EXPECT_EQ(Read("out.txt"), "a;b $HOME \"q\" %TEMP%");
  // The program's exit code, 3, ends up in _STAT.
  EXPECT_EQ(Word(kStat), 3);
  // A program that cannot be started is an error of the command, and the detail names the program.
  EXPECT_EQ(RunScript("SYSTEM 'no-such-program-here'\n"), Status::kChildExecError);
  EXPECT_NE(Detail().find("no-such-program-here"), std::string::npos);
  ASSERT_EQ(RunScript("SHELL '/bin/sh','-c','echo started > shell.txt'\n"), Status::kOk);
  // SHELL does not wait for the program, so the test polls for up to 500 × 10 ms = 5 s before it
  // checks the file.
  for (int i = 0; i < 500 && Read("shell.txt") != "started\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Read("shell.txt"), "started\n");
}

// A message pump that reports a break on every call.
bool AlwaysBreak() { return true; }

TEST_F(ProcedureTest, WaitPausesAndABreakEndsIt) {
  // Both a positive and a negative wait return, and the line after them runs.
  EXPECT_EQ(RunScript("WAIT 5\nWAIT -1\nOUT$='done'\n"), Status::kOk);
  EXPECT_EQ(Eval("OUT$"), "done");
  SetMessagePump(&AlwaysBreak);
  // The third argument appears as the line number in the detail (Line: 4). A wait that would last
  // long is cut short by the first break the pump reports.
  EXPECT_EQ(CommandDispatch(kCmdWait, "100000", 4), Status::kUserCanceled);
  EXPECT_NE(Detail().find("Line: 4 (+ remmarks):\r\nWAIT 100000"), std::string::npos) << Detail();
}

class RecordingProgress : public ProgressDisplay {
 public:
  // Each call becomes one line of text, so the whole sequence can be compared as a single vector.
  void Start(Slice text, int64_t total) override {
    events.push_back("start " + text.str() + " " + std::to_string(total));
  }
  void Step(int64_t done, int64_t total) override {
    events.push_back("step " + std::to_string(done) + "/" + std::to_string(total));
  }
  void End() override { events.push_back("end"); }
  std::vector<std::string> events;
};

TEST_F(ProcedureTest, StatStepsDrivesTheProgressDisplay) {
  RecordingProgress progress;
  SetProgressDisplay(&progress);
  // The script starts a display of 2 steps, takes three bare steps, ends it with 0, then starts a
  // display of 5 with no text and leaves it open.
  ASSERT_EQ(RunScript("STATSTEPS 2,'Copying'\nSTATSTEPS\nSTATSTEPS\nSTATSTEPS\nSTATSTEPS 0\n"
                      "STATSTEPS 5\n"),
            Status::kOk);
  // The third step stays at 2/2 rather than passing the total. An empty text shows as two spaces
  // in "start  5".
  EXPECT_EQ(progress.events, (std::vector<std::string>{"start Copying 2", "step 1/2", "step 2/2",
                                                       "step 2/2", "end", "start  5", "end"}))
      << "the last one ended by the run's cleanup";
}

// ---- Text files ------------------------------------------------------------------------------

TEST_F(ProcedureTest, ReadTakesLinesOfFilesAndStreams) {
  // CR LF and LF line ends, and a last line with no line end, all in one file.
  Write("lines.txt", "one\r\ntwo\nthree");
  ASSERT_EQ(RunScript("READ 'lines.txt',A$,2\nOUT$=A$+','+FN$TRIM(_IER)+','\n"
                      "READ 'lines.txt',B$,9\nOUT$=OUT$+B$+'|'+FN$TRIM(_IER)+','\n"
                      "H=FILESEL('lines.txt';8)\nDO\n  READ H,L$\n  IF _IER==0\n"
                      "    OUT$=OUT$+L$+';'\n  ENDIF\nLOOP_UNTIL _IER<>0\nX=FILESEL(H)\n"),
            Status::kOk)
      << Detail();
  EXPECT_EQ(Eval("OUT$"), "two,0,|2,one;two;three;");
  // A numeric target takes no line, a missing file is reported, and handle 33 was never opened.
  EXPECT_EQ(RunScript("READ 'lines.txt',N\n"), Status::kTypeMismatch);
  EXPECT_EQ(RunScript("READ 'nothere.txt',A$\n"), Status::kFileNotFound);
  EXPECT_EQ(RunScript("READ 33,A$\n"), Status::kFileNotInit);
}

TEST_F(ProcedureTest, KillDeletesFilesButNoneInUse) {
  Write("a.tmp", "a");
  Write("B.TMP", "b");
  Write("c.txt", "c");
  std::filesystem::create_directory(dir_ + "/sub.tmp");
  // '*.tmp' also matches B.TMP, so case does not decide the match. The directory sub.tmp is
  // skipped, and a name that does not exist adds nothing, so _COUNT is 2.
  ASSERT_EQ(RunScript("KILL '*.tmp','nothere.txt'\nOUT$=FN$TRIM(_COUNT)\n"), Status::kOk)
      << Detail();
  EXPECT_EQ(Eval("OUT$"), "2");
  EXPECT_EQ(Read("a.tmp"), "<missing>");
  EXPECT_EQ(Read("c.txt"), "c");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/sub.tmp"));
  // Named on its own, the directory is refused.
  EXPECT_EQ(RunScript("KILL 'sub.tmp'\n"), Status::kPermissionDenied);
  // The data file behind structure w is open for the run. Named as W.DIR, in another case than it
  // has on disk, it is still refused.
  EXPECT_EQ(RunScript("FILESTRUCT 'w','K;2;A'\nK{w}='x'\nRC_INSERT 'w'\nKILL 'W.DIR'\n"),
            Status::kPermissionDenied);
  // The record stays on disk: K is 2 wide, so 'x' is stored padded with a blank.
  EXPECT_EQ(Read("w.DIR"), "x ");
}

// ---- Structures and records --------------------------------------------------------------------

TEST_F(ProcedureTest, LoadStructAddsADictionaryOrAStructureFileForTheRun) {
  // Searched in order: the test folder, then the fixture folder where the dictionary RO is kept.
  std::string folders = dir_ + "," + std::string(TESSALY_FIXTURES) + "/recops";
  ASSERT_EQ(SetEnvironment(kEnvDefaultFolder, Slice::Of(folders)), Status::kOk);
  // A structure file: a name line, then field lines in which a blank line is passed over, and a
  // closing line in angle brackets.
  Write("work.stp", "; a structure file\r\nwork\r\nCODE;6;A\r\n\r\nQTY;5;N\r\n<0001006>\r\n");
  // FILESTRUCT RESTORE takes back only the last structure loaded, work. customers from the
  // dictionary is still found after it, and the run closes what it opened.
  ASSERT_EQ(RunScript("LOADSTRUCT 'RO'\nOUT$=FN$TRIM(customers+invlines)+','\n"
                      "LOADSTRUCT 'work'\nOUT$=OUT$+FN$TRIM(_CURFIL)\nFILESTRUCT RESTORE\n"
                      "LOCATE 'customers','x'\n"),
            Status::kOk)
      << Detail();
  // customers+invlines adds to 4, and after the structure file _CURFIL is 4.
  EXPECT_EQ(Eval("OUT$"), "4,4");
  EXPECT_EQ(FileCount(), 0);
  // With only work loaded, RESTORE removes it, so LOCATE no longer knows that file.
  EXPECT_EQ(RunScript("LOADSTRUCT 'work'\nFILESTRUCT RESTORE\nLOCATE 'work','x'\n"),
            Status::kFileOpening);
  EXPECT_EQ(FileCount(), 0);
  EXPECT_EQ(RunScript("LOADSTRUCT 'ZZ'\n"), Status::kFileNotFound);
  EXPECT_EQ(RunScript("LOADSTRUCT 'none.stp'\n"), Status::kFileNotFound);
  // No structure marks are left over once the runs end.
  EXPECT_EQ(StructMarkCount(), 0);
}

TEST_F(ProcedureTest, RecordCommandsFindWriteAndScan) {
  ASSERT_EQ(
      DictionaryLoad("RO", Slice::Of(dir_), Slice::Of(std::string(TESSALY_FIXTURES) + "/recops")),
      Status::kOk);
  // OUT$ traced: RC_UPDATE with no current record gives 2. Inserting C2 gives 0, and inserting it
  // again gives 5. C1 is then inserted. LOCATE C9 gives 2, and C1 gives 0 with Al. After C1's
  // balance goes to 7, the first balance above 8 is C2. NXT finds no other (2). BOT with below 8
  // gives C1. RC_WRITE inserts C3 and rewrites C1. The scan below 5 counts 2 (C3 and C1). The scan
  // below 0 counts 0 with _IER 2.
  const char* script =
      "RC_UPDATE 'customers'\nOUT$=FN$TRIM(_IER)+','\n"
      "CODE{1}='C2'\nNAME{1}='Bea'\nBALANCE{1}='10'\n"
      "RC_INSERT 'customers'\nOUT$=OUT$+FN$TRIM(_IER)+','\n"
      "RC_INSERT 1\nOUT$=OUT$+FN$TRIM(_IER)+','\n"
      "CODE{1}='C1'\nNAME{1}='Al'\nBALANCE{1}='5'\nRC_INSERT 'customers'\n"
      "LOCATE 'customers','C9'\nOUT$=OUT$+FN$TRIM(_IER)+','\n"
      "LOCATE 'customers','C1'\nOUT$=OUT$+FN$TRIM(_IER)+FN$TRIM(NAME{1})+','\n"
      "BALANCE{1}='7'\nRC_UPDATE 'customers'\n"
      "DLOCATE 'customers','BALANCE{1}>8'\nOUT$=OUT$+FN$TRIM(_IER)+FN$TRIM(CODE{1})+','\n"
      "DLOCATE 'customers','BALANCE{1}>8','NXT'\nOUT$=OUT$+FN$TRIM(_IER)+','\n"
      "DLOCATE 'customers','BALANCE{1}<8','BOT'\nOUT$=OUT$+FN$TRIM(CODE{1})+','\n"
      "FILELOCATE('NEW';1)\nCODE{1}='C3'\nNAME{1}='Cy'\nBALANCE{1}='1'\nRC_WRITE 'customers'\n"
      "FILELOCATE('NEW';1)\nCODE{1}='C1'\nNAME{1}='Al2'\nBALANCE{1}='2'\nRC_WRITE 'customers'\n"
      "FILESCAN 'customers','BALANCE{1}<5','BALANCE{1}=BALANCE{1}+100'\n"
      "OUT$=OUT$+FN$TRIM(_COUNT)+','\n"
      "FILESCAN 'customers','BALANCE{1}<0'\nOUT$=OUT$+FN$TRIM(_COUNT)+FN$TRIM(_IER)\n"
      "LOCATE 'customers','C2'\nRC_DELETE 'customers'\n"
      "EXPORT 'customers','c.txt'\n";
  ASSERT_EQ(RunScript(script), Status::kOk) << Detail();
  EXPECT_EQ(Eval("OUT$"), "2,0,5,2,0Al,0C2,2,C1,2,02");
  // C2 was deleted. The balances got +100 from the scan and are written with two decimals.
  EXPECT_EQ(Read("c.txt"), "CODE;NAME;BALANCE\nC1;Al2;102.00\nC3;Cy;101.00\n");
  // Named as the reorganisation work file of a data file, the export is
  // refused: left there, it would stop that file from opening.
  const std::string records = DataFilePath(FileByName(Slice("customers")), DataFilePart::kRecords);
  // The records file's path with its extension changed to .txt.
  const std::string work = records.substr(0, records.rfind('.')) + ".txt";
  EXPECT_EQ(RunScript("EXPORT 'customers','" + work + "'\n"), Status::kBadInputData);
  EXPECT_NE(Detail().find("is one of the files that keep the data of"), std::string::npos) << Detail();
  EXPECT_FALSE(std::filesystem::exists(work));

  EXPECT_EQ(RunScript("LOCATE 'nosuch','x'\n"), Status::kFileOpening);
  // A bare name is a file variable when one exists, else a file's name; a
  // misspelt one never falls back on the current file.
  EXPECT_EQ(RunScript("custmers=1\nLOCATE custmers,'C1'\nOUT$=FN$TRIM(_IER)\n"), Status::kOk);
  EXPECT_EQ(Eval("OUT$"), "0");
  EXPECT_EQ(RunScript("LOCATE customers,'C3'\nOUT$=FN$TRIM(_IER)\n"), Status::kOk);
  EXPECT_EQ(Eval("OUT$"), "0");
  // A new run no longer has the custmers variable, and no file has that name.
  EXPECT_EQ(RunScript("RC_DELETE custmers\n"), Status::kFileOpening);
  // A failed search leaves no record to delete or rewrite.
  ASSERT_EQ(RunScript("LOCATE 1,'C1'\nLOCATE 1,'C0'\nRC_DELETE 1\nOUT$=FN$TRIM(_IER)\n"
                      "LOCATE 1,'C9'\nRC_UPDATE 1\nOUT$=OUT$+FN$TRIM(_IER)\nLOCATE 1,'C1'\n"
                      "OUT$=OUT$+FN$TRIM(_IER)\n"),
            Status::kOk);
  EXPECT_EQ(Eval("OUT$"), "220");
  // The run just before succeeded, yet the detail of the failed RC_DELETE is still there.
  EXPECT_EQ(Detail().substr(0, 8), "custmers");
  // 9 is no open file number. An unknown direction word in DLOCATE is a syntax error.
  EXPECT_EQ(RunScript("LOCATE 9,'x'\n"), Status::kDataOutBound);
  EXPECT_EQ(RunScript("DLOCATE 1,'1','SVE'\n"), Status::kSyntaxError);
}

// ---- Export and import --------------------------------------------------------------------------

TEST_F(ProcedureTest, ExportThenImportIntoAnEmptyFileGivesTheSameRecords) {
  // OUT$ is made before the run, so the procedure can add to it.
  ASSERT_EQ(EvaluateForErrors("OUT$=''"), Status::kOk);
  // Runs the MAIN entry of export.prx, found through the default folders.
  ASSERT_EQ(ProcedureRunEntry("MAIN", "export.prx", 0), Status::kOk) << Detail();
  EXPECT_EQ(Eval("OUT$"), "exported=3,imported=3,skipped=3");
  // Text with leading blanks is quoted. A semicolon forces quotes, and a quote inside is doubled.
  // Empty numbers stay empty, prices are written with two decimals, and ACTIVE is written as 1 or
  // 0.
  EXPECT_EQ(Read("items.txt"),
            "CODE;NAME;PRICE;QTY;DAY;ACTIVE\n"
            "A1;\"  lead blanks\";;;;\n"
            "B2;\"Semi;colon \"\"q\"\"\";-12.50;7;20240131;1\n"
            "C3;Zoe;1234.56;-3;;0\n");
  ASSERT_EQ(FileCount(), 2);
  std::vector<std::string> records[2];
  for (int file = 1; file <= 2; ++file) {
    // Every record of both files is walked from first to next while the move answers kResultFound.
    for (Status s = DataFileMove(file, kMoveFirst); s == kResultFound;
         s = DataFileMove(file, kMoveNext)) {
      RecordBuffers b = FileRecordBuffers(file);
      // The raw bytes of the current record, so the two files are compared byte for byte.
      records[file - 1].emplace_back(b.current, b.length);
    }
  }
  EXPECT_EQ(records[0].size(), 3u);
  EXPECT_EQ(records[0], records[1]);
}

TEST_F(ProcedureTest, AnExportIsReadBackByTheImportInEitherEncoding) {
  // An accented name, written for a Linux editor (UTF-8, LF) by default and
  // as the application's own bytes (CR LF) on request; the import tells
  // them apart and stores the same name.
  struct Case {
    const char* option;
    const char* file_text;
  } cases[] = {
      {"", "CODE;NAME\nP1;Pe\xc3\xb1" "a Mu\xc3\xb1oz\n"},
      {",'UTF-8'", "CODE;NAME\nP1;Pe\xc3\xb1" "a Mu\xc3\xb1oz\n"},
      {",'WINDOWS-1252'", "CODE;NAME\r\nP1;Pe\xf1" "a Mu\xf1oz\r\n"},
      {",'ANSI'", "CODE;NAME\r\nP1;Pe\xf1" "a Mu\xf1oz\r\n"},
  };
  // Numbered names give each case its own structures and data files, so none meets the records an
  // earlier case left.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string k = std::to_string(++n);
    // The names are built from the bytes the application uses, and the fifth EXPORT argument picks
    // the encoding. WHERE$ keeps what _$() returns straight after the export. The two FILESTRUCT
    // RESTOREs undo both structures before the next case.
    Write("enc.prx", "DEF_FN M\nFILESTRUCT 'src" + k + "','CODE;6;A,NAME;20;A','<0001006>'\n" +
                         "CODE{src" + k + "}='P1'\nNAME{src" + k + "}='Pe\xf1" "a Mu\xf1oz'\n" +
                         "RC_INSERT 'src" + k + "'\nEXPORT 'src" + k + "','enc.txt','',1" +
                         c.option + "\nWHERE$=_$()\nFILESTRUCT 'dst" + k +
                         "','CODE;6;A,NAME;20;A','<0001006>'\nIMPORT 'enc.txt','dst" + k +
                         "'\nLOCATE 'dst" + k + "','P1'\nOUT$=FN$TRIM(NAME{dst" + k + "})\n" +
                         "FILESTRUCT RESTORE\nFILESTRUCT RESTORE\n");
    ASSERT_EQ(ProcedureRunEntry("M", "enc.prx", 0), Status::kOk) << Detail();
    // The file holds the bytes of the chosen encoding, with LF or CR LF line ends.
    EXPECT_EQ(Read("enc.txt"), c.file_text);
    // Whatever the encoding, the import gives back the name as first stored.
    EXPECT_EQ(Eval("OUT$"), "Pe\xf1" "a Mu\xf1oz");
    // Where the file went, as a Linux path, for the message that says so.
    std::string where = Eval("WHERE$");
    EXPECT_EQ(where.front(), '/') << where;
    EXPECT_EQ(where.substr(where.size() - 8), "/enc.txt") << where;
  }
  // An encoding that is not known makes the export a syntax error.
  Write("enc.prx", "DEF_FN M\nFILESTRUCT 'src9','CODE;6;A','<0001006>'\n"
                   "EXPORT 'src9','enc.txt','',1,'EBCDIC'\n");
  EXPECT_EQ(ProcedureRunEntry("M", "enc.prx", 0), Status::kSyntaxError);
}

TEST_F(ProcedureTest, ImportRefusesBadTextNamingTheLine) {
  struct Case {
    const char* text;
    Status status;
    const char* detail;
    int64_t kept;
  } cases[] = {
      {"CODE;NOPE\r\nA;1\r\n", Status::kBadInputData, "bad.txt line 1: NOPE", 0},
      {"", Status::kBadInputData, "bad.txt line 1", 0},
      {"CODE;NAME\r\nA;\"open\r\n", Status::kBadInputData, "bad.txt line 2", 0},
      {"CODE;NAME\r\nA;\"x\"y\r\n", Status::kBadInputData, "bad.txt line 2", 0},
      {"CODE;NAME\r\nAAAAAAA;x\r\n", Status::kDataOutBound, "bad.txt line 2: CODE", 0},
      {"CODE;NAME\r\nA;\x1b\r\n", Status::kBadInputData, "bad.txt line 2: NAME", 0},
      {"code;name\r\nA;ok\r\n\r\nB;\"two\r\nlines\"\r\nC;x;y\r\n", Status::kBadInputData,
       "bad.txt line 6", 2},
  };
  for (const Case& c : cases) {
    Write("bad.txt", c.text);
    Write("imp.prx",
          "DEF_FN M\nFILESTRUCT 'target','CODE;6;A,NAME;20;A','<0001006>'\n"
          "IMPORT 'bad.txt','target'\n");
    // Each case checks its own detail, so the last one is cleared first.
    ClearDetail();
    EXPECT_EQ(ProcedureRunEntry("M", "imp.prx", 0), c.status) << c.text;
    EXPECT_NE(Detail().find(c.detail), std::string::npos) << c.text << ": " << Detail();
    // Records stored before the bad line stay in the file.
    EXPECT_EQ(DataFileRecordCount(1), c.kept) << c.text;
    std::vector<std::string> problems;
    (void)DataFileCloseAll();
    EXPECT_EQ(DataFileCheck(1, &problems), Status::kOk) << c.text;
    // Structures and data files go, so the next case starts with an empty target.
    StructClearAll();
    std::filesystem::remove(dir_ + "/target.DIR");
    std::filesystem::remove(dir_ + "/target.NDX");
  }
}

}  // namespace
}  // namespace tessaly
