// Small vocabulary of the class library's common controls that the skinned controls share.
#pragma once
#include <cstdint>

enum TOrientation : uint8_t { orHorizontal, orVertical };
