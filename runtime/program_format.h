// The compiled program's words, shared by the compiler that writes them and the loader and
// code checks that read them: the variable table's zones and the operand-word bands.
#pragma once
#include <cstdint>

// Zones of the variable table (29000 slots of 8 bytes).
constexpr int kVariableSlots = 29000;
constexpr int kFirstIntTemp = 0, kFirstFloatTemp = 1000, kFirstTextTemp = 2000;
constexpr int kFirstIntVar = 3000, kFirstFloatVar = 5000, kFirstTextVar = 7000;
constexpr int kFirstIntConst = 9000, kFirstFloatConst = 11000, kFirstTextConst = 13000;
constexpr int kFirstDataItem = 15000;

// Operand words of the program file. A word in a band stands for the slot, number or code
// position at its offset into the band; any other word (command numbers, small numbers, and
// the label band) stands for itself.
constexpr int32_t kSlotWordBase = 10000;    // 10000 + slot, for slots 0-14999
constexpr int32_t kNumberWordBase = 25000;  // 25000 + n stands for the plain number n
constexpr int32_t kLabelWordBase = 35000;   // labels while compiling; never in a finished file
constexpr int32_t kCodeWordBase = 37000;    // 37000 + the index of a code word

constexpr bool IsSlotWord(int32_t word) { return word >= kSlotWordBase && word < kNumberWordBase; }
constexpr bool IsNumberWord(int32_t word) { return word >= kNumberWordBase && word < kLabelWordBase; }
constexpr bool IsCodeWord(int32_t word) { return word >= kCodeWordBase; }
// A word naming a program variable or array (not a temporary or a constant).
constexpr bool IsVariableWord(int32_t word) {
  return word >= kSlotWordBase + kFirstIntVar && word < kSlotWordBase + kFirstIntConst;
}
constexpr int32_t SlotOfWord(int32_t word) { return word - kSlotWordBase; }
constexpr int32_t NumberOfWord(int32_t word) { return word - kNumberWordBase; }
constexpr int32_t CodeIndexOfWord(int32_t word) { return word - kCodeWordBase; }
constexpr int32_t WordOfSlot(int32_t slot) { return kSlotWordBase + slot; }
constexpr int32_t WordOfNumber(int32_t n) { return kNumberWordBase + n; }
constexpr int32_t WordOfCodeIndex(int32_t index) { return kCodeWordBase + index; }

// The owner a variable slot has in the file's ownership lists when no function owns it
// (owner ids are 16-bit, so anything above is none).
constexpr uint32_t kNoSlotOwner = 0x10000;
