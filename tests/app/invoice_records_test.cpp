#include "app/invoice_records.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/sha256.h"
#include "core/status.h"
#include "platform/fault_env.h"
#include "tests/app/app_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// The official example: two invoices of one issuer and the cancellation of
// the second, generated five seconds apart in Madrid's winter time.
InvoiceRecord Alta(const std::string& number) {
  InvoiceRecord r;
  r.issuer_nif = "89890001K";
  r.issuer_name = "Comercio de prueba";
  r.number = number;
  r.issue_date = "01-01-2024";
  r.recipient_name = "Cliente";
  r.recipient_nif = "12345678Z";
  r.breakdown = {{2100, 11110, 1235}};
  r.total_quota = 1235;
  r.total_amount = 12345;
  return r;
}

InvoiceRecord Anulacion(const std::string& number) {
  InvoiceRecord r;
  r.kind = RecordKind::kAnulacion;
  r.issuer_nif = "89890001K";
  r.number = number;
  r.issue_date = "01-01-2024";
  return r;
}

constexpr char kVector1[] = "3C464DAF61ACB827C65FDA19F352A4E3BDC2C640E9E9FC4CC058073F38F12F60";
constexpr char kVector2[] = "F7B94CFD8924EDFF273501B01EE5153E4CE8F259766F88CF6ACB8935802A2B97";
constexpr char kVector3[] = "177547C0D57AC74748561D054A9CEC14B4C4EA23D1BEFD6F2E69E3A388F90C68";

class InvoiceRecords : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    path_ = (Scratch() / "TYVERIFACTU.LOG").string();
  }
  void At(int seconds) {
    platform::LocalTime t;
    t.year = 2024;
    t.month = 1;
    t.day = 1;
    t.ms_of_day = (19 * 3600 + 20 * 60 + seconds) * 1000;
    t.utc_offset_minutes = 60;
    env_.SetNow(t);
  }
  // Registers a record whose write succeeds.
  Status Register(InvoiceRecordFile& file, InvoiceRecord r, InvoiceRecord* out = nullptr) {
    Status st = file.Begin(&r, nullptr);
    if (!st.ok()) return st;
    if (out != nullptr) *out = r;
    return file.Commit();
  }
  // The three official records, through the file.
  void WriteOfficialChain(InvoiceRecordFile& file) {
    At(30);
    ASSERT_EQ(Register(file, Alta("12345678/G33")).code(), 0) << GetDetail().str();
    At(35);
    ASSERT_EQ(Register(file, Alta("12345679/G34")).code(), 0) << GetDetail().str();
    At(40);
    ASSERT_EQ(Register(file, Anulacion("12345679/G34")).code(), 0) << GetDetail().str();
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string all = ReadAll(path_), line;
    for (char c : all) {
      line += c;
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  platform::FaultEnv env_;
  platform::ScopedEnv use_{&env_};
  std::string path_;
};

TEST_F(InvoiceRecords, TheOfficialFootprintVectors) {
  InvoiceRecord a = Alta("12345678/G33");
  a.generated = "2024-01-01T19:20:30+01:00";
  EXPECT_EQ(FootprintText(a),
            "IDEmisorFactura=89890001K&NumSerieFactura=12345678/G33&FechaExpedicionFactura=01-01-2024"
            "&TipoFactura=F1&CuotaTotal=12.35&ImporteTotal=123.45&Huella=&FechaHoraHusoGenRegistro="
            "2024-01-01T19:20:30+01:00");
  EXPECT_EQ(Footprint(a), kVector1);

  InvoiceRecord b = Alta("12345679/G34");
  b.first = false;
  b.previous_footprint = kVector1;
  b.generated = "2024-01-01T19:20:35+01:00";
  EXPECT_EQ(Footprint(b), kVector2);

  InvoiceRecord c = Anulacion("12345679/G34");
  c.first = false;
  c.previous_footprint = kVector2;
  c.generated = "2024-01-01T19:20:40+01:00";
  EXPECT_EQ(FootprintText(c),
            std::string("IDEmisorFacturaAnulada=89890001K&NumSerieFacturaAnulada=12345679/G34&"
                        "FechaExpedicionFacturaAnulada=01-01-2024&Huella=") +
                kVector2 + "&FechaHoraHusoGenRegistro=2024-01-01T19:20:40+01:00");
  EXPECT_EQ(Footprint(c), kVector3);
}

// The record file chains the records itself: registered at the official
// times, they carry the official footprints.
TEST_F(InvoiceRecords, TheFileChainsEachIssuersRecords) {
  InvoiceRecordFile file(path_);
  WriteOfficialChain(file);
  // Another issuer's chain starts on its own and leaves the first alone.
  InvoiceRecord other = Alta("A-1");
  other.issuer_nif = "b64717838";
  At(45);
  InvoiceRecord written;
  ASSERT_EQ(Register(file, other, &written).code(), 0);
  EXPECT_TRUE(written.first);
  EXPECT_EQ(written.issuer_nif, "B64717838");

  std::vector<InvoiceRecord> records;
  ASSERT_EQ(InvoiceRecordFile(path_).ReadAll(&records).code(), 0) << GetDetail().str();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].footprint, kVector1);
  EXPECT_TRUE(records[0].first);
  EXPECT_EQ(records[1].footprint, kVector2);
  EXPECT_EQ(records[1].previous_number, "12345678/G33");
  EXPECT_EQ(records[1].previous_footprint, kVector1);
  EXPECT_EQ(records[2].kind, RecordKind::kAnulacion);
  EXPECT_EQ(records[2].footprint, kVector3);
  EXPECT_EQ(records[2].generated, "2024-01-01T19:20:40+01:00");
  EXPECT_EQ(records[1].breakdown.size(), 1u);
  EXPECT_EQ(records[1].breakdown[0].rate, 2100);

  ChainCheck check;
  ASSERT_EQ(InvoiceRecordFile(path_).Check(&check).code(), 0);
  EXPECT_TRUE(check.whole);
  EXPECT_EQ(check.records, 4);
  EXPECT_FALSE(fs::exists(path_ + ".PND"));
}

