/*
 * Sample C source whose leading tabs are the expected result of a reindent test, so changing any
 * indentation here changes what that test demands.
 */
#include <stdio.h>

struct point {
	int x;
	int y;
};

static int clamp(int v, int lo, int hi)
{
	if (v < lo)
		return lo;
	if (v > hi)
		return hi;
	return v;
}

int main(int argc, char **argv)
{
	int total = 0;
	for (int i = 0; i < argc; i++) {
		if (argv[i][0] == '-') {
			total += clamp(i, 0, 10);
		} else {
			total--;
		}
	}
	while (total > 100)
		total /= 2;
	do {
		total++;
	} while (total < 3);
	if (total)
		total = clamp(total, 0, 5);
	printf("%d\n", total);
	return 0;
}
