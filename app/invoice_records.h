// The VERI*FACTU invoice registration records: for every invoice issued an
// "alta" record, for every invoice cancelled an "anulación" record, each
// chained to the previous record of the same issuer by its SHA-256
// footprint (huella), kept in an append-only record file, exported as the
// tax agency's XML and checked link by link.
//
// Footprint. The record's fields as name=value pairs joined by '&', in a
// fixed order, values trimmed, a missing value written as "name=", the text
// in UTF-8; the footprint is the SHA-256 of that text in upper-case hex:
//   alta       IDEmisorFactura, NumSerieFactura, FechaExpedicionFactura,
//              TipoFactura, CuotaTotal, ImporteTotal, Huella (of the
//              previous record; empty for the first), FechaHoraHusoGenRegistro
//   anulación  IDEmisorFacturaAnulada, NumSerieFacturaAnulada,
//              FechaExpedicionFacturaAnulada, Huella (previous),
//              FechaHoraHusoGenRegistro
// Amounts are written with two decimals ("123.45", "-7.00"), dates as
// dd-mm-yyyy, the time of generation as yyyy-mm-ddThh:mm:ss+hh:mm.
//
// Record file (TYVERIFACTU.LOG beside the data files; UTF-8 text):
//
//   one line a record, never changed or removed once written:
//     kind  TAB  name=value  TAB  name=value ...  TAB  #=<check>  LF
//   kind is "A" (alta) or "N" (anulación); in values '\' TAB CR LF are
//   written \\ \t \r \n; <check> is the first 16 hex digits of the SHA-256
//   of the line up to the TAB before "#=", so that a damaged or torn line
//   is seen as such and never read as a record.
//
// Journal (the record file's name + ".PND"): the records being written
// with one write of the data files (an invoice, or several invoices issued
// in one all-or-nothing step), one line each. Invariants, in this order:
//  1. the records are complete, footprints included, in the journal (written
//     beside its name and renamed into place) before the write is done;
//  2. the write is done, then the records are appended to the record file
//     in one write and forced to the disk, then the journal is removed;
//  3. a journal found later (the process was killed) is finished by asking
//     whether the write of its first record was done: yes appends what of
//     the journal the record file does not already end with, no drops the
//     records (and cuts away a start of their append). A torn last line of
//     the record file must be part of that same append; with no journal it
//     is damage.
// So no invoice is left without its record and no record without its
// invoice, and nothing else in the record file is ever touched.
//
// Between processes: whoever registers holds an exclusive operating-system
// lock on the record file from Begin to Commit or Abandon, so two tills
// never chain to the same previous record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/slice.h"
#include "platform/env.h"

namespace tessaly {

enum class RecordKind { kAlta, kAnulacion };

// One line of the breakdown by tax rate; hundredths (of a percent for the
// rate, of a euro for the amounts).
struct TaxLine {
  int64_t rate = 0;
  int64_t base = 0;
  int64_t quota = 0;
};

// The computer system that generates the records (SistemaInformatico).
struct InvoiceSystem {
  std::string producer_name;  // NombreRazon
  std::string producer_nif;   // NIF
  std::string name = "Tessaly";
  std::string id = "TY";
  std::string version;
  std::string installation = "1";
};

// A registration record. Texts are UTF-8.
struct InvoiceRecord {
  RecordKind kind = RecordKind::kAlta;
  std::string issuer_nif;  // IDEmisorFactura(Anulada)
  std::string number;      // NumSerieFactura(Anulada): series and number
  std::string issue_date;  // FechaExpedicionFactura(Anulada), dd-mm-yyyy
  // Alta only.
  std::string issuer_name;  // NombreRazonEmisor
  std::string invoice_type = "F1";
  std::string description;  // DescripcionOperacion
  std::string recipient_name, recipient_nif;  // empty for F2 (simplified)
  std::vector<TaxLine> breakdown;
  int64_t total_quota = 0;   // CuotaTotal
  int64_t total_amount = 0;  // ImporteTotal
  // The chain: the previous record of the issuer, none for the first.
  bool first = true;
  std::string previous_nif, previous_number, previous_date, previous_footprint;
  InvoiceSystem system;
  std::string generated;  // FechaHoraHusoGenRegistro
  std::string footprint;  // Huella
};

// ---- Footprints and formats -------------------------------------------------

// "123.45" of 12345 hundredths.
std::string RecordAmount(int64_t hundredths);
// dd-mm-yyyy of a date number yyyymmdd (or of its 8-character text).
std::string RecordDate(int32_t yyyymmdd);
// yyyy-mm-ddThh:mm:ss+hh:mm of a moment of the local clock.
std::string RecordTimestamp(const platform::LocalTime& t);
// The text the footprint is computed over, and the footprint itself.
std::string FootprintText(const InvoiceRecord& r);
std::string Footprint(const InvoiceRecord& r);

// The record as one line of the record file (with its LF), and back: false
// for a line that is damaged (its check fails or a field is missing).
std::string RecordLine(const InvoiceRecord& r);
bool ParseRecordLine(const std::string& line, InvoiceRecord* r);

// ---- The record file ----------------------------------------------------------

// Whether the write that a record goes with (the invoice, or its
// cancellation) was done: asked for a journal left by a killed process.
using WriteDone = std::function<bool(const InvoiceRecord&)>;

// What a check of the chains found.
struct ChainCheck {
  int64_t records = 0;  // records read before the break (all of them when whole)
  bool whole = true;
  int64_t broken_at = 0;  // 1-based record (line) number of the first break
  int reason = 0;         // 1-4: the items of message 1024
  std::string broken_number;  // the invoice number of that record, if readable
};

class InvoiceRecordFile {
 public:
  // `path` is a runtime path (the journal is `path` + ".PND").
  explicit InvoiceRecordFile(std::string path);
  ~InvoiceRecordFile();
  InvoiceRecordFile(const InvoiceRecordFile&) = delete;
  InvoiceRecordFile& operator=(const InvoiceRecordFile&) = delete;

