/*
 * Keeps a log of invoice records, one text line each, where each record's SHA-256 footprint covers
 * its key fields and the previous footprint of the same issuer NIF, so every issuer forms its own
 * chain inside one file. Begin validates and normalizes drafts, locks the file, lets Recover
 * settle any journal left by an earlier run, checks the new part of the file with Verify, and
 * writes the chained lines to a journal beside the file. Commit then appends those bytes and
 * removes the journal, while Abandon drops them. Verify caches the last link per issuer along with
 * the bytes and records already checked, so later calls read only what was appended.
 * ExportRecordsXml reads the whole chain back and writes it as XML messages of at most 1000
 * records.
 */
#include "app/invoice_records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/sha256.h"
#include "app/tax_ids.h"
#include "core/environment_table.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/variables.h"
#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace tessaly {
namespace {

// The journal lives at the record path plus this suffix. While it exists, Verify stops quietly at
// a torn last line, and Recover decides whether the journal's lines belong at the end of the
// record file.
constexpr char kJournalSuffix[] = ".PND";
// Namespace of the "sum" prefix in RecordsXml.
constexpr char kSuministroLR[] =
    "https://www2.agenciatributaria.gob.es/static_files/common/internet/dep/aplicaciones/es/aeat/"
    "tike/cont/ws/SuministroLR.xsd";
// Namespace of the "sum1" prefix, used by every element inside the header and the records.
constexpr char kSuministroInformacion[] =
    "https://www2.agenciatributaria.gob.es/static_files/common/internet/dep/aplicaciones/es/aeat/"
    "tike/cont/ws/SuministroInformacion.xsd";
// The agency takes at most this many records in one message.
constexpr size_t kRecordsPerMessage = 1000;

// Break reasons: the items of message 1024.
enum Reason { kFootprint = 1, kNotFollowing = 2, kSecondChain = 3, kDamagedLine = 4 };

// A value as the footprint and the XML take it: control characters become
// blanks (they have no place in either), blanks around it go.
std::string Clean(const std::string& value) {
  std::string s = value;
  for (char& c : s) {
    // The cast keeps UTF-8 bytes (0x80 and above) out of the test, since a signed char would make
    // them negative. Tabs and newlines become blanks here, which is why the trim below only needs
    // to look for spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  size_t begin = s.find_first_not_of(' ');
  // An empty or all-blank input gives an empty string.
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(' ');
  return s.substr(begin, end - begin + 1);
}

// The first `n` characters of UTF-8 text.
std::string Utf8Prefix(const std::string& s, size_t n) {
  // Counts only lead bytes (those not of the form 10xxxxxx) and stops on the lead byte of
  // character n+1, so the continuation bytes of the last kept character stay. For "ñab" (C3 B1 61
  // 62) and n = 1 it stops at index 2 and returns "ñ". With n = 0 it returns "", and a text of n
  // characters or fewer comes back whole.
  size_t chars = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
  }
  return s.substr(0, i);
}

// The line check of the record file: the first 16 hex digits of the SHA-256 of the line text,
// which RecordLine appends and ParseRecordLine compares.
std::string Hex16(const std::string& text) { return Sha256Hex(text).substr(0, 16); }

std::string Escape(const std::string& v) {
  // Backslash is escaped along with tab, newline and carriage return, so a value can hold none of
  // the record line's separators and Unescape restores it byte for byte.
  std::string out;
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end is kept as it is. After any other backslash the next character
    // is decoded: t, n and r map back, and anything else, such as a second backslash, is taken
    // literally.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char n = v[++i];
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

std::string Xml(const std::string& v) {
  // Values are cleaned before escaping, as in the footprint text, so the XML carries the same text
  // that was hashed.
  std::string out;
  for (char c : Clean(v)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool ParseHundredths(const std::string& text, int64_t* value) {
  // Accepts an optional sign, at least one digit and exactly two decimals after a point, which is
  // the form RecordAmount writes. "-12.05" gives -1205, while "12", "12.5", ".50" and "1,00" are
  // refused.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t units = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    // Stops before the integer part can pass about 10^15, so units * 100 below cannot overflow
    // int64_t.
    if (units > 100000000000000LL) return false;
    units = units * 10 + (text[i] - '0');
  }
  // With i + 3 equal to the length, the point and both decimal positions lie inside the string
  // before they are read.
  if (digits == 0 || i + 3 != text.size() || text[i] != '.') return false;
  if (text[i + 1] < '0' || text[i + 1] > '9' || text[i + 2] < '0' || text[i + 2] > '9') return false;
  int64_t v = units * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
  *value = negative ? -v : v;
  return true;
}

bool ValidRecordDate(const std::string& d) {
  // Only the dd-mm-yyyy shape passes. Every other position is checked as a digit first, so stoi
  // below always gets two digits.
  if (d.size() != 10 || d[2] != '-' || d[5] != '-') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (d[i] < '0' || d[i] > '9') return false;
  }
  int day = std::stoi(d.substr(0, 2)), month = std::stoi(d.substr(3, 2));
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

bool KnownInvoiceType(const std::string& t) {
  // The invoice types CheckDraft accepts for an alta record.
  static const char* const kTypes[] = {"F1", "F2", "F3", "R1", "R2", "R3", "R4", "R5"};
  for (const char* k : kTypes) {
    if (t == k) return true;
  }
  return false;
}

Status Refuse(const std::string& what) {
  // The detail names the refused field, sometimes followed by its value, converted to CP-1252 for
  // the message text.
  return SetDetail(Status::kBadInputData, Slice::Of(platform::Utf8ToCp1252(what)));
}

Status FileFailure(Status code, const std::string& path, int err) {
  std::string text = path;
  // err is 0 when a short read or write left no system error; the detail is then just the path.
  if (err != 0) text += std::string(": ") + std::strerror(err);
  return SetDetail(code, Slice::Of(text));
}

}  // namespace

// ---- Footprints and formats -----------------------------------------------------

std::string RecordAmount(int64_t hundredths) {
  const bool negative = hundredths < 0;
  // Negating through uint64_t also handles the most negative int64_t, whose positive value does
  // not fit in int64_t. For example, 24110 gives "241.10", -5 gives "-0.05" and 0 gives "0.00".
  const uint64_t v = negative ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", negative ? "-" : "",
                static_cast<unsigned long long>(v / 100), static_cast<unsigned long long>(v % 100));
  return buffer;
}

std::string RecordDate(int32_t yyyymmdd) {
  // 20240101 becomes "01-01-2024": the day is the last two digits and the month the two before
  // them.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", yyyymmdd % 100, yyyymmdd / 100 % 100,
                yyyymmdd / 10000);
  return buffer;
}