// Every way a record file can be spoilt names the first broken record, and
// a broken chain stops registering.
TEST_F(InvoiceRecords, TheCheckNamesTheFirstBrokenLink) {
  {
    InvoiceRecordFile file(path_);
    WriteOfficialChain(file);
  }
  const std::vector<std::string> good = Lines();
  ASSERT_EQ(good.size(), 3u);
  // A record whose line is rewritten whole with a changed amount: its own
  // check holds, its footprint does not.
  InvoiceRecord changed;
  ASSERT_TRUE(ParseRecordLine(good[1], &changed));
  changed.total_amount = 99999;
  // The second record dropped: the third no longer follows the first.
  // The first record written twice: a second chain of the issuer.
  // A byte changed inside a line: damage.
  std::string flipped = good[1];
  flipped[flipped.find("G34")] = 'X';
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int64_t broken_at;
    int reason;
  };
  const Case cases[] = {
      {"changed amount", {good[0], RecordLine(changed), good[2]}, 2, 1},
      {"dropped record", {good[0], good[2]}, 2, 2},
      {"second chain", {good[0], good[0]}, 2, 3},
      {"damaged line", {good[0], flipped, good[2]}, 2, 4},
      {"torn last line", {good[0], good[1], good[2].substr(0, 20)}, 3, 4},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (const std::string& l : c.lines) bytes += l;
    WriteAll(path_, bytes);
    ChainCheck check;
    InvoiceRecordFile file(path_);
    ASSERT_EQ(file.Check(&check).code(), 0) << c.what;
    EXPECT_FALSE(check.whole) << c.what;
    EXPECT_EQ(check.broken_at, c.broken_at) << c.what;
    EXPECT_EQ(check.reason, c.reason) << c.what;
    EXPECT_EQ(check.records, c.broken_at - 1) << c.what;

    At(50);
    EXPECT_EQ(Register(file, Alta("12345680/G35")).code(), Status::kBadInputData) << c.what;
    const std::string detail = GetDetail().str();
    EXPECT_NE(detail.find("TYVERIFACTU.LOG"), std::string::npos) << detail;
    EXPECT_NE(detail.find(" " + std::to_string(c.broken_at) + " "), std::string::npos) << detail;
    EXPECT_EQ(ReadAll(path_), bytes) << c.what;
    EXPECT_FALSE(fs::exists(path_ + ".PND")) << c.what;
  }
}