  const std::string& path() const { return path_; }

  // Registers a record that goes with a write. `draft` carries the
  // invoice's fields; Begin takes the lock, finishes a journal left behind
  // (asking `done`), checks the chain of the records written since it last
  // looked, fills in the chain, the time of generation and the footprint,
  // and writes the journal. Any failure leaves nothing to undo: then the
  // invoice must not be written. A broken chain is 163 with message 1022
  // naming the record; a damaged file 130 naming it.
  //   InvoiceRecord r = ...;
  //   if (!file.Begin(&r, done).ok()) refuse the invoice;
  //   status = write the invoice;
  //   status.ok() ? file.Commit() : file.Abandon();
  Status Begin(InvoiceRecord* draft, const WriteDone& done);
  // The same for several records that go with one write, chained in order.
  Status Begin(const std::vector<InvoiceRecord*>& drafts, const WriteDone& done);
  // The invoice was written: the record joins the record file.
  Status Commit();
  // The invoice was not written: the record is dropped.
  Status Abandon();
  bool pending() const { return pending_; }

  // Finishes a journal left by a killed process (see the invariants).
  Status Recover(const WriteDone& done);

  // Reads every record and checks every chain. 0 with `check` filled (whole
  // or not); 130 naming the file when it cannot be read.
  Status Check(ChainCheck* check);
  // The records, in file order; 163 (message 1022) when a chain is broken.
  Status ReadAll(std::vector<InvoiceRecord>* records);

 private:
  struct Link {
    std::string number, date, footprint;
  };
  Status Lock();
  void Unlock();
  Status ReadFrom(int64_t offset, std::string* bytes);
  // Reads and checks the records past what was checked before.
  Status Verify(ChainCheck* check, std::vector<InvoiceRecord>* records, bool from_start);
  Status BrokenStatus(const ChainCheck& check);

  std::string path_, journal_;
  std::unique_ptr<platform::File> lock_file_;
  bool pending_ = false;
  std::string pending_line_;
  // What Verify has seen: the bytes checked and each issuer's last link.
  int64_t verified_bytes_ = 0;
  int64_t verified_records_ = 0;
  std::map<std::string, Link> last_;
};

// ---- The application's side -----------------------------------------------------

// The record file of the running application: TYVERIFACTU.LOG (the
// application code + "VERIFACTU.LOG") in the first application folder,
// beside the data files.
std::string RecordFilePath();
InvoiceRecordFile& ApplicationRecordFile();

// The computer system as the application describes it: the variables
// SIFNOMBRE$ and SIFNIF$ (the producer), SIFINST$ (the installation
// number), the program's name and version.
InvoiceSystem ApplicationSystem();

// Writes the agency's XML of the records of `issuer_nif` generated between
// two dates (yyyymmdd, inclusive) to `xml_path` (a runtime path): one
// RegFactuSistemaFacturacion of up to 1000 records; more go to further
// files named with "_2", "_3" ... before the extension. `count` gets the
// records written. A broken chain exports nothing (163, message 1022).
Status ExportRecordsXml(InvoiceRecordFile& file, const std::string& issuer_nif,
                        const std::string& issuer_name, int32_t from, int32_t to,
                        const std::string& xml_path, int64_t* count);

// The XML text of records (each of the one issuer), for tests and export.
std::string RecordsXml(const std::vector<const InvoiceRecord*>& records,
                       const std::string& issuer_nif, const std::string& issuer_name);

}  // namespace tessaly