std::string RecordTimestamp(const platform::LocalTime& t) {
  // ms_of_day is split into hours, minutes and seconds, and the offset is written as a sign plus
  // its absolute value. 13:05:09 at -90 minutes ends in "T13:05:09-01:30".
  const int seconds = t.ms_of_day / 1000;
  const int offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                t.day, seconds / 3600, seconds / 60 % 60, seconds % 60,
                t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return buffer;
}

std::string FootprintText(const InvoiceRecord& r) {
  // Every value is cleaned before hashing, so leading or trailing blanks and control characters
  // never change a footprint.
  auto pair = [](const char* name, const std::string& value) {
    return std::string(name) + "=" + Clean(value);
  };
  // A first record hashes an empty previous footprint, whatever that field holds.
  const std::string previous = r.first ? "" : r.previous_footprint;
  // An anulación hashes five fields and an alta eight. Changing any name, the order or the amount
  // format here changes every footprint, and Verify then reports the existing lines as footprint
  // breaks.
  if (r.kind == RecordKind::kAnulacion) {
    return pair("IDEmisorFacturaAnulada", r.issuer_nif) + "&" +
           pair("NumSerieFacturaAnulada", r.number) + "&" +
           pair("FechaExpedicionFacturaAnulada", r.issue_date) + "&" + pair("Huella", previous) +
           "&" + pair("FechaHoraHusoGenRegistro", r.generated);
  }
  return pair("IDEmisorFactura", r.issuer_nif) + "&" + pair("NumSerieFactura", r.number) + "&" +
         pair("FechaExpedicionFactura", r.issue_date) + "&" + pair("TipoFactura", r.invoice_type) +
         "&" + pair("CuotaTotal", RecordAmount(r.total_quota)) + "&" +
         pair("ImporteTotal", RecordAmount(r.total_amount)) + "&" + pair("Huella", previous) + "&" +
         pair("FechaHoraHusoGenRegistro", r.generated);
}

// Verify recomputes this from each parsed line and compares it with the stored hash field.
std::string Footprint(const InvoiceRecord& r) { return Sha256Hex(FootprintText(r)); }

std::string RecordLine(const InvoiceRecord& r) {
  // These names are the keys ParseRecordLine looks up. Identifying fields come first, then
  // alta-only fields, then chain and system fields, with the footprint last.
  std::vector<std::pair<const char*, std::string>> fields = {
      {"nif", r.issuer_nif}, {"num", r.number}, {"date", r.issue_date}};
  if (r.kind == RecordKind::kAlta) {
    std::string taxes;
    for (const TaxLine& t : r.breakdown) {
      if (!taxes.empty()) taxes += ';';
      // The whole breakdown is one field: each tax line is written as rate:base:quota in
      // RecordAmount form, and lines are joined by ';'. Escape leaves ':' and ';' alone, which
      // works because amounts contain neither.
      taxes += RecordAmount(t.rate) + ":" + RecordAmount(t.base) + ":" + RecordAmount(t.quota);
    }
    fields.insert(fields.end(), {{"name", r.issuer_name},
                                 {"type", r.invoice_type},
                                 {"desc", r.description},
                                 {"rname", r.recipient_name},
                                 {"rnif", r.recipient_nif},
                                 {"taxes", taxes},
                                 {"quota", RecordAmount(r.total_quota)},
                                 {"total", RecordAmount(r.total_amount)}});
  }
  fields.insert(fields.end(), {{"first", r.first ? "S" : "N"},
                               {"pnif", r.previous_nif},
                               {"pnum", r.previous_number},
                               {"pdate", r.previous_date},
                               {"phash", r.previous_footprint},
                               {"sname", r.system.producer_name},
                               {"snif", r.system.producer_nif},
                               {"sys", r.system.name},
                               {"sid", r.system.id},
                               {"sver", r.system.version},
                               {"sinst", r.system.installation},
                               {"gen", r.generated},
                               {"hash", r.footprint}});
  // A line is "A" or "N", then tab-separated name=value pairs, then a tab, "#=", the 16-digit
  // check of everything before it, and a newline.
  std::string line = r.kind == RecordKind::kAlta ? "A" : "N";
  for (const auto& [name, value] : fields) line += std::string("\t") + name + "=" + Escape(value);
  return line + "\t#=" + Hex16(line) + "\n";
}

