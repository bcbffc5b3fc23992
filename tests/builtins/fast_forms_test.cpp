// The loader's fast forms against the plain commands: element reads of number arrays (keeping
// the element's address for a store or READ, or not where nothing can use it), the number
// element stores, text element reads joined with the comparison or store after them, and
// FUNCTION calls that save only what code after them reads of the function making them. Each
// program runs twice, with warnings on: with all of that, and with every command run by its
// plain handler and every call saving the running function's whole plan; what it prints, the
// error or warning it stops on (number and line) and the main program's variables and arrays,
// bit for bit, must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/builtins.h"
#include "runtime/command_numbers.h"
#include "runtime/runtime.h"
#include "runtime/runtime_local.h"
#include "tests/asm/qvasm.h"

namespace {

struct Outcome {
  std::string printed;
  int error = 0;
  int line = 0;
  bool quit = false;
  std::vector<std::string> values;  // the main program's variables and arrays
  bool operator==(const Outcome&) const = default;
};

std::vector<uint8_t> Compile(const std::string& source) {
  const std::string_view text = source;
  CompileRequest request;
  request.text = &text;
  request.firstLine = 0;
  const CompileResultOfSource compiled = CompileSourceToFile(request);
  EXPECT_TRUE(compiled.compiled) << compiled.message << " at line " << compiled.line;
  const std::vector<uint32_t>& words = compiled.words;
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); i++)
    for (int k = 0; k < 4; k++) bytes[i * 4 + k] = static_cast<uint8_t>(words[i] >> (8 * k));
  return bytes;
}

// The main program's slots (owner 0), numbers as their bits, texts as they read.
std::vector<std::string> MainValues() {
  std::vector<std::string> values;
  const LoadedProgram& program = Program();
  for (int slot = kFirstIntVar; slot < kFirstIntConst; ++slot) {
    if (program.slotOwners[static_cast<size_t>(slot - kFirstIntVar)] != 0) continue;
    const bool text = slot >= kFirstTextVar;
    const int32_t count = ArrayElementCount(slot);
    const VariableSlot* elements = count > 0 ? static_cast<const VariableSlot*>(VariableTable[slot].asBlock) : &VariableTable[slot];
    for (int32_t e = 0; e < (count > 0 ? count : 1); ++e) {
      std::string value = std::to_string(slot) + "/" + std::to_string(e) + "=";
      if (!text) value += std::to_string(static_cast<uint32_t>(elements[e].asInt));
      else value += elements[e].asText != nullptr ? elements[e].asText : "<none>";
      values.push_back(value);
    }
  }
  return values;
}

Outcome RunProgram(const std::vector<uint8_t>& bytes, bool fast) {
  Outcome outcome;
  SetCommandFusionForTests(fast);
  SetCallSavesForTests(fast);
  std::string whyNot;
  const bool loaded = LoadCompiledProgramFromMemory(bytes.data(), bytes.size(), &whyNot);
  SetCommandFusionForTests(true);
  SetCallSavesForTests(true);
  EXPECT_TRUE(loaded) << whyNot;
  if (!loaded) return outcome;
  InitInterpreter();
  ClearQuitRequest();
  ClearRuntimeError();
  SetDisplayActive(true);
  SetWarningsOff(false);
  SetPrintEcho(true);
  testing::internal::CaptureStdout();
  for (int slice = 0; slice < 2000 && !QuitRequested(); ++slice) {
    Dispatcher.stop = 0;
    ExecuteCommands();
  }
  FlushPrintedLine();
  outcome.printed = testing::internal::GetCapturedStdout();
  outcome.quit = QuitRequested();
  outcome.error = RuntimeErrorNumber();
  outcome.line = RuntimeErrorLine();
  outcome.values = MainValues();
  SetPrintEcho(false);
  FreeCompiledProgram();
  ClearRuntimeError();
  ClearQuitRequest();
  return outcome;
}

class FastForms : public testing::Test {
 protected:
  void SetUp() override {
    ClearCommandRegistry();
    ASSERT_TRUE(RegisterRuntimeCommands());
    ASSERT_TRUE(RegisterCoreBuiltins());
  }
  void TearDown() override { ClearCommandRegistry(); }
  // Both ways; the fast outcome for further checks.
  Outcome ExpectSame(const std::vector<uint8_t>& bytes, const char* what) {
    const Outcome fast = RunProgram(bytes, true), plain = RunProgram(bytes, false);
    EXPECT_EQ(fast.printed, plain.printed) << what;
    EXPECT_EQ(fast.error, plain.error) << what;
    EXPECT_EQ(fast.line, plain.line) << what;
    EXPECT_EQ(fast.quit, plain.quit) << what;
    EXPECT_TRUE(fast.values == plain.values) << what << ": the variables or arrays differ";
    return fast;
  }
};

