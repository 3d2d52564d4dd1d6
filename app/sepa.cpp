/*
 * Builds a SEPA Core direct-debit message from the application's data. CollectDirectDebits reads
 * the creditor from text variables, then walks the payments file in key-1 order and looks up each
 * payment's customer. Each open instalment in the date range becomes either a debit or a left-out
 * entry with a reason. Pain008 groups the debits by due date and writes the XML, passing free
 * texts through SepaText and identifiers through SepaId. ReadingFile leaves the data files as the
 * run found them, and SepaRunText turns the run's counts and left-out list into the user's
 * message.
 */
#include "app/sepa.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "app/bank_accounts.h"
#include "app/invoice_records.h"
#include "app/tax_ids.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "expr/variables.h"
#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace tessaly {
namespace {

// Cuts applied to names, to identifiers and to the unstructured remittance text.
constexpr int kNameLimit = 70;
constexpr int kIdLimit = 35;
constexpr int kRemittanceLimit = 140;

// ASCII letters and digits only; the bytes of Windows-1252 accented letters do not count.
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A Windows-1252 text in the characters every SEPA bank takes: accented
// letters lose their accents, anything else outside the set becomes a
// blank; cut to `limit`.
std::string SepaText(const std::string& text, size_t limit) {
  // Punctuation kept as written; the blank is in the set, so ordinary spaces pass through
  // unchanged.
  static const char kAllowed[] = "/-?:().,'+ ";
  // Windows-1252 0xC0-0xFF without their accents ('\0': none fits).
  static const char kPlain[] = "AAAAAAACEEEEIIIIDNOOOOO OUUUUYTsaaaaaaaceeeeiiiidnooooo ouuuuyty";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    char plain = ' ';
    // Plain ASCII letters, digits and the listed punctuation pass unchanged; anything else starts
    // as a blank and may be replaced below.
    if (IsAlnum(ch) || (c < 0x80 && std::strchr(kAllowed, ch) != nullptr)) {
      plain = ch;
    } else if (c >= 0xC0) {
      // The byte indexes the table from 0xC0, so the index always lies in 0-63.
      plain = kPlain[c - 0xC0];
      // Table entries that are not a letter or digit give a blank.
      if (!IsAlnum(plain)) plain = ' ';
    } else if (c == 0xAA) {
      plain = 'a';
    } else if (c == 0xBA) {
      plain = 'o';
    }
    // Runs of blanks (often what was markup) read as one.
    if (plain == ' ' && !out.empty() && out.back() == ' ') continue;
    out += plain;
  }
  // Leading and trailing blanks are trimmed before the cut. For example, "  A & B " becomes " A B
  // " in the loop, because the '&' turns blank and merges with its neighbours, and becomes "A B"
  // here. A text with nothing kept returns empty.
  size_t begin = out.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  out = out.substr(begin, out.find_last_not_of(' ') - begin + 1);
  return out.substr(0, limit);
}

// An identifier (MndtId, EndToEndId): the SEPA characters without blanks.
std::string SepaId(const std::string& text) {
  // The wide limit carries the whole text through SepaText, so the 35-character cut counts only
  // the non-blank characters kept.
  std::string s = SepaText(text, 1000), out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out.substr(0, kIdLimit);
}

// Splits yyyymmdd by division into year, month and day without checking the ranges; 0 gives
// "0000-00-00".
std::string IsoDate(int32_t yyyymmdd) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
  return buffer;
}

// Accepts only exactly eight digits after trimming. Any other text, including an empty field,
// gives 0, which the mandate check reads as no date.
int32_t DateOf(const std::string& text) {
  std::string t = Trim(Slice::Of(text)).str();
  if (t.size() != 8) return 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
  }
  return std::stoi(t);
}

