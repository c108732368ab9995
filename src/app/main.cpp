/*
 * Builds the application object, starts the windows, runs the event loop and then tears the
 * windows down in order.
 */
#include "app/VelmoApplication.h"
#include "app/VelmoProgram.h"

int main(int argc, char *argv[])
{
    VelmoApplication app(argc, argv);
    VelmoProgram program;
    program.start();
    const int code = app.exec();
    program.finish();
    return code;
}
