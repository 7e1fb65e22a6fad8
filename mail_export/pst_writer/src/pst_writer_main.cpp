/*
 * Hands the command line to RunWriter and returns its exit code.
 */
#include "writer_app.h"

int main(int argc, char** argv) { return pstwriter::RunWriter(argc, argv); }
