#include <stdio.h>

/* Prints a mispeled greeting. */
int main(void) {
    int count = 3;
    for (int i = 0; i < count; i++) {
        printf("hello %d\n", i);
    }
    return 0;
}
