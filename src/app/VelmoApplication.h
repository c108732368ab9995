#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler is shown
// to the user by the main window instead of ending the program.
class VelmoApplication : public QApplication {
    Q_OBJECT

public:
    VelmoApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

private:
    // Qt's Russian texts from the system's Qt translations, when installed.
    void LoadQtTranslations();
};
