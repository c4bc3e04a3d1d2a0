/* Program entry that returns app()'s result as the exit status. */
int main(void) {
    return app();
}
