/*
 * Implements the application's functions of the expression language and registers them with the
 * evaluator. Each handler opens an AreaMark, checks its argument count with CountCheck and reads
 * its arguments through GetArgument or one of its typed wrappers (number, whole number, text,
 * date, path). It then calls the app modules for the real work and ends with KeepText or
 * KeepNumber, whose status tells the evaluator which type the result has. Arguments are read in
 * index order, and the first failing one stops the handler before the later ones are evaluated.
 * FN$TXTN keeps its place in a text in the kUser03 word between calls, and kFunctions fixes the
 * registration order, which sets the function codes.
 */
#include "app/app_functions.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/bank_accounts.h"
#include "app/invoice_qr.h"
#include "app/invoice_records.h"
#include "app/invoice_registration.h"
#include "app/numbering.h"
#include "app/pay_dates.h"
#include "app/sepa.h"
#include "app/spanish_words.h"
#include "app/tax_ids.h"
#include "app/vat_summary.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/functions.h"
#include "expr/variables.h"
#include "output/device.h"
#include "output/report.h"
#include "platform/encoding.h"

namespace tessaly {
namespace {

// An argument left empty between separators may reach a handler as this
// one character; it reads as absent.
constexpr char kEmptyArgument = 27;

// One evaluated argument: kind says which of number or text holds the value, and both stay at
// their defaults when the argument is absent.
struct Argument {
  enum Kind { kAbsent, kNumber, kText } kind = kAbsent;
  // The evaluator's scaled number, so a whole number n arrives as Scale(n); IntegerOf turns it
  // back.
  int64_t number = 0;
  Slice text;
};

// Argument i evaluated. The value lives on the string area until the
// handler's mark is released.
Status GetArgument(FunctionCall& call, int i, Argument* out) {
  *out = Argument();
  Slice written = call.argument(i);
  // The argument's written form is looked at before evaluation, so an index past the count, an
  // empty argument or the lone separator marker all read as absent without evaluating anything.
  if (i > call.argument_count() || written.empty() ||
      (written.size() == 1 && written[0] == kEmptyArgument)) {
    return Status::kOk;
  }
  Status st = call.Evaluate(i);
  // An expression that evaluates to nothing is treated like an empty argument, so the caller's
  // fallback applies.
  if (st == Status::kNullExpression) return Status::kOk;
  if (st == kNumberValue) {
    out->kind = Argument::kNumber;
    // Evaluate leaves its value on top of the string area; the number is read from there, and the
    // text case below keeps a slice into the area, valid only while the handler's mark holds.
    out->number = NumberOf(Area().Top());
  } else if (st == kTextValue) {
    out->kind = Argument::kText;
    out->text = Area().Top();
  } else {
    return st;
  }
  return Status::kOk;
}

// Both bounds are inclusive; a count outside them is kSyntaxError.
Status CountCheck(const FunctionCall& call, int min, int max) {
  int n = call.argument_count();
  return n < min || n > max ? Status(Status::kSyntaxError) : Status(Status::kOk);
}

// A scaled number; a text is 128.
Status NumberArgument(FunctionCall& call, int i, int64_t fallback, int64_t* value) {
  Argument a;
  Status st = GetArgument(call, i, &a);
  if (!st.ok()) return st;
  // An absent argument takes the fallback, a number is passed through scaled, and a text never
  // converts.
  if (a.kind == Argument::kText) return Status::kTypeMismatch;
  *value = a.kind == Argument::kNumber ? a.number : fallback;
  return Status::kOk;
}

// A whole number (the scaled value rounded); a text is 128.
Status IntegerArgument(FunctionCall& call, int i, int64_t fallback, int64_t* value) {
  int64_t scaled = 0;
  // The fallback is scaled first so that rounding it back gives the same whole number: a fallback
  // of 97 becomes Scale(97) and then 97 again.
  Status st = NumberArgument(call, i, Scale(fallback), &scaled);
  if (st.ok()) *value = IntegerOf(scaled);
  return st;
}

// A text; a number in its text form.
Status TextArgument(FunctionCall& call, int i, Slice fallback, Slice* value) {
  Argument a;
  Status st = GetArgument(call, i, &a);
  if (!st.ok()) return st;
  switch (a.kind) {
    case Argument::kAbsent:
      *value = fallback;
      break;
    case Argument::kText:
      *value = a.text;
      break;
    // A number becomes its text form with the current number of decimals, so 12 with two decimals
    // reads as "12.00".
    case Argument::kNumber:
      *value = FormatNumber(a.number, Decimals());
      break;
  }
  // A failed formatting, or a failing fallback, surfaces here as the status the slice carries.
  return value->ok() ? Status(Status::kOk) : value->status();
}

Status KeepText(AreaMark& mark, Slice text) {
  // A failed computation releases the mark with its own status, so its error reaches the evaluator
  // instead of a text value.
  if (!text.ok()) return mark.Release(text.status());
  Slice kept = mark.Keep(text);
  return kept.ok() ? Status(kTextValue) : kept.status();
}

// The returned kNumberValue tells the evaluator to read the kept value as a number.
Status KeepNumber(AreaMark& mark, int64_t value) {
  Slice kept = mark.KeepNumber(value);
  return kept.ok() ? Status(kNumberValue) : kept.status();
}

// ---- The functions ------------------------------------------------------------

Status VatValueFunction(FunctionCall& call) {
  AreaMark mark;
  // The third argument (selector) is optional and defaults to 0.
  RETURN_IF_NOT_OK(CountCheck(call, 2, 3));
  Slice summary;
  int64_t n = 0, selector = 0, value = 0;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &summary));
  RETURN_IF_NOT_OK(IntegerArgument(call, 2, 0, &n));
  RETURN_IF_NOT_OK(IntegerArgument(call, 3, 0, &selector));
  RETURN_IF_NOT_OK(VatValue(summary, n, selector, &value));
  return KeepNumber(mark, value);
}

