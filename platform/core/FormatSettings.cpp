/*
 * Keeps the character in a relaxed atomic, so threads share it without a lock.
 */
#include "FormatSettings.h"

#include <atomic>

namespace {
std::atomic<char> gDecimalSeparator{'.'};
}

char DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }
void SetDecimalSeparator(char Value) { gDecimalSeparator.store(Value, std::memory_order_relaxed); }