struct SourceCase {
  const char* what;
  const char* source;
  int error;  // what the run stops on (kEnded: it ends by itself)
};
constexpr int kEnded = 21;  // END, and the end of the program, report 21

// Arrays: float and integer elements read and stored in loops (also the edges of float
// arithmetic, which must go bit for bit), reads out of bounds or of an array that is gone,
// READ into elements, a text array beside them, and a two-index array.
const SourceCase kArrayCases[] = {
    {"float elements, bit for bit",
     "dim p#(6)\ndim v#(6)\nbig# = 3.0e38\np#(0) = big# * 10.0\np#(1) = 0.0 - p#(0)\np#(2) = p#(0) + p#(1)\n"
     "p#(3) = 0.0 * -1.0\np#(4) = 1.0e-45\np#(5) = 0.1\nfor i = 0 to 5\n  v#(i) = p#(i) * 0.5 + v#(i)\n"
     "  p#(6) = p#(6) + v#(i) * p#(i)\nnext i\nfor n = 1 to 50\n  for i = 0 to 4\n"
     "    v#(i) = v#(i) - p#(i + 1) * 0.01\n    p#(i) = p#(i) + v#(i)\n  next i\nnext n\nprint p#(5); \" \"; v#(4)\n",
     kEnded},
    {"integer elements, a sieve",
     "dim f(200)\ncount = 0\nfor i = 2 to 200\n  if f(i) = 0\n    count = count + 1\n    for j = i + i to 200 step i\n"
     "      f(j) = f(j) + 1\n    next j\n  endif\nnext i\nprint count\n",
     kEnded},
    {"a read past the end stops at its line",
     "dim a(5)\nfor i = 0 to 5\n  a(i) = i * 3\nnext i\ns = 0\nfor i = 0 to 9\n  s = s + a(i)\nnext i\nprint s\n", 110},
    {"a store past the end stops at its line",
     "dim a#(3)\nfor i = 0 to 9\n  a#(i) = 1.5\nnext i\n", 110},
    {"a negative index", "dim a(3)\ni = -1\nx = a(i)\n", 110},
    {"a read of an array that is gone",
     "dim a(3)\nfor i = 0 to 3\n  a(i) = i\nnext i\nundim a()\nt = 0\nfor i = 0 to 3\n  t = t + a(i)\nnext i\n", 109},
    {"READ into elements between reads",
     "dim a(4)\ndim b#(4)\nfor i = 0 to 4\n  x = a(i) + 1\n  read a(i), b#(i)\n  y# = b#(i) * 2.0\nnext i\n"
     "print a(4); \" \"; b#(4); \" \"; x; \" \"; y#\ndata 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5\n",
     kEnded},
    {"text, float and two-index arrays together",
     "dim n$(3)\ndim w#(3)\ndim g(2, 2)\nfor i = 0 to 3\n  n$(i) = str$(i) + \"x\"\n  w#(i) = w#(i) + len(n$(i))\n"
     "next i\nfor i = 0 to 2\n  g(i, 2 - i) = g(i, i) + i\nnext i\nprint n$(3); w#(2); g(1, 1)\n",
     kEnded},
    {"a division by zero warns at its line", "dim a#(2)\na#(1) = 2.0\nx# = a#(1) / a#(0)\n", 111},
    // The loader runs an element read or store together with the command beside it: a read
    // that fails must stop before the command after it, and one after a command must stop
    // with that command done, each at the read's own line.
    {"an index past the end in a read before an assignment",
     "dim a(3)\nfor i = 0 to 3\n  a(i) = i + 1\nnext i\nfor i = 0 to 9\n  x = a(i)\n  y = y + x\nnext i\n", 110},
    {"an index past the end in a read after the index arithmetic",
     "dim a(3)\nfor i = 0 to 9\n  s = s + a(i + 1)\nnext i\n", 110},
    {"a negative index after the index arithmetic", "dim a#(3)\ni = 2\nwhile a#(i - 3) < 1.0\n  i = i - 1\nendwhile\n", 110},
    {"a read before a test and jump on it", "dim a(3)\ni = 0\nwhile a(i) = 0\n  i = i + 1\nendwhile\n", 110},
    {"a float index is cut toward zero",
     "dim a(3)\na(0) = 5\na(2) = 7\nf# = -0.5\nx = a(f#) + a(2.9)\ny = a(f# - 1.0)\n", 110},
    {"a store after a read, and a copy between arrays",
     "dim a(5)\ndim b#(5)\nfor i = 0 to 5\n  a(i) = i * i\n  b#(5 - i) = a(i) + 0.5\nnext i\nfor i = 1 to 5\n"
     "  a(i) = a(i - 1)\n  b#(i - 1) = b#(i) * 2.0\nnext i\nprint a(5); \" \"; b#(0)\nfor i = 0 to 6\n  a(i) = b#(i)\nnext i\n",
     110},
    {"a read of an array that is gone, in a pair",
     "dim a(3)\nundim a()\ni = 1\nx = a(i) * 2\n", 109},
    // Text elements: a read whose text only a store's element takes keeps no copy; elements
    // never written, texts that outgrow the temporary's block, an element stored onto
    // itself and onto the others it is joined with, and a merge of two sorted runs.
    {"text elements read, stored, joined and merged",
     "dim a$(7)\ndim b$(7)\nfor i = 0 to 6\n  a$(i) = chr$(104 - i) + str$(i)\nnext i\n"
     "for i = 0 to 6\n  a$(i) = a$(i)\n  a$(i + 1) = a$(i) + a$(i + 1)\n  b$(i) = a$(7 - i)\nnext i\n"
     "for n = 1 to 3\n  for i = 0 to 7\n    a$(i) = a$(i) + a$(i) + b$(i)\n  next i\nnext n\n"
     "i = 0\nj = 4\nk = 0\nwhile i < 4 and j < 8\n  if a$(j) < a$(i)\n    b$(k) = a$(j)\n    j = j + 1\n"
     "  else\n    b$(k) = a$(i)\n    i = i + 1\n  endif\n  k = k + 1\nendwhile\n"
     "print len(a$(7)); \" \"; b$(0); \" \"; b$(k - 1); \" \"; a$(1) = b$(1)\n",
     kEnded},
    // Two element reads joined with the comparison or store after them read the texts in
    // place: every comparison both ways round and against a variable, as a value and as a
    // test, elements never written, one text the start of another, copies onto the element
    // itself, into elements never written and into blocks too small, and each read of a pair
    // failing in turn.
    {"text elements compared and copied in place",
     "dim a$(5)\ndim b$(5)\na$(0) = \"pear\"\na$(1) = \"pea\"\na$(2) = \"pear\"\na$(3) = \"Zebra\"\nv$ = \"pea\"\n"
     "for i = 0 to 5\n  for j = 0 to 5\n    s = s * 3 + (a$(i) = a$(j)) + 2 * (a$(i) <> a$(j)) + 4 * (a$(j) < a$(i))\n"
     "    s = (s + 8 * (a$(i) > a$(j)) + 16 * (a$(i) < v$) + 32 * (v$ = a$(j))) mod 1000003\n"
     "    if a$(i) < a$(j) then lt = lt + 1\n    if a$(i) > a$(j) then gt = gt + 1\n"
     "    if a$(i) = a$(j) then eq = eq + 1\n    if a$(j) <> a$(i) then ne = ne + 1\n  next j\nnext i\n"
     "for i = 0 to 4\n  b$(i + 1) = a$(i)\n  a$(i) = a$(i)\n  b$(i) = a$(5 - i)\n  a$(i) = b$(i + 1)\nnext i\n"
     "b$(0) = b$(0) + \"and a text longer than the block it goes into\"\na$(5) = b$(0)\nb$(5) = b$(4)\n"
     "print s; \" \"; lt; \" \"; gt; \" \"; eq; \" \"; ne; \" \"; a$(5); \" \"; b$(5); \" \"; a$(0)\n"
     "for i = 0 to 9\n  if a$(i) < a$(9 - i) then c = c + 1\nnext i\n",
     110},
    {"a pair's second read past the end", "dim a$(3)\ndim b$(3)\nfor i = 0 to 9\n  b$(i) = a$(3 - i)\nnext i\n", 110},
    {"a pair's first read past the end", "dim a$(3)\nfor i = 9 to 0 step -1\n  x = a$(i) = a$(0)\nnext i\n", 110},
    {"a text read past the end stops at its line",
     "dim a$(3)\ndim b$(3)\nfor i = 0 to 9\n  b$(0) = a$(i)\nnext i\n", 110},
    {"a text element store past the end", "dim a$(3)\nfor i = 0 to 9\n  a$(i) = \"x\"\nnext i\n", 110},
    {"a text read of an array that is gone", "dim a$(3)\nundim a$()\nx$ = a$(1)\n", 109},
};