Status VatSummaryFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 2, 3));
  Slice summary;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &summary));
  // The argument count alone picks the form: two arguments take a list of rates as text, three a
  // rate and an amount as scaled numbers.
  if (call.argument_count() == 2) {
    Slice rates;
    RETURN_IF_NOT_OK(TextArgument(call, 2, Slice(), &rates));
    return KeepText(mark, VatWithRates(summary, rates));
  }
  int64_t rate = 0, amount = 0;
  RETURN_IF_NOT_OK(NumberArgument(call, 2, 0, &rate));
  RETURN_IF_NOT_OK(NumberArgument(call, 3, 0, &amount));
  return KeepText(mark, VatAdd(summary, rate, amount));
}

Status AutonumFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 1, 2));
  Slice name;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &name));
  Argument value;
  RETURN_IF_NOT_OK(GetArgument(call, 2, &value));
  // A text value is refused as a syntax error, not the usual type mismatch.
  if (value.kind == Argument::kText) return mark.Release(Status::kSyntaxError);
  // Key and path are both built before either is checked, and both must succeed before the counter
  // file is touched.
  Slice key = CounterKey(name);
  Slice path = CounterFilePath();
  if (!key.ok()) return mark.Release(key.status());
  if (!path.ok()) return mark.Release(path.status());
  // Without a value the counter advances and its next value is returned.
  if (value.kind == Argument::kAbsent) {
    int64_t next = 0;
    RETURN_IF_NOT_OK(NextCounterValue(path, key, &next));
    return KeepNumber(mark, next);
  }
  // A given value is rounded to a whole number and stored scaled, so 12.6 is stored and returned
  // as 13.
  const int64_t whole = Scale(IntegerOf(value.number));
  RETURN_IF_NOT_OK(StoreCounter(path, key, whole));
  return KeepNumber(mark, whole);
}

Status DocSerFunction(FunctionCall& call) {
  AreaMark mark;
  // Both arguments may be left out, and each missing one passes an empty text.
  RETURN_IF_NOT_OK(CountCheck(call, 0, 2));
  Slice series, date;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &series));
  RETURN_IF_NOT_OK(TextArgument(call, 2, Slice(), &date));
  return KeepText(mark, SeriesCode(series, date));
}

