// Devices: specifications, names, targets, translation, wrapping, counting,
// positioning, the printer configuration and the procedure commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/environment_table.h"
#include "core/flags.h"
#include "core/startup_services.h"
#include "tests/output/output_fixture.h"

namespace tessaly {
namespace {

// ---- Specifications and names -------------------------------------------------------------

TEST(DeviceSpecTest, ReadsNameAndOptions) {
  struct Case {
    const char* spec;
    const char* name;
    int lines, width, step;
    bool view;
  };
  const Case cases[] = {
      {"LPT1 /LP:66 /WD:132 /ST:2", "LPT1", 66, 132, 2, false},
      {"  /WD:40", "CON", -1, 40, -1, false},
      {"", "CON", -1, -1, -1, false},
      {"informe.txt /VW:Y", "informe.txt", -1, -1, -1, true},
      {"informe.txt /VW:n", "informe.txt", -1, -1, -1, false},
      {"COM1:9600,N,8,1 /LP:0", "COM1:9600,N,8,1", 0, -1, -1, false},
      {"LPT2 /WD:0 /LP:12", "LPT2", 12, 0, -1, false},  // the earliest mark cuts the name
  };
  for (const Case& c : cases) {
    AreaMark mark;
    DeviceOptions o = ParseDeviceSpec(c.spec);
    EXPECT_EQ(o.name, c.name) << c.spec;
    EXPECT_EQ(o.lines, c.lines) << c.spec;
    EXPECT_EQ(o.width, c.width) << c.spec;
    EXPECT_EQ(o.step, c.step) << c.spec;
    EXPECT_EQ(o.view, c.view) << c.spec;
  }
}

TEST(DeviceSpecTest, ClassifiesNames) {
  struct Case {
    const char* name;
    int kind;
  };
  const Case cases[] = {
      {"", 0x82},           {"CON", 0x82},          {"CON otra", 0x82},
      {"LPT1", 0xC5},       {"LPT6", 0xC5},         {"lp0", 0xC5},
      {"usb3", 0xC5},       {"COM1:", 0xC8},        {"COM2:9600,N,8,1", 0xC8},
      {"COM1", 0x81},       {"informe.pdf", 0xA0},  {"INFORME.PDF", 0xA0},
      {"PDF", 0x81},        {"salida.txt", 0x81},   {"tmp\\x.pdf\\lista", 0x81},
  };
  for (const Case& c : cases) {
    AreaMark mark;
    EXPECT_EQ(ClassifyDeviceName(c.name), c.kind) << c.name;
  }
}

TEST(DeviceSpecTest, TranslatesForPrintersAndFiles) {
  struct Case {
    const char* text;
    uint8_t kind;
    const char* bytes;
  };
  // No configuration file: every control code field is empty.
  const Case cases[] = {
      {"a\xF1o", 0xC5, "a\xA4o"},                 // ñ in code page 850
      {"a\xF1o", 0x81, "a\xF1o"},                 // unchanged in a file
      {"\xBA\xD1\xE1\xE9\xED\xF3\xFA", 0xC5, "\xA7\xA5\xA0\x82\xA1\xA2\xA3"},
      {"x\x0Ey\x0Fz\x12", 0x81, "x y z "},        // size codes become blanks
      {"x\x14y\x10\x11\x1C\x1D\x1E\x1Fz", 0x81, "xyz"},  // the others are removed
      {"x\x0Ey", 0xC5, "xy"},                     // a printer gets the (empty) field
  };
  for (const Case& c : cases) {
    AreaMark mark;
    EXPECT_EQ(TranslateForDevice(c.text, c.kind, 1).str(), c.bytes) << c.text;
  }
}

// ---- Writing to files and ports ------------------------------------------------------------

class DeviceTest : public OutputTest {
 protected:
  // Opens `spec`, writes the texts, closes; the status of the first failure.
  Status Print(const std::string& spec, const std::vector<std::string>& texts,
               Device* device) {
    AreaMark mark;
    Status s = DeviceOpen(Slice::Of(spec), device);
    for (const std::string& t : texts) {
      if (!s.ok()) break;
      s = DeviceWrite(device, Slice::Of(t));
    }
    Status closed = DeviceClose(device);
    return s.ok() ? closed : s;
  }
  // A printer configuration file whose LPT1 record resets with ESC @ (field
  // 1) and widens with ESC W 1 (field 2, for 0x0E), width 40, 20 lines.
  void WriteConfig() {
    std::string file(160 + 96, '\0');
    std::string labels =
        "Cond,Normal,Doble,Sencillo,Negrita,SinNegrita,Corte,SinSub,Cajon,Inicio,Columnas,"
        "Lineas\r";
    file.replace(0, labels.size(), labels);
    file.replace(160 + 8, 2, "\x1B@");
    file.replace(160 + 16, 3, "\x1BW\x01");
    file[160 + 80] = 40;
    file[160 + 88] = 20;
    Write("RADEDA00.DAT", file);
  }
};

TEST_F(DeviceTest, PrinterPortToAFileHasTheDefaultPage) {
  Let("LPT1$", dir_ + "/lpt1.prn");
  Device d;
  AreaMark mark;
  ASSERT_EQ(DeviceOpen("LPT1", &d), Status::kOk);
  EXPECT_EQ(d.kind, 0xC5);
  EXPECT_EQ(Word(kDevHig), 72);
  EXPECT_EQ(Word(kDevWid), 80);
  for (int i = 0; i < 72; ++i) ASSERT_EQ(DeviceWrite(&d, "linea\r\n"), Status::kOk);
  EXPECT_EQ(Word(kDevPag), 2) << "the 73rd line starts a page";
  EXPECT_EQ(Word(kDevLin), 1);
  ASSERT_EQ(DeviceWrite(&d, Slice::Of(std::string(80, 'x') + "y")), Status::kOk);
  EXPECT_EQ(Word(kDevLin), 2) << "the 81st column wraps";
  EXPECT_EQ(Word(kDevPos), 2);
  ASSERT_EQ(DeviceClose(&d), Status::kOk);
  std::string expected;
  for (int i = 0; i < 72; ++i) expected += "linea\r\n";
  expected += std::string(80, 'x') + "y";
  EXPECT_EQ(Read("lpt1.prn"), expected);
}

TEST_F(DeviceTest, PagingAndWrappingCanBeSwitchedOff) {
  Device d;
  AreaMark mark;
  ASSERT_EQ(DeviceOpen("nopage.txt /LP:0 /WD:0", &d), Status::kOk);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(DeviceWrite(&d, "\r\n"), Status::kOk);
  ASSERT_EQ(DeviceWrite(&d, Slice::Of(std::string(300, 'z'))), Status::kOk);
  EXPECT_EQ(d.page, 1);
  EXPECT_EQ(d.line, 201);
  EXPECT_EQ(d.column, 301);
  ASSERT_EQ(DeviceClose(&d), Status::kOk);
}

// A writer that keeps each delivery, installed as the PDF writer: PDF gets
// the text untranslated, so the pieces are what hard wrapping made.
std::vector<std::string> g_deliveries;
class RecordingChannel : public DeviceChannel {
 public:
  Status Write(Device&, Slice bytes) override {
    g_deliveries.push_back(bytes.str());
    return Status::kOk;
  }
  Status Close(Device&) override { return Status::kOk; }
};
Status OpenRecording(Device&, std::unique_ptr<DeviceChannel>* channel) {
  *channel = std::make_unique<RecordingChannel>();
  return Status::kOk;
}

TEST_F(DeviceTest, ALineLongerThanTheWidthSplitsExactlyAtIt) {
  ChannelOpener previous = SetChannelOpener(kDevPdf, &OpenRecording);
  g_deliveries.clear();
  Device d;
  AreaMark mark;
  ASSERT_EQ(DeviceOpen("split.pdf /WD:10", &d), Status::kOk);
  ASSERT_EQ(DeviceWrite(&d, "abc"), Status::kOk);
  ASSERT_EQ(DeviceWrite(&d, "0123456789ABCDEFGHIJ\r\n"), Status::kOk);
  EXPECT_EQ(g_deliveries,
            (std::vector<std::string>{"abc", "0123456", "789ABCDEFGHIJ\r\n"}));
  EXPECT_EQ(d.line, 4) << "columns 4-10, 1-10, 1-3, then the line break";
  EXPECT_EQ(d.column, 1);
  ASSERT_EQ(DeviceClose(&d), Status::kOk);
  SetChannelOpener(kDevPdf, previous);
}

TEST_F(DeviceTest, TargetsOfPortsAndFiles) {
  struct Case {
    const char* spec;
    const char* variable;  // "NAME=value" set first, or empty
    const char* text;
    const char* file;      // where the bytes land
    const char* bytes;
  };
  const Case cases[] = {
      {"lp0", "", "a\xF1o", "unixprn.txt", "a\xA4o"},
      {"usb2", "", "x", "unixprn.txt", "x"},
      {"LPT2", "LPT2$=./puerto2.prn", "\xF1", "puerto2.prn", "\xA4"},
      {"salida.txt", "", "a\xF1o\x0E!", "salida.txt", "a\xF1o !"},
      {"Salida.LOG", "", "nueva", "Salida.LOG", "viejanueva"},  // a log grows
      {"salida.prn", "", "nueva", "salida.prn", "nueva"},       // a file starts anew
  };
  for (const Case& c : cases) {
    AreaMark mark;
    Write("Salida.LOG", "vieja");
    Write("salida.prn", "vieja");
    (void)std::remove((dir_ + "/unixprn.txt").c_str());
    std::string variable = c.variable;
    if (!variable.empty()) {
      size_t eq = variable.find('=');
      Let(variable.substr(0, eq), variable.substr(eq + 1));
    }
    Device d;
    EXPECT_EQ(Print(c.spec, {c.text}, &d), Status::kOk) << c.spec << " " << Detail();
    EXPECT_EQ(Read(c.file), c.bytes) << c.spec;
  }
}

TEST_F(DeviceTest, ControlCodesComeFromTheConfiguration) {
  WriteConfig();
  Let("LPT1$", dir_ + "/conf.prn");
  Device d;
  ASSERT_EQ(Print("LPT1", {"\x0E" "A\r\n"}, &d), Status::kOk);
  // Reset (field 1) at the open, the field of 0x0E, reset again at the close.
  EXPECT_EQ(Read("conf.prn"), "\x1B@\x1BW\x01" "A\r\n\x1B@");
  AreaMark mark;
  ASSERT_EQ(DeviceOpen("LPT1", &d), Status::kOk);
  EXPECT_EQ(d.width, 40);
  EXPECT_EQ(d.lines_per_page, 20);
  ASSERT_EQ(DeviceClose(&d), Status::kOk);
  Let("LPT3$", dir_ + "/lpt3.prn");
  ASSERT_EQ(DeviceOpen("LPT3", &d), Status::kOk) << "beyond the file: the default record";
  EXPECT_EQ(d.width, 80);
  EXPECT_EQ(d.lines_per_page, 72);
  ASSERT_EQ(DeviceClose(&d), Status::kOk);
}

TEST_F(DeviceTest, PrintToFileModeSendsPortsToUnixprn) {
  AreaMark mark;
  ASSERT_EQ(SetEnvironment(kEnvCommandLine, "tessaly MODE=PRNTOFILE"), Status::kOk);
  Device d;
  ASSERT_EQ(Print("COM1:", {"\xF1"}, &d), Status::kOk) << Detail();
  EXPECT_EQ(d.kind, 0xC1);
  EXPECT_EQ(Read("unixprn.txt"), "\xA4");
  ASSERT_EQ(Print("LPT1", {"B"}, &d), Status::kOk);
  EXPECT_EQ(Read("unixprn.txt"), "\xA4" "B") << "a port's file takes each job at its end";
}

TEST_F(DeviceTest, PrintQueuesTakeRawJobs) {
  spooler_.queues = {"Caja", "LPT3", "Oficina"};
  AreaMark mark;
  ASSERT_EQ(SetEnvironment(kEnvDescription, "Tienda"), Status::kOk);
  Let("LPT1$", "Caja");
  Device d;
  ASSERT_EQ(Print("LPT1", {"a\xF1o\r\n"}, &d), Status::kOk) << Detail();
  ASSERT_EQ(spooler_.jobs.size(), 1u);
  EXPECT_EQ(spooler_.jobs[0].queue, "Caja");
  EXPECT_EQ(spooler_.jobs[0].title, "Tienda");
  EXPECT_EQ(spooler_.jobs[0].bytes, "a\xA4o\r\n");
  EXPECT_TRUE(spooler_.jobs[0].finished);

  ASSERT_EQ(Print("LPT3", {"tres"}, &d), Status::kOk) << "a queue named as the port";
  EXPECT_EQ(spooler_.jobs.back().queue, "LPT3");

  spooler_.default_queue = "Oficina";
  ASSERT_EQ(Print("LPT2", {"dos"}, &d), Status::kOk) << "else the default queue";
  EXPECT_EQ(spooler_.jobs.back().queue, "Oficina");

  ASSERT_EQ(Print("Caja", {"\xF1"}, &d), Status::kOk) << "a name that is a queue";
  EXPECT_EQ(d.kind, 0x90);
  EXPECT_EQ(spooler_.jobs.back().bytes, "\xF1") << "no control codes for a named queue";
}

TEST_F(DeviceTest, FailuresNameTheDeviceAndCountNothing) {
  AreaMark mark;
  Device d;
  Let("LPT1$", "NoExiste");
  EXPECT_EQ(Print("LPT1", {"x"}, &d), Status::kBadInputData);
  EXPECT_NE(Detail().find("NoExiste"), std::string::npos) << Detail();

  Let("LPT1$", "");
  EXPECT_EQ(Print("LPT1", {"x"}, &d), Status::kInternalError) << "no default queue";
  EXPECT_NE(Detail().find("LPT1"), std::string::npos) << Detail();

  EXPECT_EQ(Print(dir_ + "/no/such/folder/x.txt", {"x"}, &d), Status::kFileNotFound);
  EXPECT_NE(Detail().find("x.txt"), std::string::npos) << Detail();

  spooler_.queues = {"Caja"};
  spooler_.accept_bytes = 4;
  ASSERT_EQ(DeviceOpen("Caja", &d), Status::kOk);
  ASSERT_EQ(DeviceWrite(&d, "1234"), Status::kOk);
  EXPECT_EQ(DeviceWrite(&d, "5\r\n"), Status::kDeviceIoError);
  EXPECT_EQ(d.column, 5) << "a refused write is not counted as printed";
  EXPECT_EQ(d.line, 1);
  EXPECT_EQ(Detail(), "Caja");
  (void)DeviceClose(&d);

  EXPECT_EQ(DeviceWrite(&d, "x"), Status::kFileNotInit) << "a closed device";
  SetBits(kSysCompat, 0x80);
  ChannelOpener desktop = SetChannelOpener(kDevDesktopPrint, nullptr);
  EXPECT_EQ(Print("WINPRN", {"x"}, &d), Status::kFeatureRemoved)
      << "no desktop printing installed";
  (void)SetChannelOpener(kDevDesktopPrint, desktop);
  ClearBits(kSysCompat, 0x80);
}

TEST_F(DeviceTest, PositionsByLinesAndBlanks) {
  struct Case {
    const char* spec;
    int line, column;
    const char* bytes;
  };
  // Each starts after "ab" on line 1.
  const Case cases[] = {
      {"p.txt /LP:10 /WD:20", 3, 5, "ab\r\n\r\n    "},
      {"p.txt /LP:10 /WD:20", 1, 5, "ab  "},
      {"p.txt /LP:10 /WD:20", 1, 1, "ab\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},  // next page
      {"p.txt /LP:10 /WD:20", 12, 2, "ab\r\n "},  // line 12 is line 2 of a page
      {"p.txt /LP:0 /WD:20", 2, 25, "ab\r\n    "},  // column 25 is column 5 below
      {"p.txt /LP:10 /WD:20", 2, 0, "ab"},  // column 0 moves nowhere
      {"p.txt /LP:10 /WD:20", 0, -3, "ab"},
  };
  for (const Case& c : cases) {
    AreaMark mark;
    Device d;
    ASSERT_EQ(DeviceOpen(c.spec, &d), Status::kOk);
    ASSERT_EQ(DeviceWrite(&d, "ab"), Status::kOk);
    ASSERT_EQ(DevicePosition(&d, c.line, c.column), Status::kOk);
    ASSERT_EQ(DeviceClose(&d), Status::kOk);
    EXPECT_EQ(Read("p.txt"), c.bytes) << c.line << "," << c.column;
  }
}

// ---- The printer configuration -----------------------------------------------------------

TEST_F(DeviceTest, ConfigurationFileBytes) {
  WriteConfig();
  std::string file, path;
  ASSERT_EQ(ReadPrinterConfigFile(&file, &path), Status::kOk);
  EXPECT_EQ(PrinterConfigLabel(file, 1), "Cond");
  EXPECT_EQ(PrinterConfigLabel(file, 12), "Lineas");
  EXPECT_EQ(PrinterConfigByte(file, 1, 10, 0), 40);
  EXPECT_EQ(SetPrinterConfigByte(&file, 1, 10, 0, 300), Status::kOk);
  EXPECT_EQ(PrinterConfigByte(file, 1, 10, 0), 44) << "values are taken modulo 256";
  EXPECT_EQ(SetPrinterConfigByte(&file, 2, 0, 0, 1), Status::kDataOutBound);
  ASSERT_EQ(WritePrinterConfigFile(path, file), Status::kOk);
  AreaMark mark;
  EXPECT_EQ(PrinterWidth(1), 44) << "the written file is the held one";
  EXPECT_EQ(PrinterWidth(5), 80);

  std::filesystem::remove(dir_ + "/RADEDA00.DAT");
  EXPECT_EQ(ReadPrinterConfigFile(&file, &path), Status::kFileNotFound);
}

// ---- The procedure commands -------------------------------------------------------------------

TEST_F(DeviceTest, ProcedureCommandsPrintAndCleanUp) {
  ASSERT_EQ(RunScript("DEVICE 'listado.txt','/LP:3 /WD:20'\n"
                      "W=_DEVWID\n"
                      "PRINT 'Art','\xED" "culo ','12'\n"
                      "DPRINT 'x',2,4\n"
                      "DPRINT 'y'\n"
                      "PRINT\n"
                      "PRINT 'ultima'\n"
                      "P=_DEVPAG\n"
                      "ENDDEVICE\n"
                      "DEVICE 'abierto.txt'\n"
                      "PRINT 'sin cerrar'\n",
                      "W=0,P=0"),
            Status::kOk)
      << Detail();
  EXPECT_EQ(Read("listado.txt"), "Art\xED" "culo 12\r\n   xy\r\nultima\r\n");
  EXPECT_EQ(Eval("W"), "20");
  EXPECT_EQ(Eval("P"), "2");
  EXPECT_EQ(ProcedureDeviceCount(), 0) << "the run closed the device it left open";
  EXPECT_EQ(Read("abierto.txt"), "sin cerrar\r\n");

  EXPECT_EQ(RunScript("PRINT 'x'\n"), Status::kFileNotInit);
  EXPECT_NE(Detail().find("PRINT"), std::string::npos) << Detail();
}

TEST_F(DeviceTest, DeviceWithoutANameIsChosen) {
  Write("input.txt", "elegido.txt /WD:30\n");
  AreaMark mark;
  Status opened;
  int slot = service::OpenInput(Slice::Of(dir_ + "/input.txt"), &opened);
  ASSERT_GT(slot, 0) << opened.code();
  SetWord(kInHnd, static_cast<uint16_t>(slot));
  ClearBits(kSysCompat, 0x80);
  ASSERT_EQ(RunScript("DEVICE\nW=_DEVWID\nPRINT 'x'\nENDDEVICE\nDEVICE\n", "W=0"), Status::kUserCanceled)
      << "the second DEVICE finds no answer";
  EXPECT_EQ(Eval("W"), "30");
  EXPECT_EQ(Read("elegido.txt"), "x\r\n");
  EXPECT_TRUE(TestBits(kSysCompat, 0x80)) << "the selection enables desktop printing";
  EXPECT_EQ(SelectedDevice().str(), "elegido.txt /WD:30");
  SetWord(kInHnd, 0);
  service::CloseInput(slot);
}

TEST_F(DeviceTest, FileSelectTakesTheAnswerIntoTheVariable) {
  Write("input.txt", "datos.txt\n\n");
  AreaMark mark;
  Status opened;
  int slot = service::OpenInput(Slice::Of(dir_ + "/input.txt"), &opened);
  ASSERT_GT(slot, 0) << opened.code();
  SetWord(kInHnd, static_cast<uint16_t>(slot));
  ASSERT_EQ(RunScript("FILESELECT '*.txt',F$\nS1=_STAT\nFILESELECT 8,G$\nS2=_STAT\n",
                      "F$='',G$='x',S1=0,S2=9"),
            Status::kOk)
      << Detail();
  EXPECT_EQ(Eval("F$"), "datos.txt");
  EXPECT_EQ(Eval("S1"), "1");
  EXPECT_EQ(Eval("G$"), "");
  EXPECT_EQ(Eval("S2"), "0");
  SetWord(kInHnd, 0);
  service::CloseInput(slot);
}

TEST_F(DeviceTest, FileKindsOfTheFileDialog) {
  AreaMark mark;
  ASSERT_EQ(SetEnvironment(kEnvApplicationName, "TYTESSALY"), Status::kOk);
  EXPECT_EQ(FileKindFilter(7).str(), "PDF Files (*.PDF),*.PDF,All Files (*.*),*.*");
  EXPECT_EQ(FileKindExtension(1).str(), "DAT");
  EXPECT_EQ(FileKindExtension(6).str(), "PPN");
  EXPECT_EQ(FileKindDefaultName(1).str(), "TYDICC.DAT");
  EXPECT_EQ(FileKindDefaultName(6 | 0x80).str(), "TYMENU.PPN");
  EXPECT_EQ(FileKindDefaultName(10).str(), "");
  EXPECT_EQ(FileKindFilter(9).str(), "");
}

TEST(DeviceSelectionTest, BuildsTheSpecificationByDevice) {
  struct Case {
    SelectionParts parts;
    const char* spec;
  };
  const Case cases[] = {
      {{"LPT1", "", "9600", "N,8,1", "66", "132", "1", "Y"}, "LPT1 /LP:66 /WD:132 /ST:1"},
      {{"COM1:", "", "4800", "O,7,2", "", "40", "", "Y"}, "COM1:4800,O,7,2 /WD:40"},
      {{"TXT", "/tmp/a.txt", "", "", "", "", "", "Y"}, "/tmp/a.txt /VW:Y"},
      {{"WINPRN", "", "9600", "N,8,1", "66", "", "", "Y"}, "WINPRN"},
  };
  for (const Case& c : cases) {
    AreaMark mark;
    EXPECT_EQ(BuildSelection(c.parts).str(), c.spec);
  }
  EXPECT_EQ(SelectionPrinter("LPT4"), 4);
  EXPECT_EQ(SelectionPrinter("COM1:"), 0);
}

}  // namespace
}  // namespace tessaly
