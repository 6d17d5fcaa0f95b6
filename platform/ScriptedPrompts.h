#pragma once

// ScriptedPrompts is a test helper and lives with the test support now
// (tests/ScriptedPrompts.h); this header only forwards there for tests that
// still include it by its old path. No production target may include it.
#include "tests/ScriptedPrompts.h"
