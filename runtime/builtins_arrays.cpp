// Arrays: DIM and UNDIM of integer, float and text arrays with up to five dimensions,
// element reads that keep the element's address for a later store, and the stores.
#include <cstdlib>
#include <cstring>

#include "runtime/builtins.h"
#include "runtime/command_numbers.h"
#include "runtime/runtime.h"
#include "runtime/runtime_local.h"

constexpr int kMaxDimensions = 5;
constexpr int64_t kMaxArrayElements = 64 * 1024 * 1024;  // 512 MB of slots: a clear refusal

// Per variable slot 3000-8999 the sizes of its array's dimensions (elements per dimension).
// Valid only while the runtime counts elements for that slot, so a new program never sees
// the sizes of an old one.
static struct {
  int32_t sizes[kFirstIntConst - kFirstIntVar][kMaxDimensions];
} gArrays;

static bool IsArraySlot(int slot) { return slot >= kFirstIntVar && slot < kFirstIntConst; }

// DIM name(size1, ..., sizek): each dimension holds 0..size; a second DIM makes it anew.
template <int Dims>
static void CmdDimArray() {
  VariableSlot* arraySlot = SlotOperand(0);
  int32_t sizes[Dims];
  for (int d = 0; d < Dims; d++) sizes[d] = IntOperand(1 + d);
  AdvanceOperands(1 + Dims);
  int slot = SlotIndexOf(arraySlot);
  if (!IsArraySlot(slot)) {
    RuntimeError(109);
    return;
  }
  int64_t count = 1;
  for (int d = 0; d < Dims; d++) {
    if (sizes[d] < 0 || sizes[d] >= kMaxArrayElements) {
      RuntimeError(114);
      return;
    }
    count *= sizes[d] + 1;
    if (count > kMaxArrayElements) {
      RuntimeError(114);
      return;
    }
  }
  // The old array (or the plain variable's text) goes first, so making an array anew at the
  // same size never meets the memory limit; after error 101 the slot holds no array.
  if (ArrayElementCount(slot) > 0) FreeArrayOfSlot(slot);
  else if (slot >= kFirstTextVar) FreeText(VariableTable[slot].asText);
  VariableTable[slot].raw = 0;
  const size_t bytes = static_cast<size_t>(count) * sizeof(VariableSlot);
  if (!TakeProgramMemory(AllocationFootprint(bytes))) {
    RaiseOutOfMemory(true);
    return;
  }
  auto* block = static_cast<VariableSlot*>(std::calloc(static_cast<size_t>(count), sizeof(VariableSlot)));
  if (!block) {
    GiveBackProgramMemory(AllocationFootprint(bytes));
    RaiseOutOfMemory(false);
    return;
  }
  VariableTable[slot].asBlock = block;
  SetArrayElementCount(slot, static_cast<int32_t>(count), sizes[0] + 1);
  for (int d = 0; d < kMaxDimensions; d++) gArrays.sizes[slot - kFirstIntVar][d] = d < Dims ? sizes[d] + 1 : 1;
}

static void CmdUndimArray() {
  int slot = SlotIndexOf(SlotOperand(0));
  AdvanceOperands(1);
  if (!IsArraySlot(slot) || ArrayElementCount(slot) <= 0) {
    RuntimeError(109);
    return;
  }
  FreeArrayOfSlot(slot);
  if (slot >= kFirstTextVar && (VariableTable[slot].asText = CopyText("")) == nullptr) RaiseOutOfMemory(false);
}

// The temporaries' band that matches an array slot's kind: integer 0-999, float
// 1000-1999, text 2000-2999. READ and the stores write through a temporary's element
// address as its band says, so an element only ever sits behind a temporary of its kind.
static int TempBandOfArray(int slot) {
  return slot < kFirstFloatVar ? kFirstIntTemp : slot < kFirstTextVar ? kFirstFloatTemp : kFirstTextTemp;
}

static bool InBand(int index, int band) { return index >= band && index < band + 1000; }

// Copies the element into the temporary and records its address for a store or READ.
template <int Dims>
static void CmdArrayElement() {
  VariableSlot* temp = SlotOperand(0);
  int slot = SlotIndexOf(SlotOperand(1));
  int32_t indices[Dims];
  for (int d = 0; d < Dims; d++) indices[d] = IntOperand(2 + d);
  AdvanceOperands(2 + Dims);
  if (!IsArraySlot(slot) || ArrayElementCount(slot) <= 0) {
    RuntimeError(109);
    return;
  }
  int tempIndex = SlotIndexOf(temp);
  if (!InBand(tempIndex, TempBandOfArray(slot))) {  // a corrupt program: wrong kind of temporary
    ReportBadSlotOperand();
    return;
  }
  const int32_t* sizes = gArrays.sizes[slot - kFirstIntVar];
  int64_t offset = 0;
  for (int d = Dims - 1; d >= 0; d--) {
    if (indices[d] < 0 || indices[d] >= sizes[d]) {
      RuntimeError(110);
      return;
    }
    offset = offset * sizes[d] + indices[d];
  }
  VariableSlot* element = static_cast<VariableSlot*>(VariableTable[slot].asBlock) + offset;
  ElementAddressTable[tempIndex] = element;
  if (slot >= kFirstTextVar) {
    const char* text = element->asText != nullptr ? element->asText : kEmptyText;
    StoreTextOfLength(temp, text, TextLength(text));
  } else {
    // A number is the low 32 bits, which every store writes alone: a read of just those takes
    // a value stored a moment ago straight from the store.
    temp->asInt = element->asInt;
  }
}