Status WordsFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 1, 2));
  Argument first;
  RETURN_IF_NOT_OK(GetArgument(call, 1, &first));
  bool number_form = first.kind == Argument::kNumber;
  int64_t number = first.number;
  // A single text that spells a number is worded like a number; with a second argument the text is
  // always split into pieces.
  if (first.kind == Argument::kText && call.argument_count() == 1 && IsNumberText(first.text)) {
    number_form = true;
    number = ParseNumber(first.text);
  }
  if (number_form) {
    // Wording a number resets the piece cursor, so the next text call starts from the text's
    // beginning.
    SetWord(kUser03, 0);
    return KeepText(mark, NumberInWords(number, Decimals(), SignedWord(kDx)));
  }
  int64_t width = 0;
  RETURN_IF_NOT_OK(IntegerArgument(call, 2, 0, &width));
  // The width is clamped to the range 0 to kMaxTextLength before it reaches NextTextPiece.
  if (width < 0) width = 0;
  if (width > kMaxTextLength) width = kMaxTextLength;
  // The cursor lives in kUser03 between calls, so successive calls on the same text return its
  // successive pieces.
  uint16_t cursor = Word(kUser03);
  Slice piece = NextTextPiece(first.kind == Argument::kText ? first.text : Slice(),
                              static_cast<int>(width), &cursor);
  SetWord(kUser03, cursor);
  return KeepText(mark, piece);
}

Status PayDateFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 5, 6));
  Slice date, pay_days;
  int64_t days = 0, day_step = 0, month_step = 0, n = 0;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &date));
  RETURN_IF_NOT_OK(IntegerArgument(call, 2, 0, &days));
  RETURN_IF_NOT_OK(IntegerArgument(call, 3, 0, &day_step));
  RETURN_IF_NOT_OK(IntegerArgument(call, 4, 0, &month_step));
  RETURN_IF_NOT_OK(IntegerArgument(call, 5, 0, &n));
  RETURN_IF_NOT_OK(TextArgument(call, 6, Slice(), &pay_days));
  Slice result = PayDate(date, days, day_step, month_step, n, pay_days);
  // A failing payment date is reported with the input date attached as the error's detail.
  if (!result.ok()) return mark.Release(SetDetail(result.status(), date, true));
  return KeepText(mark, result);
}

Status IbanFunction(FunctionCall& call) {
  AreaMark mark;
  // All five parts are required, and each is read as text.
  RETURN_IF_NOT_OK(CountCheck(call, 5, 5));
  Slice parts[5];
  for (int i = 0; i < 5; ++i) RETURN_IF_NOT_OK(TextArgument(call, i + 1, Slice(), &parts[i]));
  return KeepText(mark, IbanParts(parts[0], parts[1], parts[2], parts[3], parts[4]));
}

Status ModFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 1, 2));
  Slice text;
  // The modulus defaults to 97; a text "1234" gives 1234 mod 97 = 70, returned as Scale(70).
  int64_t modulus = 97, remainder = 0;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &text));
  RETURN_IF_NOT_OK(IntegerArgument(call, 2, 97, &modulus));
  // TextRemainder fails on any character other than digits, letters and spaces, or on a modulus
  // below 1; the offending text becomes the error's detail.
  if (!TextRemainder(text, modulus, &remainder)) {
    return mark.Release(SetDetail(Status::kBadInputData, text, true));
  }
  return KeepNumber(mark, Scale(remainder));
}

Status TaxIdFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 1, 2));
  Slice text;
  int64_t mode = 0;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &text));
  RETURN_IF_NOT_OK(IntegerArgument(call, 2, 0, &mode));
  // Only modes 0, 1 and 2 exist; any other is a syntax error.
  if (mode < 0 || mode > 2) return mark.Release(Status::kSyntaxError);
  const TaxId id = CheckTaxId(text.view());
  switch (mode) {
    case 1:
      return KeepText(mark, Slice(id.ok() ? TaxIdKindName(id.kind) : ""));
    case 2:
      return KeepText(mark, TaxIdFaultText(id));
    default:
      // In mode 0 an identifier that fails the check returns its fault status, and only a valid
      // one returns its normalised form.
      RETURN_IF_NOT_OK(TaxIdStatus(id));
      return KeepText(mark, Slice::Of(id.normalized));
  }
}

