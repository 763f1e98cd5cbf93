// mklang: joins the UTF-8 language sources into the program's language file, which is
// Windows-1251 with CR LF line ends. A text that Windows-1251 cannot hold stops the build
// with the file, line and character named. With --version, the file names the program's
// version it was made with (Header/FileVersion), so that a stale file can be told apart.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Cp1251.h"
#include "base/IniFile.h"

int main(int argc, char** argv) {
  int first = 2;
  std::string version;
  if (argc > 3 && std::string(argv[2]) == "--version") {
    version = argv[3];
    first = 4;
  }
  if (argc <= first) {
    std::fputs("usage: mklang OUTPUT [--version VERSION] INPUT...\n", stderr);
    return 2;
  }
  std::string out;
  bool versionWritten = version.empty();
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mklang: cannot read %s\n", argv[i]);
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      text.erase(0, 3);
    }
    std::size_t lineNo = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? text.size() : end + 1;
      ++lineNo;
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      const auto encoded = qx::base::utf8ToCp1251(line);
      if (!encoded.ok) {
        std::fprintf(stderr, "%s:%zu: character %zu (\"%s\") has no Windows-1251 code\n", argv[i], lineNo,
                     encoded.badCharacter + 1, encoded.badText.c_str());
        return 1;
      }
      out += encoded.bytes;
      out += "\r\n";
      if (!versionWritten && line == "[Header]") {
        out += "FileVersion=" + version + "\r\n";
        versionWritten = true;
      }
    }
  }
  if (!qx::base::writeFileAtomically(argv[1], out)) {
    std::fprintf(stderr, "mklang: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