// The element whose address the temporary holds (the temporary must be of the store's
// band); error 109 when it holds none.
static VariableSlot* StoreTarget(VariableSlot* temp, int band) {
  int index = SlotIndexOf(temp);
  if (!InBand(index, band)) return ReportBadSlotOperand(), nullptr;
  VariableSlot* element = ElementAddressTable[index];
  if (!element) RuntimeError(109);
  return element;
}

void CmdStoreElementInt() {
  VariableSlot* temp = SlotOperand(0);
  int32_t value = IntOperand(1);
  AdvanceOperands(2);
  if (VariableSlot* element = StoreTarget(temp, kFirstIntTemp)) element->asInt = value;
}

void CmdStoreElementFloat() {
  VariableSlot* temp = SlotOperand(0);
  const int32_t bits = SlotOperand(1)->asInt;  // a float goes bit for bit, as in an assignment
  AdvanceOperands(2);
  if (VariableSlot* element = StoreTarget(temp, kFirstFloatTemp)) element->asInt = bits;
}

static void CmdStoreElementText() {
  VariableSlot* temp = SlotOperand(0);
  const char* value = TextOperand(1);
  AdvanceOperands(2);
  if (VariableSlot* element = StoreTarget(temp, kFirstTextTemp)) StoreTextOfLength(element, value, TextLength(value));
}

// The fast forms of the one-index number read and the number stores live in runtime_local.h,
// beside the command pairs that run them; these are their plain commands.
CommandHandler NumberElementReadHandler(bool keepsAddress) {
  if (HandlerForCommand(kArrayElement1) != CmdArrayElement<1>) return nullptr;  // not registered
  return keepsAddress ? RunFastForm<FastNumberElementRead<true>> : RunFastForm<FastNumberElementRead<false>>;
}

CommandHandler TextElementReadHandler(bool copiesValue) {
  if (HandlerForCommand(kArrayElement1) != CmdArrayElement<1>) return nullptr;  // not registered
  return copiesValue ? RunFastForm<FastTextElementRead<true>> : RunFastForm<FastTextElementRead<false>>;
}

// The two reads of a joined pair (operands: the first read's, then the second read's command
// word and operands): each element's address is kept for its temporary, as the reads keep it.
// False, having done nothing, when either read must run as the plain command.
static bool ReadTextElementPair(const CodeCell* operands, VariableSlot** elements) {
  for (int r = 0; r < 2; ++r) {
    const CodeCell* read = operands + 4 * r;
    VariableSlot* array = SlotAt(read, 1);
    const uint32_t index = static_cast<uint32_t>(SlotAt(read, 2)->asInt);  // a negative one is out of range
    if (index >= ArrayFirstSizes[array - VariableTable - kFirstIntVar]) return false;
    elements[r] = static_cast<VariableSlot*>(array->asBlock) + index;
  }
  ElementAddressTable[SlotAt(operands, 0) - VariableTable] = elements[0];
  ElementAddressTable[SlotAt(operands, 4) - VariableTable] = elements[1];
  return true;
}

static const char* TextIn(const VariableSlot* slot) { return slot->asText != nullptr ? slot->asText : kEmptyText; }

// The comparison's operands that name a read's temporary take that read's element in place.
template <int Compare, bool WithJump>
static CodeCell* FastTextElementsCompared(CodeCell* operands) {
  VariableSlot* elements[2];
  if (!ReadTextElementPair(operands, elements)) return DeferToPlainCommand(operands - 1, kArrayElement1);
  CodeCell* const compare = operands + 8;
  const char* texts[2];
  for (int side = 0; side < 2; ++side) {
    const VariableSlot* slot = SlotAt(compare, 1 + side);
    texts[side] = TextIn(slot == SlotAt(operands, 0) ? elements[0] : slot == SlotAt(operands, 4) ? elements[1] : slot);
  }
  const size_t left = TextLength(texts[0]), right = TextLength(texts[1]);
  bool result;
  if constexpr (Compare == kTextEqual || Compare == kTextNotEqual)
    result = (left == right && std::memcmp(texts[0], texts[1], left) == 0) == (Compare == kTextEqual);
  else if constexpr (Compare == kTextGreater)
    result = CompareTexts(texts[0], left, texts[1], right) > 0;
  else
    result = CompareTexts(texts[0], left, texts[1], right) < 0;
  SlotAt(compare, 0)->asInt = result ? 1 : 0;
  if constexpr (WithJump) return result ? compare + 6 : reinterpret_cast<CodeCell*>(compare[5]);  // the jump's target
  return compare + 3;
}