// Hundredths of a stored number ("  123.45", "7", "-3.5").
bool Hundredths(const std::string& text, int64_t* value) {
  // Accepts only digits, one optional leading minus and one optional point. "-3.5" gives -350 and
  // "7" gives 700. "1.239" gives 123, because decimals past the second are read but dropped, not
  // rounded. Text with no integer digits, such as ".5" or "-", is refused.
  std::string t = Trim(Slice::Of(text)).str();
  size_t i = 0;
  bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  int64_t units = 0, cents = 0;
  size_t digits = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) units = units * 10 + (t[i] - '0');
  if (i < t.size() && t[i] == '.') {
    int n = 0;
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++n) {
      if (n < 2) cents = cents * 10 + (t[i] - '0');
    }
    // A single decimal means tenths: "3.5" leaves cents at 5 here, scaled to 50.
    if (n == 1) cents *= 10;
  }
  if (i != t.size() || digits == 0) return false;
  *value = negative ? -(units * 100 + cents) : units * 100 + cents;
  return true;
}

// Empty unless the variable holds text; the copy is taken while the value is still on the area's
// top.
std::string TextOf(const char* variable) {
  AreaMark mark;
  if (ReadVariable(Slice(variable)) != kTextValue) return "";
  return Trim(Area().Top()).str();
}

// Builds the bad-input status (163). Its detail is catalogue message `message` filled with
// `value`, or the bare value when the message cannot be formatted.
Status Named(int message, const std::string& value) {
  AreaMark mark;
  Slice text = FormatMessage(kMessageLimit, Message(message), Slice::Of(value));
  return mark.Release(SetDetail(Status::kBadInputData, text.ok() ? text : Slice::Of(value)));
}

// A data file of the application, open for reading while a run walks it:
// left as it was found (open or not, and where it stood).
class ReadingFile {
 public:
  // A file number of 0 or less means the name is unknown; Open then answers kFileNotFound and the
  // destructor does nothing.
  explicit ReadingFile(const char* name) : file_(FileByName(Slice(name))) {}
  // A file that was open before is put back where it stood, one opened here is closed, and one
  // never opened is left alone.
  ~ReadingFile() {
    if (file_ <= 0) return;
    if (was_open_) {
      (void)DataFileRestoreState(file_);
    } else if (opened_) {
      (void)DataFileClose(file_);
    }
  }
  Status Open() {
    if (file_ <= 0) return Status::kFileNotFound;
    was_open_ = DataFileIsOpen(file_);
    // Already open: its position is saved for the destructor to restore, and the file is not
    // reopened.
    if (was_open_) return DataFileSaveState(file_);
    Status st = DataFileOpen(file_, kDataReadOnly);
    if (st.failed()) return st;
    opened_ = true;
    return Status::kOk;
  }
  int file() const { return file_; }
  // Trimmed text of the named field of the current record. An unknown field or a failed fetch
  // gives an empty text, indistinguishable from an empty field.
  std::string Field(const char* name) const {
    AreaMark mark;
    int n = FieldByName(file_, Slice(name));
    if (n < 1) return "";
    Slice v = FieldFetch(file_, n);
    return v.ok() ? Trim(v).str() : "";
  }

 private:
  int file_;
  bool was_open_ = false, opened_ = false;
};

}  // namespace

