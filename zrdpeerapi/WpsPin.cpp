// WPS PIN checksum: validation and generation.
#include "WpsPin.h"

namespace zrdsim {

unsigned WpsChecksum(unsigned long pin)
{
    unsigned long accum = 0;
    while (pin) {
        accum += 3 * (pin % 10);
        pin /= 10;
        accum += pin % 10;
        pin /= 10;
    }
    // The outer remainder turns 10 into 0: 1234567 sums to 3 * (7 + 5 + 3 + 1) + 6 + 4 + 2 = 60,
    // giving digit 0.
    return static_cast<unsigned>((10 - accum % 10) % 10);
}

bool IsValidWpsPin(const wchar_t* pin)
{
    if (!pin)
        return false;
    unsigned long value = 0;
    for (int i = 0; i < 8; ++i) {
        // The terminator fails this test too, so a short string is not read past its end.
        if (pin[i] < L'0' || pin[i] > L'9')
            return false;
        if (i < 7)
            value = value * 10 + static_cast<unsigned long>(pin[i] - L'0');
    }
    return pin[8] == 0 && WpsChecksum(value) == static_cast<unsigned>(pin[7] - L'0');
}

} // namespace zrdsim
