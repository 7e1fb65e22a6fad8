// Entry point of the program.

#include "ui/app.h"

int main(int argc, char** argv) {
    theApp.SetArguments(argc, argv);
    theApp.InitInstance();
    return theApp.ExitInstance();
}