// A date argument: yyyymmdd as text or number.
Status DateArgument(FunctionCall& call, int i, int32_t* date) {
  Slice text;
  Status st = TextArgument(call, i, Slice(), &text);
  if (!st.ok()) return st;
  std::string t = Trim(text).str();
  // Everything from the first dot on is dropped, so a number argument, which arrives formatted
  // with decimals, still reads as its eight digits.
  const size_t dot = t.find('.');
  if (dot != std::string::npos) t.resize(dot);
  // Exactly eight digits are required after trimming; otherwise the original text is named in
  // kBadInputData.
  bool digits = t.size() == 8;
  for (char c : t) digits = digits && c >= '0' && c <= '9';
  if (!digits) return SetDetail(Status::kBadInputData, text);
  *date = std::stoi(t);
  return Status::kOk;
}

// A path argument with its %NAME% folders expanded.
Status PathArgument(FunctionCall& call, int i, std::string* path) {
  Slice text;
  Status st = TextArgument(call, i, Slice(), &text);
  if (!st.ok()) return st;
  // The trimmed text has its %NAME% folders expanded, and an expansion error is returned as it is.
  Slice expanded = ExpandNames(Trim(text));
  if (!expanded.ok()) return expanded.status();
  *path = expanded.str();
  // A path that comes out empty after expansion is bad input naming the written text.
  if (path->empty()) return SetDetail(Status::kBadInputData, text);
  return Status::kOk;
}

Status SepaFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 3, 3));
  int32_t from = 0, to = 0;
  std::string path;
  RETURN_IF_NOT_OK(DateArgument(call, 1, &from));
  RETURN_IF_NOT_OK(DateArgument(call, 2, &to));
  RETURN_IF_NOT_OK(PathArgument(call, 3, &path));
  SepaRun run;
  RETURN_IF_NOT_OK(CollectDirectDebits(from, to, path, &run));
  const std::string text = SepaRunText(run, path);
  // The report text is cut to kMaxTextLength so it fits one text value.
  return KeepText(mark, Slice::Of(std::string_view(text).substr(0, kMaxTextLength)));
}

// The whole number a text spells ("  123", "000123", "123.00"); -1 for
// anything else.
int64_t WholeNumberOf(const std::string& text) {
  // Leading spaces are skipped, and a text of spaces only is -1.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return -1;
  int64_t n = 0;
  size_t digits = 0;
  // At most 15 digits are read; a 16th digit stops the loop and then fails the final check, giving
  // -1.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 15; ++i, ++digits) {
    n = n * 10 + (text[i] - '0');
  }
  if (digits == 0) return -1;
  // A decimal part may hold zeros only: "123.00" is 123, while "123.50" stops at the '5' and gives
  // -1.
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] == '0'; ++i) {
    }
  }
  for (; i < text.size() && text[i] == ' '; ++i) {
  }
  // After the optional trailing spaces, any character left over makes the whole text -1.
  return i == text.size() ? n : -1;
}

