#pragma once

class TfrmConnect;
class TfrmStart;

// The main window and the data module from the start of the program to its
// end, in the order they need each other.
class VelmoProgram {
public:
    // Makes and shows them.
    void start();
    // After the event loop: nothing new starts, what waits on the server gives
    // up, what runs ends with its steps handed over, and only then do the data
    // module and the main window go.
    void finish();

private:
    TfrmStart *m_start = nullptr;
    TfrmConnect *m_connect = nullptr;
};