bool ParseRecordLine(const std::string& text, InvoiceRecord* r) {
  std::string line = text;
  // One trailing newline is dropped, so lines taken with or without it parse alike.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // Escape turns every tab inside a value into "\t", so the last real tab followed by "#=" starts
  // the check. Any changed byte before it makes the comparison fail.
  const size_t check = line.rfind("\t#=");
  if (check == std::string::npos || line.compare(check + 3, std::string::npos, Hex16(line.substr(0, check))) != 0) {
    return false;
  }
  line.resize(check);
  // The kind letter must stand alone or be followed by a tab. The record is then reset, so no
  // field of an earlier parse survives.
  if (line.empty() || (line[0] != 'A' && line[0] != 'N') || (line.size() > 1 && line[1] != '\t')) {
    return false;
  }
  *r = InvoiceRecord();
  r->kind = line[0] == 'A' ? RecordKind::kAlta : RecordKind::kAnulacion;
  std::map<std::string, std::string> v;
  size_t at = 1;
  // at always points at the tab that opens the next name=value item, and a repeated name keeps its
  // last value.
  while (at < line.size()) {
    size_t end = line.find('\t', at + 1);
    if (end == std::string::npos) end = line.size();
    std::string item = line.substr(at + 1, end - at - 1);
    size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    v[item.substr(0, eq)] = Unescape(item.substr(eq + 1));
    at = end;
  }
  static const char* const kCommon[] = {"nif", "num", "date", "first", "gen", "hash"};
  for (const char* k : kCommon) {
    // Only these six are required. Any other field read below through operator[] comes back empty
    // when it is missing.
    if (v.count(k) == 0) return false;
  }
  r->issuer_nif = v["nif"];
  r->number = v["num"];
  r->issue_date = v["date"];
  r->first = v["first"] == "S";
  r->previous_nif = v["pnif"];
  r->previous_number = v["pnum"];
  r->previous_date = v["pdate"];
  r->previous_footprint = v["phash"];
  r->system.producer_name = v["sname"];
  r->system.producer_nif = v["snif"];
  r->system.name = v["sys"];
  r->system.id = v["sid"];
  r->system.version = v["sver"];
  r->system.installation = v["sinst"];
  r->generated = v["gen"];
  r->footprint = v["hash"];
  // An anulación line carries no alta fields, so it is complete at this point.
  if (r->kind == RecordKind::kAnulacion) return true;
  r->issuer_name = v["name"];
  r->invoice_type = v["type"];
  r->description = v["desc"];
  r->recipient_name = v["rname"];
  r->recipient_nif = v["rnif"];
  // Alta amounts must have the exact ParseHundredths form, or the whole line counts as damaged.
  if (!ParseHundredths(v["quota"], &r->total_quota) || !ParseHundredths(v["total"], &r->total_amount)) {
    return false;
  }
  const std::string& taxes = v["taxes"];
  size_t from = 0;
  // An empty taxes field gives an empty breakdown. A trailing ';' simply ends the loop, but an
  // empty item between two separators fails to parse.
  while (from < taxes.size()) {
    size_t end = taxes.find(';', from);
    if (end == std::string::npos) end = taxes.size();
    const std::string item = taxes.substr(from, end - from);
    // b is searched only after a, and stays npos when a is npos. With more than two colons, the
    // quota part holds a colon and fails to parse.
    const size_t a = item.find(':'), b = item.find(':', a == std::string::npos ? a : a + 1);
    TaxLine t;
    if (a == std::string::npos || b == std::string::npos || !ParseHundredths(item.substr(0, a), &t.rate) ||
        !ParseHundredths(item.substr(a + 1, b - a - 1), &t.base) ||
        !ParseHundredths(item.substr(b + 1), &t.quota)) {
      return false;
    }
    r->breakdown.push_back(t);
    from = end + 1;
  }
  return true;
}

// ---- The record file ----------------------------------------------------------------

InvoiceRecordFile::InvoiceRecordFile(std::string path)
    : path_(std::move(path)), journal_(path_ + kJournalSuffix) {}

InvoiceRecordFile::~InvoiceRecordFile() { Unlock(); }

Status InvoiceRecordFile::Lock() {
  // Calling Lock again while the file is held keeps the same handle.
  if (lock_file_ != nullptr) return Status::kOk;
  // Opening with create makes an empty record file the first time, so the lock always has a file
  // to hold.
  int err = platform::OpenFile(path_, platform::kOpenRead | platform::kOpenWrite | platform::kOpenCreate,
                               &lock_file_);
  if (err != 0) return FileFailure(Status::kDiskOpenError, path_, err);
  err = lock_file_->Lock(0, 1, platform::File::LockMode::kExclusive, true);
  // A file system without byte-range locking (ENOTSUP) is used unlocked rather than refused. On
  // any other error the handle is closed, so a later Lock starts over.
  if (err != 0 && err != ENOTSUP) {
    lock_file_.reset();
    return FileFailure(Status::kPermissionDenied, path_, err);
  }
  return Status::kOk;
}

void InvoiceRecordFile::Unlock() {
  if (lock_file_ == nullptr) return;
  (void)lock_file_->Lock(0, 1, platform::File::LockMode::kUnlock, false);
  lock_file_.reset();
}

Status InvoiceRecordFile::ReadFrom(int64_t offset, std::string* bytes) {
  bytes->clear();
  // A record file that does not exist yet reads as empty rather than as an error.
  if (!platform::FileExists(path_)) return Status::kOk;
  std::unique_ptr<platform::File> f;
  int err = platform::OpenFile(path_, platform::kOpenRead, &f);
  if (err != 0) return FileFailure(Status::kDiskOpenError, path_, err);
  const int64_t size = f->Size();
  // Size and ReadAt report failure as a negated errno, which is turned back to positive here.
  if (size < 0) return FileFailure(Status::kDiskReadError, path_, static_cast<int>(-size));
  // An offset at or past the end gives no bytes, which Verify reads as nothing new.
  if (size <= offset) return Status::kOk;
  bytes->resize(static_cast<size_t>(size - offset));
  int64_t got = f->ReadAt(offset, bytes->data(), bytes->size());
  if (got != static_cast<int64_t>(bytes->size())) {
    return FileFailure(Status::kDiskReadError, path_, got < 0 ? static_cast<int>(-got) : 0);
  }
  return Status::kOk;
}

