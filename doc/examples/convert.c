/* Converts its argument from Beta Code to Unicode. */
#include <stdio.h>
#include <string.h>
#include <tessarix.h>

int main(int argc, char **argv) {
    char *out;
    size_t len;
    int err;
    if (argc != 2) {
        fputs("usage: convert BETACODE\n", stderr);
        return 2;
    }
    err = tessarix_to_unicode(argv[1], strlen(argv[1]), 1, &out, &len);
    if (err != TESSARIX_OK) {
        fprintf(stderr, "convert: %s\n", tessarix_strerror(err));
        return 1;
    }
    printf("%s\n", out);
    tessarix_free(out);
    return 0;
}
