#include "tool_setup.h"

void toolSetup() {}