// The store of the first read's element into the second's, when the text fits the second
// element's own block.
static CodeCell* FastTextElementCopied(CodeCell* operands) {
  VariableSlot* elements[2];
  if (!ReadTextElementPair(operands, elements)) return DeferToPlainCommand(operands - 1, kArrayElement1);
  const char* text = TextIn(elements[0]);
  const size_t length = TextLength(text);
  char* own = elements[1]->asText;
  if (own == nullptr || reinterpret_cast<const TextHeader*>(own)[-1].capacity < length)
    return DeferToPlainCommand(operands - 1, kArrayElement1);
  std::memmove(own, text, length + 1);  // with its NUL; both may be the same element
  reinterpret_cast<TextHeader*>(own)[-1].length = static_cast<uint16_t>(length);
  return operands + 10;
}

CommandHandler TextElementPairHandler(int thirdNumber, bool withJump) {
  if (HandlerForCommand(kArrayElement1) != CmdArrayElement<1> || HandlerForCommand(thirdNumber) == nullptr) return nullptr;
  switch (thirdNumber) {
    case kTextEqual:
      return withJump ? RunFastForm<FastTextElementsCompared<kTextEqual, true>> : RunFastForm<FastTextElementsCompared<kTextEqual, false>>;
    case kTextNotEqual:
      return withJump ? RunFastForm<FastTextElementsCompared<kTextNotEqual, true>>
                      : RunFastForm<FastTextElementsCompared<kTextNotEqual, false>>;
    case kTextGreater:
      return withJump ? RunFastForm<FastTextElementsCompared<kTextGreater, true>>
                      : RunFastForm<FastTextElementsCompared<kTextGreater, false>>;
    case kTextLess:
      return withJump ? RunFastForm<FastTextElementsCompared<kTextLess, true>> : RunFastForm<FastTextElementsCompared<kTextLess, false>>;
    case kStoreElementText:
      return withJump ? nullptr : RunFastForm<FastTextElementCopied>;
    default:
      return nullptr;
  }
}

static const FastCommand kArrayFastCommands[] = {
    FastCommandFor<FastNumberElementRead<true>>(0),
    FastCommandFor<FastNumberElementRead<false>>(0),
    FastCommandFor<FastTextElementRead<true>>(0),
    FastCommandFor<FastTextElementRead<false>>(0),
    {0, CmdStoreElementInt, FastStoreElementNumber<kFirstIntTemp>},
    {0, CmdStoreElementFloat, FastStoreElementNumber<kFirstFloatTemp>},
    {0, CmdStoreElementText, FastStoreElementText},
    FastCommandFor<FastTextElementsCompared<kTextEqual, true>>(0),
    FastCommandFor<FastTextElementsCompared<kTextEqual, false>>(0),
    FastCommandFor<FastTextElementsCompared<kTextNotEqual, true>>(0),
    FastCommandFor<FastTextElementsCompared<kTextNotEqual, false>>(0),
    FastCommandFor<FastTextElementsCompared<kTextGreater, true>>(0),
    FastCommandFor<FastTextElementsCompared<kTextGreater, false>>(0),
    FastCommandFor<FastTextElementsCompared<kTextLess, true>>(0),
    FastCommandFor<FastTextElementsCompared<kTextLess, false>>(0),
    FastCommandFor<FastTextElementCopied>(0),
};

static const CommandEntry kArrayCommands[] = {
    {kDimArray1, CmdDimArray<1>},
    {kDimArray2, CmdDimArray<2>},
    {kDimArray3, CmdDimArray<3>},
    {kDimArray4, CmdDimArray<4>},
    {kDimArray5, CmdDimArray<5>},
    {kUndimArray, CmdUndimArray},
    {kArrayElement1, CmdArrayElement<1>},
    {kArrayElement2, CmdArrayElement<2>},
    {kArrayElement3, CmdArrayElement<3>},
    {kArrayElement4, CmdArrayElement<4>},
    {kArrayElement5, CmdArrayElement<5>},
    {kStoreElementInt, CmdStoreElementInt},
    {kStoreElementFloat, CmdStoreElementFloat},
    {kStoreElementText, CmdStoreElementText},
};
bool RegisterArrayCommands() {
  const bool ok = RegisterCommands(kArrayCommands);
  return RegisterFastCommands(kArrayFastCommands) && ok;
}
