// The few SQLite calls the benchmarks' anchors make, each ending the run
// with SQLite's own message when it fails (an anchor that half ran would
// give a figure worth nothing).
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

[[noreturn]] inline void SqliteDie(const std::string& what) {
  std::fprintf(stderr, "sqlite: %s\n", what.c_str());
  std::exit(1);
}

inline void Sql(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    SqliteDie(std::string(sql) + ": " + (error ? error : "?"));
  }
}

inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) SqliteDie(sqlite3_errmsg(db));
  return s;
}

inline void Step(sqlite3* db, sqlite3_stmt* s) {
  if (sqlite3_step(s) != SQLITE_DONE) SqliteDie(sqlite3_errmsg(db));
  sqlite3_reset(s);
}

inline void Text(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace bench
