/*
 * Passes the command line to ProgramStart and exits with its result.
 */
#include "ui/program_start.h"

int main(int argc, char** argv) { return quillark::ui::ProgramStart(argc, argv); }
