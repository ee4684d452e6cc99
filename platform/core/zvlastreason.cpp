/*
 * Moves each reason into one string per thread, so keeping and taking it needs neither lock nor
 * copy.
 */
#include "zvlastreason.h"

#include <utility>

namespace {
thread_local std::string tLastReason;
}  // namespace

void ZVKeepReason(std::string Why) noexcept { tLastReason = std::move(Why); }

const std::string& ZVLastReason() noexcept { return tLastReason; }

std::string ZVTakeReason() noexcept { return std::exchange(tLastReason, std::string()); }

void ZVClearReason() noexcept { tLastReason.clear(); }
