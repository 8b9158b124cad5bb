/*
 * Moves the CloseButtonState shared by all windows through 0 (normal), 1 (hover) and 2 (pressed),
 * setting this window's picture on each move; activation resets only the state.
 */
#include "CloseImage.h"

void CloseImage::pointerOverImage()
{
    if (CloseButtonState == 0) {
        m_picture = Hover;
        CloseButtonState = 1;
    }
}

void CloseImage::buttonDown()
{
    if (CloseButtonState == 0 || CloseButtonState == 1) {
        m_picture = Pressed;
        CloseButtonState = 2;
    }
}

void CloseImage::pointerOverBody()
{
    if (CloseButtonState == 1 || CloseButtonState == 2) {
        m_picture = Normal;
        CloseButtonState = 0;
    }
}

void CloseImage::windowActivated()
{
    CloseButtonState = 0;
}
