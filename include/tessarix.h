/* libtessarix for C: Beta Code to Unicode (UTF-8) and back, and the checks of Beta Code.
 *
 * Every call returns TESSARIX_OK (0) or an error code, which tessarix_strerror names.
 * Results are allocated with malloc and belong to the caller, who releases them with
 * tessarix_free; on an error no result is returned. Calls are reentrant: a converter keeps
 * all the state of its conversion, and any number may run at once in different threads.
 * The library never prints and never ends the process.
 *
 * Build with `pkg-config --cflags --libs tessarix`. */
#ifndef TESSARIX_H
#define TESSARIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSARIX_OK 0
#define TESSARIX_ERROR_SPAN 1   /* a verbatim span (or an unclosed "{") of 2^30 bytes or more */
#define TESSARIX_ERROR_MEMORY 2 /* out of memory */
#define TESSARIX_ERROR_UTF8 3   /* tessarix_to_betacode: the input is not UTF-8 */
#define TESSARIX_ERROR_OPTION 4 /* tessarix_fix: an option out of its range */

/* The version as `tessarix --version` prints it: "2.3". */
const char *tessarix_version(void);

/* What an error code means, in a few words; never NULL. */
const char *tessarix_strerror(int code);

/* Releases a result of this library. NULL is allowed. */
void tessarix_free(void *p);

/* Converts the len bytes of Beta Code at in into *out (*out_len bytes, and a NUL after
 * them that *out_len does not count). With word_end the end of the input ends a word, so
 * that a last "s" is the final sigma; with 0 the result is exactly what `tessarix` writes. */
int tessarix_to_unicode(const char *in, size_t len, int word_end, char **out, size_t *out_len);

/* Beta Code that tessarix converts back to the NFC form of the len bytes of UTF-8 at in, as
 * tessarix-encode writes it; upper chooses the upper-case style. TESSARIX_ERROR_UTF8 for
 * input that is not UTF-8. */
int tessarix_to_betacode(const char *in, size_t len, int upper, char **out, size_t *out_len);

/* A conversion fed in pieces. Each write returns in *out what the input so far converts to,
 * up to the last token its piece completes; finish returns the rest. The pieces' outputs
 * joined are exactly those of tessarix_to_unicode on the pieces joined, wherever the input
 * was cut. After finish the converter starts again, as a new one. After an error it may
 * only be freed. */
typedef struct tessarix_converter tessarix_converter;

tessarix_converter *tessarix_converter_new(int word_end); /* NULL when out of memory */
int tessarix_converter_write(tessarix_converter *c, const char *in, size_t len, char **out,
                             size_t *out_len);
int tessarix_converter_finish(tessarix_converter *c, char **out, size_t *out_len);
void tessarix_converter_free(tessarix_converter *c); /* NULL is allowed */

/* Called with the value of each "\u" escape past U+10FFFF (which writes nothing) and data;
 * NULL, the default, for none. */
void tessarix_converter_on_illegal_code_point(tessarix_converter *c,
                                              void (*handler)(uint32_t code_point, void *data),
                                              void *data);

/* A finding of tessarix-lint: a place where the Beta Code will probably not convert as its
 * typist meant. The strings are NUL-terminated; text may hold NUL bytes of the input, so its
 * length is given. */
typedef struct tessarix_finding {
    int line;            /* from 1 */
    int column;          /* from 1, counted in bytes */
    const char *check;   /* the check's name, such as "stray-mark" */
    const char *message; /* what is wrong, and what was probably meant */
    const char *text;    /* the bytes concerned, as typed */
    size_t text_len;
} tessarix_finding;

/* The findings on the len bytes at in, read as one whole input, in input order: *findings
 * is one block (the array and its strings), released with tessarix_free. */
int tessarix_lint(const char *in, size_t len, tessarix_finding **findings, size_t *count);

/* The conventions Beta Code is typed in, which tessarix_fix reads. */
#define TESSARIX_DIALECT_TESSARIX 0 /* tessarix's own */
#define TESSARIX_DIALECT_PERSEUS 1  /* "_" and "^" after a, i or u: the macron and the breve */
#define TESSARIX_DIALECT_TLG 2      /* the TLG Beta Code Manual's numbered codes: "#2", "[1" */

/* What tessarix_fix makes of an apostrophe after a, i or u at the end of a word ("di'"). */
#define TESSARIX_APOSTROPHE_ELISION 0 /* the elision mark after the letter: "di{\u02BC}" */
#define TESSARIX_APOSTROPHE_BREVE 1   /* the letter and the combining breve: "di{\u0306}" */

typedef struct tessarix_fix_options {
    int dialect;      /* TESSARIX_DIALECT_* */
    int keep_format;  /* TLG: formatting codes kept as text in spans, not removed */
    int apostrophe;   /* TESSARIX_APOSTROPHE_* */
    uint32_t elision; /* the elision mark's code point, written in a span */
} tessarix_fix_options;

/* The defaults, which a NULL options pointer also gives. */
#define TESSARIX_FIX_OPTIONS_INIT \
    { TESSARIX_DIALECT_TESSARIX, 0, TESSARIX_APOSTROPHE_ELISION, 0x02BC }

/* One rewrite: the bytes in_at to in_at + in_len of the input became the bytes out_at to
 * out_at + out_len of the text; every byte outside the rewrites is copied as it stands. */
typedef struct tessarix_rewrite {
    size_t in_at;
    size_t in_len;
    size_t out_at;
    size_t out_len;
    const char *kind; /* static: "macron", "breve", "character", "format-removed",
                         "format-kept", "separator" (what the dialect read), or the check
                         whose finding it fixes, such as "ambiguous-apostrophe" */
} tessarix_rewrite;

typedef struct tessarix_fix_result {
    const char *text; /* the fixed text, with a NUL after it that text_len does not count */
    size_t text_len;
    const tessarix_finding *remaining; /* the findings not fixed, where the input has them */
    size_t remaining_count;
    const tessarix_rewrite *rewrites; /* in input order */
    size_t rewrite_count;
} tessarix_fix_result;

/* The Beta Code that tessarix converts to what was meant, as tessarix-lint --fix writes it:
 * the len bytes at in, read in options->dialect and rewritten into tessarix's Beta Code, with
 * every finding of tessarix_lint on that which has one meaning rewritten as meant: the marks
 * of a capital typed after its letter moved before it ("*w)=|" is "*)=w|"), an apostrophe at
 * the end of a word as options->apostrophe says (a breve the dialect wrote stays one), a
 * parenthesis typed as text where no letter precedes it ("{(}"), a last "s" of the input made
 * final ("s2"). tessarix_lint on the text finds none of those, and tessarix writes the same
 * bytes as before at every place that was not rewritten. options may be NULL for the
 * defaults. *result is one block (the result, its arrays and their strings), released with
 * tessarix_free. TESSARIX_ERROR_OPTION for an option out of its range. */
int tessarix_fix(const char *in, size_t len, const tessarix_fix_options *options,
                 tessarix_fix_result **result);

#ifdef __cplusplus
}
#endif

#endif /* TESSARIX_H */
