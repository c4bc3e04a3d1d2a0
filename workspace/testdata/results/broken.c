/* A C file with errors, warnings and notes for result navigation; no tabs, so gcc's display
   columns are code points. */
int add(int a, int b);

int main(void) {
    int unused;
    char *p = 5;
    return add(1, "two") + undefined_name;
}
