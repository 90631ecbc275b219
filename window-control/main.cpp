// TODO(issue 2): start-up and the request loop.
int main() { return 0; }