TEST_F(InvoiceRecords, ARecordTheAgencyWouldRefuseIsNotBegun) {
  InvoiceRecordFile file(path_);
  struct Case {
    const char* what;
    void (*spoil)(InvoiceRecord&);
  };
  const Case cases[] = {
      {"issuer", [](InvoiceRecord& r) { r.issuer_nif = "89890001A"; }},
      {"no issuer", [](InvoiceRecord& r) { r.issuer_nif = ""; }},
      {"recipient", [](InvoiceRecord& r) { r.recipient_nif = "B64717839"; }},
      {"no recipient of a full invoice", [](InvoiceRecord& r) { r.recipient_nif = ""; }},
      {"number", [](InvoiceRecord& r) { r.number = "  "; }},
      {"date", [](InvoiceRecord& r) { r.issue_date = "2024-01-01"; }},
      {"type", [](InvoiceRecord& r) { r.invoice_type = "X9"; }},
      {"no breakdown", [](InvoiceRecord& r) { r.breakdown.clear(); }},
  };
  for (const Case& c : cases) {
    InvoiceRecord r = Alta("1");
    c.spoil(r);
    EXPECT_EQ(file.Begin(&r, nullptr).code(), Status::kBadInputData) << c.what;
    EXPECT_FALSE(file.pending()) << c.what;
  }
  EXPECT_FALSE(fs::exists(path_ + ".PND"));
  EXPECT_TRUE(ReadAll(path_).empty());
  // A simplified invoice needs no recipient.
  InvoiceRecord ticket = Alta("T-1");
  ticket.invoice_type = "F2";
  ticket.recipient_nif.clear();
  ticket.recipient_name.clear();
  EXPECT_EQ(Register(file, ticket).code(), 0) << GetDetail().str();
}

// A process killed at each point of an invoice's write leaves, once the
// next registration has looked, no invoice without its record and no
// record without its invoice. The "invoice" is a file the child writes.
TEST_F(InvoiceRecords, AKillDuringInvoicingLeavesInvoicesAndRecordsTogether) {
  const std::string invoice = (Scratch() / "invoice").string();
  auto done = [&](const InvoiceRecord& r) {
    return fs::exists(invoice) && ReadAll(invoice) == r.number;
  };
  {
    InvoiceRecordFile file(path_);
    At(30);
    ASSERT_EQ(Register(file, Alta("12345678/G33")).code(), 0);
  }
  // stage 1: killed after the record's journal, before the invoice;
  // stage 2: killed after the invoice, before the record's append.
  for (int stage = 1; stage <= 2; ++stage) {
    fs::remove(invoice);
    const std::string number = "K-" + std::to_string(stage);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InvoiceRecordFile file(path_);
      InvoiceRecord r = Alta(number);
      if (!file.Begin(&r, nullptr).ok()) _exit(3);
      if (stage == 2) WriteAll(invoice, number);
      raise(SIGKILL);
      _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << stage;
    ASSERT_TRUE(fs::exists(path_ + ".PND")) << stage;

    InvoiceRecordFile file(path_);
    ASSERT_EQ(file.Recover(done).code(), 0) << GetDetail().str();
    EXPECT_FALSE(fs::exists(path_ + ".PND"));
    std::vector<InvoiceRecord> records;
    ASSERT_EQ(file.ReadAll(&records).code(), 0) << GetDetail().str();
    bool recorded = false;
    for (const InvoiceRecord& r : records) recorded |= r.number == number;
    EXPECT_EQ(recorded, fs::exists(invoice)) << stage;
  }
  // A later invoice chains on the last record that was kept.
  InvoiceRecordFile file(path_);
  InvoiceRecord next;
  ASSERT_EQ(Register(file, Alta("N-1"), &next).code(), 0);
  EXPECT_EQ(next.previous_number, "K-2");
}