TEST_F(FastForms, ArrayCommandsGiveThePlainCommandsResults) {
  for (const SourceCase& c : kArrayCases) {
    const Outcome fast = ExpectSame(Compile(c.source), c.what);
    EXPECT_EQ(fast.error, c.error) << c.what;
  }
}

// Calls: recursion that keeps values across calls in hidden and named locals, a function whose
// local lives on into its next call (read before it is written), mutual recursion, text locals,
// a GOSUB inside a function, a function changing arrays, and an error deep in a recursion.
const SourceCase kCallCases[] = {
    {"tak and fib",
     "print tak(12, 6, 3); \" \"; fib(15)\nend\nfunction tak(x, y, z)\n  if y >= x then exitfunction z\n"
     "endfunction tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))\nfunction fib(n)\n"
     "  if n < 2 then exitfunction n\nendfunction fib(n - 1) + fib(n - 2)\n",
     kEnded},
    {"a local read before it is written lives on",
     "print keep(3); \" \"; keep(0); \" \"; keep(2); \" \"; keep(0)\nend\nfunction keep(n)\n"
     "  if n = 0 then exitfunction m\n  m = n * 10\n  y = keep(n - 1)\nendfunction y + n\n",
     kEnded},
    {"a call whose function reads a local first, after another call",
     "print twice(4); \" \"; twice(0)\nend\nfunction twice(n)\n  if n = 0 then exitfunction m\n  m = n\n"
     "  a = twice(n - 1)\n  b = twice(0)\n  m = 7\nendfunction a * 10 + b\n",
     kEnded},
    {"a local written after the call",
     "print late(4); \" \"; late(0)\nend\nfunction late(n)\n  if n = 0 then exitfunction m\n  m = n\n"
     "  x = late(n - 1)\n  m = 5\nendfunction x + m\n",
     kEnded},
    {"mutual recursion",
     "print even(9); odd(9); even(10)\nend\nfunction even(n)\n  if n = 0 then exitfunction 1\n  k = n - 1\n"
     "  r = odd(k)\nendfunction r + k - n + 1\nfunction odd(n)\n  if n = 0 then exitfunction 0\n  j = n - 1\n"
     "  r = even(j)\nendfunction r + j - n + 1\n",
     kEnded},
    {"text locals",
     "print rev$(\"recursion\"); \" \"; twice$(\"ab\", 3)\nend\nfunction rev$(s$)\n  if len(s$) < 2 then exitfunction s$\n"
     "  h$ = left$(s$, 1)\n  t$ = rev$(right$(s$, len(s$) - 1))\nendfunction t$ + h$\nfunction twice$(s$, n)\n"
     "  if n = 0 then exitfunction s$\n  a$ = twice$(s$ + \".\", n - 1)\n  b$ = s$\nendfunction a$ + b$\n",
     kEnded},
    {"a GOSUB inside a function",
     "print deep(5)\nend\nfunction deep(n)\n  if n = 0 then exitfunction 1\n  v = n\n  gosub more\n"
     "  exitfunction w\nmore:\n  w = deep(n - 1) * 2 + v\n  return\nendfunction 0\n",
     kEnded},
    {"a function sorting a global array",
     "dim a(99)\nfor i = 0 to 99\n  a(i) = (i * 37) mod 101\nnext i\nsort(0, 99)\nprint a(0); \" \"; a(50); \" \"; a(99)\n"
     "end\nfunction sort(lo, hi)\n  while lo < hi\n    p = a((lo + hi) / 2)\n    i = lo\n    j = hi\n"
     "    while i <= j\n      while a(i) < p\n        i = i + 1\n      endwhile\n      while a(j) > p\n        j = j - 1\n"
     "      endwhile\n      if i <= j\n        t = a(i)\n        a(i) = a(j)\n        a(j) = t\n        i = i + 1\n"
     "        j = j - 1\n      endif\n    endwhile\n    if j - lo < hi - i\n      sort(lo, j)\n      lo = i\n    else\n"
     "      sort(i, hi)\n      hi = j\n    endif\n  endwhile\nendfunction\n",
     kEnded},
    {"an error deep in a recursion",
     "dim a(5)\nprint down(8)\nend\nfunction down(n)\n  x = a(n) + 1\nendfunction down(n - 1) + x\n", 110},
    {"a warning after nested calls", "print part(3)\nend\nfunction part(n)\n  if n = 0 then exitfunction 1 / n\n"
     "  q = part(n - 1)\nendfunction q + n\n", 111},
};