Status InvoiceRecordFile::Verify(ChainCheck* check, std::vector<InvoiceRecord>* records,
                                 bool from_start) {
  *check = ChainCheck();
  std::string bytes;
  // Unless asked to start over, checking resumes after the bytes already verified, using the
  // cached links and record count.
  int64_t offset = from_start ? 0 : verified_bytes_;
  Status st = ReadFrom(offset, &bytes);
  if (!st.ok()) return st;
  // A file shorter than what was checked was replaced behind our back:
  // everything is checked again.
  if (!from_start && offset > 0 && bytes.empty()) {
    std::unique_ptr<platform::File> f;
    // An empty read can mean either that nothing was appended or that the file shrank. Reopening
    // tells the two apart, and a file that cannot be opened also forces a full check.
    if (platform::OpenFile(path_, platform::kOpenRead, &f) != 0 || f->Size() < offset) {
      from_start = true;
      offset = 0;
      st = ReadFrom(0, &bytes);
      if (!st.ok()) return st;
    }
  }
  // The work is done on a copy, so the cache changes only when the new part checks out whole.
  std::map<std::string, Link> last = from_start ? std::map<std::string, Link>() : last_;
  // count numbers records across the whole file, so broken_at is 1-based from the file's start
  // even on a resumed check.
  int64_t count = from_start ? 0 : verified_records_;
  size_t at = 0;
  const bool journal = platform::FileExists(journal_);
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    // A torn last line with a journal beside it is a commit not yet
    // finished: Recover deals with it.
    if (end == std::string::npos && journal) break;
    InvoiceRecord r;
    // The line keeps its newline; ParseRecordLine drops it.
    const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    ++count;
    int reason = 0;
    // With no journal present, a torn last line (one without a newline) counts as damaged.
    if (end == std::string::npos || !ParseRecordLine(line, &r)) {
      reason = kDamagedLine;
    } else if (Footprint(r) != r.footprint) {
      reason = kFootprint;
    } else {
      // Chains are kept per issuer NIF. A first record must not start a second chain for a NIF
      // already seen. Any other record must name the same NIF and repeat the last number, date and
      // footprint of that NIF's chain.
      auto it = last.find(r.issuer_nif);
      if (r.first) {
        if (it != last.end()) reason = kSecondChain;
      } else if (it == last.end() || r.previous_nif != r.issuer_nif ||
                 r.previous_number != it->second.number || r.previous_date != it->second.date ||
                 r.previous_footprint != it->second.footprint) {
        reason = kNotFollowing;
      }
    }
    // A break ends the check with status OK, and callers read check->whole. records counts only
    // the good lines before the break, and the cache stays as it was, so the next call checks from
    // the same point again.
    if (reason != 0) {
      check->whole = false;
      check->broken_at = count;
      check->reason = reason;
      check->broken_number = r.number;
      check->records = count - 1;
      return Status::kOk;
    }
    last[r.issuer_nif] = Link{r.number, r.issue_date, r.footprint};
    // records gets only the lines checked in this call, which means every line when from_start is
    // set.
    if (records != nullptr) records->push_back(std::move(r));
    at = end + 1;
  }
  check->records = count;
  last_ = std::move(last);
  verified_records_ = count;
  // verified_bytes_ ends after the last complete line, so a torn tail left for Recover is read
  // again next time.
  verified_bytes_ = offset + static_cast<int64_t>(at);
  return Status::kOk;
}

Status InvoiceRecordFile::BrokenStatus(const ChainCheck& check) {
  AreaMark mark;
  // The reason text is item number check.reason of the comma-separated message 1024, so the Reason
  // values serve as 1-based indexes into it.
  Slice reason = Item(Message(1024), ',', check.reason);
  const std::string record = std::to_string(check.broken_at);
  const std::string number = platform::Utf8ToCp1252(check.broken_number);
  // Message 1022 gets the path, the record's position, its number in CP-1252 and the reason. If
  // formatting fails, the detail falls back to the path alone.
  Slice text = FormatMessage(kMessageLimit, Message(1022), Slice::Of(path_), Slice::Of(record),
                             Slice::Of(number), reason);
  return mark.Release(SetDetail(Status::kBadInputData, text.ok() ? text : Slice::Of(path_)));
}

// A full check from the first byte that collects nothing and takes no lock.
Status InvoiceRecordFile::Check(ChainCheck* check) { return Verify(check, nullptr, true); }

Status InvoiceRecordFile::ReadAll(std::vector<InvoiceRecord>* records) {
  records->clear();
  ChainCheck check;
  Status st = Verify(&check, records, true);
  if (!st.ok()) return st;
  // A broken chain becomes an error here; records still holds the lines before the break.
  if (!check.whole) return BrokenStatus(check);
  return Status::kOk;
}