// The two states a kill inside the append itself leaves: the whole record
// appended with its journal still there, and a torn start of the record.
TEST_F(InvoiceRecords, RecoveryFinishesAnInterruptedAppendOnce) {
  {
    InvoiceRecordFile file(path_);
    At(30);
    ASSERT_EQ(Register(file, Alta("1")).code(), 0);
  }
  const std::string base = ReadAll(path_);
  InvoiceRecordFile file(path_);
  At(31);
  InvoiceRecord r = Alta("2");
  ASSERT_EQ(file.Begin(&r, nullptr).code(), 0);
  const std::string journal = ReadAll(path_ + ".PND");
  ASSERT_EQ(journal, RecordLine(r));
  ASSERT_EQ(file.Abandon().code(), 0);

  struct Case {
    const char* what;
    std::string file;
    bool written;
    std::string expected;
  };
  const Case cases[] = {
      {"appended, journal left", base + journal, true, base + journal},
      {"torn, invoice written", base + journal.substr(0, 30), true, base + journal},
      {"torn, invoice not written", base + journal.substr(0, 30), false, base},
      {"journal only, written", base, true, base + journal},
      {"journal only, not written", base, false, base},
  };
  for (const Case& c : cases) {
    WriteAll(path_, c.file);
    WriteAll(path_ + ".PND", journal);
    InvoiceRecordFile again(path_);
    ASSERT_EQ(again.Recover([&](const InvoiceRecord&) { return c.written; }).code(), 0) << c.what;
    EXPECT_EQ(ReadAll(path_), c.expected) << c.what;
    EXPECT_FALSE(fs::exists(path_ + ".PND")) << c.what;
    ChainCheck check;
    ASSERT_EQ(again.Check(&check).code(), 0);
    EXPECT_TRUE(check.whole) << c.what;
  }
  // A torn line that is not the journal's record is damage, left as it is.
  WriteAll(path_, base + "A\tgarbage");
  WriteAll(path_ + ".PND", journal);
  InvoiceRecordFile damaged(path_);
  EXPECT_EQ(damaged.Recover([](const InvoiceRecord&) { return true; }).code(), Status::kBadInputData);
  EXPECT_EQ(ReadAll(path_), base + "A\tgarbage");
}

// Several invoices issued in one step share one journal: a kill anywhere
// in their append (inside a line or between lines) is finished once, or
// cut away when the step was not written, and the chain stays whole.
TEST_F(InvoiceRecords, RecoveryOfAJournalOfSeveralRecords) {
  {
    InvoiceRecordFile file(path_);
    At(30);
    ASSERT_EQ(Register(file, Alta("1")).code(), 0);
  }
  const std::string base = ReadAll(path_);
  InvoiceRecordFile file(path_);
  At(31);
  InvoiceRecord two = Alta("2"), three = Alta("3"), four = Alta("4");
  ASSERT_EQ(file.Begin({&two, &three, &four}, nullptr).code(), 0);
  EXPECT_EQ(two.previous_number, "1");
  EXPECT_EQ(three.previous_number, "2");
  EXPECT_EQ(four.previous_footprint, three.footprint);
  const std::string journal = ReadAll(path_ + ".PND");
  ASSERT_EQ(journal, RecordLine(two) + RecordLine(three) + RecordLine(four));
  ASSERT_EQ(file.Abandon().code(), 0);

  const size_t first = RecordLine(two).size();
  const size_t cuts[] = {0, 7, first, first + 9, 2 * first, journal.size() - 1, journal.size()};
  for (size_t cut : cuts) {
    for (bool written : {true, false}) {
      if (cut == journal.size() && !written) continue;  // appended only after the write
      WriteAll(path_, base + journal.substr(0, cut));
      WriteAll(path_ + ".PND", journal);
      InvoiceRecordFile again(path_);
      ASSERT_EQ(again.Recover([&](const InvoiceRecord& r) {
                  EXPECT_EQ(r.number, "2");
                  return written;
                }).code(),
                0)
          << cut << " " << written;
      EXPECT_EQ(ReadAll(path_), written ? base + journal : base) << cut << " " << written;
      EXPECT_FALSE(fs::exists(path_ + ".PND"));
      std::vector<InvoiceRecord> records;
      ASSERT_EQ(again.ReadAll(&records).code(), 0) << cut << " " << written;
      EXPECT_EQ(records.size(), written ? 4u : 1u);
    }
  }
}

// A record that cannot be written keeps its invoice from being issued;
// one whose append fails after the invoice was written is finished later.
TEST_F(InvoiceRecords, WriteFailures) {
  InvoiceRecordFile file(path_);
  At(30);
  InvoiceRecord r = Alta("1");
  env_.FailNth(platform::FaultEnv::kWrite, 1, ENOSPC, true);
  EXPECT_EQ(file.Begin(&r, nullptr).code(), Status::kDiskWriteError);
  EXPECT_FALSE(file.pending());
  env_.Reset();
  EXPECT_FALSE(fs::exists(path_ + ".PND"));

  r = Alta("1");
  ASSERT_EQ(file.Begin(&r, nullptr).code(), 0);
  env_.FailNth(platform::FaultEnv::kWrite, 1, ENOSPC);
  EXPECT_EQ(file.Commit().code(), Status::kDiskWriteError);
  env_.Reset();
  EXPECT_TRUE(fs::exists(path_ + ".PND"));
  // The next registration finishes the first record before its own.
  At(31);
  InvoiceRecord second = Alta("2");
  ASSERT_EQ(file.Begin(&second, [](const InvoiceRecord& w) { return w.number == "1"; }).code(), 0);
  EXPECT_EQ(second.previous_number, "1");
  ASSERT_EQ(file.Commit().code(), 0);
  std::vector<InvoiceRecord> records;
  ASSERT_EQ(file.ReadAll(&records).code(), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].number, "1");
}

