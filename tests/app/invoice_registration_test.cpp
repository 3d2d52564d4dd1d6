/*
 * Tests invoice registration against the demo dictionary over an empty scratch data folder, with
 * the record file beside the data files. The fixture loads the dictionary, sets the issuer's tax
 * number and name through script variables, and looks up the invoice file. RegisterInvoice and
 * RegisterCancellation are each handed a callback that does the data-file write, here WriteInvoice
 * or a find-and-delete. Records then rereads the record file at RecordFilePath, and InvoiceWritten
 * tells whether each record's invoice still exists in the data file.
 */
#include "app/invoice_registration.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/vat_summary.h"
#include "core/number.h"
#include "core/status.h"
#include "core/string_tables.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/datafile_structures.h"
#include "tests/app/app_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// The demo's dictionary over an empty data folder: invoices are records of
// its invoice file, their records go to the record file beside them.
class InvoiceRegistration : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StructClearAll();
    UseStructuresForDataFiles();
    dir_text_ = Scratch().string();
    ASSERT_EQ(DictionaryLoad("TY", Slice::Of(dir_text_), Slice(TESSALY_SOURCE_DIR "/apps/tessaly")).code(), 0);
    (void)strtab::Set(strtab::kEnvironment, 2, "TYRBNQD1");
    (void)strtab::Set(strtab::kEnvironment, 5, Slice::Of(dir_text_));
    // The records' issuer_nif and issuer_name are taken from these two variables, as the checks on
    // records[0] below show.
    Run("NIFEMP$='B12345674';EMPRESA$='Comercial Tessaly, S.L.'");
    invoices_ = FileByName(Slice("facturas"));
    // A file number of zero or less means the dictionary has no file of that name, and every later
    // store would fail.
    ASSERT_GT(invoices_, 0);
  }
  void TearDown() override {
    (void)DataFileCloseAll();
    StructClearAll();
    AppTest::TearDown();
  }
  // The batch's write of an invoice header.
  Status WriteInvoice(const std::string& series, const std::string& number) {
    Status st = DataFileOpen(invoices_, 0);
    if (st.failed()) return st;
    // The buffers are cleared first so that no field left from an earlier record is stored into
    // this header.
    ClearRecordBuffers(invoices_);
    for (auto [field, value] : {std::pair{"SERIES", series}, {"NUMBER", number}, {"CUSTNAME", std::string("Pepe")}}) {
      st = FieldStore(invoices_, FieldByName(invoices_, Slice(field)), Slice::Of(value));
      if (!st.ok()) return st;
    }
    st = DataFileInsert(invoices_);
    if (st.failed()) return st;
    return DataFileCommit(invoices_);
  }
  InvoiceFacts Facts(const std::string& number) {
    InvoiceFacts f;
    f.series = "A25";
    f.number = number;
    f.date = 20250131;
    // The name is given in single-byte Latin-1, so the record's "Mu\xC3\xB1oz" shows that
    // registration converts it to UTF-8.
    f.customer_name = "Mu\xF1oz";
    f.customer_nif = "12345678Z";
    // The rate is in hundredths of a percent and the amounts are in cents: 21.00 % of a 100.00
    // base gives a 21.00 quota, so the total is 121.00, which is 12100.
    f.breakdown = {{2100, 10000, 2100}};
    f.total_quota = 2100;
    f.total_amount = 12100;
    return f;
  }
  std::vector<InvoiceRecord> Records() {
    std::vector<InvoiceRecord> records;
    EXPECT_EQ(InvoiceRecordFile(RecordFilePath()).ReadAll(&records).code(), 0) << GetDetail().str();
    return records;
  }

  std::string dir_text_;
  int invoices_ = 0;
};

TEST_F(InvoiceRegistration, TheRecipientIsCheckedFirst) {
  InvoiceFacts f = Facts("1");
  EXPECT_EQ(CheckInvoiceRecipient(f).code(), 0);
  f.customer_nif = "12345678A";
  EXPECT_EQ(CheckInvoiceRecipient(f).code(), Status::kBadInputData);
  EXPECT_NE(GetDetail().str().find("12345678A"), std::string::npos);
  bool wrote = false;
  // The recipient is refused before the write callback runs, so no invoice is written and no
  // record is appended.
  EXPECT_EQ(RegisterInvoice(f, [&] { wrote = true; return Status(Status::kOk); }).code(), Status::kBadInputData);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(fs::exists(RecordFilePath()) && !ReadAll(RecordFilePath()).empty());
  f.customer_nif = "";
  EXPECT_EQ(CheckInvoiceRecipient(f).code(), Status::kBadInputData);
  // An empty recipient tax number is accepted only for a simplified invoice.
  f.simplified = true;
  EXPECT_EQ(CheckInvoiceRecipient(f).code(), 0);
}