Status InvoiceRecordFile::Recover(const WriteDone& done) {
  // There is nothing to do when no journal exists, or while this object's own Begin is pending,
  // since that journal belongs to the write still under way.
  if (pending_ || !platform::FileExists(journal_)) return Status::kOk;
  std::string journal;
  {
    std::unique_ptr<platform::File> f;
    int err = platform::OpenFile(journal_, platform::kOpenRead, &f);
    if (err != 0) return FileFailure(Status::kDiskOpenError, journal_, err);
    int64_t size = f->Size();
    if (size < 0) return FileFailure(Status::kDiskReadError, journal_, static_cast<int>(-size));
    journal.resize(static_cast<size_t>(size));
    if (f->ReadAt(0, journal.data(), journal.size()) != size) {
      return FileFailure(Status::kDiskReadError, journal_, 0);
    }
  }
  // The journal holds the records of one write, one line each; it is
  // renamed into place whole, so one that does not read is not one whose
  // write was ever done.
  InvoiceRecord r;
  // The journal must end with a newline and every line must pass ParseRecordLine. The first record
  // goes to r for the done callback; the others are only checked.
  bool readable = !journal.empty() && journal.back() == '\n';
  for (size_t at = 0; readable && at < journal.size();) {
    const size_t end = journal.find('\n', at);
    InvoiceRecord line_record;
    readable = ParseRecordLine(journal.substr(at, end - at + 1), at == 0 ? &r : &line_record);
    at = end + 1;
  }
  if (!readable) {
    int err = platform::RemoveFile(journal_);
    return err == 0 ? Status(Status::kOk) : FileFailure(Status::kDiskWriteError, journal_, err);
  }
  std::string bytes;
  Status st = ReadFrom(0, &bytes);
  if (!st.ok()) return st;
  // whole is the length up to and including the last newline, and torn means bytes follow it.
  const size_t whole = bytes.empty() || bytes.back() == '\n' ? bytes.size() : bytes.rfind('\n') + 1;
  const bool torn = whole != bytes.size();
  // The append is one write of the whole journal from the start of a line:
  // a killed one leaves a start of the journal at the end of the file.
  size_t appended = std::min(bytes.size(), journal.size());
  // Finds the longest tail of the file that starts at a line start and equals the start of the
  // journal. For a 300-byte journal whose first 120 bytes end the file after a newline, appended
  // is 120. It is 300 when the whole journal is already there, and 0 when nothing matches.
  for (; appended > 0; --appended) {
    const size_t from = bytes.size() - appended;
    if ((from == 0 || bytes[from - 1] == '\n') &&
        bytes.compare(from, appended, journal, 0, appended) == 0) {
      break;
    }
  }
  // A torn tail longer than the matched part is damage the journal cannot explain. It is reported
  // at one past the number of newlines before it, so a file with five full lines and a stray tail
  // gives record 6.
  if (torn && appended < bytes.size() - whole) {
    ChainCheck c;
    c.whole = false;
    c.reason = kDamagedLine;
    c.broken_at = 1;
    for (size_t i = 0; i < whole; ++i) c.broken_at += bytes[i] == '\n';
    return BrokenStatus(c);
  }
  // The records of a journal go with one write: asking about the first is
  // asking about them all.
  if (appended < journal.size() && done && done(r)) {
    std::unique_ptr<platform::File> f;
    int err = platform::OpenFile(path_, platform::kOpenRead | platform::kOpenWrite, &f);
    if (err != 0) return FileFailure(Status::kDiskOpenError, path_, err);
    const size_t rest = journal.size() - appended;
    int64_t wrote = f->WriteAt(static_cast<int64_t>(bytes.size()), journal.data() + appended, rest);
    if (wrote != static_cast<int64_t>(rest) || f->Sync() != 0) {
      return FileFailure(Status::kDiskWriteError, path_, wrote < 0 ? static_cast<int>(-wrote) : 0);
    }
  } else if (appended > 0 && appended < journal.size()) {
    // The records' write was not done: the start of their append goes.
    std::unique_ptr<platform::File> f;
    // With 120 of 300 bytes appended, the file is cut back by those 120 bytes. When nothing was
    // appended there is nothing to cut, and when all of it was, the records stay.
    int err = platform::OpenFile(path_, platform::kOpenRead | platform::kOpenWrite, &f);
    if (err != 0) return FileFailure(Status::kDiskOpenError, path_, err);
    if (f->Truncate(static_cast<int64_t>(bytes.size() - appended)) != 0 || f->Sync() != 0) {
      return FileFailure(Status::kDiskWriteError, path_, 0);
    }
  }
  // Whichever branch ran, the journal is removed next, and a failure to remove it is an error.
  int err = platform::RemoveFile(journal_);
  return err == 0 ? Status(Status::kOk) : FileFailure(Status::kDiskWriteError, journal_, err);
}

