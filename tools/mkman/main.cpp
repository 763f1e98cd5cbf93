// mkman: makes a manual page (troff, man macros) from its Markdown source in docs/man, so
// that the pages are written once in a form people edit and read, and formatted by the build.
//
// The source is a small part of Markdown:
//   % NAME(SECTION) | LEFT FOOTER | CENTRE HEADER    the title line, first
//   # HEADING, ## SUBHEADING
//   paragraphs of text, separated by blank lines
//   TERM followed by ":   definition" lines           a tagged paragraph (options)
//   - item                                           a bullet
//   four-space indented lines                        an example, kept as it stands
//   **bold**, *italic*, `literal` (bold)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Characters troff would take for its own: the backslash, and '-' which man pages write as
// \- so that options copy as the ASCII hyphen they are.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// Inline marks to font changes.
std::string inlineText(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto closeOf = [&](const std::string& mark) { return text.find(mark, i + mark.size()); };
    if (text.compare(i, 2, "**") == 0 && closeOf("**") != std::string::npos) {
      const auto end = closeOf("**");
      out += "\\fB" + escape(text.substr(i + 2, end - i - 2)) + "\\fR";
      i = end + 2;
    } else if (text[i] == '`' && closeOf("`") != std::string::npos) {
      const auto end = closeOf("`");
      out += "\\fB" + escape(text.substr(i + 1, end - i - 1)) + "\\fR";
      i = end + 1;
    } else if (text[i] == '*' && i + 1 < text.size() && text[i + 1] != ' ' && closeOf("*") != std::string::npos) {
      const auto end = closeOf("*");
      out += "\\fI" + escape(text.substr(i + 1, end - i - 1)) + "\\fR";
      i = end + 1;
    } else {
      out += escape(std::string(1, text[i]));
      ++i;
    }
  }
  // A line may not start with a control character of troff.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  const auto b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mkman INPUT.md OUTPUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkman: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines = split(text, '\n');
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
  }
  if (lines.empty() || !startsWith(lines[0], "% ")) {
    std::fprintf(stderr, "mkman: %s: the first line must be '%% NAME(SECTION) | FOOTER | HEADER'\n", argv[1]);
    return 1;
  }
  const auto title = split(lines[0].substr(2), '|');
  const std::string head = trim(title[0]);
  const auto open = head.find('(');
  const auto close = head.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    std::fprintf(stderr, "mkman: %s: the title needs NAME(SECTION)\n", argv[1]);
    return 1;
  }
  std::string out = ".\\\" Made by mkman from " + std::string(argv[1]).substr(std::string(argv[1]).rfind('/') + 1) +
                    "; edit that file, not this one.\n";
  out += ".TH \"" + head.substr(0, open) + "\" \"" + head.substr(open + 1, close - open - 1) + "\" \"\" \"" +
         (title.size() > 1 ? trim(title[1]) : std::string()) + "\" \"" +
         (title.size() > 2 ? trim(title[2]) : std::string()) + "\"\n";

  bool paragraph = false;  // a .PP is due before the next text
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (trim(line).empty()) {
      paragraph = true;
      continue;
    }
    if (startsWith(line, "## ")) {
      out += ".SS \"" + line.substr(3) + "\"\n";
      paragraph = false;
    } else if (startsWith(line, "# ")) {
      out += ".SH \"" + line.substr(2) + "\"\n";
      paragraph = false;
    } else if (startsWith(line, "    ")) {
      out += ".PP\n.RS 4\n.nf\n";
      for (; i < lines.size() && (startsWith(lines[i], "    ") || trim(lines[i]).empty()); ++i) {
        // A blank line inside the example belongs to it, unless the example ends there.
        if (trim(lines[i]).empty() && (i + 1 >= lines.size() || !startsWith(lines[i + 1], "    "))) {
          break;
        }
        out += escape(lines[i].substr(std::min<std::size_t>(4, lines[i].size()))) + "\n";
      }
      out += ".fi\n.RE\n";
      paragraph = true;
    } else if (i + 1 < lines.size() && startsWith(lines[i + 1], ":   ")) {
      out += ".TP\n" + inlineText(line) + "\n";
      ++i;
      out += inlineText(lines[i].substr(4)) + "\n";
      // The definition may go on over further lines indented like it.
      while (i + 1 < lines.size() && startsWith(lines[i + 1], "    ") && !trim(lines[i + 1]).empty()) {
        out += inlineText(trim(lines[++i])) + "\n";
      }
      paragraph = true;
    } else if (startsWith(line, "- ")) {
      out += ".IP \\(bu 2\n" + inlineText(line.substr(2)) + "\n";
      while (i + 1 < lines.size() && startsWith(lines[i + 1], "  ") && !trim(lines[i + 1]).empty()) {
        out += inlineText(trim(lines[++i])) + "\n";
      }
      paragraph = true;
    } else {
      if (paragraph) {
        out += ".PP\n";
        paragraph = false;
      }
      out += inlineText(line) + "\n";
    }
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << out;
  if (!file.flush()) {
    std::fprintf(stderr, "mkman: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
