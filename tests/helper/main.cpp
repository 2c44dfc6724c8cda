// A small program that tests start as a child process.
int main() { return 0; }
