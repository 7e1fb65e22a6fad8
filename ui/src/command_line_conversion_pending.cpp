// Stands in for the command-line picture converter until its body lands
// beside the converter's arithmetic (command_line_conversion.cpp); that
// change removes this file.

#include <cstdio>

#include "ui/app.h"

void CVellumtideApp::RunCommandLineConversion() {
    std::fputs("Vellumtide: the command-line picture converter is not built yet.\n", stderr);
}
