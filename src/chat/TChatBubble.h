#pragma once

#include "chat/ChatText.h"

#include <QDateTime>
#include <QString>

#include <memory>

// One message of the message area. Bubbles are painted by the area itself rather
// than being a widget each: a long conversation stays cheap to build and scroll.
struct TChatBubble {
    enum Kind { Text, File };
    Kind kind = Text;
    int Tag = -1;           // the message's record number
    QString text;           // a text message's text
    QString Hint;           // a file message's display name, as the sender gave it
    QString TagString;      // a file message's server file name
    QDateTime dt;           // a text message's time
    bool rightSide = false; // own messages sit at the right edge and follow it
    bool removed = false;   // deleted here; kept so a late fetch does not bring it back
    int top = 0;
    int width = 0;
    int height = 0;
    // A text message's text as last painted, for the width it was laid out in.
    mutable std::unique_ptr<ChatText::Laid> laid;
};
