/*
 * Prints a point as the sum of its coordinates.
 */
#include <stdio.h>

struct point {
    int x, y;
};

typedef struct node node_t;

static int add(int a, int b) {
    return a + b;
}

void print_point(const struct point *p)
{
    /* For example, x 2 and y 3 print 5. */
    printf("%d\n", add(p->x, p->y));
}

int main(void) {
    print_point(0);
    return 0;
}