namespace {

// The draft itself, before anything is locked or written: a record the
// agency would refuse is not begun.
Status CheckDraft(InvoiceRecord& r) {
  // Values are cleaned and cut to 60, 120, 500 and 120 characters in place before checking, so
  // what is chained and printed is exactly what is stored. Drafts are changed even when one is
  // then refused.
  r.issuer_nif = Clean(r.issuer_nif);
  r.number = Utf8Prefix(Clean(r.number), 60);
  r.issue_date = Clean(r.issue_date);
  r.issuer_name = Utf8Prefix(Clean(r.issuer_name), 120);
  r.description = Utf8Prefix(Clean(r.description), 500);
  r.recipient_name = Utf8Prefix(Clean(r.recipient_name), 120);
  r.recipient_nif = Clean(r.recipient_nif);
  // An empty issuer NIF is refused by field name, any other problem takes the status built from
  // CheckTaxId's result, and a valid NIF is replaced by its normalized form.
  const TaxId issuer = CheckTaxId(r.issuer_nif);
  if (issuer.empty() || !issuer.ok()) return issuer.empty() ? Refuse("IDEmisorFactura") : TaxIdStatus(issuer);
  r.issuer_nif = issuer.normalized;
  if (r.number.empty()) return Refuse("NumSerieFactura");
  if (!ValidRecordDate(r.issue_date)) return Refuse("FechaExpedicionFactura " + r.issue_date);
  if (r.kind == RecordKind::kAlta) {
    if (!KnownInvoiceType(r.invoice_type)) return Refuse("TipoFactura " + r.invoice_type);
    if (r.issuer_name.empty()) return Refuse("NombreRazonEmisor");
    // An empty description is filled in rather than refused.
    if (r.description.empty()) r.description = "Venta";
    // A recipient is required for type F1 and is checked whenever a NIF is given for any type. A
    // recipient with a NIF also needs a name.
    if (!r.recipient_nif.empty() || r.invoice_type == "F1") {
      const TaxId recipient = CheckTaxId(r.recipient_nif);
      if (recipient.empty()) return Refuse("Destinatarios NIF");
      if (!recipient.ok()) return TaxIdStatus(recipient);
      r.recipient_nif = recipient.normalized;
      if (r.recipient_name.empty()) return Refuse("Destinatarios NombreRazon");
    }
    // An alta needs between 1 and 12 tax lines. An anulación is checked only for issuer, number
    // and date.
    if (r.breakdown.empty() || r.breakdown.size() > 12) return Refuse("Desglose");
  }
  return Status::kOk;
}

}  // namespace

Status InvoiceRecordFile::Begin(InvoiceRecord* draft, const WriteDone& done) {
  return Begin(std::vector<InvoiceRecord*>{draft}, done);
}

Status InvoiceRecordFile::Begin(const std::vector<InvoiceRecord*>& drafts, const WriteDone& done) {
  // A second Begin while one is pending, or an empty list, is a caller error reported as internal.
  if (pending_ || drafts.empty()) return SetDetail(Status::kInternalError, Slice::Of(path_));
  // Every draft is checked before the lock is taken, so a refused draft leaves the file untouched.
  for (InvoiceRecord* draft : drafts) RETURN_IF_NOT_OK(CheckDraft(*draft));

  Status st = Lock();
  if (!st.ok()) return st;
  // pending_ is false here, so Recover settles a leftover journal into the file before Verify
  // reads the chain.
  st = Recover(done);
  ChainCheck check;
  if (st.ok()) st = Verify(&check, nullptr, false);
  // A broken chain blocks the new records and, like any failure above, releases the lock before
  // returning.
  if (st.ok() && !check.whole) st = BrokenStatus(check);
  if (!st.ok()) {
    Unlock();
    return st;
  }
  // Each record chains to the one before it, the first to the file's last.
  std::map<std::string, Link> last = last_;
  // All drafts of one Begin share one generation timestamp.
  const std::string generated = RecordTimestamp(platform::LocalNow());
  pending_line_.clear();
  for (InvoiceRecord* draft : drafts) {
    InvoiceRecord& r = *draft;
    auto it = last.find(r.issuer_nif);
    // Begin writes the chain fields, timestamp and footprint into the caller's drafts.
    r.first = it == last.end();
    r.previous_nif = r.first ? "" : r.issuer_nif;
    r.previous_number = r.first ? "" : it->second.number;
    r.previous_date = r.first ? "" : it->second.date;
    r.previous_footprint = r.first ? "" : it->second.footprint;
    r.generated = generated;
    r.footprint = Footprint(r);
    last[r.issuer_nif] = Link{r.number, r.issue_date, r.footprint};
    pending_line_ += RecordLine(r);
  }
  // The journal holds exactly the bytes Commit will append, which lets Recover compare it with the
  // end of the file.
  int err = platform::ReplaceFile(journal_, pending_line_, 0, nullptr);
  if (err != 0) {
    (void)platform::RemoveFile(journal_);
    Unlock();
    return FileFailure(Status::kDiskWriteError, journal_, err);
  }
  // The lock stays held until Commit or Abandon.
  pending_ = true;
  return Status::kOk;
}

Status InvoiceRecordFile::Commit() {
  if (!pending_) return SetDetail(Status::kInternalError, Slice::Of(path_));
  // pending_ is cleared first, so after a failed write Commit cannot be called again. The journal
  // left behind is handled by Recover at the next Begin.
  pending_ = false;
  std::unique_ptr<platform::File> f;
  int err = platform::OpenFile(path_, platform::kOpenWrite | platform::kOpenAppend | platform::kOpenCreate, &f);
  int64_t wrote = 0;
  if (err == 0) {
    wrote = f->WriteAt(0, pending_line_.data(), pending_line_.size());
    // A short write that reports no errno is treated as ENOSPC.
    if (wrote != static_cast<int64_t>(pending_line_.size())) err = wrote < 0 ? static_cast<int>(-wrote) : ENOSPC;
  }
  if (err == 0 && f->Sync() != 0) err = EIO;
  // The handle is closed before the journal is removed and the lock released.
  f.reset();
  if (err != 0) {
    // The journal stays: the next registration (or start) finishes the
    // append, since the invoice was written.
    Unlock();
    return FileFailure(Status::kDiskWriteError, path_, err);
  }
  // A journal that cannot be removed is harmless: Recover sees the record
  // file already ends with it.
  (void)platform::RemoveFile(journal_);
  Unlock();
  return Status::kOk;
}

Status InvoiceRecordFile::Abandon() {
  // With nothing pending there is nothing to drop.
  if (!pending_) return Status::kOk;
  pending_ = false;
  // A journal already gone (ENOENT) counts as success.
  int err = platform::RemoveFile(journal_);
  Unlock();
  // Left behind, the journal is dropped by Recover: its invoice was not
  // written.
  return err == 0 || err == ENOENT ? Status(Status::kOk) : FileFailure(Status::kDiskWriteError, journal_, err);
}

