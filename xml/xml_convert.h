// The Beta Code inside an XML document: which text and attribute values are Beta Code (one
// selection for tessarix-xml and tessarix-lint --xml), their conversion with every other
// byte copied as it stands, their checks at their places in the document, and their fixes.
#ifndef TESSARIX_XML_CONVERT_H
#define TESSARIX_XML_CONVERT_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarix/tessarix.hpp"

constexpr size_t XML_BLOCK_SIZE = 65536;  // bytes handed to the parser at a time

struct xml_options {
    std::vector<std::string> greek_langs;  // language values meaning Greek; "x-*": every "x-..."
    std::vector<std::string> attributes;   // names of the attributes converted on any element
    std::string set_lang;  // written for each language value that selects an element; "": kept
};

// Sets the language values to the default: greek, grc and every grc-... tag.
void default_greek_langs(xml_options* options);
// Adds the comma-separated values of list to the language values.
void add_greek_langs(xml_options* options, const char* list);
// One --lang option of the command line, *given telling whether one came before: the first
// replaces the default values, each adds its own.
void take_lang_option(xml_options* options, bool* given, const char* list);
// True when the value of xml:lang or lang means Greek (compared without regard to case).
bool is_greek_lang(const xml_options& options, const char* value);

// Reads in to its end, block_size bytes at a time, and writes the document to out with its
// Beta Code converted. Returns true, or false with a message in *error: "NAME:LINE:COLUMN:
// reason" (name being the input's name) for a document that is not well-formed, that is in
// another encoding than UTF-8 or US-ASCII, or whose Beta Code converts to a character that
// XML cannot hold; "NAME: reason" when memory runs out. Writes to out are left for the
// caller to check.
bool convert_xml(FILE* in, FILE* out, const xml_options& options, const char* name,
                 size_t block_size, std::string* error);

// Reads in as convert_xml does and hands to each, in document order, the findings of
// tessarix-lint on the Beta Code that convert_xml converts: each stretch is checked as the
// whole input it is converted as, and each finding is placed at its line and column (in
// bytes, from 1) in the document. False with a message as from convert_xml; the findings
// before the place of a failure have been handed on.
bool lint_xml(FILE* in, const xml_options& options, const char* name, size_t block_size,
              const std::function<void(const tessarix::finding_view&)>& each, std::string* error);

// What fix_xml asks of its caller for each stretch of Beta Code: the stretch's text, with a
// line end after it that makes its end a word end, as it is converted; the text fixed,
// appended to *fixed (ending with that line end, which no rewrite takes), and the rewrites
// made, in input order, each beginning and ending between two characters, appended to
// *rewrites; the findings left handed to `left` at their places in the text, in input order.
// fixed and rewrites are null when only the findings are asked for.
using xml_fixer = std::function<void(
    std::string_view betacode, std::string* fixed, std::vector<tessarix::rewrite>* rewrites,
    const std::function<void(const tessarix::finding_view&)>& left)>;

// Reads in as convert_xml does and writes the document to out with each stretch of the Beta
// Code that convert_xml converts replaced by what fix makes of it: the bytes of each rewrite
// written with the references that their place in the document needs (a "<" or "&" always),
// every other byte copied as it stands, references included. The findings left are handed to
// each, placed as lint_xml places them. With out null, nothing is written and fix is asked for
// the findings alone. False with a message as from convert_xml; writes to out are left for the
// caller to check.
bool fix_xml(FILE* in, FILE* out, const xml_options& options, const char* name, size_t block_size,
             const xml_fixer& fix, const std::function<void(const tessarix::finding_view&)>& each,
             std::string* error);

#endif  // TESSARIX_XML_CONVERT_H
