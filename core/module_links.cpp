// The program of the per-module link checks (core/CMakeLists.txt): it is
// only linked, never run.
int main() { return 0; }
