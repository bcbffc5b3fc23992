// The program the environment's window tests run with F5: it shows a backdrop until a key is
// pressed, and the colour that tells its picture from the environment's.
#pragma once
#include <cstdint>

// The backdrop stays until a key is pressed, so its picture is there to be seen however late a
// screenshot comes (WAIT KEY counts presses: one shorter than a frame counts).
inline const char* const kBackdropProgram =
    "rem shows the backdrop until a key is pressed\r\nsync on\r\ncolor backdrop 0x102040\r\nbackdrop on\r\n"
    "sync\r\nwait key\r\n";

// A pixel of the program's backdrop: dark blue (through a 16-bit display, so not to the last bit).
inline bool IsBackdropColour(uint32_t c) {
  return (c >> 16) < 0x20 && ((c >> 8) & 0xFF) >= 0x18 && ((c >> 8) & 0xFF) < 0x30 && (c & 0xFF) >= 0x38;
}