TEST_F(FastForms, CallsGiveThePlainCommandsResults) {
  for (const SourceCase& c : kCallCases) {
    const Outcome fast = ExpectSame(Compile(c.source), c.what);
    EXPECT_EQ(fast.error, c.error) << c.what;
  }
}

// Hand-made programs around one element read whose address a later command may use: a store
// after another read into the same temporary, after a jump, on one branch only, inside a
// GOSUB, and a READ. The store or READ must reach the element the last read before it fetched.
TEST_F(FastForms, AnElementAddressReachesEveryLaterUse) {
  using qvasm::ProgramBuilder;
  auto W = ProgramBuilder::Id;
  enum Shape { kAnotherRead, kJumpToStore, kOneBranch, kInGosub, kDataRead };
  for (const Shape shape : {kAnotherRead, kJumpToStore, kOneBranch, kInGosub, kDataRead}) {
    for (const int condition : {0, 1}) {
      ProgramBuilder b;
      b.DataInt(77);
      const int array = b.IntVar(), flag = b.IntVar(), t = ProgramBuilder::IntTemp(1);
      b.Emit(kDimArray1, {W(array), W(b.IntConst(4))});
      b.Emit(kAssignInt, {W(flag), W(b.IntConst(condition))});
      b.Emit(kArrayElement1, {W(t), W(array), W(b.IntConst(1))});
      auto skip = b.NewLabel(), sub = b.NewLabel(), done = b.NewLabel();
      switch (shape) {
        case kAnotherRead:
          b.Emit(kArrayElement1, {W(t), W(array), W(b.IntConst(2))});
          b.Emit(kStoreElementInt, {W(t), W(b.IntConst(5))});
          break;
        case kJumpToStore:
          b.Emit(kJump, {b.At(skip)});
          b.Emit(kArrayElement1, {W(t), W(array), W(b.IntConst(3))});
          b.Bind(skip);
          b.Emit(kStoreElementInt, {W(t), W(b.IntConst(6))});
          break;
        case kOneBranch:
          b.Emit(kJumpIfZero, {W(flag), b.At(skip)});
          b.Emit(kArrayElement1, {W(t), W(array), W(b.IntConst(3))});
          b.Bind(skip);
          b.Emit(kStoreElementInt, {W(t), W(b.IntConst(7))});
          break;
        case kInGosub:
          b.Emit(kGosub, {b.At(sub)});
          b.Emit(kJump, {b.At(done)});
          b.Bind(sub);
          b.Emit(kStoreElementInt, {W(t), W(b.IntConst(8))});
          b.Emit(kReturn);
          break;
        case kDataRead:
          b.Emit(kAssignInt, {W(b.IntVar()), W(t)});
          b.Emit(kReadInt, {W(t)});
          break;
      }
      b.Bind(done);
      const Outcome fast = ExpectSame(b.Build(), "hand-made");
      EXPECT_EQ(fast.error, 0) << shape;
      // The element the last read before the use fetched: (index, value).
      const int index = shape == kAnotherRead ? 2 : shape == kOneBranch && condition == 1 ? 3 : 1;
      const int value = shape == kAnotherRead ? 5 : shape == kJumpToStore ? 6 : shape == kOneBranch ? 7 : shape == kInGosub ? 8 : 77;
      const std::string want = std::to_string(array - 10000) + "/" + std::to_string(index) + "=" + std::to_string(value);
      EXPECT_NE(std::find(fast.values.begin(), fast.values.end(), want), fast.values.end()) << "shape " << shape << ": " << want;
    }
  }
}

