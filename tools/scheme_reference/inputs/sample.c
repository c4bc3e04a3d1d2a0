/*
 * Numbers the lines of standard input from 1 and prints the number and byte length of those over a
 * width, the first argument or else 80.
 */
#include <stdio.h>
#include <stdlib.h>
#define MAX_LINE 4096

/* Prints every line longer than the given width. */
typedef struct { unsigned long number; size_t length; } line_info;

static int report(const line_info *info, long width) {
    if (info->length > (size_t)width)
        return printf("%lu: %zu\n", info->number, info->length) > 0;
    return 0;
}

int main(int argc, char **argv) {
    char buffer[MAX_LINE];
    long width = argc > 1 ? strtol(argv[1], NULL, 10) : 80;
    line_info info = {0, 0};
    while (fgets(buffer, sizeof buffer, stdin) != NULL) {
        ++info.number;
        /* Ends at the terminator when a last line has no line feed. */
        for (info.length = 0; buffer[info.length] && buffer[info.length] != '\n'; info.length++)
            ;
        report(&info, width);
    }
    return EXIT_SUCCESS;
}
