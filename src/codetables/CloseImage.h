#pragma once
// The close image at the right end of a code-table window's header band (also used by the
// workstation connect dialog). Its three looks are the pictures of the hidden buttons
// cmdIcon(0) normal, cmdIcon(1) pressed and cmdIcon(2) hover.
// The state they move through is CloseButtonState (Globals.h), one value for every window;
// each window keeps the picture it shows.

#include "Globals.h"

class CloseImage {
public:
    enum Picture { Normal = 0, Pressed = 1, Hover = 2 }; // the cmdIcon index shown

    Picture picture() const { return m_picture; }

    void pointerOverImage(); // 0 -> hover picture, state 1
    void buttonDown();       // 0 or 1 -> pressed picture, state 2
    void pointerOverBody();  // over the body or the grid: 1 or 2 -> normal picture, state 0
    void windowActivated();  // state 0, the picture stays as it is

private:
    Picture m_picture = Normal;
};
