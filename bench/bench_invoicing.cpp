// The invoicing batch beside SQLite doing the same reads and writes.
//
//   bench_invoicing [N] [folder]
//
// Ours: tessaly-demodata makes N delivery notes (default 10,000) in a fresh
// copy of the demo application (not timed); then the tessaly executable runs
// Procesos > Facturación in batch mode over February to December, as a
// user would: every note of the period is invoiced by customer and series
// with its lines, VAT registry lines, due dates and the note marked, each
// invoice one all-or-nothing step with its VERI*FACTU record. Timed as a
// whole, process start included.
// SQLite: the same notes, lines and customers loaded from our files (not
// timed); then, in one transaction, the notes of the period selected in
// customer and series order, and for each invoice its header inserted, the
// lines of its notes read and inserted as invoice lines and registry rows,
// the header's totals updated, the due dates inserted and the notes marked.
// Default settings (rollback journal, full sync at commit). The ratio is
// ours / SQLite's; the goal is at most 2.
#include <sqlite3.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sqlite_anchor.h"

// Declared so that Run can hand this process's own environment to every child it spawns.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Measured on the steady clock, so a change of the wall clock during a run cannot shorten or
// lengthen the time.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reports on stderr and ends the process with status 1; being noreturn, it may close any path that
// must not fall through.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_invoicing: %s\n", what.c_str());
  std::exit(1);
}