// ---- The application's side ----------------------------------------------------------

std::string RecordFilePath() {
  AreaMark mark;
  // The folder is the first comma-separated item of the default-folder setting, or "." when that
  // is empty. The prefix is the first two characters of the application name, or "TY" when that is
  // empty. A folder "D:\FACT" with an application name starting "XY" gives
  // "D:\FACT\XYVERIFACTU.LOG".
  std::string folder = Item(GetEnvironment(kEnvDefaultFolder), ',', 1).str();
  if (folder.empty()) folder = ".";
  std::string code = GetEnvironment(kEnvApplicationName).str().substr(0, 2);
  if (code.empty()) code = "TY";
  // A backslash is added only when the folder does not already end in a separator.
  const char last = folder.back();
  return folder + (last == '\\' || last == '/' ? "" : "\\") + code + "VERIFACTU.LOG";
}

InvoiceRecordFile& ApplicationRecordFile() {
  // One shared instance, rebuilt when the settings behind the path change. A rebuilt instance
  // starts with empty caches, so its first Verify reads the whole file.
  static std::unique_ptr<InvoiceRecordFile> file;
  const std::string path = RecordFilePath();
  if (file == nullptr || file->path() != path) {
    // While a Begin is pending the old instance is kept, so Commit or Abandon reach the object
    // that holds the lock and journal.
    if (file != nullptr && file->pending()) return *file;
    file = std::make_unique<InvoiceRecordFile>(path);
  }
  return *file;
}

InvoiceSystem ApplicationSystem() {
  InvoiceSystem s;
  auto text = [](const char* name) {
    // Only a variable holding text gives a value, which is trimmed and converted from CP-1252 to
    // UTF-8; anything else gives an empty string.
    AreaMark mark;
    if (ReadVariable(Slice(name)) != kTextValue) return std::string();
    return platform::Cp1252ToUtf8(Trim(Area().Top()).view());
  };
  s.producer_name = text("SIFNOMBRE$");
  s.producer_nif = text("SIFNIF$");
  std::string installation = text("SIFINST$");
  // An empty installation variable keeps the struct's default.
  if (!installation.empty()) s.installation = installation;
#ifdef TESSALY_VERSION
  // The build can set the version; otherwise a fixed one is written.
  s.version = TESSALY_VERSION;
#else
  s.version = "0.1.0";
#endif
  return s;
}

std::string RecordsXml(const std::vector<const InvoiceRecord*>& records, const std::string& issuer_nif,
                       const std::string& issuer_name) {
  // Builds one message: a header naming the issuer, then one RegistroFactura per record in the
  // order given. Every value goes through Xml, so it is cleaned and escaped, and indentation is
  // two blanks per depth.
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += std::string("<sum:RegFactuSistemaFacturacion xmlns:sum=\"") + kSuministroLR + "\" xmlns:sum1=\"" +
       kSuministroInformacion + "\">\n";
  auto el = [&x](int depth, const char* name, const std::string& value) {
    x += std::string(static_cast<size_t>(depth) * 2, ' ') + "<sum1:" + name + ">" + Xml(value) + "</sum1:" + name +
         ">\n";
  };
  auto open = [&x](int depth, const char* prefix, const char* name) {
    x += std::string(static_cast<size_t>(depth) * 2, ' ') + "<" + prefix + ":" + name + ">\n";
  };
  auto close = [&x](int depth, const char* prefix, const char* name) {
    x += std::string(static_cast<size_t>(depth) * 2, ' ') + "</" + prefix + ":" + name + ">\n";
  };
  open(1, "sum", "Cabecera");
  open(2, "sum1", "ObligadoEmision");
  // The header name is cleaned and cut to 120 characters here, as CheckDraft does for the records'
  // names.
  el(3, "NombreRazon", Utf8Prefix(Clean(issuer_name), 120));
  el(3, "NIF", issuer_nif);
  close(2, "sum1", "ObligadoEmision");
  close(1, "sum", "Cabecera");
  for (const InvoiceRecord* p : records) {
    const InvoiceRecord& r = *p;
    const bool alta = r.kind == RecordKind::kAlta;
    const char* kind = alta ? "RegistroAlta" : "RegistroAnulacion";
    open(1, "sum", "RegistroFactura");
    open(2, "sum1", kind);
    el(3, "IDVersion", "1.0");
    open(3, "sum1", "IDFactura");
    // An anulación uses the ...Anulada names for its identifying fields and writes no alta fields.
    el(4, alta ? "IDEmisorFactura" : "IDEmisorFacturaAnulada", r.issuer_nif);
    el(4, alta ? "NumSerieFactura" : "NumSerieFacturaAnulada", r.number);
    el(4, alta ? "FechaExpedicionFactura" : "FechaExpedicionFacturaAnulada", r.issue_date);
    close(3, "sum1", "IDFactura");
    if (alta) {
      el(3, "NombreRazonEmisor", r.issuer_name);
      el(3, "TipoFactura", r.invoice_type);
      el(3, "DescripcionOperacion", r.description);
      // Recipients are written only when the record has a recipient NIF.
      if (!r.recipient_nif.empty()) {
        open(3, "sum1", "Destinatarios");
        open(4, "sum1", "IDDestinatario");
        el(5, "NombreRazon", r.recipient_name);
        el(5, "NIF", r.recipient_nif);
        close(4, "sum1", "IDDestinatario");
        close(3, "sum1", "Destinatarios");
      }
      open(3, "sum1", "Desglose");
      for (const TaxLine& t : r.breakdown) {
        open(4, "sum1", "DetalleDesglose");
        // These two codes are the same for every tax line.
        el(5, "Impuesto", "01");
        el(5, "ClaveRegimen", "01");
        if (t.rate == 0 && t.quota == 0) {
          // A rate of 0 is an exempt sale; which article exempts it is not
          // kept, so it goes as "other exemptions".
          el(5, "OperacionExenta", "E6");
          el(5, "BaseImponibleOimporteNoSujeto", RecordAmount(t.base));
        } else {
          el(5, "CalificacionOperacion", "S1");
          el(5, "TipoImpositivo", RecordAmount(t.rate));
          el(5, "BaseImponibleOimporteNoSujeto", RecordAmount(t.base));
          el(5, "CuotaRepercutida", RecordAmount(t.quota));
        }
        close(4, "sum1", "DetalleDesglose");
      }
      close(3, "sum1", "Desglose");
      el(3, "CuotaTotal", RecordAmount(r.total_quota));
      el(3, "ImporteTotal", RecordAmount(r.total_amount));
    }
    open(3, "sum1", "Encadenamiento");
    // A first record says so. Any other record repeats the previous record's identity and
    // footprint as stored in its own line.
    if (r.first) {
      el(4, "PrimerRegistro", "S");
    } else {
      open(4, "sum1", "RegistroAnterior");
      el(5, "IDEmisorFactura", r.previous_nif);
      el(5, "NumSerieFactura", r.previous_number);
      el(5, "FechaExpedicionFactura", r.previous_date);
      el(5, "Huella", r.previous_footprint);
      close(4, "sum1", "RegistroAnterior");
    }
    close(3, "sum1", "Encadenamiento");
    open(3, "sum1", "SistemaInformatico");
    el(4, "NombreRazon", r.system.producer_name);
    el(4, "NIF", r.system.producer_nif);
    el(4, "NombreSistemaInformatico", r.system.name);
    el(4, "IdSistemaInformatico", r.system.id);
    el(4, "Version", r.system.version);
    el(4, "NumeroInstalacion", r.system.installation);
    el(4, "TipoUsoPosibleSoloVerifactu", "S");
    el(4, "TipoUsoPosibleMultiOT", "S");
    el(4, "IndicadorMultiplesOT", "N");
    close(3, "sum1", "SistemaInformatico");
    el(3, "FechaHoraHusoGenRegistro", r.generated);
    el(3, "TipoHuella", "01");
    el(3, "Huella", r.footprint);
    close(2, "sum1", kind);
    close(1, "sum", "RegistroFactura");
  }
  x += "</sum:RegFactuSistemaFacturacion>\n";
  return x;
}

