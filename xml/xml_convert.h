// Conversion of the Beta Code inside an XML document: the Greek text and the named attribute
// values are converted, every other byte is copied as it stands.
#ifndef TESSARIX_XML_CONVERT_H
#define TESSARIX_XML_CONVERT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t XML_BLOCK_SIZE = 65536;  // bytes handed to the parser at a time

struct xml_options {
    std::vector<std::string> greek_langs;  // language values meaning Greek; "x-*": every "x-..."
    std::vector<std::string> attributes;   // names of the attributes converted on any element
};

// Sets the language values to the default: greek, grc and every grc-... tag.
void default_greek_langs(xml_options* options);
// Adds the comma-separated values of list to the language values.
void add_greek_langs(xml_options* options, const char* list);
// True when the value of xml:lang or lang means Greek (compared without regard to case).
bool is_greek_lang(const xml_options& options, const char* value);

// Reads in to its end, block_size bytes at a time, and writes the document to out with its
// Beta Code converted. Returns true, or false with a message in *error ("NAME:LINE:COLUMN:
// reason" for a document that is not well-formed, name being the input's name). Writes to
// out are left for the caller to check.
bool convert_xml(FILE* in, FILE* out, const xml_options& options, const char* name,
                 size_t block_size, std::string* error);

#endif  // TESSARIX_XML_CONVERT_H
