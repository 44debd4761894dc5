// A finding of tessarix-lint as one line of JSON, as --format=json writes it.
#ifndef TESSARIX_LINT_JSON_FINDING_H
#define TESSARIX_LINT_JSON_FINDING_H

#include <string_view>

#include "byte_buffer.h"
#include "lint.h"

// Appends {"file": ..., "line": ..., "column": ..., "check": ..., "message": ..., "text": ...}
// and a line feed to out: f found in file, check being f.check's name. Any bytes make a valid
// JSON string: well-formed UTF-8 is written as it stands, a byte that is not part of it as
// \udcXX, a lone surrogate, which Python's "surrogateescape" reads back to the byte.
void put_json_finding(byte_buffer* out, std::string_view file, std::string_view check,
                      const lint_finding_view& f);

#endif  // TESSARIX_LINT_JSON_FINDING_H