// The QR code of an invoice on the page being printed (see
// VERIFACTU$('QRPRINT') in the header): its text for a device that prints
// text only, empty when drawn or when the invoice has no record yet.
Status PrintInvoiceQr(const std::string& series, const std::string& number, int column,
                      std::string* text) {
  text->clear();
  std::vector<InvoiceRecord> records;
  // Every record of the application's record file is read for each printed invoice; a read failure
  // ends the function.
  RETURN_IF_NOT_OK(ApplicationRecordFile().ReadAll(&records));
  // The number as the record writes it ("A25-123"), whatever form the
  // print document passes it in (a number field gives "123.00").
  const std::string wanted_series = platform::Cp1252ToUtf8(series);
  // The wanted series is converted to UTF-8 to match the record's own text, and the number is
  // reduced to its whole value, so "123.00" and "000123" both match a record number ending in
  // "-123".
  const int64_t wanted_number = WholeNumberOf(number);
  const InvoiceRecord* alta = nullptr;
  for (const InvoiceRecord& r : records) {
    // A record number splits at its last dash into the series before it and the number after it.
    const size_t dash = r.number.rfind('-');
    if (r.kind != RecordKind::kAlta || dash == std::string::npos) continue;
    if (r.number.compare(0, dash, wanted_series) != 0) continue;
    // A later matching record replaces an earlier one, so the last matching registration in file
    // order wins; a number that is not whole (-1) never matches.
    if (wanted_number >= 0 && WholeNumberOf(r.number.substr(dash + 1)) == wanted_number) alta = &r;
  }
  // The invoicing batch has not registered it (an invoice from before, a
  // draft): nothing to verify, nothing printed.
  if (alta == nullptr) return Status::kOk;
  // The validation address is built from the record's own issuer, number, date and total, not from
  // the printed text.
  const std::string url =
      ValidationUrl(alta->issuer_nif, alta->number, alta->issue_date, alta->total_amount);
  Device* device = PrintingDevice();
  // With no printing device, or one that cannot draw images, the legend and the address, converted
  // back to CP1252, are returned for printing as text.
  if (device == nullptr || !DeviceDrawsImages(*device)) {
    *text = std::string(kVerifactuLegend) + " " + platform::Utf8ToCp1252(url);
    return Status::kOk;
  }
  QrBitmap bitmap;
  RETURN_IF_NOT_OK(EncodeQr(url, &bitmap));
  DeviceImage image;
  // Each module is drawn 8 pixels wide, with the four-module quiet zone that QrPng adds on every
  // side.
  image.png = QrPng(bitmap, 8);
  // The code itself at least kQrPrintedMm wide; the image adds its quiet
  // zone of four modules each side.
  const int modules = std::max(bitmap.size, 1);
  // Rounded up so the modules span at least kQrPrintedMm: with 25 modules and 30 mm, (30 × 33 +
  // 24) / 25 = 40 mm for the whole image; max(size, 1) keeps the divisor above zero.
  image.size_mm = (kQrPrintedMm * (modules + 8) + modules - 1) / modules;
  image.column = column;
  image.legend = kVerifactuLegend;
  return DeviceDrawImage(device, image);
}

