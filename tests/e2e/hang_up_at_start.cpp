// A program that starts as orvex-host starts, or without its hold on hang-ups: the file-faults
// library it needs sends a hang-up as it loads, before the program's own code. Exit status 0 once
// it reaches main.
#include <unistd.h>

int main() { return ::fsync(-1) == -1 ? 0 : 1; }
