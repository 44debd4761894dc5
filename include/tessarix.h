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

#ifdef __cplusplus
}
#endif

#endif /* TESSARIX_H */
