// Registration of the core built-in families (print and input, numbers, strings, arrays):
// each family file exports its one registration, walked here in one list.
#include "runtime/builtins.h"
#include "runtime/runtime.h"
#include "runtime/runtime_local.h"

bool RegisterCoreBuiltins() {
  static const CommandFamily kBuiltinFamilies[] = {RegisterPrintCommands, RegisterMathsCommands,
                                                   RegisterStringCommands, RegisterArrayCommands};
  return RegisterFamilies(kBuiltinFamilies);
}
