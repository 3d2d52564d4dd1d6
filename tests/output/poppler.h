// Reading PDFs back with poppler's tools, for the tests of the PDF and
// desktop printing writers: the words with their boxes (pdftotext -bbox),
// the images of each page (pdfimages -list), any tool's output.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::pdf_reading {

inline std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

struct PdfWord {
  int page;
  double x, top, bottom;  // points, from the page's top
  double right;
  std::string text;       // UTF-8
};

// The words of a PDF with their boxes, page by page.
inline std::vector<PdfWord> Words(const std::string& pdf) {
  std::string html = Output("pdftotext -bbox '" + pdf + "' -");
  std::vector<PdfWord> words;
  int page = 0;
  std::regex item(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (m.str(0) == "<page ") {
      ++page;
      continue;
    }
    std::string text = m.str(5);
    for (auto [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"},
                            {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    words.push_back({page, std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(4)),
                     std::stod(m.str(3)), text});
  }
  return words;
}

inline const PdfWord* Find(const std::vector<PdfWord>& words, const std::string& text) {
  for (const PdfWord& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// The pages on which each image stands, as pdfimages lists them.
inline std::vector<int> ImagePages(const std::string& pdf) {
  std::string list = Output("pdfimages -list '" + pdf + "'");
  std::vector<int> pages;
  std::regex row(R"(\n\s*(\d+)\s+\d+\s+image\s+(\d+)\s+(\d+))");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator();
       ++it) {
    pages.push_back(std::stoi(it->str(1)));
  }
  return pages;
}

}  // namespace tessaly::pdf_reading