// The check digits come from the normalised NIF followed by "ES00". The business code is left out
// of the check, so any 3-character code gives the same digits. An empty or invalid NIF, or a code
// other than three letters or digits, gives an empty text.
std::string CreditorIdentifier(const std::string& nif, const std::string& business_code) {
  const TaxId id = CheckTaxId(nif);
  if (id.empty() || !id.ok() || business_code.size() != 3) return "";
  for (char c : business_code) {
    if (!IsAlnum(c)) return "";
  }
  int64_t remainder = 0;
  if (!TextRemainder(Slice::Of(id.normalized + "ES00"), 97, &remainder)) return "";
  // The remainder lies in 0-96, so the check is 2-98 and always fits two digits.
  const int check = static_cast<int>(98 - remainder);
  char digits[3] = {static_cast<char>('0' + check / 10), static_cast<char>('0' + check % 10), 0};
  std::string code = business_code;
  for (char& c : code) {
    // Upper-cased only after the check, which accepted lower-case letters too.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::string("ES") + digits + code + id.normalized;
}

bool CheckIban(const std::string& text, std::string* normalized) {
  std::string s;
  for (char c : text) {
    if (c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    s += c;
  }
  // The normalised text is handed back even when the check below fails.
  if (normalized != nullptr) *normalized = s;
  if (s.size() < 15 || s.size() > 34) return false;
  if (s[0] < 'A' || s[0] > 'Z' || s[1] < 'A' || s[1] > 'Z' || s[2] < '0' || s[2] > '9' || s[3] < '0' ||
      s[3] > '9') {
    return false;
  }
  for (char c : s) {
    if (!IsAlnum(c)) return false;
  }
  int64_t remainder = 0;
  // The country code and check digits move to the end before the mod-97 remainder is taken; a
  // valid IBAN leaves 1.
  if (!TextRemainder(Slice::Of(s.substr(4) + s.substr(0, 4)), 97, &remainder) || remainder != 1) return false;
  if (s.compare(0, 2, "ES") == 0) {
    if (s.size() != 24) return false;
    for (size_t i = 4; i < 24; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
    }
    // A Spanish IBAN holds bank and branch (positions 4-11), two control digits (12 and 13) and
    // the ten-digit account (14-23). The first control covers bank and branch padded with "00" to
    // ten digits; the second covers the account.
    const std::string bank_branch = "00" + s.substr(4, 8), account = s.substr(14, 10);
    if (AccountControlDigit(Slice::Of(bank_branch)) != s[12] || AccountControlDigit(Slice::Of(account)) != s[13]) {
      return false;
    }
  }
  return true;
}

// A std::map groups the debits by due date, so the blocks come out in ascending date order,
// numbered from 1. The pointers into `debits` stay valid because the vector is not changed here.
// The group header's count and control sum cover all debits; each block carries its own.
std::string Pain008(const SepaCreditor& creditor, const std::vector<SepaDebit>& debits,
                    const std::string& message_id, const std::string& created) {
  std::map<int32_t, std::vector<const SepaDebit*>> by_date;
  int64_t total = 0;
  for (const SepaDebit& d : debits) {
    by_date[d.due].push_back(&d);
    total += d.amount;
  }
  // Every text goes through SepaText, which keeps none of & < > ".
  auto utf8 = [](const std::string& s) { return platform::Cp1252ToUtf8(s); };
  const std::string name = utf8(SepaText(creditor.name, kNameLimit));
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.001.08\" "
                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                  "  <CstmrDrctDbtInitn>\n"
                  "    <GrpHdr>\n";
  x += "      <MsgId>" + SepaId(message_id) + "</MsgId>\n";
  x += "      <CreDtTm>" + created + "</CreDtTm>\n";
  x += "      <NbOfTxs>" + std::to_string(debits.size()) + "</NbOfTxs>\n";
  x += "      <CtrlSum>" + RecordAmount(total) + "</CtrlSum>\n";
  // The creditor identifier and IBAN go in as stored; CollectDirectDebits fills them from
  // CreditorIdentifier and CheckIban, which accept only letters and digits.
  x += "      <InitgPty>\n        <Nm>" + name + "</Nm>\n        <Id><OrgId><Othr><Id>" + creditor.identifier +
       "</Id></Othr></OrgId></Id>\n      </InitgPty>\n";
  x += "    </GrpHdr>\n";
  int block = 0;
  for (const auto& [due, list] : by_date) {
    int64_t sum = 0;
    for (const SepaDebit* d : list) sum += d->amount;
    x += "    <PmtInf>\n";
    // A block id is the message id plus "-" and the block number, cleaned and cut like every
    // identifier.
    x += "      <PmtInfId>" + SepaId(message_id + "-" + std::to_string(++block)) + "</PmtInfId>\n";
    x += "      <PmtMtd>DD</PmtMtd>\n";
    x += "      <NbOfTxs>" + std::to_string(list.size()) + "</NbOfTxs>\n";
    x += "      <CtrlSum>" + RecordAmount(sum) + "</CtrlSum>\n";
    // RCUR serves first collections too since the rulebook of November 2016.
    x += "      <PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl><LclInstrm><Cd>CORE</Cd></LclInstrm>"
         "<SeqTp>RCUR</SeqTp></PmtTpInf>\n";
    x += "      <ReqdColltnDt>" + IsoDate(due) + "</ReqdColltnDt>\n";
    x += "      <Cdtr><Nm>" + name + "</Nm></Cdtr>\n";
    x += "      <CdtrAcct><Id><IBAN>" + creditor.iban + "</IBAN></Id></CdtrAcct>\n";
    // Without a BIC the creditor agent is given as NOTPROVIDED, as the debtor agent always is.
    x += creditor.bic.empty()
             ? "      <CdtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId></CdtrAgt>\n"
             : "      <CdtrAgt><FinInstnId><BICFI>" + SepaId(creditor.bic) + "</BICFI></FinInstnId></CdtrAgt>\n";
    x += "      <ChrgBr>SLEV</ChrgBr>\n";
    x += "      <CdtrSchmeId><Id><PrvtId><Othr><Id>" + creditor.identifier +
         "</Id><SchmeNm><Prtry>SEPA</Prtry></SchmeNm></Othr></PrvtId></Id></CdtrSchmeId>\n";
    for (const SepaDebit* d : list) {
      x += "      <DrctDbtTxInf>\n";
      x += "        <PmtId><EndToEndId>" + SepaId(d->end_to_end) + "</EndToEndId></PmtId>\n";
      x += "        <InstdAmt Ccy=\"EUR\">" + RecordAmount(d->amount) + "</InstdAmt>\n";
      x += "        <DrctDbtTx><MndtRltdInf><MndtId>" + SepaId(d->mandate) + "</MndtId><DtOfSgntr>" +
           IsoDate(d->mandate_date) + "</DtOfSgntr></MndtRltdInf></DrctDbtTx>\n";
      x += "        <DbtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId></DbtrAgt>\n";
      x += "        <Dbtr><Nm>" + utf8(SepaText(d->debtor_name, kNameLimit)) + "</Nm></Dbtr>\n";
      // Debtor IBANs also passed CheckIban, so they hold letters and digits only.
      x += "        <DbtrAcct><Id><IBAN>" + d->debtor_iban + "</IBAN></Id></DbtrAcct>\n";
      x += "        <RmtInf><Ustrd>" + utf8(SepaText(d->remittance, kRemittanceLimit)) + "</Ustrd></RmtInf>\n";
      x += "      </DrctDbtTxInf>\n";
    }
    x += "    </PmtInf>\n";
  }
  x += "  </CstmrDrctDbtInitn>\n</Document>\n";
  return x;
}

// Reads the creditor from EMPRESA$, NIFEMP$, SUFIJO$, IBANEMP$ and BICEMP$, then walks VENCIM in
// key-1 order. Some payments are skipped without a trace: those out of range, those paid, those
// with no readable positive amount and those whose customer has no mandate. The other rejects go
// into `left_out`.
Status CollectDirectDebits(int32_t from, int32_t to, const std::string& xml_path, SepaRun* run) {
  *run = SepaRun();
  SepaCreditor creditor;
  creditor.name = TextOf("EMPRESA$");
  const std::string nif = TextOf("NIFEMP$");
  std::string code = TextOf("SUFIJO$");
  // An empty SUFIJO$ becomes the business code "000".
  creditor.identifier = CreditorIdentifier(nif, code.empty() ? "000" : code);
  if (creditor.identifier.empty()) return Named(1028, nif);
  const std::string iban = TextOf("IBANEMP$");
  if (!CheckIban(iban, &creditor.iban)) return Named(1029, iban);
  creditor.bic = TextOf("BICEMP$");

  ReadingFile payments("vencim"), customers("clientes");
  Status st = payments.Open();
  if (st.ok()) st = customers.Open();
  if (!st.ok()) {
    // The detail names whichever file is unknown; a file that exists but fails to open gives an
    // empty detail.
    return SetDetail(st, payments.file() <= 0 ? "vencim" : customers.file() <= 0 ? "clientes" : "");
  }
  std::vector<SepaDebit> debits;
  const int p = payments.file(), c = customers.file();
  st = DataFileSetKey(p, 1);
  if (st.failed()) return st;
  // The walk ends when a move answers anything but kResultFound; the check after the loop tells
  // the end of the file from a failure.
  for (st = DataFileMove(p, kMoveFirst); st == kResultFound; st = DataFileMove(p, kMoveNext)) {
    const int32_t due = DateOf(payments.Field("DUEDATE"));
    // Only the text "1" in PAID counts as paid.
    if (due < from || due > to || payments.Field("PAID") == "1") continue;
    int64_t amount = 0;
    if (!Hundredths(payments.Field("AMOUNT"), &amount) || amount <= 0) continue;
    const std::string customer = payments.Field("CUSTOMER");
    int reason = 0;
    SepaDebit d;
    // An empty customer code counts as not found without a lookup; a failing lookup ends the whole
    // run.
    Status found = customer.empty() ? Status(kResultEnd) : DataFileFind(c, 1, Slice::Of(customer), 0);
    if (found.failed()) return found;
    // The record found must carry exactly the payment's code; otherwise the due date is listed
    // with reason 3.
    if (found != kResultFound || customers.Field("CODE") != customer) {
      reason = 3;
    } else {
      d.mandate = customers.Field("MANDATE");
      d.mandate_date = DateOf(customers.Field("MANDDATE"));
      // A customer without a mandate pays some other way: not one to list.
      if (d.mandate.empty()) continue;
      if (!CheckIban(customers.Field("IBAN"), &d.debtor_iban)) {
        reason = 1;
      } else if (SepaId(d.mandate).empty() || d.mandate_date == 0) {
        reason = 2;
      }
    }
    if (reason != 0) {
      run->left_out.push_back({customer, due, reason});
      continue;
    }
    const std::string series = payments.Field("SERIES"), number = payments.Field("NUMBER"),
                      line = payments.Field("N_LINE");
    // Series, number and line joined by "-"; SepaId later cleans this and cuts it to 35.
    d.end_to_end = series + "-" + number + "-" + line;
    d.debtor_name = customers.Field("NAME");
    d.remittance = "Factura " + series + "-" + number + " plazo " + line;
    d.due = due;
    d.amount = amount;
    debits.push_back(d);
    run->total += amount;
  }
  if (st.failed()) return st;
  // Nothing to collect: no file is written and `collected` stays 0, though `left_out` may still
  // hold entries.
  if (debits.empty()) return Status::kOk;
  const platform::LocalTime now = platform::LocalNow();
  char stamp[32], created[32];
  // Seconds of the day; 45296789 ms gives 45296 s, written as 12:34:56.
  const int s = now.ms_of_day / 1000;
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, s / 3600,
                s / 60 % 60, s % 60);
  std::snprintf(created, sizeof created, "%04d-%02d-%02dT%02d:%02d:%02d", now.year, now.month, now.day,
                s / 3600, s / 60 % 60, s % 60);
  // The message id is "TY" plus the fourteen stamp digits, 16 characters in all.
  const std::string xml = Pain008(creditor, debits, std::string("TY") + stamp, created);
  // The file is replaced in one step; on an error nothing counts as collected.
  const int err = platform::ReplaceFile(xml_path, xml, 0, nullptr);
  if (err != 0) return SetDetail(Status::kDiskWriteError, Slice::Of(xml_path + ": " + std::strerror(err)));
  run->collected = static_cast<int64_t>(debits.size());
  return Status::kOk;
}

// Message 1025 takes the count, the total, the path and the number left out. Each left-out due
// date adds CR LF and a line of 1026, whose reason is item `reason` of the comma list in 1027.
std::string SepaRunText(const SepaRun& run, const std::string& xml_path) {
  AreaMark mark;
  const std::string count = std::to_string(run.collected), total = RecordAmount(run.total),
                    left = std::to_string(run.left_out.size());
  Slice head = FormatMessage(kMessageLimit, Message(1025), Slice::Of(count), Slice::Of(total),
                             Slice::Of(xml_path), Slice::Of(left));
  std::string text = head.ok() ? head.str() : "";
  for (const SepaLeftOut& l : run.left_out) {
    // Each line has its own mark, so its area use is scoped to the iteration.
    AreaMark line_mark;
    const std::string due = IsoDate(l.due);
    Slice reason = Item(Message(1027), ',', l.reason);
    Slice line = FormatMessage(kMessageLimit, Message(1026), Slice::Of(l.customer), Slice::Of(due), reason);
    // A line that cannot be formatted is dropped; if the head failed, the text starts with CR LF.
    if (line.ok()) text += "\r\n" + line.str();
  }
  return text;
}

}  // namespace tessaly
