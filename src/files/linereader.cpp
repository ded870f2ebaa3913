#include "files/linereader.h"

bool read_line(std::FILE* in, std::string* line, size_t limit) {
  line->clear();
  while (line->size() < limit) {
    int c = std::getc(in);
    if (c == EOF) {
      break;
    }
    line->push_back(static_cast<char>(c));
    if (c == '\n') {
      break;
    }
  }
  return !line->empty();
}