// Hand-made: two text element reads and the comparison or store after them, where the
// temporaries' texts are read after all: by the caller after the function holding the pair
// returns, inside a function called after the pair, and after a jump past the first read into
// the second. Every such read must find the texts the reads fetched.
TEST_F(FastForms, TextElementPairsKeepTextsReadLater) {
  using qvasm::ProgramBuilder;
  auto W = ProgramBuilder::Id;
  enum Shape { kReadAfterReturn, kReadInCallee, kJumpIntoPair };
  for (const Shape shape : {kReadAfterReturn, kReadInCallee, kJumpIntoPair}) {
    for (const int third : {kTextLess, kStoreElementText}) {
      ProgramBuilder b;
      const uint16_t kOwner = 1;
      const int array = b.TextVar(), first = b.TextVar(), second = b.TextVar(), result = b.IntVar();
      const int t0 = ProgramBuilder::TextTemp(0), t1 = ProgramBuilder::TextTemp(1), zero = b.IntConst(0);
      auto function = b.NewLabel(), main = b.NewLabel(), into = b.NewLabel();
      auto pair = [&](bool jumpInto) {
        if (jumpInto) b.Emit(kJump, {b.At(into)});
        b.Emit(kArrayElement1, {W(t0), W(array), W(b.IntConst(1))});
        b.Bind(into);
        b.Emit(kArrayElement1, {W(t1), W(array), W(b.IntConst(2))});
        if (third == kTextLess) b.Emit(kTextLess, {W(ProgramBuilder::IntTemp(0)), W(t0), W(t1)});
        else b.Emit(kStoreElementText, {W(t1), W(t0)});
      };
      auto readTemporaries = [&] {
        b.Emit(kAssignText, {W(first), W(t0)});
        b.Emit(kAssignText, {W(second), W(t1)});
      };
      b.Emit(kJump, {b.At(main)});
      b.Bind(function);
      b.Words({b.Raw(kOwner)});
      if (shape == kReadAfterReturn) pair(false);
      else readTemporaries();
      b.Emit(kReturnNothing, {W(zero), W(zero), W(zero)});
      b.Bind(main);
      b.Emit(kDimArray1, {W(array), W(b.IntConst(3))});
      for (int e = 0; e < 3; ++e) {
        b.Emit(kArrayElement1, {W(t1), W(array), W(b.IntConst(e))});
        b.Emit(kStoreElementText, {W(t1), W(b.TextConst(std::string(e == 1 ? "a longer first text" : "pear")))});
      }
      if (shape == kJumpIntoPair) b.Emit(kArrayElement1, {W(t0), W(array), W(b.IntConst(0))});
      if (shape != kReadAfterReturn) pair(shape == kJumpIntoPair);
      if (shape != kJumpIntoPair) b.Emit(kCallFunction, {b.At(function), W(result), W(zero)});
      if (shape != kReadInCallee) readTemporaries();
      const Outcome fast = ExpectSame(b.Build(), "hand-made pair");
      EXPECT_EQ(fast.error, 0) << shape;
      const std::string firstText = shape == kJumpIntoPair ? "pear" : "a longer first text";
      const std::string want = std::to_string(first - 10000) + "/0=" + firstText;
      EXPECT_NE(std::find(fast.values.begin(), fast.values.end(), want), fast.values.end()) << shape << " " << third;
    }
  }
}