// The first argument chooses the action by exact, case-sensitive match after trimming; each action
// then checks its own argument count inside the outer range of 1 to 6.
Status VerifactuFunction(FunctionCall& call) {
  AreaMark mark;
  RETURN_IF_NOT_OK(CountCheck(call, 1, 6));
  Slice action_text;
  RETURN_IF_NOT_OK(TextArgument(call, 1, Slice(), &action_text));
  const std::string action = Trim(action_text).str();
  if (action == "QR") {
    RETURN_IF_NOT_OK(CountCheck(call, 5, 6));
    Slice parts[3];
    for (int i = 0; i < 3; ++i) RETURN_IF_NOT_OK(TextArgument(call, i + 2, Slice(), &parts[i]));
    int64_t amount = 0;
    RETURN_IF_NOT_OK(NumberArgument(call, 5, 0, &amount));
    // Hundredths of the evaluator's scaled number, rounded half away from zero.
    int64_t unit = 1;
    for (int d = Decimals(); d > 2; --d) unit *= 10;
    int64_t hundredths = amount;
    // Rounding half away from zero: with four decimals unit is 100, so 123456 (12.3456) becomes
    // (123456 + 50) / 100 = 1235 hundredths, and -123456 becomes -1235; with fewer than two
    // decimals the next loop multiplies up instead.
    if (unit > 1) hundredths = (amount + (amount < 0 ? -unit / 2 : unit / 2)) / unit;
    for (int d = Decimals(); d < 2; ++d) hundredths *= 10;
    std::string date = Trim(parts[2]).str();
    // An eight-character date without dashes is taken as yyyymmdd and rewritten in the record's
    // date form; any other text is passed on as it is.
    if (date.size() == 8 && date.find('-') == std::string::npos) date = RecordDate(std::stoi(date));
    // The identifier and the number are converted from CP1252 to UTF-8 before they go into the
    // address.
    const std::string url = ValidationUrl(platform::Cp1252ToUtf8(Trim(parts[0]).view()),
                                          platform::Cp1252ToUtf8(Trim(parts[1]).view()), date, hundredths);
    if (call.argument_count() == 6) {
      std::string png;
      RETURN_IF_NOT_OK(PathArgument(call, 6, &png));
      RETURN_IF_NOT_OK(WriteQrPng(url, png));
    }
    return KeepText(mark, Slice::Of(url));
  }
  if (action == "QRPRINT") {
    RETURN_IF_NOT_OK(CountCheck(call, 3, 4));
    Slice series, number;
    RETURN_IF_NOT_OK(TextArgument(call, 2, Slice(), &series));
    RETURN_IF_NOT_OK(TextArgument(call, 3, Slice(), &number));
    int64_t column = 1;
    RETURN_IF_NOT_OK(IntegerArgument(call, 4, 1, &column));
    // The column must lie between 1 and 255; otherwise the error names the action.
    if (column < 1 || column > 255) return mark.Release(SetDetail(Status::kBadInputData, "QRPRINT"));
    std::string text;
    RETURN_IF_NOT_OK(PrintInvoiceQr(Trim(series).str(), Trim(number).str(), static_cast<int>(column), &text));
    return KeepText(mark, Slice::Of(text));
  }
  if (action == "CHECK") {
    RETURN_IF_NOT_OK(CountCheck(call, 1, 1));
    InvoiceRecordFile& file = ApplicationRecordFile();
    std::vector<InvoiceRecord> records;
    RETURN_IF_NOT_OK(file.ReadAll(&records));
    // The count is the number of records ReadAll returned, set into message 1023 and limited to
    // kMessageLimit.
    const std::string count = std::to_string(records.size());
    return KeepText(mark, FormatMessage(kMessageLimit, Message(1023), Slice::Of(count)));
  }
  if (action == "EXPORT") {
    RETURN_IF_NOT_OK(CountCheck(call, 4, 4));
    int32_t from = 0, to = 0;
    std::string path;
    RETURN_IF_NOT_OK(DateArgument(call, 2, &from));
    RETURN_IF_NOT_OK(DateArgument(call, 3, &to));
    RETURN_IF_NOT_OK(PathArgument(call, 4, &path));
    // A second mark holds the area space of the two variable reads below; their values are copied
    // into strings at once.
    AreaMark names;
    std::string nif, name;
    // The company's identifier and name are used only when the variable holds a text; otherwise
    // they stay empty, and only the name is converted to UTF-8.
    if (ReadVariable(Slice("NIFEMP$")) == kTextValue) nif = Trim(Area().Top()).str();
    if (ReadVariable(Slice("EMPRESA$")) == kTextValue) name = platform::Cp1252ToUtf8(Trim(Area().Top()).view());
    int64_t count = 0;
    RETURN_IF_NOT_OK(ExportRecordsXml(ApplicationRecordFile(), nif, name, from, to, path, &count));
    return KeepNumber(mark, Scale(count));
  }
  // An action name that matches none of the above is a syntax error naming the written action.
  return mark.Release(SetDetail(Status::kSyntaxError, action_text));
}

struct ApplicationFunction {
  const char* name;
  FunctionHandler handler;
};

// In registration order: their codes follow the built-ins in this order.
constexpr ApplicationFunction kFunctions[] = {
    {"VATv", &VatValueFunction},  {"VAT$", &VatSummaryFunction}, {"AUTONUM", &AutonumFunction},
    {"DocSer$", &DocSerFunction}, {"FN$TXTN", &WordsFunction},   {"PayDate$", &PayDateFunction},
    {"Iban$", &IbanFunction},     {"Mod", &ModFunction},         {"NIF$", &TaxIdFunction},
    {"SEPA$", &SepaFunction},     {"VERIFACTU$", &VerifactuFunction},
};
// Ties the table to the count declared in the header, so adding a function without updating both
// fails to compile.
static_assert(std::size(kFunctions) == kApplicationFunctionCount);

}  // namespace

// Registration stops at the first refusal and returns its status; functions registered before it
// stay registered.
Status RegisterApplicationFunctions() {
  for (const ApplicationFunction& f : kFunctions) {
    Status st = RegisterFunction(Slice(f.name), f.handler);
    if (!st.ok()) return st;
  }
  return Status::kOk;
}

}  // namespace tessaly
