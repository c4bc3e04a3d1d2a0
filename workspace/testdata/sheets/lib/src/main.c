/*
 * Library stub whose one function takes nothing and returns zero.
 */
#include "lib.h"

int lib_main(void) { return 0; }