// Hand-made element commands that fail, each followed by an addition the loader runs together
// with it: a store through a temporary that holds no element (error 109), and a one-index read
// of a two-index array past its first dimension, inside the whole array (error 110). Each must
// stop before the addition, as the plain commands do.
TEST_F(FastForms, HandMadeElementCommandsStopBeforeTheNextCommand) {
  using qvasm::ProgramBuilder;
  auto W = ProgramBuilder::Id;
  for (const int shape : {kStoreElementInt, kStoreElementFloat, kDimArray2}) {
    ProgramBuilder b;
    const int counter = b.IntVar(), grid = b.IntVar(), temp = ProgramBuilder::IntTemp(3);
    if (shape == kDimArray2) {
      b.Emit(kDimArray2, {W(grid), W(b.IntConst(2)), W(b.IntConst(4))});
      b.Emit(kArrayElement1, {W(temp), W(grid), W(b.IntConst(2))});
      b.Emit(kArrayElement1, {W(temp), W(grid), W(b.IntConst(3))});
    } else if (shape == kStoreElementInt) {
      b.Emit(kStoreElementInt, {W(temp), W(b.IntConst(5))});
    } else {
      b.Emit(kStoreElementFloat, {W(ProgramBuilder::FloatTemp(3)), W(b.FloatConst(5.0f))});
    }
    b.Emit(kAddII, {W(counter), W(counter), W(b.IntConst(1))});
    const Outcome fast = ExpectSame(b.Build(), "hand-made");
    EXPECT_EQ(fast.error, shape == kDimArray2 ? 110 : 109) << shape;
  }
}

}  // namespace