// The agency's XML: the fields in schema order, the texts escaped (a
// customer's name can hold anything a user types).
TEST_F(InvoiceRecords, TheAgencysXmlOfAPeriod) {
  InvoiceRecordFile file(path_);
  WriteOfficialChain(file);
  At(41);
  InvoiceRecord odd = Alta("12345680/G35");
  odd.recipient_name = "Bar <Pepe> & \"Hijos\"</sum1:NombreRazon><x>";
  odd.breakdown = {{2100, 10000, 2100}, {0, 500, 0}};
  odd.total_quota = 2100;
  odd.total_amount = 12600;
  ASSERT_EQ(Register(file, odd).code(), 0);

  const std::string xml_path = (Scratch() / "registros.xml").string();
  int64_t count = 0;
  ASSERT_EQ(ExportRecordsXml(file, "89890001K", "Comercio de prueba", 20240101, 20240101, xml_path, &count)
                .code(),
            0)
      << GetDetail().str();
  EXPECT_EQ(count, 4);
  const std::string x = ReadAll(xml_path);
  auto before = [&x](const std::string& a, const std::string& b, size_t from = 0) {
    size_t i = x.find(a, from), j = x.find(b, from);
    return i != std::string::npos && j != std::string::npos && i < j;
  };
  EXPECT_EQ(x.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0u);
  EXPECT_NE(x.find("tike/cont/ws/SuministroLR.xsd\""), std::string::npos);
  EXPECT_TRUE(before("<sum:Cabecera>", "<sum:RegistroFactura>"));
  EXPECT_NE(x.find("<sum1:NIF>89890001K</sum1:NIF>"), std::string::npos);
  const std::string order[] = {"<sum1:IDVersion>1.0", "<sum1:IDEmisorFactura>89890001K",
                         "<sum1:NumSerieFactura>12345678/G33",
                         "<sum1:FechaExpedicionFactura>01-01-2024", "<sum1:NombreRazonEmisor>",
                         "<sum1:TipoFactura>F1", "<sum1:DescripcionOperacion>",
                         "<sum1:Destinatarios>", "<sum1:Desglose>", "<sum1:CuotaTotal>12.35",
                         "<sum1:ImporteTotal>123.45", "<sum1:PrimerRegistro>S",
                         "<sum1:SistemaInformatico>", "<sum1:FechaHoraHusoGenRegistro>2024-01-01T19:20:30+01:00",
                         "<sum1:TipoHuella>01", std::string("<sum1:Huella>") + kVector1};
  size_t at = 0;
  for (const std::string& o : order) {
    size_t next = x.find(o, at);
    EXPECT_NE(next, std::string::npos) << o;
    if (next != std::string::npos) at = next;
  }
  EXPECT_NE(x.find(std::string("<sum1:RegistroAnulacion>")), std::string::npos);
  EXPECT_NE(x.find("<sum1:NumSerieFacturaAnulada>12345679/G34</sum1:NumSerieFacturaAnulada>"),
            std::string::npos);
  EXPECT_NE(x.find(std::string("<sum1:Huella>") + kVector2 + "</sum1:Huella>\n        </sum1:RegistroAnterior>"),
            std::string::npos);
  EXPECT_NE(x.find(std::string("<sum1:Huella>") + kVector3 + "</sum1:Huella>"), std::string::npos);
  EXPECT_NE(x.find("Bar &lt;Pepe&gt; &amp; &quot;Hijos&quot;&lt;/sum1:NombreRazon&gt;&lt;x&gt;"),
            std::string::npos);
  EXPECT_EQ(x.find("<x>"), std::string::npos);
  EXPECT_NE(x.find("<sum1:OperacionExenta>E6</sum1:OperacionExenta>"), std::string::npos);
  EXPECT_NE(x.find("<sum1:TipoImpositivo>21.00</sum1:TipoImpositivo>"), std::string::npos);

  // Outside the period, or of another issuer: an empty message.
  ASSERT_EQ(ExportRecordsXml(file, "89890001K", "X", 20240102, 20241231, xml_path, &count).code(), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ReadAll(xml_path).find("<sum:RegistroFactura>"), std::string::npos);
}

}  // namespace
}  // namespace tessaly
