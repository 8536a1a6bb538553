// What the dumps of the program's small files share: reading a file whole
// and printing bytes that came from outside as a quoted text that cannot
// send control sequences to the terminal.
#pragma once

#include <cstdio>
#include <string>

#include "common/types.h"

// Reads the file at path into *bytes. 0, or (with the reason printed to
// out) 1 when it does not exist, -1 when it cannot be read.
Int readDumpedFile(const char* path, std::FILE* out, std::string* bytes);
// Prints bytes in double quotes, with every byte outside printable ASCII,
// the quote and the backslash escaped.
void printQuotedBytes(std::FILE* out, const std::string& bytes);
