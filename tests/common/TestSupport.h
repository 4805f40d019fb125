#pragma once

// Shared helpers for the tests live beside this header in tests/common/.