Status ExportRecordsXml(InvoiceRecordFile& file, const std::string& issuer_nif,
                        const std::string& issuer_name, int32_t from, int32_t to,
                        const std::string& xml_path, int64_t* count) {
  *count = 0;
  std::vector<InvoiceRecord> records;
  // ReadAll checks the whole chain first, so a broken chain returns its error and no file is
  // written.
  Status st = file.ReadAll(&records);
  if (!st.ok()) return st;
  // The issuer NIF is normalized the way CheckDraft stored it, so differently written forms of one
  // NIF match.
  const std::string nif = CheckTaxId(issuer_nif).normalized;
  std::vector<const InvoiceRecord*> chosen;
  for (const InvoiceRecord& r : records) {
    // Records are chosen by the date they were generated, not by issue date. "2024-03-05T..."
    // becomes 20240305 and is kept when from <= 20240305 <= to, with both ends inclusive. Values
    // shorter than 10 characters are skipped.
    if (r.issuer_nif != nif || r.generated.size() < 10) continue;
    const int32_t day = std::stoi(r.generated.substr(0, 4)) * 10000 +
                        std::stoi(r.generated.substr(5, 2)) * 100 + std::stoi(r.generated.substr(8, 2));
    if (day >= from && day <= to) chosen.push_back(&r);
  }
  const size_t dot = xml_path.rfind('.');
  // An extension counts only when the last dot comes after the last slash or backslash.
  const bool has_extension = dot != std::string::npos && xml_path.find_first_of("\\/", dot) == std::string::npos;
  size_t part = 0;
  // do/while writes at least one file, so an empty selection still gives a message holding only
  // the header.
  do {
    const size_t begin = part * kRecordsPerMessage;
    const size_t end = std::min(chosen.size(), begin + kRecordsPerMessage);
    std::vector<const InvoiceRecord*> piece(chosen.begin() + static_cast<std::ptrdiff_t>(begin),
                                            chosen.begin() + static_cast<std::ptrdiff_t>(end));
    std::string path = xml_path;
    // The first part keeps the given path, and later ones get "_2", "_3" and so on before the
    // extension: "out.xml", then "out_2.xml". A path without an extension gets the suffix at its
    // end.
    if (part > 0) {
      const std::string suffix = "_" + std::to_string(part + 1);
      path = has_extension ? xml_path.substr(0, dot) + suffix + xml_path.substr(dot) : xml_path + suffix;
    }
    const int err = platform::ReplaceFile(path, RecordsXml(piece, nif, issuer_name), 0, nullptr);
    // A failure stops the export. Earlier parts stay written, and count holds the records they
    // contain.
    if (err != 0) return FileFailure(Status::kDiskWriteError, path, err);
    *count += static_cast<int64_t>(piece.size());
    ++part;
  } while (part * kRecordsPerMessage < chosen.size());
  return Status::kOk;
}

}  // namespace tessaly