// Takes args by value because argv needs writable char pointers into strings that must live until
// the spawn returns. args[0] is used as a path, not searched on PATH. The result is the child's
// exit code, or 128 when it did not exit normally, such as when a signal killed it.
int Run(std::vector<std::string> args, const fs::path& out = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) {
    // Stdout truncates the file and stderr appends to it, so both streams of the child land in one
    // fresh file.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    Die("cannot start " + args[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A data file of the demo read from its record file by the dictionary.
struct Table {
  // Each field name maps to its offset and width within one fixed-length record. The record length
  // is the sum of all widths.
  std::map<std::string, std::pair<size_t, size_t>> fields;
  std::vector<std::string> records;
  // Returns the field with blanks trimmed at both ends; an all-blank field comes back empty. An
  // unknown field name makes fields.at throw std::out_of_range.
  std::string Get(const std::string& r, const std::string& f) const {
    auto [o, w] = fields.at(f);
    std::string v = r.substr(o, w);
    v.erase(0, v.find_first_not_of(' '));
    v.erase(v.find_last_not_of(' ') + 1);
    return v;
  }
  // Parses the decimal text and rounds it to hundredths, half away from zero: "12.345" gives
  // 1234.5, then 1235. A rate of 21 becomes 2100. An empty field gives 0, and text that is not a
  // number makes stod throw.
  long long Cents(const std::string& r, const std::string& f) const {
    const std::string v = Get(r, f);
    return v.empty() ? 0 : std::llround(std::stod(v) * 100);
  }
};

// Only dictionary lines that begin with the two-digit table number and have no '*' as their third
// character describe fields. Each such line gives a three-digit width at column 9 and a name from
// column 14. Offsets are accumulated in dictionary order: widths 8 and 30 give offsets 0 and 8 and
// a record of 38 bytes.
Table Read(const fs::path& app, int number, const std::string& name) {
  Table t;
  std::ifstream dictionary(app / "TYDICC.DAT", std::ios::binary);
  char tag[3];
  // The buffer holds two digits and the terminator: 1 gives "01" and 14 gives "14".
  std::snprintf(tag, sizeof tag, "%02d", number);
  size_t offset = 0;
  for (std::string line; std::getline(dictionary, line);) {
    // Checking the size before substr keeps the reads at columns 9 and 14 in range.
    if (line.compare(0, 2, tag) != 0 || line.size() < 15 || line[2] == '*') continue;
    std::string field = line.substr(14);
    while (!field.empty() && (field.back() == '\r' || field.back() == ' ')) field.pop_back();
    const size_t width = std::stoul(line.substr(9, 3));
    t.fields[field] = {offset, width};
    offset += width;
  }
  std::ifstream in(app / (name + ".DIR"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  // Steps through the file one record length at a time, and a partial record at the end is
  // ignored. The offset > 0 test stops an endless loop when no field was found. Records whose
  // first byte is '\x1b' are skipped.
  for (size_t at = 0; offset > 0 && at + offset <= bytes.size(); at += offset) {
    if (bytes[at] != '\x1b') t.records.push_back(bytes.substr(at, offset));
  }
  return t;
}

// Dates are YYYYMMDD text, so SQL string comparison follows date order. kTo also dates every
// invoice and counts them on both sides.
constexpr char kFrom[] = "20250201";
constexpr char kTo[] = "20251231";

// Clears the data and app copies of an earlier run first, so fs::copy never meets an existing
// file. Only the top-level regular files of the source app are copied, plus its data folder
// recursively. The data generation happens here and is never timed.
fs::path MakeData(int notes, const fs::path& folder) {
  const fs::path app = folder / "tessaly";
  fs::remove_all(folder / "data");
  fs::remove_all(app);
  fs::create_directories(app);
  const fs::path source = fs::path(TESSALY_SOURCE_DIR) / "apps/tessaly";
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.is_regular_file()) fs::copy(entry.path(), app / entry.path().filename());
  }
  fs::copy(source / "data", folder / "data", fs::copy_options::recursive);
  if (Run({TESSALY_DEMODATA, "--app", app.string(), "--notes", std::to_string(notes)}) != 0) {
    Die("tessaly-demodata failed");
  }
  return app;
}

// Writes the batch input, with the period as DD/MM/YYYY, and runs the executable from the app's
// parent folder. The working directory is restored afterwards. The timer covers the whole child
// process, start-up included.
double Ours(const fs::path& app, long long* invoices) {
  std::ofstream(app / "in.txt", std::ios::binary)
      << "AcceptRun TYFACTU,1\r\n01/02/2025,31/12/2025,,,N\r\n";
  const fs::path here = fs::current_path();
  fs::current_path(app.parent_path());
  auto start = std::chrono::steady_clock::now();
  int code = Run({TESSALY_EXECUTABLE, "--DPATH=" + app.string(), "INPUT=%DATAPATH%\\in.txt",
                  "RUN=ExpEval 1"},
                 app / "run.out");
  double seconds = Seconds(start);
  fs::current_path(here);
  if (code != 0) Die("the invoicing run failed with " + std::to_string(code));
  // Counts invoices as the records of table 14 dated kTo, the same date the SQLite side gives its
  // headers, so main can compare the counts.
  Table t = Read(app, 14, "facturas");
  *invoices = 0;
  for (const std::string& r : t.records) *invoices += t.Get(r, "DATE") == kTo ? 1 : 0;
  return seconds;
}

using bench::Prepare;
using bench::Sql;
using bench::Step;
using bench::Text;

// A NULL column becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string Column(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// The notes, their lines and the customers of the data set, as they were
// before our run (the data is made again for this).
void Load(sqlite3* db, const fs::path& app) {
  // Amounts, quantities and rates are stored as integer hundredths, as Cents gives them. A note
  // whose invnum is NULL is one not yet invoiced.
  Sql(db,
      "CREATE TABLE customer(code TEXT PRIMARY KEY, name TEXT, nif TEXT, npays INTEGER);"
      "CREATE TABLE note(series TEXT, number INTEGER, date TEXT, customer TEXT, invser TEXT,"
      " invnum INTEGER, base INTEGER, vat INTEGER, total INTEGER, PRIMARY KEY(series, number));"
      "CREATE INDEX note_customer ON note(customer, date);"
      "CREATE TABLE line(series TEXT, number INTEGER, n_line INTEGER, article TEXT, descr TEXT,"
      " qty INTEGER, price INTEGER, disc INTEGER, vatrate INTEGER, amount INTEGER,"
      " PRIMARY KEY(series, number, n_line));"
      "CREATE TABLE invoice(series TEXT, number INTEGER, date TEXT, customer TEXT, name TEXT,"
      " base INTEGER, vat INTEGER, total INTEGER, PRIMARY KEY(series, number));"
      "CREATE TABLE invline(series TEXT, number INTEGER, n_line INTEGER, article TEXT,"
      " descr TEXT, qty INTEGER, price INTEGER, disc INTEGER, vatrate INTEGER, amount INTEGER,"
      " PRIMARY KEY(series, number, n_line));"
      "CREATE TABLE registry(series TEXT, number INTEGER, n_line INTEGER, date TEXT,"
      " customer TEXT, nif TEXT, rate INTEGER, base INTEGER, quota INTEGER,"
      " PRIMARY KEY(series, number, n_line));"
      "CREATE TABLE due(series TEXT, number INTEGER, n_line INTEGER, duedate TEXT,"
      " amount INTEGER, customer TEXT, PRIMARY KEY(series, number, n_line));");
  // One transaction for the whole load, so the inserts are not each committed and synced on their
  // own.
  Sql(db, "BEGIN");
  Table c = Read(app, 1, "clientes"), n = Read(app, 11, "albaran"), l = Read(app, 12, "albaranl");
  sqlite3_stmt* s = Prepare(db, "INSERT INTO customer VALUES(?,?,?,?)");
  for (const std::string& r : c.records) {
    Text(s, 1, c.Get(r, "CODE"));
    Text(s, 2, c.Get(r, "NAME"));
    Text(s, 3, c.Get(r, "NIF"));
    sqlite3_bind_int(s, 4, std::atoi(c.Get(r, "NPAYS").c_str()));
    Step(db, s);
  }
  sqlite3_finalize(s);
  s = Prepare(db, "INSERT INTO note VALUES(?,?,?,?,?,?,?,?,?)");
  for (const std::string& r : n.records) {
    Text(s, 1, n.Get(r, "SERIES"));
    sqlite3_bind_int(s, 2, std::atoi(n.Get(r, "NUMBER").c_str()));
    Text(s, 3, n.Get(r, "DATE"));
    Text(s, 4, n.Get(r, "CUSTOMER"));
    Text(s, 5, n.Get(r, "INVSER"));
    // An empty invoice number is bound as NULL so that the selection's "invnum IS NULL" picks the
    // note. Any number, even 0, marks it as invoiced.
    if (n.Get(r, "INVNUM").empty()) {
      sqlite3_bind_null(s, 6);
    } else {
      sqlite3_bind_int(s, 6, std::atoi(n.Get(r, "INVNUM").c_str()));
    }
    sqlite3_bind_int64(s, 7, n.Cents(r, "BASE"));
    sqlite3_bind_int64(s, 8, n.Cents(r, "VAT"));
    sqlite3_bind_int64(s, 9, n.Cents(r, "TOTAL"));
    Step(db, s);
  }
  sqlite3_finalize(s);
  s = Prepare(db, "INSERT INTO line VALUES(?,?,?,?,?,?,?,?,?,?)");
  for (const std::string& r : l.records) {
    Text(s, 1, l.Get(r, "SERIES"));
    sqlite3_bind_int(s, 2, std::atoi(l.Get(r, "NUMBER").c_str()));
    sqlite3_bind_int(s, 3, std::atoi(l.Get(r, "N_LINE").c_str()));
    Text(s, 4, l.Get(r, "ARTICLE"));
    Text(s, 5, l.Get(r, "DESCR"));
    sqlite3_bind_int64(s, 6, l.Cents(r, "QTY"));
    sqlite3_bind_int64(s, 7, l.Cents(r, "PRICE"));
    sqlite3_bind_int64(s, 8, l.Cents(r, "DISC"));
    sqlite3_bind_int64(s, 9, l.Cents(r, "VATRATE"));
    sqlite3_bind_int64(s, 10, l.Cents(r, "AMOUNT"));
    Step(db, s);
  }
  sqlite3_finalize(s);
  Sql(db, "COMMIT");
}

// The database and its journal are deleted so that every run starts from an empty file. The load
// is not timed; the clock starts after it.
double Sqlite(const fs::path& app, const fs::path& folder, long long* invoices) {
  const fs::path path = folder / "invoicing.sqlite";
  fs::remove(path);
  fs::remove(folder / "invoicing.sqlite-journal");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open " + path.string());
  Load(db, app);
  auto start = std::chrono::steady_clock::now();
  Sql(db, "BEGIN");
  // Ordering by customer, series and number puts the notes of one invoice next to each other. The
  // grouping loop below depends on that order.
  sqlite3_stmt* notes = Prepare(db,
                                "SELECT n.series, n.number, n.customer, c.name, c.nif, c.npays"
                                " FROM note n JOIN customer c ON c.code = n.customer"
                                " WHERE n.date >= ?1 AND n.date <= ?2 AND n.invnum IS NULL"
                                " ORDER BY n.customer, n.series, n.number");
  // The next number in a series is its maximum plus one, or 1 when the series has none. It sees
  // the headers already inserted in this same transaction.
  sqlite3_stmt* last = Prepare(db, "SELECT IFNULL(MAX(number), 0) FROM invoice WHERE series = ?");
  // The header starts with zero totals. Each line then adds to them through the totals statement.
  sqlite3_stmt* header = Prepare(db, "INSERT INTO invoice VALUES(?,?,?,?,?,0,0,0)");
  sqlite3_stmt* lines = Prepare(db, "SELECT article, descr, qty, price, disc, vatrate, amount"
                                    " FROM line WHERE series = ? AND number = ? ORDER BY n_line");
  sqlite3_stmt* line = Prepare(db, "INSERT INTO invline VALUES(?,?,?,?,?,?,?,?,?,?)");
  // ?1 appears twice, so total grows by base plus VAT in a single update.
  sqlite3_stmt* totals = Prepare(db,
                                 "UPDATE invoice SET base = base + ?1, vat = vat + ?2,"
                                 " total = total + ?1 + ?2 WHERE series = ?3 AND number = ?4");
  sqlite3_stmt* reg = Prepare(db, "INSERT INTO registry VALUES(?,?,?,?,?,?,?,?,?)");
  sqlite3_stmt* mark = Prepare(db, "UPDATE note SET invser = ?, invnum = ? WHERE series = ? AND number = ?");
  sqlite3_stmt* total = Prepare(db, "SELECT total FROM invoice WHERE series = ? AND number = ?");
  sqlite3_stmt* due = Prepare(db, "INSERT INTO due VALUES(?,?,?,?,?,?)");
  Text(notes, 1, kFrom);
  Text(notes, 2, kTo);
  struct Note {
    std::string series;
    int number;
    std::string customer, name, nif;
    int npays;
  };
  // The selection is read to the end and finalized before any write, so no open SELECT on note
  // overlaps the updates that mark the notes.
  std::vector<Note> selected;
  while (sqlite3_step(notes) == SQLITE_ROW) {
    selected.push_back({Column(notes, 0), sqlite3_column_int(notes, 1), Column(notes, 2),
                        Column(notes, 3), Column(notes, 4), sqlite3_column_int(notes, 5)});
  }
  sqlite3_finalize(notes);
  *invoices = 0;
  // The outer loop never advances i. The inner loop consumes one group of equal customer and
  // series, so each pass makes exactly one invoice.
  for (size_t i = 0; i < selected.size();) {
    const Note& first = selected[i];
    Text(last, 1, first.series);
    if (sqlite3_step(last) != SQLITE_ROW) Die(sqlite3_errmsg(db));
    const int number = sqlite3_column_int(last, 0) + 1;
    sqlite3_reset(last);
    Text(header, 1, first.series);
    sqlite3_bind_int(header, 2, number);
    Text(header, 3, kTo);
    Text(header, 4, first.customer);
    Text(header, 5, first.name);
    Step(db, header);
    ++*invoices;
    int n_line = 0;
    for (; i < selected.size() && selected[i].customer == first.customer &&
           selected[i].series == first.series;
         ++i) {
      Text(lines, 1, selected[i].series);
      sqlite3_bind_int(lines, 2, selected[i].number);
      while (sqlite3_step(lines) == SQLITE_ROW) {
        ++n_line;
        const long long amount = sqlite3_column_int64(lines, 6);
        const long long rate = sqlite3_column_int64(lines, 5);
        // Amount and rate are both in hundredths, so the product is divided by 10000 and rounded
        // half away from zero. An amount of 1234 at rate 2100 gives (2591400 + 5000) / 10000 =
        // 259. For -1234, the result is -259.
        const long long quota = (amount * rate + (amount >= 0 ? 5000 : -5000)) / 10000;
        Text(line, 1, first.series);
        sqlite3_bind_int(line, 2, number);
        // n_line runs on across all the notes of the invoice, so line numbers stay unique under
        // its key.
        sqlite3_bind_int(line, 3, n_line);
        // Columns 0 to 6 are copied in order into parameters 4 to 10, which matches the invline
        // columns from article to amount.
        for (int c = 0; c < 7; ++c) sqlite3_bind_value(line, 4 + c, sqlite3_column_value(lines, c));
        Step(db, line);
        sqlite3_bind_int64(totals, 1, amount);
        sqlite3_bind_int64(totals, 2, quota);
        Text(totals, 3, first.series);
        sqlite3_bind_int(totals, 4, number);
        Step(db, totals);
        Text(reg, 1, first.series);
        sqlite3_bind_int(reg, 2, number);
        sqlite3_bind_int(reg, 3, n_line);
        Text(reg, 4, kTo);
        Text(reg, 5, first.customer);
        Text(reg, 6, first.nif);
        sqlite3_bind_int64(reg, 7, rate);
        sqlite3_bind_int64(reg, 8, amount);
        sqlite3_bind_int64(reg, 9, quota);
        Step(db, reg);
      }
      // Resetting lets the statement run again for the next note of the group.
      sqlite3_reset(lines);
      Text(mark, 1, first.series);
      sqlite3_bind_int(mark, 2, number);
      Text(mark, 3, selected[i].series);
      sqlite3_bind_int(mark, 4, selected[i].number);
      Step(db, mark);
    }
    Text(total, 1, first.series);
    sqlite3_bind_int(total, 2, number);
    // The total is read back only after every line has updated it.
    if (sqlite3_step(total) != SQLITE_ROW) Die(sqlite3_errmsg(db));
    const long long sum = sqlite3_column_int64(total, 0);
    sqlite3_reset(total);
    // A customer with zero or negative npays gets a single due date.
    const int pays = first.npays > 0 ? first.npays : 1;
    for (int p = 1; p <= pays; ++p) {
      Text(due, 1, first.series);
      sqlite3_bind_int(due, 2, number);
      sqlite3_bind_int(due, 3, p);
      Text(due, 4, kTo);
      // Each instalment is the truncated share, and the last one takes the remainder. A sum of
      // 1000 over 3 payments gives 333, 333 and 334.
      sqlite3_bind_int64(due, 5, p == pays ? sum - sum / pays * (pays - 1) : sum / pays);
      Text(due, 6, first.customer);
      Step(db, due);
    }
  }
  for (sqlite3_stmt* s : {last, header, lines, line, totals, reg, mark, total, due}) sqlite3_finalize(s);
  // The commit is timed, so its journal write and full sync count against SQLite.
  Sql(db, "COMMIT");
  double seconds = Seconds(start);
  sqlite3_close(db);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric count reads as 0 and is rejected below.
  int notes = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (notes <= 0) Die("the count of notes must be positive");
  fs::path folder = argc > 2 ? fs::path(argv[2])
                             : fs::temp_directory_path() /
                                   ("bench_invoicing_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path app = MakeData(notes, folder);
  long long sql_invoices = 0, our_invoices = 0;
  // SQLite reads the notes as generated, before our run marks them.
  double theirs = Sqlite(app, folder, &sql_invoices);
  double ours = Ours(app, &our_invoices);
  // Different counts mean the two sides did not do the same work, so no ratio is printed.
  if (our_invoices != sql_invoices) {
    Die("tessaly made " + std::to_string(our_invoices) + " invoices, sqlite " +
        std::to_string(sql_invoices));
  }
  std::printf("%-44s %10s %10s %7s\n", "invoicing delivery notes", "tessaly", "sqlite", "ratio");
  std::printf("%-44s %9.2fs %9.2fs %7.2f\n",
              (std::to_string(notes) + " notes, " + std::to_string(our_invoices) + " invoices").c_str(),
              ours, theirs, ours / theirs);
  // Only the default folder, named by process id, is removed. A folder given on the command line
  // is kept.
  if (argc <= 2) fs::remove_all(folder);
  return 0;
}