TEST_F(InvoiceRegistration, AnInvoiceAndItsRecordAreWrittenTogether) {
  ASSERT_EQ(RegisterInvoice(Facts("1"), [&] { return WriteInvoice("A25", "1"); }).code(), 0)
      << GetDetail().str();
  // A write that fails leaves no record.
  EXPECT_EQ(RegisterInvoice(Facts("2"), [] { return Status(Status::kDiskWriteError); }).code(),
            Status::kDiskWriteError);
  ASSERT_EQ(RegisterInvoice(Facts("3"), [&] { return WriteInvoice("A25", "3"); }).code(), 0);
  ASSERT_EQ(RegisterCancellation("A25", "3", 20250131, [&] {
              Status st = DataFileFind(invoices_, 1, Slice("A25     3"), 0);
              // If invoice 3 is not found, the write reports kOutOfData, which would fail the
              // cancellation.
              if (st != kResultFound) return Status(Status::kOutOfData);
              st = DataFileDelete(invoices_, 0);
              return st.failed() ? st : DataFileCommit(invoices_);
            }).code(),
            0)
      << GetDetail().str();
  std::vector<InvoiceRecord> records = Records();
  ASSERT_EQ(records.size(), 3u);
  // The record number joins the series and the number with a dash, and the date 20250131 becomes
  // "31-01-2025".
  EXPECT_EQ(records[0].number, "A25-1");
  EXPECT_EQ(records[0].issuer_nif, "B12345674");
  EXPECT_EQ(records[0].issuer_name, "Comercial Tessaly, S.L.");
  EXPECT_EQ(records[0].recipient_name, "Mu\xC3\xB1oz");
  EXPECT_EQ(records[0].issue_date, "31-01-2025");
  EXPECT_EQ(records[1].number, "A25-3");
  EXPECT_EQ(records[1].previous_number, "A25-1");
  EXPECT_EQ(records[2].kind, RecordKind::kAnulacion);
  EXPECT_TRUE(InvoiceWritten(records[0]));
  // The cancellation deleted invoice 3, so its Alta record no longer has an invoice.
  EXPECT_FALSE(InvoiceWritten(records[1]));
  EXPECT_TRUE(InvoiceWritten(records[2]));  // the cancellation was done
}

// A till killed in the middle of issuing: the next invoice finds the
// record of an invoice that was written and drops that of one that was not.
TEST_F(InvoiceRegistration, AKillInTheMiddleIsPutRightByTheNextInvoice) {
  ASSERT_EQ(RegisterInvoice(Facts("1"), [&] { return WriteInvoice("A25", "1"); }).code(), 0);
  (void)DataFileCloseAll();
  // With written=0 the child is killed before the invoice exists, and with written=1 after it is
  // written, giving numbers 10 and 11.
  for (int written = 0; written <= 1; ++written) {
    const std::string number = std::to_string(10 + written);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)RegisterInvoice(Facts(number), [&] {
        if (written) (void)WriteInvoice("A25", number);
        raise(SIGKILL);
        return Status(Status::kOk);
      });
      // This line is reached only if the kill failed, and the parent's WIFSIGNALED check then
      // fails.
      _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // Only the last kill's journal is left (the second registration finished
  // the first one's); the next invoice finishes it.
  ASSERT_EQ(RegisterInvoice(Facts("12"), [&] { return WriteInvoice("A25", "12"); }).code(), 0)
      << GetDetail().str();
  std::vector<std::string> numbers;
  for (const InvoiceRecord& r : Records()) {
    numbers.push_back(r.number);
    EXPECT_TRUE(InvoiceWritten(r)) << r.number;
  }
  // A25-10 is missing because its invoice was never written; A25-11 was kept because it was.
  EXPECT_EQ(numbers, (std::vector<std::string>{"A25-1", "A25-11", "A25-12"}));
}

TEST_F(InvoiceRegistration, TheBreakdownOfAVatSummary) {
  AreaMark mark;
  // The quota is 123.00 × 21 / 100 = 25.83, and the rate is read back in hundredths as 2100.
  Slice s = VatAdd(Slice(), Scale(21), Scale(123));  // 123.00 at 21 %
  s = VatAdd(s, Scale(4), Scale(5) / 2);             // 2.50 at 4 %
  std::vector<TaxLine> lines;
  ASSERT_EQ(TaxLinesOfSummary(s, &lines).code(), 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rate, 2100);
  EXPECT_EQ(lines[0].base, 12300);
  EXPECT_EQ(lines[0].quota, 2583);
  EXPECT_EQ(lines[1].base, 250);
  // 2.50 × 4 / 100 = 0.10, which is 10 in cents.
  EXPECT_EQ(lines[1].quota, 10);
  // A slice that is not in the summary's format is rejected rather than read as lines.
  EXPECT_EQ(TaxLinesOfSummary(Slice("damaged"), &lines).code(), Status::kBadInputData);
}

}  // namespace
}  // namespace tessaly
