/*
 * Prints a value beside the sum of two static counters.
 */
#include <stdio.h>

static int primary_count = 3;
static int private_total;

static void print_total(int value) {
    printf("%d %d\n", value, primary_count + private_total);
}

