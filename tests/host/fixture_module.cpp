// A module for the loader's tests: one exported entry point, and a function
// of its own that is not exported.
#include "host/process/module.h"

int HiddenAnswer() { return 42; }

QUENTARO_MODULE_ENTRY int QuentaroFixtureAnswer(int add) { return HiddenAnswer() + add; }
