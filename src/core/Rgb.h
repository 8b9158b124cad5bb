#pragma once
// A colour as the engines name it (red, green, blue); the windows turn it into the toolkit's
// own. A default-constructed Rgb is no colour: the control keeps its own.

#include <QtGlobal>

struct Rgb {
    constexpr Rgb() = default;
    constexpr Rgb(int r, int g, int b) : red(quint8(r)), green(quint8(g)), blue(quint8(b)), valid(true) {}

    constexpr bool isValid() const { return valid; }
    constexpr bool operator==(const Rgb &o) const
    {
        return valid == o.valid && (!valid || (red == o.red && green == o.green && blue == o.blue));
    }

    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;
    bool valid = false;
};
